/*
 * Turns packed blocks of speech bits into frame parameters and passes each frame's output slot to
 * synthesis. MelpDecode points the bit reader in state->cur at the block, and MelpReadFrame takes
 * one frame from it: it splits the fields, classifies the frame by its pitch code, corrects
 * unvoiced frames and dequantises the result into state->cur. A frame that can't be used is
 * replaced by state->prev. Gains depend on the previous frame's second gain, so frames must be
 * read in stream order, and the state must be initialised before the first.
 */
#include "codecs/melp_decoder.h"

#include "codecs/basic_op.h"
#include "codecs/melp_math.h"
#include "codecs/melp_tables.h"

namespace {

using namespace talvo::fixed::melp;

constexpr int16_t kLsfStep = 2979;       // initial LSF spacing, Q15
constexpr int16_t kDefaultPitch = 6400;  // 50.0 in Q7
constexpr int16_t kMagnitudeOne = 8192;  // Q13
constexpr int16_t kVoicingOne = 16384;   // Q14
constexpr int16_t kJitterSet = 8192;     // 0.25 in Q15
constexpr int16_t kGainMin = 2560;       // 10 dB, Q8
constexpr int16_t kGainMax = 19712;      // 77 dB, Q8
constexpr int16_t kGainSteps = 31744;    // 31 steps, Q10
constexpr int16_t kGainMargin = 1536;    // 6 dB
constexpr int16_t kGainSteady = 1280;    // 5 dB
constexpr int16_t kGain1Steps = 24576;   // 6 steps, Q12
constexpr int16_t kLogPitchMin = 5329;   // log10(20), Q12
constexpr int16_t kLogPitchMax = 9028;   // log10(160), Q12
constexpr int16_t kPitchSteps = 25088;   // 98 steps, Q8
constexpr int16_t kInitialNoise = 2560;  // 10 dB
constexpr int16_t kOneQ15 = 32767;

// Field numbers of the parity table: the order numbers of the frame's fields.
enum Field : int {
    kFieldZero = 0,
    kFieldGain2 = 1,
    kFieldGain1 = 3,
    kFieldJitter = 5,
    kFieldBpvc = 6,
    kFieldLsf1 = 7,
    kFieldFourier = 8
};

// The constant-zero slot resolves to the caller's own variable, cleared on each lookup, so its bit
// reads as 0 and the caller can recognise the slot by address.
int16_t* fieldOf(MelpFrameParams& p, int field, int16_t& zero) {
    switch (field) {
        case kFieldGain2:
            return &p.gainIndex[1];
        case kFieldGain1:
            return &p.gainIndex[0];
        case kFieldJitter:
            return &p.jitterFlag;
        case kFieldBpvc:
            return &p.bpvcCode;
        case kFieldLsf1:
            return &p.lsfIndex[0];
        case kFieldFourier:
            return &p.fourierIndex;
        default:
            zero = 0;
            return &zero;
    }
}

// Checks and corrects the Hamming codewords that an unvoiced frame carries in the bits voiced
// frames use for voicing, jitter and magnitudes. Returns false when the frame must be erased.
bool fecDecodeUnvoiced(MelpFrameParams& p) {
    for (int word = 1; word <= 4; word++) {
        int bits[8] = {};
        int16_t* fields[8] = {};
        int shifts[8] = {};
        int length = 0;
        int16_t zero = 0;
        // Each row gives codeword, position in it, field and bit number within the field.
        // Positions 0 to 3 are data and the rest parity, so the highest position seen tells a
        // 7-bit word from an 8-bit one.
        for (const auto& row : kMelpFecCodewordBits) {
            if (row[0] != word) continue;
            const int pos = row[1];
            fields[pos] = fieldOf(p, row[2], zero);
            shifts[pos] = row[3];
            bits[pos] = (*fields[pos] >> row[3]) & 1;
            if (pos + 1 > length) length = pos + 1;
        }
        const bool extended = length == 8;
        const int parityRows = length - 4;
        int syndrome = 0;
        // The first parity row ends up as the syndrome's top bit: failed, passed, failed over
        // three rows gives 101, index 5.
        for (int r = 0; r < parityRows; r++) {
            const int8_t* mask = extended ? kMelpHamming84Parity[r] : kMelpHamming74Parity[r];
            int parity = 0;
            for (int j = 0; j < 4; j++) parity ^= bits[j] & mask[j];
            syndrome = (syndrome << 1) | (bits[4 + r] ^ parity);
        }
        const int position =
            extended ? kMelpHamming84Syndrome[syndrome] : kMelpHamming74Syndrome[syndrome];
        // Fields corrected by earlier codewords may already have changed here; that does no harm
        // because the caller then overwrites the whole frame with the previous one.
        if (position == -2) return false;
        if (position >= 0) bits[position] ^= 1;
        // Data bits go back to their fields; the constant-zero slot has no field.
        for (int pos = 0; pos < 4; pos++) {
            if (fields[pos] == &zero) continue;
            const int16_t mask = static_cast<int16_t>(1 << shifts[pos]);
            *fields[pos] =
                static_cast<int16_t>(bits[pos] ? (*fields[pos] | mask) : (*fields[pos] & ~mask));
        }
        if (extended) p.bpvcCode = 0;
    }
    // Set only after the loop, because the codewords may read their bits from this field; an
    // unvoiced frame thus gets the 0.25 jitter.
    p.jitterFlag = 1;
    return true;
}

// Gain decoder: the second gain is uniform over 10..77 dB; the first is either halfway to the
// previous second gain (index 0) or a 7-level quantiser around both, 6 dB wider on each side.
void decodeGains(MelpDecoderState* s, MelpFrameParams& p) {
    int16_t gain2 = melp::quant_u_dec(p.gainIndex[1], kGainMin, kGainMax, kGainSteps, 5);
    int16_t gain1;
    if (p.gainIndex[0] == 0) {
        // Index 0 promises a steady gain, so a jump above 5 dB contradicts it. The first such
        // frame keeps the old gain, but a second in a row is believed: from 40 dB, two frames
        // saying 60 dB decode as 40, then 60 with a first gain of 50.
        if (abs_s(sub(gain2, s->prevGain2)) > kGainSteady) {
            if (!s->gainError) gain2 = s->prevGain2;
            s->gainError = true;
        } else {
            s->gainError = false;
        }
        // Halved before adding, since two gains near 77 dB would sum to 39424 and saturate.
        gain1 = add(shr(gain2, 1), shr(s->prevGain2, 1));
    } else {
        s->gainError = false;
        // With 40 dB before and 50 dB now, the range is 34 to 56 dB, and indices 1 to 7 become
        // levels 0 to 6 across it.
        int16_t lo = sub(s->prevGain2 < gain2 ? s->prevGain2 : gain2, kGainMargin);
        if (lo < kGainMin) lo = kGainMin;
        int16_t hi = add(s->prevGain2 > gain2 ? s->prevGain2 : gain2, kGainMargin);
        if (hi > kGainMax) hi = kGainMax;
        gain1 = melp::quant_u_dec(static_cast<int16_t>(p.gainIndex[0] - 1), lo, hi, kGain1Steps, 3);
    }
    s->prevGain2 = gain2;
    p.gain[0] = gain1;
    p.gain[1] = gain2;
}

// Bit 0 of the code belongs to the top band and bit 3 to band 1, so code 8 voices band 1 alone
// above the lowest band, which follows the frame's own voicing.
void decodeBandVoicing(MelpFrameParams& p) {
    if (p.unvoiced) {
        p.bpvcCode = 0;
        p.bpvc[0] = 0;
    } else {
        p.bpvc[0] = kVoicingOne;
    }
    if (p.bpvcCode == 1) p.bpvcCode = 0;  // invalid code: all upper bands unvoiced
    for (int band = 4, bit = 0; band >= 1; band--, bit++)
        p.bpvc[band] = ((p.bpvcCode >> bit) & 1) ? kVoicingOne : 0;
}

}  // namespace

