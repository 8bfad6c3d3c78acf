// The call log with a million records, one run, side by side with merely reading the file:
//   build/release/bench/bench_calllog [records] [--load|--all] [rounds]
//                                     [--file PATH] [--order time|shuffled|reversed]
// --load stops after the loads, for profiling them alone; rounds of read and load (default 3)
// run in turn, each figure shown as median [min - max], wall and processor time.
// --order loads the records in that order; without it every order is measured in turn (the
// live calls then run on the grid of the last). Run it with TZ unset and set: the local times
// of the rows are where the orders differ.
// 1. writes a TOTAL.LOG of that many records (default 1,000,000) to a temporary folder, or
//    copies the --file given there, and puts its records in the order asked;
// 2. reads the whole file with `cat FILE >/dev/null` (the anchor);
// 3. loads it into the "All" grid (records -> rows, in runs whose rows are built on every core)
//    and reports time, processor time of all threads and memory per row; then a reload, the
//    grid's reset included;
// 4. edits the notes of 10,000 rows spread over the grid, then deletes a block of 10,000 rows,
//    on a new grid of 10,000 rows and on the full one, in five interleaved pairs: the cost per
//    row, wall and processor, and the median ratio of the pairs;
// 5. adds live calls through a unit grid into the full "All" grid, shown by a view;
// 6. sorts the grid by date and adds live calls again.
// Targets: load within 3x the read, under 300 bytes per row, an edit or a delete on the full
// grid within 2x its cost per row on the small one, sort under 1 s, a live call under 1 ms.
// (The frame's whole Load Log is bench_refresh's.)

#include <QApplication>
#include <QHeaderView>

#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive/total_log_record.h"
#include "bench/cat_anchor.h"
#include "bench/log_order.h"
#include "calllog_records.h"
#include "mainwnd/log_grid_view.h"
#include "mainwnd/my_grid_ctrl.h"

