/*
 * Checks saturating 16-bit and 32-bit fixed-point operators against literal expected values. The
 * table tests pair a label with a stored call and its result, then a loop runs the calls and names
 * a row that fails. The prefix on a call matters: g7 and mp both have shl, shr, L_shl and L_shr,
 * and each set is tested on its own. The last test instead measures a 32 by 16 bit multiply
 * against exact 64-bit arithmetic.
 */
#include "codecs/basic_op.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace fx = talvo::fixed;
namespace g7 = talvo::fixed::g722;
namespace mp = talvo::fixed::melp;
using fx::Word16;
using fx::Word32;

namespace {

// One table row. The call is only stored here and runs inside the checking loop, where its label
// is printed on a mismatch.
struct Case16 {
    const char* what;
    std::function<Word16()> op;
    Word16 expected;
};

// Kept apart from Case16 because a Word16 return type would cut a result such as kMax32 down to 16
// bits before the comparison.
struct Case32 {
    const char* what;
    std::function<Word32()> op;
    Word32 expected;
};

constexpr Word32 kMax32 = 0x7fffffff;
// Built by a cast because 0x80000000 does not fit a 32-bit int: the literal is unsigned, and a
// minus sign in front would leave it unsigned.
constexpr Word32 kMin32 = static_cast<Word32>(0x80000000u);

}  // namespace

// mult works in Q15, product >> 15: 16384 * 16384 is 2^28, giving 8192, and -1 * 1 floors to -1
// instead of 0. Only min * min leaves the range, since 2^30 >> 15 is 32768, and it is held at
// 32767. round adds 0x8000 and keeps the high half, so 0x00018000 becomes 0x00020000 and yields 2.
TEST(BasicOp, SixteenBitOperatorsSaturateAtTheirEdges) {
    const std::vector<Case16> cases = {
        {"add top", [] { return fx::add(32767, 1); }, 32767},
        {"add bottom", [] { return fx::add(-32768, -1); }, -32768},
        {"add plain", [] { return fx::add(-5, 3); }, -2},
        {"sub bottom", [] { return fx::sub(-32768, 1); }, -32768},
        {"sub top", [] { return fx::sub(32767, -1); }, 32767},
        {"negate min", [] { return fx::negate(-32768); }, 32767},
        {"negate plain", [] { return fx::negate(-7); }, 7},
        {"mult min*min", [] { return fx::mult(-32768, -32768); }, 32767},
        {"mult min*max", [] { return fx::mult(-32768, 32767); }, -32767},
        {"mult rounds down", [] { return fx::mult(-1, 1); }, -1},
        {"mult half", [] { return fx::mult(16384, 16384); }, 8192},
        {"saturate high", [] { return fx::saturate(40000); }, 32767},
        {"saturate low", [] { return fx::saturate(-40000); }, -32768},
        {"extract_h negative", [] { return fx::extract_h(kMin32); }, -32768},
        {"extract_h -1", [] { return fx::extract_h(-1); }, -1},
        {"extract_l", [] { return fx::extract_l(0x12348765); }, static_cast<Word16>(0x8765)},
        {"abs_s min", [] { return mp::abs_s(-32768); }, 32767},
        {"abs_s plain", [] { return mp::abs_s(-3); }, 3},
        {"round up", [] { return mp::round(0x00018000); }, 2},
        {"round saturates", [] { return mp::round(kMax32); }, 32767},
    };
    // EXPECT lets the remaining rows run after a mismatch, so one run lists the failing operators
    // together.
    for (const auto& c : cases) EXPECT_EQ(c.op(), c.expected) << c.what;
}

// L_mult doubles the product, so 3 * -5 gives -30 and min * min would be 2^31, one above kMax32.
// L_mac and L_msu add or subtract that doubled product, which is why 1 * 1 moves the sum by 2.
// L_sub has an exception to keep: 0 - kMin32 comes back as kMin32, while 1 - kMin32 is clamped to
// kMax32.
TEST(BasicOp, ThirtyTwoBitOperatorsSaturateAtTheirEdges) {
    const std::vector<Case32> cases = {
        {"L_add top", [] { return fx::L_add(kMax32, 1); }, kMax32},
        {"L_add bottom", [] { return fx::L_add(kMin32, -1); }, kMin32},
        {"L_add mixed signs never saturate", [] { return fx::L_add(kMin32, kMax32); }, -1},
        {"L_mult min*min", [] { return mp::L_mult(-32768, -32768); }, kMax32},
        {"L_mult doubles", [] { return mp::L_mult(3, -5); }, -30},
        {"L_mac saturates", [] { return mp::L_mac(kMax32, 1, 1); }, kMax32},
        {"L_msu saturates", [] { return mp::L_msu(kMin32 + 1, 1, 1); }, kMin32},
        {"L_deposit_h", [] { return mp::L_deposit_h(-1); }, static_cast<Word32>(0xffff0000u)},
        {"L_deposit_l", [] { return mp::L_deposit_l(-1); }, -1},
        {"melp L_sub 0-min wraps", [] { return mp::L_sub(0, kMin32); }, kMin32},
        {"melp L_sub 1-min saturates", [] { return mp::L_sub(1, kMin32); }, kMax32},
        {"melp L_sub -2-max saturates", [] { return mp::L_sub(-2, kMax32); }, kMin32},
        {"melp L_sub same signs", [] { return mp::L_sub(-5, -7); }, 2},
    };
    for (const auto& c : cases) EXPECT_EQ(c.op(), c.expected) << c.what;
}

