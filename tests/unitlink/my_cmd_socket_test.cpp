/*
 * Drives a command socket through its protocol by answering its requests by hand and checking what
 * it sends, posts and traces. In most tests requests travel over loopback UDP to the peer, while
 * replies go straight into HandleDatagram, so their effect is visible as soon as feed returns.
 * Time passes only when a test advances the injected clock, and resends happen only when it then
 * calls OnTick. Reading requests or taking posts consumes them, so tests discard leftovers before
 * the step they examine.
 */
#include "unitlink/my_cmd_socket.h"

#include <gtest/gtest.h>

#include <QTimer>

#include "link_fixture.h"

using namespace talvo;
using namespace talvo::test;

namespace {

using CmdLinkTest = LinkTest;

// The first sequenced command gets number 1 and each new one the next number, so CONNECT is 1 and
// CHECKVER is 2.
TEST_F(CmdLinkTest, ConnectAnsweredStartsPollingAndCheckverFillsVersionAndPorts) {
    connect();
    ASSERT_EQ(socket.SendCmd(), 0);
    CmdFrame c = request();
    EXPECT_EQ(c.code, CMD_CONNECT);
    EXPECT_EQ(c.sequence, 1);
    EXPECT_EQ(host.take(), (std::vector<Posted>{{WM_UNIT_STATE, 0, UNIT_STATE_CONNECTING}}));

    // Channel byte 0xFF is capped at 32; bit 15 is the model flag.
    feed(replyFrame(1, CMD_STATUS_QUERY, 0x80FF, 0x10000));
    EXPECT_EQ(socket.GetChannelCount(), 32);
    EXPECT_EQ(socket.GetModelNumber(), 0);
    EXPECT_TRUE(socket.GetModelFlag());
    EXPECT_TRUE(socket.IsBufferPresent());
    EXPECT_EQ(host.take(), (std::vector<Posted>{{WM_UNIT_CONNECTSTATE, 0, 1},
                                                {WM_UNIT_STATE, 0, UNIT_STATE_CONNECTED}}));
    // The poll run at once asks for the version.
    CmdFrame v = request();
    EXPECT_EQ(v.code, CMD_CHECKVER);
    EXPECT_EQ(v.sequence, 2);
    // Until the version reply arrives the ports read 80 and 21. The reply's param2 then supplies
    // the web port in its upper 16 bits and the FTP port in its lower 16.
    EXPECT_EQ(socket.GetWebPort(), 80);
    EXPECT_EQ(socket.GetFtpPort(), 21);
    feed(replyFrame(2, CMD_STATUS_QUERY, 261, (8080u << 16) | 2121u));
    EXPECT_TRUE(socket.IsVersionKnown());
    EXPECT_EQ(socket.GetFirmwareVersion(), 261);
    EXPECT_EQ(socket.GetWebPort(), 8080);
    EXPECT_EQ(socket.GetFtpPort(), 2121);
    EXPECT_TRUE(socket.IsIdle());

    // Polls now ask for what is missing, in the order states, time, information.
    socket.Poll();
    CmdFrame g = request();
    EXPECT_EQ(g.code, CMD_GETSTATUS);
    EXPECT_EQ(g.param1, CMD_SELECT_CHANNELS);
    // Status polls carry sequence 0 and do not occupy the place of the outstanding command, so
    // they can follow each other unanswered.
    EXPECT_EQ(g.sequence, 0);
}

// Here the reply takes the real path through the socket, so the thread's events must run before
// its effect shows.
TEST_F(CmdLinkTest, RepliesArriveThroughTheSocket) {
    connect();
    ASSERT_EQ(socket.SendCmd(), 0);
    CmdFrame c = request();
    ASSERT_TRUE(unit.sendTo(socket.LocalPort(), replyFrame(c.sequence, CMD_STATUS_QUERY, 4)));
    ASSERT_TRUE(pumpUntil([&] { return socket.GetUnitState() == 1; }));
    EXPECT_EQ(socket.GetChannelCount(), 4);
}

// A command is sent four times in all, once originally and three times on time-out. The fourth
// time-out posts LINK_LOST and starts a reconnect instead of a further resend.
TEST_F(CmdLinkTest, UnansweredCommandIsResentThenTheLinkIsLostAndReestablished) {
    bringUp();
    // CHECKVER has to be answered first, so that the command posted next becomes the outstanding
    // one.
    feed(replyFrame(request().sequence, CMD_STATUS_QUERY, 261));
    ASSERT_EQ(socket.PostCommand(CMD_FLASHBUFFER, 1, 0), 0);
    // This is 3, after CONNECT (1) and CHECKVER (2). The resends repeat it, and the reconnect's
    // CONNECT is a new command with number 4.
    const uint16_t seq = request().sequence;
    host.take();
    // Ticks inside the 2-second limit resend nothing.
    advance(1500);
    socket.OnTick();
    EXPECT_TRUE(requestCodes().empty());
    // Each time-out resends with the same sequence; the fourth gives the link up.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        advance(2000);
        socket.OnTick();
        CmdFrame again = request();
        EXPECT_EQ(again.code, CMD_FLASHBUFFER);
        EXPECT_EQ(again.sequence, seq);
        EXPECT_EQ(socket.GetAttempts(), attempt);
    }
    EXPECT_TRUE(host.take().empty());
    advance(2000);
    socket.OnTick();
    EXPECT_EQ(host.take(), (std::vector<Posted>{{WM_UNIT_STATE, 0, UNIT_STATE_LINK_LOST},
                                                {WM_UNIT_RECONNECT, 0, 0}}));
    EXPECT_TRUE(host.traced("Trying Reconnect"));
    EXPECT_TRUE(socket.IsReconnecting());
    CmdFrame reconnect = request();
    EXPECT_EQ(reconnect.code, CMD_CONNECT);
    EXPECT_EQ(reconnect.sequence, seq + 1);

