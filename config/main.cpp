// talvoConfig: configures one unit per run.
#include <QApplication>
#include <QCoreApplication>

#include <cstring>
#include <iostream>
#include <memory>

#include "config/config_app.h"
#include "config/config_dialogs.h"
#include "config/config_ui.h"

int main(int argc, char** argv) {
    bool check = false;
    for (int i = 1; i < argc; ++i) {
        check = check || std::strcmp(argv[i], "--check") == 0;
        if (std::strcmp(argv[i], "--help") == 0) {
            std::cout << talvo::config::ConfigUsage();
            return 0;
        }
    }
    // The check needs no display.
    std::unique_ptr<QCoreApplication> qt;
    if (check)
        qt = std::make_unique<QCoreApplication>(argc, argv);
    else
        qt = std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("talvoConfig"));

    talvo::config::CConsoleUi console;
    talvo::config::CWidgetUi widgets;
    talvo::config::IConfigUi* ui = check ? static_cast<talvo::config::IConfigUi*>(&console)
                                         : static_cast<talvo::config::IConfigUi*>(&widgets);
    talvo::config::CTalvoConfigApp theApp(ui);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!theApp.InitInstance(args, std::cin)) {
        theApp.ExitInstance();
        return 1;
    }
    const auto dialogs = talvo::config::MakeConfigDialogs(ui, check);
    const int rc = theApp.Run(*dialogs);
    theApp.ExitInstance();
    return rc;
}
