#include "platform/sigkit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

TEST(SigkitTest, Int16ToFloatScalesByPowerOfTwo) {
    const std::vector<int16_t> in = {-32768, -1, 0, 1, 16384, 32767};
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

}  // namespace
