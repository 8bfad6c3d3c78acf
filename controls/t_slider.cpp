/*
 * Draws and runs a slider with a standard and a flat look, and a separate drawing path when it is
 * vertical. Geometry turns the value into pixels for horizontal painting, and SliderValueAt turns
 * a pixel back into a value for the flat look, which handles the mouse itself. The standard look
 * passes events to QSlider and compares the value before and after. m_bTracking spans press to
 * release and also picks the pressed colours. The owner hears of changes through NotifyParent,
 * called after the value is set, and painting runs under m_paintLock.
 */
#include "controls/t_slider.h"

#include <QStyleOptionSlider>
#include <QTimer>

#include <QMouseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace talvo {

namespace {

QColor toQColor(uint32_t c) {
    // Red sits in the lowest byte, so 0x0000FF is pure red; fromQColor packs in the same order,
    // and the two undo each other for opaque colours.
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

uint32_t fromQColor(const QColor& c) {
    return uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16;
}

// Ticks start at full length, get shorter toward the middle and, centred, longer again.
struct TaperedLength {
    // per is how many calls of next pass without a change, so a length lasts per + 1 ticks. A full
    // length below 1 counts as 1, which also keeps the division by it legal.
    int full, per, half, length, counter = 0;
    TaperedLength(int count, int fullLength)
        : full(std::max(1, fullLength)),
          per(count / (2 * std::max(1, fullLength))),
          half(count / 2),
          length(std::max(1, fullLength)) {}
    // Call after drawing tick i. For 20 ticks and full length 3, per is 3 and half is 10: ticks
    // 0-3 get length 3, 4-7 get 2, 8-11 get 1, then 12-15 get 2 and 16-19 get 3 if grow is set.
    // Without grow the length falls to 1 and stays there.
    void next(int i, bool grow) {
        if (counter < per) {
            ++counter;
            return;
        }
        counter = 0;
        if (i >= half && grow)
            length = std::min(full, length + 1);
        else
            length = std::max(1, length - 1);
    }
};

}  // namespace

// Works on each channel alone. A channel that would pass 255 becomes 255 with clamp, but without
// it keeps its old value: 240 + 51 stays 240. Bits above the third byte are dropped.
uint32_t LightenColor(uint32_t c, uint8_t step, bool clamp) {
    uint32_t out = 0;
    for (int shift : {0, 8, 16}) {
        const uint32_t b = (c >> shift) & 0xFF;
        const uint32_t v = b + step <= 255 ? b + step : (clamp ? 255 : b);
        out |= v << shift;
    }
    return out;
}

uint32_t DarkenColor(uint32_t c, uint8_t step, bool clamp) {
    uint32_t out = 0;
    for (int shift : {0, 8, 16}) {
        // The mirror case at 0: 32 - 51 gives 0 with clamp and 32 without. The test comes first
        // because the unsigned subtraction would wrap.
        const uint32_t b = (c >> shift) & 0xFF;
        const uint32_t v = b >= step ? b - step : (clamp ? 0 : b);
        out |= v << shift;
    }
    return out;
}

std::optional<int> SliderValueAt(int x, int channelLeft, int channelWidth, int min, int max) {
    // A control no wider than its thumb has no channel, so there is no value to give and nothing
    // to divide by.
    if (channelWidth <= 0) return std::nullopt;
    // Points beside the channel count as its ends. With the channel at 10, 200 wide, and a range
    // of 0..100, x = 60 gives d = 50 and the value 25.
    const int64_t d = std::clamp(x - channelLeft, 0, channelWidth);
    // 64 bits, since d times a wide range can exceed an int. The division drops the fraction, so
    // the maximum is reached just at the channel's right end.
    const int64_t pos = min + d * (int64_t(max) - min) / channelWidth;
    return int(std::clamp<int64_t>(pos, min, max));
}

std::optional<int> SliderTipPercent(int pos, int min, int max, bool signedTip) {
    if (max == min) return std::nullopt;
    const int64_t span = int64_t(max) - min, at = int64_t(pos) - min;
    // The signed form puts the middle at 0: position 75 of 0..100 gives 150 - 100 = 50, the plain
    // form 75.
    return signedTip ? int(at * 200 / span - 100) : int(at * 100 / span);
}

SliderGeometry ComputeSliderGeometry(int width, int height, int pos, int min, int max,
                                     int thumbSize, bool flat, int barHeight) {
    SliderGeometry g;
    // The flat thumb is about twice as wide as the standard one.
    const int half = thumbSize / 2;
    g.thumbWidth = flat ? thumbSize + 2 * half : thumbSize;
    // The channel is set in by half a thumb at both ends, so the thumb's centre can reach each end
    // without the thumb leaving the control. Flat with size 11 and width 200: thumb 21, channel
    // from 10, 179 wide; the last position puts the centre at 189 and the thumb at 179..199.
    g.channelLeft = g.thumbWidth / 2;
    g.channelWidth = std::max(0, width - g.thumbWidth);
    const int64_t span = int64_t(max) - min;
    // For an empty or inverted range the upper bound becomes 0, so std::clamp gets valid bounds
    // and the thumb rests at the left end.
    const int64_t at = std::clamp<int64_t>(int64_t(pos) - min, 0, std::max<int64_t>(span, 0));
    const int centre = g.channelLeft + int(span > 0 ? at * g.channelWidth / span : 0);
    g.thumbLeft = centre - g.thumbWidth / 2;
    g.barTop = 1;
    g.barBottom = barHeight > 0 ? std::min(height - 1, g.barTop + barHeight) : height - 1;
    return g;
}

SliderThumb SliderThumbFor(QSlider::TickPosition ticks) {
    switch (ticks) {
        case QSlider::TicksBothSides:
            return SliderThumb::Rounded;
        case QSlider::TicksAbove:  // also TicksLeft
            return SliderThumb::PointsUpOrLeft;
        // Covers both ticks below or right and no ticks at all.
        default:
            return SliderThumb::PointsDownOrRight;
    }
}

QPolygon SliderThumbOutline(const QRect& t, bool vertical, SliderThumb shape) {
    const int l = t.left(), top = t.top(), r = t.left() + t.width(), b = t.top() + t.height();
    // Half the thumb's size along the track, which sets how far the slanted nose reaches back.
    const int h2 = (vertical ? t.height() : t.width()) / 2;
    switch (shape) {
        case SliderThumb::Rounded:
            // No polygon; drawThumb paints this shape with drawRoundedRect.
            return {};
        case SliderThumb::PointsUpOrLeft:
            if (vertical)
                return QPolygon({QPoint(l + h2 - 1, top), QPoint(l, top + h2 - 1), QPoint(l, b - h2),
                                 QPoint(l + h2 - 1, b - 1), QPoint(r - 2, b - 1), QPoint(r - 1, b - 2),
                                 QPoint(r - 1, top + 1), QPoint(r - 2, top), QPoint(l + h2 - 2, top)});
            return QPolygon({QPoint(l, top + h2 - 1), QPoint(l, b - 2), QPoint(l + 1, b - 1),
                             QPoint(r - 2, b - 1), QPoint(r - 1, b - 2), QPoint(r - 1, top + h2 - 1),
                             QPoint(r - h2, top), QPoint(l + h2 - 1, top), QPoint(l, top + h2 - 1)});
        case SliderThumb::PointsDownOrRight:
            if (vertical)
                return QPolygon({QPoint(l, top + 1), QPoint(l, b - 2), QPoint(l + 1, b - 1),
                                 QPoint(r - h2, b - 1), QPoint(r - 1, b - h2), QPoint(r - 1, top + h2 - 1),
                                 QPoint(r - h2, top), QPoint(l, top)});
            // For t at (0, 2), 11 wide and 16 high, h2 is 5: the left side runs down to (0, 13),
            // slants to (4, 17), goes across to (6, 17) and back up to (10, 13).
            return QPolygon({QPoint(l, top + 1), QPoint(l, b - h2), QPoint(l + h2 - 1, b - 1),
                             QPoint(r - h2, b - 1), QPoint(r - 1, b - h2), QPoint(r - 1, top + 1),
                             QPoint(r - 2, top), QPoint(l, top)});
    }
    return {};
}

CTSlider::CTSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    m_face = fromQColor(palette().color(QPalette::Button));
    // Qt then does not clear the widget before painting, so a paint has to cover the whole area;
    // drawBackground does that first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CTSlider::~CTSlider() {
    if (m_bTracking) HideTip();
}

