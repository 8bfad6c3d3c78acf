// Fakes around the playback engine: a frame and outputs that record what they receive, the
// application's services, a source factory and a pipeline whose workers only wait for their
// stop (nothing here decodes).
#pragma once

#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "playback/memory_source.h"
#include "playback/play_mm_sound.h"

// A copy of one message that outlives it, so a test can compare it after the recording thread has
// moved on. hasText separates an empty string payload from no string payload, since text is empty
// in both cases.
struct Received {
    uint32_t id;
    uint64_t wParam;
    int64_t lParam;
    std::string text;  // string payload, if any
    bool hasText;
};

// A thread with its own queue that records every message (posted or sent) it gets.
class Recorder : public talvo::CMsgThread {
public:
    Recorder() {
        // The range stops one below kFlush, so flush markers never show up in the log. Both
        // handlers are installed before Start(), so the thread never runs without them.
        messages().onRange(0, 0xFFFFFFFEu, [this](talvo::Message& m) {
            std::string text;
            const bool has = m.payload.get<std::string>() != nullptr;
            if (has) text = *m.payload.get<std::string>();
            // The payload is copied out before the lock is taken. The lock is needed because tests
            // read log_ from their own thread while this handler appends on the recorder's.
            std::lock_guard lock(mutex_);
            log_.push_back({m.id, m.wParam, m.lParam, text, has});
        });
        messages().on(kFlush, [](talvo::Message&) {});
        Start();
    }
    // The thread is stopped here, while mutex_ and log_ still exist, because the range handler
    // uses both through this.
    ~Recorder() override { StopThread(2000); }

    static constexpr uint32_t kFlush = 0xFFFFFFFFu;
    // A send returns only after the recorder's thread has handled it, so whatever was queued
    // earlier is in the log by then. The kFlush handler is empty because that wait is its whole
    // purpose.
    void flush() { target().send(kFlush); }
    std::vector<Received> all() {
        // Flush before locking: the handlers of earlier messages need mutex_, so holding it while
        // waiting for them would deadlock.
        flush();
        std::lock_guard lock(mutex_);
        return log_;
    }
    std::vector<Received> withId(uint32_t id) {
        std::vector<Received> out;
        for (auto& r : all())
            if (r.id == id) out.push_back(r);
        return out;
    }
    std::vector<uint32_t> ids() {
        std::vector<uint32_t> out;
        for (auto& r : all()) out.push_back(r.id);
        return out;
    }
    // Flushing first makes messages that are already queued vanish with the old log, instead of
    // turning up after the clear.
    void clear() {
        flush();
        std::lock_guard lock(mutex_);
        log_.clear();
    }

private:
    std::mutex mutex_;
    std::vector<Received> log_;
};

// The engine's output side without a device: OutputTarget() leads to a Recorder, so what the
// engine posts or sends can be read from queue. The test sets played and open to steer what the
// engine is told.
class FakeOutput : public IPlaybackOutput {
public:
    talvo::MessageTarget OutputTarget() const override { return queue.target(); }
    void SetNotifyWnd(const talvo::MessageTarget& wnd) override {
        notifySet = true;
        notify = wnd;
    }
    uint64_t GetPlayedBytes() const override { return played; }
    bool IsDeviceOpen() const override { return open; }
    talvo::Semaphore& BlockSlots() override { return blockSlots; }

    // Mutable so that the const OutputTarget() can use the recorder as a non-const object.
    mutable Recorder queue;
    std::atomic<uint64_t> played{0};
    std::atomic<bool> open{true};
    std::atomic<bool> notifySet{false};
    talvo::MessageTarget notify;
    talvo::Semaphore blockSlots{3, 3};
};

// Answers the engine's questions with fixed or test-set values and keeps what the engine reports
// back. Single values are atomics, while the two lists share the mutex, because engine and test
// touch them from different threads. A test should hold mutex when it reads the lists directly.
class FakeServices : public IPlaybackServices {
public:
    std::string GetZazavaRadPassword() const override { return password; }
    std::array<uint16_t, 4> GetWavCheckBlock() const override { return kDefaultWavCheckBlock; }
    int GetAudioCache() const override { return 1; }
    int GetPackHardWare() const override { return 0; }
    int GetLiveUnit() const override { return 5; }
    int GetLiveChannel() const override { return 2; }
    int GetTimePitchSlider() const override { return slider; }
    // The slider value is stored where GetTimePitchSlider() reads it, so the engine sees its own
    // change on the next query. The middle flag is dropped.
    void SetTimePitch(int value, bool, bool enable) override {
        slider = value;
        sliderEnabled = enable;
    }
    // Calls are appended rather than overwritten, invalid ones included, so a test can check the
    // whole sequence of time bases and not just the last.
    void SetTimeBase(bool valid, int64_t sod, int64_t len) override {
        std::lock_guard lock(mutex);
        timeBase.push_back({valid, sod, len});
    }
    void ShowDspCpuLoad(int) override {}
    void ShowLimiterLevel(int) override {}
    void DspSetSpeed(float s) override { dspSpeed = s; }
    void DspSetSampleRate(int r) override { dspRate = r; }
    void DspEndOfRecording() override {}
    void TraceDebug(const std::string& line) override {
        std::lock_guard lock(mutex);
        traces.push_back(line);
    }

