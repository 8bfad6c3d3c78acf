/*
 * Drives the tray notifier against a recording output, the tray icon against a receiver that
 * collects posted commands, and window placement and autostart against storage in temporary
 * folders. The notifier tests turn on state kept between calls: an event while the window is
 * hidden starts a notification, blink steps then alternate the icon, and opening the window, or an
 * event while it is shown, ends it. Blink steps are called by hand, so nothing waits for a timer.
 * The placement and autostart tests must redirect their storage before the first write, since they
 * read back what was stored there.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QMenu>
#include <QWidget>

#include <cstdlib>
#include <vector>

#include "mainwnd/frame_messages.h"
#include "mainwnd/tray_icon.h"
#include "mainwnd/win_place.h"
#include "mainwnd/win_startup.h"
#include "temp_profile.h"

namespace {

// Stands in for the real tray and keeps each icon change with its tip, a null tip being stored as
// an empty string. The balloon's text, title, flags and timeout are checked inside the call, so a
// test need only count balloons.
struct TrayRecorder : ITrayOutput {
    std::vector<int> icons;
    std::vector<QString> tips;
    int balloons = 0;
    void ShowIcon(int iconId, const QString* tip) override {
        icons.push_back(iconId);
        tips.push_back(tip ? *tip : QString());
    }
    void ShowTrayBalloon(const QString& text, const QString& title, int flags,
                         int timeoutSec) override {
        EXPECT_EQ(text, "STATUS: Updated");
        EXPECT_EQ(title, "talvoView");
        EXPECT_EQ(flags, 1);
        EXPECT_EQ(timeoutSec, 10);
        ++balloons;
    }
};

TEST(TrayNotifier, EventWhileHiddenChangesIconBlinksAndShowsOneBalloon) {
    TrayRecorder out;
    CTrayNotifier tray(&out);
    const TrayNotifySettings s;
    tray.NotifyTray(1, 0, false, s);
    EXPECT_EQ(out.icons, std::vector<int>{IDR_TRAY_EVENT});
    EXPECT_EQ(out.balloons, 1);
    EXPECT_TRUE(tray.BlinkActive());

    // A second event of another non-zero kind only changes the stored kind.
    tray.NotifyTray(1, 1, false, s);
    // The count is still that of the first event: while a notification is on, another event brings
    // no second balloon.
    EXPECT_EQ(out.balloons, 1);
    EXPECT_EQ(tray.Kind(), 1);

    out.icons.clear();
    // The event icon is already up, so the first step shows the normal one and the steps alternate
    // from there. The event icon is now the alarm one, as the second call passed 1 where the first
    // passed 0.
    for (int i = 0; i < 4; ++i) tray.BlinkStep(s);
    EXPECT_EQ(out.icons, (std::vector<int>{IDR_TRAY_NORMAL, IDR_TRAY_EVENT_ALARM, IDR_TRAY_NORMAL,
                                           IDR_TRAY_EVENT_ALARM}));
    EXPECT_EQ(out.tips.back(), "TalvoView Updated");

    out.icons.clear();
    tray.OnOpen(s);
    EXPECT_EQ(out.icons, std::vector<int>{IDR_TRAY_NORMAL});
    EXPECT_FALSE(tray.BlinkActive());
    EXPECT_FALSE(tray.NotificationOn());
    // With the notification over, a late blink step must change nothing: the one icon counted is
    // the normal one set by OnOpen.
    tray.BlinkStep(s);
    EXPECT_EQ(out.icons.size(), 1u);
}

// The three flags are, in order, NotEnabel, NotActIcon and NotActPopup. The first gates
// everything, the others only the icon or the balloon, and a shown window keeps all of it from
// starting.
TEST(TrayNotifier, SettingsAndShownWindowGateTheChanges) {
    struct Case {
        const char* name;
        TrayNotifySettings s;
        bool shown;
        size_t icons;
        int balloons;
        bool blinks;
    } cases[] = {
        {"all on", {true, true, true}, false, 1, 1, true},
        {"NotEnabel off", {false, true, true}, false, 0, 0, false},
        {"NotActIcon off", {true, false, true}, false, 0, 1, true},
        {"NotActPopup off", {true, true, false}, false, 1, 0, true},
        {"window shown", {true, true, true}, true, 0, 0, false},
    };
    for (const Case& c : cases) {
        TrayRecorder out;
        CTrayNotifier tray(&out);
        tray.NotifyTray(1, 1, c.shown, c.s);
        EXPECT_EQ(out.icons.size(), c.icons) << c.name;
        EXPECT_EQ(out.balloons, c.balloons) << c.name;
        EXPECT_EQ(tray.BlinkActive(), c.blinks) << c.name;
        // Without the icon setting nothing blinks either.
        out.icons.clear();
        tray.BlinkStep(c.s);
        // With NotActIcon off the notifier still counts as blinking, yet a step leaves the icon
        // alone; so the expected count needs both conditions.
        EXPECT_EQ(out.icons.size(), (c.blinks && c.s.NotActIcon) ? 1u : 0u) << c.name;
    }
}

TEST(TrayNotifier, EventAfterWindowShownRestoresNormalIcon) {
    TrayRecorder out;
    CTrayNotifier tray(&out);
    const TrayNotifySettings s;
    tray.NotifyTray(1, 0, false, s);
    out.icons.clear();
    // The same event with the window now shown ends the pending notification. The table above has
    // no icon change for a shown window because nothing was pending there.
    tray.NotifyTray(1, 0, true, s);
    EXPECT_EQ(out.icons, std::vector<int>{IDR_TRAY_NORMAL});
    EXPECT_FALSE(tray.NotificationOn());
}

TEST(TrayIcon, MenuAndDoubleClickPostCommands) {
    talvo::MessageReceiver frame;
    std::vector<uint64_t> commands;
    frame.map().on(WM_COMMAND, [&](talvo::Message& m) { commands.push_back(m.wParam); });
    CTrayIcon tray(IDR_TRAY_MENU);
    tray.SetNotificationWnd(frame.target(), WM_USER);
    ASSERT_EQ(tray.Menu()->defaultAction()->text(), "&Open");
    tray.OnTrayNotification(IDR_TRAY_MENU, CTrayIcon::kLeftDoubleClick);
    tray.OnTrayNotification(7, CTrayIcon::kLeftDoubleClick);  // not our icon
    tray.Menu()->actions().last()->trigger();                 // "&Exit"
    // The commands are posted, not sent, so they reach the handler only once the queue is run. Of
    // the three actions two arrive, as the id 7 does not match the icon's own.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(commands, (std::vector<uint64_t>{ID_APP_OPEN, ID_APP_EXIT}));

    EXPECT_TRUE(tray.SetIcon(IDR_TRAY_NORMAL));
    EXPECT_TRUE(tray.IsShown());
    EXPECT_EQ(tray.Tip(), "TalvoView Remote Monitor");
    // Icon id 0 takes the icon off the tray.
    tray.SetIcon(0);
    EXPECT_FALSE(tray.IsShown());
}

// The screens cover x 0 to 1023 and 1024 to 1823, the second one down to y 599. The rectangle at
// 1500, 500 meets the second in its lower right corner, while the one at 1900 starts beyond its
// right edge.
TEST(WinPlace, AppliedOnlyWhenItMeetsAScreen) {
    const std::vector<QRect> screens{QRect(0, 0, 1024, 768), QRect(1024, 0, 800, 600)};
    struct Case {
        QRect rect;
        bool applies;
    } cases[] = {
        {QRect(100, 100, 400, 300), true},
        {QRect(1500, 500, 1200, 900), true},  // from a larger screen, still overlapping
        {QRect(-500, -500, 400, 400), false},
        {QRect(1900, 0, 300, 300), false},
        {QRect(), false},  // all-zero record of a first start
    };
    for (const Case& c : cases)
        EXPECT_EQ(CWinPlace::IntersectsScreens(c.rect, screens), c.applies) << c.rect.x();
}

TEST(WinPlace, SavedPlacementRestoresWithoutShowing) {
    TempProfile profile;
    {
        QWidget w;
        w.setGeometry(40, 50, 320, 200);
        CWinPlace place;
        ASSERT_TRUE(place.Save("WinSettings", &w));
    }
    // The stored edges are exclusive: 40 + 320 = 360 and 50 + 200 = 250. QRect::right() and
    // bottom() would give 359 and 249, and a restore from those would have to add the one back.
    EXPECT_EQ(talvo::GetProfileInt("WinSettings", "wp.right", 0), 360);
    EXPECT_EQ(talvo::GetProfileInt("WinSettings", "wp.bottom", 0), 250);
    EXPECT_EQ(CWinPlace::GetShowCmd("WinSettings"), CWinPlace::SW_SHOWNORMAL);

    QWidget w;
    CWinPlace place;
    ASSERT_TRUE(place.Restore("WinSettings", &w));
    EXPECT_EQ(w.geometry(), QRect(40, 50, 320, 200));
    // Restore sets the geometry only; showing the window is left to the caller.
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(place.showCmd, 0);

    // Wholly off every screen: left as it is.
    talvo::WriteProfileInt("WinSettings", "wp.left", -5000);
    // Both edges have to move. With the right edge still at 360 the rectangle would stretch from
    // -5000 onto the screen and be applied.
    talvo::WriteProfileInt("WinSettings", "wp.right", -4000);
    QWidget other;
    other.setGeometry(1, 2, 30, 40);
    EXPECT_FALSE(CWinPlace().Restore("WinSettings", &other));
    EXPECT_EQ(other.geometry(), QRect(1, 2, 30, 40));
}

TEST(WinStartup, AutostartEntryAddedAndRemoved) {
    TempDir dir;
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    WinStartupSetValue("talvoView", "/opt/talvo 1/talvo$View", false);
    const QString path = WinStartupEntryPath("talvoView", false);
    EXPECT_EQ(path, QString::fromStdString(dir.file("autostart/talvoView.desktop")));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // The path has a space, so it stands in quotes, where "$" needs a backslash. Desktop entry
    // strings escape the backslash once more, so the file holds two before the "$"; the literal
    // here doubles each again.
    EXPECT_TRUE(text.contains("Exec=\"/opt/talvo 1/talvo\\\\$View\"\n")) << text.toStdString();
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    f.close();

    WinStartupRemove("talvoView", false);
    EXPECT_FALSE(QFile::exists(path));
    WinStartupRemove("talvoView", false);  // absent: silent

    // A title that is not a plain name writes nothing.
    WinStartupSetValue("../x", "/bin/true", false);
    EXPECT_TRUE(WinStartupEntryPath("../x", false).isEmpty());
    // Joined to the autostart folder, "../x" would land one level up, which is where this looks.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(dir.file("x.desktop"))));
    ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
