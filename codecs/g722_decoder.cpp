#include "codecs/g722_decoder.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// The same band with its six zero-section taps in the lanes 0..5 of a register (tap i in lane
// i - 1; lanes 6 and 7 stay zero): the taps' updates and their weighted sum take a few vector
// steps instead of six rounds of saturating scalar arithmetic.
struct VectorBand {
    __m128i d, b;
    Word16 s, sz, nb, det, r1, r2, p1, p2, a1, a2;

    explicit VectorBand(const G722BandState& x)
        : d(_mm_setr_epi16(x.d[1], x.d[2], x.d[3], x.d[4], x.d[5], x.d[6], 0, 0)),
          b(_mm_setr_epi16(x.b[1], x.b[2], x.b[3], x.b[4], x.b[5], x.b[6], 0, 0)),
          s(x.s), sz(x.sz), nb(x.nb), det(x.det), r1(x.r[1]), r2(x.r[2]), p1(x.p[1]),
          p2(x.p[2]), a1(x.a[1]), a2(x.a[2]) {}
    void store(G722BandState& x) const {
        alignas(16) Word16 dv[8], bv[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(dv), d);
        _mm_store_si128(reinterpret_cast<__m128i*>(bv), b);
        for (int i = 1; i <= 6; ++i) x.d[i] = dv[i - 1], x.b[i] = bv[i - 1];
        x.s = s, x.sz = sz, x.nb = nb, x.det = det;
        x.r[1] = r1, x.r[2] = r2, x.p[1] = p1, x.p[2] = p2, x.a[1] = a1, x.a[2] = a2;
    }
};

// (a * b) >> 15 lane by lane, exact while the result fits 16 bits: the low half of the 32-bit
// product shifted, from its high and low words.
inline __m128i mulShift15(__m128i a, __m128i b) {
    return _mm_or_si128(_mm_slli_epi16(_mm_mulhi_epi16(a, b), 1),
                        _mm_srli_epi16(_mm_mullo_epi16(a, b), 15));
}

