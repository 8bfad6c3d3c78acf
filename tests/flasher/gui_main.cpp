#include <gtest/gtest.h>

#include <QApplication>

// The wizard's widgets need an application object on the main thread.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Flasher"));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
