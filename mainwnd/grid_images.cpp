/*
 * Paints the small pictures of the grid and of its row popup in code, from two tables that pair a
 * number with a colour and a sign. GridImage and GridCommandIcon look a number up, have it painted
 * on first use and then hand out the cached pixmap; a number without a table entry gives a null
 * pixmap. The caches are function statics without a lock, and QPixmap needs a running
 * QGuiApplication, so both belong on the GUI thread.
 */
#include "mainwnd/grid_images.h"

#include <QPainter>
#include <QPainterPath>

#include <array>
#include <map>

#include "mainwnd/call_log_requests.h"

namespace {

struct Look {
    int index;
    QColor fill;
    // "in", "out", "rec" and "x" pick a shape in Draw; other text is drawn as it stands. "i" and
    // "!" are text too, but on a round tile.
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
    // Edges on half pixels let the 1 pixel outline cover whole pixels: the edge at 1.5 fills the
    // span from 1 to 2. These coordinates are fixed and do not follow kGridImageSize.
    const QRectF tile(1.5, 1.5, 13, 13);
    // A plain disc without a sign, so it is finished before the tile is painted.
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
        // The two arrows mirror each other about y = 8: "in" runs from 4 to 11 with its tip at
        // 12.5, "out" from 12 to 5 with its tip at 3.5.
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
    // Sized in pixels, not points, so the letter does not grow out of the tile with the screen's
    // DPI.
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
    // The flag is kept apart from the pixmap because null is a valid answer: an index in range but
    // not in kLooks stays null and is not searched for again.
    if (!made[static_cast<size_t>(index)]) {
        made[static_cast<size_t>(index)] = true;
        for (const Look& look : kLooks) {
            if (look.index == index) cache[static_cast<size_t>(index)] = Draw(look);
        }
    }
    return cache[static_cast<size_t>(index)];
}

namespace {

// The row popup's commands: a tile of the command's colour with its sign.
struct CommandLook {
    int command;
    QColor fill;
    const char* sign;  // "play", "down", "copy", "x", "file" or a letter
};
// Colours group the commands: green plays, blue downloads, grey copies or deselects, red deletes,
// darker for archive files. The one-row and selected-rows forms of a command share a picture.
const CommandLook kCommandLooks[] = {
    {ID_GRID_DESELECT, QColor(0x80, 0x80, 0x80), "-"},
    {ID_GRID_PLAY, QColor(0x22, 0x8B, 0x22), "play"},
    {ID_GRID_PLAY_SELECTED, QColor(0x22, 0x8B, 0x22), "play"},
    {ID_GRID_PLAY_TO_FILE, QColor(0x22, 0x8B, 0x22), "file"},
    {ID_GRID_DOWNLOAD, QColor(0x1E, 0x60, 0xC8), "down"},
    {ID_GRID_DOWNLOADS_TO_ARCHIVE, QColor(0x1E, 0x60, 0xC8), "down"},
    {ID_GRID_DOWNLOAD_TO, QColor(0x1E, 0x60, 0xC8), "file"},
    {ID_GRID_DOWNLOAD_SELECTED_TO, QColor(0x1E, 0x60, 0xC8), "file"},
    {ID_GRID_COPY_FIELD, QColor(0x70, 0x70, 0x70), "copy"},
    {ID_GRID_COPY_ROW, QColor(0x70, 0x70, 0x70), "copy"},
    {ID_GRID_DELETE_ROW, QColor(0xC0, 0x30, 0x30), "x"},
    {ID_GRID_DELETE_ROWS, QColor(0xC0, 0x30, 0x30), "x"},
    {ID_GRID_DELETE_ARCHIVE_FILE, QColor(0x8B, 0x10, 0x10), "x"},
    {ID_GRID_DELETE_ARCHIVE_FILES, QColor(0x8B, 0x10, 0x10), "x"},
    {ID_GRID_EDIT_NOTES, QColor(0xE8, 0xB0, 0x00), "N"},
    {ID_GRID_EXPORT_SELECTED_EXCEL, QColor(0x2E, 0x7D, 0x32), "E"},
    {ID_GRID_EXPORT_SELECTED_ACCESS, QColor(0x8E, 0x24, 0x3C), "A"},
    {ID_GRID_EXPORT_SELECTED_XML, QColor(0xD2, 0x69, 0x1E), "X"},
};

QPixmap DrawCommand(const CommandLook& look) {
    QPixmap pm(kGridImageSize, kGridImageSize);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(look.fill.darker(150), 1));
    p.setBrush(look.fill);
    p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 3, 3);
    p.setPen(QPen(Qt::white, 1.6));
    p.setBrush(Qt::white);
    const QString sign = QString::fromLatin1(look.sign);
    if (sign == QLatin1String("play")) {
        p.drawPolygon(QPolygonF({QPointF(6, 4.5), QPointF(11.5, 8), QPointF(6, 11.5)}));
    } else if (sign == QLatin1String("down") || sign == QLatin1String("file")) {
        p.drawLine(QPointF(8, 3.5), QPointF(8, 9));
        p.drawPolygon(QPolygonF({QPointF(8, 11), QPointF(5, 7.5), QPointF(11, 7.5)}));
        // "file" is the "down" arrow with a line under it: the tip ends at 11, the line lies at
        // 12.5.
        if (sign == QLatin1String("file")) p.drawLine(QPointF(4.5, 12.5), QPointF(11.5, 12.5));
    } else if (sign == QLatin1String("x")) {
        p.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
        p.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
    } else if (sign == QLatin1String("copy")) {
        // Without a brush the two overlapping sheets stay outlines; filled white, they would merge
        // into one blot.
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(4.5, 4.5, 5, 6));
        p.drawRect(QRectF(7, 6.5, 5, 6));
    } else {
        // Takes the letters, and also a shape name the tests above do not know, which would then
        // appear as text.
        QFont f;
        f.setPixelSize(10);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRectF(0, 0, kGridImageSize, kGridImageSize), Qt::AlignCenter, sign);
    }
    return pm;
}

}  // namespace

QPixmap GridCommandIcon(int command) {
    static std::map<int, QPixmap> cache;
    if (const auto it = cache.find(command); it != cache.end()) return it->second;
    // The first matching entry wins. A command without one is not remembered, so the table is
    // searched again on the next such call.
    for (const CommandLook& look : kCommandLooks) {
        if (look.command == command) return cache.emplace(command, DrawCommand(look)).first->second;
    }
    return {};
}
