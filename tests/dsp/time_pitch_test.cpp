#include "dsp/audio_time_pitch_f.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "chain_fixture.h"
#include "measure.h"

namespace {

using dsptest::Chain;

// The engine's rates; the tempi the panel offers besides 1.
constexpr int kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
constexpr double kTempi[] = {0.5, 0.667, 1.5, 2.0};

// Runs a mono signal through the chain in odd-sized blocks, as the worker does.
std::vector<float> RunChain(Chain& chain, const std::vector<float>& in, int block = 257) {
    std::vector<float> out(in.size());
    for (size_t i = 0; i < in.size(); i += static_cast<size_t>(block)) {
        const size_t len = std::min(in.size() - i, static_cast<size_t>(block));
        std::vector<float> buffer(in.begin() + long(i), in.begin() + long(i + len)), work(len);
        EXPECT_EQ(chain.dsp.Process(buffer.data(), work.data(), int(len), 1, false), int(len));
        std::copy(work.begin(), work.end(), out.begin() + long(i));
    }
    return out;
}

// The engine plays at rate x tempo and sets speed 1 / tempo: the stage must move a 1 kHz tone to
// 1000 / tempo, so that it is heard at 1 kHz again, at the stage's level of about 1.49
// (Hann window twice, frames weighted 4 / overlap).
TEST(TimePitchTest, ToneKeepsItsPitchAtEveryRateAndTempo) {
    for (int rate : kRates) {
        for (double tempo : kTempi) {
            Chain chain(rate, 1);
            chain.dsp.SetSpeed(float(1.0 / tempo));
            const auto in = dsptest::Sine(1000, rate, 2 * rate, 0.3);
            const auto out = RunChain(chain, in);
            const double heard = dsptest::PeakFrequency(out.data() + out.size() - 8192, rate) * tempo;
            const double bin = rate / 256.0;
            EXPECT_NEAR(heard, 1000.0, bin * tempo) << rate << " Hz, tempo " << tempo;
            const int64_t half = rate;
            const double level = dsptest::Rms(out.data() + half, half) / dsptest::Rms(in.data() + half, half);
            EXPECT_NEAR(level, 1.49, 0.12) << rate << " Hz, tempo " << tempo;
        }
    }
}

// A spoken vowel (a low voice, about 82 Hz) keeps its fundamental at the default 256 points.
TEST(TimePitchTest, SpeechKeepsItsFundamental) {
    const auto vowel = dsptest::LoadS16("dsp/vowel_8k.s16");
    ASSERT_GT(vowel.size(), 6000u);
    // The middle of the vowel; the output lags by one frame (256 samples).
    const int64_t at = int64_t(vowel.size()) / 2 - 1000, len = 2000;
    const double f0 = dsptest::Fundamental(vowel.data() + at, len, 8000);
    EXPECT_GT(f0, 70.0);
    EXPECT_LT(f0, 300.0);
    for (double tempo : {1.5, 2.0, 0.667}) {
        Chain chain(8000, 1);
        chain.dsp.SetSpeed(float(1.0 / tempo));
        const auto out = RunChain(chain, vowel);
        const double heard = dsptest::Fundamental(out.data() + at + 256, len, 8000) * tempo;
        EXPECT_NEAR(heard, f0, 0.03 * f0) << "tempo " << tempo;
    }
}

// Broadband input at pitch 0.5 leaves the upper half of the spectrum empty; at 2.0 it fills it.
TEST(TimePitchTest, NoiseMovesWithThePitch) {
    const int rate = 8000, n = rate * 2;
    std::vector<float> noise(n);
    uint32_t seed = 1;
    for (float& v : noise) {
        seed = seed * 1664525u + 1013904223u;
        v = (float(seed >> 8) / float(1 << 24) - 0.5f) * 0.5f;
    }
    // Band energies of the last 8192 samples below and above rate / 4.
    const auto bands = [&](const std::vector<float>& x) {
        auto fft = sigkit::RealFft::Create(13);
        std::vector<float> frame(x.end() - 8192, x.end()), bins(8194);
        sigkit::WindowHann(frame.data(), 8192);
        fft->Forward(frame.data(), bins.data());
        double low = 0, high = 0;
        for (int k = 1; k < 4096; ++k) (k < 2048 ? low : high) += bins[2 * k] * bins[2 * k] + bins[2 * k + 1] * bins[2 * k + 1];
        return std::pair{low, high};
    };
    CAudioTimePitchF down, up;
    down.Reset(rate, 8, 8);
    up.Reset(rate, 8, 8);
    std::vector<float> lowered(n), raised(n);
    ASSERT_TRUE(down.Process(0.5f, n, 8, 8, noise.data(), lowered.data()));
    ASSERT_TRUE(up.Process(2.0f, n, 8, 8, noise.data(), raised.data()));
    const auto [dl, dh] = bands(lowered);
    const auto [ul, uh] = bands(raised);
    EXPECT_LT(dh, 0.01 * dl);
    EXPECT_GT(uh, 0.5 * ul);
}

// After a reset every frame is empty and the frames are staggered by N / overlap, so the output
// is silent until the first frame is processed; a new order or overlap rebuilds at the next block.
TEST(TimePitchTest, ResetStaggersFramesAndSettingsChangeRebuilds) {
    CAudioTimePitchF ts;
    ts.Reset(8000, 8, 8);
    ASSERT_TRUE(ts.IsReady());
    for (int i = 0; i < 8; ++i) EXPECT_EQ(ts.Position(i), 32 * i) << i;
    const auto in = dsptest::Sine(440, 8000, 2048, 0.5);
    std::vector<float> out(in.size(), 9.0f);
    ASSERT_TRUE(ts.Process(1.5f, 2048, 8, 8, in.data(), out.data()));
    for (int i = 0; i < 31; ++i) ASSERT_EQ(out[size_t(i)], 0.0f) << i;
    EXPECT_GT(dsptest::Rms(out.data() + 1024, 1024), 0.3);

    // Order 9 asked for: 512 points, a fresh start.
    ASSERT_TRUE(ts.Process(1.5f, 2048, 9, 4, in.data(), out.data()));
    EXPECT_EQ(ts.Size(), 512);
    EXPECT_EQ(ts.Overlap(), 4);
    for (int i = 0; i < 127; ++i) ASSERT_EQ(out[size_t(i)], 0.0f) << i;
    EXPECT_GT(dsptest::Rms(out.data() + 1024, 1024), 0.3);
}

// Frames fall due inside blocks, at their edges and several in one sample (more frames than
// points, or one frame only); however the input is cut into blocks, the output is the same to the bit.
TEST(TimePitchTest, BlockSizeDoesNotChangeTheOutput) {
    const struct {
        int order, overlap;
    } cases[] = {{8, 8}, {8, 3}, {6, 16}, {2, 32}, {10, 2}, {8, 1}};
    uint32_t seed = 5;
    std::vector<float> in(6000);
    for (size_t i = 0; i < in.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        in[i] = 0.4f * std::sin(0.05f * float(i)) + (float(seed >> 8) / float(1 << 24) - 0.5f) * 0.1f;
    }
    for (const auto& c : cases) {
        std::vector<float> whole(in.size());
        CAudioTimePitchF ref;
        ref.Reset(8000, c.order, c.overlap);
        ASSERT_TRUE(ref.Process(1.5f, int(in.size()), c.order, c.overlap, in.data(), whole.data()));
        EXPECT_GT(dsptest::Rms(whole.data() + 3000, 3000), 0.1) << c.order << " " << c.overlap;
        for (int block : {1, 7, 31, 32, 257}) {
            CAudioTimePitchF ts;
            ts.Reset(8000, c.order, c.overlap);
            std::vector<float> cut(in.size());
            for (size_t i = 0; i < in.size(); i += size_t(block)) {
                const int len = int(std::min(in.size() - i, size_t(block)));
                ts.Process(1.5f, len, c.order, c.overlap, in.data() + i, cut.data() + i);
            }
            ASSERT_EQ(cut, whole) << "order " << c.order << ", overlap " << c.overlap << ", block " << block;
        }
    }
}

// Silence of whole frames ahead of the input only delays the output: every frame sees the same
// samples, so the output is the same to the bit wherever the stage's buffers start over relative
// to the sound. Speech with noisy gaps (frames spared as quiet), in blocks and in one call.
TEST(TimePitchTest, LeadingSilenceOfWholeFramesOnlyDelaysTheOutput) {
    const struct {
        int order, overlap;
    } cases[] = {{8, 8}, {8, 3}, {6, 16}};
    const auto speech = dsptest::LoadS16("dsp/speech_gaps_8k.s16");
    ASSERT_GT(speech.size(), 16000u);
    for (const auto& c : cases) {
        const auto run = [&](size_t lead, size_t block) {
            std::vector<float> in(lead, 0.0f);
            in.insert(in.end(), speech.begin(), speech.end());
            CAudioTimePitchF ts;
            ts.Reset(8000, c.order, c.overlap);
            std::vector<float> out(in.size());
            for (size_t i = 0; i < in.size(); i += block) {
                const int len = int(std::min(in.size() - i, block));
                EXPECT_TRUE(ts.Process(1.5f, len, c.order, c.overlap, in.data() + i, out.data() + i));
            }
            return std::vector<float>(out.begin() + long(lead), out.end());
        };
        const auto plain = run(0, speech.size());
        EXPECT_GT(dsptest::Rms(plain.data(), int64_t(plain.size())), 0.01);
        for (size_t frames : {1, 2, 3, 5})
            for (size_t block : {size_t(1000), speech.size() + 5 * 1024})
                ASSERT_EQ(run(frames << c.order, block), plain)
                    << "order " << c.order << ", overlap " << c.overlap << ", frames " << frames << ", block " << block;
    }
}

// Processors without AVX2 take the four-lane passes and transforms: they give the same sound as
// the widest path, to within the rounding of a different order of operations.
TEST(TimePitchTest, FourLanePathMatchesTheWidest) {
    const struct {
        int order, overlap;
        float pitch;
    } cases[] = {{8, 8, 1.5f}, {8, 8, 0.5f}, {7, 4, 0.667f}, {10, 16, 2.0f}, {8, 3, 1.3f}};
    const auto vowel = dsptest::LoadS16("dsp/vowel_8k.s16");
    ASSERT_GT(vowel.size(), 6000u);
    for (const auto& c : cases) {
        std::vector<float> out[2];
        for (bool four : {false, true}) {
            CAudioTimePitchF ts;
            ts.SetFourLanes(four);
            ts.Reset(8000, c.order, c.overlap);
            auto& o = out[four];
            o.resize(vowel.size());
            ASSERT_TRUE(ts.Process(c.pitch, int(vowel.size()), c.order, c.overlap, vowel.data(), o.data()));
        }
        double signal = 0, error = 0;
        for (size_t i = 0; i < vowel.size(); ++i) {
            signal += double(out[0][i]) * out[0][i];
            error += double(out[0][i] - out[1][i]) * (out[0][i] - out[1][i]);
        }
        ASSERT_GT(signal, 0.0);
        EXPECT_LT(error, signal * 1e-8) << c.order << " " << c.overlap << " " << c.pitch;
    }
}

// Frames too quiet to have a peak are not transformed until a next frame needs them as its
// previous frame: the output is the same to the bit as when every frame is transformed. Speech
// with noisy gaps, and tones around sparse noise of one step of 16-bit input (far too quiet for a
// peak, but never digital silence), at sizes, overlaps (3: hops of unequal length) and pitches.
TEST(TimePitchTest, QuietFramesSparedGiveTheSameOutput) {
    const struct {
        int order, overlap;
        float pitch;
    } cases[] = {{8, 8, 0.667f}, {8, 8, 2.0f}, {8, 3, 1.5f}, {10, 16, 0.5f}, {6, 4, 1.5f}};
    const auto speech = dsptest::LoadS16("dsp/speech_gaps_8k.s16");
    ASSERT_GT(speech.size(), 16000u);
    std::vector<float> bursts;
    for (double freq : {440.0, 1250.0, 300.0}) {
        const auto tone = dsptest::Sine(freq, 8000, 1500, 0.3);
        bursts.insert(bursts.end(), tone.begin(), tone.end());
        for (int i = 0; i < 3000; ++i) bursts.push_back(i % 4 == 0 ? (i % 8 == 0 ? 1.0f : -1.0f) / 32768 : 0.0f);
    }
    const std::vector<float>* inputs[] = {&speech, &bursts};
    for (const auto* in : inputs) {
        for (const auto& c : cases) {
            std::vector<float> out[2];
            for (bool skip : {false, true}) {
                CAudioTimePitchF ts;
                ts.SetSkipQuietFrames(skip);
                ts.Reset(8000, c.order, c.overlap);
                auto& o = out[skip];
                o.resize(in->size());
                for (size_t i = 0; i < in->size(); i += 1000) {
                    const int len = int(std::min(in->size() - i, size_t(1000)));
                    ASSERT_TRUE(ts.Process(c.pitch, len, c.order, c.overlap, in->data() + i, o.data() + i));
                }
            }
            EXPECT_GT(dsptest::Rms(out[0].data(), int64_t(out[0].size())), 0.01);
            ASSERT_EQ(out[1], out[0]) << (in == &speech ? "speech" : "bursts") << ", order " << c.order
                                      << ", overlap " << c.overlap << ", pitch " << c.pitch;
        }
    }
}

// A tone weaker than one step of 16-bit output is dropped whole (no peak is worth its work), a
// tone a little above it keeps its level and pitch, and digital silence stays silent.
TEST(TimePitchTest, PartialsBelowOneOutputStepAreDropped) {
    const struct {
        double amplitude;
        bool heard;
    } cases[] = {{0.0, false}, {0.3 / 32768, false}, {4.0 / 32768, true}, {0.5, true}};
    for (const auto& c : cases) {
        CAudioTimePitchF ts;
        ts.Reset(8000, 8, 8);
        const auto in = dsptest::Sine(1000, 8000, 16000, c.amplitude);
        std::vector<float> out(in.size(), 9.0f);
        ASSERT_TRUE(ts.Process(0.5f, int(in.size()), 8, 8, in.data(), out.data()));
        const double level = dsptest::Rms(out.data() + 8000, 8000);
        if (!c.heard) {
            EXPECT_EQ(level, 0.0) << c.amplitude;
            continue;
        }
        EXPECT_NEAR(level / dsptest::Rms(in.data() + 8000, 8000), 1.49, 0.12) << c.amplitude;
        EXPECT_NEAR(dsptest::PeakFrequency(out.data() + out.size() - 8192, 8000), 500.0, 8000 / 256.0)
            << c.amplitude;
    }
}

// Every bin goes with a peak: each region ends at the lowest bin between its peak and the next
// (the first of equals) when that is below the peak, else at the peak itself; the last region at
// the last bin. Checked against a plain scan on gaps of every length with their one valley at
// either end, and on random spectra: plateaus and equal values, peaks under the floor (60 dB
// below the strongest bin), no bin lower between two peaks, slopes longer than the 64-bin words;
// at one to nine words, on both paths.
TEST(TimePitchTest, RegionsEndAtTheLowestBinBetweenPeaks) {
    uint32_t seed = 11;
    const auto next = [&](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return int((seed >> 8) % n);
    };
    const float levels[] = {0.0f, 1e-7f, 3e-6f, 0.1f, 0.25f, 0.5f, 1.0f, 2.0f};
    for (bool four : {false, true}) {
        for (int order : {5, 7, 8, 10}) {
            CAudioTimePitchF ts;
            ts.SetFourLanes(four);
            ts.Reset(8000, order, 8);
            const int bins = (1 << order) / 2 + 1;
            const auto check = [&](const std::vector<float>& P, float strongest, const char* what, int which) {
                const float floor = strongest * 1e-6f;
                std::vector<int> peaks, lasts;
                for (int k = 0; k < bins; ++k) {
                    const float before = k > 0 ? P[size_t(k - 1)] : -1.0f;
                    const float after = k + 1 < bins ? P[size_t(k + 1)] : 0.0f;
                    if (P[size_t(k)] > before && P[size_t(k)] >= after && P[size_t(k)] > floor) peaks.push_back(k);
                }
                for (size_t r = 0; r < peaks.size(); ++r) {
                    int last = r + 1 < peaks.size() ? peaks[r] : bins - 1;
                    for (int k = peaks[r] + 1; r + 1 < peaks.size() && k < peaks[r + 1]; ++k)
                        if (P[size_t(k)] < P[size_t(last)]) last = k;
                    lasts.push_back(last);
                }
                std::vector<int> gotPeaks, gotLasts;
                ts.FindRegionsOf(P.data(), strongest, gotPeaks, gotLasts);
                EXPECT_EQ(gotPeaks, peaks) << "order " << order << ", four lanes " << four << ", " << what << " " << which;
                EXPECT_EQ(gotLasts, lasts) << "order " << order << ", four lanes " << four << ", " << what << " " << which;
                return gotLasts == lasts && gotPeaks == peaks;
            };

            // A gap of `span` bins with its one valley at either end (a fall to the bin before the
            // next peak, or a drop right after the peak and a climb), then seven gaps of two, over
            // and over, starting at each of eight bins.
            for (int span = 2; span < bins / 2; ++span) {
                for (int shift = 0; shift < 8; ++shift) {
                    for (bool late : {false, true}) {
                        std::vector<float> P(static_cast<size_t>(bins));
                        for (int k = 0; k < bins; ++k) {
                            const int j = (k - shift) % (span + 14);
                            P[size_t(k)] = k < shift     ? 1e-3f * float(k + 1)
                                           : j >= span   ? ((j - span) % 2 ? 0.3f : 1.0f)
                                           : j == 0      ? 1.0f
                                           : late        ? 0.5f * std::pow(0.95f, float(j))
                                           : j == 1      ? 1e-3f
                                                         : 0.01f * (1.0f + float(j) / float(span));
                        }
                        ASSERT_TRUE(check(P, 1.0f, late ? "valley last, span" : "valley first, span", span))
                            << "from bin " << shift;
                    }
                }
            }

            for (int trial = 0; trial < 200; ++trial) {
                std::vector<float> P(size_t(bins), 0.0f);
                for (int k = 0; k < bins;) {
                    float level = levels[next(8)];
                    const int kind = next(3), len = std::min(bins - k, kind == 2 ? 1 + next(120) : 1 + next(4));
                    for (int j = 0; j < len; ++j, ++k) {
                        P[size_t(k)] = level;
                        // A plateau, one bin at a time, or a slope up or down (flat where it meets 2).
                        if (kind == 1) level = levels[next(8)];
                        if (kind == 2) level = std::min(2.0f, (trial % 2 ? 1.1f : 0.9f) * (level + 1e-3f));
                    }
                }
                P[size_t(next(uint32_t(bins)))] = 4.0f;
                ASSERT_TRUE(check(P, 4.0f, "trial", trial));
            }
        }
    }
}

// Settings out of range run as order 8 and overlap 4. They are replaced once: rebuilding on every
// block (their history cleared each time) would leave blocks shorter than a frame silent forever.
TEST(TimePitchTest, OutOfRangeSettingsAreReplacedOnce) {
    const struct {
        int order, overlap;
    } cases[] = {{0, 8}, {14, 8}, {8, 0}, {8, 33}, {-1, -1}};
    for (const auto& c : cases) {
        CAudioTimePitchF ts;
        ts.Reset(8000, c.order, c.overlap);
        EXPECT_EQ(ts.Size(), 256);
        EXPECT_EQ(ts.Overlap(), c.overlap >= 1 && c.overlap <= 32 ? c.overlap : 4);
        const auto in = dsptest::Sine(440, 8000, 4000, 0.5);
        std::vector<float> out(in.size());
        for (size_t i = 0; i < in.size(); i += 100)
            ts.Process(0.8f, 100, c.order, c.overlap, in.data() + i, out.data() + i);
        EXPECT_GT(dsptest::Rms(out.data() + 2000, 2000), 0.3) << c.order << " " << c.overlap;
    }
}

// The chain's rules hold around the stage: NaN and infinity in a block are cleared before any
// stage sees them, the stage's history stays finite and the tone comes back at its pitch; a
// stereo or live block, or speed 1, passes the stage untouched.
TEST(TimePitchTest, RunsUnderTheChainsRules) {
    Chain chain(16000, 1);
    chain.dsp.SetSpeed(0.5f);
    auto in = dsptest::Sine(700, 16000, 32000, 0.3);
    in[5000] = std::numeric_limits<float>::quiet_NaN();
    in[5001] = std::numeric_limits<float>::infinity();
    in[5002] = -std::numeric_limits<float>::infinity();
    in[5003] = 1e-42f;  // denormal
    const auto out = RunChain(chain, in);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_TRUE(std::isfinite(out[i])) << i;
    EXPECT_NEAR(dsptest::PeakFrequency(out.data() + out.size() - 8192, 16000), 350.0, 16000 / 256.0);

    const auto block = dsptest::Sine(700, 16000, 512, 0.3, 2);
    EXPECT_EQ(chain.Run(block, 2), block);  // stereo
    const auto mono = dsptest::Sine(700, 16000, 512, 0.3);
    EXPECT_EQ(chain.Run(mono, 1, true), mono);  // live
    chain.dsp.SetSpeed(1.0f);
    EXPECT_EQ(chain.Run(mono, 1), mono);
}

}  // namespace
