/*
 * Evens out the loudness of mono float audio with a soft-knee compressor that looks one block
 * ahead. The stage's Process turns stored panel positions into ratio, gain, times and threshold,
 * sets them in the core, then hands it the samples. The core regroups calls of differing lengths
 * into blocks of N, measures the newest block and applies the resulting gain to the one before it.
 * Reset must come first: without a core the setters do nothing and processing fails.
 */
#include "dsp/audio_compress.h"

#include "dsp/dsp_settings.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

bool CAudioCompress::Init(int rate, int N) {
    if (rate == 0 || N <= 0) return false;
    rate_ = rate;
    N_ = N;
    window_ = N;
    frame_.reset(new (std::nothrow) float[2 * N]());
    queue_.reset(new (std::nothrow) float[4 * N]());
    ring_.reset(new (std::nothrow) float[N]());
    gains_.reset(new (std::nothrow) float[N]());
    sum_ = 0.0;
    envelope_ = 0.0f;
    gain_ = 0.0f;
    ringPos_ = 0;
    // The frame starts full of silence, so the first Process call makes a block before taking
    // input. That block and the look-ahead delay the sound by 2N samples: 32 at 8000 Hz, or 4 ms.
    fill_ = 2 * N;
    pending_ = 0;
    return frame_ && queue_ && ring_ && gains_;
}

void CAudioCompress::ComputeBlock(float* dst) {
    const int N = N_;
    const float* newest = frame_.get() + N;
    // Running RMS over a ring of squares: constant cost per sample.
    for (int i = 0; i < N; ++i) {
        const float sq = newest[i] * newest[i];
        sum_ -= ring_[ringPos_];
        ring_[ringPos_] = sq;
        sum_ += sq;
        if (++ringPos_ >= window_) ringPos_ = 0;
    }
    // Rounding in the running sum can leave it slightly below zero, and the square root would then
    // put a NaN into the envelope for good.
    const float rms = static_cast<float>(std::sqrt(std::max(0.0, sum_) / window_));

    const bool rising = envelope_ < rms;
    const float cb = rising ? attackBlock : releaseBlock;
    const float cs = rising ? attackSample : releaseSample;
    envelope_ = cb * rms + (1.0f - cb) * envelope_;

    // One logarithm and one power per block; 20 log10(0) = -inf gives the make-up gain.
    const float x = (20.0f * std::log10(envelope_) - threshold) * inverseKnee;
    // The middle branch is (x + 1)² / 4, which meets the outer two at x = -1 and x = 1. With
    // threshold -20, knee 5 and ratioCoeff 0.75, a level of -10 dB gives x = 2 and a cut of 7.5
    // dB.
    float g;
    if (x < -1.0f)
        g = makeUp;
    else if (x > 1.0f)
        g = makeUp - knee * ratioCoeff * x;
    else
        g = makeUp - knee * ratioCoeff * (0.5f * x + 0.25f + 0.25f * x * x);
    const float G = std::pow(10.0f, 0.05f * g);

    // Continues from the last block's final gain, so the gain does not jump at block borders.
    float sg = gain_;
    for (int i = 0; i < N; ++i) {
        sg = cs * G + (1.0f - cs) * sg;
        gains_[i] = sg;
    }
    gain_ = sg;
    const float* older = frame_.get();
    for (int i = 0; i < N; ++i) dst[i] = std::clamp(older[i] * gains_[i], -1.0f, 1.0f);
}

// Each pass writes out before reading the matching part of in, so the buffers must not overlap.
// After the first block pending_ equals 2N - fill_ at the top of each pass, so both sides advance
// equally and out is full when in runs out.
int CAudioCompress::Process(const float* in, float* out, int count) {
    if (!frame_ || !queue_ || !ring_ || !gains_) return -1;
    const int N = N_;
    int inLeft = count;
    int outLeft = count;
    for (;;) {
        if (pending_ != 0) {
            const int k = std::min(pending_, outLeft);
            std::memcpy(out, queue_.get(), sizeof(float) * static_cast<std::size_t>(k));
            std::memmove(queue_.get(), queue_.get() + k,
                         sizeof(float) * static_cast<std::size_t>(pending_ - k));
            pending_ -= k;
            out += k;
            outLeft -= k;
        }
        const int take = std::min(2 * N - fill_, inLeft);
        std::memcpy(frame_.get() + fill_, in, sizeof(float) * static_cast<std::size_t>(take));
        fill_ += take;
        in += take;
        inLeft -= take;
        if (fill_ == 2 * N) {
            if (pending_ >= 2 * N) pending_ = N;
            ComputeBlock(queue_.get() + pending_);
            std::memcpy(frame_.get(), frame_.get() + N,
                        sizeof(float) * static_cast<std::size_t>(N));
            pending_ += N;
            fill_ = N;
        }
        if (inLeft == 0) break;
    }
    return 0;
}

