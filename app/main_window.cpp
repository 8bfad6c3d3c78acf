#include "app/main_window.h"

CBareFrame::CBareFrame(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("talvoView"));
    resize(800, 600);
}
