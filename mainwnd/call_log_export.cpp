#include "mainwnd/call_log_export.h"

#include <sched.h>

#include <array>
#include <bit>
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
    // Figures written from the last, in pairs, straight into place.
    int figures = 2;
    for (uint32_t limit = 100; figures < 10 && u >= limit; limit *= 10) ++figures;
    char* const end = p + figures;
    char* at = end;
    while (u >= 100) {
        at -= 2;
        std::memcpy(at, &kFigurePairs[2 * (u % 100)], 2);
        u /= 100;
    }
    if (u >= 10) {
        std::memcpy(at - 2, &kFigurePairs[2 * u], 2);
    } else {
        at[-1] = char('0' + u);
    }
    return end;
}

char* Put2(char* p, int value) {
    p[0] = char('0' + value / 10 % 10);
    p[1] = char('0' + value % 10);
    return p + 2;
}

// Texts of a row are short: they are copied in two fixed-size pieces that overlap, without a
// call.
[[gnu::always_inline]] inline char* Put(char* p, std::string_view text) {
    const size_t n = text.size();
    const char* from = text.data();
    if (n >= 16 && n <= 32) {
        std::memcpy(p, from, 16);
        std::memcpy(p + n - 16, from + n - 16, 16);
    } else if (n >= 8 && n < 16) {
        std::memcpy(p, from, 8);
        std::memcpy(p + n - 8, from + n - 8, 8);
    } else if (n >= 4 && n < 8) {
        std::memcpy(p, from, 4);
        std::memcpy(p + n - 4, from + n - 4, 4);
    } else if (n > 0 && n < 4) {
        p[0] = from[0];
        p[n / 2] = from[n / 2];
        p[n - 1] = from[n - 1];
    } else if (n > 32) {
        std::memcpy(p, from, n);
    }
    return p + n;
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

// One free-text CSV field (without its separator); at most 2 * size + 3 bytes. plain: the text
// is known to hold nothing that needs quotes.
char* PutCsvText(char* p, std::string_view text, bool plain = false) {
    const bool quote = !plain && NeedsQuotes(text);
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

// XML element text; at most 5 * size bytes. plain: the text is known to hold nothing to escape
// or drop.
char* PutXmlText(char* p, std::string_view text, bool plain = false) {
    // Most texts hold nothing to escape and go in whole.
    for (char c : plain ? std::string_view() : text) {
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

// What a row's export can take ready-made: the Unit and Act cells that many rows share, already
// encoded for the format (null: encoded from the value), and the texts known to need no quoting,
// escaping or dropping.
struct RowHints {
    const std::string* unitCell = nullptr;
    const std::string* actCell = nullptr;
    bool plainDateTime = false, plainOutgoing = false, plainIncoming = false,
         plainFileName = false;
};

// A free-text CSV field with its separator. An empty field: Excel's form keeps it a text cell.
char* PutCsvCell(char* p, std::string_view value, bool excel, bool plain = false) {
    if (value.empty()) {
        if (excel) p = PutLiteral(p, "\"\"");
    } else {
        p = PutCsvText(p, value, plain);
    }
    *p++ = ';';
    return p;
}

char* PutCsvUnitCell(char* p, std::string_view unit) {
    p = PutCsvText(p, unit);
    *p++ = ';';
    return p;
}

char* PutCsvLine(char* p, const CallLogExportValues& v, bool excel, const RowHints& hints = {}) {
    p = PutInt(p, v.n);
    *p++ = ';';
    p = Put(p, v.date);
    *p++ = ';';
    p = Put(p, v.time);
    *p++ = ';';
    p = hints.unitCell ? Put(p, *hints.unitCell) : PutCsvUnitCell(p, v.unit);
    p = PutInt(p, v.ch);
    *p++ = ';';
    p = hints.actCell ? Put(p, *hints.actCell) : PutCsvCell(p, v.act, excel);
    // The numbers are read where they lie: a copy of a view just written in two halves, read
    // whole, stalls.
    const auto putNumber = [&](const std::string_view& number, bool plain) {
        // Excel keeps a number as text (leading zeros) when it is given as a formula string.
        if (excel && !number.empty() && (plain || !NeedsQuotes(number))) {
            p = PutLiteral(p, "=\"");
            p = Put(p, number);
            p = PutLiteral(p, "\";");
        } else {
            p = PutCsvCell(p, number, excel, plain);
        }
    };
    putNumber(v.outgoing, hints.plainOutgoing);
    putNumber(v.incoming, hints.plainIncoming);
    p = PutInt(p, v.ring);
    *p++ = ';';
    p = PutInt(p, v.duration);
    *p++ = ';';
    p = PutCsvCell(p, v.fileName, excel, hints.plainFileName);
    if (!v.notes.empty()) p = PutCsvText(p, v.notes);
    else if (excel) p = PutLiteral(p, "\"\"");
    return PutLiteral(p, "\r\n");
}

// One element of a row: "    <tag>value</tag>\r\n".
template <size_t N>
char* PutXmlOpen(char* p, const char (&tag)[N]) {
    p = PutLiteral(p, "    <");
    p = PutLiteral(p, tag);
    *p++ = '>';
    return p;
}
template <size_t N>
char* PutXmlClose(char* p, const char (&tag)[N]) {
    p = PutLiteral(p, "</");
    p = PutLiteral(p, tag);
    return PutLiteral(p, ">\r\n");
}
template <size_t N>
char* PutXmlText(char* p, const char (&tag)[N], std::string_view value, bool plain = false) {
    return PutXmlClose(PutXmlText(PutXmlOpen(p, tag), value, plain), tag);
}
template <size_t N>
char* PutXmlNumber(char* p, const char (&tag)[N], int64_t value) {
    return PutXmlClose(PutInt(PutXmlOpen(p, tag), value), tag);
}

char* PutXmlRow(char* p, int counter, const CallLogExportValues& v, const RowHints& hints = {}) {
    p = PutLiteral(p, "  <row-");
    p = PutInt(p, counter);
    p = PutLiteral(p, ">\r\n");
    p = PutXmlNumber(p, "N", v.n);
    p = PutXmlText(p, "Date", v.date, hints.plainDateTime);
    p = PutXmlText(p, "Time", v.time, hints.plainDateTime);
    p = hints.unitCell ? Put(p, *hints.unitCell) : PutXmlText(p, "Unit", v.unit);
    p = PutXmlNumber(p, "Ch", v.ch);
    p = hints.actCell ? Put(p, *hints.actCell) : PutXmlText(p, "Act", v.act);
    p = PutXmlText(p, "Outgoing", v.outgoing, hints.plainOutgoing);
    p = PutXmlText(p, "Incoming", v.incoming, hints.plainIncoming);
    p = PutXmlNumber(p, "Ring", v.ring);
    p = PutXmlNumber(p, "Duration", v.duration);
    p = PutXmlText(p, "FileName", v.fileName, hints.plainFileName);
    p = PutXmlText(p, "Notes", v.notes);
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
            // A task's text takes some hundreds of kilobytes: made that big at once rather
            // than copied at every doubling.
            const size_t capacity = std::max({m_size + n, m_capacity * 2, kFirstCapacity});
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
    static constexpr size_t kFirstCapacity = size_t(1) << 20;
    std::unique_ptr<char[]> m_data;
    size_t m_size = 0, m_capacity = 0;
};

// Bytes of a log text field: printable ASCII that no export treats specially is 0.
constexpr uint8_t kConverted = 1;  // not printable ASCII: converted, or shown as '?'
constexpr uint8_t kSpecial = 2;    // quoted in CSV, escaped in XML
constexpr std::array<uint8_t, 256> kFieldByte = [] {
    std::array<uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c)
        if (c < 0x20 || c >= 0x7F) table[size_t(c)] = kConverted;
    table[';'] = table['"'] = table['&'] = table['<'] = table['>'] = kSpecial;
    return table;
}();

// A log text field (bytes of the unit's code page, here Latin-1) as UTF-8, trimmed of blanks,
// control characters shown as '?' as the grid shows them, into text; true when it is known to
// need no quoting or escaping. Printable ASCII, the usual case, is the field itself; anything
// else is converted into scratch (twice the field's width).
// The view goes straight to where the row's values are kept: handed back in a small struct, it
// was stored in two halves and read back whole at once, which stalls the row's loop.
[[gnu::always_inline]] inline bool FieldUtf8(const char* field, size_t width, char* scratch,
                                             std::string_view& text) {
    // One pass to the first NUL gathers the bytes' kinds (a blank is plain); the blanks at
    // either end are then stepped over.
    size_t first = 0, last = 0;
    uint8_t bytes = 0;
    const auto* u = reinterpret_cast<const unsigned char*>(field);
    // Four bytes at a time while none of them is NUL.
    for (; last + 4 <= width; last += 4) {
        uint32_t word;
        std::memcpy(&word, u + last, 4);
        if ((word - 0x01010101u) & ~word & 0x80808080u) break;
        bytes |= kFieldByte[u[last]] | kFieldByte[u[last + 1]] | kFieldByte[u[last + 2]] |
                 kFieldByte[u[last + 3]];
    }
    for (; last < width && u[last] != 0; ++last) bytes |= kFieldByte[u[last]];
    while (first < last && field[first] == ' ') ++first;
    while (last > first && field[last - 1] == ' ') --last;
    if (first == last) {
        text = {};
        return true;
    }
    text = {field + first, last - first};
    if (!(bytes & kConverted)) return bytes == 0;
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
    text = {scratch, static_cast<size_t>(out - scratch)};
    return false;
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
        if constexpr (std::endian::native == std::endian::little) {
            // The text in one store: written in pieces and then read across them, as the line's
            // copy reads it, it would stall.
            uint64_t text;
            std::memcpy(&text, m_time, 8);
            uint16_t minute, second;
            std::memcpy(&minute, &kFigurePairs[size_t(2 * (inHour / 60))], 2);
            std::memcpy(&second, &kFigurePairs[size_t(2 * (inHour % 60))], 2);
            text = (text & 0x0000FF0000FFFFFFull) | uint64_t(minute) << 24 | uint64_t(second) << 48;
            std::memcpy(m_time, &text, 8);
        } else {
            Put2(m_time + 3, inHour / 60);
            Put2(m_time + 6, inHour % 60);
        }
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

// "\\NAME.EXT" of one 8.3 name of a location made of simple characters; null for any other. The
// name and the extension are copied whole, then the end is set after their figures: p has room
// for the 13 bytes of the longest.
char* PutSimpleName(char* p, const uint8_t* name) {
    const int nameSize = SimpleNameLength(name, 8);
    const int extSize = nameSize > 0 ? SimpleNameLength(name + 8, 3) : -1;
    if (extSize < 0) return nullptr;
    *p++ = '\\';
    std::memcpy(p, name, 8);
    p += nameSize;
    if (extSize > 0) {
        *p++ = '.';
        std::memcpy(p, name + 8, 3);
        p += extSize;
    }
    return p;
}

// The recording's path of a location, as LocationPath gives it. Names of simple characters (the
// usual case) are written straight, and need no quoting or escaping; any other location goes
// through LocationPath. The path goes to text; true when it is plain.
[[gnu::always_inline]] inline bool RowPath(const uint8_t location[35], PathText& path,
                                           std::string_view& text) {
    char* p = path.text;
    for (int at = 0; at < 36 && p; at += 12) p = PutSimpleName(p, location + at);
    if (!p) {
        text = LocationPath(location, path);
        return false;
    }
    path.size = static_cast<size_t>(p - path.text);
    text = path.view();
    return true;
}

int UnitKey(const CallLogRow& row) {
    return row.unitText ? row.unitData : 0;
}

// The texts that many rows share (unit names, activation texts) with their cells encoded for
// the export's format, made once on the calling thread: the rows are then formatted on several
// threads, which only read them.
struct SharedTexts {
    std::string gridName, gridCell;
    // Unit names and cells by UnitKey - firstUnit; an unknown unit has no name.
    std::vector<std::string> units, unitCells;
    int firstUnit = 0;
    std::string noUnitCell;
    // Activation texts and cells by image + 128.
    std::array<std::string, 256> acts, actCells;
};

// The values of rows, one instance per formatting thread; the views it gives hold until the
// next row.
class RowValues {
public:
    RowValues(const CMyGridCtrl& grid, const SharedTexts& texts) : m_grid(grid), m_texts(texts) {}

    void Fill(const CallLogRow& row, CallLogExportValues& v, RowHints& hints) {
        v.n = row.number;
        m_clock.Format(row.time, v);
        hints.plainDateTime = true;
        if (m_grid.Kind() == 1) {
            const size_t at = static_cast<size_t>(UnitKey(row) - m_texts.firstUnit);
            const bool known = UnitKey(row) >= m_texts.firstUnit && at < m_texts.units.size();
            v.unit = known ? std::string_view(m_texts.units[at]) : std::string_view();
            hints.unitCell = known ? &m_texts.unitCells[at] : &m_texts.noUnitCell;
        } else {
            v.unit = m_texts.gridName;
            hints.unitCell = &m_texts.gridCell;
        }
        v.ch = m_grid.Kind() == 3 ? m_grid.Channel() : row.channel;
        const size_t act = static_cast<size_t>(row.actImage + 128);
        v.act = m_texts.acts[act];
        hints.actCell = &m_texts.actCells[act];
        hints.plainOutgoing = FieldUtf8(row.outgoing, sizeof row.outgoing, m_outgoing, v.outgoing);
        hints.plainIncoming = FieldUtf8(row.incoming, sizeof row.incoming, m_incoming, v.incoming);
        v.ring = row.hasRing ? (int64_t(row.ringMs) + 500) / 1000 : 0;
        v.duration = row.hasDuration ? (int64_t(row.durationMs) + 500) / 1000 : 0;
        hints.plainFileName = RowPath(row.location, m_path, v.fileName);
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
        RowHints hints;
        int written = 0;
        for (size_t i = first; i < end; ++i) {
            const CallLogRow* row = RowAt(i);
            if (!IsExportRow(grid, row)) continue;
            ++written;
            values.Fill(*row, v, hints);
            // Every row visited counts, written or not.
            if (xml)
                out.Commit(
                    PutXmlRow(out.Room(XmlRowBound(v)), static_cast<int>(i + 1), v, hints));
            else
                out.Commit(PutCsvLine(out.Room(CsvLineBound(v)), v, excel, hints));
        }
        return written;
    }
};

// Creates the file before any row is looked at: a grid without rows to write gives an empty
// file, and a target that cannot be made is told apart from a failed write. False when it
// cannot be made (said in result).
bool CreateExportFile(CXmlFileWriter& file, const std::string& path, CallLogExportResult& result) {
    file.SetFileName(path);
    file.SetWriteDeclaration(false);
    file.Write(std::string());
    if (file.IsOpen()) return true;
    result.status = CallLogExportResult::CannotCreate;
    result.error = file.GetErrorNumber();
    return false;
}

// A shared text's whole cell as the job's format writes it.
std::string EncodeCell(CallLogExportFormat format, LogColumn column, std::string_view value) {
    std::string cell(32 + 5 * value.size(), '\0');
    char* p = cell.data();
    const bool unit = column == LogColumn::Unit;
    if (format == CallLogExportFormat::Xml)
        p = unit ? PutXmlText(p, "Unit", value) : PutXmlText(p, "Act", value);
    else
        p = unit ? PutCsvUnitCell(p, value)
                 : PutCsvCell(p, value, format == CallLogExportFormat::Excel);
    cell.resize(static_cast<size_t>(p - cell.data()));
    return cell;
}

// The activation texts, and the unit names: the grid's name, or in the "All" grid each row's
// unit.
void CollectSharedTexts(ExportJob& job) {
    SharedTexts& texts = job.texts;
    for (int image = -128; image < 128; ++image) {
        const size_t at = static_cast<size_t>(image + 128);
        texts.acts[at] = ActivationTip(image).toStdString();
        texts.actCells[at] = EncodeCell(job.format, LogColumn::Act, texts.acts[at]);
    }
    texts.noUnitCell = EncodeCell(job.format, LogColumn::Unit, {});
    const CMyGridCtrl& grid = job.grid;
    if (grid.Kind() != 1) {
        texts.gridName = grid.GridName().toStdString();
        texts.gridCell = EncodeCell(job.format, LogColumn::Unit, texts.gridName);
        return;
    }
    std::unordered_map<int, std::string> units;
    int last = INT_MIN, low = INT_MAX, high = INT_MIN;
    for (size_t i = 0; i < job.Count(); ++i) {
        const CallLogRow* row = job.RowAt(i);
        if (!IsExportRow(grid, row) || UnitKey(*row) == last) continue;
        last = UnitKey(*row);
        if (units.count(last)) continue;
        units.emplace(last, grid.CellText(*row, LogColumn::Unit).toStdString());
        low = std::min(low, last);
        high = std::max(high, last);
    }
    if (units.empty()) return;
    texts.firstUnit = low;
    texts.units.resize(static_cast<size_t>(high - low + 1));
    texts.unitCells.resize(texts.units.size(), texts.noUnitCell);
    for (auto& [key, name] : units) {
        const size_t at = static_cast<size_t>(key - low);
        texts.unitCells[at] = EncodeCell(job.format, LogColumn::Unit, name);
        texts.units[at] = std::move(name);
    }
}

// Formats the job's rows on worker threads and writes them in order on this one, the prologue
// before the first row written.
void WriteRows(const ExportJob& job, std::string_view prologue, CXmlFileWriter& file,
               CallLogExportResult& result) {
    const size_t count = job.Count();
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
        if (written > 0 && result.rowsWritten == 0) file.Write(prologue);
        result.rowsWritten += written;
        file.Write(out.View());
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        stop = true;
        changed.notify_all();
    }
    for (std::thread& worker : pool) worker.join();
}

// Closes the file; a failed write or close is said in result.
void CloseExportFile(CXmlFileWriter& file, CallLogExportResult& result) {
    if (!file.Close()) {
        result.status = CallLogExportResult::WriteError;
        result.error = file.GetErrorNumber();
    }
}

CallLogExportResult ExportCsv(const CMyGridCtrl& grid, const std::vector<int>& rows, bool all,
                              bool excel, const std::string& path) {
    CallLogExportResult result;
    CXmlFileWriter file;
    if (!CreateExportFile(file, path, result)) return result;
    ExportJob job{grid, rows, all,
                  excel ? CallLogExportFormat::Excel : CallLogExportFormat::Access, {}};
    CollectSharedTexts(job);
    WriteRows(job, CallLogCsvHeader(), file, result);
    CloseExportFile(file, result);
    return result;
}

CallLogExportResult ExportXml(const CMyGridCtrl& grid, const std::vector<int>& rows, bool all,
                              const std::string& path) {
    CallLogExportResult result;
    CXmlFileWriter file;
    if (!CreateExportFile(file, path, result)) return result;
    ExportJob job{grid, rows, all, CallLogExportFormat::Xml, {}};
    CollectSharedTexts(job);
    WriteRows(job, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<root>\r\n", file, result);
    // The root element is closed only when a row opened it.
    if (result.rowsWritten > 0) file.Write("</root>\r\n");
    CloseExportFile(file, result);
    return result;
}

}  // namespace

CallLogExportResult ExportCallLog(const CMyGridCtrl& grid, const std::vector<int>& rows, bool all,
                                  CallLogExportFormat format, const std::string& path) {
    if (format == CallLogExportFormat::Xml) return ExportXml(grid, rows, all, path);
    return ExportCsv(grid, rows, all, format == CallLogExportFormat::Excel, path);
}
