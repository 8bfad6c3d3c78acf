#pragma once
// Seventh-order high-pass: stop band up to 100 Hz, pass band from about 125 Hz at the design rate.

#include <memory>

#include "dsp/dsp_random.h"
#include "dsp/dsp_stage.h"
#include "dsp/iir_filter2.h"

class CAudioFiltr50 : public IDspStage {
public:
    CAudioFiltr50();
    virtual ~CAudioFiltr50() = default;

    // Generator for the anti-denormal offsets (the chain shares its own); default: a private one.
    void SetRandom(DspRandom* rnd) { rnd_ = rnd ? rnd : &ownRandom_; }

    // Start: picks the table for the rate and rebuilds the cascade with cleared history.
    void Reset(int rate);
    void Free();
    // Flow: false (nothing written) unless ready, both pointers set and frames non-zero.
    bool Process(const float* in, float* out, int frames, int channels);

    // As a chain stage: runs when its switches in the block's settings are on.
    void Reset(int rate, int channels) override;
    DspStageResult Process(const DspBlock& block) override;

    bool IsReady() const { return ready_; }

private:
    bool ready_ = false;
    std::unique_ptr<CIirFilter2> cascade_;
    DspRandom ownRandom_;
    DspRandom* rnd_;
};
