// The call-log refresh of a unit whose TOTAL.LOG holds a million records:
//   build/release/bench/bench_refresh [records]   (QT_QPA_PLATFORM=offscreen)
// 1. writes the log (default 1,000,000 records, one a minute, 8 channels);
// 2. the anchor: reading the whole file in 128-byte steps, as a refresh without a window would;
// 3. the frame's Load/Refresh of the unit's local copy (RefreshLimit 10000), measuring the
//    records it read, its time, and the longest stretch the GUI thread went without serving a
//    10 ms timer;
// 4. a second refresh, which adds nothing new.
// Targets: only RefreshLimit + 1000 records read; no GUI stretch above 100 ms.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/total_log_record.h"
#include "mainwnd/child_view.h"
#include "mainwnd/frame_commands.h"
#include "mainwnd/main_frame.h"

namespace {

struct Host : IFrameHost {
    QString folder;
    QString GetAppTitle() override { return "bench"; }
    std::vector<FrameUnitProfile> GetUnitProfiles() override {
        FrameUnitProfile p;
        p.name = "Unit";
        p.address = "10.1.1.1";
        p.offLineLog = true;
        p.localPath = folder;
        return {p};
    }
    int GetSetting(std::string_view key) override {
        if (key == "RefreshLimit") return 10000;
        if (key == "RefreshType") return 5;
        if (key == "LogLoadMode") return 2;
        if (key == "Panel1" || key == "Tree") return 1;
        return 0;
    }
    void SetSetting(std::string_view, int) override {}
    void MessageBox(const QString& text, const QString&, uint32_t, std::function<void()>) override {
        std::fprintf(stderr, "box: %s\n", qPrintable(text));
    }
};

struct Link : IFrameUnitLink {
    int Connect(int) override { return 0; }
    void Disconnect() override {}
    int SendCmd() override { return 0; }
    void Poll() override {}
    void OnTick() override {}
    void RequestTimeSync() override {}
    int GetChannelCount() const override { return 8; }
    uint16_t GetChannelState(int) const override { return 0; }
    void GetChannelInfo(int, QString* d, QString* n) const override { d->clear(), n->clear(); }
    bool GetNextLogRecord(int, QByteArray*) override { return false; }
    QDateTime GetUnitClock() const override { return {}; }
    uint32_t GetFreeSpaceKB() const override { return 0; }
    int GetBufferUsed() const override { return 0; }
    int GetBufferTotal() const override { return 0; }
    bool IsFlushActive() const override { return false; }
    bool IsBufferPresent() const override { return false; }
    bool IsMistimingWarned() const override { return false; }
    void SetMistimingWarned(bool) override {}
};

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

double Ms(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from)
        .count();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int records = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const QString folder = QDir::tempPath() + "/talvo-refresh-bench";
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const std::string log = (folder + "/TOTAL.LOG").toStdString();
    WriteLog(log, records);

    auto t0 = std::chrono::steady_clock::now();
    TotalLogReader reader;
    reader.Open(log);
    uint8_t r[kTotalLogRecordBytes];
    int64_t whole = 0;
    while (reader.Next(r)) whole += IsWellFormed(r) ? 1 : 0;
    reader.Close();
    const double anchorMs = Ms(t0);

    Host host;
    host.folder = folder;
    CMainFrame frame(&host, [](int) { return std::make_unique<Link>(); });
    if (frame.OnCreate() != 0) return 1;
    frame.show();
    // The window settles (first layout and polish) before the refresh is timed.
    for (int i = 0; i < 20; ++i) app.processEvents();

    QElapsedTimer since;
    qint64 longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, since.restart());
    });
    tick.start(10);
    for (int pass = 0; pass < 2; ++pass) {
        since.start();
        longest = 0;
        t0 = std::chrono::steady_clock::now();
        frame.OnCommand(ID_LOG_LOAD);
        const double ms = Ms(t0);
        longest = std::max(longest, since.elapsed());
        std::printf(
            "refresh %d: %lld of %d records read (window from record %lld), %d rows, %.1f ms, "
            "longest GUI stretch %lld ms; anchor (whole file read) %.1f ms, ratio %.3f\n",
            pass + 1, static_cast<long long>(frame.LastRefreshRecordsRead()), records,
            static_cast<long long>(frame.LastRefreshSkip() / kTotalLogRecordBytes),
            frame.LogView()->RowCount(0), ms, static_cast<long long>(longest), anchorMs,
            ms / anchorMs);
    }
    QDir(folder).removeRecursively();
    return longest > 100 ? 2 : 0;
}
