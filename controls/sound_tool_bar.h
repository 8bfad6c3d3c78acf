#pragma once

// The main frame's play bar: a tool bar that also carries the play status window, with two
// press-and-hold scan buttons. Pressing Scan Forward (or Scan Back) posts the start of scanning;
// letting go posts its end wherever the pointer is then: on the button its own click sends the
// end command, elsewhere the bar posts it. So every press yields exactly one start and one end.

#include <QToolBar>

#include "platform/messages.h"

namespace talvo {

class CSoundToolBar : public QToolBar {
public:
    static constexpr int kScanBack = 32927;          // button; end of backward scanning
    static constexpr int kScanForward = 32928;       // button; end of forward scanning
    static constexpr int kScanForwardStart = 32929;  // posted on pressing 32928
    static constexpr int kScanBackStart = 32930;     // posted on pressing 32927
    static constexpr int kPlayStatusId = 143;

    // commands: where WM_COMMAND (wParam the id) is posted.
    CSoundToolBar(const QString& title, const MessageTarget& commands, QWidget* parent = nullptr);

    // The command of the tool under a point of the bar; -1 for none and for the play status
    // window (which gives no tool tip or hit either).
    int HitTest(const QPoint& barPoint) const;
    int PressedCommand() const { return m_pressed; }

protected:
    void actionEvent(QActionEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    MessageTarget m_commands;
    int m_pressed = 0;
};

}  // namespace talvo
