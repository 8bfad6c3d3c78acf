#pragma once
// The signal generator: white or pink noise and two sine tones, each with its own level, a total
// level, a sample rate and a quantisation depth. The settings block is written by the Signal
// Generation dialog on the GUI thread and read by the generator source once per block on the
// playback side, so every number is an atomic. Qt-free.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "dsp/dsp_random.h"

struct SignalGenSettings {
    std::atomic<int32_t> SGNoise{0};
    std::atomic<int32_t> SGTone1{0};
    std::atomic<int32_t> SGTone2{0};
    std::atomic<int32_t> SGDTMF{0};      // stored only
    std::atomic<int32_t> SGCallerID{0};  // stored only
    std::atomic<int32_t> SGSampleRate{5};
    std::atomic<int32_t> SGBits{1};
    std::atomic<int32_t> SGMainGainDB{120};
    std::atomic<int32_t> SGNoiseType{0};
    std::atomic<int32_t> SGNoiseDB{120};
    std::atomic<int32_t> SGTone1Fr{37};
    std::atomic<int32_t> SGTone1DB{120};
    std::atomic<int32_t> SGTone2Fr{63};
    std::atomic<int32_t> SGTone2DB{120};
    // Stored only; the GUI thread alone touches the strings.
    std::string SGDTMFStr = "55501239876";
    std::atomic<int32_t> SGDTMFDB{0};
    std::string SGCallerStr = "55501239876";
    std::atomic<int32_t> SGCallerIDDB{0};
};

// Set by every change made in the dialog; cleared by loading, saving and opening the dialog.
extern std::atomic<int32_t> g_bSignalGenModified;

// Value laws of the dialog's sliders.
int SignalGenLevelDb(int pos);       // pos - 117
float SignalGenLevelFactor(int pos);  // 10 ^ ((dB - 3.14) / 20)
int SignalGenFreqFromPos(int pos);   // 1..100 -> 10..20000 Hz in round steps
int SignalGenPosFromFreq(int hz);
int SignalGenRateFromIndex(int index);  // 0 outside 0..6

class CNoiseGenerator {
public:
    void Reset(uint32_t seed);
    void SetGain(float gain) { m_gain = gain; }
    void SetType(int type) { m_type = type; }
    // Adds count samples.
    void Generate(float* buffer, int count);
    // One white value of the polar Box-Muller method (tests).
    float NextWhite();

private:
    int m_type = 0;  // 1 pink, any other white
    float m_gain = 1.0f;
    bool m_spareAvailable = false;
    float m_spare = 0.0f;
    float b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    DspRandom m_random;
};

class CToneGenerator {
public:
    void Reset() { m_phase = 0; }
    void Set(int frequency, int rate, float gain) {
        m_freq = frequency;
        m_rate = rate;
        m_gain = gain;
    }
    // Adds count samples; a tone at or above half the rate adds nothing.
    void Generate(float* buffer, int count);

private:
    int m_phase = 0;  // 0 <= phase < rate; the angle is 2 pi phase / rate
    int m_freq = 1;
    int m_rate = 1;
    float m_gain = 1.0f;
    std::vector<float> m_table;  // sin(2 pi p / rate) for p in 0..rate-1
    int m_tableRate = 0;
};

// Mixes the sources the settings switch on into float samples, block by block.
class CSignalGenerator {
public:
    explicit CSignalGenerator(const SignalGenSettings& settings) : m_settings(settings) {}

    // At open: copies the quantisation, resets the noise (with seed) and both tones.
    void Reset(uint32_t seed);
    // The rate of the settings, as the next block will use it.
    int CurrentRate() const { return SignalGenRateFromIndex(m_settings.SGSampleRate); }
    // n samples at rate into out; returns n, or 0 for n == 0.
    int Generate(float* out, int n, int rate);

private:
    const SignalGenSettings& m_settings;
    CNoiseGenerator m_noise;
    CToneGenerator m_tone1, m_tone2;
    std::vector<float> m_work;
    int m_bits = 1;
};

// The quantisation of one sample (index 0..4 integer depths, anything else float).
float SignalGenQuantise(float value, int index);
