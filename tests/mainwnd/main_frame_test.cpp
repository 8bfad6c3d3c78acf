/*
 * Runs a whole CMainFrame against a fake host and fake unit links, and checks what a user or the
 * application would notice: log rows, captions, command states, tray notices, stored settings and
 * the order of calls. The host and the links write into one journal of strings, so a test can
 * compare the order of calls across both. A test normally fills the host's profiles and settings
 * first, then calls create(), then sends messages, commands or timer ticks to the frame and reads
 * the result. Log page 0 collects all units and page u + 1 belongs to unit u, which is why page
 * and unit numbers differ by one throughout.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolBar>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "controls/command_registry.h"
#include "frame_fakes.h"
#include "mainwnd/archive_part.h"
#include "mainwnd/child_view.h"
#include "mainwnd/frame_controls.h"
#include "mainwnd/frame_messages.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/playback_part.h"
#include "mainwnd/transfer_part.h"
#include "mainwnd/trace_view.h"
#include "mainwnd/tray_part.h"
#include "mainwnd/units_part.h"
#include "playback/win_amp_sliders.h"
#include "temp_profile.h"
#include "unitpanels/unit_bar.h"

namespace {

// Index of the first entry equal to `what` (or the size when absent).
size_t indexOf(const std::vector<std::string>& v, const std::string& what) {
    // The result can equal v.size(), so a caller must compare it with the size, or use it only as
    // an offset from begin(), before reading an element.
    return static_cast<size_t>(std::find(v.begin(), v.end(), what) - v.begin());
}

// Fixture that owns the fakes and the frame under test. Nothing is created in the constructor
// beyond the host, because the unit profiles and most settings have to be in place before the
// frame's OnCreate runs.
class FrameTest : public ::testing::Test {
protected:
    FrameTest() : host(&journal) {}

    // Appends to the profiles and restarts the numbering at 0, so a second call in one test would
    // produce a second "unit0". Tests that loop over cases clear host.profiles first. The same
    // channel selection and start-up flag go to each unit added; a test that needs them to differ
    // edits the profile afterwards.
    void addUnits(int n, int channelSel = 0, bool startup = false) {
        for (int i = 0; i < n; ++i) {
            FrameUnitProfile p;
            p.name = QString("unit%1").arg(i);
            p.address = QString("10.0.0.%1").arg(i + 1);
            p.channels = channelSel;
            p.startupMonitoring = startup;
            host.profiles.push_back(p);
        }
    }
    void create() {
        // The frame asks this factory for its links and owns what it returns. The raw pointer kept
        // in `links` lets a test set up a link's answers and read its counters, but it dangles as
        // soon as the frame is destroyed.
        frame = std::make_unique<CMainFrame>(&host, [this](int unit) {
            auto link = std::make_unique<FakeUnitLink>(unit, &journal, &host);
            links.push_back(link.get());
            return link;
        });
        // A failing ASSERT returns from create() only, not from the test that called it, so the
        // test would carry on with a frame that did not start properly.
        ASSERT_EQ(frame->OnCreate(), 0);
    }
    talvo::CUnitBar* bar(int unit) { return frame->Units().GetUnitBar(unit); }
    // Goes through SendMessage in spite of its name: the handler has run when this returns, and
    // the next line can check its effect. The message's result is dropped, so tests that care
    // about the answer call SendMessage themselves.
    void post(uint32_t id, uint64_t w, int64_t l) { frame->SendMessage(id, w, l); }
    int rows(int page) { return frame->LogView()->RowCount(page); }
    // The newest row's note (rows are inserted at the top).
    QString lastRow(int page) { return frame->LogView()->RowText(page, 0, LogColumn::Notes); }

    // The frame goes first, while the host and the journal it uses still exist. The closing flag
    // is global to the process and an exit leaves it set, so without the reset the next test would
    // start in a program that is already shutting down. Tests that build a second frame after
    // OnExit repeat these two steps by hand.
    void TearDown() override {
        frame.reset();
        g_bAppClosing.store(0);
    }

    // The order of these members matters, as they are destroyed from the bottom up: the frame
    // before the host and journal that its links point to, and the temporary profile last of all.
    TempProfile profile;
    std::vector<std::string> journal;
    FakeFrameHost host;
    std::vector<FakeUnitLink*> links;
    std::unique_ptr<CMainFrame> frame;
};

TEST_F(FrameTest, CreatesInOrderAndConnectsStartupUnitsQuietly) {
    addUnits(2);
    host.profiles[1].startupMonitoring = true;
    host.values[SettingKey::ShowTransferManager] = 1;
    create();
    const std::vector<std::string> order = {"panes",     "pane visibility",
                                            "toolbar",   "combobox",
                                            "ftpbar",    "menubar",
                                            "statusbar", "playbar",
                                            "soundbar",  "rebar",
                                            "unit 0",    "unit 1",
                                            "bar state", "tray",
                                            "captions",  "timers",
                                            "call-log layout",
                                            "title",     "connect enabled units"};
    // Compared as a whole list, so a step added to, removed from or moved within the creation has
    // to be changed here as well.
    EXPECT_EQ(frame->Steps(), order);
    // Only the start-up unit connects, with tray notices held off, and the setting comes back.
    EXPECT_EQ(journal, (std::vector<std::string>{"unit 1: connect quiet 1", "unit 1: sendcmd"}));
    EXPECT_EQ(host.values[SettingKey::NotEnabel], 1);
    EXPECT_EQ(frame->GetFrameState(), 1);
    EXPECT_EQ(frame->windowTitle(), "Not Connected - talvoView");  // no FTP connection yet
    frame->Transfers().SetFtpConnectionName("Unit 7");
    EXPECT_EQ(frame->windowTitle(), "Unit 7 - talvoView");
    EXPECT_EQ(frame->LogView()->RowText(0, 0, LogColumn::Notes), "TalvoView Started");
    // Bar ids count up from 390 by unit index, so unit 1 has 391.
    EXPECT_EQ(bar(1)->BarId(), 391);
    EXPECT_EQ(bar(1)->windowTitle(), "unit1") << "the bars menu names the unit";
    // The semicolons on both sides make this a match of the whole extension; a longer one that
    // merely contains "wav" would not satisfy it.
    EXPECT_TRUE(frame->Archive().ShellSettings().playable.find(";wav;") != std::string::npos);
    // The transfer manager starts hidden in every run.
    EXPECT_EQ(host.values[SettingKey::ShowTransferManager], 0);
    // No minimise box (closing hides to the tray); maximise and close stay.
    const Qt::WindowFlags flags = frame->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
}

// The three settings are seeded with different values, one on and two off, so a menu that ignored
// them and showed one fixed state would fail. Each command then has to flip its own check mark and
// leave the others alone.
TEST_F(FrameTest, PaneCommandsShowTheirSettingsChecked) {
    addUnits(1);
    host.values[SettingKey::Trace] = 1;
    host.values[SettingKey::Tree] = 0;
    host.values[SettingKey::Panel2] = 0;
    create();
    QMenu* view = nullptr;
    for (QAction* a : frame->menuBar()->actions()) {
        if (a->text() == "&View") view = a->menu();
    }
    ASSERT_TRUE(view);
    // Compares the full text including the ampersand. An item that exists but cannot be checked
    // reads as false, and a missing item fails the test by itself, so an EXPECT_FALSE cannot pass
    // merely because the text was changed.
    auto checked = [view](const QString& text) {
        for (QAction* a : view->actions()) {
            if (a->text() == text) return a->isCheckable() && a->isChecked();
        }
        ADD_FAILURE() << "no item " << text.toStdString();
        return false;
    };
    EXPECT_TRUE(checked("Tra&ce"));
    EXPECT_FALSE(checked("&Tree"));
    EXPECT_FALSE(checked("File &Browser"));
    frame->OnCommand(ID_VIEW_TRACE);
    frame->OnCommand(ID_VIEW_TREE);
    frame->OnCommand(ID_VIEW_FILE_BROWSER_PANE);
    EXPECT_FALSE(checked("Tra&ce"));
    EXPECT_TRUE(checked("&Tree"));
    EXPECT_TRUE(checked("File &Browser"));
}

// The action of the frame's bars or menus with this text.
QAction* frameAction(CMainFrame* frame, const QString& text) {
    // The search covers all descendants and the first match wins, so the text has to be unique
    // among the frame's actions for the result to be predictable. Callers assert on the pointer,
    // because a miss yields null.
    for (QAction* a : frame->findChildren<QAction*>()) {
        if (a->text() == text) return a;
    }
    ADD_FAILURE() << "no action " << text.toStdString();
    return nullptr;
}

// Follows one command through the places that offer it, a bar button and a menu item, first
// without and then with a selected unit. It then does the same for a command that is registered
// late and removed with its owner.
TEST_F(FrameTest, CommandStateFollowsSelectionAndWindowsRegisterTheirOwn) {
    addUnits(2);
    create();
    QAction* monitoring = frameAction(frame.get(), "Monitoring");
    ASSERT_TRUE(monitoring);
    // All-units tab: no unit selected, so monitoring of "the selected unit" is greyed and a
    // command posted anyway does nothing.
    frame->OnTimer(CMainFrame::kTimer2);
    EXPECT_FALSE(monitoring->isEnabled());
    EXPECT_FALSE(frame->OnCommand(ID_UNIT_MONITORING));
    EXPECT_TRUE(journal.empty());
    // The Monitor menu's item takes the state as the menu opens (the timer keeps the bars').
    QAction* monitorItem = nullptr;
    // Searches by command id, so the wording of the menu item does not matter. Only items directly
    // in a top-level menu are looked at, not those in submenus.
    for (QAction* top : frame->menuBar()->actions())
        if (QMenu* menu = top->menu())
            for (QAction* a : menu->actions())
                if (talvo::ActionCommandId(a) == ID_UNIT_MONITORING) monitorItem = a;
    ASSERT_TRUE(monitorItem);
    QMenu* monitorMenu = qobject_cast<QMenu*>(monitorItem->parent());
    ASSERT_TRUE(monitorMenu);
    // No menu is really opened here; emitting the signal by hand triggers the same refresh as an
    // opening menu would.
    emit monitorMenu->aboutToShow();
    EXPECT_FALSE(monitorItem->isEnabled());
    // Page 2 is unit 1's page, so from here "the selected unit" is unit 1, as the journal shows
    // further down.
    frame->LogView()->SelectPage(2, -1);
    frame->OnTimer(CMainFrame::kTimer2);
    EXPECT_TRUE(monitoring->isEnabled());
    emit monitorMenu->aboutToShow();
    EXPECT_TRUE(monitorItem->isEnabled());
    monitoring->trigger();
    // Delivers what the click put in the event queue, so that the journal is complete before it is
    // compared.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(journal, (std::vector<std::string>{"unit 1: connect 1", "unit 1: sendcmd"}));
    // The file-browser toggle is never run, from anywhere.
    EXPECT_FALSE(frame->OnCommand(ID_VIEW_FILE_BROWSER));

    // A later window registers its command once; the bound button takes its state.
    bool canRun = false;
    // Both lambdas below capture by reference, so the test steers the command from outside: canRun
    // decides whether it is enabled at the next UpdateCommandUI(), and runs counts how often it
    // was carried out.
    int runs = 0;
    auto owner = std::make_unique<QObject>();
    // The last member ties the registration to the lifetime of `owner`. Destroying that object is
    // what makes OnCommand return false at the end.
    frame->Commands().add(ID_LOG_LOAD, {[&] { ++runs; }, [&] { return canRun; }, {}, owner.get()});
    QAction* load = frameAction(frame.get(), "Load Log");
    ASSERT_TRUE(load);
    frame->UpdateCommandUI();
    EXPECT_FALSE(load->isEnabled());
    canRun = true;
    frame->UpdateCommandUI();
    load->trigger();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(runs, 1);
    owner.reset();  // the window is gone: its command with it
    EXPECT_FALSE(frame->OnCommand(ID_LOG_LOAD));

    // The tray menu's items are the frame's commands too.
    QAction* exitItem = frame->Tray().GetTrayIcon()->Menu()->actions().last();
    EXPECT_EQ(talvo::ActionCommandId(exitItem), ID_APP_EXIT);
    EXPECT_TRUE(exitItem->isEnabled());
}

TEST_F(FrameTest, APageChangeForgetsTheChannelAndRenamesTheLogCaption) {
    addUnits(2);
    create();
    // A channel of unit 0 chosen on its bar: its page, that channel.
    post(UM_SELECT_CHANNEL, 0 << 16 | 2, 0);
    // The message carried the unit in its high 16 bits and a zero-based channel in the low ones.
    // SelectedChannel() counts from 1 because 0 means that no channel is chosen, so channel 2
    // comes back as 3.
    EXPECT_EQ(frame->Playback().SelectedChannel(), 3);
    EXPECT_TRUE(frame->LogView()->CaptionText().contains("unit0"))
        << frame->LogView()->CaptionText().toStdString();
    // Another unit's page, by its tab: no channel of that unit is chosen, and the caption says
    // which page is shown.
    frame->LogView()->SelectPage(2, -1);
    EXPECT_EQ(frame->Playback().SelectedChannel(), 0);
    EXPECT_TRUE(frame->LogView()->CaptionText().contains("unit1"))
        << frame->LogView()->CaptionText().toStdString();
    frame->LogView()->SelectPage(0, -1);
    EXPECT_FALSE(frame->LogView()->CaptionText().contains("unit1"));
}

TEST_F(FrameTest, RenumberAndTimePitchEnableReachTheirHandlers) {
    addUnits(1);
    create();
    // Re&num CurLog: the current grid's rows numbered from the bottom up.
    for (int i = 0; i < 3; ++i)
        frame->LogView()->AddEventRow(0, "x", QDateTime::currentDateTime(), 2 + i % 2);
    CMyGridCtrl* grid = frame->LogView()->PageGrid(0);
    grid->DeleteRowAt(1);  // a gap in the numbers
    // Taken after the deletion: the start-up line and the three added rows make four, and one is
    // gone, so three rows should be left.
    const int n = grid->Rows();
    ASSERT_GE(n, 2);
    // Proves that the numbering is off before the command runs. Without this, a renumbering that
    // did nothing could still pass the checks below.
    ASSERT_NE(grid->RowAt(0)->number, n);
    ASSERT_TRUE(frame->Commands().isEnabled(ID_GRID_RENUMBER));
    ASSERT_TRUE(frame->OnCommand(ID_GRID_RENUMBER));
    // The newest row stands at the top and gets the highest number, the oldest at the bottom gets
    // 1. With three rows the top one becomes 3.
    EXPECT_EQ(grid->RowAt(0)->number, n);
    EXPECT_EQ(grid->RowAt(n - 1)->number, 1);
    // The application's time-pitch switch reaches the slider.
    post(UM_TIME_PITCH_ENABLE, 0, 0);
    EXPECT_FALSE(frame->Playback().PitchSlider()->isEnabled());
    post(UM_TIME_PITCH_ENABLE, 1, 0);
    EXPECT_TRUE(frame->Playback().PitchSlider()->isEnabled());
}

TEST_F(FrameTest, UnitBarTemplatesByCountChannelsAndMode) {
    // The first cases sit on both sides of the limit: 12 units still get a template by channel
    // count, 13 get the compact one. Selections 8 and 16 have templates of their own, while 17 and
    // 0 both use the 32-channel one. The case with the monitor mode on has 13 units too, which
    // shows that the mode wins over the compact bars.
    struct Case {
        int units;
        int channelSel;
        bool monitor;
        int templateId;
    } cases[] = {{12, 8, false, IDD_UNITBAR_8},       {12, 16, false, IDD_UNITBAR_16},
                 {12, 17, false, IDD_UNITBAR_32},     {13, 8, false, IDD_UNITBAR_COMPACT},
                 {13, 18, true, IDD_UNITBAR_MONITOR}, {2, 0, false, IDD_UNITBAR_32}};
    for (const Case& c : cases) {
        // addUnits() appends, so units left from the previous case would change both the count and
        // the template.
        host.profiles.clear();
        addUnits(c.units, c.channelSel);
        host.values[SettingKey::MonitorMode] = c.monitor;
        create();
        for (int i = 0; i < c.units; ++i)
            EXPECT_EQ(bar(i)->TemplateId(), c.templateId) << c.units << "/" << c.channelSel;
        // In the monitor mode the log-mode combo box gets no band.
        QToolBar* modeBand = frame->findChild<QToolBar*>("barMode");
        ASSERT_TRUE(modeBand);
        // isHidden() rather than isVisible(), because the frame itself has not been shown:
        // isVisible() would be false for the band in either mode.
        EXPECT_EQ(modeBand->isHidden(), c.monitor);
        // Above 12 units the bars stand in their own scrolling area, not in the rebar.
        EXPECT_EQ(frame->Units().ReBar()->BandIndex(390), c.units > 12 ? -1 : c.monitor ? 4 : 5);
        // Ends this frame before the next round replaces the profiles. Without it create() would
        // build the new frame while the old one is still alive, since the assignment releases the
        // old one last.
        frame.reset();
    }
}

TEST_F(FrameTest, ExitRunsTheShutDownInOrder) {
    addUnits(2);
    create();
    // Leaves only what the exit itself writes, so the comparison below can be exact.
    journal.clear();
    frame->OnExit();
    // The step list continues from the creation, so only the part from "stop playback" on is
    // compared. If that step were missing, the offset would equal the size and the copy would be
    // empty, which fails the comparison without reading past the end. Taking begin and end from
    // separate calls needs Steps() to return a reference.
    std::vector<std::string> steps(
        frame->Steps().begin() + static_cast<long>(indexOf(frame->Steps(), "stop playback")),
        frame->Steps().end());
    EXPECT_EQ(steps, (std::vector<std::string>{"stop playback", "detach player", "kill timers",
                                               "save placement", "save bar state",
                                               "save call-log layout", "save settings",
                                               "disconnect units", "closing", "cancel file operations",
                                               "pump", "destroy"}));
    EXPECT_EQ(journal, (std::vector<std::string>{"host: stop playback", "host: detach player",
                                                 "host: save settings", "unit 0: disconnect",
                                                 "unit 1: disconnect"}));
    EXPECT_NE(g_bAppClosing.load(), 0);
    // The default passed in is 0, so any other value shows that the exit stored the window
    // placement in the profile.
    EXPECT_NE(talvo::GetProfileInt("WinSettings", "wp.right", 0), 0);
    std::vector<uint8_t> state;
    EXPECT_TRUE(talvo::GetProfileBinary("Bar State", "State", &state));
    // Trace adds nothing once shut-down began.
    frame->TraceLog(0, "late");
    EXPECT_EQ(frame->GetTraceView()->LineCount(), 0);
}

TEST_F(FrameTest, ProgramPropertiesOpensTheSheetAndExitsForARestart) {
    create();
    journal.clear();
    EXPECT_TRUE(frame->OnCommand(ID_PROGRAM_SETTINGS));
    // Without the restart flag the sheet is the only thing the host is asked for; nothing of the
    // exit may appear in the journal.
    EXPECT_EQ(journal, std::vector<std::string>{"host: program settings"});
    host.settingsRestart = true;
    journal.clear();
    frame->OnCommand(ID_PROGRAM_SETTINGS);
    // Has to stop the test here, as front() on an empty vector is undefined.
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal.front(), "host: program settings");
    EXPECT_NE(indexOf(journal, "host: save settings"), journal.size()) << "the exit ran";
}

TEST_F(FrameTest, ExitSaveIsOneBatchThatFailsWhole) {
    addUnits(1);
    auto& store = talvo::RegistryStore::instance();
    // Another process holds the store's lock for the whole exit.
    const std::string lockPath = store.targetPath() + ".lock";
    // An flock lock belongs to the open file and not to the process, so this separate descriptor
    // keeps the store out although both live in the same program. O_CREAT is there because the
    // lock file may not exist yet.
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    // With no waiting time the locked save fails at once instead of holding up the test. The value
    // is static and would carry over into other tests, so it is put back right after the exit,
    // before the first ASSERT that could return early.
    talvo::RegistryStore::setLockTimeout(0);
    create();
    journal.clear();
    frame->OnExit();
    talvo::RegistryStore::setLockTimeout(10000);
    ::close(fd);
    ASSERT_FALSE(journal.empty());
    // Exactly one report is expected. Were the exit to save its parts one by one, each failed save
    // could add a line of its own. rfind(..., 0) == 0 is a test for a prefix.
    EXPECT_EQ(std::count_if(journal.begin(), journal.end(),
                            [](const std::string& line) {
                                return line.rfind("host: settings not saved: ", 0) == 0 &&
                                       line.find("locked") != std::string::npos;
                            }),
              1);
    // Nothing of the placement half-written.
    talvo::RegistryStore::reopenInstance();
    EXPECT_EQ(talvo::GetProfileInt("WinSettings", "wp.right", 0), 0);
    EXPECT_FALSE(talvo::GetProfileBinary("Bar State", "State", nullptr));

    // With the store free the whole exit is a single save.
    frame.reset();
    // The first exit left the flag set; the second frame has to start as in a fresh run.
    g_bAppClosing.store(0);
    journal.clear();
    create();
    // Counted after create(), so that saves made during creation do not blur the difference of
    // one.
    const uint64_t saves = talvo::RegistryStore::instance().saveCount();
    frame->OnExit();
    EXPECT_EQ(talvo::RegistryStore::instance().saveCount(), saves + 1);
    EXPECT_NE(talvo::GetProfileInt("WinSettings", "wp.right", 0), 0);
    EXPECT_TRUE(talvo::GetProfileBinary("Bar State", "State", nullptr));
}

TEST_F(FrameTest, BarStateFromMoreUnitsRestoresAndHiddenFirstBarHidesAll) {
    addUnits(3);
    create();
    // Only bar 0 is hidden and bar 1 is left as it was. When bar 1 turns up hidden in the second
    // run, that can only come from the state of the first bar.
    bar(0)->hide();
    frame->OnExit();  // saves the bar state with three unit bars
    frame.reset();
    g_bAppClosing.store(0);
    // The saved state now describes one bar more than there are units. The profiles shrink while
    // no frame exists.
    host.profiles.resize(2);
    create();
    EXPECT_TRUE(bar(0)->isHidden());
    EXPECT_TRUE(bar(1)->isHidden());
}

TEST_F(FrameTest, CloseHidesToTheTrayOrExitsWithoutOne) {
    addUnits(1);
    create();
    // Overrides the real answer, since a machine running the tests may or may not offer a system
    // tray, and closing behaves differently in the two cases.
    frame->Tray().SetTrayAvailableForTest(true);
    frame->OnCommand(ID_APP_OPEN);
    // State 2 is the open window and state 1 the one hidden in the tray, which is also the state
    // right after creation.
    EXPECT_EQ(frame->GetFrameState(), 2);
    EXPECT_TRUE(frame->isVisible());
    frame->close();
    EXPECT_FALSE(frame->isVisible());
    EXPECT_EQ(frame->GetFrameState(), 1);
    EXPECT_TRUE(journal.empty());  // nothing of the exit ran
    EXPECT_EQ(g_bAppClosing.load(), 0);
    // While hidden, an event notifies the tray; opening the window again clears it.
    frame->Tray().NotifyTray(1, 0);
    EXPECT_TRUE(frame->Tray().Notifier().BlinkActive());
    frame->OnCommand(ID_APP_OPEN);
    EXPECT_FALSE(frame->Tray().Notifier().BlinkActive());
    // Without a tray there is nowhere to hide: closing exits.
    frame->Tray().SetTrayAvailableForTest(false);
    frame->close();
    EXPECT_EQ(journal.front(), "host: stop playback");
    EXPECT_NE(g_bAppClosing.load(), 0);
}

TEST_F(FrameTest, TimerOneDrivesPollAndTimerTwoTheTicks) {
    addUnits(2);
    create();
    // Two ticks against one poll, so a mix-up of the two timers would show in the counters.
    frame->OnTimer(CMainFrame::kTimer2);
    frame->OnTimer(CMainFrame::kTimer2);
    frame->OnTimer(CMainFrame::kTimer1);
    for (FakeUnitLink* l : links) {
        EXPECT_EQ(l->ticks, 2);
        EXPECT_EQ(l->polls, 1);
        EXPECT_EQ(l->syncs, 0);
    }
    EXPECT_EQ(host.syncSchedules, 1);  // first poll schedules the clock synchronisation
    // A due synchronisation arms every link once (outside minutes 59 and 0).
    host.values[SettingKey::bSyncEn] = 1;
    // A fixed time keeps the test from failing when it happens to run around the full hour, where
    // synchronisation is held back.
    frame->SetClockForTest([] { return QDateTime(QDate(2024, 5, 1), QTime(10, 30)); });
    frame->OnTimer(CMainFrame::kTimer1);
    EXPECT_EQ(links[0]->syncs, 1);
    EXPECT_EQ(host.syncSchedules, 2);
    frame->SetClockForTest([] { return QDateTime(QDate(2024, 5, 1), QTime(10, 59)); });
    frame->OnTimer(CMainFrame::kTimer1);
    // Still 1 from the run at 10:30: minute 59 is one of the two held-back minutes, although the
    // setting is on.
    EXPECT_EQ(links[0]->syncs, 1);
}

TEST_F(FrameTest, ConnectReportReachesBarLogAndMonitoringState) {
    addUnits(2);
    create();
    EXPECT_FALSE(frame->Units().IsUnitMonitored(1));
    // The first argument is the unit and the second says whether it is connected.
    post(WM_UNIT_CONNECTSTATE, 1, 1);
    EXPECT_TRUE(frame->Units().IsUnitMonitored(1));
    EXPECT_TRUE(bar(1)->IsConnected());
    // The report is written twice, to unit 1's own page and to the page of all units.
    EXPECT_EQ(lastRow(2), "Connect ok");
    EXPECT_EQ(lastRow(0), "Connect ok");

    // The state word holds two things: the low byte, here 4, is the line state, and 0x0100 marks
    // the channel as writing.
    links[1]->states[2] = 0x0104;
    post(WM_UNIT_CHANNELSTATE, 1, 2);
    EXPECT_EQ(bar(1)->ChannelLineState(2), 4);
    EXPECT_TRUE(bar(1)->ChannelWrites(2));

    links[1]->description = "Reception";
    links[1]->number = "101";
    post(WM_UNIT_CHANNELINFO, 1, 0);
    EXPECT_EQ(frame->Units().GetChannelName(1, 0), "Reception");
    // The name falls back from the description to the number and then to "noname". No message is
    // sent after this change and the new name still comes out, so the name is worked out at the
    // time of the call.
    links[1]->description.clear();
    EXPECT_EQ(frame->Units().GetChannelName(1, 0), "101");
    EXPECT_EQ(frame->Units().GetChannelName(1, 5), "noname");

    // The unit's link drops: monitoring goes off.
    journal.clear();
    post(WM_UNIT_CONNECTSTATE, 1, 0);
    EXPECT_FALSE(frame->Units().IsUnitMonitored(1));
    EXPECT_EQ(journal, std::vector<std::string>{"unit 1: disconnect"});
    EXPECT_EQ(lastRow(2), "Disconnect");
    // Out-of-range units are ignored.
    post(WM_UNIT_CONNECTSTATE, 7, 1);
    // There is nothing to compare here: the check is that an index beyond the two units passes
    // through both handlers without a crash.
    post(WM_UNIT_STATE, 7, 3);
}

TEST_F(FrameTest, LinkLostStateAndSwitchingOnWhileLost) {
    addUnits(2);
    create();
    post(WM_UNIT_CONNECTSTATE, 0, 1);
    post(WM_UNIT_STATE, 0, UNIT_STATE_LINK_LOST);
    // UNIT_STATE_LINK_LOST has the value 3, and the unit state reports it unchanged.
    EXPECT_EQ(frame->Units().GetUnitState(0), 3);
    EXPECT_EQ(lastRow(1), "Connect Error");
    EXPECT_EQ(frame->LogView()->PageGrid(1)->RowAt(0)->nImage, kImageEventError);
    EXPECT_TRUE(frame->Tray().Notifier().BlinkActive());  // NotTypUnitEr: alarm notice while hidden
    EXPECT_EQ(frame->Tray().Notifier().Kind(), 1);
    journal.clear();
    // Asking a unit with a lost link to switch on only takes it off: there is a disconnect and no
    // connect in the journal. A second request is needed to connect it again, which
    // UnitWithLostLinkCanBeSwitchedOnAgain covers.
    frame->Units().SetUnitMonitoring(0, true);
    EXPECT_EQ(journal, std::vector<std::string>{"unit 0: disconnect"});
    EXPECT_FALSE(frame->Units().IsUnitMonitored(0));
}

TEST_F(FrameTest, ChannelCountFromLinkOrProfile) {
    // A count reported by the link wins, as in {6, 12}, which gives 12. While the link says 0, the
    // profile's selection decides: 6 is taken as it stands, 17 stands for 24 channels and 18 for
    // 32, and both 0 and the out-of-range 40 end at 32.
    struct Case {
        int selection;
        int linkCount;
        int expected;
    } cases[] = {{17, 0, 24}, {18, 0, 32}, {0, 0, 32}, {6, 0, 6}, {6, 12, 12}, {40, 0, 32}};
    for (const Case& c : cases) {
        host.profiles.clear();
        addUnits(1, c.selection);
        create();
        // Set only after creation, which works because the count is asked for at the time of the
        // call. back() is the link of the frame just built.
        links.back()->channels = c.linkCount;
        EXPECT_EQ(frame->Units().GetUnitChannels(0), c.expected) << c.selection;
        frame.reset();
        // The pointers went stale with the frame, so they are dropped before the next round adds
        // new ones.
        links.clear();
    }
}

TEST_F(FrameTest, MistimingWarnsOncePerConnection) {
    addUnits(1);
    create();
    const QDateTime now(QDate(2024, 5, 1), QTime(12, 0));
    frame->SetClockForTest([now] { return now; });
    // The limit is ten minutes and inclusive: 599 seconds of difference pass without a word, 600
    // bring the warning. The second status message with the same clock must not open another box.
    links[0]->clock = now.addSecs(-599);
    post(WM_UNIT_STATUS, 0, 0);
    EXPECT_TRUE(host.boxes.empty());
    links[0]->clock = now.addSecs(-600);
    post(WM_UNIT_STATUS, 0, 0);
    post(WM_UNIT_STATUS, 0, 0);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0], "WARNING: Significant Mistiming\non Unit: unit0");
    // The bar advances the unit clock by the desktop time since it arrived.
    EXPECT_LE(std::llabs(bar(0)->GetUnitTime().secsTo(now.addSecs(-600))), 1);
}

TEST_F(FrameTest, LiveRecordsReachLogAndTrayByType) {
    // Records of type 2 notify the tray only with NotChLogAll switched on; types 1 and 3 do so
    // even when it is off. The log row is expected in all four cases.
    struct Case {
        int type;
        bool all;
        bool notifies;
    } cases[] = {{2, false, false}, {2, true, true}, {1, false, true}, {3, false, true}};
    for (const Case& c : cases) {
        host.profiles.clear();
        addUnits(1);
        host.values[SettingKey::NotChLogAll] = c.all;
        create();
        QByteArray body(117, '\0');
        // The type is given twice, here in the record and again in the high 16 bits of the
        // message's last argument, and the two have to agree for the case to mean what the table
        // says.
        body[4] = static_cast<char>(c.type);
        body[8] = 0x01;  // the incoming number only
        // Replaces four bytes by four, so the record keeps its length. The digits follow directly
        // after the flag byte.
        body.replace(9, 4, "0123");
        links[0]->records = {body};
        post(WM_UNIT_LOGRECORD, 0, (c.type << 16) | 4);
        EXPECT_EQ(frame->Tray().Notifier().BlinkActive(), c.notifies) << c.type << c.all;
        EXPECT_EQ(frame->LogView()->RowText(1, 0, LogColumn::Incoming), "0123");
        frame.reset();
        links.clear();
    }
}

TEST_F(FrameTest, BusyWarningMarkHeldUntilTheBoxCloses) {
    addUnits(1);
    create();
    // The warning does not hold up the message: the answer 1 comes back while the box is still
    // open, and the mark stays set in the meantime.
    EXPECT_EQ(frame->SendMessage(WM_UNIT_BUSY, 0, 0), 1);
    EXPECT_TRUE(frame->Units().IsBusyWarningShown());
    EXPECT_TRUE(host.boxes.back().contains("\"unit0\""));
    // The fake host keeps the box's closing callback instead of running it, so the test decides
    // when the user "closes" the box.
    host.pendingClose();
    EXPECT_FALSE(frame->Units().IsBusyWarningShown());
    EXPECT_EQ(frame->SendMessage(UM_UNIT_NOP), 1);
    EXPECT_EQ(frame->SendMessage(MCIWNDM_NOTIFYMODE), 0);
}

TEST_F(FrameTest, UnitsListOffOnTabZeroStopsAllAndEndsTheList) {
    addUnits(3);
    create();
    for (int u = 0; u < 3; ++u) post(WM_UNIT_CONNECTSTATE, static_cast<uint64_t>(u), 1);
    journal.clear();
    // The list holds tab indices, not units. Tab 0 stands for all units, so the first entry stops
    // all three and the list ends there. Had the 2 been handled as well, unit 1 would have been
    // asked a second time.
    talvo::Message msg =
        talvo::makeMessage(UM_LIST_MONITOR_OFF, 2, 0, talvo::Payload::of(std::vector<int>{0, 2}));
    EXPECT_EQ(frame->target().send(std::move(msg)), 1);
    EXPECT_EQ(journal, (std::vector<std::string>{"unit 0: disconnect", "unit 1: disconnect",
                                                 "unit 2: disconnect"}));
    // One tab index: only that unit is switched on; the selection comes back.
    journal.clear();
    // Without a list the first argument is itself the tab index, and tab 2 is unit 1.
    frame->SendMessage(UM_LIST_MONITOR_ON, 2, 0);
    EXPECT_EQ(journal, (std::vector<std::string>{"unit 1: connect 1", "unit 1: sendcmd"}));
    // Starts with a value that no page has, so a call that left it untouched would not pass as
    // page 0.
    int page = -1;
    frame->LogView()->GetCurrentPage(&page, nullptr);
    EXPECT_EQ(page, 0);
}

TEST_F(FrameTest, TraceWrappersFollowTheirSettingsAndOtherThreadsPost) {
    addUnits(1);
    create();
    frame->TraceLog(1, "log line");
    host.values[SettingKey::TraceTypeLog] = 0;
    frame->TraceLog(1, "dropped");
    frame->TraceFtp(2, "ftp line");
    // Only the log and FTP lines are kept so far; this one and "dropped" must not count towards
    // the four lines expected below.
    frame->TraceSound(0, "sound dropped");  // needs both sound settings
    host.values[SettingKey::TraceTypeLog] = 1;
    CTraceView* trace = frame->GetTraceView();
    // Another thread's lines arrive together, in order, soon after.
    std::thread worker([&] {
        frame->Units().TraceLevelMessage(3, "from a link");
        frame->Units().TraceLevelMessage(0, "again from a link");
    });
    // The worker can finish without the event loop running, because its lines are queued and not
    // written to the view from that thread. After the join the test has the view to itself.
    worker.join();
    // Keeps the event loop running for up to two seconds, which is what lets the queued lines
    // reach the view.
    EXPECT_TRUE(QTest::qWaitFor([&] { return trace->LineCount() == 4; }, 2000));
    ASSERT_EQ(trace->LineCount(), 4);
    EXPECT_EQ(trace->LineText(0), "log line");
    EXPECT_EQ(trace->LineText(1), "ftp line");
    EXPECT_EQ(trace->LineText(2), "from a link");
    EXPECT_EQ(trace->LineColor(2), QColor(255, 0, 0));
    EXPECT_EQ(trace->LineText(3), "again from a link");
    // A line the GUI thread posts while others wait goes after them.
    std::thread later([&] { frame->Units().TraceLevelMessage(0, "waiting"); });
    // Joined without running the event loop, so "waiting" is still in the queue when the GUI
    // thread adds its own line. That call has to write the queued line first, which is why six
    // lines are there at once.
    later.join();
    frame->Units().TraceLevelMessage(0, "posted here");
    ASSERT_EQ(trace->LineCount(), 6);
    EXPECT_EQ(trace->LineText(4), "waiting");
    EXPECT_EQ(trace->LineText(5), "posted here");
    // "TraceColor" switched off while running: later lines are black.
    host.values[SettingKey::TraceColor] = 0;
    frame->TraceLog(3, "after the options changed");
    // The setting is read for each new line. Level 3 was red a moment ago and is black now.
    EXPECT_EQ(trace->LineColor(6), QColor(0, 0, 0));
}

TEST_F(FrameTest, ProfileReadersAndLinkProfile) {
    addUnits(2);
    host.profiles[0].name.clear();
    host.profiles[1].address.clear();
    host.profiles[1].login = "admin";
    create();
    // "(empty)" is a unit that exists without a name, "(none)" an index with no unit behind it.
    EXPECT_EQ(frame->Units().GetUnitName(0), "(empty)");
    EXPECT_EQ(frame->Units().GetUnitName(5), "(none)");
    // With no address the unit's name is used as the host, and the link profile below gives the
    // same answer.
    EXPECT_EQ(frame->Units().GetUnitAddress(1), "unit1");
    EXPECT_EQ(frame->Units().GetUnitDescription(0), "(none description)");
    EXPECT_EQ(frame->Units().GetUnitLogin(9), "");
    talvo::UnitLinkProfile p;
    ::setenv("TALVO_UNIT_CMD_PORT", "41005", 1);
    // The variable is read during this call and replaces the command port only; the audio port
    // keeps its own value. It is removed right afterwards, since the environment is shared by the
    // whole process.
    ASSERT_TRUE(frame->Units().GetUnitLinkProfile(1, &p));
    ::unsetenv("TALVO_UNIT_CMD_PORT");
    EXPECT_EQ(p.host, "unit1");
    EXPECT_EQ(p.login, "admin");
    EXPECT_EQ(p.cmdPort, 41005);
    EXPECT_EQ(p.audioPort, 1007);
    // Two units were added, so index 2 is the first one out of range and the call reports failure.
    EXPECT_FALSE(frame->Units().GetUnitLinkProfile(2, &p));

    // With the application's link services the profile and error reports are theirs.
    struct AppLinkHost : talvo::IUnitLinkHost {
        bool GetUnitLinkProfile(int, talvo::UnitLinkProfile* out) override {
            out->host = "from-app";
            out->cmdPort = 2005;
            return true;
        }
        // Hands the code back unchanged, so the result 10061 shows that the call arrived here with
        // its argument intact.
        int SocketErrorCode(int code, const QString&, BoxClosed = {}) override { return code; }
    } app;
    host.appLinkHost = &app;
    talvo::UnitLinkProfile q;
    ASSERT_TRUE(frame->Units().GetUnitLinkProfile(0, &q));
    EXPECT_EQ(q.host, "from-app");
    EXPECT_EQ(q.cmdPort, 2005);
    EXPECT_EQ(frame->Units().SocketErrorCode(10061, "unit"), 10061);
}

}  // namespace

// A unit whose link was lost is switched off; switching it on again in the same run connects it,
// from its bar and from Monitor All.
TEST_F(FrameTest, UnitWithLostLinkCanBeSwitchedOnAgain) {
    addUnits(2);
    create();
    // Both units are first brought to the same state, connected, then lost, then taken off, so
    // that the two ways of switching on can be tried on one each.
    for (int unit : {0, 1}) {
        post(WM_UNIT_CONNECTSTATE, static_cast<uint64_t>(unit), 1);
        post(WM_UNIT_STATE, static_cast<uint64_t>(unit), UNIT_STATE_LINK_LOST);
        EXPECT_EQ(bar(unit)->GetUnitState(), UNIT_STATE_LINK_LOST);
        EXPECT_TRUE(bar(unit)->IsBlinking());
        // The first request to switch on takes the unit off.
        post(UM_UNIT_MONITOR, static_cast<uint64_t>(unit), 1);
        EXPECT_FALSE(bar(unit)->IsConnected());
        EXPECT_EQ(bar(unit)->GetUnitState(), 0);
        EXPECT_FALSE(bar(unit)->IsBlinking());
    }
    // Counts by prefix, so both a plain and a quiet connect would count. A disconnect does not
    // match, because the word after the unit number differs.
    auto connects = [this](int unit) {
        const std::string head = "unit " + std::to_string(unit) + ": connect";
        return std::count_if(journal.begin(), journal.end(),
                             [&](const std::string& e) { return e.rfind(head, 0) == 0; });
    };
    journal.clear();
    post(UM_UNIT_MONITOR, 0, 1);
    EXPECT_EQ(connects(0), 1);
    frame->OnCommand(ID_MONITOR_ALL);
    // Unit 0 is already on at this point; unit 1 is the one that only Monitor All can have
    // connected.
    EXPECT_EQ(connects(1), 1);
}

namespace {

// Stands in for the transfer manager: it notes the local path of each request and transfers
// nothing. A download therefore ends only when the test itself reports the end.
class RecordingQueue : public IFtpTransferQueue {
public:
    void QueueDownload(const FtpFileRequest& r) override { downloads.push_back(r.m_strLocalPath); }
    void QueueUpload(const FtpFileRequest& r) override { uploads.push_back(r.m_strLocalPath); }
    std::vector<QString> downloads, uploads;
};

}  // namespace

TEST_F(FrameTest, LogDownloadEndsOnlyOnItsOwnPathAndAFailureDeletesTheFile) {
    addUnits(1);
    create();
    RecordingQueue queue;
    // The queue is a local object and only its address is handed over; the test sets it back to
    // null before the object goes out of scope.
    frame->Transfers().SetTransferQueue(&queue);
    const QString path = QString::fromStdString(profile.dir().file("TOTAL.LOG"));
    FtpFileRequest request;
    request.m_strLocalPath = path;
    // Announced before it is queued, so the end of the transfer finds a pending path to compare
    // with, even if it comes at once.
    frame->Transfers().BeginLogDownload(path);
    frame->Transfers().QueueDownload(request);
    ASSERT_EQ(queue.downloads, std::vector<QString>{path});
    frame->Transfers().OnFtpDownloadFinished({}, path + ".other");
    // The end of a different file leaves the wait untouched; paths are compared as a whole, so a
    // common beginning is not enough.
    EXPECT_TRUE(frame->Transfers().IsLogDownloadPending());
    writeFile(path.toStdString(), "partial");
    frame->target().post(UM_FTP_DOWNLOAD_FINISHED, 0, 0,
                         talvo::Payload::of(FtpTransferEnd{"550 refused", path}));
    // The end was posted and not sent, so nothing has happened to the pending download until the
    // queue is emptied here.
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(frame->Transfers().IsLogDownloadPending());
    EXPECT_TRUE(frame->Transfers().LogDownloadFailed());
    EXPECT_FALSE(QFile::exists(path));

    // Without a transfer manager the download ends at once as failed: nobody waits forever.
    frame->Transfers().SetTransferQueue(nullptr);
    frame->Transfers().BeginLogDownload(path);
    frame->Transfers().QueueDownload(request);
    // The failure is delivered through the event queue as well, so it shows only after this call.
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(frame->Transfers().IsLogDownloadPending());
    EXPECT_TRUE(frame->Transfers().LogDownloadFailed());
}

// The panes take their shares of the room the bars leave: the trace row an eighth of it, not the
// share of the whole window it was given before the bars existed.
TEST_F(FrameTest, PanesShareTheRoomTheBarsLeave) {
    addUnits(2);
    create();
    frame->resize(1280, 860);
    frame->show();
    // Lets the show and resize events run, without which the heights read below would be those
    // from before the layout.
    QCoreApplication::processEvents();
    const int room = frame->centralWidget()->height();
    // Makes sure that the bars really took space. Otherwise the shares of the window and of the
    // remaining room would be almost the same and the checks could not tell them apart.
    ASSERT_LT(room, 800);  // the bars took their part
    // The small margins allow for rounding and splitter handles. With a room of 720 the trace may
    // be at most 92 high, and the log, half of the remaining seven eighths, at least 295.
    EXPECT_LE(frame->GetTraceView()->height(), room / 8 + 2);
    EXPECT_GE(frame->LogView()->height(), room * 7 / 16 - 20);
}
