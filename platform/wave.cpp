/*
 * Plays PCM blocks on ALSA or on in-memory capture devices, with volume control and beeps beside
 * that. WaveOut::Open resolves an id to a name or capture, wraps it in a Sink and gives that to a
 * QueuedWaveOut. Its feeder thread takes blocks from queue_, scales them and writes them in
 * chunks; a written block waits in pending_ until it has been heard and then goes to DoneFn.
 * Callers change shared state under mutex_ and wake the feeder; Write may also give an idle device
 * the first chunk itself. Blocks must pass Prepare before Write.
 */
#include "platform/wave.h"

#include <alsa/asoundlib.h>

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace talvo {

namespace {

void QuietAlsaError(const char*, int, const char*, int, const char*, ...) {}

// alsa-lib writes its complaints to stderr; the callers report failures themselves.
void SilenceAlsa() {
    // The handler is one for the whole process, so it is set once, whichever caller comes first.
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(QuietAlsaError); });
}

// The byte rate is not part of this test: the caller has to fill in nAvgBytesPerSec to match,
// since the pacing of captures and the timing in retire divide by it.
bool PlayablePcm(const WaveFormat& f) {
    return f.wFormatTag == kWaveFormatPcm && (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) &&
           (f.nChannels == 1 || f.nChannels == 2) && f.nSamplesPerSec >= 1000 &&
           f.nSamplesPerSec <= 384000;
}

// ---- Capture devices.

class CaptureDevice final : public WaveCapture {
public:
    // Returns a copy, so the caller can read it while the feeder goes on writing.
    std::vector<uint8_t> Bytes() const override {
        std::lock_guard lock(mutex_);
        return bytes_;
    }
    // Starts the recording anew; the format, the open count and the switches stay.
    void Clear() override {
        std::lock_guard lock(mutex_);
        bytes_.clear();
        written_ = 0;
    }
    WaveFormat Format() const override {
        std::lock_guard lock(mutex_);
        return format_;
    }
    int Opens() const override { return opens_; }
    bool IsOpen() const override { return open_; }
    void SetOnWrite(std::function<void(int64_t)> fn) override {
        std::lock_guard lock(mutex_);
        onWrite_ = std::move(fn);
    }
    void SetPaced(bool paced) override { paced_ = paced; }
    bool IsPaced() const { return paced_; }
    void SetRefuseOpen(bool refuse) override { refuse_ = refuse; }
    void SetKeepBytes(bool keep) override { keep_ = keep; }
    int64_t BytesWritten() const override {
        std::lock_guard lock(mutex_);
        return written_;
    }

    bool open(const WaveFormat& f) {
        // Tested before anything changes, so a refused open neither counts in opens_ nor replaces
        // the format. Bytes recorded during an earlier open stay until Clear.
        if (refuse_) return false;
        std::lock_guard lock(mutex_);
        format_ = f;
        ++opens_;
        open_ = true;
        return true;
    }
    void close() { open_ = false; }
    // The callback and the rate are copied under the lock, but the sleep and the callback run
    // without it. A callback can therefore call Bytes or Clear on this device without a deadlock,
    // and a paced write does not hold up readers.
    void write(const uint8_t* p, int64_t n) {
        std::function<void(int64_t)> fn;
        uint32_t bytesPerSecond;
        {
            std::lock_guard lock(mutex_);
            if (keep_) bytes_.insert(bytes_.end(), p, p + n);
            // Counted even with keep_ off, so a device that stores nothing still reports how much
            // it was given.
            written_ += n;
            fn = onWrite_;
            bytesPerSecond = format_.nAvgBytesPerSec;
        }
        // The sleep lasts as long as the audio would: 1600 bytes at 16000 bytes per second give
        // 100000 microseconds, a tenth of a second.
        if (paced_ && bytesPerSecond)
            std::this_thread::sleep_for(std::chrono::microseconds(n * 1000000 / bytesPerSecond));
        if (fn) fn(n);
    }

private:
    mutable std::mutex mutex_;
    std::vector<uint8_t> bytes_;
    int64_t written_ = 0;
    WaveFormat format_;
    std::function<void(int64_t)> onWrite_;
    std::atomic<int> opens_{0};
    std::atomic<bool> open_{false};
    std::atomic<bool> paced_{false};
    std::atomic<bool> refuse_{false};
    std::atomic<bool> keep_{true};
};

// Holds the devices that ids stand for: the ALSA names first, the captures after them, so with
// three ALSA names id 3 is the first capture. The ALSA list is filled once and captures are added
// at the end, which keeps ids that were handed out valid. The caller of both methods holds the
// mutex.
struct DeviceTable {
    std::mutex mutex;
    bool listed = false;
    std::vector<std::string> alsa;
    std::vector<std::pair<std::string, std::shared_ptr<CaptureDevice>>> captures;

    void listOnce() {
        if (listed) return;
        // Set before the query, so a failed listing is not repeated.
        listed = true;
        SilenceAlsa();
        void** hints = nullptr;
        if (snd_device_name_hint(-1, "pcm", &hints) == 0 && hints) {
            for (void** h = hints; *h; ++h) {
                char* name = snd_device_name_get_hint(*h, "NAME");
                char* io = snd_device_name_get_hint(*h, "IOID");
                // A hint without an IOID works in both directions; with one, it has to be an
                // output. Names that ALSA lists twice are taken once.
                if (name && (!io || std::strcmp(io, "Output") == 0) &&
                    std::find(alsa.begin(), alsa.end(), name) == alsa.end())
                    alsa.emplace_back(name);
                // ALSA allocates these strings for the caller, and free accepts the null of a hint
                // that is missing.
                std::free(name);
                std::free(io);
            }
            snd_device_name_free_hint(hints);
        }
        // Guarantees an entry even on a machine where ALSA lists nothing.
        if (std::find(alsa.begin(), alsa.end(), "null") == alsa.end()) alsa.emplace_back("null");
    }
    // TALVO_WAVE_DEVICE=paced: an output that takes audio at the format's real rate and keeps
    // none of it. ALSA's "null" swallows a whole file at once, so on a machine without a sound
    // card (screenshots, the demo) nothing would be seen playing.
    void addPacedIfChosen() {
        // This runs at each lookup, so the name is searched for before it is added; a second entry
        // would give one name two ids.
        if (defaultWaveOutDevice() != kPacedWaveDevice) return;
        for (auto& c : captures)
            if (c.first == kPacedWaveDevice) return;
        auto dev = std::make_shared<CaptureDevice>();
        dev->SetPaced(true);
        dev->SetKeepBytes(false);
        captures.emplace_back(kPacedWaveDevice, dev);
    }
};

