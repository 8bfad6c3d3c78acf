// The recording-tag reader of the file-manager extensions: the tag block of .wav, .fla and .flac
// recordings decoded into TagInfo, and the texts both extensions show. Standard library only: it
// loads into the file manager's process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "config/unit_code_page.h"

namespace talvo::shellext {

inline constexpr uint32_t kFormatTagFlac = 84;  // stands for FLAC in TagInfo::formatTag
inline constexpr uint32_t kSampleCountNone = 0xFFFFFFFF;
inline constexpr int kTagBytes = 128;

// The decoded tag of one recording file; everything zero before reading.
struct TagInfo {
    bool valid = false;   // a RIFF WAVE file with a "fmt " chunk, or a FLAC file
    bool hasTag = false;  // a recording tag was found and decoded
    bool crypto = false;  // the file carries a cipher tag
    uint16_t serial[3] = {};
    uint16_t year = 0, month = 0, dayOfWeek = 0, day = 0;
    uint16_t hour = 0, minute = 0, second = 0, milliseconds = 0;
    int channel = 0;
    // The tag's texts, converted from the unit's code page to UTF-8 (TagCodePage).
    std::string channelDescription;  // at most 20 characters, trimmed
    uint8_t activation = 0;
    uint8_t secondCode = 0;
    uint32_t ringMs = 0;
    uint32_t recordMs = 0;
    std::string outgoingNumber;  // at most 20 characters, trimmed
    std::string incomingNumber;
    uint32_t formatTag = 0;
    uint32_t bits = 0;
    // Read only for the property page.
    uint32_t sampleRate = 0;
    uint32_t sampleCount = 0;
    uint64_t fileSize = 0;
};

// True when the file could be opened and examined; then info.valid says whether it is a usable
// recording. FLAC or WAVE by the path's extension.
bool ReadTagForColumns(const std::string& path, TagInfo& info);
// The same, plus the file size, the sample rate and the sample count.
bool ReadTagForProperties(const std::string& path, TagInfo& info);
// The readers on bytes in memory (the whole file).
bool ReadTagFromBytes(const uint8_t* data, std::size_t size, bool flac, bool forProperties,
                      TagInfo& info);

void DecodeTagForColumns(const uint8_t* tag, TagInfo& info);     // 128 bytes
void DecodeTagForProperties(const uint8_t* tag, TagInfo& info);  // also the sample rate

// ".wav", ".flac" or ".fla", without regard to case.
bool IsRecordingExtension(const std::string& path);
bool IsFlacExtension(const std::string& path);

// Activation texts: the column handler's lower-case set and the property page's capitalised one.
std::string ActivationText(int code);
std::string PropertyActivationText(int code);
// The activation with "/" and the second code's text when the second code is 13 and the first
// text has at most 15 characters.
std::string ActivationWithSecond(const TagInfo& info, std::string (*text)(int));

std::string FormatTagName(uint32_t tag);
// "FLAC" or the format name, " <bits>" when bits is not 0, " Crypto" for a tagged cipher file.
std::string PackText(const TagInfo& info, bool flac);
// The date in the user's short date format, a blank and the time without seconds; the time is
// left out when a figure is out of range (TimeInRange).
std::string FormatDateTime(const TagInfo& info);
// Whether the tag's hour, minute and second are a time of day; units write blanks or garbage
// there at times, and those figures are taken as they are.
bool TimeInRange(const TagInfo& info);
// "h:mm:ss" or "mm:ss" with the widths of the column handler (padded) or the property page.
std::string ColumnDurationText(uint32_t ms);
std::string PropertyDurationText(uint32_t ms);
// "hh:mm:ss", zero-padded so that texts sort as the durations do; the same figures as above.
std::string SortableDurationText(uint32_t ms);
std::string SerialText(const TagInfo& info);

std::string Trim(const std::string& text);

// The code page the units write their texts in, as the reading user's language implies:
// Windows-1251 for a Cyrillic language (ru, uk, be, bg, sr, mk), else Windows-1252. The language
// is the first of LANGUAGE, LC_ALL, LC_MESSAGES and LANG that is set.
config::UnitCodePage TagCodePage();

}  // namespace talvo::shellext
