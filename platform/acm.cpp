/*
 * Maps wave format tags to decoders and opens streams that turn coded audio into interleaved
 * 16-bit little-endian PCM. FindDriver gives an id for a tag, and OpenStream checks source and
 * target against that id before it builds a stream. The built-in streams derive from one block
 * loop, which cuts the input into whole blocks and silences those that fail; G.711 replaces that
 * loop with its own. Added decoders live in a list guarded by a mutex, and their ids are positions
 * in it, so entries are replaced in place and not removed.
 */
#include "platform/acm.h"

extern "C" {
#include <gsm.h>
}

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace talvo::acm {

namespace {

// None must stay 0, because callers test the result of FindDriver as a truth value.
enum Driver : DriverId { kNone = 0, kDrvPcm, kDrvG711, kDrvIma, kDrvMs, kDrvGsm };
// Ids of added decoders follow the built-in ones.
constexpr DriverId kFirstAdded = 100;

// Hold this lock for as long as a reference from added() is in use. It is not recursive, so
// addedDriver must not be called with it held.
std::mutex g_addedLock;
// The list is built on first use, so a decoder can be added even while other static objects are
// still being constructed.
std::vector<AddedDriver>& added() {
    static std::vector<AddedDriver> drivers;
    return drivers;
}

// A copy of the added decoder with this id (an empty tag when there is none).
AddedDriver addedDriver(DriverId driver) {
    // The lock covers only the copying. Callers then run the decoder's open function without it,
    // so that function may itself use the registry.
    std::lock_guard lock(g_addedLock);
    const size_t i = size_t(driver - kFirstAdded);
    if (driver < kFirstAdded || i >= added().size()) return {};
    return added()[i];
}

// The bytes are joined as unsigned and then reinterpreted, so FF FF reads as -1 on a host of
// either byte order.
int16_t le16s(const uint8_t* p) {
    return int16_t(uint16_t(p[0] | (p[1] << 8)));
}

// Values out of range are clipped rather than wrapped: 40000 is stored as 32767, bytes FF 7F.
void put16(uint8_t* p, int v) {
    const auto u = uint16_t(int16_t(std::clamp(v, -32768, 32767)));
    p[0] = uint8_t(u);
    p[1] = uint8_t(u >> 8);
}

Format makeFormat(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint16_t align,
                  uint32_t avg, std::vector<uint8_t> extra = {}) {
    Format f;
    f.fmt.wFormatTag = tag;
    f.fmt.nChannels = channels;
    f.fmt.nSamplesPerSec = rate;
    f.fmt.wBitsPerSample = bits;
    f.fmt.nBlockAlign = align;
    f.fmt.nAvgBytesPerSec = avg;
    // The size is taken before the vector is moved away; afterwards it could no longer be relied
    // on.
    f.fmt.cbSize = uint16_t(extra.size());
    f.extra = std::move(extra);
    return f;
}

// Predictor weights in 1/256 units for the last sample and the one before it. The pair 256, 0
// repeats the last sample; 512, -256 continues the line through the last two.
const int16_t kMsCoef1[7] = {256, 512, 0, 192, 240, 460, 392};
const int16_t kMsCoef2[7] = {0, -256, 0, 64, 0, -208, -232};
// Step growth in 1/256 units, indexed by the raw nibble: 230 shrinks the step to about 0.9, 768
// triples it. The largest entry times the step's ceiling of 1 << 21 is about 1.61 billion and
// still fits an int, so neither can be raised alone.
const int kMsAdapt[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                          768, 614, 512, 409, 307, 230, 230, 230};

// The two halves are equal because bit 3 of a code is its sign and does not affect the step index.
const int kImaIndex[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
const int16_t kImaStep[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Layout: samples per block, the number of coefficient pairs, then the pairs, each value in two
// little-endian bytes. Seven pairs make 4 + 28 = 32 bytes; OpenStream reads the same layout back.
std::vector<uint8_t> msExtra(uint16_t samplesPerBlock) {
    std::vector<uint8_t> e(4 + 7 * 4);
    e[0] = uint8_t(samplesPerBlock);
    e[1] = uint8_t(samplesPerBlock >> 8);
    e[2] = 7;
    for (int i = 0; i < 7; ++i) {
        put16(&e[size_t(4 + 4 * i)], kMsCoef1[i]);
        put16(&e[size_t(6 + 4 * i)], kMsCoef2[i]);
    }
    return e;
}

// Whole source blocks in, 16-bit PCM out: what every decoder here shares.
class BlockStream : public Stream {
public:
    // The block size, sample count and channel count must be above zero, as they are used as
    // divisors. The checks in OpenStream ensure this.
    BlockStream(int64_t blockBytes, int64_t blockSamples, int channels)
        : blockBytes_(blockBytes), blockSamples_(blockSamples), channels_(channels) {}
    int64_t OutputSize(int64_t sourceBytes) const override {
        // The division comes first so that only whole blocks count: 130 bytes of GSM are two
        // blocks, giving 2 x 320 samples x 2 bytes = 1280.
        return sourceBytes / blockBytes_ * blockSamples_ * channels_ * 2;
    }
    bool Convert(const uint8_t* src, int64_t length, uint8_t* dst, int64_t capacity,
                 int64_t& used, int64_t& produced) override {
        used = produced = 0;
        if (!src || !dst || length < 0 || capacity < 0) return false;
        const int64_t out = blockSamples_ * channels_ * 2;
        // The smaller of what the input holds and what the output has room for. Zero blocks is
        // still a success, with both counts left at 0.
        const int64_t blocks = std::min(length / blockBytes_, capacity / out);
        for (int64_t b = 0; b < blocks; ++b) {
            // A decoder may have written part of the block before it failed, so the whole block is
            // cleared.
            if (!decodeBlock(src + b * blockBytes_, dst + b * out))
                std::memset(dst + b * out, 0, size_t(out));
        }
        used = blocks * blockBytes_;
        produced = blocks * out;
        return true;
    }
    bool ConvertEnd(const uint8_t* src, int64_t length, uint8_t* dst, int64_t capacity,
                    int64_t& used, int64_t& produced) override {
        // Whole blocks go first; the virtual call also reaches a derived class that has its own
        // Convert.
        if (!Convert(src, length, dst, capacity, used, produced)) return false;
        const int64_t rest = length - used;
        const int64_t samples = std::min(partialSamples(rest), blockSamples_);
        const int64_t bytes = samples * channels_ * 2;
        // Nothing more is done when no bytes remain, when a full block remains because the output
        // ran out, when the rest holds no whole sample, or when the output lacks room. In these
        // cases used still excludes the rest.
        if (rest <= 0 || rest >= blockBytes_ || samples <= 0 || capacity - produced < bytes)
            return true;
        // The cut block, completed with zeros, decoded; only the samples it held are kept.
        std::vector<uint8_t> block(size_t(blockBytes_), 0);
        std::memcpy(block.data(), src + used, size_t(rest));
        std::vector<uint8_t> pcm(size_t(blockSamples_ * channels_ * 2));
        if (!decodeBlock(block.data(), pcm.data())) std::fill(pcm.begin(), pcm.end(), 0);
        std::memcpy(dst + produced, pcm.data(), size_t(bytes));
        used = length;
        produced += bytes;
        return true;
    }
    // Enough for decoders whose blocks each carry their full starting state; GsmStream overrides
    // it.
    void Reset() override {}

protected:
    // One block of blockBytes_ into blockSamples_ x channels_ interleaved samples; false for a
    // block whose head is impossible.
    virtual bool decodeBlock(const uint8_t* src, uint8_t* dst) = 0;
    // The samples per channel that the first `bytes` of a block hold whole (0: none usable).
    virtual int64_t partialSamples(int64_t bytes) const {
        (void)bytes;
        // By default an incomplete block yields nothing and ConvertEnd leaves it unused.
        return 0;
    }
    const int64_t blockBytes_, blockSamples_;
    const int channels_;
};

class PcmStream : public BlockStream {
public:
    // One frame is one block: 24-bit stereo takes 6 bytes and gives one sample per channel.
    PcmStream(int bits, bool isFloat, int channels)
        : BlockStream(int64_t(bits / 8) * channels, 1, channels), bits_(bits), float_(isFloat) {}

private:
    bool decodeBlock(const uint8_t* s, uint8_t* d) override {
        for (int c = 0; c < channels_; ++c, s += bits_ / 8, d += 2) {
            int v;
            if (float_) {
                float f;
                // Copied rather than read through a cast pointer, since the source may start at
                // any address.
                std::memcpy(&f, s, 4);
                // Clamping would let NaN through, and converting it to int is undefined.
                if (!(f == f)) f = 0;  // NaN plays as silence
                // Full scale is symmetric: 1.0 gives 32767 and -1.0 gives -32767, with anything
                // beyond clipped to these.
                v = int(std::clamp(f, -1.0f, 1.0f) * 32767.0f);
            } else if (bits_ == 8) {
                // 8-bit samples are unsigned around 128: 0 becomes -32768, 128 becomes 0 and 255
                // becomes 32512.
                v = (int(s[0]) - 128) << 8;
            } else {
                // For 24 bits this reads bytes 1 and 2; the low byte is dropped without rounding.
                v = le16s(s + bits_ / 8 - 2);  // the top 16 bits of 16, 24 or 32
            }
            put16(d, v);
        }
        return true;
    }
    const int bits_;
    const bool float_;
};

// Both G.711 laws as tables of the 256 codes: one look-up a sample.
struct G711Tables {
    int16_t alaw[256], mulaw[256];
    G711Tables() {
        for (int c = 0; c < 256; ++c) {
            alaw[c] = ALawToLinear(uint8_t(c));
            mulaw[c] = MuLawToLinear(uint8_t(c));
        }
    }
};

class G711Stream : public BlockStream {
public:
    G711Stream(bool alaw, int channels)
        : BlockStream(channels, 1, channels), table_(alaw ? tables().alaw : tables().mulaw) {}

    // Every byte is a sample whatever the channel count, so the whole run is one loop.
    bool Convert(const uint8_t* src, int64_t length, uint8_t* dst, int64_t capacity,
                 int64_t& used, int64_t& produced) override {
        used = produced = 0;
        if (!src || !dst || length < 0 || capacity < 0) return false;
        // Counted in whole frames so that a stereo pair is not split: 7 bytes of room give 7 / 4 =
        // 1 frame, so two source bytes are used.
        const int64_t frames = std::min(length / channels_, capacity / (2 * channels_));
        const int64_t samples = frames * channels_;
        if constexpr (std::endian::native == std::endian::little) {
            // The table's values are already the bytes wanted: one store a sample, and the
            // loop unrolled so that the look-ups overlap.
            int64_t i = 0;
            for (; i + 4 <= samples; i += 4) {
                const int16_t v[4] = {table_[src[i]], table_[src[i + 1]], table_[src[i + 2]],
                                      table_[src[i + 3]]};
                std::memcpy(dst + 2 * i, v, sizeof v);
            }
            // The zero to three samples left over by the loop above.
            for (; i < samples; ++i) std::memcpy(dst + 2 * i, &table_[src[i]], 2);
        } else {
            for (int64_t i = 0; i < samples; ++i) {
                const auto v = uint16_t(table_[src[i]]);
                dst[2 * i] = uint8_t(v);
                dst[2 * i + 1] = uint8_t(v >> 8);
            }
        }
        used = samples;
        produced = 2 * samples;
        return true;
    }

private:
    // Built once, on first use, and shared by every stream; table_ can point into it because it
    // lasts until the program ends.
    static const G711Tables& tables() {
        static const G711Tables t;
        return t;
    }
    bool decodeBlock(const uint8_t* s, uint8_t* d) override {
        for (int c = 0; c < channels_; ++c) {
            const auto v = uint16_t(table_[s[c]]);
            d[2 * c] = uint8_t(v);
            d[2 * c + 1] = uint8_t(v >> 8);
        }
        return true;
    }
    const int16_t* const table_;
};

// Each step index and code as a table: the signed difference it adds and the next index.
struct ImaTables {
    int32_t diff[89][16];
    uint8_t next[89][16];
    ImaTables() {
        for (int i = 0; i < 89; ++i) {
            for (int nib = 0; nib < 16; ++nib) {
                const int step = kImaStep[i];
                // Each shift is truncated on its own, and a decoder must keep that to match the
                // encoder. Step 7 with code 7 gives 0 + 1 + 3 + 7 = 11, while a single 15 * 7 / 8
                // would give 13.
                int d = step >> 3;
                if (nib & 1) d += step >> 2;
                if (nib & 2) d += step >> 1;
                if (nib & 4) d += step;
                diff[i][nib] = (nib & 8) ? -d : d;
                // The index stays within 0 to 88, so decodeBlock can look up the next code without
                // a check.
                next[i][nib] = uint8_t(std::clamp(i + kImaIndex[nib], 0, 88));
            }
        }
    }
};

class ImaStream : public BlockStream {
public:
    // Each channel has a 4-byte header that holds one sample, then two samples per byte. A mono
    // block of 256 bytes gives 252 * 8 / 4 + 1 = 505.
    ImaStream(int64_t align, int channels)
        : BlockStream(align, (align - 4 * channels) * 8 / (4 * channels) + 1, channels) {}

private:
    int64_t partialSamples(int64_t bytes) const override {
        // The head, then groups of 4 bytes per channel of 8 samples each.
        const int64_t head = 4 * channels_;
        // Only complete groups count: 10 mono bytes are the head and one group, so 1 + 8 = 9
        // samples.
        return bytes < head ? 0 : 1 + (bytes - head) / (4 * channels_) * 8;
    }
    static const ImaTables& tables() {
        static const ImaTables t;
        return t;
    }
    bool decodeBlock(const uint8_t* s, uint8_t* d) override {
        const ImaTables& t = tables();
        int pred[2], index[2];
        for (int c = 0; c < channels_; ++c) {
            pred[c] = le16s(s + 4 * c);
            index[c] = s[4 * c + 2];
            // The index comes from the data and selects a table row, so one past the last row
            // fails the block, which the caller then silences.
            if (index[c] > 88) return false;
            // The predictor in the header is itself the first output sample.
            put16(d + 2 * c, pred[c]);
        }
        const uint8_t* data = s + 4 * channels_;
        // Groups of 4 bytes per channel, 8 samples each, channels in turn.
        const int64_t groups = (blockSamples_ - 1) / 8;
        // One channel is decoded through the whole block before the next. Its output starts after
        // the header's frame and advances by a full frame per sample, which interleaves the
        // channels.
        for (int c = 0; c < channels_; ++c) {
            int p = pred[c], idx = index[c];
            uint8_t* out = d + 2 * (channels_ + c);
            const int64_t stride = 2 * channels_;
            for (int64_t g = 0; g < groups; ++g) {
                // In stereo, group 1 of channel 1 starts at (1 * 2 + 1) * 4 = 12 bytes into the
                // data.
                const uint8_t* in = data + (g * channels_ + c) * 4;
                for (int k = 0; k < 8; ++k) {
                    // The low nibble of a byte is the earlier sample.
                    const int nib = (in[k / 2] >> ((k & 1) * 4)) & 0xF;
                    // Clamped at every sample, because the next difference is added to the clipped
                    // value.
                    p = std::clamp(p + t.diff[idx][nib], -32768, 32767);
                    idx = t.next[idx][nib];
                    const auto u = uint16_t(p);
                    out[0] = uint8_t(u);
                    out[1] = uint8_t(u >> 8);
                    out += stride;
                }
            }
        }
        return true;
    }
};

class MsAdpcmStream : public BlockStream {
public:
    // Each channel has a 7-byte header that holds two samples, then two nibbles per byte. A mono
    // block of 256 bytes gives 249 * 2 + 2 = 500 samples. Both coefficient lists must have the
    // same length, as decodeBlock checks an index against the first only.
    MsAdpcmStream(int64_t align, int channels, std::vector<int16_t> c1, std::vector<int16_t> c2)
        : BlockStream(align, (align - 7 * channels) * 2 / channels + 2, channels),
          coef1_(std::move(c1)),
          coef2_(std::move(c2)) {}

private:
    int64_t partialSamples(int64_t bytes) const override {
        // The head holds two samples per channel; each byte after it one per channel pair.
        const int64_t head = 7 * channels_;
        // For example, 10 mono bytes hold 2 + 3 * 2 = 8 samples.
        return bytes < head ? 0 : 2 + (bytes - head) * 2 / channels_;
    }
    bool decodeBlock(const uint8_t* s, uint8_t* d) override {
        const int ch = channels_;
        int c1[2], c2[2], delta[2], s1[2], s2[2];
        for (int c = 0; c < ch; ++c) {
            const size_t pi = s[c];
            // The predictor number is a byte from the data and may exceed the table in use.
            if (pi >= coef1_.size()) return false;
            c1[c] = coef1_[pi];
            c2[c] = coef2_[pi];
            // A negative step is taken as 0: the first nibble then adds nothing, and step raises
            // it to at least 16.
            delta[c] = std::max<int>(le16s(s + ch + 2 * c), 0);
            s1[c] = le16s(s + 3 * ch + 2 * c);
            s2[c] = le16s(s + 5 * ch + 2 * c);
            // The header stores the newer sample first, but s2 is the older one and so is written
            // first.
            put16(d + 2 * c, s2[c]);
            put16(d + 2 * (ch + c), s1[c]);
        }
        const uint8_t* data = s + 7 * ch;
        const int64_t nibbles = (blockSamples_ - 2) * ch;
        uint8_t* out = d + 4 * ch;
        // Mono and stereo apart: the channel of a nibble is then known without a division.
        if (ch == 1) {
            // In mono the high nibble is the earlier sample, the reverse of the IMA order.
            for (int64_t n = 0; n < nibbles; ++n)
                store(out + 2 * n, step(0, (data[n / 2] >> ((n & 1) ? 0 : 4)) & 0xF, c1, c2, delta, s1, s2));
        } else {
            // In stereo each byte is one frame, the high nibble for channel 0 and the low one for
            // channel 1.
            for (int64_t n = 0; n < nibbles; n += 2) {
                const uint8_t byte = data[n / 2];
                store(out + 2 * n, step(0, byte >> 4, c1, c2, delta, s1, s2));
                store(out + 2 * n + 2, step(1, byte & 0xF, c1, c2, delta, s1, s2));
            }
        }
        return true;
    }
    // No clamping is needed here, as step returns values already within 16 bits.
    static void store(uint8_t* p, int v) {
        const auto u = uint16_t(v);
        p[0] = uint8_t(u);
        p[1] = uint8_t(u >> 8);
    }
    // One sample of channel c from its nibble.
    static int step(int c, int nib, const int* c1, const int* c2, int* delta, int* s1, int* s2) {
        // The nibble is a signed 4-bit number: 7 stays 7, 8 becomes -8 and 15 becomes -1.
        const int signedNib = nib >= 8 ? nib - 16 : nib;
        // Arithmetic shifts, as the format's reference decoder rounds.
        int pred = (s1[c] * c1[c] + s2[c] * c2[c]) >> 8;
        // With s1 1000, s2 900, weights 512 and -256, step 16 and nibble 2, the prediction is
        // 281600 >> 8 = 1100 and the sample 1100 + 32 = 1132. The step would fall to 14 and is
        // held at 16.
        pred = std::clamp(pred + signedNib * delta[c], -32768, 32767);
        // The older sample must take the previous value before that is overwritten.
        s2[c] = s1[c];
        s1[c] = pred;
        // Bounded: damaged data must not grow the step past what int arithmetic holds.
        delta[c] = std::clamp((kMsAdapt[nib] * delta[c]) >> 8, 16, 1 << 21);
        return pred;
    }
    const std::vector<int16_t> coef1_, coef2_;
};

// GSM 6.10 as WAVE files hold it: 65 bytes carry two frames of 160 samples.
class GsmStream : public BlockStream {
public:
    // The decoder handle belongs to this object. Creation can fail, so ok() has to be checked
    // before the stream is handed out.
    GsmStream() : BlockStream(65, 320, 1), gsm_(gsm_create()) {
        int one = 1;
        if (gsm_) gsm_option(gsm_, GSM_OPT_WAV49, &one);
    }
    ~GsmStream() override {
        if (gsm_) gsm_destroy(gsm_);
    }
    bool ok() const { return gsm_ != nullptr; }
    // GSM frames depend on the decoder's state from earlier frames, so a move in the data needs a
    // new decoder, with the WAVE option set again. If creation fails, later blocks come out as
    // silence.
    void Reset() override {
        if (gsm_) gsm_destroy(gsm_);
        gsm_ = gsm_create();
        int one = 1;
        if (gsm_) gsm_option(gsm_, GSM_OPT_WAV49, &one);
    }

private:
    bool decodeBlock(const uint8_t* s, uint8_t* d) override {
        if (!gsm_) return false;
        // Little-endian samples are the output's own form: libgsm writes them in place.
        const bool direct = std::endian::native == std::endian::little &&
                            reinterpret_cast<uintptr_t>(d) % alignof(gsm_signal) == 0;
        // Used when the output is misaligned for 16-bit samples or the host is not little-endian.
        gsm_signal local[320];
        gsm_signal* pcm = direct ? reinterpret_cast<gsm_signal*>(d) : local;
        // The pair always starts with the 33-byte half, whatever came before.
        int zero = 0;
        gsm_option(gsm_, GSM_OPT_FRAME_INDEX, &zero);
        // The second frame is the remaining 32 of the 65 bytes and fills samples 160 to 319. If
        // either frame fails, the whole block counts as failed.
        if (gsm_decode(gsm_, const_cast<gsm_byte*>(s), pcm) < 0 ||
            gsm_decode(gsm_, const_cast<gsm_byte*>(s + 33), pcm + 160) < 0)
            return false;
        if (!direct)
            for (int i = 0; i < 320; ++i) put16(d + 2 * i, pcm[i]);
        return true;
    }
    gsm gsm_;
};

// The one list of which tags each built-in decoder takes. FindDriver, FirstFormat and OpenStream
// all rely on it; ids of added decoders match nothing here.
bool tagOf(DriverId driver, uint16_t tag) {
    switch (driver) {
        case kDrvPcm:
            return tag == kTagPcm || tag == kTagFloat;
        case kDrvG711:
            return tag == kTagALaw || tag == kTagMuLaw;
        case kDrvIma:
            return tag == kTagImaAdpcm;
        case kDrvMs:
            return tag == kTagMsAdpcm;
        case kDrvGsm:
            return tag == kTagGsm610;
        default:
            return false;
    }
}

}  // namespace

// The XOR undoes the inversion of alternate bits; then come a sign bit, three segment bits and
// four step bits. The added 8 puts the result mid-interval: D5 gives 8, 55 gives -8 and AA gives
// (240 + 264) << 6 = 32256.
int16_t ALawToLinear(uint8_t code) {
    const int a = code ^ 0x55;
    const int seg = (a >> 4) & 7;
    int t = (a & 0xF) << 4;
    t = seg == 0 ? t + 8 : ((t + 0x108) << (seg - 1));
    return int16_t((a & 0x80) ? t : -t);
}

// Codes are stored inverted, and the bias of 0x84 (132) is added before the shift and removed
// after it. FF gives 0; 80 gives (252 << 7) - 132 = 32124, and 00 its negative.
int16_t MuLawToLinear(uint8_t code) {
    const int u = ~code & 0xFF;
    int t = ((u & 0xF) << 3) + 0x84;
    t <<= (u >> 4) & 7;
    return int16_t((u & 0x80) ? 0x84 - t : t - 0x84);
}

DriverId FindDriver(uint16_t tag) {
    // Built-in decoders are asked first, so an added one cannot take over their tags.
    for (DriverId d : {kDrvPcm, kDrvG711, kDrvIma, kDrvMs, kDrvGsm})
        if (tagOf(d, tag)) return d;
    std::lock_guard lock(g_addedLock);
    for (size_t i = 0; i < added().size(); ++i)
        if (added()[i].tag == tag) return kFirstAdded + DriverId(i);
    return kNone;
}

DriverId AddDriver(AddedDriver driver) {
    std::lock_guard lock(g_addedLock);
    auto& list = added();
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].tag == driver.tag) {
            // Replaced in place, so that the ids already given out for this and later entries keep
            // their meaning.
            list[i] = std::move(driver);
            return kFirstAdded + DriverId(i);
        }
    }
    list.push_back(std::move(driver));
    return kFirstAdded + DriverId(list.size() - 1);
}

