#pragma once

// A push button that posts a chosen message to a chosen window when it is released, in place
// of telling its parent that it was clicked (the parent never sees its clicked signal).

#include <QPushButton>

#include <cstdint>

#include "platform/messages.h"

class CNtfButton : public QPushButton {
public:
    explicit CNtfButton(QWidget* parent = nullptr);
    CNtfButton(const QString& text, QWidget* parent = nullptr);

    // The window told (a receiver that has gone is told nothing) and the message it gets, with
    // wParam 0 and lParam 0. Nothing is posted while either is unset.
    void SetNotifyWindow(talvo::MessageTarget window) { m_pNotifyWnd = std::move(window); }
    void SetNotifyMessage(uint32_t message) { m_nNotifyMsg = message; }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;

private:
    void notify();

    talvo::MessageTarget m_pNotifyWnd;
    uint32_t m_nNotifyMsg = 0;
};
