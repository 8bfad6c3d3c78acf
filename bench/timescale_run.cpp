// Runner of the time-scale stage for bench/compare_timescale.sh.
//   bench_timescale_run process RATE TEMPO IN.raw OUT.raw
//       runs the chain with only the time-scale stage on, at this tempo (speed 1 / tempo, the
//       default 256 points and 8 frames), over a raw 16-bit mono file; prints the processing
//       speed as a multiple of real time (processing only).
//   bench_timescale_run f0 RATE FILE.raw [SCALE]
//       prints the median fundamental (Hz) over the voiced 250 ms windows of a file, times SCALE
//       (the tempo, for our output that the sound device plays faster).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "dsp/audio_dsp.h"
#include "tests/dsp/measure.h"

namespace {

std::vector<float> ReadRaw(const char* path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<float> out(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        int16_t v;
        std::memcpy(&v, bytes.data() + 2 * i, 2);
        out[i] = v / 32768.0f;
    }
    return out;
}

int Process(int rate, double tempo, const char* inPath, const char* outPath) {
    const auto in = ReadRaw(inPath);
    if (in.empty()) return std::fprintf(stderr, "cannot read %s\n", inPath), 2;
    std::vector<float> out(in.size());
    // The chain with only this stage on: its input checks and flush-to-zero are part of the cost.
    constexpr int kBlock = 1024;
    DspSettings settings;
    settings.Set(DspSettings::FiltrDC, 0);
    settings.GraphicEQ = 0;
    DspFormat format{1, static_cast<uint32_t>(rate)};
    CAudioDSP dsp(settings);
    dsp.CreateModules();
    dsp.SetFormat(&format);
    dsp.Reset();
    dsp.SetSpeed(static_cast<float>(1.0 / tempo));
    std::vector<float> buffer(kBlock);
    const auto t0 = std::chrono::steady_clock::now();
    for (size_t i = 0; i < in.size(); i += kBlock) {
        const int len = static_cast<int>(std::min<size_t>(kBlock, in.size() - i));
        std::copy(in.begin() + long(i), in.begin() + long(i) + len, buffer.begin());
        dsp.Process(buffer.data(), out.data() + i, len, 1, false);
    }
    const std::chrono::duration<double> dt = std::chrono::steady_clock::now() - t0;
    std::ofstream f(outPath, std::ios::binary);
    for (float x : out) {
        // The stage raises the level by about 1.49; take it back for the file.
        const float v = std::clamp(x / 1.49f * 32768.0f, -32768.0f, 32767.0f);
        const auto s = static_cast<int16_t>(v);
        f.write(reinterpret_cast<const char*>(&s), 2);
    }
    std::printf("%.1f\n", static_cast<double>(in.size()) / rate / dt.count());
    return 0;
}

int Fundamental(int rate, const char* path, double scale) {
    const auto x = ReadRaw(path);
    const int64_t len = rate / 4;
    std::vector<double> f0s;
    for (int64_t at = 0; at + len <= static_cast<int64_t>(x.size()); at += len / 2)
        if (dsptest::Rms(x.data() + at, len) > 0.02) f0s.push_back(dsptest::Fundamental(x.data() + at, len, rate));
    if (f0s.empty()) return std::printf("-\n"), 0;
    std::nth_element(f0s.begin(), f0s.begin() + long(f0s.size() / 2), f0s.end());
    std::printf("%.1f\n", f0s[f0s.size() / 2] * scale);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && !std::strcmp(argv[1], "process"))
        return Process(std::atoi(argv[2]), std::atof(argv[3]), argv[4], argv[5]);
    if ((argc == 4 || argc == 5) && !std::strcmp(argv[1], "f0"))
        return Fundamental(std::atoi(argv[2]), argv[3], argc == 5 ? std::atof(argv[4]) : 1.0);
    std::fprintf(stderr, "usage: %s process RATE TEMPO IN.raw OUT.raw | f0 RATE FILE.raw [SCALE]\n", argv[0]);
    return 2;
}
