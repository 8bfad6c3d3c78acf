#pragma once

#include <cstdint>

// Flash chips a unit's flash driver can report, and what each means for the flashing sequence.
namespace talvo::flasher {

struct FlashChipInfo {
    uint16_t deviceId;
    const char* name;
    bool accepted;
    int blockSize;          // bytes per WRITE/READ frame
    int64_t eraseUnitSize;  // bytes per ERASE frame
    int64_t capacity;       // bytes the chip holds
};

// Manufacturer name for the low byte of a MANUFACTURER_ID reply; nullptr when unknown.
const char* ManufacturerName(uint8_t manufacturerId);

// Entry for a device id, or nullptr when the id is not in the table.
const FlashChipInfo* FindFlashChip(uint16_t deviceId);

// The upper bound of any write or verify address, whatever the chip.
constexpr int64_t kFlashAddressLimit = 0x840100;

}  // namespace talvo::flasher

// Name of a device id: the chip's name or "unknown".
const char* FlashChipName(uint32_t deviceId);
