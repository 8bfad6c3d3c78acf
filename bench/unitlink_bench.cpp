// Monitors many simulated units from one GUI thread, with the frame's timer periods (timer 1:
// first after 1 s, then every 3 s; timer 2: every 500 ms), and reports for the whole process
// (all its threads), for each of its threads and for the GUI thread alone: CPU as a share of one
// core, threads, context switches per second, and the datagrams per second its command sockets
// handle; and the machine's load average, since a busy machine inflates every figure. The links
// trace nothing, as in the program with its monitor log off.
//
//   bench_unitlink [idle|stream] [units] [seconds] [further simulator options...]
//
// idle (default 1,000 units, 30 s): the units are monitored and nothing else happens.
// stream (default 200 units, 15 s): one channel of every unit is listened to at once; the audio
// is decoded into each unit's ring, and the frames the simulators sent are set against the frames
// decoded here (no datagram may be lost on loopback).
// e.g. "bench_unitlink idle 200 30 --time-period 0.1" makes every unit send ten time packets a
// second.
//
// The simulator (tools/unitsim) runs as child processes of at most 200 units each (40 when
// streaming); their CPU is not counted.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/socket_watch.h"
#include "support/unitsim_process.h"
#include "unitlink/unit_connection.h"
#include "unitlink/unit_link_services.h"
#include "unitlink/unit_messages.h"

