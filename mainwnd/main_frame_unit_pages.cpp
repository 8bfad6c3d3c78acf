// The unit's FTP storage and web pages opened in the desktop's own programs, from the unit bar's
// FTP and WWW items.

#include <QUrl>

#include "mainwnd/frame_host.h"
#include "mainwnd/frame_unit_link.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/transfer_part.h"
#include "platform/process.h"
#include "unitpanels/unit_panel_messages.h"

namespace {
constexpr uint32_t kIconStop = 0x10;
}

int CMainFrame::GetUnitFtpPort(int unit) const {
    const IFrameUnitLink* link = validUnit(unit) ? GetUnitConnection(unit) : nullptr;
    return link ? link->GetFtpPort() : 21;
}

QString CMainFrame::UnitFtpAddress(int unit) const {
    if (!validUnit(unit)) return {};
    // The user name is encoded, so that a name holding '@', ':' or '/' stays a name; the
    // password is never part of the address (the desktop asks for it).
    QString url = QStringLiteral("ftp://") +
                  QString::fromLatin1(QUrl::toPercentEncoding(GetUnitLogin(unit))) + '@' +
                  GetUnitAddress(unit);
    const IFrameUnitLink* link = GetUnitConnection(unit);
    const int port = link ? link->GetFtpPort() : 21;
    if (link && port != 0 && port != 21) url += ':' + QString::number(port);
    return url + '/';
}

QString CMainFrame::UnitWebAddress(int unit) const {
    if (!validUnit(unit)) return {};
    QString url = QStringLiteral("http://") + GetUnitAddress(unit);
    const IFrameUnitLink* link = GetUnitConnection(unit);
    const int port = link ? link->GetWebPort() : 80;
    if (link && port != 0 && port != 80) url += ':' + QString::number(port);
    return url + (m_host->GetSetting(SettingKey::Language) == 1 ? QStringLiteral("/indexr.htm")
                                                                : QStringLiteral("/index.htm"));
}

void CMainFrame::openUnitPage(const QString& url) {
    if (url.isEmpty()) return;
    const talvo::StartResult r = openUrlForTest ? openUrlForTest(url) : talvo::openWithDesktop(url);
    if (!r.ok)
        m_host->MessageBox(QStringLiteral("ERROR: %1\nExec: %2").arg(r.error, url),
                           m_host->GetAppTitle(), kIconStop);
}

void CMainFrame::installUnitPageMessages() {
    talvo::MessageMap& m = m_receiver->map();
    // The unit's storage opens in the FTP browser's tab.
    m.on(UM_UNIT_FTP, [this](talvo::Message& msg) {
        const int unit = int(msg.wParam);
        if (!validUnit(unit)) return;
        m_transfers->OpenFtpSession(unit);
    });
    m.on(UM_UNIT_WWW, [this](talvo::Message& msg) { openUnitPage(UnitWebAddress(int(msg.wParam))); });
}
