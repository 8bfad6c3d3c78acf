#include "mainwnd/call_log_row_pool.h"

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

constexpr size_t kMaxBlockBytes = size_t{32} << 20;

}  // namespace

// Free cells are poisoned under the address sanitizer, so a stale row pointer is still caught.
// The free-list link of a cell is read and written with the cell unpoisoned for that moment.

CallLogRowPool::~CallLogRowPool() {
    for (const Block& b : m_blocks) {
        ASAN_UNPOISON_MEMORY_REGION(b.memory, b.bytes);
        std::free(b.memory);
    }
}

void CallLogRowPool::grow() {
    // Plain heap blocks, their pages faulted in as rows arrive. No huge-page advice: where free
    // memory is short it made each fault wait for compaction (seconds for a million rows). Nor
    // are pages made present at once: a live call that opens a new block would pay for all of it.
    const size_t bytes = m_nextSlots * sizeof(Slot);
    void* memory = std::malloc(bytes);
    if (!memory) throw std::bad_alloc();
    m_blocks.push_back({memory, bytes});
    m_fresh = static_cast<Slot*>(memory);
    m_freshEnd = m_fresh + bytes / sizeof(Slot);
    ASAN_POISON_MEMORY_REGION(memory, bytes);
    m_nextSlots = std::min(m_nextSlots * 2, kMaxBlockBytes / sizeof(Slot));
}

CallLogRow* CallLogRowPool::New() {
    Slot* slot = m_free;
    if (slot) {
        ASAN_UNPOISON_MEMORY_REGION(slot, sizeof(Slot));
        m_free = slot->next;
    } else {
        if (m_fresh == m_freshEnd) grow();
        slot = m_fresh++;
        ASAN_UNPOISON_MEMORY_REGION(slot, sizeof(Slot));
    }
    return new (slot->bytes) CallLogRow();
}

void CallLogRowPool::Delete(CallLogRow* row) {
    if (!row) return;
    row->~CallLogRow();
    Slot* slot = reinterpret_cast<Slot*>(row);
    slot->next = m_free;
    m_free = slot;
    ASAN_POISON_MEMORY_REGION(slot, sizeof(Slot));
}
