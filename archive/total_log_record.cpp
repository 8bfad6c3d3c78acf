#include "archive/total_log_record.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/parallel.h"

namespace {

void PutField(uint8_t* record, int offset, const std::string& text, size_t width) {
    std::memcpy(record + offset, text.data(), std::min(text.size(), width));
}

}  // namespace

void BuildTotalLogRecord(const RecordingTag& tag, const std::string& channelFolder,
                         const std::string& dayFolder, const std::string& fileName,
                         uint8_t record[kTotalLogRecordBytes]) {
    const auto* t = reinterpret_cast<const uint8_t*>(&tag);
    std::memset(record, 0, kTotalLogRecordBytes);
    record[0] = kTotalLogRecordingType;
    std::memcpy(record + 2, t + 8, 4);
    record[6] = t[44];  // the channel number's low byte
    record[8] = '1';
    record[9] = ':';
    std::memset(record + 10, ' ', 35);
    record[45] = ':';
    PutField(record, 10, channelFolder, 11);
    record[21] = '\\';
    PutField(record, 22, dayFolder, 11);
    record[33] = '\\';
    const size_t dot = fileName.find('.');
    if (dot == std::string::npos) {
        PutField(record, 34, fileName, 11);
    } else {
        PutField(record, 34, fileName.substr(0, dot), 8);
        PutField(record, 42, fileName.substr(dot + 1), 3);
    }
    record[46] = t[62];
    record[47] = t[62];
    // Tag bytes 64 to 124 in one run: numbers, times, size, rate, codes, time zone.
    std::memcpy(record + 48, t + 64, 61);
}

// ---------------------------------------------------------------------------------------------
// Reading

