#include <gtest/gtest.h>
#include <mad.h>

#include <algorithm>
#include <random>

#include "codecs/mp3_decoder.h"
#include "support/format_fixtures.h"

using namespace talvo;
using format_fixtures::maxDifference;
using format_fixtures::readBytes;
using format_fixtures::readPcm;

namespace {

// The dither differs from mpg123's rounding by its noise: a few steps of the 16-bit scale.
constexpr int kMp3Tolerance = 4;

std::vector<int16_t> decodeAll(const std::vector<uint8_t>& mp3, int64_t frameBytes, size_t chunk,
                               int* worstStatus = nullptr) {
    auto s = Mp3Create();
    EXPECT_TRUE(Mp3Init(s.get(), frameBytes));
    std::vector<int16_t> out(mp3.size() * 16 + 4096);
    int64_t n = 0;
    int worst = kMp3Ok;
    for (size_t pos = 0; pos < mp3.size(); pos += chunk) {
        int status = -1;
        const int64_t len = int64_t(std::min(chunk, mp3.size() - pos));
        n += Mp3DecodeFrame(s.get(), mp3.data() + pos, len, out.data() + n,
                            int64_t(out.size()) - n, &status);
        EXPECT_GE(status, kMp3Ok);
        EXPECT_LE(status, kMp3NotStarted);
        worst = std::max(worst, status);
    }
    int status = -1;
    n += Mp3Flush(s.get(), out.data() + n, int64_t(out.size()) - n, &status);
    worst = std::max(worst, status);
    if (worstStatus) *worstStatus = worst;
    out.resize(size_t(n));
    return out;
}

std::vector<uint8_t> stream(const std::string& name, size_t skip) {
    auto b = readBytes(name);
    b.erase(b.begin(), b.begin() + ptrdiff_t(std::min(skip, b.size())));
    return b;
}

}  // namespace

TEST(Mp3Dither, KnownSamples) {
    struct Case {
        int32_t sample;
        int16_t out;
        int32_t e0;
    };
    const Case cases[] = {
        {0, 1, -8192},                            // bias 4096 plus the first random's 4959
        {1 << 28, 32767, (1 << 28) - 1 - (32767 << 13)},  // clamped before quantising
        {-(1 << 28) - 5000, -32768, 0},
    };
    for (const auto& c : cases) {
        Mp3Dither d;
        EXPECT_EQ(Mp3DitherSample(c.sample, d), c.out) << c.sample;
        EXPECT_EQ(d.e0, c.e0) << c.sample;
        EXPECT_EQ(d.lastRandom, 1013904223u);
    }
    EXPECT_EQ(Mp3Random(0), 1013904223u);
    EXPECT_EQ(Mp3Random(1), 1015568748u);
    EXPECT_EQ(Mp3Random(0xFFFFFFFFu), 1013904223u - 1664525u);
}