// Bits come least significant first, and the reader moves on across byte borders, so fields and
// frames need no alignment. A count above 16 would not fit the value.
void MelpUnpackBits(MelpBitReader* reader, int16_t* code, int count) {
    uint16_t value = 0;
    for (int i = 0; i < count; i++) {
        const int bit = (*reader->byte >> reader->bit) & 1;
        value = static_cast<uint16_t>(value | (bit << i));
        if (++reader->bit == 8) {
            reader->bit = 0;
            ++reader->byte;
        }
    }
    *code = static_cast<int16_t>(value);
}

bool MelpReadFrame(MelpDecoderState* state) {
    MelpFrameParams& p = state->cur;
    int16_t bits[kMelpFrameBits];
    // All the frame's bits are taken before any are judged, so an erased frame still leaves the
    // reader at the start of the next one.
    for (int16_t& bit : bits) MelpUnpackBits(&p.reader, &bit, 1);

    // Fields in stream order, each least significant bit first.
    static constexpr int kWidths[] = {5, 1, 3, 7, 1, 4, 7, 6, 6, 6, 8};
    int16_t* const fields[] = {&p.gainIndex[1], &p.syncBit,     &p.gainIndex[0], &p.pitchCode,
                               &p.jitterFlag,   &p.bpvcCode,    &p.lsfIndex[0],  &p.lsfIndex[1],
                               &p.lsfIndex[2],  &p.lsfIndex[3], &p.fourierIndex};
    int next = 0;
    for (int f = 0; f < 11; f++) {
        int value = 0;
        for (int i = 0; i < kWidths[f]; i++) value |= bits[next++] << i;
        *fields[f] = static_cast<int16_t>(value);
    }

    // The map yields 0 for unvoiced, 1 for erased, and otherwise the pitch index plus 2.
    const int16_t mapped = kMelpPitchCodeToIndex[p.pitchCode];
    p.unvoiced = mapped == 0;
    bool erased = mapped == 1;
    if (p.unvoiced) erased = !fecDecodeUnvoiced(p);

    if (erased) {
        // Repeat the previous frame's parameters; the reader keeps its place in the block.
        const MelpBitReader reader = p.reader;
        p = state->prev;
        p.reader = reader;
        // Holds the repeated frame at the last gain reached instead of replaying the step between
        // its two gains. prevGain2 is untouched, as decodeGains is skipped.
        p.gain[0] = p.gain[1];
        return true;
    }

    for (int i = 0; i < kMelpLpcOrder; i++) {
        // The sum carries two more fraction bits than the mean, which keeps the stages' finer
        // resolution until the final shift.
        int32_t acc = L_shl(L_deposit_l(kMelpLsfMean[i]), 2);
        acc = L_add(acc, kMelpLsfStage1[p.lsfIndex[0]][i]);
        acc = L_add(acc, kMelpLsfStage2[p.lsfIndex[1]][i]);
        acc = L_add(acc, kMelpLsfStage3[p.lsfIndex[2]][i]);
        acc = L_add(acc, kMelpLsfStage4[p.lsfIndex[3]][i]);
        p.lsf[i] = extract_l(L_shr(acc, 2));
    }

    for (int i = 0; i < kMelpHarmonics; i++)
        p.fsmag[i] = p.unvoiced ? kMagnitudeOne : kMelpFourierCodebook[p.fourierIndex][i];

    decodeGains(state, p);

    if (p.unvoiced) {
        p.pitch = kDefaultPitch;
    } else {
        // Pitch is uniform in its logarithm: mapped value 2 gives a lag of 20 and 100 gives 160,
        // returned in Q7 like the default.
        const int16_t logPitch = melp::quant_u_dec(static_cast<int16_t>(mapped - 2), kLogPitchMin,
                                                   kLogPitchMax, kPitchSteps, 7);
        p.pitch = melp::pow10_fxp(logPitch, 7);
    }
    p.jitter = p.jitterFlag ? kJitterSet : 0;
    decodeBandVoicing(p);
    return false;
}

