#include "platform/sigkit.h"

#include <cmath>
#include <cstring>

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

}  // namespace sigkit