// A negative count shifts the other way, so shl(-9, -2) equals shr(-9, 2). Right shifts floor: -9
// / 4 is -2.25 and becomes -3. Left shifts clamp to the side of the sign, but zero stays zero for
// a count as large as 20.
TEST(BasicOp, G722ShiftsFollowTheItuRules) {
    const std::vector<Case16> cases16 = {
        {"shl fits", [] { return g7::shl(-3, 4); }, -48},
        {"shl overflow positive", [] { return g7::shl(0x4000, 1); }, 32767},
        {"shl overflow negative", [] { return g7::shl(-0x4001, 1); }, -32768},
        {"shl min by 0", [] { return g7::shl(-32768, 0); }, -32768},
        {"shl large count zero", [] { return g7::shl(0, 20); }, 0},
        {"shl large count", [] { return g7::shl(1, 16); }, 32767},
        {"shl negative count", [] { return g7::shl(-9, -2); }, -3},
        {"shr arithmetic", [] { return g7::shr(-9, 2); }, -3},
        {"shr 15 negative", [] { return g7::shr(-1, 15); }, -1},
        {"shr 15 positive", [] { return g7::shr(32767, 15); }, 0},
        {"shr negative count", [] { return g7::shr(4008, -1); }, 8016},
        {"shr negative count saturates", [] { return g7::shr(20000, -1); }, 32767},
    };
    for (const auto& c : cases16) EXPECT_EQ(c.op(), c.expected) << c.what;
    // The edges are not symmetric. 0x40000000 << 1 is 2^31 and must clamp, while -0x40000000 << 1
    // is exactly kMin32 and fits; one step further down, -0x40000001 clamps to that same value.
    const std::vector<Case32> cases32 = {
        {"L_shl fits", [] { return g7::L_shl(0x3fffffff, 1); }, 0x7ffffffe},
        {"L_shl top", [] { return g7::L_shl(0x40000000, 1); }, kMax32},
        {"L_shl bottom", [] { return g7::L_shl(-0x40000001, 1); }, kMin32},
        {"L_shl edge negative fits", [] { return g7::L_shl(-0x40000000, 1); }, kMin32},
        {"L_shl by four", [] { return g7::L_shl(0x08000000, 4); }, kMax32},
        {"L_shl zero count", [] { return g7::L_shl(-7, 0); }, -7},
        {"L_shl negative count", [] { return g7::L_shl(-8, -2); }, -2},
        {"L_shr 31 negative", [] { return g7::L_shr(kMin32, 31); }, -1},
        {"L_shr 31 positive", [] { return g7::L_shr(kMax32, 40); }, 0},
        {"L_shr negative count", [] { return g7::L_shr(0x40000000, -1); }, kMax32},
    };
    for (const auto& c : cases32) EXPECT_EQ(c.op(), c.expected) << c.what;
}

// Counts beyond the word width are legal in both directions. Going right by 20 leaves only the
// sign, 0 or -1, and going left by 20 clamps 100 and -100 to opposite ends. shl(1, 15) is 32768
// and clamps, whereas shl(-1, 15) is exactly -32768.
TEST(BasicOp, MelpShiftsFollowTheirOwnRules) {
    const std::vector<Case16> cases16 = {
        {"shl zero value", [] { return mp::shl(0, 20); }, 0},
        {"shl count 15", [] { return mp::shl(1, 15); }, 32767},
        {"shl count 15 negative", [] { return mp::shl(-1, 15); }, -32768},
        {"shl overflow", [] { return mp::shl(0x4000, 1); }, 32767},
        {"shl fits", [] { return mp::shl(-0x4000, 1); }, -32768},
        {"shl -20 positive", [] { return mp::shl(100, -20); }, 0},
        {"shl -20 negative", [] { return mp::shl(-100, -20); }, -1},
        {"shl -3", [] { return mp::shl(-100, -3); }, -13},
        {"shr -1 by 20", [] { return mp::shr(-1, 20); }, -1},
        {"shr 100 by -20", [] { return mp::shr(100, -20); }, 32767},
        {"shr -100 by -20", [] { return mp::shr(-100, -20); }, -32768},
        {"shr -100 by -3", [] { return mp::shr(-100, -3); }, -800},
        {"shr plain", [] { return mp::shr(-100, 3); }, -13},
    };
    for (const auto& c : cases16) EXPECT_EQ(c.op(), c.expected) << c.what;
    // The same rules at 32 bits: L_shl(-5, -2) floors -1.25 to -2, and L_shr(-5, -3) is a left
    // shift giving -40. A count of -40 clamps 5 and -5 but must leave 0 alone.
    const std::vector<Case32> cases32 = {
        {"L_shl sign change", [] { return mp::L_shl(0x40000000, 1); }, kMax32},
        {"L_shl negative sign change", [] { return mp::L_shl(-0x40000001, 1); }, kMin32},
        {"L_shl fits", [] { return mp::L_shl(-0x40000000, 1); }, kMin32},
        {"L_shl count 31", [] { return mp::L_shl(1, 31); }, kMax32},
        {"L_shl count 31 negative", [] { return mp::L_shl(-1, 31); }, kMin32},
        {"L_shl -40 positive", [] { return mp::L_shl(5, -40); }, 0},
        {"L_shl -40 negative", [] { return mp::L_shl(-5, -40); }, -1},
        {"L_shl -2", [] { return mp::L_shl(-5, -2); }, -2},
        {"L_shr count 31 positive", [] { return mp::L_shr(kMax32, 31); }, 0},
        {"L_shr count 31 negative", [] { return mp::L_shr(-5, 31); }, -1},
        {"L_shr -40 positive", [] { return mp::L_shr(5, -40); }, kMax32},
        {"L_shr -40 negative", [] { return mp::L_shr(-5, -40); }, kMin32},
        {"L_shr -3", [] { return mp::L_shr(-5, -3); }, -40},
        {"L_shr zero", [] { return mp::L_shr(0, -40); }, 0},
    };
    for (const auto& c : cases32) EXPECT_EQ(c.op(), c.expected) << c.what;
}

