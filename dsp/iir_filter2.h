#pragma once
// Cascade of second-order sections in single precision, coefficients held at half their value.
// Section k computes y = 2 * (c0 x[n-2] + c1 x[n-1] + c2 x[n] + c3 y[n-2] + c4 y[n-1]); the output
// history of one section is the input history of the next, so a channel's state is
// x[n-2], x[n-1], then each section's y[n-2], y[n-1].

#include <vector>

class DspRandom;

class CIirFilter2 {
public:
    // rows: S rows of c0..c4.
    CIirFilter2(const float (*rows)[5], int sections);
    virtual ~CIirFilter2() = default;

    // Filters one channel (0 or 1) of an interleaved block; the output is clipped to -1..+1.
    // Inputs below 1e-20 in magnitude get a tiny random offset from rnd to keep denormals out.
    void Process(const float* in, float* out, int frames, int channels, int channel,
                 DspRandom& rnd);
    // Every channel (1 or 2) of an interleaved block in one pass, the channels side by side:
    // the arithmetic of Process per channel; the offsets are drawn in sample order.
    void ProcessAll(const float* in, float* out, int frames, int channels, DspRandom& rnd);

private:
    std::vector<float> state_[2];
    std::vector<float> coeffs_;
    int coeffCount_ = 0;
    int stateLength_ = 0;
    int sections_ = 0;
};
