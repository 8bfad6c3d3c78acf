#include "mainwnd/call_log_export.h"

#include <sched.h>

#include <array>
#include <climits>
#include <cstring>
#include <memory>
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

// Rows are written through a pointer into memory made ready for the whole row: the room a row
// can take at most is asked for once, then each byte goes in without a check of its own.

// Pairs of figures "00".."99".
constexpr std::array<char, 200> kFigurePairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[size_t(2 * i)] = char('0' + i / 10);
        pairs[size_t(2 * i + 1)] = char('0' + i % 10);
    }
    return pairs;
}();

// At most 20 bytes.
char* PutInt(char* p, int64_t value) {
    if (value < 0 || value > UINT32_MAX) return std::to_chars(p, p + 20, value).ptr;
    uint32_t u = static_cast<uint32_t>(value);
    if (u < 10) {
        *p = char('0' + u);
        return p + 1;
    }
    char figures[10];
    char* first = figures + sizeof figures;
    while (u >= 100) {
        first -= 2;
        std::memcpy(first, &kFigurePairs[2 * (u % 100)], 2);
        u /= 100;
    }
    if (u >= 10) {
        first -= 2;
        std::memcpy(first, &kFigurePairs[2 * u], 2);
    } else {
        *--first = char('0' + u);
    }
    const size_t n = static_cast<size_t>(figures + sizeof figures - first);
    std::memcpy(p, first, n);
    return p + n;
}

char* Put2(char* p, int value) {
    p[0] = char('0' + value / 10 % 10);
    p[1] = char('0' + value % 10);
    return p + 2;
}

char* Put(char* p, std::string_view text) {
    if (!text.empty()) std::memcpy(p, text.data(), text.size());
    return p + text.size();
}

template <size_t N>
char* PutLiteral(char* p, const char (&text)[N]) {
    std::memcpy(p, text, N - 1);
    return p + N - 1;
}

// Characters that make a CSV field quoted.
constexpr std::array<bool, 256> kCsvQuoted = [] {
    std::array<bool, 256> table{};
    table[';'] = table['"'] = table['\r'] = table['\n'] = true;
    return table;
}();

// Characters of XML text that are escaped or dropped.
constexpr std::array<bool, 256> kXmlSpecial = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[size_t(c)] = true;
    table['&'] = table['<'] = table['>'] = true;
    return table;
}();

bool NeedsQuotes(std::string_view text) {
    for (char c : text)
        if (kCsvQuoted[static_cast<unsigned char>(c)]) return true;
    return false;
}

bool LooksLikeFormula(std::string_view text) {
    return !text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@');
}

// One free-text CSV field (without its separator); at most 2 * size + 3 bytes.
char* PutCsvText(char* p, std::string_view text) {
    const bool quote = NeedsQuotes(text);
    if (quote) *p++ = '"';
    if (LooksLikeFormula(text)) *p++ = '\'';
    if (!quote) return Put(p, text);
    for (char c : text) {
        if (c == '"') *p++ = '"';
        *p++ = c;
    }
    *p++ = '"';
    return p;
}

// XML element text; at most 5 * size bytes.
char* PutXmlText(char* p, std::string_view text) {
    // Most texts hold nothing to escape and go in whole.
    bool plain = true;
    for (char c : text) {
        if (kXmlSpecial[static_cast<unsigned char>(c)]) {
            plain = false;
            break;
        }
    }
    if (plain) return Put(p, text);
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '&': p = PutLiteral(p, "&amp;"); break;
        case '<': p = PutLiteral(p, "&lt;"); break;
        case '>': p = PutLiteral(p, "&gt;"); break;
        default:
            // Control characters other than tab, CR and LF have no place in XML 1.0.
            if (c < 0x20 && c != '\t' && c != '\r' && c != '\n') break;
            *p++ = char(c);
        }
    }
    return p;
}

size_t TextBytes(const CallLogExportValues& v) {
    return v.date.size() + v.time.size() + v.unit.size() + v.act.size() + v.outgoing.size() +
           v.incoming.size() + v.fileName.size() + v.notes.size();
}