// norm_l and norm_s count the left shifts a value can take before it overflows: 1 takes 30 in 32
// bits, -1 takes 31, and zero is defined as 0. divide_s gives a Q15 quotient, so 1/3 is 32768 / 3
// cut to 10922; equal operands give 32767 because 32768 does not fit, and a negative or too large
// numerator gives 0. shift_r rounds halves upwards on right shifts: 2.5 becomes 3 and -2.5 becomes
// -2.
TEST(BasicOp, MelpNormalisationDivisionAndRounding) {
    const std::vector<Case16> cases = {
        {"norm_l zero", [] { return mp::norm_l(0); }, 0},
        {"norm_l -1", [] { return mp::norm_l(-1); }, 31},
        {"norm_l one", [] { return mp::norm_l(1); }, 30},
        {"norm_l max", [] { return mp::norm_l(kMax32); }, 0},
        {"norm_l min", [] { return mp::norm_l(kMin32); }, 0},
        {"norm_l -0x40000001", [] { return mp::norm_l(-0x40000001); }, 0},
        {"norm_l -0x40000000", [] { return mp::norm_l(-0x40000000); }, 1},
        {"norm_s -1", [] { return mp::norm_s(-1); }, 15},
        {"norm_s one", [] { return mp::norm_s(1); }, 14},
        {"norm_s 0x4000", [] { return mp::norm_s(0x4000); }, 0},
        {"divide_s a>b", [] { return mp::divide_s(3, 2); }, 0},
        {"divide_s a=b", [] { return mp::divide_s(5, 5); }, 32767},
        {"divide_s half", [] { return mp::divide_s(1, 2); }, 16384},
        {"divide_s truncates", [] { return mp::divide_s(1, 3); }, 10922},
        {"divide_s negative", [] { return mp::divide_s(-1, 2); }, 0},
        {"divide_s zero by zero", [] { return mp::divide_s(0, 0); }, 32767},
        {"shift_r 3 by -1", [] { return mp::shift_r(3, -1); }, 2},
        {"shift_r 5 by -1", [] { return mp::shift_r(5, -1); }, 3},
        {"shift_r -5 by -1", [] { return mp::shift_r(-5, -1); }, -2},
        {"shift_r left saturates", [] { return mp::shift_r(0x4000, 1); }, 32767},
        {"shift_r beyond -15", [] { return mp::shift_r(32767, -16); }, 0},
        {"shift_r -15", [] { return mp::shift_r(32767, -15); }, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(c.op(), c.expected) << c.what;
}

TEST(BasicOp, MelpThirtyTwoBySixteenMultiplyIsQ15) {
    // Compare with the exact product (L * b) >> 15 for values where the low half matters.
    const Word32 values[] = {0x12345678, -0x12345678, 0x7fffffff, 1 << 16, 0x0000ffff, -1};
    const Word16 factors[] = {16384, -16384, 32767, 3, -1};
    for (Word32 L : values) {
        for (Word16 b : factors) {
            // The product needs 64 bits: 0x7fffffff * 32767 is close to 2^46. Shifting a negative
            // product floors it, so -1 * 3 counts as -1 here.
            const long long exact = (static_cast<long long>(L) * b) >> 15;
            const Word32 got = mp::L_mpy_ls(L, b);
            // A difference of one unit is accepted, so the rounding of the lowest bit is left
            // open.
            EXPECT_LE(std::llabs(exact - got), 1) << L << " x " << b;
        }
    }
    // 2^30 * 2^14 >> 15 is 2^29 with no remainder, so here the result must be exact.
    EXPECT_EQ(mp::L_mpy_ls(0x40000000, 16384), 0x20000000);
    // The true result is 2^31, which no Word32 can hold, so it must clamp.
    EXPECT_EQ(mp::L_mpy_ls(kMin32, -32768), kMax32);
}
