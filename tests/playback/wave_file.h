// RIFF WAVE files built by hand for the playback tests (PCM and the coded formats the units
// write), written to a private temporary folder.
#pragma once

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "playback/memory_io.h"
#include "support/temp_dir.h"

struct WaveShape {
    uint16_t tag = 1;
    uint16_t channels = 1;
    uint32_t rate = 8000;
    uint32_t avg = 16000;
    uint16_t align = 2;
    uint16_t bits = 16;
    std::vector<uint8_t> extra;  // behind cbSize
    int64_t factSamples = -1;    // no fact chunk when -1
    std::vector<uint8_t> data;
    int64_t dataSize = -1;  // the size written in the data chunk (-1: the real one)
    int64_t riffSize = -1;  // the size written in the RIFF chunk (-1: the real one)
};

inline std::vector<uint8_t> BuildWave(const WaveShape& s) {
    ByteWriter fmt;
    fmt.u16(s.tag).u16(s.channels).u32(s.rate).u32(s.avg).u16(s.align).u16(s.bits);
    fmt.u16(uint16_t(s.extra.size())).raw(s.extra);
    ByteWriter body;
    body.str("WAVE").chunk("fmt ", fmt.out);
    if (s.factSamples >= 0) body.chunk("fact", ByteWriter().u32(uint32_t(s.factSamples)).out);
    body.str("data").u32(uint32_t(s.dataSize >= 0 ? s.dataSize : int64_t(s.data.size())));
    body.raw(s.data);
    ByteWriter file;
    file.str("RIFF").u32(uint32_t(s.riffSize >= 0 ? s.riffSize : int64_t(body.out.size())));
    file.raw(body.out);
    return file.out;
}

// 16-bit samples that differ from block to block and within a block (a rising count with a
// pseudo-random low part), so a moved or reordered block shows.
inline std::vector<uint8_t> PcmPattern(int64_t bytes, uint32_t seed = 1) {
    std::vector<uint8_t> out(static_cast<size_t>(bytes));
    std::mt19937 rng(seed);
    for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t(rng());
    return out;
}

inline std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    return PcmPattern(int64_t(n), seed);
}

class TempFiles {
public:
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = dir_.file(name);
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return path;
    }

private:
    TempDir dir_;
};
