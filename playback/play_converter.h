// Turns the coded audio of one recording into 16-bit PCM, block by block, with the decoders
// this program has of its own (G.726 at 32 kbit/s, G.722, MELP 2400), deciphering enciphered
// data first. Formats without a decoder here are refused when the recording is set up. Qt-free.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "playback/base_io.h"
#include "playback/recording_tag.h"

// Codec types (which decoder a converter runs).
enum PlayCodecType : int {
    kCodecG726 = 1,   // format 0x40, two samples per byte, low nibble first
    kCodecG722 = 2,   // format 0x65, two samples per byte at 64 kbit/s
    kCodecM2400 = 4,  // format 0x53, 27 bytes give 720 samples
};

inline constexpr uint16_t kWaveFormatGsm610 = 0x31;
inline constexpr uint16_t kWaveFormatG721 = 0x40;
inline constexpr uint16_t kWaveFormatM2400 = 0x53;
inline constexpr uint16_t kWaveFormatMp3 = 0x55;
inline constexpr uint16_t kWaveFormatG722 = 0x65;

class CPlayConverter {
public:
    CPlayConverter();
    ~CPlayConverter();
    CPlayConverter(const CPlayConverter&) = delete;
    CPlayConverter& operator=(const CPlayConverter&) = delete;

    // The codec type of a format tag, or 0 when there is no decoder here for it.
    static int CodecTypeOf(uint16_t formatTag);

    // Set by the engine before Open.
    int codecType = 0;
    WaveFormatExt srcFormat;
    WaveFormat dstFormat;
    int64_t totalBytes = 0;  // audio bytes of the recording
    int64_t blockBytes = 0;  // source bytes per Convert
    bool enciphered = false;
    std::array<uint8_t, 8> key{};

    // Read and set by the engine.
    int64_t consumedBytes = 0;
    int64_t producedBytes = 0;
    int64_t takenBytes = 0;
    std::vector<uint8_t> dstBuffer;

    // Initialises the decoder and the buffers; false for an unknown type or no block size.
    bool Open();
    // Reads one block from the source, deciphers and decodes it into dstBuffer; false at the
    // end of the data or on a read error (readError then tells which).
    bool Convert(CBaseIO& source);
    bool readError = false;

private:
    struct States;
    std::unique_ptr<States> states_;
    std::vector<uint8_t> srcBuffer_;
};
