// The frame's own popups through the real main window: the Window menu's unit and channel lists,
// the Monitor menu's unit and channel commands, the FTP server list, Re-Login with its button
// image, WAV Protect, the menu bar's way back, the list captions and the position slider.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "archive/sdi_explorer_view.h"
#include "archive/shell_list.h"
#include "archive/zazava_rad_keys.h"
#include "controls/command_registry.h"
#include "frame_fakes.h"
#include "mainwnd/archive_part.h"
#include "mainwnd/child_view.h"
#include "mainwnd/frame_commands.h"
#include "mainwnd/frame_controls.h"
#include "mainwnd/frame_menu_rules.h"
#include "mainwnd/frame_messages.h"
#include "mainwnd/frame_panes.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/playback_part.h"
#include "mainwnd/transfer_part.h"
#include "mainwnd/units_part.h"
#include "playback/win_amp_sliders.h"
#include "support/app_closing_guard.h"
#include "temp_profile.h"

namespace {

// Builds a real main frame over a fake host and fake unit links, then drives its menus and bars by
// command ids and checks the outcome. A fixture test starts with create(), because the frame
// pointer is null before it. From there it finds a popup by title, emits the popup's opening
// signal so that its rules run, triggers an item, lets posted events through, and reads the frame,
// the host or the journal. Host and links write to one shared journal. The last test needs no
// frame and calls the chevron menu builder on a bare toolbar.
class FrameMenus : public ::testing::Test {
protected:
    FrameMenus() : host(&journal) {}
    // Sets up the profiles before the frame exists, so OnCreate already finds them in the host.
    // Units after the third are named by their index, so index 3 becomes "U3".
    void create(int units, int channels = 8) {
        const char* names[] = {"North", "South", "East"};
        for (int i = 0; i < units; ++i) {
            FrameUnitProfile p;
            p.name = i < 3 ? QString::fromLatin1(names[i]) : QStringLiteral("U%1").arg(i);
            p.address = QStringLiteral("10.0.0.%1").arg(i + 1);
            host.profiles.push_back(p);
        }
        // The channel count is captured by value, so the factory does not depend on create() still
        // running when the frame calls it.
        frame = std::make_unique<CMainFrame>(&host, [this, channels](int unit) {
            auto l = std::make_unique<FakeUnitLink>(unit, &journal, &host);
            l->channels = channels;
            return l;
        });
        // A failed ASSERT leaves only create(), not the test that called it.
        ASSERT_EQ(frame->OnCreate(), 0);
    }
    // The title must match exactly, including the ampersand of the mnemonic; without a match the
    // result is null.
    QMenu* topMenu(const QString& title) {
        for (QAction* a : frame->menuBar()->actions())
            if (a->text() == title) return a->menu();
        return nullptr;
    }
    // Entries without a popup are skipped, so a plain command with the same text is not mistaken
    // for the submenu.
    QMenu* subMenu(QMenu* menu, const QString& title) {
        for (QAction* a : menu->actions())
            if (a->menu() && a->text() == title) return a->menu();
        return nullptr;
    }
    // Opens the menu as the user would: its rules run.
    QMenu* open(QMenu* menu) {
        // Emitting the signal runs whatever is connected to it without putting a popup on screen
        // or entering its modal loop. The menu must not be null. Texts, checks and visibility date
        // from the last opening, so tests open a menu again after changing state.
        emit menu->aboutToShow();
        return menu;
    }
    QAction* item(QMenu* menu, int id) { return FindMenuCommand(menu, id); }
    // Reads the action's own visibility flag, not whether it is on screen. A missing item counts
    // as not shown, so a negative check passes both for a hidden item and for one that was never
    // added.
    bool shown(QMenu* menu, int id) {
        QAction* a = item(menu, id);
        return a && a->isVisible();
    }
    // Page 0 is "All" and units count from 1, so selectPage(2) sends 33942 and shows the second
    // unit, South.
    void selectPage(int page) { frame->OnCommand(33940 + page); }
    QAction* barAction(QToolBar* bar, int id) {
        for (QAction* a : bar->actions())
            if (talvo::ActionCommandId(a) == id) return a;
        return nullptr;
    }

