#include "codecs/g722_decoder.h"

#include <algorithm>
#include <cstring>

#include "codecs/basic_op.h"
#include "codecs/g722_tables.h"

namespace talvo {

using namespace fixed::g722;
using fixed::Word16;
using fixed::Word32;

namespace {

inline Word16 limit14(Word16 x) {
    if (x > 16383) return 16383;
    if (x < -16384) return -16384;
    return x;
}

inline bool negative(Word16 x) {
    return x < 0;
}

void resetBand(G722BandState& b, Word16 det) {
    b = G722BandState{};
    b.det = det;
}

// Pole and zero predictor adaptation of one band with the quantised difference d; leaves the
// prediction s and zero-section prediction sz ready for the next code.
inline void adaptPredictor(G722BandState& b, Word16 d) {
    const Word16 r0 = add(b.s, d);
    const Word16 p0 = add(b.sz, d);

    const bool sg0 = negative(p0);
    const bool sg1 = negative(b.p[1]);
    const bool sg2 = negative(b.p[2]);

    // Second pole coefficient.
    Word16 wd1 = shl(b.a[1], 2);
    Word16 wd2 = sg0 == sg1 ? negate(wd1) : wd1;
    wd2 = shr(wd2, 7);
    const Word16 wd3 = sg0 == sg2 ? 128 : -128;
    Word16 apl2 = add(add(wd2, wd3), mult(b.a[2], 32512));
    if (apl2 > 12288) apl2 = 12288;
    if (apl2 < -12288) apl2 = -12288;

    // First pole coefficient, bounded by the second.
    Word16 apl1 = add(sg0 == sg1 ? Word16{192} : Word16{-192}, mult(b.a[1], 32640));
    const Word16 bound = sub(15360, apl2);
    if (apl1 > bound) apl1 = bound;
    if (apl1 < -bound) apl1 = static_cast<Word16>(-bound);

    // Zero coefficients: leak, then move towards the sign agreement with each past difference.
    const Word16 step = d == 0 ? 0 : 128;
    for (int i = 1; i <= 6; ++i) {
        const Word16 w = ((d ^ b.d[i]) >= 0) ? step : static_cast<Word16>(-step);
        b.b[i] = add(w, mult(b.b[i], 32640));
    }

    for (int i = 6; i > 1; --i) b.d[i] = b.d[i - 1];
    b.d[1] = d;
    b.r[2] = b.r[1];
    b.r[1] = r0;
    b.p[2] = b.p[1];
    b.p[1] = p0;
    b.a[1] = apl1;
    b.a[2] = apl2;

    const Word16 sp = add(mult(b.a[1], add(b.r[1], b.r[1])), mult(b.a[2], add(b.r[2], b.r[2])));
    Word16 sz = 0;
    for (int i = 6; i > 0; --i) sz = add(sz, mult(add(b.d[i], b.d[i]), b.b[i]));
    b.sz = sz;
    b.s = add(sp, sz);
}

// Log scale factor to linear scale factor; shift is 8 for the lower band and 10 for the upper.
// nb is at most 22528, so the count (shift - (nb >> 11)) is at least -1 and the result, at most
// 4008 << 3, never saturates: the plain shifts equal shr(ilb, count) and shl(., 2).
inline Word16 scaleFactor(Word16 nb, int shift) {
    const int ilb = g722tab::kIlb[(nb >> 6) & 31];
    const int count = shift - (nb >> 11);
    const int wd3 = count >= 0 ? ilb >> count : ilb << 1;
    return static_cast<Word16>(wd3 << 2);
}

template <int Mode>
inline Word16 decodeLow(G722BandState& b, int ilr) {
    Word16 wd2;
    if constexpr (Mode == 2) {
        wd2 = g722tab::kQm5[ilr >> 1];
    } else if constexpr (Mode == 3) {
        wd2 = g722tab::kQm4[ilr >> 2];
    } else {
        wd2 = g722tab::kQm6[ilr];
    }
    const Word16 rl = limit14(add(b.s, mult(b.det, wd2)));

    // Adaptation always runs on the 4-bit core code, whatever the mode.
    const int ril = ilr >> 2;
    const Word16 dlt = mult(b.det, g722tab::kQm4[ril]);
    Word16 nb = add(mult(b.nb, 32512), g722tab::kWl[g722tab::kRl42[ril]]);
    if (nb < 0) nb = 0;
    if (nb > 18432) nb = 18432;
    b.nb = nb;
    b.det = scaleFactor(nb, 8);
    adaptPredictor(b, dlt);
    return rl;
}

inline Word16 decodeHigh(G722BandState& b, int ih) {
    const Word16 dh = mult(b.det, g722tab::kQm2[ih]);
    const Word16 rh = limit14(add(b.s, dh));
    Word16 nb = add(mult(b.nb, 32512), g722tab::kWh[g722tab::kRh2[ih]]);
    if (nb < 0) nb = 0;
    if (nb > 22528) nb = 22528;
    b.nb = nb;
    b.det = scaleFactor(nb, 10);
    adaptPredictor(b, dh);
    return rh;
}

template <int Mode>
void decodeBlock(const std::uint8_t* bytes, std::int16_t* output, std::int64_t count,
                 G722DecoderState* state) {
    // The bands are decoded a chunk at a time into the difference and sum signals, with the 11
    // earlier pairs of the delay line in front; the receive filter then runs over the chunk.
    constexpr int kHistory = 11;
    constexpr int kChunk = 256;
    Word16 xd[kHistory + kChunk];
    Word16 xs[kHistory + kChunk];
    for (std::int64_t done = 0; done < count;) {
        const int m = static_cast<int>(std::min<std::int64_t>(kChunk, count - done));
        for (int k = 0; k < kHistory; ++k) {
            xd[kHistory - 1 - k] = state->qmf[2 * k];
            xs[kHistory - 1 - k] = state->qmf[2 * k + 1];
        }
        const std::uint8_t* in = bytes + done;
        G722BandState low = state->low;
        G722BandState high = state->high;
        for (int j = 0; j < m; ++j) {
            const Word16 rl = decodeLow<Mode>(low, in[j] & 0x3f);
            const Word16 rh = decodeHigh(high, in[j] >> 6);
            xd[kHistory + j] = sub(rl, rh);
            xs[kHistory + j] = add(rl, rh);
        }
        // Even taps weight the difference signal, odd taps the sum; with at most 12 terms of
        // 32768 x |2h| the sums stay far below 2^31.
        Word32 accA[kChunk];
        Word32 accB[kChunk];
        for (int j = 0; j < m; ++j) accA[j] = accB[j] = 0;
        for (int k = 0; k < 12; ++k) {
            const Word32 he = g722tab::kQmf2[2 * k];
            const Word32 ho = g722tab::kQmf2[2 * k + 1];
            const Word16* d = xd + kHistory - k;
            const Word16* e = xs + kHistory - k;
            for (int j = 0; j < m; ++j) {
                accA[j] += he * d[j];
                accB[j] += ho * e[j];
            }
        }
        state->low = low;
        state->high = high;
        std::int16_t* out = output + 2 * done;
        for (int j = 0; j < m; ++j) {
            out[2 * j] = extract_h(L_shl(accA[j], 4));
            out[2 * j + 1] = extract_h(L_shl(accB[j], 4));
        }
        for (int k = 0; k < 12; ++k) {
            state->qmf[2 * k] = xd[kHistory + m - 1 - k];
            state->qmf[2 * k + 1] = xs[kHistory + m - 1 - k];
        }
        done += m;
    }
}

}  // namespace

void G722InitDecoder(G722DecoderState* state) {
    if (!state) return;
    resetBand(state->low, 32);
    resetBand(state->high, 8);
    state->qmfStarted = false;
    state->open = true;
}

std::int64_t G722DecodeBlock(const std::uint8_t* bytes, std::int16_t* output, int mode,
                             std::int64_t count, G722DecoderState* state) {
    if (!state || !state->open || !bytes || !output || count <= 0) return 0;
    if (!state->qmfStarted) {
        std::memset(state->qmf, 0, sizeof state->qmf);
        state->qmfStarted = true;
    }
    switch (mode) {
        case 2:
            decodeBlock<2>(bytes, output, count, state);
            break;
        case 3:
            decodeBlock<3>(bytes, output, count, state);
            break;
        default:
            decodeBlock<1>(bytes, output, count, state);
            break;
    }
    return 2 * count;
}

void G722CloseDecoder(G722DecoderState* state) {
    if (!state) return;
    *state = G722DecoderState{};
}

}  // namespace talvo
