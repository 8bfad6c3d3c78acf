/*
 * Runs interleaved samples through a chain of second-order sections and keeps each channel's
 * history between blocks. ProcessAll gives the four-section mono and stereo cases to RunCascade,
 * whose sizes are fixed at compile time, and the rest to Process, one channel at a time. The two
 * loops share their arithmetic, so a change to one belongs in the other as well. Input and output
 * may be the same buffer, since each sample is read before its place is written.
 */
#include "dsp/iir_filter2.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "dsp/dsp_random.h"

CIirFilter2::CIirFilter2(const float (*rows)[5], int sections)
    : coeffCount_(5 * sections), stateLength_(2 * sections + 2), sections_(sections) {
    coeffs_.reserve(static_cast<std::size_t>(coeffCount_));
    for (int k = 0; k < sections; ++k)
        for (int j = 0; j < 5; ++j) coeffs_.push_back(rows[k][j]);
    for (auto& s : state_) s.assign(static_cast<std::size_t>(stateLength_), 0.0f);
}

namespace {

// History in locals whose address never escapes (kept in registers, never reloaded after a
// store to the output), and the channels' recursions overlapping. Same arithmetic as Process.
template <int S, int C>
void RunCascade(const float* cf, std::vector<float>* state, const float* in, float* out,
                int64_t frames, DspRandom& rnd) {
    constexpr int kLast = 2 * S;
    // Four sections need 10 floats per channel. The copy must go back to state at the end, or the
    // next block would start from old history.
    float s[C][kLast + 2];
    for (int c = 0; c < C; ++c)
        for (int j = 0; j < kLast + 2; ++j) s[c][j] = state[c][static_cast<std::size_t>(j)];
    for (int64_t f = 0; f < frames; ++f) {
        for (int c = 0; c < C; ++c) {
            float x = in[f * C + c];
            // A draw of 0 adds +1e-20 and 32767 adds -1e-20. Only such quiet samples draw, so how
            // far the shared generator advances depends on the input.
            if (std::fabs(x) < 1e-20f)
                x += (static_cast<float>(rnd.Next()) / 32767.0f * 2.0f - 1.0f) * -1e-20f;
            float y1 = 0.0f;
            const float* k = cf;
            for (int j = 0; j < kLast; j += 2, k += 5) {
                const float x2 = s[c][j], x1 = s[c][j + 1];
                y1 = s[c][j + 3];
                const float y2 = s[c][j + 2];
                // A section stores only its input history; its output history is shifted by the
                // next section, so y1 and y2 are read before that happens. The last section has no
                // successor, hence the two stores after the loop.
                s[c][j] = x1;
                s[c][j + 1] = x;
                float h = k[0] * x2;
                h += k[1] * x1;
                h += k[2] * x;
                h += k[3] * y2;
                h += k[4] * y1;
                x = 2.0f * h;
            }
            s[c][kLast] = y1;
            s[c][kLast + 1] = x;
            // Only the output is clipped; the history keeps the unclipped value, so the recursion
            // stays linear.
            out[f * C + c] = x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x);
        }
    }
    for (int c = 0; c < C; ++c)
        for (int j = 0; j < kLast + 2; ++j) state[c][static_cast<std::size_t>(j)] = s[c][j];
}

}  // namespace

void CIirFilter2::ProcessAll(const float* in, float* out, int frames, int channels,
                             DspRandom& rnd) {
    // The high-pass cascade has four sections; other lengths take the general loop.
    if (sections_ == 4 && channels == 1)
        return RunCascade<4, 1>(coeffs_.data(), state_, in, out, frames, rnd);
    if (sections_ == 4 && channels == 2)
        return RunCascade<4, 2>(coeffs_.data(), state_, in, out, frames, rnd);
    // Channel 0 is filtered to the end of the block, with all its draws from rnd, before channel 1
    // starts.
    for (int c = 0; c < channels; ++c) Process(in, out, frames, channels, c, rnd);
}

void CIirFilter2::Process(const float* in, float* out, int frames, int channels, int channel,
                          DspRandom& rnd) {
    float* s = state_[channel].data();
    const float* cf = coeffs_.data();
    // Widened before the multiplication, so a long block cannot overflow int.
    const int64_t n = static_cast<int64_t>(frames) * channels;
    const int last = 2 * sections_;
    for (int64_t i = channel; i < n; i += channels) {
        float x = in[i];
        if (std::fabs(x) < 1e-20f)
            x += (static_cast<float>(rnd.Next()) / 32767.0f * 2.0f - 1.0f) * -1e-20f;
        float y1 = 0.0f;
        const float* c = cf;
        for (int j = 0; j < last; j += 2, c += 5) {
            const float x2 = s[j], x1 = s[j + 1];
            y1 = s[j + 3];
            const float y2 = s[j + 2];
            s[j] = x1;
            s[j + 1] = x;
            float h = c[0] * x2;
            h += c[1] * x1;
            h += c[2] * x;
            h += c[3] * y2;
            h += c[4] * y1;
            x = 2.0f * h;
        }
        s[last] = y1;
        s[last + 1] = x;
        out[i] = x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x);
    }
}
