// The main window with 200 simulated units of 32 channels, all monitored: time to a usable
// window, resident memory, switching between unit tabs, which bars a scroll repaints, and the
// process's CPU while idle (monitor log off, then on) and with a call starting every second.
// Prints the figures and the load average, and fails when one misses its limit.
//   build/release/bench/bench_unitscale [UNITS (200)] [IDLE_SECONDS (10)]
// Runs offscreen unless QT_QPA_PLATFORM says otherwise; starts tools/unitsim itself.

#include <dirent.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "archive/total_log_record.h"
#include "bench/process_times.h"
#include "mainwnd/child_view.h"
#include "mainwnd/frame_host.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/trace_view.h"
#include "mainwnd/unit_bar_area.h"
#include "mainwnd/units_part.h"
#include "platform/registry.h"
#include "platform/setting_keys.h"
#include "support/temp_dir.h"
#include "support/unitsim_process.h"
#include "unitlink/my_trafic_socket.h"
#include "unitlink/unit_link_services.h"
#include "unitpanels/unit_bar.h"

namespace {

class BenchHost : public IFrameHost {
public:
    BenchHost(int units, const std::string& firstAddress) : m_units(units), m_first(firstAddress) {}
    QString GetAppTitle() override { return QStringLiteral("talvoView"); }
    std::vector<FrameUnitProfile> GetUnitProfiles() override {
        std::vector<FrameUnitProfile> out;
        // The simulator's own rule: unit i answers on the first address + i.
        const uint32_t base = ntohl(inet_addr(m_first.c_str()));
        for (int i = 0; i < m_units; ++i) {
            FrameUnitProfile p;
            p.name = QStringLiteral("Site %1").arg(i + 1);
            in_addr a{htonl(base + uint32_t(i))};
            p.address = QString::fromLatin1(inet_ntoa(a));
            p.description = QStringLiteral("Branch %1").arg(i + 1);
            p.startupMonitoring = true;
            out.push_back(p);
        }
        return out;
    }
    int GetSetting(std::string_view key) override {
        if (key == SettingKey::Trace || key == SettingKey::Tree || key == SettingKey::Panel1)
            return 1;
        if (key == SettingKey::TraceTypeLog) return traceLinks ? 1 : 0;
        if (key == SettingKey::RefreshLimit) return 1000;
        if (key == SettingKey::bSyncWarn) return 1;  // as the program starts: the status check runs
        return 0;
    }
    void SetSetting(std::string_view, int) override {}

    // "TCP/IP Monitor Log": every unit's traffic in the trace pane.
    bool traceLinks = false;
    void MessageBox(const QString& text, const QString&, uint32_t, std::function<void()> closed) override {
        std::fprintf(stderr, "box: %s\n", qPrintable(text));
        if (closed) closed();
    }

private:
    int m_units;
    std::string m_first;
};

long rssKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

double cpuSeconds() { return bench::OwnCpuMs() / 1e3; }

// This thread's processor time: the GUI thread's.
double guiSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// user + system ticks of each thread of this process, by thread id, with its name.
struct ThreadTicks {
    std::string name;
    unsigned long long ticks = 0;
};
std::map<int, ThreadTicks> threadTicks() {
    std::map<int, ThreadTicks> out;
    DIR* dir = ::opendir("/proc/self/task");
    if (!dir) return out;
    while (dirent* e = ::readdir(dir)) {
        const int tid = std::atoi(e->d_name);
        if (tid <= 0) continue;
        ThreadTicks t;
        if (bench::StatTicks("/proc/self/task/" + std::to_string(tid) + "/stat", t.ticks, &t.name))
            out[tid] = t;
    }
    ::closedir(dir);
    return out;
}

// Each thread's share of a core between two snapshots, the busiest first.
std::string threadShares(const std::map<int, ThreadTicks>& before,
                         const std::map<int, ThreadTicks>& after, double seconds) {
    std::vector<std::pair<double, std::string>> shares;
    const double tick = double(::sysconf(_SC_CLK_TCK));
    for (const auto& [tid, t] : after) {
        const auto it = before.find(tid);
        const unsigned long long used = t.ticks - (it != before.end() ? it->second.ticks : 0);
        if (used > 0) shares.push_back({100.0 * double(used) / tick / seconds, t.name});
    }
    std::sort(shares.rbegin(), shares.rend());
    std::string text;
    for (const auto& [percent, name] : shares) {
        char item[96];
        std::snprintf(item, sizeof item, "%s%s %.2f %%", text.empty() ? "" : ", ", name.c_str(),
                      percent);
        text += item;
    }
    return text.empty() ? "none" : text;
}

// The process's and the GUI thread's share of a core while run runs, and each thread's.
struct Share {
    double percent = 0, guiPercent = 0;
    std::string threads;
};
template <class Run>
Share measured(Run run) {
    const double cpu0 = cpuSeconds(), gui0 = guiSeconds();
    const auto threads0 = threadTicks();
    QElapsedTimer wall;
    wall.start();
    run();
    const double seconds = double(wall.elapsed()) / 1000.0;
    return {100.0 * (cpuSeconds() - cpu0) / seconds, 100.0 * (guiSeconds() - gui0) / seconds,
            threadShares(threads0, threadTicks(), seconds)};
}

void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The idle phase on its own, so that a profiler can count it alone:
//   valgrind --tool=callgrind --toggle-collect='*idlePhase*' bench_unitscale 200 10
[[gnu::noinline]] void idlePhase(int ms) {
    runFor(ms);
}

// Counts paint events of unit bars (and their buttons) by bar.
class PaintCounter : public QObject {
public:
    std::set<talvo::CUnitBar*> painted;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            for (QObject* w = o; w; w = w->parent())
                if (auto* bar = qobject_cast<talvo::CUnitBar*>(w)) {
                    painted.insert(bar);
                    break;
                }
        return false;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int units = argc > 1 ? std::atoi(argv[1]) : 200;
    const int idleSeconds = argc > 2 ? std::atoi(argv[2]) : 10;

