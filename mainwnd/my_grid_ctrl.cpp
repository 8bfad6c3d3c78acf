#include "mainwnd/my_grid_ctrl.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
#include <utility>
#include <unordered_set>

#include "archive/total_log_record.h"
#include "mainwnd/call_log_strings.h"
#include "mainwnd/comment_log.h"
#include "mainwnd/grid_images.h"
#include "platform/parallel.h"
#include "platform/registry.h"

#include <unistd.h>

namespace {

constexpr int kRowNumberWrap = 999999;

// The column of each log field 1..11.
constexpr LogColumn kColumnOfField[12] = {
    LogColumn::N,        LogColumn::Time,     LogColumn::Date, LogColumn::Unit,
    LogColumn::Ch,       LogColumn::Act,      LogColumn::Outgoing, LogColumn::Incoming,
    LogColumn::Ring,     LogColumn::Duration, LogColumn::FileName, LogColumn::Notes};

constexpr uint32_t kHeaderStrings[kLogColumnCount] = {0,     60454, 60455, 60456, 60457, 60458,
                                                      60459, 60460, 60461, 60462, 60463, 60464};

void PutText(char* out, size_t width, std::string_view text) {
    std::memset(out, 0, width);
    std::memcpy(out, text.data(), std::min(width, text.size()));
}

// 8-bit text shown safely: control characters become '?'.
QString ShownText(std::string_view text) {
    QString out = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    for (QChar& c : out) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) c = QLatin1Char('?');
    }
    return out;
}

uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

