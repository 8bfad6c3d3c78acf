#pragma once

// A text laid out once and drawn many times, exactly as QPainter::drawText(rect, flags, text)
// draws it (the lines, their alignment, the vertical centring and the clip when the text passes
// the rectangle). A button that repaints the same few texts (a clock's two beats) then pays the
// text shaping once per text instead of once per paint. Plain texts without tabs or mnemonics;
// horizontal alignment left or centred, vertical top or centred.

#include <QFont>
#include <QRect>
#include <QString>
#include <QTextLayout>

#include <vector>

class QPaintDevice;
class QPainter;

namespace talvo {

class CTextBlock {
public:
    // Whether drawText's own layout of these flags and text is the one this class makes.
    static bool Handles(int flags, const QString& text);

    // Lays out text for the rectangle (device: the widget painted on, for the font's
    // resolution; direction: the painter's); nothing when all of it matches the last call.
    void Set(const QString& text, const QFont& font, const QRect& rect, int flags,
             const QPaintDevice* device, Qt::LayoutDirection direction = Qt::LeftToRight);
    // Draws with the painter's pen, as drawText would.
    void Draw(QPainter* painter) const;

    const QString& Text() const { return m_text; }
    bool Matches(const QString& text, const QFont& font, const QRect& rect, int flags,
                 Qt::LayoutDirection direction) const {
        return m_valid && rect == m_rect && flags == m_flags && direction == m_direction &&
               text == m_text && font == m_font;
    }

private:
    bool m_valid = false;
    QString m_text;
    QFont m_font;
    QRect m_rect;
    int m_flags = 0;
    Qt::LayoutDirection m_direction = Qt::LeftToRight;
    QTextLayout m_layout;
    std::vector<double> m_lineX;  // each line's offset in the rectangle
    double m_y = 0;               // the block's offset in the rectangle
    bool m_clip = false;          // the block passes the rectangle: drawText clips to it
};

}  // namespace talvo