    TempDir dir;
    ::setenv("TALVO_REGISTRY", dir.file("registry.dat").c_str(), 1);
    talvo::RegistryStore::reopenInstance();
    CMySocketInit sockets;
    if (sockets.Startup() != 0) return 2;

    // Every unit on its own address, all on the same two ports.
    talvo::test::UnitSimProcess sim;
    std::mt19937 random(std::random_device{}());
    bool started = false;
    for (int attempt = 0; attempt < 8 && !started; ++attempt) {
        const int port = 20000 + int(random() % 20000);
        started = sim.Start(TALVO_SOURCE_DIR,
                            {"--units", std::to_string(units), "--spread", "addr", "--channels",
                             "32", "--cmd-port", std::to_string(port), "--audio-port",
                             std::to_string(port + 1), "--control-port", "0"});
        if (started) {
            ::setenv("TALVO_UNIT_CMD_PORT", std::to_string(port).c_str(), 1);
            ::setenv("TALVO_UNIT_AUDIO_PORT", std::to_string(port + 1).c_str(), 1);
        } else {
            sim.Stop();
        }
    }
    if (!started) {
        std::fprintf(stderr, "the simulated units did not start\n");
        return 2;
    }

    BenchHost host(units, sim.units[0].addr);
    QElapsedTimer clock;
    clock.start();
    CMainFrame frame(&host);
    if (frame.OnCreate() != 0) return 2;
    frame.resize(1280, 860);
    frame.show();
    QCoreApplication::processEvents();
    const double startMs = double(clock.nsecsElapsed()) / 1e6;

    // All units monitored.
    QElapsedTimer connectClock;
    connectClock.start();
    auto monitored = [&] {
        int n = 0;
        for (int i = 0; i < units; ++i) n += frame.Units().IsUnitMonitored(i) ? 1 : 0;
        return n;
    };
    while (monitored() < units && connectClock.elapsed() < 60000) runFor(200);
    const int connected = monitored();
    runFor(3000);
    const long rss = rssKb();

