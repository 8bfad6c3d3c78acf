/*
 * Decodes FLAC data held in memory and compares the samples with reference PCM. MemoryBytes plays
 * the byte source, with switches for a stream that cannot seek and for failing reads, and Reader
 * ties a decoder state to it and gathers fetched bytes into samples. Data flows from the source
 * through FlacFetch into that buffer. The tests cover whole and piecewise decoding, a header
 * handed over beforehand, seeking, refused formats and damaged input.
 */
#include <gtest/gtest.h>

#include <random>

#include "codecs/flac_decoder.h"
#include "support/format_fixtures.h"

using namespace talvo;
using format_fixtures::readBytes;
using format_fixtures::readPcm;
using format_fixtures::toPcm;

namespace {

// Reads return a short count near the end and 0 at the end; -1 means failure. Without seeking,
// Seek and GetSize return -1 but Tell still works.
class MemoryBytes : public FlacByteSource {
public:
    MemoryBytes(std::vector<uint8_t> b, bool seekable, size_t start = 0)
        : bytes(std::move(b)), seekable(seekable), pos(int64_t(start)) {}
    int64_t Read(uint8_t* buffer, int64_t count) override {
        if (failReads) return -1;
        const int64_t n = std::max<int64_t>(0, std::min<int64_t>(count, size() - pos));
        std::memcpy(buffer, bytes.data() + pos, size_t(n));
        pos += n;
        return n;
    }
    int64_t Seek(int64_t offset) override {
        // An offset equal to the size is accepted and puts the position at the end.
        if (!seekable || offset < 0 || offset > size()) return -1;
        return pos = offset;
    }
    int64_t Tell() override { return pos; }
    int64_t GetSize() override { return seekable ? size() : -1; }
    int64_t size() const { return int64_t(bytes.size()); }

    std::vector<uint8_t> bytes;
    bool seekable;
    int64_t pos;
    bool failReads = false;
};

// Keeps only a pointer to the source, so the MemoryBytes must be declared first and outlive the
// Reader.
struct Reader {
    explicit Reader(MemoryBytes& src) {
        state.source = &src;
        ok = FlacCreate(&state) == 0;
    }
    ~Reader() { FlacDestroy(&state); }
    // Takes a limit in bytes, not samples: 4000 bytes are 2000 samples. The end of the stream and
    // an error both stop the loop, and what arrived before is returned.
    std::vector<int16_t> fetch(int64_t bytes, int64_t piece = 16000) {
        std::vector<uint8_t> out(static_cast<size_t>(bytes));
        int64_t done = 0;
        while (done < bytes) {
            const int64_t n = FlacFetch(&state, out.data() + done, std::min(piece, bytes - done));
            if (n <= 0) break;
            done += n;
        }
        return toPcm(out.data(), size_t(done));
    }
    FlacReaderState state;
    bool ok = false;
};

}  // namespace

TEST(FlacDecoder, DecodesTheWholeStreamExactly) {
    const auto ref = readPcm("speech_flac.s16");
    MemoryBytes src(readBytes("speech.flac"), true);
    Reader r(src);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.fetch(1 << 20, 16000), ref);
    EXPECT_EQ(r.state.totalSamples, ref.size());
    EXPECT_EQ(r.state.sampleRate, 16000u);
    EXPECT_EQ(r.state.droppedBytes, 0);
    // Fetches of any size, odd ones splitting a sample, smaller and larger than a frame: the
    // samples that go straight out and those kept for the next fetch join up exactly.
    for (int64_t piece : {1, 3, 2047, 8192, 8193, 1 << 20}) {
        // Each piece size needs a fresh source and state, because both remember their position.
        MemoryBytes again(readBytes("speech.flac"), true);
        Reader pieces(again);
        EXPECT_EQ(pieces.fetch(1 << 20, piece), ref) << piece;
        EXPECT_EQ(pieces.state.droppedBytes, 0) << piece;
    }
}