void CTSlider::SetTipMode(bool showTip, bool signedTip) {
    m_bShowTip = showTip;
    m_bSignedTip = signedTip;
}

void CTSlider::SetFlat() {
    m_bFlat = true;
    // The flat look never keeps the keyboard focus.
    setFocusPolicy(Qt::NoFocus);
}

SliderGeometry CTSlider::Geometry() const {
    return ComputeSliderGeometry(width(), height(), const_cast<CTSlider*>(this)->GetPosition(),
                                 minimum(), maximum(), m_nThumbSize, m_bFlat, m_nBarHeight);
}

void CTSlider::sliderChange(SliderChange change) {
    QSlider::sliderChange(change);
    update();
}

void CTSlider::NotifyParent(int code) {
    // Sends value() as it is at the call, so change the value first. Without a handler nothing
    // happens.
    if (onScroll) onScroll(code, value());
}

bool CTSlider::SetPosFromPoint(int x) {
    const SliderGeometry g = Geometry();
    const std::optional<int> pos =
        SliderValueAt(x, g.channelLeft, g.channelWidth, minimum(), maximum());
    // False also when the point maps to the value already set; the callers notify on true, so
    // small moves inside one value send nothing.
    if (!pos || *pos == GetPosition()) return false;
    SetPosition(*pos);
    return true;
}

