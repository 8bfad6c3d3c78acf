// Pitch-synchronous MELP synthesis: mixed pulse and noise excitation, adaptive spectral
// enhancement, LPC synthesis, gain scaling and pulse dispersion, one frame of 180 samples.

#include <cstring>

#include "codecs/basic_op.h"
#include "codecs/melp_decoder.h"
#include "codecs/melp_math.h"
#include "codecs/melp_tables.h"

namespace {

using namespace talvo::fixed::melp;

constexpr int16_t kHalfFrame = 90;
constexpr int16_t kSixDb = 1536;             // Q8
constexpr int16_t kVoicingThreshold = 8192;  // 0.5 in Q14
constexpr int16_t kLsfMinSpacing = 409;      // 50 Hz in Q15
constexpr int16_t kEnhanceLow = 3072;        // noise + 12 dB
constexpr int16_t kEnhanceHigh = 7680;       // noise + 30 dB
constexpr int16_t kAseNumFactor = 16384;     // 0.5, Q15
constexpr int16_t kAseDenFactor = 26214;     // 0.8, Q15
constexpr int16_t kAseNumTap0 = 4096;        // 1.0, Q12
constexpr int16_t kGainToLog = 26214;        // 0.05, Q19
constexpr int16_t kSynthesisGain = 32000;    // 2000.0, Q4
constexpr int16_t kNoiseAmplitude = 28377;   // 1.732, Q14
constexpr int kPulseDelay = 10;
constexpr int16_t kOneQ15 = 32767;
constexpr int16_t kMagnitudeOne = 8192;

constexpr int kOrder = kMelpLpcOrder;
constexpr int kMaxPeriod = kMelpMaxPitch;

// f * cur + (1 - f) * prev without the exact ends of interp_array: f = 0 gives 32767/32768 of
// prev, which the coder's pitch, jitter, tilt and prediction gain carry into the output.
int16_t interpolate(int16_t cur, int16_t prev, int16_t f) {
    return add(mult(cur, f), mult(prev, sub(kOneQ15, f)));
}

// `count` uniform values in [-amp, amp) from the state's generator.
void randomValues(MelpDecoderState* s, int16_t* out, int16_t amp, int count) {
    for (int i = 0; i < count; i++) out[i] = mult(amp, shl(sub(MelpRandom(s), 16384), 1));
}

// Noise estimate update and suppression for a read, non-erased frame (or the first one).
void updateNoise(MelpDecoderState* s, bool erased) {
    MelpFrameParams& p = s->cur;
    if (s->firstFrame) {
        s->noise = p.gain[1];
        s->firstFrame = false;
        return;
    }
    if (erased) return;
    for (int16_t& gain : p.gain) {
        melp::noise_est(gain, &s->noise);
        melp::noise_sup(&gain, s->noise);
    }
}

// What the frame's parameters give before the pitch periods are synthesised.
struct FrameSetup {
    int16_t predGain = 0;
    int16_t tilt = 0;
    int16_t pulseCof[kMelpMixTaps] = {};
    int16_t noiseCof[kMelpMixTaps] = {};
    bool gainJump = false;
};

// The parameters of one pitch period, interpolated at its start.
struct PeriodParams {
    int16_t a[kOrder];
    int16_t aseNum[kOrder + 1];
    int16_t aseDen[kOrder];
    int16_t tiltCof[2];
    int16_t synGain;
    int16_t pulseGain;
    int16_t pulseMix[kMelpMixTaps];
    int16_t noiseMix[kMelpMixTaps];
    int16_t gainlog;
    int16_t intfact;
    int length;
};

// What the last frame synthesised beyond its end comes first.
void carryOverSpeech(MelpDecoderState* s, int16_t* frameOut) {
    if (s->synBegin <= 0) return;
    const int carried = s->synBegin > kMelpFrameSamples ? kMelpFrameSamples : s->synBegin;
    std::memcpy(frameOut, s->savedSpeech, carried * sizeof(int16_t));
    if (s->synBegin > kMelpFrameSamples) {
        std::memmove(s->savedSpeech, s->savedSpeech + kMelpFrameSamples,
                     (s->synBegin - kMelpFrameSamples) * sizeof(int16_t));
    }
}

// Spectral tilt and prediction gain of the frame's filter, the onset rule, the mixing filters
// of the voiced and unvoiced bands, and whether the gain jumps.
FrameSetup setUpFrame(MelpDecoderState* s, bool erased) {
    MelpFrameParams& cur = s->cur;
    MelpFrameParams& prev = s->prev;
    if (!cur.unvoiced && !erased) {
        for (int i = 0; i < kMelpHarmonics; i++)
            cur.fsmag[i] = extract_h(L_shl(L_mult(s->inverseWeights[i], cur.fsmag[i]), 1));
    }

    FrameSetup f;
    melp::lpc_clmp(cur.lsf, kLsfMinSpacing, kOrder);
    int16_t lpc[kOrder];
    melp::lpc_lsp2pred(cur.lsf, lpc, kOrder);
    int16_t k1 = 0;
    const int16_t energy = melp::lpc_pred2refl(lpc, &k1, kOrder);
    f.predGain = melp::sqrt_fxp(energy, 15);
    f.tilt = k1 < 0 ? shr(k1, 1) : 0;

    // High-pitched onset: no pitch interpolation from the previous frame.
    if (cur.pitch < shr(prev.pitch, 1) && cur.gain[0] > add(prev.gain[1], kSixDb))
        prev.pitch = cur.pitch;

    for (int band = 0; band < kMelpBands; band++) {
        int16_t* target = cur.bpvc[band] > kVoicingThreshold ? f.pulseCof : f.noiseCof;
        for (int i = 0; i < kMelpMixTaps; i++)
            target[i] = add(target[i], kMelpMixingFilters[band][i]);
    }
    f.gainJump = abs_s(sub(cur.gain[1], prev.gain[1])) > kSixDb;
    return f;
}

// The gain at a period's start: from the previous frame's second half toward this frame's first,
// then from the first toward the second.
int16_t periodGain(const MelpFrameParams& cur, const MelpFrameParams& prev, int16_t start) {
    if (start < kHalfFrame) {
        const int16_t f = divide_s(start, kHalfFrame);
        return extract_h(L_add(L_mult(cur.gain[0], f), L_mult(prev.gain[1], sub(kOneQ15, f))));
    }
    const int16_t f = divide_s(sub(start, kHalfFrame), kHalfFrame);
    return extract_h(L_add(L_mult(cur.gain[1], f), L_mult(cur.gain[0], sub(kOneQ15, f))));
}

// Parameter factor: the position, or how far the gain has moved on a jump of over 6 dB.
int16_t parameterFactor(const MelpFrameParams& cur, const MelpFrameParams& prev, int16_t gain,
                        int16_t ifact, bool gainJump) {
    if (!gainJump) return ifact;
    int16_t moved = sub(gain, prev.gain[1]);
    int16_t jump = sub(cur.gain[1], prev.gain[1]);
    if (jump < 0) {
        moved = negate(moved);
        jump = negate(jump);
    }
    if (moved < 0) return 0;
    if (moved >= jump) return kOneQ15;
    return divide_s(moved, jump);
}

// Interpolates the period's filters, gains and mixing, and draws its jittered length.
PeriodParams interpolatePeriod(MelpDecoderState* s, const FrameSetup& f, int16_t start) {
    const MelpFrameParams& cur = s->cur;
    const MelpFrameParams& prev = s->prev;
    PeriodParams p;
    const int16_t ifact = divide_s(start, kMelpFrameSamples);
    const int16_t gain = periodGain(cur, prev, start);
    p.intfact = parameterFactor(cur, prev, gain, ifact, f.gainJump);

    int16_t lsf[kOrder];
    melp::interp_array(prev.lsf, cur.lsf, lsf, p.intfact, kOrder);
    melp::lpc_lsp2pred(lsf, p.a, kOrder);

    const int16_t sigProb = melp::lin_int_bnd(gain, add(s->noise, kEnhanceLow),
                                              add(s->noise, kEnhanceHigh), 0, kOneQ15);
    p.aseNum[0] = kAseNumTap0;
    melp::lpc_bwex(p.a, p.aseNum + 1, mult(sigProb, kAseNumFactor), kOrder);
    melp::lpc_bwex(p.a, p.aseDen, mult(sigProb, kAseDenFactor), kOrder);
    p.tiltCof[0] = kOneQ15;
    p.tiltCof[1] = mult(sigProb, interpolate(f.tilt, s->prevTilt, p.intfact));

    p.synGain = mult(kSynthesisGain, interpolate(f.predGain, s->prevPredGain, p.intfact));
    const int16_t pitch = interpolate(cur.pitch, prev.pitch, p.intfact);
    p.pulseGain = extract_h(L_shl(L_mult(p.synGain, melp::sqrt_fxp(pitch, 7)), 4));

    // The mixing filters move with the square root of the position, the jitter with the
    // position itself; neither follows the gain-driven factor.
    const int16_t mixFact = melp::sqrt_fxp(ifact, 15);
    melp::interp_array(s->prevPulseCof, f.pulseCof, p.pulseMix, mixFact, kMelpMixTaps);
    melp::interp_array(s->prevNoiseCof, f.noiseCof, p.noiseMix, mixFact, kMelpMixTaps);
    const int16_t jitter = interpolate(cur.jitter, prev.jitter, ifact);

    p.gainlog = mult(kGainToLog, gain);

    int16_t r;
    randomValues(s, &r, kOneQ15, 1);
    int length = shift_r(mult(pitch, sub(16384, shr(mult(jitter, r), 1))), -6);
    if (length < kMelpMinPitch) length = kMelpMinPitch;
    if (length > kMelpMaxPitch) length = kMelpMaxPitch;
    p.length = length;
    return p;
}

// Pulse: one period of the inverse DFT of the magnitudes, delayed circularly, then mixed.
void pulseExcitation(MelpDecoderState* s, const PeriodParams& p, int16_t* excitation) {
    const int length = p.length;
    int16_t mag[kMaxPeriod];
    for (int i = 0; i < length; i++) mag[i] = kMagnitudeOne;
    mag[0] = 0;
    melp::interp_array(s->prev.fsmag, s->cur.fsmag, mag + 1, p.intfact, kMelpHarmonics);
    int16_t pulse[kMaxPeriod];
    melp::idft_real(mag, pulse, length);

    // excitation has kMelpMixHistory samples of room before it.
    int16_t* pulseBuf = excitation - kMelpMixHistory;
    std::memcpy(pulseBuf, s->pulseDelay, sizeof(s->pulseDelay));
    for (int i = 0; i < length; i++)
        excitation[(i + kPulseDelay) % length] = mult(pulse[i], p.pulseGain);
    std::memcpy(s->pulseDelay, pulseBuf + length, sizeof(s->pulseDelay));
    melp::zerflt_Q(excitation, p.pulseMix, excitation, kMelpMixHistory, length, 14);
}

// Noise, mixed through the unvoiced bands' filter, added to the excitation.
void addNoiseExcitation(MelpDecoderState* s, const PeriodParams& p, int16_t* excitation) {
    const int length = p.length;
    int16_t noiseBuf[kMelpMixHistory + kMaxPeriod];
    int16_t* noise = noiseBuf + kMelpMixHistory;
    std::memcpy(noiseBuf, s->noiseDelay, sizeof(s->noiseDelay));
    randomValues(s, noise, shr(mult(kNoiseAmplitude, p.synGain), 3), length);
    std::memcpy(s->noiseDelay, noiseBuf + length, sizeof(s->noiseDelay));
    melp::zerflt_Q(noise, p.noiseMix, noise, kMelpMixHistory, length, 14);

    for (int i = 0; i < length; i++) excitation[i] = add(excitation[i], noise[i]);
}

// Adaptive spectral enhancement: pole part, then zeros over the pole outputs, then tilt.
void enhanceSpectrum(MelpDecoderState* s, const PeriodParams& p, const int16_t* excitation,
                     int16_t* tilted) {
    const int length = p.length;
    int16_t aseBuf[kOrder + kMaxPeriod];
    int16_t* ase = aseBuf + kOrder;
    std::memcpy(aseBuf, s->aseDelay, sizeof(s->aseDelay));
    melp::lpc_syn(excitation, ase, p.aseDen, kOrder, length);
    std::memcpy(s->aseDelay, aseBuf + length, sizeof(s->aseDelay));
    melp::zerflt(ase, p.aseNum, ase, kOrder, length);

    // tilted has one sample of room before it.
    tilted[-1] = s->tiltDelay;
    std::memcpy(tilted, ase, length * sizeof(int16_t));
    s->tiltDelay = tilted[length - 1];
    melp::zerflt_Q(tilted, p.tiltCof, tilted, 1, length, 15);
}

// LPC synthesis and gain scaling of one period.
void synthesiseSpeech(MelpDecoderState* s, const PeriodParams& p, const int16_t* tilted,
                      int16_t* speech) {
    int16_t* synBuf = speech - kOrder;
    std::memcpy(synBuf, s->synDelay, sizeof(s->synDelay));
    melp::lpc_syn(tilted, speech, p.a, kOrder, p.length);
    std::memcpy(s->synDelay, synBuf + p.length, sizeof(s->synDelay));
    melp::scale_adj(speech, p.gainlog, p.length, &s->prevScale);
}

// Into the frame; what lies beyond its end waits for the next call.
void placeInFrame(MelpDecoderState* s, const int16_t* speech, int length, int16_t* frameOut) {
    const int start = s->synBegin;
    const int inFrame = start + length > kMelpFrameSamples ? kMelpFrameSamples - start : length;
    std::memcpy(frameOut + start, speech, inFrame * sizeof(int16_t));
    if (inFrame < length)
        std::memcpy(s->savedSpeech, speech + inFrame, (length - inFrame) * sizeof(int16_t));
    s->synBegin = static_cast<int16_t>(start + length);
}

void synthesisePeriod(MelpDecoderState* s, const FrameSetup& f, int16_t* frameOut) {
    const PeriodParams p = interpolatePeriod(s, f, s->synBegin);
    int16_t pulseBuf[kMelpMixHistory + kMaxPeriod];
    int16_t* excitation = pulseBuf + kMelpMixHistory;
    pulseExcitation(s, p, excitation);
    addNoiseExcitation(s, p, excitation);
    int16_t tiltBuf[1 + kMaxPeriod];
    int16_t* tilted = tiltBuf + 1;
    enhanceSpectrum(s, p, excitation, tilted);
    int16_t synBuf[kOrder + kMaxPeriod];
    int16_t* speech = synBuf + kOrder;
    synthesiseSpeech(s, p, tilted, speech);
    placeInFrame(s, speech, p.length, frameOut);
}

// Pulse dispersion over the whole frame, and what the next frame interpolates from.
void finishFrame(MelpDecoderState* s, const FrameSetup& f, int16_t* frameOut, int16_t* out) {
    melp::zerflt_Q(frameOut, kMelpDispersionFilter, out, kMelpDispersionHistory, kMelpFrameSamples,
                   15);
    std::memmove(s->dispersionBuf, s->dispersionBuf + kMelpFrameSamples,
                 kMelpDispersionHistory * sizeof(int16_t));

    std::memcpy(s->prevPulseCof, f.pulseCof, sizeof(f.pulseCof));
    std::memcpy(s->prevNoiseCof, f.noiseCof, sizeof(f.noiseCof));
    s->prevTilt = f.tilt;
    s->prevPredGain = f.predGain;
    const MelpBitReader reader = s->cur.reader;
    s->prev = s->cur;
    s->prev.reader = reader;
    s->synBegin = static_cast<int16_t>(s->synBegin - kMelpFrameSamples);
}

}  // namespace

void MelpSynthesizeFrame(MelpDecoderState* s, int16_t* out) {
    if (!s || !out) return;
    int16_t* frameOut = s->dispersionBuf + kMelpDispersionHistory;
    carryOverSpeech(s, frameOut);
    const bool erased = MelpReadFrame(s);
    updateNoise(s, erased);
    const FrameSetup setup = setUpFrame(s, erased);
    while (s->synBegin < kMelpFrameSamples) synthesisePeriod(s, setup, frameOut);
    finishFrame(s, setup, frameOut, out);
}