namespace {

// Characters that may not stand in one component of a path, as a table: every record of a
// log has its three names checked.
struct UnsafeCharacters {
    bool bad[256] = {};
    constexpr UnsafeCharacters() {
        for (int c = 0; c < 0x20; ++c) bad[c] = true;
        bad[0x7F] = bad[int{'/'}] = bad[int{'\\'}] = bad[int{':'}] = true;
    }
};
constexpr UnsafeCharacters kUnsafe;

bool HasUnsafeCharacter(std::string_view text) {
    bool bad = false;
    for (unsigned char c : text) bad |= kUnsafe.bad[c];
    return bad;
}

// A fixed-width text field trimmed of blanks; NUL padding at its end counts as blank, a NUL
// anywhere else stays (and makes the name unusable as a path).
std::string_view Trimmed(const uint8_t* field, size_t width) {
    size_t begin = 0, end = width;
    while (end > begin && (field[end - 1] == ' ' || field[end - 1] == 0)) --end;
    while (begin < end && field[begin] == ' ') ++begin;
    return {reinterpret_cast<const char*>(field + begin), end - begin};
}

// Decimal value of characters [from, from + count) of text; 0 when any is not a figure or the
// text is too short.
int Figures(std::string_view text, size_t from, size_t count) {
    if (from + count > text.size()) return 0;
    int value = 0;
    for (size_t i = from; i < from + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return 0;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Appends "\\" name, or "\\" name "." ext, of one 8.3 field to a fixed buffer (room for the
// longest path of three fields); false when the name is not plain.
bool AppendName(PathText& path, const uint8_t* name, const uint8_t* ext) {
    const std::string_view n = Trimmed(name, 8);
    const std::string_view e = Trimmed(ext, 3);
    if (!IsPlainName(n)) return false;
    // The extension must not turn the whole name into something that is not plain.
    if (HasUnsafeCharacter(e)) return false;
    char* out = path.text + path.size;
    *out++ = '\\';
    out = std::copy(n.begin(), n.end(), out);
    if (!e.empty()) {
        *out++ = '.';
        out = std::copy(e.begin(), e.end(), out);
    }
    path.size = static_cast<size_t>(out - path.text);
    return true;
}

bool PathOfThree(PathText& path, const uint8_t* first, const uint8_t* second, const uint8_t* third,
                 size_t extOffset) {
    path.size = 0;
    if (!AppendName(path, first, first + extOffset) ||
        !AppendName(path, second, second + extOffset) ||
        !AppendName(path, third, third + extOffset)) {
        path.size = 0;
        return false;
    }
    return true;
}

}  // namespace

TotalLogDate RecordDate(const uint8_t record[kTotalLogRecordBytes]) {
    TotalLogDate d;
    const std::string_view day = Trimmed(record + 22, 8);
    d.year = Figures(day, 0, 4);
    d.month = Figures(day, 4, 2);
    d.day = Figures(day, 6, 2);
    // Each part is repaired by itself; a year out of range goes to 1970, not to the nearer end.
    if (d.year < 1970 || d.year > 2037) d.year = 1970;
    if (d.month < 1 || d.month > 12) d.month = 1;
    if (d.day < 1 || d.day > 31) d.day = 1;
    const std::string_view time = Trimmed(record + 34, 8);
    d.hour = Figures(time, 0, 2);
    d.minute = Figures(time, 2, 2);
    d.second = Figures(time, 4, 2);
    return d;
}

namespace {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar; linear in the day, so a
// day past the month's end rolls over as the system's conversion does.
int64_t DaysFromCivil(int year, int month, int day) {
    const int y = year - (month <= 2);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return int64_t{era} * 146097 + doe - 719468 + (day - 1);
}

int64_t CivilSeconds(int year, int month, int day, int hour) {
    return DaysFromCivil(year, month, day) * 86400 + int64_t{hour} * 3600;
}

// The local wall time of an instant, as seconds of the proleptic calendar.
int64_t WallSeconds(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return DaysFromCivil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) * 86400 +
           int64_t{tm.tm_hour} * 3600 + int64_t{tm.tm_min} * 60 + tm.tm_sec;
}

// The offset from UTC, in seconds east, that the system's zone gives an instant.
int64_t OffsetAt(int64_t instant) {
    const std::time_t t = static_cast<std::time_t>(instant);
    std::tm tm{};
    return localtime_r(&t, &tm) ? tm.tm_gmtoff : 0;
}

// The system's reading of a local hour. Where daylight saving makes the hour occur twice or not
// at all, the system's own answer depends on what it converted last, which would make a log's
// rows depend on the order of its records: such an hour is read with the offset in force before
// the change (the earlier instant of a repeated hour, the later reading of a skipped one), as a
// log in time order reads it. The readings are tried with the offsets in force a day before and
// a day after, one on each side of a change; the system's own reverse conversion (mktime) is
// not used, as with TZ unset it looks at the zone file again on every call, under a lock that
// every thread shares.
int64_t SystemLocalTime(int year, int month, int day, int hour) {
    const int64_t wall = CivilSeconds(year, month, day, hour);
    const int64_t offsets[2] = {OffsetAt(wall - 86400), OffsetAt(wall + 86400)};
    int64_t reading[2];
    bool exact[2];
    for (int side = 0; side < 2; ++side) {
        reading[side] = wall - offsets[side];
        exact[side] = WallSeconds(static_cast<std::time_t>(reading[side])) == wall;
    }
    if (exact[0] && exact[1]) return std::min(reading[0], reading[1]);
    if (exact[0] != exact[1]) return exact[0] ? reading[0] : reading[1];
    return std::max(reading[0], reading[1]);
}

// Day values known to the whole process, by day: the system's conversion takes one lock for
// every thread and reads the zone file again, so loads on many threads that each asked it for
// every day would wait on each other. A slot holds the value shifted left with its low bit set;
// 0 is a day not asked yet, kDayPending one that a thread is asking for. Day values depend on
// the zone alone: see FollowZone.
constexpr size_t kKeyedDays = size_t{2037 - 1970 + 1} * 12 * 31;
constexpr uint64_t kDayPending = 2;
std::atomic<uint64_t> g_dayValues[kKeyedDays];
std::atomic<uint32_t> g_zoneGeneration{0};
std::mutex g_zoneLock;
std::string g_zoneName;  // TZ as the kept days were computed ("" unset, else "=" and its value)
bool g_zoneKnown = false;

// The system's conversion takes another zone when TZ changes (tzset); a converter made after that
// makes every converter forget the days of the old zone.
void FollowZone() {
    const char* tz = std::getenv("TZ");
    const std::string name = tz ? "=" + std::string(tz) : std::string();
    std::lock_guard lock(g_zoneLock);
    if (g_zoneKnown && name == g_zoneName) return;
    const bool changed = g_zoneKnown;
    g_zoneKnown = true;
    g_zoneName = name;
    if (!changed) return;
    for (std::atomic<uint64_t>& day : g_dayValues) day.store(0, std::memory_order_relaxed);
    g_zoneGeneration.fetch_add(1, std::memory_order_release);
}

uint32_t FollowedZone() {
    FollowZone();
    return g_zoneGeneration.load(std::memory_order_acquire);
}

}  // namespace

RecordTimeConverter::RecordTimeConverter() : m_zone(FollowedZone()) {}
RecordTimeConverter::~RecordTimeConverter() = default;

void RecordTimeConverter::forgetIfZoneChanged() {
    const uint32_t zone = g_zoneGeneration.load(std::memory_order_acquire);
    if (zone == m_zone) return;
    m_zone = zone;
    m_slots.reset();
    m_capacity = m_used = 0;
    m_lastDayKey = 0;
    std::fill(m_key, m_key + 4, -1);
}

int64_t* RecordTimeConverter::find(uint32_t key) {
    if (m_capacity == 0) return nullptr;
    for (size_t i = (key * size_t{0x9E3779B1u}) & (m_capacity - 1);;
         i = (i + 1) & (m_capacity - 1)) {
        if (m_slots[i].key == key) return &m_slots[i].value;
        if (m_slots[i].key == 0) return nullptr;
    }
}

void RecordTimeConverter::insert(uint32_t key, int64_t value) {
    if (2 * (m_used + 1) > m_capacity) {
        // Grow at half full, so that a search always meets a free slot soon.
        const size_t capacity = m_capacity ? 2 * m_capacity : 64;
        std::unique_ptr<Slot[]> old = std::exchange(m_slots, std::make_unique<Slot[]>(capacity));
        const size_t oldCapacity = std::exchange(m_capacity, capacity);
        m_used = 0;
        for (size_t i = 0; i < oldCapacity; ++i)
            if (old[i].key != 0) insert(old[i].key, old[i].value);
    }
    size_t i = (key * size_t{0x9E3779B1u}) & (m_capacity - 1);
    while (m_slots[i].key != 0 && m_slots[i].key != key) i = (i + 1) & (m_capacity - 1);
    if (m_slots[i].key == 0) ++m_used;
    m_slots[i] = {key, value};
}

// A day's value: its start times two, plus one when the day has no change of daylight saving
// (the offsets of its first and last hour agree), so that its hours are plain arithmetic.
int64_t RecordTimeConverter::dayValue(const TotalLogDate& d, uint32_t dayKey) {
    if (dayKey == m_lastDayKey) return m_lastDayValue;
    int64_t value;
    if (const int64_t* kept = find(dayKey)) {
        value = *kept;
    } else {
        std::atomic<uint64_t>& shared = g_dayValues[dayKey / 32];
        uint64_t known = shared.load(std::memory_order_acquire);
        // One thread asks the system for a day; the others wait for its answer: a shuffled
        // log meets every day in its first run on every thread at once, and each of their
        // conversions would queue on the system's lock (and, with TZ unset, read the zone
        // file again).
        if (known == 0 && shared.compare_exchange_strong(known, kDayPending,
                                                         std::memory_order_acquire)) {
            const int64_t start = SystemLocalTime(d.year, d.month, d.day, 0);
            const int64_t first = start - CivilSeconds(d.year, d.month, d.day, 0);
            const int64_t last = SystemLocalTime(d.year, d.month, d.day, 23) -
                                 CivilSeconds(d.year, d.month, d.day, 23);
            value = start * 2 + (first == last ? 1 : 0);
            shared.store((static_cast<uint64_t>(value) << 1) | 1, std::memory_order_release);
        } else {
            while (known == kDayPending) {
                std::this_thread::yield();
                known = shared.load(std::memory_order_acquire);
            }
            value = static_cast<int64_t>(known) >> 1;
        }
        insert(dayKey, value);
    }
    m_lastDayKey = dayKey;
    m_lastDayValue = value;
    return value;
}

int64_t RecordTimeConverter::operator()(const TotalLogDate& d) {
    forgetIfZoneChanged();
    // Dates are repaired into 1970..2037, 1..12, 1..31 (RecordDate), so the keys are small: a
    // day's key has 25 in its low five bits, an hour's the hour plus one; key 0 stays free.
    const bool keyed = d.year >= 1970 && d.year <= 2037 && d.month >= 1 && d.month <= 12 &&
                       d.day >= 1 && d.day <= 31;
    if (keyed && d.hour >= 0 && d.hour < 24) {
        const uint32_t day = uint32_t(((d.year - 1970) * 12 + d.month - 1) * 31 + d.day - 1);
        const int64_t value = dayValue(d, day * 32 + 25);
        const int64_t tail = int64_t{d.minute} * 60 + d.second;
        if (value & 1) return (value >> 1) + int64_t{d.hour} * 3600 + tail;
        // A day with a change: its hours one by one. Daylight saving changes on the hour, so
        // minutes and seconds add linearly.
        const uint32_t hourKey = day * 32 + uint32_t(d.hour) + 1;
        if (const int64_t* kept = find(hourKey)) return *kept + tail;
        const int64_t hourStart = SystemLocalTime(d.year, d.month, d.day, d.hour);
        insert(hourKey, hourStart);
        return hourStart + tail;
    }
    const int key[4] = {d.year, d.month, d.day, d.hour};
    if (!std::equal(key, key + 4, m_key)) {
        m_hourStart = SystemLocalTime(d.year, d.month, d.day, d.hour);
        std::copy(key, key + 4, m_key);
    }
    return m_hourStart + int64_t{d.minute} * 60 + d.second;
}

int64_t RecordTime(const uint8_t record[kTotalLogRecordBytes]) {
    // Each thread's converter keeps the days it has seen, so that a log costs one system
    // conversion per day and not per record.
    thread_local RecordTimeConverter convert;
    return convert(record);
}

bool IsPlainName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return !HasUnsafeCharacter(name);
}

std::string_view RecordPath(const uint8_t record[kTotalLogRecordBytes], PathText& path) {
    PathOfThree(path, record + 10, record + 22, record + 34, 8);
    return path.view();
}

std::string_view LocationPath(const uint8_t location[35], PathText& path) {
    PathOfThree(path, location, location + 12, location + 24, 8);
    return path.view();
}

void ToLiveRecord(const uint8_t record[kTotalLogRecordBytes], uint8_t live[kLiveRecordBytes]) {
    std::memset(live, 0, kLiveRecordBytes);
    // Copies a text up to its first NUL; the rest stays zero.
    auto copyText = [&](int to, int from, int width) {
        for (int i = 0; i < width && record[from + i] != 0; ++i) live[to + i] = record[from + i];
    };
    live[6] = record[46];
    live[8] = 0xEF;  // every field but the separate file name
    copyText(9, 50, 20);
    copyText(29, 70, 20);
    std::memcpy(live + 49, record + 90, 12);  // ring, duration, size
    copyText(61, 10, 35);
    std::memcpy(live + 96, record + 104, 4);
    live[100] = record[8] == '1' ? 1 : 0;
}

int ActivationImage(int code) {
    static constexpr int kImages[18] = {34, 30, 31, 29, 33, 32, 27, 40, -1,
                                        -1, 26, 41, 40, 42, -1, -1, -1, 43};
    return code >= 0 && code < 18 ? kImages[code] : -1;
}

int ActivationCodeOfImage(int image) {
    // The image is the unit's event code: the recording tags' event table gives its code.
    const int code = ChannelEventToActivation(image);
    return code < 0 ? 255 : code;
}

// ---------------------------------------------------------------------------------------------
// Files

TotalLogReader::~TotalLogReader() {
    Close();
}

void TotalLogReader::Close() {
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
}

bool TotalLogReader::Open(const std::string& path, int64_t startOffset) {
    Close();
    m_error = 0;
    m_length = 0;
    m_file = std::fopen(path.c_str(), "rb");
    if (!m_file) {
        m_error = errno ? errno : EIO;
        return false;
    }
    struct stat st {};
    if (fstat(fileno(m_file), &st) == 0) m_length = static_cast<int64_t>(st.st_size);
    if (!S_ISREG(st.st_mode)) {
        m_error = EISDIR;
        Close();
        return false;
    }
    // A big buffer: a refresh reads hundreds of thousands of small records. glibc ignores the
    // size unless the buffer is given too.
    constexpr size_t kBuffer = size_t(1) << 16;
    if (!m_buffer) m_buffer = std::make_unique<char[]>(kBuffer);
    std::setvbuf(m_file, m_buffer.get(), _IOFBF, kBuffer);
    const int64_t start =
        std::max<int64_t>(0, startOffset) / kTotalLogRecordBytes * kTotalLogRecordBytes;
    if (start && fseeko(m_file, static_cast<off_t>(start), SEEK_SET) != 0) {
        m_error = errno ? errno : EIO;
        Close();
        return false;
    }
    return true;
}

bool TotalLogReader::Next(uint8_t record[kTotalLogRecordBytes]) {
    if (!m_file) return false;
    const size_t got = std::fread(record, 1, kTotalLogRecordBytes, m_file);
    if (got == kTotalLogRecordBytes) return true;
    if (std::ferror(m_file)) m_error = errno ? errno : EIO;
    return false;
}

size_t TotalLogReader::ReadRecords(uint8_t* records, size_t max) {
    if (!m_file || max == 0) return 0;
    // A long run is copied out of the page cache on several threads, two megabytes each, at the
    // stream's position, which then moves past what was read as fread would move it.
    constexpr size_t kPiece = size_t{2} << 20;
    const size_t bytes = max * kTotalLogRecordBytes;
    const off_t at = bytes >= 2 * kPiece ? ftello(m_file) : -1;
    if (at < 0) {
        const size_t got = std::fread(records, kTotalLogRecordBytes, max, m_file);
        if (got < max && std::ferror(m_file)) m_error = errno ? errno : EIO;
        return got;
    }
    const int fd = fileno(m_file);
    const size_t pieces = (bytes + kPiece - 1) / kPiece;
    std::vector<size_t> got(pieces);
    std::vector<int> failed(pieces);
    talvo::ParallelFor(pieces, 1, [&](size_t first, size_t last) {
        for (size_t p = first; p < last; ++p) {
            const size_t begin = p * kPiece, want = std::min(bytes, begin + kPiece) - begin;
            while (got[p] < want) {
                const ssize_t n = pread(fd, records + begin + got[p], want - got[p],
                                        at + static_cast<off_t>(begin + got[p]));
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) failed[p] = errno ? errno : EIO;
                if (n <= 0) break;
                got[p] += static_cast<size_t>(n);
            }
        }
    });
    // What was read without a gap: up to the first piece that came back short.
    size_t read = 0;
    for (size_t p = 0; p < pieces; ++p) {
        read += got[p];
        if (failed[p]) m_error = failed[p];
        if (failed[p] || got[p] < std::min(bytes, (p + 1) * kPiece) - p * kPiece) break;
    }
    if (fseeko(m_file, at + static_cast<off_t>(read), SEEK_SET) != 0 && !m_error)
        m_error = errno ? errno : EIO;
    return read / kTotalLogRecordBytes;
}