bool CTSlider::thumbContains(int x) const {
    const SliderGeometry g = Geometry();
    return x >= g.thumbLeft && x < g.thumbLeft + g.thumbWidth;
}

void CTSlider::UpdateTipText() {
    if (!m_bShowTip) return;
    QString text;
    if (GetTipText(text)) {
        m_strTip = text;
        return;
    }
    const std::optional<int> v = SliderTipPercent(value(), minimum(), maximum(), m_bSignedTip);
    // The text is rebuilt when the percentage changes, so units are asked for just then. An empty
    // range has no percentage and leaves the old text.
    if (!v || *v == m_nLastTip) return;
    m_nLastTip = *v;
    m_strTip = m_bSignedTip ? QString::asprintf("%+d%%", *v) : QString::asprintf("%d%%", *v);
    QString units;
    if (GetTipUnits(units)) m_strTip += QLatin1Char(' ') + units;
}

void CTSlider::ShowTip(const QPoint& at) {
    if (!m_bShowTip) return;
    const QPoint global = mapToGlobal(at) + QPoint(0, 20);
    UpdateTipText();
    if (global == m_tipPoint && QToolTip::isVisible()) return;
    m_tipPoint = global;
    QToolTip::showText(global, m_strTip, this);
}

void CTSlider::HideTip() {
    if (m_bShowTip) QToolTip::hideText();
}

void CTSlider::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    if (m_bTracking) {
        if (!m_bFlat) QSlider::mousePressEvent(e);
        return;
    }
    // Set before the callback and the base call, so painting from either already shows the pressed
    // face.
    m_bTracking = true;
    OnBeginTrack();
    const int x = int(e->position().x());
    if (!m_bFlat) {
        ShowTip(e->position().toPoint());
        QSlider::mousePressEvent(e);
        return;
    }
    m_bMoved = false;
    // A press on the thumb leaves the value alone; one beside it makes the thumb jump there.
    // m_bMoved notes that the value changed, which the release needs to know.
    if (!thumbContains(x) && SetPosFromPoint(x)) {
        m_bMoved = true;
        NotifyParent(kSliderThumbTrack);
        ShowTip(e->position().toPoint());
    }
    Redraw();
}

void CTSlider::mouseMoveEvent(QMouseEvent* e) {
    if (!m_bTracking) return;
    if (!m_bFlat) {
        ShowTip(e->position().toPoint());
        // QSlider decides on the move itself, so the value before and after tells whether there is
        // something to report.
        const int before = value();
        QSlider::mouseMoveEvent(e);
        if (value() != before) NotifyParent(kSliderThumbTrack);
        return;
    }
    // The thumb's centre follows the pointer; the spot where the thumb was gripped is not
    // remembered.
    if (SetPosFromPoint(int(e->position().x()))) {
        m_bMoved = true;
        NotifyParent(kSliderThumbTrack);
        Redraw();
        ShowTip(e->position().toPoint());
    }
}

