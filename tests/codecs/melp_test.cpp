#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "codecs/melp_check_values.h"
#include "codecs/melp_decoder.h"
#include "codecs/melp_math.h"
#include "codecs/melp_tables.h"

// Counts every allocation of this test program, to show that decoding makes none.
namespace {
std::atomic<long> allocations{0};
}  // namespace

// The replacements pair malloc with free; the compiler cannot see that and warns.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    allocations++;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

std::vector<uint8_t> readFixture(const std::string& name) {
    std::ifstream in(std::string(TALVO_FIXTURES) + "/melp/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<int16_t> readPcm(const std::string& name) {
    const auto bytes = readFixture(name);
    std::vector<int16_t> pcm(bytes.size() / 2);
    for (size_t i = 0; i < pcm.size(); i++)
        pcm[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return pcm;
}

size_t blockCount(const std::vector<uint8_t>& stream) {
    return stream.size() / kMelpBlockBytes;
}

// Index of the first differing sample, or -1 when equal.
long firstDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    if (a.size() != b.size()) return static_cast<long>(std::min(a.size(), b.size()));
    const auto m = std::mismatch(a.begin(), a.end(), b.begin());
    return m.first == a.end() ? -1 : static_cast<long>(m.first - a.begin());
}

// Frame fields in stream order: gain2, sync, gain1, pitch code, jitter, band voicing,
// LSF stages 1-4, Fourier index.
using Fields = std::array<int, 11>;
constexpr int kWidths[11] = {5, 1, 3, 7, 1, 4, 7, 6, 6, 6, 8};

// Writes a frame into slot `frame` of a block, each field least significant bit first.
void packFrame(uint8_t* block, int frame, const Fields& fields) {
    int bit = frame * kMelpFrameBits;
    for (int f = 0; f < 11; f++) {
        for (int i = 0; i < kWidths[f]; i++, bit++) {
            const uint8_t mask = static_cast<uint8_t>(1u << (bit % 8));
            if ((fields[f] >> i) & 1)
                block[bit / 8] |= mask;
            else
                block[bit / 8] &= static_cast<uint8_t>(~mask);
        }
    }
}

Fields rawFields(const MelpFrameParams& p) {
    return {p.gainIndex[1], p.syncBit,     p.gainIndex[0], p.pitchCode,   p.jitterFlag,  p.bpvcCode,
            p.lsfIndex[0],  p.lsfIndex[1], p.lsfIndex[2],  p.lsfIndex[3], p.fourierIndex};
}

// Reads the first frame of `block` from a fresh state; returns the erasure flag.
bool readFirstFrame(MelpDecoderState* state, const uint8_t* block) {
    MelpInitDecoder(state);
    state->cur.reader = MelpBitReader{block, 0};
    return MelpReadFrame(state);
}

int pitchCodeFor(int pitchIndex) {
    for (int code = 0; code < 128; code++)
        if (kMelpPitchCodeToIndex[code] == pitchIndex + 2) return code;
    return -1;
}

const Fields kVoicedFrame = {20, 1, 4, 104, 0, 0, 57, 18, 25, 22, 216};
const Fields kUnvoicedFrame = {19, 1, 0, 0, 0, 3, 73, 6, 16, 29, 103};

// ---------------------------------------------------------------------------------------------
// Whole streams against the expected output.

class MelpVectorTest : public testing::TestWithParam<const char*> {};

TEST_P(MelpVectorTest, DecodesFromAFreshStateBitExact) {
    const std::string name = GetParam();
    const auto stream = readFixture(name + ".bin");
    const auto expected = readPcm(name + "_expected.raw");
    ASSERT_GT(blockCount(stream), 0u);
    ASSERT_EQ(expected.size(), blockCount(stream) * kMelpBlockSamples);

    auto state = std::make_unique<MelpDecoderState>();
    MelpInitDecoder(state.get());
    std::vector<int16_t> pcm(expected.size());
    for (size_t b = 0; b < blockCount(stream); b++)
        MelpDecode(state.get(), stream.data() + b * kMelpBlockBytes,
                   pcm.data() + b * kMelpBlockSamples);
    const long diff = firstDifference(pcm, expected);
    EXPECT_EQ(diff, -1) << "first difference in frame " << diff / kMelpFrameSamples;
}

INSTANTIATE_TEST_SUITE_P(Vectors, MelpVectorTest,
                         testing::Values("speech", "erasure", "erased_first_frame", "unvoiced"));

// Every decoder has its own history and random generator: two unit links decoding at the same
// time, block by block in turn, each get exactly what they would get alone.
TEST(MelpDecoder, InterleavedLiveStatesKeepSeparateHistories) {
    const auto speech = readFixture("speech.bin");
    const auto noise = readFixture("unvoiced.bin");
    const auto speechExpected = readPcm("speech_expected.raw");
    const auto noiseExpected = readPcm("unvoiced_expected.raw");
    auto linkA = std::make_unique<MelpDecoderState>();  // zeroed: not yet initialised
    auto linkB = std::make_unique<MelpDecoderState>();
    std::vector<int16_t> outA, outB;
    int16_t pcm[kMelpBlockSamples];
    for (size_t b = 0; b < blockCount(speech); b++) {
        MelpDecodeLive(linkA.get(), speech.data() + b * kMelpBlockBytes, pcm);
        outA.insert(outA.end(), pcm, pcm + kMelpBlockSamples);
        if (b < blockCount(noise)) {
            MelpDecodeLive(linkB.get(), noise.data() + b * kMelpBlockBytes, pcm);
            outB.insert(outB.end(), pcm, pcm + kMelpBlockSamples);
        }
    }
    EXPECT_EQ(firstDifference(outA, speechExpected), -1);
    EXPECT_EQ(firstDifference(outB, noiseExpected), -1);

    // A closed live state starts again from the initial values.
    MelpCloseDecoder(linkB.get());
    MelpDecodeLive(linkB.get(), noise.data(), pcm);
    EXPECT_TRUE(std::equal(pcm, pcm + kMelpBlockSamples, noiseExpected.begin()));
}

TEST(MelpDecoder, NullStateWritesNothing) {
    const auto speech = readFixture("speech.bin");
    std::vector<int16_t> out(kMelpBlockSamples, 1234);
    MelpDecode(nullptr, speech.data(), out.data());
    MelpDecodeLive(nullptr, speech.data(), out.data());
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t v) { return v == 1234; }));
}

