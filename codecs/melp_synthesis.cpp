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

}  // namespace

void MelpSynthesizeFrame(MelpDecoderState* s, int16_t* out) {
    if (!s || !out) return;
    int16_t* frameOut = s->dispersionBuf + kMelpDispersionHistory;

    // What the last frame synthesised beyond its end comes first.
    if (s->synBegin > 0) {
        const int carried = s->synBegin > kMelpFrameSamples ? kMelpFrameSamples : s->synBegin;
        std::memcpy(frameOut, s->savedSpeech, carried * sizeof(int16_t));
        if (s->synBegin > kMelpFrameSamples) {
            std::memmove(s->savedSpeech, s->savedSpeech + kMelpFrameSamples,
                         (s->synBegin - kMelpFrameSamples) * sizeof(int16_t));
        }
    }

    const bool erased = MelpReadFrame(s);
    MelpFrameParams& cur = s->cur;
    MelpFrameParams& prev = s->prev;

    updateNoise(s, erased);

    if (!cur.unvoiced && !erased) {
        for (int i = 0; i < kMelpHarmonics; i++)
            cur.fsmag[i] = extract_h(L_shl(L_mult(s->inverseWeights[i], cur.fsmag[i]), 1));
    }

    melp::lpc_clmp(cur.lsf, kLsfMinSpacing, kOrder);
    int16_t lpc[kOrder];
    melp::lpc_lsp2pred(cur.lsf, lpc, kOrder);
    int16_t k1 = 0;
    const int16_t energy = melp::lpc_pred2refl(lpc, &k1, kOrder);
    const int16_t predGain = melp::sqrt_fxp(energy, 15);
    const int16_t tilt = k1 < 0 ? shr(k1, 1) : 0;

    // High-pitched onset: no pitch interpolation from the previous frame.
    if (cur.pitch < shr(prev.pitch, 1) && cur.gain[0] > add(prev.gain[1], kSixDb))
        prev.pitch = cur.pitch;

    int16_t pulseCof[kMelpMixTaps] = {};
    int16_t noiseCof[kMelpMixTaps] = {};
    for (int band = 0; band < kMelpBands; band++) {
        int16_t* target = cur.bpvc[band] > kVoicingThreshold ? pulseCof : noiseCof;
        for (int i = 0; i < kMelpMixTaps; i++)
            target[i] = add(target[i], kMelpMixingFilters[band][i]);
    }

    const bool gainJump = abs_s(sub(cur.gain[1], prev.gain[1])) > kSixDb;

    while (s->synBegin < kMelpFrameSamples) {
        const int16_t start = s->synBegin;
        const int16_t ifact = divide_s(start, kMelpFrameSamples);
        int16_t gain;
        if (start < kHalfFrame) {
            const int16_t f = divide_s(start, kHalfFrame);
            gain = extract_h(L_add(L_mult(cur.gain[0], f), L_mult(prev.gain[1], sub(kOneQ15, f))));
        } else {
            const int16_t f = divide_s(sub(start, kHalfFrame), kHalfFrame);
            gain = extract_h(L_add(L_mult(cur.gain[1], f), L_mult(cur.gain[0], sub(kOneQ15, f))));
        }

        // Parameter factor: the position, or how far the gain has moved on a jump of over 6 dB.
        int16_t intfact = ifact;
        if (gainJump) {
            int16_t moved = sub(gain, prev.gain[1]);
            int16_t jump = sub(cur.gain[1], prev.gain[1]);
            if (jump < 0) {
                moved = negate(moved);
                jump = negate(jump);
            }
            if (moved < 0)
                intfact = 0;
            else if (moved >= jump)
                intfact = kOneQ15;
            else
                intfact = divide_s(moved, jump);
        }

        int16_t lsf[kOrder];
        melp::interp_array(prev.lsf, cur.lsf, lsf, intfact, kOrder);
        int16_t a[kOrder];
        melp::lpc_lsp2pred(lsf, a, kOrder);

        const int16_t sigProb = melp::lin_int_bnd(gain, add(s->noise, kEnhanceLow),
                                                  add(s->noise, kEnhanceHigh), 0, kOneQ15);
        int16_t aseNum[kOrder + 1];
        aseNum[0] = kAseNumTap0;
        melp::lpc_bwex(a, aseNum + 1, mult(sigProb, kAseNumFactor), kOrder);
        int16_t aseDen[kOrder];
        melp::lpc_bwex(a, aseDen, mult(sigProb, kAseDenFactor), kOrder);
        int16_t tiltCof[2];
        tiltCof[0] = kOneQ15;
        tiltCof[1] = mult(sigProb, interpolate(tilt, s->prevTilt, intfact));

        const int16_t synGain =
            mult(kSynthesisGain, interpolate(predGain, s->prevPredGain, intfact));
        const int16_t pitch = interpolate(cur.pitch, prev.pitch, intfact);
        const int16_t pulseGain = extract_h(L_shl(L_mult(synGain, melp::sqrt_fxp(pitch, 7)), 4));

        // The mixing filters move with the square root of the position, the jitter with the
        // position itself; neither follows the gain-driven factor.
        int16_t pulseMix[kMelpMixTaps];
        int16_t noiseMix[kMelpMixTaps];
        const int16_t mixFact = melp::sqrt_fxp(ifact, 15);
        melp::interp_array(s->prevPulseCof, pulseCof, pulseMix, mixFact, kMelpMixTaps);
        melp::interp_array(s->prevNoiseCof, noiseCof, noiseMix, mixFact, kMelpMixTaps);
        const int16_t jitter = interpolate(cur.jitter, prev.jitter, ifact);

        const int16_t gainlog = mult(kGainToLog, gain);

        int16_t r;
        randomValues(s, &r, kOneQ15, 1);
        int length = shift_r(mult(pitch, sub(16384, shr(mult(jitter, r), 1))), -6);
        if (length < kMelpMinPitch) length = kMelpMinPitch;
        if (length > kMelpMaxPitch) length = kMelpMaxPitch;

        // Pulse: one period of the inverse DFT of the magnitudes, delayed circularly.
        int16_t mag[kMaxPeriod];
        for (int i = 0; i < length; i++) mag[i] = kMagnitudeOne;
        mag[0] = 0;
        melp::interp_array(prev.fsmag, cur.fsmag, mag + 1, intfact, kMelpHarmonics);
        int16_t pulse[kMaxPeriod];
        melp::idft_real(mag, pulse, length);

        int16_t pulseBuf[kMelpMixHistory + kMaxPeriod];
        int16_t* excitation = pulseBuf + kMelpMixHistory;
        std::memcpy(pulseBuf, s->pulseDelay, sizeof(s->pulseDelay));
        for (int i = 0; i < length; i++)
            excitation[(i + kPulseDelay) % length] = mult(pulse[i], pulseGain);
        std::memcpy(s->pulseDelay, pulseBuf + length, sizeof(s->pulseDelay));
        melp::zerflt_Q(excitation, pulseMix, excitation, kMelpMixHistory, length, 14);

        int16_t noiseBuf[kMelpMixHistory + kMaxPeriod];
        int16_t* noise = noiseBuf + kMelpMixHistory;
        std::memcpy(noiseBuf, s->noiseDelay, sizeof(s->noiseDelay));
        randomValues(s, noise, shr(mult(kNoiseAmplitude, synGain), 3), length);
        std::memcpy(s->noiseDelay, noiseBuf + length, sizeof(s->noiseDelay));
        melp::zerflt_Q(noise, noiseMix, noise, kMelpMixHistory, length, 14);

        for (int i = 0; i < length; i++) excitation[i] = add(excitation[i], noise[i]);

        // Adaptive spectral enhancement: pole part, then zeros over the pole outputs, then tilt.
        int16_t aseBuf[kOrder + kMaxPeriod];
        int16_t* ase = aseBuf + kOrder;
        std::memcpy(aseBuf, s->aseDelay, sizeof(s->aseDelay));
        melp::lpc_syn(excitation, ase, aseDen, kOrder, length);
        std::memcpy(s->aseDelay, aseBuf + length, sizeof(s->aseDelay));
        melp::zerflt(ase, aseNum, ase, kOrder, length);

        int16_t tiltBuf[1 + kMaxPeriod];
        int16_t* tilted = tiltBuf + 1;
        tiltBuf[0] = s->tiltDelay;
        std::memcpy(tilted, ase, length * sizeof(int16_t));
        s->tiltDelay = tilted[length - 1];
        melp::zerflt_Q(tilted, tiltCof, tilted, 1, length, 15);

        int16_t synBuf[kOrder + kMaxPeriod];
        int16_t* speech = synBuf + kOrder;
        std::memcpy(synBuf, s->synDelay, sizeof(s->synDelay));
        melp::lpc_syn(tilted, speech, a, kOrder, length);
        std::memcpy(s->synDelay, synBuf + length, sizeof(s->synDelay));

        melp::scale_adj(speech, gainlog, length, &s->prevScale);

        // Into the frame; what lies beyond its end waits for the next call.
        const int inFrame = start + length > kMelpFrameSamples ? kMelpFrameSamples - start : length;
        std::memcpy(frameOut + start, speech, inFrame * sizeof(int16_t));
        if (inFrame < length)
            std::memcpy(s->savedSpeech, speech + inFrame, (length - inFrame) * sizeof(int16_t));
        s->synBegin = static_cast<int16_t>(start + length);
    }

    melp::zerflt_Q(frameOut, kMelpDispersionFilter, out, kMelpDispersionHistory, kMelpFrameSamples,
                   15);
    std::memmove(s->dispersionBuf, s->dispersionBuf + kMelpFrameSamples,
                 kMelpDispersionHistory * sizeof(int16_t));

    std::memcpy(s->prevPulseCof, pulseCof, sizeof(pulseCof));
    std::memcpy(s->prevNoiseCof, noiseCof, sizeof(noiseCof));
    s->prevTilt = tilt;
    s->prevPredGain = predGain;
    const MelpBitReader reader = cur.reader;
    prev = cur;
    prev.reader = reader;
    s->synBegin = static_cast<int16_t>(s->synBegin - kMelpFrameSamples);
}
