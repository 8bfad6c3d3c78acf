#pragma once
// Voice-activity detector for skipping to the next speech. Half-overlapping Hann frames of about
// 32 ms go through a real FFT; the measure is how structured the power spectrum of the speech
// band (250..3750 Hz) is: the mean absolute slope of its autocorrelation over the squared band
// energy. Speech's harmonics give a rippled autocorrelation; noise gives a flat one and a steady
// tone a single spike (a ratio above 3.2, which never starts speech). A smoothed level with
// hysteresis makes a per-frame state; three speech frames in a row confirm speech.

#include <functional>
#include <memory>
#include <vector>

#include "dsp/audio_dsp.h"
#include "platform/sigkit.h"

class CAudioVAD : public IDspVoiceDetector {
public:
    static constexpr int kMaxSize = 4096;
    static constexpr int kMaxBins = kMaxSize / 2 + 1;

    CAudioVAD() = default;
    virtual ~CAudioVAD();
    CAudioVAD(const CAudioVAD&) = delete;
    CAudioVAD& operator=(const CAudioVAD&) = delete;

    // Called with "Out of memory" when the buffers cannot be had.
    void SetErrorReport(std::function<void(const char*)> report) { report_ = std::move(report); }

    void Reset(int rate) override;
    // Clears the spectrum, the run of speech frames and the decision.
    void Clear() override;
    // Feeds mono samples: true when speech is confirmed at entry or after any frame of the call.
    bool Process(const float* samples, int count) override;
    void Close() override {}
    void Free();

    bool IsReady() const { return ready_; }
    int Rate() const { return rate_; }
    int Size() const { return n_; }
    int LowBin() const { return low_; }
    int HighBin() const { return high_; }
    float RateScale() const { return rateScale_; }
    float SilentSmoothing() const { return a_; }
    float SpeechSmoothing() const { return b_; }
    float Level() const { return level_; }
    // The measure of the last frame analysed, after the rate scale and the limit of 10.
    float LastRatio() const { return lastRatio_; }
    bool Decision() const { return decision_; }

private:
    bool Allocate();
    void AnalyseFrame(float* frame);
    void Decide();
    float* Frame(int i) { return frames_.data() + static_cast<size_t>(i) * kMaxSize; }

    std::function<void(const char*)> report_;
    int rate_ = 8000;
    std::vector<float> frames_;  // two frames of kMaxSize floats
    std::vector<float> window_;
    int pos_[2] = {0, 0};
    int n_ = 256;
    int bins_ = 129;
    int order_ = 8;
    int low_ = 0, high_ = 0, bandLength_ = 0;
    std::unique_ptr<sigkit::RealFft> fft_;
    std::vector<float> spectrum_;  // kMaxBins complex values
    std::vector<float> power_, autocorr_, slope_;
    float a_ = 0.9f, b_ = 0.99f;
    float level_ = 3.5f, prevLevel_ = 3.5f;
    float lower_ = 0.0f, upper_ = 0.0f;
    float rateScale_ = 1.0f;
    float lastRatio_ = 0.0f;
    bool speech_ = false;
    int run_ = 0;
    bool decision_ = false;
    bool ready_ = false;
    bool allocated_ = false;
};
