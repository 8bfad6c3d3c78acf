/*
 * Decodes one recording block by block into a PCM buffer, along one of two routes that
 * GetDriverFormat chooses: a registry stream when a driver id is given, or this program's own
 * decoder states when it is 0. ConvOpen starts the chosen decoder and sizes both buffers from
 * blockBytes, so the caller has to set that field in between. Convert then reads, deciphers and
 * decodes one block and leaves its size in producedBytes; FLAC differs in that its decoder pulls
 * bytes from the source itself. consumedBytes and expectedConsumed tie the blocks together: when
 * they disagree, decoders that carry state start afresh.
 */
#include "playback/play_converter.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "codecs/block_cipher.h"
#include "codecs/flac_decoder.h"
#include "codecs/g722_decoder.h"
#include "codecs/g726_decoder.h"
#include "codecs/melp_decoder.h"
#include "codecs/mp3_decoder.h"
#include "playback/mp3_acm_driver.h"
#include "playback/recording_header.h"

using talvo::acm::Format;

namespace {

// The FLAC decoder reads the recording through the converter's current source.
class ConvFlacSource : public talvo::FlacByteSource {
public:
    // Keeps the context rather than the source pointer, so a source the engine sets later is used
    // from the next call on. With no source set, the four calls give -1.
    explicit ConvFlacSource(ConvContext& ctx) : ctx_(ctx) {}
    int64_t Read(uint8_t* buffer, int64_t count) override {
        return ctx_.source ? ctx_.source->Read(buffer, count) : -1;
    }
    int64_t Seek(int64_t offset) override {
        return ctx_.source ? ctx_.source->Seek(offset, 0) : -1;
    }
    int64_t Tell() override { return ctx_.source ? ctx_.source->Tell() : -1; }
    int64_t GetSize() override { return ctx_.source ? ctx_.source->GetSize() : -1; }

private:
    ConvContext& ctx_;
};

}  // namespace

// The own decoders' states; the codec type says which one is in use.
struct ConvDecoders {
    // flac.source points into this same object, so the struct must not be moved or copied once
    // built; the context holds it through a pointer.
    explicit ConvDecoders(ConvContext& ctx) : flacSource(ctx) { flac.source = &flacSource; }
    // Closes the states of the codecs not in use as well, including when ConvOpen never ran, so
    // each close function has to accept a state that was never started.
    ~ConvDecoders() {
        talvo::G726CloseState(&g726);
        talvo::G722CloseDecoder(&g722);
        MelpCloseDecoder(&melp);
        talvo::FlacDestroy(&flac);
    }
    talvo::G726DecoderState g726;
    talvo::G722DecoderState g722;
    MelpDecoderState melp;
    ConvFlacSource flacSource;
    talvo::FlacReaderState flac;
    talvo::Mp3StatePtr mp3;
    // Bytes before a new MP3 position (frames of at most 576 bytes: two of them).
    uint8_t mp3Prime[2048] = {};
};

ConvContext::ConvContext() = default;

// The source is the engine's and may already be gone here. Clearing the pointer first keeps
// ConvClose from closing it.
ConvContext::~ConvContext() {
    source = nullptr;
    ConvClose(*this);
}

