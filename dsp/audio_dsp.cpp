/*
 * Runs blocks of float audio through a fixed chain of stages and converts between PCM and float at
 * either end. Modules must exist and a format be set before a reset reaches the stages; the reset
 * stores rate and channels, and the time-scale stage and voice detector pick these up only when
 * first needed. Processing alternates between two caller buffers, swapping them whenever a stage
 * wrote its output. The dither stage, the equaliser and the high-pass share one random generator,
 * which each reset seeds again.
 */
#include "dsp/audio_dsp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <new>

#include "dsp/audio_time_pitch_f.h"
#include "dsp/audio_vad.h"
#include "platform/sigkit.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define TALVO_HAVE_MXCSR 1
#endif

namespace {

using E = DspSettings::Entry;

// Flush-to-zero and denormals-are-zero for the duration of a block: the recursive stages decay
// toward zero after the signal stops, and denormal arithmetic there costs a hundred times more.
class DenormalGuard {
public:
#ifdef TALVO_HAVE_MXCSR
    DenormalGuard() : saved_(_mm_getcsr()) {
        // Bit 15 flushes denormal results to zero and bit 6 reads denormal inputs as zero; the OR
        // keeps the caller's rounding mode and exception masks.
        _mm_setcsr(saved_ | 0x8040u);
    }
    ~DenormalGuard() {
        // The register belongs to the thread, so without this the caller's own arithmetic would go
        // on flushing denormals.
        _mm_setcsr(saved_);
    }

private:
    unsigned saved_;
#endif
};

// NaN becomes 0, the rest is held to the input limit. Every block passes here: eight samples at
// a time by masks and selects, built for AVX2 too (see sigkit.h); the remainder one at a time.
SIGKIT_WIDE_CLONES void SanitizeBlock(float* x, int64_t n) {
    using V8 = float __attribute__((vector_size(32)));
    using V8i = int32_t __attribute__((vector_size(32)));
    const V8 low = V8{} - kDspInputLimit, high = V8{} + kDspInputLimit;
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        V8 v;
        std::memcpy(&v, x + i, sizeof v);
        // A lane holding a number compares equal to itself and gives an all-ones mask, a NaN gives
        // zero bits. This has to come before the limits, because a NaN fails both comparisons and
        // would pass through them.
        v = reinterpret_cast<V8>(reinterpret_cast<V8i>(v) & (v == v));
        v = v < low ? low : v;
        v = v > high ? high : v;
        std::memcpy(x + i, &v, sizeof v);
    }
    // With n = 19 the wide loop covers 16 samples and this one the last 3.
    for (; i < n; ++i) {
        float v = x[i];
        v = v == v ? v : 0.0f;
        x[i] = v < -kDspInputLimit ? -kDspInputLimit : (v > kDspInputLimit ? kDspInputLimit : v);
    }
}

// Modes 0 and 1: truncate or round, no dither.
void ConvertPlain(const float* in, void* pcm, int64_t n, bool round, bool is16bit) {
    if (is16bit) {
        sigkit::ConvertFloatToInt16(in, static_cast<int16_t*>(pcm), n, -15,
                                    round ? sigkit::Round::Near : sigkit::Round::Zero);
        return;
    }
    uint8_t* o = static_cast<uint8_t*>(pcm);
    for (int64_t i = 0; i < n; ++i) {
        const float x = in[i];
        // NaN is tested first because converting it to int is undefined. For x = 0.5 the product
        // is 63.5: rounding gives 64 and byte 192, truncation 63 and byte 191.
        int v;
        if (!(x == x))
            v = 0;
        else if (x < -1.0f)
            v = -128;
        else if (x > 1.0f)
            v = 127;
        else
            v = round ? static_cast<int>(std::floor(x * 127.0f + 0.5f)) : static_cast<int>(x * 127.0f);
        o[i] = static_cast<uint8_t>(v + 128);
    }
}

}  // namespace

// The pointers are borrowed and the table is built anew on each call, so a replaced stage is seen
// by the next walk.
std::array<IDspStage*, CAudioDSP::kChainLength> CAudioDSP::Chain() const {
    return {filtrDC_.get(), gain_.get(),       filtrPE_.get(), filtr50_.get(),
            eq_.get(),      compressor_.get(), limiter_.get(), timeScale_.get()};
}

CAudioDSP::CAudioDSP(DspSettings& settings)
    : settings_(settings), seedClock_([] { return static_cast<int64_t>(std::time(nullptr)); }) {
    // No format is set yet, so this only clears and seeds the dither state.
    Reset();
    speed_ = 1.0f;
}

CAudioDSP::~CAudioDSP() {
    FreeModules();
}

void CAudioDSP::FreeModules() {
    filtr50_.reset();
    filtrPE_.reset();
    filtrDC_.reset();
    limiter_.reset();
    eq_.reset();
    compressor_.reset();
    gain_.reset();
    timeScale_.reset();
    vad_.reset();
}

