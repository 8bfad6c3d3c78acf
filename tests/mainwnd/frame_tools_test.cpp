// Channel commands, live listening and unit tools of the main frame, on fake unit links.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "frame_fakes.h"
#include "mainwnd/frame_messages.h"
#include "mainwnd/frame_panes.h"
#include "mainwnd/ftp_browser.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/playback_part.h"
#include "mainwnd/transfer_part.h"
#include "mainwnd/units_part.h"
#include "platform/wave.h"
#include "unitlink/unit_messages.h"

#include <QTabWidget>
#include "temp_profile.h"
#include "unitpanels/unit_bar.h"
#include "unitpanels/unit_panel_messages.h"

namespace {

// Runs the real main frame over a fake host and fake unit links, so that a test can send window
// messages or menu commands and check what the frame would have done outside. Commands to units
// land in the shared journal, program starts in started, and web addresses in opened. The two
// profiles stand for units 0 and 1, and links is indexed by the same numbers. Channel commands
// reach a unit only after monitor() has been called for it. commands() then both reads and empties
// the journal, so each check covers only what happened since the previous one.
class FrameToolsTest : public ::testing::Test {
protected:
    FrameToolsTest() : host(&journal) {
        FrameUnitProfile a, b;
        a.name = "North";
        a.address = "10.0.0.5";
        // The space and the "@" in the next two lines matter: the password has to survive as one
        // input line, and the "@" shows whether the login is encoded in an FTP address, where a
        // bare one would end the user name.
        a.password = "s3cret word";
        a.login = "ad@min";
        b.login = "op";
        b.name = "South";
        b.address = "10.0.0.6";
        host.profiles = {a, b};
        frame = std::make_unique<CMainFrame>(&host, [this](int unit) {
            auto l = std::make_unique<FakeUnitLink>(unit, &journal, &host);
            l->channels = 4;
            l->audioPort = 40123;
            // The raw pointer is kept before ownership passes to the frame, so a test can change a
            // link's firmware, ports or connection later. It is usable only while the frame keeps
            // that link.
            links.push_back(l.get());
            return l;
        });
        // EXPECT and not ASSERT, because gtest's fatal assertions return from the function and
        // cannot be used in a constructor.
        EXPECT_EQ(frame->OnCreate(), 0);
        frame->Units().startProgramForTest = [this](const QString& program, const QStringList& args,
                                                    const QByteArray& input) {
            started.push_back({program, args, input});
            return talvo::StartResult{true, 1, {}};
        };
        frame->Units().openUrlForTest = [this](const QString& url) {
            opened.push_back(url);
            return talvo::StartResult{true, 1, {}};
        };
    }
    void monitor(int unit) { frame->SendMessage(WM_UNIT_CONNECTSTATE, uint64_t(unit), 1); }
    // Keeps the journal's order but drops lines without one of these words, such as connects. The
    // whole journal is cleared, dropped lines too, which is why some tests call this only to
    // discard the lines of their set-up.
    std::vector<std::string> commands() {
        std::vector<std::string> out;
        for (const auto& line : journal)
            if (line.find("exam") != std::string::npos || line.find("listen") != std::string::npos ||
                line.find("record") != std::string::npos || line.find("state") != std::string::npos)
                out.push_back(line);
        journal.clear();
        return out;
    }
    // Packs the unit above bit 16 and the channel below it: uc(1, 2) is 65536 + 2 = 65538. A
    // channel outside 0..65535 would spill into the unit's bits.
    static uint64_t uc(int unit, int channel) { return (uint64_t(unit) << 16) | uint64_t(channel); }

