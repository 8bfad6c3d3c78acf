#include "mainwnd/row_path_index.h"

#include <bit>
#include <functional>

#include "archive/total_log_record.h"
#include "mainwnd/call_log_row.h"
#include "platform/parallel.h"

namespace {

bool SamePath(const CallLogRow& a, const CallLogRow& b) {
    PathText pa, pb;
    return LocationPath(a.location, pa) == LocationPath(b.location, pb);
}

}  // namespace

uint64_t RowPathIndex::Hash(std::string_view path) {
    return std::hash<std::string_view>{}(path);
}

void RowPathIndex::Clear() {
    m_slots.clear();
    m_rows.clear();
    m_count = 0;
}

void RowPathIndex::Build(std::vector<CallLogRow*> rows) {
    Clear();
    m_rows = std::move(rows);
    const size_t n = m_rows.size();
    m_hashes.resize(n);
    // A row without a file keeps hash 0 and is left out (a path hashing to 0 costs only a
    // look-up of its own).
    talvo::ParallelFor(n, 4096, [&](size_t first, size_t last) {
        for (size_t i = first; i < last; ++i) {
            PathText path;
            const std::string_view p = LocationPath(m_rows[i]->location, path);
            m_hashes[i] = p.empty() ? 0 : Hash(p);
        }
    });
    // At most half full, so that a probe meets a free slot soon.
    m_slots.assign(std::bit_ceil(std::max<size_t>(16, 2 * n)), 0);
    const size_t mask = m_slots.size() - 1;
    constexpr size_t kAhead = 16;  // slots are met at random: ask for them a little ahead
    for (size_t i = 0; i < n; ++i) {
        if (i + kAhead < n) __builtin_prefetch(&m_slots[home(m_hashes[i + kAhead])], 1);
        const uint64_t hash = m_hashes[i];
        if (hash == 0) {
            PathText path;
            if (LocationPath(m_rows[i]->location, path).empty()) continue;
        }
        // Paths are compared only where the hashes agree: the first row of a path stays.
        size_t at = home(hash);
        bool known = false;
        for (; m_slots[at] != 0 && !known; at = (at + 1) & mask) {
            const uint32_t place = static_cast<uint32_t>(m_slots[at]);
            known = static_cast<uint32_t>(m_slots[at] >> 32) == tag(hash) && place != kGone &&
                    m_hashes[place - 1] == hash && SamePath(*m_rows[place - 1], *m_rows[i]);
        }
        if (known) continue;
        m_slots[at] = uint64_t{tag(hash)} << 32 | static_cast<uint32_t>(i + 1);
        ++m_count;
    }
}

CallLogRow* RowPathIndex::Find(std::string_view path, uint64_t hash) const {
    if (m_count == 0) return nullptr;
    const size_t mask = m_slots.size() - 1;
    for (size_t at = home(hash); m_slots[at] != 0; at = (at + 1) & mask) {
        const uint64_t slot = m_slots[at];
        const uint32_t place = static_cast<uint32_t>(slot);
        if (static_cast<uint32_t>(slot >> 32) != tag(hash) || place == kGone) continue;
        CallLogRow* row = m_rows[place - 1];
        PathText own;
        if (LocationPath(row->location, own) == path) return row;
    }
    return nullptr;
}

void RowPathIndex::Erase(const CallLogRow* row) {
    if (m_count == 0) return;
    PathText path;
    const std::string_view p = LocationPath(row->location, path);
    if (p.empty()) return;
    const uint64_t hash = Hash(p);
    const size_t mask = m_slots.size() - 1;
    for (size_t at = home(hash); m_slots[at] != 0; at = (at + 1) & mask) {
        const uint32_t place = static_cast<uint32_t>(m_slots[at]);
        if (place != kGone && m_rows[place - 1] == row) {
            m_slots[at] = m_slots[at] >> 32 << 32 | kGone;
            --m_count;
            ++m_erasures;
            return;
        }
    }
}
