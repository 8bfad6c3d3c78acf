// Call-log export and find over a million rows, side by side in one run:
//   build/release/bench/bench_calllog_export [rows] [rounds] [access|csv|xml|frame]
// (the third argument runs that export alone and no find, e.g. for a profile of it)
// 1. loads that many rows (default 1,000,000) into a unit grid, a note on every 100th;
// 2. exports them as Access CSV, Excel CSV and XML, each against the anchor: the same bytes
//    written with one buffered write (and the same flush), and the resident memory before and
//    after. The files go to a tmpfs folder (/dev/shm, or TALVO_BENCH_DIR), so that the disk's
//    flush hides nothing; the bench says when the folder is not tmpfs;
//    then the Excel CSV export as the program runs it: the frame's Monitor-menu command on the
//    same rows loaded from a local TOTAL.LOG (save dialog answered, wait cursor, the grid
//    view's checks). TALVO_BENCH_KEEP=1 leaves the folder and its files (to compare the bytes of
//    two builds). Rounds alternate which of the pair goes first; each line gives the
//    median and [lowest-highest] of the rounds;
// 3. a find over every searched field, case-insensitive, that matches nothing (every row tried);
// 4. Find Next from a match to the next, matches 1000 rows apart.
// Targets: an export at most 2x its anchor's wall time and 3x its processor time (all threads)
// with resident memory flat; the find under 150 ms; Find Next under 10 ms.

#include <QApplication>

#include <fcntl.h>
#include <linux/magic.h>
#include <stdlib.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/total_log_record.h"
#include "calllog_records.h"
#include "local_log_frame.h"
#include "mainwnd/call_log_export.h"
#include "mainwnd/call_log_requests.h"
#include "mainwnd/child_view.h"
#include "mainwnd/frame_commands.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/my_grid_ctrl.h"

namespace {

using namespace calllog_bench;
using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from) {
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}



struct Host : ICallLogHost {
    QDateTime GetUnitTime(int) override { return QDateTime::currentDateTime(); }
    QString GetUnitName(int unit) override { return QStringLiteral("unit%1").arg(unit); }
    bool GetChannelName(int, int, QString*) override { return false; }
    bool IsUnitMonitored(int) override { return false; }
    bool HasFlashBuffer(int) override { return false; }
    bool UseUnitLocalLog(int) override { return false; }
};

double PlainWrite(const std::string& bytes, const std::string& path);
std::string ReadAll(const std::string& path);
bool s_allWithin = true;

// The folder the files go to: a tmpfs one unless the caller names another.
std::filesystem::path BenchDir() {
    const char* named = std::getenv("TALVO_BENCH_DIR");
    const std::filesystem::path base = named && *named ? std::filesystem::path(named)
                                       : std::filesystem::exists("/dev/shm")
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    return base / ("talvo-export-bench-" + std::to_string(::getpid()));
}

bool OnTmpfs(const std::filesystem::path& dir) {
    struct statfs fs {};
    return ::statfs(dir.c_str(), &fs) == 0 && fs.f_type == TMPFS_MAGIC;
}

std::string Range(const std::vector<double>& v, const char* format) {
    if (v.empty()) return "-";
    char text[96];
    const auto [low, high] = std::minmax_element(v.begin(), v.end());
    std::string f = std::string(format) + " [" + format + "-" + format + "]";
    std::snprintf(text, sizeof text, f.c_str(), Median(v), *low, *high);
    return text;
}

