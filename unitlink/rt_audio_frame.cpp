/*
 * Walks a received datagram frame by frame, lets each header set the stream's rate and coding, and
 * appends the resulting PCM to the ring. The header must be applied before its payload, because
 * decoding and the skipping of unmarked blocks both go by the coding last seen. MP3 decoders come
 * from one process-wide factory behind a mutex, which has to be installed before a stream's first
 * MP3 frame for that stream to use it.
 */
#include "unitlink/rt_audio_frame.h"

#include <algorithm>
#include <iterator>
#include <mutex>

namespace {

uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

std::mutex g_hookMutex;
RTAudioMp3DecoderFactory g_mp3Factory;

// The factory runs with the mutex held, so it must not install another factory itself: the mutex
// is not recursive.
std::unique_ptr<RTAudioMp3Decoder> makeMp3Decoder() {
    std::lock_guard guard(g_hookMutex);
    return g_mp3Factory ? g_mp3Factory() : nullptr;
}

}  // namespace

RTAudioFrame RTAudioFrame::Peek(const uint8_t* data) {
    RTAudioFrame f;
    f.magic = le16(data);
    f.sampleRate = le16(data + 2);
    f.coding = le16(data + 4);
    return f;
}

int64_t RTAudioFrame::SizeFor(int coding) {
    if (coding == kCodingMp3) return kMp3Size;
    if (coding == kCodingMelp) return kMelpSize;
    return kPcmSize;
}

bool RTAudioFrame::IsKnownRate(int rate) {
    switch (rate) {
        case 8000:
        case 11025:
        case 16000:
        case 22050:
        case 32000:
        case 44100:
        case 48000:
            return true;
        default:
            return false;
    }
}

bool RTAudioFrame::IsDatagramLength(int64_t length) {
    // A datagram mixing one MP3 and one MELP frame, 331 bytes, is refused, as none of the three
    // sizes divides it.
    return length > 0 &&
           (length % kMp3Size == 0 || length % kMelpSize == 0 || length % kPcmSize == 0);
}

RTAudioMp3DecoderFactory SetRTAudioMp3DecoderFactory(RTAudioMp3DecoderFactory factory) {
    std::lock_guard guard(g_hookMutex);
    std::swap(g_mp3Factory, factory);
    return factory;
}

CRTAudioStream::CRTAudioStream(CRTAudioRing& ring, IRTAudioNotify* notify, int unit)
    : ring_(ring), notify_(notify), unit_(unit) {
    MelpInitDecoder(&melpState_);
}

CRTAudioStream::~CRTAudioStream() {
    MelpCloseDecoder(&melpState_);
    if (mp3Decoder_) mp3Decoder_->Finish();
}

void CRTAudioStream::ApplyHeader(const RTAudioFrame& frame) {
    // An unlisted rate leaves the previous one in force, and the frame is decoded all the same.
    if (frame.sampleRate != sampleRate_.load() && RTAudioFrame::IsKnownRate(frame.sampleRate)) {
        sampleRate_ = frame.sampleRate;
        if (notify_) notify_->SetRealTimeRate(unit_, frame.sampleRate);
    }
    if (frame.coding != coding_.load()) {
        // The stored coding starts at 0, so the first MELP or MP3 frame already counts as a switch
        // and gives this notice.
        if (frame.coding >= 1 && frame.coding <= 16) {
            if (notify_) notify_->QueryRealTimeCodec(unit_);
        }
        // A new stream of another coding starts from fresh decoder states.
        MelpCloseDecoder(&melpState_);
        if (mp3Decoder_) mp3Decoder_->Finish();
    }
    coding_ = frame.coding;
    mp3_ = frame.coding == RTAudioFrame::kCodingMp3;
    melp_ = frame.coding == RTAudioFrame::kCodingMelp;
    ring_.SetMelp(melp_);
}

void CRTAudioStream::Decode(const uint8_t* payload) {
    const uint8_t* out = reinterpret_cast<const uint8_t*>(decoded_);
    if (mp3_) {
        if (!mp3Decoder_ && !mp3FactoryAsked_) {
            // Set before the call, so a stream whose factory gave nothing never asks again and
            // keeps hearing silence for MP3.
            mp3FactoryAsked_ = true;
            mp3Decoder_ = makeMp3Decoder();
        }
        if (!mp3Decoder_ || !mp3Decoder_->Decode(payload, decoded_)) {
            // Every frame stands for 576 samples: one that gives none yet is heard as silence,
            // so the ring keeps the stream's pace.
            std::fill(std::begin(decoded_), std::end(decoded_), int16_t(0));
            ring_.Write(out, RTAudioFrame::kMp3Output);
            ++counters_.framesUndecoded;
            return;
        }
        ring_.Write(out, RTAudioFrame::kMp3Output);
    } else if (melp_) {
        MelpDecodeLive(&melpState_, payload, decoded_);
        ring_.Write(out, RTAudioFrame::kMelpOutput);
    } else {
        ring_.Write(payload, RTAudioFrame::kPcmOutput);
    }
    ++counters_.framesDecoded;
}

CRTAudioStream::Result CRTAudioStream::Process(const uint8_t* data, int64_t length) {
    // Comes first because the ring drops writes without a sign while it has no memory.
    if (!ring_.Allocate()) return Result::OutOfMemory;
    if (!data || !RTAudioFrame::IsDatagramLength(length)) {
        ++counters_.datagramsDropped;
        return Result::BadLength;
    }
    int64_t pos = 0;
    while (pos < length) {
        const int64_t left = length - pos;
        const uint8_t* p = data + pos;
        // A frame is taken only when all of it lies in the datagram: the length check above
        // allows datagrams whose frames, by their own coding, would run past the end.
        if (left >= RTAudioFrame::kHeaderSize && le16(p) == RTAudioFrame::kMagic) {
            const RTAudioFrame frame = RTAudioFrame::Peek(p);
            const int64_t size = RTAudioFrame::SizeFor(frame.coding);
            if (size > left) break;
            ApplyHeader(frame);
            Decode(p + RTAudioFrame::kHeaderSize);
            pos += size;
        } else {
            // Not a frame: skipped by the size of the last coding seen.
            const int64_t size = RTAudioFrame::SizeFor(coding_.load());
            // Before any header the coding is 0, so the step is the PCM size, 1288, and a shorter
            // datagram is cut whole.
            if (size > left) break;
            ++counters_.framesSkipped;
            pos += size;
        }
    }
    // For example, 1288 bytes of MP3 frames pass the length check: four frames take 1184, and the
    // 104 left over are counted here.
    counters_.bytesCut += length - pos;
    return Result::Handled;
}
