/*
 * Filters a block through a cascade of four IIR sections whose coefficients depend on the sample
 * rate. A reset must come first, as it builds the cascade; until then the block stays in its input
 * buffer. The chain's overloads check the switches and pass the work to the plain ones.
 */
#include "dsp/audio_filtr50.h"

#include "dsp/dsp_settings.h"

#include <new>

namespace {

// Rows c0..c4 in units of 1/32768, per band of rates. The last section is first order; in the
// first table its signs are reversed, so at rates up to 11025 Hz the filter inverts polarity.
constexpr int kSections = 4;
constexpr float kQ = 1.0f / 32768.0f;
// The zeros in c0 and c3 reduce the last row to first order, so the total is 2 + 2 + 2 + 1 = 7.
constexpr float kTables[3][kSections][5] = {
    {{15546 * kQ, -31079 * kQ, 15546 * kQ, -14736 * kQ, 31052 * kQ},
     {15791 * kQ, -31535 * kQ, 15791 * kQ, -15226 * kQ, 31507 * kQ},
     {14454 * kQ, -28840 * kQ, 14454 * kQ, -15961 * kQ, 32212 * kQ},
     {0 * kQ, 17792 * kQ, -17792 * kQ, 0 * kQ, 15447 * kQ}},
    {{15958 * kQ, -31912 * kQ, 15958 * kQ, -15538 * kQ, 31905 * kQ},
     {16085 * kQ, -32159 * kQ, 16085 * kQ, -15794 * kQ, 32152 * kQ},
     {14565 * kQ, -29113 * kQ, 14565 * kQ, -16171 * kQ, 32521 * kQ},
     {0 * kQ, -18041 * kQ, 18041 * kQ, 0 * kQ, 15909 * kQ}},
    {{16169 * kQ, -32337 * kQ, 16169 * kQ, -15955 * kQ, 32335 * kQ},
     {16234 * kQ, -32465 * kQ, 16234 * kQ, -16086 * kQ, 32463 * kQ},
     {14614 * kQ, -29225 * kQ, 14614 * kQ, -16277 * kQ, 32652 * kQ},
     {0 * kQ, -18172 * kQ, 18172 * kQ, 0 * kQ, 16145 * kQ}},
};

}  // namespace

CAudioFiltr50::CAudioFiltr50() : rnd_(&ownRandom_) {}

void CAudioFiltr50::Reset(int rate) {
    // The limits are inclusive: 11025 takes table 0, 22050 table 1 and 44100 table 2. Rates
    // sharing a table share coefficients, so the corner frequency scales with the rate.
    const int table = rate <= 11025 ? 0 : (rate <= 22050 ? 1 : 2);
    Free();
    cascade_.reset(new (std::nothrow) CIirFilter2(kTables[table], kSections));
    // A failed allocation leaves the filter not ready, and Process then returns false.
    ready_ = cascade_ != nullptr;
}

void CAudioFiltr50::Free() {
    cascade_.reset();
    ready_ = false;
}

bool CAudioFiltr50::Process(const float* in, float* out, int frames, int channels) {
    if (!ready_ || !cascade_ || !in || !out || frames <= 0 || channels < 1 || channels > 2)
        return false;
    cascade_->ProcessAll(in, out, frames, channels, *rnd_);
    return true;
}

DspStageResult CAudioFiltr50::Process(const DspBlock& b) {
    if (!(b.settings->Get(DspSettings::Filtration) && b.settings->Get(DspSettings::Filtr100))) return DspStageResult::Skipped(b);
    // On false nothing was written to out, so the chain must keep reading from in.
    return Process(b.in, b.out, b.frames, b.channels) ? DspStageResult::ToOut(b)
                                                      : DspStageResult::InPlace(b);
}

void CAudioFiltr50::Reset(int rate, int /*channels*/) {
    Reset(rate);
}
