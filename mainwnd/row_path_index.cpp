#include "mainwnd/row_path_index.h"

#include <bit>
#include <functional>

#include "archive/total_log_record.h"
#include "mainwnd/call_log_row.h"
#include "platform/parallel.h"

uint64_t RowPathIndex::Hash(std::string_view path) {
    return std::hash<std::string_view>{}(path);
}

void RowPathIndex::Clear() {
    m_slots.clear();
    m_count = 0;
}

void RowPathIndex::Build(const std::vector<CallLogRow*>& rows) {
    Clear();
    std::vector<uint64_t> hashes(rows.size());
    std::vector<uint8_t> hasFile(rows.size());
    talvo::ParallelFor(rows.size(), 4096, [&](size_t first, size_t last) {
        for (size_t i = first; i < last; ++i) {
            PathText path;
            const std::string_view p = LocationPath(rows[i]->location, path);
            hasFile[i] = !p.empty();
            if (hasFile[i]) hashes[i] = Hash(p);
        }
    });
    // At most half full, so that a probe meets a free slot soon.
    m_slots.assign(std::bit_ceil(std::max<size_t>(16, 2 * rows.size())), Slot{});
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!hasFile[i]) continue;
        PathText path;
        const std::string_view p = LocationPath(rows[i]->location, path);
        if (Find(p, hashes[i])) continue;
        size_t at = home(hashes[i]);
        while (m_slots[at].used) at = (at + 1) & (m_slots.size() - 1);
        m_slots[at] = {hashes[i], rows[i], true};
        ++m_count;
    }
}

CallLogRow* RowPathIndex::Find(std::string_view path, uint64_t hash) const {
    if (m_count == 0) return nullptr;
    for (size_t at = home(hash); m_slots[at].used; at = (at + 1) & (m_slots.size() - 1)) {
        const Slot& s = m_slots[at];
        if (s.hash != hash || !s.row) continue;
        PathText own;
        if (LocationPath(s.row->location, own) == path) return s.row;
    }
    return nullptr;
}

void RowPathIndex::Erase(const CallLogRow* row) {
    if (m_count == 0) return;
    PathText path;
    const std::string_view p = LocationPath(row->location, path);
    if (p.empty()) return;
    const uint64_t hash = Hash(p);
    for (size_t at = home(hash); m_slots[at].used; at = (at + 1) & (m_slots.size() - 1)) {
        if (m_slots[at].row == row) {
            m_slots[at].row = nullptr;
            --m_count;
            return;
        }
    }
}
