#pragma once

// The owner-drawn slider every slider of talvoView derives from: a sunken channel with a bevelled
// thumb, or a flat bar with a colour gradient and a wide rounded thumb, optional tapered ticks,
// and a tracking tip that shows the value as a percentage (or a derived class's text) while the
// user drags. In the flat look the slider tracks the mouse itself: a press beside the thumb
// jumps there, dragging follows the pointer, and the owner hears every change.
//
// The geometry and the value rules are plain functions so that they can be tested without a
// screen. Painting is double-buffered (Qt's backing store) and happens on the GUI thread only.

#include <QPixmap>
#include <QPolygon>
#include <QSlider>
#include <QString>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

class QPainter;

namespace talvo {

// Colours are 0x00BBGGRR. Each of red, green, blue moves by step; past the end it stops at the
// end with clamp, else keeps its value.
uint32_t LightenColor(uint32_t c, uint8_t step, bool clamp);
uint32_t DarkenColor(uint32_t c, uint8_t step, bool clamp);

// The slider value under x: the channel's width maps onto min..max; outside the channel the ends.
// None when the channel has no width.
std::optional<int> SliderValueAt(int x, int channelLeft, int channelWidth, int min, int max);
// The tip's percentage: 0..100, or -100..+100 signed; none for an empty range.
std::optional<int> SliderTipPercent(int pos, int min, int max, bool signedTip);

// Where the parts of a horizontal slider lie in a client area of the given size.
struct SliderGeometry {
    int channelLeft = 0, channelWidth = 0;  // the span the thumb's centre travels
    int thumbLeft = 0, thumbWidth = 0;      // the thumb as drawn
    int barTop = 0, barBottom = 0;          // the flat bar
};
SliderGeometry ComputeSliderGeometry(int width, int height, int pos, int min, int max,
                                     int thumbSize, bool flat, int barHeight);

// The thumb shapes of the standard look: rounded (ticks on both sides), pointing up or left
// (ticks above or left), pointing down or right (the default).
enum class SliderThumb { Rounded, PointsUpOrLeft, PointsDownOrRight };
// The shape a slider with these ticks draws.
SliderThumb SliderThumbFor(QSlider::TickPosition ticks);
// The outline of a pointed thumb on the rectangle (left, top, right, bottom; right and bottom
// just outside), as a closed polyline; the rounded thumb has none (empty).
QPolygon SliderThumbOutline(const QRect& thumb, bool vertical, SliderThumb shape);

// Scroll codes of the owner notification.
enum SliderCode : int {
    kSliderLineUp = 0,
    kSliderLineDown = 1,
    kSliderPageUp = 2,
    kSliderPageDown = 3,
    kSliderThumbPosition = 4,
    kSliderThumbTrack = 5,
    kSliderEndTrack = 8,
};

class CTSlider : public QSlider {
public:
    explicit CTSlider(QWidget* parent = nullptr);
    ~CTSlider() override;

    void SetTipMode(bool showTip, bool signedTip);
    void SetCentered() { m_bCentered = true; }
    void SetFlat();
    void HideFocusRect() { m_bFocusRect = false; }
    void SetBarHeight(int pixels) { m_nBarHeight = pixels; }
    void SetFlatTicks(int count) { m_nFlatTicks = count; }
    void SetThumbSize(int pixels) { m_nThumbSize = pixels; }
    // Paints over a copy of what the parent shows under the slider (taken again at the next
    // paint after this call, a move, a resize or a change of colours).
    void UseParentBackground();
    bool HasParentBackground() const { return !m_background.isNull(); }
    // Paints now (GUI thread).
    void PaintNow() { repaint(); }

    bool IsTracking() const { return m_bTracking; }
    bool IsFlat() const { return m_bFlat; }
    bool IsCentered() const { return m_bCentered; }
    int FlatTicks() const { return m_nFlatTicks; }
    // The tip text as last shown (empty before the first).
    const QString& TipText() const { return m_strTip; }
    SliderGeometry Geometry() const;

    // Owner notification (in place of the posted scroll message): code and position.
    std::function<void(int code, int pos)> onScroll;

    // Hooks of derived classes.
    virtual void OnBeginTrack() {}
    virtual void OnEndTrack() {}
    virtual bool GetTipText(QString& text) {
        (void)text;
        return false;
    }
    virtual bool GetTipUnits(QString& units) {
        (void)units;
        return false;
    }
    virtual int GetPosition() { return value(); }
    virtual void SetPosition(int pos) { setValue(pos); }
    virtual void Redraw() { repaint(); }

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void sliderChange(SliderChange change) override;
    void moveEvent(QMoveEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

    void NotifyParent(int code);
    bool SetPosFromPoint(int x);
    void Draw(QPainter& p);
    void UpdateTipText();
    void ShowTip(const QPoint& at);
    void HideTip();

    // Painting serialised with derived classes' own updates.
    std::mutex m_paintLock;

private:
    void drawFlat(QPainter& p, const SliderGeometry& g);
    void drawStandard(QPainter& p, const SliderGeometry& g);
    void drawFlatThumb(QPainter& p, const QRect& t);
    void drawVertical(QPainter& p);
    // The standard look's thumb on t (right and bottom just outside): outline, fill, bevel and
    // grip in the colours of the face f.
    void drawThumb(QPainter& p, QRect t, bool vertical, uint32_t f);
    void drawBackground(QPainter& p);
    void captureParentBackground();
    bool thumbContains(int x) const;

    bool m_bHasFocus = false;
    bool m_bCentered = false;
    bool m_bFlat = false;
    bool m_bFocusRect = true;
    int m_nBarHeight = 0;
    int m_nFlatTicks = 0;
    int m_nThumbSize = 10;
    bool m_bShowTip = false;
    bool m_bSignedTip = false;
    int m_nLastTip = 0xFFFF;
    QString m_strTip;
    QPoint m_tipPoint;
    int m_nBackground = 0;
    QPixmap m_background;  // what the parent shows under the slider (background mode 1)
    bool m_bCapturePending = false;
    bool m_bTracking = false;
    bool m_bMoved = false;
    uint32_t m_face;  // the face colour as read at construction
};

}  // namespace talvo
