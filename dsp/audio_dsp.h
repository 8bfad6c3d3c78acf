#pragma once
// The audio processing chain of the player. Per block the worker converts PCM to float, runs
// Process and converts back through the dither stage. Every stage is an IDspStage
// (dsp/dsp_stage.h); the chain walks a fixed table of them. Stages read their switches and
// parameters from DspSettings on every block, so a panel change takes effect on the next block
// without a reset.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "dsp/audio_compress.h"
#include "dsp/audio_dither.h"
#include "dsp/audio_filtr50.h"
#include "dsp/audio_filtr_dc.h"
#include "dsp/audio_filtr_pe.h"
#include "dsp/audio_gain.h"
#include "dsp/audio_graphic_eq.h"
#include "dsp/audio_limiter.h"
#include "dsp/dsp_random.h"
#include "dsp/dsp_settings.h"
#include "dsp/dsp_stage.h"

// The part of the caller's wave format the chain reads (and SetSampleRate writes).
struct DspFormat {
    uint16_t nChannels = 0;
    uint32_t nSamplesPerSec = 0;
};

// Upward notifications (implemented by the application).
class IDspEvents {
public:
    virtual ~IDspEvents() = default;
    // The equaliser was set up for a rate: usable band count and whether the rate is a multiple
    // of 1000 Hz. Called from Reset.
    virtual void ForwardDspLevel(int bandCount, bool rateIsMultipleOf1000) = 0;
    // A stage failed for good (its buffers could not be allocated): a stop box with the text.
    // Called from the thread that reset the chain.
    virtual void ShowDspError(const char* /*text*/) {}
};

// The voice-activity detector's shape (CAudioVAD; tests put their own in the slot).
class IDspVoiceDetector {
public:
    virtual ~IDspVoiceDetector() = default;
    virtual void Reset(int rate) = 0;
    virtual void Clear() = 0;
    virtual bool Process(const float* samples, int count) = 0;  // speech present
    virtual void Close() = 0;
};

class CAudioDSP {
public:
    static constexpr int kMaxChannels = 2;

    explicit CAudioDSP(DspSettings& settings);
    virtual ~CAudioDSP();
    CAudioDSP(const CAudioDSP&) = delete;
    CAudioDSP& operator=(const CAudioDSP&) = delete;

    // Creates every stage, the time-scale stage and the detector included (freeing old ones);
    // false, with all freed, when one fails.
    bool CreateModules();

    // The caller owns the format; the engine calls SetFormat then Reset when a recording starts.
    void SetFormat(DspFormat* format);
    void Reset();
    void SetSampleRate(int rate);
    // Limited to 0.5..2.0 (NaN gives 0.5). No lock.
    void SetSpeed(float speed);
    float GetSpeed() const { return speed_.load(std::memory_order_relaxed); }
    // Re-reads the equaliser levels (entries 0..10). No lock.
    void RefreshEQ();
    // 1 when the limiter acted in the last block it ran, else 0.
    int GetLimiterLevel() const;
    // Volume hooks: accepted; the chain does not act on them. The mixer volume in percent is
    // kept for whoever asks.
    void SetVolume(int percent) { volumePercent_.store(percent, std::memory_order_relaxed); }
    int GetVolume() const { return volumePercent_.load(std::memory_order_relaxed); }
    void SetCpuLoad(int /*percent*/) {}

    void ResetVAD();
    // Speech present; true when no detector is installed.
    bool ProcessVAD(const float* samples, int count);
    void CloseVAD();

    // 16-bit signed: value * 2^-15; 8-bit unsigned: (byte - 128) / 128.
    void PcmToFloat(const void* pcm, float* out, int frames, int channels, bool is16bit);
    // Runs the enabled stages; the result always ends in work, buffer is scratch afterwards.
    // Zero frames or no format: returns at once and leaves work as it was. Returns the frames
    // in work (both buffers hold frames frames, the most a stage may write).
    int Process(float* buffer, float* work, int frames, int channels, bool noTimeScale);
    // Takes the dither mode from the settings, then converts to 16-bit signed or 8-bit unsigned.
    void FloatToPcm(const float* in, void* pcm, int frames, int channels, bool is16bit);

    // Replace the time-scale stage or the detector (tests); empty slots are skipped. A
    // time-scale stage decides with DspTimeScaleWanted whether a block is its to run.
    void SetTimeScaleStage(std::unique_ptr<IDspStage> stage);
    void SetVoiceDetector(std::unique_ptr<IDspVoiceDetector> detector);
    void SetEvents(IDspEvents* events) { events_ = events; }
    // Source of the seed taken by Reset (seconds); tests fix it for repeatable dither.
    void SetSeedClock(std::function<int64_t()> secondsNow);

    int GetDitherMode() const { return ditherMode_; }
    DspSettings& Settings() { return settings_; }
    CAudioFiltrDC* FiltrDC() { return filtrDC_.get(); }
    CAudioGain* Gain() { return gain_.get(); }
    CAudioFiltrPE* FiltrPE() { return filtrPE_.get(); }
    CAudioFiltr50* Filtr50() { return filtr50_.get(); }
    CAudioGraphicEQ* GraphicEQ() { return eq_.get(); }
    CAudioCompressProc* Compressor() { return compressor_.get(); }
    CAudioLimiter* Limiter() { return limiter_.get(); }

private:
    static constexpr int kChainLength = 8;
    // The stages in the chain's fixed order; empty entries are skipped.
    std::array<IDspStage*, kChainLength> Chain() const;

    void ResetLocked();
    // The time-scale stage and the detector are reset when first needed after a chain reset:
    // most plays use neither, and their transforms and buffers are the costliest to set up.
    void ResetTimeScaleIfDue(const DspBlock& block);
    void ResetVadIfDue();
    void ReportError(const char* text);
    void ResetDither();
    void FreeModules();
    bool Bypassed() const { return settings_.AudioByPass.load(std::memory_order_relaxed) != 0; }

    DspSettings& settings_;
    int ditherMode_ = 4;
    DspFormat* format_ = nullptr;
    std::atomic<float> speed_{1.0f};
    std::atomic<int> volumePercent_{0};

    std::unique_ptr<CAudioFiltr50> filtr50_;
    std::unique_ptr<CAudioFiltrPE> filtrPE_;
    std::unique_ptr<CAudioFiltrDC> filtrDC_;
    std::unique_ptr<IDspStage> timeScale_;
    std::unique_ptr<CAudioLimiter> limiter_;
    std::unique_ptr<CAudioGraphicEQ> eq_;
    std::unique_ptr<CAudioCompressProc> compressor_;
    std::unique_ptr<CAudioGain> gain_;
    std::unique_ptr<IDspVoiceDetector> vad_;

    CAudioDither dither_;
    std::vector<float> ditherOut_;  // grows to the largest block, so the audio path rarely allocates
    DspRandom random_;
    std::function<int64_t()> seedClock_;
    IDspEvents* events_ = nullptr;
    bool timeScaleDue_ = false;
    bool vadDue_ = false;
    int resetRate_ = 0;
    int resetChannels_ = 0;
    std::mutex lock_;
};
