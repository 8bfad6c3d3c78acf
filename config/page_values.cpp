/*
 * Turns the little-endian bytes of a configuration field into the numbers, dates, times and texts
 * a page works with, and back again. The functions keep no state between calls, so they can run in
 * any order. Number, date and time readers get a bare pointer and no buffer length, so the caller
 * must supply as many bytes as the chosen width needs, up to four.
 */
#include "config/page_values.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace talvo::config {

namespace {
constexpr std::size_t kMaxListPieces = 48;
constexpr std::size_t kMaxLastPiece = 100;
}  // namespace

uint32_t FieldNumber(const uint8_t* b, int n) {
    switch (n) {
        case 1: return b[0];
        case 2: return b[0] | b[1] << 8;
        case 3: return b[0] | b[1] << 8 | b[2] << 16;
        // The top byte is widened to unsigned before the shift, because as a plain int a byte of
        // 0x80 or more would land on the sign bit.
        default: return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
    }
}

int64_t SignedFieldNumber(const uint8_t* bytes, int n, int minimum, int maximum) {
    const int64_t v = FieldNumber(bytes, n);
    // Byte FB with the range -10..10 reads as 251, falls outside and becomes -5; with 0..255 it
    // stays 251.
    if (v <= 0 || (v >= minimum && v <= maximum)) return v;
    if (n == 1) return static_cast<int8_t>(v);
    if (n == 2) return static_cast<int16_t>(v);
    return v;
}

std::array<uint8_t, 4> Int4Field(int32_t value) {
    const auto u = static_cast<uint32_t>(value);
    return {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
            static_cast<uint8_t>(u >> 24)};
}

std::string FieldText(const uint8_t* bytes, int size) {
    std::string text;
    // The bounds are tested before the byte is read, so a field with no zero byte stops at its
    // size.
    for (int i = 0; i < size && i < kFieldBuffer && bytes[i] != 0; ++i)
        text += static_cast<char>(bytes[i]);
    return text;
}

std::string TrimTrailingSpaces(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string PadText(std::string text, int n, char pad) {
    // The signed compare keeps a zero or negative n from reaching the unsigned subtraction. "AB"
    // padded to 5 with '0' gives "AB000".
    if (static_cast<int>(text.size()) < n) text.append(n - text.size(), pad);
    return text;
}

DateParts DateFromField(const uint8_t* b) {
    // Bytes 0F 03 E8 07 give 15 March 2024. Only zeros are replaced; a month of 13 passes through.
    DateParts d{b[0], b[1], b[2] | b[3] << 8};
    if (d.day == 0) d.day = 1;
    if (d.month == 0) d.month = 1;
    if (d.year == 0) d.year = 2000;
    return d;
}

std::array<uint8_t, 4> DateField(const DateParts& d) {
    return {static_cast<uint8_t>(d.day), static_cast<uint8_t>(d.month),
            static_cast<uint8_t>(d.year), static_cast<uint8_t>(d.year >> 8)};
}

TimeParts TimeFromField(const uint8_t* b) { return {b[0], b[1], b[2]}; }

std::array<uint8_t, 3> TimeField(const TimeParts& t) {
    return {static_cast<uint8_t>(t.hour), static_cast<uint8_t>(t.minute),
            static_cast<uint8_t>(t.second)};
}

std::string SpinText(int position, int minimum) {
    int n = position & 0xFFFF;
    // Position 0xFFFD gives "-3" when the minimum is -10 and "65533" when it is 0. Zero carries no
    // sign.
    if ((n & 0x8000) && minimum < 0) n = static_cast<int16_t>(n);
    char buf[16];
    std::snprintf(buf, sizeof buf, minimum < 0 && n != 0 ? "%+d" : "%d", n);
    return buf;
}

std::vector<std::string> SplitListValue(const std::string& text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // "a||b" keeps its empty middle piece, while "a|b|" ends after two pieces.
    while (pieces.size() < kMaxListPieces && start < text.size()) {
        const std::size_t bar = text.find('|', start);
        if (bar == std::string::npos) {
            pieces.push_back(text.substr(start, kMaxLastPiece));
            break;
        }
        pieces.push_back(text.substr(start, bar - start));
        start = bar + 1;
    }
    return pieces;
}

uint32_t HolderWord(uint32_t word, const std::vector<std::pair<int, bool>>& bits) {
    for (const auto& [bit, ticked] : bits) {
        const uint32_t mask = 1u << (static_cast<unsigned>(bit) % 32);
        word = ticked ? word | mask : word & ~mask;
    }
    return word;
}

std::pair<int64_t, int64_t> NumberRange(int minimum, int maximum, int n) {
    const int width = n >= 1 && n <= 3 ? n : 4;
    // One byte holds -128..255, so a description of -10..300 narrows to -10..255. The 64-bit shift
    // leaves room for four bytes.
    const int64_t widest = (int64_t{1} << (8 * width)) - 1;
    const int64_t lowest = -(int64_t{1} << (8 * width - 1));
    if (minimum == 0 && maximum == 0) return {0, widest};
    return {std::max<int64_t>(minimum, lowest), std::min<int64_t>(maximum, widest)};
}

int64_t NumberFieldValue(const uint8_t* bytes, int n, int minimum) {
    const int width = n >= 1 && n <= 3 ? n : 4;
    const int64_t v = FieldNumber(bytes, n);
    // Byte FD is 253 with the sign bit 128 set, and 253 - 256 gives -3.
    const int64_t sign = int64_t{1} << (8 * width - 1);
    // A range with negative numbers is kept in the field as their two's complement.
    if (minimum < 0 && (v & sign)) return v - 2 * sign;
    return v;
}

int DecimalOf(const std::string& text) {
    return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

uint32_t HexOf(const std::string& text) {
    return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
}

}  // namespace talvo::config
