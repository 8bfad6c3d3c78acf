#include "unitlink/rt_audio_frame.h"

#include "codecs/mp3_decoder.h"
#include "unitlink/rt_audio_mp3.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes frame(uint16_t rate, uint16_t coding, const Bytes& payload, uint16_t magic = 0x6736) {
    Bytes f = {static_cast<uint8_t>(magic),
               static_cast<uint8_t>(magic >> 8),
               static_cast<uint8_t>(rate),
               static_cast<uint8_t>(rate >> 8),
               static_cast<uint8_t>(coding),
               static_cast<uint8_t>(coding >> 8),
               0,
               0};
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

Bytes pcmFrame(int16_t value, uint16_t rate = 8000, uint16_t coding = 0) {
    Bytes payload(1280);
    for (size_t i = 0; i < payload.size(); i += 2) std::memcpy(&payload[i], &value, 2);
    return frame(rate, coding, payload);
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Hands the datagram over in a heap block of exactly its size, so that a read past its end is
// caught by the address sanitizer.
CRTAudioStream::Result process(CRTAudioStream& stream, const Bytes& datagram) {
    auto exact = std::make_unique<uint8_t[]>(datagram.size());
    std::memcpy(exact.get(), datagram.data(), datagram.size());
    return stream.Process(exact.get(), static_cast<int64_t>(datagram.size()));
}

struct Notices final : IRTAudioNotify {
    void SetRealTimeRate(int unit, int rate) override { rates.push_back({unit, rate}); }
    void QueryRealTimeCodec(int unit) override { codecQueries.push_back(unit); }
    std::vector<std::pair<int, int>> rates;
    std::vector<int> codecQueries;
};

// Stands in for the codec side: each payload gives 576 samples of its first byte.
struct PatternMp3 final : RTAudioMp3Decoder {
    explicit PatternMp3(int* finished) : finished(finished) {}
    bool Decode(const uint8_t* payload, int16_t* out) override {
        for (int i = 0; i < 576; ++i) out[i] = payload[0];
        return true;
    }
    void Finish() override { ++*finished; }
    int* finished;
};

Bytes melpBlocks() {
    std::ifstream in(TALVO_FIXTURES "/melp/speech.bin", std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(RTAudioStream, DatagramLengthsThatHoldNoWholeFramesAreDropped) {
    CRTAudioRing ring;
    CRTAudioStream stream(ring);
    for (size_t n : {1u, 2u, 34u, 100u, 297u, 1287u, 1289u}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(process(stream, Bytes(n, 0x36)), CRTAudioStream::Result::BadLength);
    }
    EXPECT_EQ(stream.counters().datagramsDropped, 7);
    EXPECT_TRUE(ring.IsAllocated());  // the first datagram sets the ring up, even a bad one
    EXPECT_EQ(ring.Count(), 0);
}

TEST(RTAudioStream, PcmFramesOfOneDatagramGoIntoTheRingInOrder) {
    CRTAudioRing ring;
    CRTAudioStream stream(ring);
    ASSERT_EQ(process(stream, concat({pcmFrame(11), pcmFrame(22), pcmFrame(33)})),
              CRTAudioStream::Result::Handled);
    ASSERT_EQ(ring.Count(), 3 * 1280);
    Bytes out(3 * 1280);
    ring.ReadAudio(0, out.data(), static_cast<int64_t>(out.size()));
    for (int k = 0; k < 3; ++k) EXPECT_EQ(out[k * 1280 + 1278], 11 * (k + 1));
    EXPECT_EQ(stream.GetSampleRate(), 8000);
    EXPECT_EQ(stream.counters().framesDecoded, 3);
}

TEST(RTAudioStream, RateAndCodingNotices) {
    Notices notices;
    CRTAudioRing ring;
    CRTAudioStream stream(ring, &notices, 5);
    process(stream, pcmFrame(1, 12000));  // not a known rate: stays 0, no notice
    EXPECT_EQ(stream.GetSampleRate(), 0);
    process(stream, pcmFrame(1, 16000));
    process(stream, pcmFrame(1, 16000));
    process(stream, pcmFrame(1, 12000));
    EXPECT_EQ(stream.GetSampleRate(), 16000);
    EXPECT_EQ(notices.rates, (std::vector<std::pair<int, int>>{{5, 16000}}));
    EXPECT_TRUE(notices.codecQueries.empty());  // PCM coding 0 is where a link starts

    process(stream, pcmFrame(1, 16000, 7));   // changed, in 1..16: asked
    process(stream, pcmFrame(1, 16000, 7));   // unchanged
    process(stream, pcmFrame(1, 16000, 17));  // changed, outside 1..16: stored only
    EXPECT_EQ(notices.codecQueries, std::vector<int>{5});
    EXPECT_EQ(stream.GetCoding(), 17);
    EXPECT_EQ(ring.Count(), 7 * 1280);  // every one of them was PCM
}

TEST(RTAudioStream, Mp3FramesUseTheInstalledDecoderOrAreSilenceWithoutOne) {
    const Bytes two = concat({frame(8000, 4, Bytes(288, 3)), frame(8000, 4, Bytes(288, 9))});
    {
        CRTAudioRing ring;
        CRTAudioStream stream(ring);
        EXPECT_EQ(process(stream, two), CRTAudioStream::Result::Handled);
        // Each frame still gives its 576 samples, silent ones.
        ASSERT_EQ(ring.Count(), 2 * 1152);
        Bytes out(2 * 1152, 0xEE);
        ring.ReadAudio(0, out.data(), static_cast<int64_t>(out.size()));
        EXPECT_EQ(out, Bytes(2 * 1152, 0));
        EXPECT_EQ(stream.counters().framesUndecoded, 2);
        EXPECT_EQ(stream.GetCoding(), 4);
        EXPECT_TRUE(stream.IsMp3());
    }
    int finished = 0;
    auto previous = SetRTAudioMp3DecoderFactory(
        [&finished] { return std::make_unique<PatternMp3>(&finished); });
    {
        CRTAudioRing ring;
        CRTAudioStream stream(ring);
        EXPECT_EQ(process(stream, two), CRTAudioStream::Result::Handled);
        ASSERT_EQ(ring.Count(), 2 * 1152);
        Bytes out(2 * 1152);
        ring.ReadAudio(0, out.data(), static_cast<int64_t>(out.size()));
        EXPECT_EQ(out[0], 3);
        EXPECT_EQ(out[1151 - 1], 3);
        EXPECT_EQ(out[1152], 9);
        EXPECT_EQ(stream.counters().framesDecoded, 2);
        EXPECT_EQ(finished, 0);
    }
    EXPECT_EQ(finished, 1);  // finished with its link
    SetRTAudioMp3DecoderFactory(previous);
}

// Each link keeps its own MELP history: two links fed alternately decode exactly what each decodes
// alone; underruns of a MELP stream rewind by 360 bytes.
TEST(RTAudioStream, MelpBlocksDecodeWithOneStatePerLink) {
    const Bytes blocks = melpBlocks();
    ASSERT_GE(blocks.size(), 4u * 27);
    MelpDecoderState reference;
    MelpInitDecoder(&reference);
    std::vector<int16_t> expected(4 * 720);
    for (int b = 0; b < 4; ++b) MelpDecodeLive(&reference, &blocks[b * 27], &expected[b * 720]);

    CRTAudioRing ringA, ringB;
    CRTAudioStream a(ringA), b(ringB);
    for (int k = 0; k < 4; ++k) {
        const Bytes f = frame(8000, 1, Bytes(&blocks[k * 27], &blocks[k * 27 + 27]));
        process(a, f);
        process(b, f);
    }
    for (CRTAudioRing* ring : {&ringA, &ringB}) {
        ASSERT_EQ(ring->Count(), 4 * 1440);
        std::vector<int16_t> got(4 * 720 + 10);
        ring->ReadAudio(0, reinterpret_cast<uint8_t*>(got.data()), 4 * 1440 + 20);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), got.begin()));
        EXPECT_EQ(got[4 * 720], static_cast<int16_t>(expected[4 * 720 - 180] * 0.8));
    }
}