namespace {

using namespace calllog_bench;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// Processor time of this thread: what a call costs, without the time other processes of a
// shared machine held the processor.
double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Memory in use: the heap (counting the large blocks that malloc maps by themselves) or the
// resident set, whichever grew more, so that rows in mappings of their own are counted too.
size_t HeapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

struct Host : ICallLogHost {
    QDateTime GetUnitTime(int) override { return QDateTime::currentDateTime(); }
    QString GetUnitName(int unit) override { return QStringLiteral("unit%1").arg(unit); }
    bool GetChannelName(int, int, QString*) override { return false; }
    bool IsUnitMonitored(int) override { return true; }
    bool HasFlashBuffer(int) override { return false; }
    bool UseUnitLocalLog(int) override { return false; }
};


// One timed step: wall time and the processor time of every thread of the process.
struct Sample {
    double wall = 0, cpu = 0;
    Clock::time_point t0;
};
Sample Start() {
    Sample s;
    s.cpu = ProcessSeconds();
    s.t0 = Clock::now();
    return s;
}
Sample Stop(Sample s) {
    s.wall = Seconds(s.t0);
    s.cpu = ProcessSeconds() - s.cpu;
    return s;
}
std::string Spread(const std::vector<double>& v, double scale) {
    char text[96];
    std::snprintf(text, sizeof text, "%8.1f [%.1f - %.1f]", Median(v) * scale,
                  *std::min_element(v.begin(), v.end()) * scale,
                  *std::max_element(v.begin(), v.end()) * scale);
    return text;
}
void Print(const char* what, const std::vector<Sample>& samples) {
    std::vector<double> wall, cpu;
    for (const Sample& s : samples) {
        wall.push_back(s.wall);
        cpu.push_back(s.cpu);
    }
    std::printf("%-24s %-28s %s\n", what, Spread(wall, 1e3).c_str(), Spread(cpu, 1e3).c_str());
}
// Ratios of the rounds' pairs (each round's load against the same round's read).
void PrintRatio(const char* what, const std::vector<Sample>& ours,
                const std::vector<Sample>& anchor) {
    std::vector<double> wall, cpu;
    for (size_t i = 0; i < ours.size() && i < anchor.size(); ++i) {
        wall.push_back(ours[i].wall / anchor[i].wall);
        cpu.push_back(ours[i].cpu / anchor[i].cpu);
    }
    char w[96], c[96];
    std::snprintf(w, sizeof w, "%.2f [%.2f - %.2f]", Median(wall),
                  *std::min_element(wall.begin(), wall.end()),
                  *std::max_element(wall.begin(), wall.end()));
    std::snprintf(c, sizeof c, "%.2f [%.2f - %.2f]", Median(cpu),
                  *std::min_element(cpu.begin(), cpu.end()),
                  *std::max_element(cpu.begin(), cpu.end()));
    std::printf("%-24s %-28s %s  (ours / anchor, lower is better)\n", what, w, c);
}

// A load of the whole log into a grid in runs of records, with redraw off as the client view
// does it.
bool LoadAll(CMyGridCtrl& grid, const std::string& log) {
    constexpr size_t kRun = 131072;
    TotalLogReader reader;
    if (!reader.Open(log)) return false;
    std::vector<uint8_t> buffer(kRun * kTotalLogRecordBytes);
    std::vector<const uint8_t*> records(kRun);
    grid.SetRedraw(false);
    while (const size_t got = reader.ReadRecords(buffer.data(), kRun)) {
        for (size_t i = 0; i < got; ++i) records[i] = buffer.data() + i * kTotalLogRecordBytes;
        grid.AddLogRecords(records.data(), got);
    }
    grid.SetRedraw(true);
    return reader.Error() == 0;
}

// A year of calls on 16 channels, in time order, as a unit writes them.
void WriteLog(const std::string& path, int records) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::vector<uint8_t> buffer;
    buffer.reserve(4096 * kTotalLogRecordBytes);
    for (int i = 0; i < records; ++i) {
        uint8_t r[kTotalLogRecordBytes];
        MakeRecord(r, i, records);
        buffer.insert(buffer.end(), r, r + kTotalLogRecordBytes);
        if (buffer.size() >= 4096 * kTotalLogRecordBytes || i + 1 == records) {
            std::fwrite(buffer.data(), 1, buffer.size(), f);
            buffer.clear();
        }
    }
    std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int records = 1000000, rounds = 3, numbers = 0;
    bool loadOnly = false;
    std::string file;
    std::vector<bench::LogOrder> orders = {bench::LogOrder::Time, bench::LogOrder::Shuffled,
                                           bench::LogOrder::Reversed};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--load") {
            loadOnly = true;
        } else if (a == "--all") {
        } else if (a == "--file" && i + 1 < argc) {
            file = argv[++i];
        } else if (a == "--order" && i + 1 < argc) {
            bench::LogOrder order;
            if (!bench::ParseLogOrder(argv[++i], &order)) {
                std::fprintf(stderr, "--order takes time, shuffled or reversed\n");
                return 2;
            }
            orders = {order};
        } else if (numbers == 0) {
            records = std::max(1, std::atoi(a.c_str())), ++numbers;
        } else {
            rounds = std::clamp(std::atoi(a.c_str()), 1, 50), ++numbers;
        }
    }
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("talvo-calllog-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string log = (dir / "TOTAL.LOG").string();
    std::error_code copyError;
    if (file.empty())
        WriteLog(log, records);
    else if (!std::filesystem::copy_file(file, log, copyError)) {
        std::fprintf(stderr, "%s: %s\n", file.c_str(), copyError.message().c_str());
        return 1;
    }
    std::printf("time zone                TZ=%s, load average %s\n",
                qEnvironmentVariableIsSet("TZ") ? qgetenv("TZ").constData() : "(unset)",
                LoadAverage().c_str());

    // Rounds in turn: the anchor (read every record, touching each one), a load into a new
    // "All" grid (rows in memory the process never touched before) and a reload into the same
    // grid after a reset (its rows' memory reused, as a refresh does). The grid of the last
    // round stays for the live calls.
    CallLogSettings settings;
    settings.refreshLimit = 100000000;
    Host host;
    std::unique_ptr<CMyGridCtrl> grid;
    for (const bench::LogOrder order : orders) {
        if (!bench::ReorderLog(log, order)) return 1;
        int read = 0;
        std::vector<Sample> reads, loads, reloads;
        double bytesPerRow = 0;
        for (int round = 0; round < rounds; ++round) {
            Sample s;
            bench::Timing cat;
            if (!bench::CatFile(log, &cat)) return 1;
            s.wall = cat.wallMs / 1e3;
            s.cpu = cat.cpuMs / 1e3;
            reads.push_back(s);
            read = static_cast<int>(std::filesystem::file_size(log) / kTotalLogRecordBytes);

            grid.reset();
            grid = std::make_unique<CMyGridCtrl>(1, &settings, &host);
            grid->InitColumns();
            const size_t heapBefore = HeapInUse();
            const size_t residentBefore = Resident();
            s = Start();
            if (!LoadAll(*grid, log)) return 1;
            loads.push_back(Stop(s));
            const size_t grown = std::max(HeapInUse() - heapBefore, Resident() - residentBefore);
            bytesPerRow = static_cast<double>(grown) / std::max(1, grid->Rows());

            s = Start();
            grid->ResetGrid();
            if (!LoadAll(*grid, log)) return 1;
            reloads.push_back(Stop(s));
        }
        std::printf(
            "records in file          %d in %s order, %d rounds, load average %s\n", read,
            bench::LogOrderName(order), rounds, LoadAverage().c_str());
        std::printf(
            "                         wall ms median [min - max]   processor ms (all threads) "
            "median [min - max]\n");
        Print("cat FILE (anchor)", reads);
        Print("load into a new grid", loads);
        Print("reset and reload", reloads);
        PrintRatio("load / cat", loads, reads);
        PrintRatio("reload / cat", reloads, reads);
        auto within = [](const std::vector<Sample>& ours, const std::vector<Sample>& anchor,
                         double wallTimes, double cpuTimes) {
            std::vector<double> wall, cpu;
            for (size_t i = 0; i < ours.size() && i < anchor.size(); ++i) {
                wall.push_back(ours[i].wall / anchor[i].wall);
                cpu.push_back(ours[i].cpu / anchor[i].cpu);
            }
            return Median(wall) <= wallTimes && Median(cpu) <= cpuTimes ? "PASS" : "FAIL";
        };
        std::printf("  verdict (%s order): reload within 3x the read (wall) and 5x (processor) "
                    "%s; load into a new grid the same %s\n",
                    bench::LogOrderName(order), within(reloads, reads, 3, 5),
                    within(loads, reads, 3, 5));
        std::printf("memory per row           %8.1f bytes (target < 300)\n", bytesPerRow);
        std::fflush(stdout);
    }
    if (loadOnly) {
        std::filesystem::remove_all(dir);
        return 0;
    }

    CMyGridCtrl& all = *grid;
    {
        // Notes edited on rows spread over a grid, then a block of rows deleted (a selection),
        // each row found by its object: the cost per row must not grow with the grid. Pairs in
        // turn (a new small grid, then the full one), each step timed in wall and in processor
        // time of this thread, and the ratio of each pair; the verdict on the median ratio.
        constexpr int kRows = 10000, kPairs = 5;
        std::vector<uint8_t> smallLog(size_t{kRows} * kTotalLogRecordBytes);
        std::vector<const uint8_t*> smallRecords;
        {
            TotalLogReader reader;
            if (!reader.Open(log)) return 1;
            const size_t got = reader.ReadRecords(smallLog.data(), kRows);
            for (size_t i = 0; i < got; ++i)
                smallRecords.push_back(smallLog.data() + i * kTotalLogRecordBytes);
        }
        struct Cost {
            double editUs = 0, editCpuUs = 0, deleteUs = 0, deleteCpuUs = 0;
        };
        auto perRow = [&](CMyGridCtrl& g, int pair) {
            Cost c;
            const int n = g.Rows(), k = std::min(kRows, n);
            const int notes = g.ColumnOf(LogColumn::Notes);
            // The texts apart from the timed steps: only the grid's work is measured.
            std::vector<QString> texts;
            for (int j = 0; j < k; ++j) texts.push_back(QStringLiteral("call back %1 %2").arg(pair).arg(j));
            auto t0 = Clock::now();
            double c0 = ThreadSeconds();
            for (int j = 0; j < k; ++j)
                g.setData(g.index(int(int64_t(j) * n / k), notes), texts[size_t(j)], Qt::EditRole);
            c.editUs = Seconds(t0) * 1e6 / k;
            c.editCpuUs = (ThreadSeconds() - c0) * 1e6 / k;
            std::vector<int> rows;
            for (int r = (n - k) / 2; r < (n - k) / 2 + k; ++r) rows.push_back(r);
            t0 = Clock::now();
            c0 = ThreadSeconds();
            g.DeleteRows(rows);
            c.deleteUs = Seconds(t0) * 1e6 / k;
            c.deleteCpuUs = (ThreadSeconds() - c0) * 1e6 / k;
            return c;
        };
        const int fullRows = all.Rows();
        std::vector<double> smallEdit, fullEdit, editRatio, smallDelete, fullDelete, deleteRatio;
        std::vector<double> smallEditCpu, fullEditCpu, smallDeleteCpu, fullDeleteCpu;
        for (int pair = 0; pair < kPairs; ++pair) {
            CMyGridCtrl small(1, &settings, &host);
            small.InitColumns();
            small.SetRedraw(false);
            small.AddLogRecords(smallRecords.data(), smallRecords.size());
            small.SetRedraw(true);
            const Cost s = perRow(small, pair), f = perRow(all, pair);
            smallEdit.push_back(s.editUs), fullEdit.push_back(f.editUs);
            smallEditCpu.push_back(s.editCpuUs), fullEditCpu.push_back(f.editCpuUs);
            smallDelete.push_back(s.deleteUs), fullDelete.push_back(f.deleteUs);
            smallDeleteCpu.push_back(s.deleteCpuUs), fullDeleteCpu.push_back(f.deleteCpuUs);
            editRatio.push_back(f.editUs / s.editUs);
            deleteRatio.push_back(f.deleteUs / s.deleteUs);
        }
        auto line = [&](const char* what, const std::vector<double>& small,
                        const std::vector<double>& smallCpu, const std::vector<double>& full,
                        const std::vector<double>& fullCpu, const std::vector<double>& ratio) {
            std::printf("%s per row: %s us (processor %s) on %d rows, %s us (processor %s) on "
                        "%d rows; ratio %s (target <= 2) %s\n",
                        what, bench::Spread(small, "%.3f").c_str(),
                        bench::Spread(smallCpu, "%.3f").c_str(), kRows,
                        bench::Spread(full, "%.3f").c_str(), bench::Spread(fullCpu, "%.3f").c_str(),
                        fullRows, bench::Spread(ratio).c_str(),
                        Median(ratio) <= 2 ? "PASS" : "FAIL");
        };
        std::printf("%d interleaved pairs, load average %s\n", kPairs, LoadAverage().c_str());
        line("note edit ", smallEdit, smallEditCpu, fullEdit, fullEditCpu, editRatio);
        line("row delete", smallDelete, smallDeleteCpu, fullDelete, fullDeleteCpu, deleteRatio);
    }
    // Shown by a view from here on, as in the program.
    CLogGridView view(&all);
    view.resize(1200, 700);
    view.show();
    QApplication::processEvents();

    // Live calls: start and end records through a unit grid into the full grid. The first call
    // after a load and after a sort is where a per-row structure in the view would show.
    CMyGridCtrl unit(2, &settings, &host);
    unit.SetUnit(0);
    unit.SetParentGrid(&all);
    unit.InitColumns();
    uint8_t body[kLiveRecordBytes] = {};
    body[6] = 1;
    body[8] = 0x01 | 0x08;
    std::memcpy(body + 9, "5551234", 7);
    std::vector<double> starts, startsCpu, ends, paints;
    auto liveCalls = [&](int calls) {
        for (int i = 0; i < calls; ++i) {
            auto c0 = Clock::now();
            const double cpu0 = ThreadSeconds();
            body[4] = 1;
            unit.UpdateLiveCall(body, 0);
            starts.push_back(Seconds(c0));
            startsCpu.push_back(ThreadSeconds() - cpu0);
            c0 = Clock::now();
            QApplication::processEvents();
            paints.push_back(Seconds(c0));
            c0 = Clock::now();
            body[4] = 3;
            unit.UpdateLiveCall(body, 0);
            ends.push_back(Seconds(c0));
            QApplication::processEvents();
        }
    };
    // The program has shown the unit clocks long before a call comes in: Qt reads the time zone
    // on its first local time, which is no part of a live call.
    (void)host.GetUnitTime(0).toSecsSinceEpoch();
    const int calls = 200;
    liveCalls(calls);
    const double firstAfterLoad = starts.front();
    const double firstAfterLoadCpu = startsCpu.front();

    auto t0 = Clock::now();
    all.SortByDate();
    QApplication::processEvents();
    const double sortTime = Seconds(t0);

    const size_t afterSort = starts.size();
    liveCalls(calls);
    const double firstAfterSort = starts[afterSort];
    const double firstAfterSortCpu = startsCpu[afterSort];

    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    auto worst = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
    std::printf("sort by date             %8.1f ms   (target < 1000)\n", sortTime * 1e3);
    std::printf("live call, start record  %8.3f ms median, %.3f ms worst of %zu (target < 1)\n",
                median(starts) * 1e3, worst(starts) * 1e3, starts.size());
    std::printf("  over 1 ms              %8zu (a busy machine preempts some)\n",
                static_cast<size_t>(std::count_if(starts.begin(), starts.end(),
                                                  [](double s) { return s > 1e-3; })));
    std::printf("  processor time         %8.3f ms median, %.3f ms worst\n",
                median(startsCpu) * 1e3, worst(startsCpu) * 1e3);
    std::printf("  first after the load   %8.3f ms (processor %.3f ms)\n", firstAfterLoad * 1e3,
                firstAfterLoadCpu * 1e3);
    std::printf("  first after the sort   %8.3f ms (processor %.3f ms)\n", firstAfterSort * 1e3,
                firstAfterSortCpu * 1e3);
    std::printf("live call, end record    %8.3f ms median, %.3f ms worst\n", median(ends) * 1e3,
                worst(ends) * 1e3);
    std::printf("repaint after a call     %8.3f ms median, %.3f ms worst\n", median(paints) * 1e3,
                worst(paints) * 1e3);
    std::printf("rows in the All grid     %d\n", all.Rows());
    std::filesystem::remove_all(dir);
    return 0;
}
