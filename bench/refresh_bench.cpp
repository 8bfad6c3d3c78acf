// Load Log of a unit's local TOTAL.LOG through the frame's own command, side by side with
// `cat FILE >/dev/null`:
//   build/release/bench/bench_refresh [records] [--limit N] [--order time|shuffled|reversed]
//                                     [--passes N] [--rounds N]
//   (QT_QPA_PLATFORM=offscreen)
// For each order (all three unless --order; the log made with one call a minute on 8 channels,
// default 1,000,000 records, RefreshLimit the log's size unless --limit):
// 1. a new frame's first Load Log (rows in memory the process never touched), and beside it what
//    fresh memory for that many rows costs on this machine before any work is done on it;
// 2. Load Log again, --passes in all (default 3): nothing new, and the same rows every time;
// 3. --rounds interleaved pairs (default 5): `cat FILE >/dev/null`, then a reload (Load Log with
//    Shift: Clear Logs, then the load, into memory the grid had before), each pair's ratio.
// Each line gives wall and processor time (all threads; cat's own), the load average, and the
// longest stretch the GUI thread went without serving a 10 ms timer. Targets (printed as a
// verdict): reload at most 3x cat in wall time and 5x in processor time; first load at most the
// reload plus the fresh memory; no GUI stretch over 100 ms; the same rows on every pass and in
// every order.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include "archive/total_log_record.h"
#include "bench/cat_anchor.h"
#include "bench/local_log_frame.h"
#include "bench/log_order.h"
#include "bench/process_times.h"
#include "mainwnd/call_log_part.h"
#include "mainwnd/child_view.h"
#include "mainwnd/frame_commands.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/my_grid_ctrl.h"
#include "platform/parallel.h"
#include "platform/setting_keys.h"

namespace {

void WriteLog(const std::string& path, int records, const QDateTime& start) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::exit(1);
    uint8_t r[kTotalLogRecordBytes];
    const int64_t first = start.toSecsSinceEpoch();
    for (int i = 0; i < records; ++i) {
        std::memset(r, 0, sizeof r);
        // Local time as QDateTime gives it, without its look at the zone file on every call.
        const std::time_t t = static_cast<std::time_t>(first + int64_t(i) * 60);
        std::tm tm{};
        localtime_r(&t, &tm);
        char day[16], hms[16];
        std::strftime(day, sizeof day, "%Y%m%d", &tm);
        std::strftime(hms, sizeof hms, "%H%M%S", &tm);
        r[0] = 6;
        r[6] = uint8_t(1 + i % 8);
        char key[80];
        std::snprintf(key, sizeof key, "1:CHANNEL%d   \\%s   \\%s%02dWAV:", 1 + i % 8, day, hms,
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

// The call rows of the page's grid as one number (time, number, channel and path of each, in
// order) and their count; event rows (their time is the frame's start) count apart.
struct RowsSeen {
    uint64_t hash = 1469598103934665603ull;
    int calls = 0, events = 0;
    bool operator==(const RowsSeen&) const = default;
};
RowsSeen SeeRows(CMainFrame& frame) {
    RowsSeen seen;
    const CMyGridCtrl* grid = frame.LogView()->PageGrid(0);
    auto mix = [&](const void* data, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            seen.hash ^= static_cast<const uint8_t*>(data)[i];
            seen.hash *= 1099511628211ull;
        }
    };
    for (int i = 0; grid && i < grid->Rows(); ++i) {
        const CallLogRow& r = *grid->RowAt(i);
        if (r.IsSystem()) {
            ++seen.events;
            continue;
        }
        ++seen.calls;
        mix(&r.time, sizeof r.time);
        mix(&r.number, sizeof r.number);
        mix(&r.channel, sizeof r.channel);
        const std::string path = r.Path();
        mix(path.data(), path.size());
    }
    return seen;
}

// One Load Log through the frame, timed, with the longest GUI stretch of its time.
struct Load {
    bench::Timing time;
    qint64 stretchMs = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int records = 1000000, limit = -1, passes = 3, rounds = 5;
    std::vector<bench::LogOrder> orders = {bench::LogOrder::Time, bench::LogOrder::Reversed,
                                           bench::LogOrder::Shuffled};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--limit" && i + 1 < argc) {
            limit = std::atoi(argv[++i]);
        } else if (a == "--passes" && i + 1 < argc) {
            passes = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--order" && i + 1 < argc) {
            bench::LogOrder order;
            if (!bench::ParseLogOrder(argv[++i], &order)) {
                std::fprintf(stderr, "--order takes time, shuffled or reversed\n");
                return 2;
            }
            orders = {order};
        } else {
            records = std::max(1, std::atoi(a.c_str()));
        }
    }
    if (limit < 0) limit = std::clamp(records, 10, 1000000);
    const QString folder = QDir::tempPath() + "/talvo-refresh-bench-" + QString::number(getpid());
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const std::string log = (folder + "/TOTAL.LOG").toStdString();
    std::printf("bench_refresh: %d records, RefreshLimit %d, TZ=%s, %d threads\n", records, limit,
                qEnvironmentVariableIsSet("TZ") ? qgetenv("TZ").constData() : "(unset)",
                talvo::ParallelThreads());

