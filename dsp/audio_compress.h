#pragma once
// Feed-forward RMS compressor core with soft knee and one block of look-ahead. The signal is
// framed into blocks of N samples; one gain is computed per block from the RMS of the newest
// block, smoothed per sample, and applied to the block before it. Latency is 2N samples.

#include <cstdint>
#include <memory>

#include "dsp/dsp_stage.h"

class CAudioCompress {
public:
    virtual ~CAudioCompress() = default;

    // Allocates and zeroes every buffer; does nothing when rate or N is 0. False on failure.
    bool Init(int rate, int N);
    // Consumes count samples and writes count samples; -1 when a buffer is missing, else 0.
    int Process(const float* in, float* out, int count);

    // Parameters, set by the wrapper.
    float ratioCoeff = 0.0f;    // 1 - 1/ratio
    float threshold = 0.0f;     // dB
    float attackBlock = 1.0f;   // envelope coefficient per block
    float attackSample = 1.0f;  // gain coefficient per sample
    float releaseBlock = 1.0f;
    float releaseSample = 1.0f;
    float makeUp = 0.0f;  // dB
    float knee = 0.1f;    // half-width, dB
    float inverseKnee = 10.0f;

    int BlockSize() const { return N_; }
    float Envelope() const { return envelope_; }
    float SmoothedGain() const { return gain_; }

private:
    void ComputeBlock(float* dst);

    int rate_ = 0;
    int N_ = 0;
    std::unique_ptr<float[]> frame_;  // 2N
    std::unique_ptr<float[]> queue_;  // 4N
    double sum_ = 0.0;
    float envelope_ = 0.0f;
    float gain_ = 0.0f;
    int ringPos_ = 0;
    int window_ = 0;
    int fill_ = 0;
    int pending_ = 0;
    std::unique_ptr<float[]> ring_;   // N
    std::unique_ptr<float[]> gains_;  // N
};

// The chain's wrapper: block size from the rate and coefficients from the panel's units.
class CAudioCompressProc : public IDspStage {
public:
    virtual ~CAudioCompressProc() { Free(); }

    // Start: a fresh core for the rate (limited to 8000..96000), N = rate * 16 / 8000 (2 ms).
    void Reset(int rate);
    void Free();

    // Setters do nothing while there is no core.
    void SetRatio(float ratio);
    void SetCompensate(int dB);
    void SetAttack(int ms);
    void SetRelease(int ms);
    void SetThreshold(int dB);

    // Flow: false and nothing written when not ready, in or out is null, count is 0, or the core
    // failed.
    bool Process(const float* in, float* out, int count);

    // As a chain stage: mono only; the parameters come from the panel's positions in the
    // block's settings on every block.
    void Reset(int rate, int channels) override;
    DspStageResult Process(const DspBlock& block) override;

    bool IsReady() const { return ready_ && core_; }
    int BlockSize() const { return N_; }
    const CAudioCompress* Core() const { return core_.get(); }

private:
    std::unique_ptr<CAudioCompress> core_;
    bool ready_ = false;
    int rate_ = 8000;
    int N_ = 16;
};

// Panel position to parameter mappings, shared by the chain and the compressor panel.
float CompressorRatioFromPos(int pos);
int CompressorGainFromPos(int pos);
int CompressorAttackFromPos(int pos);
int CompressorReleaseFromPos(int pos);
int CompressorThresholdFromPos(int pos);
