/*
 * Scales blocks by a constant factor, which the chain stage sets again from the two burst switches
 * before each block it processes.
 */
#include "dsp/audio_gain.h"

#include "dsp/dsp_settings.h"

#include <cmath>
#include <cstdint>

#include "platform/sigkit.h"

void CAudioGain::SetGainDb(float dB) {
    factor_ = std::pow(10.0f, dB / 20.0f);
}

int CAudioGain::Process(const float* in, float* out, int frames, int channels) {
    const int64_t n = static_cast<int64_t>(frames) * channels;
    if (n <= 0 || !in || !out) return -1;
    sigkit::MulFloatC(in, factor_, out, n);
    return 0;
}

void CAudioGain::Reset(int /*rate*/, int /*channels*/) {
    Reset();
}

DspStageResult CAudioGain::Process(const DspBlock& b) {
    const bool plus20 = b.settings->Get(DspSettings::GainBurst20) != 0;
    const bool plus40 = b.settings->Get(DspSettings::GainBurst40) != 0;
    if (!plus20 && !plus40) return DspStageResult::Skipped(b);
    // Decibels add where factors multiply: 20 dB is a factor of 10, 40 dB is 100, and both
    // together are 60 dB or 1000.
    SetGainDb((plus20 ? 20.0f : 0.0f) + (plus40 ? 40.0f : 0.0f));
    return Process(b.in, b.out, b.frames, b.channels) == 0 ? DspStageResult::ToOut(b)
                                                           : DspStageResult::InPlace(b);
}
