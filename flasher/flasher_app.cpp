#include "flasher/flasher_app.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

#include "config/file_version.h"
#include "flasher/flasher_dlg.h"
#include "flasher/flasher_strings.h"
#include "platform/registry.h"
#include "platform/strings.h"

namespace talvo::flasher {
namespace {

int g_signalPipe[2] = {-1, -1};

void OnTerminateSignal(int) {
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

// SIGTERM and SIGINT run the wizard's Exit on the GUI thread, as if the button were pressed:
// a running operation is stopped and the unit told before the window closes.
void InstallTerminateHandler(CFlasherDlg* dialog) {
    if (g_signalPipe[0] < 0 && ::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, dialog);
    QObject::connect(notifier, &QSocketNotifier::activated, dialog, [dialog] {
        char buffer[16];
        while (::read(g_signalPipe[0], buffer, sizeof buffer) > 0) {
        }
        dialog->OnOK(false);
    });
    struct sigaction sa {};
    sa.sa_handler = OnTerminateSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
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
    return 0;
}

}  // namespace talvo::flasher
