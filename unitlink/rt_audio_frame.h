#pragma once

// The real-time audio frames of a unit (magic, rate, coding, payload; several may share one
// datagram), the keep-alive, and the walk that decodes a datagram's frames into the audio ring.
// Standard library only.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "codecs/melp_decoder.h"
#include "unitlink/rt_audio_ring.h"

// Layout (little-endian): u16 magic 0x6736, u16 sample rate, u16 coding, 2 bytes unused, payload.
struct RTAudioFrame {
    static constexpr uint16_t kMagic = 0x6736;
    static constexpr int64_t kHeaderSize = 8;
    static constexpr uint16_t kCodingMelp = 1;
    static constexpr uint16_t kCodingMp3 = 4;  // any other coding is 16-bit PCM
    static constexpr int64_t kMelpPayload = 27;
    static constexpr int64_t kMp3Payload = 288;
    static constexpr int64_t kPcmPayload = 1280;
    static constexpr int64_t kMelpSize = kHeaderSize + kMelpPayload;  // 35
    static constexpr int64_t kMp3Size = kHeaderSize + kMp3Payload;    // 296
    static constexpr int64_t kPcmSize = kHeaderSize + kPcmPayload;    // 1288
    static constexpr int64_t kMelpOutput = 1440;                      // 720 samples
    static constexpr int64_t kMp3Output = 1152;                       // 576 samples
    static constexpr int64_t kPcmOutput = kPcmPayload;
    static constexpr int64_t kDecodeBufferSize = 4608;

    uint16_t magic = 0;
    uint16_t sampleRate = 0;
    uint16_t coding = 0;

    // Reads the header fields of the bytes at `data` (at least kHeaderSize of them).
    static RTAudioFrame Peek(const uint8_t* data);
    // Whole frame size for a coding: 35, 296 or 1288.
    static int64_t SizeFor(int coding);
    // One of the rates a frame may switch the stream to (8000 ... 48000 Hz).
    static bool IsKnownRate(int rate);
    // A datagram length that may hold frames: a positive multiple of 296, 35 or 1288.
    static bool IsDatagramLength(int64_t length);
};

// The 2-byte keep-alive (value 0xAA55) that tells a newer unit where to send the audio.
inline constexpr uint8_t kRTAudioKeepAlive[2] = {0x55, 0xAA};

// Live MP3 decoding of one unit link: takes one 288-byte payload and gives the next 576 samples.
// The codec side supplies it through the factory below; until one is installed, MP3 frames are
// counted and heard as silence.
class RTAudioMp3Decoder {
public:
    virtual ~RTAudioMp3Decoder() = default;
    // Appends the payload to the decoder's input and writes the next 576 samples to out; false
    // when there are none yet (the frame then adds 576 silent samples to the ring).
    virtual bool Decode(const uint8_t* payload, int16_t* out) = 0;
    // Ends the stream; the next Decode starts a new one.
    virtual void Finish() = 0;
};
using RTAudioMp3DecoderFactory = std::function<std::unique_ptr<RTAudioMp3Decoder>()>;
// Installs the factory every audio link builds its MP3 decoder with (on its first MP3 frame) and
// returns the previous one. An empty factory means no MP3 decoder.
RTAudioMp3DecoderFactory SetRTAudioMp3DecoderFactory(RTAudioMp3DecoderFactory factory);

// What the application hears of a unit's live stream (called on the unit's audio thread).
class IRTAudioNotify {
public:
    virtual ~IRTAudioNotify() = default;
    // A frame switched the stream to another known rate.
    virtual void SetRealTimeRate(int unit, int rate) = 0;
    // A frame switched the stream to another coding in 1..16.
    virtual void QueryRealTimeCodec(int unit) = 0;
};

// The decoding side of one unit's audio link: walks datagrams frame by frame and appends the
// decoded PCM to the ring. Owns the link's live decoder states. Used on the audio thread; rate and
// coding are single words that other threads may read.
class CRTAudioStream {
public:
    enum class Result {
        Handled,      // frames walked (some may have been skipped or cut, see the counters)
        BadLength,    // not a multiple of any frame size: dropped
        OutOfMemory,  // the ring could not be allocated
    };

    // Notices go to `notify` (may be null) with the unit index.
    explicit CRTAudioStream(CRTAudioRing& ring, IRTAudioNotify* notify = nullptr, int unit = -1);
    ~CRTAudioStream();
    CRTAudioStream(const CRTAudioStream&) = delete;
    CRTAudioStream& operator=(const CRTAudioStream&) = delete;

    void SetUnit(int unit) { unit_ = unit; }
    Result Process(const uint8_t* data, int64_t length);

    int GetSampleRate() const { return sampleRate_.load(); }
    int GetCoding() const { return coding_.load(); }
    bool IsMp3() const { return mp3_; }
    bool IsMelp() const { return melp_; }

    struct Counters {
        int64_t framesDecoded = 0;
        int64_t framesUndecoded = 0;  // MP3 without a decoder
        int64_t framesSkipped = 0;    // without the magic
        int64_t datagramsDropped = 0;
        int64_t bytesCut = 0;  // a trailing part shorter than the frame it would hold
    };
    const Counters& counters() const { return counters_; }

private:
    void ApplyHeader(const RTAudioFrame& frame);
    void Decode(const uint8_t* payload);

    CRTAudioRing& ring_;
    IRTAudioNotify* notify_;
    int unit_;
    std::atomic<int> sampleRate_{0};
    std::atomic<int> coding_{0};
    bool mp3_ = false;
    bool melp_ = false;
    MelpDecoderState melpState_;
    std::unique_ptr<RTAudioMp3Decoder> mp3Decoder_;
    bool mp3FactoryAsked_ = false;
    int16_t decoded_[RTAudioFrame::kDecodeBufferSize / 2] = {};
    Counters counters_;
};
