#include <gtest/gtest.h>

#include <random>

#include "codecs/block_cipher.h"
#include "codecs/mp3_decoder.h"
#include "playback/play_converter.h"
#include "support/format_fixtures.h"

using format_fixtures::maxDifference;
using format_fixtures::readBytes;
using format_fixtures::readPcm;
using format_fixtures::readWave;
using format_fixtures::toPcm;

namespace {

// A media source over memory that counts reads and can fail them.
class BytesIO : public CBaseIO {
public:
    explicit BytesIO(std::vector<uint8_t> b, bool seekable = true)
        : bytes(std::move(b)), seekable(seekable) {}
    bool Open(const std::string&, uint32_t) override { return true; }
    int64_t Read(uint8_t* buffer, int64_t count) override {
        ++reads;
        if (failReads) return -1;
        const int64_t n = std::max<int64_t>(0, std::min<int64_t>(count, size() - pos));
        std::memcpy(buffer, bytes.data() + pos, size_t(n));
        pos += n;
        return n;
    }
    int64_t Seek(int64_t offset, int origin) override {
        if (!seekable) return -1;
        const int64_t to = (origin == 0 ? 0 : origin == 1 ? pos : size()) + offset;
        if (to < 0 || to > size()) return -1;
        return pos = to;
    }
    bool Close() override { return ++closes, true; }
    bool CanSeek() override { return seekable; }
    bool SetupBuffer() override { return true; }
    int64_t GetSize() override { return size(); }
    int64_t Tell() override { return pos; }
    uint32_t Descend(RiffChunk&, const RiffChunk*, uint32_t) override { return 1; }
    uint32_t Ascend(RiffChunk&, uint32_t) override { return 1; }
    bool IsRealTime() override { return false; }
    bool IsFloat() override { return false; }
    const WaveFormat* GetFormat() override { return nullptr; }
    int32_t GetCodecMode() override { return 0; }
    int64_t size() const { return int64_t(bytes.size()); }

    std::vector<uint8_t> bytes;
    bool seekable;
    int64_t pos = 0;
    int reads = 0, closes = 0;
    bool failReads = false;
};

// One recording's data behind a converter set up as the engine does it.
struct Recording {
    std::string file;
    uint16_t tag;
    int64_t blockBytes;
    int64_t frameBytes = 0;
};

struct Conv {
    Conv(const Recording& s, std::vector<uint8_t> data, bool enciphered = false,
         std::array<uint8_t, 8> key = {})
        : io(std::move(data)) {
        ctx.errorBox = [this](const std::string& t) { boxes.push_back(t); };
        const bool own = s.tag == kWaveFormatMp3 || s.tag == kWaveFormatFlacTag;
        const auto driver = own ? 0 : ConvEnumDrivers(s.tag);
        ok = GetDriverFormat(ctx, driver, &io, s.tag, true);
        if (!ok) return;
        if (!own) {
            const auto w = readWave(readBytes(s.file));
            ctx.srcFormat->fmt = {w.u16(0), w.u16(2), w.u32(4), w.u32(8), w.u16(12), w.u16(14), 0};
            if (w.fmt.size() > 18) ctx.srcFormat->extra.assign(w.fmt.begin() + 18, w.fmt.end());
            ctx.srcFormat->fmt.cbSize = uint16_t(ctx.srcFormat->extra.size());
            ctx.dstFormat->fmt.nSamplesPerSec = w.u32(4);
        }
        ctx.totalBytes = s.tag == kWaveFormatFlacTag ? INT32_MAX : io.size();
        ctx.blockBytes = s.blockBytes;
        ctx.enciphered = enciphered;
        ctx.key = key;
        ok = ConvOpen(ctx, s.frameBytes);
    }
    std::vector<int16_t> all() {
        std::vector<uint8_t> out;
        while (Convert(ctx)) {
            out.insert(out.end(), ctx.dstBuffer.begin(),
                       ctx.dstBuffer.begin() + ctx.producedBytes);
            ctx.producedBytes = 0;
        }
        return toPcm(out.data(), out.size());
    }
    BytesIO io;
    ConvContext ctx;
    std::vector<std::string> boxes;
    bool ok = false;
};

std::vector<uint8_t> dataOf(const Recording& s) {
    auto file = readBytes(s.file);
    if (s.tag == kWaveFormatMp3) return {file.begin() + 512, file.end()};
    if (s.tag == kWaveFormatFlacTag) return file;
    return readWave(file).data;
}

// Block sizes as the engine makes them: whole blocks or frames, multiples of 8 for the
// formats deciphered in 8-byte blocks, several blocks to a recording.
const Recording kFormats[] = {
    {"speech_a-law.wav", 6, 2000},
    {"speech_u-law.wav", 7, 1000},
    {"speech_ima-adpcm.wav", 0x11, 1024},
    {"speech_ms-adpcm.wav", 2, 1024},
    {"speech_gsm-full-rate.wav", 0x31, 325},
    {"speech.flac", kWaveFormatFlacTag, 8000},
    {"speech16k.mp3", kWaveFormatMp3, 1008, 144},
    {"speech32k.mp3", kWaveFormatMp3, 2016, 288},
};

std::string referenceOf(const std::string& file) {
    const std::string stem = file.substr(0, file.rfind('.'));
    if (file.find(".mp3") != std::string::npos) return stem + "_mp3.s16";
    if (file.find(".flac") != std::string::npos) return stem + "_flac.s16";
    return stem + ".s16";
}

int toleranceOf(const Recording& s) {
    return s.tag == kWaveFormatMp3 ? 4 : 0;
}

}  // namespace

