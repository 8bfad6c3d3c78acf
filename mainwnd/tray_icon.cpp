/*
 * Draws the application's tray icon, gives it a menu and balloons, and decides when it signals an
 * event. CTrayNotifier holds the signal and blink state and sends its results out through ShowIcon
 * and ShowTrayBalloon; CTrayIcon implements calls of those names on a QSystemTrayIcon. Menu
 * choices and double clicks go the other way, posted as WM_COMMAND to the target given to
 * SetNotificationWnd, and are dropped while its message number is 0. On a desktop without a tray
 * the state is still kept, but nothing is shown.
 */
#include "mainwnd/tray_icon.h"

#include <QAction>
#include <QCursor>
#include <QFont>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "controls/command_registry.h"
#include "mainwnd/frame_messages.h"
#include "mainwnd/frame_strings.h"

QPixmap TrayIconPixmap(int iconId, int size) {
    QColor fill;
    switch (iconId) {
        case IDR_TRAY_EVENT_ALARM:
            fill = QColor(0xD0, 0x20, 0x20);
            break;
        case IDR_TRAY_EVENT:
            fill = QColor(0xF0, 0xA0, 0x10);
            break;
        default:
            fill = QColor(0x20, 0x60, 0xC0);
            break;
    }
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(fill);
    p.setPen(fill.darker(150));
    // The half-pixel inset keeps the one-pixel outline inside the pixmap: at size 16 the circle
    // runs from 0.5 to 15.5.
    p.drawEllipse(QRectF(0.5, 0.5, size - 1.0, size - 1.0));
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(size * 3 / 4);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("T"));
    p.end();
    return pm;
}

QIcon TrayIconImage(int iconId) {
    QIcon icon;
    for (int size : {16, 32}) icon.addPixmap(TrayIconPixmap(iconId, size));
    return icon;
}

// ---------------------------------------------------------------------------------------------

void CTrayNotifier::NotifyTray(int on, int kind, bool windowShown, const TrayNotifySettings& s) {
    // Signals only while the window is hidden and notifying is enabled. Any other call falls
    // through to the end, which restores the normal icon once; the blink state stays until Reset.
    if (!windowShown && s.NotEnabel) {
        m_notifyOn = on;
        if (s.NotActIcon) {
            const int id =
                on ? (kind != 0 ? IDR_TRAY_EVENT_ALARM : IDR_TRAY_EVENT) : IDR_TRAY_NORMAL;
            m_out->ShowIcon(id, nullptr);
        }
        // While blinking, a new nonzero kind replaces the old one, but kind 0 does not, so an
        // alarm is not lowered by a plain event that follows.
        if (m_notifyOn && m_blinkActive && kind != 0 && kind != m_kind) {
            m_kind = static_cast<uint8_t>(kind);
        }
        // The balloon belongs to the start of blinking, so further events raise none until Reset.
        if (m_notifyOn && !m_blinkActive) {
            m_blinkActive = 1;
            m_kind = static_cast<uint8_t>(kind);
            if (s.NotActPopup) {
                m_out->ShowTrayBalloon(talvo::FrameString(60475), QStringLiteral("talvoView"), 1,
                                       10);
            }
        }
        return;
    }
    if (m_notifyOn) m_out->ShowIcon(IDR_TRAY_NORMAL, nullptr);
    m_notifyOn = 0;
}

void CTrayNotifier::BlinkStep(const TrayNotifySettings& s) {
    if (!m_blinkActive || !s.NotActIcon || !s.NotEnabel) return;
    // Even counts show the normal icon and odd ones the event icon, so the first step of a fresh
    // counter shows the normal one.
    const int count = m_blinkCounter++;
    const int id =
        (count & 1) ? (m_kind != 0 ? IDR_TRAY_EVENT_ALARM : IDR_TRAY_EVENT) : IDR_TRAY_NORMAL;
    const QString tip = talvo::FrameString(IDR_TRAY_EVENT_ALARM);
    m_out->ShowIcon(id, &tip);
}

void CTrayNotifier::OnOpen(const TrayNotifySettings& s) {
    // Passing false for the window takes the branch that sets the normal icon even when no signal
    // is on. Reset comes after it, because the other branch restores the icon only while
    // m_notifyOn is still set.
    NotifyTray(0, 0, false, s);
    Reset();
}

void CTrayNotifier::Reset() {
    m_notifyOn = 0;
    m_blinkActive = 0;
    m_kind = 0;
}

// ---------------------------------------------------------------------------------------------

