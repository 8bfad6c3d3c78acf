// DC blocker, gain, mains-harmonics band-stop and 100 Hz high-pass, measured with sines.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "dsp/audio_filtr50.h"
#include "dsp/audio_filtr_dc.h"
#include "dsp/audio_filtr_pe.h"
#include "dsp/audio_gain.h"
#include "dsp/harmonic_notch_tables.h"
#include "dsp/iir_filter2.h"
#include "dsp/iir_filter4.h"
#include "measure.h"

using namespace dsptest;

namespace {

// True just for subnormal floats. An exact zero is classed as FP_ZERO and passes, so a check with
// this helper does not prove that a value is nonzero.
bool IsSubnormal(float x) {
    return std::fpclassify(x) == FP_SUBNORMAL;
}

// Feeds a constant 0.5 into a freshly reset filter. The first output is the full 0.5, because
// there is no earlier sample to subtract, and then it decays by R per sample.
TEST(DcFilterTest, StepDecaysWithPoleNear20Hz) {
    CAudioFiltrDC dc;
    dc.Reset(8000, 1);
    // R is 1 - 126 / rate: 126 / 8000 = 0.01575, which leaves 0.98425. After 63 samples, about one
    // time constant, 0.5 has fallen to about 0.184.
    EXPECT_NEAR(dc.GetR(), 0.98425f, 1e-6f);
    std::vector<float> in(1000, 0.5f), out(1000);
    ASSERT_EQ(dc.Process(in.data(), out.data(), 1000, 1), 0);
    // y[n] = 0.5 R^n: time constant rate / 126 samples.
    for (int n : {0, 63, 500}) EXPECT_NEAR(out[n], 0.5 * std::pow(0.98425, n), 1e-4) << n;
}

// Checks both ways into the subnormal range: a tail that decays after a click, and an input of
// exact zeros. Either could leave very small numbers circulating in the recursion, where
// arithmetic may be slow.
TEST(DcFilterTest, ZerosGiveTinyNormalValues) {
    CAudioFiltrDC dc;
    dc.Reset(8000, 2);
    std::vector<float> in(4000, 0.0f), out(4000);
    in[0] = 0.9f;  // a click first, then silence: the tail decays toward zero
    ASSERT_EQ(dc.Process(in.data(), out.data(), 2000, 2), 0);
    // The samples are interleaved, so index 2000 is frame 1000. That is nearly 16 time constants
    // after the click, and the left channel's tail is far below the 1e-6 limit.
    for (size_t i = 2000; i < out.size(); ++i) {
        ASSERT_FALSE(IsSubnormal(out[i])) << i;
        ASSERT_LT(std::fabs(out[i]), 1e-6f);
    }
    // Exact zeros from a cleared state must come out tiny but not zero. The floor of 1e-20 is well
    // above the smallest normal float, about 1.2e-38, and still inaudible.
    std::vector<float> z(64, 0.0f), o(64);
    dc.Reset(8000, 1);
    dc.Process(z.data(), o.data(), 64, 1);
    for (float v : o) {
        EXPECT_NE(v, 0.0f);
        EXPECT_LT(std::fabs(v), 1e-18f);
    }
    // Only a negative sample takes the negative floor; -0 takes the positive one.
    dc.Reset(8000, 1);
    // -0.0f compares equal to zero, not less, so it counts as non-negative. If -1e-30f took the
    // positive floor too, the input difference would be zero and the second output would be the
    // decayed first one, which is positive.
    const float tiny[2] = {-0.0f, -1e-30f};
    float first[2];
    ASSERT_EQ(dc.Process(tiny, first, 2, 1), 0);
    EXPECT_EQ(first[0], 1e-20f);
    EXPECT_LT(first[1], 0.0f);
}

// With R = 1 the recursion subtracts the previous input and adds back the previous output in full,
// so a constant passes unchanged. A channel count of 0 is treated as 1.
TEST(DcFilterTest, RateZeroPassesStepAndWideBlocksAreRefused) {
    CAudioFiltrDC dc;
    dc.Reset(0, 0);  // R = 1, one channel
    std::vector<float> in(100, 0.25f), out(100, 7.0f);
    ASSERT_EQ(dc.Process(in.data(), out.data(), 100, 1), 0);
    for (float v : out) EXPECT_FLOAT_EQ(v, 0.25f);
    std::vector<float> sentinel(200, 7.0f);
    // The filter was reset for one channel, so a two-channel block has no history to use. It
    // returns -1 before writing, which the sentinel value 7 shows.
    EXPECT_EQ(dc.Process(in.data(), sentinel.data(), 50, 2), -1);
    EXPECT_EQ(sentinel, std::vector<float>(200, 7.0f));
    EXPECT_EQ(dc.Process(in.data(), out.data(), 0, 1), -1);
    // A rate below 126 Hz or negative (a broken header) keeps the pole inside the unit circle.
    dc.Reset(10, 1);
    // Unlimited, 1 - 126 / 10 would be -11.6 and the output would blow up. The lower bound of 0
    // stops that.
    EXPECT_EQ(dc.GetR(), 0.0f);
    // A negative rate would give 1 + 126 / 8000 = 1.01575, a pole outside the unit circle, so R is
    // held at 1.
    dc.Reset(-8000, 1);
    EXPECT_EQ(dc.GetR(), 1.0f);
}

// The integer entry points take an int, keep its low 16 or 8 bits and sign-extend them. Results
// stay in integer units and are not scaled to -1..1.
TEST(DcBlockTest, IntegerVariantsUseLowBits) {
    struct Case {
        int sample;
        bool is16;
        float first;
    };
    // 0x18000 keeps 0x8000, which is -32768 as a signed 16-bit value; 0x1ff keeps 0xff, which is
    // -1 in 8 bits. A zero sample is replaced by the 1e-20 floor.
    const Case cases[] = {{0x18000, true, -32768.0f},
                          {0x7fff, true, 32767.0f},
                          {0x1ff, false, -1.0f},
                          {0x80, false, -128.0f},
                          {0, true, 1e-20f}};
    for (const Case& c : cases) {
        // A new object for each case keeps the history empty, so the first output equals the
        // converted sample.
        CDCBlock b;
        b.SetSampleRate(8000);
        EXPECT_FLOAT_EQ(c.is16 ? b.Process16(c.sample) : b.Process8(c.sample), c.first) << c.sample;
    }
    CDCBlock b;
    b.SetSampleRate(8000);
    float y = 0;
    // 8000 samples are 126 time constants, so the constant must have vanished.
    for (int i = 0; i < 8000; ++i) y = b.ProcessFloat(0.5f);
    EXPECT_LT(std::fabs(y), 1e-6f);
}

// The factor is 10^(dB / 20), so 20 dB gives 10 and 60 dB gives 1000. The tolerance grows with the
// factor because float precision is relative.
TEST(GainTest, DecibelsToFactor) {
    CAudioGain g;
    const std::pair<float, float> cases[] = {{20.0f, 10.0f}, {60.0f, 1000.0f}, {0.0f, 1.0f}};
    for (auto [dB, factor] : cases) {
        g.SetGainDb(dB);
        EXPECT_NEAR(g.GetFactor(), factor, factor * 1e-5f) << dB;
    }
    // -0.2 times 10 gives -2.0, outside the -1..1 range: this stage does not clip. A block of zero
    // frames is refused with -1.
    float in[3] = {0.1f, -0.2f, 0.3f}, out[3];
    g.SetGainDb(20.0f);
    ASSERT_EQ(g.Process(in, out, 3, 1), 0);
    EXPECT_NEAR(out[1], -2.0f, 1e-5f);
    EXPECT_EQ(g.Process(in, out, 0, 2), -1);
}

// ---- mains-harmonics band-stop ----

BlockFn PeFilter(CAudioFiltrPE& f) {
    // The lambda refers to f and does not copy it, so f must outlive it. History also carries over
    // between calls, which is why a filter used for a second measurement is reset first. The
    // result of Process is dropped.
    return [&f](const float* in, float* out, int n, int ch) { f.Process(in, out, n, ch); };
}

// The zeros lie at sqrt((50k)^2 - 25) Hz, so the first is at 49.75 Hz. That is why 50 Hz has a
// finite depth range, while -200 as a lower bound means as deep as can be measured. 350 Hz is the
// first harmonic beyond the six notches and must pass almost untouched.
TEST(MainsFilterTest, ResponseAt8000Hz) {
    struct Case {
        double freq, minDb, maxDb;
    };
    const Case cases[] = {
        {49.75, -200, -55},  {50, -75, -50},      {45, -12, -8},    {55, -12, -8},
        {100, -200, -70},    {150, -200, -70},    {300, -200, -70}, {350, -0.5, -0.1},
        {1000, -0.05, 0.05}, {3000, -0.05, 0.05},
    };
    for (const Case& c : cases) {
        CAudioFiltrPE f;
        f.Reset(8000, 1);
        const double g = GainDb(PeFilter(f), c.freq, 8000, 3.0);
        EXPECT_GE(g, c.minDb) << c.freq;
        EXPECT_LE(g, c.maxDb) << c.freq;
    }
}

TEST(MainsFilterTest, EveryBandNotchesItsHarmonicsAtItsDesignRate) {
    for (const auto& band : harmonic_notch::kTable) {
        for (int k = 1; k <= 6; ++k) {
            // Probes the exact zero, not the nominal harmonic: 49.75 Hz for k = 1, 299.96 Hz for k
            // = 6. At 50 Hz the first notch is already less deep.
            const double fk = std::sqrt(2500.0 * k * k - 25.0);
            CAudioFiltrPE f;
            f.Reset(band.designRate, 1);
            EXPECT_LT(GainDb(PeFilter(f), fk, band.designRate, 2.0), -55)
                << band.designRate << " " << k;
        }
        CAudioFiltrPE f;
        f.Reset(band.designRate, 1);
        EXPECT_NEAR(GainDb(PeFilter(f), 1000, band.designRate, 0.5), 0.0, 0.05) << band.designRate;
        // Unity gain at DC: a constant passes once the transient is over.
        f.Reset(band.designRate, 1);
        // Three seconds of signal, long enough for the start-up transient of these narrow sections
        // to die away before the last sample is read.
        const int n = band.designRate * 3;
        std::vector<float> in(n, 0.25f), out(n);
        f.Process(in.data(), out.data(), n, 1);
        EXPECT_NEAR(out[n - 1], 0.25f, 1e-4f) << band.designRate;
    }
}

// The coefficients fix the notches in radians per sample, so at another rate each one moves by
// rate / design rate.
TEST(MainsFilterTest, OtherRatesScaleTheNotches) {
    struct Case {
        int rate;
        double deep, shallow;  // notched frequency and a nominal harmonic left mostly alone
    };
    // 11025 Hz uses the 8000 Hz table: notches near 68.6 Hz. 48000 Hz uses the 44100 Hz table:
    // about 9 % high.
    const Case cases[] = {{11025, 49.75 * 11025 / 8000, 50}, {48000, 49.75 * 48000 / 44100, 45}};
    for (const Case& c : cases) {
        CAudioFiltrPE f;
        f.Reset(c.rate, 1);
        EXPECT_LT(GainDb(PeFilter(f), c.deep, c.rate, 2.0), -55) << c.rate;
        f.Reset(c.rate, 1);
        EXPECT_GT(GainDb(PeFilter(f), c.shallow, c.rate, 2.0), -6) << c.rate;
    }
    // 11025 is the highest rate of band 0, and one hertz more selects band 1.
    EXPECT_EQ(CAudioFiltrPE::BandForRate(11025), 0);
    EXPECT_EQ(CAudioFiltrPE::BandForRate(11026), 1);
    EXPECT_EQ(CAudioFiltrPE::BandForRate(25000), 2);
    EXPECT_EQ(CAudioFiltrPE::BandForRate(32001), 4);
}

// Left carries a 50 Hz tone that the filter removes, right a 1000 Hz tone that it passes, so any
// mixing of histories would show. Two mono filters give the reference, and the samples must match
// exactly.
TEST(MainsFilterTest, StereoChannelsKeepTheirOwnHistory) {
    const int n = 4000;
    auto left = Sine(50, 8000, n, 0.5);
    auto right = Sine(1000, 8000, n, 0.5);
    std::vector<float> st(2 * n), out(2 * n), outL(n), outR(n);
    for (int i = 0; i < n; ++i) st[2 * i] = left[i], st[2 * i + 1] = right[i];
    CAudioFiltrPE f, fl, fr;
    f.Reset(8000, 2);
    fl.Reset(8000, 1);
    fr.Reset(8000, 1);
    ASSERT_TRUE(f.Process(st.data(), out.data(), n, 2));
    fl.Process(left.data(), outL.data(), n, 1);
    fr.Process(right.data(), outR.data(), n, 1);
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(out[2 * i], outL[i]) << i;
        ASSERT_EQ(out[2 * i + 1], outR[i]) << i;
    }
}