int Sign(int64_t v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Shared texts and formats

QString RingText(uint32_t ms) {
    const uint32_t s = ms / 1000;
    if (s < 1) return {};
    return QString::asprintf("%u:%2.2u", s / 60, s % 60);
}

QString DurationText(uint32_t ms) {
    const uint32_t s = ms / 1000;
    if (s >= 3600) return QString::asprintf("%u:%2.2u:%2.2u", s / 3600, s / 60 % 60, s % 60);
    return QString::asprintf("%2u:%2.2u", s / 60, s % 60);
}

QString ChannelText(int channel) {
    if (channel >= 33) return QString(QChar(channel + 32));
    return QString::number(channel);
}

QString ActivationTip(int image) {
    switch (image) {
    case -1: return {};
    case 26: return CallLogString(60531);
    case 27: return CallLogString(60536);
    case 29: return CallLogString(60533);
    case 30: return CallLogString(60528);
    case 31: return CallLogString(60529);
    case 32: return CallLogString(60535);
    case 33: return CallLogString(60534);
    case 34: return CallLogString(60530);
    case 40: return CallLogString(60537);
    case 41: return CallLogString(60541);
    case 42: return CallLogString(60550);
    case 43: return CallLogString(60555);
    case 44: return CallLogString(60548);
    case 45: return CallLogString(60549);
    default: return CallLogString(60527);
    }
}

LogFieldFormats& LogFieldFormatTable() {
    static LogFieldFormats formats;
    return formats;
}

int GetLogFieldFormat(int index) {
    if (index < 0 || index >= 20) return 0;
    return LogFieldFormatTable().table[static_cast<size_t>(index)];
}

void SetLogFieldFormat(int index, int value) {
    if (index < 0 || index >= 20) return;
    LogFieldFormats& f = LogFieldFormatTable();
    f.table[static_cast<size_t>(index)] = value;
    // A hidden field keeps the form it had.
    if (value != 1) {
        if (index == 1) f.timeSeconds = value != 0;
        if (index == 2) f.longDate = value != 0;
        if (index == 4) f.channelNames = value != 0;
    }
}

void SaveLogFieldFormats(const char* section) {
    std::string text;
    for (int v : LogFieldFormatTable().table) text += std::to_string(v) + ",";
    talvo::WriteProfileString(section, "ColumnSetting", text);
}

void LoadLogFieldFormats(const char* section) {
    auto& table = LogFieldFormatTable().table;
    table.fill(0);
    const std::string text = talvo::GetProfileString(section, "ColumnSetting", "");
    size_t pos = text.find_first_not_of(" \t\r\n");
    for (size_t i = 0; i < table.size() && pos != std::string::npos && pos < text.size(); ++i) {
        char* end = nullptr;
        const long v = std::strtol(text.c_str() + pos, &end, 10);
        const size_t next = static_cast<size_t>(end - text.c_str());
        if (next != pos) table[i] = static_cast<int>(v);
        // An entry that does not parse stays 0; reading stops at the first missing comma.
        const size_t comma = text.find(',', next);
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
}

// ---------------------------------------------------------------------------------------------
// Construction and structure

CMyGridCtrl::CMyGridCtrl(int kind, CallLogSettings* settings, ICallLogHost* host, QObject* parent)
    : QAbstractTableModel(parent), m_kind(kind), m_settings(settings), m_host(host) {
    RegisterCallLogStrings();
    m_columnIndex.fill(-1);
    m_columns = {LogColumn::N};
    m_widths = {0};
}

CMyGridCtrl::~CMyGridCtrl() {
    // Rows unlink themselves from their copies in the other grids as they go.
    m_openRow = m_openRowObject = nullptr;
    m_rows.clear();
}

void CMyGridCtrl::InitColumns() {
    beginResetModel();
    m_columnIndex.fill(-1);
    m_columns.clear();
    m_columns.push_back(LogColumn::N);
    if (m_kind >= 1 && m_kind <= 3) {
        for (int c = 1; c < kLogColumnCount; ++c) {
            const auto column = static_cast<LogColumn>(c);
            if (column == LogColumn::Unit && m_kind != 1) continue;
            if (column == LogColumn::Ch && m_kind == 3) continue;
            m_columns.push_back(column);
        }
    }
    for (size_t i = 0; i < m_columns.size(); ++i)
        m_columnIndex[static_cast<size_t>(m_columns[i])] = static_cast<int>(i);
    m_widths.assign(m_columns.size(), 0);
    endResetModel();
    AutoSizeColumns(-1);
}

void CMyGridCtrl::ResetGrid() {
    // While redraw is off a reset is pending already and ends when redraw comes back.
    if (m_redraw) beginResetModel();
    else beginChange();
    m_empty = true;
    m_rowCount = m_channelRowCount = m_runningNumber = 0;
    m_openRow = m_openRowObject = nullptr;
    // Staged records first: the pool then holds rows alone and takes them back at once.
    dropStaged();
    releaseAllRows();
    m_hiddenCount = 0;
    m_lastEventKind = -1;
    m_rowsRemoved = false;
    m_headerNumber = -1;
    m_periodText.clear();
    // An emptied grid loads its next period whole: nothing it showed is left to add to.
    m_lastRefreshType = -1;
    ResetTimes();
    m_pass.index.Clear();
    m_pass.indexBuilt = false;
    m_pass.rowsAtStart = 0;
    if (m_redraw) endResetModel();
}

void CMyGridCtrl::releaseAllRows() {
    // A million rows one by one would keep the window still for a while: the few that hold
    // something outside themselves (notes, copies) go one by one, the rest back to the pool at
    // once without being touched.
    m_editedRows = 0;
    if (m_pool.Live() != m_rows.size()) {
        m_rows.clear();
        return;
    }
    for (CallLogRow* row : CallLogRow::RowsWithExtras(this)) row->~CallLogRow();
    for (size_t i = 0; i < m_rows.size(); ++i) (void)m_rows[i].release();
    m_rows.clear();
    m_pool.ForgetAll();
}

CallLogRow* CMyGridCtrl::RowAt(int index) const {
    return index >= 0 && index < Rows() ? m_rows[static_cast<size_t>(index)].get() : nullptr;
}

int CMyGridCtrl::FindRowOfObject(const CallLogRow* row) const {
    if (!row || row->grid != this) return -1;
    const size_t i = m_rows.IndexOfPlace(row->place);
    // A row that has left the grid (its object given back) is not found.
    return i < m_rows.size() && m_rows[i].get() == row ? static_cast<int>(i) : -1;
}

int CMyGridCtrl::gridUnit() const {
    if (m_kind == 2) return m_unit;
    if (m_kind == 3 && m_parentGrid && m_parentGrid->Kind() == 2) return m_parentGrid->Unit();
    return -1;
}

int CMyGridCtrl::GetRowUnit(const CallLogRow* row) {
    if (m_kind == 1) return row ? row->unitData - 1 : -1;
    return gridUnit();
}

bool CMyGridCtrl::IsLiveCallRow(int index, int* unit, int* channel) {
    const CallLogRow* row = RowAt(index);
    if (!row) return false;
    const int u = GetRowUnit(row);
    if (u < 0 || !(row->state & kNotesReadOnly) || !m_host || !m_host->IsUnitMonitored(u))
        return false;
    if (unit) *unit = u;
    const int ch = m_kind == 3 ? m_channel : row->channel;
    if (channel && ch > 0) *channel = ch - 1;
    return true;
}

bool CMyGridCtrl::IsLocalArchiveRow(int index) {
    const CallLogRow* row = RowAt(index);
    const int u = row ? GetRowUnit(row) : -1;
    return u >= 0 && m_host && m_host->UseUnitLocalLog(u) && !m_host->IsUnitMonitored(u);
}

// ---------------------------------------------------------------------------------------------
// Change notices. With redraw off the views are told once, by a reset, when it goes back on.

void CMyGridCtrl::SetRedraw(bool on) {
    if (on == m_redraw) return;
    m_redraw = on;
    if (!on) return;
    if (m_resetPending) {
        m_resetPending = false;
        endResetModel();
        if (m_hiddenCount) emit rowVisibilityChanged();
    } else if (m_dirty && !m_rows.empty()) {
        emit dataChanged(index(0, 0), index(Rows() - 1, columnCount() - 1));
    }
    m_dirty = false;
}

void CMyGridCtrl::beginChange() {
    if (!m_resetPending) {
        m_resetPending = true;
        beginResetModel();
    }
}

void CMyGridCtrl::rowChanged(const CallLogRow* row) {
    if (!m_redraw) {
        m_dirty = true;
        return;
    }
    const int i = FindRowOfObject(row);
    if (i >= 0) emit dataChanged(index(i, 0), index(i, columnCount() - 1));
}

void CMyGridCtrl::setRowHidden(CallLogRow& row) {
    const bool hide = row.IsSystem() ? !m_settings->showSystem : !m_settings->showChannel;
    if (hide != row.hidden) m_hiddenCount += hide ? 1 : -1;
    row.hidden = hide;
}

void CMyGridCtrl::forgetRow(const CallLogRow* row) {
    if (m_pass.indexBuilt) m_pass.index.Erase(row);
    if (m_openRow == row) m_openRow = nullptr;
    if (m_openRowObject == row) m_openRowObject = nullptr;
}

void CMyGridCtrl::eraseRows(int first, int count) {
    if (count <= 0) return;
    if (m_redraw) beginRemoveRows({}, first, first + count - 1);
    else beginChange();
    const auto begin = m_rows.begin() + first;
    for (auto it = begin; it != begin + count; ++it) {
        CallLogRow* row = it->get();
        forgetRow(row);
        UnlinkRowNotes(row);
        if (row->hidden) --m_hiddenCount;
        if (row->edited) --m_editedRows;
        if (!row->IsSystem()) m_channelRowCount = std::max(0, m_channelRowCount - 1);
    }
    m_rows.erase(begin, begin + count);
    if (m_redraw) endRemoveRows();
}

// ---------------------------------------------------------------------------------------------
// Rows

bool CMyGridCtrl::InsertRow(CMyGridCtrl* source, int64_t time, bool noBegin, bool isSystem,
                            bool open) {
    if (open && m_openRowObject) CloseOpenCall(m_openRowObject, kCloseNoEnd);
    if (m_openRow) CloseOpenCall(m_openRow, kCloseNoEnd);

    if (!isSystem) ++m_channelRowCount;
    ++m_rowCount;
    // The row limit drops half the limit from the bottom (the oldest rows) in one go.
    const int limit = m_settings->refreshLimit;
    if (limit < m_rowCount && limit / 2 < Rows() + 1) {
        const int drop = std::min(limit / 2, Rows());
        eraseRows(Rows() - drop, drop);
        m_rowsRemoved = true;
        m_rowCount -= limit / 2;
    }

    m_runningNumber = m_runningNumber >= kRowNumberWrap ? 1 : m_runningNumber + 1;
    RowPtr row(m_pool.New());
    row->grid = this;
    row->time = time;
    row->number = m_runningNumber;
    if (isSystem) row->state |= kSystemRow;
    if (open) row->state |= kNotesReadOnly;
    setRowHidden(*row);
    if (noBegin) {
        row->AppendNotes(CallLogString(32958));
        row->notesImage = kImageNoteMark;
    }
    CallLogRow* copied = source ? source->m_openRow : nullptr;
    if (copied) {
        if (source->Kind() == 3 && ColumnOf(LogColumn::Ch) >= 0) {
            row->channel = static_cast<uint8_t>(std::clamp(source->Channel(), 0, 255));
            row->unitData = static_cast<int16_t>(m_unit + 1);
        } else if (source->Kind() == 2) {
            row->unitText = true;
            row->channel = copied->channel;
            row->unitData = static_cast<int16_t>(source->Unit() + 1);
        }
        if (copied->state & kNotesReadOnly) row->state |= kNotesReadOnly;
    }
    CallLogRow* inserted = row.get();
    if (m_redraw) beginInsertRows({}, 0, 0);
    else beginChange();
    m_rows.push_front(std::move(row));
    if (m_redraw) endInsertRows();
    if (copied) copied->LinkBelow(inserted);
    m_headerNumber = m_runningNumber;
    if (m_redraw) emit headerDataChanged(Qt::Horizontal, 0, 0);
    m_openRow = inserted;
    if (open) m_openRowObject = inserted;
    m_empty = false;
    if (m_parentGrid) m_parentGrid->InsertCopyRow(this, noBegin, isSystem);
    if (open) m_openRow = nullptr;
    return true;
}

void CMyGridCtrl::InsertCopyRow(CMyGridCtrl* source, bool noBegin, bool isSystem) {
    const CallLogRow* from = source ? source->m_openRow : nullptr;
    if (!from) return;
    if (InsertRow(source, from->time, noBegin, isSystem, false)) m_openRow = nullptr;
}

bool CMyGridCtrl::FillCallRow(CallLogRow* row, int64_t time, const uint8_t* body,
                              bool insertIfMissing, int channel) {
    if (!row) {
        if (insertIfMissing) {
            InsertRow(nullptr, time, true, false, true);
            row = m_openRowObject;
        } else {
            if (!m_openRow) InsertRow(nullptr, time, true, false, false);
            row = m_openRow;
        }
    }
    if (!row) return false;
    fillRow(row, body, channel, false);
    return true;
}

void CMyGridCtrl::FillBodyFields(CallLogRow* row, const uint8_t* body) {
    row->nImage = kImageCallOpen;
    row->openColours = true;
    // Fields present, in mask order; the widest body (every field) ends at byte 112 of 117.
    const uint8_t mask = body[8];
    const uint8_t* p = body + 9;
    if (mask & 0x01) {
        PutText(row->incoming, sizeof row->incoming, TrimmedText(p, 20));
        p += 20;
    }
    if (mask & 0x02) {
        PutText(row->outgoing, sizeof row->outgoing, TrimmedText(p, 20));
        p += 20;
    }
    if (mask & 0x04) {
        row->ringMs = ReadU32(p);
        row->hasRing = true;
        p += 4;
    }
    if (mask & 0x08) {
        row->durationMs = ReadU32(p);
        row->hasDuration = true;
        p += 4;
    }
    if (mask & 0x10) {
        char text[13];
        row->SetFileText(NameWithExt(p, p + 8, true, text));
        p += 11;
    }
    if (mask & 0x20) {
        row->fileSize = ReadU32(p);
        p += 4;
    }
    if (mask & 0x40) {
        // A location with an unsafe name gives no path: the row is shown, its file is never used.
        row->SetLocation(p);
        p += 35;
    }
    if (mask & 0x80) {
        row->formatValue = ReadU32(p);
        row->fileFlags = p[4];
        if (row->fileFlags & kFileStruckOut) row->struckOut = true;
    }
    row->actImage = static_cast<int8_t>(ActivationImage(body[6]));
}

// The cells of a row from a record body (a live call record, or a TOTAL.LOG record as
// ToLiveRecord converts it: fromLog), and the same on its copies up the chain.
void CMyGridCtrl::fillRow(CallLogRow* row, const uint8_t* body, int channel, bool fromLog) {
    FillBodyFields(row, body);
    // A row from the log may name its channel by the recording's folder.
    if (fromLog) row->chFileRef = ColumnOf(LogColumn::Ch) >= 0;
    // A record read into a unit grid names its channel itself, as does any row of a log kept
    // per unit; live rows of a channel grid get it from the grid as they are copied up.
    if (channel >= 0 && (m_settings->logPerUnit || fromLog) &&
        (m_kind == 2 || (m_kind == 1 && ColumnOf(LogColumn::Ch) >= 0))) {
        row->channel = static_cast<uint8_t>(std::min(channel + 1, 255));
        if (m_kind == 2) row->unitData = static_cast<int16_t>(m_unit + 1);
    }
    if (CallLogRow* up = row->Up(); up && up->grid) up->grid->fillRow(up, body, channel, fromLog);
    rowChanged(row);
}

void CMyGridCtrl::UpdateLiveCall(const uint8_t* body, int channel) {
    const int state = body[4];
    if (state == 0) return;
    QDateTime now = m_host ? m_host->GetUnitTime(gridUnit()) : QDateTime();
    if (!now.isValid()) now = QDateTime::currentDateTime();
    const int64_t time = now.toSecsSinceEpoch();
    if (state == 1) InsertRow(nullptr, time, false, false, true);
    FillCallRow(m_openRowObject, time, body, true, channel);
    if (state == 3) EndCall(time, true);
}

void CMyGridCtrl::EndCall(int64_t time, bool live) {
    if (live && !m_openRowObject) {
        InsertRow(nullptr, time, false, false, true);
        CloseOpenCall(m_openRowObject, kCloseNoBegin);
    } else if (!live && !m_openRow) {
        InsertRow(nullptr, time, false, false, false);
        CloseOpenCall(m_openRow, kCloseNoBegin);
    } else {
        CloseOpenCall(live ? m_openRowObject : m_openRow, kCloseNormal);
    }
}

void CMyGridCtrl::CloseOpenCall(CallLogRow* row, int reason) {
    if (!row) row = m_openRow;
    if (!row && reason != kCloseNormal) row = m_openRowObject;
    if (!row) return;
    switch (reason) {
    case kCloseNoBegin: row->AppendNotes(CallLogString(32958)); break;
    case kCloseNoEnd: row->AppendNotes(CallLogString(32961)); break;
    case kCloseLogOff: row->AppendNotes(CallLogString(32959)); break;
    case kCloseLogAborted:
    case kCloseLogAborted2: row->AppendNotes(CallLogString(32960)); break;
    default: break;
    }
    if (reason >= kCloseNoBegin && reason <= kCloseLogAborted2) row->notesImage = kImageNoteMark;
    if (reason != kCloseKeep) {
        row->nImage = reason == kCloseEvent        ? kImageEvent
                      : reason == kCloseEventError ? kImageEventError
                                                   : -1;
    }
    row->openColours = false;
    row->state &= static_cast<uint16_t>(~(kNotesReadOnly | kNotesModified));
    SetRowEdited(row, false);
    const int unit = GetRowUnit(row);
    if (unit >= 0 && m_host && m_host->IsUnitMonitored(unit) && m_host->HasFlashBuffer(unit) &&
        row->nImage < 0)
        HighlightRow(row, !(row->fileFlags & kFileOnDevice1));
    if (CallLogRow* up = row->Up(); up && up->grid) up->grid->CloseOpenCall(up, reason);
    m_openRow = nullptr;
    if (row == m_openRowObject) m_openRowObject = nullptr;
    if (m_hiddenPage) {
        // A page nobody sees keeps nothing once the call is over; its copies stay.
        DeleteRowAt(FindRowOfObject(row));
        return;
    }
    rowChanged(row);
}

void CMyGridCtrl::AddEventRow(int64_t time, const QString& text, int kind) {
    if (kind == 3 && m_lastEventKind == 3) return;
    if (m_openRow) return;
    m_lastEventKind = kind;
    if (!InsertRow(nullptr, time, false, true, false) || !m_openRow) return;
    CallLogRow* row = m_openRow;
    row->SetNotes(text);
    if (m_parentGrid) m_parentGrid->SetCopyNote(row, text, false);
    CloseOpenCall(row, kind);
}

int PeriodDays(int refreshType) {
    static constexpr int kDays[] = {2, 7, 31, 365};
    return refreshType >= 0 && refreshType < 4 ? kDays[refreshType] : 0;
}

namespace {
int64_t Start1971() {
    return QDateTime(QDate(1971, 1, 1), QTime(0, 0)).toSecsSinceEpoch();
}
}  // namespace

void CMyGridCtrl::ResetTimes() {
    m_firstTime = m_lastTime = Start1971();
}

void CMyGridCtrl::BeginLoadPass(const LogLoadPeriod& period, bool twoStore) {
    if (m_firstTime == 0) ResetTimes();
    m_pass.active = true;
    m_pass.period = period;
    m_pass.twoStore = twoStore;
    m_pass.rowsAtStart = Rows();
    m_pass.anyRowAdded = false;
    m_pass.index.Clear();
    m_pass.indexBuilt = false;
    dropStaged();
    m_rowsRemoved = false;
    if (m_lastRefreshType != period.refreshType || twoStore) {
        m_lastRefreshType = period.refreshType;
        ResetTimes();
        m_pass.incremental = false;
    } else {
        m_pass.incremental = true;
        m_lastTime = m_firstTime;
    }
}

void CMyGridCtrl::EndLoadPass(const std::function<void()>& betweenRuns) {
    if (m_pass.active) insertStaged(betweenRuns);
    m_pass.active = false;
    m_pass.index.Clear();
    m_pass.indexBuilt = false;
    // The staged list keeps its memory for the next pass: a reload stages as many records.
    dropStaged();
}

namespace {

// The order rows of a pass go in: by time, equal times by the records' bytes, so that no order
// of the file shows through.
template <typename T>
bool StagedBefore(const T& a, const T& b) {
    if (a.time != b.time) return a.time < b.time;
    return std::memcmp(a.record, b.record, kTotalLogRecordBytes) < 0;
}

// Sorts by StagedBefore: nothing to do for a log in time order, a reversal for one in reverse
// order, else a radix sort on the times (stable, on every core; no comparisons, whose cost grows
// faster than the log), then equal times by their records' bytes. scratch is as large as v
// after it, kept by the caller for the next sort.
template <typename T>
void SortStaged(std::vector<T>& v, std::vector<T>& scratch) {
    const auto before = [](const T& a, const T& b) { return StagedBefore(a, b); };
    if (std::is_sorted(v.begin(), v.end(), before)) return;
    if (std::is_sorted(v.rbegin(), v.rend(), before)) {
        std::reverse(v.begin(), v.end());
        return;
    }
    const size_t n = v.size();
    if (n < 65536) {
        std::sort(v.begin(), v.end(), before);
        return;
    }
    const auto [low, high] = std::minmax_element(
        v.begin(), v.end(), [](const T& a, const T& b) { return a.time < b.time; });
    const int64_t lowest = low->time;
    const int bits = std::bit_width(static_cast<uint64_t>(high->time - lowest));
    // Digits of at most 11 bits: the counts of a part stay in the nearest cache.
    const int digitPasses = (bits + 10) / 11;
    const int digitBits = digitPasses ? (bits + digitPasses - 1) / digitPasses : 0;
    const size_t buckets = size_t{1} << digitBits;
    constexpr size_t kParts = 16;
    std::vector<size_t> at(kParts * buckets);
    scratch.resize(n);
    T* from = v.data();
    T* to = scratch.data();
    for (int pass = 0; pass < digitPasses; ++pass) {
        const int shift = pass * digitBits;
        const auto digit = [lowest, shift, buckets](const T& s) {
            return (static_cast<uint64_t>(s.time - lowest) >> shift) & (buckets - 1);
        };
        std::fill(at.begin(), at.end(), 0);
        talvo::ParallelFor(kParts, 1, [&](size_t first, size_t last) {
            for (size_t p = first; p < last; ++p)
                for (size_t i = n * p / kParts; i < n * (p + 1) / kParts; ++i)
                    ++at[p * buckets + digit(from[i])];
        });
        // Each part's place in each bucket: buckets in order, parts in order within one.
        size_t sum = 0;
        for (size_t d = 0; d < buckets; ++d) {
            for (size_t p = 0; p < kParts; ++p) sum += std::exchange(at[p * buckets + d], sum);
        }
        talvo::ParallelFor(kParts, 1, [&](size_t first, size_t last) {
            for (size_t p = first; p < last; ++p)
                for (size_t i = n * p / kParts; i < n * (p + 1) / kParts; ++i)
                    to[at[p * buckets + digit(from[i])]++] = from[i];
        });
        std::swap(from, to);
    }
    if (from != v.data()) v.swap(scratch);
    for (size_t i = 0; i < n;) {
        size_t end = i + 1;
        while (end < n && v[end].time == v[i].time) ++end;
        if (end - i > 1)
            std::sort(v.begin() + std::ptrdiff_t(i), v.begin() + std::ptrdiff_t(end), before);
        i = end;
    }
}

// Records staged beyond twice the row limit before the oldest are given back.
constexpr size_t kStageSlack = 8192;

}  // namespace

void CMyGridCtrl::stageRecords(const std::vector<std::pair<const uint8_t*, int64_t>>& taken) {
    if (taken.empty()) return;
    // Each record waits in the cell its row will take: a reload copies it into memory its
    // rows had, a first load into memory the rows need anyway.
    std::vector<CallLogRow*> cells(taken.size());
    // Fresh cells are made present a stretch per request, which costs far less than a fault on
    // each page the copies touch.
    std::vector<CallLogRowPool::Stretch> stretches;
    m_pool.AllocateRun(cells.data(), cells.size(), &stretches);
    const size_t first = m_pass.staged.size();
    for (size_t i = 0; i < taken.size(); ++i)
        m_pass.staged.push_back({taken[i].second, reinterpret_cast<uint8_t*>(cells[i])});
    talvo::ParallelFor(stretches.size(), 1, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) CallLogRowPool::FaultIn(stretches[i]);
    });
    talvo::ParallelFor(taken.size(), 8192, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i)
            std::memcpy(m_pass.staged[first + i].record, taken[i].first, kTotalLogRecordBytes);
    });
    const size_t limit = size_t(std::max(1, m_settings->refreshLimit));
    if (m_pass.staged.size() > 2 * limit + kStageSlack) keepNewestStaged(limit);
}

