#include "platform/sigkit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace {

TEST(SigkitTest, Int16ToFloatScalesByPowerOfTwo) {
    // Long enough for the loop's vector body, not only its remainder.
    const int16_t values[] = {-32768, -1, 0, 1, 16384, 32767};
    std::vector<int16_t> in;
    for (int r = 0; r < 7; ++r) in.insert(in.end(), std::begin(values), std::end(values));
    std::vector<float> out(in.size());
    sigkit::ConvertInt16ToFloat(in.data(), out.data(), static_cast<int64_t>(in.size()), 15);
    for (size_t i = 0; i < in.size(); ++i) EXPECT_FLOAT_EQ(out[i], in[i] / 32768.0f) << i;
    sigkit::ConvertInt16ToFloat(in.data(), out.data(), 2, -1);
    EXPECT_FLOAT_EQ(out[0], -65536.0f);
}

TEST(SigkitTest, FloatToInt16RoundsAndSaturates) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float in;
        int16_t zero;
        int16_t near;
    };
    // Values in LSB units (scale factor 0); -15 scaling is checked below.
    const Case cases[] = {
        {0.0f, 0, 0},
        {1.5f, 1, 2},
        {2.5f, 2, 2},
        {-1.5f, -1, -2},
        {-2.5f, -2, -2},
        {0.49f, 0, 0},
        {32767.4f, 32767, 32767},
        {40000.0f, 32767, 32767},
        {-40000.0f, -32768, -32768},
        {inf, 32767, 32767},
        {-inf, -32768, -32768},
        {nan, 0, 0},
    };
    for (const Case& c : cases) {
        int16_t z = 99, n = 99;
        sigkit::ConvertFloatToInt16(&c.in, &z, 1, 0, sigkit::Round::Zero);
        sigkit::ConvertFloatToInt16(&c.in, &n, 1, 0, sigkit::Round::Near);
        EXPECT_EQ(z, c.zero) << c.in;
        EXPECT_EQ(n, c.near) << c.in;
    }
    // The same values as one array, several times over: the loops' vector bodies agree with one
    // value at a time.
    std::vector<float> many;
    for (int r = 0; r < 5; ++r)
        for (const Case& c : cases) many.push_back(c.in);
    std::vector<int16_t> zeros(many.size()), nears(many.size());
    sigkit::ConvertFloatToInt16(many.data(), zeros.data(), static_cast<int64_t>(many.size()), 0, sigkit::Round::Zero);
    sigkit::ConvertFloatToInt16(many.data(), nears.data(), static_cast<int64_t>(many.size()), 0, sigkit::Round::Near);
    for (size_t i = 0; i < many.size(); ++i) {
        EXPECT_EQ(zeros[i], cases[i % std::size(cases)].zero) << i;
        EXPECT_EQ(nears[i], cases[i % std::size(cases)].near) << i;
    }
    const float full[] = {1.0f, -1.0f, 0.5f, 1.0f / 32768.0f};
    int16_t out[4];
    sigkit::ConvertFloatToInt16(full, out, 4, -15, sigkit::Round::Zero);
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], -32768);
    EXPECT_EQ(out[2], 16384);
    EXPECT_EQ(out[3], 1);
}

TEST(SigkitTest, CopySetMultiply) {
    std::vector<float> a = {1, 2, 3, 4, 5}, b = {2, 2, 0.5f, -1, 0}, d(5);
    sigkit::MulFloat(a.data(), b.data(), d.data(), 5);
    EXPECT_EQ(d, (std::vector<float>{2, 4, 1.5f, -4, 0}));
    sigkit::MulFloatC(a.data(), 10.0f, a.data(), 5);  // in place
    EXPECT_EQ(a, (std::vector<float>{10, 20, 30, 40, 50}));
    sigkit::CopyFloat(a.data(), d.data(), 3);
    EXPECT_EQ(d, (std::vector<float>{10, 20, 30, -4, 0}));
    sigkit::SetFloat(7.0f, d.data() + 1, 3);
    EXPECT_EQ(d, (std::vector<float>{10, 7, 7, 7, 0}));
    sigkit::ZeroFloat(d.data(), 5);
    EXPECT_EQ(d, std::vector<float>(5, 0.0f));
}

