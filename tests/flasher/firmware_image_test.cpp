// Firmware image parsing on its own, against each kind of chip.
#include "flasher/firmware_image.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace talvo::flasher;

namespace {

// Each test writes small image and block files into its own temporary directory, parses them for a
// chosen chip and compares the result or the exact error text.
class FirmwareImageTest : public ::testing::Test {
protected:
    // The stream is a temporary, so it's flushed and closed before the path is returned and the
    // file can be read at once. A subdirectory in the name must already exist, as the stream
    // creates none.
    fs::path Write(const std::string& name, const std::string& bytes) {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // The image's path goes along with the open handle because block lines name their files
    // without a directory.
    FirmwareImageResult Parse(const fs::path& img, const ImageTarget& target) {
        FileHandle text(std::fopen(img.c_str(), "r"), &std::fclose);
        return ParseFirmwareImage(text.get(), img.string(), target);
    }

    TempDir dir_;
};

// The device id must be one that FindFlashChip knows, since the result is dereferenced unchecked.
ImageTarget TargetFor(uint16_t deviceId) {
    ImageTarget t;
    t.chip = FindFlashChip(deviceId);
    t.dataFlash = t.chip->blockSize == 528;
    t.m25p32 = deviceId == 0x16;
    t.eraseUnitSize = t.chip->eraseUnitSize;
    return t;
}

TEST_F(FirmwareImageTest, ReadsBlocksForEachKindOfChip) {
    struct Case {
        uint16_t deviceId;
        const char* kind;      // the image's kind field that suits the chip
        int64_t firstAddress;  // 0x10010 as the chip reads it
    };
    const Case cases[] = {
        {0x2249, "0", 0x10010},  // parallel
        {0x0016, "1", 0x10000},  // M25P32: kind bit read inverted, addresses on 64 KiB
        {0x0027, "1", 0x10010},  // DataFlash
    };
    Write("fw.bin", std::string(3000, 'a'));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deviceId);
        // The second block lies in the image itself, after its text lines.
        std::string head = std::string("TALVOLOG 100 ") + c.kind +
                           " 2 0 5A00 FF00\n10010 FFFF 0 0 fw.bin\n20000 2BC 100 7 *\n";
        // Padding with spaces puts the 700 bytes of the second block exactly at offset 0x100, the
        // offset its line gives; its length there, 2BC, is hexadecimal for 700.
        head.resize(0x100, ' ');
        const auto result =
            Parse(Write("fw.img", head + std::string(700, 'b')), TargetFor(c.deviceId));
        ASSERT_TRUE(result.ok()) << result.error;
        const FirmwareImage& image = result.image;
        EXPECT_TRUE(image.hasEquipment);
        EXPECT_EQ(image.equipmentCode, 0x5A00u);
        EXPECT_EQ(image.equipmentMask, 0xFF00u);
        ASSERT_EQ(image.blocks.size(), 2u);
        EXPECT_EQ(image.blocks[0].flashAddress, c.firstAddress);
        // The line asks for FFFF (65535) bytes, but the length is cut to the 3000 the file holds.
        EXPECT_EQ(image.blocks[0].length, 3000);
        // An asterisk as file name stands for the image itself.
        EXPECT_EQ(image.blocks[1].fileName, "fw.img");
        EXPECT_EQ(image.blocks[1].fileOffset, 0x100);
        EXPECT_EQ(image.blocks[1].length, 700);
        EXPECT_EQ(image.blocks[1].reserved, 7u);
        for (const auto& block : image.blocks) EXPECT_TRUE(block.file);
        EXPECT_EQ(image.totalLength, 3700);
        EXPECT_EQ(image.totalEraseUnits, 2);  // one unit for each block
    }
}

TEST_F(FirmwareImageTest, RefusesBlocksItCannotUse) {
    struct Case {
        const char* blockLine;
        const char* error;
    };
    const Case cases[] = {
        {"0 FF 0 0 ../fw.bin", "Incorrect block file name (line #2)"},
        {"0 FF 0 0 sub/fw.bin", "Incorrect block file name (line #2)"},
        {"0 FF 0 0 c:fw.bin", "Incorrect block file name (line #2)"},
        {"0 0 0 0 fw.bin", "Incorrect offset params (line #2)"},    // nothing to write
        {"0 FF 10 0 fw.bin", "Incorrect offset params (line #2)"},  // offset at the end
        {"0 FF 0 0", "Firmware IMG file corrupt (line #2)"},
    };
    // Sixteen bytes, so that the hexadecimal offset 10 below falls exactly at the end of the file.
    Write("fw.bin", std::string(16, 'a'));
    fs::create_directory(dir_ / "sub");
    // This file exists, so its case can only be refused for the directory in the name, not for a
    // missing file.
    Write("sub/fw.bin", std::string(16, 'a'));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blockLine);
        const fs::path img =
            Write("fw.img", std::string("TALVOLOG 100 0 1 0\n") + c.blockLine + "\n");
        EXPECT_EQ(Parse(img, TargetFor(0x2249)).error, c.error);
    }
    EXPECT_EQ(ParseFirmwareImage(nullptr, "x.img", {}).error, "Firmware IMG file not open");
}

TEST_F(FirmwareImageTest, ChecksumMatchesTheHeader) {
    // With an all-ones start value the register ends at the complement of the common CRC-32.
    const fs::path path = Write("crc.img", "TALVOLOG 100 0 1 340BC6D9\n123456789");
    // The sum covers only what follows the header line: CRC-32 of "123456789" is CBF43926, whose
    // complement is the header's 340BC6D9. A match returns 0; another start value or a missing
    // file returns -1.
    EXPECT_EQ(ImgFileCrc(path.string(), 0xFFFFFFFFu), 0);
    EXPECT_EQ(ImgFileCrc(path.string(), 0), -1);
    EXPECT_EQ(ImgFileCrc((dir_ / "none.img").string(), 0), -1);
}

}  // namespace
