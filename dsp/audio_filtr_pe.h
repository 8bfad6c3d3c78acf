#pragma once
// Mains-hum remover: six fourth-order band-stop sections on the first six harmonics of 50 Hz,
// from a fixed table per band of sample rates (dsp/harmonic_notch_tables.h).

#include <memory>

#include "dsp/dsp_stage.h"
#include "dsp/iir_filter4.h"

class CAudioFiltrPE : public IDspStage {
public:
    virtual ~CAudioFiltrPE() = default;

    // Start: picks the band for the rate and rebuilds the cascade with cleared history. The
    // cascade always serves two channels.
    void Reset(int rate, int channels) override;
    void Free();
    // Flow: false (nothing written) unless ready, both pointers set and frames non-zero.
    bool Process(const float* in, float* out, int frames, int channels);

    // As a chain stage: runs when its switches in the block's settings are on.
    DspStageResult Process(const DspBlock& block) override;

    bool IsReady() const { return ready_; }
    // Index into harmonic_notch::kTable of the band serving a rate.
    static int BandForRate(int rate);

private:
    bool ready_ = false;
    std::unique_ptr<CIirFilter4> cascade_;
};
