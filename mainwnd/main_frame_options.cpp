// Settings the Options sheet changes that the running frame applies at once, and the call-log
// layout kept across runs.

#include <algorithm>

#include "mainwnd/child_view.h"
#include "mainwnd/frame_controls.h"
#include "mainwnd/frame_host.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/my_grid_ctrl.h"
#include "playback/play_status_wnd.h"

namespace {
constexpr char kColumnState[] = "Column State";
}

void CMainFrame::SetRefreshLimit(int limit) {
    limit = std::clamp(limit, 10, 1000000);
    m_host->SetSetting(SettingKey::RefreshLimit, limit);
    if (m_logView) m_logView->ApplyRowLimit(limit);
}

void CMainFrame::ApplyPlayStatusSettings() {
    if (!m_pPlayStatus) return;
    const bool absTime = m_host->GetSetting(SettingKey::AbsTime) != 0;
    m_pPlayStatus->settings.absTime = absTime;
    m_pPlayStatus->settings.levelPeak = m_host->GetSetting(SettingKey::LevelPeak) != 0;
    m_pPlayStatus->settings.levelEx = m_host->GetSetting(SettingKey::LevelEx) != 0;
    m_pPlayStatus->settings.rmsLevel = m_host->GetSetting(SettingKey::RMSLevel) != 0;
    // The absolute time needs the wider window.
    m_pPlayStatus->setFixedSize(absTime ? 676 : 619, 22);
    m_pPlayStatus->update();
}

void CMainFrame::LoadCallLogLayout() {
    LoadLogFieldFormats(kColumnState);
    if (!m_logView) return;
    m_logView->LoadColumnWidths();
    m_logView->RecalcColumnWidths(-1);
}

void CMainFrame::SaveCallLogLayout() {
    SaveLogFieldFormats(kColumnState);
    if (m_logView) m_logView->SaveColumnWidths();
}