    // While reconnecting the reply limit is 5 seconds and only every 5th poll runs.
    advance(4000);
    socket.OnTick();
    EXPECT_TRUE(requestCodes().empty());
    // 4000 + 1000 ms reaches the limit exactly, and that is enough for a resend.
    advance(1000);
    socket.OnTick();
    EXPECT_EQ(request().sequence, seq + 1);
    for (int i = 0; i < 4; ++i) socket.Poll();
    EXPECT_TRUE(requestCodes().empty());
    socket.Poll();
    EXPECT_EQ(requestCodes(), (std::vector<uint16_t>{CMD_GETSTATUS}));

    // The unit answers: the link is up again.
    feed(replyFrame(seq + 1, CMD_STATUS_QUERY, 4));
    EXPECT_FALSE(socket.IsReconnecting());
    EXPECT_EQ(socket.GetUnitState(), 1);
    EXPECT_EQ(host.take(), (std::vector<Posted>{{WM_UNIT_CONNECTSTATE, 0, 1},
                                                {WM_UNIT_STATE, 0, UNIT_STATE_CONNECTED}}));
}

// A power packet removes the usual three resends: the outstanding CHECKVER times out once and the
// link is given up at once.
TEST_F(CmdLinkTest, AfterDevicePowerTheFirstTimeoutLosesTheLink) {
    bringUp();
    request();  // CHECKVER
    host.take();
    const std::vector<uint8_t> power{0x40, 0x2B, 0x21, PACKET_DEVICE_POWER, 0, 0};
    feed(power);
    advance(2000);
    socket.OnTick();
    auto posted = host.take();
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted[0], (Posted{WM_UNIT_STATE, 0, UNIT_STATE_LINK_LOST}));
    EXPECT_EQ(socket.GetAttempts(), 0);  // the reconnect's CONNECT is a new command
    EXPECT_TRUE(socket.IsReconnecting());
}

// Silence is counted in polls, not in time; the clock stands still throughout. The seventh poll
// uses CHECKVER because it is a sequenced command, which a reply has to answer.
TEST_F(CmdLinkTest, SixSilentPollsMakeTheSeventhProbeWithCheckver) {
    bringUp();
    feed(replyFrame(request().sequence, CMD_STATUS_QUERY, 261));
    for (int poll = 1; poll <= 6; ++poll) {
        socket.Poll();
        EXPECT_EQ(requestCodes(), (std::vector<uint16_t>{CMD_GETSTATUS})) << poll;
    }
    socket.Poll();
    EXPECT_EQ(requestCodes(), (std::vector<uint16_t>{CMD_CHECKVER}));
    // A datagram from the unit restarts the count.
    feed(replyFrame(socket.GetSequence(), CMD_STATUS_QUERY, 261));
    for (int poll = 1; poll <= 6; ++poll) socket.Poll();
    EXPECT_EQ(requestCodes(), std::vector<uint16_t>(6, CMD_GETSTATUS));
}