// Multiplicative generator modulo 2^31 - 1; the seed must never be 0, which would repeat forever.
// The shift leaves 0 to 32767: seed 1 yields 0, then 4310.
int16_t MelpRandom(MelpDecoderState* state) {
    state->seed = static_cast<uint32_t>((uint64_t{16807} * state->seed) % 2147483647u);
    return static_cast<int16_t>(state->seed >> 16);
}

void MelpInitDecoder(MelpDecoderState* state) {
    if (!state) return;
    *state = MelpDecoderState{};
    // prev is filled first and copied to cur, so an erasure in the very first frame has evenly
    // spaced LSFs and flat magnitudes to repeat.
    MelpFrameParams& prev = state->prev;
    prev.pitch = kDefaultPitch;
    int16_t lsf = 0;
    for (int i = 0; i < kMelpLpcOrder; i++) {
        lsf = add(lsf, kLsfStep);
        prev.lsf[i] = lsf;
    }
    for (int16_t& m : prev.fsmag) m = kMagnitudeOne;
    state->cur = prev;
    state->noise = kInitialNoise;
    state->firstFrame = true;
    state->prevPredGain = kOneQ15;
    state->prevNoiseCof[kMelpMixTaps / 2] = kOneQ15;
    int16_t weights[kMelpHarmonics];
    melp::vq_fsw(weights, kMelpHarmonics);
    // divide_s needs a numerator no larger than its denominator, so weights must be at least 8192;
    // a weight of 16384 gives 0.5 in Q15.
    for (int i = 0; i < kMelpHarmonics; i++) state->inverseWeights[i] = divide_s(8192, weights[i]);
    state->seed = 1;
    state->initialised = true;
}

void MelpCloseDecoder(MelpDecoderState* state) {
    if (state) *state = MelpDecoderState{};
}

// Does not check that the state was initialised. The reader is set once per block, not per frame:
// the field widths add up to 54 bits, so the second frame starts at bit 6 of byte 6.
void MelpDecode(MelpDecoderState* state, const uint8_t* block, int16_t* out) {
    if (!state || !block || !out) return;
    state->cur.reader = MelpBitReader{block, 0};
    for (int f = 0; f < kMelpFramesPerBlock; f++)
        MelpSynthesizeFrame(state, out + f * kMelpFrameSamples);
}

// Initialises on first use only, so predictor history and the random seed carry over from one
// block to the next.
void MelpDecodeLive(MelpDecoderState* liveState, const uint8_t* block, int16_t* out) {
    if (!liveState) return;
    if (!liveState->initialised) MelpInitDecoder(liveState);
    MelpDecode(liveState, block, out);
}