TEST(MelpDecoder, DecodingAllocatesNothing) {
    const auto speech = readFixture("speech.bin");
    auto state = std::make_unique<MelpDecoderState>();
    std::vector<int16_t> pcm(kMelpBlockSamples);
    const long before = allocations.load();
    MelpInitDecoder(state.get());
    for (size_t b = 0; b < blockCount(speech); b++)
        MelpDecode(state.get(), speech.data() + b * kMelpBlockBytes, pcm.data());
    EXPECT_EQ(allocations.load(), before);
}

// Random blocks: always 720 defined samples, no crash, no table index out of range (the
// sanitizer build checks that), and the same blocks decode the same way again.
TEST(MelpDecoder, RandomBlocksDecodeDeterministically) {
    std::mt19937 rng(20261216);
    std::vector<uint8_t> stream(600 * kMelpBlockBytes);
    for (auto& byte : stream) byte = static_cast<uint8_t>(rng());
    // Some blocks in extreme shapes: all ones, all zeros, unvoiced with random parity.
    std::fill_n(stream.begin(), kMelpBlockBytes, 0xFF);
    std::fill_n(stream.begin() + kMelpBlockBytes, kMelpBlockBytes, 0x00);
    for (int b = 2; b < 100; b++) {
        for (int f = 0; f < kMelpFramesPerBlock; f++) {
            Fields fields;
            for (int i = 0; i < 11; i++)
                fields[i] = static_cast<int>(rng() & ((1u << kWidths[i]) - 1));
            fields[3] = (rng() & 1) ? 0 : (1 << (rng() % 7));  // weight 0 or 1: unvoiced
            packFrame(stream.data() + b * kMelpBlockBytes, f, fields);
        }
    }

    auto first = std::make_unique<MelpDecoderState>();
    auto second = std::make_unique<MelpDecoderState>();
    MelpInitDecoder(first.get());
    MelpInitDecoder(second.get());
    int16_t a[kMelpBlockSamples];
    int16_t b[kMelpBlockSamples];
    for (size_t blk = 0; blk < blockCount(stream); blk++) {
        MelpDecode(first.get(), stream.data() + blk * kMelpBlockBytes, a);
        MelpDecode(second.get(), stream.data() + blk * kMelpBlockBytes, b);
        ASSERT_TRUE(std::equal(a, a + kMelpBlockSamples, b)) << "block " << blk;
        ASSERT_GE(first->synBegin, 0);
        ASSERT_LT(first->synBegin, kMelpMaxPitch);
    }
}

// ---------------------------------------------------------------------------------------------
// Bit unpacking and frame reading.