namespace {

void errorBox(ConvContext& ctx, const std::string& text) {
    if (ctx.errorBox) ctx.errorBox(text);
}

// The FLAC stream ended before its stated length, or frames of it were skipped or silenced as
// damaged: said once per playback, with where it happened.
void flacTrouble(ConvContext& ctx, bool ended) {
    const talvo::FlacReaderState& f = ctx.codecState->flac;
    // A stream that states no length (totalSamples 0) cannot be recognised as cut.
    const bool cut = ended && f.totalSamples > 0 && f.reachedSample < f.totalSamples;
    const bool damaged = f.damagedFrames > 0 || f.error;
    // The sampleRate test also guards the division in ms below.
    if (ctx.flacEndShown || f.sampleRate == 0 || (!cut && !damaged)) return;
    ctx.flacEndShown = true;
    // Samples to milliseconds: 441000 samples at 44100 Hz give 10000.
    const auto ms = [&](uint64_t samples) { return int64_t(samples * 1000 / f.sampleRate); };
    // A damaged frame gives the more exact place; without one, the point reached by decoding is
    // named.
    const uint64_t at = f.damagedFrames > 0 ? f.damagedAt : f.reachedSample;
    errorBox(ctx, "FLAC data damaged or cut short at " +
                      FormatPlayDuration(ms(std::min(at, f.totalSamples))) + " of " +
                      FormatPlayDuration(ms(f.totalSamples)));
}

// A block that fails is shown once per playback.
bool blockFailed(ConvContext& ctx) {
    if (!ctx.blockErrorShown) errorBox(ctx, "CONVERT");
    ctx.blockErrorShown = true;
    return false;
}

bool allocateBuffers(ConvContext& ctx) {
    // A blockBytes the engine left at 0 ends here too, because dstBytes is derived from it in
    // ConvOpen.
    if (ctx.blockBytes <= 0 || ctx.dstBytes <= 0) {
        errorBox(ctx, "Out of Memory");
        return false;
    }
    try {
        ctx.srcBuffer.assign(size_t(ctx.blockBytes), 0);
        ctx.dstBuffer.assign(size_t(ctx.dstBytes), 0);
    } catch (const std::bad_alloc&) {
        // Both buffers are emptied even if only the second allocation failed, since Convert takes
        // an empty buffer as the sign that it must not run.
        ctx.srcBuffer.clear();
        ctx.dstBuffer.clear();
        errorBox(ctx, "Out of Memory");
        return false;
    }
    return true;
}

// Deciphers what was read, by the unit the codec type protects.
void decipher(ConvContext& ctx, uint8_t* src, int64_t got) {
    const uint8_t* key = ctx.key.data();
    // Only the first `enciphered` bytes of each record are deciphered and its tail stays as read.
    // With 130 bytes of GSM, the records start at 0 and 65, and bytes 64 and 129 are left alone.
    // An incomplete record at the end is not touched.
    auto records = [&](int64_t size, uint32_t enciphered) {
        for (int64_t r = 0; r < got / size; ++r)
            CryptoDecrypt(key, src + r * size, src + r * size, enciphered);
    };
    switch (ctx.codecType) {
        case kCodecGsm:
            records(65, 64);
            break;
        case kCodecM2400:
            records(kMelpBlockBytes, 24);
            break;
        case kCodecFlac:
            break;  // enciphered FLAC recordings are refused before
        default:
            // Other codecs have no record structure here: the block is deciphered in place as one
            // run, its length capped to what the 32-bit parameter can hold.
            CryptoDecrypt(key, src, src, uint32_t(std::min<int64_t>(got, UINT32_MAX)));
    }
}

// The engine moved the source: the MP3 decoder starts afresh, primed with the bytes before
// the new position when the source can go back for them.
void restartMp3(ConvContext& ctx, int64_t got) {
    ConvDecoders& d = *ctx.codecState;
    talvo::Mp3Restart(d.mp3.get());
    // Whole frames from a frame's start (libmad must not search for the first one): enough for
    // the deepest bit reservoir (511 bytes) and one frame of filter history, in whole 8-byte
    // blocks for enciphered data, never before the data's start.
    const int64_t fb = ctx.frameBytes;
    // Example with 144-byte frames: (511 + 143) / 144 = 4 frames for the reservoir, plus 1 makes
    // 5, and 5 * 144 = 720 is already a multiple of 8.
    int64_t frames = (511 + fb - 1) / fb + 1;
    while ((frames * fb) % 8 != 0) ++frames;
    // consumedBytes still counts up to the start of the block just read, so it limits how far back
    // there is data. Dividing and multiplying by fb keeps whole frames: 300 bytes with 144-byte
    // frames allow 288.
    int64_t prime = std::min(frames * fb, ctx.consumedBytes / fb * fb);
    // A run that does not fit is dropped rather than shortened, and the decoder then starts
    // unprimed.
    if (prime > int64_t(sizeof d.mp3Prime)) prime = 0;
    // The source stands `got` bytes past the new position, so the step back covers the block as
    // well as the priming bytes.
    if (prime <= 0 || !ctx.source || ctx.source->Seek(-(got + prime), 1) < 0) return;
    // With got 1440 and prime 720, the source goes back 2160, reads 720 and then moves forward
    // 1440. After a failed read n counts as 0 and the way forward is the full 2160.
    const int64_t n = ctx.source->Read(d.mp3Prime, prime);
    // Back to where the block read ended, whatever the read gave.
    ctx.source->Seek(got + prime - std::max<int64_t>(n, 0), 1);
    if (n != prime) return;
    // Enciphered: the new position starts an 8-byte block (the engine's rounding), so does this.
    if (ctx.enciphered) decipher(ctx, d.mp3Prime, prime);
    talvo::Mp3Prime(d.mp3.get(), d.mp3Prime, prime);
}

// Decodes one block with the selected own decoder. `capacity` counts 16-bit samples while
// producedBytes counts bytes, hence the factors of 2. On success the whole of `got` counts as
// consumed.
bool decodeOwn(ConvContext& ctx, const uint8_t* src, int64_t got, int64_t want) {
    ConvDecoders& d = *ctx.codecState;
    auto* out = reinterpret_cast<int16_t*>(ctx.dstBuffer.data());
    const int64_t capacity = ctx.dstBytes / 2;
    switch (ctx.codecType) {
        case kCodecG726:
            // Each byte gives two samples, so the input is limited to capacity / 2 bytes: 1000
            // bytes become 2000 samples, or 4000 bytes of PCM.
            ctx.producedBytes = 2 * talvo::G726DecodeBlock(src, out, std::min(got, capacity / 2),
                                                           &d.g726);
            break;
        case kCodecG722:
            ctx.producedBytes =
                2 * talvo::G722DecodeBlock(src, out, talvo::kG722Mode64k,
                                           std::min(got, capacity / 2), &d.g722);
            break;
        case kCodecM2400: {
            // Only whole records are decoded: 270 bytes are 10 records and give 7200 samples. The
            // second limit keeps the output inside dstBuffer.
            const int64_t records = std::min<int64_t>(got / kMelpBlockBytes,
                                                      capacity / kMelpBlockSamples);
            for (int64_t r = 0; r < records; ++r)
                MelpDecode(&d.melp, src + r * kMelpBlockBytes, out + r * kMelpBlockSamples);
            ctx.producedBytes = records * kMelpBlockSamples * 2;
            break;
        }
        case kCodecMp3: {
            // This has to come before the decode call, because the restart drops the decoder's
            // state and feeds it the bytes that precede this block.
            if (ctx.sourceMoved || ctx.consumedBytes != ctx.expectedConsumed) restartMp3(ctx, got);
            int status = talvo::kMp3Ok;
            int64_t n = talvo::Mp3DecodeFrame(d.mp3.get(), src, got, out, capacity, &status);
            if (status != talvo::kMp3Ok && status != talvo::kMp3Recoverable)
                return blockFailed(ctx);
            // The data ends with this block: the frame it completes plays too.
            if (got < want || ctx.consumedBytes + got >= ctx.totalBytes)
                n += talvo::Mp3Flush(d.mp3.get(), out + n, capacity - n, &status);
            ctx.producedBytes = 2 * n;
            break;
        }
        default:
            return false;
    }
    ctx.consumedBytes += got;
    ctx.expectedConsumed = ctx.consumedBytes;
    return true;
}

// Converts one block through the registry stream. Unlike decodeOwn it may consume less than was
// read, so only the bytes used are added to consumedBytes.
bool convertAcm(ConvContext& ctx, int64_t got, bool last) {
    if (!ctx.stream) return false;
    // Stateful decoders (GSM) start afresh where the engine moved the source.
    if (ctx.sourceMoved || ctx.consumedBytes != ctx.expectedConsumed) ctx.stream->Reset();
    ctx.startPending = false;
    int64_t used = 0, produced = 0;
    // The data ends with this read: a cut last block plays what it holds.
    const bool ok = last ? ctx.stream->ConvertEnd(ctx.srcBuffer.data(), got, ctx.dstBuffer.data(),
                                                  ctx.dstBytes, used, produced)
                         : ctx.stream->Convert(ctx.srcBuffer.data(), got, ctx.dstBuffer.data(),
                                               ctx.dstBytes, used, produced);
    if (!ok) return blockFailed(ctx);
    // The bytes the stream left (a partial block) begin the next read.
    if (used < got && ctx.source) ctx.source->Seek(used - got, 1);
    // If 65 of 100 bytes were used, the source has gone back 35 and the count grows by 65, so the
    // two stay in step for the next read.
    ctx.consumedBytes += used;
    ctx.expectedConsumed = ctx.consumedBytes;
    // A block that yields no PCM returns false without a message, which the caller sees in the
    // same way as the end of the data.
    if (produced == 0) return false;
    ctx.producedBytes = produced;
    return true;
}

}  // namespace

