#pragma once

// Call-log exports: the rows of a grid as semicolon-separated text (an Excel and an Access
// variant) or as XML. Rows stream into a file that takes the target's name only when
// everything was written, so a failed export leaves no partial file and an old file whole.

#include <QString>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CMyGridCtrl;
struct CallLogRow;

enum class CallLogExportFormat { Excel, Access, Xml };

// The values of one row as an export writes them. The texts are views: of the row itself, of
// texts shared by many rows, or of a formatter's scratch memory, all outliving the line written.
struct CallLogExportValues {
    int n = 0;
    std::string_view date, time, unit;
    int ch = 0;
    std::string_view act, outgoing, incoming;
    int64_t ring = 0, duration = 0;  // whole seconds, rounded
    std::string_view fileName;       // the recording's path
    std::string_view notes;
};

// CSV text: the header line, and one row's line. Free text is quoted when it holds ';', '"',
// CR or LF, and text that a spreadsheet would take for a formula gets a leading apostrophe.
std::string CallLogCsvHeader();
void AppendCallLogCsvLine(std::string& out, const CallLogExportValues& v, bool excel);
// XML: one row element (counter: the row's place among the rows visited).
void AppendCallLogXmlRow(std::string& out, int counter, const CallLogExportValues& v);

struct CallLogExportResult {
    enum Status { Done, CannotCreate, WriteError } status = Done;
    int error = 0;  // the system's error number of a failure
    int rowsWritten = 0;
};

// Writes the given rows of a grid (indices, in that order; all rows when `all`). Rows that are
// not finished calls (the open row, a call in progress, a system message) are left out.
CallLogExportResult ExportCallLog(const CMyGridCtrl& grid, const std::vector<int>& rows, bool all,
                                  CallLogExportFormat format, const std::string& path);

// Whether an export has a row to write.
bool HasExportableRow(const CMyGridCtrl& grid);
