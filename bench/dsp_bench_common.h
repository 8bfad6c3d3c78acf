#pragma once
// Shared set-up of the DSP benchmarks: a chain with every built stage on, and a test signal.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "dsp/audio_dsp.h"

namespace dspbench {

constexpr int kBlockFrames = 1024;

// Every stage this chain has: DC filter, +20 dB burst, mains filter, high-pass, equaliser with
// bands set, compressor (mono blocks), limiter, nine-tap noise-shaped dither.
inline void AllStagesOn(DspSettings& s) {
    using E = DspSettings::Entry;
    for (int e : {E::FiltrDC, E::GainBurst20, E::Filtration, E::FiltrPE, E::Filtr100,
                  E::CompressorProc, E::Limiter})
        s.Set(e, 1);
    s.GraphicEQ = 1;
    const int levels[10] = {0, 3, -6, 4, -2, 7, -9, 5, -3, 2};
    for (int i = 0; i < 10; ++i) s.Set(i, levels[i]);
    s.Set(E::Dither, 5);
    s.AudioByPass = 0;
}

// Speech-band noise with hum and a tone, about -30 dBFS, 16-bit interleaved.
inline std::vector<int16_t> TestSignal(int rate, int channels, double seconds) {
    const int64_t frames = static_cast<int64_t>(seconds * rate);
    std::vector<int16_t> pcm(static_cast<size_t>(frames * channels));
    std::mt19937 gen(1);
    std::normal_distribution<double> noise(0.0, 0.02);
    double lp = 0;
    for (int64_t i = 0; i < frames; ++i) {
        lp = 0.7 * lp + 0.3 * noise(gen);
        const double t = static_cast<double>(i) / rate;
        const double v = lp + 0.01 * std::sin(2 * std::numbers::pi * 50 * t) +
                         0.02 * std::sin(2 * std::numbers::pi * 440 * t);
        for (int c = 0; c < channels; ++c)
            pcm[static_cast<size_t>(i * channels + c)] = static_cast<int16_t>(v * 32767);
    }
    return pcm;
}

// The worker's per-block path: PCM to float, the chain, float to PCM.
struct Runner {
    DspSettings settings;
    DspFormat format;
    CAudioDSP dsp{settings};
    std::vector<float> buffer, work;

    Runner(int rate, int channels) {
        AllStagesOn(settings);
        format.nChannels = static_cast<uint16_t>(channels);
        format.nSamplesPerSec = static_cast<uint32_t>(rate);
        dsp.CreateModules();
        dsp.SetFormat(&format);
        dsp.Reset();
        buffer.resize(static_cast<size_t>(kBlockFrames * channels));
        work.resize(buffer.size());
    }

    void Run(const int16_t* in, int16_t* out, int64_t frames) {
        const int ch = format.nChannels;
        for (int64_t f = 0; f < frames; f += kBlockFrames) {
            const int n = static_cast<int>(std::min<int64_t>(kBlockFrames, frames - f));
            dsp.PcmToFloat(in + f * ch, buffer.data(), n, ch, true);
            dsp.Process(buffer.data(), work.data(), n, ch, true);
            dsp.FloatToPcm(work.data(), out + f * ch, n, ch, true);
        }
    }
};

}  // namespace dspbench
