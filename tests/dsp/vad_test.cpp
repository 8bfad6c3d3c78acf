#include "dsp/audio_vad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "chain_fixture.h"
#include "measure.h"

namespace {

constexpr int kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};

std::vector<int64_t> LoadOnsets(const std::string& name) {
    std::ifstream f(std::string(TALVO_FIXTURES) + "/" + name);
    std::vector<int64_t> v;
    for (int64_t x; f >> x;) v.push_back(x);
    return v;
}

// Feeds x[from..] in blocks as the skip-to-speech loop does and returns the first sample after
// the block in which speech was confirmed, or -1.
int64_t FirstSpeech(CAudioVAD& vad, const std::vector<float>& x, int64_t from, int block) {
    for (int64_t i = from; i < int64_t(x.size()); i += block) {
        const int len = int(std::min<int64_t>(block, int64_t(x.size()) - i));
        if (vad.Process(x.data() + i, len)) return i + len;
    }
    return -1;
}

TEST(VadTest, FrameSizeAndBandFollowTheRate) {
    const struct {
        int rate, n, low, high;
        float scale;
    } cases[] = {
        {6000, 256, 9, 122, 1.0f},  // raised to 8000
        {8000, 256, 9, 122, 1.0f},
        {11025, 256, 7, 88, 0.72562361f},
        {16000, 512, 9, 122, 1.0f},
        {22050, 512, 7, 88, 0.72562361f},
        {32000, 1024, 9, 122, 1.0f},
        {44100, 1024, 7, 88, 0.72562361f},
        {48000, 2048, 12, 164, 1.3333334f},
        {96000, 256, 2, 11, 1.0f},  // beyond the table: the 8000 Hz frame
    };
    for (const auto& c : cases) {
        CAudioVAD vad;
        vad.Reset(c.rate);
        ASSERT_TRUE(vad.IsReady());
        EXPECT_EQ(vad.Size(), c.n) << c.rate;
        EXPECT_EQ(vad.LowBin(), c.low) << c.rate;
        EXPECT_EQ(vad.HighBin(), c.high) << c.rate;
        EXPECT_FLOAT_EQ(vad.RateScale(), c.scale) << c.rate;
        EXPECT_FLOAT_EQ(vad.SilentSmoothing(), 1.0f - 0.1f / c.scale) << c.rate;
        EXPECT_FLOAT_EQ(vad.SpeechSmoothing(), 1.0f - 0.01f / c.scale) << c.rate;
    }
}

// Skipping from inside a gap finds the phrase that follows: not before it starts, and no later
// than a few frames into it (three speech frames confirm it, one frame is every N / 2 samples).
TEST(VadTest, FindsSpeechAfterSilenceAndAfterNoise) {
    const struct {
        const char* name;
        int rate;
    } fixtures[] = {{"dsp/speech_gaps_8k", 8000}, {"dsp/speech_gaps_16k", 16000}};
    for (const auto& fx : fixtures) {
        const auto x = dsptest::LoadS16(std::string(fx.name) + ".s16");
        const auto onsets = LoadOnsets(std::string(fx.name) + ".txt");
        ASSERT_EQ(onsets.size(), 3u) << fx.name;
        CAudioVAD vad;
        vad.Reset(fx.rate);
        const int64_t hop = vad.Size() / 2;
        const int block = fx.rate / 50;  // 20 ms, the engine's smallest blocks
        // From the start (0.8 s of silence), then from 0.2 s into the silent and the noise gap.
        const int64_t starts[] = {0, onsets[1] - fx.rate * 8 / 10, onsets[2] - fx.rate * 8 / 10};
        for (size_t i = 0; i < 3; ++i) {
            vad.Clear();
            const int64_t found = FirstSpeech(vad, x, starts[i], block);
            EXPECT_GE(found, onsets[i] + 2 * hop) << fx.name << " phrase " << i;
            EXPECT_LE(found, onsets[i] + 8 * hop + block) << fx.name << " phrase " << i;
        }
    }
}

