// Monitors many simulated units from one GUI thread, with the frame's timer periods (timer 1:
// first after 1 s, then every 3 s; timer 2: every 500 ms), and reports the GUI thread's CPU share
// and the datagrams per second its command sockets handle.
//
//   bench_unitlink [units=200] [seconds=30] [further simulator options...]
//
// e.g. "bench_unitlink 200 30 --time-period 0.1" makes every unit send ten time packets a second.
//
// The simulator (tools/unitsim) runs as a child process; its own CPU is not counted.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/unitsim_process.h"
#include "unitlink/unit_connection.h"
#include "unitlink/unit_link_services.h"
#include "unitlink/unit_messages.h"

namespace {

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double processCpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

class BenchHost : public talvo::IUnitLinkHost {
public:
    BenchHost() {
        window.setFallback([this](talvo::Message&) {
            ++notifications;
            return int64_t(0);
        });
    }
    bool GetUnitLinkProfile(int unit, talvo::UnitLinkProfile* out) override {
        if (unit < 0 || unit >= int(profiles.size())) return false;
        *out = profiles[size_t(unit)];
        return true;
    }
    talvo::MessageTarget MainWindow() override { return window.target(); }

    std::vector<talvo::UnitLinkProfile> profiles;
    talvo::MessageReceiver window;
    long notifications = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int units = argc > 1 ? std::atoi(argv[1]) : 200;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 30;

    std::vector<std::string> simOptions = {"--units", std::to_string(units), "--channels", "8"};
    for (int i = 3; i < argc; ++i) simOptions.push_back(argv[i]);
    talvo::test::UnitSimProcess sim;
    if (!sim.Start(TALVO_SOURCE_DIR, simOptions) || int(sim.units.size()) != units) {
        std::fprintf(stderr, "the simulator did not start\n");
        return 1;
    }
    CMySocketInit init;
    init.Startup();
    BenchHost host;
    talvo::SetUnitLinkHost(&host);
    for (const auto& u : sim.units) {
        talvo::UnitLinkProfile p;
        p.host = QString::fromStdString(u.addr);
        p.cmdPort = u.cmd;
        p.audioPort = u.audio;
        host.profiles.push_back(p);
    }

    std::vector<std::unique_ptr<CUnitConnection>> links;
    for (int i = 0; i < units; ++i) {
        links.push_back(std::make_unique<CUnitConnection>());
        if (links.back()->Connect(i) == 0) links.back()->SendCmd();
    }
    QTimer timer1, timer2;
    timer1.setInterval(1000);
    QObject::connect(&timer1, &QTimer::timeout, [&] {
        timer1.setInterval(3000);
        for (auto& l : links) l->Poll();
    });
    QObject::connect(&timer2, &QTimer::timeout, [&] {
        for (auto& l : links) l->OnTick();
    });
    timer1.start();
    timer2.start(500);

    auto complete = [&] {
        int n = 0;
        for (auto& l : links) {
            const CMyCmdSocket& s = l->GetCmdSocket();
            n += s.IsVersionKnown() && s.IsTimeReceived() && s.IsAllInfoReceived() &&
                 s.IsAllStatesReceived();
        }
        return n;
    };
    auto datagrams = [&] {
        uint64_t n = 0;
        for (auto& l : links) n += l->GetCmdSocket().GetDatagramsReceived();
        return n;
    };
    // Runs the event loop as the frame's thread does: blocked until something happens.
    auto runFor = [&](int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    };

    // Warm-up: every link up and its unit's state read.
    QElapsedTimer warm;
    warm.start();
    while (complete() < units && warm.elapsed() < 60000) runFor(200);
    const int up = complete();
    std::printf("links up: %d of %d after %.1f s\n", up, units, double(warm.elapsed()) / 1000);

    const double cpu0 = threadCpuSeconds(), proc0 = processCpuSeconds();
    const uint64_t dg0 = datagrams();
    QElapsedTimer wall;
    wall.start();
    runFor(seconds * 1000);
    const double elapsed = double(wall.elapsed()) / 1000;
    const double guiCpu = threadCpuSeconds() - cpu0;
    const double procCpu = processCpuSeconds() - proc0;
    const double rate = double(datagrams() - dg0) / elapsed;
    std::printf("units %d, %.1f s measured\n", units, elapsed);
    std::printf("GUI thread CPU: %.3f s = %.2f %% of one core\n", guiCpu, 100 * guiCpu / elapsed);
    std::printf("process CPU (all threads): %.2f %% of one core\n", 100 * procCpu / elapsed);
    std::printf("command datagrams handled: %.0f per second (%.1f us GUI CPU each)\n", rate,
                rate > 0 ? 1e6 * guiCpu / (rate * elapsed) : 0.0);
    std::printf("links still up at the end: %d\n", complete());

    timer1.stop();
    timer2.stop();
    links.clear();
    talvo::SetUnitLinkHost(nullptr);
    sim.Stop();
    return up == units ? 0 : 2;
}
