#include "flasher/flasher_app.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

#include "flasher/flasher_dlg.h"
#include "flasher/flasher_strings.h"
#include "platform/file_version.h"
#include "platform/registry.h"
#include "platform/strings.h"
#include "platform/terminate_signal.h"

namespace talvo::flasher {
namespace {

// SIGTERM and SIGINT run the wizard's Exit on the GUI thread, as if the button were pressed:
// a running operation is stopped and the unit told before the window closes.
void InstallTerminateHandler(CFlasherDlg* dialog) {
    if (!installTerminateSignals()) return;
    auto* notifier = new QSocketNotifier(terminatePipe(), QSocketNotifier::Read, dialog);
    QObject::connect(notifier, &QSocketNotifier::activated, dialog, [dialog] {
        drainTerminatePipe();
        if (terminateSignal() != 0) dialog->OnOK(false);
    });
}

uint16_t PortSetting(const char* entry, int fallback) {
    const int value = GetProfileInt(CFlasherDlg::kSection, entry, fallback);
    return static_cast<uint16_t>(value >= 0 && value <= 65535 ? value : fallback);
}

}  // namespace

FlasherSettings LoadFlasherSettings() {
    FlasherSettings s;
    s.unitPort = PortSetting("UnitPort", s.unitPort);
    s.localPort = PortSetting("LocalPort", s.localPort);
    s.handshakeAnswer = static_cast<uint16_t>(
        GetProfileInt(CFlasherDlg::kSection, "HandshakeAnswer", s.handshakeAnswer));
    s.imageCrcInit = static_cast<uint32_t>(
        GetProfileInt(CFlasherDlg::kSection, "ImageCrcInit", static_cast<int>(s.imageCrcInit)));
    const int resends = GetProfileInt(CFlasherDlg::kSection, "ReplyResends", s.replyResends);
    if (resends >= 0 && resends <= kMaxReplyResends) s.replyResends = resends;
    return s;
}

void CFlasherApp::InitInstance() {
    RegisterFlasherStrings();
    SetRegistryKey(loadString(IDS_REGISTRY_KEY).toStdString());
    SetProfileName("Flasher");
    const QString self = QCoreApplication::applicationFilePath();
    if (config::GetFileVersion(self.toStdString(), &m_versionMs, &m_versionLs) != 0)
        m_versionMs = m_versionLs = 0;
}

int CFlasherApp::Run() {
    CFlasherDlg dialog(LoadFlasherSettings(), nullptr, m_versionMs, m_versionLs);
    InstallTerminateHandler(&dialog);
    dialog.exec();
    // A signal's Exit is no ordinary end: the caller learns which signal cut the work short.
    if (const int signal = terminateSignal()) return exitCodeForSignal(signal);
    return 0;
}

}  // namespace talvo::flasher
