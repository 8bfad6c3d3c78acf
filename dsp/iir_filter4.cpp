#include "dsp/iir_filter4.h"

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace {

// One pass over C interleaved channels through S sections. The history is copied into locals
// whose address never escapes, so the compiler keeps it out of memory (the output buffer could
// otherwise alias it and force a reload per sample), and the channels' independent recursions
// overlap. Arithmetic and its order are those of Process.
template <int S, int C>
void RunCascade(const double* cf, std::vector<double>* state, const float* in, float* out,
                int64_t frames) {
#if defined(__SSE2__)
    // Both sums of a section read the same history: one register holds the feedback sum in its
    // low lane and the feed-forward sum in its high lane (the coefficients are stored in those
    // pairs), each lane summed in the order of Process. History values sit in both lanes.
    __m128d h[C][S][4];
    double gone[C][S];  // the slot shifted out last (w[n-4]); kept for the stored layout
    for (int c = 0; c < C; ++c)
        for (int k = 0; k < S; ++k) {
            gone[c][k] = state[c][static_cast<std::size_t>(5 * k)];
            for (int j = 0; j < 4; ++j)
                h[c][k][j] = _mm_set1_pd(state[c][static_cast<std::size_t>(5 * k + j + 1)]);
        }
    __m128d pairs[S][4];
    for (int k = 0; k < S; ++k)
        for (int j = 0; j < 4; ++j) pairs[k][j] = _mm_loadu_pd(cf + 9 * k + 2 * j);
    for (int64_t f = 0; f < frames; ++f) {
        for (int c = 0; c < C; ++c) {
            double x = in[f * C + c];
            for (int k = 0; k < S; ++k) {
                __m128d* hk = h[c][k];
                __m128d v = _mm_mul_pd(pairs[k][0], hk[0]);
                v = _mm_add_pd(v, _mm_mul_pd(pairs[k][1], hk[1]));
                v = _mm_add_pd(v, _mm_mul_pd(pairs[k][2], hk[2]));
                v = _mm_add_pd(v, _mm_mul_pd(pairs[k][3], hk[3]));
                const double w = x - _mm_cvtsd_f64(v);
                x = _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)) + cf[9 * k + 8] * w;
                gone[c][k] = _mm_cvtsd_f64(hk[0]);
                hk[0] = hk[1];
                hk[1] = hk[2];
                hk[2] = hk[3];
                hk[3] = _mm_set1_pd(w);
            }
            out[f * C + c] = static_cast<float>(x);
        }
    }
    for (int c = 0; c < C; ++c)
        for (int k = 0; k < S; ++k) {
            state[c][static_cast<std::size_t>(5 * k)] = gone[c][k];
            for (int j = 0; j < 4; ++j)
                state[c][static_cast<std::size_t>(5 * k + j + 1)] = _mm_cvtsd_f64(h[c][k][j]);
        }
#else
    double h[C][S][5];
    for (int c = 0; c < C; ++c)
        for (int k = 0; k < S; ++k)
            for (int j = 0; j < 5; ++j) h[c][k][j] = state[c][static_cast<std::size_t>(5 * k + j)];
    for (int64_t f = 0; f < frames; ++f) {
        for (int c = 0; c < C; ++c) {
            double x = in[f * C + c];
            const double* cc = cf;
            for (int k = 0; k < S; ++k, cc += 9) {
                double* hk = h[c][k];
                const double h0 = hk[1], h1 = hk[2], h2 = hk[3], h3 = hk[4];
                hk[0] = h0;
                hk[1] = h1;
                hk[2] = h2;
                hk[3] = h3;
                double w = x;
                w -= cc[0] * h0 + cc[2] * h1 + cc[4] * h2 + cc[6] * h3;
                hk[4] = w;
                x = cc[1] * h0 + cc[3] * h1 + cc[5] * h2 + cc[7] * h3 + cc[8] * w;
            }
            out[f * C + c] = static_cast<float>(x);
        }
    }
    for (int c = 0; c < C; ++c)
        for (int k = 0; k < S; ++k)
            for (int j = 0; j < 5; ++j) state[c][static_cast<std::size_t>(5 * k + j)] = h[c][k][j];
#endif
}

}  // namespace

void CIirFilter4::ProcessAll(const float* in, float* out, int frames, int channels) {
    // The notch cascade has six sections; other lengths take the general loop.
    if (sections_ == 6 && channels == 1)
        return RunCascade<6, 1>(coeffs_.data(), state_, in, out, frames);
    if (sections_ == 6 && channels == 2)
        return RunCascade<6, 2>(coeffs_.data(), state_, in, out, frames);
    for (int c = 0; c < channels; ++c) Process(in, out, frames, channels, c);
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