// The one-pass paths (history in registers, channels side by side) must give the very samples
// of the per-channel loop, in place or not. Blocks alternate between the two paths on the same
// filter, so the history each path leaves behind is checked as well. Blocks shorter than the
// cascade is deep start and end inside its pipeline.
TEST(CascadeTest, OnePassMatchesThePerChannelLoop) {
    static const float kRows[4][5] = {{0.47f, -0.95f, 0.47f, -0.45f, 0.95f},
                                      {0.48f, -0.96f, 0.48f, -0.46f, 0.96f},
                                      {0.44f, -0.88f, 0.44f, -0.48f, 0.98f},
                                      {0.0f, 0.54f, -0.54f, 0.0f, 0.47f}};
    // The notch cascade has six sections and the second-order one four. So 1 is shorter than both,
    // 4 and 6 match one depth each, 7 is one frame more than the deeper one, and 300 is the
    // ordinary long case.
    for (int frames : {300, 1, 4, 6, 7})
        for (int ch : {1, 2}) {
            for (bool inPlace : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << frames << " frames, " << ch << " channel(s), in place " << inPlace);
                // The mixed filters switch between the two paths; the plain ones use the
                // per-channel loop throughout and act as the reference.
                CIirFilter4 mixed4(harmonic_notch::kTable[0].rows, harmonic_notch::kSections);
                CIirFilter4 plain4(harmonic_notch::kTable[0].rows, harmonic_notch::kSections);
                CIirFilter2 mixed2(kRows, 4), plain2(kRows, 4);
                // Each second-order filter has its own generator. With a shared one, numbers drawn
                // by the first run would shift those seen by the second and the outputs could
                // differ.
                DspRandom rndMixed, rndPlain;
                for (int block = 0; block < 3; ++block) {
                    std::vector<float> in(static_cast<size_t>(frames * ch));
                    for (size_t i = 0; i < in.size(); ++i) {
                        // The block offset makes the signal continue across blocks. Since i counts
                        // interleaved samples, the two channels receive different values.
                        const double t = double(i) + double(block * frames * ch);
                        in[i] = static_cast<float>(0.6 * std::sin(0.37 * t) +
                                                   0.3 * std::sin(1e-4 * t * t));
                    }
                    // Blocks 0 and 2 take the one-pass path and block 1 the loop, so history is
                    // handed over once in each direction.
                    const bool onePass = block != 1;
                    auto run4 = [&](CIirFilter4& f, bool all) {
                        // Works on a copy of the input, so an in-place run leaves the block intact
                        // for the next filter.
                        std::vector<float> buf = in, out(in.size());
                        float* dst = inPlace ? buf.data() : out.data();
                        if (all)
                            f.ProcessAll(buf.data(), dst, frames, ch);
                        else
                            for (int k = 0; k < ch; ++k) f.Process(buf.data(), dst, frames, ch, k);
                        return inPlace ? buf : out;
                    };
                    // The second-order cascade is run out of place here whatever inPlace says.
                    auto run2 = [&](CIirFilter2& f, DspRandom& rnd, bool all) {
                        std::vector<float> out(in.size());
                        if (all)
                            f.ProcessAll(in.data(), out.data(), frames, ch, rnd);
                        else
                            for (int k = 0; k < ch; ++k)
                                f.Process(in.data(), out.data(), frames, ch, k, rnd);
                        return out;
                    };
                    EXPECT_EQ(run4(mixed4, onePass), run4(plain4, false))
                        << "fourth order, block " << block;
                    EXPECT_EQ(run2(mixed2, rndMixed, onePass), run2(plain2, rndPlain, false))
                        << "second order, block " << block;
                }
            }
        }
}

