#include "dsp/audio_dsp.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <new>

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
        _mm_setcsr(saved_ | 0x8040u);
    }
    ~DenormalGuard() {
        _mm_setcsr(saved_);
    }

private:
    unsigned saved_;
#endif
};

// Decoded audio never leaves -1..+1; anything beyond this is a broken source. Bounding it keeps
// every recursion finite (a single NaN or infinity would otherwise poison a filter's history
// until the next reset).
constexpr float kInputLimit = 1000.0f;

void SanitizeBlock(float* x, int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
        float v = x[i];
        v = v == v ? v : 0.0f;
        x[i] = v < -kInputLimit ? -kInputLimit : (v > kInputLimit ? kInputLimit : v);
    }
}

int Clamp(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

}  // namespace

// One row per stage, in the chain's fixed order: the gate reads the stage's switches, the flow
// runs it. A flow returns true when its result is in out (the buffers then exchange roles);
// false when it worked in place or wrote nothing, so the next stage reads the same buffer.
struct CAudioDSP::StageHandler {
    const char* name;
    bool (*gate)(const CAudioDSP& dsp, int channels, bool noTimeScale);
    bool (*flow)(CAudioDSP& dsp, float* in, float* out, int frames, int channels);
};

const CAudioDSP::StageHandler CAudioDSP::kStages[] = {
    {"dc", [](const CAudioDSP& d, int, bool) { return d.filtrDC_ && d.settings_.Get(E::FiltrDC); },
     [](CAudioDSP& d, float* in, float* out, int frames, int ch) {
         return d.filtrDC_->Process(in, out, frames, ch) == 0;
     }},
    {"gain",
     [](const CAudioDSP& d, int, bool) {
         return d.gain_ && (d.settings_.Get(E::GainBurst20) || d.settings_.Get(E::GainBurst40));
     },
     [](CAudioDSP& d, float* in, float* out, int frames, int ch) {
         const float dB = (d.settings_.Get(E::GainBurst20) ? 20.0f : 0.0f) +
                          (d.settings_.Get(E::GainBurst40) ? 40.0f : 0.0f);
         d.gain_->SetGainDb(dB);
         return d.gain_->Process(in, out, frames, ch) == 0;
     }},
    {"mains",
     [](const CAudioDSP& d, int, bool) {
         return d.filtrPE_ && d.settings_.Get(E::Filtration) && d.settings_.Get(E::FiltrPE);
     },
     [](CAudioDSP& d, float* in, float* out, int frames, int ch) {
         return d.filtrPE_->Process(in, out, frames, ch);
     }},
    {"highpass",
     [](const CAudioDSP& d, int, bool) {
         return d.filtr50_ && d.settings_.Get(E::Filtration) && d.settings_.Get(E::Filtr100);
     },
     [](CAudioDSP& d, float* in, float* out, int frames, int ch) {
         return d.filtr50_->Process(in, out, frames, ch);
     }},
    {"equalizer",
     [](const CAudioDSP& d, int, bool) {
         return d.eq_ && d.settings_.GraphicEQ.load(std::memory_order_relaxed);
     },
     [](CAudioDSP& d, float* in, float* out, int frames, int ch) {
         d.eq_->Process(in, out, frames, ch);
         return true;
     }},
    {"compressor",
     [](const CAudioDSP& d, int ch, bool) {
         return d.compressor_ && d.settings_.Get(E::CompressorProc) && ch == 1;
     },
     [](CAudioDSP& d, float* in, float* out, int frames, int) {
         // Out-of-range stored positions are held to the panel's ranges.
         const auto& s = d.settings_;
         auto& c = *d.compressor_;
         c.SetRatio(CompressorRatioFromPos(Clamp(s.Get(E::CompressorRatio), 10, 100)));
         c.SetCompensate(CompressorGainFromPos(Clamp(s.Get(E::CompressorCompensate), 0, 40)));
         c.SetAttack(CompressorAttackFromPos(Clamp(s.Get(E::CompressorAttack), 0, 32)));
         c.SetRelease(CompressorReleaseFromPos(Clamp(s.Get(E::CompressorRelease), 0, 100)));
         c.SetThreshold(CompressorThresholdFromPos(Clamp(s.Get(E::CompressorThresHold), 0, 83)));
         return c.Process(in, out, frames);
     }},
    {"limiter",
     [](const CAudioDSP& d, int, bool) { return d.limiter_ && d.settings_.Get(E::Limiter); },
     [](CAudioDSP& d, float* in, float*, int frames, int ch) {
         d.limiter_->SetThreshold(d.settings_.Get(E::LimiterThreshHold) - 20.0);
         d.limiter_->Process(in, frames * ch);
         return false;
     }},
    {"timescale",
     [](const CAudioDSP& d, int ch, bool noTimeScale) {
         return d.timeScale_ && d.settings_.TimePitch.load(std::memory_order_relaxed) && ch == 1 &&
                d.GetSpeed() != 1.0f && !noTimeScale;
     },
     [](CAudioDSP& d, float* in, float* out, int frames, int) {
         return d.timeScale_->Process(d.GetSpeed(), frames, d.settings_.TimePitchOrder.load(),
                                      d.settings_.TimePitchOverlays.load(),
                                      static_cast<float>(d.format_->nSamplesPerSec), in, out);
     }},
};

