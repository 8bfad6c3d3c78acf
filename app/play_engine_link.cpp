#include "app/play_engine_link.h"

#include "playback/play_sound.h"
#include "playback/play_sound_to_file.h"

namespace {

// Until the playback layer's sources and decoding pipeline are linked in, no source can be
// opened: a play request ends as stopped, and nothing else happens.
class CNoSources : public ISourceFactory {
public:
    std::unique_ptr<CBaseIO> CreateSource(int) override { return nullptr; }
};

class CNoPipeline : public IRecordingPipeline {
public:
    bool Prepare(CPlayMMSound&) override { return false; }
    std::unique_ptr<IPlayWorker> StartWorker(CPlayMMSound&, const WorkerContext&) override {
        return nullptr;
    }
    int64_t SeekConverted(CPlayMMSound&, ReadPosition&, int64_t, int64_t) override { return -1; }
    void CloseConverter(CPlayMMSound&) override {}
    void SetPlayRate(CPlayMMSound&, int) override {}
};

}  // namespace

CPlayEngineLink::CPlayEngineLink(CVornexApp& app, IPlaybackServices& services,
                                 std::unique_ptr<ISourceFactory> sources,
                                 std::unique_ptr<IRecordingPipeline> pipeline)
    : m_app(app),
      m_sources(sources ? std::move(sources) : std::make_unique<CNoSources>()),
      m_pipeline(pipeline ? std::move(pipeline) : std::make_unique<CNoPipeline>()),
      m_levels(dynamic_cast<CPlayPipeline*>(m_pipeline.get())),
      m_engine(std::make_unique<CPlayMMSound>(services, *m_sources, *m_pipeline)) {}

uint16_t CPlayEngineLink::GetLevel() {
    return m_levels ? m_levels->GetCurrentLevel(*m_engine) : 0;
}

void CPlayEngineLink::ResetLevels() {
    if (m_levels) m_levels->ResetLevelMeter();
}

CPlayEngineLink::~CPlayEngineLink() {
    // The engine goes first: it uses the sources and the pipeline until its thread has ended.
    m_engine.reset();
}

bool CPlayEngineLink::Start() {
    m_engine->SetAppTarget(m_app.AppTarget());
    return m_engine->Start(QThread::NormalPriority);
}

bool CPlayEngineLink::PostThreadMessage(uint32_t id, uint64_t wParam, int64_t lParam) {
    return m_engine->PostThreadMessage(id, wParam, lParam);
}

bool CPlayEngineLink::PlayFile(const std::string& path, int sourceType, bool toFile, bool option14,
                               bool option13) {
    PostPlayFile(*m_engine, m_app.SoundOutputShared(), m_app.FileOutputShared(), path, sourceType,
                 toFile, option14, option13);
    return true;
}
