#include "codecs/mp3_decoder.h"

#include <mad.h>

#include <algorithm>
#include <cstring>

namespace talvo {

uint32_t Mp3Random(uint32_t value) {
    return value * 1664525u + 1013904223u;
}

struct Mp3DecoderState {
    Mp3Dither dither;
    bool initialised = false;
    int64_t windowSize = 0;
    int64_t fill = 0;  // window bytes holding data; libmad sees MAD_BUFFER_GUARD zeros after them
    int64_t damaged = 0;
    bool discarding = false;  // priming: frames are decoded and synthesised, not written
    int skipFrames = 0;       // frames still to leave out of the output
    mad_stream stream;
    mad_frame frame;
    mad_synth synth;
    uint8_t window[kMp3MaxWindow + MAD_BUFFER_GUARD] = {};
};

void Mp3StateDeleter::operator()(Mp3DecoderState* s) const {
    if (!s) return;
    Mp3Finish(s);
    delete s;
}

Mp3StatePtr Mp3Create() {
    return Mp3StatePtr(new Mp3DecoderState());
}


namespace {

// Inlined into the frame loop: the error feedback makes each sample wait for the one before,
// so a call per sample would be a good part of the decoding time.
inline int16_t ditherOne(int32_t in, Mp3Dither& d) {
    constexpr int32_t kMax = (1 << 28) - 1;
    constexpr int32_t kMin = -(1 << 28);
    // The error terms stay below 2^16, so an input beyond 2^30 clamps alike and 32 bits hold
    // every sum.
    int32_t sample = std::clamp(in, -(1 << 30), 1 << 30) + d.e0 - d.e1 + d.e2;
    d.e2 = d.e1;
    d.e1 = d.e0 / 2;
    const uint32_t r = Mp3Random(d.lastRandom);
    int32_t output = sample + 4096 + int32_t(r & 0x1FFF) - int32_t(d.lastRandom & 0x1FFF);
    d.lastRandom = r;
    // Nearly every sample lies well inside the range: the clamps only on the rare way out keep
    // the feedback loop short.
    if (sample < kMin + 16384 || sample > kMax - 16384) [[unlikely]] {
        sample = std::clamp(sample, kMin, kMax);
        output = std::clamp(output, kMin, kMax);
    }
    output &= ~int32_t(0x1FFF);
    d.e0 = sample - output;
    return int16_t(output >> 13);
}

}  // namespace

int16_t Mp3DitherSample(int32_t in, Mp3Dither& d) {
    return ditherOne(in, d);
}

bool Mp3Init(Mp3DecoderState* s, int64_t frameBytes) {
    if (!s) return false;
    Mp3Finish(s);
    s->windowSize = 2 * std::max<int64_t>(frameBytes, 0);
    s->fill = 0;
    s->damaged = 0;
    mad_stream_init(&s->stream);
    mad_frame_init(&s->frame);
    mad_synth_init(&s->synth);
    s->initialised = true;
    return s->windowSize > 0 && s->windowSize <= kMp3MaxWindow;
}

void Mp3Finish(Mp3DecoderState* s) {
    if (!s || !s->initialised) return;
    mad_synth_finish(&s->synth);
    mad_frame_finish(&s->frame);
    mad_stream_finish(&s->stream);
    s->initialised = false;
}

void Mp3Restart(Mp3DecoderState* s) {
    if (!s || !s->initialised) return;
    mad_frame_finish(&s->frame);
    mad_stream_finish(&s->stream);
    mad_stream_init(&s->stream);
    mad_frame_init(&s->frame);
    mad_synth_mute(&s->synth);
    s->fill = 0;
    s->skipFrames = 0;
}

void Mp3Prime(Mp3DecoderState* s, const uint8_t* data, int64_t length) {
    if (!s || !s->initialised || s->windowSize <= 0 || s->windowSize > kMp3MaxWindow) return;
    s->discarding = true;
    int status = kMp3Ok;
    int16_t none[1];
    Mp3DecodeFrame(s, data, length, none, 0, &status);
    s->discarding = false;
    // The last primed frame waits for the next one's header: it comes out first, unwanted.
    s->skipFrames = s->fill > 0 ? 1 : 0;
}

int64_t Mp3DamagedFrames(const Mp3DecoderState* s) {
    return s ? s->damaged : 0;
}

namespace {

// Hands libmad the window. libmad decodes a layer III frame only once it sees the next frame's
// header (it takes from it how much of this frame's end the next frame's bit reservoir needs),
// so a frame comes out when the following one arrives. At the end of the data zero guard bytes
// follow instead, and the last frame comes out too.
void bufferWindow(Mp3DecoderState* s, bool atEnd) {
    const int64_t guard = atEnd ? MAD_BUFFER_GUARD : 0;
    std::memset(s->window + s->fill, 0, MAD_BUFFER_GUARD);
    mad_stream_buffer(&s->stream, s->window, size_t(s->fill + guard));
    s->stream.error = MAD_ERROR_NONE;
}

// Drops the decoded bytes from the window's start.
void keepUndecoded(Mp3DecoderState* s) {
    const uint8_t* next = s->stream.next_frame;
    int64_t used = next ? int64_t(next - s->window) : 0;
    used = std::clamp<int64_t>(used, 0, s->fill);
    std::memmove(s->window, s->window + used, size_t(s->fill - used));
    s->fill -= used;
}

int64_t writeFrame(Mp3DecoderState* s, int16_t* out, int64_t capacity) {
    mad_synth_frame(&s->synth, &s->frame);
    if (s->discarding) return 0;
    if (s->skipFrames > 0) {
        --s->skipFrames;
        return 0;
    }
    const int64_t n = std::min<int64_t>(s->synth.pcm.length, capacity);
    const mad_fixed_t* left = s->synth.pcm.samples[0];
    Mp3Dither d = s->dither;  // a local copy stays in registers
    for (int64_t i = 0; i < n; ++i) out[i] = ditherOne(left[i], d);
    s->dither = d;
    return n;
}

// Decodes every complete frame of the window. Each pass either decodes a frame, skips a
// damaged one or moves past at least one byte that is not a frame, so it ends.
int64_t decodeWindow(Mp3DecoderState* s, int16_t* out, int64_t capacity, int* status,
                     bool atEnd) {
    int64_t written = 0;
    bufferWindow(s, atEnd);
    for (;;) {
        // A frame never yields more than 1152 samples: stop while one still fits.
        if (!s->discarding && capacity - written < 1152) break;
        if (mad_frame_decode(&s->frame, &s->stream) == 0) {
            written += writeFrame(s, out + written, capacity - written);
            continue;
        }
        const mad_error e = s->stream.error;
        if (e == MAD_ERROR_BUFLEN) break;
        if (!MAD_RECOVERABLE(e)) {
            *status = kMp3Fatal;
            break;
        }
        if (e == MAD_ERROR_LOSTSYNC) continue;  // libmad moved on; searching for the next frame
        ++s->damaged;
        *status = kMp3Recoverable;
        // Errors below 0x200 are in a header: libmad skips ahead by a byte. Above, the header
        // was read but the body is unusable: silence of the frame's length keeps time in step.
        if (e < 0x200) continue;
        if (s->discarding) continue;
        if (s->skipFrames > 0) {
            --s->skipFrames;
            continue;
        }
        const int64_t n =
            std::min<int64_t>(32 * int64_t(MAD_NSBSAMPLES(&s->frame.header)), capacity - written);
        std::fill_n(out + written, n, int16_t(0));
        written += n;
    }
    keepUndecoded(s);
    return written;
}

}  // namespace

int64_t Mp3DecodeFrame(Mp3DecoderState* s, const uint8_t* data, int64_t length, int16_t* out,
                       int64_t capacity, int* status) {
    int local = kMp3Ok;
    int* st = status ? status : &local;
    *st = kMp3Ok;
    if (!s || !s->initialised) return *st = kMp3NotStarted, 0;
    if (s->windowSize <= 0 || s->windowSize > kMp3MaxWindow) return *st = kMp3BadWindow, 0;
    if (!data || length < 0 || !out || capacity < 0) return *st = kMp3Fatal, 0;
    int64_t written = 0;
    while (length > 0) {
        const int64_t room = s->windowSize - s->fill;
        if (room == 0) {
            // A full window from which libmad could not take one frame.
            *st = kMp3NeedMore;
            s->fill = 0;
            return written;
        }
        const int64_t take = std::min(room, length);
        std::memcpy(s->window + s->fill, data, size_t(take));
        s->fill += take;
        data += take;
        length -= take;
        written += decodeWindow(s, out + written, capacity - written, st, false);
        if (*st == kMp3Fatal) return written;
    }
    if (s->fill == s->windowSize) {
        *st = kMp3NeedMore;
        s->fill = 0;
    }
    return written;
}

int64_t Mp3Flush(Mp3DecoderState* s, int16_t* out, int64_t capacity, int* status) {
    int local = kMp3Ok;
    int* st = status ? status : &local;
    *st = kMp3Ok;
    if (!s || !s->initialised) return *st = kMp3NotStarted, 0;
    if (s->windowSize <= 0 || s->windowSize > kMp3MaxWindow) return *st = kMp3BadWindow, 0;
    if (s->fill == 0) return 0;
    const int64_t n = decodeWindow(s, out, capacity, st, true);
    s->fill = 0;  // what is left cannot become a frame any more
    return n;
}

// ---------------------------------------------------------------------------------------------

Mp3LiveDecoder::Mp3LiveDecoder() : state_(Mp3Create()) {}
Mp3LiveDecoder::~Mp3LiveDecoder() = default;

int Mp3LiveDecoder::Decode(const uint8_t* payload, int16_t* out) {
    if (!started_) {
        Mp3Init(state_.get(), kMp3LiveWindow / 2);
        started_ = true;
        pendingCount_ = 0;
    }
    int status = kMp3Ok;
    const int64_t room = int64_t(std::size(pending_)) - pendingCount_;
    pendingCount_ += Mp3DecodeFrame(state_.get(), payload, kMp3LivePayload,
                                     pending_ + pendingCount_, room, &status);
    const int64_t n = std::min(pendingCount_, kMp3LiveSamples);
    std::copy_n(pending_, n, out);
    std::fill(out + n, out + kMp3LiveSamples, int16_t(0));
    std::copy(pending_ + n, pending_ + pendingCount_, pending_);
    pendingCount_ -= n;
    // More than a payload's worth kept means the stream outruns its pace: keep one payload.
    pendingCount_ = std::min(pendingCount_, kMp3LiveSamples);
    return n > 0 ? status : (status == kMp3Ok ? kMp3NeedMore : status);
}

void Mp3LiveDecoder::Finish() {
    if (!started_) return;
    Mp3Finish(state_.get());
    started_ = false;
    pendingCount_ = 0;
}

}  // namespace talvo
