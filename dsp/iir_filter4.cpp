#include "dsp/iir_filter4.h"

#include <cstddef>
#include <cstdint>

CIirFilter4::CIirFilter4(const double (*rows)[9], int sections)
    : coeffsPerSection_(9), stateLength_(5 * sections), sections_(sections) {
    coeffs_.reserve(static_cast<std::size_t>(9 * sections));
    for (int k = 0; k < sections; ++k) {
        const double* r = rows[k];  // b4 b3 b2 b1 b0 a4 a3 a2 a1
        for (double v : {r[5], r[0], r[6], r[1], r[7], r[2], r[8], r[3], r[4]})
            coeffs_.push_back(v);
    }
    for (auto& s : state_) s.assign(static_cast<std::size_t>(stateLength_), 0.0);
}

void CIirFilter4::Clear() {
    for (auto& s : state_) s.assign(static_cast<std::size_t>(stateLength_), 0.0);
}

void CIirFilter4::Process(const float* in, float* out, int frames, int channels, int channel) {
    double* st = state_[channel].data();
    const double* cf = coeffs_.data();
    const int64_t n = static_cast<int64_t>(frames) * channels;
    for (int64_t i = channel; i < n; i += channels) {
        double x = in[i];
        double* h = st;
        const double* c = cf;
        for (int k = 0; k < sections_; ++k, h += 5, c += 9) {
            const double h0 = h[1], h1 = h[2], h2 = h[3], h3 = h[4];
            h[0] = h0;
            h[1] = h1;
            h[2] = h2;
            h[3] = h3;
            double w = x;
            w -= c[0] * h0 + c[2] * h1 + c[4] * h2 + c[6] * h3;
            h[4] = w;
            x = c[1] * h0 + c[3] * h1 + c[5] * h2 + c[7] * h3 + c[8] * w;
        }
        out[i] = static_cast<float>(x);
    }
}