// A run of samples gives what the dither gives sample by sample, state included: quiet and
// loud signals, runs near and beyond full scale (where the clamps act), every run length around
// the internal run size, and generator states anywhere in the low bits' period.
TEST(Mp3Dither, RunMatchesSampleBySample) {
    constexpr int32_t kFull = 1 << 28;  // libmad's full scale
    struct Case {
        const char* what;
        int32_t low, high;  // inputs uniform in low .. high
        int64_t length;
        Mp3Dither start;
    };
    const Case cases[] = {
        {"empty", -1 << 20, 1 << 20, 0, {}},
        {"one sample", -1 << 20, 1 << 20, 1, {}},
        {"odd length", -1 << 24, 1 << 24, 3, {100, -40, 7, 12345}},
        {"speech level", -1 << 26, 1 << 26, 576, {}},
        {"one frame", -1 << 27, 1 << 27, 1152, {-3000, 2000, -1000, 0xFFFFFFFFu}},
        {"beyond one run", -1 << 27, 1 << 27, 1153, {5, 6, 7, 0x1FFFu}},
        {"several runs", -1 << 25, 1 << 25, 5000, {0, 0, 0, 0xDEADBEEFu}},
        // Where the errors and the random part reach the clamps, or not quite.
        {"at the top", kFull - 60000, kFull - 8000, 1500, {}},
        {"at the bottom", -kFull + 3000, -kFull + 50000, 1500, {}},
        {"large state errors", kFull - 160000, kFull - 140000, 600, {70000, -40000, 40000, 9}},
        {"clipping", -1 << 29, 1 << 29, 1200, {8000, -4000, 4000, 42}},
        {"beyond the input clamp", INT32_MIN, INT32_MAX, 700, {}},
    };
    std::mt19937 rng(11);
    for (const auto& c : cases) {
        std::uniform_int_distribution<int32_t> pick(c.low, c.high);
        std::vector<int32_t> in(size_t(c.length));
        for (auto& v : in) v = pick(rng);
        Mp3Dither one = c.start, run = c.start;
        std::vector<int16_t> expected(in.size()), got(in.size() + 1, int16_t(0x5A5A));
        for (size_t i = 0; i < in.size(); ++i) expected[i] = Mp3DitherSample(in[i], one);
        Mp3DitherBlock(in.data(), got.data(), c.length, run);
        EXPECT_EQ(got.back(), int16_t(0x5A5A)) << c.what << ": wrote past the run";
        got.pop_back();
        EXPECT_EQ(got, expected) << c.what;
        EXPECT_EQ(run.e0, one.e0) << c.what;
        EXPECT_EQ(run.e1, one.e1) << c.what;
        EXPECT_EQ(run.e2, one.e2) << c.what;
        EXPECT_EQ(run.lastRandom, one.lastRandom) << c.what;
    }
}

// The decoder's output is libmad's first channel put through the dither sample by sample,
// exactly: the glue adds nothing and loses nothing, whatever pieces the bytes come in.
TEST(Mp3Decoder, IsLibmadThroughTheDitherExactly) {
    struct Case {
        const char* file;
        size_t skip;
        int64_t frameBytes;
    };
    const Case cases[] = {
        {"speech16k.mp3", 512, 144},
        {"speech32k.mp3", 512, 288},
        {"live16k.mp3", 0, 288},
    };
    for (const auto& c : cases) {
        auto mp3 = stream(c.file, c.skip);
        std::vector<int16_t> expected;
        {
            std::vector<uint8_t> data = mp3;
            data.resize(data.size() + MAD_BUFFER_GUARD, 0);
            mad_stream st;
            mad_frame fr;
            mad_synth sy;
            mad_stream_init(&st);
            mad_frame_init(&fr);
            mad_synth_init(&sy);
            mad_stream_buffer(&st, data.data(), data.size());
            Mp3Dither d;
            for (;;) {
                if (mad_frame_decode(&fr, &st) != 0) {
                    if (MAD_RECOVERABLE(st.error)) continue;
                    break;  // the end: libmad wants more bytes
                }
                mad_synth_frame(&sy, &fr);
                for (unsigned i = 0; i < sy.pcm.length; ++i)
                    expected.push_back(Mp3DitherSample(sy.pcm.samples[0][i], d));
            }
            mad_synth_finish(&sy);
            mad_frame_finish(&fr);
            mad_stream_finish(&st);
        }
        ASSERT_FALSE(expected.empty()) << c.file;
        for (size_t chunk : {size_t(c.frameBytes), size_t(13), size_t(2016)})
            EXPECT_EQ(decodeAll(mp3, c.frameBytes, chunk), expected) << c.file << " chunk " << chunk;
    }
}

// Every frame decodes once, the last one included, whatever pieces the bytes come in.
TEST(Mp3Decoder, MatchesTheReferenceFrameForFrame) {
    struct Case {
        const char* file;
        size_t skip;
        int64_t frameBytes;
        const char* reference;
    };
    const Case cases[] = {
        {"speech16k.mp3", 512, 144, "speech16k_mp3.s16"},  // MPEG-2, 576 samples a frame
        {"speech32k.mp3", 512, 288, "speech32k_mp3.s16"},  // MPEG-1, 1152 samples a frame
        {"live16k.mp3", 0, 288, "live16k_mp3.s16"},
    };
    for (const auto& c : cases) {
        const auto mp3 = stream(c.file, c.skip);
        const auto ref = readPcm(c.reference);
        for (size_t chunk : {size_t(c.frameBytes), size_t(7), size_t(1000)}) {
            int worst = 0;
            const auto out = decodeAll(mp3, c.frameBytes, chunk, &worst);
            EXPECT_EQ(worst, kMp3Ok) << c.file << " chunk " << chunk;
            ASSERT_EQ(out.size(), ref.size()) << c.file << " chunk " << chunk;
            EXPECT_LE(maxDifference(out, ref), kMp3Tolerance) << c.file << " chunk " << chunk;
        }
    }
}

