#pragma once

// The in-memory mirror of a unit's configuration block (its "CMOS"): a small and a large area,
// each with one valid bit per byte, the unit name, and the *.tvf file that holds them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace talvo::config {

// Where a field lies: number, length, and the 1-based channel of a per-channel copy.
struct FieldAddress {
    int field = 0;
    int length = 0;
    int channel = 1;
    // Copies of one field lie one after another. Computed wide: a record from outside may
    // name numbers whose sum no int holds (the caller refuses what passes 65535).
    int64_t Effective() const {
        return channel >= 1 ? field + (int64_t{channel} - 1) * length : int64_t{field};
    }
};

struct TvfCounts {
    int channels = 0;
    int hifi = 0;
    int out = 0;
    // The code page its texts are written in (1252, 1251), in the header's reserved word at
    // offset 6; 0: not said (older files).
    uint16_t codePage = 0;
};

enum class TvfResult {
    Ok,
    Unusable,     // buffers missing, or fewer than 212 bytes (no message)
    BadHeader,    // "Incorrect File Header"
    SectionRead,  // "TVF File Read"
};

class CConfigImage {
public:
    static constexpr std::size_t kSmallSize = 96;
    static constexpr std::size_t kLargeSize = 16384;
    static constexpr std::size_t kNameSize = 20;
    static constexpr std::size_t kHeaderSize = 212;
    static constexpr std::size_t kTvfSize = 18752;
    static constexpr int kNameField = 210;

    virtual ~CConfigImage() = default;

    // Allocates the buffers or zeroes them, clears the loaded flags. 0, or -1 without memory.
    int Reset();
    // 0, or -1 when the field has no place, does not fit, or there is nothing to store.
    int SetField(int fieldNumber, int length, const void* source);
    // 0 only for a field loaded from a file whose first byte is valid; -1 otherwise.
    int GetField(int fieldNumber, int length, void* destination) const;

    // The file image. -1 when Reset never ran.
    int WriteTvf(std::string* out, const TvfCounts& counts) const;
    TvfResult ReadTvf(std::istream& in);

    bool SmallLoaded() const { return smallLoaded_; }
    bool LargeLoaded() const { return largeLoaded_; }
    const std::array<uint8_t, kNameSize>& UnitName() const { return unitName_; }
    const std::vector<uint8_t>& Header() const { return header_; }
    // The code page the last file read says its texts are in; 0 when it does not say.
    uint16_t TextCodePage() const;

private:
    enum class Area { None, Small, Large, Name };
    struct Place {
        Area area = Area::None;
        std::size_t index = 0;
    };
    static Place Locate(int fieldNumber);
    bool Allocated() const { return !small_.empty(); }

    bool smallLoaded_ = false;
    std::vector<uint8_t> smallBits_;
    std::vector<uint8_t> small_;
    bool largeLoaded_ = false;
    std::vector<uint8_t> largeBits_;
    std::vector<uint8_t> large_;
    std::vector<uint8_t> header_;
    std::array<uint8_t, kNameSize> unitName_{};
};

}  // namespace talvo::config
