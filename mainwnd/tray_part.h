#pragma once

// The tray part of the main frame: the notification-area icon with its menu, and the notices
// of events while the window is hidden (icon, blinking, one balloon). Without a tray on the
// desktop the frame shows its window instead of hiding it.

#include <QString>

#include <functional>
#include <memory>

#include "mainwnd/tray_icon.h"
#include "platform/messages.h"

class IFrameHost;
class QObject;
namespace talvo {
class CommandRegistry;
}

class CTrayPart : private ITrayOutput {
public:
    // The tray's commands go to `target`; its menu takes their state from `commands`; notices
    // read the host's settings and, through `windowShown`, whether the window is open.
    CTrayPart(QObject* frame, talvo::CommandRegistry& commands, IFrameHost* host,
              talvo::MessageTarget target, std::function<bool()> windowShown);
    ~CTrayPart() override;
    CTrayPart(const CTrayPart&) = delete;
    CTrayPart& operator=(const CTrayPart&) = delete;

    // The icon with its menu, whose items take their state from the frame's registry as it
    // opens.
    void createTray();
    // The menu's items take their state now (onlyShown: only while the menu is open).
    void updateMenu(bool onlyShown);
    // Mouse message from the icon (UM_TRAY_NOTIFY).
    void OnTrayNotification(int iconId, uint32_t mouseMessage);
    // The icon is removed (the last step of the exit).
    void RemoveIcon();

    void NotifyTray(int on, int kind);
    // Timer 2's step of the blinking icon.
    void BlinkStep();
    // The window is opened again: normal icon, notices cleared.
    void OnOpen();
    // Notices cleared without touching the icon (end of the frame's creation).
    void ResetNotices();
    // False when the desktop has no tray (the window is then shown instead).
    bool EnableTray() const;
    // The tray balloon that says the program has started (warning icon, timeout in seconds).
    void ShowStartNotice(int timeoutSec);
    CTrayIcon* GetTrayIcon() const { return m_tray.get(); }
    const CTrayNotifier& Notifier() const { return m_notifier; }
    // Test seam: whether the desktop has a tray (default: ask the desktop).
    void SetTrayAvailableForTest(bool available) { m_trayOverride = available ? 1 : 0; }

private:
    // ITrayOutput: the notifier's icon and balloon.
    void ShowIcon(int iconId, const QString* tip) override;
    void ShowTrayBalloon(const QString& text, const QString& title, int flags,
                         int timeoutSec) override;
    TrayNotifySettings traySettings() const;

    QObject* m_frame;
    talvo::CommandRegistry& m_commands;
    IFrameHost* m_host;
    talvo::MessageTarget m_target;
    std::function<bool()> m_windowShown;
    std::unique_ptr<CTrayIcon> m_tray;
    CTrayNotifier m_notifier{this};
    int m_trayOverride = -1;
};
