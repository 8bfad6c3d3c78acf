/*
 * Judges from mono samples whether speech is present. Process writes the input into two frame
 * buffers half a frame apart; each full one goes through AnalyseFrame into the shared spectrum,
 * from which Decide derives a ratio, a smoothed level and the decision. Both buffers feed the same
 * level and run count, so frames must be analysed in stream order. Until Reset has succeeded,
 * Process only returns the held decision.
 */
#include "dsp/audio_vad.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

constexpr float kRate8kScale = 0.72562361f;  // 8000 / 11025
constexpr float kRate48kScale = 1.3333334f;

struct RateRow {
    int order;
    float scale;
};

// Frames of about 32 ms; the scale brings the frame rate of the rates the constants were not
// made for back to the 62.5 frames per second of 8000 Hz.
RateRow RowForRate(int rate) {
    if (rate <= 8000) return {8, 1.0f};
    if (rate == 11025) return {8, kRate8kScale};
    if (rate <= 16000) return {9, 1.0f};
    if (rate == 22050) return {9, kRate8kScale};
    if (rate <= 32000) return {10, 1.0f};
    if (rate <= 44100) return {10, kRate8kScale};
    if (rate <= 48000) return {11, kRate48kScale};
    return {8, 1.0f};
}

}  // namespace

CAudioVAD::~CAudioVAD() {
    Free();
}

void CAudioVAD::Free() {
    for (auto* v : {&frames_, &window_, &spectrum_, &power_, &autocorr_, &slope_}) *v = {};
    fft_.reset();
    allocated_ = false;
    ready_ = false;
}

bool CAudioVAD::Allocate() {
    try {
        frames_.assign(2 * kMaxSize, 0.0f);
        window_.assign(kMaxSize, 0.0f);
        spectrum_.assign(2 * kMaxBins, 0.0f);
        for (auto* v : {&power_, &autocorr_, &slope_}) v->assign(kMaxBins, 0.0f);
    } catch (const std::bad_alloc&) {
        Free();
        if (report_) report_("Out of memory");
        return false;
    }
    allocated_ = true;
    return true;
}

void CAudioVAD::Reset(int rate) {
    ready_ = false;
    // Zero and negative rates count as 8000 too, which keeps spacing, a divisor below, at 15 or
    // more.
    rate_ = std::max(rate, 8000);
    const RateRow row = RowForRate(rate_);
    order_ = row.order < 1 || row.order > 12 ? 8 : row.order;
    rateScale_ = row.scale;
    n_ = 1 << order_;
    bins_ = n_ / 2 + 1;
    const int spacing = rate_ / n_;
    // At 8000 Hz spacing is 31, so low_ = 265 / 31 + 1 = 9 and high_ = 3765 / 31 + 1 = 122: a band
    // of 114 bins.
    low_ = std::min((spacing / 2 + 250) / spacing + 1, bins_ - 1);
    high_ = std::min((spacing / 2 + 3750) / spacing + 1, bins_ - 1);
    bandLength_ = high_ - low_ + 1;
    a_ = 1.0f - (1.0f - 0.9f) / rateScale_;
    b_ = 1.0f - (1.0f - 0.99f) / rateScale_;
    level_ = prevLevel_ = 3.5f;
    speech_ = false;
    if (!allocated_ && !Allocate()) return;
    sigkit::ZeroFloat(Frame(0), n_);
    sigkit::ZeroFloat(Frame(1), n_);
    pos_[0] = 0;
    pos_[1] = n_ / 2;
    sigkit::SetFloat(1.0f, window_.data(), n_);
    sigkit::WindowHann(window_.data(), n_);
    // Every play resets the chain: a transform of the same size is kept, not planned again.
    if (!fft_ || fft_->Order() != order_) fft_ = sigkit::RealFft::Create(order_);
    ready_ = true;
}

// The level, speech_ and the partly filled frames stay; confirming speech again takes three more
// frames.
void CAudioVAD::Clear() {
    if (!spectrum_.empty()) sigkit::ZeroFloat(spectrum_.data(), static_cast<int64_t>(spectrum_.size()));
    run_ = 0;
    decision_ = false;
}

