// Small functions of the frame: the log-mode selector.

#include <QComboBox>
#include <QSignalBlocker>

#include <algorithm>

#include "mainwnd/main_frame.h"
#include "platform/setting_keys.h"

void CMainFrame::ApplyAppMode() {
    if (!m_logMode) return;
    const QSignalBlocker quiet(m_logMode);
    m_logMode->setCurrentIndex(std::clamp(m_host->GetSetting(SettingKey::LogLoadMode), 0, 2));
}