inline int32_t sumLanes(__m128i v) {
    __m128i s = _mm_madd_epi16(v, _mm_set1_epi16(1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(s);
}

inline void adaptPredictor(VectorBand& b, Word16 d) {
    const Word16 r0 = add(b.s, d);
    const Word16 p0 = add(b.sz, d);

    const bool sg0 = negative(p0);
    const bool sg1 = negative(b.p1);
    const bool sg2 = negative(b.p2);

    Word16 wd1 = shl(b.a1, 2);
    Word16 wd2 = sg0 == sg1 ? negate(wd1) : wd1;
    wd2 = shr(wd2, 7);
    const Word16 wd3 = sg0 == sg2 ? 128 : -128;
    Word16 apl2 = add(add(wd2, wd3), mult(b.a2, 32512));
    if (apl2 > 12288) apl2 = 12288;
    if (apl2 < -12288) apl2 = -12288;

    Word16 apl1 = add(sg0 == sg1 ? Word16{192} : Word16{-192}, mult(b.a1, 32640));
    const Word16 bound = sub(15360, apl2);
    if (apl1 > bound) apl1 = bound;
    if (apl1 < -bound) apl1 = static_cast<Word16>(-bound);

    // Zero coefficients. b * 32640 >> 15 never leaves 16 bits, and with the +-128 step a tap
    // stays within -32768..32767 (its fixed points), so the saturating add never clips: plain
    // lane arithmetic gives the same taps.
    const __m128i taps = _mm_setr_epi16(-1, -1, -1, -1, -1, -1, 0, 0);
    const __m128i dv = _mm_set1_epi16(d);
    const __m128i differ = _mm_srai_epi16(_mm_xor_si128(dv, b.d), 15);  // -1 where signs differ
    const __m128i step = _mm_set1_epi16(d == 0 ? 0 : 128);
    const __m128i w = _mm_sub_epi16(_mm_xor_si128(step, differ), differ);
    b.b = _mm_and_si128(_mm_add_epi16(w, mulShift15(b.b, _mm_set1_epi16(32640))), taps);
    b.d = _mm_and_si128(_mm_insert_epi16(_mm_slli_si128(b.d, 2), d, 0), taps);

    b.r2 = b.r1;
    b.r1 = r0;
    b.p2 = b.p1;
    b.p1 = p0;
    b.a1 = apl1;
    b.a2 = apl2;

    const Word16 sp = add(mult(b.a1, add(b.r1, b.r1)), mult(b.a2, add(b.r2, b.r2)));
    // The terms mult(d + d, b) with the same saturation: only -32768 x -32768 leaves 16 bits,
    // and it alone gives -32768 after the shift, which becomes 32767.
    __m128i t = mulShift15(_mm_adds_epi16(b.d, b.d), b.b);
    t = _mm_xor_si128(t, _mm_cmpeq_epi16(t, _mm_set1_epi16(-32768)));
    // Summed from tap 6 down with saturation at each step; while the magnitudes sum within 16
    // bits no partial sum can clip and the plain sum is the same.
    const __m128i magnitude = _mm_max_epi16(t, _mm_sub_epi16(_mm_setzero_si128(), t));
    Word16 sz;
    if (sumLanes(magnitude) <= 32767) {
        sz = static_cast<Word16>(sumLanes(t));
    } else {
        alignas(16) Word16 terms[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(terms), t);
        sz = 0;
        for (int i = 5; i >= 0; --i) sz = add(sz, terms[i]);
    }
    b.sz = sz;
    b.s = add(sp, sz);
}
#endif

// Log scale factor to linear scale factor; shift is 8 for the lower band and 10 for the upper.
// nb is at most 22528, so the count (shift - (nb >> 11)) is at least -1 and the result, at most
// 4008 << 3, never saturates: the plain shifts equal shr(ilb, count) and shl(., 2).
inline Word16 scaleFactor(Word16 nb, int shift) {
    const int ilb = g722tab::kIlb[(nb >> 6) & 31];
    const int count = shift - (nb >> 11);
    const int wd3 = count >= 0 ? ilb >> count : ilb << 1;
    return static_cast<Word16>(wd3 << 2);
}

template <int Mode, class Band>
inline Word16 decodeLow(Band& b, int ilr) {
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

template <class Band>
inline Word16 decodeHigh(Band& b, int ih) {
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

inline void storeBand(const G722BandState& b, G722BandState& to) {
    to = b;
}
#if defined(__SSE2__)
inline void storeBand(const VectorBand& b, G722BandState& to) {
    b.store(to);
}
#endif

template <int Mode, class Band>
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
        Band low(state->low);
        Band high(state->high);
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
        storeBand(low, state->low);
        storeBand(high, state->high);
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

namespace {

template <class Band>
std::int64_t decodeWith(const std::uint8_t* bytes, std::int16_t* output, int mode,
                        std::int64_t count, G722DecoderState* state) {
    if (!state || !state->open || !bytes || !output || count <= 0) return 0;
    if (!state->qmfStarted) {
        std::memset(state->qmf, 0, sizeof state->qmf);
        state->qmfStarted = true;
    }
    switch (mode) {
        case 2:
            decodeBlock<2, Band>(bytes, output, count, state);
            break;
        case 3:
            decodeBlock<3, Band>(bytes, output, count, state);
            break;
        default:
            decodeBlock<1, Band>(bytes, output, count, state);
            break;
    }
    return 2 * count;
}

}  // namespace

std::int64_t G722DecodeBlock(const std::uint8_t* bytes, std::int16_t* output, int mode,
                             std::int64_t count, G722DecoderState* state) {
#if defined(__SSE2__)
    return decodeWith<VectorBand>(bytes, output, mode, count, state);
#else
    return decodeWith<G722BandState>(bytes, output, mode, count, state);
#endif
}

std::int64_t G722DecodeBlockPlain(const std::uint8_t* bytes, std::int16_t* output, int mode,
                                  std::int64_t count, G722DecoderState* state) {
    return decodeWith<G722BandState>(bytes, output, mode, count, state);
}

void G722CloseDecoder(G722DecoderState* state) {
    if (!state) return;
    *state = G722DecoderState{};
}

}  // namespace talvo
