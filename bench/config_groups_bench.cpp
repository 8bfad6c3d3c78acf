// A unit that describes 20,000 pages, one number field each: how long logging in (description
// and every value read), Apply of everything and leaving take against the simulated unit.
// Each step prints wall time, this process's processor time (all threads) and the simulator's
// (another process) beside the load average.
//     build/release/bench/bench_config_groups [--gtest_filter=...]
#include <QElapsedTimer>

#include <sys/resource.h>

#include <cstdio>
#include <fstream>

#include "session_fixture.h"

using talvo::config::test::SessionTest;

namespace {

constexpr int kGroups = 20000;

double OwnCpuMs() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// utime + stime of another process, from /proc.
double ProcessCpuMs(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14) utime = std::stoull(f);
        if (i == 15) stime = std::stoull(f);
    }
    return (utime + stime) * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

class GroupsBench : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        std::ofstream out(env_.dir() + "/web/setup.dat", std::ios::trunc);
        out << "$CHANELS:4:2:1:2\n";
        for (int g = 0; g < kGroups; ++g)
            out << "$GROUP:1:FLAG:0:NAME:Page " << g << ":HELP:generated\n"
                << "$1:DIGIT:" << 1000 + 2 * (g % 4000) << ":2:NAME:Number:DEFAULT:5:0:9:HELP:\"\"\n";
        out << "$END\n";
    }

    struct Mark {
        qint64 wallMs;
        double ownMs, simMs;
    };
    Mark Now(const QElapsedTimer& t) { return {t.elapsed(), OwnCpuMs(), ProcessCpuMs(sim_.Pid())}; }
    static void Print(const char* step, const Mark& a, const Mark& b) {
        std::printf("  %-8s wall %6lld ms  cpu %6.0f ms  simulator cpu %6.0f ms\n", step,
                    static_cast<long long>(b.wallMs - a.wallMs), b.ownMs - a.ownMs,
                    b.simMs - a.simMs);
    }
};

TEST_F(GroupsBench, ConnectApplyExit) {
    StartUnit();
    QElapsedTimer t;
    t.start();
    const Mark start = Now(t);
    Login();
    const Mark connected = Now(t);
    ASSERT_EQ(sheet_->Entries().size(), static_cast<size_t>(kGroups + 2));
    sheet_->Apply(true);
    const Mark applied = Now(t);
    EXPECT_FALSE(sheet_->ApplyFailed()) << Boxes();
    sheet_->OnExit();
    dialogs_.DropSheet();
    const Mark left = Now(t);
    std::printf("groups %d, load average %s\n", kGroups, LoadAverage().c_str());
    Print("connect", start, connected);
    Print("apply", connected, applied);
    Print("exit", applied, left);
}

}  // namespace
