// A firmware image description (*.img) naming its block files, read against a known chip. The
// image's folder holds a few block files, a sub-folder and a link, so that names reach them.
#include <stdio.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "flasher/firmware_image.h"
#include "fuzz/fuzz_input.h"

namespace {

std::string ImageFolder() {
    static const std::string dir = [] {
        const std::string d = talvo::fuzz::ScratchDir() + "/image";
        std::filesystem::create_directories(d + "/sub");
        std::ofstream(d + "/a.bin", std::ios::binary) << std::string(300, 'a');
        std::ofstream(d + "/B.BIN", std::ios::binary) << std::string(70000, 'b');
        std::ofstream(d + "/empty.bin", std::ios::binary);
        (void)::symlink("/etc/hostname", (d + "/link.bin").c_str());
        return d;
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    talvo::fuzz::Input in{data, size};
    const uint8_t pick = in.TakeByte();
    const std::string folder = ImageFolder();
    std::FILE* text = ::fmemopen(const_cast<uint8_t*>(in.data), in.size, "rb");
    if (!text) return 0;
    talvo::flasher::ImageTarget target;
    target.dataFlash = pick & 1;
    target.m25p32 = pick & 2;
    target.chip = (pick & 4) ? talvo::flasher::FindFlashChip(0x2249) : nullptr;
    const auto result = talvo::flasher::ParseFirmwareImage(text, folder + "/fw.img", target);
    std::fclose(text);
    if (!result.ok()) return 0;
    for (const auto& block : result.image.blocks) {
        // Every block is a regular file of the image's own folder, read within its bounds.
        TALVO_FUZZ_CHECK(block.file != nullptr);
        TALVO_FUZZ_CHECK(std::filesystem::path(block.fullPath).parent_path() == folder);
        TALVO_FUZZ_CHECK(std::filesystem::is_regular_file(block.fullPath));
        TALVO_FUZZ_CHECK(block.length >= 0 && block.length <= block.maxLength);
        TALVO_FUZZ_CHECK(block.fileOffset >= 0);
    }
    return 0;
}