void CAudioCompressProc::Reset(int rate) {
    Free();
    core_.reset(new (std::nothrow) CAudioCompress);
    if (!core_) return;
    rate_ = std::clamp(rate, 8000, 96000);
    // Two milliseconds of samples, rounded down: 16 at 8000 Hz, 88 at 44100 Hz.
    N_ = rate_ * 16 / 8000;
    ready_ = core_->Init(rate_, N_);
}

void CAudioCompressProc::Free() {
    core_.reset();
    ready_ = false;
}

void CAudioCompressProc::SetRatio(float ratio) {
    if (core_) core_->ratioCoeff = 1.0f - 1.0f / ratio;
}

void CAudioCompressProc::SetCompensate(int dB) {
    if (core_) core_->makeUp = dB > 0 ? static_cast<float>(dB) : 0.00001f;
}

namespace {
// One-pole smoothing weights for the same time constant, per block and per sample. 10 ms at 8000
// Hz is 80 samples, so N = 16 gives about 0.181 and 0.0124.
void TimeCoefficients(int ms, int N, int rate, float& block, float& sample) {
    const double samples = ms * 0.001 * rate;
    block = static_cast<float>(1.0 - std::exp(-N / samples));
    sample = static_cast<float>(1.0 - std::exp(-1.0 / samples));
}
}  // namespace

void CAudioCompressProc::SetAttack(int ms) {
    if (core_) TimeCoefficients(ms, N_, rate_, core_->attackBlock, core_->attackSample);
}

void CAudioCompressProc::SetRelease(int ms) {
    if (core_) TimeCoefficients(ms, N_, rate_, core_->releaseBlock, core_->releaseSample);
}

void CAudioCompressProc::SetThreshold(int dB) {
    if (!core_) return;
    core_->threshold = static_cast<float>(dB - 3);
    // The floor keeps the inverse finite when dB is 3, where the threshold becomes 0.
    core_->knee = std::max(std::fabs(static_cast<float>(dB - 3)) / 4.0f, 0.1f);
    core_->inverseKnee = 1.0f / core_->knee;
}

bool CAudioCompressProc::Process(const float* in, float* out, int count) {
    if (!ready_ || !core_ || !in || !out || count <= 0) return false;
    return core_->Process(in, out, count) == 0;
}

float CompressorRatioFromPos(int v) {
    // Rounds down to quarter steps: 13 gives 130, then 125, so 1.25.
    return static_cast<float>(10 * v - (10 * v) % 25) / 100.0f;
}

int CompressorGainFromPos(int v) {
    return v;
}

int CompressorAttackFromPos(int v) {
    // Squaring gives fine steps at short times and coarse ones at long times: 5 gives 31, cut to
    // 30 ms; 32 gives 1030, cut to 1000 ms.
    const int t = v * v + 6;
    if (t < 50) return t - t % 5;
    if (t < 200) return t - t % 10;
    return t - t % 50;
}

int CompressorReleaseFromPos(int v) {
    const int t = v * v + 20;
    if (t < 40) return t;
    if (t < 100) return t - t % 5;
    if (t < 200) return t - t % 10;
    if (t < 1000) return t - t % 50;
    if (t < 2000) return t - t % 100;
    return t - t % 500;
}

int CompressorThresholdFromPos(int v) {
    return v - 80;
}

void CAudioCompressProc::Reset(int rate, int /*channels*/) {
    Reset(rate);
}

DspStageResult CAudioCompressProc::Process(const DspBlock& b) {
    const DspSettings& s = *b.settings;
    using E = DspSettings::Entry;
    if (!s.Get(E::CompressorProc) || b.channels != 1) return DspStageResult::Skipped(b);
    // Out-of-range stored positions are held to the panel's ranges.
    SetRatio(CompressorRatioFromPos(std::clamp(s.Get(E::CompressorRatio), 10, 100)));
    // Parameters are set again for each block, so changed settings apply at once and a core
    // rebuilt by Reset gets them too.
    SetCompensate(CompressorGainFromPos(std::clamp(s.Get(E::CompressorCompensate), 0, 40)));
    SetAttack(CompressorAttackFromPos(std::clamp(s.Get(E::CompressorAttack), 0, 32)));
    SetRelease(CompressorReleaseFromPos(std::clamp(s.Get(E::CompressorRelease), 0, 100)));
    SetThreshold(CompressorThresholdFromPos(std::clamp(s.Get(E::CompressorThresHold), 0, 83)));
    return Process(b.in, b.out, b.frames) ? DspStageResult::ToOut(b) : DspStageResult::InPlace(b);
}
