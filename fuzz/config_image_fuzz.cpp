// A unit's configuration file (*.tvf) read into the configuration image, then written again.
#include <sstream>
#include <string>

#include "config/config_image.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    talvo::config::CConfigImage image;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    const auto result = image.ReadTvf(in);
    if (result != talvo::config::TvfResult::Ok) return 0;
    uint8_t field[64];
    // The values are dropped; each read is told the size of field and has to stay within its 64
    // bytes.
    for (int number : {0, 1, 95, 96, 210, 1000, 16479})
        (void)image.GetField(number, sizeof field, field);
    std::string written;
    // An image that was read successfully must also be writable, and its output has one fixed size
    // whatever the input's length.
    TALVO_FUZZ_CHECK(image.WriteTvf(&written, {}) == 0);
    TALVO_FUZZ_CHECK(written.size() == talvo::config::CConfigImage::kTvfSize);
    return 0;
}
