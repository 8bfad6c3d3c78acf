/*
 * Shows trace lines in a read-only text area that fills the window, and can add a tray icon whose
 * menu brings the window back or quits the program.
 */
#include "app/main_window.h"

#include <QApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStyle>
#include <QSystemTrayIcon>

CBareFrame::CBareFrame(QWidget* parent) : QMainWindow(parent), m_trace(new QPlainTextEdit(this)) {
    setWindowTitle(QStringLiteral("talvoView"));
    resize(800, 600);
    m_trace->setReadOnly(true);
    m_trace->setMaximumBlockCount(256);
    setCentralWidget(m_trace);
}

void CBareFrame::TraceLog(int /*level*/, const QString& text) {
    m_trace->appendPlainText(text);
}

QStringList CBareFrame::TraceLines() const {
    return m_trace->toPlainText().split('\n', Qt::SkipEmptyParts);
}

void CBareFrame::BringToFront(bool maximised) {
    // The maximised wish counts only when the window is hidden or minimised; one already on screen
    // keeps its size and is just raised.
    if (isMinimized() || !isVisible()) maximised ? showMaximized() : showNormal();
    raise();
    activateWindow();
}

bool CBareFrame::EnableTray() {
    // Leaves before anything is changed: without a tray, closing the last window must still end
    // the program, as there would be no Exit menu.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return false;
    m_tray = new QSystemTrayIcon(style()->standardIcon(QStyle::SP_ComputerIcon), this);
    auto* menu = new QMenu(this);
    menu->addAction(QStringLiteral("&Open"), this, [this] { BringToFront(false); });
    menu->addAction(QStringLiteral("E&xit"), qApp, &QCoreApplication::quit);
    m_tray->setContextMenu(menu);
    m_tray->setToolTip(windowTitle());
    m_tray->show();
    // Closing the window hides it; Exit is in the tray menu.
    QApplication::setQuitOnLastWindowClosed(false);
    return true;
}
