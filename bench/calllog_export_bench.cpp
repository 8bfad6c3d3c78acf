// Call-log export and find over a million rows, side by side in one run:
//   build/release/bench/bench_calllog_export [rows] [rounds]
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
#include "mainwnd/call_log_export.h"
#include "mainwnd/my_grid_ctrl.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from) {
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

size_t Resident() {
    long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

std::string LoadAverage() {
    double load[3] = {};
    if (getloadavg(load, 3) != 3) return "?";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
    return text;
}

struct Host : ICallLogHost {
    QDateTime GetUnitTime(int) override { return QDateTime::currentDateTime(); }
    QString GetUnitName(int unit) override { return QStringLiteral("unit%1").arg(unit); }
    bool GetChannelName(int, int, QString*) override { return false; }
    bool IsUnitMonitored(int) override { return false; }
    bool HasFlashBuffer(int) override { return false; }
    bool UseUnitLocalLog(int) override { return false; }
};

// A year of calls on 16 channels, as a unit logs them; match every 1000th row has the
// incoming number "77777".
void Load(CMyGridCtrl& grid, int rows) {
    constexpr int kRun = 65536;
    std::vector<uint8_t> buffer(size_t(kRun) * kTotalLogRecordBytes);
    std::vector<const uint8_t*> records(kRun);
    const int64_t start = 1704067200;
    const int64_t step = std::max<int64_t>(1, 365LL * 86400 / rows);
    grid.SetRedraw(false);
    for (int first = 0; first < rows; first += kRun) {
        const int n = std::min(kRun, rows - first);
        for (int k = 0; k < n; ++k) {
            const int i = first + k;
            uint8_t* r = buffer.data() + size_t(k) * kTotalLogRecordBytes;
            std::memset(r, 0, kTotalLogRecordBytes);
            const time_t t = static_cast<time_t>(start + i * step);
            std::tm tm{};
            gmtime_r(&t, &tm);
            const int channel = 1 + i % 16;
            char text[64];
            r[0] = 6;
            r[6] = static_cast<uint8_t>(channel);
            std::snprintf(text, sizeof text, "1:CHANNEL%-2d  \\%04d%02d%02d   \\%02d%02d%02d%02dWAV:",
                          channel, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                          tm.tm_min, tm.tm_sec, i % 100);
            std::memcpy(r + 8, text, 38);
            r[46] = r[47] = static_cast<uint8_t>(1 + i % 2);
            std::snprintf(text, sizeof text, i % 1000 == 500 ? "77777%05d" : "555%07d", i);
            std::memcpy(r + 50, text, std::strlen(text));
            std::snprintf(text, sizeof text, "+44 20 %07d", i * 7 % 10000000);
            std::memcpy(r + 70, text, std::strlen(text));
            const uint32_t numbers[3] = {4500u + i % 7000u, 1000u * (i % 3600), 44u};
            std::memcpy(r + 90, numbers, sizeof numbers);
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

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 1000000;
    const int rounds = std::clamp(argc > 2 ? std::atoi(argv[2]) : 3, 1, 20);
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
    std::printf("%-22s %12s %12s %8s %14s\n", "step", "ours ms", "anchor ms", "ratio",
                "resident +KB");

    for (CallLogExportFormat format : {CallLogExportFormat::Excel, CallLogExportFormat::Xml}) {
        const bool xml = format == CallLogExportFormat::Xml;
        const std::string out = (dir / (xml ? "export.xml" : "export.csv")).string();
        const std::string plain = (dir / "plain").string();
        std::vector<double> ours, anchor;
        long long grew = 0;
        size_t bytes = 0;
        for (int r = 0; r < rounds; ++r) {
            const size_t before = Resident();
            const auto t0 = Clock::now();
            const CallLogExportResult result = ExportCallLog(grid, {}, true, format, out);
            ours.push_back(Ms(t0));
            grew = std::max<long long>(grew, (long long)Resident() - (long long)before);
            if (result.status != CallLogExportResult::Done) {
                std::printf("export failed: %d\n", result.error);
                return 1;
            }
            const std::string data = ReadAll(out);
            bytes = data.size();
            anchor.push_back(PlainWrite(data, plain));
        }
        std::printf("%-22s %12.1f %12.1f %8.2f %14lld  (%zu MB, target ratio < 2)\n",
                    xml ? "export XML" : "export Excel CSV", Median(ours), Median(anchor),
                    Median(ours) / Median(anchor), grew / 1024, bytes >> 20);
    }

    CallLogFindState find;
    find.text = QStringLiteral("no such text");
    std::vector<double> full;
    for (int r = 0; r < rounds; ++r) {
        const auto t0 = Clock::now();
        const int hit = grid.FindNextMatch(-1, find);
        full.push_back(Ms(t0));
        if (hit != -1) std::printf("unexpected hit %d\n", hit);
    }
    std::printf("%-22s %12.1f %12s %8s %14s  (target < 150 ms)\n", "find, no match",
                Median(full), "-", "-", "-");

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
