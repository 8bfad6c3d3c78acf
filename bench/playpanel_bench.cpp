// The GUI thread's work for the play bars while a recording plays: each 50 ms tick runs the
// panel's refresh (position query, texts posted), the frame moves the position slider and the
// position text, and the level meter redraws with a new level. The share of one core is the time
// of one tick divided by 50 ms.
//   build/<preset>/bench/bench_playpanel  (QT_QPA_PLATFORM=offscreen)

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>
#include <string>

#include <memory>

#include "mainwnd/frame_host.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/playback_part.h"
#include "platform/registry.h"
#include "playback/play_status_wnd.h"
#include "playback/win_amp.h"

namespace {

// A recording playing: the position moves 50 ms per tick and the level changes every tick.
class Player : public IWinAmpHost {
public:
    bool PlayFile(const std::string&, int, bool, bool, bool) override { return true; }
    bool WaitPlayEngineIdle() override { return true; }
    void StopPlay() override {}
    void SignalPlayStop() override {}
    void PausePlay() override {}
    void ResumePlay() override {}
    void SeekPlay(int64_t) override {}
    void SkipToNextSpeech() override {}
    int64_t GetPlayPosition() override { return position; }
    int64_t GetPlayLength() override { return 3600000; }
    bool IsPlaySeekable() override { return true; }
    void ResetPlayLevels() override {}
    uint16_t GetPlayLevel() override { return level; }
    int GetPlaySampleRate() override { return 8000; }
    bool IsPlayCompressed() override { return true; }
    int64_t GetPlayBitRate() override { return 128000; }
    int GetPlayChannels() override { return 1; }
    int GetPlayCodecInfo() override { return 0; }
    int GetPlayBitsPerSample() override { return 16; }
    bool HasVolume() override { return false; }
    uint32_t GetVolumeMinimum() override { return 0; }
    uint32_t GetVolumeMaximum() override { return 0; }
    uint32_t GetVolumeValue() override { return 0; }
    void SetVolumeValue(uint32_t) override {}
    int GetBalance() override { return 0; }
    void SetBalance(int) override {}
    int GetSoundApi() override { return 1; }
    bool GetAbsTime() override { return true; }
    std::string GetPlayerBuff() override { return {}; }
    std::string GetPlayerRT() override { return {}; }
    int GetTimePitchSlider() override { return 0; }
    void SetTimePitch(int, bool, bool) override {}
    void GetFtpPlayParams(std::string*, std::string*, std::string*) override {}
    talvo::MessageTarget MainWindow() override {
        return frame ? frame->target() : talvo::MessageTarget();
    }
    void TraceSound(int, const QString&) override {}
    void SetPlayTexts(const QString& s, const QString& p, const QString& f,
                      const QString& l) override {
        if (frame) frame->Playback().SetPlayTexts(s, p, f, l);
    }
    void SetPositionRealTime(bool) override {}
    void PumpMessages() override {}
    void ErrorBox(const QString&) override {}
    void DebugTrace(const std::string&) override {}
    bool StartProgram(const QString&, const QStringList&, const QString&, QString*) override {
        return false;
    }

    CMainFrame* frame = nullptr;
    int64_t position = 0;
    uint16_t level = 0;
};

class Host : public IFrameHost {
public:
    QString GetAppTitle() override { return QStringLiteral("talvoView"); }
    std::vector<FrameUnitProfile> GetUnitProfiles() override { return {}; }
    int GetSetting(std::string_view) override { return 1; }
    void SetSetting(std::string_view, int) override {}
    CWinAmp* GetWinAmp() override { return &panel; }
    Player player;
    CWinAmp panel{player};
};

void BM_PlayBarsTick(benchmark::State& state) {
    Host host;
    CMainFrame frame(&host);
    frame.OnCreate();
    host.player.frame = &frame;
    frame.resize(1200, 400);
    frame.show();
    frame.Playback().StartPlayback("/archive/2024-05-14 09-41-00 ch 03.wav", 0, false, false, false,
                                   false);
    host.panel.StopUpdates();  // the benchmark runs the ticks itself
    QCoreApplication::processEvents();
    int tick = 0;
    for (auto _ : state) {
        host.player.position += 50;
        host.player.level = uint16_t((90 + tick % 30) << 8 | (100 + tick % 27));
        ++tick;
        host.panel.RefreshTick();
        frame.Playback().PlayStatusWnd()->RefreshMeter();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_PlayBarsTick)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // A settings store of its own, so that the user's is never touched.
    char dir[] = "/tmp/talvo-bench-XXXXXX";
    if (::mkdtemp(dir)) ::setenv("TALVO_REGISTRY", (std::string(dir) + "/registry.dat").c_str(), 1);
    talvo::RegistryStore::reopenInstance();
    talvo::SetRegistryKey("Omrax\\Talvolog");
    talvo::SetProfileName("talvoView");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