void CMyGridCtrl::keepNewestStaged(size_t keep) {
    auto& v = m_pass.staged;
    if (v.size() - m_pass.stagedUsed <= keep) return;
    using S = LoadPass::Staged;
    const auto from = v.begin() + std::ptrdiff_t(m_pass.stagedUsed);
    std::nth_element(from, v.end() - std::ptrdiff_t(keep), v.end(),
                     [](const S& a, const S& b) { return StagedBefore(a, b); });
    for (auto it = from; it != v.end() - std::ptrdiff_t(keep); ++it) m_pool.Release(it->record);
    v.erase(from, v.end() - std::ptrdiff_t(keep));
}

void CMyGridCtrl::dropStaged() {
    auto& v = m_pass.staged;
    for (size_t i = m_pass.stagedUsed; i < v.size(); ++i) m_pool.Release(v[i].record);
    v.clear();
    m_pass.stagedUsed = 0;
}

int CMyGridCtrl::insertStaged(const std::function<void()>& betweenRuns) {
    auto& v = m_pass.staged;
    if (v.empty()) return 0;
    keepNewestStaged(size_t(std::max(1, m_settings->refreshLimit)));
    SortStaged(v, m_pass.sortScratch);
    m_firstTime = std::max(m_firstTime, v.back().time);
    // The oldest rows that the row limit would drop again before the pass ends are never
    // built: a load that reaches the limit otherwise builds and frees half of its rows.
    const size_t skipped = canAddInBulk() ? dropAheadOfLimit(v.size()) : 0;
    for (size_t i = 0; i < skipped; ++i) m_pool.Release(v[i].record);
    m_pass.stagedUsed = skipped;
    // In runs, so that the window stays alive between them (a reset meanwhile gives back what
    // is left).
    constexpr size_t kRun = 16384;
    int added = static_cast<int>(skipped);
    // A run's records and times apart (not the whole pass's: fresh memory the size of the pass).
    std::vector<const uint8_t*> records(kRun);
    std::vector<int64_t> times(kRun);
    for (size_t at = skipped; at < v.size(); at += kRun) {
        if (at > skipped && betweenRuns) betweenRuns();
        if (at >= v.size()) break;
        const size_t n = std::min(kRun, v.size() - at);
        for (size_t i = 0; i < n; ++i) records[i] = v[at + i].record, times[i] = v[at + i].time;
        m_pass.stagedUsed = at + n;
        if (canAddInBulk()) {
            added += buildClosedRun(records.data(), n, times.data(), true);
            continue;
        }
        for (size_t i = 0; i < n; ++i) {
            added += addTakenRecord(records[i], records[i][6] - 1, times[i]) ? 1 : 0;
            m_pool.Release(const_cast<uint8_t*>(records[i]));
        }
    }
    return added;
}