// A datagram's length may fit one frame size while its frames, by their own coding, have another:
// only whole frames are taken and the rest is left unread.
TEST(RTAudioStream, OnlyFramesThatFitWhollyAreTaken) {
    struct Case {
        const char* what;
        Bytes datagram;
        int64_t ringBytes;
        int64_t cut;
    };
    const Bytes melp = frame(8000, 1, Bytes(27, 0));
    const Case cases[] = {
        {"PCM header in a 2 x 296 datagram", frame(8000, 0, Bytes(584, 1)), 0, 592},
        {"PCM frame then 7 bytes (37 x 35)", concat({pcmFrame(1), Bytes(7, 0)}), 1280, 7},
        {"MELP frames then a PCM header (2 x 296)",
         concat({melp, melp, melp, frame(8000, 0, Bytes(584 - 3 * 35, 0))}), 3 * 1440,
         592 - 3 * 35},
        {"no magic, last coding PCM, in 35 bytes", Bytes(35, 0), 0, 35},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CRTAudioRing ring;
        CRTAudioStream stream(ring);
        EXPECT_EQ(process(stream, c.datagram), CRTAudioStream::Result::Handled);
        EXPECT_EQ(ring.Count(), c.ringBytes);
        EXPECT_EQ(stream.counters().bytesCut, c.cut);
    }
}

