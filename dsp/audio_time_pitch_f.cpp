#include "dsp/audio_time_pitch_f.h"

#include <cmath>
#include <cstdint>
#include <new>
#include <numbers>

#include "dsp/dsp_settings.h"

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

// Brings a phase back to about -pi..pi. The accumulators would otherwise grow without bound and
// lose every bit of float precision within minutes of playback.
inline float WrapPhase(float x) {
    const float turns = x * (1.0f / kTwoPi);
    const int n = static_cast<int>(turns + (turns >= 0.0f ? 0.5f : -0.5f));
    return x - static_cast<float>(n) * kTwoPi;
}

// atan2 within 1e-5 rad (a tenth of a cent of pitch error at the smallest hop), a few times
// faster than the library's; it runs once per spectral peak and frame.
inline float FastAtan2(float y, float x) {
    const float ax = std::fabs(x), ay = std::fabs(y);
    const float hi = ax > ay ? ax : ay, lo = ax > ay ? ay : ax;
    if (hi == 0.0f) return 0.0f;
    const float t = lo / hi, t2 = t * t;
    float a = t * (0.99997726f +
                   t2 * (-0.33262347f +
                         t2 * (0.19354346f + t2 * (-0.11643287f + t2 * (0.05265332f + t2 * -0.01172120f)))));
    if (ay > ax) a = 1.57079637f - a;
    if (x < 0.0f) a = 3.14159274f - a;
    return y < 0.0f ? -a : a;
}

// sin and cos of a phase in -pi..pi within 5e-6.
inline void FastSinCos(float x, float& s, float& c) {
    float sign = 1.0f;
    if (x > 1.57079637f) {
        x = 3.14159274f - x;
        sign = -1.0f;
    } else if (x < -1.57079637f) {
        x = -3.14159274f - x;
        sign = -1.0f;
    }
    const float x2 = x * x;
    s = x * (1.0f + x2 * (-1.6666667e-1f + x2 * (8.3333333e-3f + x2 * (-1.9841270e-4f + x2 * 2.7557319e-6f))));
    c = sign * (1.0f + x2 * (-0.5f + x2 * (4.1666667e-2f + x2 * (-1.3888889e-3f +
                                                                    x2 * (2.4801587e-5f + x2 * -2.7557319e-7f)))));
}

// Local maxima this far below the frame's strongest bin are side lobes and noise floor: their
// bins go with a neighbouring peak instead of costing a peak's work of their own.
constexpr float kPeakFloor = 1e-6f;  // -60 dB in power

}  // namespace

CAudioTimePitchF::CAudioTimePitchF(const DspSettings* settings) : settings_(settings) {}

CAudioTimePitchF::~CAudioTimePitchF() {
    Free();
}

void CAudioTimePitchF::Free() {
    frames_ = {};
    window_ = {};
    spectrum_ = {};
    for (auto* v : {&power_, &prevSpectrum_, &synSpectrum_, &synPower_, &turn_, &nextTurn_}) *v = {};
    peaks_ = {};
    fft_.reset();
    allocated_ = false;
    ready_ = false;
}

// Everything at the largest size, once, so that no allocation happens in the audio path.
bool CAudioTimePitchF::Allocate() {
    try {
        frames_.assign(static_cast<size_t>(kMaxOverlap) * kMaxSize, 0.0f);
        window_.assign(kMaxSize, 0.0f);
        spectrum_.assign(2 * kMaxBins, 0.0f);
        prevSpectrum_.assign(2 * kMaxBins, 0.0f);
        synSpectrum_.assign(2 * kMaxBins, 0.0f);
        for (auto* v : {&power_, &synPower_, &turn_, &nextTurn_}) v->assign(kMaxBins, 0.0f);
        peaks_.assign(kMaxBins, 0);
    } catch (const std::bad_alloc&) {
        Free();
        if (report_) report_("Out of memory");
        return false;
    }
    allocated_ = true;
    return true;
}

