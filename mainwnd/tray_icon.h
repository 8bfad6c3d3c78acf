#pragma once

// The notification-area icon with its menu and balloon, and the frame's notification rules:
// an event while the window is hidden changes the icon, starts blinking and shows one balloon.

#include <QIcon>
#include <QPixmap>
#include <QObject>
#include <QString>

#include <memory>

#include "platform/messages.h"

class QMenu;
class QSystemTrayIcon;

// Icon ids (each also names the tip text of the same id).
constexpr int IDR_TRAY_NORMAL = 289;
constexpr int IDR_TRAY_EVENT_ALARM = 102;  // event kind 1
constexpr int IDR_TRAY_EVENT = 242;        // event kind 0
constexpr int IDR_TRAY_MENU = 3;           // the frame's tray id and its menu

// The icon pictures, drawn by us.
QIcon TrayIconImage(int iconId);
// One size of it (the installed program icons are drawn from the normal one).
QPixmap TrayIconPixmap(int iconId, int size);

// Where the tray state machine shows its results (the real icon, or a test's recorder).
class ITrayOutput {
public:
    virtual ~ITrayOutput() = default;
    // Icon by id; a null tip keeps the tip that belongs to the id.
    virtual void ShowIcon(int iconId, const QString* tip) = 0;
    virtual void ShowTrayBalloon(const QString& text, const QString& title, int flags,
                                 int timeoutSec) = 0;
};

struct TrayNotifySettings {
    bool NotEnabel = true;
    bool NotActIcon = true;
    bool NotActPopup = true;
};

// The frame's notification state: notification on, blink active, event kind, blink counter.
class CTrayNotifier {
public:
    explicit CTrayNotifier(ITrayOutput* out) : m_out(out) {}

    // An event (on 1, kind 1 alarm or 0) or, with (0, 0), the window opened again. windowShown:
    // the application's frame state is 2.
    void NotifyTray(int on, int kind, bool windowShown, const TrayNotifySettings& s);
    // Timer 2 step (every 500 ms).
    void BlinkStep(const TrayNotifySettings& s);
    // The window is opened: normal icon back, state cleared.
    void OnOpen(const TrayNotifySettings& s);
    // Notification state cleared without touching the icon (end of frame creation).
    void Reset();

    bool NotificationOn() const { return m_notifyOn != 0; }
    bool BlinkActive() const { return m_blinkActive != 0; }
    int Kind() const { return m_kind; }

private:
    ITrayOutput* m_out;
    int m_notifyOn = 0;
    int m_blinkActive = 0;
    uint8_t m_kind = 0;
    int m_blinkCounter = 0;
};

// The notification-area icon. Right click opens the tray menu ("&Open" in bold), a double click
// posts WM_COMMAND 32775 to the notification window.
class CTrayIcon : public QObject, public ITrayOutput {
    Q_OBJECT
public:
    explicit CTrayIcon(int id, QObject* parent = nullptr);
    ~CTrayIcon() override;

    // The window that gets the tray commands, and the message (0 or at least WM_USER).
    void SetNotificationWnd(talvo::MessageTarget wnd, uint32_t message);
    // Non-zero: icon and tip of that id; 0 removes the icon.
    bool SetIcon(int resourceId);
    bool SetIconAndTip(int resourceId, const QString& tip);
    bool SetIconHandle(const QIcon& icon, const QString& tip);
    // Mouse message from the icon: right button up opens the menu, double click posts Open.
    void OnTrayNotification(int iconId, uint32_t mouseMessage);
    bool ShowBalloon(const QString& text, const QString& title, uint32_t infoFlags,
                     uint32_t timeoutSec);

    // ITrayOutput
    void ShowIcon(int iconId, const QString* tip) override;
    void ShowTrayBalloon(const QString& text, const QString& title, int flags,
                         int timeoutSec) override;

    bool IsShown() const { return m_shown; }
    int CurrentIconId() const { return m_iconId; }
    QString Tip() const { return m_tip; }
    bool BalloonsAvailable() const { return m_balloons; }
    // The tray menu: "&Open" (default), "&About TalvoView...", "&Exit", each a WM_COMMAND.
    QMenu* Menu() const { return m_menu.get(); }

    static constexpr uint32_t kRightButtonUp = 0x0205;    // WM_RBUTTONUP
    static constexpr uint32_t kLeftDoubleClick = 0x0203;  // WM_LBUTTONDBLCLK

private:
    void postCommand(int id);

    int m_id;
    int m_iconId = 0;
    QString m_tip;
    bool m_shown = false;
    bool m_balloons = false;
    talvo::MessageTarget m_wnd;
    uint32_t m_message = 0;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_tray;  // none when the desktop has no tray
};
