#include "dsp/iir_filter4.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

CIirFilter4::CIirFilter4(const double (*rows)[9], int sections)
    : stateLength_(5 * sections), sections_(sections) {
    coeffs_.reserve(static_cast<std::size_t>(9 * sections));
    for (int k = 0; k < sections; ++k) {
        const double* r = rows[k];  // b4 b3 b2 b1 b0 a4 a3 a2 a1
        for (double v : {r[5], r[0], r[6], r[1], r[7], r[2], r[8], r[3], r[4]})
            coeffs_.push_back(v);
    }
    for (auto& s : state_) s.assign(static_cast<std::size_t>(stateLength_), 0.0);
}

namespace {

#if defined(__SSE2__)
// The sections in pairs, one pair per register, run as a wavefront: at step t section k works on
// sample t - k, so the sections of one step are independent and a step waits only for one
// section's recursion (the plain cascade waits for all six in turn on every sample). At the
// start and end of a block the lanes whose sample lies outside it keep their history (masked
// steps). Each lane's arithmetic and its order are those of Process, and the history is stored
// back in Process's layout, so the two paths can take turns on one filter.
template <int S, int C>
class Wavefront {
public:
    Wavefront(const double* cf, std::vector<double>* state) : state_(state) {
        static_assert(S % 2 == 0, "sections go in pairs");
        for (int p = 0; p < P; ++p)
            for (int j = 0; j < 9; ++j)
                k_[p][j] = _mm_set_pd(cf[9 * (2 * p + 1) + j], cf[9 * (2 * p) + j]);
        for (int c = 0; c < C; ++c)
            for (int p = 0; p < P; ++p) {
                const double* lo = state[c].data() + 5 * (2 * p);
                const double* hi = lo + 5;
                gone_[c][p] = _mm_set_pd(hi[0], lo[0]);
                for (int j = 0; j < 4; ++j) h_[c][p][j] = _mm_set_pd(hi[j + 1], lo[j + 1]);
                y_[c][p] = _mm_setzero_pd();
            }
    }

    void Run(const float* in, float* out, int64_t frames) {
        // Section k's last sample comes at step frames - 1 + k: from step frames - 1 on, the
        // steps are masked, so the slot each section shifts out last is kept as well.
        const int64_t end = frames + S - 1, steadyEnd = std::max<int64_t>(S - 1, frames - 1);
        int64_t t = 0;
        for (; t < std::min<int64_t>(S - 1, end); ++t) Step<true>(in, out, frames, t);
        for (; t < steadyEnd; ++t) Step<false>(in, out, frames, t);
        for (; t < end; ++t) Step<true>(in, out, frames, t);
        for (int c = 0; c < C; ++c)
            for (int p = 0; p < P; ++p) {
                double* lo = state_[c].data() + 5 * (2 * p);
                double* hi = lo + 5;
                _mm_storel_pd(lo, gone_[c][p]);
                _mm_storeh_pd(hi, gone_[c][p]);
                for (int j = 0; j < 4; ++j) {
                    _mm_storel_pd(lo + j + 1, h_[c][p][j]);
                    _mm_storeh_pd(hi + j + 1, h_[c][p][j]);
                }
            }
    }

private:
    static constexpr int P = S / 2;

    static __m128d Pick(__m128d mask, __m128d now, __m128d was) {
        return _mm_or_pd(_mm_and_pd(mask, now), _mm_andnot_pd(mask, was));
    }

    template <bool Masked>
    void Step(const float* in, float* out, int64_t frames, int64_t t) {
        __m128d mask[P];
        if constexpr (Masked) {
            for (int p = 0; p < P; ++p) {
                const int64_t s0 = t - 2 * p, s1 = s0 - 1;
                mask[p] = _mm_castsi128_pd(_mm_set_epi64x(s1 >= 0 && s1 < frames ? -1 : 0,
                                                          s0 >= 0 && s0 < frames ? -1 : 0));
            }
        }
        const int64_t done = t - (S - 1);
        for (int c = 0; c < C; ++c) {
            const double xin = !Masked || t < frames ? in[t * C + c] : 0.0;
            __m128d x[P];
            x[0] = _mm_unpacklo_pd(_mm_set_sd(xin), y_[c][0]);
            for (int p = 1; p < P; ++p) x[p] = _mm_shuffle_pd(y_[c][p - 1], y_[c][p], 1);
            for (int p = 0; p < P; ++p) {
                const __m128d* k = k_[p];
                __m128d* h = h_[c][p];
                __m128d a = _mm_mul_pd(k[0], h[0]);
                a = _mm_add_pd(a, _mm_mul_pd(k[2], h[1]));
                a = _mm_add_pd(a, _mm_mul_pd(k[4], h[2]));
                a = _mm_add_pd(a, _mm_mul_pd(k[6], h[3]));
                const __m128d w = _mm_sub_pd(x[p], a);
                __m128d b = _mm_mul_pd(k[1], h[0]);
                b = _mm_add_pd(b, _mm_mul_pd(k[3], h[1]));
                b = _mm_add_pd(b, _mm_mul_pd(k[5], h[2]));
                b = _mm_add_pd(b, _mm_mul_pd(k[7], h[3]));
                y_[c][p] = _mm_add_pd(b, _mm_mul_pd(k[8], w));
                if constexpr (Masked) {
                    const __m128d m = mask[p];
                    gone_[c][p] = Pick(m, h[0], gone_[c][p]);
                    h[0] = Pick(m, h[1], h[0]);
                    h[1] = Pick(m, h[2], h[1]);
                    h[2] = Pick(m, h[3], h[2]);
                    h[3] = Pick(m, w, h[3]);
                } else {
                    h[0] = h[1];
                    h[1] = h[2];
                    h[2] = h[3];
                    h[3] = w;
                }
            }
            if (!Masked || (done >= 0 && done < frames))
                out[done * C + c] =
                    static_cast<float>(_mm_cvtsd_f64(_mm_unpackhi_pd(y_[c][P - 1], y_[c][P - 1])));
        }
    }

    std::vector<double>* state_;
    __m128d k_[P][9];
    __m128d h_[C][P][4];
    __m128d gone_[C][P];
    __m128d y_[C][P];
};
#endif

// One pass over C interleaved channels through S sections, the history in locals whose
// address never escapes. Arithmetic and its order are those of Process.
template <int S, int C>
void RunCascade(const double* cf, std::vector<double>* state, const float* in, float* out,
                int64_t frames) {
#if defined(__SSE2__)
    Wavefront<S, C>(cf, state).Run(in, out, frames);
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
