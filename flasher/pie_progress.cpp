/*
 * Draws a progress sector with optional text in its centre. The setters store state and request a
 * repaint; paintEvent then derives percentage, text and fill from that state, so nothing computed
 * is kept between paints. The position is held within the range, which keeps the percentage
 * between 0 and 100.
 */
#include "flasher/pie_progress.h"

#include <QImage>
#include <QPainter>

#include <algorithm>

namespace talvo::flasher {

// The palette colours are copied once here, so a later palette change does not reach the pie.
CPieProgress::CPieProgress(QWidget* parent) : QWidget(parent) {
    m_textColour = palette().color(QPalette::WindowText);
    m_backColour = palette().color(QPalette::Window);
    m_fillColour = palette().color(QPalette::Highlight);
    m_penColour = palette().color(QPalette::WindowText);
    setAttribute(Qt::WA_OpaquePaintEvent);  // the whole area is drawn from a buffer
}

int CPieProgress::Percent(int pos, int low, int high) {
    // An empty range would divide by zero; it counts as no progress.
    if (high == low) return 0;
    const double ratio = static_cast<double>(pos - low) / static_cast<double>(high - low);
    return static_cast<int>(ratio * 100.0);
}

QString CPieProgress::Text(int percent, bool failed) {
    if (failed) return QStringLiteral("Error");
    if (percent < 100) return QString::number(percent) + QLatin1Char('%');
    return QStringLiteral("OK");
}

void CPieProgress::SetRange(int a, int b) {
    m_low = std::min(a, b);
    m_high = std::max(a, b);
    // A position outside the new range moves to its nearest end: 80 becomes 50 under 0..50 and
    // then shows as complete.
    m_pos = std::clamp(m_pos, m_low, m_high);
    update();
}

void CPieProgress::SetPos(int pos) {
    m_pos = std::clamp(pos, m_low, m_high);
    update();
}

void CPieProgress::ShowText(bool on) {
    m_showText = on;
    update();
}

QColor CPieProgress::FillShown() const {
    const bool done = !m_failed && PercentShown() >= 100;
    // A default-constructed QColor is invalid, which is how an unset done colour falls back to the
    // fill colour.
    return done && m_doneColour.isValid() ? m_doneColour : m_fillColour;
}

void CPieProgress::paintEvent(QPaintEvent*) {
    // Drawn into a buffer first: the sector's raster operation needs a raster device, and
    // the screen never shows a half-drawn pie.
    QImage buffer(size(), QImage::Format_RGB32);
    buffer.fill(m_backColour);
    {
        QPainter p(&buffer);
        p.setRenderHint(QPainter::Antialiasing, false);
        // One pixel less each way, because the outline is drawn on the right and bottom edges too.
        const QRect area = rect().adjusted(0, 0, -1, -1);
        const int percent = PercentShown();
        if (m_showText) {
            p.setPen(m_textColour);
            p.setFont(font());
            p.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, TextShown());
        }
        // Multiplying first keeps the fraction: 25 gives 14400 / 10 = 1440, a quarter turn, and
        // 100 gives 5760, the full circle.
        const int angle16 = percent * 36 * 16 / 10;  // percent x 3.6 degrees, in 1/16 degree
        if (angle16 != 0) {
            const QColor fill = FillShown();
            const QColor outline = m_usePen ? m_penColour : fill;
            // Pen merged with the inverted screen: the text stays readable inside the sector.
            p.setCompositionMode(QPainter::RasterOp_SourceOrNotDestination);
            p.setPen(outline);
            p.setBrush(fill);
            // Starts at 12 o'clock; the negative span runs clockwise. Over white the operation
            // yields the fill itself, and black text turns white.
            p.drawPie(area, 90 * 16, -angle16);
            // The merged outline varies with what lies beneath, so the arc is drawn again in its
            // plain colour.
            if (m_showText) {
                p.setCompositionMode(QPainter::CompositionMode_SourceOver);
                p.setBrush(Qt::NoBrush);
                p.drawArc(area, 90 * 16, -angle16);
            }
        }
    }
    QPainter(this).drawImage(0, 0, buffer);
}

}  // namespace talvo::flasher
