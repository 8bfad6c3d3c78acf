// MP3 recordings and live MP3 payloads: coded bytes fed to the decoder in pieces whose sizes the
// input chooses, with a restart or a flush now and then.
#include <vector>

#include "codecs/mp3_decoder.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    talvo::fuzz::Input in{data, size};
    const uint8_t window = in.TakeByte();
    auto state = talvo::Mp3Create();
    if (!talvo::Mp3Init(state.get(), window & 1 ? talvo::kMp3LivePayload : 576)) return 0;
    std::vector<int16_t> out(4 * 1152);
    int status = 0;
    while (in.size) {
        const uint8_t pick = in.TakeByte();
        const size_t piece = std::min<size_t>(in.size, 1 + pick % 64 * 9);
        const int64_t samples = talvo::Mp3DecodeFrame(state.get(), in.data, int64_t(piece),
                                                      out.data(), int64_t(out.size()), &status);
        TALVO_FUZZ_CHECK(samples >= 0 && samples <= int64_t(out.size()));
        if (pick == 0xFF) talvo::Mp3Restart(state.get());
        in.data += piece;
        in.size -= piece;
    }
    const int64_t tail = talvo::Mp3Flush(state.get(), out.data(), int64_t(out.size()), &status);
    TALVO_FUZZ_CHECK(tail >= 0 && tail <= int64_t(out.size()));
    talvo::Mp3Finish(state.get());
    return 0;
}
