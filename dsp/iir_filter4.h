#pragma once
// Cascade of fourth-order IIR sections in direct form II, double precision, two channels.

#include <vector>

class CIirFilter4 {
public:
    // rows: S rows of b4, b3, b2, b1, b0, a4, a3, a2, a1 (a0 = 1).
    CIirFilter4(const double (*rows)[9], int sections);
    virtual ~CIirFilter4() = default;

    // Filters one channel (0 or 1) of an interleaved block; in and out may be the same buffer.
    void Process(const float* in, float* out, int frames, int channels, int channel);
    // Filters every channel (1 or 2) of an interleaved block in one pass: the same arithmetic
    // as Process per channel, with the history held in registers and the channels side by side.
    void ProcessAll(const float* in, float* out, int frames, int channels);

    int SectionCount() const { return sections_; }

private:
    std::vector<double> state_[2];  // per section w[n-4] .. w[n], oldest first
    std::vector<double> coeffs_;    // per section a4, b4, a3, b3, a2, b2, a1, b1, b0
    int stateLength_ = 0;
    int sections_ = 0;
};
