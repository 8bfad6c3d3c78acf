#pragma once

// Firmware image files: a text header, one line per block, block data in files beside the image
// or inside it after the text lines. Standard library only.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "flasher/flash_chip.h"

namespace talvo::flasher {

using FileHandle = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// CRC-32 of an image file after its first line: 0 when it equals the header's checksum
// field, -1 on a mismatch or when the file cannot be read as expected.
int ImgFileCrc(const std::string& imgPath, uint32_t crcInit);

// The identified chip as an image must fit it.
struct ImageTarget {
    bool dataFlash = false;  // the image's kind bit 0 must be set
    bool m25p32 = false;     // reads the kind bit inverted; block addresses fall to 64 KiB
    const FlashChipInfo* chip = nullptr;  // bounds every block when known
    int64_t eraseUnitSize = 65536;
    uint32_t crcInit = 0;  // start value of the image checksum
};

struct FirmwareBlock {
    int64_t flashAddress = 0;
    int64_t maxLength = 0;
    int64_t length =
        0;  // bytes to write: the block file's bytes after its offset, at most maxLength
    int64_t fileOffset = 0;
    uint32_t reserved = 0;
    std::string fullPath;
    std::string fileName;
    FileHandle file{nullptr, &std::fclose};
};

struct FirmwareImage {
    bool hasEquipment = false;  // the header names an equipment code and mask
    uint32_t equipmentCode = 0;
    uint32_t equipmentMask = 0;
    std::vector<FirmwareBlock> blocks;  // each with its file open for reading
    int64_t totalLength = 0;
    int64_t totalEraseUnits = 0;
};

struct FirmwareImageResult {
    FirmwareImage image;
    std::string error;  // the text shown to the user; empty when the image is usable
    bool ok() const { return error.empty(); }
};

// Reads the image whose text is open in `text` (at its start), checks it against the chip and
// opens every block file. Block files are plain names in the image's own folder.
FirmwareImageResult ParseFirmwareImage(std::FILE* text, const std::string& imgPath,
                                       const ImageTarget& target);

}  // namespace talvo::flasher
