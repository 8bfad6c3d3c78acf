/*
 * Paints the flasher's pictures at run time with QPainter, so no image files are needed.
 * FlasherIcon makes a transparent square pixmap, has Draw pick the picture by its id, and sends
 * the result through Greyed when the disabled look is asked for. Positions are fractions of the
 * side length, which lets one drawing serve different sizes. Nothing is cached, so each call
 * paints anew; FlasherAppIcon does so for three sizes and gathers them in one QIcon.
 */
#include "flasher/flasher_icons.h"

#include <QPainter>
#include <QPainterPath>

namespace talvo::flasher {
namespace {

// A flash chip: body, pins on both sides, notch.
void DrawChip(QPainter& p, const QRectF& r, const QColor& body) {
    // The chip is measured in ninths of its width. At a width of 90 the unit is 10: pins reach 15
    // inwards while the body starts at 12, so they overlap by 3 and no gap shows.
    const qreal pin = r.width() / 9;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xB0, 0xB0, 0xB8));
    for (int i = 0; i < 4; ++i) {
        const qreal y = r.top() + r.height() * (0.18 + i * 0.2);
        p.drawRect(QRectF(r.left(), y, pin * 1.5, pin));
        p.drawRect(QRectF(r.right() - pin * 1.5, y, pin * 1.5, pin));
    }
    // The body comes after the pins because it has to cover their inner ends.
    p.setBrush(body);
    p.drawRoundedRect(r.adjusted(pin * 1.2, 0, -pin * 1.2, 0), 2, 2);
    p.setBrush(QColor(0xE0, 0xE0, 0xE0));
    p.drawEllipse(QPointF(r.center().x(), r.top() + pin * 1.2), pin * 0.6, pin * 0.6);
}

// The shaft takes the upper half at 30% of the width, the head the lower half at 70%, with its tip
// on the bottom edge. The outline is a darker shade of the fill and stays one unit wide at any
// size.
void DrawArrowDown(QPainter& p, const QRectF& r, const QColor& c) {
    QPainterPath path;
    const qreal cx = r.center().x(), w = r.width();
    path.moveTo(cx - w * 0.15, r.top());
    path.lineTo(cx + w * 0.15, r.top());
    path.lineTo(cx + w * 0.15, r.top() + r.height() * 0.5);
    path.lineTo(cx + w * 0.35, r.top() + r.height() * 0.5);
    path.lineTo(cx, r.bottom());
    path.lineTo(cx - w * 0.35, r.top() + r.height() * 0.5);
    path.lineTo(cx - w * 0.15, r.top() + r.height() * 0.5);
    path.closeSubpath();
    p.setPen(QPen(c.darker(150), 1));
    p.setBrush(c);
    p.drawPath(path);
}

