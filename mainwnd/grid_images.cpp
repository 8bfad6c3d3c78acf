#include "mainwnd/grid_images.h"

#include <QPainter>
#include <QPainterPath>

#include <array>

namespace {

struct Look {
    int index;
    QColor fill;
    const char* glyph;  // a letter or a shape name
};

// Activation pictures: a coloured tile with the first letter of the activation; marks: shapes.
const Look kLooks[] = {
    {26, QColor(0x6A, 0x5A, 0xCD), "S"},  // scheduler
    {27, QColor(0x8B, 0x45, 0x13), "O"},  // operator
    {29, QColor(0x55, 0x6B, 0x2F), "L"},  // line
    {30, QColor(0x22, 0x8B, 0x22), "in"},   // incoming: arrow down
    {31, QColor(0x1E, 0x60, 0xC8), "out"},  // outgoing: arrow up
    {32, QColor(0xD2, 0x69, 0x1E), "R"},  // ring
    {33, QColor(0x99, 0x33, 0x99), "V"},  // VOX
    {34, QColor(0x70, 0x70, 0x70), "T"},  // tape
    {36, QColor(0xE8, 0xB0, 0x00), "!"},  // note carries a missing begin/end mark
    {37, QColor(0xD0, 0x20, 0x20), "rec"},  // call in progress
    {38, QColor(0x1E, 0x60, 0xC8), "i"},  // system message
    {39, QColor(0xD0, 0x20, 0x20), "x"},  // error message
    {40, QColor(0x40, 0x80, 0x80), "F"},  // fax/data
    {41, QColor(0xC0, 0x30, 0x30), "A"},  // alarm sensor
    {42, QColor(0x30, 0x90, 0x90), "C"},  // continue
    {43, QColor(0x20, 0x90, 0x40), "P"},  // power on
};

QPixmap Draw(const Look& look) {
    QPixmap pm(kGridImageSize, kGridImageSize);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QString glyph = QString::fromLatin1(look.glyph);
    const QRectF tile(1.5, 1.5, 13, 13);
    if (glyph == QLatin1String("rec")) {
        p.setPen(QPen(look.fill.darker(140), 1));
        p.setBrush(look.fill);
        p.drawEllipse(QRectF(3, 3, 10, 10));
        return pm;
    }
    p.setPen(QPen(look.fill.darker(150), 1));
    p.setBrush(look.fill);
    if (glyph == QLatin1String("i") || glyph == QLatin1String("x") || glyph == QLatin1String("!"))
        p.drawEllipse(tile);
    else
        p.drawRoundedRect(tile, 3, 3);
    p.setPen(QPen(Qt::white, 1.6));
    p.setBrush(Qt::white);
    if (glyph == QLatin1String("in") || glyph == QLatin1String("out")) {
        const bool down = glyph == QLatin1String("in");
        const qreal y0 = down ? 4 : 12, y1 = down ? 11 : 5;
        p.drawLine(QPointF(8, y0), QPointF(8, y1));
        QPainterPath head;
        head.moveTo(8, down ? 12.5 : 3.5);
        head.lineTo(4.5, down ? 8.5 : 7.5);
        head.lineTo(11.5, down ? 8.5 : 7.5);
        head.closeSubpath();
        p.drawPath(head);
        return pm;
    }
    if (glyph == QLatin1String("x")) {
        p.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
        p.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
        return pm;
    }
    QFont f;
    f.setPixelSize(10);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRectF(0, 0, kGridImageSize, kGridImageSize), Qt::AlignCenter, glyph);
    return pm;
}

}  // namespace

QPixmap GridImage(int index) {
    static std::array<QPixmap, kGridImageCount> cache;
    static std::array<bool, kGridImageCount> made{};
    if (index < 0 || index >= kGridImageCount) return {};
    if (!made[static_cast<size_t>(index)]) {
        made[static_cast<size_t>(index)] = true;
        for (const Look& look : kLooks) {
            if (look.index == index) cache[static_cast<size_t>(index)] = Draw(look);
        }
    }
    return cache[static_cast<size_t>(index)];
}
