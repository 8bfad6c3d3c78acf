// The MP3 glue's share measured in one process, side by side at a fine grain: block by block,
// the converter's Convert decodes one engine block and libmad alone the same bytes twice, once
// with the playback path's dither (the converter's output exactly: checked) and once plainly
// rounded (the least any user of libmad does), each timed on the thread's processor clock.
// Taking turns this often, all sides see the same load of a shared machine, which whole
// processes run seconds apart do not. Prints the sums and the ratios converter / libmad alone
// (lower is better).
//
//   bench_mp3_glue_run 16k|32k <file of bare frames> [passes]

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codecs/mp3_decoder.h"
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
    std::vector<int16_t> plain(1152);  // the rounding anchor's output, each frame's
    double ours = 0, dithered = 0, rounded = 0;
    int64_t samples = 0;
    bool same = true;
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
        MadPlain withDither(guarded.data(), guarded.size());
        MadPlain withRounding(guarded.data(), guarded.size());
        talvo::Mp3Dither dither;
        const auto reduce = [&](const mad_fixed_t* in, int16_t* to, unsigned n) {
            talvo::Mp3DitherBlock(in, to, n, dither);
        };
        // Output of either side not yet compared with the other's. The anchor writes straight
        // there (room for more frames than a block holds is made before its turn).
        std::vector<int16_t> oursOut, theirsOut;
        size_t theirsFill = 0;
        auto compare = [&] {
            const size_t n = std::min(oursOut.size(), theirsFill);
            same = same && std::equal(oursOut.begin(), oursOut.begin() + ptrdiff_t(n), theirsOut.begin());
            oursOut.erase(oursOut.begin(), oursOut.begin() + ptrdiff_t(n));
            std::copy(theirsOut.begin() + ptrdiff_t(n), theirsOut.begin() + ptrdiff_t(theirsFill),
                      theirsOut.begin());
            theirsFill -= n;
        };
        // libmad alone up to `upTo` (to the end when null), timed.
        auto alone = [&](MadPlain& mad, bool withDither, double& sum, const uint8_t* upTo) {
            if (withDither && theirsOut.size() < theirsFill + 64 * 1152)
                theirsOut.resize(theirsFill + 64 * 1152);
            const double t0 = cpuNow();
            while (!upTo || mad.NextFrame() < upTo) {
                if (withDither) {
                    if (theirsFill + 1152 > theirsOut.size()) break;  // the rest on the next turn
                    const unsigned n = mad.Next(theirsOut.data() + theirsFill, reduce);
                    if (n == 0) break;
                    theirsFill += n;
                    samples += n;
                } else if (mad.Next(plain.data()) == 0) {
                    break;
                }
            }
            sum += cpuNow() - t0;
        };
        auto convert = [&] {
            const double t0 = cpuNow();
            const bool more = Convert(ctx);
            ours += cpuNow() - t0;
            if (more) {
                const auto* pcm = reinterpret_cast<const int16_t*>(ctx.dstBuffer.data());
                oursOut.insert(oursOut.end(), pcm, pcm + ctx.producedBytes / 2);
            }
            return more;
        };
        // The order changes every block: whoever goes later finds the caches warmer.
        for (int64_t block = 0;; ++block) {
            const int64_t end = std::min<int64_t>(ctx.consumedBytes + ctx.blockBytes,
                                                  int64_t(data.size()));
            const uint8_t* upTo = guarded.data() + end;
            if (block % 2) {
                alone(withDither, true, dithered, upTo);
                alone(withRounding, false, rounded, upTo);
            }
            const bool more = convert();
            if (block % 2 == 0) {
                alone(withRounding, false, rounded, upTo);
                alone(withDither, true, dithered, upTo);
            }
            compare();
            if (!more) break;
        }
        alone(withDither, true, dithered, nullptr);
        compare();
        same = same && oursOut.empty() && theirsFill == 0;
        alone(withRounding, false, rounded, nullptr);
        ConvClose(ctx);
    }
    std::printf("%s: converter %.3f s, libmad alone with the dither %.3f s, rounding plainly %.3f s "
                "(%lld samples, output %s); ratio %.3f with the dither, %.3f rounding plainly\n",
                argv[1], ours, dithered, rounded, static_cast<long long>(samples),
                same ? "the same" : "DIFFERENT", ours / dithered, ours / rounded);
    return same ? 0 : 1;
}
