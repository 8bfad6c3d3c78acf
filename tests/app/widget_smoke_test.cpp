#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "app/main_window.h"

// Widget tests run on the offscreen platform in CI; this proves a window can be shown there.
TEST(WidgetSmoke, FrameShowsOffscreen) {
    int argc = 1;
    char name[] = "app_tests";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    CBareFrame frame;
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("talvoView"));
    EXPECT_TRUE(frame.isVisible());
}
