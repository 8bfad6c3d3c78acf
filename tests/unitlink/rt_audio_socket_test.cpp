/*
 * Drives the audio socket through its audio thread over loopback datagrams. Tests post connect,
 * reconnect, disconnect or stop requests to the thread and poll the socket for the outcome, since
 * the work is done on that thread. A UDP peer plays the unit: it sends frames to the socket's
 * local port and receives the keep-alives. The fake host records what the audio side reports,
 * under a mutex. Sockets are started and the host is set before the thread runs, and the thread
 * stops before the host is withdrawn; one test without the fixture shows what a missing socket
 * startup does.
 */
#include "unitlink/rt_audio_socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "platform/net.h"
#include "support/udp_peer.h"
#include "unitlink/rt_audio_thread.h"
#include "unitlink/unit_link_services.h"

using talvo::test::UdpPeer;
using Bytes = std::vector<uint8_t>;

namespace {

// Polls (the audio thread does the work) until cond holds or 3 s have passed.
bool waitFor(const std::function<bool()>& cond) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!cond() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Asked once more after the loop, so a change during the last sleep still counts. cond
    // therefore runs at least twice and has to stay true once it holds.
    return cond();
}

// An 8-byte header and 640 samples, 1288 bytes in all, low bytes first: rate 16000 (0x3E80) goes
// out as 80 3E, sample -1234 (0xFB2E) as 2E FB.
Bytes pcmFrame(int16_t value, uint16_t rate) {
    Bytes f = {0x36, 0x67, static_cast<uint8_t>(rate), static_cast<uint8_t>(rate >> 8), 0, 0, 0, 0};
    for (int i = 0; i < 640; ++i) {
        f.push_back(static_cast<uint8_t>(value));
        f.push_back(static_cast<uint8_t>(value >> 8));
    }
    return f;
}

const Bytes kKeepAlive = {0x55, 0xAA};

// The application side; audio threads call it.
struct FakeHost : talvo::IUnitLinkHost {
    // Guards the lists below; a test takes it too when it reads them while the audio thread is
    // running.
    std::mutex m;
    std::vector<std::pair<int, int>> rates;
    std::vector<QString> dialogs, socketErrors, traces;
    void SetRealTimeRate(int unit, int rate) override {
        std::lock_guard g(m);
        rates.push_back({unit, rate});
    }
    int ErrorDialog(const QString& text, BoxClosed closed = {}) override {
        std::lock_guard g(m);
        dialogs.push_back(text);
        // The box counts as closed at once, so the caller goes on without a user. closed runs with
        // m held, so it must not call back into this host.
        if (closed) closed();
        return -1;
    }
    int SocketErrorCode(int code, const QString& context, BoxClosed closed = {}) override {
        std::lock_guard g(m);
        socketErrors.push_back(QString::number(code) + " " + context);
        if (closed) closed();
        return -1;
    }
    void TraceLevelMessage(int level, const QString& line) override {
        std::lock_guard g(m);
        traces.push_back(QString::number(level) + " " + line);
    }
};

class RTAudioLinkTest : public testing::Test {
protected:
    void SetUp() override {
        init.Startup();
        talvo::SetUnitLinkHost(&host);
        // If the thread does not start, the test body is skipped, but TearDown still runs.
        ASSERT_TRUE(thread.StartThread());
    }
    void TearDown() override {
        // The thread reports to the host, so it has to be stopped while the host is still set.
        thread.StopThread(3000);
        talvo::SetUnitLinkHost(nullptr);
    }
    // A UDP connect needs no answer from the other side, so this returns true even for a port
    // where nobody listens; RefusedKeepAliveClosesTheLink builds on that.
    bool connect(uint16_t port, int unit = 3) {
        const RTAudioTarget target{unit, port, QStringLiteral("127.0.0.1")};
        thread.PostConnect(&target);
        return waitFor([&] { return socket().IsConnected(); });
    }
    CMyRTAudioSocket& socket() { return thread.Socket(); }

    CMySocketInit init;
    FakeHost host;
    UdpPeer unit;
    CRTAudioThead thread;
};

}  // namespace

