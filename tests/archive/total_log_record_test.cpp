// The TOTAL.LOG record: reading, repair of dates, paths, conversion and delete in place, on the
// committed fixtures (tests/fixtures/calllog/make_total_log.py).

#include "archive/total_log_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Record = std::array<uint8_t, kTotalLogRecordBytes>;

const std::string kCases = std::string(TALVO_FIXTURES) + "/calllog/cases.log";
const std::string kTwice = std::string(TALVO_FIXTURES) + "/calllog/twice.log";

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<Record> ReadRecords(const std::string& path, int* error = nullptr) {
    TotalLogReader reader;
    std::vector<Record> out;
    if (!reader.Open(path)) {
        if (error) *error = reader.Error();
        return out;
    }
    Record r;
    while (reader.Next(r.data())) out.push_back(r);
    if (error) *error = reader.Error();
    return out;
}

struct TempDir {
    fs::path path = fs::temp_directory_path() /
                    ("talvo-log-" + std::to_string(::getpid()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
    std::string copy(const std::string& from) {
        const fs::path to = path / fs::path(from).filename();
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
        return to.string();
    }
};

// The system's conversion; where daylight saving repeats or skips the wall time, the reading with
// the offset in force before the change (the system's own answer there depends on what it
// converted last).
int64_t LocalTime(int y, int mo, int d, int h, int mi, int s) {
    const auto fields = [&](int dst) {
        std::tm tm{};
        tm.tm_year = y - 1900;
        tm.tm_mon = mo - 1;
        tm.tm_mday = d;
        tm.tm_hour = h;
        tm.tm_min = mi;
        tm.tm_sec = s;
        tm.tm_isdst = dst;
        return tm;
    };
    // The wall time asked for, normalised the plain way (days past a month's end roll over).
    std::tm asked = fields(0);
    const std::time_t plain = timegm(&asked);
    int64_t reading[2];
    bool exact[2];
    for (int dst = 0; dst < 2; ++dst) {
        std::tm tm = fields(dst);
        const std::time_t t = std::mktime(&tm);
        reading[dst] = static_cast<int64_t>(t);
        std::tm back{};
        localtime_r(&t, &back);
        exact[dst] = timegm(&back) == plain;
    }
    if (exact[0] && exact[1]) return std::min(reading[0], reading[1]);
    if (exact[0] != exact[1]) return exact[0] ? reading[0] : reading[1];
    return std::max(reading[0], reading[1]);
}

}  // namespace

TEST(TotalLogRecord, ReadsFullRecordsOnlyAndJudgesEachCase) {
    int error = -1;
    const std::vector<Record> records = ReadRecords(kCases, &error);
    EXPECT_EQ(error, 0);
    // 13 records and 104 stray bytes that are never interpreted.
    ASSERT_EQ(records.size(), 13u);

    struct Case {
        bool call, wellFormed;
        TotalLogDate date;
        const char* path;
    };
    const Case cases[] = {
        {true, true, {2024, 1, 31, 12, 34, 56}, "\\CHANNEL1\\20240131\\12345600.WAV"},
        {false, false, {2024, 1, 31, 12, 34, 56}, "\\CHANNEL1\\20240131\\12345600.WAV"},
        {true, false, {2024, 1, 31, 12, 34, 56}, "\\CHANNEL1\\20240131\\12345600.WAV"},
        {true, false, {2024, 1, 31, 12, 34, 56}, "\\CHANNEL1\\20240131\\12345600.WAV"},
        {true, true, {1970, 12, 31, 23, 59, 59}, "\\CHANNEL1\\19691231\\23595900.WAV"},
        {true, true, {1970, 12, 31, 12, 34, 56}, "\\CHANNEL1\\20401231\\12345600.WAV"},
        {true, true, {2023, 1, 1, 8, 0, 0}, "\\CHANNEL1\\20231399\\08000000.WAV"},
        {true, true, {2023, 11, 1, 12, 34, 56}, "\\CHANNEL1\\20231100\\12345600.WAV"},
        {true, true, {2024, 1, 31, 12, 34, 56}, "\\CHANNEL1\\20240131\\12345600"},
        // Unsafe names give no path: the row is shown but never reaches a file.
        {true, true, {2024, 1, 31, 12, 34, 56}, ""},
        {true, true, {2024, 1, 31, 0, 0, 0}, ""},
        {true, true, {2024, 1, 31, 12, 34, 56}, "\\CHANNEL1\\20240131\\12345600.MP3"},
        {true, true, {2024, 1, 31, 12, 34, 56}, "\\CHANNEL1\\20240131\\12345600.WAV"},
    };
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        const Case& c = cases[i];
        const uint8_t* r = records[i].data();
        EXPECT_EQ(IsCallRecord(r), c.call);
        EXPECT_EQ(IsWellFormed(r), c.wellFormed);
        const TotalLogDate d = RecordDate(r);
        const std::array<int, 6> got{d.year, d.month, d.day, d.hour, d.minute, d.second};
        const std::array<int, 6> want{c.date.year,   c.date.month,  c.date.day,
                                      c.date.hour, c.date.minute, c.date.second};
        EXPECT_EQ(got, want);
        PathText path;
        EXPECT_EQ(RecordPath(r, path), c.path);
        EXPECT_EQ(RecordTime(r), LocalTime(c.date.year, c.date.month, c.date.day, c.date.hour,
                                           c.date.minute, c.date.second));
    }
}