void CAudioTimePitchF::Reset(int rate, int order, int overlap) {
    ready_ = false;
    askedOrder_ = order;
    askedOverlap_ = overlap;
    if (order < 1 || order > kMaxOrder) order = 8;
    if (overlap < 1 || overlap > kMaxOverlap) overlap = 4;
    n_ = 1 << order;
    bins_ = n_ / 2 + 1;
    if (rate > 0) rate_ = rate;
    order_ = order;
    overlap_ = overlap;
    pitch_ = 1.0f;
    if (!allocated_ && !Allocate()) return;
    for (int i = 0; i < kMaxOverlap; ++i) {
        sigkit::ZeroFloat(Frame(i), n_);
        pos_[i] = start_[i] = n_ * i / overlap;
    }
    MakeWindow();
    ClearState();
    // Without a transform the frames are only windowed: no spectral change, but no failure.
    // Every play resets the chain: a transform of the same size is kept, not planned again.
    if (!fft_ || fft_->Order() != order) fft_ = sigkit::RealFft::Create(order);
    ready_ = true;
}

void CAudioTimePitchF::MakeWindow() {
    sigkit::SetFloat(1.0f, window_.data(), n_);
    sigkit::WindowHann(window_.data(), n_);
}

void CAudioTimePitchF::ClearState() {
    sigkit::ZeroFloat(spectrum_.data(), 2 * kMaxBins);
    sigkit::ZeroFloat(prevSpectrum_.data(), 2 * kMaxBins);
    sigkit::ZeroFloat(turn_.data(), kMaxBins);
}

bool CAudioTimePitchF::Process(float pitch, int count, int order, int overlap, const float* in,
                               float* out) {
    pitch_ = pitch;
    if (order != askedOrder_ || overlap != askedOverlap_) {
        Reset(0, order, overlap);
        pitch_ = pitch;
    }
    if (!ready_ || count <= 0) return false;
    ProcessSamples(in, out, count);
    return true;
}

void CAudioTimePitchF::ProcessSamples(const float* in, float* out, int count) {
    const int n = n_, overlap = overlap_;
    const float weight = 4.0f / static_cast<float>(overlap);
    for (int s = 0; s < count; ++s) {
        const float x = in[s];
        float* f0 = Frame(0);
        f0[pos_[0]++] = x;
        if (pos_[0] >= n) {
            pos_[0] = 0;
            ProcessFrame(f0);
        }
        float sum = f0[pos_[0]];
        for (int i = 1; i < overlap; ++i) {
            float* f = Frame(i);
            f[pos_[i]++] = x;
            const int b = start_[i];
            if (pos_[0] == b) {
                pos_[i] = 0;
                ProcessFrame(f);
            }
            if (pos_[i] >= n) pos_[i] = b;
            sum += f[pos_[i]];
        }
        out[s] = weight * sum;
    }
}

void CAudioTimePitchF::ProcessFrame(float* frame) {
    sigkit::MulFloat(frame, window_.data(), frame, n_);
    if (fft_) {
        fft_->Forward(frame, spectrum_.data());
        Vocode();
        fft_->Inverse(spectrum_.data(), frame);
    }
    sigkit::MulFloat(frame, window_.data(), frame, n_);
}

void CAudioTimePitchF::Vocode() {
    const int bins = bins_;
    float* X = spectrum_.data();
    for (int k = 0; k < bins; ++k) power_[k] = X[2 * k] * X[2 * k] + X[2 * k + 1] * X[2 * k + 1];
    sigkit::ZeroFloat(synSpectrum_.data(), 2 * bins);
    sigkit::ZeroFloat(synPower_.data(), bins);

    // Every bin belongs to the peak on its side of the lowest bin between two peaks.
    FindPeaks();
    if (peakCount_ == 0) sigkit::ZeroFloat(nextTurn_.data(), bins);
    int first = 0;
    for (int r = 0; r < peakCount_; ++r) {
        const int peak = peaks_[static_cast<size_t>(r)];
        int last = bins - 1;
        if (r + 1 < peakCount_) {
            const int next = peaks_[static_cast<size_t>(r + 1)];
            last = peak;
            for (int k = peak + 1; k < next; ++k)
                if (power_[k] < power_[last]) last = k;
        }
        ShiftPeak(first, peak, last);
        first = last + 1;
    }

    // The analysis becomes the previous frame's, the synthesis goes to the inverse transform.
    std::swap(prevSpectrum_, spectrum_);
    std::swap(spectrum_, synSpectrum_);
    std::swap(turn_, nextTurn_);
}