TEST_F(RTAudioLinkTest, KeepAlivesGoOnlyWhileConnectedAndListening) {
    ASSERT_TRUE(connect(unit.port()));
    EXPECT_EQ(socket().GetPeriod(), 1000);
    EXPECT_TRUE(socket().IsRunning());
    // The ticks below are the test's own: the socket's timer ticks on the clock's one-second grid,
    // so its first tick may fall anywhere in the test. Started again with an hour's interval, it
    // runs without ticking here.
    socket().CSharedTimer::Stop();
    socket().SetInterval(3600 * 1000);
    socket().CSharedTimer::Start();

    socket().OnTimer();  // a timer tick while nobody listens sends nothing
    // Starts as true, so that the false expected below must come from receive.
    bool got = true;
    unit.receive(150, &got);
    EXPECT_FALSE(got);

    socket().SetListening(true);  // at once, from the socket's own port
    uint16_t from = 0;
    EXPECT_EQ(unit.receive(2000, &got, &from), kKeepAlive);
    EXPECT_EQ(from, socket().GetLocalPort());
    socket().OnTimer();
    EXPECT_EQ(unit.receive(2000, &got), kKeepAlive);

    thread.PostDisconnect();
    // The disconnect is only posted; a tick before it is carried out could still send a
    // keep-alive.
    ASSERT_TRUE(waitFor([&] { return !socket().IsConnected(); }));
    socket().OnTimer();
    unit.receive(150, &got);
    EXPECT_FALSE(got);
    EXPECT_TRUE(socket().IsRunning());  // the timer runs on through a disconnect
    // One from SetListening and one from the tick after it; the ticks before listening and after
    // the disconnect add none.
    EXPECT_EQ(socket().GetKeepAlivesSent(), 2);
}

TEST_F(RTAudioLinkTest, AudioReachesTheRingAndSurvivesAReconnect) {
    ASSERT_TRUE(connect(unit.port()));
    ASSERT_TRUE(
        unit.sendTo(static_cast<uint16_t>(socket().GetLocalPort()), pcmFrame(-1234, 16000)));
    // 640 samples of 2 bytes; the 8 header bytes do not go into the ring.
    ASSERT_TRUE(waitFor([&] { return socket().GetBufferedBytes() == 1280; }));
    EXPECT_EQ(socket().GetSampleRate(), 16000);
    {
        std::lock_guard g(host.m);
        EXPECT_EQ(host.rates, (std::vector<std::pair<int, int>>{{3, 16000}}));
    }
    // A stranger's datagrams are not heard.
    UdpPeer stranger;
    // Had this frame been stored, the ring would hold 2560 bytes instead of the 1280 expected
    // after the reconnect.
    stranger.sendTo(static_cast<uint16_t>(socket().GetLocalPort()), pcmFrame(1, 8000));

    const RTAudioTarget target{3, unit.port(), QStringLiteral("127.0.0.1")};
    thread.PostReconnect(&target);
    ASSERT_TRUE(waitFor([&] { return socket().IsConnected(); }));
    EXPECT_EQ(socket().GetBufferedBytes(), 1280);
    int16_t samples[640];
    EXPECT_EQ(socket().ReadAudio(0, reinterpret_cast<uint8_t*>(samples), 1280), 1280);
    // The first and last samples together show that no header bytes lead the data and that its end
    // is not cut off.
    EXPECT_EQ(samples[0], -1234);
    EXPECT_EQ(samples[639], -1234);

    socket().ResetBuffer();
    EXPECT_EQ(socket().GetBufferedBytes(), 0);
    thread.PostStop();
    EXPECT_TRUE(thread.Join(3000));
    EXPECT_FALSE(socket().IsConnected());
}

TEST_F(RTAudioLinkTest, RefusedKeepAliveClosesTheLink) {
    uint16_t deadPort;
    {
        // Binding a peer and closing it again yields a port that nobody listens on. The first
        // keep-alive sent there is refused, and the link has to close without an error report to
        // the host.
        UdpPeer gone;
        deadPort = gone.port();
    }
    ASSERT_TRUE(connect(deadPort));
    socket().SetListening(true);
    EXPECT_TRUE(waitFor([&] { return !socket().IsConnected(); }));
    std::lock_guard g(host.m);
    EXPECT_TRUE(host.socketErrors.empty());
}