TEST_F(CmdLinkTest, BusyKeepsTheCommandAndWarnsOnceUntilFourAcknowledgements) {
    bringUp();
    const uint16_t checkver = request().sequence;
    host.take();
    // BUSY counts whatever its sequence; the command goes again at the next tick.
    feed(replyFrame(uint16_t(checkver + 7), CMD_STATUS_BUSY));
    // BUSY ends the wait for a reply but does not drop the command, so the socket looks idle
    // although the next tick sends the same frame with the same sequence.
    EXPECT_TRUE(socket.IsIdle());
    EXPECT_FALSE(socket.IsCommandOutstanding());
    socket.OnTick();
    CmdFrame again = request();
    EXPECT_EQ(again.code, CMD_CHECKVER);
    EXPECT_EQ(again.sequence, checkver);
    EXPECT_EQ(host.take(), (std::vector<Posted>{{WM_UNIT_BUSY, 0, 0}}));

    // Another warning needs four acknowledgements in a row after the last BUSY.
    for (int acks : {3, 4}) {
        for (int i = 0; i < acks; ++i) {
            // The tick resends the command that the previous BUSY put back, so the first
            // acknowledgement of each round answers that resend and the others answer newly posted
            // commands.
            socket.OnTick();
            if (!socket.IsCommandOutstanding()) {
                ASSERT_EQ(socket.PostCommand(CMD_FLASHBUFFER, 1, 0), 0);
            }
            feed(replyFrame(socket.GetSequence(), CMD_STATUS_QUERY));
        }
        ASSERT_EQ(socket.PostCommand(CMD_FLASHBUFFER, 1, 0), 0);
        feed(replyFrame(socket.GetSequence(), CMD_STATUS_BUSY));
        // After three acknowledgements the BUSY stays quiet and the count starts again; the
        // following round reaches four, so its BUSY posts one warning.
        EXPECT_EQ(host.take().size(), acks == 4 ? 1u : 0u) << acks;
    }
}

// A BUSY that arrives while the warning is showing posts nothing and does not use up the one
// warning allowed, so the next BUSY after it closes still posts.
TEST_F(CmdLinkTest, BusyWarningWaitsWhileTheFrameShowsOne) {
    bringUp();
    const uint16_t seq = request().sequence;
    host.take();
    host.busyShown = true;
    feed(replyFrame(seq, CMD_STATUS_BUSY));
    EXPECT_TRUE(host.take().empty());
    host.busyShown = false;
    socket.OnTick();  // sent again, so the next BUSY answers it
    feed(replyFrame(seq, CMD_STATUS_BUSY));
    EXPECT_EQ(host.take(), (std::vector<Posted>{{WM_UNIT_BUSY, 0, 0}}));
}

// Which replies act on the outstanding command (sequence 5 here).
TEST_F(CmdLinkTest, ReplyMatchingBySequenceAndStatus) {
    struct Case {
        uint16_t sequence, status;
        bool completes;
    };
    // Sequence 0 is accepted for the two authentication statuses but not for QUERY. An unlisted
    // status such as 2 completes nothing, even with the matching sequence.
    const Case cases[] = {
        {5, CMD_STATUS_QUERY, true},    {4, CMD_STATUS_QUERY, false},
        {5, CMD_STATUS_UNKNOWN, true},  {4, CMD_STATUS_UNKNOWN, false},
        {0, CMD_STATUS_QUERY, false},   {5, CMD_STATUS_AUTHREQ, true},
        {0, CMD_STATUS_AUTHREQ, true},  {4, CMD_STATUS_AUTHREQ, false},
        {5, CMD_STATUS_AUTHERR, true},  {0, CMD_STATUS_AUTHERR, true},
        {6, CMD_STATUS_AUTHERR, false}, {5, 2, false},
    };
    for (const Case& c : cases) {
        // Each case gets its own socket, so numbering starts at 1 and no authentication state
        // carries over from the case before.
        CMyCmdSocket s;
        ASSERT_EQ(s.Connect(0, "127.0.0.1", unit.port(), "u", "p"), 0);
        for (int i = 0; i < 5; ++i) {
            ASSERT_EQ(s.PostCommand(CMD_FLASHBUFFER, 1, 0), 0);
            // The first four commands are answered and the fifth is left outstanding with sequence
            // 5.
            if (i < 4) {
                auto r = replyFrame(s.GetSequence(), CMD_STATUS_QUERY);
                s.HandleDatagram(r.data(), int(r.size()));
            }
        }
        ASSERT_EQ(s.GetSequence(), 5);
        auto r = replyFrame(c.sequence, c.status);
        s.HandleDatagram(r.data(), int(r.size()));
        EXPECT_EQ(!s.IsCommandOutstanding(), c.completes)
            << "sequence " << c.sequence << " status " << c.status;
        // The peer is shared by the cases, so their requests are discarded here before they pile
        // up.
        unit.drain();
    }
}

