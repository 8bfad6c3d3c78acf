// The call-log grid's row commands: next and previous play, and deleting rows from the tables
// together with their copies in the other grids.

#include <algorithm>
#include <unordered_map>

#include "mainwnd/call_log_requests.h"
#include "mainwnd/my_grid_ctrl.h"

int CMyGridCtrl::NextPlayRow(int focusRow) const {
    // Rows hidden by the message-kind filter have no line; they are stepped over.
    for (int r = std::max(-1, focusRow) + 1; r < Rows(); ++r) {
        if (!RowAt(r)->hidden) return r;
    }
    return -1;
}

int CMyGridCtrl::PrevPlayRow(int focusRow) const {
    const int from = focusRow < 0 || focusRow > Rows() ? Rows() : focusRow;
    for (int r = from - 1; r >= 0; --r) {
        if (!RowAt(r)->hidden) return r;
    }
    return -1;
}

bool CMyGridCtrl::CanPlayNext(int focusRow) const {
    return !m_empty && m_channelRowCount > 1 && NextPlayRow(focusRow) >= 0;
}

bool CMyGridCtrl::CanPlayPrev(int focusRow) const {
    return !m_empty && m_channelRowCount > 1 && PrevPlayRow(focusRow) >= 0;
}

void CMyGridCtrl::PlayRowAt(int index) {
    const CallLogRow* row = RowAt(index);
    if (!row || ColumnOf(LogColumn::FileName) < 0 || !m_host) return;
    if (row->HasFile() && !(row->state & kNotesReadOnly))
        m_host->OnRecordingCommand(this, index, ID_GRID_PLAY);
    else
        m_host->StopPlay();
}

bool CMyGridCtrl::CanDeleteRow(int index) const {
    const CallLogRow* row = RowAt(index);
    return row && row != m_openRow && row != m_openRowObject && !(row->state & kNotesReadOnly);
}

bool CMyGridCtrl::IsCommandRow(int index) const {
    return CanDeleteRow(index) && !RowAt(index)->IsSystem();
}

int CMyGridCtrl::DeleteRows(const std::vector<int>& rows) {
    // Every grid's share is gathered first and removed in one pass per grid: removing rows one
    // by one would search a large grid for each copy.
    std::unordered_map<CMyGridCtrl*, std::unordered_set<const CallLogRow*>> gone;
    for (int index : rows) {
        if (!CanDeleteRow(index)) continue;
        CallLogRow* row = RowAt(index);
        gone[this].insert(row);
        for (CallLogRow* r = row->Up(); r; r = r->Up()) {
            if (r->grid && r != r->grid->m_openRow) gone[r->grid].insert(r);
        }
        for (CallLogRow* r = row->Down(); r; r = r->Down()) {
            if (r->grid && r != r->grid->m_openRow) gone[r->grid].insert(r);
        }
    }
    int deleted = 0;
    for (auto& [grid, set] : gone) {
        const int n = grid->eraseRowSet(set);
        if (grid == this) deleted = n;
    }
    return deleted;
}

int CMyGridCtrl::eraseRowSet(const std::unordered_set<const CallLogRow*>& gone) {
    if (gone.empty()) return 0;
    // The rows' indexes (each found in constant time), removed in runs bottom up, so that the
    // indexes of the runs still to go stay valid.
    std::vector<int> at;
    at.reserve(gone.size());
    for (const CallLogRow* row : gone) {
        if (const int i = FindRowOfObject(row); i >= 0) at.push_back(i);
    }
    std::sort(at.begin(), at.end());
    int removed = 0;
    for (size_t end = at.size(); end > 0;) {
        size_t first = end - 1;
        while (first > 0 && at[first - 1] == at[first] - 1) --first;
        const int count = static_cast<int>(end - first);
        eraseRows(at[first], count);
        removed += count;
        end = first;
    }
    m_rowCount = std::max(0, m_rowCount - removed);
    if (m_rows.empty()) {
        m_empty = true;
        m_rowCount = m_channelRowCount = 0;
    }
    return removed;
}
