/*
 * Keeps two byte areas with their validity bits and a unit name, and converts them to and from the
 * TVF file layout. Reset sizes the buffers and must have succeeded before SetField, GetField or
 * WriteTvf can do anything but fail; ReadTvf calls it itself. SetField marks the bytes it stores
 * as valid, while GetField also wants the area to have been loaded by ReadTvf, so a field stored
 * in a freshly reset image cannot be read back.
 */
#include "config/config_image.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/byte_order.h"

namespace talvo::config {

namespace {

constexpr uint8_t kTvfVersion = 16;
constexpr std::size_t kCodePageOffset = 6;  // first reserved word of the header
constexpr std::size_t kSectionTable = 36;

struct Section {
    uint16_t offset;
    uint16_t length;
};
// In file order: small bits, small bytes, large bits, large bytes. They follow the header without
// gaps: 212 + 12 = 224, 224 + 96 = 320, 320 + 2048 = 2368, and 2368 + 16384 = 18752, the size of
// the whole file.
constexpr Section kSections[4] = {{212, 12}, {224, 96}, {320, 2048}, {2368, 16384}};

// Lowest bit first: index 10 is bit 2 of byte 1.
bool Valid(const std::vector<uint8_t>& bits, std::size_t index) {
    return (bits[index / 8] >> (index % 8)) & 1;
}

}  // namespace

int CConfigImage::Reset() {
    try {
        smallBits_.assign(kSmallSize / 8, 0);
        small_.assign(kSmallSize, 0);
        largeBits_.assign(kLargeSize / 8, 0);
        large_.assign(kLargeSize, 0);
    } catch (const std::bad_alloc&) {
        // Allocated() looks only at small_, so emptying it makes a partial allocation count as
        // none.
        small_.clear();
        return -1;
    }
    unitName_.fill(0);
    smallLoaded_ = largeLoaded_ = false;
    return 0;
}

CConfigImage::Place CConfigImage::Locate(int n) {
    if (n >= 100 && n <= 195) return {Area::Small, static_cast<std::size_t>(n - 100)};
    // Shifted before the range test: 10000 becomes 8192 and lands at index 7192, and 19191 is the
    // highest number that still fits.
    if (n >= 10000) n -= 1808;
    if (n >= 1000 && n <= 17383) return {Area::Large, static_cast<std::size_t>(n - 1000)};
    if (n == kNameField) return {Area::Name, 0};
    return {};
}

int CConfigImage::SetField(int fieldNumber, int length, const void* source) {
    if (!source || length <= 0 || !Allocated()) return -1;
    const Place place = Locate(fieldNumber);
    const auto* src = static_cast<const uint8_t*>(source);
    if (place.area == Area::Name) {
        // Never read past a shorter source: the rest of the name stays zero.
        unitName_.fill(0);
        // A source of 20 bytes or more fills the whole array, so a terminating zero is not
        // guaranteed.
        std::memcpy(unitName_.data(), src, std::min<std::size_t>(length, kNameSize));
        return 0;
    }
    if (place.area == Area::None) return -1;
    const bool small = place.area == Area::Small;
    std::vector<uint8_t>& area = small ? small_ : large_;
    std::vector<uint8_t>& bits = small ? smallBits_ : largeBits_;
    // A field may end exactly at the end of its area: number 195 fits with length 1 and is refused
    // with length 2, before any byte is copied.
    if (place.index + static_cast<std::size_t>(length) > area.size()) return -1;
    std::memcpy(area.data() + place.index, src, length);
    for (std::size_t i = place.index; i < place.index + static_cast<std::size_t>(length); ++i)
        bits[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
    return 0;
}

int CConfigImage::GetField(int fieldNumber, int length, void* destination) const {
    if (!destination || length <= 0 || !Allocated()) return -1;
    const Place place = Locate(fieldNumber);
    // The name has no loaded flag or valid bits and is not served here; UnitName() returns it.
    if (place.area != Area::Small && place.area != Area::Large) return -1;
    const bool small = place.area == Area::Small;
    if (!(small ? smallLoaded_ : largeLoaded_)) return -1;
    const std::vector<uint8_t>& area = small ? small_ : large_;
    if (place.index + static_cast<std::size_t>(length) > area.size()) return -1;
    if (!Valid(small ? smallBits_ : largeBits_, place.index)) return -1;
    std::memcpy(destination, area.data() + place.index, length);
    return 0;
}

int CConfigImage::WriteTvf(std::string* out, const TvfCounts& counts) const {
    if (!Allocated()) return -1;
    uint8_t header[kHeaderSize] = {};
    std::memcpy(header, "TVF", 3);
    header[3] = kTvfVersion;
    putLe16(header + 4, kHeaderSize);
    putLe16(header + kCodePageOffset, counts.codePage);
    header[12] = static_cast<uint8_t>(counts.channels);
    header[13] = static_cast<uint8_t>(counts.hifi);
    header[14] = static_cast<uint8_t>(counts.out);
    std::memcpy(header + 16, unitName_.data(), kNameSize);
    // Each entry takes four bytes, offset then length, so section 1 has its offset at 40 and its
    // length at 42.
    for (int i = 0; i < 4; ++i) {
        putLe16(header + kSectionTable + 4 * i, kSections[i].offset);
        putLe16(header + kSectionTable + 4 * i + 2, kSections[i].length);
    }
    out->assign(reinterpret_cast<const char*>(header), kHeaderSize);
    // The order has to match kSections, because the offsets in the header are not computed from
    // these buffers.
    for (const std::vector<uint8_t>* part : {&smallBits_, &small_, &largeBits_, &large_})
        out->append(reinterpret_cast<const char*>(part->data()), part->size());
    return 0;
}

TvfResult CConfigImage::ReadTvf(std::istream& in) {
    if (Reset() != 0) return TvfResult::Unusable;
    std::vector<uint8_t> header(kHeaderSize);
    in.read(reinterpret_cast<char*>(header.data()), kHeaderSize);
    if (static_cast<std::size_t>(in.gcount()) < kHeaderSize) return TvfResult::Unusable;
    // Kept before the checks, so Header() and TextCodePage() also answer for a file whose header
    // is refused.
    header_ = header;
    if (std::memcmp(header.data(), "TVF", 3) != 0 || header[3] < kTvfVersion ||
        getLe16(header.data() + 4) < kHeaderSize)
        return TvfResult::BadHeader;
    std::vector<uint8_t>* targets[4] = {&smallBits_, &small_, &largeBits_, &large_};
    for (int i = 0; i < 4; ++i) {
        const uint16_t offset = getLe16(header.data() + kSectionTable + 4 * i);
        // Limited by the buffer: a longer section is cut, and a shorter one leaves the zeros from
        // Reset behind it.
        const std::size_t want = std::min<std::size_t>(
            getLe16(header.data() + kSectionTable + 4 * i + 2), targets[i]->size());
        // seekg fails on a stream in a failed state, so old flags are cleared first.
        in.clear();
        in.seekg(offset);
        in.read(reinterpret_cast<char*>(targets[i]->data()), static_cast<std::streamsize>(want));
        if (static_cast<std::size_t>(in.gcount()) < want) {
            Reset();  // a failed load leaves the image empty
            return TvfResult::SectionRead;
        }
        // The small bits came in at index 0 and the bytes at index 1, so the small area is
        // complete now.
        if (i == 1) smallLoaded_ = true;
    }
    largeLoaded_ = true;
    return TvfResult::Ok;
}

uint16_t CConfigImage::TextCodePage() const {
    return header_.size() >= kCodePageOffset + 2 ? getLe16(header_.data() + kCodePageOffset) : 0;
}

}  // namespace talvo::config