TEST(Converter, EveryFormatDecodesLikeTheReference) {
    for (const auto& s : kFormats) {
        Conv c(s, dataOf(s));
        ASSERT_TRUE(c.ok) << s.file;
        const auto out = c.all();
        const auto ref = readPcm(referenceOf(s.file));
        ASSERT_GE(out.size(), ref.size()) << s.file;
        EXPECT_LE(out.size(), ref.size() + 505) << s.file;  // at most a last block's rest
        EXPECT_LE(maxDifference(out, ref), toleranceOf(s)) << s.file;
        EXPECT_TRUE(c.boxes.empty()) << s.file;
    }
}

// After the engine moves the source (a seek, or backwards play), decoding picks up there.
TEST(Converter, DecodesFromWhereTheEngineSeeks) {
    for (const auto& s : kFormats) {
        Conv c(s, dataOf(s));
        ASSERT_TRUE(c.ok) << s.file;
        ASSERT_TRUE(Convert(c.ctx)) << s.file;  // decoding has started
        const auto ref = readPcm(referenceOf(s.file));
        int64_t sample;
        if (s.tag == kWaveFormatFlacTag) {
            sample = 12345;
            int64_t pos = sample;
            ASSERT_TRUE(ConvSeekFlac(c.ctx, pos));
        } else {
            // Two blocks in, skipping the second, as the engine places it; what the first two
            // blocks decode to is the reference's before it.
            const int64_t offset = 2 * s.blockBytes;
            c.io.Seek(offset, 0);
            c.ctx.consumedBytes = offset;
            Conv whole(s, dataOf(s));
            sample = 0;
            for (int i = 0; i < 2; ++i) {
                ASSERT_TRUE(Convert(whole.ctx));
                sample += whole.ctx.producedBytes / 2;
            }
            // MP3 frames come out one behind the bytes: there the offset counts frames.
            if (s.tag == kWaveFormatMp3)
                sample = offset / s.frameBytes * (s.frameBytes == 144 ? 576 : 1152);
        }
        c.ctx.producedBytes = 0;
        const auto out = c.all();
        ASSERT_GE(int64_t(ref.size()), sample);
        const std::vector<int16_t> tail(ref.begin() + sample, ref.end());
        ASSERT_GE(out.size(), tail.size()) << s.file;
        // GSM starts its filters afresh there and settles within a few frames; MP3 is primed
        // with the frames before the new position.
        const bool settles = s.tag == 0x31;
        EXPECT_LE(maxDifference(out, tail, settles ? 2304 : 0), toleranceOf(s)) << s.file;
    }
}

// Enciphered data is deciphered by the unit of its codec: whole 8-byte blocks, and for GSM
// the first 64 bytes of each 65-byte record.
TEST(Converter, DeciphersBeforeDecoding) {
    const std::array<uint8_t, 8> key{1, 2, 3, 4, 5, 6, 7, 8};
    for (const auto& s : kFormats) {
        if (s.tag == kWaveFormatFlacTag) continue;  // enciphered FLAC is refused earlier
        auto data = dataOf(s);
        if (s.tag == 0x31) {
            for (size_t r = 0; r + 65 <= data.size(); r += 65)
                CryptoEncrypt(key.data(), data.data() + r, data.data() + r, 64);
        } else {
            // The engine reads whole 8-byte blocks: block sizes are multiples of 8 here.
            ASSERT_EQ(s.blockBytes % 8, 0) << s.file;
            for (size_t b = 0; b < data.size(); b += size_t(s.blockBytes))
                CryptoEncrypt(key.data(), data.data() + b, data.data() + b,
                              uint32_t(std::min<size_t>(size_t(s.blockBytes), data.size() - b)));
        }
        Conv plain(s, dataOf(s));
        Conv coded(s, data, true, key);
        ASSERT_TRUE(coded.ok) << s.file;
        EXPECT_EQ(coded.all(), plain.all()) << s.file;
    }
}

