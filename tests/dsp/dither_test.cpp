// PCM conversions and the six dither modes.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

#include "chain_fixture.h"
#include "dsp/dsp_random.h"
#include "measure.h"

using namespace dsptest;
using E = DspSettings::Entry;

namespace {

constexpr double kLsb = 1.0 / 32768;

TEST(RandomTest, FifteenBitGeneratorSequence) {
    // The classic 214013 / 2531011 generator, bits 16..30 of the state.
    DspRandom r;
    r.Seed(1);
    for (int want : {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464})
        EXPECT_EQ(r.Next(), want);
}

TEST(PcmTest, ToFloat) {
    Chain chain(8000, 1);
    const int16_t s16[] = {-32768, -16384, 0, 1, 32767};
    float f[5];
    chain.dsp.PcmToFloat(s16, f, 5, 1, true);
    const float w16[] = {-1.0f, -0.5f, 0.0f, 1.0f / 32768, 32767.0f / 32768};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(f[i], w16[i]);
    const uint8_t s8[] = {0, 64, 128, 255};
    chain.dsp.PcmToFloat(s8, f, 2, 2, false);
    const float w8[] = {-1.0f, -0.5f, 0.0f, 127.0f / 128};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(f[i], w8[i]);
}

// Modes 0 and 1 have no state: one table for both widths.
TEST(PcmTest, PlainModes) {
    struct Case {
        float in;
        int mode;
        int want16, want8;  // 8-bit as the stored byte
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {1.0f, 0, 32767, 255},
        {1.0f, 1, 32767, 255},
        {-1.0f, 0, -32768, 1},
        {-1.0f, 1, -32768, 1},
        {2.0f, 0, 32767, 255},
        {-2.0f, 1, -32768, 0},
        {0.5f, 0, 16384, 191},
        {0.5f, 1, 16384, 192},  // 8-bit scales by 127
        {1.5f / 32768, 0, 1, 128},
        {1.5f / 32768, 1, 2, 128},
        {2.5f / 32768, 1, 2, 128},
        {-1.5f / 32768, 0, -1, 128},
        {-1.5f / 32768, 1, -2, 128},
        {-0.3f, 0, -9830, 90},
        {nan, 0, 0, 128},
        {nan, 1, 0, 128},
    };
    for (const Case& c : cases) {
        Chain chain(8000, 1);
        chain.s.Set(E::Dither, c.mode);
        int16_t o16 = 99;
        uint8_t o8 = 99;
        chain.dsp.FloatToPcm(&c.in, &o16, 1, 1, true);
        chain.dsp.FloatToPcm(&c.in, &o8, 1, 1, false);
        EXPECT_EQ(o16, c.want16) << c.in << " mode " << c.mode;
        EXPECT_EQ(o8, c.want8) << c.in << " mode " << c.mode;
        EXPECT_EQ(chain.dsp.GetDitherMode(), c.mode);
    }
    // A stored mode outside 0..5 converts like mode 0.
    Chain chain(8000, 1);
    chain.s.Set(E::Dither, 9);
    const float x[2] = {0.5f, 1.5f / 32768};
    int16_t o[2];
    chain.dsp.FloatToPcm(x, o, 2, 1, true);
    EXPECT_EQ(o[0], 16384);
    EXPECT_EQ(o[1], 1);
}

std::vector<int16_t> Convert16(Chain& chain, const std::vector<float>& in, int channels) {
    std::vector<int16_t> out(in.size());
    chain.dsp.FloatToPcm(in.data(), out.data(), static_cast<int>(in.size()) / channels, channels,
                         true);
    return out;
}

TEST(DitherTest, RectangularDitherAndTheCorrelatedSecondChannel) {
    // Silence in mode 2: t * W = -0.5 + r / 32767, so each output shows whether r >= 16384.
    // The second channel's r is the first channel's r of the same frame, low 7 bits << 8.
    Chain chain(8000, 2);
    chain.s.Set(E::Dither, 2);
    const auto out = Convert16(chain, std::vector<float>(2000, 0.0f), 2);
    DspRandom ref;
    ref.Seed(12345);  // the fixture's seed clock
    for (int f = 0; f < 1000; ++f) {
        const int r0 = ref.Next();
        const int r1 = (r0 & 0x7f) << 8;
        ASSERT_EQ(out[2 * f], r0 >= 16384 ? 0 : -1) << f;
        ASSERT_EQ(out[2 * f + 1], r1 >= 16384 ? 0 : -1) << f;
    }
    // 8-bit: 1.0 gives 255 after the clamp.
    const float one = 1.0f;
    uint8_t b = 0;
    chain.dsp.FloatToPcm(&one, &b, 1, 1, false);
    EXPECT_EQ(b, 255);
}

TEST(DitherTest, MeanLevels) {
    // A constant between two steps: mode 2 reads half a step low, modes 3 to 5 are unbiased.
    const double x = 1000.37 * kLsb;
    struct Case {
        int mode;
        double mean, spread;  // expected mean (LSB) and the largest distance from it
    };
    const Case cases[] = {
        {2, 999.87, 1.0}, {3, 1000.37, 1.7}, {4, 1000.37, 4.0}, {5, 1000.37, 40.0}};
    for (const Case& c : cases) {
        Chain chain(8000, 1);
        chain.s.Set(E::Dither, c.mode);
        const auto out = Convert16(chain, std::vector<float>(40000, static_cast<float>(x)), 1);
        double sum = 0, far = 0;
        for (int16_t v : out) sum += v, far = std::max(far, std::fabs(v - c.mean));
        EXPECT_NEAR(sum / out.size(), c.mean, 0.05) << c.mode;
        EXPECT_LE(far, c.spread) << c.mode;
    }
}

// Quantisation noise (dB, per Hann-windowed 1024-point bin) averaged over 50..500 Hz. A plain
// moving average would not do: mode 5 puts so much noise near fs/2 that its side lobes leak in.
double LowBandNoiseDb(int mode) {
    Chain chain(8000, 1);
    chain.s.Set(E::Dither, mode);
    const auto in = Sine(377, 8000, 32768, 50 * kLsb);
    const auto out = Convert16(chain, in, 1);
    std::vector<double> e(in.size());
    for (size_t i = 0; i < in.size(); ++i) e[i] = out[i] - in[i] / kLsb;
    double power = 0;
    int count = 0;
    for (size_t b = 0; b + 1024 <= e.size(); b += 1024) {
        for (int bin = 7; bin <= 64; bin += 3, ++count) {  // 55..500 Hz
            std::complex<double> acc = 0;
            for (int i = 0; i < 1024; ++i)
                acc += (0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / 1024)) * e[b + i] *
                       std::polar(1.0, -2 * std::numbers::pi * bin * i / 1024);
            power += std::norm(acc);
        }
    }
    return 10 * std::log10(power / count);
}