std::string DriverName(DriverId driver) {
    switch (driver) {
        case kDrvPcm:
            return "PCM and float";
        case kDrvG711:
            return "G.711 A-law and mu-law";
        case kDrvIma:
            return "IMA ADPCM";
        case kDrvMs:
            return "Microsoft ADPCM";
        case kDrvGsm:
            return "GSM 6.10";
        default:
            // An unknown id gives an empty name.
            return addedDriver(driver).name;
    }
}

bool FirstFormat(DriverId driver, uint16_t tag, Format& out) {
    // Tested before anything else, since PCM is the output side of whichever decoder is asked.
    if (tag == kTagPcm && driver != kNone) {
        out = makeFormat(kTagPcm, 1, 8000, 16, 2, 16000);
        return true;
    }
    if (driver >= kFirstAdded) {
        AddedDriver d = addedDriver(driver);
        // An id that is not registered yields a copy without an open function, and is refused
        // here.
        if (!d.open || d.tag != tag) return false;
        out = std::move(d.first);
        return true;
    }
    if (!tagOf(driver, tag)) return false;
    switch (tag) {
        case kTagFloat:
            out = makeFormat(tag, 1, 8000, 32, 4, 32000);
            return true;
        case kTagALaw:
        case kTagMuLaw:
            out = makeFormat(tag, 1, 8000, 8, 1, 8000);
            return true;
        case kTagImaAdpcm:
            // The byte rate is 8000 * 256 / 505, rounded down to 4055.
            out = makeFormat(tag, 1, 8000, 4, 256, 4055, {0xF9, 0x01});  // 505 per block
            return true;
        case kTagMsAdpcm:
            // 500 samples in 256 bytes make 8000 * 256 / 500 = 4096 bytes a second.
            out = makeFormat(tag, 1, 8000, 4, 256, 4096, msExtra(500));
            return true;
        case kTagGsm610:
            // 8000 * 65 / 320 = 1625 bytes a second; the bit depth is 0, as a sample has no whole
            // number of bits.
            out = makeFormat(tag, 1, 8000, 0, 65, 1625, {0x40, 0x01});  // 320 per block
            return true;
        default:
            return false;
    }
}

