// Every way in is there: the reverse of the dead-control test. Each command the real main window
// registers with a handler and each message its table handles is reached by a person (a menu of
// the menu bar, a bar, a pop-up, a key, a unit bar, the tray or a window they open), or stands
// on the short lists below with the program code that sends it. And no key is promised twice.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <map>
#include <set>

#include "controls/command_registry.h"
#include "controls/st_button.h"
#include "frame_fakes.h"
#include "mainwnd/frame_commands.h"
#include "mainwnd/frame_messages.h"
#include "mainwnd/frame_panes.h"
#include "mainwnd/ftp_browser.h"
#include "mainwnd/ftp_list_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/transfer_part.h"
#include "mainwnd/trace_view.h"
#include "mainwnd/tray_icon.h"
#include "mainwnd/tray_part.h"
#include "mainwnd/units_part.h"
#include "playback/play_messages.h"
#include "temp_profile.h"
#include "unitlink/unit_messages.h"
#include "unitpanels/ch_led.h"
#include "unitpanels/unit_bar.h"
#include "unitpanels/unit_bar_rules.h"
#include "unitpanels/unit_panel_messages.h"

namespace {

// Commands that only the program's own code gives, each with the place that gives it.
struct FromCode {
    int id;
    const char* why;
};
const FromCode kCommandsFromCode[] = {
    {32929, "the play bar posts it while Scan Forward x4 is held down (its button is 32928)"},
    {32930, "the play bar posts it while Scan Back x4 is held down (its button is 32927)"},
    {ID_VIEW_FILE_BROWSER, "kept disabled: the bars and menus never run it"},
    {32887, "the play bar's Play button carries it (Pause) while a recording plays"},
    {21200, "the id of a unit bar's operation button, whose click opens the unit's menu instead"},
};

// Messages that reach the frame from the program's own code, or from a window that is reached
// through the command named (0: code or the desktop only).
struct MessageFrom {
    uint32_t id;
    int via;
    const char* why;
};
const MessageFrom kMessagesFromCode[] = {
    {WM_UNIT_CONNECTSTATE, 0, "a unit's command link"},
    {WM_UNIT_STATUS, 0, "a unit's command link"},
    {WM_UNIT_RECONNECT, 0, "a unit's command link"},
    {WM_UNIT_STATE, 0, "a unit's command link"},
    {WM_UNIT_CHANNELSTATE, 0, "a unit's command link"},
    {WM_UNIT_CHANNELINFO, 0, "a unit's command link"},
    {WM_UNIT_LOGRECORD, 0, "a unit's command link and the call-log refresh"},
    {WM_UNIT_BUSY, 0, "a unit's command link"},
    {WM_UNIT_AUTHERROR, 0, "a unit's command link"},
    {UM_TRAY_NOTIFY, 0, "the desktop, for clicks on the tray icon"},
    {UM_SELECT_ALL_UNITS, 0, "kept for senders outside the program; nothing in it sends it"},
    {UM_UNIT_NOP, 0, "kept for senders outside the program; nothing in it sends it"},
    {MCIWNDM_NOTIFYMODE, 0,
     "kept for senders outside the program; nothing in it sends it to the frame"},
    {UM_REBAR_BANDS_MOVED, 0, "the bar area, when a band has been dragged"},
    {UM_START_FTPS_PROXY, 0, "the call-log refresh, notes and the grid's FTPS requests"},
    {UM_INCORRECT_LOGIN, 0, "the call-log refresh"},
    {UM_NOTHING_REFRESHED, 0, "the call-log refresh"},
    {UM_GRID_FTP_PLAY, 0, "the call-log grid: its row popup, double click and play list"},
    {UM_GRID_FTP_PLAY_TO_FILE, 0, "the call-log grid's row popup"},
    {UM_GRID_FTP_DOWNLOAD, 0, "the call-log grid's row popup"},
    {UM_GRID_FTP_DOWNLOAD_TO, 0, "the call-log grid's row popup"},
    {WM_PLAYER_RT_CLOSED, 0, "the playback engine's live source"},
    {WM_SIGNALGEN_PLAY, 0, "the DSP tools"},
    {UM_TIME_PITCH_ENABLE, 0, "the play-speed setting"},
    {UM_PLAY_FILE, 0, "the archive list, the FTP browser and the end of a download"},
    {UM_ARCHIVE_RUN, 0, "the archive list"},
    {UM_TRANSFER_STATUS, 0, "the transfer manager and the FTP play reader"},
    {UM_FTP_DOWNLOAD_FINISHED, 0, "the transfer manager"},
    {UM_FTP_UPLOAD_FINISHED, 0, "the transfer manager"},
    {WM_PLAYER_STOPPED, 0, "the playback engine"},
    {WM_PLAYER_ERROR, 0, "the playback engine and its output threads"},
    {WM_PLAYER_STATUS, 0, "the playback engine"},
    {WM_PLAYER_FILE_INFO, 0, "the playback engine"},
    {WM_PLAYER_BUSY, 0, "the playback engine"},
    {WM_PLAYTOFILE_TARGET, 0, "the play-to-file output"},
    {WM_PLAYTOFILE_PROGRESS, 0, "the play-to-file output"},
    {UM_VOLUME_CHANGED, 0, "the mixer"},
    {UM_PLAY_POSITION, 0, "the playback panel"},
    {UM_PLAY_STATUS_TEXT, 0, "the playback panel"},
    {UM_PLAY_FILE_NAME, 0, "the playback panel"},
    {UM_PLAY_STATE, 0, "the playback panel"},
    {WM_USER + 0x23, 0, "the playback engine, when a live channel fails to open"},
    {UM_SELECT_CHANNEL, 0, "a click on a channel button of a unit bar"},
    {UM_UNIT_MONITOR, 0, "the unit bar's on/off button and the reconnect of monitored units"},
    {UM_UNIT_BUTTON, 0, "a click on the unit bar's clock"},
    {UM_UNIT_RTAUDIO, 0, "the unit bar's record button"},
    {UM_CHANNEL_WORKSTATE, 32786, "the Monitor menu's Channel Work and Channel Idle"},
    {UM_CHANNEL_SETTINGS, 0,
     "a channel button's settings command, which its menus do not offer (Monitor > Channel "
     "Settings shows the same box)"},
    {UM_LIST_CLEAR_LOG, ID_UNITS_LIST, "the Units List dialog"},
    {UM_LIST_LOAD_LOG, ID_UNITS_LIST, "the Units List dialog"},
    {UM_LIST_MONITOR_ON, ID_UNITS_LIST, "the Units List dialog"},
    {UM_LIST_MONITOR_OFF, ID_UNITS_LIST, "the Units List dialog"},
};

class ReachableCommands : public ::testing::Test {
protected:
    ReachableCommands() : host(&journal) {}

