#include "dsp/audio_filtr_dc.h"

#include "dsp/dsp_settings.h"

#include <cmath>
#include <cstdint>
#include <new>

namespace {
constexpr float kTiny = 1e-20f;
}

CAudioFiltrDC::~CAudioFiltrDC() {
    Free();
}

namespace {
// R = 1 - 126 / rate; a rate of 0 gives 1. Below 126 Hz, or negative (only from a broken
// header), the formula would put the pole on or outside the unit circle, so R stays within 0..1.
float PoleFor(int rate) {
    if (rate == 0) return 1.0f;
    const double r = 1.0 - 126.0 / static_cast<double>(rate);
    return static_cast<float>(r < 0.0 ? 0.0 : r > 1.0 ? 1.0 : r);
}
}  // namespace

void CAudioFiltrDC::Reset(int rate, int channels) {
    if (channels <= 0) channels = 1;
    R_ = PoleFor(rate);
    Free();
    x1_.reset(new (std::nothrow) float[channels]());
    y1_.reset(new (std::nothrow) float[channels]());
    if (!x1_ || !y1_) {
        Free();
        return;
    }
    capacity_ = channels;
    ready_ = true;
}

void CAudioFiltrDC::Free() {
    x1_.reset();
    y1_.reset();
    capacity_ = 0;
    ready_ = false;
}

int CAudioFiltrDC::Process(const float* in, float* out, int frames, int channels) {
    if (!ready_ || !in || !out || frames <= 0 || channels <= 0 || capacity_ < channels) return -1;
    const float R = R_;
    for (int c = 0; c < channels; ++c) {
        // Channels run independently; keeping the state in registers per channel is what makes
        // this loop cheap.
        float x1 = x1_[c];
        float y1 = y1_[c];
        for (int64_t i = c, n = static_cast<int64_t>(frames) * channels; i < n; i += channels) {
            float x = in[i];
            // Never let the recursion decay into denormals.
            // -0 is not negative and takes the positive floor.
            if (std::fabs(x) < kTiny) x = x < 0.0f ? -kTiny : kTiny;
            const float y = x - x1 + R * y1;
            y1 = y;
            x1 = x;
            out[i] = y;
        }
        x1_[c] = x1;
        y1_[c] = y1;
    }
    return 0;
}

void CDCBlock::SetSampleRate(int rate) {
    if (rate != 0) R_ = PoleFor(rate);
    x1_ = 0.0f;
    y1_ = 0.0f;
}

float CDCBlock::Step(float x) {
    const float y = x - x1_ + R_ * y1_;
    y1_ = y;
    x1_ = x;
    return y;
}

float CDCBlock::Process16(int sample) {
    const int16_t s = static_cast<int16_t>(sample & 0xffff);
    return Step(s == 0 ? kTiny : static_cast<float>(s));
}

float CDCBlock::Process8(int sample) {
    const int8_t s = static_cast<int8_t>(sample & 0xff);
    return Step(s == 0 ? kTiny : static_cast<float>(s));
}

float CDCBlock::ProcessFloat(float sample) {
    float x = sample;
    if (!(std::fabs(x) > kTiny)) x = x >= 0.0f ? kTiny : -kTiny;
    return Step(x);
}

DspStageResult CAudioFiltrDC::Process(const DspBlock& b) {
    if (!(b.settings->Get(DspSettings::FiltrDC))) return DspStageResult::Skipped(b);
    return Process(b.in, b.out, b.frames, b.channels) == 0 ? DspStageResult::ToOut(b)
                                                           : DspStageResult::InPlace(b);
}
