// Compressor (static curve, framing, time constants) and limiter (attack and release counts).

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/audio_compress.h"
#include "dsp/audio_limiter.h"
#include "measure.h"

using namespace dsptest;

namespace {

struct CompressorPositions {
    int ratio = 20, threshold = 40, compensate = 15, attack = 2, release = 10;
};

void Apply(CAudioCompressProc& c, const CompressorPositions& p) {
    c.SetRatio(CompressorRatioFromPos(p.ratio));
    c.SetCompensate(CompressorGainFromPos(p.compensate));
    c.SetAttack(CompressorAttackFromPos(p.attack));
    c.SetRelease(CompressorReleaseFromPos(p.release));
    c.SetThreshold(CompressorThresholdFromPos(p.threshold));
}

TEST(CompressorTest, PanelPositionMappings) {
    struct Case {
        int pos;
        float ratio;
        int attack, release, threshold;
    };
    const Case cases[] = {
        {0, 0.0f, 5, 20, -80},       {2, 0.0f, 10, 24, -78},     {10, 1.0f, 100, 120, -70},
        {11, 1.0f, 120, 140, -69},   {20, 2.0f, 400, 400, -60},  {32, 3.0f, 1000, 1000, -48},
        {40, 4.0f, 1600, 1600, -40}, {83, 8.25f, 6850, 6500, 3}, {100, 10.0f, 10000, 10000, 20},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(CompressorRatioFromPos(c.pos), c.ratio) << c.pos;
        EXPECT_EQ(CompressorAttackFromPos(c.pos), c.attack) << c.pos;
        EXPECT_EQ(CompressorReleaseFromPos(c.pos), c.release) << c.pos;
        EXPECT_EQ(CompressorThresholdFromPos(c.pos), c.threshold) << c.pos;
    }
    EXPECT_EQ(CompressorGainFromPos(15), 15);
}

TEST(CompressorTest, BlockSizeIsTwoMilliseconds) {
    const std::pair<int, int> cases[] = {{8000, 16},  {11025, 22},  {16000, 32}, {44100, 88},
                                         {48000, 96}, {96000, 192}, {4000, 16},  {192000, 192}};
    for (auto [rate, n] : cases) {
        CAudioCompressProc c;
        c.Reset(rate);
        EXPECT_EQ(c.BlockSize(), n) << rate;
    }
}

TEST(CompressorTest, StaticCurve) {
    struct Case {
        CompressorPositions pos;
        double inDb, outDb;  // RMS levels of a steady sine
    };
    CompressorPositions hard;  // 4:1 above -20 dB (internal -23, knee 5.75), no make-up
    hard.ratio = 40;
    hard.threshold = 60;
    hard.compensate = 0;
    const Case cases[] = {
        // Defaults: 2:1 above -40 dB (internal -43 dB, knee 10.75 dB), +15 dB make-up.
        {{}, -70, -55},
        {{}, -60, -45},
        {{}, -43, -43 + 15 - 10.75 * 0.5 * 0.25},  // centre of the knee
        {{}, -20, -20 + 15 - 23 * 0.5},
        {{}, -10, -10 + 15 - 33 * 0.5},
        {hard, -40, -40},
        {hard, -3, -3 - 20 * 0.75},
        {hard, -13, -13 - 10 * 0.75},
    };
    for (const Case& c : cases) {
        CAudioCompressProc comp;
        comp.Reset(8000);
        Apply(comp, c.pos);
        // 1000 Hz at 8000 Hz: the 16-sample RMS window holds exactly two periods.
        const double amp = std::pow(10.0, c.inDb / 20) * std::sqrt(2.0);
        auto in = Sine(1000, 8000, 8000, amp);
        std::vector<float> out(in.size());
        ASSERT_TRUE(comp.Process(in.data(), out.data(), static_cast<int>(in.size())));
        EXPECT_NEAR(Db(Rms(out.data() + 6000, 2000)), c.outDb, 0.05) << c.inDb;
    }
}

TEST(CompressorTest, LoudSignalIsClippedAfterMakeUp) {
    CAudioCompressProc comp;
    comp.Reset(8000);
    CompressorPositions p;
    p.ratio = 10;  // 1:1, only the +15 dB make-up
    Apply(comp, p);
    auto in = Sine(1000, 8000, 4000, 0.5);
    std::vector<float> out(in.size());
    comp.Process(in.data(), out.data(), 4000);
    float peak = 0;
    for (float v : out) peak = std::max(peak, std::fabs(v));
    EXPECT_EQ(peak, 1.0f);
}

// Ratio 1, no make-up, instant attack: the core is a pure delay of 2N samples.
void Transparent(CAudioCompressProc& c) {
    CompressorPositions p;
    p.ratio = 10;
    p.compensate = 0;
    p.attack = 0;
    Apply(c, p);
    c.SetAttack(0);
}

TEST(CompressorTest, FramingDelaysByTwoBlocks) {
    std::vector<float> in(200);
    for (size_t i = 0; i < in.size(); ++i) in[i] = 0.001f * static_cast<float>(i + 1);
    struct Case {
        int call;   // samples per call
        int total;  // samples fed
    };
    for (const Case c : {Case{10, 200}, Case{100, 100}, Case{1, 50}, Case{33, 198}}) {
        CAudioCompressProc comp;
        comp.Reset(8000);  // N = 16
        Transparent(comp);
        std::vector<float> out(static_cast<size_t>(c.total), -5.0f);
        for (int i = 0; i < c.total; i += c.call)
            ASSERT_TRUE(comp.Process(in.data() + i, out.data() + i, c.call));
        for (int i = 0; i < c.total; ++i) {
            const float expect = i < 32 ? 0.0f : in[static_cast<size_t>(i - 32)];
            ASSERT_NEAR(out[static_cast<size_t>(i)], expect, 1e-6f)
                << "calls of " << c.call << ", sample " << i;
        }
    }
    CAudioCompressProc notReady;
    float x = 1, y = 7;
    EXPECT_FALSE(notReady.Process(&x, &y, 1));
    EXPECT_EQ(y, 7.0f);
}

// Gain (dB) per 2 ms window of a level step, aligned for the 2N latency.
std::vector<double> GainTrack(CAudioCompressProc& comp, const std::vector<float>& in) {
    std::vector<float> out(in.size());
    comp.Process(in.data(), out.data(), static_cast<int>(in.size()));
    std::vector<double> g;
    for (size_t i = 0; i + 32 + 16 <= in.size(); i += 16)
        g.push_back(Db(Rms(out.data() + i + 32, 16) / Rms(in.data() + i, 16)));
    return g;
}

TEST(CompressorTest, AttackAndReleaseTimes) {
    // Defaults: 10 ms attack, 120 ms release. A 1000 Hz tone steps from -60 to -20 dB RMS at
    // 0.5 s and back at 1.0 s. Gains settle at +15 dB (quiet) and +3.5 dB (loud).
    const int rate = 8000;
    std::vector<float> in(rate * 3);
    for (size_t i = 0; i < in.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double amp = (t >= 0.5 && t < 1.0 ? 0.1 : 0.001) * std::sqrt(2.0);
        in[i] = static_cast<float>(amp * std::sin(2 * std::numbers::pi * 1000 * t));
    }
    CAudioCompressProc comp;
    comp.Reset(rate);
    Apply(comp, {});
    const auto g = GainTrack(comp, in);
    auto settleMs = [&](size_t from, double target) {
        for (size_t w = from; w < g.size(); ++w)
            if (std::fabs(g[w] - target) < 1.0) return (w - from) * 2.0;
        return 1e9;
    };
    const size_t up = 250, down = 500;  // window index of each step
    // One block of look-ahead: the window before a step already moves.
    EXPECT_NEAR(g[up - 2], 15.0, 0.1);
    EXPECT_LT(g[up - 1], 14.9);
    EXPECT_NEAR(g[down - 2], 3.5, 0.1);
    EXPECT_NEAR(g.back(), 15.0, 0.1);
    const double attack = settleMs(up, 3.5), release = settleMs(down, 15.0);
    // Envelope and gain smoothing each take about one time constant per e-fold.
    EXPECT_GT(attack, 10);
    EXPECT_LT(attack, 60);
    EXPECT_GT(release, 250);
    EXPECT_LT(release, 600);
    // Ten times the attack time gives a much slower approach.
    CAudioCompressProc slow;
    slow.Reset(rate);
    CompressorPositions p;
    p.attack = 10;  // 100 ms
    Apply(slow, p);
    const auto gs = GainTrack(slow, in);
    size_t w = up;
    while (w < gs.size() && std::fabs(gs[w] - 3.5) >= 1.0) ++w;
    EXPECT_GT((w - up) * 2.0, 6 * attack);
}

// ---- limiter ----

TEST(LimiterTest, FullScaleAttackCountAndHold) {
    CAudioLimiter lim;
    lim.SetThreshold(0.0);  // setting 20
    std::vector<float> x(2000, 1.0f);
    int firstHeld = -1;
    for (int i = 0; i < 2000; ++i) {
        lim.Process(&x[static_cast<size_t>(i)], 1);
        if (firstHeld < 0 && lim.GetReduction() >= 3.1415926536) firstHeld = i + 1;
    }
    // 0.075 dB per sample up to the 3.14 dB the level lies above the threshold.
    EXPECT_EQ(firstHeld, 42);
    EXPECT_GE(lim.GetReduction(), 3.1415926536 - 1e-9);
    EXPECT_LE(lim.GetReduction(), 3.1415926536 + 0.075);
    EXPECT_NEAR(x.back(), std::pow(10.0, -3.1415926536 / 20), 0.01);  // held near 0.696
    EXPECT_EQ(lim.GetLevel(), 1);
    // The output overshoots during the attack ramp: there is no clipping.
    EXPECT_GT(x[10], 0.9f);
}

TEST(LimiterTest, ReleaseTakesAbout4190Samples) {
    CAudioLimiter lim;
    lim.SetThreshold(0.0);
    std::vector<float> loud(200, 1.0f);
    lim.Process(loud.data(), 200);
    // A quiet probe far below the threshold shows the gain recovering.
    std::vector<float> probe(6000, 0.001f);
    lim.SetThreshold(0.0);
    lim.Process(probe.data(), 6000);
    EXPECT_EQ(lim.GetLevel(), 0);
    int recovered = -1;
    for (int i = 0; i < 6000 && recovered < 0; ++i)
        if (probe[static_cast<size_t>(i)] == 0.001f) recovered = i;
    EXPECT_NEAR(recovered, 4190, 100);
}

TEST(LimiterTest, ZerosNeverAttackAndStereoSharesOneState) {
    CAudioLimiter lim;
    lim.SetThreshold(-60.0);
    std::vector<float> zeros(500, 0.0f);
    lim.Process(zeros.data(), 500);
    EXPECT_EQ(lim.GetLevel(), 0);
    EXPECT_EQ(zeros, std::vector<float>(500, 0.0f));

    CAudioLimiter st;
    st.SetThreshold(0.0);
    std::vector<float> frames(2000);
    for (size_t i = 0; i < frames.size(); i += 2) frames[i] = 1.0f, frames[i + 1] = 0.1f;
    st.Process(frames.data(), 2000);
    // The quiet right channel is turned down with the loud left one.
    EXPECT_NEAR(frames[1999], 0.1f * std::pow(10.0, -3.1416 / 20), 0.002);
    EXPECT_EQ(st.GetLevel(), 1);
}

}  // namespace
