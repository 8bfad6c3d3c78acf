// The call-log refresh of a unit whose TOTAL.LOG holds a million records:
//   build/release/bench/bench_refresh [records] [--limit N] [--order time|shuffled|reversed]
//                                     [--passes N]
//   (QT_QPA_PLATFORM=offscreen)
// 1. writes the log (default 1,000,000 records, one a minute, 8 channels) in the order asked
//    (time order by default);
// 2. the anchor: reading the whole file in 128-byte steps, as a refresh without a window would
//    (the file on disk first; the median of three reads);
//    beside it, what new memory for the rows costs on this machine before any work is done on it;
// 3. the frame's Load/Refresh of the unit's local copy (RefreshLimit 10000 unless --limit),
//    measuring the records it read, its wall and processor time (all threads), and the longest
//    stretch the GUI thread went without serving a 10 ms timer;
// 4. a second refresh, which adds nothing new.
// Targets: only RefreshLimit + 1000 records read; no GUI stretch above 100 ms; with the limit at
// the log's size, the load within 3x the read in wall time and 8x in processor time.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include "archive/total_log_record.h"
#include "bench/local_log_frame.h"
#include "bench/log_order.h"
#include "mainwnd/child_view.h"
#include "mainwnd/frame_commands.h"
#include "mainwnd/main_frame.h"
#include "platform/parallel.h"

namespace {

void WriteLog(const std::string& path, int records) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::exit(1);
    const QDateTime start = QDateTime::currentDateTime().addSecs(-int64_t(records) * 60);
    uint8_t r[kTotalLogRecordBytes];
    for (int i = 0; i < records; ++i) {
        std::memset(r, 0, sizeof r);
        const QDateTime t = start.addSecs(int64_t(i) * 60);
        r[0] = 6;
        r[6] = uint8_t(1 + i % 8);
        char key[80];
        std::snprintf(key, sizeof key, "1:CHANNEL%d   \\%s   \\%s%02dWAV:", 1 + i % 8,
                      qPrintable(t.toString("yyyyMMdd")), qPrintable(t.toString("HHmmss")),
                      i % 100);
        std::memcpy(r + 8, key, 38);
        std::memcpy(r + 50, "5550000", 7);
        std::fwrite(r, 1, sizeof r, f);
    }
    std::fclose(f);
}

double ProcessMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

double Ms(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from)
        .count();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int records = 1000000, limit = 10000, passes = 2;
    bench::LogOrder order = bench::LogOrder::Time;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--limit" && i + 1 < argc) {
            limit = std::atoi(argv[++i]);
        } else if (a == "--passes" && i + 1 < argc) {
            passes = std::atoi(argv[++i]);
        } else if (a == "--order" && i + 1 < argc) {
            if (!bench::ParseLogOrder(argv[++i], &order)) {
                std::fprintf(stderr, "--order takes time, shuffled or reversed\n");
                return 2;
            }
        } else {
            records = std::atoi(a.c_str());
        }
    }
    const QString folder = QDir::tempPath() + "/talvo-refresh-bench";
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const std::string log = (folder + "/TOTAL.LOG").toStdString();
    WriteLog(log, records);
    if (!bench::ReorderLog(log, order)) return 1;

    // The log on disk before anything is timed: write-back of the freshly written file would
    // otherwise slow whichever read comes first (the anchor's, by up to half).
    if (std::FILE* f = std::fopen(log.c_str(), "rb")) {
        ::fsync(::fileno(f));
        std::fclose(f);
    }
    // The anchor: the median of three whole reads.
    std::vector<std::pair<double, double>> reads;
    double cpu0 = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (int round = 0; round < 3; ++round) {
        cpu0 = ProcessMs();
        t0 = std::chrono::steady_clock::now();
        TotalLogReader reader;
        reader.Open(log);
        uint8_t r[kTotalLogRecordBytes];
        int64_t whole = 0;
        while (reader.Next(r)) whole += IsWellFormed(r) ? 1 : 0;
        reader.Close();
        reads.emplace_back(Ms(t0), ProcessMs() - cpu0);
    }
    std::sort(reads.begin(), reads.end());
    const double anchorMs = reads[1].first;
    const double anchorCpuMs = reads[1].second;

    // What new memory costs on this machine, apart from any work on it: as many bytes as the
    // rows of the whole log take, mapped fresh and written once on every core (as the load
    // writes its rows), then given back. A first load pays at least this.
    const size_t rowBytes = size_t(records) * sizeof(CallLogRow);
    cpu0 = ProcessMs();
    t0 = std::chrono::steady_clock::now();
    if (void* fresh = mmap(nullptr, rowBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        fresh != MAP_FAILED) {
        talvo::ParallelFor(rowBytes, size_t{1} << 20, [fresh](size_t first, size_t last) {
            std::memset(static_cast<char*>(fresh) + first, 1, last - first);
        });
        munmap(fresh, rowBytes);
    }
    const double freshMs = Ms(t0);
    const double freshCpuMs = ProcessMs() - cpu0;
    std::printf("fresh memory for %d rows (%.0f MB): %.1f ms wall, %.1f ms processor\n", records,
                double(rowBytes) / 1e6, freshMs, freshCpuMs);

    bench::LocalLogHost host;
    host.folder = folder;
    host.limit = limit;
    // The log panel shown, and channel and system messages, as the program starts by default.
    host.settings = {{"Panel1", 1}, {"Tree", 1}, {"Chanel", 1}, {"Sys", 1}};
    CMainFrame frame(&host, [](int) { return std::make_unique<bench::QuietUnitLink>(8); });
    if (frame.OnCreate() != 0) return 1;
    frame.show();
    // The window settles (first layout and polish) before the refresh is timed.
    for (int i = 0; i < 20; ++i) app.processEvents();

    QElapsedTimer since;
    qint64 longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout,
                     [&] { longest = std::max(longest, since.restart()); });
    tick.start(10);
    for (int pass = 0; pass < passes; ++pass) {
        since.start();
        longest = 0;
        cpu0 = ProcessMs();
        t0 = std::chrono::steady_clock::now();
        frame.OnCommand(ID_LOG_LOAD);
        const double ms = Ms(t0);
        const double cpuMs = ProcessMs() - cpu0;
        longest = std::max(longest, since.elapsed());
        double load[3] = {};
        getloadavg(load, 3);
        std::printf(
            "refresh %d (%s order, limit %d, TZ=%s, load average %.2f): %lld of %d records read "
            "(window from record %lld), %d rows, %.1f ms wall, %.1f ms processor, longest GUI "
            "stretch %lld ms; anchor (whole file read) %.1f ms wall, %.1f ms processor; ratio "
            "%.2f wall, %.2f processor\n",
            pass + 1, bench::LogOrderName(order), limit,
            qEnvironmentVariableIsSet("TZ") ? qgetenv("TZ").constData() : "(unset)", load[0],
            static_cast<long long>(frame.LastRefreshRecordsRead()), records,
            static_cast<long long>(frame.LastRefreshSkip() / kTotalLogRecordBytes),
            frame.LogView()->RowCount(0), ms, cpuMs, static_cast<long long>(longest), anchorMs,
            anchorCpuMs, ms / anchorMs, cpuMs / anchorCpuMs);
    }
    QDir(folder).removeRecursively();
    return longest > 100 ? 2 : 0;
}
