// libmad alone as a whole process: the anchor for the MP3 glue's share. It decodes a file of bare
// MP3 frames with nothing but mad_frame_decode, mad_synth_frame and the plainest rounding to 16
// bits (first channel), writing what it gets to the output, the least any user of libmad does.
// compare_formats.sh sets bench_formats_run against it on the same file and sink.
//
//   bench_mad_run <input> <output>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "mad_plain.h"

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

    MadPlain mad(data.data(), data.size());
    int16_t pcm[1152];
    for (unsigned n; (n = mad.Next(pcm)) > 0;) {
        if (std::fwrite(pcm, 2, n, out) != n) {
            std::perror("write");
            return 1;
        }
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