bool CAudioDSP::CreateModules() {
    std::lock_guard<std::mutex> guard(lock_);
    FreeModules();
    filtr50_.reset(new (std::nothrow) CAudioFiltr50);
    filtrPE_.reset(new (std::nothrow) CAudioFiltrPE);
    filtrDC_.reset(new (std::nothrow) CAudioFiltrDC);
    limiter_.reset(new (std::nothrow) CAudioLimiter);
    eq_.reset(new (std::nothrow) CAudioGraphicEQ(&settings_));
    compressor_.reset(new (std::nothrow) CAudioCompressProc);
    gain_.reset(new (std::nothrow) CAudioGain);
    // These two stay in locals of their concrete type until the error report is set, since their
    // slots hold only the interface.
    auto timePitch = std::unique_ptr<CAudioTimePitchF>(new (std::nothrow) CAudioTimePitchF(&settings_));
    auto vad = std::unique_ptr<CAudioVAD>(new (std::nothrow) CAudioVAD);
    if (!filtr50_ || !filtrPE_ || !filtrDC_ || !limiter_ || !eq_ || !compressor_ || !gain_ ||
        !timePitch || !vad) {
        FreeModules();
        return false;
    }
    // Their buffers come at the first reset; a failure there is the user's to see.
    timePitch->SetErrorReport([this](const char* text) { ReportError(text); });
    vad->SetErrorReport([this](const char* text) { ReportError(text); });
    timeScale_ = std::move(timePitch);
    vad_ = std::move(vad);
    filtr50_->SetRandom(&random_);
    eq_->SetRandom(&random_);
    return true;
}

void CAudioDSP::ReportError(const char* text) {
    if (events_) events_->ShowDspError(text);
}

void CAudioDSP::SetFormat(DspFormat* format) {
    format_ = format;
}

void CAudioDSP::SetSeedClock(std::function<int64_t()> secondsNow) {
    seedClock_ = std::move(secondsNow);
}

void CAudioDSP::ResetDither() {
    dither_.SetRandom(&random_);
    dither_.Reset(0, kMaxChannels);
    // An empty clock function would throw when called, so it gives the fixed seed 1 instead.
    random_.Seed(static_cast<uint32_t>(seedClock_ ? seedClock_() : 1));
}

void CAudioDSP::Reset() {
    std::lock_guard<std::mutex> guard(lock_);
    ResetLocked();
}

// The caller must hold lock_. The mutex is not recursive, which is why SetSampleRate comes here
// and not through Reset.
void CAudioDSP::ResetLocked() {
    ResetDither();
    // The stages need the format; without one they stay as they are until the engine sets it.
    if (!format_) return;
    const int rate = static_cast<int>(format_->nSamplesPerSec);
    const int channels = format_->nChannels;
    resetRate_ = rate;
    resetChannels_ = channels;
    vadDue_ = vad_ != nullptr;
    timeScaleDue_ = timeScale_ != nullptr;
    for (IDspStage* stage : Chain())
        if (stage && stage != timeScale_.get()) stage->Reset(rate, channels);
    // For example 48000 reports true and 44100 false. The handler runs with lock_ held, so it must
    // not call back into a method that takes the lock.
    if (eq_ && events_) events_->ForwardDspLevel(eq_->CountActiveBands(), rate % 1000 == 0);
}

void CAudioDSP::ResetTimeScaleIfDue(const DspBlock& block) {
    if (!timeScaleDue_ || !timeScale_ || !DspTimeScaleWanted(block)) return;
    // Cleared before the call, so the reset is tried once per chain reset and not again on every
    // block.
    timeScaleDue_ = false;
    timeScale_->Reset(resetRate_, resetChannels_);
}

void CAudioDSP::ResetVadIfDue() {
    if (!vadDue_ || !vad_) return;
    vadDue_ = false;
    vad_->Reset(resetRate_);
}

void CAudioDSP::SetSampleRate(int rate) {
    std::lock_guard<std::mutex> guard(lock_);
    if (format_) format_->nSamplesPerSec = static_cast<uint32_t>(rate);
    ResetLocked();
}

void CAudioDSP::SetSpeed(float speed) {
    // Written as a negated test so that NaN, which fails every comparison, also lands on 0.5.
    if (!(speed >= 0.5f)) speed = 0.5f;
    if (speed > 2.0f) speed = 2.0f;
    speed_.store(speed, std::memory_order_relaxed);
}

void CAudioDSP::RefreshEQ() {
    if (eq_) eq_->SetGains(settings_);
}

int CAudioDSP::GetLimiterLevel() const {
    return limiter_ ? limiter_->GetLevel() : 0;
}

void CAudioDSP::SetTimeScaleStage(std::unique_ptr<IDspStage> stage) {
    // The due flag is left alone here, so follow with Reset to be sure that the new stage learns
    // the rate and channels.
    std::lock_guard<std::mutex> guard(lock_);
    timeScale_ = std::move(stage);
}

void CAudioDSP::SetVoiceDetector(std::unique_ptr<IDspVoiceDetector> detector) {
    std::lock_guard<std::mutex> guard(lock_);
    vad_ = std::move(detector);
}