void CTSlider::mouseReleaseEvent(QMouseEvent* e) {
    if (!m_bTracking || e->button() != Qt::LeftButton) return;
    if (!m_bFlat) {
        HideTip();
        QSlider::mouseReleaseEvent(e);
        // Cleared before the owner is told, so code run by NotifyParent or OnEndTrack finds the
        // drag over.
        m_bTracking = false;
        NotifyParent(kSliderEndTrack);
        OnEndTrack();
        Redraw();
        return;
    }
    m_bTracking = false;
    const int x = int(e->position().x());
    if (!thumbContains(x) && SetPosFromPoint(x)) {
        NotifyParent(kSliderThumbTrack);
        m_bMoved = true;
    }
    // A plain click on the flat thumb moves nothing and so sends nothing; after a change the final
    // position is reported once. The flat look shows its tip just when the value has changed, so
    // it is hidden here.
    if (m_bMoved) {
        NotifyParent(kSliderThumbPosition);
        m_bMoved = false;
        HideTip();
    }
    OnEndTrack();
    Redraw();
}

void CTSlider::focusInEvent(QFocusEvent* e) {
    QSlider::focusInEvent(e);
    m_bHasFocus = true;
}

void CTSlider::focusOutEvent(QFocusEvent* e) {
    QSlider::focusOutEvent(e);
    m_bHasFocus = false;
}

void CTSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (orientation() == Qt::Vertical) {
        // Draw takes m_paintLock itself, so just the vertical path takes it here.
        std::lock_guard lock(m_paintLock);
        drawVertical(p);
        return;
    }
    Draw(p);
}

void CTSlider::UseParentBackground() {
    m_nBackground = 1;
    m_background = QPixmap();
    update();
}

void CTSlider::moveEvent(QMoveEvent* e) {
    QSlider::moveEvent(e);
    m_background = QPixmap();  // other pixels lie under it now
}

void CTSlider::resizeEvent(QResizeEvent* e) {
    QSlider::resizeEvent(e);
    m_background = QPixmap();
}

void CTSlider::changeEvent(QEvent* e) {
    QSlider::changeEvent(e);
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange)
        m_background = QPixmap();
}

void CTSlider::drawBackground(QPainter& p) {
    QWidget* parent = parentWidget();
    if (m_nBackground != 1 || !parent) {
        p.fillRect(rect(), palette().color(QPalette::Button));
        return;
    }
    if (!m_background.isNull()) {
        p.drawPixmap(0, 0, m_background);
        return;
    }
    // Until the copy is taken (outside this paint: the parent paints into it), the parent's
    // plain colour.
    p.fillRect(rect(), parent->palette().color(QPalette::Window));
    // Several paints may come before the copy is taken; the flag keeps it to one request. With
    // this as context the call is dropped if the slider dies first.
    if (!m_bCapturePending) {
        m_bCapturePending = true;
        QTimer::singleShot(0, this, [this] { captureParentBackground(); });
    }
}

void CTSlider::captureParentBackground() {
    m_bCapturePending = false;
    QWidget* parent = parentWidget();
    if (m_nBackground != 1 || !parent || width() <= 0 || height() <= 0) return;
    const qreal dpr = devicePixelRatioF();
    // The pixmap is sized in device pixels: 100 x 20 at a ratio of 1.5 takes 150 x 30, and the
    // ratio set on it makes it draw as 100 x 20 again.
    QPixmap copy(size() * dpr);
    copy.setDevicePixelRatio(dpr);
    copy.fill(parent->palette().color(QPalette::Window));
    // The parent alone (its background and its own painting), not its other children.
    parent->render(&copy, QPoint(), QRegion(geometry()), QWidget::DrawWindowBackground);
    m_background = copy;
    update();
}

void CTSlider::keyPressEvent(QKeyEvent* e) {
    // Keys move the thumb as the owner would hear from a standard slider: the step, then the end.
    const int before = value();
    QSlider::keyPressEvent(e);
    // At the end of the range a key changes nothing, and the owner hears nothing.
    if (value() == before) return;
    int code = kSliderThumbPosition;
    // The code follows the key, not the direction in which the value went. Keys outside the list,
    // such as Home and End, report a thumb position.
    switch (e->key()) {
        case Qt::Key_PageUp:
            code = kSliderPageUp;
            break;
        case Qt::Key_PageDown:
            code = kSliderPageDown;
            break;
        case Qt::Key_Up:
        case Qt::Key_Left:
            code = kSliderLineUp;
            break;
        case Qt::Key_Down:
        case Qt::Key_Right:
            code = kSliderLineDown;
            break;
        default:
            break;
    }
    NotifyParent(code);
    NotifyParent(kSliderEndTrack);
}