TEST(TotalLogRecord, StartOffsetIsARecordBoundaryAndMissingFileIsAnError) {
    TotalLogReader reader;
    ASSERT_TRUE(reader.Open(kCases, 12 * 128 + 50));  // rounds down to record 12
    EXPECT_EQ(reader.Length(), 13 * 128 + 104);
    Record r;
    ASSERT_TRUE(reader.Next(r.data()));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(r.data()) + 50, 20), "12345678901234567890");
    EXPECT_FALSE(reader.Next(r.data()));
    EXPECT_EQ(reader.Error(), 0);

    TempDir dir;
    EXPECT_FALSE(reader.Open((dir.path / "none.log").string()));
    EXPECT_EQ(reader.Error(), ENOENT);
    EXPECT_FALSE(reader.Open(dir.path.string()));  // a folder is not a log
    EXPECT_NE(reader.Error(), 0);
}

// Runs of records, short and long (a long one is read on several threads), give the bytes and
// the end that reading record by record gives: a short last record is never one.
TEST(TotalLogRecord, RunsOfRecordsReadAsOneByOne) {
    TempDir dir;
    const std::string path = (dir.path / "TOTAL.LOG").string();
    std::vector<uint8_t> bytes(40000 * kTotalLogRecordBytes + 77);
    std::mt19937 random(3);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    const std::vector<Record> expected = ReadRecords(path);
    ASSERT_EQ(expected.size(), 40000u);
    for (const size_t run : {size_t{1}, size_t{252}, size_t{16384}, size_t{50000}}) {
        for (const int64_t start : {int64_t{0}, int64_t{1000 * 128 + 5}}) {
            TotalLogReader reader;
            ASSERT_TRUE(reader.Open(path, start));
            std::vector<uint8_t> got;
            std::vector<uint8_t> buffer(run * kTotalLogRecordBytes);
            while (const size_t n = reader.ReadRecords(buffer.data(), run))
                got.insert(got.end(), buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(n * kTotalLogRecordBytes));
            EXPECT_EQ(reader.Error(), 0);
            Record r;
            EXPECT_FALSE(reader.Next(r.data())) << run;  // nothing after the end
            const size_t first = static_cast<size_t>(start / kTotalLogRecordBytes);
            ASSERT_EQ(got.size(), (expected.size() - first) * kTotalLogRecordBytes) << run << " " << start;
            for (size_t i = first; i < expected.size(); ++i)
                ASSERT_TRUE(std::equal(expected[i].begin(), expected[i].end(),
                                       got.begin() + static_cast<ptrdiff_t>((i - first) * kTotalLogRecordBytes)))
                    << run << " " << start << " " << i;
        }
    }
}

