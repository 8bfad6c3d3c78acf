/*
 * Drives a traffic socket over loopback UDP against a peer that plays the unit, and records its
 * error reports in a fake host. Datagrams are noticed only while Qt events run: pumpUntil runs
 * them, the socket calls OnData with a length, and TestSocket then fetches the bytes with Receive.
 * Error reports go to the one host installed by the fixture, and the socket counts its box as
 * shown until the host calls the closed callback. Sockets are ready only while a started
 * CMySocketInit lives.
 */
#include "unitlink/my_trafic_socket.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTimer>

#include <functional>
#include <vector>

#include "platform/net.h"
#include "support/udp_peer.h"
#include "unitlink/unit_link_services.h"

using talvo::test::UdpPeer;

namespace {

// Runs the thread's events until cond holds or 3 s have passed.
bool pumpUntil(const std::function<bool()>& cond) {
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < 3000) {
        // WaitForMoreEvents could block for good if nothing arrived; this timer supplies an event
        // after 10 ms, so the condition and the time limit are checked again.
        QTimer wake;  // bounds the wait below
        wake.setSingleShot(true);
        wake.start(10);
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    // Asked once more, so a condition met in the last round still counts.
    return cond();
}

// Keeps notifications and received contents apart: lengths grows with each OnData call, data only
// when a datagram was really read.
class TestSocket : public CMyTraficSocket {
public:
    bool read = true;
    std::vector<int> lengths;
    std::vector<std::vector<uint8_t>> data;

protected:
    void OnData(int length) override {
        lengths.push_back(length);
        if (!read) return;
        long n = Receive(ReceiveBuffer(), static_cast<size_t>(GetBufferSize()));
        // Zero is a valid result and adds an empty entry; a negative one is an error and adds
        // nothing.
        if (n >= 0) data.emplace_back(ReceiveBuffer(), ReceiveBuffer() + n);
    }
};

// Plays both ways a box can behave: by default it is closed before the call returns, while with
// posting set the callback is kept for the test to run later.
struct FakeHost : talvo::IUnitLinkHost {
    std::vector<QString> dialogs, traces, socketErrors;
    std::function<void()> duringDialog;
    bool posting = false;  // as from a worker thread: the box is posted, closed later
    std::vector<BoxClosed> postedBoxes;
    int ErrorDialog(const QString& text, BoxClosed closed = {}) override {
        dialogs.push_back(text);
        return show(std::move(closed));
    }
    int SocketErrorCode(int code, const QString& context, BoxClosed closed = {}) override {
        socketErrors.push_back(QString::number(code) + " " + context);
        return show(std::move(closed));
    }
    int show(BoxClosed closed) {
        if (posting) {
            postedBoxes.push_back(std::move(closed));
            return -1;
        }
        // Runs before the closed callback, so errors raised in it arrive while the box still
        // counts as shown.
        if (duringDialog) duringDialog();
        if (closed) closed();
        return -1;
    }
    void TraceLevelMessage(int level, const QString& line) override {
        traces.push_back(QString::number(level) + " " + line);
    }
};

class SocketTest : public testing::Test {
protected:
    void SetUp() override {
        init.Startup();
        talvo::SetUnitLinkHost(&host);
    }
    // The host is a member of the fixture, so the global pointer is cleared before that object is
    // destroyed.
    void TearDown() override { talvo::SetUnitLinkHost(nullptr); }
    CMySocketInit init;
    FakeHost host;
    UdpPeer unit;
};

TEST_F(SocketTest, ReceiveBufferStartsAtTheMinimumAndGrowsToTheDatagramPlusOne) {
    TestSocket s;
    ASSERT_EQ(s.CreateAndConnect("127.0.0.1", unit.port()), 0);
    struct Step {
        size_t datagram;
        int bufferAfter;
    };
    // 100 bytes fit the minimum of 512. 600 do not, so the buffer becomes 601, which then holds
    // 601 bytes without growing again. The last step shows that a small datagram does not shrink
    // it.
    const Step steps[] = {{100, 512}, {600, 601}, {601, 601}, {50, 601}};
    for (const auto& step : steps) {
        std::vector<uint8_t> d(step.datagram, 0x5A);
        ASSERT_TRUE(unit.sendTo(s.LocalPort(), d));
        // Reading the count after sending is no race: the datagram is delivered only once
        // pumpUntil runs events.
        const size_t before = s.data.size();
        ASSERT_TRUE(pumpUntil([&] { return s.data.size() > before; }));
        EXPECT_EQ(s.lengths.back(), int(step.datagram));
        EXPECT_EQ(s.data.back(), d);
        EXPECT_EQ(s.GetBufferSize(), step.bufferAfter) << step.datagram;
    }
}

TEST_F(SocketTest, OnlyTheConnectedPeerIsHeardAndUnreadDatagramsAreDropped) {
    TestSocket s;
    ASSERT_EQ(s.CreateAndConnect("127.0.0.1", unit.port()), 0);
    UdpPeer stranger;
    const std::vector<uint8_t> fromStranger{1, 2, 3}, first{4, 5}, second{6, 7, 8};
    ASSERT_TRUE(stranger.sendTo(s.LocalPort(), fromStranger));
    s.read = false;  // leaves the first datagram unread: the base must drop it, not spin on it
    ASSERT_TRUE(unit.sendTo(s.LocalPort(), first));
    ASSERT_TRUE(pumpUntil([&] { return !s.lengths.empty(); }));
    s.read = true;
    ASSERT_TRUE(unit.sendTo(s.LocalPort(), second));
    ASSERT_TRUE(pumpUntil([&] { return !s.data.empty(); }));
    // The stranger's 3 bytes were sent first, so hearing them would give 3, 2, 3 here.
    EXPECT_EQ(s.lengths, (std::vector<int>{2, 3}));
    ASSERT_EQ(s.data.size(), 1u);
    EXPECT_EQ(s.data[0], second);
    // And the socket sends to the peer only.
    ASSERT_EQ(s.Send("hi", 2), 2);
    bool got = false;
    EXPECT_EQ(unit.receive(2000, &got), (std::vector<uint8_t>{'h', 'i'}));
}

TEST_F(SocketTest, EmptyDatagramIsDeliveredAsZeroBytesWithoutSpinning) {
    TestSocket s;
    ASSERT_EQ(s.CreateAndConnect("127.0.0.1", unit.port()), 0);
    ASSERT_TRUE(unit.sendTo(s.LocalPort(), nullptr, 0));
    ASSERT_TRUE(unit.sendTo(s.LocalPort(), std::vector<uint8_t>{9}));
    // The empty datagram counts as one entry. The one-byte datagram behind it shows that delivery
    // goes on after a zero length.
    ASSERT_TRUE(pumpUntil([&] { return s.data.size() >= 2; }));
    EXPECT_EQ(s.lengths, (std::vector<int>{0, 1}));
}

TEST_F(SocketTest, RefusedDatagramsComeBackAsConnectionReset) {
    TestSocket s;
    uint16_t deadPort;
    {
        // The peer lives just long enough to obtain a port number; once it is gone, nothing
        // listens there.
        UdpPeer gone;
        deadPort = gone.port();
    }
    ASSERT_EQ(s.CreateAndConnect("127.0.0.1", deadPort), 0);
    // The send itself succeeds, as UDP learns of the refusal later. It then arrives through
    // OnData, where Receive fails, so a length is recorded but no data.
    ASSERT_EQ(s.Send("x", 1), 1);
    ASSERT_TRUE(pumpUntil([&] { return !s.lengths.empty(); }));
    EXPECT_TRUE(s.data.empty());
    EXPECT_EQ(s.GetLastError(), talvo::WSAECONNRESET);
}

TEST_F(SocketTest, AnAddressThatDoesNotResolveIsAnInvalidConnect) {
    TestSocket s;
    CMyTraficSocket::OpenStep step = CMyTraficSocket::OpenStep::None;
    // The .invalid domain is reserved and never resolves. The step starts as None, so finding
    // Connect afterwards proves that the call reported it.
    EXPECT_EQ(s.CreateAndConnect("no-such-host.invalid", 1005, &step), talvo::WSAEINVAL);
    EXPECT_EQ(step, CMyTraficSocket::OpenStep::Connect);
    EXPECT_FALSE(s.IsOpen());
}

TEST_F(SocketTest, ErrorBoxesOfOneSocketAreNeverStacked) {
    TestSocket a, b;
    a.SetName("10.0.0.7");
    b.SetName("10.0.0.8");
    // While a's box is up (its dialog runs a message loop), a second error of a is dropped,
    // an error of another socket is not.
    bool nested = false;
    host.duringDialog = [&] {
        // The box of b enters this function again; without the flag the calls would nest without
        // end.
        if (nested) return;
        nested = true;
        a.ShowError("again");
        EXPECT_EQ(a.ReportSocketError(talvo::WSAECONNRESET, "again"), -1);
        b.ShowError("other");
    };
    a.ShowError("first");
    // Just "first" and "other": both nested reports of a were dropped before they reached the
    // host.
    ASSERT_EQ(host.dialogs.size(), 2u);
    EXPECT_TRUE(
        QRegularExpression("^Time: \\d\\d:\\d\\d  \\d{1,2}/\\d\\d/\\d{4}\n10\\.0\\.0\\.7: first$")
            .match(host.dialogs[0])
            .hasMatch())
        << host.dialogs[0].toStdString();
    EXPECT_TRUE(host.dialogs[1].endsWith("\n10.0.0.8: other"));
    EXPECT_TRUE(host.socketErrors.empty());
    host.duringDialog = nullptr;
    // Once closed, the next error shows again.
    a.ShowErrorId(103);
    ASSERT_EQ(host.dialogs.size(), 3u);
    EXPECT_TRUE(host.dialogs[2].endsWith("10.0.0.7: Windows sockets initialization failed."));
    EXPECT_EQ(a.ReportSocketError(talvo::WSAEINVAL, "Connect CmdSocket"), -1);
    ASSERT_EQ(host.socketErrors.size(), 1u);
    // The host gets the Winsock number for WSAEINVAL, 10022, and a context that starts with the
    // socket's name.
    EXPECT_EQ(host.socketErrors[0], "10022 10.0.0.7: Connect CmdSocket");
    a.TraceLevel(3, "Receive ERROR");
    EXPECT_EQ(host.traces.back(), "3 10.0.0.7: Receive ERROR");
}

// From a worker thread the box is posted and the call returns at once: the socket's box is up
// until the GUI thread closes it, even after the socket itself is gone.
TEST_F(SocketTest, PostedErrorBoxesOfOneSocketAreNeverStacked) {
    host.posting = true;
    auto a = std::make_unique<TestSocket>();
    for (int i = 0; i < 3; ++i) {
        a->ShowError("lost");
        a->ReportSocketError(talvo::WSAECONNRESET, "Receive");
    }
    // Six reports give one box, because both kinds of report share the same shown state.
    EXPECT_EQ(host.dialogs.size() + host.socketErrors.size(), 1u);
    EXPECT_TRUE(a->IsErrorBoxShown());
    ASSERT_EQ(host.postedBoxes.size(), 1u);
    host.postedBoxes[0]();
    EXPECT_FALSE(a->IsErrorBoxShown());
    a->ReportSocketError(talvo::WSAECONNRESET, "Receive");
    EXPECT_EQ(host.socketErrors.size(), 1u);
    ASSERT_EQ(host.postedBoxes.size(), 2u);
    // What the closed callback updates must outlive the socket, since it runs here after the
    // socket is destroyed.
    a.reset();
    host.postedBoxes[1]();  // closed after its socket is gone
}

// Uses no fixture, because SocketTest would already have started the sockets before the first
// check.
TEST(SocketStartup, SocketsAreReadyOnlyWhileStarted) {
    EXPECT_FALSE(CMyTraficSocket::IsWinsockReady());
    {
        CMySocketInit init;
        EXPECT_EQ(init.Startup(), 0);
        EXPECT_TRUE(CMyTraficSocket::IsWinsockReady());
    }
    EXPECT_FALSE(CMyTraficSocket::IsWinsockReady());
}

}  // namespace
