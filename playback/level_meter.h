// The level display's history: one entry per 1/32 s of played audio, (average code << 8) | peak
// code, with a held peak that halves every half second and a 100 ms averaging window.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "dsp/audio_filtr_dc.h"
#include "platform/riff.h"

class CLevelMeter {
public:
    static constexpr int kRingEntries = 312;

    // InitLevelMeter: enables the ring for the format and resets it.
    void Init(const WaveFormat& format, bool rms);
    // ResetLevelMeter.
    void Reset(bool rms);
    // MeasureLevel: the values of a block read at readMs (ms of play time).
    void Measure(const uint8_t* block, int64_t length, int64_t readMs, bool isFloat, bool rms,
                 bool dcRemove);
    // The entry for a play position; 0 without a ring.
    uint16_t EntryAt(int64_t positionMs);
    // Entries written so far are readable for tests.
    std::vector<uint16_t> Ring();

private:
    void resetLocked(bool rms);
    void push(uint16_t entry);

    std::mutex lock_;  // the meter is read from the user-interface thread
    WaveFormat format_;
    bool haveFormat_ = false;
    std::vector<uint16_t> ring_;
    bool enabled_ = false;
    double heldPeak_ = 0;
    int writeIndex_ = 0;
    int counter_ = 0;
    int samplesPerEntry_ = 0;
    int64_t refTime_ = 0;
    int refIndex_ = 0;
    int64_t windowSum_ = 0;
    std::vector<int32_t> avgRing_;
    int windowIndex_ = 0;
    bool rmsCopy_ = false;
    CDCBlock dc_;
};
