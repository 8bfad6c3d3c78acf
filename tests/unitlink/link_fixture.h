#pragma once

// Shared helpers of the unit-link tests: a fake link host that records what the link posts and
// traces, and a fixture with a command socket connected to a loopback peer standing in for the
// unit, under an injected clock.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

#include "platform/messages.h"
#include "platform/sync.h"
#include "support/udp_peer.h"
#include "unitlink/cmd_frame.h"
#include "unitlink/my_cmd_socket.h"
#include "unitlink/unit_link_services.h"
#include "unitlink/unit_messages.h"

namespace talvo::test {

struct Posted {
    uint32_t id;
    uint64_t w;
    int64_t l;
    bool operator==(const Posted&) const = default;
};

inline void PrintTo(const Posted& p, std::ostream* os) {
    *os << "{WM_USER+0x" << std::hex << (p.id - WM_USER) << std::dec << ", " << p.w << ", " << p.l
        << "}";
}

// Waits for the thread's next event (at most 10 ms) and runs what is waiting; never spins.
inline void pumpOnce() {
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(10);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// Runs the thread's events until cond holds or timeoutMs (real time) passed.
inline bool pumpUntil(const std::function<bool()>& cond, int timeoutMs = 3000) {
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < timeoutMs) pumpOnce();
    return cond();
}

inline void pumpFor(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) pumpOnce();
}

class FakeLinkHost : public IUnitLinkHost {
public:
    FakeLinkHost() {
        window.setFallback([this](Message& m) {
            posted.push_back({m.id, m.wParam, m.lParam});
            return int64_t(0);
        });
    }
    void TraceLevelMessage(int level, const QString& line) override {
        traces.push_back(QString::number(level) + " " + line);
    }
    int ErrorDialog(const QString& text, BoxClosed closed = {}) override {
        dialogs.push_back(text);
        if (closed) closed();
        return -1;
    }
    int SocketErrorCode(int code, const QString& context, BoxClosed closed = {}) override {
        socketErrors.push_back(QString::number(code) + " " + context);
        if (closed) closed();
        return -1;
    }
    bool GetUnitLinkProfile(int unit, UnitLinkProfile* out) override {
        if (unit < 0 || unit >= int(profiles.size())) return false;
        *out = profiles[size_t(unit)];
        return true;
    }
    UnitLinkSettings GetLinkSettings() override { return settings; }
    MessageTarget MainWindow() override { return windowAlive ? window.target() : MessageTarget{}; }
    bool IsBusyWarningShown() override { return busyShown; }
    bool IsAuthWarningShown() override { return authShown; }

    // Messages posted so far (after running the queue), then forgotten.
    std::vector<Posted> take() {
        QCoreApplication::processEvents();
        auto out = std::move(posted);
        posted.clear();
        return out;
    }
    bool traced(const QString& text) const {
        for (const auto& t : traces)
            if (t.contains(text)) return true;
        return false;
    }

    MessageReceiver window;
    bool windowAlive = true;
    std::vector<Posted> posted;
    std::vector<QString> traces, dialogs, socketErrors;
    std::vector<UnitLinkProfile> profiles;
    UnitLinkSettings settings;
    bool busyShown = false, authShown = false;
};

inline std::vector<uint8_t> replyFrame(uint16_t sequence, uint16_t status, uint16_t param1 = 0,
                                       uint32_t param2 = 0) {
    return buildCmdRequest(sequence, status, param1, param2);
}

class LinkTest : public testing::Test {
protected:
    void SetUp() override {
        init.Startup();
        SetUnitLinkHost(&host);
    }
    void TearDown() override { SetUnitLinkHost(nullptr); }

    // Connects the socket to the peer (no protocol yet).
    void connect(const QString& login = "admin", const QString& password = "secret") {
        ASSERT_EQ(socket.Connect(0, "127.0.0.1", unit.port(), login, password), 0);
    }
    // The next request the unit got, decoded; fails the test when none came.
    CmdFrame request(int timeoutMs = 2000) {
        bool got = false;
        auto bytes = unit.receive(timeoutMs, &got);
        EXPECT_TRUE(got) << "no request reached the unit";
        if (!got) return {};
        EXPECT_TRUE(checkCmdFrameCrc(bytes.data(), bytes.size()));
        auto frame = decodeCmdFrame(bytes.data(), bytes.size());
        EXPECT_TRUE(frame.has_value());
        return frame.value_or(CmdFrame{});
    }
    std::vector<uint16_t> requestCodes() {
        std::vector<uint16_t> codes;
        for (;;) {
            bool got = false;
            auto bytes = unit.receive(0, &got);
            if (!got) return codes;
            auto f = decodeCmdFrame(bytes.data(), bytes.size());
            codes.push_back(f ? f->code : 0);
        }
    }
    void feed(const std::vector<uint8_t>& datagram) {
        socket.HandleDatagram(datagram.data(), int(datagram.size()));
    }
    // Starts the link and answers CONNECT; the immediate poll's CHECKVER is left outstanding.
    void bringUp(uint16_t connectParam1 = 4, uint32_t connectParam2 = 0x10000) {
        connect();
        ASSERT_EQ(socket.SendCmd(), 0);
        CmdFrame c = request();
        ASSERT_EQ(c.code, CMD_CONNECT);
        feed(replyFrame(c.sequence, CMD_STATUS_QUERY, connectParam1, connectParam2));
        ASSERT_EQ(socket.GetUnitState(), 1);
    }
    void advance(uint64_t ms) { clock.advance(ms); }

    ManualClock clock{1000000};
    ScopedClock useClock{clock};
    CMySocketInit init;
    FakeLinkHost host;
    UdpPeer unit;
    CMyCmdSocket socket;
};

}  // namespace talvo::test
