#pragma once

#include <cstdint>
#include <vector>

#include "dsp/audio_dsp.h"

namespace dsptest {

// A chain with every switch off, a fixed seed and its own format record.
struct Chain {
    DspSettings s;
    DspFormat fmt;
    CAudioDSP dsp{s};

    Chain(int rate, int channels) {
        s.Set(DspSettings::FiltrDC, 0);
        s.GraphicEQ = 0;
        fmt.nChannels = static_cast<uint16_t>(channels);
        fmt.nSamplesPerSec = static_cast<uint32_t>(rate);
        dsp.SetSeedClock([] { return int64_t{12345}; });
        dsp.CreateModules();
        dsp.SetFormat(&fmt);
        dsp.Reset();
    }

    // Processes a block (buffer is a copy, as the worker's scratch) and returns work.
    std::vector<float> Run(std::vector<float> buffer, int channels, bool noTimeScale = false) {
        std::vector<float> work(buffer.size(), -99.0f);
        dsp.Process(buffer.data(), work.data(), static_cast<int>(buffer.size()) / channels,
                    channels, noTimeScale);
        return work;
    }
};

}  // namespace dsptest
