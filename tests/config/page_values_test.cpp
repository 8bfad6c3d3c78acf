// How page values sit in field bytes: widths, the sign rule, texts, dates and bit words.
#include <gtest/gtest.h>

#include "config/page_values.h"

using namespace talvo::config;

TEST(PageValues, NumbersByWidthAndSignRule) {
    struct Case {
        std::vector<uint8_t> bytes;
        int minimum, maximum;
        int64_t expected;
    };
    // The range decides the sign: 0xFF is 255 - 256 = -1 for -10..10 but stays 255 for 0..255.
    // Bytes are stored low first, so {0x10, 0x27} is 0x2710, or 10000.
    const Case cases[] = {
        {{0xFF}, -10, 10, -1},
        {{0xFF}, 0, 255, 255},
        {{0xFE, 0xFF}, -100, 100, -2},
        {{0x10, 0x27}, 0, 20000, 10000},
        {{0xFF, 0xFF, 0xFF}, -10, 10, 0xFFFFFF},  // three bytes never turn negative
        {{0xFF, 0xFF, 0xFF, 0xFF}, -10, 10, 0xFFFFFFFFll},
        {{0x00}, 5, 10, 0},  // zero is not reinterpreted
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> b = c.bytes;
        // The buffer is always four bytes long, while the width passed below comes from c.bytes
        // and not from b.
        b.resize(4);
        EXPECT_EQ(SignedFieldNumber(b.data(), static_cast<int>(c.bytes.size()), c.minimum,
                                    c.maximum),
                  c.expected);
    }
}

TEST(PageValues, SpinTexts) {
    struct Case {
        int position, minimum;
        const char* text;
    };
    // A range that reaches below zero shows a plus sign and takes the position as signed 16 bits:
    // 0xFFFD is 65533 - 65536 = -3. With minimum 0 the same 16 bits are unsigned, so -1 reads
    // 65535.
    const Case cases[] = {
        {5, -10, "+5"}, {0xFFFD, -10, "-3"}, {0, -10, "0"}, {40000, 0, "40000"}, {-1, 0, "65535"},
    };
    for (const Case& c : cases) EXPECT_EQ(SpinText(c.position, c.minimum), c.text);
}

TEST(PageValues, TextsDatesAndWords) {
    const uint8_t text[] = {'A', 'B', ' ', ' ', 0, 'X'};
    // The text stops at the zero byte, so the X is not seen; trailing spaces stay until
    // TrimTrailingSpaces removes them.
    EXPECT_EQ(FieldText(text, sizeof text), "AB  ");
    EXPECT_EQ(TrimTrailingSpaces("AB  "), "AB");
    EXPECT_EQ(PadText("AB", 4, ' '), "AB  ");
    EXPECT_EQ(PadText("1F", 4, '0'), "1F00");
    const uint8_t zero[4] = {};
    EXPECT_EQ(DateFromField(zero), (DateParts{1, 1, 2000}));
    const auto date = DateField({31, 12, 2024});
    EXPECT_EQ(DateFromField(date.data()), (DateParts{31, 12, 2024}));
    // Bits 0 and 3 give 1 + 8 = 9.
    EXPECT_EQ(HolderWord(0, {{0, true}, {3, true}}), 9u);
    EXPECT_EQ(HolderWord(0xF0, {{0, true}, {35, false}}), 0xF1u);  // bit 35 is bit 3
    EXPECT_EQ(Int4Field(-1), (std::array<uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(PageValues, ListPieces) {
    std::string many;
    for (int i = 0; i < 50; ++i) many += std::to_string(i) + "|";
    // Fifty entries go in and the list stops at 48; below, a piece of 150 characters is cut to
    // 100.
    EXPECT_EQ(SplitListValue(many).size(), 48u);
    const auto cut = SplitListValue("a|" + std::string(150, 'x'));
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[1].size(), 100u);
}
