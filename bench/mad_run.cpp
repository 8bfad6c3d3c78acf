// libmad alone as a whole process: the anchor for the MP3 glue's share. It decodes a file of bare
// MP3 frames with nothing but mad_frame_decode, mad_synth_frame and the plainest rounding to 16
// bits (first channel), writing what it gets to the output, the least any user of libmad does.
// compare_formats.sh sets bench_formats_run against it on the same file and sink.
//
//   bench_mad_run <input> <output>

#include <mad.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc == 1) {
        std::printf("needs a file to decode; run bench/compare_formats.sh\n");
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_mad_run <input> <output>\n");
        return 2;
    }
    FILE* in = std::fopen(argv[1], "rb");
    FILE* out = std::fopen(argv[2], "wb");
    if (!in || !out) {
        std::perror("open");
        return 1;
    }
    std::vector<unsigned char> data;
    unsigned char chunk[1 << 16];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;)
        data.insert(data.end(), chunk, chunk + n);
    std::fclose(in);
    data.resize(data.size() + MAD_BUFFER_GUARD, 0);

    mad_stream stream;
    mad_frame frame;
    mad_synth synth;
    mad_stream_init(&stream);
    mad_frame_init(&frame);
    mad_synth_init(&synth);
    mad_stream_buffer(&stream, data.data(), data.size());
    int16_t pcm[1152];
    for (;;) {
        if (mad_frame_decode(&frame, &stream) != 0) {
            if (MAD_RECOVERABLE(stream.error)) continue;
            break;
        }
        mad_synth_frame(&synth, &frame);
        const unsigned n = synth.pcm.length;
        for (unsigned i = 0; i < n; ++i) {
            mad_fixed_t v = synth.pcm.samples[0][i] + (1L << (MAD_F_FRACBITS - 16));
            v = std::clamp<mad_fixed_t>(v, -MAD_F_ONE, MAD_F_ONE - 1);
            pcm[i] = int16_t(v >> (MAD_F_FRACBITS + 1 - 16));
        }
        if (std::fwrite(pcm, 2, n, out) != n) {
            std::perror("write");
            return 1;
        }
    }
    mad_synth_finish(&synth);
    mad_frame_finish(&frame);
    mad_stream_finish(&stream);
    return std::fclose(out) == 0 ? 0 : 1;
}
