// libmad alone as a whole process: the anchor for the MP3 glue's share. It decodes a file of bare
// MP3 frames with nothing but mad_frame_decode, mad_synth_frame and a reduction of the first
// channel to 16 bits, writing what it gets to the output: by default the plainest rounding (the
// least any user of libmad does), with --dither the playback path's dither (the converter's very
// output bytes). compare_formats.sh sets bench_formats_run against it on the same file and sink.
//
//   bench_mad_run [--dither] <input> <output>

#include <algorithm>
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
    // The file read piece by piece as the converter's runner reads it, not whole: 64 KB at a
    // time behind what is left of the last piece (at the end, libmad's zero guard bytes).
    constexpr size_t kPiece = 1 << 16;
    std::vector<unsigned char> data(2 * kPiece + MAD_BUFFER_GUARD);
    size_t fill = std::fread(data.data(), 1, kPiece, in);
    bool end = fill < kPiece;
    if (end) {
        std::fill_n(data.begin() + ptrdiff_t(fill), MAD_BUFFER_GUARD, 0);
        fill += MAD_BUFFER_GUARD;
    }
    MadPlain mad(data.data(), fill);
    talvo::Mp3Dither state;
    const auto reduce = [&](const mad_fixed_t* samples, int16_t* to, unsigned n) {
        talvo::Mp3DitherBlock(samples, to, n, state);
    };
    int16_t pcm[1152];
    for (;;) {
        const unsigned n = dither ? mad.Next(pcm, reduce) : mad.Next(pcm);
        if (n == 0) {
            if (end || !mad.WantsBytes()) break;
            const size_t rest = mad.NextFrame() ? size_t(data.data() + fill - mad.NextFrame()) : 0;
            std::memmove(data.data(), data.data() + fill - rest, rest);
            const size_t got = std::fread(data.data() + rest, 1, kPiece, in);
            fill = rest + got;
            if (got < kPiece) {
                end = true;
                std::fill_n(data.begin() + ptrdiff_t(fill), MAD_BUFFER_GUARD, 0);
                fill += MAD_BUFFER_GUARD;
            }
            mad.Buffer(data.data(), fill);
            continue;
        }
        if (std::fwrite(pcm, 2, n, out) != n) {
            std::perror("write");
            return 1;
        }
    }
    std::fclose(in);
    return std::fclose(out) == 0 ? 0 : 1;
}
