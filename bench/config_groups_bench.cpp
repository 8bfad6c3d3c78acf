// A unit that describes 20,000 pages, one number field each: how long logging in (description
// and every value read), Apply of everything and leaving take against the simulated unit.
// Each step prints wall time, this process's processor time (all threads) and the simulator's
// (another process) beside the load average.
//     build/release/bench/bench_config_groups [--plain] [--gtest_filter=...]
// By default the simulator keeps its frame trace and reports every datagram, and the link's
// waits follow those reports (the tests' clock). --plain runs the simulator without either and
// the link waits on its socket as the program does (only the fixed pauses of connecting and
// leaving are skipped): compare it with bench_config_round_trip_floor --plain.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <fstream>

#include "bench/process_times.h"
#include "session_fixture.h"

using talvo::config::test::SessionTest;

namespace {

using bench::LoadAverage;
using bench::OwnCpuMs;
using bench::ProcessCpuMs;

constexpr int kGroups = 20000;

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

    // The simulator without trace and report; the link's waits block on its socket.
    void StartPlainUnit() {
        ASSERT_TRUE(sim_.Start({"/usr/bin/python3", TALVO_SOURCE_DIR "/tools/unitsim/configsim.py",
                                "--port", "0", "--http-port", "0", "--setup-dir",
                                env_.dir() + "/web", "--password", "pw"}));
        sim_.ReadLine();
        const std::string cmd = sim_.ReadLine();
        ASSERT_EQ(cmd.rfind("configsim port ", 0), 0u) << cmd;
        talvo::WriteProfileInt("talvoConfig", "UnitPort", std::stoi(cmd.substr(15)));
        talvo::WriteProfileInt("talvoConfig", "LocalPort", 0);
        clock_->Attach(nullptr, {});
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
    const bool plain = QCoreApplication::arguments().contains(QStringLiteral("--plain"));
    if (plain)
        StartPlainUnit();
    else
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
    std::printf("groups %d%s, load average %s\n", kGroups,
                plain ? " (plain: no trace, no report, waits on the socket)" : "",
                LoadAverage().c_str());
    Print("connect", start, connected);
    Print("apply", connected, applied);
    Print("exit", applied, left);
}

}  // namespace
