/*
 * Draws a sheet of paper flying between two folders, one frame per timer tick. The timer calls
 * Step, which advances the frame and asks for a repaint; paintEvent works out the whole picture
 * from the frame number and the direction. Nothing else is kept between frames, so Open and Stop
 * need only reset the number.
 */
#include "controls/animate_ctrl.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

void drawFolder(QPainter& p, const QRectF& r) {
    QPainterPath path;
    path.moveTo(r.left(), r.top() + 6);
    path.lineTo(r.left() + r.width() * 0.4, r.top() + 6);
    path.lineTo(r.left() + r.width() * 0.45, r.top());
    path.lineTo(r.right(), r.top());
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    p.setPen(QColor(150, 110, 20));
    p.setBrush(QColor(240, 200, 90));
    p.drawPath(path);
}

void drawSheet(QPainter& p, const QRectF& r) {
    p.setPen(QColor(90, 90, 90));
    p.setBrush(Qt::white);
    p.drawRect(r);
    for (int i = 1; i <= 3; ++i)
        p.drawLine(QPointF(r.left() + 2, r.top() + i * r.height() / 4),
                   QPointF(r.right() - 2, r.top() + i * r.height() / 4));
}

}  // namespace

CAnimateCtrl::CAnimateCtrl(int animationId, QWidget* parent)
    : QWidget(parent), m_id(animationId) {
    // Open gives m_leftward its first value, so it must come before any painting.
    Open(animationId);
    setObjectName(QStringLiteral("animation"));
    setFixedSize(sizeHint());
    // 16 frames of 80 ms make one flight last 1.28 seconds.
    m_timer.setInterval(80);
    connect(&m_timer, &QTimer::timeout, this, &CAnimateCtrl::Step);
    m_timer.start();
}

void CAnimateCtrl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QSize full = sizeHint();
    // The smaller ratio keeps the proportions, and the shift centres the picture: at 560x48 the
    // scale is 1 and the left margin 140.
    const double s = std::min(width() / double(full.width()), height() / double(full.height()));
    p.translate((width() - full.width() * s) / 2, (height() - full.height() * s) / 2);
    p.scale(s, s);
    const QRectF left(8, 14, 40, 30);
    const QRectF right(full.width() - 48, 14, 40, 30);
    drawFolder(p, left);
    drawFolder(p, right);
    // The sheet rises out of one folder, arcs over and drops into the other.
    const double t = double(m_leftward ? kFrames - 1 - m_frame : m_frame) / (kFrames - 1);
    const double x0 = left.center().x(), x1 = right.center().x();
    const double x = x0 + (x1 - x0) * t;
    // A parabola: y is 20 at both ends (t = 0 and 1) and would be 4 at t = 0.5.
    const double y = 20 - 16 * 4 * t * (1 - t);
    drawSheet(p, QRectF(x - 8, y, 16, 20));
}
