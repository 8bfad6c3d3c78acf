// The playback engine: one long-lived thread that takes play requests and transport commands as
// thread messages, opens the recording's source, has the pipeline prepare it and start a worker
// per recording, and reports to the notify window (the main frame).
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "platform/messages.h"
#include "platform/sync.h"
#include "playback/base_io.h"
#include "playback/play_messages.h"
#include "playback/play_state.h"
#include "playback/playback_seams.h"
#include "playback/recording_header.h"
#include "playback/recording_tag.h"

// How a seek ended; the caller reports a source that refused it.
enum class SeekResult { Moved, NoSource, SourceError };

class CPlayMMSound : public talvo::CMsgThread {
public:
    CPlayMMSound(IPlaybackServices& services, ISourceFactory& sources,
                 IRecordingPipeline& pipeline);
    ~CPlayMMSound() override;

    // The pause before a live source's second open; set before Start (tests inject their own).
    void SetSleep(std::function<void(uint32_t)> sleep) { m_sleepMs = std::move(sleep); }

    // --- Any thread.
    void SetNotifyWnd(const talvo::MessageTarget& wnd);
    // Thread of the application (WM_PLAYER_FORMAT_CHANGED).
    void SetAppTarget(const talvo::MessageTarget& app);
    bool IsPlaying() const { return m_bPlaying; }
    bool IsStopped() const { return m_bStopped; }
    void ClearStopped() { m_bStopped = false; }
    bool IsWorkerDone() const { return m_bWorkerDone; }
    // Waits (at most 1000 ms) until the current worker has finished.
    bool WaitWorkerDone();
    int64_t GetPositionMs() const;
    int64_t GetLengthMs() const { return m_nLengthMs; }
    int GetSampleRate() const { return int(m_rate); }
    int GetChannels() const { return int(m_channels); }
    int64_t GetBitRate() const { return m_nBitRate; }
    int GetBitsPerSample() const { return m_fileBits; }
    int GetCodecMode() const { return m_nCodecMode; }
    bool HasBitRate() const { return m_bBitRate; }
    bool IsPcmOutput() const { return m_bConvert || m_formatTag == kWaveFormatPcm; }
    bool IsSeekable() const { return m_bCanSeek; }
    void RequestBlockResize() { m_bResizeBlock = true; }
    int32_t GetTempo() const { return m_nTempo; }
    int32_t GetSpeed() const { return m_nSpeed; }
    bool IsReverse() const { return m_bReverse; }
    bool IsNextSpeechAsked() const { return m_bNextSpeech; }
    // A live source's new rate, waiting for the worker while the output is closed (0 none).
    int GetPendingRate() const { return m_nNewRate; }
    // The position of the last seek, until the worker drops the block read before it (-1 none).
    int64_t GetLastSeekMs() const { return m_nLastSeekMs; }
    // Posts a status line (owned copy) at a level; nothing without a notify window.
    void PostStatus(int level, const std::string& text);
    // Sends an error text and waits until the frame has shown it.
    void ReportError(const std::string& text);
    void PostNotify(uint32_t id, uint64_t wParam = 0, int64_t lParam = 0,
                    talvo::Payload payload = {});
    void ApplyTempoToDsp();
    IPlaybackServices& services() { return m_services; }

    // --- Worker thread.
    // The end of the data or a read error: stops the worker's own recording (a late worker of
    // an earlier recording never stops the current one).
    void WorkerStop(const WorkerContext& ctx);
    // Last act of a worker: marks it finished and posts WM_PLAYER_WORKER_DONE with its id.
    void WorkerFinished(const WorkerContext& ctx);
    // The live transport state a worker follows block by block.
    void ClearNextSpeech() { m_bNextSpeech = false; }
    int TakeNewRate() { return m_nNewRate.exchange(0); }
    // True when a seek happened since the last call: the block read before it plays nothing.
    bool TakeSeekMark() { return m_nLastSeekMs.exchange(-1) != -1; }
    void ClearSeekMark() { m_nLastSeekMs = -1; }
    bool TakeBlockResize() { return m_bResizeBlock.exchange(false); }
    void AddCpuLoad(int percent);
    void ResetCpuLoad();

    // --- Engine thread. Tests read Rec, Request and Source only right after a synchronous send
    // to the engine, which orders them after the engine's writes.
    bool StartPlay(const std::string& path, int sourceType, bool toFile, bool feedBoth,
                   bool noPrompt);
    // False when the source could not be closed (the recording is stopped all the same).
    [[nodiscard]] bool StopPlay(bool closeSource);
    [[nodiscard]] bool CloseSource();
    [[nodiscard]] SeekResult SeekTo(int64_t ms);
    RecordingState& Rec() { return m_rec; }
    const RecordingState& Rec() const { return m_rec; }
    const PlayRequest& Request() const { return m_request; }
    // The current recording's source; null when none is open.
    CBaseIO* Source() const { return m_current.source.get(); }
    // Reads the head of the opened source into Rec(); on a refused head posts the diagnostic
    // line and sends the error text.
    bool ReadHeader(RecordingHeader& header);
    // The WAV password test of an enciphered recording; on success Rec().key holds the key.
    bool TestWavPassword();

private:
    struct Recording {
        uint64_t workerId = 0;
        std::unique_ptr<CBaseIO> source;
        std::unique_ptr<IPlayWorker> worker;
        std::shared_ptr<talvo::Event> stop;
        std::shared_ptr<talvo::Event> finished;
        std::shared_ptr<CReadCursor> cursor;
    };

