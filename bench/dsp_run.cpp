// Runs the whole chain (every stage on) over one minute of audio on one core and prints the
// speed as a multiple of real time.
//   bench_dsp_run                               synthetic minute at 8000/1, 16000/1, 48000/2
//   bench_dsp_run RATE CHANNELS IN.raw OUT.raw  a raw 16-bit little-endian file (for the sox
//                                               comparison); prints only the multiple

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5) {
        const int rate = std::atoi(argv[1]), ch = std::atoi(argv[2]);
        if (rate <= 0 || ch < 1 || ch > 2) {
            std::fprintf(stderr, "bad rate or channel count\n");
            return 2;
        }
        std::ifstream f(argv[3], std::ios::binary | std::ios::ate);
        if (!f) {
            std::fprintf(stderr, "cannot read %s\n", argv[3]);
            return 2;
        }
        const auto bytes = static_cast<size_t>(f.tellg());
        std::vector<uint8_t> raw(bytes / 2 / static_cast<size_t>(ch) * 2 * static_cast<size_t>(ch));
        f.seekg(0);
        f.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
        std::vector<int16_t> in(raw.size() / 2);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = static_cast<int16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
        std::vector<int16_t> out;
        const double x = TimesRealTime(rate, ch, in, out);
        for (size_t i = 0; i < out.size(); ++i) {
            raw[2 * i] = static_cast<uint8_t>(out[i] & 0xff);
            raw[2 * i + 1] = static_cast<uint8_t>((out[i] >> 8) & 0xff);
        }
        std::ofstream o(argv[4], std::ios::binary);
        o.write(reinterpret_cast<const char*>(raw.data()),
                static_cast<std::streamsize>(raw.size()));
        if (!o) {
            std::fprintf(stderr, "cannot write %s\n", argv[4]);
            return 2;
        }
        std::printf("%.1f\n", x);
        return 0;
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
