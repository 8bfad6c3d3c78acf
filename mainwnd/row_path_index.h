#pragma once

// Rows of a grid by their recording's path, for a load pass that must find the row a record
// already has. Open addressing over the paths' hashes, eight bytes a slot; no path is copied: a
// hit is confirmed against the row's own location. A path met twice keeps the row it met first.
// Memory is kept between passes: a large grid's index is made again on every refresh.

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

struct CallLogRow;

class RowPathIndex {
public:
    static uint64_t Hash(std::string_view path);

    void Clear();
    bool Empty() const { return m_count == 0; }
    // Indexes rows 0 .. count - 1 as rowAt gives them (rows without a file are left out), on
    // every core; rowAt is called from several threads at once.
    void Build(size_t count, const std::function<CallLogRow*(size_t)>& rowAt);
    // The row for a path, with Hash(path) given. Safe on several threads at once while nothing
    // is built or erased.
    CallLogRow* Find(std::string_view path, uint64_t hash) const;
    // Forgets the row where it is the one indexed for its path.
    void Erase(const CallLogRow* row);
    // Grows with every row forgotten: rows found before may since have gone.
    uint64_t Erasures() const { return m_erasures; }

private:
    // A slot: the row's place in m_rows plus one in the low half (0: free, kGone: a row
    // forgotten), the top half of the path's hash in the high half.
    static constexpr uint32_t kGone = UINT32_MAX;
    size_t home(uint64_t hash) const { return static_cast<size_t>(hash) & (m_size - 1); }
    static uint32_t tag(uint64_t hash) { return static_cast<uint32_t>(hash >> 32); }
    bool insert(size_t i, std::string_view path, uint64_t hash);

    // Not vectors: new memory is first written on every core, not cleared by one thread (a
    // large grid's index is hundreds of thousands of entries).
    std::unique_ptr<uint64_t[]> m_slots;
    size_t m_size = 0, m_capacity = 0;
    std::unique_ptr<CallLogRow*[]> m_rows;
    size_t m_rowCapacity = 0;
    size_t m_count = 0;
    uint64_t m_erasures = 0;
};