TEST(MelpUnpackBits, TakesBitsLeastSignificantFirstAcrossBytes) {
    const uint8_t bytes[] = {0xA5, 0x3C, 0xFF};
    MelpBitReader reader{bytes, 0};
    int16_t code = 0;
    MelpUnpackBits(&reader, &code, 3);  // bits 0..2 of 0xA5
    EXPECT_EQ(code, 0b101);
    MelpUnpackBits(&reader, &code, 7);  // bits 3..7 of 0xA5, bits 0..1 of 0x3C
    EXPECT_EQ(code, 0b0010100);
    EXPECT_EQ(reader.byte, bytes + 1);
    EXPECT_EQ(reader.bit, 2);
    MelpUnpackBits(&reader, &code, 14);  // bits 2..7 of 0x3C, then 0xFF
    EXPECT_EQ(code, 0x3FCF);
    EXPECT_EQ(reader.byte, bytes + 3);
    EXPECT_EQ(reader.bit, 0);
}

TEST(MelpReadFrame, FrameBoundariesInTheBlock) {
    // Voiced frames everywhere (so no parity check touches the gains); then single bits set.
    uint8_t block[kMelpBlockBytes] = {};
    Fields fields = kVoicedFrame;
    fields[0] = 0;
    for (int f = 0; f < kMelpFramesPerBlock; f++) packFrame(block, f, fields);
    block[0] |= 0x01;  // stream bit 0: frame 0, second gain LSB
    block[6] |= 0x40;  // stream bit 54: frame 1, second gain LSB

    auto state = std::make_unique<MelpDecoderState>();
    MelpInitDecoder(state.get());
    state->cur.reader = MelpBitReader{block, 0};
    int16_t gain2[kMelpFramesPerBlock];
    for (int16_t& g : gain2) {
        EXPECT_FALSE(MelpReadFrame(state.get()));
        g = state->cur.gainIndex[1];
    }
    EXPECT_EQ(gain2[0], 1);
    EXPECT_EQ(gain2[1], 1);
    EXPECT_EQ(gain2[2], 0);
    EXPECT_EQ(gain2[3], 0);
    EXPECT_EQ(state->cur.reader.byte, block + kMelpBlockBytes);
    EXPECT_EQ(state->cur.reader.bit, 0);
}

TEST(MelpReadFrame, ReadsEveryFieldOfAVoicedFrame) {
    const Fields cases[] = {kVoicedFrame,
                            {31, 0, 7, 127, 1, 15, 127, 63, 63, 63, 255},
                            {0, 1, 1, 7, 0, 2, 0, 0, 0, 0, 0}};
    for (const Fields& fields : cases) {
        uint8_t block[kMelpBlockBytes] = {};
        packFrame(block, 0, fields);
        auto state = std::make_unique<MelpDecoderState>();
        EXPECT_FALSE(readFirstFrame(state.get(), block));
        EXPECT_EQ(rawFields(state->cur), fields);
        const MelpFrameParams& p = state->cur;
        EXPECT_FALSE(p.unvoiced);
        EXPECT_EQ(p.jitter, fields[4] ? 8192 : 0);
        EXPECT_EQ(p.bpvc[0], 16384);
        for (int band = 1; band <= 4; band++)
            EXPECT_EQ(p.bpvc[band], (fields[5] >> (4 - band)) & 1 ? 16384 : 0);
        for (int i = 0; i < kMelpHarmonics; i++)
            EXPECT_EQ(p.fsmag[i], kMelpFourierCodebook[fields[10]][i]);
    }
}

TEST(MelpReadFrame, InvalidBandVoicingCodeMeansUpperBandsUnvoiced) {
    Fields fields = kVoicedFrame;
    fields[5] = 1;
    uint8_t block[kMelpBlockBytes] = {};
    packFrame(block, 0, fields);
    auto state = std::make_unique<MelpDecoderState>();
    EXPECT_FALSE(readFirstFrame(state.get(), block));
    const int16_t expected[kMelpBands] = {16384, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(expected, expected + kMelpBands, state->cur.bpvc));
}

TEST(MelpReadFrame, PitchAndGainDequantisers) {
    auto state = std::make_unique<MelpDecoderState>();
    for (int index = 0; index < 99; index++) {
        Fields fields = kVoicedFrame;
        fields[3] = pitchCodeFor(index);
        ASSERT_GE(fields[3], 0);
        uint8_t block[kMelpBlockBytes] = {};
        packFrame(block, 0, fields);
        EXPECT_FALSE(readFirstFrame(state.get(), block));
        EXPECT_EQ(state->cur.pitch, kMelpCheckPitchPeriods[index]) << "pitch index " << index;
    }
    for (int index = 0; index < 32; index++) {
        Fields fields = kVoicedFrame;
        fields[0] = index;
        fields[2] = 3;  // explicit first gain: the second is never replaced
        uint8_t block[kMelpBlockBytes] = {};
        packFrame(block, 0, fields);
        EXPECT_FALSE(readFirstFrame(state.get(), block));
        EXPECT_EQ(state->cur.gain[1], kMelpCheckSecondGains[index]) << "gain index " << index;
    }
}

