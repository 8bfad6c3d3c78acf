#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "platform/acm.h"
#include "support/format_fixtures.h"

using namespace talvo;
using format_fixtures::readBytes;
using format_fixtures::readPcm;
using format_fixtures::readWave;
using format_fixtures::toPcm;

namespace {

acm::Format formatOf(const format_fixtures::Wave& w) {
    acm::Format f;
    f.fmt.wFormatTag = w.u16(0);
    f.fmt.nChannels = w.u16(2);
    f.fmt.nSamplesPerSec = w.u32(4);
    f.fmt.nAvgBytesPerSec = w.u32(8);
    f.fmt.nBlockAlign = w.u16(12);
    f.fmt.wBitsPerSample = w.u16(14);
    if (w.fmt.size() >= 18) {
        f.fmt.cbSize = w.u16(16);
        f.extra.assign(w.fmt.begin() + 18, w.fmt.end());
    }
    return f;
}

std::unique_ptr<acm::Stream> open(const acm::Format& src) {
    acm::Format pcm;
    if (!acm::SuggestFormat(src, pcm)) return nullptr;
    return acm::OpenStream(acm::FindDriver(src.fmt.wFormatTag), src, pcm);
}

// Converts in pieces of `piece` bytes, handing in again what the stream left. The output goes
// `offset` bytes into its buffer (an odd one: samples that cannot be stored whole in place).
std::vector<int16_t> convert(acm::Stream& s, const std::vector<uint8_t>& data, size_t piece,
                             size_t offset = 0) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> buffer(size_t(s.OutputSize(int64_t(piece))) + 2 + offset);
    uint8_t* dst = buffer.data() + offset;
    const int64_t room = int64_t(buffer.size() - offset);
    size_t pos = 0;
    while (pos < data.size()) {
        const int64_t len = int64_t(std::min(piece, data.size() - pos));
        int64_t used = 0, produced = 0;
        if (!s.Convert(data.data() + pos, len, dst, room, used, produced)) break;
        if (used == 0) break;
        out.insert(out.end(), dst, dst + produced);
        pos += size_t(used);
    }
    return toPcm(out.data(), out.size());
}

}  // namespace

// Every decoder against sox's decoding of the same file.
TEST(Acm, DecodersMatchTheReference) {
    struct Case {
        const char* name;
        uint16_t tag;
        size_t piece;
    };
    const Case cases[] = {
        {"a-law", acm::kTagALaw, 1000},         {"u-law", acm::kTagMuLaw, 333},
        {"ima-adpcm", acm::kTagImaAdpcm, 700},  {"ms-adpcm", acm::kTagMsAdpcm, 600},
        {"gsm-full-rate", acm::kTagGsm610, 200},
        // Two channels: the second is the first reversed, so that a mix-up of channels shows.
        {"stereo_ima-adpcm", acm::kTagImaAdpcm, 700}, {"stereo_ms-adpcm", acm::kTagMsAdpcm, 600},
    };
    for (const auto& c : cases) {
        const std::string base = std::string(c.name).rfind("stereo_", 0) == 0 ? "" : "speech_";
        const auto w = readWave(readBytes(base + c.name + ".wav"));
        const acm::Format src = formatOf(w);
        ASSERT_EQ(src.fmt.wFormatTag, c.tag) << c.name;
        ASSERT_NE(acm::FindDriver(c.tag), 0) << c.name;
        const auto ref = readPcm(base + c.name + ".s16");
        for (size_t offset : {0, 1}) {
            auto s = open(src);
            ASSERT_TRUE(s) << c.name;
            const auto out = convert(*s, w.data, c.piece, offset);
            // sox stops at the sample count the file states; a last block may hold more.
            ASSERT_GE(out.size(), ref.size()) << c.name << " offset " << offset;
            EXPECT_EQ(format_fixtures::maxDifference(out, ref), 0) << c.name << " offset " << offset;
        }
    }
}