// Steady tones, mains hum with its harmonics, noise and digital silence are never speech, at any
// rate the engine plays.
TEST(VadTest, ToneHumNoiseAndSilenceAreNeverSpeech) {
    enum Kind { Tone, Hum50, Hum60, Noise, Zeros };
    for (int rate : kRates) {
        for (Kind kind : {Tone, Hum50, Hum60, Noise, Zeros}) {
            const int64_t n = rate * 3;
            std::vector<float> x(static_cast<size_t>(n));
            uint32_t seed = 5;
            for (int64_t i = 0; i < n; ++i) {
                const double t = double(i) / rate, w = 2 * std::numbers::pi * t;
                double v = 0;
                if (kind == Tone) v = 0.3 * std::sin(w * 1000);
                if (kind == Hum50 || kind == Hum60) {
                    const double f = kind == Hum50 ? 50 : 60;
                    for (int h = 1; h <= 15; ++h) v += (h % 2 ? 0.2 : 0.06) / h * std::sin(w * f * h);
                }
                if (kind == Noise) {
                    seed = seed * 1664525u + 1013904223u;
                    v = (double(seed >> 8) / (1 << 24) - 0.5) * 0.2;
                }
                x[static_cast<size_t>(i)] = float(v);
            }
            CAudioVAD vad;
            vad.Reset(rate);
            EXPECT_EQ(FirstSpeech(vad, x, 0, rate / 50), -1) << rate << " Hz, kind " << kind;
            if (kind == Zeros) {
                EXPECT_EQ(vad.LastRatio(), 0.0f);
                EXPECT_LT(vad.Level(), 0.01f) << rate;  // decays toward 0 from 3.5
            }
        }
    }
}

// The decision holds until Clear; a call returns it even when no frame completes; a detector
// that was never reset answers with its decision and analyses nothing.
TEST(VadTest, DecisionLastsUntilClearedAndUnreadyDetectorAnswersIt) {
    const auto x = dsptest::LoadS16("dsp/speech_gaps_8k.s16");
    const auto onsets = LoadOnsets("dsp/speech_gaps_8k.txt");
    ASSERT_EQ(onsets.size(), 3u);
    CAudioVAD vad;
    vad.Reset(8000);
    ASSERT_GT(FirstSpeech(vad, x, 0, 160), 0);
    const float silence[10] = {};
    EXPECT_TRUE(vad.Process(silence, 10));
    vad.Clear();
    EXPECT_FALSE(vad.Process(silence, 10));

    CAudioVAD unready;
    EXPECT_FALSE(unready.IsReady());
    EXPECT_FALSE(unready.Process(x.data() + onsets[0], 4000));
}

// Through the chain: NaN and infinity in the detector's input neither stop it nor make it
// hear speech, and without a detector the chain answers "speech" so nothing is skipped.
TEST(VadTest, ChainFeedsTheDetectorSafely) {
    const auto x = dsptest::LoadS16("dsp/speech_gaps_8k.s16");
    const auto onsets = LoadOnsets("dsp/speech_gaps_8k.txt");
    ASSERT_EQ(onsets.size(), 3u);
    dsptest::Chain chain(8000, 1);
    chain.dsp.ResetVAD();
    std::vector<float> gap(x.begin(), x.begin() + onsets[0] - 2000);
    gap[1000] = std::numeric_limits<float>::quiet_NaN();
    gap[1001] = std::numeric_limits<float>::infinity();
    gap[1002] = -1e30f;
    EXPECT_FALSE(chain.dsp.ProcessVAD(gap.data(), int(gap.size())));
    bool speech = false;
    for (int64_t i = onsets[0] - 2000; i < onsets[0] + 2000 && !speech; i += 160)
        speech = chain.dsp.ProcessVAD(x.data() + i, 160);
    EXPECT_TRUE(speech);

    chain.dsp.SetVoiceDetector(nullptr);
    EXPECT_TRUE(chain.dsp.ProcessVAD(gap.data(), 100));
}

}  // namespace