    struct Started {
        QString program;
        QStringList args;
        QByteArray input;
    };
    TempProfile profile;
    // Declared before host, which receives its address in the constructor. Members are destroyed
    // in reverse order, so the frame goes first, while host, links and journal still exist.
    std::vector<std::string> journal;
    FakeFrameHost host;
    std::vector<FakeUnitLink*> links;
    std::unique_ptr<CMainFrame> frame;
    std::vector<Started> started;
    std::vector<QString> opened;
};

TEST_F(FrameToolsTest, ListeningSendsTheExamCommandByFirmware) {
    struct Case {
        int firmware;
        std::vector<std::string> expected;
    };
    // 258 and 259 lie on either side of the change in behaviour; 40123 is the audioPort that the
    // fixture gives each fake link.
    const Case cases[] = {
        // Newer units learn the target from keep-alives: port 0 and listening on.
        {259, {"unit 0: exam ch2 on port 0 code 0", "unit 0: listen on"}},
        // Older units, and units whose version is not known yet, are told the local port.
        {258, {"unit 0: exam ch2 on port 40123 code 0"}},
        {0, {"unit 0: exam ch2 on port 40123 code 0"}},
    };
    monitor(0);
    for (const Case& c : cases) {
        links[0]->firmware = c.firmware;
        journal.clear();
        frame->SendMessage(UM_CHANNEL_EXAMINE, uc(0, 2), 0);
        EXPECT_EQ(commands(), c.expected) << c.firmware;
        EXPECT_EQ(frame->Playback().PlayMode(), 3);
        EXPECT_EQ(frame->Units().GetUnitBar(0)->GetChannelListen(2), 1);
        // Each pass has to end with nothing live. Otherwise the next examine would first journal
        // the stop of the previous channel, and the expected lists would not match.
        frame->Playback().StopRealTimePlay();
        EXPECT_EQ(frame->Units().GetUnitBar(0)->GetChannelListen(2), 0) << c.firmware;
        commands();
    }
}

TEST_F(FrameToolsTest, ASecondChannelStopsTheFirstBeforeItStarts) {
    monitor(0);
    links[0]->firmware = 259;
    frame->SendMessage(UM_CHANNEL_EXAMINE, uc(0, 0), 0);
    commands();
    frame->SendMessage(UM_CHANNEL_EXAMINE, uc(0, 3), 0);
    // The order is the point here: both stop commands for channel 0 come before anything is sent
    // for channel 3.
    EXPECT_EQ(commands(), (std::vector<std::string>{"unit 0: listen off",
                                                    "unit 0: exam ch0 off port 0 code 0",
                                                    "unit 0: exam ch3 on port 0 code 0",
                                                    "unit 0: listen on"}));
    EXPECT_EQ(frame->Playback().LiveChannel(), 3);
    // Listening again to the listened channel (lParam: its listen state) only stops it.
    frame->SendMessage(UM_CHANNEL_EXAMINE, uc(0, 3), 1);
    EXPECT_EQ(commands(), (std::vector<std::string>{"unit 0: listen off",
                                                    "unit 0: exam ch3 off port 0 code 0"}));
}

// Play (and Play Status) on a live item replays it: the stop before the replay ends the unit's
// stream, so the channel is asked for again before the live source opens.
TEST_F(FrameToolsTest, PlayOnALiveItemRearmsListening) {
    monitor(0);
    links[0]->firmware = 259;
    frame->SendMessage(UM_CHANNEL_EXAMINE, uc(0, 2), 0);
    commands();
    for (const int command : {32888, 143}) {  // Play, the play status window's click
        frame->OnCommand(command);
        // Lets queued work run before the journal is read, so the comparison sees everything the
        // command caused.
        QCoreApplication::processEvents();
        EXPECT_EQ(commands(), (std::vector<std::string>{"unit 0: listen off",
                                                        "unit 0: exam ch2 off port 0 code 0",
                                                        "unit 0: exam ch2 on port 0 code 0",
                                                        "unit 0: listen on"}))
            << command;
        EXPECT_EQ(frame->Units().GetUnitBar(0)->GetChannelListen(2), 1) << command;
    }
    // A unit that lost its connection is not asked.
    links[0]->connected = false;
    frame->OnCommand(32888);
    QCoreApplication::processEvents();
    // Not even the stop pair "listen off" and "exam ch2 off" may appear: with the link down,
    // nothing at all is sent.
    EXPECT_TRUE(commands().empty());
}

TEST_F(FrameToolsTest, RecordAndWorkReachOnlyAMonitoredConnectedUnit) {
    frame->SendMessage(UM_CHANNEL_RECORD, uc(1, 1), 0);
    frame->SendMessage(UM_CHANNEL_WORKSTATE, uc(1, 1), 1);
    EXPECT_TRUE(commands().empty()) << "unit 1 is not monitored";
    monitor(1);
    links[1]->connected = false;
    frame->SendMessage(UM_CHANNEL_RECORD, uc(1, 1), 0);
    EXPECT_TRUE(commands().empty()) << "no connection yet";
    links[1]->connected = true;
    // lParam carries the present state, and the command sent is the opposite: 0 gives "record on"
    // and 1 gives "record off". Work state follows the same pattern, 0 giving "work" and 1 "idle".
    frame->SendMessage(UM_CHANNEL_RECORD, uc(1, 1), 0);
    frame->SendMessage(UM_CHANNEL_RECORD, uc(1, 1), 1);
    frame->SendMessage(UM_CHANNEL_WORKSTATE, uc(1, 2), 0);
    frame->SendMessage(UM_CHANNEL_WORKSTATE, uc(1, 2), 1);
    EXPECT_EQ(commands(), (std::vector<std::string>{"unit 1: record ch1 on", "unit 1: record ch1 off",
                                                    "unit 1: state ch2 work",
                                                    "unit 1: state ch2 idle"}));
}

TEST_F(FrameToolsTest, MenuCommandsActOnTheSelectedChannelOnly) {
    monitor(0);
    frame->SendMessage(UM_SELECT_UNIT, 0);  // the unit's tab, no channel yet
    // With only the unit selected this command has no channel to act on. The same number sent
    // after channel 1 is selected gives "record ch1 on".
    frame->OnCommand(32783);
    QCoreApplication::processEvents();
    EXPECT_TRUE(commands().empty());
    frame->SendMessage(UM_SELECT_CHANNEL, uc(0, 1));
    frame->OnCommand(32783);
    frame->OnCommand(32787);
    QCoreApplication::processEvents();
    EXPECT_EQ(commands(),
              (std::vector<std::string>{"unit 0: record ch1 on", "unit 0: state ch1 idle"}));
}

TEST_F(FrameToolsTest, ConfigurationProgramGetsAnArgumentVectorAndThePasswordOnStdin) {
    frame->Units().OnUnitSettings(0);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_TRUE(started[0].program.endsWith("/talvoConfig"));
    EXPECT_EQ(started[0].args, (QStringList{"/s", "/a", "10.0.0.5"}));
    EXPECT_TRUE(started[0].input.isEmpty());

    // This setting adds "/w", "/pt" and "-" to the arguments, while the password itself travels as
    // a line of input ending in a newline.
    host.values["AdminPassw"] = 1;
    frame->Units().OnUnitSettings(0);
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[1].args, (QStringList{"/s", "/a", "10.0.0.5", "/w", "/pt", "-"}));
    EXPECT_EQ(started[1].input, "s3cret word\n");
    // Searches for the part before the space, so the password is found even if it was split there
    // or joined to another argument.
    for (const QString& a : started[1].args) EXPECT_FALSE(a.contains("s3cret"));

