#pragma once

// The unit's single-byte code page: its texts (description files, text fields) are bytes in
// Windows-1252 for English units and Windows-1251 for Russian ones. Inside the program texts are
// UTF-8; these convert at the edge, so that a field's length limit counts the unit's bytes.

#include <cstdint>
#include <string>
#include <string_view>

namespace talvo::config {

enum class UnitCodePage { Western = 1252, Cyrillic = 1251 };

// The code page of a unit that talks the given language (0 English, otherwise Russian).
inline UnitCodePage CodePageForLanguage(int language) {
    return language != 0 ? UnitCodePage::Cyrillic : UnitCodePage::Western;
}

// Unit bytes to UTF-8; a byte the code page leaves undefined becomes the control character of
// its own number (U+0081 for 0x81 in 1252), which goes back to the same byte.
std::string Utf8FromUnit(std::string_view bytes, UnitCodePage page);
// The same into *out (its room kept for the next line).
void Utf8FromUnit(std::string_view bytes, UnitCodePage page, std::string* out);
// UTF-8 to unit bytes. A character the code page lacks (or broken UTF-8) becomes '?' and sets
// *lossy when given.
std::string UnitFromUtf8(std::string_view utf8, UnitCodePage page, bool* lossy = nullptr);
// Whether every character of the UTF-8 text has a byte in the code page.
bool FitsCodePage(std::string_view utf8, UnitCodePage page);
// The characters of the UTF-8 text that the code page lacks, each once, in order (UTF-8).
std::string CharactersOutside(std::string_view utf8, UnitCodePage page);

}  // namespace talvo::config
