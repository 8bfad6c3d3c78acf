// The unit link against the simulated unit: the command link's protocol, events, faults and the
// live audio of a listened channel. The frame's timers are stood in for by a driver that steps an
// injected clock 20 times faster than real time (time-outs of seconds take a fraction of a second)
// while the simulator answers in real time.

#include "unitlink/unit_connection.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <cstdio>
#include <fstream>

#include "link_fixture.h"
#include "support/unitsim_process.h"

using namespace talvo;
using namespace talvo::test;

namespace {

class SimLinkTest : public testing::Test {
protected:
    void SetUp() override {
        init.Startup();
        SetUnitLinkHost(&host);
    }
    void TearDown() override {
        // Destroyed while the host is still set, because closing the link may still use it.
        connection.reset();
        SetUnitLinkHost(nullptr);
    }

    void startSim(std::vector<std::string> extra) {
        ASSERT_TRUE(sim.Start(TALVO_SOURCE_DIR, extra));
        // The profile holds the ports the simulator reported and one fixed login. It is the only
        // profile, so unit 0 exists and unit 5 does not.
        UnitLinkProfile profile;
        profile.host = QString::fromStdString(sim.units[0].addr);
        profile.cmdPort = sim.units[0].cmd;
        profile.audioPort = sim.units[0].audio;
        profile.login = "admin";
        profile.password = "s3cret";
        host.profiles = {profile};
        connection = std::make_unique<CUnitConnection>();
    }

    // Timer 2 every 500 ms and timer 1 every 3 s of the injected clock, until cond holds or
    // `fakeMs` have passed.
    bool drive(const std::function<bool()>& cond, int64_t fakeMs = 60000) {
        // Each turn takes about 25 ms of real time and moves the clock by 500 ms, hence the factor
        // of 20. The default 60000 ms makes 120 turns, about 3 s. Messages are gathered before
        // cond is asked, so cond sees what has just arrived.
        for (int64_t t = 0; t < fakeMs; t += 500) {
            pumpFor(25);
            QCoreApplication::processEvents();
            gather();
            if (cond()) return true;
            // The clock moves before OnTick, so the tick already sees the new time when it judges
            // time-outs.
            clock.advance(500);
            ++ticks;
            connection->OnTick();
            // Six ticks of 500 ms make the 3 s of timer 1. ticks is a member, so the rhythm
            // carries on from one drive call to the next.
            if (ticks % 6 == 0) connection->Poll();
        }
        return cond();
    }
    // Adds the new messages to those of earlier turns, so count and seen look back over the whole
    // test, or to the last all.clear().
    void gather() {
        auto got = host.take();
        all.insert(all.end(), got.begin(), got.end());
    }
    // Compares the id and both parameters, while seen looks at the id alone.
    long count(const Posted& p) const { return std::count(all.begin(), all.end(), p); }
    bool seen(uint32_t id) const {
        return std::any_of(all.begin(), all.end(), [id](const Posted& p) { return p.id == id; });
    }
    CMyCmdSocket& link() { return connection->GetCmdSocket(); }
    bool linkComplete() {
        return link().IsVersionKnown() && link().IsTimeReceived() && link().IsAllInfoReceived() &&
               link().IsAllStatesReceived();
    }