TEST(Acm, G711Values) {
    EXPECT_EQ(acm::ALawToLinear(0xD5), 8);
    EXPECT_EQ(acm::ALawToLinear(0x55), -8);
    EXPECT_EQ(acm::ALawToLinear(0xAA), 32256);
    EXPECT_EQ(acm::MuLawToLinear(0xFF), 0);
    EXPECT_EQ(acm::MuLawToLinear(0x80), 32124);
    EXPECT_EQ(acm::MuLawToLinear(0x00), -32124);
}

TEST(Acm, RegistryAnswers) {
    EXPECT_EQ(acm::FindDriver(0x55), 0);
    EXPECT_EQ(acm::FindDriver(0x40), 0);
    acm::Format f;
    EXPECT_TRUE(acm::FirstFormat(acm::FindDriver(acm::kTagGsm610), acm::kTagGsm610, f));
    EXPECT_EQ(f.fmt.nBlockAlign, 65);
    EXPECT_TRUE(acm::FirstFormat(acm::FindDriver(acm::kTagGsm610), acm::kTagPcm, f));
    EXPECT_EQ(f.fmt.wFormatTag, acm::kTagPcm);
    EXPECT_FALSE(acm::FirstFormat(acm::FindDriver(acm::kTagGsm610), acm::kTagALaw, f));
    EXPECT_EQ(acm::FormatDetails(formatOf(readWave(readBytes("speech_ima-adpcm.wav"))).fmt),
              "8.000 kHz, 4 Bit, Mono");
}

// Formats a decoder cannot take are refused at open, with the reason.
TEST(Acm, OpenRefusesFormatsItCannotDecode) {
    auto make = [](uint16_t tag, uint16_t ch, uint16_t align, uint16_t bits) {
        acm::Format f;
        f.fmt = {tag, ch, 8000, 8000, align, bits, 0};
        return f;
    };
    struct Case {
        const char* what;
        acm::Format src;
        acm::Error error;
    };
    const Case cases[] = {
        {"ima align", make(acm::kTagImaAdpcm, 1, 6, 4), acm::Error::BadFormat},
        {"ima header only", make(acm::kTagImaAdpcm, 1, 4, 4), acm::Error::BadFormat},
        {"ms align", make(acm::kTagMsAdpcm, 2, 14, 4), acm::Error::BadFormat},
        {"gsm align", make(acm::kTagGsm610, 1, 64, 0), acm::Error::BadFormat},
        {"gsm stereo", make(acm::kTagGsm610, 2, 65, 0), acm::Error::BadFormat},
        {"pcm 12 bit", make(acm::kTagPcm, 1, 2, 12), acm::Error::BadFormat},
        {"three channels", make(acm::kTagALaw, 3, 3, 8), acm::Error::BadFormat},
        {"unknown", make(0x55, 1, 1, 0), acm::Error::NoDriver},
    };
    for (const auto& c : cases) {
        acm::Format pcm = c.src;
        pcm.fmt.wFormatTag = acm::kTagPcm;
        pcm.fmt.wBitsPerSample = 16;
        acm::Error e = acm::Error::None;
        const acm::DriverId drv = acm::FindDriver(c.src.fmt.wFormatTag);
        EXPECT_FALSE(acm::OpenStream(drv ? drv : 1, c.src, pcm, &e))
            << c.what;
        EXPECT_EQ(e, c.error) << c.what;
    }
    // Output other than 16-bit PCM at the source's rate and channels.
    acm::Format alaw = make(acm::kTagALaw, 1, 1, 8), pcm;
    ASSERT_TRUE(acm::SuggestFormat(alaw, pcm));
    pcm.fmt.nSamplesPerSec = 16000;
    EXPECT_FALSE(acm::OpenStream(acm::FindDriver(acm::kTagALaw), alaw, pcm));
}

