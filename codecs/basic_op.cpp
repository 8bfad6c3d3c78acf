/*
 * Shifts, normalisation, division and a 32 x 16 bit product for the MELP operators, working on
 * plain integers without shared state. The left and right shift of each width hand negative counts
 * to each other with the sign turned. The remaining operators build on these shifts and on the
 * inline helpers of the header.
 */
#include "codecs/basic_op.h"

namespace talvo::fixed::melp {

Word16 shl(Word16 a, int n) {
    if (a == 0 || n == 0) return a;
    if (n < 0) {
        // Counts this large return before the negation, so -n cannot overflow even for the lowest
        // int.
        if (n <= -15) return a < 0 ? -1 : 0;
        return shr(a, -n);
    }
    if (n >= 15) return a > 0 ? MAX_16 : MIN_16;
    const Word32 r = Word32{a} * (Word32{1} << n);
    if (r != static_cast<Word16>(r)) return a > 0 ? MAX_16 : MIN_16;
    return static_cast<Word16>(r);
}

Word16 shr(Word16 a, int n) {
    if (a == 0 || n == 0) return a;
    if (n < 0) {
        if (n <= -15) return a > 0 ? MAX_16 : MIN_16;
        return shl(a, -n);
    }
    if (n >= 15) return a < 0 ? -1 : 0;
    return static_cast<Word16>(a >> n);
}

Word32 L_shl(Word32 L, int n) {
    if (L == 0 || n == 0) return L;
    if (n < 0) {
        if (n <= -31) return L > 0 ? 0 : -1;
        return L_shr(L, -n);
    }
    if (n >= 31) return L > 0 ? MAX_32 : MIN_32;
    for (; n > 0; --n) {
        const Word32 next = static_cast<Word32>(static_cast<std::uint32_t>(L) << 1);
        // One doubling at a time: a changed sign bit means the value no longer fits, and L still
        // has the original sign to choose the limit.
        if ((next ^ L) < 0) return L > 0 ? MAX_32 : MIN_32;
        L = next;
    }
    return L;
}

Word32 L_shr(Word32 L, int n) {
    if (L == 0 || n == 0) return L;
    if (n < 0) {
        if (n <= -31) return L > 0 ? MAX_32 : MIN_32;
        return L_shl(L, -n);
    }
    if (n >= 31) return L > 0 ? 0 : -1;
    return L >> n;
}

Word16 norm_l(Word32 L) {
    if (L == 0) return 0;
    if (L == -1) return 31;
    if (L < 0) L = ~L;
    Word16 n = 0;
    while (L < 0x40000000) {
        L <<= 1;
        ++n;
    }
    return n;
}

Word16 norm_s(Word16 a) {
    return norm_l(L_deposit_h(a));
}

Word16 divide_s(Word16 a, Word16 b) {
    if (a < 0 || b < 0 || a > b) return 0;
    // b = 0 passes the first test only with a = 0 and returns here, so the division never has a
    // zero divisor.
    if (a == b) return MAX_16;
    return saturate((Word32{a} << 15) / b);
}

Word16 shift_r(Word16 a, int n) {
    if (n >= 0) return shl(a, n);
    if (n < -15) return 0;
    // Adds the last bit shifted out: 5 by -1 gives 2 + 1 = 3, and -5 gives -3 + 1 = -2.
    return static_cast<Word16>(shl(a, n) + (shl(a, n + 1) & 1));
}

Word32 L_mpy_ls(Word32 L, Word16 b) {
    // The low half becomes a non-negative 15-bit factor; the mask removes the sign that the shift
    // drags in, so 0x8000 gives 0x4000.
    const Word16 lo = static_cast<Word16>((extract_l(L) >> 1) & 0x7fff);
    return L_mac(L_shr(L_mult(b, lo), 15), b, extract_h(L));
}

}  // namespace talvo::fixed::melp
