#pragma once

// The ring of decoded live audio (16-bit PCM) between a unit's audio thread, which appends decoded
// frames, and the playback engine's live source, which reads them back. Standard library only.

#include <cstdint>
#include <memory>
#include <mutex>

class CRTAudioRing {
public:
    static constexpr int64_t kSize = 10240;      // 8 PCM frames, about 0.64 s at 8000 Hz
    static constexpr int64_t kPcmRewind = 1280;  // one PCM frame
    static constexpr int64_t kMelpRewind = 360;
    static constexpr double kRepeatGain = 0.8;

    CRTAudioRing() = default;
    CRTAudioRing(const CRTAudioRing&) = delete;
    CRTAudioRing& operator=(const CRTAudioRing&) = delete;

    // Allocates the zeroed ring unless it exists; false when memory ran out.
    bool Allocate();
    bool IsAllocated() const;

    // Appends decoded audio (at most kSize bytes). When the count would pass the ring size, the
    // count stays and the read position advances by the length instead: the oldest data goes.
    void Write(const uint8_t* data, int64_t length);
    // Whether an underrun rewinds by a MELP block (360 bytes) rather than a PCM frame (1280).
    void SetMelp(bool melp);

    // Fills exactly `length` bytes of dest and returns `length`. Without a ring the destination
    // is zeroed. When the ring holds less than asked, the rest is zeroed, the last block is made
    // unread again (rewind) and read again at 0.8 times the gain, until the request is filled.
    // With a gain other than 1.0 the samples are scaled in the ring itself before they are copied,
    // so a block repeated twice is scaled twice. `source` belongs to the caller and has no effect.
    int64_t ReadAudio(int64_t source, uint8_t* dest, int64_t length, double gain = 1.0);

    // Zeroes the ring, the read position and the count.
    void ResetBuffer();

    int64_t Count() const;
    int64_t ReadPosition() const;

private:
    int64_t TakeLocked(uint8_t* dest, int64_t length, double gain);
    void ScaleLocked(int64_t pos, int64_t length, double gain);

    mutable std::mutex lock_;
    std::unique_ptr<uint8_t[]> ring_;
    int64_t readPos_ = 0;
    int64_t count_ = 0;
    bool melp_ = false;
};
