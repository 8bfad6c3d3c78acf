#include "platform/sigkit.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <numbers>

#include <fftw3.h>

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

namespace {
// Making and destroying plans is not thread-safe in the library; running them is.
std::mutex& PlannerLock() {
    static std::mutex lock;
    return lock;
}
}  // namespace

std::unique_ptr<RealFft> RealFft::Create(int order) {
    if (order < 1 || order > kMaxOrder) return nullptr;
    std::unique_ptr<RealFft> fft(new (std::nothrow) RealFft(order));
    if (!fft || !fft->forward_ || !fft->inverse_) return nullptr;
    return fft;
}

RealFft::RealFft(int order)
    : order_(order), n_(1 << order), scale_(static_cast<float>(1.0 / std::sqrt(double(1 << order)))) {
    std::lock_guard<std::mutex> guard(PlannerLock());
    real_ = fftwf_alloc_real(static_cast<size_t>(n_));
    complex_ = reinterpret_cast<float*>(fftwf_alloc_complex(static_cast<size_t>(n_ / 2 + 1)));
    if (!real_ || !complex_) return;
    auto* c = reinterpret_cast<fftwf_complex*>(complex_);
    // Estimated plans: measuring takes seconds per size, and a reset must stay quick.
    forward_ = fftwf_plan_dft_r2c_1d(n_, real_, c, FFTW_ESTIMATE);
    inverse_ = fftwf_plan_dft_c2r_1d(n_, c, real_, FFTW_ESTIMATE);
}

RealFft::~RealFft() {
    std::lock_guard<std::mutex> guard(PlannerLock());
    if (forward_) fftwf_destroy_plan(static_cast<fftwf_plan>(forward_));
    if (inverse_) fftwf_destroy_plan(static_cast<fftwf_plan>(inverse_));
    fftwf_free(real_);
    fftwf_free(complex_);
}

void RealFft::Forward(const float* in, float* spectrum) {
    std::memcpy(real_, in, static_cast<size_t>(n_) * sizeof(float));
    fftwf_execute(static_cast<fftwf_plan>(forward_));
    const int count = n_ + 2;
    for (int i = 0; i < count; ++i) spectrum[i] = complex_[i] * scale_;
    spectrum[1] = 0.0f;
    spectrum[n_ + 1] = 0.0f;
}

void RealFft::Inverse(const float* spectrum, float* out) {
    // The plan overwrites its input, so it always runs on this object's own copy.
    std::memcpy(complex_, spectrum, static_cast<size_t>(n_ + 2) * sizeof(float));
    complex_[1] = 0.0f;
    complex_[n_ + 1] = 0.0f;
    fftwf_execute(static_cast<fftwf_plan>(inverse_));
    for (int i = 0; i < n_; ++i) out[i] = real_[i] * scale_;
}

void RealFft::ForwardUnscaled(const float* in, float* spectrum) {
    auto plan = static_cast<fftwf_plan>(forward_);
    auto* c = reinterpret_cast<fftwf_complex*>(spectrum);
    if (fftwf_alignment_of(const_cast<float*>(in)) == fftwf_alignment_of(real_) &&
        fftwf_alignment_of(spectrum) == fftwf_alignment_of(complex_)) {
        // The forward plan keeps its input (the library's default for real-to-complex).
        fftwf_execute_dft_r2c(plan, const_cast<float*>(in), c);
    } else {
        std::memcpy(real_, in, static_cast<size_t>(n_) * sizeof(float));
        fftwf_execute(plan);
        std::memcpy(spectrum, complex_, static_cast<size_t>(n_ + 2) * sizeof(float));
    }
    spectrum[1] = 0.0f;
    spectrum[n_ + 1] = 0.0f;
}

void RealFft::InverseUnscaled(float* spectrum, float* out) {
    spectrum[1] = 0.0f;
    spectrum[n_ + 1] = 0.0f;
    auto plan = static_cast<fftwf_plan>(inverse_);
    auto* c = reinterpret_cast<fftwf_complex*>(spectrum);
    if (fftwf_alignment_of(spectrum) == fftwf_alignment_of(complex_) &&
        fftwf_alignment_of(out) == fftwf_alignment_of(real_)) {
        fftwf_execute_dft_c2r(plan, c, out);
    } else {
        std::memcpy(complex_, spectrum, static_cast<size_t>(n_ + 2) * sizeof(float));
        fftwf_execute(plan);
        std::memcpy(out, real_, static_cast<size_t>(n_) * sizeof(float));
    }
}

void RealFft::FreeFloats::operator()(float* p) const {
    fftwf_free(p);
}

RealFft::FloatBuffer RealFft::AllocFloats(std::size_t count) {
    FloatBuffer buffer(fftwf_alloc_real(count));
    if (buffer) std::memset(buffer.get(), 0, count * sizeof(float));
    return buffer;
}

}  // namespace sigkit