// The detector's transform is rebuilt by Reset, so its calls take the chain's lock too.
void CAudioDSP::ResetVAD() {
    std::lock_guard<std::mutex> guard(lock_);
    // A pending reset goes first, so that Clear acts on a detector already set up for the current
    // rate.
    ResetVadIfDue();
    if (vad_) vad_->Clear();
}

bool CAudioDSP::ProcessVAD(const float* samples, int count) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!vad_) return true;
    ResetVadIfDue();
    DenormalGuard denormals;
    return vad_->Process(samples, count);
}

void CAudioDSP::CloseVAD() {
    if (vad_) vad_->Close();
}

void CAudioDSP::PcmToFloat(const void* pcm, float* out, int frames, int channels, bool is16bit) {
    const int64_t n = static_cast<int64_t>(frames) * channels;
    if (!pcm || !out || n <= 0) return;
    if (is16bit) {
        sigkit::ConvertInt16ToFloat(static_cast<const int16_t*>(pcm), out, n, 15);
    } else {
        const uint8_t* in = static_cast<const uint8_t*>(pcm);
        // Byte 0 becomes -1.0, 128 becomes 0 and 192 becomes 0.5.
        for (int64_t i = 0; i < n; ++i) out[i] = (static_cast<int>(in[i]) - 128) / 128.0f;
    }
}

int CAudioDSP::Process(float* buffer, float* work, int frames, int channels, bool noTimeScale) {
    std::lock_guard<std::mutex> guard(lock_);
    if (frames <= 0 || !format_ || !buffer || !work) return 0;
    int64_t n = static_cast<int64_t>(frames) * channels;
    if (n <= 0) return 0;
    DenormalGuard denormals;

    DspBlock block;
    block.in = buffer;
    block.out = work;
    block.frames = frames;
    // Capacity equals the incoming frame count, so a stage may shorten the block but not lengthen
    // it.
    block.outCapacity = frames;
    block.channels = channels;
    block.rate = format_->nSamplesPerSec;
    block.settings = &settings_;
    block.speed = GetSpeed();
    block.noTimeScale = noTimeScale;
    // Only mono and stereo blocks are processed; anything else passes unchanged.
    if (channels <= kMaxChannels && !Bypassed()) {
        ResetTimeScaleIfDue(block);
        SanitizeBlock(block.in, n);
        for (IDspStage* stage : Chain()) {
            // The bypass switch is read again before each stage; turning it on mid-block skips the
            // stages that remain.
            if (!stage || Bypassed()) continue;
            const DspStageResult result = stage->Process(block);
            // The output just written becomes the next stage's input and the old input becomes
            // scratch. A stage that worked in place or skipped leaves both pointers as they are.
            if (result.wroteOut) std::swap(block.in, block.out);
            block.frames = std::clamp(result.frames, 0, block.outCapacity);
        }
    }
    n = static_cast<int64_t>(block.frames) * channels;
    // After an odd number of swaps the result is already in work; after an even number, none
    // included, it lies in buffer and is copied.
    if (block.in != work) sigkit::CopyFloat(block.in, work, n);
    return block.frames;
}

void CAudioDSP::FloatToPcm(const float* in, void* pcm, int frames, int channels, bool is16bit) {
    // The lock keeps a reset on the engine thread from rewriting the dither state mid-block.
    std::lock_guard<std::mutex> guard(lock_);
    ditherMode_ = settings_.Get(E::Dither);
    const int64_t n = static_cast<int64_t>(frames) * channels;
    if (!in || !pcm || n <= 0) return;
    int mode = ditherMode_;
    // The dither state holds two channels, so a wider block is truncated whatever the setting:
    // mode 3 with six channels becomes mode 0.
    if (mode < 0 || mode > 5 || channels > kMaxChannels) mode = 0;
    if (mode <= 1) return ConvertPlain(in, pcm, n, mode == 1, is16bit);

    DenormalGuard denormals;
    if (ditherOut_.size() < static_cast<size_t>(n)) ditherOut_.resize(static_cast<size_t>(n));
    DspBlock block;
    block.in = const_cast<float*>(in);  // the dither stage only reads its input
    block.out = ditherOut_.data();
    block.frames = block.outCapacity = frames;
    block.channels = channels;
    block.settings = &settings_;
    dither_.Configure(mode, is16bit);
    // The result can be ignored: the mode is 2..5 here, the channels fit and both pointers are
    // set, so the stage does not skip.
    dither_.Process(block);
    // The stage wrote whole sample values, already held to the word's range.
    if (is16bit) {
        int16_t* o = static_cast<int16_t*>(pcm);
        for (int64_t i = 0; i < n; ++i) o[i] = static_cast<int16_t>(ditherOut_[i]);
    } else {
        uint8_t* o = static_cast<uint8_t*>(pcm);
        // The stage delivers -128..127, and the offset moves that to 0..255 before the cast.
        for (int64_t i = 0; i < n; ++i) o[i] = static_cast<uint8_t>(ditherOut_[i] + 128.0f);
    }
}
