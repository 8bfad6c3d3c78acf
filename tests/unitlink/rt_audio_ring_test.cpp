#include "unitlink/rt_audio_ring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

std::vector<uint8_t> samples(const std::vector<int16_t>& s) {
    std::vector<uint8_t> b(s.size() * 2);
    std::memcpy(b.data(), s.data(), b.size());
    return b;
}

std::vector<int16_t> asSamples(const std::vector<uint8_t>& b) {
    std::vector<int16_t> s(b.size() / 2);
    std::memcpy(s.data(), b.data(), s.size() * 2);
    return s;
}

// A block of `bytes` bytes whose samples are all `value`.
std::vector<uint8_t> block(int64_t bytes, int16_t value) {
    return samples(std::vector<int16_t>(static_cast<size_t>(bytes / 2), value));
}

std::vector<uint8_t> read(CRTAudioRing& ring, int64_t length) {
    std::vector<uint8_t> out(static_cast<size_t>(length), 0xEE);
    EXPECT_EQ(ring.ReadAudio(7, out.data(), length), length);
    return out;
}

}  // namespace

TEST(RTAudioRing, ReadBeforeAnyDataGivesSilenceAndChangesNothing) {
    CRTAudioRing ring;
    EXPECT_EQ(read(ring, 500), std::vector<uint8_t>(500, 0));
    EXPECT_FALSE(ring.IsAllocated());
    EXPECT_EQ(ring.Count(), 0);
    EXPECT_EQ(ring.ReadPosition(), 0);
}

// 640 bytes held, 2000 asked: those 640, then the whole last 1280-byte block at 0.8, then its
// first 80 bytes once more at 0.8 * 0.64 of the original (scaled in place, truncated toward zero).
TEST(RTAudioRing, UnderrunRepeatsTheLastBlockQuieterEachTime) {
    std::vector<int16_t> pcm(640);
    for (int i = 0; i < 640; ++i) pcm[i] = static_cast<int16_t>((i % 2 ? -1 : 1) * (1001 + 7 * i));
    CRTAudioRing ring;
    ASSERT_TRUE(ring.Allocate());
    ring.Write(samples(pcm).data(), 1280);
    read(ring, 640);
    ASSERT_EQ(ring.Count(), 640);

    const auto out = asSamples(read(ring, 2000));
    ASSERT_EQ(out.size(), 1000u);
    for (int i = 0; i < 320; ++i) ASSERT_EQ(out[i], pcm[320 + i]) << i;
    for (int i = 0; i < 640; ++i) ASSERT_EQ(out[320 + i], static_cast<int16_t>(pcm[i] * 0.8)) << i;
    for (int i = 0; i < 40; ++i) {
        const auto once = static_cast<int16_t>(pcm[i] * 0.8);
        ASSERT_EQ(out[960 + i], static_cast<int16_t>(once * (0.8 * 0.8))) << i;
    }
    EXPECT_EQ(ring.Count(), 1200);
    EXPECT_EQ(ring.ReadPosition(), 80);

    // The rewound bytes stay unread, ahead of what arrives next, and keep their scaling.
    ring.Write(block(1280, 5).data(), 1280);
    const auto next = asSamples(read(ring, 2480));
    EXPECT_EQ(next[0], static_cast<int16_t>(pcm[40] * 0.8));
    EXPECT_EQ(next[600], 5);
    EXPECT_EQ(next[1239], 5);
}

TEST(RTAudioRing, MelpUnderrunRewindsOneBlockOf360Bytes) {
    CRTAudioRing ring;
    ASSERT_TRUE(ring.Allocate());
    ring.SetMelp(true);
    std::vector<int16_t> pcm(720);
    for (int i = 0; i < 720; ++i) pcm[i] = static_cast<int16_t>(100 + i);
    ring.Write(samples(pcm).data(), 1440);
    const auto out = asSamples(read(ring, 1540));
    EXPECT_EQ(out[719], pcm[719]);
    EXPECT_EQ(out[720], static_cast<int16_t>(pcm[540] * 0.8));  // 360 bytes back
    EXPECT_EQ(out[769], static_cast<int16_t>(pcm[589] * 0.8));
    EXPECT_EQ(ring.Count(), 260);
}

// When a block does not fit, the read position jumps by the block: the oldest audio goes and the
// count stays (at the ring size when blocks fill it exactly).
TEST(RTAudioRing, FullRingDropsTheOldestBlock) {
    struct Case {
        int64_t blockBytes;
        int blocks;
        int64_t countAfter;
    };
    for (const Case c : {Case{1280, 9, 10240}, Case{1440, 9, 10080}, Case{1152, 10, 9216}}) {
        SCOPED_TRACE(c.blockBytes);
        CRTAudioRing ring;
        ASSERT_TRUE(ring.Allocate());
        for (int b = 1; b <= c.blocks; ++b)
            ring.Write(block(c.blockBytes, static_cast<int16_t>(b)).data(), c.blockBytes);
        ASSERT_EQ(ring.Count(), c.countAfter);
        const int64_t held = c.countAfter / c.blockBytes;
        const auto out = asSamples(read(ring, c.countAfter));  // wraps past the ring's end
        for (int64_t k = 0; k < held; ++k) {
            const int16_t expected = static_cast<int16_t>(c.blocks - held + 1 + k);
            ASSERT_EQ(out[k * c.blockBytes / 2], expected) << k;
            ASSERT_EQ(out[(k + 1) * c.blockBytes / 2 - 1], expected) << k;
        }
        EXPECT_EQ(ring.Count(), 0);
    }
}

// The rewind after an underrun goes back across the ring's start when the read position has just
// wrapped: the repeated block is the one at the ring's end.
TEST(RTAudioRing, RewindAcrossTheRingStartRepeatsTheBlockAtTheEnd) {
    CRTAudioRing ring;
    ASSERT_TRUE(ring.Allocate());
    for (int b = 1; b <= 8; ++b)
        ring.Write(block(1280, static_cast<int16_t>(1000 * b)).data(), 1280);
    read(ring, CRTAudioRing::kSize);
    ASSERT_EQ(ring.ReadPosition(), 0);
    const auto out = asSamples(read(ring, 100));
    EXPECT_EQ(out, std::vector<int16_t>(50, static_cast<int16_t>(8000 * 0.8)));
    EXPECT_EQ(ring.ReadPosition(), CRTAudioRing::kSize - 1280 + 100);
    EXPECT_EQ(ring.Count(), 1180);
}

TEST(RTAudioRing, ResetClearsContentAndPositions) {
    CRTAudioRing ring;
    ASSERT_TRUE(ring.Allocate());
    ring.Write(block(1280, 99).data(), 1280);
    read(ring, 100);
    ring.ResetBuffer();
    EXPECT_EQ(ring.Count(), 0);
    EXPECT_EQ(ring.ReadPosition(), 0);
    // The repeat after an underrun now finds only silence.
    EXPECT_EQ(read(ring, 3000), std::vector<uint8_t>(3000, 0));
}
