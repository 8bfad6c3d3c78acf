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
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/process_times.h"
#include "session_fixture.h"

using talvo::config::CConfigSheet;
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
    static void Print(const char* step, const Mark& a, const Mark& b, bool unit = true) {
        std::printf("  %-8s wall %6lld ms  cpu %6.0f ms", step,
                    static_cast<long long>(b.wallMs - a.wallMs), b.ownMs - a.ownMs);
        if (unit) std::printf("  simulator cpu %6.0f ms", b.simMs - a.simMs);
        std::printf("\n");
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

// Connect's own share: the same description made into the sheet's pages ("pages"), the sheet
// shown with its tree and first page ("shown"), without a unit (no field reads), then the sheet
// closed ("closed").
TEST_F(GroupsBench, DescriptionPagesAndTreeOnly) {
    std::istringstream password("pw\n");
    ASSERT_TRUE(app_.InitInstance({"/s", "/a", "127.0.0.1", "/w", "/pt", "-"}, password));
    std::ifstream in(env_.dir() + "/web/setup.dat");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    QElapsedTimer t;
    t.start();
    const Mark start = Now(t);
    auto sheet = std::make_unique<CConfigSheet>(app_);
    sheet->AddStartPages();
    app_.SetupParser().SetBuilder(sheet.get());
    app_.SetSetupPause([] {});
    app_.SetupParser().BeginLoad("setup.dat");
    for (const std::string& line : lines)
        if (!app_.ParseSetupLine(line)) break;
    app_.SetupParser().EndLoad();
    app_.SetupParser().SetBuilder(nullptr);
    const Mark parsed = Now(t);
    sheet->show();
    QCoreApplication::processEvents();
    const Mark shown = Now(t);
    ASSERT_EQ(sheet->Entries().size(), static_cast<size_t>(kGroups + 2));
    sheet.reset();
    const Mark closed = Now(t);
    std::printf("groups %d, no unit, load average %s\n", kGroups, LoadAverage().c_str());
    Print("pages", start, parsed, false);
    Print("shown", parsed, shown, false);
    Print("closed", shown, closed, false);
}

}  // namespace
