/*
 * Keeps slider positions and playback panel values in step. Create binds a slider to its panel;
 * from then on UpdateFromModel pulls the panel's value through ReadModel, and scroll events push
 * the user's value back through WriteModel, so a derived slider overrides just these two to
 * convert its range. The position slider also brackets a drag with pause and seek, and the speed
 * slider writes when the drag ends.
 */
#include "playback/win_amp_sliders.h"

#include <algorithm>

#include "playback/win_amp.h"

CWinAmpVolume::CWinAmpVolume(QWidget* parent, int range) : CTSlider(parent), m_nRange(range) {
    setRange(0, range);
}

// Needs the derived overrides in place: the closing UpdateFromModel already calls the virtual
// ReadModel.
void CWinAmpVolume::Create(CWinAmp* panel, bool ownTracking) {
    m_pModel = panel;
    m_nStep = 1;
    setRange(0, m_nRange);
    setPageStep(m_nRange / 6);
    setSingleStep(m_nStep);
    if (ownTracking) SetFlat();
    onScroll = [this](int code, int) {
        if (code == talvo::kSliderThumbTrack || code == talvo::kSliderEndTrack ||
            code == talvo::kSliderPageDown || code == talvo::kSliderPageUp)
            WriteModel(GetValue());
    };
    UpdateFromModel();
}

void CWinAmpVolume::UpdateFromModel() {
    if (!m_pModel) return;
    SetPosition(ReadModel());
    Redraw();
}

int CWinAmpVolume::ReadModel() {
    return m_pModel ? std::clamp(m_pModel->GetVolume(), 0, 256) : 0;
}

void CWinAmpVolume::WriteModel(int value) {
    if (m_pModel) m_pModel->SetVolume(std::clamp(value, 0, 256));
}

void CWinAmpBalance::Create(CWinAmp* panel, bool ownTracking) {
    SetCentered();
    CWinAmpVolume::Create(panel, ownTracking);
}

// Shifts the signed balance onto a slider that starts at 0: -20 gives 0, centre 0 gives 20.
int CWinAmpBalance::ReadModel() {
    return m_pModel ? m_pModel->GetBalance() + 20 : 0;
}

void CWinAmpBalance::WriteModel(int value) {
    if (m_pModel) m_pModel->SetBalance(value - 20);
}

int CWinAmpPos::ReadModel() {
    return m_pModel ? m_pModel->GetSliderPosition() : 0;
}

void CWinAmpPos::WriteModel(int value) {
    if (m_pModel) m_pModel->DragSlider(value);
}

// Playback pauses here and stays so during the drag; OnEndTrack hands the final value to the
// panel's seek.
void CWinAmpPos::OnBeginTrack() {
    m_nTrackStart = value();
    if (m_pModel) m_pModel->Pause();
}

void CWinAmpPos::OnEndTrack() {
    if (m_pModel) m_pModel->SeekFromSlider(value());
}

bool CWinAmpPos::GetTipText(QString& text) {
    if (!m_bRealTime || maximum() == minimum()) return false;
    text = QStringLiteral("Real Time!");
    return true;
}

bool CWinAmpPos::GetTipUnits(QString& units) {
    if (!m_pModel || !m_pModel->IsTimeBaseOn() || maximum() == minimum()) return false;
    // The product is taken in 64 bits before dividing, so neither overflow nor rounding spoils it.
    // Start 36000, duration 3600, value 128 of 512: 36000 + 900 = 36900, shown as 10:15:00.
    const uint64_t t = m_pModel->GetTimeBaseStart() + uint64_t(m_pModel->GetTimeBaseDuration()) *
                                                          uint64_t(value() - minimum()) /
                                                          uint64_t(maximum() - minimum());
    if (t == 0) return false;
    // Times past midnight wrap to 00:00:00.
    const uint64_t day = t % 86400;
    units = QString::asprintf("%2.2d:%2.2d:%2.2d", int(day / 3600), int(day % 3600 / 60),
                              int(day % 60));
    return true;
}

CWinAmpTimePitch::CWinAmpTimePitch(QWidget* parent) : CWinAmpVolume(parent, 20) {
    SetThumbSize(12);
}

void CWinAmpTimePitch::Create(CWinAmp* panel, bool ownTracking) {
    SetCentered();
    SetFlatTicks(3);
    CWinAmpVolume::Create(panel, ownTracking);
}

int CWinAmpTimePitch::ReadModel() {
    return m_pModel ? m_pModel->Host().GetTimePitchSlider() + 10 : 0;
}

// WriteModel is empty for this slider, so the speed changes here, once per drag: 13 on the slider
// sets +3.
void CWinAmpTimePitch::OnEndTrack() {
    if (m_pModel) m_pModel->Host().SetTimePitch(value() - 10, false, true);
}
