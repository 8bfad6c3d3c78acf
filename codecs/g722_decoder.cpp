#include "codecs/g722_decoder.h"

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
inline Word16 scaleFactor(Word16 nb, int shift) {
    const Word16 wd3 = shr(g722tab::kIlb[(nb >> 6) & 31], shift - (nb >> 11));
    return shl(wd3, 2);
}

inline Word16 decodeLow(G722BandState& b, int ilr, int mode) {
    Word16 wd2;
    switch (mode) {
        case 2:
            wd2 = g722tab::kQm5[ilr >> 1];
            break;
        case 3:
            wd2 = g722tab::kQm4[ilr >> 2];
            break;
        default:
            wd2 = g722tab::kQm6[ilr];
            break;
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
    Word16* x = state->qmf;
    for (std::int64_t n = 0; n < count; ++n) {
        const int code = bytes[n];
        const Word16 rl = decodeLow(state->low, code & 0x3f, mode);
        const Word16 rh = decodeHigh(state->high, code >> 6);

        std::memmove(x + 2, x, 22 * sizeof(Word16));
        x[0] = sub(rl, rh);
        x[1] = add(rl, rh);
        // The sums cannot overflow: 32768 x the sum of |2h| over one phase stays below 2^31.
        Word32 accA = 0;
        Word32 accB = 0;
        for (int i = 0; i < 24; i += 2) {
            accA += Word32{g722tab::kQmf2[i]} * x[i];
            accB += Word32{g722tab::kQmf2[i + 1]} * x[i + 1];
        }
        output[2 * n] = extract_h(L_shl(accA, 4));
        output[2 * n + 1] = extract_h(L_shl(accB, 4));
    }
    return 2 * count;
}

void G722CloseDecoder(G722DecoderState* state) {
    if (!state) return;
    *state = G722DecoderState{};
}

}  // namespace talvo
