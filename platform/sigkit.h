#pragma once
// Signal-processing kit: the few vector operations the audio path needs, as plain loops that the
// compiler vectorises. Standard library only, so Qt-free code can use it.
// Scale factors follow the usual integer-scaling convention: a result is the value times
// 2^-scaleFactor (a positive factor divides, a negative one multiplies).

#include <cstdint>
#include <memory>
#include <vector>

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

// dst[i] *= 0.5 * (1 - cos(2 pi i / (n - 1))): the symmetric Hann window, 0 at both ends.
void WindowHann(float* dst, int n);

// Complex values are (re, im) float pairs.
// mag[k] = |z[k]|.
void Magnitude(const float* complexValues, float* mag, int count);
// phase[k] = arg z[k] in -pi..pi, 0 for z = 0.
void Phase(const float* complexValues, float* phase, int count);

// Real FFT of N = 2^order points, scaled by 1/sqrt(N) in both directions, so a forward and an
// inverse transform give the input back. The spectrum is N/2 + 1 complex values (N + 2 floats):
// bin 0 to the Nyquist bin, whose imaginary parts are 0.
// One object holds its tables and its work buffer; it serves one thread at a time.
class RealFft {
public:
    static constexpr int kMaxOrder = 13;

    // Null for an order outside 1..kMaxOrder or when memory runs out.
    static std::unique_ptr<RealFft> Create(int order);

    int Order() const { return order_; }
    int Size() const { return n_; }
    int Bins() const { return n_ / 2 + 1; }

    // in: N floats; spectrum: N + 2 floats.
    void Forward(const float* in, float* spectrum);
    // spectrum: N + 2 floats (the imaginary parts of bins 0 and N/2 are ignored); out: N floats.
    void Inverse(const float* spectrum, float* out);

private:
    explicit RealFft(int order);
    // Unscaled forward complex transform of m_ points held as separate real and imaginary arrays.
    void Complex(float* re, float* im) const;

    int order_;
    int n_;
    int m_;  // complex points: N / 2
    std::vector<int> bitrev_;
    std::vector<float> twRe_, twIm_;      // per stage, stage of half size h at offset h - 1
    std::vector<float> splitRe_, splitIm_;  // e^{-2 pi i k / N}, k < N / 4 + 1, for the real split
    std::vector<float> re_, im_;          // work buffer
};

}  // namespace sigkit