// Rounds of an export against its anchor, alternating which goes first; prints one line.
template <class Export>
void Pairs(const char* step, int rounds, const std::string& out, const std::string& plain,
           Export&& run) {
    std::vector<double> ours, anchor, oursCpu, anchorCpu, wallRatio, cpuRatio;
    long long grew = 0;
    size_t bytes = 0;
    std::string data;
    for (int r = 0; r < rounds; ++r) {
        auto oursRound = [&] {
            const size_t before = Resident();
            const double cpu0 = ProcessSeconds();
            const auto t0 = Clock::now();
            if (!run()) {
                std::printf("%s failed\n", step);
                std::exit(1);
            }
            ours.push_back(Ms(t0));
            oursCpu.push_back((ProcessSeconds() - cpu0) * 1e3);
            grew = std::max<long long>(grew, (long long)Resident() - (long long)before);
        };
        auto anchorRound = [&] {
            const double cpu0 = ProcessSeconds();
            anchor.push_back(PlainWrite(data, plain));
            anchorCpu.push_back((ProcessSeconds() - cpu0) * 1e3);
        };
        if (data.empty()) {
            oursRound();
            data = ReadAll(out);
            anchorRound();
        } else if (r % 2) {
            anchorRound();
            oursRound();
        } else {
            oursRound();
            anchorRound();
        }
        bytes = data.size();
        if (ReadAll(out) != data) {
            std::printf("%s: the output changed between rounds\n", step);
            std::exit(1);
        }
        wallRatio.push_back(ours.back() / anchor.back());
        cpuRatio.push_back(oursCpu.back() / anchorCpu.back());
    }
    // Ratios are the medians of each round's pair, ours against the anchor of the same
    // round, so that a busy machine weighs on both alike.
    std::printf("%s (%zu MB, %d rounds, resident +%lld KB; load average %s):\n", step,
                bytes >> 20, rounds, grew / 1024, LoadAverage().c_str());
    std::printf("  wall ms: ours %s, anchor %s, ratio %s (target <= 2)\n",
                Range(ours, "%.1f").c_str(), Range(anchor, "%.1f").c_str(),
                Range(wallRatio, "%.2f").c_str());
    std::printf("  processor ms (all threads): ours %s, anchor %s, ratio %s (target <= 3)\n",
                Range(oursCpu, "%.1f").c_str(), Range(anchorCpu, "%.1f").c_str(),
                Range(cpuRatio, "%.2f").c_str());
    const bool ok = Median(wallRatio) <= 2 && Median(cpuRatio) <= 3;
    std::printf("  verdict: %s\n", ok ? "within targets" : "OVER A TARGET");
    s_allWithin = s_allWithin && ok;
}

// The benches' year of calls; every 1000th row (from row 500) has an incoming number beginning
// "77777", the matches of Find Next.
void Load(CMyGridCtrl& grid, int rows) {
    constexpr int kRun = 65536;
    std::vector<uint8_t> buffer(size_t(kRun) * kTotalLogRecordBytes);
    std::vector<const uint8_t*> records(kRun);
    grid.SetRedraw(false);
    for (int first = 0; first < rows; first += kRun) {
        const int n = std::min(kRun, rows - first);
        for (int k = 0; k < n; ++k) {
            const int i = first + k;
            uint8_t* r = buffer.data() + size_t(k) * kTotalLogRecordBytes;
            char match[24];
            std::snprintf(match, sizeof match, "77777%05d", i);
            MakeRecord(r, i, rows, i % 1000 == 500 ? match : nullptr);
            records[size_t(k)] = r;
        }
        grid.AddLogRecords(records.data(), size_t(n));
    }
    grid.SetRedraw(true);
    for (int i = 0; i < grid.Rows(); i += 100)
        grid.SetRowNotes(grid.RowAt(i), QStringLiteral("Called back; customer \"A&B\" <ok>"));
}

// The anchor: the file's bytes written with one buffered write, flushed to disk as the export
// is.
double PlainWrite(const std::string& bytes, const std::string& path) {
    const auto t0 = Clock::now();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return -1;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fflush(f);
    ::fsync(::fileno(f));
    std::fclose(f);
    return Ms(t0);
}

