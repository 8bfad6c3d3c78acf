#pragma once
// Signal-processing kit: the few vector operations the audio path needs, as plain loops that the
// compiler vectorises. Standard library only, so Qt-free code can use it.
// Scale factors follow the usual integer-scaling convention: a result is the value times
// 2^-scaleFactor (a positive factor divides, a negative one multiplies).

#include <cstdint>

namespace sigkit {

enum class Round { Zero, Near };

// dst[i] = src[i] * 2^-scaleFactor.
void ConvertInt16ToFloat(const int16_t* src, float* dst, int64_t n, int scaleFactor);

// dst[i] = round(src[i] * 2^-scaleFactor), saturated to -32768..32767. Round::Near rounds halves to
// even. NaN becomes 0.
void ConvertFloatToInt16(const float* src, int16_t* dst, int64_t n, int scaleFactor, Round mode);

void CopyFloat(const float* src, float* dst, int64_t n);
void SetFloat(float value, float* dst, int64_t n);
void ZeroFloat(float* dst, int64_t n);
// dst[i] = a[i] * b[i].
void MulFloat(const float* a, const float* b, float* dst, int64_t n);
// dst[i] = src[i] * value; src and dst may be the same buffer.
void MulFloatC(const float* src, float value, float* dst, int64_t n);

}  // namespace sigkit