    QElapsedTimer since;
    qint64 longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { longest = std::max(longest, since.restart()); });
    tick.start(10);
    auto loadLog = [&](CMainFrame& frame) {
        Load l;
        since.start();
        longest = 0;
        const double cpu0 = ProcessMs();
        const auto t0 = std::chrono::steady_clock::now();
        frame.OnCommand(ID_LOG_LOAD);
        l.time.wallMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        l.time.cpuMs = ProcessMs() - cpu0;
        l.stretchMs = std::max(longest, since.elapsed());
        return l;
    };

    bool ok = true;
    RowsSeen firstOrderRows;
    // Every order holds the same records.
    const QDateTime start = QDateTime::currentDateTime().addSecs(-int64_t(records) * 60);
    for (const bench::LogOrder order : orders) {
        WriteLog(log, records, start);
        if (!bench::ReorderLog(log, order)) return 1;
        // On disk before anything is timed: write-back of the fresh file would slow whichever
        // read comes first.
        if (std::FILE* f = std::fopen(log.c_str(), "rb")) {
            ::fsync(::fileno(f));
            std::fclose(f);
        }
        bench::Timing warm;
        bench::CatFile(log, &warm);  // the file in the page cache for both sides

        bench::LocalLogHost host;
        host.folder = folder;
        host.limit = limit;
        // The log panel shown, and channel and system messages, as the program starts by default.
        host.settings = {{SettingKey::Panel1, 1},
                         {SettingKey::Tree, 1},
                         {SettingKey::LogMsgChanel, 1},
                         {SettingKey::LogMsgSys, 1}};
        CMainFrame frame(&host, [](int) { return std::make_unique<bench::QuietUnitLink>(8); });
        if (frame.OnCreate() != 0) return 1;
        frame.show();
        for (int i = 0; i < 20; ++i) app.processEvents();

        // What fresh memory for the rows costs here, apart from any work on it: as many bytes as
        // the rows take, mapped fresh and written once on every core (as the load writes its
        // rows), then given back.
        const size_t rowBytes = size_t(std::min(records, limit)) * sizeof(CallLogRow);
        bench::Timing fresh;
        {
            const double cpu0 = ProcessMs();
            const auto t0 = std::chrono::steady_clock::now();
            void* memory = mmap(nullptr, rowBytes, PROT_READ | PROT_WRITE,
                                MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (memory != MAP_FAILED) {
                talvo::ParallelFor(rowBytes, size_t{1} << 20, [memory](size_t first, size_t last) {
                    std::memset(static_cast<char*>(memory) + first, 1, last - first);
                });
                munmap(memory, rowBytes);
            }
            fresh.wallMs = std::chrono::duration<double, std::milli>(
                               std::chrono::steady_clock::now() - t0)
                               .count();
            fresh.cpuMs = ProcessMs() - cpu0;
        }

        std::printf("\n%s order\n", bench::LogOrderName(order));
        const Load first = loadLog(frame);
        const RowsSeen rows = SeeRows(frame);
        qint64 stretch = first.stretchMs;
        std::printf(
            "  first Load Log      %8.1f ms wall %8.1f ms processor  %d call rows, %d "
            "event rows, %lld records read; fresh memory for the rows %.1f ms wall, "
            "%.1f ms processor (load average %s)\n",
            first.time.wallMs, first.time.cpuMs, rows.calls, rows.events,
            static_cast<long long>(frame.CallLog().LastRefreshRecordsRead()), fresh.wallMs,
            fresh.cpuMs, bench::LoadAverage().c_str());
        bool sameRows = true;
        for (int pass = 2; pass <= passes; ++pass) {
            const Load again = loadLog(frame);
            const RowsSeen seen = SeeRows(frame);
            sameRows &= seen == rows;
            stretch = std::max(stretch, again.stretchMs);
            std::printf("  Load Log again (%d) %8.1f ms wall %8.1f ms processor  %d call rows, "
                        "%s\n",
                        pass, again.time.wallMs, again.time.cpuMs, seen.calls,
                        seen == rows ? "the same rows" : "OTHER ROWS");
        }

        // Interleaved pairs: the anchor, then a reload (Shift: Clear Logs, then Load Log).
        frame.CallLog().isShiftHeld = [] { return true; };
        std::vector<double> catWall, catCpu, reloadWall, reloadCpu, wallRatio, cpuRatio;
        // A reload starts from cleared grids (the event row gone too): its rows are compared
        // with the first reload's.
        RowsSeen reloaded;
        for (int round = 0; round < rounds; ++round) {
            bench::Timing cat;
            if (!bench::CatFile(log, &cat)) {
                std::fprintf(stderr, "cat failed\n");
                return 1;
            }
            const Load reload = loadLog(frame);
            const RowsSeen seen = SeeRows(frame);
            if (round == 0) reloaded = seen;
            sameRows &= seen == reloaded;
            stretch = std::max(stretch, reload.stretchMs);
            catWall.push_back(cat.wallMs), catCpu.push_back(cat.cpuMs);
            reloadWall.push_back(reload.time.wallMs), reloadCpu.push_back(reload.time.cpuMs);
            wallRatio.push_back(reload.time.wallMs / cat.wallMs);
            cpuRatio.push_back(reload.time.cpuMs / std::max(0.1, cat.cpuMs));
        }
        frame.CallLog().isShiftHeld = [] { return false; };
        if (firstOrderRows.calls == 0) firstOrderRows = rows;
        const bool sameAsFirstOrder = rows == firstOrderRows;
        std::printf("  cat FILE >/dev/null %s ms wall, %s ms processor\n",
                    bench::Spread(catWall, "%.1f").c_str(), bench::Spread(catCpu, "%.1f").c_str());
        std::printf("  reload (Shift)      %s ms wall, %s ms processor\n",
                    bench::Spread(reloadWall, "%.1f").c_str(),
                    bench::Spread(reloadCpu, "%.1f").c_str());
        std::printf("  reload / cat        %s wall, %s processor (%d interleaved pairs, load "
                    "average %s)\n",
                    bench::Spread(wallRatio).c_str(), bench::Spread(cpuRatio).c_str(), rounds,
                    bench::LoadAverage().c_str());
        const double reloadMedian = bench::MedianOf(reloadWall);
        const bool wallOk = bench::MedianOf(wallRatio) <= 3.0;
        const bool cpuOk = bench::MedianOf(cpuRatio) <= 5.0;
        const bool firstOk = first.time.wallMs <= reloadMedian + fresh.wallMs;
        const bool stretchOk = stretch <= 100;
        std::printf("  verdict: reload wall <= 3x cat %s; processor <= 5x %s; first load %.1f <= "
                    "reload %.1f + fresh memory %.1f ms %s; longest GUI stretch %lld ms %s; rows "
                    "the same on every load %s and as in the first order %s\n",
                    wallOk ? "PASS" : "FAIL", cpuOk ? "PASS" : "FAIL", first.time.wallMs,
                    reloadMedian, fresh.wallMs, firstOk ? "PASS" : "FAIL",
                    static_cast<long long>(stretch), stretchOk ? "PASS" : "FAIL",
                    sameRows ? "PASS" : "FAIL", sameAsFirstOrder ? "PASS" : "FAIL");
        ok &= wallOk && cpuOk && firstOk && stretchOk && sameRows && sameAsFirstOrder;
    }
    QDir(folder).removeRecursively();
    return ok ? 0 : 2;
}