// The committed sections follow the construction rule and agree with the rows published for
// each band (all six at 8000 Hz, the first elsewhere).
std::complex<double> SectionResponse(const double* r, double f, double rate) {
    // A row holds b4..b0, then a4..a1, so both loops walk backwards to go from low to high delay.
    // The leading 1 of the denominator is not stored; the second loop therefore multiplies p by z
    // before its first use.
    const std::complex<double> z = std::polar(1.0, -2 * std::numbers::pi * f / rate);  // z^-1
    std::complex<double> num = 0, den = 0, p = 1;
    for (int i = 4; i >= 0; --i, p *= z) num += r[i] * p;  // b0 z^0 .. b4 z^-4
    p = 1;
    den = 1;
    for (int i = 8; i >= 5; --i) p *= z, den += r[i] * p;  // a1 z^-1 .. a4 z^-4
    return num / den;
}

TEST(MainsFilterTest, TableFollowsTheDesignRule) {
    for (const auto& band : harmonic_notch::kTable) {
        const double fs = band.designRate;
        for (int k = 0; k < 6; ++k) {
            const double* r = band.rows[k];
            SCOPED_TRACE(testing::Message() << fs << " section " << k + 1);
            EXPECT_NEAR(r[4], band.rows[0][4], 1e-14);  // b0 common to the band
            EXPECT_NEAR(r[5], band.rows[0][5], 1e-14);  // a4 common to the band
            // Numerator b0 (1 - 2 cos w z^-1 + z^-2)^2: a double zero on the unit circle, at
            // sqrt((50k)^2 - 25) Hz.
            const double fk = std::sqrt(2500.0 * (k + 1) * (k + 1) - 25.0);
            EXPECT_DOUBLE_EQ(r[0], r[4]);
            EXPECT_DOUBLE_EQ(r[1], r[3]);
            // Expanding the squared factor gives b1 = -4 b0 cos w and b2 = b0 (2 + 4 cos^2 w). For
            // the first section at 8000 Hz, cos w = 3.952567 / 0.988896 / 4 = 0.99924, so b2 / b0
            // is 5.9939.
            const double cw = -r[1] / r[0] / 4;
            EXPECT_NEAR(r[2] / r[0], 2 + 4 * cw * cw, 1e-9);
            EXPECT_NEAR(std::acos(cw) * fs / (2 * std::numbers::pi), fk, 0.01);
            // At DC the gain is the sum of the b values over 1 plus the sum of the a values. In
            // the first 8000 Hz row both sums cancel down to about 2.3e-6, so small coefficient
            // changes shift this gain a lot; rounding the table to float would ruin it.
            EXPECT_NEAR(std::abs(SectionResponse(r, 0, fs)), 1.0, 1e-6);
            EXPECT_LT(std::abs(SectionResponse(r, fk, fs)), 1e-4);
            // About 10 dB down 5 Hz either side (9.3 below, 10.6 above, as in the published
            // rows), back within 1 dB 30 Hz away.
            for (double edge : {fk - 5, fk + 5})
                EXPECT_NEAR(Db(std::abs(SectionResponse(r, edge, fs))), -10.0, 0.75);
            EXPECT_GT(Db(std::abs(SectionResponse(r, fk - 30, fs))), -1.0);
            EXPECT_GT(Db(std::abs(SectionResponse(r, fk + 30, fs))), -1.0);
        }
    }
}

