// Small functions of the frame: the FTPS proxy started for a unit that needs it and the
// log-mode selector.

#include <QComboBox>
#include <QSignalBlocker>

#include <algorithm>

#include "mainwnd/main_frame.h"
#include "mainwnd/units_part.h"
#include "platform/setting_keys.h"

namespace {
constexpr uint32_t kIconStop = 0x10;
}  // namespace

void CMainFrame::OnStartFtpsProxy() {
    if (m_bProxyStarted) return;
    m_bProxyStarted = true;
    int port = m_host->GetSetting(SettingKey::FTPSProxyPort);
    if (port == 0) {
        port = 7000;
        m_host->SetSetting(SettingKey::FTPSProxyPort, port);
    }
    const QString program = m_unitsPart->toolsFolder() + QStringLiteral("/ftpsproxy");
    const QStringList args{QStringLiteral("-I"),
                           port == 7000 ? QString() : QStringLiteral("-l %1").arg(port)};
    const talvo::StartResult r = m_unitsPart->startTool(program, args, {});
    if (!r.ok)
        m_host->MessageBox(QStringLiteral("ERROR: %1\nRun file: %2\nCheck specified file location")
                               .arg(r.error, program),
                           m_host->GetAppTitle(), kIconStop);
}

// ---------------------------------------------------------------------------------------------
// Small frame functions

void CMainFrame::ApplyAppMode() {
    if (!m_logMode) return;
    const QSignalBlocker quiet(m_logMode);
    m_logMode->setCurrentIndex(std::clamp(m_host->GetSetting(SettingKey::LogLoadMode), 0, 2));
}
