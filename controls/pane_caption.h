#pragma once

// The caption strip over the file panes (a centred path on a darker band) and its small close
// cross, drawn so that they look alike on every style.

#include <QColor>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPen>
#include <QPixmap>
#include <QString>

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

// The strip's label, named "paneCaption" (the frame finds it by that name).
inline QLabel* NewPaneCaption(const QString& text, QWidget* parent) {
    auto* caption = new QLabel(text, parent);
    caption->setObjectName(QStringLiteral("paneCaption"));
    caption->setAlignment(Qt::AlignCenter);
    caption->setAutoFillBackground(true);
    QPalette pal = caption->palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Button).darker(125));
    pal.setColor(QPalette::WindowText, pal.color(QPalette::HighlightedText));
    caption->setPalette(pal);
    return caption;
}

}  // namespace talvo
