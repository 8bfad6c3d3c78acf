#pragma once
// The run-time pseudo-random generator of the audio path: a linear congruential generator that
// yields 15-bit values (0..32767). The chain owns one and shares it with the stages that add
// their tiny anti-denormal noise; tests seed it to get repeatable output.

#include <cstdint>

class DspRandom {
public:
    static constexpr int kMax = 32767;

    void Seed(uint32_t seed) { state_ = seed; }
    int Next() {
        state_ = state_ * 214013u + 2531011u;
        return static_cast<int>((state_ >> 16) & 0x7fffu);
    }

private:
    uint32_t state_ = 1;
};
