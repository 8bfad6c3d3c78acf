/*
 * Turns a FLAC stream into 16-bit mono PCM bytes on demand, with libFLAC pulling its input through
 * callbacks that share one FlacReaderState. FlacCreate must come first; FlacFetch then takes
 * buffered bytes and has libFLAC decode until the request is filled or the stream stops. Decoded
 * frames go straight to the caller's buffer, and what doesn't fit waits in a ring for the next
 * fetch. FlacSeek empties that ring before it moves the decoder.
 */
#include "codecs/flac_decoder.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace talvo {

namespace {

FLAC__StreamDecoder* dec(FlacReaderState* s) {
    return static_cast<FLAC__StreamDecoder*>(s->decoder);
}

// 16-bit little-endian samples, as many as `out` holds bytes for (whole samples).
void putSamples(const FLAC__int32* in, uint8_t* out, int64_t count) {
    // Both branches write the low byte first. The copy goes through memcpy because out may have an
    // odd address when a fetch continues after an odd number of bytes.
    if constexpr (std::endian::native == std::endian::little) {
        for (int64_t i = 0; i < count; ++i) {
            const auto v = int16_t(in[i]);
            std::memcpy(out + 2 * i, &v, 2);
        }
    } else {
        for (int64_t i = 0; i < count; ++i) {
            const auto v = uint16_t(in[i]);
            out[2 * i] = uint8_t(v);
            out[2 * i + 1] = uint8_t(v >> 8);
        }
    }
}

// A frame's samples: first straight into the fetch's output while it has room, the rest into
// the ring (around its end where they reach it), from where later fetches take them.
void putPcm(FlacReaderState* s, const FLAC__int32* in, int64_t count) {
    // With 1000 bytes of room and a frame of 576 samples, 500 samples go out directly and 76, or
    // 152 bytes, go to the ring. Outside a fetch the room is 0, so everything goes to the ring.
    const int64_t direct = std::min(count, s->directRoom / 2);
    putSamples(in, s->direct, direct);
    s->direct += 2 * direct;
    s->directRoom -= 2 * direct;
    s->directDone += 2 * direct;
    in += direct;
    count -= direct;
    if (count <= 0) return;
    const int64_t size = int64_t(s->ring.size());
    const int64_t n = 2 * count;
    // Limited to the free space, so unread bytes are never overwritten; the excess is cut from the
    // end of the frame and counted as dropped.
    const int64_t take = std::min(n, size - s->fill) / 2 * 2;
    s->droppedBytes += n - take;
    // The ring's size and every write are whole samples, so a sample never splits at its end.
    const int64_t first = std::min(take, size - s->writeIndex);
    putSamples(in, s->ring.data() + s->writeIndex, first / 2);
    putSamples(in + first / 2, s->ring.data(), (take - first) / 2);
    s->writeIndex = (s->writeIndex + take) % size;
    s->fill += take;
}

// Removes up to n of the oldest bytes in at most two copies, the second one starting again at the
// front of the ring. It may take an odd count, leaving the other half of a sample for the next
// call.
int64_t takePcm(FlacReaderState* s, uint8_t* out, int64_t n) {
    const int64_t size = int64_t(s->ring.size());
    const int64_t take = std::min(n, s->fill);
    if (take <= 0) return 0;
    const int64_t first = std::min(take, size - s->readIndex);
    std::memcpy(out, s->ring.data() + s->readIndex, size_t(first));
    std::memcpy(out + first, s->ring.data(), size_t(take - first));
    s->readIndex = (s->readIndex + take) % size;
    s->fill -= take;
    return take;
}

void emptyRing(FlacReaderState* s) {
    // The fill count must be reset with the two indices, since equal indices alone could mean
    // either an empty or a full ring.
    s->fill = s->writeIndex = s->readIndex = 0;
}

FLAC__StreamDecoderReadStatus readCb(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                     size_t* bytes, void* data) {
    auto* s = static_cast<FlacReaderState*>(data);
    if (!s || !s->source || s->error) return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    if (s->endOfStream) {
        *bytes = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    const int64_t want = int64_t(*bytes);
    if (want == 0) return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    // Bytes given to FlacSetHeader are served before the source is read. With 4 kept and 100
    // wanted, 4 are copied and the source is asked for 96.
    const int64_t fromHeader = std::min(want, s->headerCount);
    std::memcpy(buffer, s->header + s->headerPos, size_t(fromHeader));
    s->headerPos += fromHeader;
    s->headerCount -= fromHeader;
    // Returns before a zero-length read, whose result of 0 would be taken for the end of the
    // stream.
    if (fromHeader == want) return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    const int64_t got = s->source->Read(buffer + fromHeader, want - fromHeader);
    if (got < 0) {
        *bytes = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }
    *bytes = size_t(fromHeader + got);
    if (got == 0) {
        s->endOfStream = true;
        // Header bytes served still count; the end comes with the next read.
        return fromHeader ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE
                          : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderSeekStatus seekCb(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* data) {
    auto* s = static_cast<FlacReaderState*>(data);
    if (!s || !s->source || s->error) return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    if (offset > uint64_t(INT64_MAX) || s->source->Seek(int64_t(offset)) < 0) {
        s->error = true;
        return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }
    // The source now stands at the requested offset, so kept header bytes would be inserted at the
    // wrong place. The end mark is cleared too, or readCb would refuse to read after a jump back.
    s->headerCount = 0;
    s->endOfStream = false;
    return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
}

FLAC__StreamDecoderTellStatus tellCb(const FLAC__StreamDecoder*, FLAC__uint64* offset,
                                     void* data) {
    auto* s = static_cast<FlacReaderState*>(data);
    if (!s || !s->source || s->error) return FLAC__STREAM_DECODER_TELL_STATUS_ERROR;
    // If 42 header bytes were read ahead and none has been served, the source says 42 while
    // libFLAC must be told 0.
    const int64_t pos = s->source->Tell();
    if (pos < 0) {
        s->error = true;
        *offset = 0;
        return FLAC__STREAM_DECODER_TELL_STATUS_ERROR;
    }
    // Header bytes not yet served lie before the source's position.
    *offset = uint64_t(std::max<int64_t>(pos - s->headerCount, 0));
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus lengthCb(const FLAC__StreamDecoder*, FLAC__uint64* length,
                                         void* data) {
    auto* s = static_cast<FlacReaderState*>(data);
    if (!s || !s->source || s->error) return FLAC__STREAM_DECODER_LENGTH_STATUS_ERROR;
    const int64_t size = s->source->GetSize();
    // An unknown size does not set the error flag, so plain decoding can go on without it.
    if (size < 0) return FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED;
    *length = uint64_t(size);
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool eofCb(const FLAC__StreamDecoder*, void* data) {
    auto* s = static_cast<FlacReaderState*>(data);
    // A failed state counts as the end, so that libFLAC stops asking for input.
    if (!s || !s->source || s->error) return true;
    return s->endOfStream;
}

FLAC__StreamDecoderWriteStatus writeCb(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                       const FLAC__int32* const buffer[], void* data) {
    auto* s = static_cast<FlacReaderState*>(data);
    // Relies on metadataCb having stored the stream's format first. Streams whose total is 0,
    // which in FLAC means unknown, are refused, as is anything but 16-bit mono; the abort ends the
    // loop in FlacFetch.
    if (!s || s->totalSamples == 0 || s->channels != 1 || s->bitsPerSample != 16 ||
        frame->header.channels != 1 || frame->header.bits_per_sample != 16)
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    const int64_t n = frame->header.blocksize;
    // The position kept is the one just after the frame: a frame of 1024 samples starting at 4096
    // gives 5120. errorCb uses it to place the first damage.
    if (frame->header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER)
        s->reachedSample = frame->header.number.sample_number + uint64_t(n);
    else
        s->reachedSample += uint64_t(n);
    putPcm(s, buffer[0], n);
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void metadataCb(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* data) {
    auto* s = static_cast<FlacReaderState*>(data);
    if (!s || m->type != FLAC__METADATA_TYPE_STREAMINFO) return;
    s->totalSamples = m->data.stream_info.total_samples;
    s->sampleRate = m->data.stream_info.sample_rate;
    s->channels = m->data.stream_info.channels;
    s->bitsPerSample = m->data.stream_info.bits_per_sample;
}

void errorCb(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* data) {
    auto* s = static_cast<FlacReaderState*>(data);
    if (!s) return;
    switch (status) {
        case FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC:
        case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER:
        case FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH:
            // libFLAC resynchronises on the next frame (a frame failing its check plays as
            // silence of its length).
            if (s->damagedFrames++ == 0) s->damagedAt = s->reachedSample;
            break;
        default:
            // Other errors are final: the source callbacks then refuse to work and FlacFetch
            // decodes no further, though it still hands out what the ring holds.
            s->error = true;
    }
}

}  // namespace

// Returns 0 on success and 1 on failure. No input is decoded yet, so the format fields are filled
// only by a later fetch or seek. libFLAC keeps the pointer s for its callbacks, so the state must
// stay at the same address until FlacDestroy.
int FlacCreate(FlacReaderState* s) {
    if (!s) return 1;
    // Frees the decoder of an earlier use before its pointer is overwritten.
    FlacDestroy(s);
    s->ring.assign(size_t(kFlacRingBytes), 0);
    emptyRing(s);
    FLAC__StreamDecoder* d = FLAC__stream_decoder_new();
    if (!d) return 1;
    s->decoder = d;
    FLAC__stream_decoder_set_md5_checking(d, false);
    if (FLAC__stream_decoder_init_stream(d, readCb, seekCb, tellCb, lengthCb, eofCb, writeCb,
                                         metadataCb, errorCb,
                                         s) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        FlacDestroy(s);
        return 1;
    }
    return 0;
}

void FlacDestroy(FlacReaderState* s) {
    if (!s || !s->decoder) return;
    FLAC__stream_decoder_delete(dec(s));
    // Makes a second call harmless and stops FlacFetch from decoding; the ring is left as it is.
    s->decoder = nullptr;
}

// For bytes the caller has already read from the source, which must stand right behind the bytes
// kept here, because readCb carries on from there.
void FlacSetHeader(FlacReaderState* s, const uint8_t* bytes, int64_t length) {
    if (!s || !bytes || length <= 0) return;
    const int64_t n = std::min(length, kFlacHeaderKeep);
    std::memcpy(s->header, bytes, size_t(n));
    s->headerCount = n;
    s->headerPos = 0;
}

int64_t FlacFetch(FlacReaderState* s, uint8_t* output, int64_t length) {
    if (!s || !output || length <= 0) return 0;
    // A fetch made while FlacSeek is running gets silence of the full length and leaves the ring
    // and the decoder alone.
    if (s->seeking) {
        std::memset(output, 0, size_t(length));
        return length;
    }
    // Older bytes go first. The loop is entered only if this did not fill the request, which means
    // that the ring has been drained and the order of samples holds.
    int64_t done = takePcm(s, output, length);
    while (done < length && s->decoder && !s->error) {
        // The ring is empty here: the frame's samples go straight out, whole ones.
        s->direct = output + done;
        // Rounded down to whole samples: with 5 bytes left the room is 4, and the fifth byte comes
        // from the ring afterwards.
        s->directRoom = (length - done) / 2 * 2;
        s->directDone = 0;
        // Handles one metadata block or one frame, so a pass may yield no samples and the loop
        // simply goes on.
        const bool ok = FLAC__stream_decoder_process_single(dec(s));
        done += s->directDone;
        s->direct = nullptr;
        s->directRoom = 0;
        const auto state = FLAC__stream_decoder_get_state(dec(s));
        // Follows the direct bytes, as the ring holds the rest of the same frame. It runs before
        // the stop test so that samples from the last pass are still delivered; a result below
        // length means the stream ended or failed.
        done += takePcm(s, output + done, length - done);
        if (!ok || state == FLAC__STREAM_DECODER_END_OF_STREAM ||
            state == FLAC__STREAM_DECODER_ABORTED)
            break;
    }
    return done;
}

// Returns the decoder's byte position in the stream, not a sample number, or -1 if there is no
// decoder or the position can't be told.
int64_t FlacSeek(FlacReaderState* s, uint64_t sample) {
    if (!s || !s->decoder) return -1;
    s->seeking = true;
    // Must come before the seek: libFLAC delivers the frame with the target sample through writeCb
    // during the call, and those samples have to stay in the ring for the next fetch.
    emptyRing(s);
    if (!FLAC__stream_decoder_seek_absolute(dec(s), sample)) {
        // A failed seek leaves libFLAC in its seek-error state; a flush lets it decode on.
        if (FLAC__stream_decoder_get_state(dec(s)) == FLAC__STREAM_DECODER_SEEK_ERROR)
            FLAC__stream_decoder_flush(dec(s));
        // Discards samples that may have arrived before the seek failed.
        emptyRing(s);
    }
    s->seeking = false;
    FLAC__uint64 pos = 0;
    if (!FLAC__stream_decoder_get_decode_position(dec(s), &pos)) return -1;
    return int64_t(pos);
}

}  // namespace talvo
