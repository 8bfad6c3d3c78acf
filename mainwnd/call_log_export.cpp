#include "mainwnd/call_log_export.h"

#include <array>
#include <charconv>
#include <ctime>
#include <unordered_map>

#include "mainwnd/my_grid_ctrl.h"
#include "platform/xml_file_writer.h"

namespace {

// Rows reach the file in blocks of about this size.
constexpr size_t kFlushBytes = 1 << 16;

void AppendInt(std::string& out, int64_t value) {
    char buffer[24];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, r.ptr);
}

void Append2(std::string& out, int value) {
    out += char('0' + value / 10 % 10);
    out += char('0' + value % 10);
}

bool NeedsQuotes(const std::string& text) {
    return text.find_first_of(";\"\r\n") != std::string::npos;
}

bool LooksLikeFormula(const std::string& text) {
    return !text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@');
}

// One free-text CSV field (without its separator).
void AppendCsvText(std::string& out, const std::string& text) {
    const bool quote = NeedsQuotes(text);
    if (quote) out += '"';
    if (LooksLikeFormula(text)) out += '\'';
    if (!quote) {
        out += text;
    } else {
        for (char c : text) {
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    }
}

// A log text field (bytes of the unit's code page, here Latin-1) as UTF-8, trimmed of blanks,
// control characters shown as '?' as the grid shows them.
std::string FieldUtf8(const char* field, size_t width) {
    std::string_view text = FieldText(field, width);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            out += '?';
        } else if (c < 0x80) {
            out += char(c);
        } else {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string TrimmedUtf8(const QString& text) {
    return text.trimmed().toStdString();
}

// Date and Time cells as the grid shows them, local time. Rows come in runs of one hour, so
// the calendar is looked up once an hour.
class CellClock {
public:
    void Format(int64_t t, std::string& date, std::string& time) {
        if (t < m_hourStart || t >= m_hourStart + 3600) {
            const std::time_t tt = static_cast<std::time_t>(t);
            std::tm tm{};
            localtime_r(&tt, &tm);
            m_hourStart = t - tm.tm_min * 60 - tm.tm_sec;
            m_date.clear();
            const LogFieldFormats& formats = LogFieldFormatTable();
            static constexpr std::array<const char*, 12> kMonths = {
                "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
            Append2(m_date, tm.tm_mday);
            if (formats.longDate) {
                m_date += ' ';
                m_date += kMonths[static_cast<size_t>(tm.tm_mon)];
                m_date += ' ';
                AppendInt(m_date, tm.tm_year + 1900);
            } else {
                m_date += '.';
                Append2(m_date, tm.tm_mon + 1);
                m_date += '.';
                Append2(m_date, (tm.tm_year + 1900) % 100);
            }
            m_hour = tm.tm_hour;
            m_seconds = formats.timeSeconds;
        }
        date = m_date;
        const int64_t inHour = t - m_hourStart;
        time.clear();
        Append2(time, m_hour);
        time += ':';
        Append2(time, int(inHour / 60));
        if (m_seconds) {
            time += ':';
            Append2(time, int(inHour % 60));
        }
    }

private:
    int64_t m_hourStart = INT64_MIN / 2;
    std::string m_date;
    int m_hour = 0;
    bool m_seconds = false;
};

// The values of rows, with the texts that many rows share looked up once.
class RowValues {
public:
    explicit RowValues(const CMyGridCtrl& grid) : m_grid(grid) {
        if (grid.Kind() != 1) m_gridName = grid.GridName().toStdString();
    }

    void Fill(const CallLogRow& row, CallLogExportValues& v) {
        v.n = row.number;
        m_clock.Format(row.time, v.date, v.time);
        if (m_grid.Kind() == 1) {
            auto it = m_units.find(row.unitText ? row.unitData : 0);
            if (it == m_units.end()) {
                it = m_units.emplace(row.unitText ? row.unitData : 0,
                                     m_grid.CellText(row, LogColumn::Unit).toStdString())
                         .first;
            }
            v.unit = it->second;
        } else {
            v.unit = m_gridName;
        }
        v.ch = m_grid.Kind() == 3 ? m_grid.Channel() : row.channel;
        auto act = m_acts.find(row.actImage);
        if (act == m_acts.end())
            act = m_acts.emplace(row.actImage, ActivationTip(row.actImage).toStdString()).first;
        v.act = act->second;
        v.outgoing = FieldUtf8(row.outgoing, sizeof row.outgoing);
        v.incoming = FieldUtf8(row.incoming, sizeof row.incoming);
        v.ring = row.hasRing ? (int64_t(row.ringMs) + 500) / 1000 : 0;
        v.duration = row.hasDuration ? (int64_t(row.durationMs) + 500) / 1000 : 0;
        v.fileName = row.Path();
        v.notes = row.Notes().isEmpty() ? std::string() : TrimmedUtf8(row.Notes());
    }

private:
    const CMyGridCtrl& m_grid;
    std::string m_gridName;
    CellClock m_clock;
    std::unordered_map<int, std::string> m_units;
    std::unordered_map<int, std::string> m_acts;
};

bool IsExportRow(const CMyGridCtrl& grid, const CallLogRow* row) {
    return row && row != grid.OpenRow() && row != grid.OpenRowObject() &&
           !(row->state & kNotesReadOnly) && !row->IsSystem();
}

}  // namespace

std::string CallLogCsvHeader() {
    return "N;Date;Time;Unit;Ch;Act;Outgoing;Incoming;Ring;Duration;File Name;Notes\r\n";
}

void AppendCallLogCsvLine(std::string& out, const CallLogExportValues& v, bool excel) {
    const char* empty = excel ? "\"\";" : ";";
    AppendInt(out, v.n);
    out += ';';
    out += v.date;
    out += ';';
    out += v.time;
    out += ';';
    AppendCsvText(out, v.unit);
    out += ';';
    AppendInt(out, v.ch);
    out += ';';
    auto text = [&](const std::string& value) {
        if (value.empty()) {
            out += empty;
            return;
        }
        AppendCsvText(out, value);
        out += ';';
    };
    text(v.act);
    for (const std::string* number : {&v.outgoing, &v.incoming}) {
        // Excel keeps a number as text (leading zeros) when it is given as a formula string.
        if (excel && !number->empty() && !NeedsQuotes(*number)) {
            out += "=\"";
            out += *number;
            out += "\";";
        } else {
            text(*number);
        }
    }
    AppendInt(out, v.ring);
    out += ';';
    AppendInt(out, v.duration);
    out += ';';
    text(v.fileName);
    if (!v.notes.empty()) AppendCsvText(out, v.notes);
    else if (excel) out += "\"\"";
    out += "\r\n";
}

void AppendXmlText(std::string& out, const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default:
            // Control characters other than tab, CR and LF have no place in XML 1.0.
            if (c < 0x20 && c != '\t' && c != '\r' && c != '\n') break;
            out += char(c);
        }
    }
}