size_t CMyGridCtrl::dropAheadOfLimit(size_t count) {
    // The counts of InsertRow's row limit as `count` rows go on top one by one: how many rows
    // already shown and how many of the new ones (oldest first) its halvings drop.
    const int64_t limit = m_settings->refreshLimit;
    int64_t rowCount = m_rowCount, shown = Rows(), fresh = 0, shownDropped = 0, freshDropped = 0;
    for (size_t i = 0; i < count; ++i) {
        ++rowCount;
        if (limit < rowCount && limit / 2 < shown + fresh + 1) {
            const int64_t drop = std::min(limit / 2, shown + fresh);
            const int64_t fromShown = std::min(drop, shown);
            shown -= fromShown, shownDropped += fromShown;
            fresh -= drop - fromShown, freshDropped += drop - fromShown;
            rowCount -= limit / 2;
        }
        ++fresh;
    }
    // Where the count ends above the limit (rows were taken out of the count's sight), the
    // rows go in one by one as ever.
    if (freshDropped == 0 || rowCount > limit) return 0;
    // What the halvings leave: the shown rows they spare, the count, the numbers the dropped
    // rows took; the rows that follow go in without reaching the limit again.
    eraseRows(Rows() - static_cast<int>(shownDropped), static_cast<int>(shownDropped));
    m_rowsRemoved = true;
    m_rowCount = static_cast<int>(rowCount - (int64_t(count) - freshDropped));
    const int64_t start = m_runningNumber >= kRowNumberWrap ? 0 : m_runningNumber;
    m_runningNumber = static_cast<int>((start + freshDropped - 1) % kRowNumberWrap + 1);
    m_headerNumber = m_runningNumber;
    return static_cast<size_t>(freshDropped);
}

void CMyGridCtrl::ensurePassIndex() {
    if (m_pass.indexBuilt) return;
    // The rows that existed when the pass began are the bottom ones (new rows go on top).
    const size_t first = static_cast<size_t>(std::max(0, Rows() - m_pass.rowsAtStart));
    m_pass.index.Build(static_cast<size_t>(Rows()) - first,
                       [this, first](size_t i) { return m_rows[first + i].get(); });
    m_pass.indexBuilt = true;
}

CallLogRow* CMyGridCtrl::findRowAtPassStart(const uint8_t* record) {
    ensurePassIndex();
    // A first load finds nothing: no path is made for it.
    if (m_pass.index.Empty()) return nullptr;
    PathText path;
    const std::string_view p = RecordPath(record, path);
    return m_pass.index.Find(p, RowPathIndex::Hash(p));
}

bool CMyGridCtrl::inPassPeriod(int64_t t) const {
    const LogLoadPeriod& p = m_pass.period;
    if (p.refreshType == 4) return t >= p.from && t <= p.to;
    if (m_pass.incremental && t <= m_lastTime) return false;
    const int days = PeriodDays(p.refreshType);
    return !(days > 0 && (p.now - t) / 86400 > days);
}

bool CMyGridCtrl::takeInPass(const uint8_t* record, CallLogRow* row) {
    if (row) {
        const bool device1 = record[8] == '1';
        if (m_pass.twoStore) HighlightRow(row, !device1);
        if (device1) MarkRecordingRow(row);
        ClearNoBeginMark(row);
        return false;
    }
    m_pass.anyRowAdded = true;
    return true;
}

bool CMyGridCtrl::offerInPass(const uint8_t* record, int64_t t) {
    return inPassPeriod(t) && takeInPass(record, findRowAtPassStart(record));
}

bool CMyGridCtrl::AddLogRecord(const uint8_t* record, int channel) {
    if (!IsWellFormed(record)) return false;
    const int64_t t = RecordTime(record);
    if (m_pass.active) {
        if (!offerInPass(record, t)) return false;
        stageRecords({{record, t}});
        return true;
    }
    return addTakenRecord(record, channel, t);
}

