// Settings the Options sheet changes that the running frame applies at once, and the call-log
// layout kept across runs.

#include <algorithm>

#include "mainwnd/child_view.h"
#include "mainwnd/frame_controls.h"
#include "mainwnd/frame_host.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/my_grid_ctrl.h"

namespace {
constexpr char kColumnState[] = "Column State";
}

void CMainFrame::SetRefreshLimit(int limit) {
    limit = std::clamp(limit, 10, 1000000);
    m_host->SetSetting(SettingKey::RefreshLimit, limit);
    if (m_logView) m_logView->ApplyRowLimit(limit);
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
