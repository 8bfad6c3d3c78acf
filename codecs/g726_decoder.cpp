#include "codecs/g726_decoder.h"

#include <bit>
#include <cstdlib>

#include "codecs/g726_tables.h"

namespace talvo {

namespace {

// Number of significant bits of a non-negative magnitude, at most 15.
inline int bitLength(int mag) {
    const int n = std::bit_width(static_cast<unsigned>(mag));
    return n > 15 ? 15 : n;
}

// Floating form: sign (as a negative offset of 0x400), 4-bit exponent, 6-bit mantissa.
inline std::int16_t toFloat(int mag, bool neg) {
    if (mag == 0) return neg ? static_cast<std::int16_t>(0x20 - 0x400) : 0x20;
    const int e = bitLength(mag);
    const int v = (e << 6) + ((mag << 6) >> e);
    return static_cast<std::int16_t>(neg ? v - 0x400 : v);
}

// Product of a predictor coefficient (an, already scaled) with a value in floating form. The
// exponent sum decides between a left and a right shift; one 64-bit shift by 19 does both.
inline int fmult(int an, int srn) {
    const int anmag = an > 0 ? an : ((-an) & 0x1FFF);
    const int anexp = std::bit_width(static_cast<unsigned>(anmag));  // anmag < 2^13
    const int anmant = anmag == 0 ? 32 : (anmag << 6) >> anexp;
    const int wanmant = (anmant * (srn & 077) + 0x30) >> 4;
    const int e = anexp + ((srn >> 6) & 0xF);
    const int mag = static_cast<int>((static_cast<std::uint64_t>(wanmant) << e) >> 19) & 0x7FFF;
    const int neg = (an ^ srn) >> 31;  // all ones when the signs differ
    return (mag ^ neg) - neg;
}

// Mix of the fast and slow multipliers, keeping the slow one's six fraction bits.
inline int stepSize(const G726DecoderState& s) {
    const int al = s.ap >= 256 ? 64 : s.ap >> 2;
    return (s.yl + (s.yu - (s.yl >> 6)) * al) >> 6;
}

// Quantised difference in sign-magnitude form (negative values are magnitude - 0x8000).
inline int reconstruct(bool neg, int dqln, int y) {
    const int dql = dqln + (y >> 2);
    if (dql < 0) return neg ? -0x8000 : 0;
    const int dex = (dql >> 7) & 15;
    const int dqt = 128 + (dql & 127);
    const int dq = (dqt << 7) >> (14 - dex);
    return neg ? dq - 0x8000 : dq;
}

void update(int y, int wi, int fi, int dq, int sr, int dqsez, G726DecoderState& s) {
    const int pk0 = dqsez < 0 ? 1 : 0;
    const int mag = dq & 0x7FFF;

    // Transition detector (opt-in): a large difference while a tone is seen resets the predictor.
    bool tr = false;
    if (s.detectors && s.td) {
        const int ylint = s.yl >> 15;
        const int ylfrac = (s.yl >> 10) & 0x1F;
        const int thr = ylint > 9 ? 31 << 10 : (32 + ylfrac) << ylint;
        tr = mag > ((thr + (thr >> 1)) >> 1);
    }

    int yu = y + ((wi - y) >> 5);
    if (yu < 544) yu = 544;
    if (yu > 5120) yu = 5120;
    s.yu = static_cast<std::int16_t>(yu);
    s.yl += yu + ((-s.yl) >> 6);

    const int pks1 = pk0 ^ s.pk[0];
    int a2p = s.a[1] - (s.a[1] >> 7);
    if (dqsez != 0) {
        const int fa1 = pks1 ? s.a[0] : -s.a[0];
        if (fa1 < -8191) {
            a2p -= 0x100;
        } else if (fa1 > 8191) {
            a2p += 0xFF;
        } else {
            a2p += fa1 >> 5;
        }
        a2p += (pk0 ^ s.pk[1]) ? -0x80 : 0x80;
        if (a2p < -12288) a2p = -12288;
        if (a2p > 12288) a2p = 12288;
    }
    s.a[1] = static_cast<std::int16_t>(a2p);

    int a1 = s.a[0] - (s.a[0] >> 8);
    if (dqsez != 0) a1 += pks1 ? -192 : 192;
    const int a1ul = 15360 - a2p;
    if (a1 < -a1ul) a1 = -a1ul;
    if (a1 > a1ul) a1 = a1ul;
    s.a[0] = static_cast<std::int16_t>(a1);

    for (int i = 0; i < 6; ++i) {
        int bi = s.b[i] - (s.b[i] >> 8);
        if (mag != 0) bi += ((dq ^ s.dq[i]) >= 0) ? 128 : -128;
        s.b[i] = static_cast<std::int16_t>(bi);
    }

    for (int i = 5; i > 0; --i) s.dq[i] = s.dq[i - 1];
    s.dq[0] = toFloat(mag, dq < 0);

    s.sr[1] = s.sr[0];
    if (sr > -32768) {
        s.sr[0] = toFloat(std::abs(sr), sr < 0);
    } else {
        s.sr[0] = static_cast<std::int16_t>(0x20 - 0x400);
    }

    s.pk[1] = s.pk[0];
    s.pk[0] = static_cast<std::int16_t>(pk0);

    bool tone = false;
    if (s.detectors) {
        tone = !tr && a2p < -11776;
        s.td = tone ? 1 : 0;
        if (tr) {
            s.a[0] = s.a[1] = 0;
            for (auto& v : s.b) v = 0;
        }
    }

    s.dms = static_cast<std::int16_t>(s.dms + ((fi - s.dms) >> 5));
    s.dml = static_cast<std::int16_t>(s.dml + (((fi << 2) - s.dml) >> 7));
    if (tr) {
        s.ap = 256;
    } else if (y > 1535 && !tone && std::abs((s.dms << 2) - s.dml) < (s.dml >> 3)) {
        s.ap = static_cast<std::int16_t>(s.ap + ((-s.ap) >> 4));
    } else {
        s.ap = static_cast<std::int16_t>(s.ap + ((0x200 - s.ap) >> 4));
    }
}

inline std::int16_t decodeOne(int code, G726DecoderState& s) {
    const int i = code & 0x0F;
    int sezi = 0;
    for (int k = 0; k < 6; ++k) sezi += fmult(s.b[k] >> 2, s.dq[k]);
    sezi = static_cast<std::int16_t>(sezi);
    const int sez = sezi >> 1;
    const int sei =
        static_cast<std::int16_t>(sezi + fmult(s.a[1] >> 2, s.sr[1]) + fmult(s.a[0] >> 2, s.sr[0]));
    const int se = sei >> 1;

    const int y = stepSize(s);
    const int dq = reconstruct((i & 8) != 0, g726tab::kDqln[i], y);
    const int sr = dq < 0 ? se - (dq & 0x3FFF) : se + dq;
    const int dqsez = sr - se + sez;

    update(y, g726tab::kW[i] << 5, g726tab::kF[i], dq, sr, dqsez, s);

    int out = sr;
    if (out > 8191) out = 8191;
    if (out < -8192) out = -8192;
    return static_cast<std::int16_t>(out * 4);
}

}  // namespace

void G726InitState(G726DecoderState* state, bool withDetectors) {
    if (!state) return;
    G726DecoderState& s = *state;
    s = G726DecoderState{};
    s.detectors = withDetectors;
    s.yl = 34816;
    s.yu = 544;
    for (auto& v : s.dq) v = 32;
    for (auto& v : s.sr) v = 32;
    s.open = true;
}

std::int16_t G726Decode(int code, G726DecoderState* state) {
    if (!state || !state->open) return 0;
    return decodeOne(code, *state);
}

std::int64_t G726DecodeBlock(const std::uint8_t* bytes, std::int16_t* output, std::int64_t count,
                             G726DecoderState* state) {
    if (!state || !state->open || !bytes || !output || count <= 0) return 0;
    // A local copy cannot alias the output, so the state stays in registers between samples.
    G726DecoderState s = *state;
    for (std::int64_t n = 0; n < count; ++n) {
        output[2 * n] = decodeOne(bytes[n] & 0x0F, s);
        output[2 * n + 1] = decodeOne(bytes[n] >> 4, s);
    }
    *state = s;
    return 2 * count;
}

void G726CloseState(G726DecoderState* state) {
    if (!state) return;
    *state = G726DecoderState{};
}

}  // namespace talvo
