#pragma once
// Helpers that measure a stage the way a bench would: a sine in, the level out.

#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <vector>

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

}  // namespace dsptest
