/*
 * Lays out a block of text once and paints it many times, standing in for drawText where the flags
 * and text allow. Handles tells whether a text qualifies, Set builds the layout and computes
 * offsets relative to the rectangle, and Draw adds the rectangle's origin to them. Draw paints
 * nothing until Set has run.
 */
#include "controls/text_block.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLine>
#include <QTextOption>

#include <cmath>

namespace talvo {

bool CTextBlock::Handles(int flags, const QString& text) {
    constexpr int kOwnLayout = Qt::AlignLeft | Qt::AlignHCenter | Qt::AlignTop | Qt::AlignVCenter;
    constexpr int kMnemonics = Qt::TextShowMnemonic | Qt::TextHideMnemonic;
    // Tabs and mnemonics are expanded by drawText itself.
    return (flags & ~kOwnLayout) == 0 && (flags & kMnemonics) == 0 &&
           !text.contains(QLatin1Char('\t'));
}

void CTextBlock::Set(const QString& text, const QFont& font, const QRect& rect, int flags,
                     const QPaintDevice* device, Qt::LayoutDirection direction) {
    if (Matches(text, font, rect, flags, direction)) return;
    m_valid = true;
    m_text = text;
    m_font = font;
    m_rect = rect;
    m_flags = flags;
    m_direction = direction;

    // As drawText lays a text out: a newline ends a line, trailing blanks count, no wrapping.
    QString laid = text;
    // QTextLayout doesn't end a line at a plain newline, only at the separator character.
    laid.replace(QLatin1Char('\n'), QChar::LineSeparator);
    const QFont resolved = device ? QFont(font, device) : font;
    m_layout.setText(laid);
    m_layout.setFont(resolved);
    // The lines are placed here, so the layout's own alignment is plain left.
    QTextOption option(Qt::AlignLeft);
    option.setTextDirection(direction);
    option.setWrapMode(QTextOption::NoWrap);
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    m_layout.setTextOption(option);
    m_layout.setCacheEnabled(true);
    const double leading = QFontMetricsF(resolved).leading();
    double height = -leading, width = 0;
    m_layout.beginLayout();
    for (;;) {
        QTextLine line = m_layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(double(0x01000000));
        height += leading;
        height = std::ceil(height);  // lines on whole pixels
        line.setPosition(QPointF(0., height));
        height += line.ascent() + line.descent();
        width = std::max(width, line.naturalTextWidth());
    }
    m_layout.endLayout();

    const QRectF r(rect);
    // Negative when the block is taller than the rectangle, so the overflow is shared between top
    // and bottom: (20 - 31.5) / 2 = -5.75.
    m_y = flags & Qt::AlignVCenter ? (r.height() - height) / 2 : 0;
    const double blockX = flags & Qt::AlignHCenter ? (r.width() - width) / 2 : 0;
    // Clipping, with its painter save and restore, is needed only when the block sticks out of the
    // rectangle.
    m_clip = !r.contains(QRectF(r.x() + blockX, r.y() + m_y, width, height));
    m_lineX.clear();
    // Each line is centred by its own width, not the block's.
    for (int i = 0; i < m_layout.lineCount(); ++i)
        m_lineX.push_back(flags & Qt::AlignHCenter
                              ? (r.width() - m_layout.lineAt(i).horizontalAdvance()) / 2
                              : 0);
}

void CTextBlock::Draw(QPainter* painter) const {
    if (!m_valid || m_text.isEmpty()) return;
    if (m_clip) {
        painter->save();
        // Intersecting keeps a clip the caller has already set in force.
        painter->setClipRect(m_rect, Qt::IntersectClip);
    }
    for (int i = 0; i < m_layout.lineCount(); ++i)
        m_layout.lineAt(i).draw(painter, QPointF(m_rect.x() + m_lineX[size_t(i)], m_rect.y() + m_y));
    if (m_clip) painter->restore();
}

}  // namespace talvo
