/*
 * Mixes noise and two sine tones into blocks of samples, and holds the formulas that turn slider
 * positions into gains and frequencies. For each block CSignalGenerator::Generate passes the
 * current settings to the sources, lets them add into a shared work buffer, then scales the sum
 * and quantises it. Filter state and tone phases carry over from block to block until Reset.
 */
#include "dsp/signal_gen.h"

#include <cmath>
#include <cstring>

std::atomic<int32_t> g_bSignalGenModified{0};

int SignalGenLevelDb(int pos) {
    return pos - 117;
}

float SignalGenLevelFactor(int pos) {
    return float(std::pow(10.0, (double(SignalGenLevelDb(pos)) - 3.14) / 20.0));
}

int SignalGenFreqFromPos(int pos) {
    if (pos < 1 || pos > 100) pos = 1;
    // The cube gives low frequencies more of the slider, and v is then cut to a multiple of step:
    // 37 gives 1013 + 10 = 1023, step 100, so 1000 Hz.
    const int v = pos * pos * pos / 50 + 10;
    const int step = v < 100 ? 5 : v < 1000 ? 25 : v < 10000 ? 100 : 500;
    return v - v % step;
}

int SignalGenPosFromFreq(int hz) {
    // The added 50 makes up for the cutting down in SignalGenFreqFromPos: 1000 Hz gives the cube
    // root of 52500, about 37.4, so position 37; without it the result would be 36.
    return int(std::pow(double(hz + 50) * 50.0, 0.3333333333333333));
}

int SignalGenRateFromIndex(int index) {
    static constexpr int kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
    return index >= 0 && index < 7 ? kRates[index] : 0;
}

void CNoiseGenerator::Reset(uint32_t seed) {
    b0 = b1 = b2 = b3 = b4 = b5 = b6 = 0.0f;
    // A leftover spare would come out ahead of the newly seeded sequence.
    m_spareAvailable = false;
    m_spare = 0.0f;
    m_random.Seed(seed);
}

float CNoiseGenerator::NextWhite() {
    if (m_spareAvailable) {
        m_spareAvailable = false;
        return m_spare;
    }
    float u, v, s;
    // Points outside the unit circle are drawn again, as are those so near its centre that the
    // logarithm and division below would blow up. 0.6 and 0.3 give s = 0.45 and f of about 1.88,
    // so 1.13 is returned and 0.57 kept for the next call.
    do {
        u = float(m_random.Next()) / 32767.0f * 2.0f - 1.0f;
        v = float(m_random.Next()) / 32767.0f * 2.0f - 1.0f;
        s = u * u + v * v;
    } while (s >= 1.0f || s <= 1e-20f);
    const float f = float(std::sqrt(-2.0 * std::log(double(s)) / double(s)));
    m_spare = v * f;
    m_spareAvailable = true;
    return u * f;
}

void CNoiseGenerator::Generate(float* buffer, int count) {
    if (m_type != 1) {
        for (int i = 0; i < count; ++i) buffer[i] += NextWhite() * m_gain;
        return;
    }
    for (int i = 0; i < count; ++i) {
        const float w = NextWhite();
        b0 = 0.99886f * b0 + 0.0555179f * w;
        b1 = 0.99332f * b1 + 0.0750759f * w;
        b2 = 0.96900f * b2 + 0.1538520f * w;
        b3 = 0.86650f * b3 + 0.3104856f * w;
        b4 = 0.55000f * b4 + 0.5329522f * w;
        b5 = -0.7616f * b5 - 0.0168980f * w;
        const float pink = b0 + b1 + b2 + b3 + b4 + b5 + b6 + 0.5362f * w;
        // Set after the sum, so b6 brings in the previous sample's white value.
        b6 = 0.115926f * w;
        buffer[i] += pink * m_gain * 0.4f;
    }
}

