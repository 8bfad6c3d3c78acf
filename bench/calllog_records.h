#pragma once

// The call log both call-log benches work on: a year of calls on 16 channels, in time order, as
// a unit writes its TOTAL.LOG, and the small measuring helpers they share.

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "archive/total_log_record.h"
#include "bench/process_times.h"

namespace calllog_bench {

// Record i of a log of `records` records. incoming: the caller's number, or null for the usual
// "555" and seven figures.
inline void MakeRecord(uint8_t* r, int i, int records, const char* incoming = nullptr) {
    std::memset(r, 0, kTotalLogRecordBytes);
    const int64_t start = 1704067200;  // 2024-01-01
    const int64_t step = std::max<int64_t>(1, 365LL * 86400 / std::max(1, records));
    const time_t t = static_cast<time_t>(start + i * step);
    std::tm tm{};
    gmtime_r(&t, &tm);
    const int channel = 1 + i % 16;
    char text[64];
    r[0] = 6;
    r[6] = static_cast<uint8_t>(channel);
    std::snprintf(text, sizeof text, "1:CHANNEL%-2d  \\%04d%02d%02d   \\%02d%02d%02d%02dWAV:",
                  channel, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                  tm.tm_sec, i % 100);
    std::memcpy(r + 8, text, 38);
    r[46] = r[47] = static_cast<uint8_t>(1 + i % 2);
    if (incoming)
        std::snprintf(text, sizeof text, "%s", incoming);
    else
        std::snprintf(text, sizeof text, "555%07d", i);
    std::memcpy(r + 50, text, std::min<size_t>(std::strlen(text), 20));
    std::snprintf(text, sizeof text, "+44 20 %07d", i * 7 % 10000000);
    std::memcpy(r + 70, text, std::strlen(text));
    const uint32_t numbers[3] = {4500u + i % 7000u, 1000u * (i % 3600), 44u + 16000u * (i % 3600)};
    std::memcpy(r + 90, numbers, sizeof numbers);
    const uint32_t format = 0x00011F40;
    std::memcpy(r + 104, &format, 4);
}

using bench::LoadAverage;

inline size_t Resident() {
    long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// Processor time of the whole process (worker threads included).
inline double ProcessSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace calllog_bench