// A partial block is left for the next call, or decoded for what it holds when the data ends
// there; a block with a damaged head is heard as silence of its own length.
TEST(Acm, PartialAndDamagedBlocks) {
    const auto w = readWave(readBytes("speech_ima-adpcm.wav"));
    auto s = open(formatOf(w));
    ASSERT_TRUE(s);
    std::vector<uint8_t> dst(4096);
    int64_t used = -1, produced = -1;
    ASSERT_TRUE(s->Convert(w.data.data(), 256 + 100, dst.data(), 4096, used, produced));
    EXPECT_EQ(used, 256);
    EXPECT_EQ(produced, 505 * 2);
    const std::vector<uint8_t> first(dst.begin(), dst.begin() + 505 * 2);
    // Room for no block: nothing used.
    ASSERT_TRUE(s->Convert(w.data.data(), 256, dst.data(), 1000, used, produced));
    EXPECT_EQ(used, 0);
    // The end of the data: the cut block's 1 + 24 x 8 samples follow the whole one.
    ASSERT_TRUE(s->ConvertEnd(w.data.data(), 256 + 100, dst.data(), 4096, used, produced));
    EXPECT_EQ(used, 256 + 100);
    EXPECT_EQ(produced, (505 + 193) * 2);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), dst.begin()));
    auto bad = w.data;
    bad[2] = 89;  // step index beyond the table
    ASSERT_TRUE(s->Convert(bad.data(), 512, dst.data(), 4096, used, produced));
    EXPECT_EQ(used, 512);
    EXPECT_EQ(produced, 2 * 505 * 2);
    EXPECT_TRUE(std::all_of(dst.begin(), dst.begin() + 505 * 2, [](uint8_t b) { return b == 0; }));
    const std::vector<uint8_t> second(dst.begin() + 505 * 2, dst.begin() + 2 * 505 * 2);
    ASSERT_TRUE(s->Convert(w.data.data() + 256, 256, dst.data(), 4096, used, produced));
    EXPECT_TRUE(std::equal(second.begin(), second.end(), dst.begin()));  // kept its time

    const auto m = readWave(readBytes("speech_ms-adpcm.wav"));
    auto ms = open(formatOf(m));
    ASSERT_TRUE(ms);
    auto badMs = m.data;
    badMs[0] = 7;  // predictor beyond the coefficient table
    ASSERT_TRUE(ms->Convert(badMs.data(), 256, dst.data(), 4096, used, produced));
    EXPECT_EQ(produced, 500 * 2);
    EXPECT_TRUE(std::all_of(dst.begin(), dst.begin() + 500 * 2, [](uint8_t b) { return b == 0; }));
}

// Noise in every decoder, with formats that lie about their blocks: no crash, no read past
// the input (the sanitizers watch), output within what the stream said it could give.
TEST(Acm, NoiseDecodesWithinBounds) {
    std::mt19937 rng(5);
    for (const char* name : {"ima-adpcm", "ms-adpcm", "gsm-full-rate", "a-law"}) {
        const auto w = readWave(readBytes(std::string("speech_") + name + ".wav"));
        for (int round = 0; round < 30; ++round) {
            acm::Format f = formatOf(w);
            if (round % 3 == 1) f.fmt.nBlockAlign = uint16_t(f.fmt.nBlockAlign + 4 * (rng() % 8));
            if (round % 3 == 2 && !f.extra.empty()) f.extra.resize(rng() % f.extra.size());
            auto s = open(f);
            if (!s) continue;
            std::vector<uint8_t> noise(rng() % 3000);
            for (auto& b : noise) b = uint8_t(rng());
            std::vector<uint8_t> dst(size_t(s->OutputSize(int64_t(noise.size()))));
            int64_t used = 0, produced = 0;
            s->Convert(noise.data(), int64_t(noise.size()), dst.data(), int64_t(dst.size()), used,
                       produced);
            EXPECT_LE(used, int64_t(noise.size())) << name;
            EXPECT_LE(produced, int64_t(dst.size())) << name;
        }
    }
}
