/*
 * Turns played blocks into a ring of level entries that a play position later looks up. Measure
 * takes the magnitude of each value, feeds a decaying held peak and a sliding sum over avgRing_,
 * and pushes an entry whenever samplesPerEntry_ values have passed. A block's first entry ties
 * readMs to a ring index, and EntryAt counts from that anchor. The public methods take lock_,
 * while resetLocked and push rely on their caller holding it.
 */
#include "playback/level_meter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// One code step per decibel, with 127 at full scale. Half scale gives -6.02 + 127.14 = 121.12,
// rounded up to 122. Zero returns early because its logarithm is minus infinity.
int LevelCode(double ratio) {
    if (ratio <= 0) return 0;
    ratio = std::min(ratio, 1.0);
    const double code = std::ceil(20.0 * std::log10(ratio) + 127.0 + 0.14);
    return int(std::clamp(code, 0.0, 127.0));
}

}  // namespace

void CLevelMeter::Init(const WaveFormat& format, bool rms) {
    std::lock_guard lock(lock_);
    enabled_ = true;
    format_ = format;
    haveFormat_ = true;
    // The shift divides by 32: at 8000 Hz an entry covers 250 values.
    samplesPerEntry_ = int(format.nSamplesPerSec >> 5);
    if (ring_.size() < size_t(kRingEntries)) ring_.assign(kRingEntries, 0);
    const size_t window = format.nSamplesPerSec / 10;
    if (window < 1)
        avgRing_.clear();
    else if (avgRing_.size() < window)
        avgRing_.assign(window, 0);
    dc_.SetSampleRate(int(format.nSamplesPerSec));
    resetLocked(rms);
}

void CLevelMeter::Reset(bool rms) {
    std::lock_guard lock(lock_);
    resetLocked(rms);
}

void CLevelMeter::resetLocked(bool rms) {
    heldPeak_ = 0;
    writeIndex_ = 0;
    counter_ = 0;
    refTime_ = 0;
    refIndex_ = 0;
    std::fill(ring_.begin(), ring_.end(), 0);
    std::fill(avgRing_.begin(), avgRing_.end(), 0);
    windowSum_ = 0;
    windowIndex_ = 0;
    rmsCopy_ = rms;
}

void CLevelMeter::push(uint16_t entry) {
    if (!enabled_) {
        ring_[0] = entry;
        return;
    }
    ring_[size_t(writeIndex_)] = entry;
    if (++writeIndex_ >= int(ring_.size())) writeIndex_ = 0;
}

void CLevelMeter::Measure(const uint8_t* block, int64_t length, int64_t readMs, bool isFloat,
                          bool rms, bool dcRemove) {
    std::lock_guard lock(lock_);
    // windowSum_ holds squares in RMS mode and plain magnitudes otherwise, so a change of mode
    // must start from zero or the values subtracted later would not match those added.
    if (rmsCopy_ != rms) resetLocked(rms);
    if (ring_.empty() || !haveFormat_ || !block) return;
    const int channels = format_.nChannels ? format_.nChannels : 1;
    const double rate = format_.nSamplesPerSec;
    if (rate <= 0) return;
    // At 8000 Hz mono this is 0.5^(1/4000), so 4000 quieter values halve the held peak.
    const double decay = std::pow(0.5, 1.0 / (rate * channels * 0.5));
    const int bits = format_.wBitsPerSample;
    const int bytesPerValue = isFloat ? 4 : (bits == 8 ? 1 : 2);
    const int64_t values = length / (channels * bytesPerValue);
    const double peakScale = isFloat ? 8388606.0 : (bits == 8 ? 128.0 : 32768.0);
    const double avgScale = isFloat ? 8388608.0 : (bits == 8 ? 128.0 : 32768.0);
    const int entries = int(avgRing_.size());
    bool first = true;
    for (int64_t i = 0; i < values; ++i) {
        double mag;
        if (isFloat) {
            float f;
            std::memcpy(&f, block + 4 * i, 4);
            if (dcRemove) f = dc_.ProcessFloat(f);
            mag = double(f) * 8388607.0;
        } else if (bytesPerValue == 2) {
            int16_t s;
            std::memcpy(&s, block + 2 * i, 2);
            mag = dcRemove ? dc_.Process16(s) : s;
        } else {
            // 8-bit WAVE samples are unsigned with silence at 128.
            const int s = int(block[i]) - 128;
            mag = dcRemove ? dc_.Process8(s) : s;
        }
        mag = std::fabs(mag);
        if (mag >= heldPeak_) {
            heldPeak_ = mag;
        } else {
            heldPeak_ *= decay;
            if (heldPeak_ < 0.1) heldPeak_ = 0;
        }
        if (entries > 0) {
            const int64_t m = int64_t(mag);
            // The value leaving the window is subtracted as the new one enters, so the window is
            // never summed again. Whole numbers keep the sum free of rounding drift.
            const int64_t old = avgRing_[size_t(windowIndex_)];
            avgRing_[size_t(windowIndex_)] = int32_t(m);
            windowSum_ += rms ? m * m - old * old : m - old;
            if (++windowIndex_ >= entries) windowIndex_ = 0;
        }
        if (++counter_ >= samplesPerEntry_) {
            counter_ = 0;
            double avg = 0;
            if (entries > 0) {
                avg = rms ? (entries > 1 ? std::sqrt(double(std::max<int64_t>(windowSum_, 0))) /
                                               std::sqrt(double(entries - 1))
                                         : 0)
                          : double(windowSum_) / entries;
            }
            // A block that completes no entry leaves the earlier anchor in use.
            if (first) {
                refTime_ = readMs;
                refIndex_ = writeIndex_;
                first = false;
            }
            push(uint16_t(LevelCode(avg / avgScale) << 8 | LevelCode(heldPeak_ / peakScale)));
        }
    }
    heldPeak_ = std::floor(heldPeak_);
}

uint16_t CLevelMeter::EntryAt(int64_t positionMs) {
    std::lock_guard lock(lock_);
    const int size = int(ring_.size());
    if (size == 0) return 0;
    if (!enabled_ || size == 1) return ring_[0];
    // Adding 15 rounds to about the nearest 32 ms step. With refTime_ 1000 and refIndex_ 5,
    // position 1017 becomes 1032 and reads index 6, while position 900 becomes 915 and reads index
    // 3.
    const int64_t t = positionMs + 15;
    int64_t index =
        t >= refTime_ ? refIndex_ + (t - refTime_) / 32 : refIndex_ - (refTime_ - t) / 32;
    // The remainder keeps its sign: -3 in a ring of 312 stays -3 and needs the size added to reach
    // 309.
    index %= size;
    if (index < 0) index += size;
    return ring_[size_t(index)];
}

std::vector<uint16_t> CLevelMeter::Ring() {
    std::lock_guard lock(lock_);
    return ring_;
}
