#pragma once
// The codec registry: which decoder turns a coded wave format into PCM, the PCM format it
// suggests, and conversion streams that report the source bytes they used and the PCM bytes
// they produced. Decoders: PCM and float (to 16-bit), G.711 A-law and mu-law, IMA and Microsoft
// ADPCM, GSM 6.10 in its WAVE form (over libgsm). Qt-free; a stream is used by one thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/riff.h"

namespace talvo::acm {

inline constexpr uint16_t kTagPcm = 1;
inline constexpr uint16_t kTagMsAdpcm = 2;
inline constexpr uint16_t kTagFloat = 3;
inline constexpr uint16_t kTagALaw = 6;
inline constexpr uint16_t kTagMuLaw = 7;
inline constexpr uint16_t kTagImaAdpcm = 0x11;
inline constexpr uint16_t kTagGsm610 = 0x31;
inline constexpr uint16_t kTagMp3 = 0x55;

// A wave format with its extra bytes (cbSize of them).
struct Format {
    WaveFormat fmt;
    std::vector<uint8_t> extra;
};

// A decoder of the registry; 0 is none.
using DriverId = int;

// The decoder that handles a format tag, or 0.
DriverId FindDriver(uint16_t formatTag);
std::string DriverName(DriverId driver);

// The decoder's first format with this tag (its usual rate, channels and extra bytes), for a
// caller that fills in the parts describing its data afterwards. False when the decoder has
// no format with the tag (PCM, tag 1, is every decoder's output).
bool FirstFormat(DriverId driver, uint16_t formatTag, Format& out);

// The PCM format a source format decodes to: same rate and channels, 16 bits.
bool SuggestFormat(const Format& source, Format& pcm);

// A description such as "8.000 kHz, 4 Bit, Mono", or empty when the format is not known.
std::string FormatDetails(const WaveFormat& f);

enum class Error { None, NoDriver, BadFormat, NoMemory, Convert };

class Stream {
public:
    virtual ~Stream() = default;
    // Output bytes that `sourceBytes` of input can produce at most.
    virtual int64_t OutputSize(int64_t sourceBytes) const = 0;
    // Converts whole source blocks (the source block alignment) from `src`; `used` tells the
    // bytes taken (a partial block stays for the caller to hand in again), `produced` the PCM
    // bytes written. False on a conversion error (then nothing is produced).
    // A block the decoder cannot read (a damaged head) is heard as silence of its length, so
    // that what follows keeps its time.
    virtual bool Convert(const uint8_t* src, int64_t length, uint8_t* dst, int64_t capacity,
                         int64_t& used, int64_t& produced) = 0;
    // The data ends with these bytes: as Convert, and what a last, incomplete block holds is
    // decoded too (by the decoders that can) instead of being left over.
    virtual bool ConvertEnd(const uint8_t* src, int64_t length, uint8_t* dst, int64_t capacity,
                            int64_t& used, int64_t& produced) {
        return Convert(src, length, dst, capacity, used, produced);
    }
    // Forgets any state carried from block to block (the caller moved in the data).
    virtual void Reset() = 0;
};

// A stream from `source` to the PCM `target`; null with `error` set when the driver does not
// handle the formats (wrong tag, channels, bits or block alignment).
std::unique_ptr<Stream> OpenStream(DriverId driver, const Format& source, const Format& target,
                                   Error* error = nullptr);

// A decoder that a layer above supplies (the MP3 decoder lives with the codecs): its format tag,
// name, first format, and the stream it opens for a source format (null: it does not take it).
struct AddedDriver {
    uint16_t tag = 0;
    std::string name;
    Format first;
    std::function<std::unique_ptr<Stream>(const Format& source)> open;
};
// Adds a decoder (one per tag; a second for a tag replaces the first) and returns its id.
// Safe from any thread; built-in decoders keep their tags.
DriverId AddDriver(AddedDriver driver);

// G.711 expansion of one byte.
int16_t ALawToLinear(uint8_t code);
int16_t MuLawToLinear(uint8_t code);

}  // namespace talvo::acm
