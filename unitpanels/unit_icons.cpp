/*
 * Paints the unit bar's small pictures with QPainter instead of loading image files. UnitIcon
 * looks an id up in iconTable, which gives an IconSpec, and render paints a pixmap of the spec's
 * size with the drawing function for its kind. MenuCommandIcon takes a separate path, through a
 * table of letters and tile colours. Both keep finished pixmaps in static maps without a lock, so
 * a picture is painted on its first request and copied from the map after that.
 */
#include "unitpanels/unit_icons.h"

#include <QPainter>
#include <QPainterPath>

#include <map>

namespace talvo {

namespace {

enum class Kind { Channel, Matrix, Ctrl, OnOff, Operation, RtRecord };

// What render needs for one picture. The kinds share the fields, so line, heard and write have a
// meaning only together with kind: heard is the speaker on a channel but the hot look on an
// operation button.
struct IconSpec {
    Kind kind;
    int size;
    int line;    // channel: line state 0..5; on/off: 0 off, 1 on, 2 waiting, 3 error, 4 error dim
    bool heard;  // operation: hot
    bool write;  // real-time record: on
};

// Every id the bar and its indicators use.
const std::map<int, IconSpec>& iconTable() {
    // Built by the lambda on the first call and constant from then on, so iterators into it stay
    // valid.
    static const std::map<int, IconSpec> table = [] {
        std::map<int, IconSpec> t;
        // line state, {normal ids}, {monitor ids}: not heard, writing, heard, heard + writing.
        struct Row {
            int line;
            int normal[4];
            int monitor[4];
        };
        const Row rows[] = {{0, {203, 237, 222, 239}, {369, 368, 375, 380}},
                            {1, {144, 218, 224, 221}, {370, 373, 383, 379}},
                            {2, {236, 238, 228, 225}, {371, 387, 376, 384}},
                            {3, {313, 309, 311, 310}, {372, 386, 377, 382}},
                            {4, {219, 218, 318, 221}, {374, 373, 385, 379}}};
        for (const Row& r : rows) {
            for (int k = 0; k < 4; ++k) {
                const bool heard = k >= 2, write = k % 2 == 1;
                t.emplace(r.normal[k], IconSpec{Kind::Channel, 16, r.line, heard, write});
                t.emplace(r.monitor[k], IconSpec{Kind::Channel, 32, r.line, heard, write});
            }
        }
        // Matrix cells of heard channels (and the disabled writing cell).
        const std::pair<int, IconSpec> matrix[] = {
            {399, {Kind::Matrix, 16, 1, true, false}}, {400, {Kind::Matrix, 16, 4, true, false}},
            {401, {Kind::Matrix, 16, 1, true, true}},  {402, {Kind::Matrix, 16, 3, false, true}},
            {403, {Kind::Matrix, 16, 0, true, false}}, {404, {Kind::Matrix, 16, 0, true, true}},
            {405, {Kind::Matrix, 16, 2, true, false}}, {406, {Kind::Matrix, 16, 2, true, true}},
            {407, {Kind::Matrix, 16, 3, true, true}},  {408, {Kind::Matrix, 16, 3, true, false}}};
        for (const auto& m : matrix) t.emplace(m);
        t.emplace(158, IconSpec{Kind::Ctrl, 16, 0, false, false});
        t.emplace(378, IconSpec{Kind::Ctrl, 32, 0, false, false});
        const std::pair<int, int> onOff[] = {{150, 0}, {147, 1}, {215, 2}, {216, 3}, {217, 4}};
        for (const auto& [id, look] : onOff) {
            t.emplace(id, IconSpec{Kind::OnOff, 16, look, false, false});
            // Monitor layout: 395 off, 394 on, 397 waiting, 396 error, 398 error dim.
            const int big = look == 0 ? 395 : look == 1 ? 394 : look == 2 ? 397 : look == 3 ? 396 : 398;
            t.emplace(big, IconSpec{Kind::OnOff, 32, look, false, false});
        }
        t.emplace(259, IconSpec{Kind::Operation, 16, 0, false, false});
        t.emplace(258, IconSpec{Kind::Operation, 16, 0, true, false});
        t.emplace(388, IconSpec{Kind::RtRecord, 32, 0, false, false});
        t.emplace(389, IconSpec{Kind::RtRecord, 32, 0, false, true});
        return t;
    }();
    return table;
}

// State 0 and values outside 1..5 take the default blue, so an unexpected state still gets a
// colour.
QColor lineColour(int line) {
    switch (line) {
        case 1:
            return QColor(0x2E, 0xA0, 0x3A);  // automatic start
        case 2:
            return QColor(0xD0, 0x30, 0x30);  // fail
        case 3:
            return QColor(0x70, 0x70, 0x70);  // disabled
        case 4:
        case 5:
            return QColor(0xE0, 0xA0, 0x20);  // automatic start with a DC fault
        default:
            return QColor(0x8C, 0xA8, 0xC8);  // operator command
    }
}

// The body fills the left 60% of r and the sound wave lies between 45% and 95% of its width. All
// points are fractions of r, so the shape scales with the icon. The painter's pen is left changed.
void drawSpeaker(QPainter& p, const QRectF& r, const QColor& c) {
    QPainterPath body;
    const double w = r.width(), h = r.height();
    body.moveTo(r.left(), r.top() + h * 0.35);
    body.lineTo(r.left() + w * 0.3, r.top() + h * 0.35);
    body.lineTo(r.left() + w * 0.6, r.top());
    body.lineTo(r.left() + w * 0.6, r.bottom());
    body.lineTo(r.left() + w * 0.3, r.top() + h * 0.65);
    body.lineTo(r.left(), r.top() + h * 0.65);
    body.closeSubpath();
    p.fillPath(body, c);
    p.setPen(QPen(c, std::max(1.0, w / 10)));
    // Qt counts arc angles in 1/16 degree, counter-clockwise from three o'clock: a start at -50
    // and a sweep of 100 centre the arc on the right-hand side.
    p.drawArc(QRectF(r.left() + w * 0.45, r.top() + h * 0.2, w * 0.5, h * 0.6), -50 * 16, 100 * 16);
}

// Paints in layers: the tile in the line colour, a white speaker if heard, a red dot if writing.
// The dot comes last because it covers the lower end of the speaker's arc.
void drawChannel(QPainter& p, const IconSpec& s) {
    const double n = s.size;
    // The matrix takes the central 12 x 12 pixels of a 16 x 16 picture: fill that square.
    const QRectF box = s.kind == Kind::Matrix ? QRectF(2.5, 2.5, 11, 11)
                                              : QRectF(n * 0.06, n * 0.06, n * 0.88, n * 0.88);
    QPainterPath path;
    path.addRoundedRect(box, n * 0.15, n * 0.15);
    p.fillPath(path, lineColour(s.line));
    // The 1 pixel outline is centred on the path and adds half a pixel on each side: the matrix
    // box from 2.5 to 13.5 ends up covering 2 to 14, the 12 pixels wanted.
    p.setPen(QPen(lineColour(s.line).darker(150), 1));
    p.drawPath(path);
    if (s.heard) {
        const double m = box.width() * 0.2;
        drawSpeaker(p, box.adjusted(m, m, -m, -m), Qt::white);
    }
    if (s.write) {
        const double d = box.width() * 0.42;
        const QRectF dot(box.right() - d, box.bottom() - d, d, d);
        p.setPen(QPen(Qt::white, 1));
        p.setBrush(QColor(0xE0, 0x10, 0x10));
        p.drawEllipse(dot);
    }
}

void drawOnOff(QPainter& p, const IconSpec& s) {
    const double n = s.size;
    const QColor colours[] = {QColor(0x90, 0x90, 0x90), QColor(0x20, 0xA0, 0x30),
                              QColor(0xE0, 0xB0, 0x10), QColor(0xE0, 0x20, 0x20),
                              QColor(0x70, 0x20, 0x20)};
    // The index is not checked, so an OnOff entry must keep line within 0..4, as those in
    // iconTable do.
    const QColor c = colours[s.line];
    p.setPen(QPen(c, n / 8, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    const QRectF ring(n * 0.15, n * 0.18, n * 0.7, n * 0.7);
    // The ring starts at 120 degrees and sweeps 300, which leaves a 60 degree gap at the top for
    // the upright stroke drawn next.
    p.drawArc(ring, 120 * 16, 300 * 16);
    p.drawLine(QPointF(n / 2, n * 0.08), QPointF(n / 2, n * 0.5));
}

// The outline pen stays the same for all three shapes and only the brush changes. The two inner
// rectangles must follow the body, which would otherwise cover them.
void drawOperation(QPainter& p, const IconSpec& s) {
    const double n = s.size;
    const QColor c = s.heard ? QColor(0x30, 0x60, 0xD0) : QColor(0x50, 0x50, 0x60);
    // A disk with its label: the unit's storage and operations.
    p.setPen(QPen(c.darker(130), 1));
    p.setBrush(c);
    p.drawRoundedRect(QRectF(n * 0.12, n * 0.12, n * 0.76, n * 0.76), 2, 2);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(n * 0.28, n * 0.12, n * 0.44, n * 0.3));
    p.setBrush(QColor(0xD0, 0xD0, 0xD0));
    p.drawRect(QRectF(n * 0.25, n * 0.55, n * 0.5, n * 0.33));
}

void drawRtRecord(QPainter& p, const IconSpec& s) {
    const double n = s.size;
    // The outline stays 2 pixels wide whatever the size, while the circle scales with it.
    p.setPen(QPen(QColor(0x40, 0x40, 0x40), 2));
    p.setBrush(s.write ? QColor(0xE0, 0x10, 0x10) : QColor(0xB0, 0xB0, 0xB0));
    p.drawEllipse(QRectF(n * 0.18, n * 0.18, n * 0.64, n * 0.64));
}

// Uses the same tile fractions as a channel icon, so both fill the same square, but the colours
// are fixed and ignore the line state.
void drawCtrl(QPainter& p, const IconSpec& s) {
    const double n = s.size;
    QPainterPath path;
    path.addRoundedRect(QRectF(n * 0.06, n * 0.06, n * 0.88, n * 0.88), n * 0.15, n * 0.15);
    p.fillPath(path, QColor(0x20, 0x50, 0xC0));
    drawSpeaker(p, QRectF(n * 0.2, n * 0.2, n * 0.6, n * 0.6), QColor(0xFF, 0xE0, 0x40));
}

QPixmap render(const IconSpec& s) {
    QPixmap pm(s.size, s.size);
    // A new QPixmap has undefined contents; without this the area around the shapes would show
    // garbage.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    switch (s.kind) {
        case Kind::Channel:
        case Kind::Matrix:
            drawChannel(p, s);
            break;
        case Kind::Ctrl:
            drawCtrl(p, s);
            break;
        case Kind::OnOff:
            drawOnOff(p, s);
            break;
        case Kind::Operation:
            drawOperation(p, s);
            break;
        case Kind::RtRecord:
            drawRtRecord(p, s);
            break;
    }
    return pm;
}

// Menu commands: a letter on a coloured tile.
struct MenuGlyph {
    int command;
    const char* letter;
    // 0xRRGGBB. QColor ignores the alpha byte of a QRgb, so the tiles are opaque although that
    // byte is 0 here.
    QRgb colour;
};
constexpr MenuGlyph kMenuGlyphs[] = {
    {32862, "R", 0x606060}, {32884, "F", 0x2060C0}, {33898, "S", 0x707020},
    {32956, "W", 0x209060}, {33865, "P", 0xC08020}, {32963, "i", 0x6040A0},
    {33870, "D", 0xA03060}, {33868, "?", 0x406080}, {32781, "E", 0x2050C0},
    {32782, "+", 0x2050C0}, {32783, "\u25CF", 0xC02020}, {32784, "\u25A0", 0x404040},
    {32786, "W", 0x208040}, {32787, "I", 0x808080}, {32785, "C", 0x606060}};

}  // namespace

// An id without a table entry returns a null pixmap and is not cached, so it is looked up again on
// each call. Copies of a QPixmap share their pixels, which keeps returning by value cheap.
QPixmap UnitIcon(int id) {
    static std::map<int, QPixmap> cache;
    if (auto it = cache.find(id); it != cache.end()) return it->second;
    const auto& table = iconTable();
    const auto entry = table.find(id);
    if (entry == table.end()) return {};
    return cache.emplace(id, render(entry->second)).first->second;
}

// The glyph table is scanned only until the command's picture is cached; a command that is not in
// it falls through to a null pixmap.
QPixmap MenuCommandIcon(int command) {
    static std::map<int, QPixmap> cache;
    if (auto it = cache.find(command); it != cache.end()) return it->second;
    for (const MenuGlyph& g : kMenuGlyphs) {
        if (g.command != command) continue;
        QPixmap pm(16, 16);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(g.colour));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(1, 1, 14, 14), 3, 3);
        QFont f = p.font();
        // Sized in pixels, not points, so the letter fits the 16 pixel tile at any screen DPI.
        f.setPixelSize(11);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString::fromUtf8(g.letter));
        // Painting ends before the copy into the cache, since copying a pixmap with an active
        // painter forces a deep copy.
        p.end();
        return cache.emplace(command, pm).first->second;
    }
    return {};
}

}  // namespace talvo