TEST(MelpReadFrame, FirstGainFollowsThePreviousSecondGain) {
    // Previous second gain 10 dB (index 0); then second gain index 31 (top of the range).
    const int16_t top = kMelpCheckSecondGains[31];
    auto state = std::make_unique<MelpDecoderState>();
    struct Case {
        int gain1Index;
        int16_t gain1, gain2;
    };
    // Index 0 with a jump over 5 dB: the second gain is held at the previous value once.
    // Index 7: top of the range max(prev, gain2) + 6 dB, clamped to 77 dB.
    // Index 1: bottom of the range min(prev, gain2) - 6 dB, clamped to 10 dB.
    const Case cases[] = {{0, 2560, 2560}, {7, 19711, top}, {1, 2560, top}};
    for (const Case& c : cases) {
        uint8_t block[kMelpBlockBytes] = {};
        Fields first = kVoicedFrame;
        first[0] = 0;
        first[2] = 3;
        Fields second = kVoicedFrame;
        second[0] = 31;
        second[2] = c.gain1Index;
        packFrame(block, 0, first);
        packFrame(block, 1, second);
        EXPECT_FALSE(readFirstFrame(state.get(), block));
        EXPECT_FALSE(MelpReadFrame(state.get()));
        EXPECT_EQ(state->cur.gain[0], c.gain1) << "first gain index " << c.gain1Index;
        EXPECT_EQ(state->cur.gain[1], c.gain2) << "first gain index " << c.gain1Index;
    }
    // After a held frame a second large step is accepted and the first gain lies halfway.
    uint8_t block[kMelpBlockBytes] = {};
    Fields f = kVoicedFrame;
    f[2] = 3;
    f[0] = 0;
    packFrame(block, 0, f);
    f[2] = 0;
    f[0] = 31;
    packFrame(block, 1, f);
    packFrame(block, 2, f);
    readFirstFrame(state.get(), block);
    MelpReadFrame(state.get());
    MelpReadFrame(state.get());
    EXPECT_EQ(state->cur.gain[1], top);
    EXPECT_EQ(state->cur.gain[0], (top >> 1) + (2560 >> 1));
}

// Unvoiced frames carry Hamming parity: any single bit error in the protected fields is
// corrected, and two errors in the first codeword erase the frame.
TEST(MelpReadFrame, UnvoicedParityCorrectsSingleErrors) {
    uint8_t clean[kMelpBlockBytes] = {};
    packFrame(clean, 0, kUnvoicedFrame);
    auto reference = std::make_unique<MelpDecoderState>();
    ASSERT_FALSE(readFirstFrame(reference.get(), clean));
    const MelpFrameParams& want = reference->cur;
    EXPECT_TRUE(want.unvoiced);
    EXPECT_EQ(want.pitch, 6400);
    EXPECT_EQ(want.jitter, 8192);  // unvoiced frames always decode with jitter
    EXPECT_TRUE(std::all_of(want.bpvc, want.bpvc + kMelpBands, [](int16_t v) { return v == 0; }));
    EXPECT_TRUE(
        std::all_of(want.fsmag, want.fsmag + kMelpHarmonics, [](int16_t v) { return v == 8192; }));

    // Protected fields: gain2, gain1, jitter, band voicing, LSF stage 1, Fourier index.
    const int protectedFields[] = {0, 2, 4, 5, 6, 10};
    auto state = std::make_unique<MelpDecoderState>();
    for (int field : protectedFields) {
        for (int bit = 0; bit < kWidths[field]; bit++) {
            Fields damaged = kUnvoicedFrame;
            damaged[field] ^= 1 << bit;
            uint8_t block[kMelpBlockBytes] = {};
            packFrame(block, 0, damaged);
            ASSERT_FALSE(readFirstFrame(state.get(), block)) << field << "/" << bit;
            const MelpFrameParams& got = state->cur;
            EXPECT_TRUE(std::equal(want.lsf, want.lsf + kMelpLpcOrder, got.lsf))
                << field << "/" << bit;
            EXPECT_EQ(got.gain[0], want.gain[0]) << field << "/" << bit;
            EXPECT_EQ(got.gain[1], want.gain[1]) << field << "/" << bit;
            EXPECT_EQ(got.jitter, want.jitter) << field << "/" << bit;
        }
    }

    Fields doubleError = kUnvoicedFrame;
    doubleError[6] ^= 0x60;  // LSF stage-1 bits 6 and 5
    uint8_t block[kMelpBlockBytes] = {};
    packFrame(block, 0, doubleError);
    EXPECT_TRUE(readFirstFrame(state.get(), block));
}

