#pragma once
// Wideband (16 kHz) sub-band ADPCM decoder, 64/56/48 kbit/s, bit-exact fixed point.
// One state per stream: G722InitDecoder, then G722DecodeBlock as often as needed, then
// G722CloseDecoder. A closed or never initialised state decodes nothing.
#include <cstdint>

namespace talvo {

// One sub-band's ADPCM decoder: scale factor, pole/zero predictor and their histories.
struct G722BandState {
    std::int16_t s = 0;      // predicted signal
    std::int16_t sz = 0;     // zero-section prediction
    std::int16_t nb = 0;     // log scale factor
    std::int16_t det = 0;    // scale factor
    std::int16_t r[3] = {};  // reconstructed signal, r[1], r[2] delayed
    std::int16_t p[3] = {};  // partial reconstruction, p[1], p[2] delayed
    std::int16_t a[3] = {};  // pole coefficients a[1], a[2]
    std::int16_t d[7] = {};  // quantised difference, d[1]..d[6] delayed
    std::int16_t b[7] = {};  // zero coefficients b[1]..b[6]
};

struct G722DecoderState {
    G722BandState low;
    G722BandState high;
    std::int16_t qmf[24] = {};  // receive QMF delay line, newest pair first
    bool qmfStarted = false;    // cleared by init: the first decode zeroes the delay line
    bool open = false;
};

// Lower-band code width per byte: mode 1 = 6 bits (64 kbit/s), 2 = 5 bits (56 kbit/s),
// 3 = 4 bits (48 kbit/s); any other value decodes as mode 1.
inline constexpr int kG722Mode64k = 1;

void G722InitDecoder(G722DecoderState* state);

// Decodes count bytes (bits 0-5 lower band, bits 6-7 upper band) into 2 x count samples at
// 16 kHz. Returns the number of samples written; 0 for a closed state or no input.
std::int64_t G722DecodeBlock(const std::uint8_t* bytes, std::int16_t* output, int mode,
                             std::int64_t count, G722DecoderState* state);

// The same with the portable scalar arithmetic throughout (the tests hold the two together).
std::int64_t G722DecodeBlockPlain(const std::uint8_t* bytes, std::int16_t* output, int mode,
                                  std::int64_t count, G722DecoderState* state);

void G722CloseDecoder(G722DecoderState* state);

}  // namespace talvo