CTrayIcon::CTrayIcon(int id, QObject* parent) : QObject(parent), m_id(id) {
    m_tip = talvo::FrameString(static_cast<uint32_t>(id));
    m_menu = std::make_unique<QMenu>();
    auto command = [this](const QString& text, int id) {
        QAction* a = m_menu->addAction(text, this, [this, id] { postCommand(id); });
        talvo::SetActionCommandId(a, id);  // its state comes from the frame's commands
        return a;
    };
    QAction* open = command(tr("&Open"), ID_APP_OPEN);
    m_menu->addSeparator();
    command(tr("&About TalvoView..."), ID_APP_ABOUT);
    m_menu->addSeparator();
    command(tr("&Exit"), ID_APP_EXIT);
    m_menu->setDefaultAction(open);
    // m_tray stays null without a system tray, so each later use tests it first.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_tray = std::make_unique<QSystemTrayIcon>();
        m_tray->setContextMenu(m_menu.get());
        m_balloons = QSystemTrayIcon::supportsMessages();
        connect(m_tray.get(), &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::DoubleClick)
                        OnTrayNotification(m_id, kLeftDoubleClick);
                });
    }
}

CTrayIcon::~CTrayIcon() {
    // Takes the icon off the tray before the members go.
    SetIcon(0);
}

void CTrayIcon::SetNotificationWnd(talvo::MessageTarget wnd, uint32_t message) {
    // Numbers from 1 up to just below WM_USER are refused and leave the old target in place. Zero
    // is accepted and turns posting off.
    if (message != 0 && message < WM_USER) return;
    m_wnd = std::move(wnd);
    m_message = message;
}

bool CTrayIcon::SetIcon(int resourceId) {
    if (resourceId == 0) return SetIconHandle(QIcon(), QString());
    const QString tip = talvo::FrameString(static_cast<uint32_t>(resourceId));
    m_iconId = resourceId;
    return SetIconHandle(TrayIconImage(resourceId), tip.isEmpty() ? m_tip : tip);
}

bool CTrayIcon::SetIconAndTip(int resourceId, const QString& tip) {
    m_iconId = resourceId;
    return SetIconHandle(resourceId ? TrayIconImage(resourceId) : QIcon(), tip);
}

bool CTrayIcon::SetIconHandle(const QIcon& icon, const QString& tip) {
    // A null icon means remove; repeating it is harmless.
    if (icon.isNull()) {
        if (!m_shown) return true;
        m_shown = false;
        m_iconId = 0;
        if (m_tray) m_tray->hide();
        return true;
    }
    // An empty tip keeps the last one. 127 characters is the Windows limit for a tray tip without
    // its terminator.
    if (!tip.isEmpty()) m_tip = tip.left(127);
    m_shown = true;
    if (m_tray) {
        m_tray->setIcon(icon);
        m_tray->setToolTip(m_tip);
        m_tray->show();
    }
    return true;
}

void CTrayIcon::OnTrayNotification(int iconId, uint32_t mouseMessage) {
    if (iconId != m_id) return;
    if (mouseMessage == kRightButtonUp) {
        m_menu->popup(QCursor::pos());
    } else if (mouseMessage == kLeftDoubleClick) {
        postCommand(ID_APP_OPEN);
    }
}

// Returns false unless the icon is shown and the desktop supports messages. The low two bits of
// the flags pick the picture, so 1 is Information; a timeout of 5 seconds is raised to 10 and one
// of 60 cut to 30.
bool CTrayIcon::ShowBalloon(const QString& text, const QString& title, uint32_t infoFlags,
                            uint32_t timeoutSec) {
    if (!m_balloons || !m_tray || !m_shown) return false;
    static const QSystemTrayIcon::MessageIcon kIcons[] = {
        QSystemTrayIcon::NoIcon, QSystemTrayIcon::Information, QSystemTrayIcon::Warning,
        QSystemTrayIcon::Critical};
    const uint32_t seconds = std::clamp<uint32_t>(timeoutSec, 10, 30);
    m_tray->showMessage(title.left(63), text.left(255), kIcons[infoFlags & 3],
                        static_cast<int>(seconds * 1000));
    return true;
}

void CTrayIcon::ShowIcon(int iconId, const QString* tip) {
    if (tip) {
        SetIconAndTip(iconId, *tip);
    } else {
        SetIcon(iconId);
    }
}

void CTrayIcon::ShowTrayBalloon(const QString& text, const QString& title, int flags,
                                int timeoutSec) {
    ShowBalloon(text, title, static_cast<uint32_t>(flags), static_cast<uint32_t>(timeoutSec));
}

void CTrayIcon::postCommand(int id) {
    if (m_message == 0) return;
    m_wnd.post(WM_COMMAND, static_cast<uint64_t>(id), 0);
}
