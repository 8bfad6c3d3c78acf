#pragma once
// Signal-processing kit: the few vector operations the audio path needs, as plain loops that the
// compiler vectorises. Standard library only, so Qt-free code can use it.
// Scale factors follow the usual integer-scaling convention: a result is the value times
// 2^-scaleFactor (a positive factor divides, a negative one multiplies).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// A hot function marked with SIGKIT_WIDE_CLONES is built twice on x86-64 with GCC: for the baseline
// and for processors with AVX2 and FMA (x86-64-v3), chosen once when the program loads. The
// helpers it calls inline themselves into each copy when marked SIGKIT_INLINE. Elsewhere one
// baseline build.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define SIGKIT_WIDE_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#define SIGKIT_EIGHT_LANES 1
#else
#define SIGKIT_WIDE_CLONES
#define SIGKIT_EIGHT_LANES 0
#endif
#define SIGKIT_INLINE __attribute__((always_inline)) inline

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
// Our own: a complex transform of M = N/2 points. From 32 real points on, four lanes of M/4 points
// each run side by side in vector registers and a 4-point step across the lanes joins them,
// which leaves the bins in order with no reordering pass; below that, radix 4 on split arrays.
// Every table is made when the object is. Setting up costs microseconds, where a
// planning library spends milliseconds of every process start. One object serves one thread at a
// time; objects may be created and used on several threads.
class RealFft {
public:
    static constexpr int kMaxOrder = 13;

    // Null for an order outside 1..kMaxOrder or when memory runs out.
    // fourLanes keeps to the four-lane transforms where the processor could run eight (tests of
    // the path that processors without AVX2 take).
    static std::unique_ptr<RealFft> Create(int order, bool fourLanes = false);
    ~RealFft();
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    int Order() const { return order_; }
    int Size() const { return n_; }
    int Bins() const { return n_ / 2 + 1; }

    // in: N floats; spectrum: N + 2 floats.
    void Forward(const float* in, float* spectrum);
    // spectrum: N + 2 floats (the imaginary parts of bins 0 and N/2 are ignored); out: N floats.
    void Inverse(const float* spectrum, float* out);

    // The same transforms without the 1/sqrt(N) scaling, for callers that fold it into a window
    // of their own; a round trip gives N times the input. The inverse may overwrite its spectrum.
    void ForwardUnscaled(const float* in, float* spectrum);
    void InverseUnscaled(float* spectrum, float* out);

    // The unscaled transforms on split spectra: re and im hold bins 0 to N/2 (N/2 + 1 floats
    // each). The inverse takes the imaginary parts of bins 0 and N/2 as 0 and overwrites both
    // arrays.
    void ForwardSplitUnscaled(const float* in, float* re, float* im);
    void InverseSplitUnscaled(float* re, float* im, float* out);
    // The same with a window folded in, for the frames of an overlap-add: the forward transform
    // takes in[n] * window[n]; the inverse adds window[n] times its result to acc[n].
    void ForwardSplitWindowed(const float* in, const float* window, float* re, float* im);
    // The windowed forward transform that also writes each bin's power re^2 + im^2 (bins 0 to
    // N/2) and returns the largest.
    float ForwardSplitWindowedPower(const float* in, const float* window, float* re, float* im, float* power);
    void InverseSplitAdd(float* re, float* im, const float* window, float* acc);

    // Zeroed floats aligned for vector loads (64 bytes); null when memory runs out.
    struct FreeFloats {
        void operator()(float* p) const;
    };
    using FloatBuffer = std::unique_ptr<float[], FreeFloats>;
    static FloatBuffer AllocFloats(std::size_t count);

private:
    RealFft(int order, bool fourLanes);
    void Stages(float* re, float* im) const;
    template <bool Windowed>
    void ForwardSplit(const float* in, const float* window, float* re, float* im);
    template <bool Add>
    void InverseSplit(float* re, float* im, const float* window, float* out);
    // Radix 4 on split arrays, for transforms of fewer than 32 points.
    void ForwardRadix(const float* in, float* spectrum);
    void InverseRadix(float* spectrum, float* out);

    int order_;
    int n_;
    int m_;  // N / 2
    float scale_;
    std::vector<float> twiddle_;  // stage twiddles: M cosines, then M sines
    std::vector<float> split_;    // e^(-2 pi i k / N), k = 0..M: M + 1 cosines, then M + 1 sines
    std::vector<int> reverse_;    // bit reversal of M
    std::vector<float> work_;     // 6 M + 2 floats
    // From 16 complex points on: four lanes of M / 4 points side by side (see the source).
    static constexpr int kLaneMin = 16;
    using Lanes = float __attribute__((vector_size(16)));
    std::vector<float> lane_;      // W_M^(n2 k1): M cosines, then M sines
    std::vector<int> laneReverse_;  // bit reversal of M / 4
    std::vector<Lanes> laneWork_;
    std::vector<float> interleaved_;  // a spectrum in the other layout: 2 M + 8 floats
    std::vector<float> frame_;        // below 32 points: a windowed frame or a result to add
    // From 128 points on, on processors with AVX2 and FMA: eight lanes of M / 8 points. The work
    // buffer (lane work, then the complex result) is set only when they are used.
    static constexpr int kEightLaneMin = 64;
    std::vector<float> lane8_;
    std::vector<int> laneReverse8_;
    FloatBuffer laneWork8_;
};

}  // namespace sigkit
