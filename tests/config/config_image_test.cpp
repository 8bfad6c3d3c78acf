// The configuration image: field places, valid bits, and the *.tvf file against a golden copy.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "config/config_image.h"

using namespace talvo::config;

namespace {

// Opened in binary mode so that no byte is translated before the comparison; a fixture that cannot
// be opened gives an empty string.
std::string ReadGolden() {
    std::ifstream in(TALVO_FIXTURES "/config/golden.tvf", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Puts bytes in both field ranges and in the name. The golden file holds exactly these values, so
// a change here needs a matching golden.tvf.
CConfigImage GoldenImage() {
    CConfigImage image;
    image.Reset();
    const uint8_t small[4] = {1, 2, 3, 4}, large[2] = {0xAA, 0xBB};
    image.SetField(100, 4, small);
    image.SetField(10100, 2, large);
    image.SetField(CConfigImage::kNameField, 6, "UNIT-7");
    return image;
}

TEST(ConfigImage, FieldPlacesAndBounds) {
    CConfigImage image;
    const uint8_t four[4] = {9, 9, 9, 9};
    EXPECT_EQ(image.SetField(100, 4, four), -1);  // nothing allocated yet
    ASSERT_EQ(image.Reset(), 0);
    struct Case {
        int field, length, result;
    };
    // Fields 100..195 and 1000..19191 have places, and a write must end inside its range: 192 with
    // 4 bytes ends on 195 and passes, 194 would end on 197 and is refused whole. The gap between
    // the ranges and a length of 0 are refused too.
    const Case cases[] = {
        {194, 4, -1}, {192, 4, 0},  {195, 1, 0},   {99, 1, -1},  {196, 1, -1}, {999, 1, -1},
        {1000, 4, 0}, {19188, 4, 0}, {19189, 4, -1}, {10000, 4, 0}, {19191, 1, 0}, {500, 4, -1},
        {100, 0, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(image.SetField(c.field, c.length, four), c.result) << "field " << c.field;
    EXPECT_EQ(image.SetField(100, 4, nullptr), -1);
    // Set alone is not readable until a file was read.
    uint8_t out[4] = {};
    EXPECT_EQ(image.GetField(192, 4, out), -1);
    // The name takes at most 20 bytes and never reads past a shorter source.
    EXPECT_EQ(image.SetField(210, 3, "abc"), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.UnitName().data())), "abc");
}

TEST(ConfigImage, TvfMatchesGoldenAndReadsBack) {
    std::string written;
    ASSERT_EQ(GoldenImage().WriteTvf(&written, {4, 2, 1}), 0);
    EXPECT_EQ(written.size(), CConfigImage::kTvfSize);
    EXPECT_EQ(written, ReadGolden());

    // No Reset before the read: ReadTvf has to set up the image by itself.
    CConfigImage image;
    std::istringstream in(written);
    ASSERT_EQ(image.ReadTvf(in), TvfResult::Ok);
    uint8_t out[4] = {};
    ASSERT_EQ(image.GetField(100, 4, out), 0);
    EXPECT_EQ(out[3], 4);
    // Numbers from 10000 on share places with those from 8192 on, so 10100 and 8192 + 100 = 8292
    // name the same byte.
    ASSERT_EQ(image.GetField(8192 + 100, 2, out), 0);  // 10100 reduced
    EXPECT_EQ(out[0], 0xAA);
    // Only the first byte's valid bit counts.
    EXPECT_EQ(image.GetField(10101, 4, out), 0);
    EXPECT_EQ(image.GetField(10099, 1, out), -1);
    EXPECT_EQ(image.GetField(210, 20, out), -1);
    EXPECT_EQ(image.UnitName()[0], 0);  // the header's name is not read back
    // A second image built from scratch must give identical bytes, so nothing that varies between
    // runs of the writer may reach the file.
    std::string again;
    GoldenImage().WriteTvf(&again, {4, 2, 1});
    EXPECT_EQ(again, written);
}

TEST(ConfigImage, TvfHeaderAndSectionCases) {
    const std::string golden = ReadGolden();
    // Works on a fresh copy each time, overwriting consecutive bytes from the given place, so the
    // cases do not affect each other.
    auto patched = [&](std::size_t at, std::initializer_list<uint8_t> bytes) {
        std::string s = golden;
        for (uint8_t b : bytes) s[at++] = static_cast<char>(b);
        return s;
    };
    struct Case {
        const char* name;
        std::string file;
        TvfResult result;
    };
    std::string larger = patched(3, {17, 0x2C, 0x01});  // version 17, header 300
    // The 88 extra bytes are 300 - 212, put right behind the usual header.
    larger.insert(212, 88, '\0');
    // Each of the four section entries from byte 36 starts with a 16-bit little-endian offset. It
    // must grow by the same 88, or the sections would be read too early. The uint8_t casts keep
    // bytes above 0x7F from turning negative.
    for (int i = 0; i < 4; ++i) {
        const uint16_t off = static_cast<uint16_t>((static_cast<uint8_t>(larger[36 + 4 * i]) |
                                                    static_cast<uint8_t>(larger[37 + 4 * i]) << 8) + 88);
        larger[36 + 4 * i] = static_cast<char>(off & 0xFF);
        larger[37 + 4 * i] = static_cast<char>(off >> 8);
    }
    const Case cases[] = {
        {"short", golden.substr(0, 211), TvfResult::Unusable},
        {"magic", patched(0, {'T', 'V', 'G'}), TvfResult::BadHeader},
        {"version", patched(3, {15}), TvfResult::BadHeader},
        {"header size", patched(4, {211, 0}), TvfResult::BadHeader},
        {"cut section", golden.substr(0, 18000), TvfResult::SectionRead},
        {"larger header", larger, TvfResult::Ok},
        {"long section 1", patched(38, {40, 0}), TvfResult::Ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CConfigImage image;
        std::istringstream in(c.file);
        EXPECT_EQ(image.ReadTvf(in), c.result);
        uint8_t out[4] = {};
        // Field 100 is valid in the golden file, so it must be readable after a good read, and a
        // failed read must leave it unreadable.
        EXPECT_EQ(image.GetField(100, 4, out), c.result == TvfResult::Ok ? 0 : -1);
    }
    // Section 2 of 50 bytes: bytes 50 on stay zero and invalid.
    std::string half = patched(42, {50, 0});
    // Field 160 is byte 60 of section 2, whose data starts at 224; its valid bit is in byte 60 / 8
    // = 7 of section 1, at 212. With the bit set but the 7 lying beyond the 50 bytes, the read
    // succeeds and gives 0.
    half[224 + 60] = 7;
    half[212 + 60 / 8] = static_cast<char>(0xFF);
    CConfigImage image;
    std::istringstream in(half);
    ASSERT_EQ(image.ReadTvf(in), TvfResult::Ok);
    uint8_t out[1] = {};
    EXPECT_EQ(image.GetField(160, 1, out), 0);
    EXPECT_EQ(out[0], 0);
}

TEST(ConfigImage, FuzzedTvfReadsEndCleanly) {
    const std::string golden = ReadGolden();
    // The fixed seed makes a failing round repeatable.
    std::mt19937 rng(11);
    for (int round = 0; round < 400; ++round) {
        std::string file = golden.substr(0, rng() % (golden.size() + 1));
        // Up to seven bytes change, all within the first 260, where the header and section table
        // lie. The empty check also prevents a remainder by zero.
        for (int e = rng() % 8; e > 0 && !file.empty(); --e)
            file[rng() % std::min<std::size_t>(file.size(), 260)] = static_cast<char>(rng());
        CConfigImage image;
        std::istringstream in(file);
        const TvfResult r = image.ReadTvf(in);
        uint8_t out[8];
        // Damaged files may still read as Ok, so the result itself is not checked, only that a
        // failure leaves no field readable.
        if (r != TvfResult::Ok) {
            EXPECT_EQ(image.GetField(1000, 1, out), -1);
        }
    }
}

}  // namespace
