#include <QApplication>

#include <string>
#include <vector>

#include "app/vornex_app.h"
#include "platform/gui_session.h"

int main(int argc, char** argv) {
    // Without a display the boxes go to standard error and start-up fails, rather than Qt
    // aborting.
    const auto app = talvo::makeGuiApplication(argc, argv);
    const std::vector<std::string> args(argv + 1, argv + argc);
    const int rc = theApp.InitInstance(args) ? theApp.Run() : theApp.StartupExitCode();
    const int exitRc = theApp.ExitInstance();
    return rc != 0 ? rc : exitRc;
}
