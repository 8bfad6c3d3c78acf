#pragma once
// MPEG audio layer III decoding over libmad, reduced to 16-bit mono with a noise-shaped dither.
// One state per stream: the converter keeps one per playback, a unit's live link one per link.
// Mp3Init starts a stream, Mp3DecodeFrame hands in coded bytes and takes back every frame they
// complete, Mp3Flush plays the frame still held at the end, Mp3Finish ends the stream.
#include <cstdint>
#include <memory>

namespace talvo {

// Status of one decoding call.
enum Mp3Status : int {
    kMp3Ok = 0,            // frames decoded (possibly none yet: the bytes began a frame)
    kMp3NeedMore = 1,      // the window is full and libmad still needs more: a frame too large
    kMp3Recoverable = 2,   // libmad skipped damaged frames (reported, decoding goes on)
    kMp3Fatal = 3,         // an unrecoverable libmad error
    kMp3BadWindow = 4,     // window size 0 or above kMp3MaxWindow
    kMp3NotStarted = 5,    // Mp3Init was not called
};

// The window holds the undecoded rest of the previous bytes plus the new ones.
inline constexpr int64_t kMp3MaxWindow = 1152;
inline constexpr int64_t kMp3LiveWindow = 576;  // two live payloads of 288 bytes
inline constexpr int64_t kMp3LivePayload = 288;
inline constexpr int64_t kMp3LiveSamples = 576;

// Dither state: three error terms of the noise shaper and the last random value.
struct Mp3Dither {
    int32_t e0 = 0, e1 = 0, e2 = 0;
    uint32_t lastRandom = 0;
};

struct Mp3DecoderState;
struct Mp3StateDeleter {
    void operator()(Mp3DecoderState* s) const;
};
using Mp3StatePtr = std::unique_ptr<Mp3DecoderState, Mp3StateDeleter>;

// A new, not yet started state.
Mp3StatePtr Mp3Create();

// Ends a started stream, then starts a new one whose window is twice `frameBytes`. False (and
// every later decode gives kMp3BadWindow) when the window would be 0 or above kMp3MaxWindow.
bool Mp3Init(Mp3DecoderState* state, int64_t frameBytes);

// Appends `length` coded bytes and decodes every frame that the bytes after it confirm (a frame
// comes out when the next one's header has arrived), first channel only, into
// `out` (at most `capacity` samples; frames beyond it stay for the next call). Returns the
// samples written; `status` tells what stopped it. A frame damaged beyond use (e.g. its bit
// reservoir is missing after a seek) gives silence of its length, so time stays in step.
int64_t Mp3DecodeFrame(Mp3DecoderState* state, const uint8_t* data, int64_t length, int16_t* out,
                       int64_t capacity, int* status);

// Decodes what the window still holds as the stream's last frame(s) (the data has ended).
int64_t Mp3Flush(Mp3DecoderState* state, int16_t* out, int64_t capacity, int* status);

// Forgets the bytes held and the bit reservoir (the source moved); the dither goes on.
void Mp3Restart(Mp3DecoderState* state);

// After a restart: decodes the bytes just before the new position without output, so that the
// first frames there find their bit reservoir and filter history (as if played through).
void Mp3Prime(Mp3DecoderState* state, const uint8_t* data, int64_t length);

// Ends a started stream. The state itself is freed by its owner.
void Mp3Finish(Mp3DecoderState* state);


// One libmad sample (28 fractional bits) to 16 bits.
int16_t Mp3DitherSample(int32_t sample, Mp3Dither& dither);
// The same over `n` samples in a row, as Mp3DitherSample one by one gives them.
void Mp3DitherBlock(const int32_t* in, int16_t* out, int64_t n, Mp3Dither& dither);
// The dither's random generator: value x 1664525 + 1013904223 modulo 2^32.
constexpr uint32_t Mp3Random(uint32_t value) {
    return value * 1664525u + 1013904223u;
}

// The live decoder of one unit link: payloads of 288 bytes in, 576 samples out per payload.
class Mp3LiveDecoder {
public:
    Mp3LiveDecoder();
    ~Mp3LiveDecoder();
    Mp3LiveDecoder(const Mp3LiveDecoder&) = delete;
    Mp3LiveDecoder& operator=(const Mp3LiveDecoder&) = delete;

    // Starts the decoder on first use. Writes kMp3LiveSamples samples, those of the frame the
    // previous payload brought (silence for the first payload), and returns the status; samples
    // decoded beyond 576 are kept for the next payload.
    int Decode(const uint8_t* payload, int16_t* out);
    // Ends the stream; the next payload starts a new one.
    void Finish();

private:
    Mp3StatePtr state_;
    bool started_ = false;
    int16_t pending_[2 * 1152] = {};
    int64_t pendingCount_ = 0;
};

}  // namespace talvo
