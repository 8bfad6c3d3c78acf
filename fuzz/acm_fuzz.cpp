// Coded WAVE data (IMA and Microsoft ADPCM, GSM 6.10, G.711, PCM, float) converted to PCM under
// a format taken from the input: 18 bytes of the "fmt " chunk, its extra bytes, then the data.
#include <algorithm>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "platform/acm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace talvo::acm;
    if (size < WaveFormat::kBytes) return 0;
    talvo::fuzz::Input in{data + WaveFormat::kBytes, size - WaveFormat::kBytes};
    Format source;
    source.fmt = WaveFormat::load(data);
    const size_t extra = std::min<size_t>(source.fmt.cbSize, in.size);
    source.extra.assign(in.data, in.data + extra);
    in.data += extra;
    in.size -= extra;
    const DriverId driver = FindDriver(source.fmt.wFormatTag);
    Format pcm;
    if (!driver || !SuggestFormat(source, pcm)) return 0;
    (void)FormatDetails(source.fmt);
    auto stream = OpenStream(driver, source, pcm);
    if (!stream) return 0;
    while (in.size) {
        const int64_t piece = std::min<int64_t>(int64_t(in.size), 4096);
        const int64_t capacity = stream->OutputSize(piece);
        TALVO_FUZZ_CHECK(capacity >= 0 && capacity <= (int64_t(1) << 24));
        std::vector<uint8_t> out(size_t(capacity) + 1);
        int64_t used = 0, produced = 0;
        if (!stream->Convert(in.data, piece, out.data(), capacity, used, produced)) break;
        TALVO_FUZZ_CHECK(used >= 0 && used <= piece);
        TALVO_FUZZ_CHECK(produced >= 0 && produced <= capacity);
        if (used == 0) break;  // less than one block left
        in.data += used;
        in.size -= size_t(used);
    }
    return 0;
}
