#pragma once

// libmad alone, the anchor the MP3 benches hold the converter's glue to: decode and synthesis of
// the first channel, then either the plainest rounding to 16 bits (the least any user of libmad
// does) or a reduction the caller gives (the playback path's dither: then the anchor writes the
// converter's very output bytes, and what is left between the two is the glue).

#include <mad.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

class MadPlain {
public:
    // data must end in MAD_BUFFER_GUARD zero bytes and outlive the decoder (or until Buffer
    // hands in the next piece of a stream read piece by piece).
    MadPlain(const unsigned char* data, size_t size) {
        mad_stream_init(&m_stream);
        mad_frame_init(&m_frame);
        mad_synth_init(&m_synth);
        Buffer(data, size);
    }
    // The bytes to decode from now on: those from NextFrame() on, moved wherever the caller
    // keeps them, and what followed them.
    void Buffer(const unsigned char* data, size_t size) {
        mad_stream_buffer(&m_stream, data, size);
    }
    // Next stopped for want of bytes (not at an error).
    bool WantsBytes() const { return m_stream.error == MAD_ERROR_BUFLEN; }
    ~MadPlain() {
        mad_synth_finish(&m_synth);
        mad_frame_finish(&m_frame);
        mad_stream_finish(&m_stream);
    }
    MadPlain(const MadPlain&) = delete;
    MadPlain& operator=(const MadPlain&) = delete;

    // The next frame's samples into out (room for 1152), rounded plainly; 0 at the end of the
    // stream.
    unsigned Next(int16_t* out) {
        return Next(out, [](const mad_fixed_t* in, int16_t* to, unsigned n) {
            for (unsigned i = 0; i < n; ++i) {
                mad_fixed_t v = in[i] + (1L << (MAD_F_FRACBITS - 16));
                v = std::clamp<mad_fixed_t>(v, -MAD_F_ONE, MAD_F_ONE - 1);
                to[i] = int16_t(v >> (MAD_F_FRACBITS + 1 - 16));
            }
        });
    }
    // The same, each frame reduced to 16 bits by reduce(samples, out, count).
    template <class Reduce>
    unsigned Next(int16_t* out, Reduce&& reduce) {
        for (;;) {
            if (mad_frame_decode(&m_frame, &m_stream) != 0) {
                if (MAD_RECOVERABLE(m_stream.error)) continue;
                return 0;
            }
            mad_synth_frame(&m_synth, &m_frame);
            const unsigned n = m_synth.pcm.length;
            reduce(m_synth.pcm.samples[0], out, n);
            return n;
        }
    }
    // Where the next frame starts in the data.
    const unsigned char* NextFrame() const { return m_stream.next_frame; }

private:
    mad_stream m_stream;
    mad_frame m_frame;
    mad_synth m_synth;
};
