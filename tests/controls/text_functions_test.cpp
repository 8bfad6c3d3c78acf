/*
 * Checks byte-count formatting, caseless substring search and clipboard writing against fixed
 * results. The formatting and search tests walk tables and name the failing row, so one wrong case
 * does not hide the rest. Texts are compared by content, search results by address. The clipboard
 * test needs a live QGuiApplication.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include <cstring>
#include <string>
#include <vector>

#include "controls/text_functions.h"

namespace {

TEST(TextFunctions, FormatByteSizeScalesToSignificantFigures) {
    const struct {
        int64_t count;
        // Limits the digits and so picks the unit: 500 fits three digits and stays in bytes, 1023
        // does not and becomes 1023 / 1024 = 0.999KB.
        int figures;
        bool grouping;
        const char* text;
    } cases[] = {
        {500, 3, false, "500 bytes"},
        {1536, 3, false, "1.50KB"},
        {1023, 3, false, "0.999KB"},
        {1048576, 3, false, "1.00MB"},
        {0, 3, false, "0 bytes"},
        {1234567, 19, true, "1,234,567 bytes"},
        {-1234567, 19, true, "-1,234,567 bytes"},
        {1234567, -1, false, "1234567 bytes"},
        {int64_t(1) << 50, 3, false, "1024TB"},  // beyond TB it stays in TB
        {int64_t(5) << 30, 3, true, "5.00GB"},
    };
    for (const auto& c : cases) {
        char buffer[64];
        EXPECT_STREQ(FormatByteSize(c.count, buffer, sizeof buffer, c.figures, c.grouping), c.text)
            << c.count;
    }
}

TEST(TextFunctions, FormatByteSizeStaysInsideASmallBuffer) {
    // Heap buffers of the exact size, so that a write past the end is caught.
    const struct {
        size_t size;
        bool grouping;
        const char* text;
    } cases[] = {{6, false, "1.50K"}, {5, false, "1.50"}, {3, false, "1."}, {1, false, ""},
                 {4, true, "1,2"}};
    for (const auto& c : cases) {
        std::vector<char> buffer(c.size, 'x');
        // 1536 gives 1.50KB, six characters plus the terminator, so a size of 6 already loses the
        // B.
        const int64_t count = c.grouping ? 1234567 : 1536;
        FormatByteSize(count, buffer.data(), buffer.size(), c.grouping ? 19 : 3, c.grouping);
        EXPECT_STREQ(buffer.data(), c.text) << c.size;
    }
    // Receives the unit step, as this text has no suffix: 3 * 1024 * 1024 is two steps of 1024.
    int unit = -1;
    char buffer[16];
    FormatNumberFit(3 * 1024 * 1024, buffer, sizeof buffer, 2, false, &unit);
    EXPECT_STREQ(buffer, "3.0");
    EXPECT_EQ(unit, 2);
}

TEST(TextFunctions, StrFindNoCaseFindsMatchesDifferingInCase) {
    const struct {
        const char* text;
        const char* find;
        // Counts bytes, not characters: the first ü takes two bytes in UTF-8, so the match starts
        // at 9 rather than 8.
        int at;  // -1: no match
    } cases[] = {
        {"Hello World", "world", 6},
        {"Hello World", "hELLO", 0},
        {"abcabd", "ABD", 3},
        {"abc", "abcd", -1},
        {"abc", "", -1},
        {"Rückruf über Zentrale", "ÜBER", 9},
        {"", "a", -1},
    };
    for (const auto& c : cases) {
        const char* found = StrFindNoCase(c.text, c.find);
        if (c.at < 0)
            EXPECT_EQ(found, nullptr) << c.text << " / " << c.find;
        else
            EXPECT_EQ(found, c.text + c.at) << c.text << " / " << c.find;
    }
    EXPECT_EQ(StrFindNoCase(nullptr, "a"), nullptr);
    EXPECT_EQ(StrFindNoCase("a", nullptr), nullptr);
}

TEST(TextFunctions, SetClipboardTextPutsPlainText) {
    SetClipboardText(QStringLiteral("10.0.0.21;Front desk"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "10.0.0.21;Front desk");
}

}  // namespace
