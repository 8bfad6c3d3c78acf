/*
 * Entries i and 15 - i are equal in each table, so the decoder takes the sign from bit 3 of the
 * code; -2048 makes the difference zero.
 */
#include "codecs/g726_tables.h"

namespace talvo::g726tab {

const std::int16_t kDqln[16] = {-2048, 4,   135, 213, 273, 323, 373, 425,
                                425,   373, 323, 273, 213, 135, 4,   -2048};
const std::int16_t kW[16] = {-12,  18,  41,  64,  112, 198, 355, 1122,
                             1122, 355, 198, 112, 64,  41,  18,  -12};
const std::int16_t kF[16] = {0,     0,     0,     0x200, 0x200, 0x200, 0x600, 0xE00,
                             0xE00, 0x600, 0x200, 0x200, 0x200, 0,     0,     0};

}  // namespace talvo::g726tab