// The real transform against a plain DFT in double precision, with the 1/sqrt(N) scaling, and
// back again; odd-looking input so that every bin and both half-spectra matter.
TEST(SigkitTest, RealFftMatchesTheDefinitionAndInvertsItself) {
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (int order : {1, 2, 3, 4, 5, 8, 11, 13}) {
        auto fft = sigkit::RealFft::Create(order);
        ASSERT_TRUE(fft) << order;
        const int n = 1 << order, bins = n / 2 + 1;
        ASSERT_EQ(fft->Size(), n);
        ASSERT_EQ(fft->Bins(), bins);
        std::vector<float> x(static_cast<size_t>(n));
        for (float& v : x) v = dist(gen);
        x[0] += 0.7f;  // a DC offset
        std::vector<float> freq(static_cast<size_t>(n + 2), 99.0f), back(static_cast<size_t>(n));
        fft->Forward(x.data(), freq.data());
        const double scale = 1.0 / std::sqrt(double(n));
        // Every bin at the small sizes; at the large ones (the plain DFT is N^2) the ends, the
        // middle and a few between.
        std::vector<int> check;
        if (order <= 8)
            for (int k = 0; k < bins; ++k) check.push_back(k);
        else
            check = {0, 1, 2, 37, bins / 3, bins / 2, bins - 2, bins - 1};
        for (int k : check) {
            double re = 0, im = 0;
            for (int t = 0; t < n; ++t) {
                const double a = -2 * std::numbers::pi * double(k) * t / n;
                re += x[static_cast<size_t>(t)] * std::cos(a);
                im += x[static_cast<size_t>(t)] * std::sin(a);
            }
            EXPECT_NEAR(freq[static_cast<size_t>(2 * k)], re * scale, 2e-5 * std::sqrt(double(n)))
                << "order " << order << " bin " << k;
            EXPECT_NEAR(freq[static_cast<size_t>(2 * k + 1)], im * scale, 2e-5 * std::sqrt(double(n)))
                << "order " << order << " bin " << k;
        }
        EXPECT_EQ(freq[1], 0.0f);
        EXPECT_EQ(freq[static_cast<size_t>(n + 1)], 0.0f);
        fft->Inverse(freq.data(), back.data());
        for (int t = 0; t < n; ++t)
            ASSERT_NEAR(back[static_cast<size_t>(t)], x[static_cast<size_t>(t)], 1e-5)
                << "order " << order << " sample " << t;
    }
    EXPECT_FALSE(sigkit::RealFft::Create(0));
    EXPECT_FALSE(sigkit::RealFft::Create(14));
}

// The unscaled transforms are the scaled ones times sqrt(N), on the kit's aligned buffers and on
// buffers one float off them (which take the copying path), and the inverse undoes the forward
// up to the factor N.
TEST(SigkitTest, UnscaledRealFftOnAlignedAndUnalignedBuffers) {
    std::mt19937 gen(11);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (int order : {1, 3, 8, 12}) {
        auto fft = sigkit::RealFft::Create(order);
        ASSERT_TRUE(fft);
        const int n = 1 << order;
        std::vector<float> x(static_cast<size_t>(n)), scaled(static_cast<size_t>(n + 2));
        for (float& v : x) v = dist(gen);
        fft->Forward(x.data(), scaled.data());
        for (int offset : {0, 1}) {
            auto in = sigkit::RealFft::AllocFloats(static_cast<size_t>(n + 1));
            auto spectrum = sigkit::RealFft::AllocFloats(static_cast<size_t>(n + 3));
            auto out = sigkit::RealFft::AllocFloats(static_cast<size_t>(n + 1));
            ASSERT_TRUE(in && spectrum && out);
            std::copy(x.begin(), x.end(), in.get() + offset);
            fft->ForwardUnscaled(in.get() + offset, spectrum.get() + offset);
            const float root = std::sqrt(static_cast<float>(n));
            for (int i = 0; i < n + 2; ++i)
                ASSERT_NEAR(spectrum[static_cast<size_t>(i + offset)], scaled[static_cast<size_t>(i)] * root, 1e-4f * root)
                    << "order " << order << " offset " << offset << " at " << i;
            for (int i = 0; i < n; ++i) ASSERT_EQ(in[static_cast<size_t>(i + offset)], x[static_cast<size_t>(i)]);
            fft->InverseUnscaled(spectrum.get() + offset, out.get() + offset);
            for (int i = 0; i < n; ++i)
                ASSERT_NEAR(out[static_cast<size_t>(i + offset)] / static_cast<float>(n), x[static_cast<size_t>(i)], 1e-5f)
                    << "order " << order << " offset " << offset << " at " << i;
        }
    }
}

