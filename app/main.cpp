#include <QApplication>

#include <string>
#include <vector>

#include "app/vornex_app.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const std::vector<std::string> args(argv + 1, argv + argc);
    int rc = 0;
    if (theApp.InitInstance(args)) rc = app.exec();
    const int exitRc = theApp.ExitInstance();
    return rc != 0 ? rc : exitRc;
}