LogDeleteResult DeleteRecordFromLog(const std::string& logPath,
                                    const uint8_t key[kTotalLogRecordBytes]) {
    TotalLogReader reader;
    if (!reader.Open(logPath)) return LogDeleteResult::OpenFailed;
    uint8_t record[kTotalLogRecordBytes];
    int64_t index = 0;
    bool found = false;
    while (reader.Next(record)) {
        if (std::memcmp(record + kTotalLogKeyOffset, key + kTotalLogKeyOffset, kTotalLogKeyBytes) ==
            0) {
            found = true;
            break;
        }
        ++index;
    }
    const int readError = reader.Error();
    reader.Close();
    if (readError) return LogDeleteResult::ReadFailed;
    if (!found) return LogDeleteResult::NotFound;
    // Written in place: one record cleared, the length kept, as every reader expects.
    const int fd = ::open(logPath.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return LogDeleteResult::WriteFailed;
    const uint8_t zeros[kTotalLogRecordBytes] = {};
    const ssize_t written =
        ::pwrite(fd, zeros, kTotalLogRecordBytes, static_cast<off_t>(index * kTotalLogRecordBytes));
    const bool ok = written == kTotalLogRecordBytes && ::fsync(fd) == 0;
    return (::close(fd) == 0 && ok) ? LogDeleteResult::Cleared : LogDeleteResult::WriteFailed;
}