void CTSlider::Draw(QPainter& p) {
    std::lock_guard lock(m_paintLock);
    drawBackground(p);
    const SliderGeometry g = Geometry();
    if (m_bFlat)
        drawFlat(p, g);
    else
        drawStandard(p, g);
}

void CTSlider::drawFlat(QPainter& p, const SliderGeometry& g) {
    const uint32_t sysFace = fromQColor(palette().color(QPalette::Button));
    QRect r(1, g.barTop, width() - 2, g.barBottom - g.barTop);
    // Sunken frame, then the gradient (dark to light; centred: dark at both ends).
    p.setPen(palette().color(QPalette::Dark));
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(palette().color(QPalette::Light));
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
    r.adjust(1, 1, -1, -1);
    // Clamped, so a face near black or white still gives a full dark or light end.
    const uint32_t dark = DarkenColor(sysFace, 32, true), lite = LightenColor(sysFace, 32, true);
    auto gradient = [&p](QRect area, uint32_t left, uint32_t right) {
        const int w = area.width();
        if (w <= 0) return;
        // Filling by strips limits the work: 200 pixels take 67 fills of 3, the last cut to the 2
        // pixels left.
        const int strip = std::max(1, w / 64);
        for (int x = area.left(); x <= area.right(); x += strip) {
            const int d = x - area.left();
            uint32_t c = 0;
            for (int shift : {0, 8, 16}) {
                const int a = int((left >> shift) & 0xFF), b = int((right >> shift) & 0xFF);
                // Signed ints, because b - a is negative when a channel gets darker.
                c |= uint32_t(a + (b - a) * d / w) << shift;
            }
            p.fillRect(QRect(x, area.top(), std::min(strip, area.right() - x + 1), area.height()),
                       toQColor(c));
        }
    };
    if (m_bCentered) {
        const int mid = r.left() + r.width() / 2;
        gradient(QRect(r.left(), r.top(), mid - r.left(), r.height()), dark, lite);
        gradient(QRect(mid, r.top(), r.right() - mid + 1, r.height()), lite, dark);
    } else {
        gradient(r, dark, lite);
    }
    const QRect thumb(g.thumbLeft, g.barTop + 1, g.thumbWidth,
                      std::max(3, g.barBottom - g.barTop - 1));
    drawFlatThumb(p, thumb);

    if (m_nFlatTicks > 0 && m_bCentered) {
        const int n = m_nFlatTicks;
        // Half a step before the first tick roughly centres the row: a channel 179 wide with 10
        // ticks has a step of 17 and its first tick 8 pixels in.
        const int step = g.channelWidth / n;
        int x = g.channelLeft + step / 2;
        TaperedLength len(n, (height() - thumb.height()) / 2);
        const int y0 = m_nBarHeight ? thumb.top() + m_nBarHeight + 1 : thumb.bottom() + 1;
        for (int i = 0; i < n; ++i) {
            p.setPen(QColor(64, 64, 64));
            p.drawLine(x, y0, x, y0 + len.length);
            if (i == len.half) {
                p.setPen(Qt::white);
                p.drawLine(x + 1, y0, x + 1, y0 + len.length);
            }
            len.next(i, true);
            x += step;
        }
    }
}