TEST(TotalLogRecord, ConvertsIntoALiveRecordBody) {
    const std::vector<Record> records = ReadRecords(kCases);
    ASSERT_GE(records.size(), 13u);
    uint8_t live[kLiveRecordBytes];
    std::memset(live, 0xAA, sizeof live);
    ToLiveRecord(records[11].data(), live);  // device 2, MP3, outgoing
    EXPECT_EQ(std::vector<uint8_t>(live, live + 6), std::vector<uint8_t>(6, 0));
    EXPECT_EQ(live[6], 2);
    EXPECT_EQ(live[8], 0xEF);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(live + 9)), "5551234");
    EXPECT_EQ(live[9 + 7], 0);  // the rest of the number is zero, not the record's NUL pad
    EXPECT_EQ(std::string(reinterpret_cast<char*>(live + 29), 11), "+44 20 7946");
    uint32_t ring, duration, size, format;
    std::memcpy(&ring, live + 49, 4);
    std::memcpy(&duration, live + 53, 4);
    std::memcpy(&size, live + 57, 4);
    std::memcpy(&format, live + 96, 4);
    EXPECT_EQ(ring, 4500u);
    EXPECT_EQ(duration, 61000u);
    EXPECT_EQ(size, 488044u);
    EXPECT_EQ(format, 0x00081F40u);
    PathText path;
    EXPECT_EQ(LocationPath(live + 61, path), "\\CHANNEL1\\20240131\\12345600.MP3");
    EXPECT_EQ(live[100], 0);  // device 2
    ToLiveRecord(records[0].data(), live);
    EXPECT_EQ(live[100], 1);
    EXPECT_EQ(std::vector<uint8_t>(live + 101, live + kLiveRecordBytes),
              std::vector<uint8_t>(kLiveRecordBytes - 101, 0));
}

TEST(TotalLogRecord, ActivationImagesAndTheirReverse) {
    const int forward[][2] = {{0, 34}, {1, 30}, {2, 31}, {3, 29},  {4, 33},  {5, 32},
                              {6, 27}, {7, 40}, {10, 26}, {11, 41}, {13, 42}, {17, 43}};
    for (const auto& f : forward) {
        EXPECT_EQ(ActivationImage(f[0]), f[1]) << f[0];
        EXPECT_EQ(ActivationCodeOfImage(f[1]), f[0] == 7 ? 7 : f[0]) << f[1];
    }
    EXPECT_EQ(ActivationImage(12), 40);
    for (int none : {8, 9, 14, 18, 255, -1}) EXPECT_EQ(ActivationImage(none), -1) << none;
    EXPECT_EQ(ActivationCodeOfImage(44), 7);
    EXPECT_EQ(ActivationCodeOfImage(45), 12);
    for (int other : {-1, 0, 28, 35, 39, 46}) EXPECT_EQ(ActivationCodeOfImage(other), 255);
}

TEST(TotalLogRecord, DeleteClearsOnlyTheFirstMatchInPlace) {
    TempDir dir;
    const std::string log = dir.copy(kTwice);
    const std::vector<uint8_t> before = ReadAll(log);
    ASSERT_EQ(before.size(), 4u * 128);
    Record key;
    std::memcpy(key.data(), before.data() + 128, 128);
    EXPECT_EQ(DeleteRecordFromLog(log, key.data()), LogDeleteResult::Cleared);
    std::vector<uint8_t> expected = before;
    std::fill(expected.begin() + 128, expected.begin() + 256, 0);
    EXPECT_EQ(ReadAll(log), expected);

    // The second copy goes next; then nothing matches and the file stays as it is.
    EXPECT_EQ(DeleteRecordFromLog(log, key.data()), LogDeleteResult::Cleared);
    std::fill(expected.begin() + 384, expected.end(), 0);
    EXPECT_EQ(ReadAll(log), expected);
    EXPECT_EQ(DeleteRecordFromLog(log, key.data()), LogDeleteResult::NotFound);
    EXPECT_EQ(ReadAll(log), expected);
}

