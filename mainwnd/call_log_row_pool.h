#pragma once

// Storage for the rows of one call-log grid. A log of a million calls would otherwise be a
// million small heap blocks interleaved with short-lived texts, which is where loading spent its
// time. Rows come from blocks that grow geometrically (a grid of a few rows stays small) and go
// back to a free list. Rows keep their addresses.

#include <cstddef>
#include <vector>

#include "mainwnd/call_log_row.h"

class CallLogRowPool {
public:
    CallLogRowPool() = default;
    CallLogRowPool(const CallLogRowPool&) = delete;
    CallLogRowPool& operator=(const CallLogRowPool&) = delete;
    // Every row must have been given back.
    ~CallLogRowPool();

    CallLogRow* New();
    void Delete(CallLogRow* row);

private:
    union Slot {
        Slot* next;
        alignas(CallLogRow) unsigned char bytes[sizeof(CallLogRow)];
    };
    struct Block {
        void* memory;
        size_t bytes;
    };
    void grow();

    std::vector<Block> m_blocks;
    Slot* m_free = nullptr;
    // Cells of the newest block never handed out yet: taken in order, so a new block is
    // touched once, by the rows themselves.
    Slot* m_fresh = nullptr;
    Slot* m_freshEnd = nullptr;
    size_t m_nextSlots = 64;
};