void CToneGenerator::Generate(float* buffer, int count) {
    // This also turns away a rate of 0 and keeps the step below the rate, so one subtraction wraps
    // the phase: at 44100 and 1000 Hz, 44000 steps to 45000 and wraps to 900.
    if (!(m_rate > 2 * m_freq) || m_freq <= 0) return;
    // The rate may have dropped since the last block, leaving the phase past the end of the new
    // table.
    if (m_phase >= m_rate) m_phase = 0;
    // The phase is an integer below the rate, so one period of the sine, made once per rate,
    // holds every value the tone can take (and the tone never drifts).
    if (m_tableRate != m_rate) {
        const float w = float(2.0 * M_PI / double(m_rate));
        m_table.resize(size_t(m_rate));
        for (int p = 0; p < m_rate; ++p) m_table[size_t(p)] = float(std::sin(double(p) * double(w)));
        m_tableRate = m_rate;
    }
    const float* table = m_table.data();
    for (int i = 0; i < count; ++i) {
        buffer[i] += table[m_phase] * m_gain;
        m_phase += m_freq;
        if (m_phase >= m_rate) m_phase -= m_rate;
    }
}

float SignalGenQuantise(float value, int index) {
    static constexpr struct {
        float scale;
        int32_t lo, hi;
        float divisor;
    } kDepths[] = {{127.0f, -128, 127, 128.0f},
                   {32767.0f, -32768, 32767, 32768.0f},
                   {131071.0f, -131072, 131071, 131072.0f},
                   {524287.0f, -524288, 524287, 524288.0f},
                   {8388607.0f, -8388608, 8388607, 8388608.0f}};
    if (index < 0 || index > 4) return value;
    const auto& d = kDepths[index];
    const float q = value * d.scale;
    if (!(std::fabs(q) >= 0.5f)) return 0.0f;  // NaN too
    // Beyond the clamp range anyway: no conversion that could overflow.
    if (q >= float(d.hi)) return float(d.hi) / d.divisor;
    if (q <= float(d.lo)) return float(d.lo) / d.divisor;
    int32_t k = int32_t(q);
    // The conversion cuts toward zero, so negative values go one step further down: at index 1,
    // 0.5 becomes 16383 and -0.5 becomes -16384.
    if (q < 0) --k;
    if (k < d.lo) k = d.lo;
    return float(k) / d.divisor;
}

void CSignalGenerator::Reset(uint32_t seed) {
    m_bits = m_settings.SGBits;
    m_noise.Reset(seed);
    m_tone1.Reset();
    m_tone2.Reset();
}

int CSignalGenerator::Generate(float* out, int n, int rate) {
    if (n <= 0) return 0;
    const SignalGenSettings& s = m_settings;
    m_noise.SetGain(SignalGenLevelFactor(s.SGNoiseDB));
    m_noise.SetType(s.SGNoiseType);
    m_tone1.Set(SignalGenFreqFromPos(s.SGTone1Fr), rate, SignalGenLevelFactor(s.SGTone1DB));
    m_tone2.Set(SignalGenFreqFromPos(s.SGTone2Fr), rate, SignalGenLevelFactor(s.SGTone2DB));
    // Grows only: no allocation per block once the largest block was seen.
    if (m_work.size() < size_t(n)) m_work.resize(size_t(n));
    float* work = m_work.data();
    // The sources add to what they find, so the buffer must start at zero.
    std::memset(work, 0, sizeof(float) * size_t(n));
    int on = 0;
    if (s.SGNoise) {
        m_noise.Generate(work, n);
        ++on;
    }
    if (s.SGTone1) {
        m_tone1.Generate(work, n);
        ++on;
    }
    if (s.SGTone2) {
        m_tone2.Generate(work, n);
        ++on;
    }
    m_bits = s.SGBits;
    if (on == 0) {
        std::memset(out, 0, sizeof(float) * size_t(n));
        return n;
    }
    const float g = SignalGenLevelFactor(s.SGMainGainDB);
    if (m_bits < 0 || m_bits > 4) {
        for (int i = 0; i < n; ++i) out[i] = g * work[i];
    } else {
        for (int i = 0; i < n; ++i) out[i] = SignalGenQuantise(g * work[i], m_bits);
    }
    return n;
}