// The split transforms give the interleaved ones' bins on both sides of the sizes where the lane
// transforms take over, on the widest path the processor has and on the four-lane path that
// processors without AVX2 take; the inverse takes the imaginary parts of bins 0 and N/2 as zero,
// whatever the caller left there.
TEST(SigkitTest, SplitRealFftMatchesTheInterleavedOne) {
    std::mt19937 gen(13);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (int order : {1, 2, 4, 5, 6, 7, 8, 10, 13}) for (bool fourLanes : {false, true}) {
        auto fft = sigkit::RealFft::Create(order, fourLanes);
        ASSERT_TRUE(fft);
        auto widest = sigkit::RealFft::Create(order);
        const int n = 1 << order, bins = n / 2 + 1;
        std::vector<float> x(static_cast<size_t>(n)), spectrum(static_cast<size_t>(n + 2));
        for (float& v : x) v = dist(gen);
        widest->ForwardUnscaled(x.data(), spectrum.data());
        std::vector<float> re(static_cast<size_t>(bins), 99.0f), im(static_cast<size_t>(bins), 99.0f);
        fft->ForwardSplitUnscaled(x.data(), re.data(), im.data());
        const float tolerance = 1e-5f * static_cast<float>(n);
        for (int k = 0; k < bins; ++k) {
            ASSERT_NEAR(re[static_cast<size_t>(k)], spectrum[static_cast<size_t>(2 * k)], tolerance)
                << order << " " << fourLanes << " " << k;
            ASSERT_NEAR(im[static_cast<size_t>(k)], spectrum[static_cast<size_t>(2 * k + 1)], tolerance)
                << order << " " << fourLanes << " " << k;
        }
        EXPECT_EQ(im[0], 0.0f);
        EXPECT_EQ(im[static_cast<size_t>(bins - 1)], 0.0f);
        im[0] = 5.0f;
        im[static_cast<size_t>(bins - 1)] = -3.0f;
        std::vector<float> back(static_cast<size_t>(n), 99.0f);
        fft->InverseSplitUnscaled(re.data(), im.data(), back.data());
        for (int t = 0; t < n; ++t)
            ASSERT_NEAR(back[static_cast<size_t>(t)] / static_cast<float>(n), x[static_cast<size_t>(t)], 1e-5f)
                << "order " << order << " four lanes " << fourLanes << " sample " << t;
    }
}