TEST_F(RTAudioLinkTest, ConnectFailuresAreReportedAndLeaveItClosed) {
    const RTAudioTarget bad{1, 1007, QStringLiteral("no-such-host.invalid")};
    thread.PostConnect(&bad);
    thread.PostConnect(nullptr);  // no target: nothing to do
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard g(host.m);
        return !host.socketErrors.empty();
    }));
    EXPECT_FALSE(socket().IsConnected());
    {
        std::lock_guard g(host.m);
        EXPECT_EQ(host.socketErrors,
                  std::vector<QString>{
                      "10022 no-such-host.invalid: Connect RTAudioSocket/Invalid Host Address"});
    }
}

TEST(RTAudioSocket, NothingIsCreatedBeforeSocketsStart) {
    FakeHost host;
    talvo::SetUnitLinkHost(&host);
    // Declared before the socket, so it outlives the socket that holds its target.
    talvo::MessageReceiver owner;
    CMyRTAudioSocket socket(owner.target());
    UdpPeer unit;
    EXPECT_FALSE(socket.Connect(1, "127.0.0.1", unit.port()));
    EXPECT_EQ(socket.GetLocalPort(), 0);
    EXPECT_FALSE(socket.IsRunning());
    talvo::SetUnitLinkHost(nullptr);
    ASSERT_EQ(host.dialogs.size(), 1u);
    EXPECT_TRUE(host.dialogs[0].endsWith("Windows sockets initialization failed."));
}

// Random datagrams on the audio port, most of them frame-shaped: the link stays up, its ring
// inside its bounds, and reads from another thread go on meanwhile.
TEST_F(RTAudioLinkTest, RandomDatagramsLeaveTheLinkConsistent) {
    ASSERT_TRUE(connect(unit.port()));
    const auto port = static_cast<uint16_t>(socket().GetLocalPort());
    std::atomic<bool> stop{false};
    // No ASSERT stands between here and the join: returning early would destroy a joinable thread
    // and end the process.
    std::thread reader([&] {
        std::vector<uint8_t> out(4000);
        while (!stop) {
            // Each read is expected to give the full 1000 bytes, even at the start when the ring
            // is empty.
            EXPECT_EQ(socket().ReadAudio(0, out.data(), 1000), 1000);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // The fixed seed gives the same datagrams on every run.
    std::mt19937 rng(7);
    const uint16_t codings[] = {0, 1, 4, 9};
    for (int i = 0; i < 400; ++i) {
        // 1288 is one pcmFrame and 2576 twice that; 1 and 0 are too short for a header.
        const size_t sizes[] = {35, 70, 296, 592, 1288, 2576, 100, 1, 0, 1400};
        Bytes d(sizes[rng() % 10]);
        for (auto& b : d) b = static_cast<uint8_t>(rng());
        // The size check keeps the header writes inside d. Bytes 6 and 7 and the payload stay
        // random.
        if (d.size() >= 8 && rng() % 2) {
            d[0] = 0x36;
            d[1] = 0x67;
            d[2] = 0x40;  // 8000 Hz
            d[3] = 0x1F;
            d[4] = static_cast<uint8_t>(codings[rng() % 4]);
            d[5] = 0;
        }
        unit.sendTo(port, d.data(), d.size());
        if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A last good frame shows that everything before it has been walked (sent again while the
    // small receive buffer may still be full of the burst).
    EXPECT_TRUE(waitFor([&] {
        // The headers written above carry 8000 Hz, so a rate of 44100 shows that this frame was
        // reached.
        unit.sendTo(port, pcmFrame(77, 44100));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return socket().GetSampleRate() == 44100;
    }));
    stop = true;
    reader.join();
    EXPECT_TRUE(socket().IsConnected());
    EXPECT_LE(socket().GetBufferedBytes(), CRTAudioRing::kSize);
}
