#pragma once
// Ten-band graphic equaliser with a master level. Parallel design: the output is the input plus
// four times the weighted sum of ten one-octave band-pass resonators (unity gain at their centre),
// all times the master factor.

#include <array>
#include <atomic>

#include "dsp/dsp_random.h"
#include "dsp/dsp_stage.h"

struct DspSettings;

class CAudioGraphicEQ : public IDspStage {
public:
    static constexpr int kBands = 10;
    static constexpr double kQ = 1.4;
    // Centre frequencies for rates that are not / are a multiple of 1000 Hz.
    static const std::array<double, kBands> kCentresOdd;
    static const std::array<double, kBands> kCentresRound;

    struct Band {
        double f0 = 0;
        double Q = 0;
        double c1 = 0;  // 0.5 - beta
        double c2 = 0;  // 2 beta
        double c3 = 0;  // 2 gamma
    };

    // settings: where Reset(rate, channels) reads the levels; may be null.
    explicit CAudioGraphicEQ(const DspSettings* settings = nullptr);
    virtual ~CAudioGraphicEQ() = default;

    void SetRandom(DspRandom* rnd) { rnd_ = rnd ? rnd : &ownRandom_; }

    // Start: redesign for the rate (table by rate mod 1000), histories cleared, gains re-read.
    // The caller reports CountActiveBands to the equaliser panel.
    void Reset(int rate, const DspSettings& settings);
    void SetFrequencies(const std::array<double, kBands>& centres);
    // Band gains from entries 0..9 and the master factor from entry 10; histories stay.
    void SetGains(const DspSettings& settings);
    // As a chain stage: Reset reads the levels from the settings given at construction.
    void Reset(int rate, int channels) override;
    DspStageResult Process(const DspBlock& block) override;
    void DesignBand(int band, double f0, double Q, int level);
    int CountActiveBands() const;
    // Flow: channels must be 1 or 2; needs no allocation and has no ready state.
    void Process(const float* in, float* out, int frames, int channels);

    static double BandGainFromLevel(int level);
    static double MasterFromSetting(int stored);

    const Band& GetBand(int i) const { return bands_[i]; }
    double GetGain(int i) const { return gains_[i].load(std::memory_order_relaxed); }
    double GetMaster() const { return master_.load(std::memory_order_relaxed); }

private:
    std::array<Band, kBands> bands_{};
    // Gains g per band and the master factor are rewritten by the tuning thread while a block
    // runs (SetGains takes no lock), so they are atomics; Process takes them once per block.
    std::array<std::atomic<double>, kBands> gains_{};
    std::atomic<double> master_{1.0};
    double rate_ = 44100.0;
    std::array<double, kBands> centres_{};
    float xHist_[2][4] = {};
    float yHist_[2][kBands][4] = {};
    const DspSettings* settings_ = nullptr;
    DspRandom ownRandom_;
    DspRandom* rnd_;
};
