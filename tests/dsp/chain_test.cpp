// The chain: stage order and gates, buffer hand-over, seams, rate and channel changes, and
// hostile input.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "chain_fixture.h"
#include "measure.h"

using namespace dsptest;
using E = DspSettings::Entry;

namespace {

// Speech-like test block: two tones plus a DC offset, never exactly zero.
std::vector<float> Program(int rate, int frames, int channels, float amp = 0.4f) {
    auto a = Sine(440, rate, frames, amp, channels);
    auto b = Sine(3100, rate, frames, amp / 3, channels);
    for (size_t i = 0; i < a.size(); ++i) a[i] += b[i] + 0.05f;
    return a;
}

TEST(ChainTest, BypassAndAllSwitchesOffAreTheIdentity) {
    for (int ch : {1, 2}) {
        Chain all(8000, ch);
        for (int e : {E::FiltrDC, E::Filtration, E::Filtr100, E::FiltrPE, E::Limiter,
                      E::CompressorProc, E::GainBurst40})
            all.s.Set(e, 1);
        all.s.GraphicEQ = 1;
        all.s.Set(3, -8);
        all.s.AudioByPass = 1;
        const auto in = Program(8000, 501, ch);
        EXPECT_EQ(all.Run(in, ch), in) << ch;

        Chain off(8000, ch);
        EXPECT_EQ(off.Run(in, ch), in) << ch;
    }
}

// With every stage off, the only change to a block is the input guard: NaN becomes 0, the rest is
// held to +-1000. Each value at every place of a block long enough for the guard's groups of
// eight and its remainder.
TEST(ChainTest, InputGuardClearsNaNAndHoldsTheLimit) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::pair<float, float> cases[] = {
        {nan, 0.0f},          {-nan, 0.0f},         {inf, 1000.0f},   {-inf, -1000.0f},
        {1e30f, 1000.0f},     {-1e30f, -1000.0f},   {1000.5f, 1000.0f}, {999.5f, 999.5f},
        {-999.5f, -999.5f},   {0.25f, 0.25f},       {-0.0f, -0.0f},
    };
    constexpr int kCases = static_cast<int>(std::size(cases));
    Chain chain(8000, 1);
    for (int offset = 0; offset < kCases; ++offset) {
        std::vector<float> in(37), want(37);
        for (size_t i = 0; i < in.size(); ++i)
            std::tie(in[i], want[i]) = cases[(i + static_cast<size_t>(offset)) % kCases];
        const auto out = chain.Run(in, 1);
        for (size_t i = 0; i < in.size(); ++i) {
            EXPECT_EQ(out[i], want[i]) << offset << " " << i;
            EXPECT_EQ(std::signbit(out[i]), std::signbit(want[i])) << offset << " " << i;
        }
    }
}

