// Firmware image files: a text header, one line per block, block data in files beside the
// image or inside it after the text lines.
#include <array>
#include <cstring>
#include <filesystem>

#include "flasher/flash_chip.h"
#include "flasher/flasher_link.h"

namespace talvo::flasher {
namespace {

const std::array<uint32_t, 256>& Crc32Table() {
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

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

File OpenFile(const std::string& path, const char* mode) {
    return File(std::fopen(path.c_str(), mode), &std::fclose);
}

// A block file is named by the image, which comes from outside: it must be a plain
// name in the image's own folder.
bool IsPlainFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    if (name.find("..") != std::string::npos) return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
    return true;
}

}  // namespace

int ImgFileCrc(const std::string& imgPath, uint32_t crcInit) {
    long start = 0;
    unsigned expected = 0;
    {
        File text = OpenFile(imgPath, "r");
        if (!text) return -1;
        char line[512];
        if (!std::fgets(line, sizeof line, text.get())) return -1;
        char magic[9] = {};
        unsigned version, kind, count;
        if (std::sscanf(line, "%8s %X %X %X %X", magic, &version, &kind, &count, &expected) != 5)
            return -1;
        start = std::ftell(text.get());
        if (start < 0) return -1;
    }
    File data = OpenFile(imgPath, "rb");
    if (!data || std::fseek(data.get(), start, SEEK_SET) != 0) return -1;
    const auto& table = Crc32Table();
    uint32_t crc = crcInit;
    unsigned char buffer[512];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, data.get())) > 0)
        for (size_t i = 0; i < n; ++i) crc = table[(crc ^ buffer[i]) & 0xFF] ^ (crc >> 8);
    if (std::ferror(data.get())) return -1;
    return crc == expected ? 0 : -1;
}

bool CFlasherLink::ParseImage(const std::string& imgPath) {
    if (!image_) return ReportError("Firmware IMG file not open"), false;
    char line[120];
    if (!std::fgets(line, sizeof line, image_.get()))
        return ReportError("Firmware IMG file corrupt"), false;

    imageEquipmentCode_ = imageEquipmentMask_ = 0;
    char magic[9] = {};
    unsigned version = 0, kind = 0, count = 0, checksum = 0, code = 0, mask = 0;
    const int fields = std::sscanf(line, "%8s %X %X %X %X %X %X", magic, &version, &kind, &count,
                                   &checksum, &code, &mask);
    imageHasEquipment_ = fields == 7;
    if (fields < 5) return ReportError("Firmware IMG file corrupt (line #0)"), false;
    if (std::memcmp(magic, "TALVOLOG", 8) != 0 || version < 0x100)
        return ReportError("Incorrect Version Firmware IMG file"), false;
    if (m25p32_) kind ^= 1;
    if ((kind & 1) != (dataFlash_ ? 1u : 0u))
        return ReportError("incompatible device for image"), false;
    if (count == 0 || count > 10) return ReportError("Blk files limit"), false;
    if (checksum != 0 && ImgFileCrc(imgPath, settings_.imageCrcInit) != 0)
        return ReportError("BAD control summ IMG file"), false;
    if (imageHasEquipment_) {
        imageEquipmentCode_ = code;
        imageEquipmentMask_ = mask;
    }

    const std::filesystem::path img(imgPath);
    const std::filesystem::path folder = img.parent_path();
    const std::string imgName = img.filename().string();
    const FlashChipInfo* chip = FindFlashChip(static_cast<uint16_t>(deviceId_));
    const int64_t unitSize = EraseUnitSize();
    blocks_.clear();
    blocks_.resize(count);
    totalLength_ = totalEraseUnits_ = 0;

    for (unsigned i = 0; i < count; ++i) {
        Block& block = blocks_[i];
        const int lineNo = static_cast<int>(i) + 1;
        unsigned address = 0, maxLength = 0, offset = 0, reserved = 0;
        char name[81] = {};
        if (!std::fgets(line, sizeof line, image_.get()) ||
            std::sscanf(line, "%X %X %X %X %80s", &address, &maxLength, &offset, &reserved, name) !=
                5)
            return ReportErrorF("Firmware IMG file corrupt (line #%d)", lineNo), false;
        if (m25p32_) address &= ~0xFFFFu;
        block.flashAddress = address;
        block.maxLength = maxLength;
        block.fileOffset = offset;
        block.reserved = reserved;
        std::string fileName(name, strnlen(name, 79));
        if (!fileName.empty() && fileName[0] == '*') fileName = imgName + fileName.substr(1);
        block.fileName = fileName;
        if (!IsPlainFileName(fileName))
            return ReportErrorF("Incorrect block file name (line #%d)", lineNo), false;
        block.fullPath = (folder / fileName).string();
        block.file = OpenFile(block.fullPath, "rb");
        if (!block.file) return ReportErrorF("Can't open file %s", fileName.c_str()), false;
        int64_t size = -1;
        if (::fseeko(block.file.get(), 0, SEEK_END) == 0) size = ::ftello(block.file.get());
        if (size < 0 || block.fileOffset > size || size - block.fileOffset == 0)
            return ReportErrorF("Incorrect offset params (line #%d)", lineNo), false;
        block.length = std::min<int64_t>(block.maxLength, size - block.fileOffset);
        if (block.length == 0)
            return ReportErrorF("Incorrect offset params (line #%d)", lineNo), false;
        if (chip && block.flashAddress + block.length > chip->capacity)
            return ReportErrorF("Firmware image too large for the flash chip (line #%d)", lineNo),
                   false;
        totalLength_ += block.length;
        totalEraseUnits_ += (block.length + unitSize - 1) / unitSize;
    }
    return true;
}

}  // namespace talvo::flasher