TEST(MelpReadFrame, ErasedFrameRepeatsThePreviousParameters) {
    uint8_t block[kMelpBlockBytes] = {};
    packFrame(block, 0, kVoicedFrame);
    Fields erased = kVoicedFrame;
    erased[3] = 0x03;  // weight-2 pitch code
    packFrame(block, 1, erased);
    auto state = std::make_unique<MelpDecoderState>();
    MelpInitDecoder(state.get());
    state->cur.reader = MelpBitReader{block, 0};
    int16_t pcm[kMelpFrameSamples];
    MelpSynthesizeFrame(state.get(), pcm);
    const MelpFrameParams previous = state->prev;  // as synthesised: gains noise-suppressed
    const int16_t gainMemory = state->prevGain2;

    EXPECT_TRUE(MelpReadFrame(state.get()));
    const MelpFrameParams& p = state->cur;
    EXPECT_EQ(p.pitch, previous.pitch);
    EXPECT_TRUE(std::equal(p.lsf, p.lsf + kMelpLpcOrder, previous.lsf));
    EXPECT_TRUE(std::equal(p.fsmag, p.fsmag + kMelpHarmonics, previous.fsmag));
    EXPECT_TRUE(std::equal(p.bpvc, p.bpvc + kMelpBands, previous.bpvc));
    EXPECT_EQ(p.gain[1], previous.gain[1]);
    EXPECT_EQ(p.gain[0], previous.gain[1]);
    EXPECT_EQ(state->prevGain2, gainMemory);
    EXPECT_EQ(p.reader.byte, block + 13);  // the reader still moved past the frame
    EXPECT_EQ(p.reader.bit, 4);
}

// ---------------------------------------------------------------------------------------------
// Fixed-point helpers against the coder's own values.

TEST(MelpMath, FourierWeightsAndTheirInverses) {
    int16_t weights[kMelpHarmonics];
    melp::vq_fsw(weights, kMelpHarmonics);
    EXPECT_TRUE(std::equal(weights, weights + kMelpHarmonics, kMelpCheckFourierWeights));
    auto state = std::make_unique<MelpDecoderState>();
    MelpInitDecoder(state.get());
    EXPECT_TRUE(std::equal(state->inverseWeights, state->inverseWeights + kMelpHarmonics,
                           kMelpFourierInverseWeights));
}

TEST(MelpMath, RandomGeneratorIsTheMinimalStandard) {
    auto state = std::make_unique<MelpDecoderState>();
    MelpInitDecoder(state.get());
    // seed 1 -> 16807 -> 282475249 -> 1622650073 (high 16 bits 0, 4310, 24759)
    EXPECT_EQ(MelpRandom(state.get()), 0);
    EXPECT_EQ(MelpRandom(state.get()), 4310);
    EXPECT_EQ(MelpRandom(state.get()), 24759);
    for (int i = 3; i < 10000; i++) MelpRandom(state.get());
    EXPECT_EQ(state->seed, 1043618065u);  // the generator's published 10000th value
}

TEST(MelpMath, LogPowerAndCosineEdges) {
    EXPECT_EQ(melp::log10_fxp(0, 8), -32767);
    EXPECT_EQ(melp::log10_fxp(-5, 8), -32767);  // no logarithm: the floor value, no table read
    EXPECT_EQ(melp::log10_fxp(256, 8), 0);      // log10(1.0)
    EXPECT_EQ(melp::pow10_fxp(0, 7), 128);      // 10^0 in Q7
    EXPECT_EQ(melp::pow10_fxp(4096, 7), 1280);  // 10^1 in Q7
    EXPECT_EQ(melp::pow10_fxp(-32768, 7), 0);   // integer part below -4
    EXPECT_EQ(melp::pow10_fxp(32767, 7), 32767);
    EXPECT_EQ(melp::cos_fxp(0), 32767);
    EXPECT_EQ(melp::cos_fxp(16384), 0);
    EXPECT_EQ(melp::cos_fxp(-32768), -32767);
}

}  // namespace
