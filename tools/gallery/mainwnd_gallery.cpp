#include <QDateTime>

#include <map>
#include <string>
#include <string_view>

#include "gallery_sections.h"
#include "mainwnd/frame_host.h"
#include "mainwnd/frame_unit_link.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/trace_view.h"
#include "platform/registry.h"

namespace {

// The application as the sample frame sees it: two units, every pane shown.
class SampleFrameHost : public IFrameHost {
public:
    SampleFrameHost() {
        for (const char* key : {FrameKey::Tree, FrameKey::Panel1, FrameKey::Trace,
                                 FrameKey::TraceColor, FrameKey::TraceTypeLog,
                                 FrameKey::TraceTypeFTP})
            m_values[key] = 1;
    }
    QString GetAppTitle() override { return QStringLiteral("talvoView"); }
    std::vector<FrameUnitProfile> GetUnitProfiles() override {
        std::vector<FrameUnitProfile> units(2);
        units[0].name = QStringLiteral("Front desk");
        units[0].address = QStringLiteral("10.0.0.21");
        units[1].name = QStringLiteral("Dispatch");
        units[1].address = QStringLiteral("10.0.0.22");
        for (auto& u : units) u.startupMonitoring = true;
        return units;
    }
    int GetSetting(std::string_view key) override {
        auto it = m_values.find(std::string(key));
        return it != m_values.end() ? it->second : 0;
    }
    void SetSetting(std::string_view key, int v) override { m_values[std::string(key)] = v; }

private:
    std::map<std::string, int> m_values;
};

// A connected unit with eight channels, two of them busy.
class SampleUnitLink : public IFrameUnitLink {
public:
    int Connect(int) override { return 0; }
    void Disconnect() override {}
    int SendCmd() override { return 0; }
    void Poll() override {}
    void OnTick() override {}
    void RequestTimeSync() override {}
    int GetChannelCount() const override { return 8; }
    uint16_t GetChannelState(int channel) const override { return channel % 3 == 1 ? 3 : 1; }
    void GetChannelInfo(int channel, QString* d, QString* n) const override {
        *d = QStringLiteral("Line %1").arg(channel + 1);
        *n = channel == 1 ? QStringLiteral("5550142") : QString();
    }
    bool GetNextLogRecord(int, QByteArray*) override { return false; }
    QDateTime GetUnitClock() const override {
        return QDateTime(QDate(2024, 5, 14), QTime(9, 41, 0));
    }
    uint32_t GetFreeSpaceKB() const override { return 7340032; }
    int GetBufferUsed() const override { return 12; }
    int GetBufferTotal() const override { return 100; }
    bool IsFlushActive() const override { return false; }
    bool IsBufferPresent() const override { return true; }
    bool IsMistimingWarned() const override { return true; }
    void SetMistimingWarned(bool) override {}
};

struct SampleFrame {
    SampleFrameHost host;
    std::unique_ptr<CMainFrame> frame;
};

GallerySample mainFrame() {
    talvo::SetRegistryKey("Omrax\\Talvolog");
    talvo::SetProfileName("talvoView");
    auto sample = std::make_shared<SampleFrame>();
    sample->frame = std::make_unique<CMainFrame>(
        &sample->host, [](int) { return std::make_unique<SampleUnitLink>(); });
    if (sample->frame->OnCreate() != 0) return {};
    sample->frame->TraceLog(1, QStringLiteral("Front desk: connected"));
    sample->frame->TraceLog(2, QStringLiteral("Dispatch: log loaded, 42 records"));
    sample->frame->TraceLog(3, QStringLiteral("ER10061:Connection refused"));
    sample->frame->resize(1100, 700);
    return {sample->frame.get(), sample, {}};
}

GallerySample traceView() {
    auto view = std::make_unique<CTraceView>();
    view->setWindowTitle(QStringLiteral("Trace"));
    view->AddTrace(0, QStringLiteral("talvoView started"));
    view->AddTrace(1, QStringLiteral("Front desk: connected to 10.0.0.21"));
    view->AddTrace(2, QStringLiteral("FTP: TOTAL.LOG 128 KB received"));
    view->AddTrace(3, QStringLiteral("ER10060:Connection timed out"));
    view->AddTrace(3, QStringLiteral("ER10060:Connection timed out"));
    view->resize(480, 200);
    return GallerySample::Own(std::move(view));
}

}  // namespace

void RegisterMainwndGallery(GalleryRegistry& registry) {
    registry.Add(QStringLiteral("MainFrame"), mainFrame);
    registry.Add(QStringLiteral("TraceView"), traceView);
}
