#pragma once

// What the configuration link tests share: a clock that turns idle waits into seconds, and a host
// that records what the link shows.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/udp_cmd_link.h"
#include "support/sim_report_clock.h"

namespace talvo::config::test {

// Time-outs follow the simulator's reports, never the wall clock (attach it after starting the
// simulator with "--report").
using FakeClock = talvo::test::SimReportClock;

// A clock for a program that takes it over; *keep stays pointing at it for the Attach.
inline std::unique_ptr<FakeClock> TakeClock(FakeClock** keep) {
    auto clock = std::make_unique<FakeClock>();
    *keep = clock.get();
    return clock;
}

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
