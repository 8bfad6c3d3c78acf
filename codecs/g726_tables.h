#pragma once
// 32 kbit/s (4-bit code) tables of the narrowband ADPCM decoder, indexed by the whole 4-bit code
// (sign in bit 3).
#include <cstdint>

namespace talvo::g726tab {

extern const std::int16_t kDqln[16];  // inverse quantiser: log2 of the difference magnitude
extern const std::int16_t kW[16];     // scale-factor multiplier W(I)
extern const std::int16_t kF[16];     // speed-control value F(I), scaled by 512

}  // namespace talvo::g726tab
