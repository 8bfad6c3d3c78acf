/*
 * Paints one line of text shortened to the widget's width. The setters only store and request a
 * repaint, and ShownText shortens afresh from the full text at each paint, so widening the label
 * brings hidden characters back.
 */
#include "flasher/path_label.h"

#include <QPainter>

namespace talvo::flasher {

CPathLabel::CPathLabel(QWidget* parent) : QWidget(parent) {
    if (parent) setFont(parent->font());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CPathLabel::SetText(const QString& text) {
    m_text = text;
    update();
}

void CPathLabel::SetPathEllipsis(bool on) {
    m_pathEllipsis = on;
    update();
}

QString CPathLabel::ShownText() const {
    return fontMetrics().elidedText(m_text, m_pathEllipsis ? Qt::ElideMiddle : Qt::ElideRight,
                                    width());
}

// The vertical policy is Fixed, so this height holds in a layout, while 200 is only a preferred
// width.
QSize CPathLabel::sizeHint() const {
    return {200, fontMetrics().height() + 4};
}

void CPathLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Button));
    p.setPen(palette().color(QPalette::WindowText));
    // No prefix processing: an '&' in a path is shown as it is.
    p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, ShownText());
}

}  // namespace talvo::flasher
