#include <QApplication>

#include <string>
#include <vector>

#include "app/vornex_app.h"
#include "mainwnd/tray_icon.h"
#include "platform/gui_session.h"
#include "platform/process.h"

#include <cstdio>

int main(int argc, char** argv) {
    // Without a display the boxes go to standard error and start-up fails, rather than Qt
    // aborting.
    const auto app = talvo::makeGuiApplication(argc, argv);
    // Every window shows the program's icon, and the desktop ties them to the menu entry.
    QApplication::setWindowIcon(TrayIconImage(IDR_TRAY_NORMAL));
    QGuiApplication::setDesktopFileName(QStringLiteral("talvoView"));
    const std::vector<std::string> args(argv + 1, argv + argc);
    const int rc = theApp.InitInstance(args) ? theApp.Run() : theApp.StartupExitCode();
    const int exitRc = theApp.ExitInstance();
    if (const auto restart = PendingRestart()) {
        // Everything is saved: the new run takes this process over, so whoever waits on it
        // (a shell, a script, a service) goes on waiting on the restarted program.
        std::fflush(nullptr);
        const QString error = talvo::replaceProcess(*restart);
        std::fprintf(stderr, "talvoView: restart failed: %s\n", error.toLocal8Bit().constData());
        return talvo::kExitFailed;
    }
    return rc != 0 ? rc : exitRc;
}
