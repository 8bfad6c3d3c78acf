#pragma once

// The playback engine thread as the application drives it: CPlayMMSound with the application's
// services and outputs, behind the small interface the player commands use.

#include <memory>

#include "app/vornex_app.h"
#include "playback/play_mm_sound.h"
#include "playback/play_pipeline.h"

class CPlayEngineLink : public IPlayEngine {
public:
    // sources and pipeline: the playback layer's; null for the stand-ins that refuse every
    // recording (the engine then reports the play request as stopped).
    CPlayEngineLink(CVornexApp& app, IPlaybackServices& services,
                    std::unique_ptr<ISourceFactory> sources = nullptr,
                    std::unique_ptr<IRecordingPipeline> pipeline = nullptr);
    ~CPlayEngineLink() override;

    bool Start();
    CPlayMMSound& Engine() { return *m_engine; }

    bool PostThreadMessage(uint32_t id, uint64_t wParam, int64_t lParam) override;
    bool PlayFile(const std::string& path, int sourceType, bool toFile, bool option14,
                  bool option13) override;
    bool IsPlaying() const override { return m_engine->IsPlaying(); }
    bool IsStopped() const override { return m_engine->IsStopped(); }
    void ClearStopped() override { m_engine->ClearStopped(); }
    int64_t GetPositionMs() const override { return m_engine->GetPositionMs(); }
    int GetPlayState() const override { return m_engine->IsPlaying() ? 1 : 0; }
    bool IsCompressed() const override { return !m_engine->IsPcmOutput(); }
    int GetSampleRate() const override { return m_engine->GetSampleRate(); }
    int64_t GetBitRate() const override { return m_engine->GetBitRate(); }
    int GetChannels() const override { return m_engine->GetChannels(); }
    int GetCodecInfo() const override { return m_engine->GetCodecMode(); }
    int GetBitsPerSample() const override { return m_engine->GetBitsPerSample(); }
    bool WaitWorkerDone() override { return m_engine->WaitWorkerDone(); }
    void RequestBlockResize() override { m_engine->RequestBlockResize(); }
    void SetNotifyWnd(const talvo::MessageTarget& wnd) override { m_engine->SetNotifyWnd(wnd); }
    bool Join(uint32_t timeoutMs) override { return m_engine->Join(timeoutMs); }
    int64_t GetLengthMs() const override { return m_engine->GetLengthMs(); }
    bool IsSeekable() const override { return m_engine->IsSeekable(); }
    uint16_t GetLevel() override;
    void ResetLevels() override;

private:
    CVornexApp& m_app;
    std::unique_ptr<ISourceFactory> m_sources;
    std::unique_ptr<IRecordingPipeline> m_pipeline;
    CPlayPipeline* m_levels = nullptr;  // the pipeline's level meter, when it has one
    std::unique_ptr<CPlayMMSound> m_engine;
};
