// The per-recording work of the playback engine: after the source is open, the head is parsed,
// the password tested, length and counts computed, the play line posted, the decoder route and
// the block size chosen (Prepare); then a worker thread reads, deciphers, decodes, measures the
// level, runs the DSP chain and hands the blocks to the outputs, paced by their block slots.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "dsp/audio_dsp.h"
#include "playback/level_meter.h"
#include "playback/play_converter.h"
#include "playback/play_mm_sound.h"
#include "playback/play_sound_base.h"

// What the pipeline reads of the application: the selected device and the level and DSP
// switches (read once per block), and the playback panel's jump.
class IPlayPipelineHost {
public:
    virtual ~IPlayPipelineHost() = default;
    // The wave-output device the outputs open (CWaveDevice::GetWaveOutId; -1 the mapper).
    virtual int GetWaveDeviceIndex() const = 0;
    virtual bool ShowLevelBefore() const = 0;
    virtual bool RMSLevel() const = 0;
    virtual bool DCLevelRemove() const = 0;
    virtual bool LimiterOn() const = 0;
    // Any DSP stage is switched on.
    virtual bool DspActive() const = 0;
    // The panel's jump to a time (it posts WM_PLAYER_SEEK to the engine).
    virtual void PanelSeekTo(int64_t ms) = 0;
};

class QThread;

// Threads for the pipeline's workers, kept waiting between recordings: a play starts on a thread
// that is already running instead of one created for it. A recording whose worker has not yet
// ended when the next starts runs beside it on a second thread.
class CWorkerThreads {
public:
    // One job on one thread; Wait blocks until the job has returned.
    class Job {
    public:
        void Wait();

    private:
        friend class CWorkerThreads;
        std::function<void()> fn_;
        std::mutex mutex_;
        std::condition_variable cv_;
        bool done_ = false;
    };

    CWorkerThreads();
    ~CWorkerThreads();  // joins every thread; their jobs must have ended
    CWorkerThreads(const CWorkerThreads&) = delete;
    CWorkerThreads& operator=(const CWorkerThreads&) = delete;

    std::shared_ptr<Job> Run(std::function<void()> fn);
    // Threads made so far (tests: a second play reuses the first one's).
    int ThreadCount() const;

private:
    struct Slot;
    void loop(Slot& slot);

    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<Slot>> m_slots;
};

class CPlayPipeline : public IRecordingPipeline {
public:
    CPlayPipeline(IPlayPipelineHost& host, CAudioDSP& dsp);
    ~CPlayPipeline() override;

    bool Prepare(CPlayMMSound& engine) override;
    std::unique_ptr<IPlayWorker> StartWorker(CPlayMMSound& engine,
                                             const WorkerContext& ctx) override;
    int64_t SeekConverted(CPlayMMSound& engine, ReadPosition& pos, int64_t ms,
                          int64_t outputBytes) override;
    void CloseConverter(CPlayMMSound& engine) override;
    void SetPlayRate(CPlayMMSound& engine, int rate) override;

    // The level entry for the position being heard (the panel's meter); 0 while not playing.
    uint16_t GetCurrentLevel(CPlayMMSound& engine);
    // The panel's meter reset.
    void ResetLevelMeter();
    CLevelMeter& levelMeter() { return m_level; }

    // The WAVE_FORMAT_QUERY answer of the selected device.
    int QueryOutputFormat(const WaveFormat& format) const;
    const CWorkerThreads& workerThreads() const { return m_threads; }

private:
    friend class CPlayWorker;

    bool countLength(CPlayMMSound& e, const RecordingHeader& h, int64_t& audioBytes);
    void postPlayLine(CPlayMMSound& e);
    bool setUpConverter(CPlayMMSound& e, const RecordingHeader& h);
    void sizeBlocks(CPlayMMSound& e, int64_t audioBytes);
    bool refuse(CPlayMMSound& e, const std::string& text);

    IPlayPipelineHost& m_host;
    CAudioDSP& m_dsp;
    // The format the DSP chain reads (it keeps the pointer); set by the worker as it starts.
    DspFormat m_dspFormat;
    CLevelMeter m_level;

    std::mutex m_lock;
    // The current recording's converter and play format (a worker keeps its own reference; the
    // converter's buffer counters are guarded by the recording's cursor, not by this lock).
    std::shared_ptr<ConvContext> m_conv;
    WaveFormat m_playFormat;
    // Last member: its threads are joined before anything their workers use goes away.
    CWorkerThreads m_threads;
};