TEST(MainsFilterTest, TableAgreesWithPublishedRows) {
    // b0, b1, b2, a4, a3, a2, a1 as published; b4 = b0, b3 = b1.
    struct Row {
        // Both indices count from 0, while the trace in the design-rule test prints sections from
        // 1.
        int band, section;
        double v[7];
    };
    const Row rows[] = {
        {0,
         0,
         {0.988896448125, -3.95256665594, 5.92734272001, 0.977865451664, -3.930449002, 5.9272701646,
          -3.97468430988}},
        {0,
         1,
         {0.988896448125, -3.94342244784, 5.90908940146, 0.977865451664, -3.92135596278,
          5.90901684604, -3.96548893289}},
        {0,
         2,
         {0.988896448125, -3.92819776814, 5.87879227159, 0.977865451664, -3.90621647689,
          5.87871971618, -3.95017905939}},
        {0,
         3,
         {0.988896448125, -3.90691609221, 5.8366381223, 0.977865451664, -3.88505388833,
          5.83656556688, -3.9287782961}},
        {0,
         4,
         {0.988896448125, -3.87961023485, 5.78288684792, 0.977865451664, -3.85790082826,
          5.7828142925, -3.90131964144}},
        {0,
         5,
         {0.988896448125, -3.8463222997, 5.71786984294, 0.977865451664, -3.82479916474,
          5.71779728752, -3.86784543466}},
        {1,
         0,
         {0.994426320403, -3.97694620725, 5.96503991854, 0.988870880952, -3.96581921199,
          5.9650216784, -3.9880732025}},
        {2,
         0,
         {0.99595122576, -3.98340460926, 5.97490680723, 0.991912070212, -3.97531749215,
          5.97489718854, -3.99149172637}},
        {3,
         0,
         {0.997207654713, -3.98864031514, 5.98286532992, 0.994419882207, -3.98306046357,
          5.98286075714, -3.99422016671}},
        {4,
         0,
         {0.997972709784, -3.99179056136, 5.98763570568, 0.995947829119, -3.98773849228,
          5.98763329613, -3.99584263045}},
    };
    for (const Row& row : rows) {
        const double* t = harmonic_notch::kTable[row.band].rows[row.section];
        // Rebuilds the stored order b4..b0, a4..a1 from the seven published values, using the
        // symmetry of the numerator.
        const double expect[9] = {row.v[0], row.v[1], row.v[2], row.v[1], row.v[0],
                                  row.v[3], row.v[4], row.v[5], row.v[6]};
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(t[i], expect[i], 1e-10) << row.band << "/" << row.section << "/" << i;
    }
}

