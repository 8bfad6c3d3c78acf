// The tray part of the main frame: the icon and its menu, and the notices of events while the
// window is hidden.

#include "mainwnd/tray_part.h"

#include <QMenu>
#include <QSystemTrayIcon>

#include "controls/command_registry.h"
#include "mainwnd/frame_host.h"
#include "mainwnd/frame_messages.h"
#include "mainwnd/frame_strings.h"
#include "platform/setting_keys.h"

// The icon is not made here. Until createTray runs m_tray is null, and the calls that use the icon
// do nothing while the notifier still keeps its state.
CTrayPart::CTrayPart(QObject* frame, talvo::CommandRegistry& commands, IFrameHost* host,
                     talvo::MessageTarget target, std::function<bool()> windowShown)
    : m_frame(frame),
      m_commands(commands),
      m_host(host),
      m_target(std::move(target)),
      m_windowShown(std::move(windowShown)) {}

CTrayPart::~CTrayPart() = default;

void CTrayPart::createTray() {
    m_tray = std::make_unique<CTrayIcon>(IDR_TRAY_MENU);
    m_tray->SetNotificationWnd(m_target, UM_TRAY_NOTIFY);
    m_tray->SetIcon(IDR_TRAY_NORMAL);
    // m_frame is the connection's context, so the connection ends with the frame object. The
    // lambda uses this part, which owns the icon and through it the menu.
    QObject::connect(m_tray->Menu(), &QMenu::aboutToShow, m_frame,
                     [this] { m_commands.updateActions(m_tray->Menu()); });
}

void CTrayPart::updateMenu(bool onlyShown) {
    // The menu updates itself as it opens, and an open one holds the bound items the registry
    // refreshes.
    if (!m_tray || !m_tray->Menu() || (onlyShown && !m_tray->Menu()->isVisible())) return;
    m_commands.updateActions(m_tray->Menu());
}

void CTrayPart::OnTrayNotification(int iconId, uint32_t mouseMessage) {
    if (m_tray) m_tray->OnTrayNotification(iconId, mouseMessage);
}

void CTrayPart::RemoveIcon() {
    // Id 0 takes the icon away but keeps the CTrayIcon object, so a later ShowIcon still reaches
    // it.
    if (m_tray) m_tray->SetIcon(0);
}

// Read again for each notice, blink step and opening, so a changed setting counts from the next
// call.
TrayNotifySettings CTrayPart::traySettings() const {
    TrayNotifySettings s;
    s.NotEnabel = m_host->GetSetting(SettingKey::NotEnabel) != 0;
    s.NotActIcon = m_host->GetSetting(SettingKey::NotActIcon) != 0;
    s.NotActPopup = m_host->GetSetting(SettingKey::NotActPopup) != 0;
    return s;
}

void CTrayPart::NotifyTray(int on, int kind) {
    // The window state is asked at the moment of the event. The notifier answers through ShowIcon
    // and ShowTrayBalloon below.
    m_notifier.NotifyTray(on, kind, m_windowShown(), traySettings());
}

void CTrayPart::BlinkStep() {
    m_notifier.BlinkStep(traySettings());
}

void CTrayPart::OnOpen() {
    m_notifier.OnOpen(traySettings());
}

void CTrayPart::ResetNotices() {
    m_notifier.Reset();
}

bool CTrayPart::EnableTray() const {
    if (!m_tray) return false;
    // An override of -1 asks the desktop, while 0 or 1 decides by itself. Before createTray the
    // result is false even with an override of 1.
    return m_trayOverride >= 0 ? m_trayOverride != 0 : QSystemTrayIcon::isSystemTrayAvailable();
}

void CTrayPart::ShowIcon(int iconId, const QString* tip) {
    if (m_tray) m_tray->ShowIcon(iconId, tip);
}

void CTrayPart::ShowTrayBalloon(const QString& text, const QString& title, int flags,
                                int timeoutSec) {
    if (m_tray) m_tray->ShowTrayBalloon(text, title, flags, timeoutSec);
}

void CTrayPart::ShowStartNotice(int timeoutSec) {
    constexpr int kBalloonWarning = 2;
    // Goes straight to the icon, past the notifier, so the notice settings are not consulted and
    // the blink state stays as it is.
    ShowTrayBalloon(talvo::FrameString(60452), talvo::FrameString(60453), kBalloonWarning,
                    timeoutSec);
}