DeviceTable& Devices() {
    static DeviceTable table;
    return table;
}

// What an id opens: an ALSA name or a capture device.
struct Target {
    std::string name;
    std::shared_ptr<CaptureDevice> capture;
    bool valid = false;
};

Target Resolve(int id) {
    auto& t = Devices();
    std::lock_guard lock(t.mutex);
    t.listOnce();
    t.addPacedIfChosen();
    std::string name;
    if (id == kWaveMapper) {
        // The mapper yields a name, not an entry, and that name is looked up among the captures
        // below.
        name = defaultWaveOutDevice();
    } else if (id >= 0 && size_t(id) < t.alsa.size()) {
        return {t.alsa[size_t(id)], nullptr, true};
    } else if (id >= 0 && size_t(id) - t.alsa.size() < t.captures.size()) {
        // The branch above has ruled out smaller ids, so the subtraction cannot wrap: with three
        // ALSA names, id 4 gives capture 1.
        const auto& c = t.captures[size_t(id) - t.alsa.size()];
        return {c.first, c.second, true};
    } else {
        return {};
    }
    // A capture registered under the default's name takes the mapper's place. Another name goes to
    // ALSA untested: valid means that there is a name to try, not that the device opens.
    for (auto& c : t.captures)
        if (c.first == name) return {name, c.second, true};
    return {name, nullptr, true};
}

// ---- Software volume.

std::atomic<uint32_t> gSoftLeft{0xFFFF};
std::atomic<uint32_t> gSoftRight{0xFFFF};

// ---- Sinks under an open device; used on the device's feeder thread, or on the writer's while
// the feeder is idle and told to stay so (delay excepted).

class Sink {
public:
    virtual ~Sink() = default;
    // Frames written, or < 0 on an error that ends the block.
    virtual int64_t write(const uint8_t* p, int64_t frames) = 0;
    virtual void drop() = 0;
    virtual void pause(bool on) = 0;
    // Frames the device has taken but not yet played; GetPosition and retire subtract them from
    // what was written.
    virtual int64_t delayFrames() = 0;
    // True when a write of frames returns without waiting for the device.
    virtual bool takesAtOnce(int64_t frames) = 0;
};

class AlsaSink final : public Sink {
public:
    // Takes over the handle, which the destructor closes. Support for pausing is read once from
    // the configuration in force; if that cannot be read, canPause_ stays false and pause drops
    // the audio instead.
    AlsaSink(snd_pcm_t* pcm, int frameBytes) : pcm_(pcm), frameBytes_(frameBytes) {
        snd_pcm_hw_params_t* hw;
        snd_pcm_hw_params_alloca(&hw);
        canPause_ = snd_pcm_hw_params_current(pcm_, hw) == 0 && snd_pcm_hw_params_can_pause(hw);
    }
    ~AlsaSink() override {
        // Ends the sound at once instead of letting the buffer play out.
        snd_pcm_drop(pcm_);
        snd_pcm_close(pcm_);
    }
    // Goes on after a short write until all frames are in, waiting while the buffer is full. An
    // underrun shows as a negative n: snd_pcm_recover prepares the device again and the same
    // frames are retried. If it cannot, the frames already taken are reported, or -1 when there
    // are none.
    int64_t write(const uint8_t* p, int64_t frames) override {
        int64_t done = 0;
        while (done < frames) {
            const snd_pcm_sframes_t n =
                snd_pcm_writei(pcm_, p + done * frameBytes_, snd_pcm_uframes_t(frames - done));
            if (n < 0) {
                if (snd_pcm_recover(pcm_, int(n), 1) < 0) return done ? done : -1;
                continue;
            }
            done += n;
        }
        return done;
    }
    void drop() override {
        snd_pcm_drop(pcm_);
        // After a drop the device takes no audio until it is prepared again, so the next write
        // depends on this call.
        snd_pcm_prepare(pcm_);
    }
    void pause(bool on) override {
        if (canPause_ && snd_pcm_pause(pcm_, on ? 1 : 0) == 0) return;
        // Without hardware pause the buffered audio goes; feeding stops until the restart.
        if (on) drop();
    }
    int64_t delayFrames() override {
        snd_pcm_sframes_t d = 0;
        // An error or a negative delay, as after an underrun, counts as 0; subtracting a negative
        // one would put the position past what was written.
        return snd_pcm_delay(pcm_, &d) == 0 && d > 0 ? d : 0;
    }
    bool takesAtOnce(int64_t frames) override {
        // An error comes back negative and counts as no room, so the block goes to the feeder,
        // whose write can recover the device.
        const snd_pcm_sframes_t room = snd_pcm_avail_update(pcm_);
        return room >= 0 && room >= frames;
    }

private:
    snd_pcm_t* pcm_;
    int frameBytes_;
    bool canPause_ = false;
};