TEST_F(CmdLinkTest, BadCrcWhileAwaitingIsDroppedAndTheCommandResent) {
    bringUp();
    const uint16_t seq = request().sequence;
    auto bad = replyFrame(seq, CMD_STATUS_QUERY, 261);
    // Changes a byte after the checksum was computed, so the frame is wrong in nothing but its
    // content.
    bad[6] ^= 0x01;
    feed(bad);
    EXPECT_TRUE(host.traced("recv BADCRC"));
    EXPECT_TRUE(socket.IsCommandOutstanding());
    // A length field beyond the datagram counts as a bad CRC (and is never read past).
    auto shortened = replyFrame(seq, CMD_STATUS_QUERY, 261);
    shortened[4] = 200;
    feed(shortened);
    EXPECT_TRUE(socket.IsCommandOutstanding());
    advance(2000);
    socket.OnTick();
    // The dropped replies left the command untouched, so the time-out resends it under its old
    // number.
    EXPECT_EQ(request().sequence, seq);
}

TEST_F(CmdLinkTest, BadCrcIsDroppedWhenNoReplyIsAwaitedToo) {
    bringUp();
    feed(replyFrame(request().sequence, CMD_STATUS_QUERY, 261));
    host.take();
    for (uint16_t status : {CMD_STATUS_AUTHERR, CMD_STATUS_AUTHREQ}) {
        // With the current sequence these statuses would act even though nothing is awaited. The
        // checksum alone keeps them from sending AUTH or posting a warning.
        auto forged = replyFrame(socket.GetSequence(), status);
        forged[6] ^= 0x01;
        feed(forged);
    }
    EXPECT_TRUE(host.take().empty());
    EXPECT_TRUE(requestCodes().empty());
    EXPECT_TRUE(host.traced("recv BADCRC"));
}

// The loop uses up numbers 1 to 65535, so the next command gets 0. A QUERY reply with sequence 0
// completes it because 0 is now the number awaited, not because 0 matches everything.
TEST_F(CmdLinkTest, SequenceWrapsToZeroAndItsReplyStillMatches) {
    connect();
    for (int i = 0; i < 65535; ++i) {
        ASSERT_EQ(socket.PostCommand(CMD_FLASHBUFFER, 1, 0), 0);
        feed(replyFrame(socket.GetSequence(), CMD_STATUS_QUERY));
        // Discards the requests now and then to keep the peer's receive queue from filling; the
        // drain after the loop makes request() return the last command.
        if (i % 4096 == 0) unit.drain();
    }
    unit.drain();
    ASSERT_EQ(socket.GetSequence(), 65535);
    ASSERT_EQ(socket.PostCommand(CMD_FLASHBUFFER, 1, 0), 0);
    EXPECT_EQ(request().sequence, 0);
    feed(replyFrame(0, CMD_STATUS_QUERY));
    EXPECT_FALSE(socket.IsCommandOutstanding());
}

TEST_F(CmdLinkTest, AuthIsSentAfterAuthreqAndRefusalIsReportedOnce) {
    // The login has 25 characters, but its field holds 20, so the last five are cut and no
    // terminator follows.
    connect("a-login-of-twenty-five-ch", "");
    ASSERT_EQ(socket.SendCmd(), 0);
    feed(replyFrame(request().sequence, CMD_STATUS_QUERY, 4));
    const uint16_t checkver = request().sequence;
    host.take();
    // The unit turns the version query away for want of a login: AUTH goes out at once, and
    // the version is asked again by the next poll.
    feed(replyFrame(checkver, CMD_STATUS_AUTHREQ));
    CmdFrame auth = request();
    ASSERT_EQ(auth.code, CMD_AUTH);
    // AUTH is unsequenced, so it does not become the outstanding command and the next poll can
    // queue CHECKVER.
    EXPECT_EQ(auth.sequence, 0);
    ASSERT_EQ(auth.payloadLength, 40);
    EXPECT_EQ(std::string(auth.payload.begin(), auth.payload.begin() + 20), "a-login-of-twenty-fi");
    EXPECT_EQ(std::vector<uint8_t>(auth.payload.begin() + 20, auth.payload.end()),
              std::vector<uint8_t>(20, 0));
    // AUTHREQ has to clear this mark. If it stayed set, the version would count as already asked
    // for.
    EXPECT_FALSE(socket.IsVersionRequested());
    socket.Poll();
    EXPECT_EQ(request().code, CMD_CHECKVER);
    feed(replyFrame(socket.GetSequence(), CMD_STATUS_QUERY, 300));
    EXPECT_TRUE(socket.IsVersionKnown());

    // AUTHERR (also unsequenced) warns once per connection.
    feed(replyFrame(0, CMD_STATUS_AUTHERR));
    feed(replyFrame(0, CMD_STATUS_AUTHERR));
    EXPECT_EQ(host.take(), (std::vector<Posted>{{WM_UNIT_AUTHERROR, 0, 0}}));
    EXPECT_TRUE(host.traced("recv AUTHERR"));
}

