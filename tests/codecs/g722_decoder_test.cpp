/*
 * Decodes G.722 bytes to 16-bit samples, two per byte, and checks them against reference PCM or
 * against a second decoding. The state carries the decoder's history from block to block, so
 * splitting a stream must not alter its samples, while a new G722InitDecoder must erase that
 * history. Other tests look at clipping, at agreement between G722DecodeBlock and
 * G722DecodeBlockPlain, and at calls that must write nothing.
 */
#include "codecs/g722_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "fixture_io.h"

using namespace talvo;
using codec_fixtures::firstDifference;
using codec_fixtures::readBytes;
using codec_fixtures::readPcm;

namespace {

// Decodes the input as one block from a fresh state. The returned count is in samples, so it must
// be twice the number of bytes.
std::vector<std::int16_t> decodeAll(const std::vector<std::uint8_t>& in, int mode) {
    G722DecoderState state;
    G722InitDecoder(&state);
    std::vector<std::int16_t> out(2 * in.size());
    EXPECT_EQ(
        G722DecodeBlock(in.data(), out.data(), mode, static_cast<std::int64_t>(in.size()), &state),
        static_cast<std::int64_t>(out.size()));
    return out;
}

}  // namespace

// References were decoded by an independent decoder (see the fixture README).
TEST(G722Decoder, MatchesIndependentDecoderBitForBit) {
    struct Case {
        int mode;
        const char* reference;
        std::size_t bytes;
    };
    // The second and third rows use only the first 4000 coded bytes, so their references hold 8000
    // samples.
    const Case cases[] = {
        {kG722Mode64k, "speech_g722.s16", 16000},
        {2, "speech_g722_7bit.s16", 4000},
        {3, "speech_g722_6bit.s16", 4000},
    };
    auto coded = readBytes("speech.g722");
    // Guards the slices below, which take up to 16000 bytes from coded.
    ASSERT_EQ(coded.size(), 16000u);
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> in(coded.begin(), coded.begin() + c.bytes);
        const auto ref = readPcm(c.reference);
        ASSERT_EQ(ref.size(), 2 * c.bytes) << c.reference;
        EXPECT_EQ(firstDifference(decodeAll(in, c.mode), ref), -1) << "mode " << c.mode;
    }
}

TEST(G722Decoder, BlocksOfAnyLengthContinueTheStream) {
    const auto in = readBytes("speech.g722");
    const auto whole = decodeAll(in, kG722Mode64k);
    for (std::size_t chunk : {1u, 3u, 7u, 333u}) {
        G722DecoderState state;
        G722InitDecoder(&state);
        // Filled with a marker so that samples a block fails to write show up as differences from
        // whole.
        std::vector<std::int16_t> out(whole.size(), 0x5555);
        std::size_t done = 0;
        while (done < in.size()) {
            // The last block may be shorter: with 16000 bytes and a chunk of 333, 48 blocks leave
            // 16 bytes.
            const std::size_t n = std::min(chunk, in.size() - done);
            // An empty block in between writes nothing and keeps the state.
            EXPECT_EQ(G722DecodeBlock(in.data() + done, out.data() + 2 * done, 1, 0, &state), 0);
            // Passes mode 1 while whole was decoded with kG722Mode64k, so the two must give the
            // same samples.
            EXPECT_EQ(G722DecodeBlock(in.data() + done, out.data() + 2 * done, 1,
                                      static_cast<std::int64_t>(n), &state),
                      static_cast<std::int64_t>(2 * n));
            done += n;
        }
        EXPECT_EQ(firstDifference(out, whole), -1) << "chunk " << chunk;
    }
}

TEST(G722Decoder, InitStartsAfreshWhateverCameBefore) {
    const auto in = readBytes("speech.g722");
    G722DecoderState state;
    G722InitDecoder(&state);
    std::vector<std::int16_t> out(2 * in.size());
    // Starts in the middle of the stream to fill the state with unrelated history; its output is
    // overwritten below.
    G722DecodeBlock(in.data() + 5000, out.data(), 1, 3000, &state);
    // Initialises again without closing first, which must be enough to match the reference from
    // its first sample.
    G722InitDecoder(&state);
    ASSERT_EQ(
        G722DecodeBlock(in.data(), out.data(), 1, static_cast<std::int64_t>(in.size()), &state),
        static_cast<std::int64_t>(out.size()));
    EXPECT_EQ(firstDifference(out, readPcm("speech_g722.s16")), -1);
}

