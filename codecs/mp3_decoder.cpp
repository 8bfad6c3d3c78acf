#include "codecs/mp3_decoder.h"

#include <mad.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace talvo {

struct Mp3DecoderState {
    Mp3Dither dither;
    bool initialised = false;
    int64_t windowSize = 0;
    int64_t fill = 0;  // window bytes holding data; libmad sees MAD_BUFFER_GUARD zeros after them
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

constexpr int32_t kDropMask = 0x1FFF;  // the 13 bits below the 16 kept
constexpr int32_t kMax = (1 << 28) - 1;
constexpr int32_t kMin = -(1 << 28);

// One sample exactly as the dither's steps say; the run below takes this way only for runs
// with an input near full scale, where the clamps may act.
inline int16_t ditherOne(int32_t in, Mp3Dither& d) {
    // The error terms stay below 2^16, so an input beyond 2^30 clamps alike and 32 bits hold
    // every sum.
    int32_t sample = std::clamp(in, -(1 << 30), 1 << 30) + d.e0 - d.e1 + d.e2;
    d.e2 = d.e1;
    d.e1 = d.e0 / 2;
    const uint32_t r = Mp3Random(d.lastRandom);
    int32_t output = sample + 4096 + int32_t(r & kDropMask) - int32_t(d.lastRandom & kDropMask);
    d.lastRandom = r;
    sample = std::clamp(sample, kMin, kMax);
    output = std::clamp(output, kMin, kMax) & ~kDropMask;
    d.e0 = sample - output;
    return int16_t(output >> 13);
}

// The generator advanced by n steps at once.
constexpr uint32_t advanceRandom(uint32_t r, int64_t n) {
    uint32_t a = 1664525u, c = 1013904223u, an = 1, cn = 0;
    for (; n > 0; n >>= 1) {
        if (n & 1) {
            an *= a;
            cn = a * cn + c;
        }
        c = a * c + c;
        a *= a;
    }
    return an * r + cn;
}

// Only the low 13 bits of the generator reach the output, and the low bits of its values never
// depend on the high ones: 32 interleaved generators modulo 2^16, each 32 steps at a time, give
// the values in lanes that do not wait on each other.
constexpr int kLanes = 32;
constexpr uint32_t kALanes = advanceRandom(1, kLanes) - advanceRandom(0, kLanes);
constexpr uint32_t kCLanes = advanceRandom(0, kLanes);
static_assert(kALanes * 12345u + kCLanes == advanceRandom(12345u, kLanes));
static_assert(advanceRandom(0, 2) == Mp3Random(Mp3Random(0)));

// Where each lane starts: lane l is the generator l steps on, r(l) = a(l) r + c(l).
struct LaneStart {
    uint32_t a[kLanes], c[kLanes];
};
constexpr LaneStart makeLaneStart() {
    LaneStart s{};
    for (int l = 0; l < kLanes; ++l) {
        s.c[l] = advanceRandom(0, l);
        s.a[l] = advanceRandom(1, l) - s.c[l];
    }
    return s;
}
constexpr LaneStart kLaneStart = makeLaneStart();

constexpr int64_t kRun = 1152;  // samples per pass; a frame at most
// Beyond this distance from full scale, plus what the error terms can add, no clamp acts.
constexpr int32_t kNear = 16384;

// The dither over a run of samples: the same values as ditherOne sample by sample, faster.
// - The random part of each step does not depend on the signal: it is computed first, in the
//   generator's lanes.
// - While no clamp acts, e0 = sample - ((sample + k) AND NOT mask) = ((sample + k) AND mask) - k,
//   so from one sample to the next only an add and an AND wait on each other; everything else is
//   done before or after that chain, for the whole run at once.
// A run with an input near full scale, where the clamps may act, is done the exact way.
void ditherRun(const int32_t* in, int16_t* out, int64_t n, Mp3Dither& d) {
    alignas(16) uint16_t low[kRun + kLanes];  // low[j]: the generator's low bits j steps on
    alignas(16) int32_t k[kRun + 1];          // k[i + 1]: the random part of sample i
    alignas(16) int32_t a[kRun];              // x + k - previous k: all but the chain's part
    while (n > 0) {
        const int64_t len = std::min(n, kRun);
        const uint32_t r = d.lastRandom;
        alignas(16) uint16_t lane[kLanes];
        for (int l = 0; l < kLanes; ++l) lane[l] = uint16_t(kLaneStart.a[l] * r + kLaneStart.c[l]);
        for (int64_t j = 0; j <= len; j += kLanes) {
            for (int l = 0; l < kLanes; ++l) {
                low[j + l] = lane[l];
                lane[l] = uint16_t(lane[l] * kALanes + kCLanes);
            }
        }
        k[0] = 0;  // the state's e0 stands alone
        int32_t inLow = INT32_MAX, inHigh = INT32_MIN;
        for (int64_t i = 0; i < len; ++i) {
            k[i + 1] = 4096 + int32_t(low[i + 1] & kDropMask) - int32_t(low[i] & kDropMask);
            inLow = std::min(inLow, in[i]);
            inHigh = std::max(inHigh, in[i]);
        }
        // Wrapping: meaningless, and not used, when an input lies near full scale.
        for (int64_t i = 0; i < len; ++i)
            a[i] = int32_t(uint32_t(in[i]) + uint32_t(k[i + 1] - k[i]));
        // Error terms: e0 at most 12287 from a step of the chain, e1 and e2 halves of earlier
        // ones; those the state brings may be larger.
        const int64_t e0 = std::abs(int64_t(d.e0));
        const int64_t reach =
            std::max<int64_t>(e0, 12288) +
            2 * std::max({e0 / 2, std::abs(int64_t(d.e1)), std::abs(int64_t(d.e2)), int64_t(6144)});
        if (inLow < kMin + kNear + reach || inHigh > kMax - kNear - reach) [[unlikely]] {
            for (int64_t i = 0; i < len; ++i) out[i] = ditherOne(in[i], d);
            in += len;
            out += len;
            n -= len;
            continue;
        }
        // Per sample: u = a + e0 - e1 + e2, with e0 carried as m - previous k and the halves
        // of the two errors before as p2 and p3; two samples a pass keep them in place. The
        // sums are ordered so that m, the newest term, comes last.
        int32_t m = d.e0, p2 = d.e1, p3 = d.e2;
        int64_t i = 0;
        for (; i + 2 <= len; i += 2) {
            const int32_t u0 = ((a[i] + p3) - p2) + m;
            const int32_t h0 = (m - k[i]) / 2;
            const int32_t m0 = u0 & kDropMask;
            const int32_t u1 = ((a[i + 1] + p2) - h0) + m0;
            const int32_t h1 = (m0 - k[i + 1]) / 2;
            out[i] = int16_t(u0 >> 13);
            out[i + 1] = int16_t(u1 >> 13);
            m = u1 & kDropMask;
            p3 = h0;
            p2 = h1;
        }
        if (i < len) {
            const int32_t ui = ((a[i] + p3) - p2) + m;
            const int32_t h = (m - k[i]) / 2;
            out[i] = int16_t(ui >> 13);
            m = ui & kDropMask;
            p3 = p2;
            p2 = h;
        }

        d.e0 = m - k[len];
        d.e1 = p2;
        d.e2 = p3;
        d.lastRandom = advanceRandom(d.lastRandom, len);
        in += len;
        out += len;
        n -= len;
    }
}

}  // namespace

int16_t Mp3DitherSample(int32_t in, Mp3Dither& d) {
    return ditherOne(in, d);
}

void Mp3DitherBlock(const int32_t* in, int16_t* out, int64_t n, Mp3Dither& d) {
    if (in && out && n > 0) ditherRun(in, out, n, d);
}

bool Mp3Init(Mp3DecoderState* s, int64_t frameBytes) {
    if (!s) return false;
    Mp3Finish(s);
    s->windowSize = 2 * std::max<int64_t>(frameBytes, 0);
    s->fill = 0;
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
    ditherRun(s->synth.pcm.samples[0], out, n, s->dither);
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
