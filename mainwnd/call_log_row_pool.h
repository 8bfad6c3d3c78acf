#pragma once

// Storage for the rows of one call-log grid. A log of a million calls would otherwise be a
// million small heap blocks interleaved with short-lived texts, which is where loading spent its
// time. Rows come from blocks that grow geometrically (a grid of a few rows stays small) and go
// back to a free list. Rows keep their addresses. Once every row is back (a grid reset), the
// blocks are handed out again in order, as when they were new: a reload fills memory in one
// sweep instead of chasing the free list through it.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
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
    // A cell for a row that the caller constructs in place (new (cell) CallLogRow()), on any
    // thread, and later gives back with Delete; its memory is not touched here, so that a fresh
    // block's pages are faulted in by whoever builds the row.
    void* Allocate();
    void Delete(CallLogRow* row);
    // A cell from Allocate or AllocateRun that holds no row (nothing built in it, or what it
    // held was used up) goes back without a destructor.
    void Release(void* cell);
    // Rows out of the pool.
    size_t Live() const { return m_live; }
    // Every row comes back at once, none destroyed: for rows that hold nothing outside
    // themselves (whoever calls it has destroyed the others), without touching their memory.
    void ForgetAll();
    // Fresh memory for many rows is faulted in ahead, a stretch per thread: the rows' own
    // first writes would each wait for the kernel, and threads faulting in pages near each
    // other wait on one another. A stretch: pages that lie wholly inside consecutive cells
    // handed out for the first time, at most half a page table's reach.
    struct Stretch {
        uintptr_t begin, end;
    };
    // count cells as Allocate gives them (rows not yet built, at the addresses they will have);
    // fresh, where given, gets the stretches of memory no cell ever used before (a reload
    // reuses the memory of the rows it replaced, which is present already).
    void AllocateRun(CallLogRow** cells, size_t count, std::vector<Stretch>* fresh = nullptr);
    static void FaultIn(const Stretch& stretch);

private:
    union Slot {
        Slot* next;
        alignas(CallLogRow) unsigned char bytes[sizeof(CallLogRow)];
    };
    struct Block {
        void* memory;
        size_t bytes;
        size_t everUsed = 0;  // cells from the start that were ever handed out
    };
    void grow();
    // n cells from m_fresh are handed out: the block's mark moves past them, and the pages of
    // those never used before go into fresh.
    void markUsed(const Slot* first, size_t n, std::vector<Stretch>* fresh);

    std::vector<Block> m_blocks;
    size_t m_nextBlock = 0;  // the block whose cells are handed out next once the fresh ones run out
    size_t m_block = 0;      // the block m_fresh lies in
    size_t m_live = 0;       // rows out of the pool
    Slot* m_free = nullptr;
    // Cells of the current block not handed out since it was new or since the pool was last
    // empty: taken in order, so a new block is touched once, by the rows themselves.
    Slot* m_fresh = nullptr;
    Slot* m_freshEnd = nullptr;
    size_t m_nextSlots = 64;
};

// No place kept (see NewestFirstList).
struct NoListPlace {
    template <typename T>
    static void Set(T&, uint32_t) {}
};

// The rows of a grid, newest first, as a double-ended queue would keep them, but in chunks of
// fixed size under a small index: adding a row on top never moves or copies more than that
// index (a few kilobytes for a million rows), where a deque now and then reallocates its whole
// map, which a live call in a large log paid for in fresh pages. Rows go on top (newest) and
// leave anywhere; a run leaves by moving the shorter side over the gap, so the oldest and the
// newest leave cheaply.
// Place::Set(item, place) tells an item its place whenever it gets one (counted modulo 2^32 from
// where the list began); IndexOfPlace turns it back into the item's index in constant time.
// Whoever reorders the items in place (a sort) calls Replace afterwards.
template <typename T, typename Place = NoListPlace>
class NewestFirstList {
    static constexpr size_t kShift = 10;
    static constexpr size_t kChunk = size_t{1} << kShift;

public:
    class iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = T*;
        using reference = T&;