TEST(Converter, FailuresAreShownOncePerPlayback) {
    const Recording alaw = kFormats[0];
    Conv c(alaw, dataOf(alaw));
    ASSERT_TRUE(c.ok);
    c.io.failReads = true;
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(Convert(c.ctx));
    EXPECT_EQ(c.boxes, std::vector<std::string>{"CONVERT"});

    // MP3 frames too large for the decoder's window: refused with an error, not silence.
    Recording big = kFormats[7];
    big.frameBytes = 577;
    Conv m(big, dataOf(big));
    ASSERT_TRUE(m.ok);
    EXPECT_FALSE(Convert(m.ctx));
    EXPECT_FALSE(Convert(m.ctx));
    EXPECT_EQ(m.boxes, std::vector<std::string>{"CONVERT"});

    // Frames larger than the format said (288-byte frames, 100 announced).
    Recording lying = kFormats[7];
    lying.frameBytes = 100;
    lying.blockBytes = 800;
    Conv l(lying, dataOf(lying));
    ASSERT_TRUE(l.ok);
    EXPECT_FALSE(Convert(l.ctx));
    EXPECT_EQ(l.boxes, std::vector<std::string>{"CONVERT"});
}

TEST(Converter, SetUpAndEndOfDataRules) {
    BytesIO io({});
    ConvContext ctx;
    std::vector<std::string> boxes;
    ctx.errorBox = [&](const std::string& t) { boxes.push_back(t); };
    // No decoder for the tag: refused without a message.
    EXPECT_FALSE(GetDriverFormat(ctx, 0, &io, 0x1234, false));
    EXPECT_FALSE(GetDriverFormat(ctx, 0, &io, kWaveFormatMp3, false));
    // MP3 with no frame size cannot be opened, silently; closing after that is safe.
    ASSERT_TRUE(GetDriverFormat(ctx, 0, &io, kWaveFormatMp3, true));
    ctx.blockBytes = 288;
    EXPECT_FALSE(ConvOpen(ctx, 0));
    EXPECT_TRUE(ConvClose(ctx));
    EXPECT_EQ(io.closes, 1);
    EXPECT_TRUE(boxes.empty());
    // FLAC calls on another codec are refused.
    int64_t sample = 5;
    EXPECT_FALSE(ConvSeekFlac(ctx, sample));
    EXPECT_FALSE(ConvSetFlacHeader(ctx, nullptr, 0));

    // All data consumed: false without reading.
    const Recording alaw = kFormats[0];
    Conv c(alaw, dataOf(alaw));
    ASSERT_TRUE(c.ok);
    c.ctx.consumedBytes = c.ctx.totalBytes;
    const int reads = c.io.reads;
    EXPECT_FALSE(Convert(c.ctx));
    EXPECT_EQ(c.io.reads, reads);

    // An MP3 block shorter than a frame gives nothing yet, and is no failure.
    Recording mp3 = kFormats[6];
    mp3.blockBytes = 100;
    Conv m(mp3, dataOf(mp3));
    ASSERT_TRUE(m.ok);
    EXPECT_TRUE(Convert(m.ctx));
    EXPECT_EQ(m.ctx.producedBytes, 0);
}

// Damaged data of every format through the converter: it ends, shows at most one box, and
// never produces more than its output buffer holds.
TEST(Converter, DamagedDataEndsCleanly) {
    std::mt19937 rng(3);
    for (const auto& s : kFormats) {
        const auto good = dataOf(s);
        for (int round = 0; round < 20; ++round) {
            auto bad = good;
            bad.resize(size_t(rng() % good.size()));
            for (int i = 0; i < 20 && bad.size() > 8; ++i)
                bad[8 + rng() % (bad.size() - 8)] = uint8_t(rng());
            Conv c(s, bad);
            ASSERT_TRUE(c.ok) << s.file;
            int calls = 0;
            while (Convert(c.ctx) && calls < 10000) {
                EXPECT_LE(c.ctx.producedBytes, c.ctx.dstBytes);
                c.ctx.producedBytes = 0;
                ++calls;
            }
            EXPECT_LT(calls, 10000) << s.file;
            EXPECT_LE(c.boxes.size(), 1u) << s.file;
        }
    }
}
