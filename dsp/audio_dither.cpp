#include "dsp/audio_dither.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr float kTaps[9] = {2.412f, -3.370f, 3.937f, -4.174f, 3.353f,
                            -2.205f, 1.281f, -0.569f, 0.0847f};

}  // namespace

void CAudioDither::Configure(int mode, bool is16bit) {
    mode_ = mode;
    is16bit_ = is16bit;
}

void CAudioDither::Reset(int /*rate*/, int /*channels*/) {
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
}

// Computed in 64 bits from a bounded t, so no input can overflow it.
int64_t CAudioDither::Quantise(float t) const {
    const double W = is16bit_ ? 32768.0 : 128.0;
    const int64_t q = static_cast<int64_t>(static_cast<double>(t) * W);
    return t < 0.0f ? q - 1 : q;
}

// Mode 5: the error of the last nine samples, weighted, is added before quantising.
int64_t CAudioDither::ShapeNineTaps(float x, int c, int p, int pNext, float tri) {
    const float step = is16bit_ ? step16_ : step8_;
    const float half = is16bit_ ? half16_ : half8_;
    float xs = x;
    for (int k = 0; k < 9; ++k) xs += kTaps[k] * history_[p + k][c];
    const int64_t q = Quantise(xs + half + tri);
    const float err = xs - static_cast<float>(q) * step;
    history_[pNext][c] = err;
    history_[pNext + 9][c] = err;
    return q;
}

// Modes 2..4: rectangular, triangular, triangular with second-order error feedback.
int64_t CAudioDither::FeedBack(float x, int c, int r, float tri) {
    const float step = is16bit_ ? step16_ : step8_;
    const float half = is16bit_ ? half16_ : half8_;
    const float amp = is16bit_ ? amp16_ : amp8_;
    const int64_t lo = is16bit_ ? -32768 : -128;
    const int64_t hi = is16bit_ ? 32767 : 127;
    float xs = x;
    float t;
    if (mode_ == 2) {
        t = x - half + static_cast<float>(r) * amp;
    } else if (mode_ == 3) {
        t = x + half + tri;
    } else {
        xs = x + shaping_ * (2.0f * e1_[c] - e2_[c]);
        t = xs + half + tri;
    }
    const int64_t q = std::clamp(Quantise(t), lo, hi);
    e2_[c] = e1_[c];
    e1_[c] = xs - static_cast<float>(q) * step;
    return q;
}

// Mode 5 without a test per sample. Only the newest error is on the path from one sample to the
// next, so it stays in a register; the eight older taps, read back from the history, are summed
// as a tree while the previous sample is still being quantised. The product t * 2^15 (or 2^7) is
// exact in single precision and stays far inside 32 bits (t is bounded by the input limit), so
// the word scaling and the truncation need no double.
template <bool Is16, int C>
void CAudioDither::ShapeBlock(const DspBlock& b) {
    const float step = Is16 ? step16_ : step8_;
    const float half = Is16 ? half16_ : half8_;
    const float amp = Is16 ? amp16_ : amp8_;
    constexpr float kWord = Is16 ? 32768.0f : 128.0f;
    constexpr int32_t kLo = Is16 ? -32768 : -128;
    constexpr int32_t kHi = Is16 ? 32767 : 127;
    DspRandom& rnd = *rnd_;
    int p = historyPos_;
    float newest[C];
    for (int c = 0; c < C; ++c) newest[c] = history_[p][c];
    for (int64_t f = 0, i = 0; f < b.frames; ++f) {
        const int pNext = p + 8 < 9 ? p + 8 : p + 8 - 9;
        for (int c = 0; c < C; ++c, ++i) {
            float x = b.in[i];
            x = x == x ? x : 0.0f;
            x = std::clamp(x, -kDspInputLimit, kDspInputLimit);
            const int r = c == 0 ? rnd.Next() : (prevRandom_[0] & 0x7f) << 8;
            const float tri = static_cast<float>(r - prevRandom_[c]) * amp;
            prevRandom_[c] = r;
            const float* h = &history_[p][c];
            auto tap = [h](int k) { return kTaps[k] * h[k * kMaxChannels]; };
            const float older =
                ((tap(1) + tap(2)) + (tap(3) + tap(4))) + ((tap(5) + tap(6)) + (tap(7) + tap(8)));
            const float xs = (x + older) + kTaps[0] * newest[c];
            const float t = xs + (half + tri);
            int32_t q = static_cast<int32_t>(t * kWord);
            q = t < 0.0f ? q - 1 : q;
            const float err = xs - static_cast<float>(q) * step;
            newest[c] = err;
            history_[pNext][c] = err;
            history_[pNext + 9][c] = err;
            b.out[i] = static_cast<float>(std::clamp(q, kLo, kHi));
        }
        p = pNext;
    }
    historyPos_ = p;
}

DspStageResult CAudioDither::Process(const DspBlock& b) {
    // The state holds two channels; an unknown mode or a wider block gets no dither.
    if (mode_ < 2 || mode_ > 5 || b.channels > kMaxChannels || !b.in || !b.out)
        return DspStageResult::Skipped(b);
    if (mode_ == 5 && b.channels >= 1) {
        if (is16bit_)
            b.channels == 1 ? ShapeBlock<true, 1>(b) : ShapeBlock<true, 2>(b);
        else
            b.channels == 1 ? ShapeBlock<false, 1>(b) : ShapeBlock<false, 2>(b);
        return DspStageResult::ToOut(b);
    }
    const float amp = is16bit_ ? amp16_ : amp8_;
    const int64_t lo = is16bit_ ? -32768 : -128;
    const int64_t hi = is16bit_ ? 32767 : 127;
    for (int64_t f = 0, i = 0; f < b.frames; ++f) {
        const int p = historyPos_;
        const int pNext = p + 8 < 9 ? p + 8 : p + 8 - 9;
        for (int c = 0; c < b.channels; ++c, ++i) {
            float x = b.in[i];
            x = x == x ? x : 0.0f;
            x = std::clamp(x, -kDspInputLimit, kDspInputLimit);
            const int r = c == 0 ? rnd_->Next() : (prevRandom_[c - 1] & 0x7f) << 8;
            const float tri = static_cast<float>(r - prevRandom_[c]) * amp;
            const int64_t q = mode_ == 5 ? std::clamp(ShapeNineTaps(x, c, p, pNext, tri), lo, hi)
                                         : FeedBack(x, c, r, tri);
            prevRandom_[c] = r;
            b.out[i] = static_cast<float>(q);
        }
        if (mode_ == 5) historyPos_ = pNext;
    }
    return DspStageResult::ToOut(b);
}
