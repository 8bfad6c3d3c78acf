// talvoConfig: configures one unit per run.
#include <QApplication>
#include <QCoreApplication>

#include <cstring>
#include <iostream>
#include <memory>

#include "config/config_app.h"
#include "config/config_dialogs.h"
#include "config/config_ui.h"
#include "controls/message_pump.h"
#include "platform/gui_session.h"
#include "platform/terminate_signal.h"

int main(int argc, char** argv) {
    bool check = false;
    for (int i = 1; i < argc; ++i) {
        check = check || std::strcmp(argv[i], "--check") == 0;
        if (std::strcmp(argv[i], "--help") == 0) {
            std::cout << talvo::config::ConfigUsage();
            return 0;
        }
    }
    // The check needs no display; without one the other modes print their boxes and fail.
    std::unique_ptr<QCoreApplication> qt;
    if (check) {
        talvo::installDebugTraceFilter();
        qt = std::make_unique<QCoreApplication>(argc, argv);
    } else {
        qt = talvo::makeGuiApplication(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("talvoConfig"));

    talvo::config::CConsoleUi console;
    talvo::config::CWidgetUi widgets;
    talvo::config::IConfigUi* ui = check ? static_cast<talvo::config::IConfigUi*>(&console)
                                         : static_cast<talvo::config::IConfigUi*>(&widgets);
    talvo::config::CTalvoConfigApp theApp(ui);
    // SIGTERM and SIGINT end the link's waits and every box (the sheet's box is its Exit); the
    // program then ends as usual, its settings saved. Once the sheet runs this is its Exit.
    talvo::installQuitOnTerminate([&theApp](int signal) {
        g_bAppClosing = 1;
        return theApp.SheetRunning() ? int(talvo::kExitOk) : talvo::exitCodeForSignal(signal);
    });
    std::vector<std::string> args(argv + 1, argv + argc);
    int rc = talvo::kExitFailed;
    if (theApp.InitInstance(args, std::cin)) {
        if (check) {
            talvo::config::CUnitCheckDialogs dialogs(ui, true);
            rc = theApp.Run(dialogs);
            if (rc == talvo::kExitOk && dialogs.LoginRefused()) rc = talvo::config::kExitLoginRefused;
        } else if (!talvo::hasDisplay()) {
            ui->MessageBox(talvo::config::IConfigUi::Box::Error,
                           QStringLiteral("No display: the configuration dialogs need a desktop "
                                          "session; --check works without one."));
        } else {
            talvo::config::CWidgetDialogs dialogs;
            rc = theApp.Run(dialogs);
        }
    }
    theApp.ExitInstance();
    if (const int signal = talvo::terminating())
        return theApp.SheetRunning() ? int(talvo::kExitOk) : talvo::exitCodeForSignal(signal);
    if (rc == talvo::kExitOk && talvo::boxWasLost()) return talvo::kExitFailed;
    return rc;
}
