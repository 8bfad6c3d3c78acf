/*
 * Keeps unread audio as a read position and a byte count, from which the write position is
 * derived, so both must change together under the lock. The position stays below the ring size and
 * the count never exceeds it. Reads that run dry step back over bytes already played, which
 * therefore have to stay in the ring after being taken.
 */
#include "unitlink/rt_audio_ring.h"

#include <algorithm>
#include <cstring>
#include <new>

bool CRTAudioRing::Allocate() {
    std::lock_guard guard(lock_);
    if (ring_) return true;
    ring_.reset(new (std::nothrow) uint8_t[kSize]());
    return ring_ != nullptr;
}

bool CRTAudioRing::IsAllocated() const {
    std::lock_guard guard(lock_);
    return ring_ != nullptr;
}

void CRTAudioRing::SetMelp(bool melp) {
    std::lock_guard guard(lock_);
    melp_ = melp;
}

void CRTAudioRing::Write(const uint8_t* data, int64_t length) {
    if (!data || length <= 0) return;
    length = std::min(length, kSize);
    std::lock_guard guard(lock_);
    if (!ring_) return;
    int64_t pos = (readPos_ + count_) % kSize;
    const int64_t first = std::min(length, kSize - pos);
    std::memcpy(ring_.get() + pos, data, static_cast<size_t>(first));
    if (first < length) std::memcpy(ring_.get(), data + first, static_cast<size_t>(length - first));
    // With 10000 bytes unread and 1280 arriving, the count stays and the read position moves on by
    // 1280, so the unread range still ends where this write ended.
    if (count_ + length > kSize)
        readPos_ = (readPos_ + length) % kSize;
    else
        count_ += length;
}

// The caller holds the lock and passes a range that does not wrap.
void CRTAudioRing::ScaleLocked(int64_t pos, int64_t length, double gain) {
    // Samples sit at even offsets of the ring; a byte of a sample cut by the range edge stays.
    for (int64_t i = pos + (pos & 1); i + 1 < pos + length; i += 2) {
        int16_t s;
        std::memcpy(&s, ring_.get() + i, 2);
        s = static_cast<int16_t>(static_cast<double>(s) * gain);  // truncated toward zero
        std::memcpy(ring_.get() + i, &s, 2);
    }
}

int64_t CRTAudioRing::TakeLocked(uint8_t* dest, int64_t length, double gain) {
    const int64_t n = std::min(count_, length);
    // Reading 1280 bytes from position 9600 takes 640 up to the end, then 640 from the start.
    const int64_t first = std::min(n, kSize - readPos_);
    if (gain != 1.0) ScaleLocked(readPos_, first, gain);
    std::memcpy(dest, ring_.get() + readPos_, static_cast<size_t>(first));
    readPos_ = (readPos_ + first) % kSize;
    count_ -= first;
    const int64_t rest = n - first;
    if (rest > 0) {  // the read position has wrapped to the start
        if (gain != 1.0) ScaleLocked(0, rest, gain);
        std::memcpy(dest + first, ring_.get(), static_cast<size_t>(rest));
        readPos_ = rest;
        count_ -= rest;
    }
    return n;
}

int64_t CRTAudioRing::ReadAudio(int64_t /*source*/, uint8_t* dest, int64_t length, double gain) {
    if (!dest || length <= 0) return 0;
    // Every read takes the lock, whatever gain the caller passes; the repeats below run inside it.
    std::lock_guard guard(lock_);
    if (!ring_) {
        std::memset(dest, 0, static_cast<size_t>(length));
        return length;
    }
    int64_t done = 0;
    for (;;) {
        done += TakeLocked(dest + done, length - done, gain);
        if (done >= length) break;
        std::memset(dest + done, 0, static_cast<size_t>(length - done));
        // Underrun: make the last block unread again and repeat it, quieter each time.
        const int64_t rewind = melp_ ? kMelpRewind : kPcmRewind;
        // From a gain of 1.0, the first repeat of a block plays at 0.8 and the second at about
        // 0.512, since 0.64 is applied to samples already scaled.
        count_ = std::min(count_ + rewind, kSize);
        // The remainder of a negative number is negative, hence the added ring size: 100 less 1280
        // becomes 9060.
        readPos_ = ((readPos_ - rewind) % kSize + kSize) % kSize;
        gain *= kRepeatGain;
    }
    return length;
}

void CRTAudioRing::ResetBuffer() {
    std::lock_guard guard(lock_);
    // Clearing the count alone would let the next underrun rewind into the old audio and play it.
    if (ring_) std::memset(ring_.get(), 0, kSize);
    readPos_ = 0;
    count_ = 0;
}

int64_t CRTAudioRing::Count() const {
    std::lock_guard guard(lock_);
    return count_;
}

int64_t CRTAudioRing::ReadPosition() const {
    std::lock_guard guard(lock_);
    return readPos_;
}