TEST(DitherTest, NoiseShapingMovesNoiseOutOfTheLowBand) {
    // Error feedback (1 - z^-1 + 0.5 z^-2) takes 6 dB off the low band; the nine-tap filter
    // about 13 dB, at the price of much more noise near half the rate.
    const double flat = LowBandNoiseDb(3);
    EXPECT_LT(LowBandNoiseDb(4), flat - 4.0);
    EXPECT_LT(LowBandNoiseDb(5), flat - 10.0);
}

TEST(DitherTest, OverloadIsClampedBeforeTheErrorExceptInTheNineTapMode) {
    // 0.5, then an overload of 1.5, then 0.5 again. Modes 2 to 4 take the error from the
    // clamped value, so mode 4 carries the overload into the next samples; mode 5 takes it
    // from the unclamped value and is back on the signal at once.
    std::vector<float> in(300, 0.5f);
    for (int i = 100; i < 200; ++i) in[static_cast<size_t>(i)] = 1.5f;
    for (int mode : {4, 5}) {
        Chain chain(8000, 1);
        chain.s.Set(E::Dither, mode);
        const auto out = Convert16(chain, in, 1);
        EXPECT_EQ(out[150], 32767) << mode;
        if (mode == 4) {
            EXPECT_GT(out[200], 20000);
        } else {
            EXPECT_NEAR(out[200], 16384, 40);
        }
    }
}

TEST(DitherTest, HostileValuesStayDefinedInEveryMode) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> in = {nan, inf, -inf, 1e30f, -1e30f, 0.25f, nan, 0.0f};
    for (int mode = 0; mode <= 5; ++mode) {
        for (int ch : {1, 2}) {
            Chain chain(8000, ch);
            chain.s.Set(E::Dither, mode);
            std::vector<int16_t> o16(in.size());
            std::vector<uint8_t> o8(in.size());
            chain.dsp.FloatToPcm(in.data(), o16.data(), static_cast<int>(in.size()) / ch, ch, true);
            chain.dsp.FloatToPcm(in.data(), o8.data(), static_cast<int>(in.size()) / ch, ch, false);
            // Infinities saturate. Mode 4 carries the error left by the clamp into the next
            // samples (see above), so only its first infinity is predictable.
            EXPECT_EQ(o16[1], 32767) << mode;
            EXPECT_EQ(o8[1], 255) << mode;
            if (mode == 4) continue;
            EXPECT_EQ(o16[2], -32768) << mode;
            EXPECT_EQ(o8[2], 0) << mode;
            EXPECT_LE(std::abs(o16[0]), 2) << mode;  // NaN reads as silence
        }
    }
}

}  // namespace