bool CMyGridCtrl::addTakenRecord(const uint8_t* record, int channel, int64_t t) {
    if (!InsertRow(nullptr, t, false, false, false) || !m_openRow) return false;
    uint8_t body[kLiveRecordBytes];
    ToLiveRecord(record, body);
    fillRow(m_openRow, body, channel, true);
    CloseOpenCall(m_openRow, kCloseNormal);
    return true;
}

int CMyGridCtrl::AddLogRecords(const uint8_t* const* records, size_t count) {
    if (!m_pass.active) {
        if (canAddInBulk()) return buildClosedRun(records, count, nullptr);
        int added = 0;
        for (size_t i = 0; i < count; ++i) added += AddLogRecord(records[i], records[i][6] - 1) ? 1 : 0;
        return added;
    }
    // What the pass needs of each record is found on the workers; rows found again are marked
    // here, the others set aside for the pass's end (no row goes meanwhile, so what was found
    // stays valid).
    const PassLookUps ahead = lookUpInPass(records, count);
    std::vector<std::pair<const uint8_t*, int64_t>> taken;
    for (size_t i = 0; i < count; ++i) {
        if (ahead.inPeriod[i] &&
            takeInPass(records[i], ahead.found.empty() ? nullptr : ahead.found[i]))
            taken.emplace_back(records[i], ahead.times[i]);
    }
    stageRecords(taken);
    return static_cast<int>(taken.size());
}

// For each record of a run inside a pass, on the workers: its time, whether it falls in the
// pass's period and, for those that do, the row it had when the pass began. The index of those
// rows is made when a record first needs it: a refresh that finds nothing newer never makes it.
CMyGridCtrl::PassLookUps CMyGridCtrl::lookUpInPass(const uint8_t* const* records, size_t count) {
    PassLookUps out;
    out.inPeriod.assign(count, 0);
    out.times.assign(count, 0);
    talvo::ParallelFor(count, 4096, [&](size_t first, size_t last) {
        for (size_t i = first; i < last; ++i) {
            if (!IsWellFormed(records[i])) continue;
            out.times[i] = RecordTime(records[i]);
            out.inPeriod[i] = inPassPeriod(out.times[i]);
        }
    });
    if (std::find(out.inPeriod.begin(), out.inPeriod.end(), 1) == out.inPeriod.end()) return out;
    ensurePassIndex();
    if (m_pass.index.Empty()) return out;
    out.found.assign(count, nullptr);
    const RowPathIndex& index = m_pass.index;
    talvo::ParallelFor(count, 4096, [&](size_t first, size_t last) {
        for (size_t i = first; i < last; ++i) {
            if (!out.inPeriod[i]) continue;
            PathText path;
            const std::string_view p = RecordPath(records[i], path);
            out.found[i] = index.Find(p, RowPathIndex::Hash(p));
        }
    });
    return out;
}

// Whether every row of a run of records comes out as a plain closed call row that nobody else
// hears of: no copies, no load pass, no views told row by row, no row left open, kept after its
// call, and no flash-buffer mark.
bool CMyGridCtrl::canAddInBulk() const {
    if (m_parentGrid || m_redraw || m_openRow || m_hiddenPage) return false;
    // A pass over both stores marks rows it finds record by record.
    if (m_pass.active && m_pass.twoStore) return false;
    // The unit of the rows made here (an "All" grid's rows name none).
    const int unit = m_kind == 1 ? -1 : gridUnit();
    return !(unit >= 0 && m_host && m_host->IsUnitMonitored(unit) && m_host->HasFlashBuffer(unit));
}

namespace {

// What a bulk load's worker threads need to build closed call rows, copied out of the grid: the
// grid's thread changes its counters and list meanwhile, and reads of lines that another
// processor keeps writing are slow.
struct ClosedRowShape {
    CMyGridCtrl* grid;
    bool hidden;        // the message-kind filter hides channel rows
    bool chColumn;      // the grid shows the Ch column
    bool channelShown;  // the Ch cell shows the record's channel
    bool unitShown;     // and the Ch cell's item data names the grid's unit
    int16_t unitData;
};

// Rows [begin, end) of a run, numbered on from first: what InsertRow, fillRow and CloseOpenCall
// make of a record that ends a call normally. Cells of records that are not taken get a blank
// row, to be given back. times, where given, holds each taken record's local time already. A
// record may lie in its row's own cell: it is read before the row is made. place, where given,
// is the list place of the first row taken here (the others follow it).
void BuildClosedRows(const ClosedRowShape& shape, const uint8_t* const* records, CallLogRow* const* cells,
                     const uint8_t* wellFormed, const int64_t* times, size_t begin, size_t end,
                     int64_t first, const uint32_t* place) {
    uint32_t nextPlace = place ? *place : 0;
    for (size_t i = begin; i < end; ++i) {
        // Records in cells of their own come in the rows' order, not the memory's.
        if (i + 24 < end) {
            __builtin_prefetch(records[i + 24], 1);
            __builtin_prefetch(records[i + 24] + 64, 1);
        }
        if (!wellFormed[i]) {
            new (cells[i]) CallLogRow();
            cells[i]->grid = shape.grid;
            continue;
        }
        const uint8_t* record = records[i];
        uint8_t body[kLiveRecordBytes];
        ToLiveRecord(record, body);
        const int channel = record[6] - 1;
        const int64_t time = times ? times[i] : RecordTime(record);
        CallLogRow* row = new (cells[i]) CallLogRow();
        row->grid = shape.grid;
        CMyGridCtrl::FillBodyFields(row, body);
        row->chFileRef = shape.chColumn;
        row->time = time;
        row->number = static_cast<int32_t>(first++ % kRowNumberWrap + 1);
        row->hidden = shape.hidden;
        if (shape.channelShown && channel >= 0) {
            row->channel = static_cast<uint8_t>(std::min(channel + 1, 255));
            if (shape.unitShown) row->unitData = shape.unitData;
        }
        row->nImage = -1;
        row->openColours = false;
        if (place) row->place = nextPlace++;
    }
}

}  // namespace