talvo::acm::DriverId ConvEnumDrivers(uint16_t formatTag) {
    // The MP3 driver has to be registered before the search, or a lookup of its tag could not find
    // it.
    RegisterMp3AcmDriver();
    return talvo::acm::FindDriver(formatTag);
}

bool GetDriverFormat(ConvContext& ctx, talvo::acm::DriverId driverId, CBaseIO* source,
                     uint16_t tag, bool useOwnMp3) {
    // The old source is detached first so that ConvClose releases the decoders but leaves the
    // source open. The driver id is stored afterwards because ConvClose sets it to 0.
    ctx.source = nullptr;
    ConvClose(ctx);
    ctx.driverId = driverId;
    ctx.source = source;
    ctx.startPending = true;
    ctx.totalBytes = ctx.blockBytes = ctx.dstBytes = 0;
    ctx.consumedBytes = ctx.producedBytes = ctx.takenBytes = ctx.expectedConsumed = 0;
    ctx.key.fill(0);
    ctx.enciphered = false;
    ctx.frameBytes = 0;
    ctx.blockErrorShown = false;
    ctx.sourceMoved = false;
    // GSM keeps its own type even on the registry route, because decipher needs it to pick the
    // 65-byte records.
    ctx.codecType = tag == kWaveFormatGsm610 ? kCodecGsm : kCodecAcm;

    if (driverId) {
        Format src, dst;
        if (!talvo::acm::FirstFormat(driverId, tag, src) ||
            !talvo::acm::FirstFormat(driverId, kWaveFormatPcm, dst)) {
            errorBox(ctx, "GETDRIVERFORMAT");
            return false;
        }
        ctx.srcFormat = std::make_unique<Format>(std::move(src));
        ctx.dstFormat = std::make_unique<Format>(std::move(dst));
        return true;
    }
    const bool own = tag == kWaveFormatG721 || tag == kWaveFormatG722 ||
                     tag == kWaveFormatM2400 || tag == kWaveFormatFlacTag ||
                     (tag == kWaveFormatMp3 && useOwnMp3);
    if (!own) return false;
    ctx.srcFormat = std::make_unique<Format>();
    // A minimal format with two zeroed extra bytes, which the engine completes before ConvOpen.
    ctx.srcFormat->fmt.wFormatTag = tag;
    ctx.srcFormat->fmt.cbSize = 2;
    ctx.srcFormat->extra.assign(2, 0);
    ctx.dstFormat = std::make_unique<Format>();
    ctx.dstFormat->fmt.wFormatTag = kWaveFormatPcm;
    ctx.codecState = std::make_unique<ConvDecoders>(ctx);
    switch (tag) {
        case kWaveFormatG721:
            ctx.codecType = kCodecG726;
            break;
        case kWaveFormatG722:
            ctx.codecType = kCodecG722;
            break;
        case kWaveFormatM2400:
            ctx.codecType = kCodecM2400;
            break;
        case kWaveFormatFlacTag:
            ctx.codecType = kCodecFlac;
            break;
        // Only the MP3 tag gets here; the test of `own` has turned away the others.
        default:
            ctx.codecType = kCodecMp3;
            ctx.codecState->mp3 = talvo::Mp3Create();
    }
    return true;
}

