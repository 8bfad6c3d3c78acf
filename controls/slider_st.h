#pragma once

// The sliders of the DSP tuning panels: a standard-look slider painted over its dialog's
// background, with a hover tip, a companion button that lights up while the slider is pressed
// or focused, and the keyboard focus handed back to the dialog half a second after a release.
// CSliderSTDB shows its value as a gain in decibels (range 0..28, position 14 - gain).

#include <QPointer>

#include "controls/st_button.h"
#include "controls/static_text.h"
#include "controls/t_slider.h"

namespace talvo {

// The companion's colours: pressed, focused (its own colour otherwise).
inline const QColor kSliderCompanionPressed(231, 247, 211);
inline const QColor kSliderCompanionFocused(210, 219, 198);

class CSliderST : public CTSlider {
public:
    static constexpr int kFocusReturnMs = 500;

    explicit CSliderST(QWidget* parent = nullptr);
    ~CSliderST() override;

    // The companion is the value readout beside the slider.
    void AttachButton(CStaticButtonST* readout);
    CStaticButtonST* Companion() const { return m_companion; }
    // Nothing for an empty text; a second call replaces the text.
    void SetTooltipText(const QString& text, bool activate = true);
    bool FocusReturnPending() const { return m_timer != 0; }
    // The focus-return timer's end (the timer calls it; tests too).
    void OnFocusReturnTimer();

protected:
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void timerEvent(QTimerEvent* e) override;

private:
    void setCompanion(const QColor& c);
    void startFocusReturn();
    void stopFocusReturn();

    QPointer<CStaticButtonST> m_companion;
    QColor m_saved;
    int m_timer = 0;
};

class CSliderSTDB : public CSliderST {
public:
    explicit CSliderSTDB(QWidget* parent = nullptr);
    // "%+d dB" of (max - min) / 2 - position.
    bool GetTipText(QString& text) override;
};

}  // namespace talvo