    // Models with a web interface open their page instead.
    links[1]->model = 166;
    frame->Units().OnUnitSettings(1);
    EXPECT_EQ(started.size(), 2u);
    EXPECT_EQ(opened, (std::vector<QString>{"http://10.0.0.6"}));
}

TEST_F(FrameToolsTest, FailedStartIsShownAndProxyStartsOnce) {
    // Replaces the fixture's hook with one that records the start but reports failure; its third
    // value is the text expected at the head of the message box.
    frame->Units().startProgramForTest = [this](const QString& program, const QStringList& args,
                                                const QByteArray&) {
        started.push_back({program, args, {}});
        return talvo::StartResult{false, 0, "No such file"};
    };
    host.values["FTPSProxyPort"] = 7001;
    frame->SendMessage(UM_START_FTPS_PROXY);
    frame->SendMessage(UM_START_FTPS_PROXY);
    // One start for two messages, although that start failed: the second message neither tries
    // again nor shows a second box.
    ASSERT_EQ(started.size(), 1u);
    // "-l 7001" is a single argument with a space inside it, so the list has two elements, not
    // three.
    EXPECT_EQ(started[0].args, (QStringList{"-I", "-l 7001"}));
    ASSERT_EQ(host.boxes.size(), 1u);
    // The reason first, then what would not run.
    EXPECT_TRUE(host.boxes[0].startsWith("ERROR: No such file\nRun file: ")) << host.boxes[0].toStdString();
    EXPECT_TRUE(host.boxes[0].contains("Check specified file location"));
}

