#pragma once

// The application colour table: the components whose text and background colours the user can
// adjust, with their defaults and the string id of their name, and the picker's custom colours.

#include <array>
#include <cstdint>

// One entry of the application colour table (colours 0x00BBGGRR).
struct CVornexAppColourEntry {
    bool hasForeground = false;
    bool hasBackground = false;
    uint32_t foreground = 0;
    uint32_t background = 0;
    uint32_t defaultForeground = 0;
    uint32_t defaultBackground = 0;
    uint32_t nameId = 0;

    bool operator==(const CVornexAppColourEntry&) const = default;
};
constexpr int kAppColourCount = 11;
constexpr int kCustomColourCount = 16;
using AppColourTable = std::array<CVornexAppColourEntry, kAppColourCount>;
using CustomColourTable = std::array<uint32_t, kCustomColourCount>;