void CTSlider::drawFlatThumb(QPainter& p, const QRect& t) {
    uint32_t face = m_face;
    if (m_bTracking) face = LightenColor(face, 51, false);
    const uint32_t light = LightenColor(face, 16, false), high = LightenColor(light, 16, false);
    const uint32_t shadow = DarkenColor(face, 51, false),
                   darkShadow = DarkenColor(shadow, 51, false);
    const QColor outline =
        isEnabled() ? toQColor(LightenColor(0, 64, false)) : palette().color(QPalette::Light);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(outline);
    p.setBrush(toQColor(face));
    p.drawRoundedRect(t.adjusted(0, 0, -1, -1), 2, 2);
    QRect in = t.adjusted(1, 1, -2, -2);
    const QColor topLeft = toQColor(m_bTracking ? shadow : light);
    const QColor bottomRight = toQColor(m_bTracking ? light : shadow);
    p.setPen(topLeft);
    p.drawLine(in.topLeft(), in.topRight());
    p.drawLine(in.topLeft(), in.bottomLeft());
    p.setPen(bottomRight);
    p.drawLine(in.bottomLeft(), in.bottomRight());
    p.drawLine(in.topRight(), in.bottomRight());
    p.setPen(toQColor(m_bTracking ? darkShadow : high));
    p.drawPoint(in.topLeft());
    p.setPen(toQColor(m_bTracking ? high : darkShadow));
    p.drawPoint(in.bottomRight());
    if (in.height() > 5) {
        // The grip sinks by a pixel while pressed.
        const int y0 = m_bTracking ? in.top() : in.top() - 1;
        const int l = in.left() + 3, r = in.right() - 2;
        for (int k : {2, 4}) {
            p.setPen(toQColor(light));
            p.drawLine(l, y0 + k, r - 1, y0 + k);
            p.setPen(toQColor(darkShadow));
            p.drawLine(l, y0 + k + 1, r, y0 + k + 1);
            p.setPen(toQColor(high));
            p.drawPoint(l, y0 + k);
        }
    }
}

void CTSlider::drawStandard(QPainter& p, const SliderGeometry& g) {
    const int mid = height() / 2;
    QRect channel(g.channelLeft, mid - 2, g.channelWidth, 4);
    p.fillRect(channel,
               isEnabled() ? palette().color(QPalette::Base) : palette().color(QPalette::Button));
    p.setPen(palette().color(QPalette::Dark));
    p.drawLine(channel.topLeft(), channel.topRight());
    p.drawLine(channel.topLeft(), channel.bottomLeft());
    p.setPen(palette().color(QPalette::Light));
    p.drawLine(channel.bottomLeft(), channel.bottomRight());
    p.drawLine(channel.topRight(), channel.bottomRight());
    if (m_bHasFocus && m_bFocusRect) {
        p.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DotLine));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    uint32_t face = m_face;
    if (m_bTracking) face = LightenColor(face, 51, false);
    const QRect t(g.thumbLeft, 2, g.thumbWidth, height() - 4);
    drawThumb(p, t, false, face);
    // tickInterval() may be 0, which would divide by zero; the inner max turns it into 1. A range
    // of 0..100 with interval 10 gives 10 ticks.
    const int n = tickPosition() == NoTicks
                      ? 0
                      : std::max(1, (maximum() - minimum()) / std::max(1, tickInterval()));
    if (n > 0 && m_bCentered) {
        const int step = g.channelWidth / n;
        int x = g.channelLeft + step / 2;
        TaperedLength len(n, (height() - t.height()) / 2);
        p.setPen(QColor(64, 64, 64));
        for (int i = 0; i < n; ++i) {
            p.drawLine(x, t.bottom() + 1, x, t.bottom() + 1 + len.length);
            len.next(i, true);
            x += step;
        }
    }
}

