#pragma once
// Time-scale stage: the engine plays faster or slower by changing the output rate, which moves the
// pitch with it; this stage moves the pitch back by the chain's speed factor (1 / tempo), so the
// length of the block is kept. A phase vocoder on Hann-windowed frames of N = 2^order points,
// `overlap` frames staggered by N / overlap samples, summed back with weight 4 / overlap.
// The frames are processed in stream order, one every N / overlap samples; the output lags the
// input by N - 1 samples.
// Each spectral peak's true frequency comes from its phase advance between frames; the peak moves
// with the bins around it to pitch times that frequency, keeping its shape and the phase relations
// of its bins, and turns on by the phase the new frequency needs from frame to frame.

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "dsp/dsp_stage.h"
#include "platform/sigkit.h"

class CAudioTimePitchF : public IDspStage {
public:
    static constexpr int kMaxOrder = 13;
    static constexpr int kMaxSize = 1 << kMaxOrder;
    static constexpr int kMaxBins = kMaxSize / 2 + 1;
    static constexpr int kMaxOverlap = 32;
    // Spectra are split: real parts, then imaginary parts from this offset on. Per-bin arrays
    // have this many floats too: room past the Nyquist bin for groups of four and eight, and for
    // the eight-bin stores of a region's turn.
    static constexpr int kPlane = (kMaxBins + 7) / 8 * 8 + 8;

    // The settings give the order and overlap at every reset and block; null means the defaults.
    explicit CAudioTimePitchF(const DspSettings* settings = nullptr);
    virtual ~CAudioTimePitchF();
    CAudioTimePitchF(const CAudioTimePitchF&) = delete;
    CAudioTimePitchF& operator=(const CAudioTimePitchF&) = delete;

    // Keeps to the four-lane passes and transforms where the processor could run eight (tests of
    // the path that processors without AVX2 take); from the next reset on.
    void SetFourLanes(bool fourLanes) { fourLanes_ = fourLanes; }

    // Transforms every frame, also those too quiet to have a peak, which are otherwise spared
    // until a next frame needs them (tests of that shortcut, which must not change the output).
    void SetSkipQuietFrames(bool skip) { skipQuiet_ = skip; }

    // The peaks of one frame's power (Size() / 2 + 1 bins, strongest its largest value) and the
    // last bin of each one's region, as the frames find them (tests of that search). Nothing
    // before a reset.
    void FindRegionsOf(const float* power, float strongest, std::vector<int>& peaks, std::vector<int>& lasts);

    // Called once with "Out of memory" when the buffers cannot be had.
    void SetErrorReport(std::function<void(const char*)> report) { report_ = std::move(report); }

    // rate <= 0 keeps the rate of the last reset. An order outside 1..13 becomes 8, an overlap
    // outside 1..32 becomes 4.
    void Reset(int rate, int order, int overlap);
    // Runs count mono samples; rebuilds first when order or overlap differ from the last ones
    // asked for. Writes nothing when not ready (returns false).
    bool Process(float pitch, int count, int order, int overlap, const float* in, float* out);
    void Free();

    // As a chain stage: mono, not live, speed other than 1, "TimePitch" on.
    void Reset(int rate, int channels) override;
    DspStageResult Process(const DspBlock& block) override;

    bool IsReady() const { return ready_; }
    int Size() const { return n_; }
    int Overlap() const { return overlap_; }
    double Rate() const { return rate_; }
    // The stream position (0..N-1) at which frame i is processed: N * i / overlap.
    int Position(int i) const { return start_[static_cast<size_t>(i)]; }

private:
    bool Allocate();
    void MakeWindow();
    void ClearState();
    void ZeroSpectrum(float* spectrum);
    void ZeroSynthesis();
    void ProcessSamples(const float* in, float* out, int count);
    void ProcessFrame(int at);
    // The spectrum and its power are made; strongest is the largest power. False when the frame
    // has no peak: its synthesis is silent.
    bool Vocode(float strongest);
    void FindPeaks(float strongest);
    void FindRegions();
    void TurnPeaks();
    void MovePeaks();

