// Decodes a G.722 (64 kbit/s) or G.726-32 file to 16-bit PCM as a whole process, in 4096-byte
// blocks as the playback converter feeds the decoders, so that compare_g72x.sh can time it
// exactly as it times ffmpeg: both read the same file and write to the same sink.
//
//   bench_codec_run g722|g726 <input> <output>     ("-" writes standard output)

#include <cstdio>
#include <cstring>
#include <vector>

#include "codecs/g722_decoder.h"
#include "codecs/g726_decoder.h"

int main(int argc, char** argv) {
    if (argc == 1) {
        std::printf("needs a file to decode; run bench/compare_g72x.sh\n");
        return 0;
    }
    if (argc != 4 || (std::strcmp(argv[1], "g722") != 0 && std::strcmp(argv[1], "g726") != 0)) {
        std::fprintf(stderr, "usage: bench_codec_run g722|g726 <input> <output>\n");
        return 2;
    }
    const bool g722 = std::strcmp(argv[1], "g722") == 0;
    FILE* in = std::fopen(argv[2], "rb");
    FILE* out = std::strcmp(argv[3], "-") == 0 ? stdout : std::fopen(argv[3], "wb");
    if (!in || !out) {
        std::perror("open");
        return 1;
    }
    constexpr std::size_t kBlock = 4096;
    std::vector<unsigned char> block(kBlock);
    // G.722 gives two samples per byte, G.726-32 two as well (four bits each).
    std::vector<std::int16_t> pcm(2 * kBlock);
    talvo::G722DecoderState d722;
    talvo::G726DecoderState d726;
    talvo::G722InitDecoder(&d722);
    talvo::G726InitState(&d726);
    for (;;) {
        const std::size_t n = std::fread(block.data(), 1, kBlock, in);
        if (n == 0) break;
        if (g722)
            talvo::G722DecodeBlock(block.data(), pcm.data(), talvo::kG722Mode64k,
                                   static_cast<std::int64_t>(n), &d722);
        else
            talvo::G726DecodeBlock(block.data(), pcm.data(), static_cast<std::int64_t>(n), &d726);
        if (std::fwrite(pcm.data(), sizeof(std::int16_t), 2 * n, out) != 2 * n) {
            std::perror("write");
            return 1;
        }
    }
    std::fclose(in);
    return std::fclose(out) == 0 ? 0 : 1;
}