// Each stage alone gives what its module gives, and the result is always in work.
TEST(ChainTest, EachStageAloneMatchesItsModule) {
    const int rate = 16000, n = 999;
    struct Case {
        std::string name;
        std::function<void(DspSettings&)> enable;
        std::function<std::vector<float>(const std::vector<float>&, int ch)> reference;
        bool stereo;  // also runs on stereo blocks
    };
    auto run = [](auto& module, const std::vector<float>& in, int ch) {
        std::vector<float> out(in.size());
        module.Process(in.data(), out.data(), static_cast<int>(in.size()) / ch, ch);
        return out;
    };
    const Case cases[] = {
        {"dc", [](DspSettings& s) { s.Set(E::FiltrDC, 1); },
         [&](const std::vector<float>& in, int ch) {
             CAudioFiltrDC m;
             m.Reset(rate, ch);
             return run(m, in, ch);
         },
         true},
        {"burst", [](DspSettings& s) { s.Set(E::GainBurst20, 1); },
         [&](const std::vector<float>& in, int ch) {
             CAudioGain m;
             m.SetGainDb(20);
             return run(m, in, ch);
         },
         true},
        {"mains", [](DspSettings& s) { s.Set(E::Filtration, 1), s.Set(E::FiltrPE, 1); },
         [&](const std::vector<float>& in, int ch) {
             CAudioFiltrPE m;
             m.Reset(rate, ch);
             return run(m, in, ch);
         },
         true},
        {"highpass", [](DspSettings& s) { s.Set(E::Filtration, 1), s.Set(E::Filtr100, 1); },
         [&](const std::vector<float>& in, int ch) {
             CAudioFiltr50 m;
             m.Reset(rate);
             return run(m, in, ch);
         },
         true},
        {"equaliser", [](DspSettings& s) { s.GraphicEQ = 1, s.Set(2, -9), s.Set(7, 5); },
         [&](const std::vector<float>& in, int ch) {
             DspSettings s;
             s.Set(2, -9);
             s.Set(7, 5);
             CAudioGraphicEQ m;
             m.Reset(rate, s);
             return run(m, in, ch);
         },
         true},
        {"compressor", [](DspSettings& s) { s.Set(E::CompressorProc, 1); },
         [&](const std::vector<float>& in, int) {
             CAudioCompressProc m;
             m.Reset(rate);
             m.SetRatio(2.0f);
             m.SetCompensate(15);
             m.SetAttack(10);
             m.SetRelease(120);
             m.SetThreshold(-40);
             std::vector<float> out(in.size());
             m.Process(in.data(), out.data(), static_cast<int>(in.size()));
             return out;
         },
         false},
        {"limiter", [](DspSettings& s) { s.Set(E::Limiter, 1), s.Set(E::LimiterThreshHold, 5); },
         [&](const std::vector<float>& in, int) {
             CAudioLimiter m;
             m.SetThreshold(-15.0);
             auto out = in;
             m.Process(out.data(), static_cast<int>(out.size()));
             return out;
         },
         true},
    };
    for (const Case& c : cases) {
        for (int ch : {1, 2}) {
            Chain chain(rate, ch);
            c.enable(chain.s);
            chain.dsp.RefreshEQ();  // band levels are taken on reset and on refresh only
            const auto in = Program(rate, n, ch);
            const auto got = chain.Run(in, ch);
            const auto want = (ch == 2 && !c.stereo) ? in : c.reference(in, ch);
            ASSERT_EQ(got.size(), want.size());
            for (size_t i = 0; i < got.size(); ++i)
                ASSERT_EQ(got[i], want[i]) << c.name << " ch " << ch << " sample " << i;
        }
    }
}

