#include "codecs/g726_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "fixture_io.h"

using namespace talvo;
using codec_fixtures::firstDifference;
using codec_fixtures::readBytes;
using codec_fixtures::readPcm;
using codec_fixtures::snrDb;

namespace {

std::vector<std::int16_t> decodeAll(const std::vector<std::uint8_t>& in, bool detectors) {
    G726DecoderState state;
    G726InitState(&state, detectors);
    std::vector<std::int16_t> out(2 * in.size());
    EXPECT_EQ(G726DecodeBlock(in.data(), out.data(), static_cast<std::int64_t>(in.size()), &state),
              static_cast<std::int64_t>(out.size()));
    return out;
}

}  // namespace

// References were decoded by an independent decoder that runs the tone and transition
// detectors (see the fixture README).
TEST(G726Decoder, MatchesIndependentDecoderBitForBit) {
    struct Case {
        const char* name;
        bool detectors;
    };
    // Whispered speech never looks like a tone, so the detectors stay idle and the default
    // decoder must agree exactly; voiced speech needs the detectors for exact agreement.
    for (const Case c : {Case{"whisper", false}, Case{"whisper", true}, Case{"voiced", true}}) {
        const auto ref = readPcm(std::string(c.name) + "_g726.s16");
        ASSERT_EQ(ref.size(), 16000u) << c.name;
        const auto out = decodeAll(readBytes(std::string(c.name) + ".g726"), c.detectors);
        EXPECT_EQ(firstDifference(out, ref), -1) << c.name << " detectors " << c.detectors;
    }
}

TEST(G726Decoder, WithoutDetectorsAgreesUntilTheEncoderSeesATone) {
    // The encoder's tone detector first forces its speed control at sample 225 of this clip; up
    // to then the default decoder is exact. Afterwards it follows the units' coding, and the
    // measured distance is reported, not required.
    const auto ref = readPcm("voiced_g726.s16");
    const auto out = decodeAll(readBytes("voiced.g726"), false);
    ASSERT_EQ(out.size(), ref.size());
    EXPECT_GE(firstDifference(out, ref), 225);
    RecordProperty("snr_db_without_detectors", std::to_string(snrDb(out, ref)));
}

TEST(G726Decoder, LowNibbleIsTheEarlierSampleAndHighBitsOfACodeAreIgnored) {
    G726DecoderState a;
    G726DecoderState b;
    G726InitState(&a);
    G726InitState(&b);
    // Byte 0x21: code 1 then code 2.
    const std::uint8_t byte = 0x21;
    std::int16_t pair[2];
    ASSERT_EQ(G726DecodeBlock(&byte, pair, 1, &a), 2);
    EXPECT_EQ(pair[0], G726Decode(1, &b));
    EXPECT_EQ(pair[1], G726Decode(2, &b));

    const auto codes = readBytes("voiced.g726");
    for (std::size_t i = 0; i < 400; ++i) {
        const int code = codes[i] & 0x0F;
        ASSERT_EQ(G726Decode(code | (static_cast<int>(i) << 4), &a), G726Decode(code, &b)) << i;
    }
}

TEST(G726Decoder, ReconstructionClampsTo14BitsBeforeScaling) {
    struct Case {
        int code;
        std::int16_t rail;
    };
    // Runs of the largest positive (7) and negative (8) codes overshoot the 14-bit range.
    for (const Case c : {Case{7, 32764}, Case{8, -32768}}) {
        G726DecoderState state;
        G726InitState(&state);
        std::vector<std::int16_t> out;
        for (int n = 0; n < 400; ++n) out.push_back(G726Decode(c.code, &state));
        const auto [lo, hi] = std::minmax_element(out.begin(), out.end());
        EXPECT_EQ(c.rail > 0 ? *hi : *lo, c.rail) << c.code;
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int v) { return v % 4 == 0; }));
    }
}

TEST(G726Decoder, BlocksOfAnyLengthContinueTheStream) {
    const auto in = readBytes("voiced.g726");
    const auto whole = decodeAll(in, false);
    for (std::size_t chunk : {1u, 5u, 333u}) {
        G726DecoderState state;
        G726InitState(&state);
        std::vector<std::int16_t> out(whole.size(), 0x5555);
        for (std::size_t done = 0; done < in.size();) {
            const std::size_t n = std::min(chunk, in.size() - done);
            EXPECT_EQ(G726DecodeBlock(in.data() + done, out.data() + 2 * done, 0, &state), 0);
            G726DecodeBlock(in.data() + done, out.data() + 2 * done, static_cast<std::int64_t>(n),
                            &state);
            done += n;
        }
        EXPECT_EQ(firstDifference(out, whole), -1) << "chunk " << chunk;
    }
}

TEST(G726Decoder, ClosedOrMissingStateDecodesSilence) {
    const std::uint8_t in[3] = {0x77, 0x88, 0x21};
    std::int16_t out[6];
    std::fill(std::begin(out), std::end(out), 0x1234);

    G726DecoderState neverOpened;
    EXPECT_EQ(G726Decode(7, &neverOpened), 0);
    EXPECT_EQ(G726DecodeBlock(in, out, 3, &neverOpened), 0);
    EXPECT_EQ(G726Decode(7, nullptr), 0);

    G726DecoderState state;
    G726InitState(&state);
    EXPECT_EQ(G726DecodeBlock(nullptr, out, 3, &state), 0);
    EXPECT_EQ(G726DecodeBlock(in, nullptr, 3, &state), 0);
    EXPECT_EQ(G726DecodeBlock(in, out, -1, &state), 0);
    G726CloseState(&state);
    G726CloseState(nullptr);
    EXPECT_EQ(G726Decode(7, &state), 0);
    EXPECT_EQ(G726DecodeBlock(in, out, 3, &state), 0);
    EXPECT_TRUE(std::all_of(std::begin(out), std::end(out), [](int v) { return v == 0x1234; }));

    // After closing, a fresh initialisation decodes as a new stream does.
    G726DecoderState fresh;
    G726InitState(&fresh);
    G726InitState(&state);
    for (int code : {7, 7, 3, 12, 0, 15})
        EXPECT_EQ(G726Decode(code, &state), G726Decode(code, &fresh));
}