class CaptureSink final : public Sink {
public:
    CaptureSink(std::shared_ptr<CaptureDevice> dev, int frameBytes)
        : dev_(std::move(dev)), frameBytes_(frameBytes) {}
    // Clears the open mark only. The recording belongs to the shared CaptureDevice and can still
    // be read after the output is closed.
    ~CaptureSink() override { dev_->close(); }
    int64_t write(const uint8_t* p, int64_t frames) override {
        dev_->write(p, frames * frameBytes_);
        return frames;
    }
    void drop() override {}
    void pause(bool) override {}
    // What is written counts as heard at once, so blocks for a capture come back at the feeder's
    // next retire.
    int64_t delayFrames() override { return 0; }
    // A paced device sleeps inside write, so its blocks are left to the feeder and the caller of
    // Write does not wait.
    bool takesAtOnce(int64_t) override { return !dev_->IsPaced(); }

private:
    std::shared_ptr<CaptureDevice> dev_;
    int frameBytes_;
};

// ---- The open device: a queue of blocks fed to the sink by a thread of its own.

class QueuedWaveOut {
public:
    using DoneFn = WaveOut::DoneFn;
    QueuedWaveOut(std::unique_ptr<Sink> sink, const WaveFormat& f, DoneFn done)
        : sink_(std::move(sink)), format_(f), done_(std::move(done)) {
        // 16-bit stereo gives 2 * 16 / 8 = 4 bytes. The floor of 1 keeps later divisions by the
        // frame size defined.
        frameBytes_ = std::max(1, f.nChannels * f.wBitsPerSample / 8);
        // About 100 ms per write (half the device buffer): few wake-ups, while reset and pause
        // still act within a tenth of a second.
        chunkFrames_ = std::max<int64_t>(64, f.nSamplesPerSec / 10);
        // Started last, because feed uses the members set above.
        thread_ = std::thread([this] { feed(); });
    }
    // The feeder is joined first: on its way out it gives back the block in its hands and the
    // pending ones, and the blocks still queued follow here. DoneFn can thus run on both threads,
    // but not after the destructor has returned. quit_ is set under the mutex, as otherwise the
    // feeder could miss the wake-up between its test and its wait.
    ~QueuedWaveOut() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        cv_.notify_all();
        thread_.join();
        giveBack(takeQueue());
    }

    // Takes the block over when it returns kWaveOk, even if the device then refuses the audio; the
    // block comes back through DoneFn. With an error code h stays with the caller.
    int Write(std::unique_ptr<WaveHeader>& h) {
        if (!h || !h->data) return kWaveErrInvalidParam;
        if (!(h->dwFlags & WaveHeader::kPrepared)) return kWaveErrUnprepared;
        h->dwFlags = (h->dwFlags & ~WaveHeader::kDone) | WaveHeader::kInQueue;
        std::unique_lock lock(mutex_);
        // Counts whole frames; a block shorter than one frame gives 0 and is queued, and the
        // feeder then moves it to pending_ without writing.
        const int64_t first = std::min(chunkFrames_, int64_t(h->dwBufferLength / frameBytes_));
        // A block that finds the device idle (the first of a play, or after the device ran dry)
        // has its first chunk written here: waking the feeder would cost the start a thread
        // switch. Only when the device takes it without waiting, so the caller never blocks.
        if (direct_ || feeding_ || !queue_.empty() || paused_ || quit_ || first <= 0 ||
            !sink_->takesAtOnce(first)) {
            queue_.push_back(std::move(h));
            lock.unlock();
            cv_.notify_all();
            return kWaveOk;
        }
        // While direct_ is set the feeder takes no block from the queue and another Write just
        // queues its own, so blocks keep their order although the lock is released for the device
        // write.
        direct_ = true;
        const uint64_t gen = resetGen_;
        lock.unlock();
        std::vector<uint8_t> scratch;
        const uint8_t* p = h->data.get();
        if (scale(p, first * frameBytes_, scratch)) p = scratch.data();
        const int64_t n = sink_->write(p, first);
        lock.lock();
        direct_ = false;
        if (gen != resetGen_ || n <= 0) {
            // Dropped by a reset meanwhile, or refused by the device: it comes back at once.
            lock.unlock();
            cv_.notify_all();
            finish(std::move(h));
            return kWaveOk;
        }
        written_ += n * frameBytes_;
        ++directDone_;  // the feeder has a block to retire or to go on with
        // With 16-bit mono at 8000 Hz a chunk is 800 frames, 1600 bytes. A block of 1600 bytes is
        // complete and waits to be heard. One of 4000 bytes goes to the front, before blocks
        // queued meanwhile, with frontDone_ at 800, and the feeder continues from there.
        if (n * frameBytes_ >= int64_t(h->dwBufferLength)) {
            pending_.push_back({std::move(h), written_});
        } else {
            queue_.push_front(std::move(h));
            frontDone_ = n;
        }
        lock.unlock();
        cv_.notify_all();
        return kWaveOk;
    }
    // Queued and pending blocks are given back on the caller's thread after the lock is released,
    // so DoneFn can call Write again. A block held by the feeder or by a direct Write is in
    // neither list; the new resetGen_ tells its holder to give it back. The position restarts at
    // 0, and the feeder drops the device's buffer when it sees the new number.
    int Reset() {
        std::deque<std::unique_ptr<WaveHeader>> dropped;
        {
            std::lock_guard lock(mutex_);
            dropped = takeQueueLocked();
            for (auto& p : pending_) dropped.push_back(std::move(p.block));
            pending_.clear();
            ++resetGen_;
            written_ = 0;
        }
        cv_.notify_all();
        giveBack(std::move(dropped));
        return kWaveOk;
    }
    // Pause and Restart set the wish and wake the feeder, which calls the sink itself, between two
    // chunks if it is in the middle of a block.
    int Pause() {
        {
            std::lock_guard lock(mutex_);
            paused_ = true;
        }
        cv_.notify_all();
        return kWaveOk;
    }
    int Restart() {
        {
            std::lock_guard lock(mutex_);
            paused_ = false;
        }
        cv_.notify_all();
        return kWaveOk;
    }
    int GetPosition(uint64_t& bytes) {
        int64_t written;
        {
            std::lock_guard lock(mutex_);
            written = written_;
        }
        // With 3200 bytes written and 800 frames of 2 bytes still buffered, the position is 1600.
        // The floor of 0 covers the moment after a Reset when written_ is 0 but the device still
        // holds old audio.
        bytes = uint64_t(std::max<int64_t>(0, written - sink_->delayFrames() * frameBytes_));
        return kWaveOk;
    }
    int SetVolume(uint32_t lr) {
        // The left volume is in the low 16 bits, the right in the high 16. scale reads it for each
        // chunk, so a change does not touch audio that is already buffered.
        volume_ = lr;
        return kWaveOk;
    }
    int GetVolume(uint32_t& lr) {
        lr = volume_;
        return kWaveOk;
    }