bool CAudioVAD::Process(const float* samples, int count) {
    bool result = decision_;
    if (!ready_ || !samples) return result;
    const int n = n_, half = n_ / 2;
    float* f0 = Frame(0);
    float* f1 = Frame(1);
    for (int s = 0; s < count; ++s) {
        // The chain's input rule: a broken source must not poison the level that every later
        // frame is judged against.
        float x = samples[s];
        x = x == x ? std::clamp(x, -kDspInputLimit, kDspInputLimit) : 0.0f;
        // With n = 256, frame 1 starts with a zero first half and is analysed after 128 samples,
        // frame 0 after 256, frame 1 again after 384. Each buffer is wholly refilled before its
        // next analysis, so AnalyseFrame may window it in place.
        f0[pos_[0]++] = x;
        if (pos_[0] >= n) {
            pos_[0] = 0;
            AnalyseFrame(f0);
            result = result || decision_;
        }
        f1[pos_[1]++] = x;
        if (pos_[0] == half) {
            pos_[1] = 0;
            AnalyseFrame(f1);
            result = result || decision_;
        }
        if (pos_[1] >= n) pos_[1] = half;
    }
    return result;
}

void CAudioVAD::AnalyseFrame(float* frame) {
    sigkit::MulFloat(frame, window_.data(), frame, n_);
    if (fft_) fft_->Forward(frame, spectrum_.data());
    Decide();
}

void CAudioVAD::Decide() {
    const float* X = spectrum_.data();
    float* P = power_.data();
    for (int k = 0; k < bins_; ++k) P[k] = X[2 * k] * X[2 * k] + X[2 * k + 1] * X[2 * k + 1];

    float energy = 0.0f;
    for (int k = low_; k <= high_; ++k) energy += P[k];
    const float e2 = 2.0f * energy * energy;
    // The slopes and e2 both grow with the square of the power, so loudness cancels in their
    // ratio. A band energy below about 7e-6 gets ratio 0 instead of a division by almost nothing.
    const bool silent = e2 * 10000.0f < 1e-6f;

    // Autocorrelation of the band's power spectrum over every lag.
    const int len = bandLength_;
    const float* band = P + low_;
    float* R = autocorr_.data();
    for (int lag = 0; lag < len; ++lag) {
        float sum = 0.0f;
        for (int j = 0; j + lag < len; ++j) sum += band[j] * band[j + lag];
        R[lag] = sum;
    }
    // Its slope by a seven-tap difference; the divisor 63 is the measure's own scale.
    float* D = slope_.data();
    float total = 0.0f;
    for (int j = 0; j < len; ++j) {
        // Taps past either end count as zero. Away from the ends, a rise of 1 per lag gives 28 /
        // 63 = 0.44.
        float sum = 0.0f;
        for (int k = -3; k <= 3; ++k)
            if (j + k >= 0 && j + k < len) sum += static_cast<float>(k) * R[j + k];
        D[j] = sum / 63.0f;
        total += std::fabs(D[j]);
    }
    const float measure = total / static_cast<float>(len) * 10000.0f;
    float ratio = silent ? 0.0f : measure / e2;
    ratio = std::min(ratio * rateScale_, 10.0f);
    // std::min passes a NaN in its first argument through to this test; left in, it would stay in
    // prevLevel_ until a reset.
    if (!(ratio == ratio)) ratio = 0.0f;
    lastRatio_ = ratio;

    // Both thresholds come from the level before this frame. From 3.5 at 8000 Hz, three silent
    // frames bring it to 2.55, so the fourth starts speech with a ratio between 2.95 and 3.2;
    // while the level is 2.8 or more, none can.
    lower_ = level_ + 0.2f;
    upper_ = level_ + 0.4f;
    if (speech_) {
        level_ = b_ * prevLevel_ + (1.0f - b_) * ratio;
        if (ratio < lower_)
            speech_ = false;
        else if (ratio > 3.2f)
            speech_ = decision_;  // a tone-like frame ends a run not yet confirmed
    } else {
        level_ = a_ * prevLevel_ + (1.0f - a_) * ratio;
        if (ratio > upper_ && ratio < 3.2f) speech_ = true;
    }
    prevLevel_ = level_;
    // A single frame without speech drops the decision at once.
    run_ = speech_ ? run_ + 1 : 0;
    decision_ = run_ >= 3;
}
