/*
 * Paints a read-only line whose text is cut to the current width, and limits how often a new text
 * is laid out. SetTextNow either repaints at once and restarts the elapsed-time clock, or parks
 * the text in pending_ and arms a single-shot timer that ends in PutPending. pendingSet_ tells
 * both paths whether a parked text is still waiting.
 */
#include "config/ellipsis_edit.h"

#include <QPainter>
#include <QStyleOptionFrame>

#include <algorithm>

namespace talvo::config {

namespace {
constexpr int kTextMargin = 3;
}

CEllipsisEdit::CEllipsisEdit(QWidget* parent, bool pathEllipsis, Qt::Alignment alignment)
    : QLineEdit(parent), pathEllipsis_(pathEllipsis), alignment_(alignment) {
    setReadOnly(true);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    if (parent) setFont(parent->font());
    pendingTimer_.setSingleShot(true);
    connect(&pendingTimer_, &QTimer::timeout, this, &CEllipsisEdit::PutPending);
}

QString CEllipsisEdit::ShownText() const {
    const int room = std::max(0, contentsRect().width() - 2 * kTextMargin);
    return fontMetrics().elidedText(text(), pathEllipsis_ ? Qt::ElideMiddle : Qt::ElideRight,
                                    room);
}

bool CEllipsisEdit::DrawsNow() const {
    return !(isVisible() && sinceRepaint_.isValid() && sinceRepaint_.elapsed() < kRepaintMs);
}

void CEllipsisEdit::SetTextNow(const QString& text) {
    if (!DrawsNow()) {
        pending_ = text;
        pendingSet_ = true;
        // A running timer is left alone, so a burst of texts cannot push the deadline back; 15 ms
        // after a repaint it is armed for 25 ms.
        if (!pendingTimer_.isActive())
            pendingTimer_.start(std::max<qint64>(1, kRepaintMs - sinceRepaint_.elapsed()));
        return;
    }
    // A parked text is older than this one and would overwrite it when the timer fired.
    pendingTimer_.stop();
    pendingSet_ = false;
    setText(text);
    if (!isVisible()) return;
    repaint();
    sinceRepaint_.start();
}

void CEllipsisEdit::PutPending() {
    if (!pendingSet_) return;
    pendingSet_ = false;
    setText(pending_);
    pending_.clear();
    sinceRepaint_.start();
}

void CEllipsisEdit::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QStyleOptionFrame frame;
    initStyleOption(&frame);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &frame, &p, this);
    const QRect inner = contentsRect().adjusted(kTextMargin, 0, -kTextMargin, 0);
    p.fillRect(contentsRect().adjusted(1, 1, -1, -1), palette().color(QPalette::Button));
    p.setPen(palette().color(QPalette::ButtonText));
    p.drawText(inner, static_cast<int>(alignment_), ShownText());
}

}  // namespace talvo::config