bool ConvOpen(ConvContext& ctx, int64_t frameBytes) {
    if (!ctx.driverId) {
        if (!ctx.codecState) return false;
        ConvDecoders& d = *ctx.codecState;
        switch (ctx.codecType) {
            case kCodecG726:
                talvo::G726InitState(&d.g726);
                break;
            case kCodecG722:
                talvo::G722InitDecoder(&d.g722);
                break;
            case kCodecM2400:
                MelpInitDecoder(&d.melp);
                break;
            case kCodecFlac:
                if (talvo::FlacCreate(&d.flac) != 0) return false;
                break;
            case kCodecMp3:
                if (frameBytes <= 0 || !d.mp3) return false;
                ctx.frameBytes = frameBytes;
                // A window too small for the frame makes every block fail (shown on the first).
                talvo::Mp3Init(d.mp3.get(), frameBytes);
                break;
            default:
                errorBox(ctx, "CONVOPENMYDRIVER");
                return false;
        }
        // MELP expands most: 27 bytes become 720 samples, or 1440 bytes, about 53 for each source
        // byte. A factor of 60 covers that, giving 1620 for the same 27 bytes.
        ctx.dstBytes = 60 * ctx.blockBytes;
        return allocateBuffers(ctx);
    }
    if (!ctx.srcFormat || !ctx.dstFormat) return false;
    talvo::acm::Error error;
    ctx.stream = talvo::acm::OpenStream(ctx.driverId, *ctx.srcFormat, *ctx.dstFormat, &error);
    if (!ctx.stream) {
        errorBox(ctx, error == talvo::acm::Error::NoDriver ? "CONVOPENDRIVER" : "CONVOPENSTREAM");
        return false;
    }
    // The stream's own estimate is used when it is larger than the general factor of 60.
    ctx.dstBytes = std::max(ctx.stream->OutputSize(ctx.blockBytes), 60 * ctx.blockBytes);
    return allocateBuffers(ctx);
}

