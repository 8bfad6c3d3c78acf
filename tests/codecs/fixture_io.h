#pragma once
// Reads committed codec fixtures: coded bytes and little-endian 16-bit reference PCM.
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace codec_fixtures {

inline std::vector<std::uint8_t> readBytes(const std::string& name) {
    std::ifstream in(std::string(TALVO_FIXTURES) + "/codecs/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<std::int16_t> readPcm(const std::string& name) {
    const auto bytes = readBytes(name);
    std::vector<std::int16_t> pcm(bytes.size() / 2);
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return pcm;
}

// Index of the first differing sample, or -1 when equal in length and content.
inline long long firstDifference(const std::vector<std::int16_t>& a,
                                 const std::vector<std::int16_t>& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return static_cast<long long>(i);
    return a.size() == b.size() ? -1 : static_cast<long long>(n);
}

// Signal-to-noise ratio of out against ref in dB.
inline double snrDb(const std::vector<std::int16_t>& out, const std::vector<std::int16_t>& ref) {
    double signal = 0;
    double noise = 0;
    for (std::size_t i = 0; i < ref.size() && i < out.size(); ++i) {
        signal += double(ref[i]) * ref[i];
        noise += (double(out[i]) - ref[i]) * (double(out[i]) - ref[i]);
    }
    return noise == 0 ? INFINITY : 10 * std::log10(signal / noise);
}

}  // namespace codec_fixtures
