#include "controls/ntf_button.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalBlocker>

CNtfButton::CNtfButton(QWidget* parent) : QPushButton(parent) {}

CNtfButton::CNtfButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

void CNtfButton::notify() {
    if (m_nNotifyMsg != 0 && m_pNotifyWnd.isAlive()) m_pNotifyWnd.post(m_nNotifyMsg, 0, 0);
}

// Every release of the left button posts, also one after the pointer has left the button: the
// button keeps the pointer from the press on. The normal handling still draws the button up.
void CNtfButton::mouseReleaseEvent(QMouseEvent* e) {
    {
        const QSignalBlocker quiet(this);
        QPushButton::mouseReleaseEvent(e);
    }
    if (e->button() == Qt::LeftButton) notify();
}

// Space works the button from the keyboard the same way.
void CNtfButton::keyReleaseEvent(QKeyEvent* e) {
    const bool press = e->key() == Qt::Key_Space && !e->isAutoRepeat() && isDown();
    {
        const QSignalBlocker quiet(this);
        QPushButton::keyReleaseEvent(e);
    }
    if (press) notify();
}
