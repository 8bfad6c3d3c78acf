#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QTest>

// Widget tests run on the offscreen platform in CI; this proves a window can be shown there.
TEST(WidgetSmoke, FrameShowsOffscreen) {
    int argc = 1;
    char name[] = "app_tests";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QMainWindow frame;
    frame.setWindowTitle(QStringLiteral("talvoView"));
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("talvoView"));
    EXPECT_TRUE(frame.isVisible());
}