namespace {

// Idle units: five simulators for 1,000. Streaming units: a simulator (Python) sends about 1,300
// frames a second at most, so streams are spread wider, or the simulator's own lag (and its
// catch-up bursts) would be counted against the link.
constexpr int kIdleUnitsPerSimulator = 200;
constexpr int kStreamingUnitsPerSimulator = 40;

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// CPU and context switches of every thread of the process.
struct ProcessUsage {
    double cpu = 0;
    long switches = 0;
    static ProcessUsage now() {
        rusage ru{};
        getrusage(RUSAGE_SELF, &ru);
        return {double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                    double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6,
                ru.ru_nvcsw + ru.ru_nivcsw};
    }
};

int threadCount() {
    return int(QDir(QStringLiteral("/proc/self/task"))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .size());
}

// CPU seconds of each thread of the process by its name (threads of one name added up).
std::map<std::string, double> cpuByThreadName() {
    std::map<std::string, double> out;
    const double tick = double(sysconf(_SC_CLK_TCK));
    for (const QString& id :
         QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const std::string dir = "/proc/self/task/" + id.toStdString();
        std::FILE* f = std::fopen((dir + "/stat").c_str(), "r");
        if (!f) continue;
        char line[1024] = {};
        const bool read = std::fgets(line, sizeof line, f) != nullptr;
        std::fclose(f);
        // "pid (name) state ..." with utime and stime the 14th and 15th fields; the name may
        // hold blanks, so the fields are counted after its closing parenthesis.
        const char* close = read ? std::strrchr(line, ')') : nullptr;
        const char* open = std::strchr(line, '(');
        if (!close || !open) continue;
        unsigned long utime = 0, stime = 0;
        if (std::sscanf(close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime,
                        &stime) != 2)
            continue;
        out[std::string(open + 1, close)] += double(utime + stime) / tick;
    }
    return out;
}

double loadAverage() {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// UDP datagrams the kernel dropped for full receive buffers (the whole machine).
long udpReceiveBufferErrors() {
    std::FILE* f = std::fopen("/proc/net/snmp", "r");
    if (!f) return -1;
    char head[512], values[512];
    long result = -1;
    while (std::fgets(head, sizeof head, f) && std::fgets(values, sizeof values, f)) {
        if (std::strncmp(head, "Udp:", 4) != 0) continue;
        long v[9] = {};
        if (std::sscanf(values, "Udp: %ld %ld %ld %ld %ld", &v[0], &v[1], &v[2], &v[3], &v[4]) == 5)
            result = v[4];
        break;
    }
    std::fclose(f);
    return result;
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
    // As the program with its monitor log switched off: the links trace nothing.
    bool IsTraceShown(int) override { return false; }

    std::vector<talvo::UnitLinkProfile> profiles;
    talvo::MessageReceiver window;
    long notifications = 0;
};

// Runs the event loop as the frame's thread does: blocked until something happens.
void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

long simulatorsTotal(const std::vector<std::unique_ptr<talvo::test::UnitSimProcess>>& sims,
                     const char* key) {
    long n = 0;
    for (const auto& s : sims) n += s->Stats("unit all ")[key];
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int arg = 1;
    const bool stream = argc > arg && std::strcmp(argv[arg], "stream") == 0;
    if (argc > arg && (stream || std::strcmp(argv[arg], "idle") == 0)) ++arg;
    const int units = argc > arg ? std::atoi(argv[arg++]) : stream ? 200 : 1000;
    const int seconds = argc > arg ? std::atoi(argv[arg++]) : stream ? 15 : 30;
    std::vector<std::string> extra;
    for (; arg < argc; ++arg) extra.push_back(argv[arg]);

    const int threadsBefore = threadCount();
    std::vector<std::unique_ptr<talvo::test::UnitSimProcess>> sims;
    std::vector<talvo::test::UnitSimProcess::UnitPorts> ports;
    const int perSimulator = stream ? kStreamingUnitsPerSimulator : kIdleUnitsPerSimulator;
    for (int first = 0; first < units; first += perSimulator) {
        const int n = std::min(perSimulator, units - first);
        std::vector<std::string> options = {"--units", std::to_string(n), "--channels", "8"};
        options.insert(options.end(), extra.begin(), extra.end());
        auto sim = std::make_unique<talvo::test::UnitSimProcess>();
        if (!sim->Start(TALVO_SOURCE_DIR, options) || int(sim->units.size()) != n) {
            std::fprintf(stderr, "a simulator did not start\n");
            return 1;
        }
        ports.insert(ports.end(), sim->units.begin(), sim->units.end());
        sims.push_back(std::move(sim));
    }
    CMySocketInit init;
    init.Startup();
    BenchHost host;
    talvo::SetUnitLinkHost(&host);
    for (const auto& u : ports) {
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
                 s.IsAllStatesReceived() && l->IsAudioConnected();
        }
        return n;
    };
    auto datagrams = [&] {
        uint64_t n = 0;
        for (auto& l : links) n += l->GetCmdSocket().GetDatagramsReceived();
        return n;
    };
    // Frames decoded by the audio thread: read while it is quiet (streams stopped), or as an
    // estimate while running.
    auto framesDecoded = [&] {
        int64_t n = 0;
        for (auto& l : links)
            if (CRTAudioThead* t = l->GetAudioThread()) n += t->Socket().counters().framesDecoded;
        return n;
    };
    auto ringing = [&] {
        int n = 0;
        for (auto& l : links) n += l->GetAudioThread() && l->GetAudioThread()->Socket().GetBufferedBytes() > 0;
        return n;
    };

    // Warm-up: every link up and its unit's state read.
    QElapsedTimer warm;
    warm.start();
    while (complete() < units && warm.elapsed() < 120000) runFor(200);
    const int up = complete();
    std::printf("links up: %d of %d after %.1f s (%zu simulator processes)\n", up, units,
                double(warm.elapsed()) / 1000, sims.size());

    const long rcvbufErrors0 = udpReceiveBufferErrors();
    if (stream) {
        // Channel 1 of every unit; firmware above 258: the unit learns where from keep-alives.
        for (auto& l : links) {
            l->SetChannelExam(0, 0, true, 0);
            l->SetAudioListening(true);
        }
        QElapsedTimer t;
        t.start();
        while (ringing() < units && t.elapsed() < 30000) runFor(100);
        std::printf("units streaming into their rings: %d of %d\n", ringing(), units);
    }

    const double cpu0 = threadCpuSeconds();
    const ProcessUsage proc0 = ProcessUsage::now();
    const auto threads0 = cpuByThreadName();
    const double load0 = loadAverage();
    const uint64_t dg0 = datagrams();
    const int64_t frames0 = framesDecoded();
    QElapsedTimer wall;
    wall.start();
    runFor(seconds * 1000);
    const double elapsed = double(wall.elapsed()) / 1000;
    const double guiCpu = threadCpuSeconds() - cpu0;
    const ProcessUsage proc1 = ProcessUsage::now();
    const double procCpu = proc1.cpu - proc0.cpu;
    const double rate = double(datagrams() - dg0) / elapsed;
    const double frameRate = double(framesDecoded() - frames0) / elapsed;
    std::printf("%s, units %d, %.1f s measured\n", stream ? "streaming" : "idle", units, elapsed);
    std::printf("process (all threads): CPU %.2f %% of one core, %d threads (%d before the links), "
                "%.0f context switches per second\n",
                100 * procCpu / elapsed, threadCount(), threadsBefore,
                double(proc1.switches - proc0.switches) / elapsed);
    std::printf("GUI thread: CPU %.3f s = %.2f %% of one core; descriptors its loop polls for "
                "the links: %d\n",
                guiCpu, 100 * guiCpu / elapsed, talvo::SocketWatch::threadDescriptors());
    std::printf("per thread (CPU as %% of one core, clock-tick resolution):");
    for (const auto& [name, cpu] : cpuByThreadName()) {
        const auto before = threads0.find(name);
        const double used = cpu - (before != threads0.end() ? before->second : 0.0);
        std::printf(" %s %.2f", name.c_str(), 100 * used / elapsed);
    }
    std::printf("\nmachine load average (1 min) at the start %.2f, at the end %.2f\n", load0,
                loadAverage());
    std::printf("command datagrams handled: %.0f per second (%.1f us GUI CPU each)\n", rate,
                rate > 0 ? 1e6 * guiCpu / (rate * elapsed) : 0.0);
    if (stream) std::printf("audio frames decoded: %.0f per second\n", frameRate);
    std::printf("links still up at the end: %d\n", complete());

    int result = up == units ? 0 : 2;
    if (stream) {
        // Stop every stream, let the last datagrams arrive, then count: sent == decoded.
        for (auto& l : links) {
            l->SetAudioListening(false);
            l->SetChannelExam(0, 0, false, 0);
        }
        QElapsedTimer t;
        t.start();
        while (simulatorsTotal(sims, "streaming") > 0 && t.elapsed() < 15000) runFor(200);
        runFor(500);
        const long sent = simulatorsTotal(sims, "audio_frames_tx");
        const int64_t decoded = framesDecoded();
        std::printf("audio frames sent by the units %ld, decoded here %lld, lost %lld "
                    "(UDP receive-buffer drops on the machine meanwhile: %ld)\n",
                    sent, static_cast<long long>(decoded), static_cast<long long>(sent - decoded),
                    udpReceiveBufferErrors() - rcvbufErrors0);
        if (sent != decoded || sent == 0) result = 3;
    }

    timer1.stop();
    timer2.stop();
    links.clear();
    talvo::SetUnitLinkHost(nullptr);
    for (auto& s : sims) s->Stop();
    return result;
}
