// TOTAL.LOG as downloaded from a unit: records read from the file, dated, turned into paths
// below the archive root and into live records for the grid.
#include <string>

#include "archive/total_log_record.h"
#include "fuzz/fuzz_input.h"

namespace {

// Every component of a path built from a record is a plain name.
void CheckConfined(const std::string& path) {
    if (path.empty()) return;
    TALVO_FUZZ_CHECK(path[0] == '\\');
    size_t start = 1;
    for (;;) {
        const size_t end = path.find('\\', start);
        TALVO_FUZZ_CHECK(IsPlainName(path.substr(start, end - start)));
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string log = talvo::fuzz::WriteScratch("TOTAL.LOG", data, size);
    TotalLogReader reader;
    if (!reader.Open(log)) return 0;
    RecordTimeConverter toTime;
    uint8_t record[kTotalLogRecordBytes];
    uint8_t live[kLiveRecordBytes];
    size_t records = 0;
    while (reader.Next(record)) {
        ++records;
        const TotalLogDate date = RecordDate(record);
        TALVO_FUZZ_CHECK(date.year >= 1970 && date.year <= 2037);
        TALVO_FUZZ_CHECK(date.month >= 1 && date.month <= 12);
        (void)toTime(date);
        if (!IsWellFormed(record)) continue;
        PathText path;
        CheckConfined(std::string(RecordPath(record, path)));
        ToLiveRecord(record, live);
        CheckConfined(std::string(LocationPath(live + 61, path)));
        (void)ActivationImage(live[6]);
    }
    TALVO_FUZZ_CHECK(reader.Error() == 0);
    TALVO_FUZZ_CHECK(records == size / kTotalLogRecordBytes);
    return 0;
}
