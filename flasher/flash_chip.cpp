/*
 * Looks up maker names and chip data by id in constant tables, so the pointers handed out stay
 * valid for the whole run and must not be freed.
 */
#include "flasher/flash_chip.h"

#include <array>

namespace talvo::flasher {
namespace {

// The entry that is not accepted has sizes of 0, so test accepted before dividing by them.
constexpr std::array<FlashChipInfo, 6> kChips{{
    {0x0016, "M25P32", true, 256, 65536, 4 * 1024 * 1024},
    {0x0026, "AT45DB161D", true, 528, 135168, 4096 * 528},
    {0x0027, "AT45DB321D", true, 528, 67584, 8192 * 528},
    {0x004F, "AM29LV040", false, 0, 0, 512 * 1024},
    {0x2249, "AM29LV160DB", true, 128, 65536, 2 * 1024 * 1024},
    {0x22C4, "AM29LV160DT", true, 128, 65536, 2 * 1024 * 1024},
}};

}  // namespace

const char* ManufacturerName(uint8_t manufacturerId) {
    switch (manufacturerId) {
        case 0x01:
            return "AMD";
        case 0x04:
            return "FUJITSU";
        case 0x1F:
            return "ATMEL";
        case 0x20:
            return "NUMONYX";
        default:
            return nullptr;
    }
}

const FlashChipInfo* FindFlashChip(uint16_t deviceId) {
    for (const auto& chip : kChips)
        if (chip.deviceId == deviceId) return &chip;
    return nullptr;
}

}  // namespace talvo::flasher

const char* FlashChipName(uint32_t deviceId) {
    // Tested before the cast, which would keep only the low 16 bits and take 0x10016 for the
    // M25P32.
    if (deviceId > 0xFFFF) return "unknown";
    const auto* chip = talvo::flasher::FindFlashChip(static_cast<uint16_t>(deviceId));
    return chip ? chip->name : "unknown";
}
