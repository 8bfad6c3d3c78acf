#pragma once

// Fixed-point MELP 2400 bit/s speech decoder. Plain functions over an explicit state record:
// MelpInitDecoder, MelpDecode (one 27-byte block -> 720 samples), MelpCloseDecoder. Decoding
// allocates nothing; every user keeps its own state, random generator included.

#include <cstdint>

inline constexpr int kMelpBlockBytes = 27;
inline constexpr int kMelpBlockSamples = 720;
inline constexpr int kMelpFramesPerBlock = 4;
inline constexpr int kMelpFrameBits = 54;
inline constexpr int kMelpFrameSamples = 180;
inline constexpr int kMelpLpcOrder = 10;
inline constexpr int kMelpHarmonics = 10;
inline constexpr int kMelpBands = 5;
inline constexpr int kMelpMixTaps = 33;
inline constexpr int kMelpMixHistory = kMelpMixTaps - 1;
inline constexpr int kMelpDispersionTaps = 65;
inline constexpr int kMelpDispersionHistory = kMelpDispersionTaps - 1;
inline constexpr int kMelpMinPitch = 20;
inline constexpr int kMelpMaxPitch = 160;

// Position of the bit reader in a block: the current byte and the next bit in it (0 = LSB).
struct MelpBitReader {
    const uint8_t* byte = nullptr;
    int bit = 0;
};

// One frame's parameters in the coder's fixed-point formats.
struct MelpFrameParams {
    int16_t pitch = 0;                   // Q7 samples
    int16_t lsf[kMelpLpcOrder] = {};     // Q15
    int16_t gain[2] = {};                // dB, Q8
    int16_t jitter = 0;                  // Q15
    int16_t bpvc[kMelpBands] = {};       // Q14
    int16_t fsmag[kMelpHarmonics] = {};  // Q13
    bool unvoiced = false;

    // Raw field values as read (after error correction).
    int16_t gainIndex[2] = {};  // [0] first gain (3 bits), [1] second gain (5 bits)
    int16_t syncBit = 0;
    int16_t pitchCode = 0;
    int16_t jitterFlag = 0;
    int16_t bpvcCode = 0;
    int16_t lsfIndex[4] = {};
    int16_t fourierIndex = 0;

    MelpBitReader reader;
};

struct MelpDecoderState {
    bool initialised = false;  // set by MelpInitDecoder

    MelpFrameParams cur;
    MelpFrameParams prev;

    // Gain decoder memory: previous second gain before noise suppression and the steadiness flag.
    int16_t prevGain2 = 0;
    bool gainError = false;

    // Synthesis memory.
    int16_t savedSpeech[kMelpMaxPitch] = {};  // synthesised beyond the end of the last frame
    int16_t synBegin = 0;                     // count of saved samples = next period's start
    int16_t dispersionBuf[kMelpDispersionHistory + kMelpFrameSamples] = {};
    int16_t pulseDelay[kMelpMixHistory] = {};
    int16_t noiseDelay[kMelpMixHistory] = {};
    int16_t synDelay[kMelpLpcOrder] = {};
    int16_t aseDelay[kMelpLpcOrder] = {};
    int16_t tiltDelay = 0;
    int16_t prevPulseCof[kMelpMixTaps] = {};
    int16_t prevNoiseCof[kMelpMixTaps] = {};
    int16_t prevTilt = 0;
    int16_t prevPredGain = 0;
    int16_t prevScale = 0;
    int16_t noise = 0;  // noise level estimate, dB Q8
    bool firstFrame = true;

    int16_t inverseWeights[kMelpHarmonics] = {};  // Q14, undo the Fourier magnitude weighting
    uint32_t seed = 1;                            // random generator, per decoder

    // Codebook shapes (fixed by the bit stream).
    static constexpr int kLsfStages = 4;
    static constexpr int kLsfLevels[kLsfStages] = {128, 64, 64, 64};
    static constexpr int kLsfBits[kLsfStages] = {7, 6, 6, 6};
    static constexpr int kFourierLevels = 256;
    static constexpr int kFourierBits = 8;
};

// Sets a state to the decoder's initial values.
void MelpInitDecoder(MelpDecoderState* state);

// Ends a state's use; the next MelpDecodeLive on it starts from the initial values.
void MelpCloseDecoder(MelpDecoderState* state);

// Decodes one block of four frames into 720 samples. A null state writes nothing.
void MelpDecode(MelpDecoderState* state, const uint8_t* block, int16_t* out);

// The same on the live state of one unit link, initialised on its first call and never reset
// afterwards, so consecutive live blocks of that link continue one history.
void MelpDecodeLive(MelpDecoderState* liveState, const uint8_t* block, int16_t* out);

// Reads and synthesises one frame at the state's reader position into 180 samples.
void MelpSynthesizeFrame(MelpDecoderState* state, int16_t* out);

// Reads one frame at the reader position into state->cur; returns true when it is erased.
bool MelpReadFrame(MelpDecoderState* state);

// Takes `count` bits (at most 16), least significant first, and advances the reader.
void MelpUnpackBits(MelpBitReader* reader, int16_t* code, int count);

// The decoder's random generator: minimal standard, returns the high 16 bits of the new seed.
int16_t MelpRandom(MelpDecoderState* state);