bool SuggestFormat(const Format& source, Format& pcm) {
    const WaveFormat& f = source.fmt;
    // The same channel and rate limits as in OpenStream. Stereo at 44100 Hz suggests 4-byte frames
    // and 176400 bytes a second.
    if (!FindDriver(f.wFormatTag) || f.nChannels < 1 || f.nChannels > 2 || f.nSamplesPerSec == 0)
        return false;
    pcm = makeFormat(kTagPcm, f.nChannels, f.nSamplesPerSec, 16, uint16_t(2 * f.nChannels),
                     f.nSamplesPerSec * 2 * f.nChannels);
    return true;
}

std::string FormatDetails(const WaveFormat& f) {
    if (!FindDriver(f.wFormatTag) || f.nSamplesPerSec == 0) return {};
    unsigned bits = f.wBitsPerSample;
    // GSM is shown with 0 bits whatever the header claims.
    if (f.wFormatTag == kTagGsm610) bits = 0;
    char text[96];
    const char* layout = f.nChannels == 1 ? "Mono" : f.nChannels == 2 ? "Stereo" : nullptr;
    if (!layout) return {};
    // The remainder is padded to three digits, so 11025 Hz reads "11.025 kHz" and 8000 Hz "8.000
    // kHz".
    std::snprintf(text, sizeof text, "%u.%03u kHz, %u Bit, %s", unsigned(f.nSamplesPerSec / 1000),
                  unsigned(f.nSamplesPerSec % 1000), bits, layout);
    return text;
}