bool Convert(ConvContext& ctx) {
    // FLAC is left out of this test because its decoder reads for itself and consumedBytes does
    // not advance with it here.
    if (ctx.codecType != kCodecFlac && ctx.consumedBytes >= ctx.totalBytes) return false;
    if (ctx.srcBuffer.empty() || ctx.dstBuffer.empty()) return false;
    // Cleared before any work, so a false result does not leave the size of an earlier block
    // behind.
    ctx.producedBytes = 0;
    if (ctx.codecType == kCodecFlac && !ctx.driverId) {
        if (!ctx.codecState) return false;
        // For FLAC, blockBytes is the amount of decoded output wanted, not of source bytes; a
        // shorter fetch is taken as the end of the stream.
        const int64_t want = std::min(ctx.blockBytes, ctx.dstBytes);
        const int64_t n = talvo::FlacFetch(&ctx.codecState->flac, ctx.dstBuffer.data(), want);
        flacTrouble(ctx, n < want);
        if (n <= 0) return false;
        ctx.producedBytes = n;
        return true;
    }
    if (!ctx.source) return false;
    // The last block is cut to what remains: with 10000 bytes in total, 8192 consumed and blocks
    // of 4096, 1808 are read.
    const int64_t want = std::min(ctx.blockBytes, ctx.totalBytes - ctx.consumedBytes);
    const int64_t got = ctx.source->Read(ctx.srcBuffer.data(), want);
    if (got < 0) return blockFailed(ctx);
    if (got == 0) return false;
    if (ctx.enciphered) decipher(ctx, ctx.srcBuffer.data(), got);
    bool ok;
    if (!ctx.driverId)
        ok = ctx.codecState && decodeOwn(ctx, ctx.srcBuffer.data(), got, want);
    else
        ok = convertAcm(ctx, got, got < want || ctx.consumedBytes + got >= ctx.totalBytes);
    // Cleared only once a decoder has been given the block. A read that fails or returns nothing
    // leaves the flag up for the next call.
    ctx.sourceMoved = false;
    return ok;
}

bool ConvClose(ConvContext& ctx) {
    if (ctx.source) ctx.source->Close();
    ctx.stream.reset();
    ctx.srcFormat.reset();
    ctx.dstFormat.reset();
    ctx.codecState.reset();  // ends the FLAC and MP3 decoders too
    ctx.srcBuffer = {};
    ctx.dstBuffer = {};
    ctx.driverId = 0;
    return true;
}

bool ConvSetFlacHeader(ConvContext& ctx, const uint8_t* bytes, int64_t length) {
    if (ctx.codecType != kCodecFlac || !ctx.codecState) return false;
    talvo::FlacSetHeader(&ctx.codecState->flac, bytes, length);
    return true;
}

bool ConvSeekFlac(ConvContext& ctx, int64_t& sample) {
    if (ctx.codecType != kCodecFlac || !ctx.codecState) return false;
    // A negative sample becomes 0 before the cast, which would otherwise turn it into a huge
    // unsigned position.
    sample = talvo::FlacSeek(&ctx.codecState->flac, uint64_t(std::max<int64_t>(sample, 0)));
    return true;
}
