// libmad alone as a whole process: the anchor for the MP3 glue's share. It decodes a file of bare
// MP3 frames with nothing but mad_frame_decode, mad_synth_frame and a reduction of the first
// channel to 16 bits, writing what it gets to the output: by default the plainest rounding (the
// least any user of libmad does), with --dither the playback path's dither (the converter's very
// output bytes). compare_formats.sh sets bench_formats_run against it on the same file and sink.
//
//   bench_mad_run [--dither] <input> <output>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "codecs/mp3_decoder.h"
#include "mad_plain.h"

int main(int argc, char** argv) {
    if (argc == 1) {
        std::printf("needs a file to decode; run bench/compare_formats.sh\n");
        return 0;
    }
    const bool dither = std::strcmp(argv[1], "--dither") == 0;
    if (argc != 3 + int(dither)) {
        std::fprintf(stderr, "usage: bench_mad_run [--dither] <input> <output>\n");
        return 2;
    }
    FILE* in = std::fopen(argv[1 + int(dither)], "rb");
    FILE* out = std::fopen(argv[2 + int(dither)], "wb");
    if (!in || !out) {
        std::perror("open");
        return 1;
    }
    // The sink takes 256 KB a write, as the converter's runner's and ffmpeg's do: what is timed
    // is the decoding, not how often the sink is called.
    static char sink[256 << 10];
    std::setvbuf(out, sink, _IOFBF, sizeof sink);
    std::vector<unsigned char> data;
    unsigned char chunk[1 << 16];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;)
        data.insert(data.end(), chunk, chunk + n);
    std::fclose(in);
    data.resize(data.size() + MAD_BUFFER_GUARD, 0);

    MadPlain mad(data.data(), data.size());
    talvo::Mp3Dither state;
    const auto reduce = [&](const mad_fixed_t* samples, int16_t* to, unsigned n) {
        talvo::Mp3DitherBlock(samples, to, n, state);
    };
    int16_t pcm[1152];
    for (unsigned n; (n = dither ? mad.Next(pcm, reduce) : mad.Next(pcm)) > 0;) {
        if (std::fwrite(pcm, 2, n, out) != n) {
            std::perror("write");
            return 1;
        }
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
