#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "codecs/melp_decoder.h"

namespace {

std::vector<uint8_t> readFile(const std::string& name) {
    std::ifstream in(std::string(TALVO_FIXTURES) + "/melp/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<int16_t> decodeAll(const std::vector<uint8_t>& stream) {
    auto state = std::make_unique<MelpDecoderState>();
    MelpInitDecoder(state.get());
    std::vector<int16_t> pcm(stream.size() / kMelpBlockBytes * kMelpBlockSamples);
    for (size_t b = 0; b < stream.size() / kMelpBlockBytes; b++)
        MelpDecode(state.get(), stream.data() + b * kMelpBlockBytes,
                   pcm.data() + b * kMelpBlockSamples);
    return pcm;
}

class MelpVectorTest : public testing::TestWithParam<const char*> {};

TEST_P(MelpVectorTest, DecodesBitExact) {
    const std::string name = GetParam();
    const auto stream = readFile(name + ".bin");
    const auto expectedBytes = readFile(name + "_expected.raw");
    ASSERT_FALSE(stream.empty());
    ASSERT_EQ(stream.size() / kMelpBlockBytes * kMelpBlockSamples * 2, expectedBytes.size());
    const auto pcm = decodeAll(stream);
    for (size_t i = 0; i < pcm.size(); i++) {
        const int16_t expected =
            static_cast<int16_t>(expectedBytes[2 * i] | (expectedBytes[2 * i + 1] << 8));
        ASSERT_EQ(pcm[i], expected)
            << "first difference at sample " << i << ", frame " << i / kMelpFrameSamples;
    }
}

INSTANTIATE_TEST_SUITE_P(Vectors, MelpVectorTest,
                         testing::Values("speech", "erasure", "erased_first_frame", "unvoiced"));

}  // namespace