    struct TimeBase {
        bool valid;
        int64_t sod, len;
    };
    // Has no lock, so set it before the engine can ask for it.
    std::string password;
    std::atomic<int> slider{0};
    std::atomic<bool> sliderEnabled{true};
    std::atomic<float> dspSpeed{0};
    std::atomic<int> dspRate{0};
    std::mutex mutex;
    std::vector<TimeBase> timeBase;
    std::vector<std::string> traces;
};

// Shared record of what happened to a source after the engine took it.
struct SourceLog {
    // Counts attempts, refused ones too: a FakeLive made with 2 failures shows 3 once it is open.
    std::atomic<int> opens{0};
    // Only TrackedFile counts closes and sets destroyed; for a FakeLive both keep their initial
    // values.
    std::atomic<int> closes{0};
    std::atomic<bool> destroyed{false};
    // Faults the test switches on once the source is open.
    std::atomic<bool> failSeeks{false};
    // Changes only the result of TrackedFile::Close(); the file itself is still closed.
    std::atomic<bool> failClose{false};
};

// A real file source that reports its life to a SourceLog. The log is shared with the factory, so
// a test can still read destroyed after the engine has deleted the source.
class TrackedFile : public CMultimediaIO {
public:
    explicit TrackedFile(std::shared_ptr<SourceLog> log) : log_(std::move(log)) {}
    ~TrackedFile() override { log_->destroyed = true; }
    bool Open(const std::string& path, uint32_t flags) override {
        ++log_->opens;
        return CMultimediaIO::Open(path, flags);
    }
    bool Close() override {
        // IsOpen() has to be asked before the base class closes the file. A repeated Close() finds
        // it shut and is not counted.
        if (IsOpen()) ++log_->closes;
        return CMultimediaIO::Close() && !log_->failClose;
    }
    int64_t Seek(int64_t offset, int origin) override {
        // A failing seek never reaches the base class, so the read position stays where it was.
        return log_->failSeeks ? -1 : CMultimediaIO::Seek(offset, origin);
    }

private:
    std::shared_ptr<SourceLog> log_;
};

// A live channel: no header, 16-bit mono PCM, cannot seek; opens after `failures` refusals.
class FakeLive : public CMultimediaIO {
public:
    FakeLive(std::shared_ptr<SourceLog> log, int failures, int codec)
        : log_(std::move(log)), failures_(failures), codec_(codec) {
        // Plain PCM, with fields that must agree: 8000 samples/s times 2 bytes per block gives
        // 16000 bytes/s.
        format_.wFormatTag = 1;
        format_.nChannels = 1;
        format_.nSamplesPerSec = 8000;
        format_.nAvgBytesPerSec = 16000;
        format_.nBlockAlign = 2;
        format_.wBitsPerSample = 16;
    }
    bool Open(const std::string&, uint32_t flags) override {
        ++log_->opens;
        // With failures = 2 the first two calls see 2 and 1 and are refused; the third sees 0 and
        // opens.
        if (failures_-- > 0) return false;
        // Each successful open gets its own 64 zero bytes, which is 32 samples or 4 ms of sound,
        // and reads after that return 0.
        return OpenProc(std::make_unique<MemoryIoProc>(Bytes(std::vector<uint8_t>(64)), false),
                        flags);
    }
    bool CanSeek() override { return false; }
    int64_t GetSize() override { return -1; }
    bool IsRealTime() override { return true; }
    const WaveFormat* GetFormat() override { return &format_; }
    int32_t GetCodecMode() override { return codec_; }

private:
    std::shared_ptr<SourceLog> log_;
    int failures_;
    int codec_;
    WaveFormat format_;
};

// Makes a source for each request and keeps a log for it, in order of creation, so log(0) belongs
// to the first CreateSource() call.
class FakeSources : public ISourceFactory {
public:
    std::unique_ptr<CBaseIO> CreateSource(int type) override {
        auto log = std::make_shared<SourceLog>();
        {
            std::lock_guard lock(mutex);
            // The log is stored before the type is examined, so a request that ends in nullptr
            // uses up an index as well.
            logs.push_back(log);
        }
        if (type == kSourceLive) return std::make_unique<FakeLive>(log, liveFailures, liveCodec);
        if (type == kSourceFile || type == kSourceFile1) return std::make_unique<TrackedFile>(log);
        return nullptr;
    }
    // Returns nullptr until the i-th source has been requested, so a test can poll it from
    // WaitFor().
    std::shared_ptr<SourceLog> log(size_t i) {
        std::lock_guard lock(mutex);
        return i < logs.size() ? logs[i] : nullptr;
    }

