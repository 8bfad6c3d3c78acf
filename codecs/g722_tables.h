#pragma once
// Quantiser, scale-factor and filter tables of the 64 kbit/s wideband sub-band ADPCM decoder.
#include <cstdint>

namespace talvo::g722tab {

extern const std::int16_t kQm2[4];    // upper band inverse quantiser, by 2-bit code
extern const std::int16_t kQm4[16];   // lower band 4-bit inverse quantiser (adaptation path)
extern const std::int16_t kQm5[32];   // lower band 5-bit inverse quantiser (56 kbit/s)
extern const std::int16_t kQm6[64];   // lower band 6-bit inverse quantiser (64 kbit/s)
extern const std::int16_t kIlb[32];   // antilog table of the scale factor
extern const std::int16_t kWl[8];     // lower band log scale-factor multipliers
extern const std::int16_t kRl42[16];  // 4-bit code -> index into kWl
extern const std::int16_t kWh[3];     // upper band log scale-factor multipliers
extern const std::int16_t kRh2[4];    // 2-bit code -> index into kWh
// Receive QMF coefficients h0..h23, doubled; even taps weight the difference signal, odd taps
// the sum signal.
extern const std::int16_t kQmf2[24];

}  // namespace talvo::g722tab