    void SetUp() override {
        frame = MakeConnectedFrame(host, journal, 2);
        ASSERT_TRUE(frame);
    }
    void TearDown() override {
        frame.reset();
        g_bAppClosing.store(0);
    }

    void reach(int id, const QString& where) {
        if (id && !commands.count(id)) commands[id] = where.toStdString();
    }
    // Menus and bars as they are built: an item a rule hides for the present state (a channel
    // the unit does not have) still counts, it shows when the state allows it.
    void walk(const QList<QAction*>& actions, const QString& where) {
        for (QAction* a : actions) {
            if (a->isSeparator()) continue;
            if (QMenu* sub = a->menu()) walk(sub->actions(), where + " > " + a->text());
            reach(talvo::ActionCommandId(a), where + " > " + a->text());
        }
    }
    void walkUnitMenu(QMenu* menu, bool channel) {
        for (QAction* a : menu->actions()) {
            if (a->isSeparator()) continue;
            if (QMenu* sub = a->menu()) {
                walkUnitMenu(sub, channel);
                continue;
            }
            const int id = talvo::ActionCommandId(a);
            const talvo::UnitCommandRoute route =
                channel ? talvo::UnitCommandRoute{talvo::ChannelCommandMessage(id), 0}
                        : talvo::UnitCommandRouteOf(id);
            if (route.message) messages.insert(route.message);
            reach(route.frameCommand, "unit bar > " + a->text());
        }
    }

