// The playback format converter: turns the coded audio of one recording, read block by block
// from its media source, into 16-bit PCM. G.726 at 32 kbit/s, G.722, MELP 2400, FLAC and MP3
// are decoded by this program's own decoders; other formats through a conversion stream of the
// codec registry (platform/acm.h). Enciphered data is deciphered before decoding. Qt-free.
//
// Per playback: ConvEnumDrivers (registry formats only) -> GetDriverFormat -> the engine fills
// the formats, totalBytes, blockBytes and the cipher fields -> ConvOpen -> (ConvSetFlacHeader)
// -> Convert repeatedly, with ConvSeekFlac or a new consumedBytes on seeks -> ConvClose.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/acm.h"
#include "playback/base_io.h"
#include "playback/recording_tag.h"

// Codec types: which decoder a converter runs.
enum ConvCodecType : int {
    kCodecAcm = 0,    // any other tag, through the registry
    kCodecG726 = 1,   // 0x40, two samples per byte, low nibble first
    kCodecG722 = 2,   // 0x65, two samples per byte at 64 kbit/s
    kCodecGsm = 3,    // 0x31 through the registry; 65-byte records
    kCodecM2400 = 4,  // 0x53, 27 bytes give 720 samples
    kCodecFlac = 6,   // 0x54, this program's own tag for FLAC recordings
    kCodecMp3 = 7,    // 0x55 with a recording tag
};

inline constexpr uint16_t kWaveFormatGsm610 = 0x31;
inline constexpr uint16_t kWaveFormatG721 = 0x40;
inline constexpr uint16_t kWaveFormatM2400 = 0x53;
inline constexpr uint16_t kWaveFormatFlacTag = 0x54;
inline constexpr uint16_t kWaveFormatMp3 = 0x55;
inline constexpr uint16_t kWaveFormatG722 = 0x65;

struct ConvDecoders;

// One playback's converter. Every member but `source` belongs to it.
struct ConvContext {
    ConvContext();
    ~ConvContext();  // ConvClose without touching the source
    ConvContext(const ConvContext&) = delete;
    ConvContext& operator=(const ConvContext&) = delete;

    talvo::acm::DriverId driverId = 0;  // 0: own decoder
    std::unique_ptr<talvo::acm::Stream> stream;
    // The media source; the engine's, set before every Convert or seek. ConvClose closes it.
    CBaseIO* source = nullptr;
    std::unique_ptr<talvo::acm::Format> srcFormat;
    std::unique_ptr<talvo::acm::Format> dstFormat;
    std::vector<uint8_t> srcBuffer;
    int64_t totalBytes = 0;  // audio bytes of the recording
    int64_t blockBytes = 0;  // source bytes read per Convert
    std::vector<uint8_t> dstBuffer;
    int64_t dstBytes = 0;
    bool startPending = false;
    int64_t consumedBytes = 0;  // source bytes taken; the engine sets it when it seeks
    int64_t producedBytes = 0;  // PCM bytes the last Convert left in dstBuffer
    int64_t takenBytes = 0;     // the engine's read offset in dstBuffer
    int codecType = kCodecAcm;
    std::unique_ptr<ConvDecoders> codecState;
    std::array<uint8_t, 8> key{};
    bool enciphered = false;
    int64_t frameBytes = 0;  // bytes per MP3 frame

    // Where failures are shown ("Error" box with the failing step's tag). A playback shows a
    // failing block once, however many blocks fail after it.
    std::function<void(const std::string& text)> errorBox;
    bool blockErrorShown = false;
    bool flacEndShown = false;  // a cut or damaged FLAC stream was reported
    // Set by the engine when it moves the source (a seek, a block backwards): decoders that
    // carry state across blocks start afresh there. A consumedBytes other than where the last
    // Convert left the source means the same.
    bool sourceMoved = false;
    int64_t expectedConsumed = 0;
};

// The registry's decoder for a format tag, or 0.
talvo::acm::DriverId ConvEnumDrivers(uint16_t formatTag);
// Resets the context and prepares its formats and codec type. Without a driver only the own
// decoders' tags (0x40, 0x65, 0x53, 0x54, and 0x55 with `useOwnMp3`) are taken; others give
// false without a message.
bool GetDriverFormat(ConvContext& ctx, talvo::acm::DriverId driverId, CBaseIO* source,
                     uint16_t formatTag, bool useOwnMp3);
// Starts the decoder or opens the registry stream, and allocates the buffers. `frameBytes`
// matters for MP3 only.
bool ConvOpen(ConvContext& ctx, int64_t frameBytes);
// Reads one block, deciphers and converts it; on true producedBytes holds the PCM. False at the
// end of the data (no message) or on a failure (shown).
bool Convert(ConvContext& ctx);
// Releases everything; closes the source when one is set. Safe on a partly opened context.
bool ConvClose(ConvContext& ctx);
// The first bytes of a FLAC recording, already read by the engine (false unless FLAC).
bool ConvSetFlacHeader(ConvContext& ctx, const uint8_t* bytes, int64_t length);
// Moves the FLAC decoder to an absolute sample; `sample` receives the decode position in bytes
// afterwards, or -1 (false unless FLAC).
bool ConvSeekFlac(ConvContext& ctx, int64_t& sample);
