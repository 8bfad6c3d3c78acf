#include "archive/total_log_record.h"

#include <algorithm>
#include <cstring>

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