TEST(Mp3Decoder, RefusesWhatItCannotDecode) {
    const auto mp3 = stream("speech32k.mp3", 512);
    int16_t out[4608];
    int status = -1;
    // Never started.
    auto s = Mp3Create();
    EXPECT_EQ(Mp3DecodeFrame(s.get(), mp3.data(), 288, out, 4608, &status), 0);
    EXPECT_EQ(status, kMp3NotStarted);
    // A window above 1152 bytes: refused on every call.
    EXPECT_FALSE(Mp3Init(s.get(), 577));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Mp3DecodeFrame(s.get(), mp3.data(), 288, out, 4608, &status), 0);
        EXPECT_EQ(status, kMp3BadWindow);
    }
    // Frames of 288 bytes behind a window made for 100-byte frames: refused, not silence.
    ASSERT_TRUE(Mp3Init(s.get(), 100));
    int64_t n = 0;
    for (size_t pos = 0; pos + 100 <= 1000; pos += 100) {
        n += Mp3DecodeFrame(s.get(), mp3.data() + pos, 100, out, 4608, &status);
        if (status != kMp3Ok) break;
    }
    EXPECT_EQ(status, kMp3NeedMore);
    EXPECT_EQ(n, 0);
}

// The live decoder gives 576 samples for every payload: those of the frame the payload before
// brought (a frame is decoded once the next one's header is there), silence for the first.
TEST(Mp3Decoder, LiveDecoderKeepsThePace) {
    const auto mp3 = readBytes("live16k.mp3");
    const auto ref = readPcm("live16k_mp3.s16");
    Mp3LiveDecoder live;
    std::vector<int16_t> out;
    int16_t block[kMp3LiveSamples];
    for (size_t pos = 0; pos + kMp3LivePayload <= mp3.size(); pos += kMp3LivePayload) {
        EXPECT_EQ(live.Decode(mp3.data() + pos, block), pos == 0 ? kMp3NeedMore : kMp3Ok);
        out.insert(out.end(), block, block + kMp3LiveSamples);
    }
    ASSERT_EQ(out.size(), ref.size());
    EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 576, [](int16_t v) { return v == 0; }));
    out.erase(out.begin(), out.begin() + 576);
    EXPECT_LE(maxDifference(out, ref), kMp3Tolerance);
    // Finished, it starts a new stream on the next payload.
    live.Finish();
    EXPECT_EQ(live.Decode(mp3.data(), block), kMp3NeedMore);
    EXPECT_EQ(live.Decode(mp3.data() + 288, block), kMp3Ok);
    EXPECT_LE(maxDifference(std::vector<int16_t>(block, block + 576),
                            std::vector<int16_t>(ref.begin(), ref.begin() + 576)),
              kMp3Tolerance);
}

// Truncated and damaged streams: bounded output, statuses in range, no read past the input
// (the sanitizers watch).
TEST(Mp3Decoder, DamagedStreamsEndCleanly) {
    const auto good = stream("speech16k.mp3", 512);
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        auto bad = good;
        bad.resize(size_t(rng() % good.size()));
        const int flips = int(rng() % 40);
        for (int i = 0; i < flips && !bad.empty(); ++i) bad[rng() % bad.size()] = uint8_t(rng());
        if (round % 5 == 0)
            for (auto& b : bad) b = uint8_t(rng());  // noise throughout
        const auto out = decodeAll(bad, 144, 1 + rng() % 300);
        // 576 samples per frame at most, and a frame takes at least 24 bytes.
        EXPECT_LE(out.size(), (bad.size() / 24 + 2) * 1152) << round;
    }
}
