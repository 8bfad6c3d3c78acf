/*
 * Draws a strip with texts on the left and a level meter on the right, and answers tips and clicks
 * on it. The setters store texts, and a timer runs RefreshMeter, which compares the panel's level
 * and idle state with those last recorded and asks for a repaint only when one differs. paintEvent
 * draws the recorded level, so the comparison and the picture stay in step. The timer stops itself
 * once idle, and SetTexts or AttachPanel starts it again. meterRect, drawMeter and TipAt rely on
 * the same geometry and have to change together.
 */
#include "playback/play_status_wnd.h"

#include <QEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QToolTip>

#include <algorithm>

#include "playback/play_messages.h"
#include "playback/win_amp.h"
#include "platform/strings.h"

namespace {

// Pale tone of the placeholder texts and, while idle, of the segment frames and the scale.
constexpr uint32_t kPlaceholder = 0xB7DACA;
constexpr int kSegments = 43;

// Colours are 0x00BBGGRR with red in the low byte, so 0x0000FF is pure red.
QColor rgb(uint32_t c) {
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

const char kNoFileInfo[] =
    "<left><h7>File Info</h7><br><hr color=blue></left><br><left><i>None</i></left>";

}  // namespace

// Below 125 two level steps make one segment, while the top three steps get one each: 46 lights 1,
// 124 lights 40, 125 lights 41 and 127 lights 43. Levels under 46 light none, and those over 127
// count as 127.
int MeterSegments(int level) {
    if (level <= 0) return 0;
    level = std::min(level, 127);
    const int n = level >= 125 ? kSegments - (127 - level) : (level - 44) / 2;
    return std::clamp(n, 0, kSegments);
}

// Matches the scale of MeterSegments: segment 39, the last one level 124 lights, is 0 dB.
// Downwards a segment is worth 2 dB, so segment 0 gives -78; the three above 39 are worth 1 dB
// each.
int MeterSegmentDb(int segment) {
    switch (segment) {
        case 42:
            return 3;
        case 41:
            return 2;
        case 40:
            return 1;
        default:
            return (segment - 39) * 2;
    }
}

QString FileInfoToHtml(const QString& markup) {
    QString s = markup;
    s.replace(QStringLiteral("<left>"), QStringLiteral("<div align=left>"));
    s.replace(QStringLiteral("</left>"), QStringLiteral("</div>"));
    s.replace(QStringLiteral("<h7>"), QStringLiteral("<b>"));
    s.replace(QStringLiteral("</h7>"), QStringLiteral("</b>"));
    s.replace(QStringLiteral("<t>"), QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;"));
    // The pattern takes the rule tag with whatever attributes it carries, such as the colour in
    // kNoFileInfo, and drops them.
    s.replace(QRegularExpression(QStringLiteral("<hr[^>]*>")), QStringLiteral("<hr>"));
    return s;
}

CPlayStatusWnd::CPlayStatusWnd(const talvo::MessageTarget& commands, QWidget* parent)
    : QWidget(parent), m_commands(commands), m_strFileInfo(QString::fromLatin1(kNoFileInfo)) {
    setObjectName(QStringLiteral("playStatus143"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_fontText.setFamily(QStringLiteral("Arial"));
    m_fontText.setPixelSize(12);
    // Copied before the bold flag is set, so the text font keeps its normal weight.
    m_fontPosition = m_fontText;
    m_fontPosition.setBold(true);
    // The smallest size that still reads at 100 %.
    m_fontScale.setPointSize(8);
    m_meterTimer.setInterval(kMeterRefreshMs);
    connect(&m_meterTimer, &QTimer::timeout, this, [this] { RefreshMeter(); });
}

CPlayStatusWnd::~CPlayStatusWnd() = default;

// The panel is kept as a bare pointer that the timer and paintEvent read, so it must outlive its
// use here. With null, RefreshMeter returns at once and paintEvent draws the idle look.
bool CPlayStatusWnd::AttachPanel(CWinAmp* panel) {
    m_pPanel = panel;
    if (panel) {
        m_meterTimer.start();
        setToolTip(QStringLiteral("Play status"));
    }
    return true;
}

// The position text takes the new size but stays bold Arial. The scale font is left alone because
// segmentHeight derives the meter's layout from it.
void CPlayStatusWnd::SetDisplayFont(const QFont& font) {
    m_fontText = font;
    m_fontText.setWeight(QFont::Normal);
    m_fontPosition = font;
    m_fontPosition.setFamily(QStringLiteral("Arial"));
    m_fontPosition.setBold(true);
    update();
}

// The timer is started only when it is not running, since starting an active QTimer begins its
// interval anew and frequent texts could hold back the refresh.
void CPlayStatusWnd::SetTexts(const QString* status, const QString* position, const QString* format,
                              const QString* list) {
    if (status) m_strStatus = *status;
    if (position) m_strPosition = *position;
    if (format) m_strFormat = *format;
    if (list) m_strList = *list;
    update();
    // The panel's texts come with every start, resume and position step: the meter wakes with
    // them.
    if (m_pPanel && !m_meterTimer.isActive()) m_meterTimer.start();
}

// Needs no repaint, as TipAt reads the text when a tip is asked for. An empty string is kept as
// given; only a missing value brings back the default.
void CPlayStatusWnd::SetFileInfo(const std::optional<QString>& info) {
    m_strFileInfo = info ? *info : QString::fromLatin1(kNoFileInfo);
}

QRect CPlayStatusWnd::meterRect(bool levelOnly) const {
    QRect r = rect().adjusted(2, 2, -2, -2);
    // QRect::right() is the last column inside the rectangle, so the + 1 makes the width exactly
    // kMeterWidth.
    r.setLeft(r.right() + 1 - kMeterWidth);
    // The level refresh leaves the scale strip below the segments untouched.
    if (levelOnly) r.setBottom(r.top() + 2 + segmentHeight() + 1);
    return r;
}

// Takes off the frames (4), the gap above the segments (2), the label height and one dividing row.
// At a height of 36 with labels 13 high, 16 rows remain. The minimum of 4 keeps bars visible in a
// very low window.
int CPlayStatusWnd::segmentHeight() const {
    const int room = rect().height() - 4 - 2 - QFontMetrics(m_fontScale).height() - 1;
    return std::max(4, room);
}

void CPlayStatusWnd::RefreshMeter() {
    if (!m_pPanel) return;
    const bool idle = m_pPanel->IsIdle() || !m_pPanel->IsPlaying();
    // Paused, nothing is heard: the meter falls instead of holding the last block's level.
    const uint16_t level = idle || m_pPanel->IsPaused() ? 0 : m_pPanel->GetLevel();
    // Nothing changed: nothing to draw. A meter that shows idle sleeps until the panel's next
    // texts, so an idle program is not woken 30 times a second.
    if (idle == m_bShownIdle && level == m_shownLevel) {
        // Going idle takes two runs: the first records and draws the idle look, the next finds
        // nothing changed and stops the timer.
        if (idle) m_meterTimer.stop();
        return;
    }
    m_shownLevel = level;
    // Worked out before m_bShownIdle is overwritten. A change of idle recolours the texts and the
    // scale too, so it needs the whole window; a new level needs just the segments.
    const bool dimChanged = idle != m_bShownIdle;
    m_bShownIdle = idle;
    ++m_nMeterRepaints;
    update(dimChanged ? rect() : meterRect(true));
}

QColor CPlayStatusWnd::entry(int n, uint32_t fallback) const {
    return rgb(settings.colour ? settings.colour(n) : fallback);
}

void CPlayStatusWnd::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool idle = !m_pPanel || m_pPanel->IsIdle() || !m_pPanel->IsPlaying();
    QRect r = rect();
    // Two sunken frames.
    for (int i = 0; i < 2; ++i) {
        p.setPen(palette().color(QPalette::Dark));
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(palette().color(QPalette::Light));
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
        r.adjust(1, 1, 0, 0);
    }
    r = rect().adjusted(2, 2, -2, -2);
    QRect text = r;
    // Ends one column before the left edge of meterRect, so the two areas meet without
    // overlapping.
    text.setRight(r.right() - kMeterWidth);
    p.fillRect(text, entry(3, 0xE8F0F0));
    drawTexts(p, text, idle);
    // The scale is drawn even when just the level changed, because its ticks run through the
    // segments; Qt clips the painting to the updated area.
    drawMeter(p, idle, idle ? 0 : m_shownLevel, true);
}

// Lays out from the right: position, then format, each moving the right edge of t inwards. What is
// left goes to the list text and the status, which are shortened to fit.
void CPlayStatusWnd::drawTexts(QPainter& p, QRect t, bool idle) {
    // Setting the top bit of each channel lightens a colour for the idle look: 0x202020 becomes
    // 0xA0A0A0 and black becomes mid grey.
    auto colour = [idle](uint32_t c) { return rgb(idle ? (c | 0x808080) : c); };
    t.adjust(3, 0, -3, 0);
    p.setFont(m_fontPosition);
    if (m_strPosition.isEmpty()) {
        p.setPen(rgb(kPlaceholder));
        p.drawText(t, Qt::AlignRight | Qt::AlignVCenter,
                   settings.absTime ? QStringLiteral("00:00:00  -  0:00/ 0:00")
                                    : QStringLiteral(" 0:00/ 0:00"));
    } else {
        p.setPen(colour(0x202020));
        p.drawText(t, Qt::AlignRight | Qt::AlignVCenter, m_strPosition);
    }
    // A fixed width is reserved for the position, not its measured one, so the format does not
    // shift as the digits change.
    t.setRight(t.right() - (settings.absTime ? 163 : 106));
    p.setFont(m_fontText);
    // Painted, so put in the interface language here.
    const QString format = talvo::translated(
        m_strFormat.isEmpty() ? QStringLiteral("00kHz 00kbps stereo") : m_strFormat);
    p.setPen(m_strFormat.isEmpty() ? rgb(kPlaceholder) : colour(0));
    p.drawText(t, Qt::AlignRight | Qt::AlignVCenter, format);
    // Uses the metrics of m_fontText, which must already be set on the painter, and leaves a gap
    // of 8 before the format.
    t.setRight(t.right() - p.fontMetrics().horizontalAdvance(format) - 1 - 8);
    p.setPen(colour(0));
    const QFontMetrics fm = p.fontMetrics();
    // "(none)" is ours; any other status is a name and stays as it is.
    const QString statusText = m_strStatus == QLatin1String("(none)")
                                   ? talvo::translated(m_strStatus)
                                   : m_strStatus;
    if (m_strList.isEmpty()) {
        p.drawText(t, Qt::AlignLeft | Qt::AlignVCenter,
                   fm.elidedText(statusText, Qt::ElideRight, std::max(0, t.width())));
        return;
    }
    // The list text gets at most 90 pixels, so a long one cannot push the status out.
    const int listWidth = std::min(90, fm.horizontalAdvance(m_strList));
    QRect list = t;
    list.setWidth(listWidth);
    p.drawText(list, Qt::AlignLeft | Qt::AlignVCenter,
               fm.elidedText(m_strList, Qt::ElideRight, listWidth));
    QRect status = t;
    status.setLeft(list.right() + 1 + 10);
    p.drawText(status, Qt::AlignLeft | Qt::AlignVCenter,
               fm.elidedText(statusText, Qt::ElideRight, std::max(0, status.width())));
}

void CPlayStatusWnd::drawMeter(QPainter& p, bool idle, uint16_t level, bool scale) {
    QRect m = meterRect(false);
    const QColor back = entry(3, 0xE8F0F0);
    p.fillRect(m, back);
    m.adjust(3, 0, -3, 0);
    // The inner width is 178 - 6 = 172, which gives a step of 4, and 43 segments then fill it
    // exactly.
    const int w = m.width() / 42;
    const int y = m.top() + 2;
    // The segments take the top; the strip below them holds the scale, whose labels would be
    // unreadable on lit segments.
    const int barHeight = segmentHeight();
    // The low byte is the peak, the high byte the RMS or average level. A bar switched off counts
    // as 0 segments. For 0x687C the peak 124 lights 40 and the second level 104 lights 30.
    const int peak = settings.levelPeak ? MeterSegments(level & 0xFF) : 0;
    const int second = settings.levelEx ? MeterSegments(level >> 8) : 0;
    auto segment = [&](int i, const QColor& fill, const QColor& frame) {
        const int x = m.left() + i * w;
        p.fillRect(QRect(x, y, w + 1, barHeight), fill);
        p.setPen(frame);
        p.drawRect(QRect(x, y, w + 1, barHeight));
    };
    const QColor unlitFrame = rgb(idle ? kPlaceholder : 0x606060);
    // Neighbouring segments overlap at their borders, so the unlit ones go first and the lit
    // frames end up on top. With 40 and 30 lit, 40 to 42 are unlit, 30 to 39 show the peak and 0
    // to 29 the second level. From segment 40 on, above 0 dB, lit ones take the overshoot colour.
    for (int i = std::max(peak, second); i < kSegments; ++i) segment(i, back, unlitFrame);
    for (int i = second; i < peak; ++i)
        segment(i, entry(i >= 40 ? 6 : 5, i >= 40 ? 0x0000FF : 0x00C0C0), rgb(0x202020));
    for (int i = 0; i < second; ++i)
        segment(i, entry(i >= 40 ? 6 : 4, i >= 40 ? 0x0000FF : 0x00A000), rgb(0x202020));
    if (!scale) return;
    // Ticks every 10 dB down into the strip; each label ends just left of its tick, and "dB"
    // follows the "+0" tick.
    p.setPen(rgb(idle ? kPlaceholder : 0x404040));
    p.setFont(m_fontScale);
    const QFontMetrics fm(m_fontScale);
    const int tickBottom = y + barHeight + 3;
    const QRect strip(m.left(), y + barHeight + 1, m.width(), m.bottom() - (y + barHeight));
    for (int i = 0; i <= 40; i += 5) {
        const int x = m.left() + i * w;
        p.drawLine(x, y, x, tickBottom);
        // The first tick has no label, since the text would fall left of the meter.
        if (i == 0) continue;
        // A tick stands at the right edge of segment i - 1 and carries that segment's value: i = 5
        // gives -70, i = 40 gives +0.
        const QString label = QString::asprintf("%+d", 2 * i - 80);
        const int width = fm.horizontalAdvance(label);
        p.drawText(QRect(x - 1 - width, strip.top(), width, strip.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, label);
        // "dB" may use the meter's side margin: the segments end short of it.
        if (i == 40)
            p.drawText(QRect(x + 1, strip.top(), rect().right() - 2 - x, strip.height()),
                       Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("dB"));
    }
}

QString CPlayStatusWnd::TipAt(const QPoint& pt) const {
    QRect m = rect().adjusted(2, 2, -2, -2);
    // Gives the same left edge and width of 172 that drawMeter has after its side margins, so
    // pointer and segments agree.
    m.setLeft(m.right() + 1 - 175);
    m.setRight(m.right() - 3);
    if (m.contains(pt)) {
        const int w = m.width() / 42;
        int segment = -1;
        // Finds the first segment border at or right of the pointer. With a step of 4, offsets 1
        // to 4 give segment 0 and offset 158 gives 39, that is +0 dB. Offset 0 lies on the first
        // border, gives -1 and falls back to the caption.
        for (int i = 0; i <= kSegments; ++i)
            if (m.left() + i * w >= pt.x()) {
                segment = i - 1;
                break;
            }
        if (segment < 0) return QStringLiteral("Play status");
        QString tip;
        if (settings.levelEx) {
            tip = settings.rmsLevel ? QStringLiteral("RMS") : QStringLiteral("Average");
            if (settings.levelPeak) tip += QLatin1Char('/');
        }
        if (settings.levelPeak) tip += QStringLiteral("Peak");
        // The value is the scale reading under the pointer, not the level being played.
        return tip + QString::asprintf(" Level %+ddB", MeterSegmentDb(segment));
    }
    if (pt.x() < kTextTipWidth) return FileInfoToHtml(m_strFileInfo);
    return QStringLiteral("Play status");
}

// Handled here because the tip depends on the pointer's place; the base class would show the one
// fixed tool tip.
bool CPlayStatusWnd::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        QToolTip::showText(help->globalPos(), TipAt(help->pos()), this, QRect(), 10000);
        return true;
    }
    return QWidget::event(e);
}

// Releasing the button outside the window cancels the click.
void CPlayStatusWnd::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        m_commands.post(WM_COMMAND, kCommandId);
}