private:
    std::deque<std::unique_ptr<WaveHeader>> takeQueueLocked() {
        std::deque<std::unique_ptr<WaveHeader>> q;
        q.swap(queue_);
        // frontDone_ belongs to the first queued block and goes with it; otherwise the next block
        // would lose its beginning. The caller holds mutex_.
        frontDone_ = 0;
        return q;
    }
    std::deque<std::unique_ptr<WaveHeader>> takeQueue() {
        std::lock_guard lock(mutex_);
        return takeQueueLocked();
    }
    void giveBack(std::deque<std::unique_ptr<WaveHeader>> q) {
        for (auto& h : q) finish(std::move(h));
    }
    // The flags change before the callback, so that Unprepare accepts the block inside it. Callers
    // do not hold mutex_ here, because DoneFn may call this device again. Without a DoneFn the
    // block is freed on return.
    void finish(std::unique_ptr<WaveHeader> h) {
        h->dwFlags = (h->dwFlags & ~WaveHeader::kInQueue) | WaveHeader::kDone;
        if (done_) done_(std::move(h));
    }

    // Scales the samples by this device's volume and the software volume; false when both are
    // full (the block goes as it is).
    bool scale(const uint8_t* in, int64_t bytes, std::vector<uint8_t>& out) {
        const uint32_t own = volume_;
        // The two volumes multiply: 0x8000 for the device and 0x8000 in software give 32768 *
        // 32768 / 65535 = 16384, about a quarter of full volume.
        const uint64_t l = uint64_t(own & 0xFFFF) * gSoftLeft / 0xFFFF;
        const uint64_t r = uint64_t(own >> 16) * gSoftRight / 0xFFFF;
        if (l >= 0xFFFF && r >= 0xFFFF) return false;
        out.resize(size_t(bytes));
        const int ch = format_.nChannels;
        // Mono takes the left volume. The index i % ch below follows the interleaved samples,
        // since each chunk starts on a whole frame.
        const uint32_t gain[2] = {uint32_t(l), uint32_t(ch == 2 ? r : l)};
        if (format_.wBitsPerSample == 16) {
            const int64_t n = bytes / 2;
            for (int64_t i = 0; i < n; ++i) {
                int16_t s;
                std::memcpy(&s, in + 2 * i, 2);
                // Gain 16384 turns a sample of 1000 into 250. The largest product, 32768 * 65535 =
                // 2147450880, still fits int32_t.
                s = int16_t(int32_t(s) * int32_t(gain[i % ch]) / 0xFFFF);
                std::memcpy(out.data() + 2 * i, &s, 2);
            }
        } else {
            // 8-bit samples are unsigned with silence at 128, so this offset is taken off before
            // scaling and put back after: 228 at gain 16384 gives 128 + 25 = 153.
            for (int64_t i = 0; i < bytes; ++i)
                out[size_t(i)] =
                    uint8_t(128 + (int32_t(in[i]) - 128) * int32_t(gain[i % ch]) / 0xFFFF);
        }
        return true;
    }

    // Blocks fully handed to the sink wait here until the position has passed their end, so a
    // block comes back when it has been heard, as the callers' flow control expects.
    struct Pending {
        std::unique_ptr<WaveHeader> block;
        // The value of written_ just after the block's last frame, in bytes since the last Reset.
        int64_t end;
    };

    // Hands back the pending blocks the position has passed (all when `all`); returns the
    // milliseconds until the next one will have been heard, or -1 when none waits.
    int64_t retire(bool all) {
        // With all set the device is not asked, and blocks come back whether they were heard or
        // not; feed uses this when it quits.
        const int64_t delay = all ? 0 : sink_->delayFrames() * frameBytes_;
        std::deque<std::unique_ptr<WaveHeader>> heard;
        int64_t nextMs = -1;
        {
            std::lock_guard lock(mutex_);
            while (!pending_.empty() && (all || pending_.front().end <= written_ - delay)) {
                // Collected here and given back after the lock is released, so DoneFn runs without
                // mutex_.
                heard.push_back(std::move(pending_.front().block));
                pending_.pop_front();
            }
            // With end 3200, written_ 4800 and a delay of 2400 bytes, the position is 2400 and 800
            // bytes remain: at 16000 bytes per second 50 ms, and 1 more so that the feeder does
            // not wake just too early.
            if (!pending_.empty() && format_.nAvgBytesPerSec)
                nextMs = (pending_.front().end - (written_ - delay)) * 1000 /
                             int64_t(format_.nAvgBytesPerSec) +
                         1;
        }
        giveBack(std::move(heard));
        return nextMs;
    }

    // seenGen, seenDirect and sinkPaused record what the feeder last acted on; a difference from
    // the shared values is a request. Each round first retires heard blocks, then deals with
    // quitting, a direct write, a reset or pause, and last with a queued block. Blocks leave
    // through pending_ or, after a reset or on quitting, straight through finish.
    void feed() {
        uint64_t seenGen = 0;
        uint64_t seenDirect = 0;
        bool sinkPaused = false;
        std::vector<uint8_t> scratch;
        for (;;) {
            const int64_t nextMs = retire(false);
            std::unique_lock lock(mutex_);
            // Whatever the round below reacts to has to be listed here, or the feeder sleeps
            // through it; and each branch has to settle its condition, or the loop spins.
            const auto ready = [&] {
                return quit_ || seenGen != resetGen_ || paused_ != sinkPaused ||
                       seenDirect != directDone_ || (!paused_ && !direct_ && !queue_.empty());
            };
            // Without pending blocks the feeder sleeps until it is notified. Otherwise it wakes by
            // time as well, since playback moves on without a notification, and goes round to
            // retire again.
            if (nextMs < 0)
                cv_.wait(lock, ready);
            else if (!cv_.wait_for(lock,
                                   std::chrono::milliseconds(std::clamp<int64_t>(nextMs, 2, 100)),
                                   ready))
                continue;
            if (quit_) {
                lock.unlock();
                retire(true);
                return;
            }
            if (seenDirect != directDone_) {
                seenDirect = directDone_;
                continue;  // its block waits to be heard: the retire above times it
            }
            if (seenGen != resetGen_ || paused_ != sinkPaused) {
                const bool drop = seenGen != resetGen_;
                const bool pause = paused_;
                seenGen = resetGen_;
                lock.unlock();
                // The sink is called without the lock, so Write and GetPosition are not held up.
                // seenGen and pause were copied under it, so a Reset or Pause that arrives during
                // these calls still differs and gets its own round.
                if (drop) sink_->drop();
                if (pause != sinkPaused) sink_->pause(pause);
                sinkPaused = pause;
                continue;
            }
            // The queue cannot be empty here: the other causes that ready accepts have been dealt
            // with above.
            std::unique_ptr<WaveHeader> h = std::move(queue_.front());
            queue_.pop_front();
            const uint64_t gen = resetGen_;
            int64_t at = frontDone_;  // frames a direct write already gave the sink
            frontDone_ = 0;
            // Keeps Write from giving the sink a chunk of its own while this block is out of the
            // queue.
            feeding_ = true;
            lock.unlock();
            const int64_t total = h->dwBufferLength / frameBytes_;
            while (at < total) {
                lock.lock();
                // A pause that arrives in the middle of a block is passed to the sink here; the
                // wait below then lasts until Restart, Reset or the end.
                if (paused_ && !sinkPaused && !quit_ && gen == resetGen_) {
                    lock.unlock();
                    sink_->pause(true);
                    sinkPaused = true;
                    lock.lock();
                }
                cv_.wait(lock, [&] { return quit_ || gen != resetGen_ || !paused_; });
                const bool dropped = quit_ || gen != resetGen_;
                // After a reset or on quitting the sink is left paused and sinkPaused stays true,
                // so the main loop can still see the difference and settle it.
                const bool restart = !dropped && sinkPaused;
                lock.unlock();
                if (dropped) break;
                if (restart) {
                    sink_->pause(false);
                    sinkPaused = false;
                }
                const int64_t frames = std::min(chunkFrames_, total - at);
                const uint8_t* p = h->data.get() + at * frameBytes_;
                if (scale(p, frames * frameBytes_, scratch)) p = scratch.data();
                const int64_t n = sink_->write(p, frames);
                // An error ends the block early. Unless it was reset, it still goes to pending_
                // and comes back once the frames that were written have been heard.
                if (n <= 0) break;
                at += n;
                lock.lock();
                // After a Reset written_ counts from 0 again, and frames of a dropped block must
                // not be added to it.
                if (gen == resetGen_) written_ += n * frameBytes_;
                lock.unlock();
            }
            lock.lock();
            feeding_ = false;
            if (gen == resetGen_ && !quit_) {
                pending_.push_back({std::move(h), written_});
                continue;
            }
            // Reset could not find this block in its lists, so the feeder gives it back itself.
            lock.unlock();
            finish(std::move(h));
        }
    }

    std::unique_ptr<Sink> sink_;
    WaveFormat format_;
    DoneFn done_;
    int frameBytes_ = 1;
    int64_t chunkFrames_ = 160;
    std::atomic<uint32_t> volume_{0xFFFFFFFFu};

    // Guards the queues, counters and flags below.
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::unique_ptr<WaveHeader>> queue_;
    std::deque<Pending> pending_;
    uint64_t resetGen_ = 0;
    int64_t written_ = 0;
    int64_t frontDone_ = 0;    // frames of the queue's first block already written
    uint64_t directDone_ = 0;  // direct writes so far
    bool direct_ = false;      // a writer is giving the sink a block's first chunk
    bool feeding_ = false;     // the feeder holds a block
    bool paused_ = false;
    bool quit_ = false;
    std::thread thread_;
};

}  // namespace