TEST(G722Decoder, OutputSaturatesAtTheRailsInsteadOfWrapping) {
    // A run of the largest lower-band code overdrives the receive filter; the result must clip
    // at the rail on its own side, never wrap to the other one.
    struct Case {
        std::uint8_t code;
        std::int16_t rail;
    };
    for (const Case c : {Case{0x20, 32767}, Case{0x04, -32768}}) {
        G722DecoderState state;
        G722InitDecoder(&state);
        const std::vector<std::uint8_t> in(2000, c.code);
        std::vector<std::int16_t> out(4000);
        G722DecodeBlock(in.data(), out.data(), 1, 2000, &state);
        const auto [lo, hi] = std::minmax_element(out.begin(), out.end());
        // Wrapping would put samples near the opposite rail, such as 32768 turning into -32768.
        // Allowing at most 1000 on the other side of zero catches that, while the equality proves
        // that the rail was reached.
        if (c.rail > 0) {
            EXPECT_EQ(*hi, 32767);
            EXPECT_GT(*lo, -1000);
        } else {
            EXPECT_EQ(*lo, -32768);
            EXPECT_LT(*hi, 1000);
        }
    }
}

TEST(G722Decoder, FastPathEqualsThePlainArithmeticOnAnyInput) {
    // Speech, random bytes and long runs of extreme codes (which drive the predictors into
    // saturation), in every mode: the register path must give the plain path's samples.
    std::vector<std::vector<std::uint8_t>> inputs{readBytes("speech.g722")};
    std::uint32_t seed = 20261217;
    std::vector<std::uint8_t> noise(40000);
    // Takes the top byte of the generator because the low bits of such a sequence modulo 2^32
    // repeat after short periods.
    for (auto& b : noise) b = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    inputs.push_back(noise);
    for (std::uint8_t code : {0x20, 0x04, 0xFF, 0x00, 0xC0, 0x3F}) {
        std::vector<std::uint8_t> run(6000, code);
        // The first 3000 bytes stay constant; after that every seventh byte changes, for example
        // 0x20 to 0x05, to move the decoder out of its steady run.
        for (std::size_t i = 3000; i < run.size(); i += 7) run[i] ^= 0x25;  // then jitter
        inputs.push_back(run);
    }
    for (const auto& in : inputs) {
        for (int mode : {1, 2, 3}) {
            // Each path needs its own state, and both start afresh for each input and mode.
            G722DecoderState fast, plain;
            G722InitDecoder(&fast);
            G722InitDecoder(&plain);
            std::vector<std::int16_t> a(2 * in.size()), b(2 * in.size());
            // Uneven blocks, so that the state is carried over between calls on both paths.
            for (std::size_t done = 0, n = 1; done < in.size(); done += n, n = n * 3 % 1001 + 1) {
                // Sizes run 1, 4, 13, 40, 121, 364, 92 and so on. They stay between 1 and 1001, so
                // the loop advances each time, and both paths get the same clamped count.
                n = std::min(n, in.size() - done);
                const auto count = static_cast<std::int64_t>(n);
                G722DecodeBlock(in.data() + done, a.data() + 2 * done, mode, count, &fast);
                G722DecodeBlockPlain(in.data() + done, b.data() + 2 * done, mode, count, &plain);
            }
            ASSERT_EQ(firstDifference(a, b), -1) << "mode " << mode << ", input of " << in.size();
        }
    }
}

TEST(G722Decoder, ClosedOrMissingStateDecodesNothing) {
    const std::uint8_t in[4] = {0x12, 0xC0, 0x7F, 0x80};
    std::int16_t out[8];
    // A known pattern in the output reveals any write by the calls below that must decode nothing.
    std::fill(std::begin(out), std::end(out), 0x1234);

    // Deliberately not initialised: a default-constructed state must behave like a closed one.
    G722DecoderState neverOpened;
    EXPECT_EQ(G722DecodeBlock(in, out, 1, 4, &neverOpened), 0);

    G722DecoderState state;
    G722InitDecoder(&state);
    EXPECT_EQ(G722DecodeBlock(in, out, 1, -3, &state), 0);
    EXPECT_EQ(G722DecodeBlock(nullptr, out, 1, 4, &state), 0);
    EXPECT_EQ(G722DecodeBlock(in, nullptr, 1, 4, &state), 0);
    EXPECT_EQ(G722DecodeBlock(in, out, 1, 4, nullptr), 0);
    G722CloseDecoder(&state);
    EXPECT_EQ(G722DecodeBlock(in, out, 1, 4, &state), 0);
    // Closing twice and closing a null pointer are both allowed.
    G722CloseDecoder(&state);
    G722CloseDecoder(nullptr);
    // Has to run before the final decode, which fills all eight samples.
    EXPECT_TRUE(std::all_of(std::begin(out), std::end(out), [](int v) { return v == 0x1234; }));

    // Initialising again makes a closed state usable.
    G722InitDecoder(&state);
    // Four bytes give eight samples, exactly the size of out.
    EXPECT_EQ(G722DecodeBlock(in, out, 1, 4, &state), 8);
}
