#pragma once

// The 128-byte record of a unit's call log (TOTAL.LOG). Qt-free.
//
// Layout of a recording's record (type 6), little-endian:
//   0  record type (2 bytes)          2  the tag's bytes 8..11
//   6  channel number (1-based)        7  the unit's channel count (0 unknown)
//   8  "1:" then the path in fixed 8.3 fields:
//  10  channel folder (11)            21  '\'
//  22  day folder (11)                33  '\'
//  34  file name (8) and extension (3), blank padded      45  ':'
//  46  activation code, twice         48  the tag's bytes 64..124: 50 incoming number (20),
//  70  outgoing number (20), 90 ring ms, 94 duration ms, 98 file size, 104 format value,
//  108 time zone
// Bytes 8..45 are the record's key: the delete rule compares exactly those.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "playback/recording_tag.h"

inline constexpr int kTotalLogRecordBytes = 128;
// Record type of a recording's entry.
inline constexpr uint16_t kTotalLogRecordingType = 6;
// The body of a live call record, which a log record is converted into for the grid.
inline constexpr int kLiveRecordBytes = 117;
inline constexpr int kTotalLogKeyOffset = 8;
inline constexpr int kTotalLogKeyBytes = 38;

// The record rebuilt for one recording from its tag and its path below the archive root.
void BuildTotalLogRecord(const RecordingTag& tag, const std::string& channelFolder,
                         const std::string& dayFolder, const std::string& fileName,
                         uint8_t record[kTotalLogRecordBytes]);

// The record's type (its first two bytes).
inline uint16_t TotalLogRecordType(const uint8_t record[kTotalLogRecordBytes]) {
    return static_cast<uint16_t>(record[0] | record[1] << 8);
}

inline bool IsCallRecord(const uint8_t record[kTotalLogRecordBytes]) {
    return TotalLogRecordType(record) == kTotalLogRecordingType;
}
// A call record with both ':' separators of its key in place; the grid skips any other.
inline bool IsWellFormed(const uint8_t record[kTotalLogRecordBytes]) {
    return IsCallRecord(record) && record[9] == ':' && record[45] == ':';
}

// Date and time parts of a record after the repair of impossible dates (years outside
// 1970..2037 become 1970, months outside 1..12 and days outside 1..31 become 1). Hour, minute
// and second are passed on as written.
struct TotalLogDate {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};
TotalLogDate RecordDate(const uint8_t record[kTotalLogRecordBytes]);

// Local time of a record's date as seconds since the epoch (daylight saving as the system has
// it for that date; out-of-range hours, minutes and days roll over). The system's own conversion
// is by far the slowest step of reading a log (it looks at the zone file on every call), so the
// converter asks it once per day and keeps every day it has seen: logs that Log Recreate or a
// merge wrote are not in time order, and revisit their days in any order.
class RecordTimeConverter {
public:
    RecordTimeConverter();
    ~RecordTimeConverter();
    RecordTimeConverter(const RecordTimeConverter&) = delete;
    RecordTimeConverter& operator=(const RecordTimeConverter&) = delete;

    int64_t operator()(const TotalLogDate& date);
    int64_t operator()(const uint8_t record[kTotalLogRecordBytes]) {
        return (*this)(RecordDate(record));
    }

private:
    // Open addressing over keys of a day (or of one hour of a day with a daylight-saving change);
    // 0 marks a free slot.
    struct Slot {
        uint32_t key = 0;
        int64_t value = 0;
    };
    int64_t* find(uint32_t key);
    void insert(uint32_t key, int64_t value);
    int64_t dayValue(const TotalLogDate& d, uint32_t dayKey);
    void forgetIfZoneChanged();

    std::unique_ptr<Slot[]> m_slots;
    size_t m_capacity = 0, m_used = 0;
    // The last day, for the common run of records of one day.
    uint32_t m_lastDayKey = 0;
    int64_t m_lastDayValue = 0;
    // Hours written out of range go to the system; the last one is kept.
    int m_key[4] = {-1, -1, -1, -1};
    int64_t m_hourStart = 0;
    uint32_t m_zone = 0;  // the zone generation the kept days belong to
};
// The record's time, by the converter of the calling thread.
int64_t RecordTime(const uint8_t record[kTotalLogRecordBytes]);

// The recording's path below the storage root: "\folder\day\file.ext" from the three 8.3 names
// (each trimmed; no dot for an empty extension), without touching the heap: the text lives in
// `path`. Empty when a name is not a plain file name (control characters, separators, ':' or
// "..") so that it can never reach outside the root.
struct PathText {
    char text[3 * 13];
    size_t size = 0;
    std::string_view view() const { return {text, size}; }
};
std::string_view RecordPath(const uint8_t record[kTotalLogRecordBytes], PathText& path);
// The same from the 35-byte location of a live record (names at 0, 12, 24).
std::string_view LocationPath(const uint8_t location[35], PathText& path);
// A name that may stand as one component of a path: not empty, not "." or "..", no control
// character, '/', '\\' or ':'.
bool IsPlainName(std::string_view name);

// Converts a record into the body of a live call record (state bytes 0..5 zero).
void ToLiveRecord(const uint8_t record[kTotalLogRecordBytes], uint8_t live[kLiveRecordBytes]);

// Image of the grid's Act column for an activation code, -1 for none.
int ActivationImage(int code);
// The reverse: activation code of an Act image (26..45), 255 for any other.
int ActivationCodeOfImage(int image);

// Clears (zeroes) the first record whose key bytes 8..45 equal those of key; the file keeps its
// length. A missing or unreadable log is an error, never a quiet success.
enum class LogDeleteResult { Cleared, NotFound, OpenFailed, ReadFailed, WriteFailed };
LogDeleteResult DeleteRecordFromLog(const std::string& logPath,
                                    const uint8_t key[kTotalLogRecordBytes]);

// Reads a log in 128-byte steps from a start offset (rounded down to a record boundary); a
// short last record ends the file and is never interpreted.
class TotalLogReader {
public:
    TotalLogReader() = default;
    ~TotalLogReader();
    TotalLogReader(const TotalLogReader&) = delete;
    TotalLogReader& operator=(const TotalLogReader&) = delete;

    // False with Error() set when the file cannot be opened or positioned.
    bool Open(const std::string& path, int64_t startOffset = 0);
    // The file's length in bytes (records = length / 128).
    int64_t Length() const { return m_length; }
    // The next full record; false at the end or on a read error (then Error() is not 0).
    bool Next(uint8_t record[kTotalLogRecordBytes]);
    // Up to max full records into records (max * 128 bytes) in one read; fewer only at the end
    // or on a read error (then Error() is not 0).
    size_t ReadRecords(uint8_t* records, size_t max);
    // errno of the failure, 0 when none.
    int Error() const { return m_error; }
    void Close();

private:
    std::FILE* m_file = nullptr;
    std::unique_ptr<char[]> m_buffer;  // outlives the stream that uses it
    int64_t m_length = 0;
    int m_error = 0;
};