    // Members are destroyed in reverse order, so the frame and its links go before the host and
    // the journal they point to. Keep the frame declared after both.
    TempProfile profile;
    std::vector<std::string> journal;
    FakeFrameHost host;
    std::unique_ptr<CMainFrame> frame;
    const talvo::test::AppClosingGuard closing;  // cleared before the frame goes
};

TEST_F(FrameMenus, WindowListsTheUnitsAndTheChannelsOfTheSelectedUnit) {
    create(3);
    QMenu* window = topMenu("&Window");
    ASSERT_NE(window, nullptr);
    QMenu* units = subMenu(window, "&Unit");
    ASSERT_NE(units, nullptr);
    // The Units List moved here from the Monitor menu.
    EXPECT_EQ(item(topMenu("&Monitor"), ID_UNITS_LIST), nullptr);
    open(units);
    EXPECT_TRUE(shown(units, ID_UNITS_LIST));
    // The number after the base id and the digit of the shortcut are both the unit's page: North
    // is 33940 + 1 with Alt+1. Qt shows the text after the tab in the shortcut column.
    EXPECT_EQ(QStringLiteral("North\tAlt+1"), item(units, 33941)->text());
    EXPECT_EQ(QStringLiteral("East\tAlt+3"), item(units, 33943)->text());
    EXPECT_TRUE(item(units, 33940)->isChecked());  // "All" is shown

    // No unit selected: no channels listed.
    open(window);
    EXPECT_TRUE(window->actions().value(0)->isEnabled());
    EXPECT_FALSE(shown(window, 33901));

    selectPage(2);
    open(units);
    EXPECT_TRUE(item(units, 33942)->isChecked());
    EXPECT_FALSE(item(units, 33940)->isChecked());
    open(window);
    // 33900 is the heading entry and the channels follow it, counted from 1. With 8 channels,
    // 33908 is the last one listed and 33909 stays hidden. The heading carries the check while no
    // channel is chosen.
    EXPECT_EQ(QStringLiteral("Ch. 1..8\t0"), item(window, 33900)->text());
    EXPECT_TRUE(shown(window, 33908));
    EXPECT_FALSE(shown(window, 33909));
    EXPECT_TRUE(item(window, 33900)->isChecked());
    // A channel chosen from the list is the channel the commands act on (its page stays).
    item(window, 33903)->trigger();
    // Delivers what the trigger queued, so the checks below see the command's effect.
    QCoreApplication::sendPostedEvents();
    // Starts at a value no page has, so a call that left it untouched could not pass for page 2.
    int page = -1;
    frame->LogView()->GetCurrentPage(&page, nullptr);
    EXPECT_EQ(2, page);
    EXPECT_EQ(3, frame->Playback().SelectedChannel());
    open(window);
    EXPECT_TRUE(item(window, 33903)->isChecked());

    // Per-unit log tables: the channel count is still given, no channel listed.
    host.values[SettingKey::LogMsgTables] = 1;
    // The setting is picked up on the next opening. Page 2 is still selected, so the channels
    // vanish because of the setting and not for want of a unit.
    open(window);
    EXPECT_EQ(QStringLiteral("Ch. 1..8\t0"), item(window, 33900)->text());
    EXPECT_FALSE(shown(window, 33901));
}

TEST_F(FrameMenus, OneUnitGreysTheUnitListAndListsItsChannels) {
    // No page is selected here: with a single unit its channels are listed all the same. Four
    // channels make 33904 the last visible entry.
    create(1, 4);
    QMenu* window = topMenu("&Window");
    open(window);
    EXPECT_FALSE(window->actions().value(0)->isEnabled());
    EXPECT_EQ(QStringLiteral("Ch. 1..4\t0"), item(window, 33900)->text());
    EXPECT_TRUE(shown(window, 33904));
    EXPECT_FALSE(shown(window, 33905));
}

TEST_F(FrameMenus, MonitorOffersTheChannelCommandsForAChosenChannel) {
    create(2);
    QMenu* monitor = topMenu("&Monitor");
    const int channelCommands[] = {32781, 32783, 32784, 32786, 32787, 32785};
    // No unit selected: unit settings name none, no channel commands.
    open(monitor);
    EXPECT_EQ(QStringLiteral("(none)"), item(monitor, 33898)->text());
    for (int id : channelCommands) EXPECT_FALSE(shown(monitor, id)) << id;
    // With the channel commands hidden, a separator must not be left showing as the last entry.
    EXPECT_FALSE(monitor->actions().last()->isVisible() && monitor->actions().last()->isSeparator());

    selectPage(1);
    open(monitor);
    EXPECT_NE(QStringLiteral("(none)"), item(monitor, 33898)->text());
    EXPECT_TRUE(item(monitor, 33898)->isEnabled());
    EXPECT_EQ(QStringLiteral("Unit &Monitoring ON"), item(monitor, ID_UNIT_MONITORING)->text());
    // Selecting a unit is not enough; the channel commands appear only once a channel is chosen
    // too.
    for (int id : channelCommands) EXPECT_FALSE(shown(monitor, id)) << id;

    // A channel of a unit not monitored: listed, greyed.
    frame->OnCommand(33902);
    // 33902 chose channel 2, counted from 1 as in the Window menu.
    open(monitor);
    for (int id : channelCommands) {
        EXPECT_TRUE(shown(monitor, id)) << id;
        EXPECT_FALSE(item(monitor, id)->isEnabled()) << id;
    }
    // The first argument is the unit's index from 0, the second its state, here connected.
    frame->SendMessage(WM_UNIT_CONNECTSTATE, 0, 1);
    open(monitor);
    EXPECT_EQ(QStringLiteral("Unit &Monitoring OFF"), item(monitor, ID_UNIT_MONITORING)->text());
    for (int id : {32781, 32783, 32786, 32785}) EXPECT_TRUE(item(monitor, id)->isEnabled()) << id;
    item(monitor, 32783)->trigger();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
    // The journal counts channels from 0, so the chosen channel 2 is logged as ch1.
    EXPECT_NE(std::find(journal.begin(), journal.end(), "unit 0: record ch1 on"), journal.end());
}

TEST_F(FrameMenus, FtpServerListNamesTheUnitsAndSaysItIsNotServed) {
    create(2);
    QMenu* servers = subMenu(topMenu("&Window"), "FTP &Servers");
    ASSERT_NE(servers, nullptr);
    open(servers);
    // Server ids count from 0, unlike the unit pages: 32990 is the first unit, and with two units
    // 32992 is hidden.
    EXPECT_EQ(QStringLiteral("North\t&1"), item(servers, 32990)->text());
    EXPECT_EQ(QStringLiteral("South\t&2"), item(servers, 32991)->text());
    EXPECT_FALSE(shown(servers, 32992));
    item(servers, 32991)->trigger();
    QCoreApplication::sendPostedEvents();
    // Fatal on purpose of the next line: back() on an empty list is undefined.
    ASSERT_FALSE(host.boxes.empty());
    EXPECT_EQ(QStringLiteral("Function Inaccessible\nBeta Version"), host.boxes.back());
}

TEST_F(FrameMenus, ReLoginSetsOrClearsTheGlobalLoginAndTheButtonImage) {
    create(2);
    frame->SendMessage(WM_UNIT_CONNECTSTATE, 1, 1);
    QToolBar* bar = frame->findChild<QToolBar*>("bar59392");
    QAction* button = barAction(bar, ID_RELOGIN);
    QAction* activeImage = barAction(bar, ID_RELOGIN_ACTIVE);
    ASSERT_TRUE(button && activeImage);
    EXPECT_FALSE(activeImage->isVisible());
    // Taken before any login is set, as the key of the plain image. Copies of one icon share their
    // cache key, so equal keys mean the button carries that same icon.
    const qint64 own = button->icon().cacheKey();
    // Counts entries instead of looking for one, since the journal keeps those of earlier cases; a
    // case reconnected if the count grew.
    auto reconnects = [this] {
        return std::count(journal.begin(), journal.end(), std::string("unit 1: connect 1"));
    };

    struct Case {
        const char* what;
        int result;
        const char* user;
        const char* password;
        bool reconnect;
        bool active;       // afterwards
        bool reconnected;
    };
    // The order matters, because each case starts from the login the one before it left: none,
    // none, set, kept, cleared, set again. The results are 1 for OK, 2 for closing and 1227 for
    // Clear. The reconnect flag counts only when the login is really set or cleared, so the first
    // and third cases ask for it and get none.
    const Case cases[] = {
        {"OK with an empty password changes nothing", 1, "op", "", true, false, false},
        {"OK with both sets the login", 1, "op", "pw", false, true, false},
        {"closing keeps it", 2, "x", "y", true, true, false},
        {"Clear with New Reconnect clears it and reconnects", 1227, "op", "pw", true, false, true},
        {"OK with New Reconnect sets it and reconnects", 1, "op2", "pw2", true, true, true},
    };
    for (const Case& c : cases) {
        host.reLogin = [&c](QString* user, QString* password, bool* reconnect) {
            *user = c.user;
            *password = c.password;
            *reconnect = c.reconnect;
            return c.result;
        };
        const auto before = reconnects();
        frame->OnCommand(ID_RELOGIN);
        QCoreApplication::sendPostedEvents();
        frame->SendMessage(WM_UNIT_CONNECTSTATE, 1, 1);  // the unit answers again
        EXPECT_EQ(c.active, frame->Units().IsReLoginActive()) << c.what;
        EXPECT_EQ(c.active ? activeImage->icon().cacheKey() : own, button->icon().cacheKey())
            << c.what;
        EXPECT_EQ(c.reconnected, reconnects() > before) << c.what;
    }
    // The dialog opens with the login held.
    frame->OnCommand(ID_RELOGIN);
    EXPECT_EQ(QStringLiteral("op2"), host.reLoginShown.first);
    EXPECT_EQ(QStringLiteral("pw2"), host.reLoginShown.second);
}

TEST_F(FrameMenus, WavProtectFromTheFileMenuSetsThePassword) {
    create(1);
    host.wavPassword = "old";
    QString shownWith;
    // Stands in for running the dialog, so nothing modal opens. It notes the password the dialog
    // was given, then accepts with another one.
    frame->Archive().runWavProtectDialog = [&](CZazavaRADKeys& dialog) {
        shownWith = dialog.m_strPassword;
        dialog.m_strPassword = "new";
        return int(QDialog::Accepted);
    };
    QAction* wav = item(open(topMenu("&File")), ID_WAV_PROTECT);
    ASSERT_NE(wav, nullptr);
    wav->trigger();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(QStringLiteral("old"), shownWith);
    EXPECT_EQ(QStringLiteral("new"), host.wavPassword);
    // The engine's request (a missing or wrong password) reaches the same dialog.
    frame->target().post(WM_COMMAND, ID_WAV_PROTECT);
    // The posted command has not run yet, so clearing here ensures that the value checked below
    // comes from this second dialog. It is "new" because the first one stored it.
    shownWith.clear();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(QStringLiteral("new"), shownWith);
}

TEST_F(FrameMenus, AHiddenMenuBarIsShownAgainFromTheBarsMenu) {
    create(1);
    frame->show();
    // Builds a fresh popup on each call, since its entries depend on the menu bar's state at that
    // moment. The caller owns what createPopupMenu returns.
    auto offersShowMainMenu = [this] {
        std::unique_ptr<QMenu> popup(frame->createPopupMenu());
        return popup && FindMenuCommand(popup.get(), ID_SHOW_MAIN_MENU) != nullptr;
    };
    EXPECT_FALSE(offersShowMainMenu());
    ASSERT_TRUE(frame->OnCommand(ID_VIEW_MENU_BAR));
    EXPECT_TRUE(frame->menuBar()->isHidden());
    EXPECT_TRUE(offersShowMainMenu());
    std::unique_ptr<QMenu> popup(frame->createPopupMenu());
    FindMenuCommand(popup.get(), ID_SHOW_MAIN_MENU)->trigger();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(frame->menuBar()->isHidden());
    EXPECT_FALSE(offersShowMainMenu());
}

TEST_F(FrameMenus, ListCaptionsAndThePositionSliderFollowTheFrame) {
    create(1);
    CMyListView* lists = frame->Panes()->listView();
    QLabel* ftp = lists->Pane(2)->findChild<QLabel*>("paneCaption");
    ASSERT_NE(ftp, nullptr);
    // The path brings its own leading slash and follows the host directly. Once disconnected, the
    // caption ignores both.
    frame->Transfers().UpdateFtpCaption("10.0.0.1", "/USB_DISK/rec", true);
    EXPECT_EQ(QStringLiteral("ftp://10.0.0.1/USB_DISK/rec"), ftp->text());
    frame->Transfers().UpdateFtpCaption("10.0.0.1", "/USB_DISK/rec", false);
    EXPECT_EQ(QStringLiteral("ftp://not_connected"), ftp->text());
    // The explorers name the folder their lists show.
    const QString shown = lists->DiskView()->GetShellList()->ShownFolder();
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ("file://" + shown, lists->DiskView()->CaptionText());
    EXPECT_EQ(QStringLiteral("archive://"), lists->ArchiveView()->CaptionText());

    frame->show();
    CWinAmpPos* pos = frame->Playback().PositionSlider();
    frame->Playback().FitPositionSlider(10);  // never below 0
    EXPECT_EQ(0, pos->minimumWidth());
}

}  // namespace

