/*
 * Runs RiffStream over memory to check that it writes chunk sizes and padding correctly and finds
 * chunks again when reading. A RiffChunk goes in with the wanted id or form type and comes back
 * with size and offset; descend or createChunk enters a chunk and ascend leaves it, inner chunks
 * before the RIFF around them. SampleWave serves both as the writer's expected output and as the
 * reader's input.
 */
#include "platform/riff.h"

#include <gtest/gtest.h>

#include "playback/memory_io.h"

namespace {

constexpr uint32_t kWave = MakeFourCC('W', 'A', 'V', 'E');
constexpr uint32_t kFmt = MakeFourCC('f', 'm', 't', ' ');
constexpr uint32_t kData = MakeFourCC('d', 'a', 't', 'a');
constexpr uint32_t kTalv = MakeFourCC('t', 'a', 'l', 'v');

// RIFF size 52: 4 for "WAVE", 24 for fmt, 12 for talv (8 + 3 + 1 pad) and 12 for data. With the
// outer 8 bytes the file has 60, and data starts at 48.
std::vector<uint8_t> SampleWave() {
    ByteWriter body;
    body.str("WAVE")
        .chunk("fmt ", std::vector<uint8_t>(16, 1))
        .chunk("talv", {1, 2, 3})  // odd size: padded
        .chunk("data", {9, 8, 7, 6});
    return ByteWriter().str("RIFF").u32(uint32_t(body.out.size())).raw(body.out).out;
}

TEST(RiffStream, WriterFixesSizesAndPadsOddChunks) {
    auto bytes = Bytes();
    RiffStream s;
    ASSERT_TRUE(s.open(std::make_unique<MemoryIoProc>(bytes, true), kRiffWrite));
    RiffChunk riff;
    riff.fccType = kWave;
    ASSERT_EQ(s.createChunk(riff, kRiffCreateRiff), kRiffOk);
    const std::pair<uint32_t, std::vector<uint8_t>> chunks[] = {
        {kFmt, std::vector<uint8_t>(16, 1)}, {kTalv, {1, 2, 3}}, {kData, {9, 8, 7, 6}}};
    for (const auto& [id, body] : chunks) {
        RiffChunk ck;
        ck.ckid = id;
        ASSERT_EQ(s.createChunk(ck, 0), kRiffOk);
        ASSERT_EQ(s.write(body.data(), int64_t(body.size())), int64_t(body.size()));
        ASSERT_EQ(s.ascend(ck, 0), kRiffOk);
        // The size is what was written, without the pad byte: 3 for talv, although it takes 4.
        EXPECT_EQ(ck.cksize, body.size());
    }
    // The outer chunk is closed last, since its size covers all the chunks inside it.
    ASSERT_EQ(s.ascend(riff, 0), kRiffOk);
    s.close();
    EXPECT_EQ(*bytes, SampleWave());
}

TEST(RiffStream, DescendFindsChunksOnSeekableAndStreamedSources) {
    for (bool seekable : {true, false}) {
        RiffStream s;
        ASSERT_TRUE(s.open(std::make_unique<MemoryIoProc>(Bytes(SampleWave()), seekable),
                           kRiffRead | kRiffAllocBuf));
        RiffChunk riff;
        riff.fccType = kWave;
        ASSERT_EQ(s.descend(riff, nullptr, kRiffFindRiff), kRiffOk);
        // The form type counts as part of the RIFF data, so the data begins at 8 although reading
        // goes on at 12.
        EXPECT_EQ(riff.dataOffset, 8);
        EXPECT_EQ(s.tell(), 12);
        RiffChunk ck;
        ck.ckid = kData;  // skips fmt and the padded talv chunk
        ASSERT_EQ(s.descend(ck, &riff, kRiffFindChunk), kRiffOk);
        EXPECT_EQ(ck.cksize, 4u);
        uint8_t d[4];
        ASSERT_EQ(s.read(d, 4), 4);
        EXPECT_EQ(d[0], 9);
        EXPECT_EQ(s.ascend(ck, 0), kRiffOk);
        RiffChunk none;
        // The search runs forward from the current position, even on a source that could seek
        // back.
        none.ckid = kTalv;  // behind us now
        EXPECT_EQ(s.descend(none, &riff, kRiffFindChunk), kRiffErrChunkNotFound) << seekable;
        // Back to the start: only a seekable source (or the buffer) can go there.
        EXPECT_EQ(s.seek(0, 0), 0) << "inside the 4096-byte buffer";
    }
}

TEST(RiffStream, StreamedSourceCannotSeekBackBeyondItsBuffer) {
    std::vector<uint8_t> big(10000, 0x11);
    RiffStream s;
    ASSERT_TRUE(s.open(std::make_unique<MemoryIoProc>(Bytes(big), false), kRiffAllocBuf));
    EXPECT_FALSE(s.seekable());
    EXPECT_EQ(s.seek(9000, 0), 9000);  // forward by reading
    // By now the buffer has moved on from offset 10, and the source cannot deliver those bytes
    // again.
    EXPECT_EQ(s.seek(10, 0), -1);
    EXPECT_EQ(s.seek(0, 2), -1);
    // The refused seeks must leave the position where it was.
    EXPECT_EQ(s.tell(), 9000);
}

TEST(RiffStream, TruncatedAndOversizedChunksAreNotFound) {
    const auto whole = SampleWave();
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t findId;
        uint32_t expect;
    };
    auto truncated = whole;
    // 41 bytes: fmt ends at 36, so 5 of the 8 header bytes of talv remain.
    truncated.resize(12 + 8 + 16 + 5);  // talv header cut
    auto lying = whole;
    // The parent now ends at 8 + 30 = 38, well before the data chunk at 48, although its bytes are
    // present.
    lying[4] = 30;  // RIFF size ends inside talv: data lies outside the parent
    lying[5] = lying[6] = lying[7] = 0;
    const Case cases[] = {
        {"truncated", truncated, kData, kRiffErrChunkNotFound},
        {"parent too small", lying, kData, kRiffErrChunkNotFound},
        {"empty", {}, kData, kRiffErrChunkNotFound},
    };
    for (const auto& c : cases) {
        RiffStream s;
        ASSERT_TRUE(s.open(std::make_unique<MemoryIoProc>(Bytes(c.bytes), true), kRiffAllocBuf));
        RiffChunk riff;
        riff.fccType = kWave;
        const uint32_t r = s.descend(riff, nullptr, kRiffFindRiff);
        // Empty input already fails at the RIFF chunk; the other cases get past it and fail in the
        // search below.
        if (r != kRiffOk) {
            EXPECT_EQ(r, c.expect) << c.name;
            continue;
        }
        RiffChunk ck;
        ck.ckid = c.findId;
        EXPECT_EQ(s.descend(ck, &riff, kRiffFindChunk), c.expect) << c.name;
    }
}

