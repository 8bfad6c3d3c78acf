#pragma once

// What the flasher's tests share: the simulated flash driver (tools/unitsim/flashsim.py), a clock
// that runs the link's time-outs without sleeping, and small file helpers.

#include <poll.h>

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

namespace talvo::flasher::test {

// Calendar seconds advance by one for every idle wait in which no reply can still come, so
// time-outs take milliseconds. With the simulator attached, a wait counts as idle only once the
// simulator has dealt with every datagram the link sent and the link has read every reply: a
// slow machine delays the test, never the unit's answer.
class FakeClock : public FlasherClock {
public:
    int64_t NowSeconds() override { return now_; }
    void SleepMs(int) override {}
    void WaitReadable(int fd, int) override {
        if (!sim_ || !link_ || fd < 0) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, fd >= 0 ? 1 : 0, 40) <= 0) ++now_;
            return;
        }
        for (;;) {
            pollfd p[2] = {{fd, POLLIN, 0}, {sim_->OutputFd(), POLLIN, 0}};
            if (::poll(p, 1, 0) > 0) return;  // a reply is waiting
            ReadReports();
            const auto& socket = link_->Socket();
            if (handled_ >= socket.DatagramsSent() && replied_ <= socket.DatagramsReceived()) {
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
    void Attach(talvo::test::ChildProcess* sim, const CFlasherLink* link) {
        sim_ = sim;
        link_ = link;
    }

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

    int64_t now_ = 1000;
    talvo::test::ChildProcess* sim_ = nullptr;
    const CFlasherLink* link_ = nullptr;
    uint64_t handled_ = 0;
    uint64_t replied_ = 0;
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