// Rows of a run of records, each a closed call; times, where given, holds each record's local
// time (every record is then well formed).
int CMyGridCtrl::buildClosedRun(const uint8_t* const* records, size_t count, const int64_t* times,
                                bool inPlace) {
    std::vector<CallLogRow*> made(count);
    std::vector<CallLogRowPool::Stretch> stretches;
    if (inPlace) {
        for (size_t i = 0; i < count; ++i)
            made[i] = reinterpret_cast<CallLogRow*>(const_cast<uint8_t*>(records[i]));
    } else {
        m_pool.AllocateRun(made.data(), count, &stretches);
    }
    // Every well-formed record takes the next running number, as InsertRow gives them. Parts
    // of fixed size, so that each knows its first number once the parts before it are counted.
    // The same job faults in the rows' fresh memory.
    constexpr size_t kPart = 4096;
    const size_t parts = (count + kPart - 1) / kPart;
    std::vector<uint8_t> wellFormed(count);
    std::vector<int64_t> firstNumber(parts);
    talvo::ParallelFor(stretches.size() + parts, 1, [&](size_t first, size_t last) {
        for (size_t job = first; job < last; ++job) {
            if (job < stretches.size()) {
                CallLogRowPool::FaultIn(stretches[job]);
                continue;
            }
            const size_t part = job - stretches.size();
            int64_t n = 0;
            for (size_t i = part * kPart; i < std::min(count, (part + 1) * kPart); ++i)
                n += wellFormed[i] = times ? 1 : IsWellFormed(records[i]);
            firstNumber[part] = n;
        }
    });
    // (A renumbered grid may stand above the wrap: its next number is 1.)
    const int64_t start = m_runningNumber >= kRowNumberWrap ? 0 : m_runningNumber;
    int64_t next = start;
    for (int64_t& first : firstNumber) next += std::exchange(first, next);

    const bool chColumn = ColumnOf(LogColumn::Ch) >= 0;
    const ClosedRowShape shape{this,
                               !m_settings->showChannel,
                               chColumn,
                               m_kind == 2 || (m_kind == 1 && chColumn),
                               m_kind == 2,
                               static_cast<int16_t>(m_unit + 1)};
    // The rows go on top in file order; the row limit, where it is reached, drops the oldest
    // half before the row that reaches it, as InsertRow does. Both of its conditions only grow
    // with each row, so a run that does not reach it at its last row never does: its rows are
    // taken while they are being built (taking them touches only the list), and the list
    // places they will have are known, so they are told them as they are built.
    const int limit = m_settings->refreshLimit;
    const bool reachesLimit =
        limit < m_rowCount + (next - start) && int64_t{limit / 2} < int64_t{Rows()} + (next - start);
    std::vector<uint32_t> firstPlace;
    if (!reachesLimit) {
        firstPlace.resize(parts);
        for (size_t part = 0; part < parts; ++part)
            firstPlace[part] = m_rows.NextPlace() + static_cast<uint32_t>(firstNumber[part] - start);
    }
    // By value: references into this frame would be reads of lines this thread writes.
    const auto build = [shape, records, count, cells = made.data(), good = wellFormed.data(),
                        given = times, firsts = firstNumber.data(),
                        places = firstPlace.empty() ? nullptr : firstPlace.data()](size_t firstPart,
                                                                                   size_t endPart) {
        for (size_t part = firstPart; part < endPart; ++part)
            BuildClosedRows(shape, records, cells, good, given, part * kPart,
                            std::min(count, (part + 1) * kPart), firsts[part],
                            places ? places + part : nullptr);
    };
    int added = 0;
    const auto take = [&] {
        for (size_t i = 0; i < count; ++i) {
            if (!wellFormed[i]) continue;
            ++m_channelRowCount;
            ++m_rowCount;
            if (reachesLimit && limit < m_rowCount && limit / 2 < Rows() + 1) {
                const int drop = std::min(limit / 2, Rows());
                eraseRows(Rows() - drop, drop);
                m_rowsRemoved = true;
                m_rowCount -= limit / 2;
            }
            // Rows built meanwhile are told their places as they are built.
            m_rows.push_front(RowPtr(made[i]), reachesLimit);
            ++added;
        }
    };
    if (next > start) beginChange();
    if (reachesLimit) {
        talvo::ParallelFor(parts, 1, build);
        take();
    } else {
        talvo::ParallelFor(parts, 1, build, take);
    }
    for (size_t i = 0; i < count; ++i)
        if (!wellFormed[i]) m_pool.Delete(made[i]);
    if (shape.hidden) m_hiddenCount += added;
    if (added > 0) {
        m_runningNumber = static_cast<int>((next - 1) % kRowNumberWrap + 1);
        m_headerNumber = m_runningNumber;
        m_empty = false;
        m_dirty = true;
    }
    return added;
}

void CMyGridCtrl::SetCopyNote(CallLogRow* childRow, const QString& text, bool stored) {
    CallLogRow* copy = childRow ? childRow->Up() : nullptr;
    if (!copy || copy->grid != this) return;
    copy->SetNotes(text);
    if (stored) copy->state &= static_cast<uint16_t>(~kNotesModified);
    SetRowEdited(copy, !stored);
    rowChanged(copy);
    if (m_parentGrid) m_parentGrid->SetCopyNote(copy, text, stored);
}

bool CMyGridCtrl::SetRowNotes(CallLogRow* row, const QString& text) {
    if (!row || (row->state & kNotesReadOnly)) return false;
    // The edit reaches every copy of the call: first up the chain, then down.
    for (CallLogRow* r = row; r; r = r->Up()) {
        r->SetNotes(text);
        r->state |= kNotesModified;
        if (r->grid) r->grid->rowChanged(r);
    }
    for (CallLogRow* r = row->Down(); r; r = r->Down()) {
        r->SetNotes(text);
        r->state |= kNotesModified;
        if (r->grid) r->grid->rowChanged(r);
    }
    return true;
}

void CMyGridCtrl::ApplyRowLimit(int limit) {
    if (!(limit < m_rowCount && limit / 2 < Rows() + 1)) return;
    const int drop = std::clamp(m_rowCount - limit / 2, 0, Rows());
    eraseRows(Rows() - drop, drop);
    m_rowCount = limit / 2;
    if (m_rows.empty()) m_empty = true;
}

void CMyGridCtrl::ClearNonLogRows() {
    for (int i = Rows() - 1; i >= 0; --i) {
        if (!(m_rows[static_cast<size_t>(i)]->fileFlags & kFileStruckOut)) continue;
        eraseRows(i, 1);
        m_rowCount = std::max(0, m_rowCount - 1);
    }
    if (m_rows.empty()) {
        m_empty = true;
        m_rowCount = m_channelRowCount = 0;
    }
}

void CMyGridCtrl::OnRenumber() {
    const int n = Rows();
    if (n == 0) return;
    for (int i = 0; i < n; ++i) m_rows[static_cast<size_t>(i)]->number = n - i;
    m_runningNumber = n;
    m_headerNumber = n;
    emit headerDataChanged(Qt::Horizontal, 0, 0);
    emit dataChanged(index(0, 0), index(n - 1, 0));
}

void CMyGridCtrl::DeleteRowAt(int i) {
    if (!RowAt(i)) return;
    eraseRows(i, 1);
    m_rowCount = std::max(0, m_rowCount - 1);
    if (m_rows.empty()) {
        m_empty = true;
        m_rowCount = m_channelRowCount = 0;
    }
}

void CMyGridCtrl::DeleteLinkedRows(CallLogRow* row) {
    if (!row) return;
    auto deleteCopy = [](CallLogRow* copy) {
        CMyGridCtrl* grid = copy->grid;
        if (!grid || grid->m_openRow == copy) return false;
        grid->DeleteRowAt(grid->FindRowOfObject(copy));
        return true;
    };
    // Copies above from the top of the chain down, then below from the bottom up.
    std::vector<CallLogRow*> above, below;
    for (CallLogRow* r = row->Up(); r; r = r->Up()) above.push_back(r);
    for (CallLogRow* r = row->Down(); r; r = r->Down()) below.push_back(r);
    for (auto it = above.rbegin(); it != above.rend(); ++it) deleteCopy(*it);
    for (auto it = below.rbegin(); it != below.rend(); ++it) deleteCopy(*it);
    row->Unlink();
    if (row->grid == this) DeleteRowAt(FindRowOfObject(row));
}

// ---------------------------------------------------------------------------------------------
// Marks

void CMyGridCtrl::HighlightRow(CallLogRow* row, bool on) {
    for (CallLogRow* r = row; r; r = r->Up()) {
        r->highlighted = on;
        if (r->grid) r->grid->rowChanged(r);
    }
}

void CMyGridCtrl::ClearNoBeginMark(CallLogRow* row) {
    for (CallLogRow* r = row; r; r = r->Up()) {
        if (r->notesImage != kImageNoteMark) continue;
        r->notesImage = -1;
        r->SetNotes(QString());
        if (r->grid) r->grid->rowChanged(r);
    }
}

void CMyGridCtrl::MarkRecordingRow(CallLogRow* row) {
    for (CallLogRow* r = row; r; r = r->Up()) {
        r->fileFlags |= kFileOnDevice1;
        if (r->grid) r->grid->rowChanged(r);
    }
}

// ---------------------------------------------------------------------------------------------
// Sorting and filtering

void CMyGridCtrl::SortByColumn(int column, bool force) {
    if (column < 0 || column >= columnCount()) return;
    m_sortAscending = (column == m_sortColumn && !force) ? !m_sortAscending : false;
    m_sortColumn = column;
    const LogColumn kind = ColumnKind(column);

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Views keep their focus and selection on the same rows (by identity, not by index).
    const QModelIndexList persistent = persistentIndexList();
    std::vector<const CallLogRow*> kept;
    kept.reserve(static_cast<size_t>(persistent.size()));
    for (const QModelIndex& i : persistent) kept.push_back(RowAt(i.row()));

    std::vector<QString> unitNames;
    if (kind == LogColumn::Unit && m_host) {
        for (const RowPtr& r : m_rows) {
            const size_t u = static_cast<size_t>(std::max(0, r->unitData - 1));
            if (unitNames.size() <= u) unitNames.resize(u + 1);
        }
        for (size_t u = 0; u < unitNames.size(); ++u)
            unitNames[u] = m_host->GetUnitName(static_cast<int>(u));
    }
    auto compare = [&](const RowPtr& a, const RowPtr& b) {
        if (kind == LogColumn::Unit) {
            auto name = [&](const CallLogRow& r) {
                return r.unitText && r.unitData > 0 ? unitNames[static_cast<size_t>(r.unitData - 1)]
                                                    : QString();
            };
            return name(*a).compare(name(*b));
        }
        return CompareCells(*a, *b, kind);
    };
    if (m_sortAscending) {
        std::sort(m_rows.begin(), m_rows.end(),
                  [&](const RowPtr& a, const RowPtr& b) { return compare(a, b) < 0; });
    } else {
        std::sort(m_rows.begin(), m_rows.end(),
                  [&](const RowPtr& a, const RowPtr& b) { return compare(a, b) > 0; });
    }
    m_rows.Replace();

    if (!kept.empty()) {
        QModelIndexList moved;
        moved.reserve(persistent.size());
        for (qsizetype i = 0; i < persistent.size(); ++i) {
            const int at = FindRowOfObject(kept[static_cast<size_t>(i)]);
            moved.push_back(at < 0 ? QModelIndex() : index(at, persistent[i].column()));
        }
        changePersistentIndexList(persistent, moved);
    }
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    if (m_hiddenCount) emit rowVisibilityChanged();
}

