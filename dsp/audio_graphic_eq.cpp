/*
 * Equalises blocks with recursive band filters that are designed at a reset and weighted by levels
 * that may change between blocks. Reset picks the centre frequencies by rate, SetFrequencies
 * clears the histories and designs the bands, and SetGains then loads the levels. Process runs
 * each channel on its own history, which carries over, so blocks must come in stream order.
 */
#include "dsp/audio_graphic_eq.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define TALVO_EQ_SSE2 1
#else
#define TALVO_EQ_SSE2 0
#endif
#include <numbers>

#include "dsp/dsp_settings.h"

const std::array<double, CAudioGraphicEQ::kBands> CAudioGraphicEQ::kCentresOdd = {
    31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
const std::array<double, CAudioGraphicEQ::kBands> CAudioGraphicEQ::kCentresRound = {
    20, 40, 80, 160, 320, 750, 1500, 3000, 6000, 12000};

CAudioGraphicEQ::CAudioGraphicEQ(const DspSettings* settings)
    : settings_(settings), rnd_(&ownRandom_) {
    SetFrequencies(kCentresOdd);
}

// At the centre the factor is 1 + 4g: level 14 gives g = 0.999 and 4.996 (+13.97 dB), level -14
// gives g = -0.2 and 0.2 (-13.98 dB).
double CAudioGraphicEQ::BandGainFromLevel(int level) {
    // Boosts and cuts are weighted differently so that both ends reach 14 dB at the centre.
    return level > 0 ? level * 0.999 / 14.0 : level * 0.2 / 14.0;
}

// Stored values run opposite to the gain: -14 gives 5 (about +14 dB), 14 gives 0.2 (about -14 dB),
// and 0 gives 1.
double CAudioGraphicEQ::MasterFromSetting(int s) {
    return s < 0 ? 1.0 - 4.0 * s / 14.0 : 1.0 - 0.8 * s / 14.0;
}

void CAudioGraphicEQ::Reset(int rate, const DspSettings& settings) {
    rate_ = rate;
    // 48000 takes the round table, 44100 the odd one. This must follow the store to rate_, which
    // the design reads, and precede SetGains, because DesignBand overwrites each gain with that of
    // level 0.
    SetFrequencies(rate % 1000 == 0 ? kCentresRound : kCentresOdd);
    SetGains(settings);
}

void CAudioGraphicEQ::SetFrequencies(const std::array<double, kBands>& centres) {
    std::memset(xHist_, 0, sizeof xHist_);
    std::memset(yHist_, 0, sizeof yHist_);
    centres_ = centres;
    for (int i = 0; i < kBands; ++i) DesignBand(i, centres_[i], kQ, 0);
}

void CAudioGraphicEQ::SetGains(const DspSettings& settings) {
    // Band levels are stored with the opposite sign too: a stored -14 becomes level 14, a full
    // boost.
    for (int i = 0; i < kBands; ++i)
        gains_[i].store(BandGainFromLevel(-settings.Get(i)), std::memory_order_relaxed);
    master_.store(MasterFromSetting(settings.Get(10)), std::memory_order_relaxed);
}

void CAudioGraphicEQ::DesignBand(int band, double f0, double Q, int level) {
    Band& b = bands_[band];
    b.f0 = f0;
    b.Q = Q;
    gains_[band].store(BandGainFromLevel(level), std::memory_order_relaxed);
    // A centre less than 100 Hz below half the rate, or above it, is silenced by zero
    // coefficients. At 22050 the limit is 10925, so the 16000 band drops out and nine remain.
    if (rate_ / 2.0 - 100.0 <= f0) {
        b.c1 = b.c2 = b.c3 = 0.0;
        return;
    }
    const double theta = 2.0 * std::numbers::pi * f0 / rate_;
    // k is the ratio of the centre to its lower -3 dB edge: 1.419 for Q = 1.4, about half an
    // octave. t places that edge at f0 / k.
    const double k = (std::sqrt(4.0 * Q * Q + 1.0) + 1.0) / (2.0 * Q);
    const double t = std::sin(theta / k) / (std::cos(theta / k) - std::cos(theta));
    const double beta = (t - 1.0) / (2.0 * (t + 1.0));
    const double gamma = (0.5 + beta) * std::cos(theta);
    b.c1 = 0.5 - beta;
    b.c2 = 2.0 * beta;
    b.c3 = 2.0 * gamma;
}

// Stops at the first silent band, so the count is complete only while the centres rise.
int CAudioGraphicEQ::CountActiveBands() const {
    int n = 0;
    while (n < kBands && (bands_[n].c1 != 0.0 || bands_[n].c2 != 0.0 || bands_[n].c3 != 0.0)) ++n;
    return n;
}

void CAudioGraphicEQ::Process(const float* in, float* out, int frames, int channels) {
    if (!in || !out || frames <= 0 || channels < 1 || channels > 2) return;
    // Take the settings once per block; the tuning thread may rewrite them meanwhile.
    double c1[kBands], c2[kBands], c3[kBands], g[kBands];
    // The coefficients are plain doubles, so unlike the gains they must not be redesigned while a
    // block runs.
    for (int j = 0; j < kBands; ++j) {
        c1[j] = bands_[j].c1;
        c2[j] = bands_[j].c2;
        c3[j] = bands_[j].c3;
        g[j] = gains_[j].load(std::memory_order_relaxed);
    }
    const double outScale = 4.0 * master_.load(std::memory_order_relaxed);
    for (int c = 0; c < channels; ++c) {
        // The histories live in locals for the block and go back to their four-slot layout
        // (oldest first) afterwards; only x[n-2], y[n-1] and y[n-2] are ever read.
        float x1 = xHist_[c][3], x2 = xHist_[c][2], x3 = xHist_[c][1], x4 = xHist_[c][0];
        // Single-precision values, held widened for the arithmetic.
        double y1[kBands], y2[kBands];
        for (int j = 0; j < kBands; ++j) {
            y1[j] = yHist_[c][j][3];
            y2[j] = yHist_[c][j][2];
        }
        for (int64_t i = c, n = static_cast<int64_t>(frames) * channels; i < n; i += channels) {
            float x = in[i];
            // Tiny noise keeps the recursion from decaying into denormals during silence. It has
            // to vary, because the bands see only x[n] - x[n-2], where a constant would cancel.
            if (std::fabs(x) < 1e-20f)
                x = x + static_cast<float>((rnd_->Next() / 32767.0 * 2.0 - 1.0) * -1e-20);
            const double dx = static_cast<double>(x) - x2;
            // The bands are independent: two at a time in one register, each lane with the
            // same operations in the same order as one band alone; then summed in band order.
            double fb[kBands];
#if TALVO_EQ_SSE2
            static_assert(kBands % 2 == 0);
            const __m128d vdx = _mm_set1_pd(dx);
            for (int j = 0; j < kBands; j += 2) {
                const __m128d f =
                    _mm_sub_pd(_mm_add_pd(_mm_mul_pd(vdx, _mm_loadu_pd(c1 + j)),
                                          _mm_mul_pd(_mm_loadu_pd(y1 + j), _mm_loadu_pd(c3 + j))),
                               _mm_mul_pd(_mm_loadu_pd(y2 + j), _mm_loadu_pd(c2 + j)));
                _mm_storeu_pd(y2 + j, _mm_loadu_pd(y1 + j));
                // The history holds the value rounded to single precision.
                _mm_storeu_pd(y1 + j, _mm_cvtps_pd(_mm_cvtpd_ps(f)));
                _mm_storeu_pd(fb + j, f);
            }
#else
            for (int j = 0; j < kBands; ++j) {
                fb[j] = dx * c1[j] + y1[j] * c3[j] - y2[j] * c2[j];
                y2[j] = y1[j];
                y1[j] = static_cast<float>(fb[j]);
            }
#endif
            // The input enters at a quarter because outScale multiplies by four: with all gains 0
            // and master 1 the output equals x.
            double acc = x / 4.0;
            for (int j = 0; j < kBands; ++j) acc += fb[j] * g[j];
            x4 = x3;
            x3 = x2;
            x2 = x1;
            x1 = x;
            out[i] = static_cast<float>(acc * outScale);
        }
        xHist_[c][0] = x4;
        xHist_[c][1] = x3;
        xHist_[c][2] = x2;
        xHist_[c][3] = x1;
        for (int j = 0; j < kBands; ++j) {
            yHist_[c][j][2] = static_cast<float>(y2[j]);
            yHist_[c][j][3] = static_cast<float>(y1[j]);
        }
    }
}

void CAudioGraphicEQ::Reset(int rate, int /*channels*/) {
    // Without settings nothing changes: the earlier design, gains and histories stay.
    if (settings_) Reset(rate, *settings_);
}

DspStageResult CAudioGraphicEQ::Process(const DspBlock& b) {
    if (!b.settings->GraphicEQ.load(std::memory_order_relaxed)) return DspStageResult::Skipped(b);
    Process(b.in, b.out, b.frames, b.channels);
    return DspStageResult::ToOut(b);
}