CAudioDSP::CAudioDSP(DspSettings& settings)
    : settings_(settings), seedClock_([] { return static_cast<int64_t>(std::time(nullptr)); }) {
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
}

bool CAudioDSP::CreateModules() {
    std::lock_guard<std::mutex> guard(lock_);
    FreeModules();
    filtr50_.reset(new (std::nothrow) CAudioFiltr50);
    filtrPE_.reset(new (std::nothrow) CAudioFiltrPE);
    filtrDC_.reset(new (std::nothrow) CAudioFiltrDC);
    limiter_.reset(new (std::nothrow) CAudioLimiter);
    eq_.reset(new (std::nothrow) CAudioGraphicEQ);
    compressor_.reset(new (std::nothrow) CAudioCompressProc);
    gain_.reset(new (std::nothrow) CAudioGain);
    if (!filtr50_ || !filtrPE_ || !filtrDC_ || !limiter_ || !eq_ || !compressor_ || !gain_) {
        FreeModules();
        return false;
    }
    filtr50_->SetRandom(&random_);
    eq_->SetRandom(&random_);
    return true;
}

void CAudioDSP::SetFormat(DspFormat* format) {
    format_ = format;
}

void CAudioDSP::SetSeedClock(std::function<int64_t()> secondsNow) {
    seedClock_ = std::move(secondsNow);
}

void CAudioDSP::ResetDither() {
    for (int c = 0; c < kMaxChannels; ++c) {
        prevRandom_[c] = 0;
        e1_[c] = e2_[c] = 0.0f;
    }
    shaping_ = 0.5f;
    step16_ = 3.0517578125e-05f;
    step8_ = 0.0078125f;
    half16_ = step16_ * 0.5f;
    half8_ = step8_ * 0.5f;
    amp16_ = step16_ / 32767.0f;
    amp8_ = step8_ / 32767.0f;
    for (auto& row : history_)
        for (float& h : row) h = 0.0f;
    historyPos_ = 8;
    random_.Seed(static_cast<uint32_t>(seedClock_ ? seedClock_() : 1));
}

void CAudioDSP::Reset() {
    std::lock_guard<std::mutex> guard(lock_);
    ResetLocked();
}

void CAudioDSP::ResetLocked() {
    ResetDither();
    // The stages need the format; without one they stay as they are until the engine sets it.
    if (!format_) return;
    const int rate = static_cast<int>(format_->nSamplesPerSec);
    const int channels = format_->nChannels;
    if (vad_) vad_->Reset(rate);
    if (timeScale_)
        timeScale_->Reset(*format_, settings_.TimePitchOrder.load(),
                          settings_.TimePitchOverlays.load());
    if (eq_) {
        eq_->Reset(rate, settings_);
        if (events_) events_->ForwardDspLevel(eq_->CountActiveBands(), rate % 1000 == 0);
    }
    if (limiter_) limiter_->Reset();
    if (filtr50_) filtr50_->Reset(rate);
    if (filtrPE_) filtrPE_->Reset(rate, channels);
    if (filtrDC_) filtrDC_->Reset(rate, channels);
    if (compressor_) compressor_->Reset(rate);
    if (gain_) gain_->Reset();
}

void CAudioDSP::SetSampleRate(int rate) {
    std::lock_guard<std::mutex> guard(lock_);
    if (format_) format_->nSamplesPerSec = static_cast<uint32_t>(rate);
    ResetLocked();
}

void CAudioDSP::SetSpeed(float speed) {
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

void CAudioDSP::SetTimeScaleStage(std::unique_ptr<IDspTimeScale> stage) {
    std::lock_guard<std::mutex> guard(lock_);
    timeScale_ = std::move(stage);
}

void CAudioDSP::SetVoiceDetector(std::unique_ptr<IDspVoiceDetector> detector) {
    std::lock_guard<std::mutex> guard(lock_);
    vad_ = std::move(detector);
}

void CAudioDSP::ResetVAD() {
    if (vad_) vad_->Clear();
}

bool CAudioDSP::ProcessVAD(const float* samples, int count) {
    return vad_ ? vad_->Process(samples, count) : true;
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
        for (int64_t i = 0; i < n; ++i) out[i] = (static_cast<int>(in[i]) - 128) / 128.0f;
    }
}

