// The playback engine: one long-lived thread that takes play requests and transport commands as
// thread messages, opens the recording's source, has the pipeline prepare it and start a worker
// per recording, and reports to the notify window (the main frame).
#pragma once

#include <array>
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
#include "playback/playback_seams.h"
#include "playback/recording_header.h"
#include "playback/recording_tag.h"

class CPlayMMSound : public talvo::CMsgThread {
public:
    CPlayMMSound(IPlaybackServices& services, ISourceFactory& sources,
                 IRecordingPipeline& pipeline);
    ~CPlayMMSound() override;

    // --- Called from the user-interface thread.
    void SetNotifyWnd(const talvo::MessageTarget& wnd);
    // Thread of the application (WM_PLAYER_FORMAT_CHANGED).
    void SetAppTarget(const talvo::MessageTarget& app);
    bool IsPlaying() const { return m_bPlaying; }
    bool IsStopped() const { return m_bStopped; }
    void ClearStopped() { m_bStopped = false; }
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

    // --- Engine thread (and, for StopPlay without closing, the worker).
    bool StartPlay(const std::string& path, int sourceType, bool toFile, bool feedBoth,
                   bool noPrompt);
    bool StopPlay(bool closeSource);
    void CloseSource();
    bool SeekTo(int64_t ms);
    void ApplyTempoToDsp();

    // --- Helpers for the pipeline (engine thread).
    // Posts a status line (owned copy) at a level; nothing without a notify window.
    void PostStatus(int level, const std::string& text);
    // Sends an error text and waits until the frame has shown it.
    void ReportError(const std::string& text);
    void PostNotify(uint32_t id, uint64_t wParam = 0, int64_t lParam = 0,
                    talvo::Payload payload = {});
    // Reads the head of the opened source into m_wfx, m_wfxExt, m_tag, m_cryptTag and the
    // kind flags; on a refused head posts the diagnostic line and sends the error text.
    bool ReadHeader(RecordingHeader& header);
    // The WAV password test of an enciphered recording; on success m_key holds the key.
    bool TestWavPassword();
    // Last act of a worker: marks it finished and posts WM_PLAYER_WORKER_DONE with its id.
    void WorkerFinished(const WorkerContext& ctx);
    // Publishes m_wfx's fields to the other threads' accessors after the pipeline changed it.
    void publishFormat();

    IPlaybackServices& services() { return m_services; }

