// The playback panel driving the real engine, worker and sound output into a capture device: what
// the panel starts is what the device plays, and the panel follows the engine's reports.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cmath>

#include "playback/capture_device.h"
#include "playback/engine_rig.h"
#include "playback/fake_panel_host.h"
#include "playback/play_pipeline.h"
#include "playback/play_sound.h"
#include "playback/wave_file.h"
#include "playback/win_amp.h"

namespace {

// The application's player commands over the real engine.
class EngineHost : public FakePanelHost {
public:
    EngineHost(CPlayMMSound& e, std::shared_ptr<CPlaySound> s, CPlayPipeline& p)
        : engine(e), sound(std::move(s)), pipeline(p) {}

    bool PlayFile(const std::string& path, int type, bool toFile, bool feedBoth,
                  bool option) override {
        engine.ClearStopped();
        PostPlayFile(engine, sound, nullptr, path, type, toFile, feedBoth, option);
        return true;
    }
    bool WaitPlayEngineIdle() override {
        WaitFor([this] { return engine.IsPlaying() || engine.IsStopped(); }, 5000);
        return engine.IsPlaying();
    }
    void StopPlay() override {
        if (engine.IsPlaying()) engine.target().post(WM_PLAYER_STOP);
    }
    void SignalPlayStop() override { engine.WaitWorkerDone(); }
    void PausePlay() override { engine.target().post(WM_PLAYER_PAUSE); }
    void ResumePlay() override { engine.target().post(WM_PLAYER_RESUME); }
    void SeekPlay(int64_t ms) override { engine.target().post(WM_PLAYER_SEEK, 0, ms); }
    int64_t GetPlayPosition() override {
        engine.target().post(WM_PLAYER_GET_POS);
        return engine.GetPositionMs();
    }
    int64_t GetPlayLength() override { return engine.GetLengthMs(); }
    bool IsPlaySeekable() override { return engine.IsSeekable(); }
    void ResetPlayLevels() override { pipeline.ResetLevelMeter(); }
    uint16_t GetPlayLevel() override { return pipeline.GetCurrentLevel(engine); }
    int GetPlaySampleRate() override { return engine.GetSampleRate(); }
    int64_t GetPlayBitRate() override { return engine.GetBitRate(); }
    int GetPlayChannels() override { return engine.GetChannels(); }
    int GetPlayBitsPerSample() override { return engine.GetBitsPerSample(); }

