// The MP3 glue's share measured in one process, side by side at a fine grain: block by block,
// the converter's Convert decodes one engine block and libmad alone (decode, synthesis, plain
// rounding) the same bytes, each timed on the thread's processor clock. Taking turns this
// often, both sides see the same load of a shared machine, which whole processes run seconds
// apart do not. Prints both sums and the ratio converter / libmad alone (lower is better).
//
//   bench_mp3_glue_run 16k|32k <file of bare frames> [passes]

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mad_plain.h"
#include "memory_io.h"
#include "playback/play_converter.h"

namespace {

double cpuNow() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 1) {
        std::printf("needs a file to decode; run bench/compare_formats.sh\n");
        return 0;
    }
    if (argc < 3 || (std::strcmp(argv[1], "16k") != 0 && std::strcmp(argv[1], "32k") != 0)) {
        std::fprintf(stderr, "usage: bench_mp3_glue_run 16k|32k <file> [passes]\n");
        return 2;
    }
    std::vector<uint8_t> data;
    if (FILE* in = std::fopen(argv[2], "rb")) {
        uint8_t chunk[1 << 16];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;)
            data.insert(data.end(), chunk, chunk + n);
        std::fclose(in);
    }
    if (data.empty()) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 1;
    }
    const int64_t frameBytes = std::strcmp(argv[1], "16k") == 0 ? 144 : 288;
    const int passes = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    std::vector<uint8_t> guarded = data;
    guarded.resize(guarded.size() + MAD_BUFFER_GUARD, 0);
    std::vector<int16_t> plain(1152);
    double ours = 0, theirs = 0;
    int64_t samples = 0;
    for (int p = 0; p < passes; ++p) {
        MemoryIO io(data);
        ConvContext ctx;
        GetDriverFormat(ctx, 0, &io, kWaveFormatMp3, true);
        ctx.totalBytes = int64_t(data.size());
        ctx.blockBytes = (frameBytes == 144 ? 4000 : 8000) / frameBytes * frameBytes;
        if (!ConvOpen(ctx, frameBytes)) {
            std::fprintf(stderr, "the converter did not open\n");
            return 1;
        }
        MadPlain mad(guarded.data(), guarded.size());
        // libmad alone up to `upTo` (to the end when null), timed.
        auto alone = [&](const uint8_t* upTo) {
            const double t0 = cpuNow();
            while (!upTo || mad.NextFrame() < upTo) {
                const unsigned n = mad.Next(plain.data());
                if (n == 0) break;
                samples += n;
            }
            theirs += cpuNow() - t0;
        };
        auto convert = [&] {
            const double t0 = cpuNow();
            const bool more = Convert(ctx);
            ours += cpuNow() - t0;
            return more;
        };
        // Who goes first changes every block: the second finds the caches warmer.
        for (int64_t block = 0;; ++block) {
            const int64_t end = std::min<int64_t>(ctx.consumedBytes + ctx.blockBytes,
                                                  int64_t(data.size()));
            if (block % 2) alone(guarded.data() + end);
            const bool more = convert();
            if (block % 2 == 0) alone(guarded.data() + end);
            if (!more) break;
        }
        alone(nullptr);
        ConvClose(ctx);
    }
    std::printf("%s: converter %.3f s, libmad alone %.3f s (%lld samples), ratio %.3f\n", argv[1],
                ours, theirs, static_cast<long long>(samples), ours / theirs);
    return 0;
}
