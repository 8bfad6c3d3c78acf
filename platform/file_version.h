#pragma once

// Version numbers of our files: the program's own version for our program file, the version a
// language bundle declares for a bundle. Two 32-bit words, as "a.b.c.d" gives a<<16|b and c<<16|d.

#include <cstdint>
#include <string>

namespace talvo::config {

enum : long {
    kErrorFileNotFound = 2,
    kErrorResourceTypeNotFound = 1813,  // the file carries no version
};

// 0 and the two words, or the error code (never 0 on failure).
long GetFileVersion(const std::string& path, uint32_t* mostSignificant, uint32_t* leastSignificant);

// "1.2.3" -> 0x00010002, 0x00030000; false for text that is not a dotted version.
bool ParseVersionWords(const std::string& text, uint32_t* mostSignificant,
                       uint32_t* leastSignificant);

}  // namespace talvo::config
