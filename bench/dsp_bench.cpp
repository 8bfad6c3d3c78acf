// Throughput of the whole chain and of each stage alone, as multiples of real time.

#include <benchmark/benchmark.h>

#include <functional>

#include "bench/dsp_bench_common.h"

using namespace dspbench;

namespace {

// Frames divided by rate is the audio length of one iteration: 480,000 frames at 48,000 Hz are 10
// s, so 50 ms per iteration reads as 200.
void SetRealTime(benchmark::State& state, int rate, int64_t framesPerIteration) {
    state.counters["x_realtime"] = benchmark::Counter(
        static_cast<double>(framesPerIteration) / rate * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
}

// Arguments are the sample rate and the channel count. The chain and its signal are made once,
// outside the timing, and the chain is not reset between iterations.
void BM_Chain(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0)), ch = static_cast<int>(state.range(1));
    Runner r(rate, ch);
    const auto in = TestSignal(rate, ch, 10.0);
    std::vector<int16_t> out(in.size());
    const int64_t frames = static_cast<int64_t>(in.size()) / ch;
    for (auto _ : state) {
        r.Run(in.data(), out.data(), frames);
        benchmark::DoNotOptimize(out.data());
    }
    SetRealTime(state, rate, frames);
}
BENCHMARK(BM_Chain)
    ->Args({8000, 1})
    ->Args({16000, 1})
    ->Args({48000, 2})
    ->Unit(benchmark::kMillisecond);

// One stage at 48 kHz stereo (the compressor at 48 kHz mono), through the chain's own gates.
void BM_Stage(benchmark::State& state) {
    using E = DspSettings::Entry;
    const int stage = static_cast<int>(state.range(0));
    const int ch = stage == 5 ? 1 : 2;
    Runner r(48000, ch);
    DspSettings& s = r.settings;
    // The Runner's constructor has switched every stage on, so all are cleared first and the
    // switch below enables just the one under test. The equaliser's band levels stay as set there,
    // which is why case 4 needs only GraphicEQ.
    for (int e : {E::FiltrDC, E::GainBurst20, E::Filtration, E::FiltrPE, E::Filtr100,
                  E::CompressorProc, E::Limiter})
        s.Set(e, 0);
    s.GraphicEQ = 0;
    s.Set(E::Dither, 0);
    // Indexed by the stage argument, so the order must match the cases below and the range
    // registered with DenseRange, whose upper bound of 8 is included.
    const char* names[] = {"dc",         "burst",   "mains",   "highpass", "equaliser",
                           "compressor", "limiter", "dither5", "none"};
    switch (stage) {
        case 0:
            s.Set(E::FiltrDC, 1);
            break;
        case 1:
            s.Set(E::GainBurst20, 1);
            break;
        // This case and the next both set Filtration and differ only in the second entry.
        case 2:
            s.Set(E::Filtration, 1), s.Set(E::FiltrPE, 1);
            break;
        case 3:
            s.Set(E::Filtration, 1), s.Set(E::Filtr100, 1);
            break;
        case 4:
            s.GraphicEQ = 1;
            break;
        case 5:
            s.Set(E::CompressorProc, 1);
            break;
        case 6:
            s.Set(E::Limiter, 1);
            break;
        case 7:
            s.Set(E::Dither, 5);
            break;
        // Stage 8 leaves everything off and so times the PCM conversions and the bare chain. To
        // isolate a stage, subtract this time per iteration from the stage's; the real-time
        // multiples cannot be subtracted.
        default:
            break;
    }
    state.SetLabel(names[stage]);
    // Five seconds are 240,000 frames, which the Runner splits into 234 blocks of 1024 and a last
    // one of 384.
    const auto in = TestSignal(48000, ch, 5.0);
    std::vector<int16_t> out(in.size());
    const int64_t frames = static_cast<int64_t>(in.size()) / ch;
    for (auto _ : state) {
        r.Run(in.data(), out.data(), frames);
        benchmark::DoNotOptimize(out.data());
    }
    SetRealTime(state, 48000, frames);
}
BENCHMARK(BM_Stage)->DenseRange(0, 8)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