    void onPlay(talvo::Message& m);
    void onStop(bool quit);
    void onSetOutputs(talvo::Message& m);
    void onSeek(int64_t ms);
    void onWorkerDone(uint64_t id);
    void onSpeedOrTempo(uint32_t outputMsg, int32_t factor, bool speed);
    void onRate(int64_t rate);
    void onCodecMode();
    void onNextSpeech();
    void seekKeepingPosition(int64_t pos, const std::function<void()>& change);
    void reportSeek(SeekResult result);
    void postToOutput(uint32_t id, uint64_t wParam = 0, int64_t lParam = 0);
    void postFormatChanged();
    // The steps of a start.
    void resetForRequest(const std::string& path, int sourceType, bool toFile, bool feedBoth,
                         bool noPrompt);
    std::unique_ptr<CBaseIO> openSource(const std::string& path, int sourceType);
    bool prepareRecording(std::unique_ptr<CBaseIO> source);
    void showRecordingClock();
    bool startWorker();
    void applyLiveTempo();
    bool failStart();
    // Any thread: the part of a stop that the engine and a worker share.
    void stopShared(bool force);
    // Publish Rec()'s values to the other threads' accessors after the engine or the pipeline
    // changed them: the format (and the cursor's rate), or everything Prepare sets.
    void publishFormat();
    void publishRecording();
    [[nodiscard]] bool retireCurrent();
    void restoreTimePitch();
    int ExitInstance(int code) override;
    talvo::MessageTarget notifyWnd() const;

    IPlaybackServices& m_services;
    ISourceFactory& m_sources;
    IRecordingPipeline& m_pipeline;

    // Engine thread only.
    PlayRequest m_request;
    RecordingState m_rec;
    std::function<void(uint32_t)> m_sleepMs;

    // Written on the engine thread; read by others under the lock.
    mutable std::mutex m_targetsLock;
    talvo::MessageTarget m_notify;
    talvo::MessageTarget m_app;
    std::shared_ptr<IPlaybackOutput> m_pOutput;
    std::shared_ptr<IPlaybackOutput> m_pOutput2;

    // The current recording and earlier ones whose workers have not finished yet: a late
    // worker's end closes its own source, never the current one. Written on the engine thread
    // under the lock; WaitWorkerDone and WorkerStop read them under it.
    mutable std::mutex m_recLock;
    Recording m_current;
    std::list<Recording> m_retired;
    uint64_t m_nextWorkerId = 1;

    // The saved slider; the engine and a worker's stop use it.
    std::mutex m_pitchLock;
    bool m_bTimePitchSaved = false;
    int m_nSavedTimePitch = 0;

    // Published by the engine thread for every thread's accessors.
    std::atomic<int64_t> m_nLengthMs{0};
    std::atomic<uint32_t> m_rate{0};
    std::atomic<uint32_t> m_channels{0};
    std::atomic<int> m_fileBits{0};
    std::atomic<uint32_t> m_avgBytes{0};
    std::atomic<uint16_t> m_formatTag{0};
    std::atomic<int> m_nBits{16};
    std::atomic<bool> m_bBitRate{true};
    std::atomic<int64_t> m_nBitRate{0};
    std::atomic<bool> m_bConvert{false};
    std::atomic<int> m_nCodecMode{0};
    std::atomic<int64_t> m_nStartMs{0};
    std::atomic<bool> m_bSeeking{false};
    std::atomic<bool> m_bWorkerDone{true};
    std::atomic<int32_t> m_nSpeed{0x10000};
    std::atomic<int32_t> m_nTempo{0x10000};

    // Written by the engine and a worker's stop.
    std::atomic<bool> m_bPlaying{false};
    std::atomic<bool> m_bStopped{false};  // also cleared by the application's play request
    std::atomic<bool> m_bReverse{false};
    std::atomic<bool> m_bCanSeek{true};

    // Set by the engine (the resize by the application), taken by the worker.
    std::atomic<bool> m_bNextSpeech{false};
    std::atomic<int> m_nNewRate{0};
    std::atomic<int64_t> m_nLastSeekMs{-1};
    std::atomic<bool> m_bResizeBlock{false};

    // Summed by the worker, reported and cleared by the stop.
    std::atomic<int> m_nCpuLoad{0};
    std::atomic<int64_t> m_nCpuLoadSum{0};
    std::atomic<int64_t> m_nCpuLoadCount{0};
};

// The application's play request: clears the stopped flag, hands over the outputs (the file
// output first when playing into a file, which also drops the feed-both and no-prompt bits)
// and posts the request with an owned copy of the path.
void PostPlayFile(CPlayMMSound& engine, const std::shared_ptr<IPlaybackOutput>& soundOutput,
                  const std::shared_ptr<IPlaybackOutput>& fileOutput, const std::string& path,
                  int sourceType, bool toFile, bool feedBoth, bool noPrompt);