void CTSlider::drawThumb(QPainter& p, QRect t, bool vertical, uint32_t f) {
    const uint32_t light = LightenColor(f, 16, false), high = LightenColor(light, 16, false);
    const uint32_t shadow = DarkenColor(f, 51, false), dark = DarkenColor(shadow, 51, false);
    const SliderThumb shape = SliderThumbFor(tickPosition());
    // w is the size along the track, in either orientation; it decides whether bevel and grip fit.
    const int w = vertical ? t.height() : t.width(), h2 = w / 2;
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(isEnabled() ? palette().color(QPalette::WindowText) : palette().color(QPalette::Light));
    p.setBrush(toQColor(f));
    // l, top, r, b as the outline table has them: right and bottom just outside.
    int l = t.left(), top = t.top(), r = t.left() + t.width(), b = t.top() + t.height();
    const auto line = [&p](uint32_t c, std::initializer_list<QPoint> pts) {
        p.setPen(toQColor(c));
        const QPoint* prev = nullptr;
        for (const QPoint& pt : pts) {
            if (prev) p.drawLine(*prev, pt);
            prev = &pt;
        }
    };
    const auto dot = [&p](uint32_t c, int x, int y) {
        p.setPen(toQColor(c));
        p.drawPoint(x, y);
    };
    if (shape == SliderThumb::Rounded) {
        p.drawRoundedRect(QRect(l, top, r - l - 1, b - top - 1), 2, 2);
        // Moves in past the outline, so that the bevel does not paint over it.
        ++l, ++top, --r, --b;
        line(light, {QPoint(l, b - 1), QPoint(l, top), QPoint(r - 1, top)});
        line(shadow, {QPoint(r - 1, top), QPoint(r - 1, b - 1), QPoint(l, b - 1)});
        dot(high, l, top);
        // The corners come after the lines, which have just painted light and shadow into them;
        // the face colour takes the two where light and shadow meet.
        dot(f, r - 1, top);
        dot(dark, r - 1, b - 1);
        dot(f, l, b - 1);
    } else {
        p.drawPolygon(SliderThumbOutline(t, vertical, shape));
        // A horizontal thumb up to 5 wide has no room inside the outline for shaded edges.
        const bool bevel = vertical || w > 5;
        if (shape == SliderThumb::PointsUpOrLeft && !vertical) {
            if (bevel) {
                line(light, {QPoint(l + 1, top + h2), QPoint(l + 1, b - 2)});
                line(light, {QPoint(r - h2, top + 1), QPoint(r - h2 - 2, top + 1)});
                line(high, {QPoint(l + 1, top + h2 - 1), QPoint(l + h2, top)});
                line(shadow, {QPoint(l + 2, b - 2), QPoint(r - 2, b - 2), QPoint(r - 2, top + h2 - 1),
                              QPoint(r - h2, top + 1)});
            }
            // From here on l, top, r and b bound the grip, so the side with the nose gives up
            // more: 2 here at the top, 1 at the left and right.
            l += 1, top += 2, r -= 1;
        } else if (shape == SliderThumb::PointsDownOrRight && !vertical) {
            if (bevel) {
                dot(high, l + 1, top + 1);
                line(light, {QPoint(l + 1, top + 2), QPoint(l + 1, b - h2 + 1)});
                line(light, {QPoint(l + 2, top + 1), QPoint(r - 2, top + 1)});
                line(shadow, {QPoint(l + 2, b - h2 + 1), QPoint(l + h2 - 1, b - 2), QPoint(r - h2, b - 2)});
                line(shadow, {QPoint(r - 2, b - h2 - 1), QPoint(r - 2, top + 1)});
                line(dark, {QPoint(r - h2, b - 2), QPoint(r - 1, b - h2 - 1)});
            }
            l += 1, r -= 1, b -= 2;
        } else if (shape == SliderThumb::PointsUpOrLeft) {
            line(high, {QPoint(l + 1, top + h2 - 1), QPoint(l + h2, top)});
            line(light, {QPoint(l + 1, top + h2 + 1), QPoint(l + 1, top + h2 - 1)});
            line(light, {QPoint(l + h2, top + 1), QPoint(r - 2, top + 1)});
            line(shadow, {QPoint(l + 2, b - h2 + 1), QPoint(l + h2 - 1, b - 2), QPoint(r - 2, b - 2),
                          QPoint(r - 2, top + 1)});
            l += 2, top += 1;
        } else {
            line(light, {QPoint(l + 1, b - 2), QPoint(l + 1, top + 1), QPoint(r - h2 + 1, top + 1)});
            dot(high, l + 1, top + 1);
            line(shadow, {QPoint(l + 2, b - 2), QPoint(r - h2, b - 2)});
            line(shadow, {QPoint(r - 2, top + h2), QPoint(r - 2, top + h2 - 1), QPoint(r - h2, top + 1)});
            line(dark, {QPoint(r - h2, b - 2), QPoint(r - 1, b - h2 - 1)});
            top += 1, r -= 1;
        }
    }
    if (!isEnabled() || w <= 5) return;
    // The grip: two pairs of lines, three on a wide thumb.
    const int pairs = w > 9 ? 2 : 1;
    for (int k = 0; k < pairs; ++k) {
        // Groups start at offsets 1 and 5 and draw light, dark, light. With two groups a dark line
        // at offset 4 fills the place between them, seven lines in all.
        const int o = 1 + 4 * k;
        if (!vertical) {
            line(light, {QPoint(l + o, top + 5), QPoint(l + o, b - 5)});
            line(dark, {QPoint(l + o + 1, top + 5), QPoint(l + o + 1, b - 4)});
            line(light, {QPoint(l + o + 2, top + 5), QPoint(l + o + 2, b - 5)});
            dot(high, l + o, top + 4);
            dot(high, l + o + 2, top + 4);
            if (k == 0 && pairs == 2) line(dark, {QPoint(l + o + 3, top + 5), QPoint(l + o + 3, b - 4)});
        } else {
            line(light, {QPoint(l + 5, top + o), QPoint(r - 5, top + o)});
            line(dark, {QPoint(l + 5, top + o + 1), QPoint(r - 4, top + o + 1)});
            line(light, {QPoint(l + 5, top + o + 2), QPoint(r - 5, top + o + 2)});
            dot(high, l + 4, top + o);
            dot(high, l + 4, top + o + 2);
            if (k == 0 && pairs == 2) line(dark, {QPoint(l + 5, top + o + 3), QPoint(r - 4, top + o + 3)});
        }
    }
}

