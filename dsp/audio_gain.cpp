#include "dsp/audio_gain.h"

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
