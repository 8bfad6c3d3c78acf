#pragma once
// Reads the recording-format fixtures (tests/fixtures/formats): coded files, their reference
// PCM, and the format and data of a WAVE file. Qt-free.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace format_fixtures {

inline std::vector<uint8_t> readBytes(const std::string& name) {
    std::ifstream in(std::string(TALVO_FIXTURES) + "/formats/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<int16_t> toPcm(const uint8_t* p, size_t bytes) {
    std::vector<int16_t> pcm(bytes / 2);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(p[2 * i] | (p[2 * i + 1] << 8));
    return pcm;
}

inline std::vector<int16_t> readPcm(const std::string& name) {
    const auto b = readBytes(name);
    return toPcm(b.data(), b.size());
}

// The "fmt " chunk (with its extra bytes) and the "data" chunk of a RIFF WAVE file.
struct Wave {
    std::vector<uint8_t> fmt;
    std::vector<uint8_t> data;
    size_t dataOffset = 0;
    uint16_t u16(size_t at) const { return uint16_t(fmt[at] | (fmt[at + 1] << 8)); }
    uint32_t u32(size_t at) const { return uint32_t(u16(at) | (uint32_t(u16(at + 2)) << 16)); }
};

inline Wave readWave(const std::vector<uint8_t>& file) {
    Wave w;
    for (size_t pos = 12; pos + 8 <= file.size();) {
        const uint32_t size = uint32_t(file[pos + 4] | (file[pos + 5] << 8) |
                                       (file[pos + 6] << 16) | (uint32_t(file[pos + 7]) << 24));
        const size_t end = std::min(file.size(), pos + 8 + size_t(size));
        if (!std::memcmp(&file[pos], "fmt ", 4)) w.fmt.assign(&file[pos + 8], file.data() + end);
        if (!std::memcmp(&file[pos], "data", 4)) {
            w.data.assign(&file[pos + 8], file.data() + end);
            w.dataOffset = pos + 8;
        }
        pos += 8 + size + (size & 1);
    }
    return w;
}

// Largest sample difference over the first n samples of both.
inline int maxDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b,
                         size_t from = 0) {
    int worst = 0;
    for (size_t i = from; i < std::min(a.size(), b.size()); ++i)
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

}  // namespace format_fixtures
