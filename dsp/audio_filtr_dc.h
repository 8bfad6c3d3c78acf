#pragma once
// First-order DC blockers y[n] = x[n] - x[n-1] + R * y[n-1], R = 1 - 126 / rate (pole near 20 Hz).

#include <memory>

#include "dsp/dsp_stage.h"

// Block form for the chain: interleaved float frames, one state per channel.
class CAudioFiltrDC : public IDspStage {
public:
    virtual ~CAudioFiltrDC();

    // Start: a channel count of 0 counts as 1; rate 0 gives R = 1.
    void Reset(int rate, int channels) override;
    void Free();
    // Flow: -1 and nothing written when not ready, a pointer is null, frames is 0 or the block has
    // more channels than the last reset; else 0. in and out are distinct.
    int Process(const float* in, float* out, int frames, int channels);

    // As a chain stage: runs when its switch in the block's settings is on.
    DspStageResult Process(const DspBlock& block) override;

    bool IsReady() const { return ready_; }
    float GetR() const { return R_; }

private:
    bool ready_ = false;
    int capacity_ = 0;
    float R_ = 1.0f;
    std::unique_ptr<float[]> x1_;
    std::unique_ptr<float[]> y1_;
};

// One-sample form used by the engine's level meter.
class CDCBlock {
public:
    virtual ~CDCBlock() = default;

    void SetSampleRate(int rate);
    // Low 16 bits as a signed sample, in integer units.
    float Process16(int sample);
    // Low 8 bits as a signed sample, in integer units.
    float Process8(int sample);
    float ProcessFloat(float sample);

private:
    float Step(float x);

    float R_ = 1.0f;
    float x1_ = 0.0f;
    float y1_ = 0.0f;
};