    const DspSettings* settings_;
    std::function<void(const char*)> report_;
    double rate_ = 8000.0;
    // Every frame holds the last N input samples when it is processed, so one run of the input
    // stands for all of them, and one run of sums holds their overlap-added results; both run
    // kRun frame lengths before they start again (see ProcessSamples).
    // Storage for the largest size, left untouched until used: a reset clears only what N uses,
    // so the pages of the larger sizes are never faulted in.
    // Aligned to cache lines: the transforms and the per-bin passes move eight floats at a time,
    // and a load or store across two lines costs two.
    template <class T>
    struct Buffer {
        struct Free {
            void operator()(T* q) const { std::free(q); }
        };
        std::unique_ptr<T[], Free> p;
        void Allocate(size_t count) {
            p.reset(static_cast<T*>(std::aligned_alloc(64, (count * sizeof(T) + 63) / 64 * 64)));
            if (!p) throw std::bad_alloc();
        }
        T* data() { return p.get(); }
        const T* data() const { return p.get(); }
        T& operator[](size_t i) { return p[i]; }
        const T& operator[](size_t i) const { return p[i]; }
    };

    // Frame lengths to a run: its last N move down once per kRun N samples, and both runs stay
    // small enough for the first-level cache at the usual sizes.
    static constexpr int kRun = 4;
    Buffer<float> history_, pending_;  // (kRun + 1) N floats each
    // The Hann window with the transforms' 1/sqrt(N) folded in; the synthesis one also carries the
    // frames' weight 4 / overlap.
    Buffer<float> window_, synWindow_;
    std::unique_ptr<sigkit::RealFft> fft_;
    Buffer<float> spectrum_;  // two planes of kPlane floats
    Buffer<float> power_;             // |X[k]|^2 of the current frame
    Buffer<float> prevSpectrum_;  // the same frame's spectrum one hop earlier
    // A frame without peaks whose transform waits until a next frame needs it (see ProcessFrame):
    // where its samples are in history_, which keeps them until the next frame is done.
    int deferredAt_ = 0;
    bool deferred_ = false;
    Buffer<float> synSpectrum_;
    Buffer<float> synPower_;
    Buffer<float> turn_, nextTurn_;  // per input bin: the turn of the peak that owned it
    Buffer<float> expectCos_, expectSin_;  // per bin: its expected advance over one hop
    // Per peak, in rising order: its bin, the last bin that goes with it, and its rotation.
    Buffer<int> peaks_, peakLast_, peakShift_;
    Buffer<uint64_t> peakBits_, valleyBits_;  // 64 bins to a word
    Buffer<float> peakRe_, peakIm_, peakTurn_, peakCos_, peakSin_;
    int peakCount_ = 0;
    float quietest_ = 0.0f;  // the least power a peak must have
    float quietBound_ = 0.0f;  // the windowed sum of magnitudes below which a frame has no peak
    float lastStrongest_ = 0.0f;  // the largest power of the last frame transformed, 0 after quiet ones
    float pitch_ = 1.0f;
    int n_ = 256;
    int bins_ = 129;
    int phase_ = 0;  // samples since the reset, modulo kRun N
    int quiet_ = 0;  // the zero samples at the end of the input (up to N): N is a silent frame
    int start_[kMaxOverlap] = {};  // N * i / overlap
    int due_ = 0;                  // the frame processed next
    int order_ = 8;
    int overlap_ = 8;
    // The values last asked for: an out-of-range setting is replaced once, not rebuilt per block.
    int askedOrder_ = 8;
    int askedOverlap_ = 8;
#if SIGKIT_EIGHT_LANES
    bool eightLanes_ = false;  // the processor has AVX2: some passes run eight bins at a time
#endif
    bool fourLanes_ = false;     // asked for
    bool skipQuiet_ = true;
    bool fftFourLanes_ = false;  // the transform was made so
    bool ready_ = false;
    bool allocated_ = false;
};
