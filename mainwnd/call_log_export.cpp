#include "mainwnd/call_log_export.h"

#include <array>
#include <charconv>
#include <ctime>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "archive/total_log_record.h"
#include "mainwnd/my_grid_ctrl.h"
#include "platform/xml_file_writer.h"

namespace {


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
    for (char c : text)
        if (c == ';' || c == '"' || c == '\r' || c == '\n') return true;
    return false;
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
// control characters shown as '?' as the grid shows them. Written into out, whose memory a
// million rows reuse.
void FieldUtf8(const char* field, size_t width, std::string& out) {
    std::string_view text = FieldText(field, width);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    bool ascii = true;
    for (unsigned char c : text) ascii = ascii && c >= 0x20 && c < 0x7F;
    if (ascii) {
        out.assign(text);
        return;
    }
    out.clear();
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
        date.assign(m_date);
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

// The texts that many rows share (unit names, activation texts), looked up once on the calling
// thread: the rows are then formatted on several threads, which only read them.
struct SharedTexts {
    std::string gridName;
    std::unordered_map<int, std::string> units;
    std::unordered_map<int, std::string> acts;
};

int UnitKey(const CallLogRow& row) {
    return row.unitText ? row.unitData : 0;
}

// The values of rows, one instance per formatting thread.
class RowValues {
public:
    RowValues(const CMyGridCtrl& grid, const SharedTexts& texts) : m_grid(grid), m_texts(texts) {}

    void Fill(const CallLogRow& row, CallLogExportValues& v) {
        v.n = row.number;
        m_clock.Format(row.time, v.date, v.time);
        if (m_grid.Kind() == 1) {
            const auto it = m_texts.units.find(UnitKey(row));
            if (it != m_texts.units.end()) v.unit.assign(it->second);
            else v.unit.clear();
        } else {
            v.unit.assign(m_texts.gridName);
        }
        v.ch = m_grid.Kind() == 3 ? m_grid.Channel() : row.channel;
        const auto act = m_texts.acts.find(row.actImage);
        if (act != m_texts.acts.end()) v.act.assign(act->second);
        else v.act.clear();
        FieldUtf8(row.outgoing, sizeof row.outgoing, v.outgoing);
        FieldUtf8(row.incoming, sizeof row.incoming, v.incoming);
        v.ring = row.hasRing ? (int64_t(row.ringMs) + 500) / 1000 : 0;
        v.duration = row.hasDuration ? (int64_t(row.durationMs) + 500) / 1000 : 0;
        PathText path;
        v.fileName.assign(LocationPath(row.location, path));
        if (row.Notes().isEmpty()) v.notes.clear();
        else v.notes = TrimmedUtf8(row.Notes());
    }

private:
    const CMyGridCtrl& m_grid;
    const SharedTexts& m_texts;
    CellClock m_clock;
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
    // Most texts hold nothing to escape and go in whole.
    bool plain = true;
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '&' || c == '<' || c == '>' || c < 0x20) {
            plain = false;
            break;
        }
    }
    if (plain) {
        out += text;
        return;
    }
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
    auto element = [&](std::string_view tag, auto&& writeValue) {
        out.append("    <", 5);
        out.append(tag);
        out += '>';
        writeValue();
        out.append("</", 2);
        out.append(tag);
        out.append(">\r\n", 3);
    };
    auto number = [&](std::string_view tag, int64_t value) {
        element(tag, [&] { AppendInt(out, value); });
    };
    auto text = [&](std::string_view tag, const std::string& value) {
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

namespace {

// Rows are formatted in tasks of this many rows, a few tasks ahead of the writer at most, so
// that memory stays flat whatever the row count.
constexpr size_t kTaskRows = 4096;

struct ExportJob {
    const CMyGridCtrl& grid;
    const std::vector<int>& rows;
    bool all;
    CallLogExportFormat format;
    SharedTexts texts;

    size_t Count() const { return all ? static_cast<size_t>(grid.Rows()) : rows.size(); }
    const CallLogRow* RowAt(size_t i) const {
        return grid.RowAt(all ? static_cast<int>(i) : rows[i]);
    }
    // Rows [first, end) appended to out; the number of rows written.
    int Format(size_t first, size_t end, std::string& out) const {
        const bool xml = format == CallLogExportFormat::Xml;
        RowValues values(grid, texts);
        CallLogExportValues v;
        int written = 0;
        for (size_t i = first; i < end; ++i) {
            const CallLogRow* row = RowAt(i);
            if (!IsExportRow(grid, row)) continue;
            ++written;
            values.Fill(*row, v);
            // Every row visited counts, written or not.
            if (xml) AppendCallLogXmlRow(out, static_cast<int>(i + 1), v);
            else AppendCallLogCsvLine(out, v, format == CallLogExportFormat::Excel);
        }
        return written;
    }
};

}  // namespace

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
    ExportJob job{grid, rows, all, format, {}};
    const size_t count = job.Count();
    if (grid.Kind() != 1) job.texts.gridName = grid.GridName().toStdString();
    for (size_t i = 0; i < count; ++i) {
        const CallLogRow* row = job.RowAt(i);
        if (!IsExportRow(grid, row)) continue;
        if (grid.Kind() == 1 && !job.texts.units.count(UnitKey(*row)))
            job.texts.units.emplace(UnitKey(*row), grid.CellText(*row, LogColumn::Unit).toStdString());
        if (!job.texts.acts.count(row->actImage))
            job.texts.acts.emplace(row->actImage, ActivationTip(row->actImage).toStdString());
    }

    // Tasks are formatted by workers and written in order by this thread.
    const size_t tasks = (count + kTaskRows - 1) / kTaskRows;
    const size_t workers =
        tasks < 4 ? 0 : std::clamp<size_t>(std::thread::hardware_concurrency(), 2, 5) - 1;
    const size_t window = std::max<size_t>(2, workers * 2);
    struct Slot {
        std::string text;
        int written = 0;
        bool ready = false;
    };
    std::vector<Slot> pending;
    pending.resize(window);
    std::mutex lock;
    std::condition_variable changed;
    size_t nextTask = 0, consumed = 0;
    bool stop = false;
    auto formatTask = [&](size_t t, std::string& text) {
        text.clear();
        return job.Format(t * kTaskRows, std::min(count, (t + 1) * kTaskRows), text);
    };
    std::vector<std::thread> pool;
    for (size_t w = 0; w < workers; ++w) {
        pool.emplace_back([&] {
            std::string text;
            for (;;) {
                size_t t = 0;
                {
                    std::unique_lock<std::mutex> hold(lock);
                    changed.wait(hold, [&] {
                        return stop || nextTask >= tasks || nextTask < consumed + window;
                    });
                    if (stop || nextTask >= tasks) return;
                    t = nextTask++;
                }
                const int written = formatTask(t, text);
                std::lock_guard<std::mutex> hold(lock);
                Slot& slot = pending[t % window];
                slot.text.swap(text);
                slot.written = written;
                slot.ready = true;
                changed.notify_all();
            }
        });
    }
    std::string out;
    for (size_t t = 0; t < tasks && !file.HasFailed(); ++t) {
        int written = 0;
        if (workers == 0) {
            written = formatTask(t, out);
        } else {
            std::unique_lock<std::mutex> hold(lock);
            Slot& slot = pending[t % window];
            changed.wait(hold, [&] { return slot.ready; });
            out.swap(slot.text);
            written = slot.written;
            slot.ready = false;
            consumed = t + 1;
            changed.notify_all();
        }
        if (written > 0 && result.rowsWritten == 0)
            file.Write(xml ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<root>\r\n"
                           : CallLogCsvHeader());
        result.rowsWritten += written;
        file.Write(out);
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        stop = true;
        changed.notify_all();
    }
    for (std::thread& worker : pool) worker.join();
    out.clear();
    if (xml && result.rowsWritten > 0) out += "</root>\r\n";
    file.Write(out);
    const bool written = file.Close();
    if (!written) {
        result.status = CallLogExportResult::WriteError;
        result.error = file.GetErrorNumber();
    }
    return result;
}