    // The clock and its scope come first, so they are destroyed last, after the connection that
    // runs on this time.
    ManualClock clock{5000000};
    ScopedClock useClock{clock};
    CMySocketInit init;
    FakeLinkHost host;
    UnitSimProcess sim;
    std::unique_ptr<CUnitConnection> connection;
    std::vector<Posted> all;
    int64_t ticks = 0;
};

TEST_F(SimLinkTest, LoginUnitLearnsFirmwareStateAndCallRecords) {
    // These options come back as expected values below: firmware 300, ports 8080 and 2121, 4
    // channels.
    startSim({"--login", "admin", "--password", "s3cret", "--web-port", "8080", "--ftp-port",
              "2121", "--firmware", "300", "--channels", "4"});
    ASSERT_EQ(connection->Connect(0), 0);
    ASSERT_EQ(connection->SendCmd(), 0);
    ASSERT_TRUE(drive([&] { return linkComplete(); })) << "version " << link().IsVersionKnown();
    EXPECT_EQ(connection->GetFirmwareVersion(), 300);
    EXPECT_EQ(connection->GetWebPort(), 8080);
    EXPECT_EQ(connection->GetFtpPort(), 2121);
    EXPECT_EQ(connection->GetChannelCount(), 4);
    EXPECT_TRUE(connection->IsConnected());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(connection->GetUnitInfo()), 8), "SIMU0000");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(connection->GetChannelInfo(1) + 11)),
              "Line 2");
    EXPECT_EQ(connection->GetUnitModel(), 164);
    EXPECT_TRUE(connection->CanLimitBitrate());
    EXPECT_EQ(count({WM_UNIT_CONNECTSTATE, 0, 1}), 1);
    EXPECT_EQ(count({WM_UNIT_CHANNELINFO, 0, 3}), 1);
    EXPECT_TRUE(seen(WM_UNIT_STATUS));
    EXPECT_FALSE(seen(WM_UNIT_AUTHERROR));
    EXPECT_EQ(sim.Stats()["auth_ok"], 1);

    // A call on channel 2 reaches the log ring and the frame.
    ASSERT_EQ(sim.Control("call start 2 5551234").rfind("ok", 0), 0u);
    // The last value is 65537, with 1 in both the upper and the lower 16 bits.
    ASSERT_TRUE(drive([&] { return count({WM_UNIT_LOGRECORD, 0, (1 << 16) + 1}) == 1; }, 5000));
    uint8_t record[kUnitLogRecordSize];
    ASSERT_TRUE(connection->GetNextLogRecord(1, record));
    // The record has its type in byte 3, the channel counted from 1 in byte 5 and the caller's
    // number from byte 9.
    EXPECT_EQ(record[3], PACKET_LOG);
    EXPECT_EQ(record[5], 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record + 9), 7), "5551234");

    // Recording on: the unit acknowledges and reports the write flag.
    EXPECT_EQ(connection->SetChannelRecord(0, true), 0);
    // The shift drops the low byte, which holds the line state, and leaves the write flag.
    ASSERT_TRUE(drive([&] { return (connection->GetChannelState(0) >> 8) != 0; }, 5000));
    EXPECT_EQ(sim.Stats()["cmd_channelrecord"], 1);
}

TEST_F(SimLinkTest, ListenedChannelAudioFillsTheRingWhileKeepAlivesGo) {
    startSim({"--channels", "2"});
    ASSERT_EQ(connection->Connect(0), 0);
    ASSERT_EQ(connection->SendCmd(), 0);
    ASSERT_TRUE(drive([&] { return linkComplete(); }));
    ASSERT_TRUE(connection->HasAudioThread());
    // The audio thread connects by itself, so this is waited for before the local port is read.
    ASSERT_TRUE(drive([&] { return connection->IsAudioConnected(); }, 5000));
    EXPECT_NE(connection->GetAudioLocalPort(), 0);
    // Firmware above 258: port 0 in CHANNELEXAM, the unit learns where to send from keep-alives.
    EXPECT_EQ(connection->SetChannelExam(1, 0, true, 0), 0);
    connection->SetAudioListening(true);
    ASSERT_TRUE(drive([&] { return connection->GetAudioThread()->Socket().GetBufferedBytes() > 0; },
                      10000));
    EXPECT_EQ(connection->GetAudioSampleRate(), 8000);
    EXPECT_GE(sim.Stats()["keepalive_rx"], 1);
    std::vector<uint8_t> pcm(1280);
    connection->ReadAudio(0, pcm.data(), int64_t(pcm.size()));
    // Silence would be all zeros, so one other byte shows that real audio came through.
    EXPECT_TRUE(std::any_of(pcm.begin(), pcm.end(), [](uint8_t b) { return b != 0; }));
}

TEST_F(SimLinkTest, RefusedLoginIsReportedOnce) {
    startSim({"--refuse-login"});
    ASSERT_EQ(connection->Connect(0), 0);
    ASSERT_EQ(connection->SendCmd(), 0);
    ASSERT_TRUE(drive([&] { return seen(WM_UNIT_AUTHERROR); }, 20000));
    // Lets 10 more seconds of the clock pass, so that a second report would have time to show up
    // in the count.
    drive([] { return false; }, 10000);
    EXPECT_EQ(count({WM_UNIT_AUTHERROR, 0, 0}), 1);
    EXPECT_FALSE(connection->IsVersionKnown());
}