    // Every way in a person has.
    void collect() {
        walk(frame->menuBar()->actions(), "menu bar");
        for (QToolBar* bar : frame->findChildren<QToolBar*>()) {
            if (qobject_cast<talvo::CUnitBar*>(bar)) continue;
            walk(bar->actions(), bar->windowTitle());
            for (QToolButton* button : bar->findChildren<QToolButton*>())
                if (button->menu()) walk(button->menu()->actions(), bar->windowTitle());
        }
        walk(frame->Tray().GetTrayIcon()->Menu()->actions(), "tray");
        frame->menuBar()->hide();
        std::unique_ptr<QMenu> bars(frame->createPopupMenu());
        if (bars) walk(bars->actions(), "bars' menu");
        frame->menuBar()->show();
        std::unique_ptr<QMenu> trace(frame->GetTraceView()->CreatePopupMenu(frame.get()));
        if (trace) walk(trace->actions(), "trace popup");

        // The FTP list's menus: its own (empty space), a folder's, a recording's, a file's.
        CFtpBrowser* browser = frame->Transfers().FtpBrowser();
        CFtpListModel* model = browser->List()->Model();
        const std::pair<const char*, bool> rows[] = {
            {"DIR", true}, {"R1.WAV", false}, {"a.txt", false}};
        for (auto [name, folder] : rows) {
            FtpListItem it;
            it.m_strName = name;
            it.m_bDirectory = folder;
            it.m_nTypeIndex = QString(name).endsWith(".WAV") ? 2 : 0;
            model->Insert(model->Count(), std::move(it));
        }
        for (int row = -1; row < model->Count(); ++row) {
            QMenu menu;
            browser->FillContextMenu(&menu, row);
            walk(menu.actions(), "FTP list popup");
        }
        QMenu views;
        browser->FillViewsMenu(&views);
        walk(views.actions(), "list styles");

        // Keys a window's widgets take for themselves.
        for (QWidget* w : frame->findChildren<QWidget*>())
            for (QAction* a : w->actions())
                if (!a->shortcut().isEmpty())
                    reach(talvo::ActionCommandId(a), "key " + a->shortcut().toString());

        for (int unit = 0; unit < frame->Units().GetUnitCount(); ++unit) {
            talvo::CUnitBar* bar = frame->Units().GetUnitBar(unit);
            for (talvo::CButtonST* button : bar->findChildren<talvo::CButtonST*>())
                if (QMenu* menu = button->PrepareMenu())
                    walkUnitMenu(menu, dynamic_cast<talvo::CChLed*>(button) ||
                                           dynamic_cast<talvo::CChLedM*>(button));
            walkUnitMenu(bar->BarMenu(), false);
        }
    }

