/*
 * Makes a row's path, folder and File Name texts on demand from its location, and keeps rarer data
 * in one shared map keyed by the row's address. hasExtras says whether the map holds an entry, so
 * plain rows skip the lookup. Writers go through extras(), which creates the entry, while
 * findExtras() creates nothing; dropExtrasIfEmpty() removes an entry left without content. Links
 * between copies live in these entries too, so unlinking a row also changes its neighbours'
 * entries.
 */
#include "mainwnd/call_log_row.h"

#include <cstring>
#include <unordered_map>

#include "archive/total_log_record.h"

namespace {

// User-interface thread only, as the rows are. Never destroyed: a row of a grid that outlives
// static destruction still finds it.
std::unordered_map<const CallLogRow*, CallLogRowExtras>& ExtrasMap() {
    static auto* map = new std::unordered_map<const CallLogRow*, CallLogRowExtras>();
    return *map;
}

}  // namespace

std::string_view TrimmedText(const uint8_t* field, size_t width) {
    std::string_view t = FieldText(reinterpret_cast<const char*>(field), width);
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    return t;
}

std::string_view NameWithExt(const uint8_t* name, const uint8_t* ext, bool alwaysDot,
                             char (&out)[13]) {
    const std::string_view n = TrimmedText(name, 8);
    const std::string_view e = TrimmedText(ext, 3);
    // At most 8 + 1 + 3 = 12 characters go into out, without a closing NUL. "CALL1" with a blank
    // extension gives "CALL1", or "CALL1." with alwaysDot.
    size_t size = n.size();
    std::memcpy(out, n.data(), size);
    if (alwaysDot || !e.empty()) {
        out[size++] = '.';
        std::memcpy(out + size, e.data(), e.size());
        size += e.size();
    }
    return {out, size};
}

CallLogRow::~CallLogRow() {
    if (!hasExtras) return;
    // Runs while the entry still holds the links. It may already drop the entry; erasing a missing
    // key then does nothing.
    Unlink();
    ExtrasMap().erase(this);
}

std::vector<CallLogRow*> CallLogRow::RowsWithExtras(const CMyGridCtrl* grid) {
    // A snapshot in no particular order, so that deleting its rows, which erases map entries,
    // disturbs no walk over the map.
    std::vector<CallLogRow*> rows;
    for (const auto& [row, extras] : ExtrasMap())
        if (row->grid == grid) rows.push_back(const_cast<CallLogRow*>(row));
    return rows;
}

CallLogRowExtras& CallLogRow::extras() {
    hasExtras = true;
    // The reference survives insertions for other rows, but not dropExtrasIfEmpty() on this one.
    return ExtrasMap()[this];
}

const CallLogRowExtras* CallLogRow::findExtras() const {
    if (!hasExtras) return nullptr;
    const auto it = ExtrasMap().find(this);
    return it == ExtrasMap().end() ? nullptr : &it->second;
}

void CallLogRow::dropExtrasIfEmpty() {
    const CallLogRowExtras* e = findExtras();
    if (!e || !e->notes.isEmpty() || e->up || e->down || e->hasFileText) return;
    ExtrasMap().erase(this);
    hasExtras = false;
}

std::string CallLogRow::Path() const {
    PathText path;
    return std::string(LocationPath(location, path));
}

bool CallLogRow::HasFile() const {
    PathText path;
    return !LocationPath(location, path).empty();
}

QString CallLogRow::FolderName() const {
    PathText buffer;
    std::string_view p = LocationPath(location, buffer);
    if (p.empty()) return {};
    // For "\CH01\DAY1\A.WAV" the first backslash goes, 12 characters "CH01\DAY1\A." remain, and
    // the cut at the next backslash leaves "CH01".
    if (p.front() == '\\') p.remove_prefix(1);
    p = p.substr(0, 12);
    p = p.substr(0, p.find('\\'));
    // 8-bit text shown safely: names of a path hold no control characters.
    return QString::fromLatin1(p.data(), static_cast<qsizetype>(p.size()));
}

std::string_view CallLogRow::FileText(char (&out)[13]) const {
    if (const CallLogRowExtras* e = findExtras(); e && e->hasFileText) {
        const std::string_view t = FieldText(e->fileText, sizeof e->fileText);
        std::memcpy(out, t.data(), t.size());
        return {out, t.size()};
    }
    if (fileFromLocation) return NameWithExt(location + 24, location + 32, false, out);
    return {out, 0};
}

void CallLogRow::SetLocation(const uint8_t names[35]) {
    if (!hasExtras && !fileFromLocation) {
        // No File Name text yet (a row from a log): it becomes the location's file name.
        fileFromLocation = true;
        std::memcpy(location, names, sizeof location);
        return;
    }
    char text[13];
    // Copied into a local buffer, so current stays valid when the entry is dropped or location is
    // overwritten below.
    const std::string_view current = FileText(text);
    if (current.empty()) {
        // No File Name text yet: it becomes the location's file name.
        if (const CallLogRowExtras* e = findExtras(); e && e->hasFileText) {
            extras().hasFileText = false;
            dropExtrasIfEmpty();
        }
        fileFromLocation = true;
    } else if (fileFromLocation) {
        SetFileText(current);  // the text stays that of the first location
    }
    std::memcpy(location, names, sizeof location);
}

void CallLogRow::SetFileText(std::string_view text) {
    CallLogRowExtras& e = extras();
    e.hasFileText = true;
    std::memset(e.fileText, 0, sizeof e.fileText);
    // At most 12 characters are kept; the zeroed last byte ends the text.
    std::memcpy(e.fileText, text.data(), std::min(sizeof e.fileText - 1, text.size()));
    fileFromLocation = false;
}

const QString& CallLogRow::NoNotes() {
    static const QString none;
    return none;
}

const QString& CallLogRow::extrasNotes() const {
    const CallLogRowExtras* e = findExtras();
    return e ? e->notes : NoNotes();
}

void CallLogRow::SetNotes(const QString& text) {
    if (text.isEmpty() && !hasExtras) return;
    extras().notes = text;
    dropExtrasIfEmpty();
}

void CallLogRow::AppendNotes(const QString& text) {
    if (text.isEmpty()) return;
    extras().notes += text;
}

CallLogRow* CallLogRow::extrasUp() const {
    const CallLogRowExtras* e = findExtras();
    return e ? e->up : nullptr;
}

CallLogRow* CallLogRow::extrasDown() const {
    const CallLogRowExtras* e = findExtras();
    return e ? e->down : nullptr;
}

void CallLogRow::LinkBelow(CallLogRow* above) {
    if (!above && !hasExtras) return;
    extras().up = above;
    if (above) above->extras().down = this;
    else dropExtrasIfEmpty();
}

void CallLogRow::Unlink() {
    if (!hasExtras) return;
    // Both neighbours are read before the links change. When B leaves the chain A, B, C, A's down
    // becomes C and C's up becomes A; without A, C's up becomes null and its entry may go.
    CallLogRow* up = Up();
    CallLogRow* down = Down();
    if (up) {
        up->extras().down = down;
        up->dropExtrasIfEmpty();
    }
    if (down) {
        down->LinkBelow(up);
        extras().down = nullptr;
    }
    if (up) extras().up = nullptr;
    dropExtrasIfEmpty();
}