void CAudioDSP::Process(float* buffer, float* work, int frames, int channels, bool noTimeScale) {
    std::lock_guard<std::mutex> guard(lock_);
    if (frames <= 0 || !format_ || !buffer || !work) return;
    const int64_t n = static_cast<int64_t>(frames) * channels;
    if (n <= 0) return;
    DenormalGuard denormals;

    float* in = buffer;
    float* out = work;
    // Only mono and stereo blocks are processed; anything else passes unchanged.
    if (channels <= kMaxChannels && !Bypassed()) {
        SanitizeBlock(in, n);
        for (const StageHandler& stage : kStages) {
            if (Bypassed() || !stage.gate(*this, channels, noTimeScale)) continue;
            if (stage.flow(*this, in, out, frames, channels)) std::swap(in, out);
        }
    }
    if (in != work) sigkit::CopyFloat(in, work, n);
}

void CAudioDSP::FloatToPcm(const float* in, void* pcm, int frames, int channels, bool is16bit) {
    // The lock keeps a reset on the engine thread from rewriting the dither state mid-block.
    std::lock_guard<std::mutex> guard(lock_);
    ditherMode_ = settings_.Get(E::Dither);
    const int64_t n = static_cast<int64_t>(frames) * channels;
    if (!in || !pcm || n <= 0) return;
    int mode = ditherMode_;
    // The dither state holds two channels; an unknown mode or a wider block gets no dither.
    if (mode < 0 || mode > 5 || channels > kMaxChannels) mode = 0;

    if (mode <= 1) {
        if (is16bit) {
            sigkit::ConvertFloatToInt16(in, static_cast<int16_t*>(pcm), n, -15,
                                        mode == 0 ? sigkit::Round::Zero : sigkit::Round::Near);
            return;
        }
        uint8_t* o = static_cast<uint8_t*>(pcm);
        for (int64_t i = 0; i < n; ++i) {
            const float x = in[i];
            int v;
            if (!(x == x))
                v = 0;
            else if (x < -1.0f)
                v = -128;
            else if (x > 1.0f)
                v = 127;
            else
                v = mode == 0 ? static_cast<int>(x * 127.0f)
                              : static_cast<int>(std::floor(x * 127.0f + 0.5f));
            o[i] = static_cast<uint8_t>(v + 128);
        }
        return;
    }

    DenormalGuard denormals;
    const double W = is16bit ? 32768.0 : 128.0;
    const float step = is16bit ? step16_ : step8_;
    const float half = is16bit ? half16_ : half8_;
    const float amp = is16bit ? amp16_ : amp8_;
    const int64_t lo = is16bit ? -32768 : -128;
    const int64_t hi = is16bit ? 32767 : 127;
    int16_t* o16 = static_cast<int16_t*>(pcm);
    uint8_t* o8 = static_cast<uint8_t*>(pcm);
    static constexpr float kTaps[9] = {2.412f,  -3.370f, 3.937f,  -4.174f, 3.353f,
                                       -2.205f, 1.281f,  -0.569f, 0.0847f};

    // q = integer part of t * W (toward zero), minus one for negative t. Computed in 64 bits
    // from a bounded t, so no input can overflow it.
    auto quantise = [W](float t) {
        const int64_t q = static_cast<int64_t>(static_cast<double>(t) * W);
        return t < 0.0f ? q - 1 : q;
    };

    for (int64_t f = 0, i = 0; f < frames; ++f) {
        const int p = historyPos_;
        const int pNext = p + 8 < 9 ? p + 8 : p + 8 - 9;
        for (int c = 0; c < channels; ++c, ++i) {
            float x = in[i];
            x = x == x ? x : 0.0f;
            x = std::clamp(x, -kInputLimit, kInputLimit);
            const int r = c == 0 ? random_.Next() : (prevRandom_[c - 1] & 0x7f) << 8;
            const float tri = static_cast<float>(r - prevRandom_[c]) * amp;
            int64_t q;
            if (mode == 5) {
                float xs = x;
                for (int k = 0; k < 9; ++k) xs += kTaps[k] * history_[p + k][c];
                q = quantise(xs + half + tri);
                prevRandom_[c] = r;
                const float err = xs - static_cast<float>(q) * step;
                history_[pNext][c] = err;
                history_[pNext + 9][c] = err;
                q = std::clamp(q, lo, hi);
            } else {
                float xs = x;
                float t;
                if (mode == 2) {
                    t = x - half + static_cast<float>(r) * amp;
                } else if (mode == 3) {
                    t = x + half + tri;
                } else {
                    xs = x + shaping_ * (2.0f * e1_[c] - e2_[c]);
                    t = xs + half + tri;
                }
                q = std::clamp(quantise(t), lo, hi);
                e2_[c] = e1_[c];
                e1_[c] = xs - static_cast<float>(q) * step;
                prevRandom_[c] = r;
            }
            if (is16bit)
                o16[i] = static_cast<int16_t>(q);
            else
                o8[i] = static_cast<uint8_t>(q + 128);
        }
        if (mode == 5) historyPos_ = pNext;
    }
}