// The windowed forward transform is the plain one of the windowed input (also when it gives each
// bin's power), and the overlap-adding inverse adds the window times the plain inverse to what
// the sums held, on every path (radix below 32 points, four lanes, eight lanes where the
// processor has them).
TEST(SigkitTest, WindowedAndOverlapAddingSplitTransforms) {
    std::mt19937 gen(17);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (int order : {2, 4, 5, 7, 8, 11}) for (bool fourLanes : {false, true}) {
        auto fft = sigkit::RealFft::Create(order, fourLanes);
        ASSERT_TRUE(fft);
        const int n = 1 << order, bins = n / 2 + 1;
        std::vector<float> x(static_cast<size_t>(n)), w(static_cast<size_t>(n)), xw(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            x[size_t(i)] = dist(gen);
            w[size_t(i)] = 0.5f + 0.5f * dist(gen);
            xw[size_t(i)] = x[size_t(i)] * w[size_t(i)];
        }
        const auto bs = static_cast<size_t>(bins), ns = static_cast<size_t>(n);
        std::vector<float> re(bs), im(bs), wre(bs), wim(bs);
        fft->ForwardSplitUnscaled(xw.data(), re.data(), im.data());
        fft->ForwardSplitWindowed(x.data(), w.data(), wre.data(), wim.data());
        const float tolerance = 1e-5f * static_cast<float>(n);
        for (int k = 0; k < bins; ++k) {
            ASSERT_NEAR(wre[size_t(k)], re[size_t(k)], tolerance) << order << " " << fourLanes << " " << k;
            ASSERT_NEAR(wim[size_t(k)], im[size_t(k)], tolerance) << order << " " << fourLanes << " " << k;
        }
        // With the power on the way: the same spectrum, each bin's power, and the largest.
        std::vector<float> pre(bs), pim(bs), power(bs);
        const float strongest =
            fft->ForwardSplitWindowedPower(x.data(), w.data(), pre.data(), pim.data(), power.data());
        EXPECT_EQ(pre, wre) << order << " " << fourLanes;
        EXPECT_EQ(pim, wim) << order << " " << fourLanes;
        float most = 0.0f;
        for (int k = 0; k < bins; ++k) {
            const float p = pre[size_t(k)] * pre[size_t(k)] + pim[size_t(k)] * pim[size_t(k)];
            ASSERT_NEAR(power[size_t(k)], p, 1e-6f * p) << order << " " << fourLanes << " " << k;
            most = std::max(most, power[size_t(k)]);
        }
        EXPECT_EQ(strongest, most) << order << " " << fourLanes;
        // A spectrum with imaginary parts at bins 0 and N/2, which the inverse takes as 0.
        for (int k = 0; k < bins; ++k) {
            re[size_t(k)] = dist(gen);
            im[size_t(k)] = dist(gen);
        }
        auto re2 = re, im2 = im;
        std::vector<float> plain(ns), sums(ns);
        for (int i = 0; i < n; ++i) sums[size_t(i)] = dist(gen);
        const auto before = sums;
        fft->InverseSplitUnscaled(re.data(), im.data(), plain.data());
        fft->InverseSplitAdd(re2.data(), im2.data(), w.data(), sums.data());
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR(sums[size_t(i)], before[size_t(i)] + w[size_t(i)] * plain[size_t(i)], tolerance)
                << "order " << order << " four lanes " << fourLanes << " sample " << i;
    }
}

TEST(SigkitTest, HannWindowMagnitudeAndPhase) {
    std::vector<float> w(9, 1.0f);
    sigkit::WindowHann(w.data(), 9);
    const float want[] = {0.0f, 0.1464466f, 0.5f, 0.8535534f, 1.0f, 0.8535534f, 0.5f, 0.1464466f, 0.0f};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(w[static_cast<size_t>(i)], want[i], 1e-6) << i;

    const float z[] = {3, 4, 0, 0, -1, 0, 0, -2};
    float mag[4], phase[4];
    sigkit::Magnitude(z, mag, 4);
    sigkit::Phase(z, phase, 4);
    const float wantMag[] = {5, 0, 1, 2};
    const float wantPhase[] = {std::atan2(4.0f, 3.0f), 0.0f, std::numbers::pi_v<float>,
                               -std::numbers::pi_v<float> / 2};
    for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(mag[k], wantMag[k]) << k;
        EXPECT_FLOAT_EQ(phase[k], wantPhase[k]) << k;
    }
}

}  // namespace
