// Call-log benches: the orders a TOTAL.LOG's records can come in. Units write them in time
// order; Log Recreate and merged logs do not, and a reversed log is the worst case for any
// shortcut that remembers the last record's day.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "archive/total_log_record.h"

namespace bench {

enum class LogOrder { Time, Shuffled, Reversed };

inline bool ParseLogOrder(const char* text, LogOrder* order) {
    static constexpr struct {
        const char* name;
        LogOrder order;
    } kOrders[] = {{"time", LogOrder::Time},
                   {"shuffled", LogOrder::Shuffled},
                   {"reversed", LogOrder::Reversed}};
    for (const auto& o : kOrders)
        if (std::strcmp(text, o.name) == 0) return *order = o.order, true;
    return false;
}

inline const char* LogOrderName(LogOrder order) {
    return order == LogOrder::Time ? "time" : order == LogOrder::Shuffled ? "shuffled" : "reversed";
}

// Rewrites the log's whole records in the given order (a fixed seed: every run shuffles alike).
inline bool ReorderLog(const std::string& path, LogOrder order) {
    if (order == LogOrder::Time) return true;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::vector<uint8_t> bytes;
    uint8_t block[1 << 16];
    while (const size_t n = std::fread(block, 1, sizeof block, f))
        bytes.insert(bytes.end(), block, block + n);
    std::fclose(f);
    const size_t count = bytes.size() / kTotalLogRecordBytes;
    std::vector<uint32_t> index(count);
    for (size_t i = 0; i < count; ++i) index[i] = static_cast<uint32_t>(i);
    if (order == LogOrder::Reversed)
        std::reverse(index.begin(), index.end());
    else
        std::shuffle(index.begin(), index.end(), std::mt19937(20261217));
    std::vector<uint8_t> out(count * kTotalLogRecordBytes);
    for (size_t i = 0; i < count; ++i)
        std::memcpy(out.data() + i * kTotalLogRecordBytes,
                    bytes.data() + size_t{index[i]} * kTotalLogRecordBytes, kTotalLogRecordBytes);
    f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace bench
