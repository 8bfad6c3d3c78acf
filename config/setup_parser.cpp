/*
 * Turns the lines of a setup description into pages and controls. After BeginLoad resets the
 * state, ParseSetupLine takes one line at a time and passes it on by its first words. The channel
 * line must come before the other '$' lines, because its counts decide how many copies a control
 * gets. A group line then opens a page and sets the copy flag, and the control lines below it fill
 * that page: ControlLine reads a line into a Line, MakeControls repeats it per copy and BuildCopy
 * adds the items. False stops the load, either with a message in error_ or, at the end line, with
 * endSeen_ set.
 */
#include "config/setup_parser.h"

#include <chrono>
#include <climits>
#include <cstdio>
#include <string_view>
#include <thread>

namespace talvo::config {

namespace {

// Longer texts are cut to this many characters without an error.
constexpr std::size_t kMaxValue = 1023;
// Further items of a radio box are dropped without an error.
constexpr int kMaxRadioItems = 16;
// Applies to the last radio item, the one with no '|' after it; items before a bar are not cut by
// it.
constexpr std::size_t kMaxRadioTail = 100;
// Eleven empty lines are tolerated and the twelfth fails the load. A '$' line starts the count
// again, a '#' line does not.
constexpr int kMaxEmptyLines = 11;

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A signed decimal number at pos; saturates instead of overflowing.
bool ReadNumber(std::string_view s, std::size_t& pos, int& out) {
    // Works on a copy of pos, so that a failed read leaves both pos and out as they were; callers
    // probe for optional numbers this way and keep their preset values.
    std::size_t p = pos;
    bool negative = false;
    if (p < s.size() && (s[p] == '-' || s[p] == '+')) negative = s[p++] == '-';
    if (p >= s.size() || !IsDigit(s[p])) return false;
    // The magnitude may reach 2147483648 when negative: INT_MIN is a number like any other.
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    long long v = 0;
    // Once v has passed the limit it stops growing, which keeps it well inside a long long, but
    // the remaining digits are still consumed so that pos ends behind the whole number.
    // "99999999999" stops at 9999999999 after ten digits and becomes 2147483647.
    for (; p < s.size() && IsDigit(s[p]); ++p)
        if (v <= limit) v = v * 10 + (s[p] - '0');
    if (v > limit) v = limit;
    out = static_cast<int>(negative ? -v : v);
    pos = p;
    return true;
}

// A run of colons counts as one separator: "1::2" reads like "1:2", not as an empty value in
// between.
void SkipColons(std::string_view s, std::size_t& pos) {
    while (pos < s.size() && s[pos] == ':') ++pos;
}

std::string Cut(std::string_view v) { return std::string(v.substr(0, kMaxValue)); }

// minimum..maximum is not empty and lies in what n bytes hold, signed or not (the signed reading
// of a narrow field gives the negative values).
bool RangeFitsField(int minimum, int maximum, int n) {
    if (minimum > maximum) return false;
    if (n >= 4) return true;
    // One byte gives -128..255 and two bytes give -32768..65535. n must be at least 1 or the shift
    // count turns negative; ControlLine checks the length before it reads a range.
    const long long top = (1LL << (8 * n)) - 1, bottom = -(1LL << (8 * n - 1));
    return minimum >= bottom && maximum <= top;
}

// 0 absent, 1 read, -1 present but not a number.
int NumberAttr(std::string_view s, std::size_t from, std::string_view key, int& out) {
    // The colon at the end of the key is what keeps "MASK:" from matching inside "MASKN:". When
    // the key is absent or has no number, out keeps the value the caller put in, which serves as
    // the default.
    const std::size_t k = s.find(key, from);
    if (k == std::string_view::npos) return 0;
    std::size_t p = k + key.size();
    return ReadNumber(s, p, out) ? 1 : -1;
}

// Control-line value: quoted up to the next quote, else up to the next colon.
bool TextAttr(std::string_view s, std::size_t from, std::string_view key, std::string& out) {
    // NAME:"In: left" gives the text In: left, while NAME:Gain:HELP: gives Gain. Quotes are
    // therefore needed for a text that holds a colon.
    const std::size_t k = s.find(key, from);
    if (k == std::string_view::npos) return false;
    std::size_t start = k + key.size();
    char close = ':';
    if (start < s.size() && s[start] == '"') {
        close = '"';
        ++start;
    }
    // Without a closing mark the value runs to the end of the line.
    const std::size_t end = s.find(close, start);
    out = Cut(s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    return true;
}

// GROUP-line value: up to the next colon, or the rest when none follows or it follows at once.
bool GroupText(std::string_view s, std::string_view key, std::string& out) {
    const std::size_t k = s.find(key);
    if (k == std::string_view::npos) return false;
    const std::size_t start = k + key.size();
    const std::size_t colon = s.find(':', start);
    // "NAME:Input:HELP:x" gives "Input", and "NAME::x" gives ":x" with its colon. Unlike TextAttr,
    // quotes have no special meaning here.
    if (colon == std::string_view::npos || colon == start)
        out = Cut(s.substr(start));
    else
        out = Cut(s.substr(start, colon - start));
    return true;
}

std::string LineNo(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%4.4d", n);
    return buf;
}

// "~x" disables and drops the tilde; "~~x" keeps one tilde.
std::string Untilde(const std::string& text, bool* disabled) {
    // A lone "~" stays as text and disables nothing. The flag is set but not cleared here, so the
    // caller has to start it at false.
    if (text.size() >= 2 && text[0] == '~') {
        if (text[1] != '~') *disabled = true;
        return text.substr(1);
    }
    return text;
}

enum class Kw {
    Text, TextR, TextC, Space, Space2, Space3, Space0,
    Edit, CheckBox, Date, Time, IpAdr, Button, Digit, Slider, Spin, RadioBox, ComboBox, ListBox,
};

// One keyword and what may follow it. The attributes are looked up by name from the keyword on, so
// their order in the line is free.
struct KeywordRule {
    std::string_view keyword;
    Kw kw;
    // True when a field number and a length must follow the keyword.
    bool field;
    std::vector<std::string_view> attrs;
};

// Line keeps a pointer into this table, which works because the table is built once and not
// changed afterwards. Each keyword ends with its colon, so none is the beginning of another and at
// most one rule can match.
const std::vector<KeywordRule>& Keywords() {
    static const std::vector<KeywordRule> table = {
        {"TEXT:", Kw::Text, false, {}},
        {"TEXTR:", Kw::TextR, false, {}},
        {"TEXTC:", Kw::TextC, false, {}},
        {"SPACE:", Kw::Space, false, {}},
        {"SPACE2:", Kw::Space2, false, {}},
        {"SPACE3:", Kw::Space3, false, {}},
        {"SPACE0:", Kw::Space0, false, {}},
        {"EDIT:", Kw::Edit, true,
         {"NAME", "DEFAULT", "HELP", "RSPACE", "DIR", "MHEX", "PASSW", "INFO", "DISABLE", "REQ",
          "FLDID"}},
        {"CHECKBOX:", Kw::CheckBox, true,
         {"BIT", "NAME", "VALUE", "DEFAULT", "HELP", "RSPACE", "DISABLE", "REQ", "FLDID"}},
        {"DATE:", Kw::Date, true, {"NAME", "HELP", "RSPACE", "RUN", "DISABLE", "REQ", "FLDID"}},
        {"TIME:", Kw::Time, true, {"NAME", "HELP", "RSPACE", "RUN", "DISABLE", "REQ", "FLDID"}},
        {"IPADR:", Kw::IpAdr, true,
         {"NAME", "HELP", "DEFAULT", "RSPACE", "DISABLE", "REQ", "FLDID"}},
        {"BUTTON:", Kw::Button, true, {"NAME", "HELP", "RSPACE", "DISABLE", "REQ", "FLDID"}},
        {"DIGIT:", Kw::Digit, true,
         {"NAME", "DEFAULT", "DEFAULT(min,max)", "HELP", "RSPACE", "DISABLE", "REQ", "FLDID"}},
        {"SLIDER:", Kw::Slider, true,
         {"NAME", "DEFAULT", "DEFAULT(min,max)", "HELP", "RSPACE", "DISABLE", "REQ", "FLDID"}},
        {"SPIN:", Kw::Spin, true,
         {"NAME", "DEFAULT", "DEFAULT(min,max)", "HELP", "RSPACE", "DISABLE", "REQ", "FLDID"}},
        {"RADIOBOX:", Kw::RadioBox, true,
         {"NAME", "VALUE", "DEFAULT", "HELP", "RSPACE", "REQ", "FLDID"}},
        {"COMBOBOX:", Kw::ComboBox, true,
         {"NAME", "VALUE", "DEFAULT", "HELP", "RSPACE", "DISABLE", "REQ", "FLDID"}},
        {"LISTBOX:", Kw::ListBox, true,
         {"NAME", "VALUE", "DEFAULT", "HELP", "RSPACE", "DISABLE", "REQ", "FLDID"}},
    };
    return table;
}

// These attributes are required wherever a rule lists them; the others may be left out.
bool IsTextAttr(std::string_view a) {
    return a == "NAME" || a == "VALUE" || a == "DEFAULT" || a == "HELP";
}

}  // namespace

// The number goes in front of a closing colon: "Gain:" with index 3 becomes "Gain 3:", or "Gain
// C:" with letters. Indexes start at 1, so 1 is A.
std::string CopyCaption(const std::string& caption, int index, bool letter) {
    const bool colon = !caption.empty() && caption.back() == ':';
    std::string base = colon ? caption.substr(0, caption.size() - 1) : caption;
    base += ' ';
    base += letter ? std::string(1, static_cast<char>('A' + index - 1)) : std::to_string(index);
    if (colon) base += ':';
    return base;
}

// An empty help stays empty rather than turning into a bare suffix. "Level" with index 2 becomes
// "Level /Channel 2".
std::string CopyHelp(const std::string& help, int index, bool letter) {
    if (help.empty()) return help;
    return help + " /Channel " +
           (letter ? std::string(1, static_cast<char>('A' + index - 1)) : std::to_string(index));
}

// From 10 on, the last character of the text gives way to the second digit, so the length stays
// the same: "CH0" becomes "CH03" for index 3 and "CH12" for index 12.
std::string CopyDirDefault(const std::string& text, int index, bool letter) {
    if (letter) return text + static_cast<char>('A' + index - 1);
    if (index <= 9) return text + std::to_string(index);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%2.2d", index);
    return (text.empty() ? text : text.substr(0, text.size() - 1)) + buf;
}

// Everything one control line says.
struct CSetupParser::Line {
    const KeywordRule* rule = nullptr;
    // A view into the string given to ParseSetupLine, so a Line must not outlive that call.
    std::string_view text;
    int field = 0, length = 0;
    bool offset = false, grouped = false;
    std::string name, value, defaultText, help;
    int rspace = 0, dir = 0, mhex = 0, passw = 0, info = 0, run = 0, disable = 0, req = 0;
    // A bit of -1 means the line names no bit, and a fieldId of 0 that it gives none.
    int fieldId = 0, bit = -1;
    bool hasRange = false;
    int minimum = 0, maximum = 0;
    // Per copy.
    std::string caption, copyHelp, copyDefault;
};

// The channel counts of an earlier load stay in counts_, but expectChannelLine_ keeps control
// lines from using them until a new channel line has been read.
void CSetupParser::BeginLoad(const std::string& displayName) {
    displayName_ = displayName;
    loading_ = true;
    lineNumber_ = 1;
    expectChannelLine_ = true;
    emptyLines_ = 0;
    endSeen_ = false;
    skipGroup_ = false;
    currentPage_ = nullptr;
    htmlPage_ = false;
    strayControlLines_.clear();
    parents_.fill(-1);
    iconMark_ = 0;
    error_.clear();
}

// Returns false so that a parsing step can store its message and stop in one statement.
bool CSetupParser::Fail(std::string text) {
    error_ = std::move(text);
    return false;
}

// The line is quoted only during a load, because currentLine_ is not updated outside one and would
// show an older line.
bool CSetupParser::BadLine(const char* field) {
    std::string middle;
    if (field) middle += std::string("Field: ") + field + "\n";
    if (loading_) middle += "line:\"" + currentLine_ + "\"\n";
    return Fail("Bad line#" + LineNo(lineNumber_) + "\n" + middle + "File: " + displayName_);
}

bool CSetupParser::ParseSetupLine(const std::string& line) {
    if (loading_) currentLine_ = line;
    // Comment lines pass before the other checks, so they may also stand above the channel line.
    if (!line.empty() && line[0] == '#') return true;
    if (line.empty() || line[0] != '$') return StrayLine(line);
    emptyLines_ = 0;
    const std::string_view text = std::string_view(line).substr(1);
    if (StartsWith(text, "CHANELS:")) return ChannelLine(text);
    if (expectChannelLine_)
        return Fail("Req.channel numbers in line#" + LineNo(lineNumber_) + "\nFile: " +
                    displayName_);
    if (StartsWith(text, "END")) {
        // False here is a normal end: error_ is left alone and endSeen_ tells it from a failure.
        endSeen_ = true;
        return false;
    }
    if (StartsWith(text, "GROUP:")) return GroupLine(text);
    return ControlLine(text);
}

// Handles a line with neither '$' nor '#'. During a load such a line is waited on and passed over,
// up to the limits below; outside a load it is an error at once.
bool CSetupParser::StrayLine(const std::string& line) {
    if (!loading_)
        return Fail("Bad syntax in line#" + LineNo(lineNumber_) + "\nFile: " + displayName_ + "\n" +
                    line);
    if (StartsWith(line, "Can't find")) fileMissing_ = true;
    // The counter goes up for empty lines only, since the && stops before it for others.
    const bool tooManyEmpty = line.empty() && ++emptyLines_ > kMaxEmptyLines;
    // Text before the channel line is no description at all (a web server's page, some other
    // file): waiting 100 ms on each of its lines would only delay the same answer.
    const bool notADescription = expectChannelLine_ && !line.empty();
    if (fileMissing_ || tooManyEmpty || notADescription)
        return Fail("Bad syntax in line#" + LineNo(lineNumber_) + "\nline:\"" + line +
                    "\"\nFile: " + displayName_ + "\n" + line);
    // A pause_ that is set replaces the real wait.
    if (pause_)
        pause_();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return true;
}

bool CSetupParser::ChannelLine(std::string_view text) {
    std::string_view s(text);
    std::size_t pos = std::string_view("CHANELS:").size();
    // The numbers are collected here first, so a bad line leaves the counts in use unchanged.
    std::array<int, 4> n{};
    for (int i = 0; i < 4; ++i) {
        if (i > 0) SkipColons(s, pos);
        if (!ReadNumber(s, pos, n[i]))
            return Fail("Req.channel numbers in line#" + LineNo(lineNumber_) + "\nFile: " +
                        displayName_);
    }
    // The limit of 16 on the second number also keeps the lettered copies of flag 2 within A to P.
    const bool bad = n[0] < 1 || n[0] > 32 || n[1] < 0 || n[1] > 16 || n[2] < 0 || n[2] > 16 ||
                     n[3] < 0 || n[3] > 16;
    if (bad)
        return Fail("Bad channel numbers in line#" + LineNo(lineNumber_) + "\nFile: " +
                    displayName_);
    counts_ = n;
    expectChannelLine_ = false;
    skipGroup_ = false;
    return true;
}

bool CSetupParser::GroupLine(std::string_view text) {
    std::string_view s(text);
    std::size_t pos = std::string_view("GROUP:").size();
    int level = 0;
    if (!ReadNumber(s, pos, level) || level == 0) return BadLine();
    int depth = 1;
    // The depth is how many level numbers the line has, at most five; their values matter only in
    // that zero is refused. "1:2:FLAG:1" has depth 2. The probe moves p, so pos stays behind the
    // last number that was read.
    for (; depth < 5; ++depth) {
        std::size_t p = pos;
        SkipColons(s, p);
        if (!ReadNumber(s, p, level)) break;
        if (level == 0) return BadLine();
        pos = p;
    }
    const std::string_view rest = s.substr(pos);
    // The icon starts from the last page's mark, so a group without ICONMARK inherits it.
    int flag = 0, mask = 0, maskn = 0, dlgId = 0, close = 0, icon = iconMark_;
    if (NumberAttr(rest, 0, "FLAG:", flag) != 1 || flag < 0 || flag > 8) return BadLine();
    const int hasMask = NumberAttr(rest, 0, "MASK:", mask);
    const int hasMaskN = NumberAttr(rest, 0, "MASKN:", maskn);
    if (hasMask < 0 || (hasMask && mask < 0) || hasMaskN < 0 || (hasMaskN && maskn < 0))
        return BadLine();
    // With unit flags 5, MASK:4 keeps the group, while MASK:2 (no common bit) and MASKN:1 (a
    // common bit) skip it. This comes before the remaining attributes are checked, so a skipped
    // group is not refused for a missing name. Control lines are then ignored until a group that
    // is kept or a channel line.
    if ((hasMask && (mask & unitFlags_) == 0) || (hasMaskN && (maskn & unitFlags_) != 0)) {
        skipGroup_ = true;
        return true;
    }
    const int hasDlg = NumberAttr(rest, 0, "DLGID:", dlgId);
    const int hasClose = NumberAttr(rest, 0, "CLOSE:", close);
    const int hasIcon = NumberAttr(rest, 0, "ICONMARK:", icon);
    if (hasDlg < 0 || (hasDlg && (dlgId < 1 || dlgId > 65535)) || hasClose < 0 || close < 0 ||
        hasIcon < 0 || icon < 0 || icon > 10)
        return BadLine();
    PageDesc desc;
    if (!GroupText(rest, "NAME:", desc.caption) || desc.caption.empty()) return BadLine();
    GroupText(rest, "HELP:", desc.helpText);
    GroupText(rest, "HTML:", desc.html);
    iconMark_ = icon;
    desc.iconMark = icon;
    desc.closeFlag = close != 0;
    // The parent is the page last entered for the level above; -1 stands for none.
    desc.parent = depth > 1 ? parents_[depth - 2] : -1;
    const PageRef ref = builder_ ? builder_->AddPage(desc) : PageRef{};
    if (ref.handle < 0) return BadLine();
    // A group may get a valid handle without a page object. It is then not listed in pages_, and
    // its control lines are refused, or merely noted if it is an HTML page.
    if (ref.page) {
        if (hasDlg) ref.page->SetDialogId(dlgId);
        pages_.push_back({ref.page, pageIdCounter_++, desc.caption});
    }
    currentPage_ = ref.page;
    htmlPage_ = !desc.html.empty();
    // Points this level and all deeper ones at the new page, so that no later group hangs under a
    // page of an earlier branch. A depth 3 group directly after a depth 1 group gets the depth 1
    // page as its parent.
    for (int d = depth - 1; d < 4; ++d) parents_[d] = ref.handle;
    flag_ = flag;
    skipGroup_ = false;
    // Which checkbox holds a bit field is decided anew for each page.
    bitFields_.clear();
    return true;
}

bool CSetupParser::CopiesFor(int flag, Copies* c) {
    const int C = counts_[0], H = counts_[1], O = counts_[2], F = counts_[3];
    // Size of the first part when flags 6 and 7 split the channels over two groups. 16 channels
    // give 8, but 12 give (12 + 4) / 2 = 8, so the parts are 1..8 and 9..12 rather than two sixes.
    const int h = C > 8 && C % 8 != 0 ? (C + 4) / 2 : C / 2;
    c->made = flag != 0;
    c->letter = flag == 2;
    c->first = 1;
    switch (flag) {
        // One control, and made stays false, so its caption and help get no number.
        case 0: c->last = 1; break;
        case 1: c->last = C; break;
        case 2:
            if (H == 0) return Fail("Bad HI-FI channels num");
            c->last = H;
            break;
        case 3:
            if (O == 0) return Fail("Bad OUT channels num");
            c->last = O;
            break;
        // A count of zero is no error here: last becomes 0 and the loop in MakeControls makes
        // nothing.
        case 4: c->last = F; break;
        case 5:
            if (H == 0) return Fail("Bad HI-FI channels num");
            c->last = H + C;
            break;
        // 24 channels are split 16 and 8; the formula for h would give 12.
        case 6: c->last = C == 24 ? 16 : h; break;
        case 7:
            c->first = C == 24 ? 17 : h + 1;
            c->last = C == 24 ? 24 : C;
            break;
        // Reached by flag 8, as both readers of FLAG accept just 0 to 8.
        default: c->last = 2 * C; break;
    }
    return true;
}

bool CSetupParser::ControlLine(std::string_view text) {
    if (skipGroup_) return true;
    // An HTML page holds no controls: a control line after it is skipped (and named once the
    // load is over) rather than ending the whole description.
    if (!currentPage_ && htmlPage_) {
        strayControlLines_.push_back(lineNumber_);
        return true;
    }
    if (!currentPage_) return BadLine();
    std::string_view s(text);
    std::size_t pos = 0;
    int itemNumber = 0;
    // The item number must be there, but its value is not used.
    if (!ReadNumber(s, pos, itemNumber)) return BadLine();
    const std::size_t afterNumber = pos;
    SkipColons(s, pos);

    int n = 0;
    // Overwrites the group's flag, so it also holds for the lines that follow until another FLAG
    // or group, even when the mask below drops this line. A value that is no number or out of
    // range is ignored.
    if (NumberAttr(s, afterNumber, ":FLAG:", n) == 1 && n >= 0 && n <= 8) flag_ = n;
    int mask = 0, maskn = 0;
    const int hasMask = NumberAttr(s, pos, "MASK:", mask);
    const int hasMaskN = NumberAttr(s, pos, "MASKN:", maskn);
    if (hasMask < 0 || hasMaskN < 0) return BadLine();
    // Same mask rule as for groups, but it drops this one line. The keyword has not been looked at
    // yet, so an unknown one passes unnoticed here.
    if ((hasMask && (mask & unitFlags_) == 0) || (hasMaskN && (maskn & unitFlags_) != 0))
        return true;
    Line l;
    // Group offset and width are handed to the page before any control of this line is added. Zero
    // and negative values count as not given.
    if (NumberAttr(s, pos, "OFFG:", n) == 1 && n > 0) {
        if (n > kMaxLayoutUnits) return BadLine("OFFG");
        currentPage_->AddGroupOffset(n);
        l.offset = true;
    }
    if (NumberAttr(s, pos, "SIZEG:", n) == 1 && n > 0) {
        if (n > kMaxLayoutUnits) return BadLine("SIZEG");
        currentPage_->SetGroupWidth(n);
        l.grouped = true;
    }
    Copies copies;
    if (!CopiesFor(flag_, &copies)) return false;

    // The keyword has to stand directly behind the item number and its colons.
    for (const KeywordRule& k : Keywords())
        if (s.substr(pos, k.keyword.size()) == k.keyword) l.rule = &k;
    if (!l.rule) return BadLine("(unknown)");
    pos += l.rule->keyword.size();
    l.text = s;

    if (l.rule->field) {
        if (!ReadNumber(s, pos, l.field) || l.field == 0) return BadLine("CMOS(off)");
        SkipColons(s, pos);
        if (!ReadNumber(s, pos, l.length) || l.length == 0) return BadLine("CMOS(len)");
        // The wire carries 16-bit field numbers and one datagram of field bytes: anything
        // else would address or write another field than the line names.
        if (l.field < 1 || l.field > kMaxFieldNumber)
            return BadLine("CMOS(off) 1..65535");
        if (l.length < 1 || l.length > kMaxFieldLength) return BadLine("CMOS(len) 1..219");
        // This is the number of copies, each counted l.length further on. With 32 copies of 4
        // bytes, field 65412 would end at 65412 + 31 * 4 = 65536 and is refused, while 65411 fits.
        // The 64-bit sum cannot overflow.
        const int64_t lastChannel = copies.last - copies.first + 1;
        if (lastChannel > 1 &&
            l.field + (lastChannel - 1) * static_cast<int64_t>(l.length) > kMaxFieldNumber)
            return BadLine("CMOS(off) of the last channel above 65535");
    }
    for (std::string_view attr : l.rule->attrs) {
        const std::string key = std::string(attr) + ":";
        // Reads the same DEFAULT: that the text attribute has read already. From DEFAULT:5:0:10
        // the text keeps "5", and this pass takes 0 and 10 as the range.
        if (attr == "DEFAULT(min,max)") {
            const std::size_t k = s.find("DEFAULT:", pos);
            if (k == std::string_view::npos) continue;
            std::size_t p = k + 8, end = p;
            // Takes the run of digits and colons. A minus belongs to it only right after a colon,
            // and s[end - 1] exists even at the start, where it is the colon of the key.
            while (end < s.size() && (IsDigit(s[end]) || s[end] == ':' ||
                                      (s[end] == '-' && s[end - 1] == ':')))
                ++end;
            // A default that starts with a quote or a letter has no such run and so sets no range.
            if (end == p) continue;
            const std::string_view range = s.substr(p, end - p);
            std::size_t r = 0;
            int v[3] = {};
            for (int i = 0; i < 3; ++i) {
                if (i > 0) SkipColons(range, r);
                // Once a run has begun, all three numbers are needed: DEFAULT:5 alone is an error
                // for these controls.
                if (!ReadNumber(range, r, v[i])) return BadLine("DEFAULT:n:n:n");
            }
            l.hasRange = true;
            l.minimum = v[1];
            l.maximum = v[2];
            // A range that is empty, or wider than the field's bytes hold, would question every
            // value the unit sends and every value Apply writes.
            if (!RangeFitsField(l.minimum, l.maximum, l.length)) return BadLine("DEFAULT(min,max)");
        } else if (IsTextAttr(attr)) {
            std::string* out = attr == "NAME"      ? &l.name
                               : attr == "VALUE"   ? &l.value
                               : attr == "DEFAULT" ? &l.defaultText
                                                   : &l.help;
            if (!TextAttr(s, pos, key, *out)) return BadLine(std::string(attr).c_str());
        } else {
            int* out = attr == "RSPACE"    ? &l.rspace
                       : attr == "DIR"     ? &l.dir
                       : attr == "MHEX"    ? &l.mhex
                       : attr == "PASSW"   ? &l.passw
                       : attr == "INFO"    ? &l.info
                       : attr == "RUN"     ? &l.run
                       : attr == "DISABLE" ? &l.disable
                       : attr == "REQ"     ? &l.req
                       : attr == "BIT"     ? &l.bit
                                           : &l.fieldId;
            // A missing number attribute leaves the Line's default; one without a number is an
            // error.
            if (NumberAttr(s, pos, key, *out) < 0) return BadLine(std::string(attr).c_str());
            if (attr == "RSPACE" && (l.rspace > kMaxLayoutUnits || l.rspace < -kMaxLayoutUnits))
                return BadLine("RSPACE");
            if (attr == "BIT") {
                // A 4-byte field has bits 0 to 31; bit 32 would wrap to bit 0.
                if (l.bit > 31) return BadLine("BIT");
                if (l.bit >= 0 && l.length != 4) return BadLine("CHECKBOX:x:x");
            }
        }
    }
    return MakeControls(l, copies);
}

// Text and spacing lines act once whatever the flag is; the other kinds are built once per copy.
bool CSetupParser::MakeControls(Line& l, const Copies& copies) {
    ISetupPage* page = currentPage_;
    switch (l.rule->kw) {
        case Kw::Text:
        case Kw::TextR:
        case Kw::TextC: {
            std::string_view rest = l.text.substr(l.text.find(l.rule->keyword) +
                                                  l.rule->keyword.size());
            // Only TEXT drops the quotes and what follows the closing one; TEXTR and TEXTC show
            // the rest of the line as it stands.
            if (l.rule->kw == Kw::Text && !rest.empty() && rest[0] == '"') {
                rest.remove_prefix(1);
                rest = rest.substr(0, rest.find('"'));
            }
            const int place = l.rule->kw == Kw::Text    ? kPlaceText
                              : l.rule->kw == Kw::TextR ? kPlaceControl
                                                        : kPlaceCentred;
            Add(l, IK_TEXT, place, Cut(rest), false);
            return true;
        }
        case Kw::Space: page->AddRowSpace(); return true;
        case Kw::Space2: page->AddHalfRowSpace(); return true;
        case Kw::Space3: page->AddThirdRowSpace(); return true;
        case Kw::Space0: page->RemoveRowSpace(); return true;
        default: break;
    }
    for (int i = copies.first; i <= copies.last; ++i) {
        l.caption = copies.made ? CopyCaption(l.name, i, copies.letter) : l.name;
        l.copyHelp = copies.made ? CopyHelp(l.help, i, copies.letter) : l.help;
        // Only directory edits get a default of their own per copy; the others share the line's
        // default.
        const bool dirCopy = l.rule->kw == Kw::Edit && l.dir != 0 && copies.made;
        l.copyDefault = dirCopy ? CopyDirDefault(l.defaultText, i, copies.letter) : l.defaultText;
        if (!BuildCopy(l, i, copies)) return false;
        if (copies.made) page->AddToRow(l.rspace);
    }
    return true;
}

SetupItem* CSetupParser::Add(Line& l, int kind, int placement, const std::string& text,
                             bool disabled) {
    ControlDesc d;
    d.kind = kind;
    d.placement = placement;
    // Labels and value boxes take a number too, so ids follow the order in which controls are
    // added.
    d.controlId = ++controlIdCounter_;
    d.text = text;
    d.defaultText = l.copyDefault;
    d.secondText = l.copyDefault;
    d.helpText = l.copyHelp;
    d.disabled = disabled;
    d.rebootNeeded = l.req != 0;
    return currentPage_->AddItem(d);
}

void CSetupParser::SetField(Line& l, SetupItem* item, int channel) {
    // There is no item when a radio box has an empty VALUE, for then no button was made.
    if (!item) return;
    item->cmosField = l.field;
    item->cmosLength = l.length;
    // The copies of a line share its field number and differ in the channel.
    item->channel = channel;
    if (l.hasRange) {
        item->minimum = l.minimum;
        item->maximum = l.maximum;
    }
    if (l.fieldId != 0) item->fieldId = l.fieldId;
}

bool CSetupParser::BuildCopy(Line& l, int index, const Copies& copies) {
    // Channels count from 1 within the copies made, whatever their captions say: under flag 7 with
    // 24 channels, the copy named 17 is channel 1.
    const int channel = index - copies.first + 1;
    const bool dis = l.disable != 0;
    const bool inGroup = l.offset || l.grouped;
    const int groupOrControl = inGroup ? kPlaceGroup : kPlaceControl;
    // The one item of the copy that receives the field address; labels and value boxes get none.
    SetupItem* carrier = nullptr;
    switch (l.rule->kw) {
        case Kw::Edit: {
            Add(l, IK_LABEL, l.offset ? kPlaceGroup : kPlaceLabel, l.caption, dis);
            // When several of these are set, PASSW wins over MHEX, MHEX over DIR, and DIR over
            // INFO.
            if (l.passw != 0) {
                carrier = Add(l, l.passw <= 2 ? IK_EDIT_PASSW : IK_EDIT_HEXPASSW, kPlaceControl,
                              l.caption, dis);
            } else if (l.mhex != 0) {
                carrier = Add(l, IK_EDIT_MHEX, kPlaceControl, l.caption, dis);
            } else {
                const int kind = l.dir != 0 ? IK_EDIT_DIR : l.info != 0 ? IK_EDIT_INFO : IK_EDIT;
                carrier = Add(l, kind, groupOrControl, l.caption, dis);
            }
            break;
        }
        case Kw::CheckBox: {
            if (!l.offset) Add(l, IK_LABEL, kPlaceLabel, l.caption, dis);
            bool tilde = false;
            const std::string text = Untilde(l.value, &tilde);
            carrier = Add(l, IK_CHECKBOX, groupOrControl, text, dis || tilde);
            if (carrier) {
                carrier->bit = l.bit;
                // insert succeeds for the first checkbox of a field and channel on the page, so
                // exactly that one is the holder. If two boxes name bits 0 and 1 of the same
                // field, the first is the holder and the second is not.
                if (l.bit >= 0) carrier->bitHolder = bitFields_.insert({l.field, channel}).second;
            }
            break;
        }
        case Kw::Date:
        case Kw::Time: {
            Add(l, IK_LABEL, kPlaceLabel, l.caption, dis);
            const bool time = l.rule->kw == Kw::Time;
            carrier = Add(l, time ? IK_TIME : IK_DATE, kPlaceControl, l.caption, dis);
            if (carrier && l.run != 0) {
                carrier->defaultValue = 1;
                if (time) currentPage_->SetClockItem(carrier);
            }
            break;
        }
        case Kw::IpAdr:
            Add(l, IK_LABEL, kPlaceLabel, l.caption, dis);
            carrier = Add(l, IK_IPADR, kPlaceControl, l.caption, dis);
            break;
        case Kw::Button:
            Add(l, IK_BUTTON, kPlaceControl, l.caption, dis);
            return true;  // no field address, FLDID not kept
        case Kw::Digit:
            Add(l, IK_LABEL, kPlaceLabel, l.caption, false);
            carrier = Add(l, IK_NUMBER, kPlaceValue, l.caption, dis);
            break;
        case Kw::Slider:
            Add(l, IK_LABEL, kPlaceLabel, l.caption, dis);
            Add(l, IK_VALUE, kPlaceValue, l.caption, dis);
            carrier = Add(l, IK_SLIDER, kPlaceAfterValue, l.caption, dis);
            break;
        case Kw::Spin: {
            // Wide from five digits on; a spin without a range gets the narrow box.
            const bool wide = l.hasRange && l.maximum >= 10000;
            if (!l.offset) Add(l, IK_LABEL, kPlaceLabel, l.caption, false);
            // A spin's value box is never disabled: it shows the value the spin holds.
            Add(l, wide ? IK_VALUE_WIDE : IK_VALUE, inGroup ? kPlaceGroup : kPlaceValue, l.caption,
                false);
            carrier = Add(l, wide ? IK_SPIN_WIDE : IK_SPIN, inGroup ? kPlaceGroupSpin : kPlaceAfterValue,
                          l.caption, dis);
            break;
        }
        case Kw::RadioBox: {
            Add(l, IK_LABEL, kPlaceLabel, l.caption, false);
            std::string_view items(l.value);
            // "A|~B|C" makes three buttons with B disabled. An empty item between two bars still
            // makes a button, but nothing follows a bar at the end of the list.
            for (int n = 0; n < kMaxRadioItems && !items.empty(); ++n) {
                const std::size_t bar = items.find('|');
                std::string item(bar == std::string_view::npos ? items.substr(0, kMaxRadioTail)
                                                               : items.substr(0, bar));
                items = bar == std::string_view::npos ? std::string_view() : items.substr(bar + 1);
                bool tilde = false;
                item = Untilde(item, &tilde);
                SetupItem* b = Add(l, n == 0 ? IK_RADIO_FIRST : IK_RADIO_ITEM, kPlaceControl, item, tilde);
                // The first button carries the field for the whole set.
                if (n == 0) carrier = b;
            }
            break;
        }
        case Kw::ComboBox:
        case Kw::ListBox:
            Add(l, IK_LABEL, kPlaceLabel, l.caption, dis);
            // The list of choices is passed on whole, not split at its bars as for a radio box.
            carrier = Add(l, l.rule->kw == Kw::ComboBox ? IK_COMBOBOX : IK_LISTBOX, kPlaceControl,
                          l.value, dis);
            break;
        default: break;
    }
    SetField(l, carrier, channel);
    return true;
}

}  // namespace talvo::config
