#include <QApplication>

#include "app/main_window.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    CBareFrame frame;
    frame.show();
    return app.exec();
}