    CPlayMMSound& engine;
    std::shared_ptr<CPlaySound> sound;
    CPlayPipeline& pipeline;
};

// Waits on the engine's reports, delivering them to the panel's side as they arrive.
bool pumpUntil(const std::function<bool()>& done, int ms = 8000) {
    return WaitFor(
        [&] {
            QCoreApplication::sendPostedEvents();
            return done();
        },
        ms);
}

TEST(PanelWithEngine, PlaysAFixtureIntoTheCaptureDevice) {
    CaptureDevice cap("panel-engine");
    cap.device->SetPaced(true);  // played in real time, so the meter has something to read
    RealPipeline real;
    real.host.device = cap.id;
    FakeServices services;
    FakeSources sources;
    EngineThread engine(services, sources, real.pipeline);
    auto sound = std::make_shared<CPlaySound>(8000, [&] { return cap.id; });
    sound->sleepMs = [](uint32_t) {};
    ASSERT_TRUE(sound->Start());
    EngineHost host(*engine, sound, real.pipeline);
    CWinAmp panel(host);

    // The frame's part: the end of playback reaches the panel.
    talvo::MessageReceiver frame;
    int stopped = 0;
    frame.map().on(WM_PLAYER_STOPPED, [&](talvo::Message&) {
        ++stopped;
        panel.OnPlayEnd();
    });
    ASSERT_TRUE(engine.Start(frame.target()));

    // Half a second of a loud 400 Hz tone.
    WaveShape shape;
    shape.data.resize(8000);
    for (size_t i = 0; i < shape.data.size() / 2; ++i) {
        const auto v = int16_t(20000 * std::sin(2 * M_PI * 400 * double(i) / 8000));
        shape.data[2 * i] = uint8_t(v & 0xFF);
        shape.data[2 * i + 1] = uint8_t(uint16_t(v) >> 8);
    }
    TempFiles files;
    const std::string path = files.write("tone.wav", BuildWave(shape));

    ASSERT_TRUE(panel.Play(path, "", kSourceFile, false, false, false));
    EXPECT_TRUE(panel.IsPlaying());
    EXPECT_EQ(QStringLiteral("tone.wav"), panel.StatusText());
    EXPECT_EQ(QStringLiteral("/ 0:01"), panel.LengthText());
    EXPECT_EQ(QStringLiteral("8kHz 128kbps mono"), panel.FormatText());
    EXPECT_TRUE(pumpUntil([&] { return (panel.GetLevel() & 0xFF) > 100 || !panel.IsPlaying(); }));
    EXPECT_GT(panel.GetLevel() & 0xFF, 100);  // the tone is near full scale
    ASSERT_TRUE(pumpUntil([&] { return stopped > 0 && !panel.IsPlaying(); }));

    const auto got = cap.device->Bytes();
    ASSERT_GE(got.size(), shape.data.size());
    EXPECT_TRUE(std::equal(shape.data.begin(), shape.data.end(), got.begin()));
    const auto ids = host.reportIds();
    const auto started = std::find(ids.begin(), ids.end(), UM_PLAY_STATE);
    ASSERT_NE(started, ids.end());
    EXPECT_TRUE(std::count(ids.begin(), ids.end(), UM_PLAY_POSITION) >= 2);
    EXPECT_EQ(QString(), panel.StatusText());
    EXPECT_EQ(std::vector<uint64_t>({0, 1}), [&] {
        std::vector<uint64_t> states;
        for (const auto& p : host.reports())
            if (p.id == UM_PLAY_STATE) states.push_back(p.wParam);
        return states;
    }());

    engine->target().post(WM_PLAYER_QUIT);
    EXPECT_TRUE(engine->Join(5000));
}

// A drag of the position slider pauses the output at its start; the seek at its end must leave
// the output playing, as the panel then shows.
TEST(PanelWithEngine, SeekFromTheSliderResumesTheOutput) {
    CaptureDevice cap("panel-seek");
    cap.device->SetPaced(true);
    RealPipeline real;
    real.host.device = cap.id;
    FakeServices services;
    FakeSources sources;
    EngineThread engine(services, sources, real.pipeline);
    auto sound = std::make_shared<CPlaySound>(8000, [&] { return cap.id; });
    sound->sleepMs = [](uint32_t) {};
    ASSERT_TRUE(sound->Start());
    EngineHost host(*engine, sound, real.pipeline);
    CWinAmp panel(host);
    talvo::MessageReceiver frame;
    int stopped = 0;
    frame.map().on(WM_PLAYER_STOPPED, [&](talvo::Message&) {
        ++stopped;
        panel.OnPlayEnd();
    });
    ASSERT_TRUE(engine.Start(frame.target()));

    WaveShape shape;
    shape.data.assign(2 * 8000 * 2, 0x11);  // two seconds
    TempFiles files;
    const std::string path = files.write("long.wav", BuildWave(shape));
    ASSERT_TRUE(panel.Play(path, "", kSourceFile, false, false, false));
    ASSERT_TRUE(pumpUntil([&] { return cap.device->Bytes().size() > 0; }));

    // What the position slider does at the begin and the end of a drag.
    panel.Pause();
    ASSERT_TRUE(pumpUntil([&] { return sound->IsPaused(); }));
    panel.SeekFromSlider(CWinAmp::kSliderRange * 3 / 4);
    EXPECT_FALSE(panel.IsPaused());
    // The rest of the file plays out and the recording ends by itself.
    EXPECT_TRUE(pumpUntil([&] { return stopped > 0; }));
    EXPECT_FALSE(sound->IsPaused());

    engine->target().post(WM_PLAYER_QUIT);
    EXPECT_TRUE(engine->Join(5000));
}

}  // namespace
