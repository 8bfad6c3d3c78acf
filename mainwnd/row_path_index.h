#pragma once

// Rows of a grid by their recording's path, for a load pass that must find the row a record
// already has. Open addressing over the paths' hashes; no path is copied: a hit is confirmed
// against the row's own location. A path met twice keeps the row it met first.

#include <cstdint>
#include <string_view>
#include <vector>

struct CallLogRow;

class RowPathIndex {
public:
    static uint64_t Hash(std::string_view path);

    void Clear();
    bool Empty() const { return m_count == 0; }
    // Indexes the rows in their order (rows without a file are left out); the paths are hashed
    // on every core.
    void Build(const std::vector<CallLogRow*>& rows);
    // The row for a path, with Hash(path) given.
    CallLogRow* Find(std::string_view path, uint64_t hash) const;
    // Forgets the row where it is the one indexed for its path.
    void Erase(const CallLogRow* row);

private:
    struct Slot {
        uint64_t hash = 0;
        CallLogRow* row = nullptr;  // null in a used slot: a row forgotten
        bool used = false;
    };
    size_t home(uint64_t hash) const { return static_cast<size_t>(hash) & (m_slots.size() - 1); }

    std::vector<Slot> m_slots;
    size_t m_count = 0;
};