    // Read when a source is created; changing it does not affect a live source that already
    // exists.
    int liveFailures = 0;
    int liveCodec = 0;
    std::mutex mutex;
    std::vector<std::shared_ptr<SourceLog>> logs;
};

// A worker thread that does no audio work: it ends when its recording is stopped, or when the
// test releases it (a worker stuck in a read, which then finds the end of its data).
class WaitingWorker : public IPlayWorker {
public:
    // The thread holds its own copy of ctx but refers to the engine, which must outlive it. Either
    // way it finishes with WorkerFinished(); the released variant calls WorkerStop() itself first,
    // as no one else ended its recording.
    WaitingWorker(CPlayMMSound& engine, WorkerContext ctx, talvo::Event* release)
        : thread_([&engine, ctx, release] {
              if (release) {
                  // This branch does not watch ctx.stop, so stopping the recording does not free
                  // the worker. The test must signal the event, or the join in the destructor
                  // waits forever.
                  release->wait();
                  engine.WorkerStop(ctx);
              } else {
                  ctx.stop->wait();
              }
              engine.WorkerFinished(ctx);
          }) {}
    // Blocks until the thread has ended, so the stop or the release event must be signalled before
    // or during this wait.
    ~WaitingWorker() override { thread_.join(); }

private:
    std::thread thread_;
};

// Does just enough of the pipeline's work for the engine to run a recording: Prepare() fills in
// the state, StartWorker() supplies an idle thread, and the remaining calls are noted for the
// test.
class FakePipeline : public IRecordingPipeline {
public:
    bool Prepare(CPlayMMSound& e) override {
        ++prepares;
        RecordingHeader h;
        // The header is read first; if that or the password test fails, no length or position is
        // set here. The attempt is already counted in prepares.
        if (!e.ReadHeader(h) || !e.TestWavPassword()) return false;
        // Length and data position as the counts step would give them for PCM.
        RecordingState& r = e.Rec();
        // For 8000 Hz mono 16-bit this is 1 * 8000 * 16 / 8000 = 16 bytes per ms, so 32000 data
        // bytes last 2000 ms. Widths below 16, zero included, count as 16.
        const int64_t bytesPerMs = int64_t(r.wfx.nChannels) * r.wfx.nSamplesPerSec *
                                   std::max<int>(r.wfx.wBitsPerSample, 16) / 8000;
        r.bits = r.wfx.wBitsPerSample ? r.wfx.wBitsPerSample : 16;
        // A live source has no length, and a zero byte rate must not become a divisor; both give
        // 0.
        r.lengthMs = r.realTime || bytesPerMs == 0 ? 0 : h.dataSize / bytesPerMs;
        // A source that cannot seek stays where reading the header left it. Tell() therefore gives
        // the true data position in both cases.
        if (!r.realTime && e.Source()->CanSeek()) e.Source()->Seek(h.dataOffset, 0);
        r.dataPos = e.Source()->Tell();
        return true;
    }
    std::unique_ptr<IPlayWorker> StartWorker(CPlayMMSound& e, const WorkerContext& ctx) override {
        {
            std::lock_guard lock(mutex);
            contexts.push_back(ctx);
        }
        // The exchange hands the event to exactly one worker; the next one gets nullptr and waits
        // for its own stop.
        return std::make_unique<WaitingWorker>(e, ctx, holdNextWorker.exchange(nullptr));
    }
    int64_t SeekConverted(CPlayMMSound&, ReadPosition&, int64_t ms, int64_t) override {
        // Only the requested time is noted; the read position passed in is left alone.
        convertedSeeks.push_back(ms);
        return 0;
    }
    void CloseConverter(CPlayMMSound&) override { ++converterCloses; }
    void SetPlayRate(CPlayMMSound&, int rate) override { playRate = rate; }

    std::atomic<int> prepares{0};
    // Not owned: the event must outlive the worker that waits on it.
    std::atomic<talvo::Event*> holdNextWorker{nullptr};
    std::mutex mutex;
    std::vector<WorkerContext> contexts;
    std::vector<int64_t> convertedSeeks;
    std::atomic<int> converterCloses{0};
    std::atomic<int> playRate{0};
};

// Polls every 2 ms until the predicate holds. The predicate is tried before the clock, so it runs
// at least once even with ms = 0, and a false result means it had just failed with the deadline
// passed.
inline bool WaitFor(const std::function<bool()>& pred, int ms = 3000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
