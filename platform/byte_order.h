#pragma once

// Little-endian fields of the units' frames and files, read and written byte by byte so that
// nothing depends on the host's order or alignment.

#include <cstdint>

namespace talvo {

inline uint16_t getLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t getLe32(const uint8_t* p) {
    return getLe16(p) | (static_cast<uint32_t>(getLe16(p + 2)) << 16);
}
inline void putLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void putLe32(uint8_t* p, uint32_t v) {
    putLe16(p, static_cast<uint16_t>(v));
    putLe16(p + 2, static_cast<uint16_t>(v >> 16));
}

}  // namespace talvo