namespace {

// The chevron of a band too short for its buttons lists the hidden ones, as the frame's own
// commands, greyed where the command is.
TEST_F(FrameMenus, ChevronListsTheButtonsABandCannotShow) {
    create(1);
    frame->show();
    QToolBar* bar = frame->findChild<QToolBar*>("bar59392");
    ASSERT_NE(bar, nullptr);
    frame->resize(260, 600);
    // Far too narrow for the bar's buttons, so Qt shows its extension button once the layout has
    // run in processEvents.
    bar->setFixedWidth(120);
    QApplication::processEvents();
    auto* chevron = bar->findChild<QToolButton*>("qt_toolbar_ext_button");
    ASSERT_TRUE(chevron && chevron->isVisible());
    QStringList texts;
    std::vector<bool> enabled;
    QAction* monitorAll = nullptr;
    // Receives the finished menu instead of popping it up, and runs inside the mouse click below.
    // The item is triggered in here, while the menu is sure to exist.
    frame->Units().ReBar()->showChevronMenu = [&](QMenu* menu, const QPoint&) {
        for (QAction* a : menu->actions()) {
            if (a->isSeparator()) continue;
            texts << a->text();
            enabled.push_back(a->isEnabled());
            if (a->text() == "Monitor All") monitorAll = a;
        }
        EXPECT_FALSE(menu->actions().first()->isSeparator());
        EXPECT_FALSE(menu->actions().last()->isSeparator());
        if (monitorAll) monitorAll->trigger();
    };
    QTest::mouseClick(chevron, Qt::LeftButton);
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(texts.contains("Monitor All")) << texts.join(", ").toStdString();
    EXPECT_TRUE(texts.contains("Browser")) << texts.join(", ").toStdString();
    // The band did not widen instead.
    EXPECT_FALSE(bar->findChild<QToolButton*>("qt_toolbar_ext_button")->isChecked());
    // The item runs the frame's command: the unit is monitored now.
    EXPECT_NE(std::find(journal.begin(), journal.end(), "unit 0: connect 0"), journal.end());
}

TEST(ChevronMenu, OnlyHiddenCommandsWithTipsAndNoLooseSeparators) {
    QToolBar bar;
    // Separators stand at both ends and between the two commands, so dropping the hidden or
    // skipped neighbours would leave loose ones at the edges of the popup.
    bar.addSeparator();
    QAction* shown = bar.addAction("Shown");
    talvo::SetActionCommandId(shown, 1);
    bar.addSeparator();
    QAction* off = bar.addAction("Off");
    talvo::SetActionCommandId(off, 2);
    off->setEnabled(false);
    QAction* plain = bar.addAction("Plain");  // no command: a control of the bar
    (void)plain;
    bar.addSeparator();
    // The bar must be shown and laid out first, because the builder compares button geometry with
    // the visible rectangle.
    bar.resize(400, 30);
    bar.show();
    QApplication::processEvents();
    // Everything but the first button lies outside the visible part.
    const QRect firstOnly(0, 0, bar.widgetForAction(shown)->geometry().right() + 1, 30);
    // QRect's right() is the last column inside the rectangle, so the added 1 makes the width
    // cover the first button completely.
    std::unique_ptr<QMenu> menu = CChevBar::ChevronMenu(&bar, firstOnly);
    // Of the six entries only "Off" remains: "Shown" is visible, "Plain" has no command id, and no
    // separator has commands on both sides. Its greyed state carries over.
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), "Off");
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    // All visible: no popup at all.
    EXPECT_TRUE(CChevBar::ChevronMenu(&bar, QRect(0, 0, 400, 30))->isEmpty());
}

}  // namespace