// A stream that cannot seek back: the bytes the engine already read are handed in first.
TEST(FlacDecoder, ServesTheHandedHeaderBeforeTheSource) {
    const auto file = readBytes("speech.flac");
    MemoryBytes src(file, false, 258);
    Reader r(src);
    // Must come before the first fetch. The source starts at 258 and the header covers bytes 0 to
    // 257, so the two numbers must agree or bytes would be missing or repeated.
    FlacSetHeader(&r.state, file.data(), 258);
    EXPECT_EQ(r.fetch(1 << 20), readPcm("speech_flac.s16"));

    // At most 512 bytes are kept.
    FlacReaderState s;
    std::vector<uint8_t> big(600, 0xAB);
    FlacSetHeader(&s, big.data(), 600);
    EXPECT_EQ(s.headerCount, 512);
}

TEST(FlacDecoder, SeeksToAnySample) {
    const auto ref = readPcm("speech_flac.s16");
    MemoryBytes src(readBytes("speech.flac"), true);
    Reader r(src);
    ASSERT_TRUE(r.ok);
    r.fetch(3000);  // decoding has started somewhere else
    for (uint64_t sample : {uint64_t(20000), uint64_t(0), uint64_t(1), uint64_t(1023),
                            uint64_t(1024), uint64_t(5555), uint64_t(31990)}) {
        EXPECT_GE(FlacSeek(&r.state, sample), 0) << sample;
        const auto got = r.fetch(4000);
        const size_t n = std::min<size_t>(2000, ref.size() - sample);
        // Must stop the test on a mismatch: a longer result would make std::equal read beyond the
        // end of ref.
        ASSERT_EQ(got.size(), n) << sample;
        EXPECT_TRUE(std::equal(got.begin(), got.end(), ref.begin() + ptrdiff_t(sample)))
            << sample;
    }
    // Past the end the seek fails and decoding goes on from where the decoder stands.
    FlacSeek(&r.state, 1u << 30);
    EXPECT_LE(r.fetch(4000).size(), 2000u);
}

TEST(FlacDecoder, PlaysOnlyMono16BitAndStopsOnErrors) {
    MemoryBytes stereo(readBytes("stereo.flac"), true);
    Reader r(stereo);
    // Creation succeeds for stereo as well; the refusal only shows as an empty fetch.
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.fetch(16000).empty());

    MemoryBytes failing(readBytes("speech.flac"), true);
    Reader f(failing);
    // Set after the Reader is built, so creation still sees a working source.
    failing.failReads = true;
    EXPECT_TRUE(f.fetch(16000).empty());
}

// Truncated, damaged and lying streams: fetching ends, never more than the stream says.
TEST(FlacDecoder, DamagedStreamsEndCleanly) {
    const auto good = readBytes("speech.flac");
    // A fixed seed repeats the same damage on each run.
    std::mt19937 rng(11);
    for (int round = 0; round < 150; ++round) {
        auto bad = good;
        bad.resize(size_t(rng() % good.size()));
        const int flips = int(rng() % 30);
        // The first four bytes, the FLAC marker, are spared so that damage reaches the later
        // parsing. The size test also prevents a modulo by zero.
        for (int i = 0; i < flips && bad.size() > 4; ++i)
            bad[4 + rng() % (bad.size() - 4)] = uint8_t(rng());
        if (round % 10 == 0 && bad.size() > 30) bad[21] = 0xFF;  // a huge sample count
        MemoryBytes src(bad, round % 2 == 0);
        Reader r(src);
        // Creation must succeed even for an empty or damaged stream; trouble appears only when
        // fetching.
        ASSERT_TRUE(r.ok);
        const auto out = r.fetch(1 << 20, 1 + rng() % 20000);
        // The allowance above the stated total is 131072 samples, just over two of FLAC's largest
        // blocks.
        EXPECT_LE(out.size(), 2u * 65536u + r.state.totalSamples) << round;
        if (round % 3 == 0) FlacSeek(&r.state, rng() % 40000);
        r.fetch(4000);
    }
}
