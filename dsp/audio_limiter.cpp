/*
 * Turns samples down in place by a reduction in dB that follows how far the level exceeds the
 * threshold. The reduction carries over between blocks, while the stage sets the threshold anew
 * for each one, which also clears the flag behind GetLevel. Channels share the reduction, so it
 * steps at each interleaved value.
 */
#include "dsp/audio_limiter.h"

#include "dsp/dsp_settings.h"

#include <cmath>

namespace {
// The level is measured this many dB above the sample's magnitude.
constexpr double kLevelOffsetDb = 3.1415926536;
constexpr double kDbPerNeper = 20.0 / 2.302585092994046;  // 20 / ln 10
}  // namespace

CAudioLimiter::CAudioLimiter()
    : threshold_(-8.0), attack_(0.075), release_(-0.00075), floor_(1e-20) {
    Reset();
}

void CAudioLimiter::Reset() {
    reduction_ = floor_;
    peak_ = floor_;
    step_ = floor_;
    limiting_ = 0;
}

void CAudioLimiter::SetThreshold(double dB) {
    threshold_ = dB;
    limiting_ = 0;
}

int CAudioLimiter::Process(float* samples, int count) {
    if (!samples) return 0;
    double reduction = reduction_, peak = peak_, step = step_;
    for (int i = 0; i < count; ++i) {
        const float x = samples[i];
        const double mag = std::fabs(static_cast<double>(x));
        // 20 log10 |x| through the natural log; -inf for 0, which never starts an attack.
        const double excess =
            (mag > 0.0 ? std::log(mag) * kDbPerNeper : -HUGE_VAL) + kLevelOffsetDb - threshold_;
        // The reduction climbs 0.075 dB per sample, so an excess of 6 dB takes about 80 samples.
        if (excess > reduction) {
            peak = excess;
            step = attack_;
            reduction += step;
            limiting_ = 1;
        } else {
            // When the waveform dips during an attack, the step stays upward until the reduction
            // reaches the last excess stored in peak. Only then does it turn to release, where 6
            // dB takes 8000 samples to fade.
            if (reduction >= peak) step = release_;
            reduction += step;
            if (reduction <= floor_) reduction = floor_;
        }
        if (reduction > floor_)
            samples[i] = static_cast<float>(x * std::exp(-reduction / kDbPerNeper));
    }
    reduction_ = reduction;
    peak_ = peak;
    step_ = step;
    return 0;
}

void CAudioLimiter::Reset(int /*rate*/, int /*channels*/) {
    Reset();
}

DspStageResult CAudioLimiter::Process(const DspBlock& b) {
    if (!b.settings->Get(DspSettings::Limiter)) return DspStageResult::Skipped(b);
    SetThreshold(b.settings->Get(DspSettings::LimiterThreshHold) - 20.0);
    Process(b.in, b.frames * b.channels);
    return DspStageResult::InPlace(b);
}