void CTSlider::drawVertical(QPainter& p) {
    drawBackground(p);
    // The thumb stands where the style has the handle, so a press finds it where it is drawn.
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    // The inner max keeps the upper bound at 8 or more, as std::clamp needs. With a handle 20
    // wide, a control 22 wide gets a thumb of 12.
    const int tw = std::clamp(width() - 10, 8, std::max(8, handle.width()));
    const int th = std::clamp(handle.height(), 6, 11);
    const QRect t(width() / 2 - tw / 2, handle.center().y() - th / 2, tw, th);
    // The channel runs along the thumb's travel, narrow and sunken.
    const int travelTop = th / 2 + 1, travelBottom = height() - th / 2 - 2;
    const QRect c(width() / 2 - 2, travelTop, 4, std::max(0, travelBottom - travelTop));
    p.fillRect(c, isEnabled() ? palette().color(QPalette::Base) : palette().color(QPalette::Button));
    p.setPen(palette().color(QPalette::Dark));
    p.drawLine(c.topLeft(), c.topRight());
    p.drawLine(c.topLeft(), c.bottomLeft());
    p.setPen(palette().color(QPalette::Light));
    p.drawLine(c.bottomLeft(), c.bottomRight());
    p.drawLine(c.topRight(), c.bottomRight());
    if (m_bHasFocus && m_bFocusRect) {
        p.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DotLine));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    // As many ticks as the control has marks, the two ends included.
    const int n = tickPosition() == NoTicks
                      ? 0
                      : std::max(1, (maximum() - minimum()) / std::max(1, tickInterval())) + 1;
    if (n > 0) {
        // Tapered ticks beside the thumb: shorter toward the middle, longer again toward the
        // far end only in the centred look.
        const int g = (width() - t.width()) / 2;
        // The free room beside the thumb is g per side and a full tick takes half of it, so width
        // 30 and a thumb of 20 give g = 5 and a tick of 2.
        const int full = std::max(1, g / 2);
        const int step = c.height() / n;
        const bool left = tickPosition() == TicksBothSides || tickPosition() == TicksLeft;
        const bool right = tickPosition() == TicksBothSides || tickPosition() == TicksRight;
        TaperedLength lengths[2] = {TaperedLength(n, full), TaperedLength(n, full)};
        // Lengths fall over the whole channel here and not just to its middle, so each one lasts
        // about twice as long: 12 ticks with full 3 get per 4, giving five of length 3, five of 2
        // and two of 1.
        if (!m_bCentered) lengths[0].per = lengths[1].per = n / full;
        p.setPen(QColor(64, 64, 64));
        int y = c.top() + step / 2;
        for (int i = 0; i < n; ++i, y += step) {
            const int xr = t.left() - 2;  // right ends of the left ticks stay in place
            if (left) p.drawLine(xr - lengths[0].length + 1, y, xr, y);
            if (right) p.drawLine(t.right() + 2, y, t.right() + 1 + lengths[1].length, y);
            lengths[0].next(i, m_bCentered);
            lengths[1].next(i, m_bCentered);
        }
    }
    uint32_t face = m_face;
    if (m_bTracking) face = LightenColor(face, 51, false);
    drawThumb(p, t, true, face);
}

}  // namespace talvo