TEST_F(SimLinkTest, PowerLossLosesTheLinkAndItComesBackByItself) {
    startSim({"--login", "admin", "--password", "s3cret"});
    ASSERT_EQ(connection->Connect(0), 0);
    ASSERT_EQ(connection->SendCmd(), 0);
    ASSERT_TRUE(drive([&] { return linkComplete(); }));
    // Clears the messages of the first login, so front() is the first one after the power loss and
    // the CONNECTED count covers the new session alone.
    all.clear();
    ASSERT_EQ(sim.Control("power off").rfind("ok", 0), 0u);
    ASSERT_TRUE(drive([&] { return seen(WM_UNIT_STATE); }, 30000));
    EXPECT_EQ(all.front(), (Posted{WM_UNIT_STATE, 0, UNIT_STATE_LINK_LOST}));
    EXPECT_TRUE(seen(WM_UNIT_RECONNECT));
    EXPECT_TRUE(link().IsReconnecting());
    drive([] { return false; }, 20000);  // still off: it keeps trying
    EXPECT_TRUE(link().IsReconnecting());
    ASSERT_EQ(sim.Control("power on").rfind("ok", 0), 0u);
    ASSERT_TRUE(drive([&] { return count({WM_UNIT_STATE, 0, UNIT_STATE_CONNECTED}) == 1; }, 60000));
    EXPECT_FALSE(link().IsReconnecting());
    // After the new session it logs in again and gets the unit's state.
    ASSERT_TRUE(drive([&] { return linkComplete() && link().IsTimeReceived(); }));
    // The counter includes the first login, so 2 means one for each session.
    EXPECT_GE(sim.Stats()["auth_ok"], 2);
}

TEST_F(SimLinkTest, BusyUnitWarnsAndTheCommandStillGoesThrough) {
    startSim({"--channels", "2"});
    ASSERT_EQ(connection->Connect(0), 0);
    ASSERT_EQ(connection->SendCmd(), 0);
    ASSERT_TRUE(drive([&] { return linkComplete(); }));
    ASSERT_EQ(sim.Control("busy next 2").rfind("ok", 0), 0u);
    EXPECT_EQ(connection->SetChannelState(1, false), 0);
    ASSERT_TRUE(
        drive([&] { return link().IsIdle() && sim.Stats()["cmd_setchannelstate"] >= 1; }, 10000));
    // The frame is warned once, even if the unit answers busy more than once.
    EXPECT_EQ(count({WM_UNIT_BUSY, 0, 0}), 1);
    EXPECT_GE(sim.Stats()["busy_tx"], 1);
    ASSERT_TRUE(drive([&] { return (connection->GetChannelState(1) & 0xFF) == 3; }, 5000));
}

TEST_F(SimLinkTest, LossyLinkStillComesUp) {
    startSim({"--drop", "0.3", "--bad-crc", "0.1", "--seed", "7"});
    ASSERT_EQ(connection->Connect(0), 0);
    ASSERT_EQ(connection->SendCmd(), 0);
    // Twice the usual limit, 240 turns or about 6 s of real time, because lost and damaged frames
    // cost repeats. The flags printed on failure show which part of the login is missing.
    ASSERT_TRUE(drive([&] { return linkComplete(); }, 120000))
        << link().IsVersionKnown() << link().IsTimeReceived() << link().IsAllInfoReceived()
        << link().IsAllStatesReceived() << " reconnecting " << link().IsReconnecting() << " "
        << sim.Control("stats").substr(0, 400);
    EXPECT_TRUE(connection->IsConnected());
}

TEST_F(SimLinkTest, ReconnectingReusesOneAudioThreadAndDestroyingDisconnectsOnce) {
    startSim({});
    ASSERT_EQ(connection->Connect(0), 0);
    // Kept to compare after the second Connect, which must reuse this thread rather than start
    // another.
    CRTAudioThead* thread = connection->GetAudioThread();
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(drive([&] { return connection->IsAudioConnected(); }, 5000));
    connection->Disconnect();
    ASSERT_TRUE(drive([&] { return !connection->IsAudioConnected(); }, 5000));
    ASSERT_EQ(connection->Connect(0), 0);
    EXPECT_EQ(connection->GetAudioThread(), thread);
    ASSERT_TRUE(drive([&] { return connection->IsAudioConnected(); }, 5000));
    // The command link gets its session only now, so that destroying the connection has one to
    // end.
    ASSERT_EQ(connection->SendCmd(), 0);
    ASSERT_TRUE(drive([&] { return connection->IsConnected(); }));
    // Taken after the earlier Disconnect, so whatever that one added is not counted below.
    const long before = sim.Stats()["cmd_disconnect"];
    connection.reset();
    // drive would call the connection, which is gone; pumping alone gives the simulator time to
    // count the disconnect.
    pumpFor(100);
    EXPECT_EQ(sim.Stats()["cmd_disconnect"], before + 1);
}

TEST_F(SimLinkTest, UnknownUnitDoesNotConnect) {
    startSim({});
    // There is a single profile, so index 5 has none; the call has to fail before an audio thread
    // is made.
    EXPECT_EQ(connection->Connect(5), -1);
    EXPECT_FALSE(connection->HasAudioThread());
}

}  // namespace
