#pragma once
// FLAC decoding over libFLAC for the playback converter: a stream decoder reads the recording
// through the converter's byte source, and decoded samples wait in a PCM ring from which the
// converter fetches fixed amounts. Only mono 16-bit streams with a known sample count play.
#include <cstdint>
#include <vector>

namespace talvo {

// Where the decoder reads the recording from (the playback's media source).
class FlacByteSource {
public:
    virtual ~FlacByteSource() = default;
    // Bytes read, 0 at the end, -1 on error.
    virtual int64_t Read(uint8_t* buffer, int64_t count) = 0;
    // Absolute position; the new position or -1.
    virtual int64_t Seek(int64_t offset) = 0;
    virtual int64_t Tell() = 0;
    // Size in bytes, -1 when unknown.
    virtual int64_t GetSize() = 0;
};

inline constexpr int64_t kFlacHeaderKeep = 512;
// The ring holds more than one frame of the largest block FLAC allows (65535 samples), so a
// decoded frame always fits behind what a fetch left.
inline constexpr int64_t kFlacRingBytes = 64000 + 2 * 65535;

struct FlacReaderState {
    FlacByteSource* source = nullptr;
    void* decoder = nullptr;  // FLAC__StreamDecoder
    uint8_t header[kFlacHeaderKeep] = {};
    int64_t headerCount = 0;  // header bytes not yet served
    int64_t headerPos = 0;    // next header byte to serve
    std::vector<uint8_t> ring;
    int64_t fill = 0, writeIndex = 0, readIndex = 0;
    bool seeking = false;
    bool error = false;
    bool endOfStream = false;
    uint64_t totalSamples = 0;
    uint32_t sampleRate = 0, channels = 0, bitsPerSample = 0;
    int64_t droppedBytes = 0;  // PCM that did not fit the ring (never, by its size)
    // Where a fetch takes decoded samples straight (the ring being empty), and what it took.
    uint8_t* direct = nullptr;
    int64_t directRoom = 0, directDone = 0;
    // Frames libFLAC skipped as damaged (it resynchronises on the next one), and the sample
    // just past the last frame decoded: with the total they tell a cut or damaged stream.
    int64_t damagedFrames = 0;
    uint64_t damagedAt = 0;  // reachedSample when the first damaged frame came
    uint64_t reachedSample = 0;
};

// 0 on success: the decoder exists and is initialised for a native FLAC stream.
int FlacCreate(FlacReaderState* state);
void FlacDestroy(FlacReaderState* state);
// Bytes the caller already read from the start of the stream; at most 512 are kept and served
// before the source is read on.
void FlacSetHeader(FlacReaderState* state, const uint8_t* bytes, int64_t length);
// Up to `length` bytes of 16-bit little-endian PCM; fewer at the end or on an error.
int64_t FlacFetch(FlacReaderState* state, uint8_t* output, int64_t length);
// Moves to an absolute sample. libFLAC's decode position in bytes afterwards, or -1; a failed
// seek leaves the decoder ready to go on from where it stands.
int64_t FlacSeek(FlacReaderState* state, uint64_t sample);

}  // namespace talvo
