/*
 * Colours a companion readout according to a slider's focus and mouse events, and hands the
 * keyboard focus to the parent shortly after a release. Press and focus light the companion up;
 * losing the focus restores the colour saved by AttachButton, so the timed focus return also ends
 * the highlight. A subclass words the tip as decibels.
 */
#include "controls/slider_st.h"

#include <QFocusEvent>
#include <QMouseEvent>
#include <QTimerEvent>

namespace talvo {

CSliderST::CSliderST(QWidget* parent) : CTSlider(parent) {
    // Painted over the dialog's own background, without a focus rectangle.
    UseParentBackground();
    HideFocusRect();
    setFocusPolicy(Qt::StrongFocus);
}

CSliderST::~CSliderST() {
    stopFocusReturn();
}

void CSliderST::AttachButton(CStaticButtonST* readout) {
    m_companion = readout;
    // Read once here: a background the readout is given later is not the one restored.
    if (readout) m_saved = readout->Background();
}

void CSliderST::SetTooltipText(const QString& text, bool activate) {
    if (text.isEmpty()) return;
    // Rich text wraps at the tip's width, as multi-line help needs.
    setToolTip(activate ? QStringLiteral("<p style='white-space:pre-wrap; max-width:400px'>") +
                              text.toHtmlEscaped() + QStringLiteral("</p>")
                        : QString());
}

void CSliderST::setCompanion(const QColor& c) {
    if (m_companion) m_companion->SetBackground(c);
}

void CSliderST::focusInEvent(QFocusEvent* e) {
    CTSlider::focusInEvent(e);
    setCompanion(IsTracking() ? kSliderCompanionPressed : kSliderCompanionFocused);
}

void CSliderST::focusOutEvent(QFocusEvent* e) {
    CTSlider::focusOutEvent(e);
    setCompanion(m_saved);
}

void CSliderST::mousePressEvent(QMouseEvent* e) {
    setCompanion(kSliderCompanionPressed);
    CTSlider::mousePressEvent(e);
}

void CSliderST::mouseReleaseEvent(QMouseEvent* e) {
    setCompanion(hasFocus() ? kSliderCompanionFocused : m_saved);
    startFocusReturn();
    CTSlider::mouseReleaseEvent(e);
}

void CSliderST::startFocusReturn() {
    // Dropping a pending timer first means that quick releases lead to one return, counted from
    // the last of them.
    stopFocusReturn();
    m_timer = startTimer(kFocusReturnMs);
}

void CSliderST::stopFocusReturn() {
    if (m_timer) killTimer(m_timer);
    m_timer = 0;
}

void CSliderST::timerEvent(QTimerEvent* e) {
    if (e->timerId() != m_timer) {
        CTSlider::timerEvent(e);
        return;
    }
    OnFocusReturnTimer();
}

void CSliderST::OnFocusReturnTimer() {
    // Qt timers repeat, so this one is killed on its first firing.
    stopFocusReturn();
    // A new press since the release keeps the focus.
    if (!IsTracking() && hasFocus() && parentWidget()) parentWidget()->setFocus();
}

CSliderSTDB::CSliderSTDB(QWidget* parent) : CSliderST(parent) {
    SetTipMode(true, true);
}

bool CSliderSTDB::GetTipText(QString& text) {
    // With the range 0..28, position 0 reads +14 dB, 14 reads +0 dB and 28 reads -14 dB.
    text = QString::asprintf("%+d dB", (maximum() - minimum()) / 2 - value());
    return true;
}

}  // namespace talvo