void CMyGridCtrl::SortByDate() {
    SortByColumn(ColumnOf(LogColumn::Date), true);
    m_sortColumn = -1;
}

void CMyGridCtrl::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= columnCount()) return;
    // A descending sort first, then the reverse when ascending is asked for.
    SortByColumn(column, true);
    if (order == Qt::AscendingOrder) SortByColumn(column, false);
}

void CMyGridCtrl::ApplyMessageKindFilter() {
    for (RowPtr& r : m_rows) setRowHidden(*r);
    emit rowVisibilityChanged();
}

// ---------------------------------------------------------------------------------------------
// Widths

int CMyGridCtrl::measure(const QString& text) const {
    return m_measure ? m_measure(text) : static_cast<int>(text.size()) * 8 + 12;
}

void CMyGridCtrl::AutoSizeColumns(int field) {
    auto& formats = LogFieldFormatTable();
    const int nColumn = ColumnOf(LogColumn::N);
    if (nColumn >= 0) m_widths[static_cast<size_t>(nColumn)] = measure(QStringLiteral(" 000000")) + 20;
    for (int f = 1; f <= 11; ++f) {
        const LogColumn column = kColumnOfField[f];
        const int col = ColumnOf(column);
        if (col < 0) continue;
        const int format = formats.table[static_cast<size_t>(f)];
        int width = 0;
        if (format != 1) {
            const int variant = format == 0 ? 0 : 1;
            width = m_rememberedWidths[static_cast<size_t>(2 * f + variant)];
            if (column == LogColumn::Notes) {
                width = m_defaultColumnWidth;
            } else if (width <= 0 || (width == 1 && f == field)) {
                QString sample;
                switch (column) {
                case LogColumn::Date:
                    sample = variant ? QStringLiteral("00 www 0000") : QStringLiteral("00/00/00");
                    break;
                case LogColumn::Time:
                    sample = variant ? QStringLiteral("00:00:00") : QStringLiteral("00:00");
                    break;
                case LogColumn::Unit: sample = QStringLiteral("000.000.000.000"); break;
                case LogColumn::Ch:
                    sample = variant ? QStringLiteral("00000000000") : QStringLiteral("00");
                    break;
                case LogColumn::Act: sample = HeaderText(col); break;
                case LogColumn::Outgoing:
                // Room for an international number ("+44 20 7946 0958"), not only a local one.
                case LogColumn::Incoming: sample = QStringLiteral("+00 00 0000 00000"); break;
                case LogColumn::Ring: sample = QStringLiteral("0:00"); break;
                case LogColumn::FileName: sample = QStringLiteral("00000000.WAV"); break;
                default: break;
                }
                width = measure(sample);
                if (column == LogColumn::Duration) {
                    width = std::max(measure(QStringLiteral("0:00:00")), measure(HeaderText(col)));
                }
            }
            if (column == LogColumn::Time) formats.timeSeconds = format != 0;
            if (column == LogColumn::Date) formats.longDate = format != 0;
            if (column == LogColumn::Ch) formats.channelNames = format != 0;
        }
        m_widths[static_cast<size_t>(col)] = width;
    }
    emit columnWidthsChanged();
}

void CMyGridCtrl::SetCurrentWidth(int column, int width) {
    if (column >= 0 && column < static_cast<int>(m_widths.size()))
        m_widths[static_cast<size_t>(column)] = std::max(0, width);
}

QString CMyGridCtrl::SaveColumnWidthsText() const {
    if (m_empty) return {};
    const auto& formats = LogFieldFormatTable().table;
    QString text;
    for (int f = 0; f < 20; ++f) {
        if (f > 11 || f == 0) continue;
        const int col = ColumnOf(kColumnOfField[f]);
        const int format = formats[static_cast<size_t>(f)];
        if (col < 0 || format == 1) continue;
        const int width = m_widths[static_cast<size_t>(col)];
        if (width != 0) text += QString::asprintf("%d,%d,%d,", f, format, width);
    }
    return text;
}

void CMyGridCtrl::LoadColumnWidthsText(const QString& text) {
    const std::string s = text.trimmed().toStdString();
    size_t pos = 0;
    while (pos < s.size()) {
        int f = 0, format = 0, width = 0, used = 0;
        if (std::sscanf(s.c_str() + pos, "%d,%d,%d%n", &f, &format, &width, &used) != 3) break;
        if (width != 0 && f > 0 && f < 20)
            m_rememberedWidths[static_cast<size_t>(2 * f + (format == 0 ? 0 : 1))] = width;
        pos += static_cast<size_t>(used);
        if (pos >= s.size() || s[pos] != ',') break;
        ++pos;
    }
}

void CMyGridCtrl::SaveColumnWidths() {
    if (m_empty || m_gridName.isEmpty()) return;
    talvo::WriteProfileString("Column Width", m_gridName.toStdString(),
                              SaveColumnWidthsText().toStdString());
}

void CMyGridCtrl::LoadColumnWidths() {
    if (m_gridName.isEmpty()) return;
    LoadColumnWidthsText(QString::fromStdString(
        talvo::GetProfileString("Column Width", m_gridName.toStdString(), "")));
}

// ---------------------------------------------------------------------------------------------
// Cells

QString CMyGridCtrl::HeaderText(int column) const {
    if (column < 0 || column >= columnCount()) return {};
    const LogColumn c = ColumnKind(column);
    if (c == LogColumn::N) {
        return m_headerNumber < 0 ? QStringLiteral("N")
                                  : QString::asprintf("N [%6.6d]", m_headerNumber);
    }
    return CallLogString(kHeaderStrings[static_cast<size_t>(c)]);
}

QString CMyGridCtrl::CellText(const CallLogRow& row, LogColumn column) const {
    const auto& formats = LogFieldFormatTable();
    switch (column) {
    case LogColumn::N: return QString::asprintf(" %6.6d", row.number);
    case LogColumn::Date:
    case LogColumn::Time: {
        const QDateTime t = QDateTime::fromSecsSinceEpoch(row.time);
        const QLocale c = QLocale::c();
        if (column == LogColumn::Time)
            return c.toString(t, formats.timeSeconds ? QStringLiteral("HH:mm:ss")
                                                     : QStringLiteral("HH:mm"));
        return c.toString(t, formats.longDate ? QStringLiteral("dd MMM yyyy")
                                              : QStringLiteral("dd.MM.yy"));
    }
    case LogColumn::Unit:
        return row.unitText && m_host && row.unitData > 0 ? m_host->GetUnitName(row.unitData - 1)
                                                          : QString();
    case LogColumn::Ch:
        if (!formats.channelNames) return row.channel > 0 ? ChannelText(row.channel) : QString();
        if (row.channel >= 1 && row.channel <= 32) {
            if (row.chFileRef && row.HasFile()) return row.FolderName();
            QString name;
            if (m_host && m_host->GetChannelName(row.unitData - 1, row.channel - 1, &name))
                return name;
        }
        return {};
    case LogColumn::Act: return {};
    case LogColumn::Outgoing: return ShownText(FieldText(row.outgoing, sizeof row.outgoing));
    case LogColumn::Incoming: return ShownText(FieldText(row.incoming, sizeof row.incoming));
    case LogColumn::Ring: return row.hasRing ? RingText(row.ringMs) : QString();
    case LogColumn::Duration: return row.hasDuration ? DurationText(row.durationMs) : QString();
    case LogColumn::FileName: {
        char text[13];
        return ShownText(row.FileText(text));
    }
    case LogColumn::Notes: return row.Notes();
    }
    return {};
}

