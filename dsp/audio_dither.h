#pragma once
// Dither and noise shaping before the conversion to 16-bit signed or 8-bit unsigned samples.
// Modes 2..5: rectangular, triangular, triangular with second-order error feedback, and nine-tap
// noise shaping; modes 0 and 1 (truncate, round) need no stage and leave the block alone. The
// result is the integer sample values, held as floats (exact over both word sizes).

#include "dsp/dsp_random.h"
#include "dsp/dsp_stage.h"

class CAudioDither : public IDspStage {
public:
    static constexpr int kMaxChannels = 2;

    // Mode 0..5 and the word size of the conversion that follows; read by the next Process.
    void Configure(int mode, bool is16bit);
    // Generator for the dither noise (the chain shares its own, seeded on its reset).
    void SetRandom(DspRandom* rnd) { rnd_ = rnd ? rnd : &ownRandom_; }

    void Reset(int rate, int channels) override;
    // Runs for modes 2..5 on blocks of at most two channels; writes the integer values to out.
    DspStageResult Process(const DspBlock& block) override;

private:
    // Integer sample value before clamping: t scaled to the word, toward zero, minus one below 0.
    int64_t Quantise(float t) const;
    int64_t ShapeNineTaps(float x, int c, int p, int pNext, float tri);
    int64_t FeedBack(float x, int c, int r, float tri);
    // Mode 5 over a whole block, the word size and channel count fixed.
    template <bool Is16, int C>
    void ShapeBlock(const DspBlock& b);

    int mode_ = 0;
    bool is16bit_ = true;
    // Per-channel state.
    int prevRandom_[kMaxChannels] = {};
    float e1_[kMaxChannels] = {};
    float e2_[kMaxChannels] = {};
    float history_[18][kMaxChannels] = {};  // nine taps held twice: nine in a row never wrap
    int historyPos_ = 8;
    float shaping_ = 0.5f;
    float step16_ = 0, step8_ = 0, half16_ = 0, half8_ = 0, amp16_ = 0, amp8_ = 0;
    DspRandom ownRandom_;
    DspRandom* rnd_ = &ownRandom_;
};
