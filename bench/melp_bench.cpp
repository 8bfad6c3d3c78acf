// Decodes the speech vector from a fresh state per pass and reports how many times faster than
// real time one core decodes (counter "x_realtime").
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "codecs/melp_decoder.h"

namespace {

void BM_MelpDecodeSpeech(benchmark::State& st) {
    std::ifstream in(TALVO_FIXTURES "/melp/speech.bin", std::ios::binary);
    const std::vector<uint8_t> stream{std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>()};
    const size_t blocks = stream.size() / kMelpBlockBytes;
    if (blocks == 0) {
        st.SkipWithError("speech vector missing");
        return;
    }
    auto state = std::make_unique<MelpDecoderState>();
    std::vector<int16_t> pcm(kMelpBlockSamples);
    std::chrono::duration<double> busy{0};
    for (auto _ : st) {
        const auto begin = std::chrono::steady_clock::now();
        MelpInitDecoder(state.get());
        for (size_t b = 0; b < blocks; b++)
            MelpDecode(state.get(), stream.data() + b * kMelpBlockBytes, pcm.data());
        benchmark::DoNotOptimize(pcm.data());
        benchmark::ClobberMemory();
        busy += std::chrono::steady_clock::now() - begin;
    }
    const double audioSeconds = static_cast<double>(blocks * kMelpBlockSamples) / 8000.0;
    // Seconds of audio decoded per second of decoding on this one thread.
    st.counters["x_realtime"] = audioSeconds * static_cast<double>(st.iterations()) / busy.count();
}
BENCHMARK(BM_MelpDecodeSpeech)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
