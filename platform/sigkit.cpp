#include "platform/sigkit.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numbers>
#include <utility>

namespace sigkit {

// Built for wider vector units too: the playback path converts every block.
SIGKIT_WIDE_CLONES void ConvertInt16ToFloat(const int16_t* src, float* dst, int64_t n, int scaleFactor) {
    const float scale = std::ldexp(1.0f, -scaleFactor);
    for (int64_t i = 0; i < n; ++i) dst[i] = static_cast<float>(src[i]) * scale;
}

SIGKIT_WIDE_CLONES void ConvertFloatToInt16(const float* src, int16_t* dst, int64_t n, int scaleFactor, Round mode) {
    const float scale = std::ldexp(1.0f, -scaleFactor);
    // Adding and removing 1.5 * 2^23 rounds any |v| < 2^22 to the nearest integer (ties to even)
    // in the default rounding mode, without a per-element library call.
    const float magic = 12582912.0f;
    if (mode == Round::Near) {
        for (int64_t i = 0; i < n; ++i) {
            float v = src[i] * scale;
            v = v == v ? v : 0.0f;
            v = v < -32768.0f ? -32768.0f : (v > 32767.0f ? 32767.0f : v);
            dst[i] = static_cast<int16_t>(static_cast<int32_t>((v + magic) - magic));
        }
    } else {
        for (int64_t i = 0; i < n; ++i) {
            float v = src[i] * scale;
            v = v == v ? v : 0.0f;
            v = v < -32768.0f ? -32768.0f : (v > 32767.0f ? 32767.0f : v);
            dst[i] = static_cast<int16_t>(static_cast<int32_t>(v));
        }
    }
}

void CopyFloat(const float* src, float* dst, int64_t n) {
    if (n > 0 && src != dst) std::memmove(dst, src, static_cast<std::size_t>(n) * sizeof(float));
}

void SetFloat(float value, float* dst, int64_t n) {
    for (int64_t i = 0; i < n; ++i) dst[i] = value;
}

void ZeroFloat(float* dst, int64_t n) {
    SetFloat(0.0f, dst, n);
}

void MulFloat(const float* a, const float* b, float* dst, int64_t n) {
    for (int64_t i = 0; i < n; ++i) dst[i] = a[i] * b[i];
}

void MulFloatC(const float* src, float value, float* dst, int64_t n) {
    for (int64_t i = 0; i < n; ++i) dst[i] = src[i] * value;
}

void WindowHann(float* dst, int n) {
    if (n <= 1) {
        if (n == 1) dst[0] = 0.0f;
        return;
    }
    const double step = 2.0 * std::numbers::pi / (n - 1);
    for (int i = 0; i < n; ++i)
        dst[i] *= static_cast<float>(0.5 * (1.0 - std::cos(step * i)));
}

void Magnitude(const float* z, float* mag, int count) {
    for (int k = 0; k < count; ++k) {
        const float re = z[2 * k], im = z[2 * k + 1];
        mag[k] = std::sqrt(re * re + im * im);
    }
}

void Phase(const float* z, float* phase, int count) {
    for (int k = 0; k < count; ++k) phase[k] = std::atan2(z[2 * k + 1], z[2 * k]);
}

namespace {

// Two radix-2 stages (half sizes h and 2h) in one pass over the data, on split arrays. A free
// function over restrict pointers so that the compiler runs it on several k at once.
void Radix4Pass(int h, float* __restrict r0, float* __restrict i0, float* __restrict r1, float* __restrict i1,
                float* __restrict r2, float* __restrict i2, float* __restrict r3, float* __restrict i3,
                const float* __restrict c1r, const float* __restrict c1i, const float* __restrict c2r,
                const float* __restrict c2i) {
    for (int k = 0; k < h; ++k) {
        const float w1r = c1r[k], w1i = c1i[k], w2r = c2r[k], w2i = c2i[k];
        const float t1r = r1[k] * w1r - i1[k] * w1i, t1i = r1[k] * w1i + i1[k] * w1r;
        const float t3r = r3[k] * w1r - i3[k] * w1i, t3i = r3[k] * w1i + i3[k] * w1r;
        const float b0r = r0[k] + t1r, b0i = i0[k] + t1i, b1r = r0[k] - t1r, b1i = i0[k] - t1i;
        const float b2r = r2[k] + t3r, b2i = i2[k] + t3i, b3r = r2[k] - t3r, b3i = i2[k] - t3i;
        const float u2r = b2r * w2r - b2i * w2i, u2i = b2r * w2i + b2i * w2r;
        // The second half of the 2h stage turns by a further -i.
        const float v3r = b3r * w2i + b3i * w2r, v3i = -(b3r * w2r - b3i * w2i);
        r0[k] = b0r + u2r;
        i0[k] = b0i + u2i;
        r2[k] = b0r - u2r;
        i2[k] = b0i - u2i;
        r1[k] = b1r + v3r;
        i1[k] = b1i + v3i;
        r3[k] = b1r - v3r;
        i3[k] = b1i - v3i;
    }
}

void Radix2Pass(int h, float* __restrict xr, float* __restrict xi, float* __restrict yr, float* __restrict yi,
                const float* __restrict cr, const float* __restrict ci) {
    for (int k = 0; k < h; ++k) {
        const float tr = yr[k] * cr[k] - yi[k] * ci[k];
        const float ti = yr[k] * ci[k] + yi[k] * cr[k];
        yr[k] = xr[k] - tr;
        yi[k] = xi[k] - ti;
        xr[k] += tr;
        xi[k] += ti;
    }
}

// The first two stages read their input in bit-reversed order straight from the source
// (interleaved pairs with stride 2, split arrays with stride 1), which spares a pass of its own.
template <int Stride>
void FirstPass(int m, const int* __restrict rev, const float* __restrict srcRe, const float* __restrict srcIm,
               float* __restrict re, float* __restrict im) {
    if (m == 1) {
        re[0] = srcRe[0];
        im[0] = srcIm[0];
        return;
    }
    if (m == 2) {
        const float ar = srcRe[0], ai = srcIm[0], br = srcRe[Stride * rev[1]], bi = srcIm[Stride * rev[1]];
        re[0] = ar + br;
        im[0] = ai + bi;
        re[1] = ar - br;
        im[1] = ai - bi;
        return;
    }
    if (std::countr_zero(static_cast<unsigned>(m)) % 2 == 1 && m >= 8) {
        // An odd number of stages: the first three here, so that radix-4 passes do the rest.
        constexpr float h = 0.70710678f;  // 1 / sqrt(2)
        for (int j = 0; j < m; j += 8) {
            float ar[8], ai[8];
            for (int q = 0; q < 8; ++q) {
                ar[q] = srcRe[Stride * rev[j + q]];
                ai[q] = srcIm[Stride * rev[j + q]];
            }
            float br[8], bi[8];
            for (int q = 0; q < 8; q += 2) {
                br[q] = ar[q] + ar[q + 1];
                bi[q] = ai[q] + ai[q + 1];
                br[q + 1] = ar[q] - ar[q + 1];
                bi[q + 1] = ai[q] - ai[q + 1];
            }
            float cr[8], ci[8];
            for (int q = 0; q < 8; q += 4) {
                cr[q] = br[q] + br[q + 2];
                ci[q] = bi[q] + bi[q + 2];
                cr[q + 2] = br[q] - br[q + 2];
                ci[q + 2] = bi[q] - bi[q + 2];
                // b3 turned by -i.
                cr[q + 1] = br[q + 1] + bi[q + 3];
                ci[q + 1] = bi[q + 1] - br[q + 3];
                cr[q + 3] = br[q + 1] - bi[q + 3];
                ci[q + 3] = bi[q + 1] + br[q + 3];
            }
            // c4..c7 turned by 1, (1 - i) / sqrt 2, -i and (-1 - i) / sqrt 2.
            const float tr[4] = {cr[4], h * (cr[5] + ci[5]), ci[6], h * (ci[7] - cr[7])};
            const float ti[4] = {ci[4], h * (ci[5] - cr[5]), -cr[6], -h * (cr[7] + ci[7])};
            for (int q = 0; q < 4; ++q) {
                re[j + q] = cr[q] + tr[q];
                im[j + q] = ci[q] + ti[q];
                re[j + q + 4] = cr[q] - tr[q];
                im[j + q + 4] = ci[q] - ti[q];
            }
        }
        return;
    }
    for (int j = 0; j < m; j += 4) {
        const int q0 = Stride * rev[j], q1 = Stride * rev[j + 1], q2 = Stride * rev[j + 2], q3 = Stride * rev[j + 3];
        const float r0 = srcRe[q0] + srcRe[q1], i0 = srcIm[q0] + srcIm[q1];
        const float r1 = srcRe[q0] - srcRe[q1], i1 = srcIm[q0] - srcIm[q1];
        const float r2 = srcRe[q2] + srcRe[q3], i2 = srcIm[q2] + srcIm[q3];
        const float r3 = srcRe[q2] - srcRe[q3], i3 = srcIm[q2] - srcIm[q3];
        re[j] = r0 + r2;
        im[j] = i0 + i2;
        re[j + 2] = r0 - r2;
        im[j + 2] = i0 - i2;
        // (r3 + i i3) turned by -i.
        re[j + 1] = r1 + i3;
        im[j + 1] = i1 - r3;
        re[j + 3] = r1 - i3;
        im[j + 3] = i1 + r3;
    }
}

// 2 Z[k] for k = 1..M-1 from the spectrum X, as split arrays (see InverseUnscaled).
// The spectrum is split into real and imaginary arrays first (xs, ys: M + 1 floats each): read
// backwards in pairs it keeps the compiler from running several bins at once.
void JoinHalves(int m, const float* __restrict X, const float* __restrict wr, const float* __restrict wi,
                float* __restrict xs, float* __restrict ys, float* __restrict tr, float* __restrict ti) {
    for (int k = 0; k <= m; ++k) {
        xs[k] = X[2 * k];
        ys[k] = X[2 * k + 1];
    }
    for (int k = 1; k < m; ++k) {
        const float xr = xs[k], xi = ys[k], yr = xs[m - k], yi = -ys[m - k];
        const float sr = xr + yr, si = xi + yi, dr = xr - yr, di = xi - yi;
        const float c = wr[k], s = -wi[k];
        tr[k] = sr - (dr * s + di * c);
        ti[k] = si + (dr * c - di * s);
    }
}

// Four lanes of plain vector arithmetic (SSE on x86, NEON on ARM), for the transforms of 32
// points and more.
using V4 = float __attribute__((vector_size(16)));
using V4i = int32_t __attribute__((vector_size(16)));

inline V4 Load4(const float* p) {
    V4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void Store4(float* p, V4 v) {
    std::memcpy(p, &v, sizeof v);
}

inline V4 Reverse4(V4 v) {
    return __builtin_shufflevector(v, v, 3, 2, 1, 0);
}

// Rows become columns.
inline void Transpose4(V4& a, V4& b, V4& c, V4& d) {
    const V4 t0 = __builtin_shufflevector(a, b, 0, 4, 1, 5), t1 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
    const V4 t2 = __builtin_shufflevector(c, d, 0, 4, 1, 5), t3 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
    a = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    b = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    c = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    d = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

// Element n1 of the lane transforms: complex points 4 n1 .. 4 n1 + 3, from interleaved pairs or
// from split arrays.
// With a window, the interleaved points are multiplied by it as they are loaded.
template <bool Interleaved, bool Windowed>
inline void LoadLanes(const float* re, const float* im, const float* window, int n1, V4& r, V4& i) {
    if constexpr (Interleaved) {
        V4 a = Load4(re + 8 * n1), b = Load4(re + 8 * n1 + 4);
        if constexpr (Windowed) {
            a *= Load4(window + 8 * n1);
            b *= Load4(window + 8 * n1 + 4);
        }
        r = __builtin_shufflevector(a, b, 0, 2, 4, 6);
        i = __builtin_shufflevector(a, b, 1, 3, 5, 7);
    } else {
        r = Load4(re + 4 * n1);
        i = Load4(im + 4 * n1);
    }
}

// An M-point complex transform (M = 4 L, L >= 4) with point n = 4 n1 + n2 in lane n2 of element
// n1: the four L-point transforms of the lanes run side by side with no shuffling, then each
// bin k1 turns lane n2 by W_M^(n2 k1), and a 4-point transform across the lanes (after a 4 x 4
// transpose) gives bins k1 + L k2, four consecutive bins to a vector, in natural order.
// twr/twi: the stage twiddles; lane: W_M^(n2 k1), L vectors of cosines then L of sines;
// rev: bit reversal of L; wr, wi: L vectors of work.
template <bool Interleaved, bool Windowed = false>
SIGKIT_INLINE void LaneTransform(int L, const float* __restrict twr, const float* __restrict twi, const float* __restrict lane,
                   const int* __restrict rev, const float* __restrict inRe, const float* __restrict inIm,
                   const float* __restrict window, V4* __restrict wr, V4* __restrict wi, float* __restrict outRe,
                   float* __restrict outIm) {
    const bool oddStages = std::countr_zero(static_cast<unsigned>(L)) % 2 == 1;
    int h;
    if (oddStages) {
        for (int j = 0; j < L; j += 2) {
            V4 ar, ai, br, bi;
            LoadLanes<Interleaved, Windowed>(inRe, inIm, window, rev[j], ar, ai);
            LoadLanes<Interleaved, Windowed>(inRe, inIm, window, rev[j + 1], br, bi);
            wr[j] = ar + br;
            wi[j] = ai + bi;
            wr[j + 1] = ar - br;
            wi[j + 1] = ai - bi;
        }
        h = 2;
    } else {
        for (int j = 0; j < L; j += 4) {
            V4 r0, i0, r1, i1, r2, i2, r3, i3;
            LoadLanes<Interleaved, Windowed>(inRe, inIm, window, rev[j], r0, i0);
            LoadLanes<Interleaved, Windowed>(inRe, inIm, window, rev[j + 1], r1, i1);
            LoadLanes<Interleaved, Windowed>(inRe, inIm, window, rev[j + 2], r2, i2);
            LoadLanes<Interleaved, Windowed>(inRe, inIm, window, rev[j + 3], r3, i3);
            const V4 ar = r0 + r1, ai = i0 + i1, br = r0 - r1, bi = i0 - i1;
            const V4 cr = r2 + r3, ci = i2 + i3, dr = r2 - r3, di = i2 - i3;
            wr[j] = ar + cr;
            wi[j] = ai + ci;
            wr[j + 2] = ar - cr;
            wi[j + 2] = ai - ci;
            // d turned by -i.
            wr[j + 1] = br + di;
            wi[j + 1] = bi - dr;
            wr[j + 3] = br - di;
            wi[j + 3] = bi + dr;
        }
        h = 4;
    }
    for (; h < L; h *= 4) {
        for (int j = 0; j < L; j += 4 * h) {
            V4* __restrict r0 = wr + j;
            V4* __restrict i0 = wi + j;
            for (int k = 0; k < h; ++k) {
                const float w1r = twr[h + k], w1i = twi[h + k], w2r = twr[2 * h + k], w2i = twi[2 * h + k];
                const V4 x1r = r0[k + h], x1i = i0[k + h], x3r = r0[k + 3 * h], x3i = i0[k + 3 * h];
                const V4 t1r = x1r * w1r - x1i * w1i, t1i = x1r * w1i + x1i * w1r;
                const V4 t3r = x3r * w1r - x3i * w1i, t3i = x3r * w1i + x3i * w1r;
                const V4 b0r = r0[k] + t1r, b0i = i0[k] + t1i, b1r = r0[k] - t1r, b1i = i0[k] - t1i;
                const V4 b2r = r0[k + 2 * h] + t3r, b2i = i0[k + 2 * h] + t3i;
                const V4 b3r = r0[k + 2 * h] - t3r, b3i = i0[k + 2 * h] - t3i;
                const V4 u2r = b2r * w2r - b2i * w2i, u2i = b2r * w2i + b2i * w2r;
                // The second half of the 4h stage turns by a further -i.
                const V4 v3r = b3r * w2i + b3i * w2r, v3i = b3i * w2i - b3r * w2r;
                r0[k] = b0r + u2r;
                i0[k] = b0i + u2i;
                r0[k + 2 * h] = b0r - u2r;
                i0[k + 2 * h] = b0i - u2i;
                r0[k + h] = b1r + v3r;
                i0[k + h] = b1i + v3i;
                r0[k + 3 * h] = b1r - v3r;
                i0[k + 3 * h] = b1i - v3i;
            }
        }
    }
    const float* __restrict lr = lane;
    const float* __restrict li = lane + 4 * L;
    for (int a = 0; a < L; a += 4) {
        V4 r[4], i[4];
        for (int q = 0; q < 4; ++q) {
            const V4 cr = Load4(lr + 4 * (a + q)), ci = Load4(li + 4 * (a + q));
            r[q] = wr[a + q] * cr - wi[a + q] * ci;
            i[q] = wr[a + q] * ci + wi[a + q] * cr;
        }
        Transpose4(r[0], r[1], r[2], r[3]);
        Transpose4(i[0], i[1], i[2], i[3]);
        const V4 sr = r[0] + r[2], si = i[0] + i[2], dr = r[0] - r[2], di = i[0] - i[2];
        const V4 tr = r[1] + r[3], ti = i[1] + i[3], er = r[1] - r[3], ei = i[1] - i[3];
        Store4(outRe + a, sr + tr);
        Store4(outIm + a, si + ti);
        Store4(outRe + a + 2 * L, sr - tr);
        Store4(outIm + a + 2 * L, si - ti);
        // e turned by -i.
        Store4(outRe + a + L, dr + ei);
        Store4(outIm + a + L, di - er);
        Store4(outRe + a + 3 * L, dr - ei);
        Store4(outIm + a + 3 * L, di + er);
    }
}

#if SIGKIT_EIGHT_LANES
// The same with eight lanes of M / 8 points, for processors with AVX2 and FMA: half the vector
// operations, and an 8-point step across the lanes after an 8 x 8 transpose.
using V8 = float __attribute__((vector_size(32)));
using V8i = int32_t __attribute__((vector_size(32)));

#define SIGKIT_AVX2 __attribute__((target("arch=x86-64-v3")))

// Runs f(0), f(step), .. below end: unrolled, with constant arguments, when Count (the number of
// calls) is known when compiling, else as a loop.
#define SIGKIT_BODY __attribute__((always_inline, target("arch=x86-64-v3")))
template <class F, int... I>
SIGKIT_AVX2 SIGKIT_INLINE void CallEach(int step, F& f, std::integer_sequence<int, I...>) {
    (f(I * step), ...);
}
template <int Count, class F>
SIGKIT_AVX2 SIGKIT_INLINE void Repeat(int end, int step, F f) {
    if constexpr (Count > 0)
        CallEach(step, f, std::make_integer_sequence<int, Count>{});
    else
        for (int j = 0; j < end; j += step) f(j);
}

constexpr int BitReverse(int i, int bits) {
    int r = 0;
    for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
    return r;
}

SIGKIT_AVX2 inline V8 Load8(const float* p) {
    V8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

SIGKIT_AVX2 inline void Store8(float* p, V8 v) {
    std::memcpy(p, &v, sizeof v);
}

SIGKIT_AVX2 inline void Transpose8(V8* r) {
    V8 t[8], u[8];
    for (int q = 0; q < 8; q += 2) {
        t[q] = __builtin_shufflevector(r[q], r[q + 1], 0, 8, 1, 9, 4, 12, 5, 13);
        t[q + 1] = __builtin_shufflevector(r[q], r[q + 1], 2, 10, 3, 11, 6, 14, 7, 15);
    }
    for (int q = 0; q < 8; q += 4) {
        u[q] = __builtin_shufflevector(t[q], t[q + 2], 0, 1, 8, 9, 4, 5, 12, 13);
        u[q + 1] = __builtin_shufflevector(t[q], t[q + 2], 2, 3, 10, 11, 6, 7, 14, 15);
        u[q + 2] = __builtin_shufflevector(t[q + 1], t[q + 3], 0, 1, 8, 9, 4, 5, 12, 13);
        u[q + 3] = __builtin_shufflevector(t[q + 1], t[q + 3], 2, 3, 10, 11, 6, 7, 14, 15);
    }
    for (int q = 0; q < 4; ++q) {
        r[q] = __builtin_shufflevector(u[q], u[q + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        r[q + 4] = __builtin_shufflevector(u[q], u[q + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}

template <bool Interleaved, bool Windowed>
SIGKIT_AVX2 inline void LoadLanes8(const float* re, const float* im, const float* window, int n1, V8& r, V8& i) {
    if constexpr (Interleaved) {
        V8 a = Load8(re + 16 * n1), b = Load8(re + 16 * n1 + 8);
        if constexpr (Windowed) {
            a *= Load8(window + 16 * n1);
            b *= Load8(window + 16 * n1 + 8);
        }
        r = __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14);
        i = __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15);
    } else {
        r = Load8(re + 8 * n1);
        i = Load8(im + 8 * n1);
    }
}

// LaneTransform with M = 8 L, L >= 8; lane: W_M^(n2 k1) for n2 = 0..7, L groups of eight
// cosines then L of sines; wr, wi: L vectors of eight each. FixedL, when not 0, is L known when
// compiling: the loops run with constant bounds, and the first pass, which reads the input in
// bit-reversed order, unrolls with its offsets folded in. (Unrolling the other passes as well
// measured slower: more instructions saved, but more cycles spent.)
template <bool Interleaved, bool Windowed, int FixedL = 0>
SIGKIT_AVX2 SIGKIT_INLINE void LaneTransform8(
    int L, const float* __restrict twr, const float* __restrict twi, const float* __restrict lane,
    const int* __restrict rev, const float* __restrict inRe, const float* __restrict inIm,
    const float* __restrict window, V8* __restrict wr, V8* __restrict wi, float* __restrict outRe,
    float* __restrict outIm) {
    if constexpr (FixedL > 0) L = FixedL;
    constexpr int fixedBits = FixedL > 0 ? std::countr_zero(static_cast<unsigned>(FixedL)) : 0;
    const auto reversed = [&](int j) SIGKIT_BODY {
        return FixedL > 0 ? BitReverse(j, fixedBits) : rev[j];
    };
    const bool oddStages = std::countr_zero(static_cast<unsigned>(L)) % 2 == 1;
    int h;
    if (oddStages) {
        Repeat<(fixedBits % 2 == 1 ? FixedL / 2 : 0)>(L, 2, [&](int j) SIGKIT_BODY {
            V8 ar, ai, br, bi;
            LoadLanes8<Interleaved, Windowed>(inRe, inIm, window, reversed(j), ar, ai);
            LoadLanes8<Interleaved, Windowed>(inRe, inIm, window, reversed(j + 1), br, bi);
            wr[j] = ar + br;
            wi[j] = ai + bi;
            wr[j + 1] = ar - br;
            wi[j + 1] = ai - bi;
        });
        h = 2;
    } else {
        Repeat<(fixedBits % 2 == 0 ? FixedL / 4 : 0)>(L, 4, [&](int j) SIGKIT_BODY {
            V8 r0, i0, r1, i1, r2, i2, r3, i3;
            LoadLanes8<Interleaved, Windowed>(inRe, inIm, window, reversed(j), r0, i0);
            LoadLanes8<Interleaved, Windowed>(inRe, inIm, window, reversed(j + 1), r1, i1);
            LoadLanes8<Interleaved, Windowed>(inRe, inIm, window, reversed(j + 2), r2, i2);
            LoadLanes8<Interleaved, Windowed>(inRe, inIm, window, reversed(j + 3), r3, i3);
            const V8 ar = r0 + r1, ai = i0 + i1, br = r0 - r1, bi = i0 - i1;
            const V8 cr = r2 + r3, ci = i2 + i3, dr = r2 - r3, di = i2 - i3;
            wr[j] = ar + cr;
            wi[j] = ai + ci;
            wr[j + 2] = ar - cr;
            wi[j + 2] = ai - ci;
            wr[j + 1] = br + di;
            wi[j + 1] = bi - dr;
            wr[j + 3] = br - di;
            wi[j + 3] = bi + dr;
        });
        h = 4;
    }
    for (; h < L; h *= 4) {
        for (int j = 0; j < L; j += 4 * h) {
            V8* __restrict r0 = wr + j;
            V8* __restrict i0 = wi + j;
            for (int k = 0; k < h; ++k) {
                const float w1r = twr[h + k], w1i = twi[h + k], w2r = twr[2 * h + k], w2i = twi[2 * h + k];
                const V8 x1r = r0[k + h], x1i = i0[k + h], x3r = r0[k + 3 * h], x3i = i0[k + 3 * h];
                const V8 t1r = x1r * w1r - x1i * w1i, t1i = x1r * w1i + x1i * w1r;
                const V8 t3r = x3r * w1r - x3i * w1i, t3i = x3r * w1i + x3i * w1r;
                const V8 b0r = r0[k] + t1r, b0i = i0[k] + t1i, b1r = r0[k] - t1r, b1i = i0[k] - t1i;
                const V8 b2r = r0[k + 2 * h] + t3r, b2i = i0[k + 2 * h] + t3i;
                const V8 b3r = r0[k + 2 * h] - t3r, b3i = i0[k + 2 * h] - t3i;
                const V8 u2r = b2r * w2r - b2i * w2i, u2i = b2r * w2i + b2i * w2r;
                const V8 v3r = b3r * w2i + b3i * w2r, v3i = b3i * w2i - b3r * w2r;
                r0[k] = b0r + u2r;
                i0[k] = b0i + u2i;
                r0[k + 2 * h] = b0r - u2r;
                i0[k + 2 * h] = b0i - u2i;
                r0[k + h] = b1r + v3r;
                i0[k + h] = b1i + v3i;
                r0[k + 3 * h] = b1r - v3r;
                i0[k + 3 * h] = b1i - v3i;
            }
        }
    }
    const float* __restrict lr = lane;
    const float* __restrict li = lane + 8 * L;
    constexpr float kHalfRoot = 0.70710678f;
    for (int a = 0; a < L; a += 8) {
        V8 r[8], i[8];
        for (int q = 0; q < 8; ++q) {
            const V8 cr = Load8(lr + 8 * (a + q)), ci = Load8(li + 8 * (a + q));
            r[q] = wr[a + q] * cr - wi[a + q] * ci;
            i[q] = wr[a + q] * ci + wi[a + q] * cr;
        }
        Transpose8(r);
        Transpose8(i);
        // Two 4-point transforms, of the even and of the odd lanes, joined by W_8^k.
        V8 er[4], ei[4], orr[4], oi[4];
        for (int odd = 0; odd < 2; ++odd) {
            const V8 s02r = r[odd] + r[odd + 4], s02i = i[odd] + i[odd + 4];
            const V8 d02r = r[odd] - r[odd + 4], d02i = i[odd] - i[odd + 4];
            const V8 s13r = r[odd + 2] + r[odd + 6], s13i = i[odd + 2] + i[odd + 6];
            const V8 d13r = r[odd + 2] - r[odd + 6], d13i = i[odd + 2] - i[odd + 6];
            V8* xr = odd ? orr : er;
            V8* xi = odd ? oi : ei;
            xr[0] = s02r + s13r;
            xi[0] = s02i + s13i;
            xr[2] = s02r - s13r;
            xi[2] = s02i - s13i;
            xr[1] = d02r + d13i;
            xi[1] = d02i - d13r;
            xr[3] = d02r - d13i;
            xi[3] = d02i + d13r;
        }
        // The odd half turned by 1, (1 - i) / sqrt 2, -i and (-1 - i) / sqrt 2.
        const V8 tr[4] = {orr[0], kHalfRoot * (orr[1] + oi[1]), oi[2], kHalfRoot * (oi[3] - orr[3])};
        const V8 ti[4] = {oi[0], kHalfRoot * (oi[1] - orr[1]), -orr[2], -kHalfRoot * (orr[3] + oi[3])};
        for (int k = 0; k < 4; ++k) {
            Store8(outRe + a + k * L, er[k] + tr[k]);
            Store8(outIm + a + k * L, ei[k] + ti[k]);
            Store8(outRe + a + (k + 4) * L, er[k] - tr[k]);
            Store8(outIm + a + (k + 4) * L, ei[k] - ti[k]);
        }
    }
}

// The eight points from Z[s] down to Z[s - 7], given the aligned blocks below: lo = Z[s - 8 ..
// s - 1] and hi = Z[s ..]. Loads of whole blocks as they were stored: a load that took part of
// two recent stores would wait until both had left the store queue.
SIGKIT_AVX2 inline V8 Mirror8(V8 lo, V8 hi) {
    return __builtin_shufflevector(lo, hi, 8, 7, 6, 5, 4, 3, 2, 1);
}

// The tables and work of the eight-lane real transforms of M points (M >= 64).
struct Lanes8 {
    int m;
    const float* twr;
    const float* twi;
    const float* lane;
    const int* rev;
    const float* cr;  // e^(-2 pi i k / N), k = 0..M
    const float* ci;
    V8* work;         // M / 8 vectors each way
    float* zr;        // the complex result, with a point of wrap: M + 8 floats each
    float* zi;
};

// The whole forward transform, through the window when there is one, with the halves split
// apart eight bins at a time: one call, so that nothing passes between vector widths. With
// Power, each bin's power goes to power on the way, and the largest is returned.
template <bool Windowed, int FixedM = 0, bool Power = false>
SIGKIT_AVX2 float ForwardReal8(const Lanes8& t, const float* in, const float* window,
                               float* __restrict re, float* __restrict im, float* __restrict power = nullptr) {
    const int m = FixedM > 0 ? FixedM : t.m;
    float* __restrict zr = t.zr;
    float* __restrict zi = t.zi;
    LaneTransform8<true, Windowed, FixedM / 8>(m / 8, t.twr, t.twi, t.lane, t.rev, in, nullptr,
                                               window, t.work, t.work + m / 8, zr, zi);
    const float nyquist = zr[0] - zi[0];
    // X[k] = E[k] + W^k O[k] as in ForwardUnscaled, with Z[M - k] (Z[M] is Z[0]).
    V8 top = {};  // the largest power in each lane
    for (int k = 0; k < m; k += 8) {
        const V8 ar = Load8(zr + k), ai = Load8(zi + k);
        const int above = (m - k) & (m - 1);
        const V8 br = Mirror8(Load8(zr + m - k - 8), Load8(zr + above));
        const V8 bi = -Mirror8(Load8(zi + m - k - 8), Load8(zi + above));
        const V8 er = 0.5f * (ar + br), ei = 0.5f * (ai + bi);
        const V8 odr = 0.5f * (ai - bi), odi = 0.5f * (br - ar);
        const V8 c = Load8(t.cr + k), sn = Load8(t.ci + k);
        const V8 xr = er + c * odr - sn * odi, xi = ei + c * odi + sn * odr;
        Store8(re + k, xr);
        Store8(im + k, xi);
        if constexpr (Power) {
            // Bin 0's imaginary part is 0 or -0 here: its power is the same as with the 0 stored.
            const V8 p = xr * xr + xi * xi;
            Store8(power + k, p);
            top = p > top ? p : top;
        }
    }
    im[0] = 0.0f;
    re[m] = nyquist;
    im[m] = 0.0f;
    if constexpr (Power) {
        power[m] = nyquist * nyquist;
        float strongest = 0.0f;
        for (int q = 0; q < 8; ++q) strongest = top[q] > strongest ? top[q] : strongest;
        return power[m] > strongest ? power[m] : strongest;
    } else {
        return 0.0f;
    }
}

// Eight bins of 2 Z[k] from X[k] and conj X[M - k] (y).
SIGKIT_AVX2 SIGKIT_INLINE void JoinBins8(const Lanes8& t, int k, V8 xr, V8 xi, V8 yr, V8 yi, float* __restrict tr,
                                         float* __restrict ti) {
    const V8 sr = xr + yr, si = xi + yi, dr = xr - yr, di = xi - yi;
    const V8 c = Load8(t.cr + k), sn = -Load8(t.ci + k);
    Store8(tr + k, sr - (dr * sn + di * c));
    Store8(ti + k, si + (dr * c - di * sn));
}

// The whole inverse transform; with Add, window times the result is added to out instead of
// stored (overlap-add). The spectrum's arrays are overwritten.
template <bool Add, int FixedM = 0>
SIGKIT_AVX2 void InverseReal8(const Lanes8& t, float* __restrict re, float* __restrict im,
                              const float* window, float* __restrict out) {
    const int m = FixedM > 0 ? FixedM : t.m;
    float* __restrict tr = t.zr;
    float* __restrict ti = t.zi;
    // 2 Z[k] as in InverseUnscaled, with X[M - k]. The imaginary parts of bins 0 and M are taken
    // as 0 in the registers: a store to them here would hold up the loads of their blocks.
    V8 xi0 = Load8(im);
    xi0[0] = 0.0f;
    JoinBins8(t, 0, Load8(re), xi0, Mirror8(Load8(re + m - 8), V8{re[m]}), -Mirror8(Load8(im + m - 8), V8{}), tr, ti);
    for (int k = 8; k < m; k += 8)
        JoinBins8(t, k, Load8(re + k), Load8(im + k), Mirror8(Load8(re + m - k - 8), Load8(re + m - k)),
                  -Mirror8(Load8(im + m - k - 8), Load8(im + m - k)), tr, ti);
    LaneTransform8<false, false, FixedM / 8>(m / 8, t.twr, t.twi, t.lane, t.rev, ti, tr, nullptr,
                                             t.work, t.work + m / 8, im, re);
    for (int n = 0; n < m; n += 8) {
        const V8 a = Load8(re + n), b = Load8(im + n);
        const V8 lo = __builtin_shufflevector(a, b, 0, 8, 1, 9, 2, 10, 3, 11);
        const V8 hi = __builtin_shufflevector(a, b, 4, 12, 5, 13, 6, 14, 7, 15);
        if constexpr (Add) {
            Store8(out + 2 * n, Load8(out + 2 * n) + lo * Load8(window + 2 * n));
            Store8(out + 2 * n + 8, Load8(out + 2 * n + 8) + hi * Load8(window + 2 * n + 8));
        } else {
            Store8(out + 2 * n, lo);
            Store8(out + 2 * n + 8, hi);
        }
    }
}
#endif

}  // namespace

// The remaining stages of an M-point complex transform (forward sign) after FirstPass.
void RealFft::Stages(float* re, float* im) const {
    const int m = m_;
    const float* twr = twiddle_.data();
    const float* twi = twr + m;
    // After the first pass: three stages done when their count is odd, else two.
    int h = std::countr_zero(static_cast<unsigned>(m)) % 2 == 1 && m >= 8 ? 8 : 4;
    for (; 4 * h <= m; h *= 4)
        for (int j = 0; j < m; j += 4 * h)
            Radix4Pass(h, re + j, im + j, re + j + h, im + j + h, re + j + 2 * h, im + j + 2 * h, re + j + 3 * h,
                       im + j + 3 * h, twr + h, twi + h, twr + 2 * h, twi + 2 * h);
    for (; h < m; h *= 2)
        for (int j = 0; j < m; j += 2 * h) Radix2Pass(h, re + j, im + j, re + j + h, im + j + h, twr + h, twi + h);
}

std::unique_ptr<RealFft> RealFft::Create(int order, bool fourLanes) {
    if (order < 1 || order > kMaxOrder) return nullptr;
    try {
        return std::unique_ptr<RealFft>(new RealFft(order, fourLanes));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// A real transform of N points is a complex one of M = N / 2 points on the even samples as real
// parts and the odd ones as imaginary parts, split apart afterwards.
RealFft::RealFft(int order, [[maybe_unused]] bool fourLanes)
    : order_(order), n_(1 << order), m_(n_ / 2), scale_(static_cast<float>(1.0 / std::sqrt(double(n_)))) {
    const int m = m_;
    // Stage twiddles: entries h..2h-1 hold e^(-i pi k / h) for the stage of half size h.
    twiddle_.assign(static_cast<size_t>(2 * m), 0.0f);
    for (int h = 1; h < m; h *= 2)
        for (int k = 0; k < h; ++k) {
            const double a = -std::numbers::pi * k / h;
            twiddle_[static_cast<size_t>(h + k)] = static_cast<float>(std::cos(a));
            twiddle_[static_cast<size_t>(m + h + k)] = static_cast<float>(std::sin(a));
        }
    // e^(-2 pi i k / N) for k = 0..M, to split the halves apart.
    split_.assign(static_cast<size_t>(2 * (m + 1)), 0.0f);
    for (int k = 0; k <= m; ++k) {
        const double a = -2.0 * std::numbers::pi * k / n_;
        split_[static_cast<size_t>(k)] = static_cast<float>(std::cos(a));
        split_[static_cast<size_t>(m + 1 + k)] = static_cast<float>(std::sin(a));
    }
    reverse_.assign(static_cast<size_t>(m), 0);
    const int bits = order - 1;
    for (int i = 0; i < m; ++i) {
        int r = 0;
        for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
        reverse_[static_cast<size_t>(i)] = r;
    }
    work_.assign(static_cast<size_t>(6 * m + 2), 0.0f);
    interleaved_.assign(static_cast<size_t>(2 * m + 8), 0.0f);
    if (m < kLaneMin) frame_.assign(static_cast<size_t>(n_), 0.0f);
    if (m >= kLaneMin) {
        // W_M^(n2 k1) for lane n2 of element k1; the bit reversal of L = M / 4.
        const int l = m / 4;
        lane_.assign(static_cast<size_t>(2 * m), 0.0f);
        for (int k1 = 0; k1 < l; ++k1)
            for (int n2 = 0; n2 < 4; ++n2) {
                const double a = -2.0 * std::numbers::pi * n2 * k1 / m;
                lane_[static_cast<size_t>(4 * k1 + n2)] = static_cast<float>(std::cos(a));
                lane_[static_cast<size_t>(m + 4 * k1 + n2)] = static_cast<float>(std::sin(a));
            }
        laneReverse_.assign(static_cast<size_t>(l), 0);
        const int lbits = std::countr_zero(static_cast<unsigned>(l));
        for (int i = 0; i < l; ++i) {
            int r = 0;
            for (int b = 0; b < lbits; ++b) r |= ((i >> b) & 1) << (lbits - 1 - b);
            laneReverse_[static_cast<size_t>(i)] = r;
        }
        // Lane work (M floats each way), then the complex result with a point of wrap (M + 4 each).
        laneWork_.assign(static_cast<size_t>(m + 4), V4{});
    }
#if SIGKIT_EIGHT_LANES
    __builtin_cpu_init();  // in case a transform is made before the program's constructors ran
    if (!fourLanes && m >= kEightLaneMin && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
        const int l = m / 8;
        lane8_.assign(static_cast<size_t>(2 * m), 0.0f);
        for (int k1 = 0; k1 < l; ++k1)
            for (int n2 = 0; n2 < 8; ++n2) {
                const double a = -2.0 * std::numbers::pi * n2 * k1 / m;
                lane8_[static_cast<size_t>(8 * k1 + n2)] = static_cast<float>(std::cos(a));
                lane8_[static_cast<size_t>(m + 8 * k1 + n2)] = static_cast<float>(std::sin(a));
            }
        laneReverse8_.assign(static_cast<size_t>(l), 0);
        const int lbits = std::countr_zero(static_cast<unsigned>(l));
        for (int i = 0; i < l; ++i) {
            int r = 0;
            for (int b = 0; b < lbits; ++b) r |= ((i >> b) & 1) << (lbits - 1 - b);
            laneReverse8_[static_cast<size_t>(i)] = r;
        }
        // Lane work (M floats each way), then the complex result with room for a point of wrap.
        laneWork8_ = AllocFloats(static_cast<size_t>(4 * m + 16));
    }
#endif
}

RealFft::~RealFft() = default;

void RealFft::Forward(const float* in, float* spectrum) {
    ForwardUnscaled(in, spectrum);
    MulFloatC(spectrum, scale_, spectrum, n_ + 2);
}

void RealFft::Inverse(const float* spectrum, float* out) {
    // The unscaled inverse leaves its spectrum as it was; only the signature allows otherwise.
    InverseUnscaled(const_cast<float*>(spectrum), out);
    MulFloatC(out, scale_, out, n_);
}

// From 32 points on the lane transforms serve the interleaved calls too.
void RealFft::ForwardUnscaled(const float* in, float* spectrum) {
    const int m = m_;
    if (m < kLaneMin) return ForwardRadix(in, spectrum);
    float* re = interleaved_.data();
    float* im = re + m + 4;
    ForwardSplitUnscaled(in, re, im);
    for (int k = 0; k <= m; ++k) {
        spectrum[2 * k] = re[k];
        spectrum[2 * k + 1] = im[k];
    }
}

void RealFft::InverseUnscaled(float* spectrum, float* out) {
    const int m = m_;
    if (m < kLaneMin) return InverseRadix(spectrum, out);
    float* re = interleaved_.data();
    float* im = re + m + 4;
    for (int k = 0; k <= m; ++k) {
        re[k] = spectrum[2 * k];
        im[k] = spectrum[2 * k + 1];
    }
    InverseSplitUnscaled(re, im, out);
}

#if SIGKIT_EIGHT_LANES
#define SIGKIT_LANES8                                                                                     \
    Lanes8 {                                                                                              \
        m, twiddle_.data(), twiddle_.data() + m, lane8_.data(), laneReverse8_.data(), split_.data(),      \
            split_.data() + m + 1, reinterpret_cast<V8*>(laneWork8_.get()), laneWork8_.get() + 2 * m,     \
            laneWork8_.get() + 3 * m + 8                                                                  \
    }
#endif

namespace {

// Each bin's power from a split spectrum of m + 1 bins, and the largest (NaN never is).
SIGKIT_INLINE float PowerOf(int m, const float* __restrict re, const float* __restrict im, float* __restrict power) {
    float strongest = 0.0f;
    for (int k = 0; k <= m; ++k) {
        power[k] = re[k] * re[k] + im[k] * im[k];
        strongest = power[k] > strongest ? power[k] : strongest;
    }
    return strongest;
}

}  // namespace

template <bool Windowed>
SIGKIT_INLINE void RealFft::ForwardSplit(const float* in, const float* window, float* re, float* im) {
    const int m = m_;
    if (m < kLaneMin) {
        if constexpr (Windowed) {
            MulFloat(in, window, frame_.data(), n_);
            in = frame_.data();
        }
        float* spectrum = interleaved_.data();
        ForwardRadix(in, spectrum);
        for (int k = 0; k <= m; ++k) {
            re[k] = spectrum[2 * k];
            im[k] = spectrum[2 * k + 1];
        }
        return;
    }
#if SIGKIT_EIGHT_LANES
    // 256 points (the time-scale stage's frames) with the size fixed when compiling.
    if (laneWork8_ && m == 128) {
        ForwardReal8<Windowed, 128>(SIGKIT_LANES8, in, window, re, im);
        return;
    }
    if (laneWork8_) {
        ForwardReal8<Windowed>(SIGKIT_LANES8, in, window, re, im);
        return;
    }
#endif
    V4* wr = laneWork_.data();
    V4* wi = wr + m / 4;
    float* __restrict zr = reinterpret_cast<float*>(wi + m / 4);
    float* __restrict zi = zr + m + 4;
    LaneTransform<true, Windowed>(m / 4, twiddle_.data(), twiddle_.data() + m, lane_.data(), laneReverse_.data(), in,
                                  nullptr, window, wr, wi, zr, zi);
    zr[m] = zr[0];
    zi[m] = zi[0];
    // X[k] = E[k] + W^k O[k] as in ForwardUnscaled, four bins at a time, Z[M - k] read backwards.
    const float* __restrict cr = split_.data();
    const float* __restrict ci = cr + m + 1;
    const float nyquist = zr[0] - zi[0];
    for (int k = 0; k < m; k += 4) {
        const V4 ar = Load4(zr + k), ai = Load4(zi + k);
        const V4 br = Reverse4(Load4(zr + m - k - 3)), bi = -Reverse4(Load4(zi + m - k - 3));
        const V4 er = 0.5f * (ar + br), ei = 0.5f * (ai + bi);
        const V4 odr = 0.5f * (ai - bi), odi = 0.5f * (br - ar);
        const V4 c = Load4(cr + k), sn = Load4(ci + k);
        Store4(re + k, er + c * odr - sn * odi);
        Store4(im + k, ei + c * odi + sn * odr);
    }
    im[0] = 0.0f;
    re[m] = nyquist;
    im[m] = 0.0f;
}

template <bool Add>
SIGKIT_INLINE void RealFft::InverseSplit(float* re, float* im, const float* window, float* out) {
    const int m = m_;
    if (m < kLaneMin) {
        float* spectrum = interleaved_.data();
        for (int k = 0; k <= m; ++k) {
            spectrum[2 * k] = re[k];
            spectrum[2 * k + 1] = im[k];
        }
        if constexpr (Add) {
            InverseRadix(spectrum, frame_.data());
            for (int i = 0; i < n_; ++i) out[i] += frame_[static_cast<size_t>(i)] * window[i];
        } else {
            InverseRadix(spectrum, out);
        }
        return;
    }
#if SIGKIT_EIGHT_LANES
    if (laneWork8_ && m == 128) return InverseReal8<Add, 128>(SIGKIT_LANES8, re, im, window, out);
    if (laneWork8_) return InverseReal8<Add>(SIGKIT_LANES8, re, im, window, out);
#endif
    im[0] = 0.0f;
    im[m] = 0.0f;
    V4* wr = laneWork_.data();
    V4* wi = wr + m / 4;
    float* __restrict tr = reinterpret_cast<float*>(wi + m / 4);
    float* __restrict ti = tr + m + 4;
    // 2 Z[k] as in InverseUnscaled, four bins at a time, X[M - k] read backwards.
    const float* __restrict cr = split_.data();
    const float* __restrict ci = cr + m + 1;
    for (int k = 0; k < m; k += 4) {
        const V4 xr = Load4(re + k), xi = Load4(im + k);
        const V4 yr = Reverse4(Load4(re + m - k - 3)), yi = -Reverse4(Load4(im + m - k - 3));
        const V4 sr = xr + yr, si = xi + yi, dr = xr - yr, di = xi - yi;
        const V4 c = Load4(cr + k), sn = -Load4(ci + k);
        Store4(tr + k, sr - (dr * sn + di * c));
        Store4(ti + k, si + (dr * c - di * sn));
    }
    // The inverse is the forward transform with real and imaginary parts exchanged; the results
    // land in the spectrum's arrays, which the caller gave up.
    LaneTransform<false>(m / 4, twiddle_.data(), twiddle_.data() + m, lane_.data(), laneReverse_.data(), ti, tr,
                         nullptr, wr, wi, im, re);
    for (int n = 0; n < m; n += 4) {
        const V4 a = Load4(re + n), b = Load4(im + n);
        const V4 lo = __builtin_shufflevector(a, b, 0, 4, 1, 5), hi = __builtin_shufflevector(a, b, 2, 6, 3, 7);
        if constexpr (Add) {
            Store4(out + 2 * n, Load4(out + 2 * n) + lo * Load4(window + 2 * n));
            Store4(out + 2 * n + 4, Load4(out + 2 * n + 4) + hi * Load4(window + 2 * n + 4));
        } else {
            Store4(out + 2 * n, lo);
            Store4(out + 2 * n + 4, hi);
        }
    }
}

SIGKIT_WIDE_CLONES void RealFft::ForwardSplitUnscaled(const float* in, float* re, float* im) {
    ForwardSplit<false>(in, nullptr, re, im);
}

SIGKIT_WIDE_CLONES void RealFft::ForwardSplitWindowed(const float* in, const float* window, float* re, float* im) {
    ForwardSplit<true>(in, window, re, im);
}

SIGKIT_WIDE_CLONES float RealFft::ForwardSplitWindowedPower(const float* in, const float* window, float* re, float* im,
                                                            float* power) {
#if SIGKIT_EIGHT_LANES
    // The eight-lane transforms give the power on the way, while the bins are in registers.
    const int m = m_;
    if (laneWork8_ && m == 128) return ForwardReal8<true, 128, true>(SIGKIT_LANES8, in, window, re, im, power);
    if (laneWork8_) return ForwardReal8<true, 0, true>(SIGKIT_LANES8, in, window, re, im, power);
#endif
    ForwardSplit<true>(in, window, re, im);
    return PowerOf(m_, re, im, power);
}

SIGKIT_WIDE_CLONES void RealFft::InverseSplitUnscaled(float* re, float* im, float* out) {
    InverseSplit<false>(re, im, nullptr, out);
}

SIGKIT_WIDE_CLONES void RealFft::InverseSplitAdd(float* re, float* im, const float* window, float* acc) {
    InverseSplit<true>(re, im, window, acc);
}

void RealFft::ForwardRadix(const float* in, float* spectrum) {
    const int m = m_;
    float* __restrict zr = work_.data();
    float* __restrict zi = zr + m;
    FirstPass<2>(m, reverse_.data(), in, in + 1, zr, zi);
    Stages(zr, zi);
    // X[k] = E[k] + W^k O[k], with E and O the transforms of the even and odd samples:
    // E[k] = (Z[k] + conj Z[M-k]) / 2, O[k] = (Z[k] - conj Z[M-k]) / 2i.
    const float* __restrict wr = split_.data();
    const float* __restrict wi = wr + m + 1;
    float* __restrict X = spectrum;
    X[0] = zr[0] + zi[0];
    X[1] = 0.0f;
    X[2 * m] = zr[0] - zi[0];
    X[2 * m + 1] = 0.0f;
    for (int k = 1; k < m; ++k) {
        const float ar = zr[k], ai = zi[k], br = zr[m - k], bi = -zi[m - k];
        const float er = 0.5f * (ar + br), ei = 0.5f * (ai + bi);
        const float odr = 0.5f * (ai - bi), odi = -0.5f * (ar - br);
        X[2 * k] = er + wr[k] * odr - wi[k] * odi;
        X[2 * k + 1] = ei + wr[k] * odi + wi[k] * odr;
    }
}

void RealFft::InverseRadix(float* spectrum, float* out) {
    const int m = m_;
    const float* __restrict X = spectrum;
    float* __restrict tr = work_.data() + 2 * m;
    float* __restrict ti = tr + m;
    const float* __restrict wr = split_.data();
    const float* __restrict wi = wr + m + 1;
    // 2 Z[k] = (X[k] + conj X[M-k]) + i W^-k (X[k] - conj X[M-k]); the imaginary parts of bins 0
    // and M are taken as 0.
    tr[0] = X[0] + X[2 * m];
    ti[0] = X[0] - X[2 * m];
    JoinHalves(m, X, wr, wi, tr + 2 * m, tr + 3 * m + 1, tr, ti);
    // The inverse complex transform is the forward one with real and imaginary parts exchanged.
    float* __restrict zr = work_.data();
    float* __restrict zi = zr + m;
    FirstPass<1>(m, reverse_.data(), ti, tr, zi, zr);
    Stages(zi, zr);
    for (int i = 0; i < m; ++i) {
        out[2 * i] = zr[i];
        out[2 * i + 1] = zi[i];
    }
}

void RealFft::FreeFloats::operator()(float* p) const {
    std::free(p);
}

RealFft::FloatBuffer RealFft::AllocFloats(std::size_t count) {
    // 64-byte alignment: whole cache lines and any vector width.
    const std::size_t bytes = ((count * sizeof(float) + 63) / 64) * 64;
    FloatBuffer buffer(static_cast<float*>(std::aligned_alloc(64, bytes ? bytes : 64)));
    if (buffer) std::memset(buffer.get(), 0, bytes);
    return buffer;
}

}  // namespace sigkit
