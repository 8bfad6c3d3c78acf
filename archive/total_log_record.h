#pragma once

// The 128-byte record of a unit's call log (TOTAL.LOG). Qt-free.
//
// Layout of a recording's record (type 6), little-endian:
//   0  record type (2 bytes)          2  the tag's bytes 8..11
//   6  channel number, low byte        8  "1:" then the path in fixed 8.3 fields:
//  10  channel folder (11)            21  '\'
//  22  day folder (11)                33  '\'
//  34  file name (8) and extension (3), blank padded      45  ':'
//  46  the tag's byte 62, twice       48  the tag's bytes 64..124 (numbers, times, size, rate,
//                                         codes, time zone)

#include <cstdint>
#include <string>

#include "playback/recording_tag.h"

inline constexpr int kTotalLogRecordBytes = 128;
// Record type of a recording's entry.
inline constexpr uint16_t kTotalLogRecordingType = 6;

// The record rebuilt for one recording from its tag and its path below the archive root.
void BuildTotalLogRecord(const RecordingTag& tag, const std::string& channelFolder,
                         const std::string& dayFolder, const std::string& fileName,
                         uint8_t record[kTotalLogRecordBytes]);

// The record's type (its first two bytes).
inline uint16_t TotalLogRecordType(const uint8_t record[kTotalLogRecordBytes]) {
    return static_cast<uint16_t>(record[0] | record[1] << 8);
}
