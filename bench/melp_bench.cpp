// Decodes the speech vector from a fresh state per pass and reports how many times faster than
// real time one core decodes (counter "x_realtime").
#include <benchmark/benchmark.h>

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
    for (auto _ : st) {
        MelpInitDecoder(state.get());
        for (size_t b = 0; b < blocks; b++)
            MelpDecode(state.get(), stream.data() + b * kMelpBlockBytes, pcm.data());
        benchmark::DoNotOptimize(pcm.data());
        benchmark::ClobberMemory();
    }
    const double audioSeconds = static_cast<double>(blocks * kMelpBlockSamples) / 8000.0;
    // Seconds of audio per second of decoding.
    st.counters["x_realtime"] = benchmark::Counter(
        audioSeconds * static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MelpDecodeSpeech)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