// Gives WaveOut's nested type a body, so m_device can hold a QueuedWaveOut although that class is
// local to this file.
class WaveOut::Device : public QueuedWaveOut {
public:
    using QueuedWaveOut::QueuedWaveOut;
};

namespace {

// On success the caller owns the handle in out; on failure nothing stays open and out is not
// written. Query and the mapper's fallback in Open depend on the two error codes being kept apart.
int OpenAlsa(const std::string& name, const WaveFormat& f, snd_pcm_t** out) {
    SilenceAlsa();
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0)
        return kWaveErrBadDeviceId;
    // The 1 lets ALSA resample a rate that the hardware lacks. The latency of 200000 microseconds
    // is the buffer of which a chunk fills half.
    const int r =
        snd_pcm_set_params(pcm, f.wBitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE,
                           SND_PCM_ACCESS_RW_INTERLEAVED, f.nChannels, f.nSamplesPerSec, 1, 200000);
    if (r < 0) {
        snd_pcm_close(pcm);
        return kWaveErrBadFormat;
    }
    *out = pcm;
    return kWaveOk;
}

}  // namespace

std::unique_ptr<WaveHeader> WaveHeader::make(uint32_t bytes) {
    auto h = std::make_unique<WaveHeader>();
    // At least one byte is allocated, so data is not null even for a length of 0; dwBufferLength
    // keeps the 0, and Prepare refuses such a block.
    h->data = std::make_unique<uint8_t[]>(std::max<uint32_t>(bytes, 1));
    h->dwBufferLength = bytes;
    return h;
}