QString CMyGridCtrl::CellTip(const CallLogRow& row, LogColumn column) const {
    switch (column) {
    case LogColumn::Act: return ActivationTip(row.actImage);
    case LogColumn::Ch: {
        const int unit = row.unitData - 1;
        if (LogFieldFormatTable().channelNames) {
            if (row.channel == 0) return {};
            QString text = CallLogString(60538);
            text.replace(text.indexOf(QLatin1String("%s")), 2, ChannelText(row.channel));
            return text.replace(QLatin1String("%s"), m_host ? m_host->GetUnitName(unit) : QString());
        }
        QString name;
        if (row.channel >= 1 && row.channel <= 32 && m_host &&
            m_host->GetChannelName(unit, row.channel - 1, &name))
            return name;
        return {};
    }
    default: return CellText(row, column);
    }
}

int CMyGridCtrl::CompareCells(const CallLogRow& a, const CallLogRow& b, LogColumn column) const {
    switch (column) {
    case LogColumn::N: return Sign(int64_t{a.number} - b.number);
    case LogColumn::Ring: return Sign(int64_t{a.ringMs} - b.ringMs);
    case LogColumn::Duration: return Sign(int64_t{a.durationMs} - b.durationMs);
    case LogColumn::Act: return a.actImage - b.actImage;
    case LogColumn::Date:
    case LogColumn::Time: return Sign(a.time - b.time);
    case LogColumn::Ch:
        if (LogFieldFormatTable().channelNames)
            return CellText(a, column).compare(CellText(b, column));
        if (a.channel != b.channel) return a.channel - b.channel;
        return a.unitData - b.unitData;
    case LogColumn::Outgoing:
        return std::strncmp(a.outgoing, b.outgoing, sizeof a.outgoing);
    case LogColumn::Incoming:
        return std::strncmp(a.incoming, b.incoming, sizeof a.incoming);
    case LogColumn::FileName: {
        char ta[13], tb[13];
        return a.FileText(ta).compare(b.FileText(tb));
    }
    default: return CellText(a, column).compare(CellText(b, column));
    }
}

// ---------------------------------------------------------------------------------------------
// Model

int CMyGridCtrl::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Rows();
}

int CMyGridCtrl::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant CMyGridCtrl::data(const QModelIndex& index, int role) const {
    // Views may ask while redraw is off and rows come and go: answer only what exists.
    const CallLogRow* row = RowAt(index.row());
    if (!row || index.column() < 0 || index.column() >= columnCount()) return {};
    const LogColumn column = ColumnKind(index.column());
    switch (role) {
    case Qt::DisplayRole: return CellText(*row, column);
    case Qt::EditRole: return column == LogColumn::Notes ? QVariant(row->Notes()) : QVariant();
    case Qt::ToolTipRole: {
        // Texts that the columns may cut are shown whole in the tip.
        const QString tip = CellTip(*row, column);
        return tip.isEmpty() ? QVariant() : QVariant(tip);
    }
    case Qt::DecorationRole: {
        const int image = column == LogColumn::N       ? row->nImage
                          : column == LogColumn::Act   ? row->actImage
                          : column == LogColumn::Notes ? row->notesImage
                                                       : -1;
        return image >= 0 ? QVariant(GridImage(image)) : QVariant();
    }
    case Qt::ForegroundRole:
        if (column == LogColumn::N && row->highlighted) return m_settings->flashText;
        if (row->openColours) return m_settings->recordingText;
        return {};
    case Qt::BackgroundRole:
        if (row->openColours && column != LogColumn::N) return m_settings->recordingBack;
        return {};
    case Qt::FontRole:
        if (column == LogColumn::N && row->struckOut) {
            QFont f;
            f.setStrikeOut(true);
            return f;
        }
        return {};
    case Qt::TextAlignmentRole:
        if (column == LogColumn::N || column == LogColumn::Ring || column == LogColumn::Duration)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    default: return {};
    }
}

bool CMyGridCtrl::setData(const QModelIndex& index, const QVariant& value, int role) {
    CallLogRow* row = RowAt(index.row());
    if (!row || role != Qt::EditRole || index.column() != ColumnOf(LogColumn::Notes)) return false;
    // What a note may hold is one rule for typed and read notes; a line break becomes the blank
    // it is written as.
    const QString text = NoteWithoutControls(value.toString());
    if (text == row->Notes()) return true;
    // Longer than COMMENT.LOG reads back: refused here rather than lost at the next refresh.
    if (text.size() > kMaxNoteChars) return false;
    if (!SetRowNotes(row, text)) return false;
    // An edit by the operator: every copy is marked for Update Notes.
    for (CallLogRow* r = row; r; r = r->Up()) SetRowEdited(r, true);
    for (CallLogRow* r = row->Down(); r; r = r->Down()) SetRowEdited(r, true);
    if (m_host) m_host->OnNotesEdited();
    return true;
}

namespace {
// Sets a stored note on a row and every copy of it.
void StoreNoteOnChain(CallLogRow* row, const QString& note) {
    auto store = [&](CallLogRow* r) {
        r->SetNotes(note);
        r->state &= static_cast<uint16_t>(~kNotesModified);
        CMyGridCtrl::SetRowEdited(r, false);
    };
    store(row);
    for (CallLogRow* r = row->Up(); r; r = r->Up()) store(r);
    for (CallLogRow* r = row->Down(); r; r = r->Down()) store(r);
}
}  // namespace

int CMyGridCtrl::ApplyComments(const std::vector<std::pair<std::string, QString>>& notes) {
    if (notes.empty()) return 0;
    std::unordered_map<std::string, CallLogRow*> byPath;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        CallLogRow* row = m_rows[i].get();
        if (row->HasFile()) byPath.emplace(row->Path(), row);
    }
    std::unordered_set<CallLogRow*> changed;
    int set = 0;
    for (const auto& [path, note] : notes) {
        auto it = byPath.find(path);
        if (it == byPath.end() || (it->second->state & kNotesReadOnly)) continue;
        StoreNoteOnChain(it->second, note);
        changed.insert(it->second);
        ++set;
    }
    for (CallLogRow* row : changed) {
        for (CallLogRow* r = row; r; r = r->Up())
            if (r->grid) r->grid->rowChanged(r);
        for (CallLogRow* r = row->Down(); r; r = r->Down())
            if (r->grid) r->grid->rowChanged(r);
    }
    return set;
}

void CMyGridCtrl::SetRowEdited(CallLogRow* row, bool edited) {
    if (row->edited == edited) return;
    row->edited = edited;
    if (row->grid) row->grid->m_editedRows += edited ? 1 : -1;
}

std::vector<CMyGridCtrl::EditedNote> CMyGridCtrl::EditedNotes() const {
    std::vector<EditedNote> out;
    // Asked before every Clear Logs: a grid of a million rows without an edit answers at once.
    if (m_editedRows == 0) return out;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const CallLogRow* row = m_rows[i].get();
        if (!row->edited || row->IsSystem() || !row->HasFile()) continue;
        const int channel = m_kind == 3 ? m_channel : row->channel;
        out.push_back({channel, row->Path(), row->Notes()});
    }
    return out;
}

void CMyGridCtrl::CommitNotes(const std::vector<EditedNote>& written) {
    std::unordered_map<std::string, const QString*> notes;
    for (const EditedNote& n : written) notes[n.path] = &n.note;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        CallLogRow* row = m_rows[i].get();
        if (!row->edited || !row->HasFile()) continue;
        const auto it = notes.find(row->Path());
        if (it == notes.end() || *it->second != row->Notes()) continue;
        for (CallLogRow* r = row; r; r = r->Up()) {
            SetRowEdited(r, false);
            r->state &= static_cast<uint16_t>(~kNotesModified);
        }
        for (CallLogRow* r = row->Down(); r; r = r->Down()) {
            SetRowEdited(r, false);
            r->state &= static_cast<uint16_t>(~kNotesModified);
        }
    }
}

QVariant CMyGridCtrl::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::DisplayRole) return HeaderText(section);
    if (role == Qt::TextAlignmentRole && section == ColumnOf(LogColumn::N))
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags CMyGridCtrl::flags(const QModelIndex& index) const {
    const CallLogRow* row = RowAt(index.row());
    if (!row) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == ColumnOf(LogColumn::Notes) && !(row->state & kNotesReadOnly))
        f |= Qt::ItemIsEditable;
    return f;
}