std::string ReadAll(const std::string& path) {
    std::string data;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return data;
    std::fseek(f, 0, SEEK_END);
    data.resize(size_t(std::ftell(f)));
    std::fseek(f, 0, SEEK_SET);
    if (std::fread(data.data(), 1, data.size(), f) != data.size()) data.clear();
    std::fclose(f);
    return data;
}


}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 1000000;
    const int rounds = std::clamp(argc > 2 ? std::atoi(argv[2]) : 5, 1, 20);
    const std::string only = argc > 3 ? argv[3] : "";
    const std::filesystem::path dir = BenchDir();
    std::filesystem::create_directories(dir);
    std::printf("writing to %s (%s)\n", dir.c_str(),
                OnTmpfs(dir) ? "tmpfs" : "NOT tmpfs: the disk's flush weighs on both sides");

    Host host;
    CallLogSettings settings;
    settings.refreshLimit = rows + 10;
    CMyGridCtrl grid(2, &settings, &host);
    grid.SetUnit(0);
    grid.SetGridName(QStringLiteral("unit0"));
    grid.InitColumns();
    Load(grid, rows);
    std::printf("rows %d, load average %s\n", grid.Rows(), LoadAverage().c_str());
    for (CallLogExportFormat format :
         {CallLogExportFormat::Access, CallLogExportFormat::Excel, CallLogExportFormat::Xml}) {
        const bool xml = format == CallLogExportFormat::Xml;
        const char* name = xml ? "xml" : format == CallLogExportFormat::Excel ? "csv" : "access";
        if (!only.empty() && only != name) continue;
        const std::string file = xml ? "export.xml" : std::string("export_") + name + ".csv";
        const std::string out = (dir / file).string();
        const char* step = xml ? "export XML"
                           : format == CallLogExportFormat::Excel ? "export Excel CSV"
                                                                  : "export CSV (Access)";
        Pairs(step, rounds, out, (dir / "plain").string(), [&] {
            return ExportCallLog(grid, {}, true, format, out).status == CallLogExportResult::Done;
        });
    }

    if (only.empty() || only == "frame") {
        // The same rows through the program: a local log, the frame's Load, its export command.
        bench::LocalLogHost host;
        host.folder = QString::fromStdString((dir / "unit").string());
        host.unitName = "unit0";
        host.limit = rows + 10;
        std::filesystem::create_directories(dir / "unit");
        {
            std::vector<uint8_t> r(kTotalLogRecordBytes);
            std::FILE* f = std::fopen((dir / "unit" / "TOTAL.LOG").c_str(), "wb");
            for (int i = 0; f && i < rows; ++i) {
                MakeRecord(r.data(), i, rows);
                std::fwrite(r.data(), 1, r.size(), f);
            }
            if (f) std::fclose(f);
        }
        CMainFrame frame(&host, [](int) { return std::make_unique<bench::QuietUnitLink>(16); });
        if (frame.OnCreate() != 0) return 1;
        frame.OnCommand(ID_LOG_LOAD);
        const std::string out = (dir / "frame.csv").string();
        frame.askSaveFileName = [&](const QString&, const QString&) {
            return QString::fromStdString(out);
        };
        std::printf("frame: %d rows loaded\n", frame.LogView()->RowCount(0));
        Pairs("export Excel CSV, frame command", rounds, out, (dir / "plain").string(), [&] {
            // Over the last round's file, as the direct exports; it must be new.
            std::error_code none;
            const auto before = std::filesystem::last_write_time(out, none);
            return frame.OnCommand(ID_GRID_EXPORT_EXCEL) &&
                   std::filesystem::last_write_time(out, none) != before;
        });
    }

    std::printf("exports: %s\n", s_allWithin ? "within targets" : "OVER A TARGET");
    const bool keep = !qEnvironmentVariableIsEmpty("TALVO_BENCH_KEEP");
    if (keep) std::printf("files kept in %s\n", dir.c_str());
    if (!only.empty()) {
        if (!keep) std::filesystem::remove_all(dir);
        return 0;
    }
    CallLogFindState find;
    find.text = QStringLiteral("no such text");
    std::vector<double> full, fullCpu;
    for (int r = 0; r < rounds; ++r) {
        const double cpu0 = ProcessSeconds();
        const auto t0 = Clock::now();
        const int hit = grid.FindNextMatch(-1, find);
        full.push_back(Ms(t0));
        fullCpu.push_back((ProcessSeconds() - cpu0) * 1e3);
        if (hit != -1) std::printf("unexpected hit %d\n", hit);
    }
    std::printf("%-22s %12.1f %12s %8s %14s %12.1f  (target < 150 ms)\n", "find, no match",
                Median(full), "-", "-", "-", Median(fullCpu));

    find.text = QStringLiteral("77777");
    int at = grid.FindNextMatch(-1, find);
    std::vector<double> next;
    for (int k = 0; k < 50 && at >= 0; ++k) {
        const auto t0 = Clock::now();
        const int hit = grid.FindNextMatch(at, find);
        next.push_back(Ms(t0));
        at = hit;
    }
    if (!next.empty())
        std::printf("%-22s %12.3f %12s %8s %14s  (median of %zu, target < 10 ms)\n",
                    "find next match", Median(next), "-", "-", "-", next.size());
    std::printf("load average after: %s\n", LoadAverage().c_str());
    if (!keep) std::filesystem::remove_all(dir);
    return 0;
}
