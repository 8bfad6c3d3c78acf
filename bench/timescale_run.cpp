// Runner of the time-scale stage for bench/compare_timescale.sh.
//   bench_timescale_run process RATE TEMPO IN.raw OUT.raw
//       runs the chain with only the time-scale stage on, at this tempo (speed 1 / tempo, the
//       default 256 points and 8 frames), over a raw 16-bit mono file; prints the processing
//       speed as a multiple of real time (processor time of the block loop with its file I/O).
//   bench_timescale_run f0 RATE FILE.raw [SCALE]
//       prints the fundamental (Hz) of the middle 250 ms of a file, times SCALE (the tempo, for
//       our output, which the sound device plays faster).

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "dsp/audio_dsp.h"
#include "platform/sigkit.h"
#include "tests/dsp/measure.h"

namespace {

std::vector<float> ReadRaw(const char* path) {
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    if (!f) return {};
    std::vector<int16_t> pcm(static_cast<size_t>(f.tellg()) / 2);
    f.seekg(0);
    f.read(reinterpret_cast<char*>(pcm.data()), static_cast<std::streamsize>(pcm.size() * 2));
    std::vector<float> out(pcm.size());
    for (size_t i = 0; i < pcm.size(); ++i) out[i] = pcm[i] / 32768.0f;
    return out;
}

// The stage raises the level by about 1.49; take it back for the file.
// Clamped as integers, which vectorises where a clamp of floats does not (the stage's output is
// finite and within a few times full scale, so the conversion cannot overflow).
SIGKIT_WIDE_CLONES void ToPcm(const float* in, int16_t* pcm, int n) {
    for (int i = 0; i < n; ++i)
        pcm[i] = static_cast<int16_t>(std::clamp(static_cast<int32_t>(in[i] * (32768.0f / 1.49f)), -32768, 32767));
}

// Streams the file in blocks, as the playback worker does, so that the process holds no more
// than a block and its time is the stage's and the file's, not that of whole-file buffers.
int Process(int rate, double tempo, const char* inPath, const char* outPath) {
    std::FILE* inFile = std::fopen(inPath, "rb");
    if (!inFile) return std::fprintf(stderr, "cannot read %s\n", inPath), 2;
    std::FILE* outFile = std::fopen(outPath, "wb");
    if (!outFile) return std::fclose(inFile), std::fprintf(stderr, "cannot write %s\n", outPath), 2;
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
    // Large stdio buffers: a system call per block would cost more than the stage on a VM.
    static char inBuffer[1 << 16], outBuffer[1 << 16];
    std::setvbuf(inFile, inBuffer, _IOFBF, sizeof inBuffer);
    std::setvbuf(outFile, outBuffer, _IOFBF, sizeof outBuffer);
    int16_t pcm[kBlock];
    float buffer[kBlock], out[kBlock];
    int64_t total = 0;
    // Processor time of the loop (chain, conversions and buffered file I/O), read once: reading
    // the clock per block is itself a system call.
    const std::clock_t c0 = std::clock();
    for (;;) {
        const int len = static_cast<int>(std::fread(pcm, 2, kBlock, inFile));
        if (len <= 0) break;
        sigkit::ConvertInt16ToFloat(pcm, buffer, len, 15);
        dsp.Process(buffer, out, len, 1, false);
        ToPcm(out, pcm, len);
        std::fwrite(pcm, 2, static_cast<size_t>(len), outFile);
        total += len;
    }
    const double seconds = static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
    // An empty file is no error (it times the process start); a read that failed is.
    const bool read = !std::ferror(inFile);
    std::fclose(inFile);
    const bool written = std::fclose(outFile) == 0;
    if (!read) return std::fprintf(stderr, "cannot read %s\n", inPath), 2;
    if (!written) return std::fprintf(stderr, "cannot write %s\n", outPath), 2;
    std::printf("%.1f\n", static_cast<double>(total) / rate / std::max(seconds, 1e-9));
    return 0;
}

int Fundamental(int rate, const char* path, double scale) {
    const auto x = ReadRaw(path);
    const int64_t len = rate / 4;
    if (static_cast<int64_t>(x.size()) < len) return std::printf("-\n"), 0;
    const int64_t at = (static_cast<int64_t>(x.size()) - len) / 2;
    std::printf("%.1f\n", dsptest::Fundamental(x.data() + at, len, rate) * scale);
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
