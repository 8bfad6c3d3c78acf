// Runs the whole chain (every stage on) over one minute of audio on one core and prints the
// speed as a multiple of real time.
//   bench_dsp_run                               synthetic minute at 8000/1, 16000/1, 48000/2
//   bench_dsp_run RATE CHANNELS IN.raw OUT.raw  a raw 16-bit little-endian file, streamed
//                                               (for the sox comparison); prints the multiple

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/dsp_bench_common.h"

using namespace dspbench;

namespace {

double TimesRealTime(int rate, int channels, const std::vector<int16_t>& in,
                     std::vector<int16_t>& out) {
    Runner r(rate, channels);
    out.resize(in.size());
    const int64_t frames = static_cast<int64_t>(in.size()) / channels;
    const auto t0 = std::chrono::steady_clock::now();
    r.Run(in.data(), out.data(), frames);
    const std::chrono::duration<double> dt = std::chrono::steady_clock::now() - t0;
    return static_cast<double>(frames) / rate / dt.count();
}

// File mode streams the file through the chain a block at a time, as sox does: no buffer of the
// whole minute is zeroed, filled and copied, so only the chain's own work is set against sox's.
int RunFile(int rate, int ch, const char* inPath, const char* outPath) {
    std::FILE* in = std::fopen(inPath, "rb");
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", inPath);
        return 2;
    }
    std::FILE* out = std::fopen(outPath, "wb");
    if (!out) {
        std::fclose(in);
        std::fprintf(stderr, "cannot write %s\n", outPath);
        return 2;
    }
    Runner r(rate, ch);
    const size_t frameBytes = 2 * static_cast<size_t>(ch);
    std::vector<uint8_t> bytes(kBlockFrames * frameBytes);
    std::vector<int16_t> pcm(static_cast<size_t>(kBlockFrames * ch));
    std::chrono::duration<double> busy{0};
    int64_t frames = 0;
    bool ok = true;
    for (;;) {
        const size_t got = std::fread(bytes.data(), frameBytes, kBlockFrames, in);
        if (got == 0) break;
        const size_t samples = got * static_cast<size_t>(ch);
        for (size_t i = 0; i < samples; ++i)
            pcm[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        const auto t0 = std::chrono::steady_clock::now();
        r.Run(pcm.data(), pcm.data(), static_cast<int64_t>(got));
        busy += std::chrono::steady_clock::now() - t0;
        for (size_t i = 0; i < samples; ++i) {
            bytes[2 * i] = static_cast<uint8_t>(pcm[i] & 0xff);
            bytes[2 * i + 1] = static_cast<uint8_t>((pcm[i] >> 8) & 0xff);
        }
        ok = ok && std::fwrite(bytes.data(), frameBytes, got, out) == got;
        frames += static_cast<int64_t>(got);
    }
    ok = ok && !std::ferror(in);
    std::fclose(in);
    ok = std::fclose(out) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "cannot read %s or write %s\n", inPath, outPath);
        return 2;
    }
    std::printf("%.1f\n",
                busy.count() > 0 ? static_cast<double>(frames) / rate / busy.count() : 0.0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5) {
        const int rate = std::atoi(argv[1]), ch = std::atoi(argv[2]);
        if (rate <= 0 || ch < 1 || ch > 2) {
            std::fprintf(stderr, "bad rate or channel count\n");
            return 2;
        }
        return RunFile(rate, ch, argv[3], argv[4]);
    }
    std::printf("DSP chain, all stages on, one minute of audio, one core\n");
    for (auto [rate, ch] : {std::pair{8000, 1}, std::pair{16000, 1}, std::pair{48000, 2}}) {
        const auto in = TestSignal(rate, ch, 60.0);
        std::vector<int16_t> out;
        std::printf("  %5d Hz %s: %8.1f x real time\n", rate, ch == 1 ? "mono  " : "stereo",
                    TimesRealTime(rate, ch, in, out));
    }
    return 0;
}
