#pragma once
// Per-sample peak limiter without look-ahead: the gain reduction (dB) climbs at a fixed rate while
// the level exceeds the threshold and falls at a much slower fixed rate afterwards. The steps are
// per sample, independent of the rate.

#include "dsp/dsp_stage.h"

class CAudioLimiter : public IDspStage {
public:
    CAudioLimiter();
    virtual ~CAudioLimiter() = default;

    // Start: reduction, peak and step to the floor; flag cleared.
    void Reset();
    // Stores the threshold (dB) and clears the limiting flag.
    void SetThreshold(double dB);
    // 1 when the reduction rose at least once since the last SetThreshold or Reset.
    int GetLevel() const { return limiting_; }
    // Flow, in place over count samples (channels interleaved, one shared state). Returns 0.
    int Process(float* samples, int count);

    // As a chain stage: runs when its switches in the block's settings are on.
    void Reset(int rate, int channels) override;
    DspStageResult Process(const DspBlock& block) override;

    double GetReduction() const { return reduction_; }
    double GetThreshold() const { return threshold_; }

private:
    double threshold_;
    double reduction_;
    double peak_;
    double step_;
    double attack_;
    double release_;
    double floor_;
    int limiting_ = 0;
};
