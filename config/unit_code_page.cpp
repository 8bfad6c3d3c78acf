/*
 * Converts text between a unit's single-byte code page and UTF-8, in both directions. Values below
 * 0x80 are the same on both sides; the upper half goes through one 128-entry table per code page.
 * Reading takes each high byte through CharFor and AppendUtf8; writing takes each code point from
 * NextCodePoint through ByteFor, which searches the same table backwards. A byte without a table
 * entry keeps its own number in both directions, and CharFor and ByteFor must agree on this for
 * texts to survive a round trip.
 */
#include "config/unit_code_page.h"

#include <array>

namespace talvo::config {

namespace {

// Bytes 0x80..0xFF; 0 where the code page defines none. Made with Python's codecs:
// [ord(bytes([b]).decode("cp125x")) for b in range(128, 256)].
constexpr std::array<uint16_t, 128> kCyrillic = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};
constexpr std::array<uint16_t, 128> kWestern = {
    0x20AC, 0x0000, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x0000, 0x017D, 0x0000,
    0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x0000, 0x017E, 0x0178,
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};

const std::array<uint16_t, 128>& Table(UnitCodePage page) {
    return page == UnitCodePage::Cyrillic ? kCyrillic : kWestern;
}

// Writes one code point in one to three bytes, so c must lie below 0x10000; the table values and
// U+FFFD do. U+0416 gives D0 96, U+20AC gives E2 82 AC.
void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The next code point of UTF-8 text at i, or -1 for a broken sequence (i moves past it).
int32_t NextCodePoint(std::string_view s, std::size_t& i) {
    // i must be below s.size() here; the loops of both callers test it.
    const auto b = static_cast<uint8_t>(s[i++]);
    if (b < 0x80) return b;
    const int more = b >= 0xF0 && b < 0xF8 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
    if (more < 0) return -1;
    // The lead byte keeps its low 5, 4 or 3 bits for 1, 2 or 3 following bytes: 0x3F >> 1 is 0x1F.
    uint32_t c = b & (0x3F >> more);
    for (int k = 0; k < more; ++k) {
        // The byte that breaks the sequence is not consumed, so the next call starts on it: D0 41
        // gives -1, then 'A'.
        if (i >= s.size() || (static_cast<uint8_t>(s[i]) & 0xC0) != 0x80) return -1;
        c = c << 6 | (static_cast<uint8_t>(s[i++]) & 0x3F);
    }
    return static_cast<int32_t>(c);
}

// The reverse of CharFor by linear search, -1 when the page has no byte for c. U+0416 sits at
// index 70 of kCyrillic and gives 0xC6. An empty slot matches its own number alone: U+0081 gives
// 0x81 in the Western page but -1 in the Cyrillic one.
int ByteFor(int32_t c, UnitCodePage page) {
    if (c < 0) return -1;
    if (c < 0x80) return c;
    const auto& t = Table(page);
    for (std::size_t k = 0; k < t.size(); ++k)
        if (t[k] == c || (t[k] == 0 && c == static_cast<int32_t>(0x80 + k)))
            return static_cast<int>(0x80 + k);
    return -1;
}

}  // namespace

// A byte the code page leaves undefined stands for the control character of its own number, as
// Windows reads it: a unit's text then goes back to the unit byte for byte.
uint32_t CharFor(uint8_t b, UnitCodePage page) {
    if (b < 0x80) return b;
    const uint32_t c = Table(page)[b - 0x80];
    return c ? c : b;
}

std::string Utf8FromUnit(std::string_view bytes, UnitCodePage page) {
    std::string out;
    Utf8FromUnit(bytes, page, &out);
    return out;
}

// bytes must not point into *out, which is emptied first. The reserved size is a lower bound,
// since a byte from 0x80 up becomes two or three.
void Utf8FromUnit(std::string_view bytes, UnitCodePage page, std::string* out) {
    out->clear();
    out->reserve(bytes.size());
    // Runs of ASCII, nearly all of a description, go over as they are.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::size_t run = i;
        while (run < bytes.size() && static_cast<uint8_t>(bytes[run]) < 0x80) ++run;
        out->append(bytes.data() + i, run - i);
        if (run == bytes.size()) break;
        AppendUtf8(*out, CharFor(static_cast<uint8_t>(bytes[run]), page));
        // The loop's ++i then steps over the byte just converted.
        i = run;
    }
}

// Each code point or broken sequence gives exactly one byte. *lossy is set but not cleared here,
// so the caller must start it at false and may gather it over several texts.
std::string UnitFromUtf8(std::string_view utf8, UnitCodePage page, bool* lossy) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const int b = ByteFor(NextCodePoint(utf8, i), page);
        if (b < 0 && lossy) *lossy = true;
        out += static_cast<char>(b < 0 ? '?' : b);
    }
    return out;
}

std::string CharactersOutside(std::string_view utf8, UnitCodePage page) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t start = i;
        const int32_t c = NextCodePoint(utf8, i);
        if (ByteFor(c, page) >= 0) continue;
        std::string one;
        if (c < 0)
            AppendUtf8(one, 0xFFFD);
        else
            one.assign(utf8.substr(start, i - start));
        // A whole UTF-8 character cannot match across the border of two others, so a plain byte
        // search finds duplicates. Broken sequences all become U+FFFD and are listed once.
        if (out.find(one) == std::string::npos) out += one;
    }
    return out;
}

// Runs the real conversion and drops its text, so the answer agrees with UnitFromUtf8: empty text
// fits, broken UTF-8 does not.
bool FitsCodePage(std::string_view utf8, UnitCodePage page) {
    bool lossy = false;
    UnitFromUtf8(utf8, page, &lossy);
    return !lossy;
}

}  // namespace talvo::config