// The most a row's line can take: the numbers and separators, and every text at its longest
// (CSV: doubled quotes, the enclosing quotes and an apostrophe; XML: an entity per byte).
size_t CsvLineBound(const CallLogExportValues& v) {
    return 160 + 2 * TextBytes(v);
}
size_t XmlRowBound(const CallLogExportValues& v) {
    return 512 + 5 * TextBytes(v);
}

char* PutCsvLine(char* p, const CallLogExportValues& v, bool excel) {
    // An empty text field: Excel's form keeps it a text cell.
    auto text = [&](std::string_view value) {
        if (value.empty()) {
            if (excel) p = PutLiteral(p, "\"\"");
        } else {
            p = PutCsvText(p, value);
        }
        *p++ = ';';
    };
    p = PutInt(p, v.n);
    *p++ = ';';
    p = Put(p, v.date);
    *p++ = ';';
    p = Put(p, v.time);
    *p++ = ';';
    p = PutCsvText(p, v.unit);
    *p++ = ';';
    p = PutInt(p, v.ch);
    *p++ = ';';
    text(v.act);
    for (std::string_view number : {v.outgoing, v.incoming}) {
        // Excel keeps a number as text (leading zeros) when it is given as a formula string.
        if (excel && !number.empty() && !NeedsQuotes(number)) {
            p = PutLiteral(p, "=\"");
            p = Put(p, number);
            p = PutLiteral(p, "\";");
        } else {
            text(number);
        }
    }
    p = PutInt(p, v.ring);
    *p++ = ';';
    p = PutInt(p, v.duration);
    *p++ = ';';
    text(v.fileName);
    if (!v.notes.empty()) p = PutCsvText(p, v.notes);
    else if (excel) p = PutLiteral(p, "\"\"");
    return PutLiteral(p, "\r\n");
}

char* PutXmlRow(char* p, int counter, const CallLogExportValues& v) {
    p = PutLiteral(p, "  <row-");
    p = PutInt(p, counter);
    p = PutLiteral(p, ">\r\n");
    auto open = [&](std::string_view tag) {
        p = PutLiteral(p, "    <");
        p = Put(p, tag);
        *p++ = '>';
    };
    auto close = [&](std::string_view tag) {
        p = PutLiteral(p, "</");
        p = Put(p, tag);
        p = PutLiteral(p, ">\r\n");
    };
    auto number = [&](std::string_view tag, int64_t value) {
        open(tag);
        p = PutInt(p, value);
        close(tag);
    };
    auto text = [&](std::string_view tag, std::string_view value) {
        open(tag);
        p = PutXmlText(p, value);
        close(tag);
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
    p = PutLiteral(p, "  </row-");
    p = PutInt(p, counter);
    return PutLiteral(p, ">\r\n");
}

// Text made without zero-filling memory that is written over anyway (as a std::string's
// resize would).
class TextBuffer {
public:
    // Room for n more bytes at the end; Commit(end) then takes what was written up to end.
    char* Room(size_t n) {
        if (m_capacity - m_size < n) {
            const size_t capacity = std::max(m_size + n, m_capacity * 2);
            auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
            if (m_size) std::memcpy(bigger.get(), m_data.get(), m_size);
            m_data = std::move(bigger);
            m_capacity = capacity;
        }
        return m_data.get() + m_size;
    }
    void Commit(char* end) { m_size = static_cast<size_t>(end - m_data.get()); }
    void Clear() { m_size = 0; }
    std::string_view View() const { return {m_data.get(), m_size}; }

private:
    std::unique_ptr<char[]> m_data;
    size_t m_size = 0, m_capacity = 0;
};

// A log text field (bytes of the unit's code page, here Latin-1) as UTF-8, trimmed of blanks,
// control characters shown as '?' as the grid shows them. Printable ASCII, the usual case, is
// the field itself; anything else is converted into scratch (twice the field's width).
std::string_view FieldUtf8(const char* field, size_t width, char* scratch) {
    // One pass: the text's end (first NUL), its last non-blank, and whether all is printable
    // ASCII.
    size_t end = 0, last = 0, first = width;
    bool ascii = true;
    for (; end < width && field[end] != 0; ++end) {
        const unsigned char c = static_cast<unsigned char>(field[end]);
        if (c != ' ') {
            if (first == width) first = end;
            last = end + 1;
        }
        ascii = ascii && c >= 0x20 && c < 0x7F;
    }
    if (first == width) return {};
    const std::string_view text(field + first, last - first);
    if (ascii) return text;
    char* out = scratch;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            *out++ = '?';
        } else if (c < 0x80) {
            *out++ = char(c);
        } else {
            *out++ = char(0xC0 | (c >> 6));
            *out++ = char(0x80 | (c & 0x3F));
        }
    }
    return {scratch, static_cast<size_t>(out - scratch)};
}