    // Tab switches: the page shown and painted.
    QTabBar* pages = frame.LogView()->PageBar();
    std::vector<double> switches;
    for (int i = 0; i < 40 && pages; ++i) {
        const int page = int(random() % uint32_t(pages->count()));
        QElapsedTimer t;
        t.start();
        frame.LogView()->SelectPage(page, -1);
        QCoreApplication::processEvents();
        switches.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(switches.begin(), switches.end());
    const double switchMax = switches.empty() ? 0 : switches.back();
    const double switchMedian = switches.empty() ? 0 : switches[switches.size() / 2];

    // One scroll of the bars: which bars paint, against the ones in view.
    int paintedOutside = 0, paintedBars = 0, shownBars = 0;
    if (CUnitBarArea* area = frame.Units().UnitBarArea()) {
        PaintCounter counter;
        QCoreApplication::processEvents();
        app.installEventFilter(&counter);
        QScrollBar* bar = area->ScrollArea()->verticalScrollBar();
        bar->setValue(bar->value() + bar->pageStep());
        QCoreApplication::processEvents();
        app.removeEventFilter(&counter);
        const QRect view = area->ScrollArea()->viewport()->rect();
        for (int i = 0; i < units; ++i) {
            talvo::CUnitBar* b = frame.Units().GetUnitBar(i);
            const QRect r(b->mapTo(area->ScrollArea()->viewport(), QPoint(0, 0)), b->size());
            const bool shown = view.intersects(r);
            shownBars += shown ? 1 : 0;
            if (counter.painted.count(b)) {
                ++paintedBars;
                if (!shown) ++paintedOutside;
            }
        }
    }

    // Live records of units whose grids are all hidden (a unit page shown), then the same with
    // "All" shown, where each record also reaches a grid on screen.
    auto feed = [&](int page) {
        CChildView* log = frame.LogView();
        log->SelectPage(page, -1);
        QCoreApplication::processEvents();
        QElapsedTimer t;
        t.start();
        constexpr int kRecords = 1000;
        for (int i = 0; i < kRecords; ++i) {
            uint8_t b[kLiveRecordBytes] = {};
            b[4] = 3;  // a finished call: one row in its unit's grid and in "All"
            b[6] = 1;
            b[8] = 0x01;
            const QByteArray number = QByteArray::number(5550000 + i);
            std::memcpy(b + 9, number.constData(), size_t(number.size()));
            log->UpdateLiveCall(units / 2 + i % (units / 2), i % 32,
                                QByteArray(reinterpret_cast<const char*>(b), sizeof b));
        }
        QCoreApplication::processEvents();
        return double(t.nsecsElapsed()) / 1e3 / kRecords;
    };
    const double hiddenUs = units > 1 ? feed(1) : 0;
    const double shownUs = units > 1 ? feed(0) : 0;

    // Idle: the links keep polling, the bars' clocks tick.
    const Share idle = measured([&] { idlePhase(idleSeconds * 1000); });

    // Idle again with the monitor log on, as the program starts: every poll and every reply of
    // every unit a line in the trace pane.
    host.traceLinks = true;
    talvo::SetUnitLinkHost(&frame.Units());
    const Share traced = measured([&] { runFor(idleSeconds * 1000); });
    const int traceLines = frame.GetTraceView() ? frame.GetTraceView()->LineCount() : 0;
    host.traceLinks = false;

    // A call starting somewhere every second, each lasting three seconds: its start and end
    // records, the channel's indicator and its row in the call log.
    int second = 0;
    QTimer calls;
    QObject::connect(&calls, &QTimer::timeout, [&] {
        auto call = [&](int n, const char* what) {
            const int unit = n % units, channel = (n / units) % 32 + 1;
            sim.Control("unit " + std::to_string(unit) + " call " + what + " " +
                        std::to_string(channel));
        };
        call(second, "start");
        if (second >= 3) call(second - 3, "end");
        ++second;
    });
    const Share busy = measured([&] {
        calls.start(1000);
        runFor(idleSeconds * 1000);
        calls.stop();
    });

    std::printf("units %d (monitored %d), 32 channels each; load average %s\n", units, connected,
                bench::LoadAverage().c_str());
    std::printf("start to usable window  %8.0f ms   (limit 2000)\n", startMs);
    std::printf("resident memory         %8ld kB   (limit 153600)\n", rss);
    std::printf("tab switch median/max   %5.1f / %5.1f ms   (limit 50)\n", switchMedian, switchMax);
    std::printf("scroll: bars painted %d, in view %d, painted outside the view %d\n", paintedBars,
                shownBars, paintedOutside);
    std::printf("live record, grids hidden %6.1f us; with \"All\" shown %6.1f us\n", hiddenUs,
                shownUs);
    std::printf("idle CPU                %8.2f %%   (limit 1; GUI thread %.2f %%)\n",
                idle.percent, idle.guiPercent);
    std::printf("  by thread: %s\n", idle.threads.c_str());
    std::printf("idle, monitor log on    %8.2f %%   (limit 1; GUI thread %.2f %%; %d lines shown)\n",
                traced.percent, traced.guiPercent, traceLines);
    std::printf("  by thread: %s\n", traced.threads.c_str());
    std::printf("a call a second, CPU    %8.2f %%   (limit 5; %d calls)\n", busy.percent, second);
    std::printf("  by thread: %s\n", busy.threads.c_str());
    const bool ok = connected == units && startMs < 2000 && rss < 153600 && switchMax < 50 &&
                    paintedOutside == 0 && idle.percent < 1.0 && traced.percent < 1.0 &&
                    busy.percent < 5.0;
    std::printf("%s\n", ok ? "within limits" : "OVER A LIMIT");
    frame.OnExit();
    talvo::SetUnitLinkHost(nullptr);
    sim.Stop();
    return ok ? 0 : 1;
}
