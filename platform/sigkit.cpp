#include "platform/sigkit.h"

#include <cmath>
#include <cstring>
#include <new>
#include <numbers>

namespace sigkit {

void ConvertInt16ToFloat(const int16_t* src, float* dst, int64_t n, int scaleFactor) {
    const float scale = std::ldexp(1.0f, -scaleFactor);
    for (int64_t i = 0; i < n; ++i) dst[i] = static_cast<float>(src[i]) * scale;
}

void ConvertFloatToInt16(const float* src, int16_t* dst, int64_t n, int scaleFactor, Round mode) {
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

std::unique_ptr<RealFft> RealFft::Create(int order) {
    if (order < 1 || order > kMaxOrder) return nullptr;
    try {
        return std::unique_ptr<RealFft>(new RealFft(order));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

RealFft::RealFft(int order) : order_(order), n_(1 << order), m_(n_ / 2) {
    const int bits = order - 1;
    bitrev_.resize(static_cast<size_t>(m_));
    for (int i = 0; i < m_; ++i) {
        int r = 0;
        for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
        bitrev_[static_cast<size_t>(i)] = r;
    }
    // Twiddles in double, so the large transforms keep single-precision accuracy.
    twRe_.resize(static_cast<size_t>(m_ > 1 ? m_ - 1 : 1));
    twIm_.resize(twRe_.size());
    for (int h = 1; h < m_; h *= 2)
        for (int j = 0; j < h; ++j) {
            const double a = -std::numbers::pi * j / h;
            twRe_[static_cast<size_t>(h - 1 + j)] = static_cast<float>(std::cos(a));
            twIm_[static_cast<size_t>(h - 1 + j)] = static_cast<float>(std::sin(a));
        }
    splitRe_.resize(static_cast<size_t>(m_ + 1));
    splitIm_.resize(static_cast<size_t>(m_ + 1));
    for (int k = 0; k <= m_; ++k) {
        const double a = -2.0 * std::numbers::pi * k / n_;
        splitRe_[static_cast<size_t>(k)] = static_cast<float>(std::cos(a));
        splitIm_[static_cast<size_t>(k)] = static_cast<float>(std::sin(a));
    }
    re_.resize(static_cast<size_t>(m_));
    im_.resize(static_cast<size_t>(m_));
}

// Radix-2 decimation in time over bit-reversed input. The inner loops run over contiguous
// twiddles and separate real and imaginary arrays so that they vectorise.
void RealFft::Complex(float* re, float* im) const {
    const int m = m_;
    if (m >= 2)
        for (int g = 0; g < m; g += 2) {
            const float ar = re[g], ai = im[g], br = re[g + 1], bi = im[g + 1];
            re[g] = ar + br, im[g] = ai + bi;
            re[g + 1] = ar - br, im[g + 1] = ai - bi;
        }
    if (m >= 4)
        for (int g = 0; g < m; g += 4) {
            // Twiddles 1 and -i.
            float ar = re[g], ai = im[g], br = re[g + 2], bi = im[g + 2];
            re[g] = ar + br, im[g] = ai + bi;
            re[g + 2] = ar - br, im[g + 2] = ai - bi;
            ar = re[g + 1], ai = im[g + 1], br = im[g + 3], bi = -re[g + 3];
            re[g + 1] = ar + br, im[g + 1] = ai + bi;
            re[g + 3] = ar - br, im[g + 3] = ai - bi;
        }
    for (int h = 4; h < m; h *= 2) {
        const float* __restrict wr = twRe_.data() + h - 1;
        const float* __restrict wi = twIm_.data() + h - 1;
        for (int g = 0; g < m; g += 2 * h) {
            float* __restrict r0 = re + g;
            float* __restrict i0 = im + g;
            float* __restrict r1 = re + g + h;
            float* __restrict i1 = im + g + h;
            for (int j = 0; j < h; ++j) {
                const float tr = wr[j] * r1[j] - wi[j] * i1[j];
                const float ti = wr[j] * i1[j] + wi[j] * r1[j];
                r1[j] = r0[j] - tr, i1[j] = i0[j] - ti;
                r0[j] += tr, i0[j] += ti;
            }
        }
    }
}

void RealFft::Forward(const float* in, float* spectrum) {
    const int m = m_;
    float* re = re_.data();
    float* im = im_.data();
    for (int j = 0; j < m; ++j) {
        const int src = 2 * bitrev_[static_cast<size_t>(j)];
        re[j] = in[src], im[j] = in[src + 1];
    }
    Complex(re, im);
    const float scale = static_cast<float>(1.0 / std::sqrt(static_cast<double>(n_)));
    const float half = 0.5f * scale;
    for (int k = 0; k <= m; ++k) {
        const int a = k == m ? 0 : k, b = k == 0 ? 0 : m - k;
        const float ar = re[a], ai = im[a], br = re[b], bi = im[b];
        // Even and odd halves of the packed transform: E = (Z[k] + Z*[M-k]) / 2,
        // O = (Z[k] - Z*[M-k]) / 2i; X[k] = E + W^k O.
        const float er = ar + br, ei = ai - bi;
        const float or_ = ai + bi, oi = br - ar;
        const float wr = splitRe_[static_cast<size_t>(k)], wi = splitIm_[static_cast<size_t>(k)];
        spectrum[2 * k] = half * (er + wr * or_ - wi * oi);
        spectrum[2 * k + 1] = half * (ei + wr * oi + wi * or_);
    }
    spectrum[1] = 0.0f;
    spectrum[2 * m + 1] = 0.0f;
}

void RealFft::Inverse(const float* spectrum, float* out) {
    const int m = m_;
    float* re = re_.data();
    float* im = im_.data();
    for (int k = 0; k < m; ++k) {
        const float ar = spectrum[2 * k], ai = k == 0 ? 0.0f : spectrum[2 * k + 1];
        const float br = spectrum[2 * (m - k)], bi = k == 0 ? 0.0f : spectrum[2 * (m - k) + 1];
        // Z[k] = (X[k] + X*[M-k]) + i (X[k] - X*[M-k]) e^{+2 pi i k / N}.
        const float er = ar + br, ei = ai - bi;
        const float dr = ar - br, di = ai + bi;
        const float wr = splitRe_[static_cast<size_t>(k)], wi = -splitIm_[static_cast<size_t>(k)];
        const float or_ = dr * wr - di * wi, oi = dr * wi + di * wr;
        const int j = bitrev_[static_cast<size_t>(k)];
        re[j] = er - oi, im[j] = ei + or_;
    }
    // The inverse transform is the forward one with real and imaginary parts exchanged.
    Complex(im, re);
    const float scale = static_cast<float>(1.0 / std::sqrt(static_cast<double>(n_)));
    for (int j = 0; j < m; ++j) out[2 * j] = re[j] * scale, out[2 * j + 1] = im[j] * scale;
}

}  // namespace sigkit
