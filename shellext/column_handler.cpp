/*
 * Answers a file manager's questions about recording columns: which exist, and what each holds for
 * a given file. GetColumnInfo describes a column from a fixed table; GetItemData filters out
 * unsuitable items, gets the decoded tag through a small cache and lets ColumnValue turn one field
 * into a value. The cache matters because a file is asked about once per column, and decoding
 * means reading it. SortableColumnText is a separate step for callers that order columns by plain
 * text.
 */
#include "shellext/column_handler.h"

#include <cstdio>

namespace talvo::shellext {
namespace {

struct ColumnRow {
    const char* title;
    const char* description;
    uint32_t width;
    ColumnAlign align;
    ColumnKind kind;
};

// A row's place is its column number: GetColumnInfo hands it out as the pid, and the switches in
// ColumnValue and SortableColumnText rely on it. Reordering rows means renumbering those cases and
// kPackColumn.
constexpr ColumnRow kColumns[kColumnCount] = {
    {"Date (VXN)", "Recording Date and Time", 20, ColumnAlign::Left, ColumnKind::Date},
    {"Channel (VXN)", "Recording Channel Number", 3, ColumnAlign::Right, ColumnKind::Integer},
    {"Ch.Description (VXN)", "Recording Channel Description", 20, ColumnAlign::Left,
     ColumnKind::Text},
    {"Activation (VXN)", "Record Activation Type", 10, ColumnAlign::Left, ColumnKind::Text},
    {"Ring (VXN)", "Record Ring Duration", 8, ColumnAlign::Right, ColumnKind::Text},
    {"Duration (VXN)", "Record Duration", 10, ColumnAlign::Right, ColumnKind::Text},
    {"Outgoing (VXN)", "Record Outgoing Number", 15, ColumnAlign::Left, ColumnKind::Text},
    {"Incoming (VXN)", "Record Incoming Number", 15, ColumnAlign::Left, ColumnKind::Text},
    {"Pack (VXN)", "Record Compress Type", 20, ColumnAlign::Left, ColumnKind::Text},
    {"s/n (VXN)", "Recording Device Serial Namber", 16, ColumnAlign::Left, ColumnKind::Text},
};

constexpr std::size_t kCacheSize = 5;
constexpr uint32_t kPackColumn = 8;

}  // namespace

com::HRESULT CTALVTagViewer::Initialize(const SHCOLUMNINIT&) {
    return com::S_OK;
}

// The index is tested before the pointer, so a caller counting upwards gets S_FALSE at 10, the
// first number past the table.
com::HRESULT CTALVTagViewer::GetColumnInfo(uint32_t index, SHCOLUMNINFO* info) {
    if (index >= kColumnCount) return com::S_FALSE;
    if (!info) return com::E_POINTER;
    const ColumnRow& row = kColumns[index];
    info->scid = {CLSID_TALVTagViewer, index};
    // Column 1 is announced as a string too, yet ColumnValue delivers it as Int32, so readers of a
    // value must go by its own vt.
    info->vt = ValueType::String;
    info->fmt = row.align;
    info->cChars = row.width;
    info->csFlags = row.kind;
    info->title = std::string(row.title).substr(0, 80);
    info->description = std::string(row.description).substr(0, 128);
    return com::S_OK;
}

// The result points into m_cache and holds until its entry is dropped, so use it before the next
// call. A hit does not move its entry forward: the entry dropped is the one read earliest, not the
// one used least recently.
const TagInfo* CTALVTagViewer::lookUp(const std::string& path) {
    // Paths compare exactly: Linux file names differ by case.
    for (const CacheEntry& entry : m_cache)
        if (entry.path == path) return &entry.info;
    TagInfo info;
    // A failed read is not stored, so the next column asked for the same file tries again.
    if (!ReadTagForColumns(path, info)) return nullptr;
    while (m_cache.size() >= kCacheSize) m_cache.pop_back();
    // Room was made first, so the list never exceeds kCacheSize. info is moved from here, which is
    // why the result is taken from the list.
    m_cache.push_front({path, std::move(info)});
    return &m_cache.front().info;
}

com::HRESULT CTALVTagViewer::GetItemData(const SHCOLUMNID& column, const SHCOLUMNDATA& item,
                                         VARIANT* value) {
    if (!value) return com::E_POINTER;
    *value = {};
    // The value was emptied above, so every S_FALSE from here on leaves it Empty and not holding
    // an earlier result.
    if (!(column.fmtid == CLSID_TALVTagViewer) || column.pid >= kColumnCount) return com::S_FALSE;
    // These tests need no file access and come before lookUp, so folders, offline files and other
    // extensions are never opened.
    if (item.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_OFFLINE)) return com::S_FALSE;
    if (!IsRecordingExtension(item.extension)) return com::S_FALSE;
    const TagInfo* info = lookUp(item.path);
    if (!info) return com::S_FALSE;
    return ColumnValue(column.pid, *info, value);
}

com::HRESULT CTALVTagViewer::ColumnValue(uint32_t column, const TagInfo& info, VARIANT* value) {
    // The pack column describes the audio format, so a valid file without a tag still shows it
    // while the other nine columns give S_FALSE.
    if (!info.valid || (column != kPackColumn && !info.hasTag)) return com::S_FALSE;
    std::string text;
    switch (column) {
        case 0:
            text = FormatDateTime(info);
            break;
        case 1:
            // Returns directly, since the shared ending below would set the type to String.
            value->vt = ValueType::Int32;
            value->number = info.channel;
            return com::S_OK;
        case 2:
            text = info.channelDescription;
            break;
        case 3:
            text = ActivationWithSecond(info, &ActivationText);
            break;
        case 4:
            text = ColumnDurationText(info.ringMs);
            break;
        case 5:
            text = ColumnDurationText(info.recordMs);
            break;
        case 6:
            text = info.outgoingNumber;
            break;
        case 7:
            text = info.incomingNumber;
            break;
        case 8:
            text = PackText(info, info.formatTag == kFormatTagFlac);
            break;
        case 9:
            text = SerialText(info);
            break;
        default:
            return com::S_FALSE;
    }
    // An empty field still ends as S_OK with an empty string; S_FALSE is kept for a missing tag or
    // column.
    value->vt = ValueType::String;
    value->text = Trim(text);
    return com::S_OK;
}

// Expects the value ColumnValue gave for the same column and info. Date and durations are built
// afresh from info, because their display form need not sort in time order; the rest come from
// value.
std::string SortableColumnText(uint32_t column, const TagInfo& info, const VARIANT& value) {
    char text[32];
    switch (column) {
        // Largest unit first with zero padding makes text order equal time order: 9 March 2024,
        // 14:05 becomes "2024-03-09 14:05", ahead of "2024-03-10".
        case 0:
            // The time only when it is one, as on the page.
            if (TimeInRange(info))
                std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", unsigned(info.year),
                              unsigned(info.month), unsigned(info.day), unsigned(info.hour),
                              unsigned(info.minute));
            else
                std::snprintf(text, sizeof text, "%04u-%02u-%02u", unsigned(info.year),
                              unsigned(info.month), unsigned(info.day));
            return text;
        case 1:
            // Padding puts channel 7, as "07", before "10"; a bare "7" would sort after it.
            std::snprintf(text, sizeof text, "%02d", value.number);
            return text;
        case 4:
        case 5:
            return SortableDurationText(column == 4 ? info.ringMs : info.recordMs);
        default:
            return value.vt == ValueType::Int32 ? std::to_string(value.number) : value.text;
    }
}

}  // namespace talvo::shellext