        iterator() = default;
        iterator(NewestFirstList* list, difference_type i) : m_list(list), m_i(i) {}
        reference operator*() const { return (*m_list)[static_cast<size_t>(m_i)]; }
        pointer operator->() const { return &**this; }
        reference operator[](difference_type n) const { return *(*this + n); }
        iterator& operator++() { return ++m_i, *this; }
        iterator& operator--() { return --m_i, *this; }
        iterator operator++(int) { return {m_list, m_i++}; }
        iterator operator--(int) { return {m_list, m_i--}; }
        iterator& operator+=(difference_type n) { return m_i += n, *this; }
        iterator& operator-=(difference_type n) { return m_i -= n, *this; }
        friend iterator operator+(iterator a, difference_type n) { return a += n; }
        friend iterator operator+(difference_type n, iterator a) { return a += n; }
        friend iterator operator-(iterator a, difference_type n) { return a -= n; }
        friend difference_type operator-(const iterator& a, const iterator& b) { return a.m_i - b.m_i; }
        friend bool operator==(const iterator& a, const iterator& b) { return a.m_i == b.m_i; }
        friend auto operator<=>(const iterator& a, const iterator& b) { return a.m_i <=> b.m_i; }
        difference_type Index() const { return m_i; }

    private:
        NewestFirstList* m_list = nullptr;
        difference_type m_i = 0;
    };

    NewestFirstList() = default;
    NewestFirstList(const NewestFirstList&) = delete;
    NewestFirstList& operator=(const NewestFirstList&) = delete;
    ~NewestFirstList() { clear(); }

    size_t size() const { return m_end - m_begin; }
    bool empty() const { return m_end == m_begin; }
    // Index 0 is the newest.
    T& operator[](size_t i) { return slot(m_end - 1 - i); }
    const T& operator[](size_t i) const { return const_cast<NewestFirstList*>(this)->slot(m_end - 1 - i); }
    iterator begin() { return {this, 0}; }
    iterator end() { return {this, static_cast<std::ptrdiff_t>(size())}; }

    // tellPlace false: the item is told its place by whoever makes it (see NextPlace), which
    // may not be done yet.
    void push_front(T value, bool tellPlace = true) {
        if (m_end == m_chunks.size() * kChunk) m_chunks.push_back(std::make_unique<T[]>(kChunk));
        T& at = slot(m_end);
        at = std::move(value);
        if (tellPlace) Place::Set(at, placeOf(m_end));
        ++m_end;
    }
    // Elements [first, last) in newest-first order leave; the others keep their order.
    void erase(iterator first, iterator last) {
        const size_t from = static_cast<size_t>(first.Index());
        const size_t count = static_cast<size_t>(last.Index() - first.Index());
        if (count == 0) return;
        // Slots: the run is [m_end - from - count, m_end - from).
        const size_t low = m_end - from - count, high = m_end - from;
        if (low - m_begin <= from) {
            // Older elements move up over the gap (none when the run is the oldest).
            size_t to = high;
            for (size_t p = low; p > m_begin;) {
                --p, --to;
                slot(to) = std::move(slot(p));
                Place::Set(slot(to), placeOf(to));
            }
            for (size_t p = m_begin; p < m_begin + count; ++p) slot(p) = T();
            m_begin += count;
            const size_t emptyChunks = m_begin >> kShift;
            if (emptyChunks) {
                m_chunks.erase(m_chunks.begin(), m_chunks.begin() + static_cast<std::ptrdiff_t>(emptyChunks));
                m_begin -= emptyChunks * kChunk;
                m_end -= emptyChunks * kChunk;
                m_base += static_cast<uint32_t>(emptyChunks * kChunk);
            }
            return;
        }
        // Newer elements move down over the gap.
        size_t to = low;
        for (size_t p = high; p < m_end; ++p) {
            slot(to) = std::move(slot(p));
            Place::Set(slot(to), placeOf(to));
            ++to;
        }
        for (size_t p = to; p < m_end; ++p) slot(p) = T();
        m_end -= count;
    }
    void clear() {
        for (size_t p = m_begin; p < m_end; ++p) slot(p) = T();
        m_chunks.clear();
        m_begin = m_end = 0;
        m_base = 0;
    }
    // The place the next item pushed on top gets.
    uint32_t NextPlace() const { return placeOf(m_end); }
    // The index of the item told this place, in constant time.
    size_t IndexOfPlace(uint32_t place) const { return placeOf(m_end) - 1 - place; }
    // Every item is told its place again (after they were reordered in place).
    void Replace() {
        for (size_t p = m_begin; p < m_end; ++p) Place::Set(slot(p), placeOf(p));
    }

private:
    T& slot(size_t p) { return m_chunks[p >> kShift][p & (kChunk - 1)]; }
    uint32_t placeOf(size_t p) const { return static_cast<uint32_t>(p) + m_base; }

    std::vector<std::unique_ptr<T[]>> m_chunks;
    size_t m_begin = 0, m_end = 0;  // places in the chunks: oldest, one past the newest
    uint32_t m_base = 0;            // what a slot's place is counted from
};
