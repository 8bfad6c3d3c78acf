#pragma once

// A link clock for tests against a simulator started with "--report": calendar seconds advance by
// one for every idle wait in which no reply can still come, so time-outs take milliseconds. A wait
// counts as idle only once the simulator has reported every datagram the link sent as dealt with
// and the link has read every reply: a slow machine delays the test, never the unit's answer.
// Without a simulator attached (a peer that never answers), every quiet 40 ms count as a second.

#include <poll.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/udp_socket.h"
#include "support/child_process.h"
#include "unitlink/udp_link_support.h"

namespace talvo::test {

class SimReportClock : public talvo::LinkClock {
public:
    // The socket of the link under test, looked up at each wait (links may be opened again).
    using SocketOf = std::function<const talvo::UdpSocket*()>;

    int64_t NowSeconds() override { return now_; }
    void SleepMs(int ms) override { sleptMs_ += ms; }
    void WaitReadable(int fd, int) override {
        const talvo::UdpSocket* socket = sim_ && socketOf_ ? socketOf_() : nullptr;
        if (!socket || fd < 0) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, fd >= 0 ? 1 : 0, 40) <= 0) ++now_;
            return;
        }
        for (;;) {
            pollfd p[2] = {{fd, POLLIN, 0}, {sim_->OutputFd(), POLLIN, 0}};
            if (::poll(p, 1, 0) > 0) return;  // a reply is waiting
            ReadReports();
            if (handled_ >= socket->DatagramsSent() && replied_ <= socket->DatagramsReceived()) {
                ++now_;
                return;
            }
            // Only a hang guard: a simulator that stopped answering fails the test by time-out.
            if (::poll(p, 2, 20000) <= 0) {
                ++now_;
                return;
            }
        }
    }
    // From here on, waits follow sim's reports about the datagrams of socketOf's socket.
    void Attach(ChildProcess* sim, SocketOf socketOf) {
        sim_ = sim;
        socketOf_ = std::move(socketOf);
        handled_ = replied_ = 0;
    }
    int64_t sleptMs() const { return sleptMs_; }

private:
    void ReadReports() {
        pollfd p{sim_->OutputFd(), POLLIN, 0};
        while (sim_->HasLine() || ::poll(&p, 1, 0) > 0) {
            const std::string line = sim_->ReadLine(1000);
            if (line.empty()) return;
            unsigned long long in = 0, out = 0;
            if (std::sscanf(line.c_str(), "handled %llu %llu", &in, &out) == 2) {
                handled_ = in;
                replied_ = out;
            }
        }
    }

    int64_t now_ = 1'000'000;
    int64_t sleptMs_ = 0;
    ChildProcess* sim_ = nullptr;
    SocketOf socketOf_;
    uint64_t handled_ = 0;
    uint64_t replied_ = 0;
};

}  // namespace talvo::test