std::unique_ptr<Stream> OpenStream(DriverId driver, const Format& source, const Format& target,
                                   Error* error) {
    Error local;
    // Lets the rest set an error without testing whether the caller asked for one.
    Error& err = error ? *error : local;
    err = Error::None;
    const WaveFormat& s = source.fmt;
    const WaveFormat& t = target.fmt;
    AddedDriver other = driver >= kFirstAdded ? addedDriver(driver) : AddedDriver{};
    // The open function is set only for a registered added decoder; other ids go to the built-in
    // tag check, which also refuses unknown ones.
    const bool known = other.open ? other.tag == s.wFormatTag : tagOf(driver, s.wFormatTag);
    if (!known) return err = Error::NoDriver, nullptr;
    const int ch = s.nChannels;
    // Streams neither resample nor mix, so the target must keep the source's rate and channel
    // count.
    const bool pcmOut = t.wFormatTag == kTagPcm && t.wBitsPerSample == 16 && t.nChannels == ch &&
                        t.nSamplesPerSec == s.nSamplesPerSec;
    if (!pcmOut || ch < 1 || ch > 2 || s.nSamplesPerSec == 0)
        return err = Error::BadFormat, nullptr;
    if (other.open) {
        // Bits, block alignment and extra bytes are left for the added decoder to judge; null
        // means that it refuses the format.
        std::unique_ptr<Stream> stream = other.open(source);
        if (!stream) err = Error::BadFormat;
        return stream;
    }
    std::unique_ptr<Stream> stream;
    switch (s.wFormatTag) {
        case kTagPcm:
            if (s.wBitsPerSample == 8 || s.wBitsPerSample == 16 || s.wBitsPerSample == 24 ||
                s.wBitsPerSample == 32)
                stream = std::make_unique<PcmStream>(s.wBitsPerSample, false, ch);
            break;
        case kTagFloat:
            if (s.wBitsPerSample == 32) stream = std::make_unique<PcmStream>(32, true, ch);
            break;
        case kTagALaw:
        case kTagMuLaw:
            // A bit depth of 0 is accepted too, since a G.711 sample is a byte in any case.
            if (s.wBitsPerSample == 8 || s.wBitsPerSample == 0)
                stream = std::make_unique<G711Stream>(s.wFormatTag == kTagALaw, ch);
            break;
        case kTagImaAdpcm:
            // A block holds each channel's 4-byte header and whole 4-byte groups.
            if (s.nBlockAlign > 4 * ch && (s.nBlockAlign - 4 * ch) % (4 * ch) == 0)
                stream = std::make_unique<ImaStream>(s.nBlockAlign, ch);
            break;
        case kTagMsAdpcm: {
            // At least one byte must follow the headers.
            if (s.nBlockAlign <= 7 * ch) break;
            // The file's own coefficient table when it has one, else the standard seven.
            std::vector<int16_t> c1(std::begin(kMsCoef1), std::end(kMsCoef1));
            std::vector<int16_t> c2(std::begin(kMsCoef2), std::end(kMsCoef2));
            const auto& e = source.extra;
            if (e.size() >= 4) {
                const size_t n = size_t(uint16_t(le16s(&e[2])));
                // A predictor number is one byte, so more than 256 pairs could not be addressed. A
                // count out of range, or one that the extra bytes cannot hold, leaves the standard
                // table in place; 7 pairs need 32 bytes.
                if (n >= 1 && n <= 256 && e.size() >= 4 + 4 * n) {
                    c1.resize(n);
                    c2.resize(n);
                    for (size_t i = 0; i < n; ++i) {
                        c1[i] = le16s(&e[4 + 4 * i]);
                        c2[i] = le16s(&e[6 + 4 * i]);
                    }
                }
            }
            // The samples per block follow from the block alignment; the count in the extra bytes
            // is not read.
            stream = std::make_unique<MsAdpcmStream>(s.nBlockAlign, ch, c1, c2);
            break;
        }
        case kTagGsm610:
            // The stream's block layout is fixed at 65 mono bytes, so no other shape can be
            // decoded.
            if (ch == 1 && s.nBlockAlign == 65) {
                auto g = std::make_unique<GsmStream>();
                if (!g->ok()) return err = Error::NoMemory, nullptr;
                stream = std::move(g);
            }
            break;
        default:
            break;
    }
    // Reached with no stream when the tag is known but its bits, channels or alignment were not
    // accepted above.
    if (!stream) err = Error::BadFormat;
    return stream;
}

}  // namespace talvo::acm
