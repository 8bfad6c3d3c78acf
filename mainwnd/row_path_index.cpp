/*
 * Maps recording paths to grid rows through a hash table that threads fill side by side. Build
 * sizes and clears the table, then has insert settle each slot by compare-and-swap; only after
 * that can Find and Erase meet anything. Both walk from the slot that home gives towards the first
 * zero slot, the same way insert went.
 */
#include "mainwnd/row_path_index.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <functional>

#include "archive/total_log_record.h"
#include "mainwnd/call_log_row.h"
#include "platform/parallel.h"

uint64_t RowPathIndex::Hash(std::string_view path) {
    return std::hash<std::string_view>{}(path);
}

// The memory stays for the next Build, and m_erasures is not reset. With m_size 0 the mask would
// be useless, so Find and Erase test m_count first.
void RowPathIndex::Clear() {
    m_size = 0;
    m_count = 0;
}

void RowPathIndex::Build(size_t count, const std::function<CallLogRow*(size_t)>& rowAt) {
    Clear();
    // At most half full, so that a probe meets a free slot soon.
    m_size = std::bit_ceil(std::max<size_t>(16, 2 * count));
    if (m_size > m_capacity) {
        m_slots.reset(new uint64_t[m_size]);
        m_capacity = m_size;
    }
    if (count > m_rowCapacity) {
        m_rows.reset(new CallLogRow*[count]);
        m_rowCapacity = count;
    }
    talvo::ParallelFor(m_size, size_t{1} << 15, [&](size_t first, size_t last) {
        std::fill(m_slots.get() + first, m_slots.get() + last, uint64_t{0});
    });
    std::atomic<size_t> indexed{0};
    talvo::ParallelFor(count, 4096, [&](size_t first, size_t last) {
        size_t added = 0;
        for (size_t i = first; i < last; ++i) {
            // Written before insert publishes place i in a slot, since other threads then follow
            // it into m_rows.
            m_rows[i] = rowAt(i);
            PathText path;
            const std::string_view p = LocationPath(m_rows[i]->location, path);
            if (!p.empty() && insert(i, p, Hash(p))) ++added;
        }
        indexed += added;
    });
    m_count = indexed;
}

// Row i (written to m_rows before) into the table, beside other threads doing the same; false
// when its path was there already. Where two rows have one path the one met first in the rows'
// order stays, whichever thread comes first.
bool RowPathIndex::insert(size_t i, std::string_view path, uint64_t hash) {
    // One is added so that row 0 does not look like a free slot.
    const uint64_t mine = uint64_t{tag(hash)} << 32 | static_cast<uint32_t>(i + 1);
    const size_t mask = m_size - 1;
    for (size_t at = home(hash);;) {
        std::atomic_ref<uint64_t> slot(m_slots[at]);
        uint64_t held = slot.load(std::memory_order_acquire);
        if (held == 0) {
            if (slot.compare_exchange_strong(held, mine, std::memory_order_acq_rel)) return true;
            // Taken meanwhile: held is what took it.
        }
        const size_t place = static_cast<uint32_t>(held) - size_t{1};
        PathText other;
        if (static_cast<uint32_t>(held >> 32) == tag(hash) &&
            LocationPath(m_rows[place]->location, other) == path) {
            // A lower row wins: row 4 replaces row 9 in the slot, but the path was counted
            // already, so this is false too.
            if (place < i || slot.compare_exchange_strong(held, mine, std::memory_order_acq_rel))
                return false;
            continue;  // changed meanwhile: look at it again
        }
        at = (at + 1) & mask;
    }
}

CallLogRow* RowPathIndex::Find(std::string_view path, uint64_t hash) const {
    if (m_count == 0) return nullptr;
    const size_t mask = m_size - 1;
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
    const size_t mask = m_size - 1;
    for (size_t at = home(hash); m_slots[at] != 0; at = (at + 1) & mask) {
        const uint32_t place = static_cast<uint32_t>(m_slots[at]);
        // A row left out because its path was already indexed matches no slot, and nothing is
        // erased.
        if (place != kGone && m_rows[place - 1] == row) {
            // The mark keeps the slot nonzero; a zero would end the probe early for paths stored
            // beyond it.
            m_slots[at] = m_slots[at] >> 32 << 32 | kGone;
            --m_count;
            ++m_erasures;
            return;
        }
    }
}
