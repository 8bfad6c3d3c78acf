/*
 * Turns a firmware image's header and block lines into a list of opened, measured blocks, or an
 * error text for the user. ParseFirmwareImage checks the header first, then has ParseBlockLine
 * resolve, open and bound each block, and last compares the blocks with each other. The checksum
 * pass opens the image again by its path, so the caller's text handle keeps its place; handle and
 * path must therefore name the same file.
 */
#include "flasher/firmware_image.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>

namespace talvo::flasher {
namespace {

const std::array<uint32_t, 256>& Crc32Table() {
    // Built on the first call and then shared; each entry runs one byte value through eight steps
    // of the reflected CRC-32 polynomial.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

FileHandle OpenFile(const std::string& path, const char* mode) {
    return FileHandle(std::fopen(path.c_str(), mode), &std::fclose);
}

// A block file is named by the image, which comes from outside: it must be a plain
// name in the image's own folder.
bool IsPlainFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    if (name.find("..") != std::string::npos) return false;
    // Read as unsigned, so bytes above 0x7F pass instead of turning negative and failing the test
    // for control characters.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
    return true;
}

}  // namespace

int ImgFileCrc(const std::string& imgPath, uint32_t crcInit) {
    long start = 0;
    unsigned expected = 0;
    {
        FileHandle text = OpenFile(imgPath, "r");
        if (!text) return -1;
        char line[512];
        if (!std::fgets(line, sizeof line, text.get())) return -1;
        char magic[9] = {};
        unsigned version, kind, count;
        if (std::sscanf(line, "%8s %X %X %X %X", magic, &version, &kind, &count, &expected) != 5)
            return -1;
        // The sum starts behind the header line, because that line holds the expected value
        // itself.
        start = std::ftell(text.get());
        if (start < 0) return -1;
    }
    FileHandle data = OpenFile(imgPath, "rb");
    if (!data || std::fseek(data.get(), start, SEEK_SET) != 0) return -1;
    const auto& table = Crc32Table();
    uint32_t crc = crcInit;
    unsigned char buffer[512];
    size_t n;
    // The register is compared as it stands, without the final inversion of the usual CRC-32; an
    // image with nothing after its header yields crcInit.
    while ((n = std::fread(buffer, 1, sizeof buffer, data.get())) > 0)
        for (size_t i = 0; i < n; ++i) crc = table[(crc ^ buffer[i]) & 0xFF] ^ (crc >> 8);
    if (std::ferror(data.get())) return -1;
    return crc == expected ? 0 : -1;
}

namespace {

std::string LineError(const char* what, unsigned lineNo) {
    return std::string(what) + " (line #" + std::to_string(lineNo) + ")";
}

// One block line: its fields, its file opened and measured. Empty on success, else the error.
std::string ParseBlockLine(const char* line, unsigned lineNo, const std::filesystem::path& img,
                           const ImageTarget& target, FirmwareBlock& block) {
    unsigned address = 0, maxLength = 0, offset = 0, reserved = 0;
    char name[81] = {};
    if (std::sscanf(line, "%X %X %X %X %80s", &address, &maxLength, &offset, &reserved, name) != 5)
        return LineError("Firmware IMG file corrupt", lineNo);
    // Rounds down to a 64 KiB boundary: 0x12345 becomes 0x10000.
    if (target.m25p32) address &= ~0xFFFFu;
    block.flashAddress = address;
    block.maxLength = maxLength;
    block.fileOffset = offset;
    block.reserved = reserved;
    std::string fileName(name, strnlen(name, 79));
    // A leading star stands for the image's own name: for unit.img, * is the image itself and
    // *.bin is unit.img.bin. The name check comes afterwards, so it covers the expanded name.
    if (!fileName.empty() && fileName[0] == '*')
        fileName = img.filename().string() + fileName.substr(1);
    block.fileName = fileName;
    if (!IsPlainFileName(fileName)) return LineError("Incorrect block file name", lineNo);
    block.fullPath = (img.parent_path() / fileName).string();
    // Only a regular file has a size to measure: a folder would "seek" to a huge end and pass
    // the offset check, and a pipe would block the open. Checked again on the open file.
    struct stat info {};
    if (::stat(block.fullPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return "Can't open file " + fileName;
    block.file = OpenFile(block.fullPath, "rb");
    if (!block.file || ::fstat(::fileno(block.file.get()), &info) != 0 || !S_ISREG(info.st_mode))
        return "Can't open file " + fileName;
    int64_t size = -1;
    if (::fseeko(block.file.get(), 0, SEEK_END) == 0) size = ::ftello(block.file.get());
    if (size < 0 || block.fileOffset > size || size - block.fileOffset == 0)
        return LineError("Incorrect offset params", lineNo);
    // With maxLength 0x20000, a file of 100000 bytes and offset 0x100 this gives 99744. Measuring
    // leaves the file at its end, so a reader must seek to fileOffset first.
    block.length = std::min<int64_t>(block.maxLength, size - block.fileOffset);
    if (block.length == 0) return LineError("Incorrect offset params", lineNo);
    // The sum is 64-bit, so an address near 0xFFFFFFFF cannot wrap round and slip under the
    // capacity.
    if (target.chip && block.flashAddress + block.length > target.chip->capacity)
        return LineError("Firmware image too large for the flash chip", lineNo);
    return {};
}

}  // namespace

FirmwareImageResult ParseFirmwareImage(std::FILE* text, const std::string& imgPath,
                                       const ImageTarget& target) {
    FirmwareImageResult result;
    FirmwareImage& image = result.image;
    // The result can only be moved, since its blocks own their files; those opened before the
    // error go with it and close when it is destroyed.
    auto fail = [&result](std::string error) {
        result.error = std::move(error);
        return std::move(result);
    };
    if (!text) return fail("Firmware IMG file not open");
    char line[120];
    if (!std::fgets(line, sizeof line, text)) return fail("Firmware IMG file corrupt");

    char magic[9] = {};
    unsigned version = 0, kind = 0, count = 0, checksum = 0, code = 0, mask = 0;
    const int fields = std::sscanf(line, "%8s %X %X %X %X %X %X", magic, &version, &kind, &count,
                                   &checksum, &code, &mask);
    image.hasEquipment = fields == 7;
    if (fields < 5) return fail(LineError("Firmware IMG file corrupt", 1));
    if (std::memcmp(magic, "TALVOLOG", 8) != 0 || version < 0x100)
        return fail("Incorrect Version Firmware IMG file");
    // Only bit 0 counts in the comparison: for this chip kind 1 becomes 0 and fits a target
    // without dataFlash.
    if (target.m25p32) kind ^= 1;
    if ((kind & 1) != (target.dataFlash ? 1u : 0u)) return fail("incompatible device for image");
    // Must come before the resize below, or the header could ask for a huge array.
    if (count == 0 || count > 10) return fail("Blk files limit");
    // A checksum field of 0 skips the check altogether.
    if (checksum != 0 && ImgFileCrc(imgPath, target.crcInit) != 0)
        return fail("BAD control summ IMG file");
    if (image.hasEquipment) {
        image.equipmentCode = code;
        image.equipmentMask = mask;
    }

    const std::filesystem::path img(imgPath);
    image.blocks.resize(count);
    // Messages name the line of the file: the header is line 1, block i is line i + 2.
    for (unsigned i = 0; i < count; ++i) {
        FirmwareBlock& block = image.blocks[i];
        if (!std::fgets(line, sizeof line, text))
            return fail(LineError("Firmware IMG file corrupt", i + 2));
        std::string error = ParseBlockLine(line, i + 2, img, target, block);
        if (!error.empty()) return fail(std::move(error));
        image.totalLength += block.length;
        // Rounded up per block: 65537 bytes in units of 65536 count as 2. The unit size must not
        // be 0.
        image.totalEraseUnits += (block.length + target.eraseUnitSize - 1) / target.eraseUnitSize;
    }
    // Two blocks for the same bytes would be erased and written, then fail the verify with the
    // unit half-written: such an image is refused before anything is sent.
    for (unsigned i = 0; i < count; ++i)
        for (unsigned j = i + 1; j < count; ++j) {
            const FirmwareBlock& a = image.blocks[i];
            const FirmwareBlock& b = image.blocks[j];
            // Ends are exclusive, so neighbours may touch: 0 to 0x100 and 0x100 to 0x200 pass,
            // while a second block starting at 0xFF is refused.
            if (a.flashAddress < b.flashAddress + b.length &&
                b.flashAddress < a.flashAddress + a.length)
                return fail("Firmware IMG blocks overlap (line #" + std::to_string(i + 2) +
                            " and line #" + std::to_string(j + 2) + ")");
        }
    return result;
}

}  // namespace talvo::flasher