std::string WaveOutErrorText(int result) {
    switch (result) {
        case kWaveOk:
            return "The command completed successfully.";
        case kWaveErrBadDeviceId:
            return "The device could not be opened.";
        case kWaveErrInvalidHandle:
            return "The device is not open.";
        case kWaveErrNoDriver:
            return "No sound driver is installed.";
        case kWaveErrNoMem:
            return "Out of memory.";
        case kWaveErrInvalidParam:
            return "An invalid parameter was passed.";
        case kWaveErrBadFormat:
            return "The device does not play this audio format.";
        case kWaveErrUnprepared:
            return "The block was not prepared.";
        default:
            return "Unspecified error.";
    }
}

// The order is the one Resolve counts in, so an index in this list is the device's id.
std::vector<std::string> waveOutDeviceNames() {
    auto& t = Devices();
    std::lock_guard lock(t.mutex);
    t.listOnce();
    t.addPacedIfChosen();
    std::vector<std::string> out = t.alsa;
    for (auto& c : t.captures) out.push_back(c.first);
    return out;
}

std::string defaultWaveOutDevice() {
    const char* env = std::getenv("TALVO_WAVE_DEVICE");
    // A variable that is set but empty counts as not set.
    return env && *env ? env : "default";
}

// A name that is already registered gives the same device back, together with what it has
// recorded.
std::shared_ptr<WaveCapture> RegisterCaptureDevice(const std::string& name) {
    auto& t = Devices();
    std::lock_guard lock(t.mutex);
    t.listOnce();
    for (auto& c : t.captures)
        if (c.first == name) return c.second;
    auto dev = std::make_shared<CaptureDevice>();
    t.captures.emplace_back(name, dev);
    return dev;
}

int WaveOut::Prepare(WaveHeader& h) {
    if (!h.data || h.dwBufferLength == 0) return kWaveErrInvalidParam;
    h.dwFlags |= WaveHeader::kPrepared;
    return kWaveOk;
}

int WaveOut::Unprepare(WaveHeader& h) {
    if (h.dwFlags & WaveHeader::kInQueue) return kWaveErrInvalidParam;
    h.dwFlags &= ~WaveHeader::kPrepared;
    return kWaveOk;
}

int WaveOut::Query(int deviceId, const WaveFormat& f) {
    const Target t = Resolve(deviceId);
    if (!t.valid) return kWaveErrBadDeviceId;
    if (!PlayablePcm(f)) return kWaveErrBadFormat;
    // A capture takes each format that PlayablePcm lets through. It is not opened for the
    // question, so its open count does not change.
    if (t.capture) return kWaveOk;
    snd_pcm_t* pcm = nullptr;
    int r = OpenAlsa(t.name, f, &pcm);
    // A busy or missing device does not say the format is refused.
    if (r == kWaveErrBadDeviceId) return kWaveOk;
    if (pcm) snd_pcm_close(pcm);
    return r;
}

int WaveOut::Open(std::unique_ptr<WaveOut>& out, int deviceId, const WaveFormat& f, DoneFn done) {
    // The old device is closed before the new one is opened, so the same hardware can be reopened
    // when it allows one user at a time. If opening fails, out stays empty.
    out.reset();
    Target t = Resolve(deviceId);
    if (!t.valid) return kWaveErrBadDeviceId;
    if (!PlayablePcm(f)) return kWaveErrBadFormat;
    const int frameBytes = f.nChannels * f.wBitsPerSample / 8;
    std::unique_ptr<Sink> sink;
    if (t.capture) {
        if (!t.capture->open(f)) return kWaveErrBadDeviceId;
        sink = std::make_unique<CaptureSink>(t.capture, frameBytes);
    } else {
        snd_pcm_t* pcm = nullptr;
        int r = OpenAlsa(t.name, f, &pcm);
        // The wave mapper falls back to the device that always exists.
        if (r == kWaveErrBadDeviceId && deviceId == kWaveMapper && t.name != "null")
            r = OpenAlsa("null", f, &pcm);
        if (r != kWaveOk) return r;
        sink = std::make_unique<AlsaSink>(pcm, frameBytes);
    }
    out = std::make_unique<WaveOut>();
    out->m_device = std::make_unique<WaveOut::Device>(std::move(sink), f, std::move(done));
    out->m_name = t.name;
    return kWaveOk;
}

bool WaveOut::open(const std::string& name, int rate, int channels) {
    close();
    m_error.clear();
    WaveFormat f;
    f.wFormatTag = kWaveFormatPcm;
    f.nChannels = uint16_t(channels);
    f.nSamplesPerSec = uint32_t(rate);
    f.wBitsPerSample = 16;
    f.nBlockAlign = uint16_t(2 * channels);
    // 8000 Hz mono gives 2 bytes per frame and 16000 per second; retire works out its waiting
    // times from this rate.
    f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    std::shared_ptr<CaptureDevice> capture;
    {
        auto& t = Devices();
        std::lock_guard lock(t.mutex);
        // The name is compared with the captures alone and otherwise goes straight to ALSA, so the
        // ALSA listing is not needed.
        t.addPacedIfChosen();
        for (auto& c : t.captures)
            if (c.first == name) capture = c.second;
    }
    std::unique_ptr<Sink> sink;
    if (capture) {
        if (!capture->open(f)) {
            m_error = WaveOutErrorText(kWaveErrBadDeviceId);
            return false;
        }
        sink = std::make_unique<CaptureSink>(capture, f.nBlockAlign);
    } else {
        snd_pcm_t* pcm = nullptr;
        // This test relies on kWaveOk being 0.
        if (const int r = OpenAlsa(name, f, &pcm)) {
            m_error = WaveOutErrorText(r);
            return false;
        }
        sink = std::make_unique<AlsaSink>(pcm, f.nBlockAlign);
    }
    // With an empty DoneFn, finished blocks are freed by the device instead of going back to the
    // caller.
    m_device = std::make_unique<Device>(std::move(sink), f, DoneFn());
    m_name = name;
    return true;
}