long UtcOffsetAt(int64_t t) {
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    return tm.tm_gmtoff;
}

// Date and Time cells as the grid shows them, local time. Rows come in runs of one hour, so
// the calendar is looked up once an hour: the hour's texts hold for all of it when the zone's
// offset is the same at both of its ends. An hour with a change in it (some zones change at a
// minute past the hour) is looked up row by row.
class CellClock {
public:
    void Format(int64_t t, CallLogExportValues& v) {
        if (t < m_from || t >= m_to) {
            const std::time_t tt = static_cast<std::time_t>(t);
            std::tm tm{};
            localtime_r(&tt, &tm);
            m_hourStart = t - tm.tm_min * 60 - tm.tm_sec;
            const bool steady = UtcOffsetAt(m_hourStart) == tm.tm_gmtoff &&
                                UtcOffsetAt(m_hourStart + 3599) == tm.tm_gmtoff;
            m_from = steady ? m_hourStart : t;
            m_to = steady ? m_hourStart + 3600 : t + 1;
            const LogFieldFormats& formats = LogFieldFormatTable();
            static constexpr std::array<const char*, 12> kMonths = {
                "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
            char* p = Put2(m_date, tm.tm_mday);
            if (formats.longDate) {
                *p++ = ' ';
                p = Put(p, kMonths[static_cast<size_t>(tm.tm_mon)]);
                *p++ = ' ';
                p = PutInt(p, tm.tm_year + 1900);
            } else {
                *p++ = '.';
                p = Put2(p, tm.tm_mon + 1);
                *p++ = '.';
                p = Put2(p, (tm.tm_year + 1900) % 100);
            }
            m_dateSize = static_cast<size_t>(p - m_date);
            Put2(m_time, tm.tm_hour);
            m_time[2] = m_time[5] = ':';
            m_timeSize = formats.timeSeconds ? 8 : 5;
        }
        const int inHour = static_cast<int>(t - m_hourStart);
        Put2(m_time + 3, inHour / 60);
        Put2(m_time + 6, inHour % 60);
        v.date = {m_date, m_dateSize};
        v.time = {m_time, m_timeSize};
    }

private:
    int64_t m_hourStart = 0;
    int64_t m_from = 0, m_to = 0;  // the times the texts below hold for
    char m_date[32] = {};
    size_t m_dateSize = 0;
    char m_time[8] = {};
    size_t m_timeSize = 0;
};

// Characters of a name that is plain by any rule: letters, figures, '_' and '-'.
constexpr std::array<bool, 256> kSimpleNameChar = [] {
    std::array<bool, 256> table{};
    for (int c = '0'; c <= '9'; ++c) table[size_t(c)] = true;
    for (int c = 'A'; c <= 'Z'; ++c) table[size_t(c)] = table[size_t(c + 32)] = true;
    table['_'] = table['-'] = true;
    return table;
}();

// The length of a fixed field made of simple name characters then only NUL or blank padding;
// -1 for any other field.
int SimpleNameLength(const uint8_t* field, int width) {
    int n = 0;
    while (n < width && kSimpleNameChar[field[n]]) ++n;
    for (int i = n; i < width; ++i)
        if (field[i] != 0 && field[i] != ' ') return -1;
    return n;
}

// The recording's path of a location, as LocationPath gives it. Names of simple characters
// (the usual case) are written straight; any other location goes through LocationPath.
std::string_view RowPath(const uint8_t location[35], PathText& path) {
    char* p = path.text;
    for (int at = 0; at < 36; at += 12) {
        const uint8_t* name = location + at;
        const int nameSize = SimpleNameLength(name, 8);
        const int extSize = nameSize > 0 ? SimpleNameLength(name + 8, 3) : -1;
        if (extSize < 0) return LocationPath(location, path);
        *p++ = '\\';
        p = std::copy_n(name, nameSize, p);
        if (extSize > 0) {
            *p++ = '.';
            p = std::copy_n(name + 8, extSize, p);
        }
    }
    path.size = static_cast<size_t>(p - path.text);
    return path.view();
}

int UnitKey(const CallLogRow& row) {
    return row.unitText ? row.unitData : 0;
}

// The texts that many rows share (unit names, activation texts), looked up once on the calling
// thread: the rows are then formatted on several threads, which only read them.
struct SharedTexts {
    std::string gridName;
    // Unit names by UnitKey - firstUnit.
    std::vector<std::string> units;
    int firstUnit = 0;
    // Activation texts by image + 128.
    std::array<std::string, 256> acts;