    TempProfile profile;
    std::vector<std::string> journal;
    FakeFrameHost host;
    std::unique_ptr<CMainFrame> frame;
    std::map<int, std::string> commands;
    std::set<uint32_t> messages;
};

TEST_F(ReachableCommands, EveryCommandAndMessageHasAWayIn) {
    collect();
    std::string missing;
    std::set<int> fromCode;
    for (const FromCode& c : kCommandsFromCode) {
        fromCode.insert(c.id);
        EXPECT_TRUE(frame->Commands().hasHandler(c.id)) << c.id << " is listed but not registered";
        EXPECT_FALSE(commands.count(c.id))
            << c.id << " is listed but a person reaches it: " << commands[c.id];
    }
    // Command ids are 16-bit.
    for (int id = 1; id <= 0xFFFF; ++id)
        if (frame->Commands().hasHandler(id) && !commands.count(id) && !fromCode.count(id))
            missing += "\n  command " + std::to_string(id);

    std::map<uint32_t, const MessageFrom*> table;
    for (const MessageFrom& m : kMessagesFromCode) {
        table[m.id] = &m;
        EXPECT_TRUE(frame->HandlesMessage(m.id))
            << "message " << m.id << " is listed but not handled";
        if (m.via) {
            EXPECT_TRUE(commands.count(m.via)) << m.why << " (" << m.via << ") cannot be opened";
        }
    }
    // Every message the table takes: the window's own range and the application's.
    const uint32_t commandMessage = frame->Commands().commandMessage();
    for (uint32_t id = 0; id < 0xC000; ++id) {
        if (id == commandMessage || !frame->HandlesMessage(id)) continue;
        if (!messages.count(id) && !table.count(id)) missing += "\n  message " + std::to_string(id);
    }
    EXPECT_TRUE(missing.empty()) << "handled, but no person and no listed sender reaches:"
                                 << missing;
    EXPECT_GT(commands.size(), 100u) << "the walk found too little";
}

// A key the window shows does what it says: no two places take the same key (menu titles,
// items' shortcuts, the file browser's tabs).
TEST_F(ReachableCommands, NoTwoPlacesTakeOneKey) {
    std::map<QKeySequence, std::vector<std::string>> keys;
    for (QAction* top : frame->menuBar()->actions())
        keys[QKeySequence::mnemonic(top->text())].push_back("menu " + top->text().toStdString());
    std::function<void(const QList<QAction*>&)> walkKeys = [&](const QList<QAction*>& actions) {
        for (QAction* a : actions) {
            if (a->menu()) walkKeys(a->menu()->actions());
            for (const QKeySequence& k : a->shortcuts())
                keys[k].push_back("item " + a->text().toStdString());
        }
    };
    walkKeys(frame->menuBar()->actions());
    QTabWidget* tabs = frame->Panes()->tabView()->tabs();
    for (int i = 0; i < tabs->count(); ++i)
        keys[QKeySequence::mnemonic(tabs->tabText(i))].push_back("tab " +
                                                                 tabs->tabText(i).toStdString());
    for (const auto& [key, places] : keys) {
        if (key.isEmpty()) continue;
        std::string all;
        for (const std::string& p : places) all += " [" + p + "]";
        EXPECT_EQ(places.size(), 1u) << key.toString().toStdString() << " is taken by" << all;
    }

    // Keys a widget takes for itself (the FTP list's and folder tree's F5 and Backspace): none is
    // also a key of the whole window, and widgets that share one run the same command and do not
    // lie inside each other, so one press never runs two things or nothing.
    struct Owner {
        QWidget* widget;
        int command;
    };
    std::map<QKeySequence, std::vector<Owner>> own;
    for (QWidget* w : frame->findChildren<QWidget*>())
        for (QAction* a : w->actions())
            if (a->shortcutContext() != Qt::WindowShortcut &&
                a->shortcutContext() != Qt::ApplicationShortcut)
                for (const QKeySequence& k : a->shortcuts())
                    own[k].push_back({w, talvo::ActionCommandId(a)});
    EXPECT_FALSE(own.empty()) << "the walk found no widget's keys";
    for (const auto& [key, owners] : own) {
        const std::string name = key.toString().toStdString();
        EXPECT_FALSE(keys.count(key)) << name << " is the window's and a widget's";
        for (const Owner& o : owners) {
            EXPECT_EQ(o.command, owners.front().command)
                << name << " runs another command in " << o.widget->objectName().toStdString();
            for (const Owner& other : owners)
                EXPECT_FALSE(o.widget != other.widget && o.widget->isAncestorOf(other.widget))
                    << name << " is taken twice inside " << o.widget->objectName().toStdString();
        }
    }
}

// Alt+L, shown beside "All List", opens the Units List, typed as a person types it.
TEST_F(ReachableCommands, AltLOpensTheUnitsList) {
    int opened = 0;
    frame->Units().runUnitsListDialog = [&](talvo::CAllListDialog&) {
        ++opened;
        return 0;
    };
    QTabWidget* tabs = frame->Panes()->tabView()->tabs();
    tabs->setCurrentIndex(2);
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    QTest::keyClick(frame.get(), Qt::Key_L, Qt::AltModifier);
    QApplication::processEvents();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(tabs->currentIndex(), 2) << "Alt+L chose a tab instead";
}

}  // namespace
