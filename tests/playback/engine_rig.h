#pragma once

// The playback engine as the tests run it: the engine's thread over the real pipeline (the DSP
// chain and the format converter) or over fakes, started on a report target and quit and joined
// when it goes, however the test ends.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "dsp/audio_dsp.h"
#include "dsp/dsp_settings.h"
#include "playback/engine_fakes.h"
#include "playback/play_pipeline.h"

// A message id the engine (and the test outputs) do nothing with: a send of it returns once the
// receiving thread has reached it.
inline constexpr uint32_t kSync = WM_USER + 0x7FF0;

// The pipeline's view of the settings: no level meters, the device and DSP switch as set, and
// the panel's seeks kept.
class TestPipelineHost : public IPlayPipelineHost {
public:
    int GetWaveDeviceIndex() const override { return device; }
    bool ShowLevelBefore() const override { return false; }
    bool RMSLevel() const override { return false; }
    bool DCLevelRemove() const override { return false; }
    bool LimiterOn() const override { return false; }
    bool DspActive() const override { return dspActive; }
    void PanelSeekTo(int64_t ms) override {
        std::lock_guard lock(mutex);
        seeks.push_back(ms);
    }
    std::vector<int64_t> panelSeeks() {
        std::lock_guard lock(mutex);
        return seeks;
    }

    std::atomic<int> device{-1};
    std::atomic<bool> dspActive{false};
    std::mutex mutex;
    std::vector<int64_t> seeks;
};

// The real pipeline over its own DSP chain; modules: the chain's stages are built, as the
// program builds them.
struct RealPipeline {
    explicit RealPipeline(bool modules = true) {
        if (modules) dsp.CreateModules();
    }
    TestPipelineHost host;
    DspSettings dspSettings;
    CAudioDSP dsp{dspSettings};
    CPlayPipeline pipeline{host, dsp};
};

// The engine's thread: configure it through ->, then Start; quit and joined when it goes.
class EngineThread {
public:
    EngineThread(IPlaybackServices& services, ISourceFactory& sources,
                 IRecordingPipeline& pipeline, uint32_t joinMs = 5000)
        : m_engine(services, sources, pipeline), m_joinMs(joinMs) {}
    ~EngineThread() {
        if (!m_started) return;
        m_engine.target().post(WM_PLAYER_QUIT);
        EXPECT_TRUE(m_engine.Join(m_joinMs));
    }
    EngineThread(const EngineThread&) = delete;
    EngineThread& operator=(const EngineThread&) = delete;

    bool Start(const talvo::MessageTarget& notify) {
        m_engine.SetNotifyWnd(notify);
        m_started = m_engine.Start();
        return m_started;
    }
    // Returns once the engine has handled everything posted to it before.
    void Sync() { m_engine.target().send(kSync); }

    CPlayMMSound& operator*() { return m_engine; }
    CPlayMMSound* operator->() { return &m_engine; }

private:
    CPlayMMSound m_engine;
    uint32_t m_joinMs;
    bool m_started = false;
};