// Authentication statuses count with the current sequence even when no reply is awaited.
TEST_F(CmdLinkTest, AuthStatusesWithTheCurrentSequenceActWhileNoReplyIsAwaited) {
    bringUp();
    const uint16_t checkver = request().sequence;
    // BUSY puts the version query back; AUTHREQ then turns it away for good and AUTH goes out.
    feed(replyFrame(checkver, CMD_STATUS_BUSY));
    feed(replyFrame(checkver, CMD_STATUS_AUTHREQ));
    EXPECT_EQ(request().code, CMD_AUTH);
    EXPECT_TRUE(socket.IsIdle());
    socket.OnTick();
    // After BUSY alone this tick would resend CHECKVER; the AUTHREQ removed it from the queue, so
    // nothing goes out.
    EXPECT_TRUE(requestCodes().empty());
    EXPECT_FALSE(socket.IsVersionRequested());

    // A refusal carrying the sequence of a command already answered is still reported.
    ASSERT_EQ(socket.PostCommand(CMD_FLASHBUFFER, 1, 0), 0);
    feed(replyFrame(socket.GetSequence(), CMD_STATUS_QUERY));
    host.take();
    feed(replyFrame(socket.GetSequence(), CMD_STATUS_AUTHERR));
    EXPECT_EQ(host.take(), (std::vector<Posted>{{WM_UNIT_AUTHERROR, 0, 0}}));
}

TEST_F(CmdLinkTest, CheckverIsMarkedRequestedOnlyWhenQueued) {
    connect();
    ASSERT_EQ(socket.SendCmd(), 0);
    const uint16_t connectSeq = request().sequence;
    // A poll while CONNECT is outstanding cannot queue CHECKVER and sends nothing.
    socket.Poll();
    EXPECT_TRUE(requestCodes().empty());
    // Were the mark set by the poll that could not queue anything, the poll run on CONNECT's
    // answer would skip the version.
    EXPECT_FALSE(socket.IsVersionRequested());
    // The unit answers every poll from now on (no idle polls), yet the version is asked.
    feed(replyFrame(connectSeq, CMD_STATUS_QUERY, 4));
    EXPECT_EQ(request().code, CMD_CHECKVER);
    EXPECT_TRUE(socket.IsVersionRequested());
}

TEST_F(CmdLinkTest, AVersionQueryLostWithTheLinkIsAskedAgainOnTheNewSession) {
    bringUp();
    EXPECT_EQ(request().code, CMD_CHECKVER);
    // Three resends and then the time-out that gives the link up, all with CHECKVER unanswered.
    for (int i = 0; i < 4; ++i) {
        advance(2000);
        socket.OnTick();
    }
    ASSERT_TRUE(socket.IsReconnecting());
    // Removes the resends and the reconnect's CONNECT, so the request read below is the one
    // triggered by the answer to CONNECT.
    unit.drain();
    feed(replyFrame(socket.GetSequence(), CMD_STATUS_QUERY, 4));
    EXPECT_EQ(request().code, CMD_CHECKVER);
}

