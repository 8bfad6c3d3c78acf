#pragma once

// What the flasher's tests share: the simulated flash driver (tools/unitsim/flashsim.py), a clock
// that runs the link's time-outs without sleeping, and small file helpers.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "flasher/flasher_link.h"
#include "support/child_process.h"
#include "support/sim_report_clock.h"

namespace talvo::flasher::test {

// The shared simulator-report clock, attached to a flasher link.
class FakeClock : public talvo::test::SimReportClock {
public:
    void Attach(talvo::test::ChildProcess* sim, const CFlasherLink* link) {
        SimReportClock::Attach(sim, [link] { return &link->Socket(); });
    }
};

// The simulator on a free port, its flash written to <dir>/flash.bin and every frame it took to
// <dir>/trace.txt.
class FlashSim {
public:
    explicit FlashSim(std::string dir) : dir_(std::move(dir)) {}

    // Starts it; the settings that reach it from a free local port. False when it did not start.
    bool Start(const std::vector<std::string>& options, FlasherSettings* settings) {
        std::vector<std::string> argv = {
            "/usr/bin/python3", TALVO_SOURCE_DIR "/tools/unitsim/flashsim.py",
            "--port",           "0",
            "--dump",           (std::filesystem::path(dir_) / "flash.bin").string(),
            "--trace",          (std::filesystem::path(dir_) / "trace.txt").string(),
            "--report"};
        argv.insert(argv.end(), options.begin(), options.end());
        // A fresh process: nothing left over from an earlier run's output.
        process_ = std::make_unique<talvo::test::ChildProcess>();
        if (!process_->Start(argv)) return false;
        const std::string line = process_->ReadLine();
        if (line.rfind("flashsim port ", 0) != 0) return false;
        settings->unitPort = static_cast<uint16_t>(std::stoi(line.substr(14)));
        settings->localPort = 0;
        return true;
    }
    void Stop() {
        if (process_) process_->Stop();
    }
    talvo::test::ChildProcess& Process() { return *process_; }

    // (code, sequence) of every frame the simulator took, texts left out.
    std::vector<std::pair<int, int>> TraceCodes() const {
        std::ifstream in(std::filesystem::path(dir_) / "trace.txt");
        std::vector<std::pair<int, int>> codes;
        int code, seq;
        long p1, p2;
        while (in >> code >> seq >> p1 >> p2)
            if (code != CFlasherLink::kText) codes.emplace_back(code, seq);
        return codes;
    }

private:
    std::string dir_;
    std::unique_ptr<talvo::test::ChildProcess> process_;
};

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline std::string Pattern(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + seed * 7 + (i >> 8)) & 0xFF);
    return s;
}

}  // namespace talvo::flasher::test
