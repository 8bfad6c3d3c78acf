// flasher: loads new firmware into a unit, step by step.
#include <QApplication>

#include <cstdio>

#include "flasher/flasher_app.h"
#include "platform/gui_session.h"

int main(int argc, char** argv) {
    // Without a display the wizard cannot be used: say so instead of Qt's abort.
    const auto qt = talvo::makeGuiApplication(argc, argv);
    if (!talvo::hasDisplay()) {
        std::fprintf(stderr, "flasher: no display; the wizard needs a desktop session "
                             "(flasher_cli works without one).\n");
        return talvo::kExitFailed;
    }
    QCoreApplication::setApplicationName(QStringLiteral("Flasher"));
    talvo::flasher::CFlasherApp theApp;
    theApp.InitInstance();
    return theApp.Run();
}