TEST_F(CmdLinkTest, SyncTimeReplacesTheNextWatchdogPollOnce) {
    host.settings.bSyncEn = host.settings.bSyncStart = true;
    // A channel count of 0 lets a single state packet complete the channel states.
    bringUp(0);
    feed(replyFrame(request().sequence, CMD_STATUS_QUERY, 261));
    // Channel count 0: one state packet completes the states; then time and information.
    feed({0x40, 0x2B, 0x21, PACKET_CHANNEL_STATE, 0, 1, 1, 0});
    unit.drain();
    std::vector<uint8_t> time(22, 0);
    time[0] = 0x40, time[1] = 0x2B, time[2] = 0x21, time[3] = PACKET_TIME;
    // The offsets count from the end of the 6-byte packet header, so these are bytes 9 and 10 of
    // the datagram.
    time[6 + 3] = 1, time[6 + 4] = 1;
    feed(time);
    std::vector<uint8_t> info(46, 0);
    info[0] = 0x40, info[1] = 0x2B, info[2] = 0x21, info[3] = PACKET_INFO;
    feed(info);
    unit.drain();
    // States, time and information are all known now, so this poll has nothing left to ask for and
    // would send WDTRESET if no time sync were due.
    socket.Poll();
    CmdFrame sync = request();
    EXPECT_EQ(sync.code, CMD_SYNCTIME);
    EXPECT_EQ(sync.payloadLength, 16);
    // SYNCTIME was not answered in between, yet it is not repeated.
    socket.Poll();
    EXPECT_EQ(request().code, CMD_WDTRESET);
}

TEST_F(CmdLinkTest, ChannelCommandWaitsForTheOutstandingCommand) {
    bringUp();
    const uint16_t checkver = request().sequence;
    // The reply must come from a timer, because SetChannelRecord does not return until CHECKVER
    // completes. The timer and the socket are served by the events that run during that wait.
    QTimer::singleShot(50, [&] { unit.sendTo(socket.LocalPort(), replyFrame(checkver, 4, 261)); });
    EXPECT_EQ(socket.SetChannelRecord(3, true), 0);
    EXPECT_TRUE(socket.IsVersionKnown());  // the wait saw CHECKVER complete first
    CmdFrame record = request();
    EXPECT_EQ(record.code, CMD_CHANNELRECORD);
    EXPECT_EQ(record.param1, 1);
    EXPECT_EQ(record.param2, 3u);
    EXPECT_EQ(record.sequence, checkver + 1);
    // Channel examination packs channel, bitrate code and local port into param2.
    feed(replyFrame(record.sequence, CMD_STATUS_QUERY));
    EXPECT_EQ(socket.SetChannelExam(2, 40000, true, 5), 0);
    // Bitrate code 5 goes to bits 8 to 15 and port 40000 (0x9C40) to the upper half, giving
    // 0x9C400502. The unsigned literals keep the shift out of the sign bit.
    EXPECT_EQ(request().param2, (40000u << 16) | (5u << 8) | 2u);
}

TEST_F(CmdLinkTest, DisconnectSendsDisconnectAndReportsTheLinkDown) {
    bringUp();
    // Takes CHECKVER off the peer so that the next request read is DISCONNECT, which goes out
    // although CHECKVER is still unanswered.
    request();
    host.take();
    socket.Disconnect(true);
    EXPECT_EQ(request().code, CMD_DISCONNECT);
    EXPECT_EQ(host.take(), (std::vector<Posted>{{WM_UNIT_CONNECTSTATE, 0, 0}}));
    EXPECT_FALSE(socket.IsConnected());
    EXPECT_TRUE(socket.IsIdle());
    EXPECT_EQ(socket.PostCommand(CMD_FLASHBUFFER, 1, 0), -1);
}

TEST_F(CmdLinkTest, ConnectFailuresAreReported) {
    // Names under .invalid are reserved and do not resolve, so the failure does not depend on the
    // network.
    EXPECT_NE(socket.Connect(0, "no-such-host.invalid", 1005, "", ""), 0);
    ASSERT_EQ(host.socketErrors.size(), 1u);
    EXPECT_EQ(host.socketErrors[0],
              "10022 no-such-host.invalid: Connect CmdSocket/Invalid Host Address");
    EXPECT_FALSE(socket.IsConnected());
}

// Does not use the fixture, whose SetUp performs the startup that has to be absent here.
TEST(CmdLinkStartup, NoSocketWithoutTheSocketsStartup) {
    FakeLinkHost host;
    SetUnitLinkHost(&host);
    UdpPeer unit;
    {
        // The inner scope destroys the socket while the host is still registered.
        CMyCmdSocket socket;
        EXPECT_EQ(socket.Connect(0, "127.0.0.1", unit.port(), "", ""), -1);
        EXPECT_FALSE(socket.IsConnected());
    }
    SetUnitLinkHost(nullptr);
    ASSERT_EQ(host.dialogs.size(), 1u);
    EXPECT_TRUE(host.dialogs[0].endsWith("Windows sockets initialization failed."));
}

}  // namespace
