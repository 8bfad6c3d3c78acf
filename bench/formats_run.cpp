// Decodes one recording through the playback converter as a whole process (file in, 16-bit PCM
// out, blocks sized as the engine sizes them), so that compare_formats.sh times it exactly as it
// times ffmpeg: both read the same file and write to the same sink. The file is read as the
// engine reads it, block by block through the file source, never whole.
//
//   bench_formats_run wav|mp3-16k|mp3-32k|flac <input> <output>
//
// wav: A-law, mu-law, IMA or MS ADPCM, GSM 6.10 in a WAVE file; mp3-*: the units' bare MP3 frames
// (16 kHz at 32 kbit/s, 32 kHz at 64 kbit/s); flac: a FLAC stream.

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "playback/base_io.h"
#include "playback/play_converter.h"
#include "support/format_fixtures.h"

namespace {

int64_t blockBytesOf(uint16_t tag) {
    switch (tag) {
        case 6:  // A-law
        case 7:  // mu-law
            return 8000;
        case 0x31:  // GSM 6.10
            return 1625;
        default:  // the ADPCM kinds
            return 4096;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 1) {
        std::printf("needs a file to decode; run bench/compare_formats.sh\n");
        return 0;
    }
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_formats_run wav|mp3-16k|mp3-32k|flac <input> <output>\n");
        return 2;
    }
    const std::string kind = argv[1];
    const bool wav = kind == "wav", flac = kind == "flac";
    if (!wav && !flac && kind != "mp3-16k" && kind != "mp3-32k") {
        std::fprintf(stderr, "unknown kind %s\n", kind.c_str());
        return 2;
    }
    // The WAVE header from the file's first megabyte: where the samples start and how many.
    std::vector<uint8_t> head(1 << 20);
    int64_t fileBytes = 0;
    if (FILE* in = std::fopen(argv[2], "rb")) {
        head.resize(std::fread(head.data(), 1, head.size(), in));
        if (std::fseek(in, 0, SEEK_END) == 0) fileBytes = std::ftell(in);
        std::fclose(in);
    }
    CMultimediaIO io;
    FILE* out = std::fopen(argv[3], "wb");
    // The sink takes 256 KB a write, as ffmpeg's does: what is timed is the decoding, not how
    // often /dev/null is called.
    static char sink[256 << 10];
    if (out) std::setvbuf(out, sink, _IOFBF, sizeof sink);
    if (head.empty() || !io.Open(argv[2], kRiffRead | kRiffAllocBuf) || !io.SetupBuffer() || !out) {
        std::fprintf(stderr, "cannot read %s or write %s\n", argv[2], argv[3]);
        return 1;
    }
    const format_fixtures::Wave wave = wav ? format_fixtures::readWave(head) : format_fixtures::Wave{};
    if (wav && (wave.fmt.size() < 16 || wave.dataOffset == 0)) {
        std::fprintf(stderr, "not a WAVE file\n");
        return 1;
    }
    ConvContext ctx;
    int64_t frameBytes = 0;
    if (wav) {
        // The data chunk as its header gives it, the file's end at most (the header holds only
        // its first part).
        const size_t at = wave.dataOffset;
        const int64_t dataBytes = std::min<int64_t>(
            int64_t(head[at - 4] | head[at - 3] << 8 | head[at - 2] << 16 | uint32_t(head[at - 1]) << 24),
            fileBytes - int64_t(at));
        io.Seek(int64_t(at), 0);
        const uint16_t tag = wave.u16(0);
        GetDriverFormat(ctx, ConvEnumDrivers(tag), &io, tag, true);
        ctx.srcFormat->fmt = {tag,          wave.u16(2),  wave.u32(4), wave.u32(8),
                              wave.u16(12), wave.u16(14), 0};
        ctx.srcFormat->extra.assign(wave.fmt.begin() + std::min<size_t>(18, wave.fmt.size()),
                                    wave.fmt.end());
        ctx.srcFormat->fmt.cbSize = uint16_t(ctx.srcFormat->extra.size());
        ctx.dstFormat->fmt.nSamplesPerSec = wave.u32(4);
        ctx.totalBytes = dataBytes;
        ctx.blockBytes = blockBytesOf(tag);
    } else {
        frameBytes = flac ? 0 : kind == "mp3-16k" ? 144 : 288;
        GetDriverFormat(ctx, 0, &io, flac ? kWaveFormatFlacTag : kWaveFormatMp3, true);
        ctx.totalBytes = flac ? INT32_MAX : fileBytes;
        ctx.blockBytes = flac ? 32000 : (frameBytes == 144 ? 4000 / 144 * 144 : 8000 / 288 * 288);
    }
    if (!ConvOpen(ctx, frameBytes)) {
        std::fprintf(stderr, "the converter did not open\n");
        return 1;
    }
    while (Convert(ctx)) {
        if (std::fwrite(ctx.dstBuffer.data(), 1, size_t(ctx.producedBytes), out) !=
            size_t(ctx.producedBytes)) {
            std::perror("write");
            return 1;
        }
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