    std::string_view Unit(int key) const {
        const size_t at = static_cast<size_t>(key - firstUnit);
        return key >= firstUnit && at < units.size() ? std::string_view(units[at])
                                                     : std::string_view();
    }
};

// The values of rows, one instance per formatting thread; the views it gives hold until the
// next row.
class RowValues {
public:
    RowValues(const CMyGridCtrl& grid, const SharedTexts& texts) : m_grid(grid), m_texts(texts) {}

    void Fill(const CallLogRow& row, CallLogExportValues& v) {
        v.n = row.number;
        m_clock.Format(row.time, v);
        v.unit = m_grid.Kind() == 1 ? m_texts.Unit(UnitKey(row)) : m_texts.gridName;
        v.ch = m_grid.Kind() == 3 ? m_grid.Channel() : row.channel;
        v.act = m_texts.acts[static_cast<size_t>(row.actImage + 128)];
        v.outgoing = FieldUtf8(row.outgoing, sizeof row.outgoing, m_outgoing);
        v.incoming = FieldUtf8(row.incoming, sizeof row.incoming, m_incoming);
        v.ring = row.hasRing ? (int64_t(row.ringMs) + 500) / 1000 : 0;
        v.duration = row.hasDuration ? (int64_t(row.durationMs) + 500) / 1000 : 0;
        v.fileName = RowPath(row.location, m_path);
        v.notes = {};
        if (row.hasExtras && !row.Notes().isEmpty()) {
            m_notes = row.Notes().trimmed().toStdString();
            v.notes = m_notes;
        }
    }

private:
    const CMyGridCtrl& m_grid;
    const SharedTexts& m_texts;
    CellClock m_clock;
    PathText m_path;
    char m_outgoing[2 * sizeof CallLogRow::outgoing];
    char m_incoming[2 * sizeof CallLogRow::incoming];
    std::string m_notes;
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
    const size_t at = out.size();
    out.resize(at + CsvLineBound(v));
    out.resize(static_cast<size_t>(PutCsvLine(out.data() + at, v, excel) - out.data()));
}

void AppendCallLogXmlRow(std::string& out, int counter, const CallLogExportValues& v) {
    const size_t at = out.size();
    out.resize(at + XmlRowBound(v));
    out.resize(static_cast<size_t>(PutXmlRow(out.data() + at, counter, v) - out.data()));
}

bool HasExportableRow(const CMyGridCtrl& grid) {
    for (int i = 0; i < grid.Rows(); ++i) {
        if (IsExportRow(grid, grid.RowAt(i))) return true;
    }
    return false;
}

namespace {

// The processors this process may run on (its affinity, as a container or taskset limits it),
// which can be fewer than the machine has.
size_t UsableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<size_t>(CPU_COUNT(&set));
    return std::thread::hardware_concurrency();
}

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
    int Format(size_t first, size_t end, TextBuffer& out) const {
        const bool xml = format == CallLogExportFormat::Xml;
        const bool excel = format == CallLogExportFormat::Excel;
        RowValues values(grid, texts);
        CallLogExportValues v;
        int written = 0;
        for (size_t i = first; i < end; ++i) {
            const CallLogRow* row = RowAt(i);
            if (!IsExportRow(grid, row)) continue;
            ++written;
            values.Fill(*row, v);
            // Every row visited counts, written or not.
            if (xml)
                out.Commit(PutXmlRow(out.Room(XmlRowBound(v)), static_cast<int>(i + 1), v));
            else
                out.Commit(PutCsvLine(out.Room(CsvLineBound(v)), v, excel));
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
    for (int image = -128; image < 128; ++image)
        job.texts.acts[static_cast<size_t>(image + 128)] = ActivationTip(image).toStdString();
    if (grid.Kind() != 1) {
        job.texts.gridName = grid.GridName().toStdString();
    } else {
        // The "All" grid names each row's unit.
        std::unordered_map<int, std::string> units;
        int last = INT_MIN, low = INT_MAX, high = INT_MIN;
        for (size_t i = 0; i < count; ++i) {
            const CallLogRow* row = job.RowAt(i);
            if (!IsExportRow(grid, row) || UnitKey(*row) == last) continue;
            last = UnitKey(*row);
            if (units.count(last)) continue;
            units.emplace(last, grid.CellText(*row, LogColumn::Unit).toStdString());
            low = std::min(low, last);
            high = std::max(high, last);
        }
        if (!units.empty()) {
            job.texts.firstUnit = low;
            job.texts.units.resize(static_cast<size_t>(high - low + 1));
            for (auto& [key, name] : units)
                job.texts.units[static_cast<size_t>(key - low)] = std::move(name);
        }
    }

    // Tasks are formatted by workers and written in order by this thread.
    const size_t tasks = (count + kTaskRows - 1) / kTaskRows;
    const size_t workers =
        tasks < 4 ? 0 : std::clamp<size_t>(UsableProcessors(), 1, 5) - 1;
    const size_t window = std::max<size_t>(2, workers * 2);
    struct Slot {
        TextBuffer text;
        int written = 0;
        bool ready = false;
    };
    std::vector<Slot> pending;
    pending.resize(window);
    std::mutex lock;
    std::condition_variable changed;
    size_t nextTask = 0, consumed = 0;
    bool stop = false;
    auto formatTask = [&](size_t t, TextBuffer& text) {
        text.Clear();
        return job.Format(t * kTaskRows, std::min(count, (t + 1) * kTaskRows), text);
    };
    std::vector<std::thread> pool;
    for (size_t w = 0; w < workers; ++w) {
        pool.emplace_back([&] {
            TextBuffer text;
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
                std::swap(slot.text, text);
                slot.written = written;
                slot.ready = true;
                changed.notify_all();
            }
        });
    }
    TextBuffer out;
    for (size_t t = 0; t < tasks && !file.HasFailed(); ++t) {
        int written = 0;
        if (workers == 0) {
            written = formatTask(t, out);
        } else {
            std::unique_lock<std::mutex> hold(lock);
            Slot& slot = pending[t % window];
            changed.wait(hold, [&] { return slot.ready; });
            std::swap(out, slot.text);
            written = slot.written;
            slot.ready = false;
            consumed = t + 1;
            changed.notify_all();
        }
        if (written > 0 && result.rowsWritten == 0)
            file.Write(xml ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<root>\r\n"
                           : CallLogCsvHeader());
        result.rowsWritten += written;
        file.Write(out.View());
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        stop = true;
        changed.notify_all();
    }
    for (std::thread& worker : pool) worker.join();
    if (xml && result.rowsWritten > 0) file.Write("</root>\r\n");
    const bool written = file.Close();
    if (!written) {
        result.status = CallLogExportResult::WriteError;
        result.error = file.GetErrorNumber();
    }
    return result;
}
