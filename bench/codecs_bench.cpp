// One minute of coded speech per iteration: the committed fixture repeated to 60 s, decoded in
// 4096-byte blocks into one reused buffer, the way the playback converter feeds the decoders.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codecs/g722_decoder.h"
#include "codecs/g726_decoder.h"

namespace {

// Coded bytes per decode call. Both decoders give two samples per byte, so the output buffers
// below hold 2 * 4096 = 8192 samples.
constexpr std::size_t kBlock = 4096;

// Appends whole copies of the clip until 60 s are covered, then trims the excess. A file that
// cannot be opened reads as empty and comes back as an empty vector, which the callers turn into a
// skipped benchmark.
std::vector<std::uint8_t> oneMinute(const char* name, std::size_t bytesPerSecond) {
    std::ifstream in(std::string(TALVO_FIXTURES) + "/codecs/" + name, std::ios::binary);
    const std::vector<std::uint8_t> clip{std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>()};
    std::vector<std::uint8_t> minute;
    // An empty clip would add nothing per pass, and the loop below would never end.
    if (clip.empty()) return minute;
    while (minute.size() < 60 * bytesPerSecond)
        minute.insert(minute.end(), clip.begin(), clip.end());
    // The last copy usually overshoots: at 8000 bytes per second a clip of 100,000 bytes is
    // appended five times and cut from 500,000 to 480,000.
    minute.resize(60 * bytesPerSecond);
    return minute;
}

void reportMinute(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    // kIsRate divides the total by the measured time, so an iteration of 20 ms shows as 60 / 0.02
    // = 3000 times real time.
    state.counters["x_realtime"] = benchmark::Counter(
        60.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_G722DecodeMinute(benchmark::State& state) {
    const auto minute = oneMinute("speech.g722", 8000);
    if (minute.empty()) return state.SkipWithError("fixture speech.g722 missing");
    std::vector<std::int16_t> out(2 * kBlock);
    talvo::G722DecoderState dec;
    for (auto _ : state) {
        // A fresh state makes every iteration decode the same minute from the same start; within
        // the minute the state must carry over from block to block.
        talvo::G722InitDecoder(&dec);
        for (std::size_t pos = 0; pos < minute.size(); pos += kBlock) {
            // The minute is not a whole number of blocks: 480,000 bytes make 117 full ones and a
            // last one of 768.
            const std::size_t n = std::min(kBlock, minute.size() - pos);
            talvo::G722DecodeBlock(minute.data() + pos, out.data(), talvo::kG722Mode64k,
                                   static_cast<std::int64_t>(n), &dec);
            benchmark::DoNotOptimize(out.data());
        }
        benchmark::ClobberMemory();
    }
    reportMinute(state, minute.size());
}
BENCHMARK(BM_G722DecodeMinute)->Unit(benchmark::kMillisecond);

void BM_G726DecodeMinute(benchmark::State& state) {
    // Four bits a sample at 8000 samples per second is 4000 bytes per second, half the G.722 rate.
    const auto minute = oneMinute("voiced.g726", 4000);
    if (minute.empty()) return state.SkipWithError("fixture voiced.g726 missing");
    std::vector<std::int16_t> out(2 * kBlock);
    talvo::G726DecoderState dec;
    for (auto _ : state) {
        talvo::G726InitState(&dec);
        for (std::size_t pos = 0; pos < minute.size(); pos += kBlock) {
            const std::size_t n = std::min(kBlock, minute.size() - pos);
            talvo::G726DecodeBlock(minute.data() + pos, out.data(), static_cast<std::int64_t>(n),
                                   &dec);
            benchmark::DoNotOptimize(out.data());
        }
        benchmark::ClobberMemory();
    }
    reportMinute(state, minute.size());
}
BENCHMARK(BM_G726DecodeMinute)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