// A lost unit link sounds the alarm in monitor mode only; other states are silent.
TEST_F(FrameToolsTest, ALostLinkSoundsTheAlarmInMonitorMode) {
    std::vector<std::pair<int, int>> beeps;
    // The sink is global and writes to a local vector by reference. It has to be reset before the
    // test returns, or a later beep would write to a vector that no longer exists.
    talvo::SetBeepSink([&](int hz, int ms) { beeps.push_back({hz, ms}); });
    for (const int monitorMode : {0, 1}) {
        host.values[SettingKey::MonitorMode] = monitorMode;
        for (const int64_t state : {UNIT_STATE_CONNECTED, UNIT_STATE_CONNECTING, UNIT_STATE_LINK_LOST})
            frame->SendMessage(WM_UNIT_STATE, 0, state);
    }
    talvo::SetBeepSink({});
    // Six messages are sent, three states in each of two modes, and only the lost link in mode 1
    // beeps: 1000 Hz for 1000 ms.
    EXPECT_EQ(beeps, (std::vector<std::pair<int, int>>{{1000, 1000}}));
}

TEST(FrameToolsText, RemoteTimeShowsTheSpaceInItsUnit) {
    const QDateTime t(QDate(2026, 3, 4), QTime(5, 6));
    // The space is given in KB and divided by 1000 per step: 2500000 becomes 2.5 GB and 12345
    // becomes 12.3 MB. Exactly 1000 stays in KB, so the step up happens above that value. The day
    // has no leading zero, but the month has.
    EXPECT_EQ(RemoteTimeText(t, 2500000), "Remote: 4.03.2026 05:06  2.5 GB");
    EXPECT_EQ(RemoteTimeText(t, 1000), "Remote: 4.03.2026 05:06  1000.0 KB");
    EXPECT_EQ(RemoteTimeText(t, 12345), "Remote: 4.03.2026 05:06  12.3 MB");
    // Channels count from 0 and labels from "1"; from channel 32 on, letters are used, starting at
    // "A".
    EXPECT_EQ(LiveChannelLabel(32), "A");
    EXPECT_EQ(LiveChannelLabel(33), "B");
    EXPECT_EQ(LiveChannelLabel(0), "1");
}

// The unit bar's FTP and WWW items open the unit's storage and pages in the desktop: the ports
// the unit reported when they are not the usual ones, the user name encoded, never the password.
// The unit's web pages open in the desktop; its FTP storage opens in the browser's tab, and the
// desktop's address of it stays at hand in the browser's popup.
TEST_F(FrameToolsTest, UnitWebPagesOpenInTheDesktopAndFtpInTheBrowser) {
    monitor(0);
    ASSERT_FALSE(links.empty());
    links[0]->ftpPort = 2121;
    links[0]->webPort = 8080;
    EXPECT_EQ(frame->Units().UnitFtpAddress(0), "ftp://ad%40min@10.0.0.5:2121/");
    frame->SendMessage(UM_UNIT_WWW, 0, 0);
    EXPECT_EQ(frame->Units().UnitFtpAddress(1), "ftp://op@10.0.0.6/");
    // The language setting changes the page name from index.htm to indexr.htm for the addresses
    // opened after this point.
    host.values[SettingKey::Language] = 1;
    frame->SendMessage(UM_UNIT_WWW, 1, 0);
    // Port 21 is FTP's default and a web port of 0 names none, so both addresses are now built
    // without a port.
    links[0]->ftpPort = 21;
    links[0]->webPort = 0;
    EXPECT_EQ(frame->Units().UnitFtpAddress(0), "ftp://ad%40min@10.0.0.5/");
    frame->SendMessage(UM_UNIT_WWW, 0, 0);
    // No unit has this index, so four web messages in this test open only three pages.
    frame->SendMessage(UM_UNIT_WWW, uint64_t(-1), 0);
    EXPECT_EQ(opened, (std::vector<QString>{"http://10.0.0.5:8080/index.htm",
                                            "http://10.0.0.6/indexr.htm", "http://10.0.0.5/indexr.htm"}));
    frame->SendMessage(UM_UNIT_FTP, 2, 0);  // no such unit
    EXPECT_FALSE(frame->Transfers().FtpBrowser()->IsConnecting());
    frame->SendMessage(UM_UNIT_FTP, 1, 0);
    EXPECT_TRUE(frame->Transfers().FtpBrowser()->IsConnecting());
    EXPECT_EQ(frame->Panes()->tabView()->tabs()->currentIndex(), 1);
    // Still three: the FTP message went to the browser's tab and opened nothing in the desktop.
    EXPECT_TRUE(opened.size() == 3u);
    EXPECT_EQ(frame->Units().GetUnitFtpPort(0), 21);
    // An index below or past the two units yields the default port 21 instead of reading a link.
    EXPECT_EQ(frame->Units().GetUnitFtpPort(-1), 21);
    EXPECT_EQ(frame->Units().GetUnitFtpPort(2), 21);
}

}  // namespace
