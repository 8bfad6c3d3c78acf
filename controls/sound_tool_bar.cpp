/*
 * Turns mouse presses on the two scan buttons into start and end commands. actionEvent makes the
 * bar an event filter on the widgets of added tools; the filter asks HitTest for the tool under
 * the pointer, posts the start on a press and remembers the button in m_pressed until the left
 * button is released.
 */
#include "controls/sound_tool_bar.h"

#include <QActionEvent>
#include <QMouseEvent>
#include <QToolButton>

#include "controls/command_registry.h"

namespace talvo {

namespace {
constexpr uint32_t kCommandMessage = 0x0111;
}

CSoundToolBar::CSoundToolBar(const QString& title, const MessageTarget& commands, QWidget* parent)
    : QToolBar(title, parent), m_commands(commands) {}

int CSoundToolBar::HitTest(const QPoint& barPoint) const {
    // childAt gives the deepest widget, so climb to the bar's direct child, the level that
    // widgetForAction knows.
    const QWidget* w = childAt(barPoint);
    while (w && w->parentWidget() != this) w = w->parentWidget();
    if (!w) return -1;
    for (QAction* a : actions()) {
        if (widgetForAction(a) != w) continue;
        const int id = ActionCommandId(a);
        return id == kPlayStatusId || id == 0 ? -1 : id;
    }
    return -1;
}

void CSoundToolBar::actionEvent(QActionEvent* e) {
    // The base class creates the tool's widget, so it has to run before the lookup below.
    QToolBar::actionEvent(e);
    if (e->type() != QEvent::ActionAdded) return;
    if (QWidget* w = widgetForAction(e->action())) w->installEventFilter(this);
}

bool CSoundToolBar::eventFilter(QObject* watched, QEvent* e) {
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || (e->type() != QEvent::MouseButtonPress && e->type() != QEvent::MouseButtonRelease))
        return QToolBar::eventFilter(watched, e);
    auto* me = static_cast<QMouseEvent*>(e);
    if (me->button() != Qt::LeftButton) return false;
    // The event's own position is relative to the watched button, hence the way through global
    // coordinates.
    const int hit = HitTest(mapFromGlobal(me->globalPosition().toPoint()));
    if (e->type() == QEvent::MouseButtonPress) {
        if (hit == kScanForward) {
            m_commands.post(kCommandMessage, kScanForwardStart);
            m_pressed = kScanForward;
        } else if (hit == kScanBack) {
            m_commands.post(kCommandMessage, kScanBackStart);
            m_pressed = kScanBack;
        }
    } else if (m_pressed) {
        // Released off the button: its click will not come, so the end is posted here.
        if (hit != m_pressed) m_commands.post(kCommandMessage, uint64_t(m_pressed & 0xFFFF));
        // Pressing 32928 has posted 32929; a release elsewhere has posted 32928 itself.
        m_pressed = 0;
    }
    return false;  // the button's own handling follows
}

}  // namespace talvo