TEST(RiffStream, OversizedChunkSizeAscendsWithoutOverflow) {
    auto bytes =
        ByteWriter().str("RIFF").u32(0xFFFFFFFFu).str("WAVE").str("data").u32(0xFFFFFFFFu).out;
    RiffStream s;
    ASSERT_TRUE(s.open(std::make_unique<MemoryIoProc>(Bytes(bytes), true), kRiffAllocBuf));
    RiffChunk riff;
    riff.fccType = kWave;
    ASSERT_EQ(s.descend(riff, nullptr, kRiffFindRiff), kRiffOk);
    RiffChunk ck;
    // With no flags the next chunk is taken whatever its id.
    ASSERT_EQ(s.descend(ck, &riff, 0), kRiffOk);
    EXPECT_EQ(ck.end(), 20 + int64_t(0xFFFFFFFFu));
    uint8_t b[8];
    EXPECT_EQ(s.read(b, 8), 0);  // nothing behind the header
    EXPECT_EQ(s.ascend(ck, 0), kRiffOk);
    // The odd size adds a pad byte, giving 4294967316. In 32 bits this would wrap to 20, the start
    // of the same data, so positions have to be 64 bits wide.
    EXPECT_EQ(s.tell(), 20 + int64_t(0xFFFFFFFFu) + 1);
    EXPECT_EQ(s.descend(ck, &riff, 0), kRiffErrChunkNotFound);
}

}  // namespace