    // --- State of the current recording (engine thread and worker; see the worker's rules).
    std::recursive_mutex m_csRead;
    std::mutex m_csLevel;
    std::shared_ptr<IPlaybackOutput> m_pOutput;
    std::shared_ptr<IPlaybackOutput> m_pOutput2;
    CBaseIO* m_pSource = nullptr;  // owned through m_current
    std::string m_strPlayPath;
    std::string m_strRequest;
    bool m_bToFile = false;
    bool m_bFeedBoth = false;
    bool m_bNoPrompt = false;
    std::atomic<bool> m_bPlaying{false};
    std::atomic<bool> m_bStopped{false};
    std::atomic<int> m_nCpuLoad{0};
    std::atomic<int64_t> m_nCpuLoadSum{0};
    std::atomic<int64_t> m_nCpuLoadCount{0};
    std::atomic<int32_t> m_nSpeed{0x10000};
    std::atomic<int32_t> m_nTempo{0x10000};
    WaveFormat m_wfx;
    WaveFormatExt m_wfxExt;
    // Copies of m_wfx's fields for other threads (publishFormat after every change of m_wfx).
    std::atomic<uint32_t> m_rate{0};
    std::atomic<uint32_t> m_channels{0};
    std::atomic<int> m_fileBits{0};
    std::atomic<uint32_t> m_avgBytes{0};
    std::atomic<uint16_t> m_formatTag{0};
    int64_t m_BytesToRead = 0;
    int64_t m_nSecondBytes = 0;
    std::atomic<bool> m_bResizeBlock{false};
    int m_nEndBlocks = 0;
    int m_nTailBlocks = 2;
    std::atomic<int64_t> m_nStartMs{0};
    std::atomic<int64_t> m_nLengthMs{0};
    int64_t m_nFileSize = -1;
    int64_t m_nDataPos = 0;
    int64_t m_nPcmPos = 0;
    int64_t m_nPosMs = 0;
    std::atomic<int64_t> m_nLastSeekMs{-1};
    std::atomic<int> m_nCodecMode{0};
    int64_t m_nPcmTotal = -1;
    int64_t m_nDataSize = 0;
    int64_t m_nDataOffset = 0;
    std::atomic<int> m_nBits{16};
    std::atomic<bool> m_bBitRate{true};
    std::atomic<int64_t> m_nBitRate{0};
    std::atomic<bool> m_bConvert{false};
    std::atomic<bool> m_bWorkerDone{true};
    std::atomic<bool> m_bReverse{false};
    std::atomic<bool> m_bSeeking{false};
    std::atomic<bool> m_bNextSpeech{false};
    int m_nSourceType = 0;
    std::atomic<bool> m_bCanSeek{true};
    std::atomic<bool> m_bRealTime{false};
    // The saved slider; StopPlay may run on the worker too.
    std::mutex m_pitchLock;
    bool m_bTimePitchSaved = false;
    int m_nSavedTimePitch = 0;
    std::atomic<bool> m_bFloat{false};
    RecordingTag m_tag{};
    std::array<uint8_t, 128> m_cryptTag{};
    std::array<uint8_t, 8> m_key{};
    bool m_bHasTag = false;
    bool m_bEnciphered = false;
    std::atomic<int> m_nNewRate{0};
    std::string m_strFileInfo;
    bool m_bFlac = false;
    bool m_bOwnMp3 = false;
    bool m_bMp3 = false;

    // Injected for tests: the pause before a live source's second open.
    std::function<void(uint32_t)> sleepMs;

private:
    struct Recording {
        uint64_t workerId = 0;
        std::unique_ptr<CBaseIO> source;
        std::unique_ptr<IPlayWorker> worker;
        std::shared_ptr<talvo::Event> stop;
        std::shared_ptr<talvo::Event> finished;
    };

    void onPlay(talvo::Message& m);
    void onSetOutputs(talvo::Message& m);
    void onSeek(int64_t ms);
    void onWorkerDone(uint64_t id);
    void onSpeedOrTempo(uint32_t outputMsg, int32_t factor, bool speed);
    void onRate(int64_t rate);
    void onCodecMode();
    void onNextSpeech();
    void postToOutput(uint32_t id, uint64_t wParam = 0, int64_t lParam = 0);
    void retireCurrent();
    void restoreTimePitch();
    int ExitInstance(int code) override;
    talvo::MessageTarget notifyWnd() const;

    IPlaybackServices& m_services;
    ISourceFactory& m_sources;
    IRecordingPipeline& m_pipeline;

    mutable std::mutex m_targetsLock;
    talvo::MessageTarget m_notify;
    talvo::MessageTarget m_app;

    // The current recording and earlier ones whose workers have not finished yet: a late
    // worker's end closes its own source, never the current one.
    std::mutex m_recLock;
    Recording m_current;
    std::list<Recording> m_retired;
    std::atomic<uint64_t> m_nextWorkerId{1};
};

// The application's play request: clears the stopped flag, hands over the outputs (the file
// output first when playing into a file, which also drops the feed-both and no-prompt bits)
// and posts the request with an owned copy of the path.
void PostPlayFile(CPlayMMSound& engine, const std::shared_ptr<IPlaybackOutput>& soundOutput,
                  const std::shared_ptr<IPlaybackOutput>& fileOutput, const std::string& path,
                  int sourceType, bool toFile, bool feedBoth, bool noPrompt);
