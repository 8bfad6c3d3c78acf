#pragma once

// What the configuration link tests share: a clock that turns idle waits into seconds, and a host
// that records what the link shows.

#include <poll.h>

#include <functional>
#include <string>
#include <vector>

#include "config/udp_cmd_link.h"

namespace talvo::config::test {

// Every idle wait of up to 50 ms without a datagram counts as one calendar second, so time-outs
// of several seconds pass in a fraction of one.
class FakeClock : public LinkClock {
public:
    int64_t NowSeconds() override { return now_; }
    void SleepMs(int ms) override { sleptMs_ += ms; }
    void WaitReadable(int fd, int ms) override {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, fd >= 0 ? 1 : 0, ms < 50 ? ms : 50) <= 0) ++now_;
    }
    int64_t sleptMs() const { return sleptMs_; }

private:
    int64_t now_ = 1'000'000;
    int64_t sleptMs_ = 0;
};

struct RecordingHost : ICmdLinkHost {
    std::vector<std::string> statuses;
    std::vector<std::string> errors;
    int beeps = 0;
    int pumps = 0;
    bool registered = true;
    // Runs inside every pump; returning true reports that the program quits.
    std::function<bool()> onPump;

    void ShowStatus(const std::string& text) override { statuses.push_back(text); }
    bool PumpStatusWindow() override {
        ++pumps;
        if (!registered) return true;
        return onPump ? onPump() : false;
    }
    void Beep() override { ++beeps; }
    void ShowErrorDialog(const std::string& text) override { errors.push_back(text); }
    bool SawStatus(const std::string& text) const {
        for (const auto& s : statuses)
            if (s == text) return true;
        return false;
    }
};

}  // namespace talvo::config::test