// ---- 100 Hz high-pass ----

BlockFn HpFilter(CAudioFiltr50& f) {
    return [&f](const float* in, float* out, int n, int ch) { f.Process(in, out, n, ch); };
}

// 150 Hz passes at a rate of 8000 but is 6 to 10 dB down at 11025, which fits a corner that moves
// up with the rate inside a band: 150 * 8000 / 11025 is about 109 Hz, on the steep part of the
// 8000 Hz curve.
TEST(HighPassTest, ResponsePerRateBand) {
    struct Case {
        int rate;
        double freq, minDb, maxDb;
    };
    const Case cases[] = {
        {8000, 50, -44, -38},     {8000, 60, -44, -36},     {8000, 100, -19, -15},
        {8000, 120, -2.5, -1.0},  {8000, 150, -0.3, 0.3},   {8000, 300, -0.3, 0.3},
        {8000, 1000, -0.3, 0.3},  {8000, 3000, -0.3, 0.3},  {16000, 50, -48, -42},
        {16000, 100, -19, -15},   {16000, 120, -2.2, -0.7}, {16000, 1000, -0.3, 0.3},
        {32000, 50, -52, -46},    {32000, 100, -15, -11},   {32000, 150, -0.5, 2.3},
        {32000, 1000, -0.3, 0.3}, {11025, 150, -10, -6},    {44100, 150, -7, -3},
    };
    for (const Case& c : cases) {
        CAudioFiltr50 f;
        f.Reset(c.rate);
        const double g = GainDb(HpFilter(f), c.freq, c.rate, 1.0);
        EXPECT_GE(g, c.minDb) << c.rate << " Hz rate, " << c.freq << " Hz";
        EXPECT_LE(g, c.maxDb) << c.rate << " Hz rate, " << c.freq << " Hz";
    }
}