void WaveOut::close() {
    // Joins the feeder thread, so this waits for a chunk that is just being written.
    m_device.reset();
    m_name.clear();
}

WaveOut::WaveOut() = default;
// Defined here, where Device is complete: the unique_ptr needs the full type to delete it.
WaveOut::~WaveOut() = default;

int WaveOut::Write(std::unique_ptr<WaveHeader>& h) {
    return m_device ? m_device->Write(h) : kWaveErrInvalidHandle;
}
int WaveOut::Reset() {
    return m_device ? m_device->Reset() : kWaveErrInvalidHandle;
}
int WaveOut::Pause() {
    return m_device ? m_device->Pause() : kWaveErrInvalidHandle;
}
int WaveOut::Restart() {
    return m_device ? m_device->Restart() : kWaveErrInvalidHandle;
}
int WaveOut::GetPosition(uint64_t& bytes) {
    // Gives the caller a defined value even when no device is open.
    bytes = 0;
    return m_device ? m_device->GetPosition(bytes) : kWaveErrInvalidHandle;
}
int WaveOut::SetVolume(uint32_t lr) {
    return m_device ? m_device->SetVolume(lr) : kWaveErrInvalidHandle;
}
int WaveOut::GetVolume(uint32_t& lr) {
    return m_device ? m_device->GetVolume(lr) : kWaveErrInvalidHandle;
}

// 0xFFFF is full volume and larger values are cut to it. Open devices follow from their next
// chunk, since scale reads both values each time.
void SetSoftwareVolume(uint32_t left, uint32_t right) {
    gSoftLeft = std::min<uint32_t>(left, 0xFFFF);
    gSoftRight = std::min<uint32_t>(right, 0xFFFF);
}

void GetSoftwareVolume(uint32_t& left, uint32_t& right) {
    left = gSoftLeft;
    right = gSoftRight;
}

// ---- Mixers.

namespace {

// Shows the process-wide software volume as a mixer. It holds no values of its own, so two
// instances report the same volume, but a change calls only the handler of the instance that made
// it.
class SoftwareMixer final : public WaveMixer {
public:
    bool IsHardware() const override { return false; }
    std::string ShortName() const override { return "Software"; }
    uint32_t ControlId() const override { return 1; }
    int Channels() const override { return 2; }
    uint32_t Minimum() const override { return 0; }
    uint32_t Maximum() const override { return 0xFFFF; }
    uint32_t Steps() const override { return 0x10000; }
    bool GetValues(std::vector<uint32_t>& v) override {
        v.resize(2);
        GetSoftwareVolume(v[0], v[1]);
        return true;
    }
    bool SetValues(const std::vector<uint32_t>& v) override {
        if (v.empty()) return false;
        // A single value sets both sides.
        SetSoftwareVolume(v[0], v.size() > 1 ? v[1] : v[0]);
        if (handler_) handler_(ControlId());
        return true;
    }
    bool SetLineSwitch(bool) override { return false; }
    void SetChangeHandler(std::function<void(uint32_t)> h) override { handler_ = std::move(h); }

private:
    std::function<void(uint32_t)> handler_;
};

class AlsaMixer final : public WaveMixer {
public:
    // Takes over the mixer handle; elem_ points into it and is valid as long as the mixer is open.
    // Negative ends of the range are raised to 0, because the interface uses unsigned values.
    AlsaMixer(snd_mixer_t* m, snd_mixer_elem_t* e) : mixer_(m), elem_(e) {
        long lo = 0, hi = 0;
        snd_mixer_selem_get_playback_volume_range(elem_, &lo, &hi);
        min_ = uint32_t(std::max<long>(lo, 0));
        max_ = uint32_t(std::max<long>(hi, 0));
        channels_ = snd_mixer_selem_is_playback_mono(elem_) ? 1 : 2;
        name_ = snd_mixer_selem_get_name(elem_);
    }
    ~AlsaMixer() override { snd_mixer_close(mixer_); }
    bool IsHardware() const override { return true; }
    std::string ShortName() const override { return name_; }
    uint32_t ControlId() const override { return 2; }
    int Channels() const override { return channels_; }
    uint32_t Minimum() const override { return min_; }
    uint32_t Maximum() const override { return max_; }
    uint32_t Steps() const override { return max_ - min_ + 1; }
    bool GetValues(std::vector<uint32_t>& v) override {
        // Takes in changes made by other programs; without it ALSA would go on returning the
        // values it has stored.
        snd_mixer_handle_events(mixer_);
        v.assign(size_t(channels_), 0);
        for (int i = 0; i < channels_; ++i) {
            long x = 0;
            if (snd_mixer_selem_get_playback_volume(elem_, Channel(i), &x) < 0) return false;
            v[size_t(i)] = uint32_t(std::max<long>(x, 0));
        }
        return true;
    }
    bool SetValues(const std::vector<uint32_t>& v) override {
        if (v.empty()) return false;
        for (int i = 0; i < channels_; ++i) {
            // The index stops at the last value given, so one value sets both channels of a stereo
            // element.
            const long x = long(v[std::min(size_t(i), v.size() - 1)]);
            if (snd_mixer_selem_set_playback_volume(elem_, Channel(i), x) < 0) return false;
        }
        if (handler_) handler_(ControlId());
        return true;
    }
    bool SetLineSwitch(bool on) override {
        if (!snd_mixer_selem_has_playback_switch(elem_)) return false;
        return snd_mixer_selem_set_playback_switch_all(elem_, on ? 1 : 0) == 0;
    }
    void SetChangeHandler(std::function<void(uint32_t)> h) override { handler_ = std::move(h); }

private:
    snd_mixer_selem_channel_id_t Channel(int i) const {
        return channels_ == 1 ? SND_MIXER_SCHN_MONO
                              : (i == 0 ? SND_MIXER_SCHN_FRONT_LEFT : SND_MIXER_SCHN_FRONT_RIGHT);
    }

