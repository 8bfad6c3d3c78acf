#pragma once

// The small cross of the panes' caption strips, drawn so that it looks alike on every style.

#include <QIcon>
#include <QPainter>
#include <QPen>
#include <QPixmap>

namespace talvo {

inline QIcon CaptionCloseIcon() {
    QPixmap pm(16, 15);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QPen(QColor(0x30, 0x30, 0x30), 1.6));
    p.drawLine(4, 4, 11, 11);
    p.drawLine(11, 4, 4, 11);
    return QIcon(pm);
}

}  // namespace talvo
