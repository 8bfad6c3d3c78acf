/*
 * Feeds synthetic 8 kHz mono blocks to the level meter and checks the ring of codes it fills. Each
 * ring entry packs the peak in its low byte and the average in its high byte. The tests cover the
 * codes themselves, the decay of the held peak, and the lookup of an entry by play position. Each
 * meter goes through Init and Measure before its ring is read.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "playback/level_meter.h"

namespace {

WaveFormat Mono16(uint32_t rate) {
    WaveFormat f;
    f.wFormatTag = 1;
    f.nChannels = 1;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = 16;
    f.nBlockAlign = 2;
    f.nAvgBytesPerSec = rate * 2;
    return f;
}

// Four samples at -amplitude, then four at +amplitude, as little-endian bytes. In a square wave
// peak and RMS are equal, which is why both columns of the table agree.
std::vector<uint8_t> Square(int samples, int16_t amplitude) {
    std::vector<uint8_t> out(size_t(samples) * 2);
    for (int i = 0; i < samples; ++i) {
        const int16_t s = (i / 4) % 2 ? amplitude : int16_t(-amplitude);
        out[size_t(2 * i)] = uint8_t(s);
        out[size_t(2 * i + 1)] = uint8_t(uint16_t(s) >> 8);
    }
    return out;
}

TEST(LevelMeter, CodesFollowPeakAndAverage) {
    struct Case {
        int16_t amplitude;
        bool rms;
        int peak, average;
    };
    // code = ceil(20 log10(ratio) + 127.14); silence 0.
    const Case cases[] = {
        {32767, false, 127, 127}, {16384, false, 122, 122}, {16384, true, 122, 122},
        {328, false, 88, 88},     {0, false, 0, 0},
    };
    // Half of full scale, 16384, gives -6.02 + 127.14 = 121.12, rounded up to 122.
    for (const auto& c : cases) {
        CLevelMeter m;
        m.Init(Mono16(8000), c.rms);
        const auto block = Square(8000, c.amplitude);  // one second: the window is full
        m.Measure(block.data(), int64_t(block.size()), 0, false, c.rms, false);
        const auto ring = m.Ring();
        ASSERT_EQ(ring.size(), size_t(CLevelMeter::kRingEntries));
        const uint16_t last = ring[31];  // 32 entries of 250 samples
        EXPECT_EQ(last & 0xFF, c.peak) << c.amplitude << " rms " << c.rms;
        EXPECT_NEAR(last >> 8, c.average, 1) << c.amplitude << " rms " << c.rms;
        // One second fills entries 0 to 31, so the next one must be untouched.
        EXPECT_EQ(ring[32], 0);
    }
}

TEST(LevelMeter, HeldPeakHalvesEveryHalfSecond) {
    CLevelMeter m;
    m.Init(Mono16(8000), false);
    // One cycle, 1 ms long, with code 122. Halving lowers it by about 6, to 116 and then 110.
    auto block = Square(8, 16384);
    block.resize(8000 * 2, 0);  // a short burst, then silence for a second
    m.Measure(block.data(), int64_t(block.size()), 0, false, false, false);
    const auto ring = m.Ring();
    // Entry 15 ends at 0.5 s: the peak has halved once (-6 dB), entry 31 twice.
    EXPECT_NEAR(ring[15] & 0xFF, 116, 1);
    EXPECT_NEAR(ring[31] & 0xFF, 110, 1);
}

TEST(LevelMeter, EntryFollowsThePlayPosition) {
    CLevelMeter m;
    m.Init(Mono16(8000), false);
    std::vector<uint8_t> block;
    for (int e = 0; e < 10; ++e) {
        // Every entry gets its own amplitude, 1000 to 10000, so a wrong index shows up as a wrong
        // code.
        const auto part = Square(250, int16_t(1000 * (e + 1)));
        block.insert(block.end(), part.begin(), part.end());
    }
    m.Measure(block.data(), int64_t(block.size()), 1000, false, false, false);
    const auto ring = m.Ring();
    // The block was read at 1000 ms; 32 ms per entry, 15 ms ahead.
    EXPECT_EQ(m.EntryAt(1000 - 15), ring[0]);
    // 96 ms past the block plus 15 ahead is 111, and 111 / 32 gives entry 3.
    EXPECT_EQ(m.EntryAt(1000 + 32 * 3), ring[3]);
    // One entry before the block wraps round to the end of the ring.
    EXPECT_EQ(m.EntryAt(1000 - 15 - 32), ring[CLevelMeter::kRingEntries - 1]);
    EXPECT_NE(ring[3], ring[0]);
}

}  // namespace
