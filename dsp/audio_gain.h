#pragma once
// Fixed gain used for the +20/+40 dB gain bursts. No clipping: overload is left to later stages.

#include "dsp/dsp_stage.h"

class CAudioGain : public IDspStage {
public:
    virtual ~CAudioGain() = default;

    void SetGainDb(float dB);
    int Reset() { return 0; }
    // -1 when frames * channels is 0, else 0.
    int Process(const float* in, float* out, int frames, int channels);

    // As a chain stage: the gain is +20 dB, +40 dB or both as the burst switches say.
    void Reset(int rate, int channels) override;
    DspStageResult Process(const DspBlock& block) override;

    float GetFactor() const { return factor_; }

private:
    float factor_ = 1.0f;
};
