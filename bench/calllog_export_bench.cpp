// Call-log export and find over a million rows, side by side in one run:
//   build/release/bench/bench_calllog_export [rows] [rounds] [csv|xml]
// (the third argument runs that export alone and no find, e.g. for a profile of it)
// 1. loads that many rows (default 1,000,000) into a unit grid, a note on every 100th;
// 2. exports them as Excel CSV and as XML, each against the anchor: the same bytes written with
//    one buffered write (and the same flush to disk), and the resident memory before and after;
// 3. a find over every searched field, case-insensitive, that matches nothing (every row tried);
// 4. Find Next from a match to the next, matches 1000 rows apart.
// Targets: an export under 2x its anchor with resident memory flat; the find under 150 ms; Find
// Next under 10 ms.

#include <QApplication>

#include <fcntl.h>
#include <stdlib.h>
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
#include "mainwnd/call_log_export.h"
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
    const int rounds = std::clamp(argc > 2 ? std::atoi(argv[2]) : 3, 1, 20);
    const std::string only = argc > 3 ? argv[3] : "";
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("talvo-export-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);

    Host host;
    CallLogSettings settings;
    settings.refreshLimit = rows + 10;
    CMyGridCtrl grid(2, &settings, &host);
    grid.SetUnit(0);
    grid.SetGridName(QStringLiteral("unit0"));
    grid.InitColumns();
    Load(grid, rows);
    std::printf("rows %d, load average %s\n", grid.Rows(), LoadAverage().c_str());
    std::printf("%-22s %12s %12s %8s %14s %12s %12s %8s\n", "step", "ours ms", "anchor ms",
                "ratio", "resident +KB", "ours cpu ms", "anchor cpu", "ratio");

    for (CallLogExportFormat format : {CallLogExportFormat::Excel, CallLogExportFormat::Xml}) {
        const bool xml = format == CallLogExportFormat::Xml;
        if (!only.empty() && only != (xml ? "xml" : "csv")) continue;
        const std::string out = (dir / (xml ? "export.xml" : "export.csv")).string();
        const std::string plain = (dir / "plain").string();
        std::vector<double> ours, anchor, oursCpu, anchorCpu, wallRatio, cpuRatio;
        long long grew = 0;
        size_t bytes = 0;
        for (int r = 0; r < rounds; ++r) {
            const size_t before = Resident();
            const double cpu0 = ProcessSeconds();
            const auto t0 = Clock::now();
            const CallLogExportResult result = ExportCallLog(grid, {}, true, format, out);
            ours.push_back(Ms(t0));
            oursCpu.push_back((ProcessSeconds() - cpu0) * 1e3);
            grew = std::max<long long>(grew, (long long)Resident() - (long long)before);
            if (result.status != CallLogExportResult::Done) {
                std::printf("export failed: %d\n", result.error);
                return 1;
            }
            const std::string data = ReadAll(out);
            bytes = data.size();
            const double acpu0 = ProcessSeconds();
            anchor.push_back(PlainWrite(data, plain));
            anchorCpu.push_back((ProcessSeconds() - acpu0) * 1e3);
            wallRatio.push_back(ours.back() / anchor.back());
            cpuRatio.push_back(oursCpu.back() / anchorCpu.back());
        }
        // Ratios are the medians of each round's pair, ours against the anchor of the same
        // round, so that a busy machine weighs on both alike.
        std::printf("%-22s %12.1f %12.1f %8.2f %14lld %12.1f %12.1f %8.2f  (%zu MB, target < 2)\n",
                    xml ? "export XML" : "export Excel CSV", Median(ours), Median(anchor),
                    Median(wallRatio), grew / 1024, Median(oursCpu), Median(anchorCpu),
                    Median(cpuRatio), bytes >> 20);
    }

    if (!only.empty()) {
        std::filesystem::remove_all(dir);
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
    std::filesystem::remove_all(dir);
    return 0;
}
