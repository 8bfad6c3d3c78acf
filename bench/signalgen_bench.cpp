// The signal generator in real time: one second of 48 kHz stereo (96000 samples) with every
// source on, in blocks of the engine's size. The "core_percent" counter is the share of one core
// that real-time output costs (the target is under 0.5 %).

#include <benchmark/benchmark.h>

#include <vector>

#include "dsp/signal_gen.h"

namespace {

void BM_SignalGenSecond(benchmark::State& state) {
    SignalGenSettings s;
    s.SGNoise = 1;
    s.SGNoiseType = int(state.range(0));
    s.SGTone1 = 1;
    s.SGTone2 = 1;
    s.SGSampleRate = 6;  // 48000
    s.SGBits = 1;        // 16 bit
    CSignalGenerator gen(s);
    gen.Reset(1);
    constexpr int kBlock = 2000;  // the engine's float block: 8000 bytes
    std::vector<float> out(kBlock);
    for (auto _ : state) {
        for (int done = 0; done < 96000; done += kBlock) gen.Generate(out.data(), kBlock, 48000);
        benchmark::DoNotOptimize(out.data());
    }
    // Seconds of processor time per second of audio, as a percentage.
    state.counters["core_percent"] =
        benchmark::Counter(double(state.iterations()) / 100.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SignalGenSecond)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
