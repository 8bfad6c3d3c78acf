#include <gtest/gtest.h>

#include <QApplication>

// Dialogs and the application's file path need an application object on the main thread.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("talvoConfig"));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