// Paints on a square of side s whose origin is the top left corner. Later shapes cover earlier
// ones, so the order inside a case matters. An id without a picture paints nothing and leaves the
// pixmap transparent.
void Draw(QPainter& p, int id, qreal s) {
    const QRectF all(0, 0, s, s);
    switch (id) {
        case IDR_MAINFRAME:
            DrawChip(p, all.adjusted(s * 0.1, s * 0.1, -s * 0.1, -s * 0.1),
                     QColor(0x30, 0x38, 0x48));
            DrawArrowDown(p, all.adjusted(s * 0.35, s * 0.25, -s * 0.35, -s * 0.2),
                          QColor(0xF0, 0xB0, 0x20));
            break;
        case IDI_ABOUT: {
            p.setPen(QPen(QColor(0x20, 0x50, 0xA0), s / 16));
            p.setBrush(QColor(0x40, 0x80, 0xD0));
            p.drawEllipse(all.adjusted(s * 0.06, s * 0.06, -s * 0.06, -s * 0.06));
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            // The dot and the bar below share the centre line (0.43 plus half of 0.14 is 0.5) and
            // form a letter i.
            p.drawEllipse(QPointF(s / 2, s * 0.28), s * 0.07, s * 0.07);
            p.drawRoundedRect(QRectF(s * 0.43, s * 0.42, s * 0.14, s * 0.36), s * 0.04, s * 0.04);
            break;
        }
        case IDI_CONNECT: {
            // Two computers' link: plug into a socket.
            p.setPen(QPen(QColor(0x30, 0x30, 0x30), s / 12, Qt::SolidLine, Qt::RoundCap));
            // The cables run to 0.3 and from 0.7, a little into the bodies drawn next (0.28 to
            // 0.72), which hide the round line ends.
            p.drawLine(QPointF(s * 0.08, s * 0.5), QPointF(s * 0.3, s * 0.5));
            p.drawLine(QPointF(s * 0.7, s * 0.5), QPointF(s * 0.92, s * 0.5));
            p.setPen(QPen(QColor(0x20, 0x70, 0x20), s / 16));
            p.setBrush(QColor(0x50, 0xB0, 0x50));
            p.drawRoundedRect(QRectF(s * 0.28, s * 0.3, s * 0.2, s * 0.4), 2, 2);
            p.setBrush(QColor(0x40, 0x90, 0xD0));
            p.setPen(QPen(QColor(0x20, 0x50, 0x90), s / 16));
            p.drawRoundedRect(QRectF(s * 0.52, s * 0.26, s * 0.2, s * 0.48), 2, 2);
            // The prongs go last, since they bridge the gap between the bodies (0.48 to 0.52) and
            // must show on top of the socket.
            p.setPen(QPen(QColor(0xE0, 0xE0, 0xE0), s / 14));
            p.drawLine(QPointF(s * 0.48, s * 0.42), QPointF(s * 0.55, s * 0.42));
            p.drawLine(QPointF(s * 0.48, s * 0.58), QPointF(s * 0.55, s * 0.58));
            break;
        }
        case IDI_SELECT: {
            p.setPen(QPen(QColor(0x90, 0x70, 0x10), s / 20));
            p.setBrush(QColor(0xF0, 0xC8, 0x50));
            QPainterPath folder;
            folder.moveTo(s * 0.08, s * 0.25);
            folder.lineTo(s * 0.38, s * 0.25);
            folder.lineTo(s * 0.46, s * 0.33);
            folder.lineTo(s * 0.92, s * 0.33);
            folder.lineTo(s * 0.92, s * 0.82);
            folder.lineTo(s * 0.08, s * 0.82);
            folder.closeSubpath();
            p.drawPath(folder);
            DrawChip(p, QRectF(s * 0.4, s * 0.45, s * 0.34, s * 0.3), QColor(0x30, 0x38, 0x48));
            break;
        }
        case IDI_UPDATE:
            DrawChip(p, QRectF(s * 0.12, s * 0.35, s * 0.76, s * 0.58), QColor(0x30, 0x38, 0x48));
            DrawArrowDown(p, QRectF(s * 0.3, s * 0.03, s * 0.4, s * 0.55),
                          QColor(0x30, 0xB0, 0x40));
            break;
        case IDI_REBOOT: {
            p.setPen(QPen(QColor(0x20, 0x60, 0xC0), s / 8, Qt::SolidLine, Qt::FlatCap));
            p.setBrush(Qt::NoBrush);
            const QRectF ring = all.adjusted(s * 0.18, s * 0.18, -s * 0.18, -s * 0.18);
            // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock.
            // The arc runs from 110 to 400 degrees, which leaves 70 degrees open at the top for
            // the arrow head.
            p.drawArc(ring, 110 * 16, 290 * 16);
            QPainterPath head;
            head.moveTo(s * 0.5, s * 0.02);
            head.lineTo(s * 0.72, s * 0.2);
            head.lineTo(s * 0.48, s * 0.34);
            head.closeSubpath();
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0x20, 0x60, 0xC0));
            p.drawPath(head);
            break;
        }
        case IDI_EXIT: {
            p.setPen(QPen(QColor(0x60, 0x40, 0x20), s / 20));
            p.setBrush(QColor(0xA0, 0x70, 0x40));
            p.drawRect(QRectF(s * 0.1, s * 0.08, s * 0.45, s * 0.84));
            p.setBrush(QColor(0xF0, 0xD0, 0x40));
            p.drawEllipse(QPointF(s * 0.45, s * 0.52), s * 0.04, s * 0.04);
            QPainterPath arrow;
            arrow.moveTo(s * 0.55, s * 0.42);
            arrow.lineTo(s * 0.75, s * 0.42);
            arrow.lineTo(s * 0.75, s * 0.3);
            arrow.lineTo(s * 0.96, s * 0.5);
            arrow.lineTo(s * 0.75, s * 0.7);
            arrow.lineTo(s * 0.75, s * 0.58);
            arrow.lineTo(s * 0.55, s * 0.58);
            arrow.closeSubpath();
            p.setPen(QPen(QColor(0xA0, 0x20, 0x20), s / 24));
            p.setBrush(QColor(0xE0, 0x40, 0x40));
            p.drawPath(arrow);
            break;
        }
        default:
            break;
    }
}

QPixmap Greyed(const QPixmap& pixmap) {
    // ARGB32 keeps colour and alpha independent in each pixel, so the loop can change one without
    // rescaling the other.
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Grey values land in the upper half, 128 to 255, and alpha is halved: opaque black
            // becomes grey 128 with alpha 127.
            const int g = 128 + qGray(line[x]) / 2;
            line[x] = qRgba(g, g, g, qAlpha(line[x]) / 2);
        }
    }
    return QPixmap::fromImage(image);
}

}  // namespace

QPixmap FlasherIcon(int id, int size, bool enabled) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is returned or converted; a pixmap
        // should not be read while it is being painted on.
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        Draw(p, id, size);
    }
    return enabled ? pixmap : Greyed(pixmap);
}

QIcon FlasherAppIcon() {
    QIcon icon;
    // Each size is painted on its own rather than scaled from one picture, which keeps the small
    // one sharp.
    for (int size : {16, 32, 48}) icon.addPixmap(FlasherIcon(IDR_MAINFRAME, size));
    return icon;
}

}  // namespace talvo::flasher