// The bins that are local maxima of the power, in rising order.
void CAudioTimePitchF::FindPeaks() {
    const int bins = bins_;
    const float* P = power_.data();
    float strongest = 0.0f;
    for (int k = 0; k < bins; ++k) strongest = P[k] > strongest ? P[k] : strongest;
    const float floor = strongest * kPeakFloor;
    int count = 0;
    for (int k = 0; k < bins; ++k) {
        const bool rises = k == 0 || P[k] > P[k - 1];
        const bool falls = k == bins - 1 || P[k] >= P[k + 1];
        if (rises && falls && P[k] > floor) peaks_[static_cast<size_t>(count++)] = k;
    }
    peakCount_ = count;
}

// The bins first..last around one peak move together by the whole number of bins nearest to the
// peak's shift in frequency; they keep their magnitudes and their phases relative to each other.
void CAudioTimePitchF::ShiftPeak(int first, int peak, int last) {
    const float p = pitch_;
    const float overlap = static_cast<float>(overlap_);
    const float expected = kTwoPi / overlap;
    const float* X = spectrum_.data();
    const float* Y = prevSpectrum_.data();

    // The peak's phase advance over one hop, beyond what its bin centre explains, gives its
    // true frequency in bins (the advance of X * conj(Y) is already within -pi..pi).
    const float re = X[2 * peak] * Y[2 * peak] + X[2 * peak + 1] * Y[2 * peak + 1];
    const float im = X[2 * peak + 1] * Y[2 * peak] - X[2 * peak] * Y[2 * peak + 1];
    float deviation = 0.0f;
    if (re != 0.0f || im != 0.0f)
        deviation = WrapPhase(FastAtan2(im, re) - static_cast<float>(peak) * expected) / expected;
    const float trueBin = static_cast<float>(peak) + deviation;

    // Over a hop the partial must advance by its new frequency, the analysis already advances it
    // by the old one; the difference accumulates as a turn of the whole peak.
    const float turn = WrapPhase(turn_[peak] + (p - 1.0f) * trueBin * expected);
    const float move = trueBin * (p - 1.0f);
    const int shift = static_cast<int>(move + (move < 0.0f ? -0.5f : 0.5f));
    // Moving a frame's bins by `shift` moves the frame's middle by shift half turns.
    float c, s;
    FastSinCos(turn, s, c);
    if (shift & 1) c = -c, s = -s;
    float* Z = synSpectrum_.data();
    for (int j = first; j <= last; ++j) {
        nextTurn_[j] = turn;
        const int i = j + shift;
        if (i < 0 || i >= bins_ || power_[j] <= synPower_[i]) continue;
        synPower_[i] = power_[j];
        Z[2 * i] = X[2 * j] * c - X[2 * j + 1] * s;
        Z[2 * i + 1] = X[2 * j] * s + X[2 * j + 1] * c;
    }
}

void CAudioTimePitchF::Reset(int rate, int /*channels*/) {
    const int order = settings_ ? settings_->TimePitchOrder.load(std::memory_order_relaxed) : 8;
    const int overlap = settings_ ? settings_->TimePitchOverlays.load(std::memory_order_relaxed) : 8;
    Reset(rate, order, overlap);
}

DspStageResult CAudioTimePitchF::Process(const DspBlock& b) {
    if (!DspTimeScaleWanted(b) || !b.settings) return DspStageResult::Skipped(b);
    const int order = b.settings->TimePitchOrder.load(std::memory_order_relaxed);
    const int overlap = b.settings->TimePitchOverlays.load(std::memory_order_relaxed);
    // A stage that could not get its buffers leaves the block as it came.
    if (!Process(b.speed, b.frames, order, overlap, b.in, b.out)) return DspStageResult::Skipped(b);
    return DspStageResult::ToOut(b);
}
