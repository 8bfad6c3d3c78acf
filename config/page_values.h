#pragma once

// How page values sit in the bytes of a configuration field (little-endian), and the texts the
// pages show for them. Plain C++: the pages call it, tests check it against the image.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace talvo::config {

constexpr int kFieldBuffer = 256;  // bytes a field read fills at most

// Number of n bytes: 1, 2, 3, anything else 4; unsigned.
uint32_t FieldNumber(const uint8_t* bytes, int n);
// A positive number outside minimum..maximum is taken again as a signed byte (n 1) or signed
// 16-bit number (n 2); wider numbers stay as read.
int64_t SignedFieldNumber(const uint8_t* bytes, int n, int minimum, int maximum);

std::array<uint8_t, 4> Int4Field(int32_t value);

// Text up to the first zero byte, at most kFieldBuffer bytes.
std::string FieldText(const uint8_t* bytes, int size);
std::string TrimTrailingSpaces(std::string text);
// Padded with pad to n characters; a longer text is kept whole (the write stores n bytes).
std::string PadText(std::string text, int n, char pad);

struct DateParts {
    int day = 1, month = 1, year = 2000;
    bool operator==(const DateParts&) const = default;
};
struct TimeParts {
    int hour = 0, minute = 0, second = 0;
    bool operator==(const TimeParts&) const = default;
};
// Zero day, month or year read as 1, 1 and 2000.
DateParts DateFromField(const uint8_t* bytes);
std::array<uint8_t, 4> DateField(const DateParts& d);
TimeParts TimeFromField(const uint8_t* bytes);
std::array<uint8_t, 3> TimeField(const TimeParts& t);

// The value box text of a spin at this position (low 16 bits): signed with a plus sign when the
// range reaches below zero, else unsigned.
std::string SpinText(int position, int minimum);

// The pieces of a list value ("a|b|c"): at most 48, the last one cut at 100 characters.
std::vector<std::string> SplitListValue(const std::string& text);

// The holder word with each named bit (taken modulo 32) set or cleared; other bits kept.
uint32_t HolderWord(uint32_t word, const std::vector<std::pair<int, bool>>& bits);

// What a number field of n bytes (1, 2, 3, else 4) can hold, narrowed to the description's
// minimum..maximum when it gives one (both 0: none).
std::pair<int64_t, int64_t> NumberRange(int minimum, int maximum, int n);
// A number field's value: unsigned, or, when its range has negative numbers, signed in its
// width (so that a value written as -3 reads back as -3).
int64_t NumberFieldValue(const uint8_t* bytes, int n, int minimum);

// The decimal number at the start of a text (after blanks, an optional sign); 0 when none.
int DecimalOf(const std::string& text);
// The hexadecimal number at the start of a text; 0 when none.
uint32_t HexOf(const std::string& text);

}  // namespace talvo::config
