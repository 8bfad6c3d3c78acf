#pragma once

// A button that posts a chosen message to a chosen window when it is released, in place of
// telling its parent that it was clicked (the parent never sees its clicked signal). The push
// button and the check-box form behave alike; the check box still changes its state.

#include <QCheckBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>

#include <cstdint>

#include "platform/messages.h"

template <class Button>
class TNtfButton : public Button {
public:
    using Button::Button;

    // The window told (a receiver that has gone is told nothing) and the message it gets, with
    // wParam 0 and lParam 0. Nothing is posted while either is unset.
    void SetNotifyWindow(talvo::MessageTarget window) { m_pNotifyWnd = std::move(window); }
    void SetNotifyMessage(uint32_t message) { m_nNotifyMsg = message; }

protected:
    // Every release of the left button posts, also one after the pointer has left the button:
    // the button keeps the pointer from the press on. The normal handling still draws the
    // button up (and turns a check box over when the release is on it).
    void mouseReleaseEvent(QMouseEvent* e) override {
        {
            const QSignalBlocker quiet(this);
            Button::mouseReleaseEvent(e);
        }
        if (e->button() == Qt::LeftButton) notify();
    }
    // Space works the button from the keyboard the same way.
    void keyReleaseEvent(QKeyEvent* e) override {
        const bool press = e->key() == Qt::Key_Space && !e->isAutoRepeat() && this->isDown();
        {
            const QSignalBlocker quiet(this);
            Button::keyReleaseEvent(e);
        }
        if (press) notify();
    }

private:
    void notify() {
        if (m_nNotifyMsg != 0 && m_pNotifyWnd.isAlive()) m_pNotifyWnd.post(m_nNotifyMsg, 0, 0);
    }

    talvo::MessageTarget m_pNotifyWnd;
    uint32_t m_nNotifyMsg = 0;
};

class CNtfButton : public TNtfButton<QPushButton> {
public:
    using TNtfButton<QPushButton>::TNtfButton;
};

// The check-box form (the save dialog's "Long Names" and "Rename MP3").
class CNtfCheckBox : public TNtfButton<QCheckBox> {
public:
    using TNtfButton<QCheckBox>::TNtfButton;
};
