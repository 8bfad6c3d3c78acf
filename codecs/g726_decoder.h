#pragma once
// Narrowband (8 kHz) 32 kbit/s ADPCM decoder in plain integer arithmetic, without the tone and
// transition detectors. One state per stream: G726InitState, G726Decode or G726DecodeBlock,
// G726CloseState. A closed or never initialised state decodes silence without changing.
#include <cstdint>

namespace talvo {

struct G726DecoderState {
    std::int32_t yl = 0;      // slow (locked) step-size multiplier
    std::int16_t yu = 0;      // fast (unlocked) step-size multiplier
    std::int16_t dms = 0;     // short-term average of F(I)
    std::int16_t dml = 0;     // long-term average of F(I)
    std::int16_t ap = 0;      // speed control
    std::int16_t a[2] = {};   // pole coefficients
    std::int16_t b[6] = {};   // zero coefficients
    std::int16_t pk[2] = {};  // signs of the last two partial reconstructions
    std::int16_t dq[6] = {};  // last six quantised differences, floating form
    std::int16_t sr[2] = {};  // last two reconstructed signals, floating form
    // The units' recordings are decoded without the tone and transition detectors, so they are
    // off by default; streams from encoders that run them decode exactly only with them on.
    bool detectors = false;
    std::int16_t td = 0;  // tone seen (detectors on only)
    bool open = false;
};

// Resets to the initial state; the detectors are off unless withDetectors is true.
void G726InitState(G726DecoderState* state, bool withDetectors = false);

// Decodes the low 4 bits of code into one 16-bit sample.
std::int16_t G726Decode(int code, G726DecoderState* state);

// Decodes count bytes, low nibble first, into 2 x count samples. Returns the samples written;
// 0 for a closed state or no input.
std::int64_t G726DecodeBlock(const std::uint8_t* bytes, std::int16_t* output, std::int64_t count,
                             G726DecoderState* state);

void G726CloseState(G726DecoderState* state);

}  // namespace talvo
