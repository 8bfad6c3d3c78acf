// Graphic equaliser: band layout per rate, band and master gains measured with sines.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "dsp/audio_graphic_eq.h"
#include "dsp/dsp_settings.h"
#include "measure.h"

using namespace dsptest;

namespace {

BlockFn Eq(CAudioGraphicEQ& eq) {
    return [&eq](const float* in, float* out, int n, int ch) { eq.Process(in, out, n, ch); };
}

TEST(EqualiserTest, FlatSettingsPassTheSignal) {
    DspSettings s;
    CAudioGraphicEQ eq;
    eq.Reset(44100, s);
    std::mt19937 gen(3);
    std::uniform_real_distribution<float> d(-1, 1);
    std::vector<float> in(3001), out(3001);
    for (float& v : in) v = d(gen);
    eq.Process(in.data(), out.data(), 3001, 1);
    for (size_t i = 0; i < in.size(); ++i) ASSERT_FLOAT_EQ(out[i], in[i]) << i;
}

TEST(EqualiserTest, UsableBandsPerRate) {
    struct Case {
        int rate, bands;
        double top;  // centre of band 9 in the table chosen
    };
    const Case cases[] = {{8000, 8, 12000},  {11025, 8, 16000},  {16000, 9, 12000},
                          {22050, 9, 16000}, {44100, 10, 16000}, {48000, 10, 12000}};
    DspSettings s;
    for (const Case& c : cases) {
        CAudioGraphicEQ eq;
        eq.Reset(c.rate, s);
        EXPECT_EQ(eq.CountActiveBands(), c.bands) << c.rate;
        EXPECT_EQ(eq.GetBand(9).f0, c.top) << c.rate;
    }
}

TEST(EqualiserTest, BandAndMasterGainsAtCentres) {
    struct Case {
        int rate;
        int band;     // -1: master only
        int stored;   // stored setting (sign inverted: -14 is the largest boost)
        double freq;  // where to measure
        double expectDb, tolerance;
    };
    const Case cases[] = {
        {44100, 5, -14, 1000, Db(4.996), 0.02},  // +13.97 dB boost at the centre
        {44100, 5, 14, 1000, Db(0.2), 0.02},     // -13.98 dB cut
        {8000, 3, -7, 160, Db(1 + 4 * 7 * 0.999 / 14), 0.02},
        {48000, 9, -14, 12000, Db(4.996), 0.05},
        {44100, -1, -14, 1000, Db(5.0), 0.001},  // master alone: exactly 5.0 everywhere
        {44100, -1, -14, 77, Db(5.0), 0.001},
        {44100, -1, 14, 1000, Db(0.2), 0.001},
        {44100, 5, -14, 8000, 0.0, 1.0},  // three octaves away: nearly flat again
    };
    for (const Case& c : cases) {
        DspSettings s;
        if (c.band >= 0)
            s.Set(c.band, c.stored);
        else
            s.Set(DspSettings::GraphicEQGain, c.stored);
        CAudioGraphicEQ eq;
        eq.Reset(c.rate, s);
        EXPECT_NEAR(GainDb(Eq(eq), c.freq, c.rate, 0.5, 0.1), c.expectDb, c.tolerance)
            << c.rate << " band " << c.band << " level " << c.stored << " at " << c.freq;
    }
}

TEST(EqualiserTest, BandIsAnOctaveWide) {
    // A boosted band keeps half of its boost (in linear excess) at f0 / k, k = 1.419 for Q 1.4.
    DspSettings s;
    s.Set(5, -14);
    CAudioGraphicEQ eq;
    eq.Reset(44100, s);
    const double k = (std::sqrt(4 * 1.4 * 1.4 + 1) + 1) / (2 * 1.4);
    const double g = 4 * 14 * 0.999 / 14;  // 4 g at the centre
    // At the -3 dB point the band output is 0.707 at 45 degrees: |1 + g (0.5 + 0.5 j)|.
    const double expect = std::hypot(1 + g * 0.5, g * 0.5);
    EXPECT_NEAR(GainDb(Eq(eq), 1000 / k, 44100, 0.5, 0.1), Db(expect), 0.1);
}

TEST(EqualiserTest, RefreshChangesGainsWithoutClearingHistory) {
    DspSettings s;
    CAudioGraphicEQ eq;
    eq.Reset(8000, s);
    auto in = Sine(750, 8000, 800, 0.1);
    std::vector<float> out(800);
    eq.Process(in.data(), out.data(), 400, 1);
    s.Set(5, -14);
    eq.SetGains(s);
    eq.Process(in.data() + 400, out.data() + 400, 400, 1);
    // The band filter had been running: the boost is there at once, with no restart transient.
    EXPECT_NEAR(Db(Rms(out.data() + 400, 40) / Rms(in.data() + 400, 40)), Db(4.996), 0.3);
}

TEST(EqualiserTest, StereoChannelsAreIndependent) {
    DspSettings s;
    s.Set(4, -10);
    CAudioGraphicEQ st, l, r;
    st.Reset(8000, s);
    l.Reset(8000, s);
    r.Reset(8000, s);
    const int n = 1001;
    auto a = Sine(320, 8000, n, 0.3), b = Sine(2000, 8000, n, 0.6);
    // No exact zeros: those draw anti-denormal noise from the shared generator in sample order.
    for (int i = 0; i < n; ++i) a[i] += 0.01f, b[i] += 0.01f;
    std::vector<float> inter(2 * n), out(2 * n), oa(n), ob(n);
    for (int i = 0; i < n; ++i) inter[2 * i] = a[i], inter[2 * i + 1] = b[i];
    st.Process(inter.data(), out.data(), n, 2);
    l.Process(a.data(), oa.data(), n, 1);
    r.Process(b.data(), ob.data(), n, 1);
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(out[2 * i], oa[i]) << i;
        ASSERT_EQ(out[2 * i + 1], ob[i]) << i;
    }
}

}  // namespace
