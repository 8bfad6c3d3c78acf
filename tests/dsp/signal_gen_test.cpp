// The signal generator measured against its laws: slider values, tone frequency and level, noise
// level and colour, the quantisation steps and the ends of the frequency slider's sweep.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numeric>
#include <vector>

#include "dsp/signal_gen.h"
#include "platform/sigkit.h"

namespace {

TEST(SignalGenLaws, SliderValues) {
    const struct {
        int pos, hz;
    } freqs[] = {{1, 10},     {10, 30},     {17, 100},   {18, 125},   {37, 1000},
                 {38, 1100},  {63, 5000},   {80, 10000}, {100, 20000}, {0, 10},
                 {101, 10}};
    for (const auto& c : freqs) EXPECT_EQ(SignalGenFreqFromPos(c.pos), c.hz) << c.pos;
    EXPECT_EQ(SignalGenPosFromFreq(1000), 37);
    EXPECT_EQ(SignalGenPosFromFreq(5000), 63);
    EXPECT_EQ(SignalGenLevelDb(0), -117);
    EXPECT_EQ(SignalGenLevelDb(117), 0);
    EXPECT_NEAR(SignalGenLevelFactor(120), 0.984, 0.001);
    EXPECT_NEAR(SignalGenLevelFactor(117), 0.697, 0.001);
    const int rates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(SignalGenRateFromIndex(i), rates[i]);
    EXPECT_EQ(SignalGenRateFromIndex(7), 0);
    EXPECT_EQ(SignalGenRateFromIndex(-1), 0);
}

TEST(SignalGenLaws, QuantisationSteps) {
    // q = value x 127 for index 0.
    const struct {
        float q, out;
    } cases[] = {{0.4f, 0}, {0.7f, 0}, {1.3f, 1}, {-0.7f, -1}, {-1.0f, -2}, {-1.3f, -2},
                 {500.0f, 127}, {-500.0f, -128}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(SignalGenQuantise(c.q / 127.0f, 0), c.out / 128.0f) << c.q;
    EXPECT_FLOAT_EQ(SignalGenQuantise(0.123f, 5), 0.123f);  // "32 float"
}

// One second of the generator with the given settings, quantised as "32 float".
std::vector<float> generate(SignalGenSettings& s, int rate, int n, uint32_t seed = 7) {
    s.SGBits = 5;
    CSignalGenerator gen(s);
    gen.Reset(seed);
    std::vector<float> out(static_cast<size_t>(n));
    // In blocks of uneven size: phase and noise state carry over.
    for (int at = 0; at < n;) {
        const int block = std::min(n - at, 997);
        EXPECT_EQ(gen.Generate(out.data() + at, block, rate), block);
        at += block;
    }
    return out;
}

// Power spectrum of the signal, averaged over 4096-point frames.
std::vector<double> spectrum(const std::vector<float>& x) {
    auto fft = sigkit::RealFft::Create(12);
    const int n = fft->Size();
    std::vector<double> power(size_t(fft->Bins()), 0.0);
    std::vector<float> bins(size_t(n + 2));
    for (size_t at = 0; at + size_t(n) <= x.size(); at += size_t(n)) {
        fft->Forward(x.data() + at, bins.data());
        for (int k = 0; k < fft->Bins(); ++k)
            power[size_t(k)] += double(bins[2 * k]) * bins[2 * k] + double(bins[2 * k + 1]) * bins[2 * k + 1];
    }
    return power;
}

int peakBin(const std::vector<double>& p) {
    return int(std::max_element(p.begin() + 1, p.end()) - p.begin());
}

double rms(const std::vector<float>& x) {
    double sum = 0;
    for (float v : x) sum += double(v) * v;
    return std::sqrt(sum / double(x.size()));
}

TEST(SignalGenerator, ToneFrequencyAndLevel) {
    const struct {
        int pos, rate;
    } cases[] = {{37, 48000}, {63, 44100}, {1, 48000}, {100, 48000}, {18, 8000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pos);
        SignalGenSettings s;
        s.SGTone1 = 1;
        s.SGTone1Fr = c.pos;
        s.SGTone1DB = 117;   // 0 dB
        s.SGMainGainDB = 117;
        const std::vector<float> x = generate(s, c.rate, 4096 * 12);
        const double hz = SignalGenFreqFromPos(c.pos);
        const double binHz = double(c.rate) / 4096;
        // The sweep's ends too: 10 Hz and 20000 Hz land in their own bins.
        EXPECT_NEAR(peakBin(spectrum(x)) * binHz, hz, binHz);
        // A sine of amplitude a x g has the rms a x g / sqrt 2.
        const double a = double(SignalGenLevelFactor(117)) * SignalGenLevelFactor(117);
        EXPECT_NEAR(rms(x), a / std::sqrt(2.0), 0.01);
    }
}

TEST(SignalGenerator, ToneAtOrAboveHalfTheRateIsSilentAndAllOffIsSilence) {
    SignalGenSettings s;
    s.SGTone1 = 1;
    s.SGTone1Fr = 1;  // 10 Hz
    s.SGTone2 = 1;
    s.SGTone2Fr = 100;  // 20000 Hz
    s.SGTone2DB = 120;
    const std::vector<float> both = generate(s, 8000, 8000);
    s.SGTone2 = 0;
    const std::vector<float> one = generate(s, 8000, 8000);
    EXPECT_EQ(both, one);
    EXPECT_GT(rms(one), 0.1);

    SignalGenSettings off;
    const std::vector<float> silence = generate(off, 48000, 4800);
    EXPECT_TRUE(std::all_of(silence.begin(), silence.end(), [](float v) { return v == 0.0f; }));
}

TEST(SignalGenerator, NoiseLevelAndColour) {
    SignalGenSettings s;
    s.SGNoise = 1;
    s.SGNoiseDB = 117;
    s.SGMainGainDB = 117;
    const int rate = 48000;
    const std::vector<float> white = generate(s, rate, 4096 * 40);
    // Gaussian white noise of unit variance times both gains.
    const double g = double(SignalGenLevelFactor(117)) * SignalGenLevelFactor(117);
    EXPECT_NEAR(rms(white), g, 0.02);
    s.SGNoiseType = 1;
    const std::vector<float> pink = generate(s, rate, 4096 * 40);

    // Energy per octave: white doubles from one octave to the next, pink stays level
    // (-3 dB per octave of density).
    auto octave = [](const std::vector<double>& p, double loHz) {
        const double binHz = 48000.0 / 4096;
        double e = 0;
        for (int k = int(loHz / binHz); k < int(2 * loHz / binHz); ++k) e += p[size_t(k)];
        return e;
    };
    const auto pw = spectrum(white), pp = spectrum(pink);
    for (double lo : {250.0, 1000.0, 4000.0}) {
        SCOPED_TRACE(lo);
        EXPECT_NEAR(octave(pw, 2 * lo) / octave(pw, lo), 2.0, 0.3);
        EXPECT_NEAR(octave(pp, 2 * lo) / octave(pp, lo), 1.0, 0.2);
    }
}

TEST(SignalGenerator, FirstPinkSampleFollowsTheFilter) {
    CNoiseGenerator white, pink;
    white.Reset(11);
    pink.Reset(11);
    pink.SetType(1);
    pink.SetGain(1.0f);
    const float w = white.NextWhite();
    float out = 0;
    pink.Generate(&out, 1);
    const float sum = 0.0555179f + 0.0750759f + 0.1538520f + 0.3104856f + 0.5329522f -
                      0.0168980f + 0.5362f;
    EXPECT_NEAR(out, 0.4f * sum * w, 1e-6);
}

TEST(SignalGenerator, EightBitFullScaleSineTakesOnlyItsSteps) {
    SignalGenSettings s;
    s.SGTone1 = 1;
    s.SGTone1Fr = 37;
    s.SGTone1DB = 120;
    s.SGMainGainDB = 120;
    s.SGBits = 0;
    CSignalGenerator gen(s);
    gen.Reset(1);
    std::vector<float> out(4800);
    gen.Generate(out.data(), int(out.size()), 48000);
    int lowest = 0, highest = 0;
    for (float v : out) {
        const float k = v * 128.0f;
        ASSERT_EQ(k, std::round(k));
        lowest = std::min(lowest, int(k));
        highest = std::max(highest, int(k));
    }
    EXPECT_LE(highest, 127);
    EXPECT_GE(lowest, -128);
    EXPECT_GT(highest, 100);  // close to full scale
}

}  // namespace