TEST(ChainTest, StagesRunInTheirFixedOrder) {
    // Every stage on; the reference runs the modules by hand in the chain's order. None of the
    // stages commute (clipping, level-dependent gain), so another order gives other samples.
    const int rate = 8000, n = 4001;
    Chain chain(rate, 1);
    for (int e : {E::FiltrDC, E::GainBurst20, E::Filtration, E::FiltrPE, E::Filtr100,
                  E::CompressorProc, E::Limiter})
        chain.s.Set(e, 1);
    chain.s.GraphicEQ = 1;
    chain.s.Set(5, -10);
    chain.s.Set(E::LimiterThreshHold, 18);
    chain.dsp.RefreshEQ();
    const auto in = Program(rate, n, 1, 0.08f);
    const auto got = chain.Run(in, 1);

    std::vector<float> a = in, b(in.size());
    CAudioFiltrDC dc;
    dc.Reset(rate, 1);
    dc.Process(a.data(), b.data(), n, 1);
    CAudioGain gain;
    gain.SetGainDb(20);
    gain.Process(b.data(), a.data(), n, 1);
    CAudioFiltrPE pe;
    pe.Reset(rate, 1);
    pe.Process(a.data(), b.data(), n, 1);
    CAudioFiltr50 hp;
    hp.Reset(rate);
    hp.Process(b.data(), a.data(), n, 1);
    DspSettings s;
    s.Set(5, -10);
    CAudioGraphicEQ eq;
    eq.Reset(rate, s);
    eq.Process(a.data(), b.data(), n, 1);
    CAudioCompressProc comp;
    comp.Reset(rate);
    comp.SetRatio(2.0f);
    comp.SetCompensate(15);
    comp.SetAttack(10);
    comp.SetRelease(120);
    comp.SetThreshold(-40);
    comp.Process(b.data(), a.data(), n);
    CAudioLimiter lim;
    lim.SetThreshold(-2.0);
    lim.Process(a.data(), n);
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(got[static_cast<size_t>(i)], a[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(chain.dsp.GetLimiterLevel(), 1);
}

TEST(ChainTest, GainBurstsAndLimiterThresholdFromSettings) {
    struct Case {
        int burst20, burst40;
        double factor;
    };
    for (const Case c : {Case{1, 0, 10.0}, Case{0, 1, 100.0}, Case{1, 1, 1000.0}}) {
        Chain chain(8000, 1);
        chain.s.Set(E::GainBurst20, c.burst20);
        chain.s.Set(E::GainBurst40, c.burst40);
        const auto out = chain.Run({0.001f, -0.0005f}, 1);
        EXPECT_NEAR(out[0], 0.001 * c.factor, 0.001 * c.factor * 1e-5);
        EXPECT_NEAR(out[1], -0.0005 * c.factor, 0.0005 * c.factor * 1e-5);
    }
    // A -10 dB tone: untouched at the default threshold (0 dB), limited at setting 0 (-20 dB).
    const auto tone = Sine(1000, 8000, 800, 0.3);
    for (int setting : {20, 0}) {
        Chain chain(8000, 1);
        chain.s.Set(E::Limiter, 1);
        chain.s.Set(E::LimiterThreshHold, setting);
        const auto out = chain.Run(tone, 1);
        EXPECT_EQ(chain.dsp.Limiter()->GetThreshold(), setting - 20.0);
        EXPECT_EQ(chain.dsp.GetLimiterLevel(), setting == 0 ? 1 : 0);
        EXPECT_EQ(out == tone, setting == 20);
    }
}

// A recording stand-in for a time-scale stage: runs by the common rule and inverts the block.
class FakeTimeScale : public IDspStage {
public:
    int resets = 0, calls = 0;
    float lastSpeed = 0;
    void Reset(int, int) override { ++resets; }
    DspStageResult Process(const DspBlock& b) override {
        if (!DspTimeScaleWanted(b)) return DspStageResult::Skipped(b);
        ++calls;
        lastSpeed = b.speed;
        for (int i = 0; i < b.frames; ++i) b.out[i] = -b.in[i];
        return DspStageResult::ToOut(b);
    }
};

TEST(ChainTest, TimeScaleSlotGates) {
    struct Case {
        int channels;
        float speed;
        bool noTimeScale;
        int timePitch;
        bool runs;
    };
    const Case cases[] = {
        {1, 1.5f, false, 1, true},  {1, 0.5f, false, 1, true}, {1, 1.0f, false, 1, false},
        {2, 1.5f, false, 1, false}, {1, 1.5f, true, 1, false}, {1, 1.5f, false, 0, false},
    };
    for (const Case& c : cases) {
        Chain chain(8000, c.channels);
        auto fake = std::make_unique<FakeTimeScale>();
        FakeTimeScale* ts = fake.get();
        chain.dsp.SetTimeScaleStage(std::move(fake));
        chain.dsp.Reset();
        chain.s.TimePitch = c.timePitch;
        chain.dsp.SetSpeed(c.speed);
        const auto in = Program(8000, 64, c.channels);
        const auto out = chain.Run(in, c.channels, c.noTimeScale);
        EXPECT_EQ(ts->calls, c.runs ? 1 : 0) << c.channels << " " << c.speed;
        // The stage is reset before the first block it runs, not before.
        EXPECT_EQ(ts->resets, c.runs ? 1 : 0) << c.channels << " " << c.speed;
        EXPECT_EQ(out[3], c.runs ? -in[3] : in[3]);
    }
    // Without a stage in the slot the block passes, and the detector slot answers "speech".
    Chain empty(8000, 1);
    empty.dsp.SetTimeScaleStage(nullptr);
    empty.dsp.SetVoiceDetector(nullptr);
    empty.dsp.SetSpeed(1.5f);
    const auto in = Program(8000, 64, 1);
    EXPECT_EQ(empty.Run(in, 1), in);
    EXPECT_TRUE(empty.dsp.ProcessVAD(in.data(), 64));
}

// The time-scale stage and the detector are set up on first use after each chain reset, once,
// and before their first block.
TEST(ChainTest, TimeScaleAndDetectorAreResetOnFirstUse) {
    struct CountingDetector : IDspVoiceDetector {
        int resets = 0, clears = 0, calls = 0;
        void Reset(int) override { ++resets; }
        void Clear() override { ++clears; }
        bool Process(const float*, int) override {
            EXPECT_GT(resets, 0) << "a block before the reset";
            ++calls;
            return false;
        }
        void Close() override {}
    };
    Chain chain(8000, 1);
    auto fake = std::make_unique<FakeTimeScale>();
    FakeTimeScale* ts = fake.get();
    auto detector = std::make_unique<CountingDetector>();
    CountingDetector* vad = detector.get();
    chain.dsp.SetTimeScaleStage(std::move(fake));
    chain.dsp.SetVoiceDetector(std::move(detector));
    chain.s.TimePitch = 1;
    chain.dsp.Reset();
    const auto in = Program(8000, 64, 1);
    chain.Run(in, 1);  // speed 1: the stage is not wanted
    EXPECT_EQ(ts->resets, 0);
    EXPECT_EQ(vad->resets, 0);
    chain.dsp.SetSpeed(1.5f);
    chain.Run(in, 1);
    chain.Run(in, 1);
    EXPECT_EQ(ts->resets, 1);
    EXPECT_EQ(ts->calls, 2);
    EXPECT_FALSE(chain.dsp.ProcessVAD(in.data(), 64));
    chain.dsp.ResetVAD();
    EXPECT_FALSE(chain.dsp.ProcessVAD(in.data(), 64));
    EXPECT_EQ(vad->resets, 1);
    EXPECT_EQ(vad->clears, 1);
    // A new play resets the chain: both are due again.
    chain.dsp.Reset();
    chain.dsp.ResetVAD();
    EXPECT_EQ(vad->resets, 2);
    EXPECT_EQ(vad->clears, 2);
    chain.Run(in, 1);
    EXPECT_EQ(ts->resets, 2);
}

// A stage that returns a different frame count (as a time-scale stage does): the chain passes
// the new count on and never lets a count exceed the buffers.
class Resizer : public IDspStage {
public:
    explicit Resizer(int frames) : frames_(frames) {}
    void Reset(int, int) override {}
    DspStageResult Process(const DspBlock& b) override {
        for (int i = 0; i < b.outCapacity; ++i) b.out[i] = 2 * b.in[i];
        return {true, true, frames_};
    }

private:
    int frames_;
};

TEST(ChainTest, StageMayChangeTheFrameCount) {
    const struct {
        int stageFrames, expected;
    } cases[] = {{20, 20}, {64, 64}, {500, 64}, {-3, 0}};
    for (const auto& c : cases) {
        Chain chain(8000, 1);
        chain.dsp.SetTimeScaleStage(std::make_unique<Resizer>(c.stageFrames));
        std::vector<float> buffer = Program(8000, 64, 1);
        const std::vector<float> in = buffer;
        std::vector<float> work(64, -99.0f);
        EXPECT_EQ(chain.dsp.Process(buffer.data(), work.data(), 64, 1, false), c.expected);
        for (int i = 0; i < c.expected; ++i) EXPECT_EQ(work[i], 2 * in[i]) << c.stageFrames;
    }
}

TEST(ChainTest, SpeedIsLimited) {
    const std::pair<float, float> cases[] = {
        {0.25f, 0.5f}, {3.0f, 2.0f}, {1.3f, 1.3f}, {std::numeric_limits<float>::quiet_NaN(), 0.5f},
        {-1.0f, 0.5f}, {2.0f, 2.0f}};
    Chain chain(8000, 1);
    for (auto [in, want] : cases) {
        chain.dsp.SetSpeed(in);
        EXPECT_EQ(chain.dsp.GetSpeed(), want) << in;
    }
}

class EventLog : public IDspEvents {
public:
    int bands = -1;
    bool round = false;
    void ForwardDspLevel(int n, bool r) override { bands = n, round = r; }
};

TEST(ChainTest, SampleRateChangeRebuildsAndUpdatesTheCallersFormat) {
    Chain chain(8000, 1);
    EventLog log;
    chain.dsp.SetEvents(&log);
    chain.dsp.Reset();
    EXPECT_EQ(log.bands, 8);
    EXPECT_TRUE(log.round);
    chain.dsp.SetSampleRate(44100);
    EXPECT_EQ(chain.fmt.nSamplesPerSec, 44100u);
    EXPECT_EQ(log.bands, 10);
    EXPECT_FALSE(log.round);
    // The DC filter now has the 44100 Hz pole.
    EXPECT_NEAR(chain.dsp.FiltrDC()->GetR(), 1 - 126.0 / 44100, 1e-7);
}

TEST(ChainTest, EmptyBlocksAndMissingFormatLeaveWorkAlone) {
    Chain chain(8000, 1);
    chain.s.Set(E::GainBurst20, 1);
    std::vector<float> buf(8, 0.5f), work(8, 3.0f);
    chain.dsp.Process(buf.data(), work.data(), 0, 1, false);
    EXPECT_EQ(work, std::vector<float>(8, 3.0f));
    chain.dsp.SetFormat(nullptr);
    chain.dsp.Process(buf.data(), work.data(), 8, 1, false);
    EXPECT_EQ(work, std::vector<float>(8, 3.0f));
}

TEST(ChainTest, BlockWiderThanTheResetPassesTheRefusingStage) {
    // Reset for mono, then a stereo block: the DC filter refuses it and the block goes on
    // unchanged rather than handing on stale output.
    Chain chain(8000, 1);
    chain.s.Set(E::FiltrDC, 1);
    const auto st = Program(8000, 100, 2);
    EXPECT_EQ(chain.Run(st, 2), st);
    const auto mono = Program(8000, 100, 1);
    EXPECT_NE(chain.Run(mono, 1), mono);
    // Blocks of more than two channels are not processed at all.
    const auto wide = Program(8000, 10, 3);
    chain.s.Set(E::GainBurst20, 1);
    EXPECT_EQ(chain.Run(wide, 3), wide);
}

bool IsSubnormal(float x) {
    return std::fpclassify(x) == FP_SUBNORMAL;
}

TEST(ChainTest, HostileInputGivesBoundedOutput) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float den = std::numeric_limits<float>::denorm_min();
    Chain chain(8000, 1);
    for (int e : {E::FiltrDC, E::GainBurst20, E::GainBurst40, E::Filtration, E::FiltrPE,
                  E::Filtr100, E::CompressorProc, E::Limiter})
        chain.s.Set(e, 1);
    chain.s.GraphicEQ = 1;
    chain.s.Set(4, -14);
    chain.s.Set(E::GraphicEQGain, -14);
    chain.dsp.RefreshEQ();
    std::mt19937 gen(5);
    const float specials[] = {nan, inf, -inf, den, -den, 1e30f, -1e30f, 0.0f, 1.0f, -1.0f};
    // Broken headers too: no rate, a rate far too low for the DC filter's pole, a huge one.
    const int rates[] = {8000, 11025, 16000, 44100, 48000, 0, 10, 400000};
    const int lengths[] = {1, 3, 257, 0, 1000, 2};
    for (int round = 0; round < 48; ++round) {
        if (round % 6 == 0) chain.dsp.SetSampleRate(rates[round / 6]);
        const int ch = 1 + round % 2;  // channel count changes between blocks
        const int frames = lengths[round % 6];
        std::vector<float> in(static_cast<size_t>(frames * ch));
        for (size_t i = 0; i < in.size(); ++i) {
            if (round % 3 == 0)
                in[i] = (i / 7) % 2 ? -1.0f : 1.0f;  // full-scale square
            else
                in[i] = specials[gen() % 10];
        }
        const auto out = chain.Run(in, ch);
        for (size_t i = 0; i < in.size(); ++i) {
            ASSERT_TRUE(std::isfinite(out[i])) << round << " " << i;
            ASSERT_LE(std::fabs(out[i]), 30.0f) << round << " " << i;
        }
    }
    // After all that, silence decays into small normal numbers or zeros, never denormals.
    chain.s.Set(E::GainBurst20, 0);
    chain.s.Set(E::GainBurst40, 0);
    for (int i = 0; i < 10; ++i) {
        const auto out = chain.Run(std::vector<float>(48000, 0.0f), 1);
        for (float v : out) ASSERT_FALSE(IsSubnormal(v));
    }
}

TEST(ChainTest, RecursiveTailsNeverBecomeDenormal) {
    // The mains filter alone has no anti-denormal guard: its tail after a click would pass
    // through the denormal range about two seconds in at 8000 Hz.
    Chain chain(8000, 1);
    chain.s.Set(E::Filtration, 1);
    chain.s.Set(E::FiltrPE, 1);
    std::vector<float> click(8000, 0.0f);
    click[0] = 1.0f;
    chain.Run(click, 1);
    for (int s = 0; s < 6; ++s) {
        const auto out = chain.Run(std::vector<float>(8000, 0.0f), 1);
        for (size_t i = 0; i < out.size(); ++i) ASSERT_FALSE(IsSubnormal(out[i])) << s << " " << i;
    }
}

}  // namespace