TEST(RTAudioStream, FrameWithoutMagicIsSkippedByTheLastCodingsSize) {
    CRTAudioRing ring;
    CRTAudioStream stream(ring);
    const Bytes melp = frame(8000, 1, Bytes(27, 0));
    Bytes junk(35, 0xAB);
    process(stream, concat({melp, junk, melp}));
    EXPECT_EQ(stream.counters().framesSkipped, 1);
    EXPECT_EQ(stream.counters().framesDecoded, 2);
    EXPECT_EQ(ring.Count(), 2 * 1440);
}

// Random datagrams of frame-like lengths and contents, interleaved with reads of random lengths:
// nothing reads outside its buffers (sanitizers) and the ring's state stays inside its bounds.
TEST(RTAudioStream, RandomDatagramsKeepTheRingConsistent) {
    std::mt19937 rng(20261216);
    CRTAudioRing ring;
    CRTAudioStream stream(ring);
    const uint16_t codings[] = {0, 1, 4, 2, 16, 0xFFFF};
    for (int i = 0; i < 3000; ++i) {
        const int64_t unit = std::array<int64_t, 4>{35, 296, 1288, 1}[rng() % 4];
        const int64_t n = unit * (1 + static_cast<int64_t>(rng() % 4)) + (rng() % 8 == 0 ? 1 : 0);
        Bytes d(static_cast<size_t>(n));
        for (auto& b : d) b = static_cast<uint8_t>(rng());
        for (int64_t at = 0; at + 8 <= n; at += 35) {
            if (rng() % 3) continue;  // plant frame headers at frame-like places
            const Bytes h =
                frame(static_cast<uint16_t>(rng() % 2 ? 8000 : rng()), codings[rng() % 6], {});
            std::copy(h.begin(), h.end(), d.begin() + at);
        }
        process(stream, d);
        ASSERT_GE(ring.Count(), 0);
        ASSERT_LE(ring.Count(), CRTAudioRing::kSize);
        ASSERT_GE(ring.ReadPosition(), 0);
        ASSERT_LT(ring.ReadPosition(), CRTAudioRing::kSize);
        if (rng() % 2) {
            const int64_t len = static_cast<int64_t>(rng() % 5000);
            auto out = std::make_unique<uint8_t[]>(static_cast<size_t>(len) + 1);
            ASSERT_EQ(ring.ReadAudio(0, out.get(), len), len);
        }
    }
    const auto& c = stream.counters();
    EXPECT_GT(c.framesDecoded, 0);
    EXPECT_GT(c.framesSkipped, 0);
    EXPECT_GT(c.bytesCut, 0);
    EXPECT_GT(c.datagramsDropped, 0);
}

// With the program's decoder installed, a live MP3 stream is heard: each link decodes its own
// stream as the codec alone decodes it, two links fed alternately included.
TEST(RTAudioStream, InstalledMp3DecoderDecodesEachLinksStream) {
    std::ifstream in(std::string(TALVO_FIXTURES) + "/formats/live16k.mp3", std::ios::binary);
    Bytes mp3{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_GE(mp3.size(), 6 * 288u);
    mp3.resize(6 * 288);  // what the ring holds at once
    Bytes expect;
    {
        talvo::Mp3LiveDecoder alone;
        int16_t block[576];
        for (size_t pos = 0; pos < mp3.size(); pos += 288) {
            alone.Decode(mp3.data() + pos, block);
            const auto* b = reinterpret_cast<const uint8_t*>(block);
            expect.insert(expect.end(), b, b + sizeof block);
        }
    }
    InstallRTAudioMp3Decoder();
    CRTAudioRing ringA, ringB;
    CRTAudioStream a(ringA), b(ringB);
    for (size_t pos = 0; pos < mp3.size(); pos += 288) {
        const Bytes f = frame(16000, 4, Bytes(mp3.begin() + ptrdiff_t(pos),
                                               mp3.begin() + ptrdiff_t(pos + 288)));
        process(a, f);
        process(b, f);
    }
    for (auto* ring : {&ringA, &ringB}) {
        ASSERT_EQ(ring->Count(), int64_t(expect.size()));
        Bytes out(expect.size());
        ring->ReadAudio(0, out.data(), int64_t(out.size()));
        EXPECT_EQ(out, expect);
    }
    // Only the first payload, whose frame waits for the next one's header, is silence.
    EXPECT_EQ(a.counters().framesUndecoded, 1);
    SetRTAudioMp3DecoderFactory(nullptr);
}
