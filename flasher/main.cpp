// flasher: loads new firmware into a unit, step by step.
#include <QApplication>

#include "flasher/flasher_app.h"

int main(int argc, char** argv) {
    QApplication qt(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Flasher"));
    talvo::flasher::CFlasherApp theApp;
    theApp.InitInstance();
    return theApp.Run();
}