TEST(HighPassTest, SquareWaveIsClippedAndSilenceStaysNormal) {
    CAudioFiltr50 f;
    f.Reset(8000);
    const int n = 8000;
    std::vector<float> in(n), out(n);
    // 40 samples per half period make 80 per cycle, which is 100 Hz at this rate.
    for (int i = 0; i < n; ++i) in[i] = (i / 40) % 2 ? -1.0f : 1.0f;  // 100 Hz full scale
    ASSERT_TRUE(f.Process(in.data(), out.data(), n, 1));
    float peak = 0;
    for (float v : out) peak = std::max(peak, std::fabs(v));
    EXPECT_LE(peak, 1.0f);
    EXPECT_EQ(peak, 1.0f);  // the overshoot really reaches the clip
    std::vector<float> zeros(n, 0.0f);
    // The same filter runs on without a reset, so the zeros follow the square wave's history. Just
    // the second half is checked, once that tail has had half a second to decay.
    f.Process(zeros.data(), out.data(), n, 1);
    for (int i = n / 2; i < n; ++i) {
        ASSERT_FALSE(IsSubnormal(out[i])) << i;
        ASSERT_LT(std::fabs(out[i]), 1e-15f);
    }
    // Not ready before a reset: nothing is written.
    CAudioFiltr50 fresh;
    std::vector<float> sentinel(4, 3.0f);
    EXPECT_FALSE(fresh.Process(in.data(), sentinel.data(), 4, 1));
    EXPECT_EQ(sentinel, std::vector<float>(4, 3.0f));
}

}  // namespace