    snd_mixer_t* mixer_;
    snd_mixer_elem_t* elem_;
    uint32_t min_ = 0, max_ = 0;
    int channels_ = 2;
    std::string name_;
    std::function<void(uint32_t)> handler_;
};

// "hw:CARD=x,DEV=0", "plughw:1", "sysdefault:CARD=x" -> "hw:x"; "default" stays; others have
// no card of their own.
std::string MixerNameOf(const std::string& pcm) {
    if (pcm == "default" || pcm == "sysdefault") return "default";
    // "hw:CARD=x,DEV=0" becomes "CARD=x,DEV=0", then "x,DEV=0", then "x", and gives "hw:x". A name
    // without a colon, such as "null", gives an empty result, which OpenAlsaMixer refuses.
    const size_t colon = pcm.find(':');
    if (colon == std::string::npos) return {};
    std::string args = pcm.substr(colon + 1);
    if (args.rfind("CARD=", 0) == 0) args = args.substr(5);
    const size_t comma = args.find(',');
    if (comma != std::string::npos) args = args.substr(0, comma);
    return args.empty() ? std::string() : "hw:" + args;
}

std::unique_ptr<WaveMixer> OpenAlsaMixer(const std::string& card) {
    SilenceAlsa();
    snd_mixer_t* m = nullptr;
    if (card.empty() || snd_mixer_open(&m, 0) < 0) return nullptr;
    if (snd_mixer_attach(m, card.c_str()) < 0 ||
        snd_mixer_selem_register(m, nullptr, nullptr) < 0 || snd_mixer_load(m) < 0) {
        snd_mixer_close(m);
        return nullptr;
    }
    snd_mixer_elem_t* found = nullptr;
    // The names are tried in order, each over the whole list of elements, so a Master element wins
    // even where PCM comes first.
    for (const char* want : {"Master", "PCM", ""}) {
        for (snd_mixer_elem_t* e = snd_mixer_first_elem(m); e && !found;
             e = snd_mixer_elem_next(e)) {
            if (!snd_mixer_selem_is_active(e) || !snd_mixer_selem_has_playback_volume(e)) continue;
            if (!*want || std::strcmp(snd_mixer_selem_get_name(e), want) == 0) found = e;
        }
        if (found) break;
    }
    if (!found) {
        snd_mixer_close(m);
        return nullptr;
    }
    // From here the AlsaMixer owns the handle; the failures above close it themselves.
    return std::make_unique<AlsaMixer>(m, found);
}

}  // namespace

// Gives a mixer in each case: a capture, an unknown id or a card without a usable element ends at
// the software mixer.
std::unique_ptr<WaveMixer> WaveMixer::Open(int deviceId) {
    const Target t = Resolve(deviceId);
    if (t.valid && !t.capture) {
        if (auto hw = OpenAlsaMixer(MixerNameOf(t.name))) return hw;
    }
    return std::make_unique<SoftwareMixer>();
}

void waveBeep(int frequency, int durationMs) {
    SilenceAlsa();
    const char* beepEnv = std::getenv("TALVO_BEEP_DEVICE");
    const std::string device = beepEnv && *beepEnv ? beepEnv : defaultWaveOutDevice();
    snd_pcm_t* pcm = nullptr;
    // The duration is tested first, so a length of 0 or less does not open the device.
    if (durationMs <= 0 || snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0)
        return;
    constexpr int kRate = 8000;
    if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kRate, 1,
                           100000) == 0) {
        // 20 ms at 8000 Hz are 160 samples; a tone of 1000 Hz has 8 samples per period. The
        // amplitude of 8000 is about a quarter of full scale.
        std::vector<int16_t> samples(size_t(kRate) * size_t(durationMs) / 1000);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = int16_t(8000 * std::sin(2 * M_PI * frequency * double(i) / kRate));
        snd_pcm_sframes_t done = snd_pcm_writei(pcm, samples.data(), samples.size());
        if (done < 0) snd_pcm_recover(pcm, int(done), 1);
        // Waits until the tone has been played, as closing at once could cut it off. waveBeep
        // therefore blocks its caller for about the tone's length.
        snd_pcm_drain(pcm);
    }
    snd_pcm_close(pcm);
}

namespace {

std::mutex g_beepSinkLock;
std::function<void(int, int)> g_beepSink;
std::atomic<bool> g_alarmSounding{false};

// False when a test's sink took the beep.
bool toSink(int frequency, int durationMs) {
    // The sink is called with the lock held, so it must not call SetBeepSink or a beep function
    // itself. In return, once SetBeepSink is back, no call into the old sink is still running.
    std::lock_guard lock(g_beepSinkLock);
    if (!g_beepSink) return false;
    g_beepSink(frequency, durationMs);
    return true;
}

}  // namespace

void SetBeepSink(std::function<void(int, int)> sink) {
    std::lock_guard lock(g_beepSinkLock);
    g_beepSink = std::move(sink);
}

void BeepClick() {
    // True from toSink means that a sink took the beep, and no device is opened then.
    if (!toSink(1000, 20)) waveBeep(1000, 20);
}

void BeepError() {
    if (!toSink(1000, 100)) waveBeep(1000, 100);
}

void BeepAlarm() {
    // Tests and sets in one step, so of two alarms raised at once one sounds; further ones are
    // dropped until the flag is cleared.
    if (g_alarmSounding.exchange(true)) return;
    if (toSink(1000, 1000)) {
        g_alarmSounding = false;
        return;
    }
    // The global pool is waited for when the application ends, so no alarm outlives it.
    QThreadPool::globalInstance()->start([] {
        // Runs on a pool thread because the tone blocks for a whole second; the flag is cleared
        // after it, so alarms do not overlap.
        waveBeep(1000, 1000);
        g_alarmSounding = false;
    });
}

}  // namespace talvo
