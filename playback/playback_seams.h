// Interfaces the playback engine calls and others implement: the output threads, the
// application's settings and services, the media-source factory, and the per-recording pipeline
// (header set-up, decoder and the worker thread).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/messages.h"
#include "platform/riff.h"
#include "platform/sync.h"
#include "playback/play_state.h"

class CBaseIO;
class CPlayMMSound;

// An output thread (sound device or play-to-file). Long-lived; shared with the application.
class IPlaybackOutput {
public:
    virtual ~IPlaybackOutput() = default;
    // The output thread's queue for the WM_OUTPUT_* messages.
    virtual talvo::MessageTarget OutputTarget() const = 0;
    // Window that receives the output's error texts and requests.
    virtual void SetNotifyWnd(const talvo::MessageTarget& wnd) = 0;
    // Bytes played, as fetched by the last WM_OUTPUT_GET_POS (file output: bytes written).
    virtual uint64_t GetPlayedBytes() const = 0;
    virtual bool IsDeviceOpen() const = 0;
    // Block slots (three): the worker takes one before each block it hands over.
    virtual talvo::Semaphore& BlockSlots() = 0;
};

// Payload of WM_PLAYER_SET_OUTPUTS.
struct OutputPair {
    std::shared_ptr<IPlaybackOutput> primary;
    std::shared_ptr<IPlaybackOutput> secondary;
};

// What the engine takes from the application object (settings, live-channel choice, panel,
// DSP chain). Called on the engine thread unless noted; a worker's stop runs on the worker.
class IPlaybackServices {
public:
    virtual ~IPlaybackServices() = default;
    // A copy of the WAV password held in memory (empty when none).
    virtual std::string GetZazavaRadPassword() const = 0;
    // The fixed check block of the WAV password test (a setting).
    virtual std::array<uint16_t, 4> GetWavCheckBlock() const = 0;
    virtual int GetAudioCache() const = 0;
    virtual int GetPackHardWare() const = 0;
    // Unit and channel of the live channel to hear (0-based).
    virtual int GetLiveUnit() const = 0;
    virtual int GetLiveChannel() const = 0;
    // Time-pitch slider (-10..10); SetTimePitch posts the tempo back to the engine.
    virtual int GetTimePitchSlider() const = 0;
    virtual void SetTimePitch(int value, bool notify, bool enable) = 0;
    // The panel's recording clock (CWinAmp::SetTimeBase).
    virtual void SetTimeBase(bool valid, int64_t secondsOfDay, int64_t lengthSeconds) = 0;
    // The tuning panels' DSP load and limiter level.
    virtual void ShowDspCpuLoad(int percent) = 0;
    virtual void ShowLimiterLevel(int level) = 0;
    // DSP chain hooks.
    virtual void DspSetSpeed(float speed) = 0;
    virtual void DspSetSampleRate(int rate) = 0;
    virtual void DspEndOfRecording() = 0;
    // Debug trace (never the trace window; never secrets).
    virtual void TraceDebug(const std::string& line) = 0;
};

// Creates the media source of a play request's source type (0/1 file, 2 FTP, 3 live channel,
// 4 generator); null for a type it cannot make. A live source is set to the unit and channel
// of the services, an FTP source to the stored FTP request, before it is returned.
class ISourceFactory {
public:
    virtual ~ISourceFactory() = default;
    virtual std::unique_ptr<CBaseIO> CreateSource(int sourceType) = 0;
};

// What a worker gets for its recording, copied when it starts: the worker reads no engine field
// that the engine thread writes. What stays live between them is the cursor (guarded) and the
// engine's atomics (speed, reverse, pending rate, seek mark). The source, the events and the
// outputs stay valid until the engine has handled this worker's WM_PLAYER_WORKER_DONE.
struct WorkerContext {
    uint64_t id = 0;                         // wParam of WM_PLAYER_WORKER_DONE
    std::shared_ptr<talvo::Event> stop;      // manual reset; set by every stop of this recording
    std::shared_ptr<talvo::Event> finished;  // set by CPlayMMSound::WorkerFinished
    std::shared_ptr<IPlaybackOutput> primary;
    std::shared_ptr<IPlaybackOutput> secondary;
    bool feedBoth = false;
    bool noPrompt = false;
    PlayRequest request;
    RecordingState rec;
    std::shared_ptr<CReadCursor> cursor;
};

// A running worker thread. Its destructor joins the thread (the engine destroys it only after
// the worker finished, or at quit after setting its stop event).
class IPlayWorker {
public:
    virtual ~IPlayWorker() = default;
};

// The per-recording part of a start: header parse, password test, decoder and block size, then
// the worker that reads, decodes, processes and hands blocks to the outputs.
//
// Rules for the worker: it reads and seeks only ctx.cursor's source, inside ctx.cursor->With; it
// waits for an output's BlockSlots together with *ctx.stop and ends soon after ctx.stop is set;
// on the end of the data or a read error it calls engine.WorkerStop(ctx); its last act is
// engine.WorkerFinished(ctx). It never closes the source: the engine does, on the engine
// thread, once that worker's end has been reported. State of its own (converter, level meter)
// belongs to the worker, since an earlier worker may still be ending while the next recording
// starts.
class IRecordingPipeline {
public:
    virtual ~IRecordingPipeline() = default;
    // On the engine thread once the source is open: fills engine.Rec(). Reports its own failures
    // (ReportError, PostStatus) and returns false; the engine then stops, closing the source.
    virtual bool Prepare(CPlayMMSound& engine) = 0;
    // Starts the worker. The worker ends by calling engine.WorkerFinished(ctx) as its last act.
    // Null when it could not start (the engine stops, closing the source).
    virtual std::unique_ptr<IPlayWorker> StartWorker(CPlayMMSound& engine,
                                                     const WorkerContext& ctx) = 0;
    // Seek while the converter decodes (Rec().convert): repositions converter and source for the
    // given output-byte position and sets pos's pcmPos and posMs. Called inside the cursor's
    // With; returns the source's seek result.
    virtual int64_t SeekConverted(CPlayMMSound& engine, ReadPosition& pos, int64_t ms,
                                  int64_t outputBytes) = 0;
    // Closes the converter of the current recording (when Rec().convert).
    virtual void CloseConverter(CPlayMMSound& engine) = 0;
    // A live source's rate changed while the output is open: the play format's rate and the
    // level meter follow (the engine has already told the output and the DSP chain).
    virtual void SetPlayRate(CPlayMMSound& engine, int rate) = 0;
};
