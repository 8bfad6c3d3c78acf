#include "mainwnd/call_log_row_pool.h"

#include <sanitizer/asan_interface.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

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
    m_nextBlock = m_blocks.size();
    m_block = m_blocks.size() - 1;
    m_fresh = static_cast<Slot*>(memory);
    m_freshEnd = m_fresh + bytes / sizeof(Slot);
    ASAN_POISON_MEMORY_REGION(memory, bytes);
    m_nextSlots = std::min(m_nextSlots * 2, kMaxBlockBytes / sizeof(Slot));
}

CallLogRow* CallLogRowPool::New() {
    return new (Allocate()) CallLogRow();
}

void* CallLogRowPool::Allocate() {
    Slot* slot = m_free;
    if (slot) {
        ASAN_UNPOISON_MEMORY_REGION(slot, sizeof(Slot));
        m_free = slot->next;
    } else {
        if (m_fresh == m_freshEnd) {
            if (m_nextBlock < m_blocks.size()) {
                m_block = m_nextBlock;
                const Block& b = m_blocks[m_nextBlock++];
                m_fresh = static_cast<Slot*>(b.memory);
                m_freshEnd = m_fresh + b.bytes / sizeof(Slot);
            } else {
                grow();
            }
        }
        slot = m_fresh++;
        markUsed(slot, 1, nullptr);
        ASAN_UNPOISON_MEMORY_REGION(slot, sizeof(Slot));
    }
    ++m_live;
    return slot->bytes;
}

void CallLogRowPool::AllocateRun(CallLogRow** cells, size_t count, std::vector<Stretch>* fresh) {
    size_t i = 0;
    while (i < count) {
        if (m_free || m_fresh == m_freshEnd) {
            cells[i++] = static_cast<CallLogRow*>(Allocate());
            continue;
        }
        // A stretch of fresh cells in one go.
        const size_t n = std::min(count - i, static_cast<size_t>(m_freshEnd - m_fresh));
        ASAN_UNPOISON_MEMORY_REGION(m_fresh, n * sizeof(Slot));
        markUsed(m_fresh, n, fresh);
        for (size_t k = 0; k < n; ++k)
            cells[i++] = reinterpret_cast<CallLogRow*>((m_fresh++)->bytes);
        m_live += n;
    }
}

void CallLogRowPool::markUsed(const Slot* first, size_t n, std::vector<Stretch>* fresh) {
    Block& b = m_blocks[m_block];
    const Slot* start = static_cast<const Slot*>(b.memory);
    const size_t from = std::max(b.everUsed, static_cast<size_t>(first - start));
    const size_t to = static_cast<size_t>(first - start) + n;
    if (to <= from) return;
    b.everUsed = to;
    if (!fresh) return;
    static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    // Half of what one page table maps: threads that fault in pages under one table wait for
    // each other, and smaller stretches share the work out more evenly.
    constexpr uintptr_t kReach = uintptr_t{1} << 20;
    uintptr_t begin = (reinterpret_cast<uintptr_t>(start + from) + page - 1) & ~(page - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(start + to) & ~(page - 1);
    while (begin < end) {
        const uintptr_t cut = std::min(end, (begin + kReach) & ~(kReach - 1));
        fresh->push_back({begin, cut});
        begin = cut;
    }
}

void CallLogRowPool::FaultIn(const Stretch& stretch) {
    static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
#ifdef MADV_POPULATE_WRITE
    // One request makes the whole stretch present: a fault per page costs several times more,
    // most of all in a virtual machine. Older kernels refuse it, and the pages are touched.
    if (stretch.end > stretch.begin &&
        madvise(reinterpret_cast<void*>(stretch.begin), stretch.end - stretch.begin,
                MADV_POPULATE_WRITE) == 0)
        return;
#endif
    for (uintptr_t p = stretch.begin; p < stretch.end; p += page)
        std::atomic_ref<char>(*reinterpret_cast<char*>(p)).store(0, std::memory_order_relaxed);
}

void CallLogRowPool::ForgetAll() {
    for (const Block& b : m_blocks) ASAN_POISON_MEMORY_REGION(b.memory, b.bytes);
    m_live = 0;
    m_free = nullptr;
    m_nextBlock = 0;
    m_fresh = m_freshEnd = nullptr;
}

void CallLogRowPool::Delete(CallLogRow* row) {
    if (!row) return;
    row->~CallLogRow();
    Release(row);
}

void CallLogRowPool::Release(void* cell) {
    Slot* slot = static_cast<Slot*>(cell);
    slot->next = m_free;
    m_free = slot;
    ASAN_POISON_MEMORY_REGION(slot, sizeof(Slot));
    if (--m_live == 0) {
        m_free = nullptr;
        m_nextBlock = 0;
        m_fresh = m_freshEnd = nullptr;
    }
}
