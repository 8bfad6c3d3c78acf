#pragma once
// Helpers that measure a stage the way a bench would: a sine in, the level out.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "platform/sigkit.h"

namespace dsptest {

// Interleaved sine on every channel (channel c gets phase offset c * 0.3 rad).
inline std::vector<float> Sine(double freq, double rate, int64_t frames, double amp = 0.5,
                               int channels = 1) {
    std::vector<float> v(static_cast<size_t>(frames * channels));
    for (int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            v[static_cast<size_t>(i * channels + c)] = static_cast<float>(
                amp * std::sin(2 * std::numbers::pi * freq * i / rate + 0.3 * c));
    return v;
}

inline double Rms(const float* x, int64_t n, int stride = 1) {
    double s = 0;
    int64_t count = 0;
    for (int64_t i = 0; i < n; i += stride, ++count) s += double(x[i]) * x[i];
    return count ? std::sqrt(s / count) : 0.0;
}

inline double Db(double ratio) {
    return 20.0 * std::log10(ratio);
}

// A block stage: (in, out, frames, channels).
using BlockFn = std::function<void(const float*, float*, int, int)>;

// Runs a mono sine through fn in blocks of 257 frames (an odd size, so block edges move) and
// returns the gain in dB over the last quarter of `seconds`.
inline double GainDb(const BlockFn& fn, double freq, double rate, double seconds = 2.0,
                     double amp = 0.5) {
    const int64_t n = static_cast<int64_t>(seconds * rate);
    auto in = Sine(freq, rate, n, amp);
    std::vector<float> out(in.size());
    for (int64_t i = 0; i < n; i += 257) {
        const int len = static_cast<int>(std::min<int64_t>(257, n - i));
        fn(in.data() + i, out.data() + i, len, 1);
    }
    const int64_t tail = n / 4;
    return Db(Rms(out.data() + n - tail, tail) / Rms(in.data() + n - tail, tail));
}

// Frequency of the strongest component of x[0..8191]: Hann window, 8192-point transform, and a
// parabola through the log magnitudes around the peak.
inline double PeakFrequency(const float* x, double rate) {
    constexpr int kOrder = 13, kN = 1 << kOrder;
    auto fft = sigkit::RealFft::Create(kOrder);
    std::vector<float> frame(x, x + kN), spectrum(kN + 2), mag(kN / 2 + 1);
    sigkit::WindowHann(frame.data(), kN);
    fft->Forward(frame.data(), spectrum.data());
    sigkit::Magnitude(spectrum.data(), mag.data(), kN / 2 + 1);
    int k = 1;
    for (int i = 1; i < kN / 2; ++i)
        if (mag[i] > mag[k]) k = i;
    const double a = std::log(mag[k - 1] + 1e-30), b = std::log(mag[k] + 1e-30),
                 c = std::log(mag[k + 1] + 1e-30);
    const double d = a - 2 * b + c != 0 ? 0.5 * (a - c) / (a - 2 * b + c) : 0.0;
    return (k + d) * rate / kN;
}

// Fundamental of a voiced stretch by normalised autocorrelation, searched over 40..400 Hz.
inline double Fundamental(const float* x, int64_t n, double rate) {
    const int minLag = static_cast<int>(rate / 400), maxLag = static_cast<int>(rate / 40);
    std::vector<double> r(static_cast<size_t>(maxLag + 2), 0.0);
    for (int lag = minLag - 1; lag <= maxLag + 1; ++lag) {
        double s = 0, e0 = 0, e1 = 0;
        for (int64_t i = 0; i + lag < n; ++i) {
            s += double(x[i]) * x[i + lag];
            e0 += double(x[i]) * x[i];
            e1 += double(x[i + lag]) * x[i + lag];
        }
        r[static_cast<size_t>(lag)] = s / std::sqrt(e0 * e1 + 1e-30);
    }
    int best = minLag;
    for (int lag = minLag; lag <= maxLag; ++lag)
        if (r[static_cast<size_t>(lag)] > r[static_cast<size_t>(best)]) best = lag;
    const double a = r[static_cast<size_t>(best - 1)], b = r[static_cast<size_t>(best)],
                 c = r[static_cast<size_t>(best + 1)];
    const double d = a - 2 * b + c != 0 ? 0.5 * (a - c) / (a - 2 * b + c) : 0.0;
    return rate / (best + d);
}

// A committed fixture of raw 16-bit mono samples, as floats (empty when missing).
inline std::vector<float> LoadS16(const std::string& name) {
    std::ifstream f(std::string(TALVO_FIXTURES) + "/" + name, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<float> out(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        const auto lo = static_cast<uint8_t>(bytes[2 * i]), hi = static_cast<uint8_t>(bytes[2 * i + 1]);
        out[i] = static_cast<int16_t>(lo | (hi << 8)) / 32768.0f;
    }
    return out;
}

}  // namespace dsptest