TEST(TotalLogRecord, DeleteNeverMatchesAnotherDeviceAndReportsAMissingLog) {
    TempDir dir;
    const std::string log = dir.copy(kTwice);
    const std::vector<uint8_t> before = ReadAll(log);
    Record key;
    std::memcpy(key.data(), before.data(), 128);
    key[8] = '2';
    EXPECT_EQ(DeleteRecordFromLog(log, key.data()), LogDeleteResult::NotFound);
    EXPECT_EQ(ReadAll(log), before);
    EXPECT_EQ(DeleteRecordFromLog((dir.path / "none.log").string(), key.data()),
              LogDeleteResult::OpenFailed);
    fs::permissions(log, fs::perms::owner_read);
    key[8] = '1';
    if (::geteuid() != 0) {  // root writes anyway
        EXPECT_EQ(DeleteRecordFromLog(log, key.data()), LogDeleteResult::WriteFailed);
        EXPECT_EQ(ReadAll(log), before);
    }
}

TEST(TotalLogRecord, CachedHourConversionFollowsDaylightSaving) {
    // A zone rule that needs no time-zone database: CET with summer time from the last Sunday
    // of March (02:00) to the last Sunday of October (03:00).
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
    RecordTimeConverter convert;
    const TotalLogDate dates[] = {{2024, 3, 31, 1, 59, 59}, {2024, 3, 31, 1, 0, 1},
                                  {2024, 3, 31, 3, 0, 0},   {2024, 3, 31, 3, 30, 0},
                                  {2024, 10, 27, 4, 0, 0},  {2024, 4, 31, 25, 61, 0}};
    for (const TotalLogDate& d : dates) {
        EXPECT_EQ(convert(d), LocalTime(d.year, d.month, d.day, d.hour, d.minute, d.second))
            << d.month << "-" << d.day << " " << d.hour << ":" << d.minute;
    }
    EXPECT_EQ(convert(dates[2]) - convert(dates[0]), 1);  // 01:59:59 CET -> 03:00:00 CEST
    if (old) ::setenv("TZ", saved.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
    RecordTimeConverter restored;  // every converter forgets the test's days
}

TEST(TotalLogRecord, DayConversionAgreesWithTheSystemHourByHour) {
    // Every hour of days around both changes of daylight saving, in zones north and south of
    // the equator, a leap day, days past a month's end and hours written out of range; the
    // days visited back and forth so the converter's kept day keeps changing.
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    const char* zones[] = {"CET-1CEST,M3.5.0,M10.5.0/3", "AEST-10AEDT,M10.1.0,M4.1.0/3",
                           "<-03>3"};
    const int days[][3] = {{2024, 3, 30}, {2024, 3, 31}, {2024, 4, 1},  {2024, 10, 27},
                           {2024, 4, 7},  {2024, 10, 6}, {2024, 2, 29}, {2023, 2, 31},
                           {2037, 12, 31}, {1970, 1, 1}, {2024, 3, 31}};
    const int hours[] = {0, 1, 2, 3, 4, 11, 22, 23, 24, 99};
    for (const char* zone : zones) {
        ::setenv("TZ", zone, 1);
        ::tzset();
        RecordTimeConverter convert;
        for (int pass = 0; pass < 2; ++pass) {
            for (const auto& day : days) {
                for (int hour : hours) {
                    const TotalLogDate d{day[0], day[1], day[2], hour, 59 * pass, 7};
                    ASSERT_EQ(convert(d), LocalTime(d.year, d.month, d.day, d.hour, d.minute, 7))
                        << zone << " " << d.year << "-" << d.month << "-" << d.day << " " << hour;
                }
            }
        }
    }
    if (old) ::setenv("TZ", saved.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
    RecordTimeConverter restored;  // every converter forgets the test's days
}

TEST(TotalLogRecord, ConversionIsTheSameInEveryRecordOrder) {
    // Logs that Log Recreate or a merge wrote are not in time order: every hour of a stretch
    // of days over both changes of daylight saving (two years, so days far apart meet in the
    // kept days), in time order, shuffled and reversed, in a zone with changes and without.
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    std::vector<TotalLogDate> dates;
    for (int y : {2024, 2025})
        for (int m = 1; m <= 12; ++m)
            for (int d = 1; d <= 31; d += (m == 3 || m == 10) ? 1 : 9)
                for (int h = 0; h < 24; ++h) dates.push_back({y, m, d, h, 17, 3});
    for (const char* zone : {"CET-1CEST,M3.5.0,M10.5.0/3", "<-03>3"}) {
        ::setenv("TZ", zone, 1);
        ::tzset();
        std::vector<int64_t> expected;
        for (const TotalLogDate& d : dates)
            expected.push_back(LocalTime(d.year, d.month, d.day, d.hour, d.minute, d.second));
        std::vector<size_t> order(dates.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::vector<std::vector<size_t>> orders{order, order, order};
        std::shuffle(orders[1].begin(), orders[1].end(), std::mt19937(7));
        std::reverse(orders[2].begin(), orders[2].end());
        for (const auto& o : orders) {
            RecordTimeConverter convert;
            for (size_t i : o)
                ASSERT_EQ(convert(dates[i]), expected[i])
                    << zone << " " << dates[i].year << "-" << dates[i].month << "-" << dates[i].day
                    << " " << dates[i].hour;
        }
        // Eight threads at once, each in its own order, over days no thread has met yet (the
        // same zone written anew makes the converters forget the days): a thread that waits for
        // a day another is asking the system for gets the same value.
        ::setenv("TZ", (std::string(zone) + ":00").c_str(), 1);
        ::tzset();
        constexpr int kThreads = 8;
        std::atomic<int> ready{0};
        std::vector<std::vector<int64_t>> got(kThreads, std::vector<int64_t>(dates.size()));
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                std::vector<size_t> own = order;
                std::shuffle(own.begin(), own.end(), std::mt19937(100 + t));
                RecordTimeConverter convert;
                ready.fetch_add(1);
                while (ready.load() < kThreads) std::this_thread::yield();
                for (size_t i : own) got[t][i] = convert(dates[i]);
            });
        }
        for (std::thread& thread : threads) thread.join();
        for (int t = 0; t < kThreads; ++t) EXPECT_EQ(got[t], expected) << zone << " thread " << t;
    }
    if (old) ::setenv("TZ", saved.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
    RecordTimeConverter restored;  // every converter forgets the test's days
}

TEST(TotalLogRecord, RandomRecordBytesNeverGiveAnUnsafePath) {
    const std::vector<Record> records = ReadRecords(kCases);
    ASSERT_FALSE(records.empty());
    std::mt19937 random(20261216);
    uint8_t live[kLiveRecordBytes];
    for (int round = 0; round < 20000; ++round) {
        Record r = records[static_cast<size_t>(round) % records.size()];
        const int flips = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < flips; ++i) r[random() % 128] = static_cast<uint8_t>(random());
        const TotalLogDate d = RecordDate(r.data());
        ASSERT_TRUE(d.year >= 1970 && d.year <= 2037 && d.month >= 1 && d.month <= 12 &&
                    d.day >= 1 && d.day <= 31);
        ASSERT_TRUE(d.hour >= 0 && d.hour <= 99 && d.minute >= 0 && d.second >= 0);
        // Paths from the record and from its live copy (which stops at the first NUL).
        ToLiveRecord(r.data(), live);
        PathText ofRecord, ofLive;
        for (const std::string_view path :
             {RecordPath(r.data(), ofRecord), LocationPath(live + 61, ofLive)}) {
            if (path.empty()) continue;
            ASSERT_EQ(path[0], '\\');
            for (unsigned char c : path) ASSERT_TRUE(c >= 0x20 && c != '/' && c != ':') << path;
            size_t from = 1;
            for (int part = 0; part < 3; ++part) {
                const size_t to = std::min(path.find('\\', from), path.size());
                const std::string name(path.substr(from, to - from));
                ASSERT_TRUE(!name.empty() && name != "." && name != "..") << path;
                from = to + 1;
            }
            ASSERT_GE(from, path.size()) << path;
        }
    }
}