void AppendCallLogXmlRow(std::string& out, int counter, const CallLogExportValues& v) {
    out += "  <row-";
    AppendInt(out, counter);
    out += ">\r\n";
    auto element = [&](const char* tag, auto&& writeValue) {
        out += "    <";
        out += tag;
        out += '>';
        writeValue();
        out += "</";
        out += tag;
        out += ">\r\n";
    };
    auto number = [&](const char* tag, int64_t value) {
        element(tag, [&] { AppendInt(out, value); });
    };
    auto text = [&](const char* tag, const std::string& value) {
        element(tag, [&] { AppendXmlText(out, value); });
    };
    number("N", v.n);
    text("Date", v.date);
    text("Time", v.time);
    text("Unit", v.unit);
    number("Ch", v.ch);
    text("Act", v.act);
    text("Outgoing", v.outgoing);
    text("Incoming", v.incoming);
    number("Ring", v.ring);
    number("Duration", v.duration);
    text("FileName", v.fileName);
    text("Notes", v.notes);
    out += "  </row-";
    AppendInt(out, counter);
    out += ">\r\n";
}

bool HasExportableRow(const CMyGridCtrl& grid) {
    for (int i = 0; i < grid.Rows(); ++i) {
        if (IsExportRow(grid, grid.RowAt(i))) return true;
    }
    return false;
}

CallLogExportResult ExportCallLog(const CMyGridCtrl& grid, const std::vector<int>& rows, bool all,
                                  CallLogExportFormat format, const std::string& path) {
    CallLogExportResult result;
    CXmlFileWriter file;
    file.SetFileName(path);
    file.SetWriteDeclaration(false);
    // The file is made before any row is looked at: a grid without rows to write gives an
    // empty file, and a target that cannot be made is told apart from a failed write.
    file.Write(std::string());
    if (!file.IsOpen()) {
        result.status = CallLogExportResult::CannotCreate;
        result.error = file.GetErrorNumber();
        return result;
    }
    const bool xml = format == CallLogExportFormat::Xml;
    RowValues values(grid);
    CallLogExportValues v;
    std::string out;
    out.reserve(kFlushBytes + 4096);
    const size_t count = all ? static_cast<size_t>(grid.Rows()) : rows.size();
    int counter = 0;
    for (size_t i = 0; i < count && !file.HasFailed(); ++i) {
        ++counter;  // every row visited counts, written or not
        const CallLogRow* row = grid.RowAt(all ? static_cast<int>(i) : rows[i]);
        if (!IsExportRow(grid, row)) continue;
        if (result.rowsWritten++ == 0) {
            out += xml ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<root>\r\n"
                       : CallLogCsvHeader();
        }
        values.Fill(*row, v);
        if (xml) AppendCallLogXmlRow(out, counter, v);
        else AppendCallLogCsvLine(out, v, format == CallLogExportFormat::Excel);
        if (out.size() >= kFlushBytes) {
            file.Write(out);
            out.clear();
        }
    }
    if (xml && result.rowsWritten > 0) out += "</root>\r\n";
    file.Write(out);
    const bool written = file.Close();
    if (!written) {
        result.status = CallLogExportResult::WriteError;
        result.error = file.GetErrorNumber();
    }
    return result;
}
