#pragma once
// Saturating 16/32-bit two's-complement operators in the manner of the ITU-T basic operators.
// Two sets: g722:: for the wideband ADPCM decoder and melp:: for the MELP decoder; they differ in
// the shift and subtraction rules, and the MELP set has extra operators. Saturation is silent: no
// overflow flag is kept.
#include <cstdint>

namespace talvo::fixed {

using Word16 = std::int16_t;
using Word32 = std::int32_t;

inline constexpr Word16 MAX_16 = 0x7fff;
inline constexpr Word16 MIN_16 = -0x8000;
inline constexpr Word32 MAX_32 = 0x7fffffff;
inline constexpr Word32 MIN_32 = -0x7fffffff - 1;

// Operators shared by both sets.
inline Word16 saturate(Word32 v) {
    if (v > MAX_16) return MAX_16;
    if (v < MIN_16) return MIN_16;
    return static_cast<Word16>(v);
}
inline Word16 add(Word16 a, Word16 b) {
    Word16 r;
    if (__builtin_add_overflow(a, b, &r)) return a < 0 ? MIN_16 : MAX_16;
    return r;
}
inline Word16 sub(Word16 a, Word16 b) {
    Word16 r;
    if (__builtin_sub_overflow(a, b, &r)) return a < 0 ? MIN_16 : MAX_16;
    return r;
}
inline Word16 negate(Word16 a) {
    return a == MIN_16 ? MAX_16 : static_cast<Word16>(-a);
}
// Only -32768 x -32768 leaves the 16-bit range after the shift.
inline Word16 mult(Word16 a, Word16 b) {
    const Word32 p = Word32{a} * b;
    return p == 0x40000000 ? MAX_16 : static_cast<Word16>(p >> 15);
}
inline Word32 L_add(Word32 a, Word32 b) {
    Word32 r;
    if (__builtin_add_overflow(a, b, &r)) return a < 0 ? MIN_32 : MAX_32;
    return r;
}
inline Word16 extract_h(Word32 L) {
    return static_cast<Word16>(L >> 16);
}
inline Word16 extract_l(Word32 L) {
    return static_cast<Word16>(L);
}

namespace g722 {
using fixed::add;
using fixed::extract_h;
using fixed::extract_l;
using fixed::L_add;
using fixed::mult;
using fixed::negate;
using fixed::saturate;
using fixed::sub;

Word16 shr(Word16 a, int n);

// a * 2^n saturated; a negative count shifts right.
inline Word16 shl(Word16 a, int n) {
    if (n < 0) return shr(a, n < -16 ? 16 : -n);
    if (n > 15) return a == 0 ? 0 : (a > 0 ? MAX_16 : MIN_16);
    const Word32 r = Word32{a} * (Word32{1} << n);
    if (r != static_cast<Word16>(r)) return a > 0 ? MAX_16 : MIN_16;
    return static_cast<Word16>(r);
}
inline Word16 shr(Word16 a, int n) {
    if (n < 0) return shl(a, n < -16 ? 16 : -n);
    if (n >= 15) return a < 0 ? -1 : 0;
    return static_cast<Word16>(a >> n);
}

Word32 L_shr(Word32 L, int n);

inline Word32 L_shl(Word32 L, int n) {
    if (n <= 0) return L_shr(L, n < -32 ? 32 : -n);
    for (; n > 0; --n) {
        if (L > 0x3fffffff) return MAX_32;
        if (L < -0x40000000) return MIN_32;
        L *= 2;
    }
    return L;
}
inline Word32 L_shr(Word32 L, int n) {
    if (n < 0) return L_shl(L, n < -32 ? 32 : -n);
    if (n >= 31) return L < 0 ? -1 : 0;
    return L >> n;
}
}  // namespace g722

namespace melp {
using fixed::add;
using fixed::extract_h;
using fixed::extract_l;
using fixed::L_add;
using fixed::mult;
using fixed::negate;
using fixed::saturate;
using fixed::sub;

inline Word16 abs_s(Word16 a) {
    return a == MIN_16 ? MAX_16 : static_cast<Word16>(a < 0 ? -a : a);
}
inline Word32 L_mult(Word16 a, Word16 b) {
    const Word32 p = Word32{a} * b;
    return p == 0x40000000 ? MAX_32 : p * 2;
}
inline Word32 L_deposit_h(Word16 a) {
    return static_cast<Word32>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(a)) << 16);
}
inline Word32 L_deposit_l(Word16 a) {
    return a;
}
inline Word16 round(Word32 L) {
    return extract_h(L_add(L, 0x8000));
}

// Subtraction saturates only when the operands have strictly opposite signs; otherwise the
// difference wraps (0 - MIN_32 stays MIN_32), as the MELP reference does.
inline Word32 L_sub(Word32 a, Word32 b) {
    if ((a > 0 && b < 0) || (a < 0 && b > 0)) {
        if (b == MIN_32) return L_add(L_add(a, MAX_32), 1);
        return L_add(a, -b);
    }
    return static_cast<Word32>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
inline Word32 L_mac(Word32 acc, Word16 a, Word16 b) {
    return L_add(acc, L_mult(a, b));
}
inline Word32 L_msu(Word32 acc, Word16 a, Word16 b) {
    return L_sub(acc, L_mult(a, b));
}

Word16 shl(Word16 a, int n);
Word16 shr(Word16 a, int n);
Word32 L_shl(Word32 L, int n);
Word32 L_shr(Word32 L, int n);
Word16 norm_l(Word32 L);
Word16 norm_s(Word16 a);
// Q15 quotient a / b for 0 <= a <= b; 0 for negative operands or a > b.
Word16 divide_s(Word16 a, Word16 b);
// a shifted by n with rounding to nearest when shifting right.
Word16 shift_r(Word16 a, int n);
// 32 x 16 bit product in Q15.
Word32 L_mpy_ls(Word32 L, Word16 b);
}  // namespace melp

}  // namespace talvo::fixed
