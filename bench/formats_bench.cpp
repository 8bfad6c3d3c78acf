// One minute of each recording format per iteration, decoded through the playback converter
// (ConvContext over memory, blocks sized as the engine sizes them), and for MP3, FLAC and GSM 6.10
// the same data through libmad, libFLAC and libgsm alone doing the converter's work (16-bit
// output; for MP3 also with the playback dither, the converter's very output), so the glue's
// share shows. The Turns rows take the two sides in turns, minute by minute, for the ratio.
#include <benchmark/benchmark.h>

#include <FLAC/stream_decoder.h>
#include <gsm.h>
#include <FLAC/stream_encoder.h>
#include <mad.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "codecs/mp3_decoder.h"
#include "mad_plain.h"
#include "memory_io.h"
#include "playback/play_converter.h"
#include "support/format_fixtures.h"

namespace {

using format_fixtures::readBytes;
using format_fixtures::readWave;


std::vector<uint8_t> repeat(const std::vector<uint8_t>& clip, size_t bytes) {
    std::vector<uint8_t> out;
    while (!clip.empty() && out.size() < bytes) out.insert(out.end(), clip.begin(), clip.end());
    out.resize(std::min(out.size(), bytes));
    return out;
}

// A minute of the 16 kHz speech as FLAC, encoded once with libFLAC as the units do (mono,
// 16-bit, 4096-sample blocks).
const std::vector<uint8_t>& flacMinute() {
    static const std::vector<uint8_t> data = [] {
        const auto pcmBytes = repeat(readBytes("speech_flac.s16"), 60 * 32000);
        std::vector<FLAC__int32> pcm(pcmBytes.size() / 2);
        for (size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = int16_t(pcmBytes[2 * i] | (pcmBytes[2 * i + 1] << 8));
        std::vector<uint8_t> out;
        FLAC__StreamEncoder* e = FLAC__stream_encoder_new();
        FLAC__stream_encoder_set_channels(e, 1);
        FLAC__stream_encoder_set_bits_per_sample(e, 16);
        FLAC__stream_encoder_set_sample_rate(e, 16000);
        FLAC__stream_encoder_set_total_samples_estimate(e, pcm.size());
        auto write = [](const FLAC__StreamEncoder*, const FLAC__byte b[], size_t n, uint32_t,
                        uint32_t, void* d) {
            auto* v = static_cast<std::vector<uint8_t>*>(d);
            v->insert(v->end(), b, b + n);
            return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
        };
        // Sample count and STREAMINFO are patched through seek; without it the encoder keeps
        // the estimate, which is exact here.
        FLAC__stream_encoder_init_stream(e, write, nullptr, nullptr, nullptr, &out);
        FLAC__stream_encoder_process_interleaved(e, pcm.data(), uint32_t(pcm.size()));
        FLAC__stream_encoder_finish(e);
        FLAC__stream_encoder_delete(e);
        return out;
    }();
    return data;
}

// 60 s of an MP3 recording's frames: 16 kHz at 32 kbit/s and 32 kHz at 64 kbit/s, so 4000 and 8000 bytes a second.
std::vector<uint8_t> mp3Minute(const char* file, int64_t frameBytes) {
    const auto raw = readBytes(file);
    if (raw.size() <= 512) return {};
    const size_t perSecond = frameBytes == 144 ? 4000 : 8000;
    const size_t bytes = 60 * perSecond / size_t(frameBytes) * size_t(frameBytes);
    return repeat({raw.begin() + 512, raw.end()}, bytes);
}

struct Format {
    const char* file;
    uint16_t tag;
    int64_t blockBytes;
    int64_t frameBytes;
};

// The converter over one minute of data, block by block, output taken as the engine takes it.
class ConverterMinute {
public:
    explicit ConverterMinute(const Format& f) : f_(f) {
        if (f.tag == kWaveFormatFlacTag) {
            data_ = flacMinute();
        } else if (f.tag == kWaveFormatMp3) {
            data_ = mp3Minute(f.file, f.frameBytes);
        } else {
            const auto w = readWave(readBytes(f.file));
            fmt_ = {w.u16(0), w.u16(2), w.u32(4), w.u32(8), w.u16(12), w.u16(14), 0};
            if (w.fmt.size() > 18) extra_.assign(w.fmt.begin() + 18, w.fmt.end());
            data_ = repeat(w.data, size_t(fmt_.nAvgBytesPerSec) * 60);
        }
    }
    bool ok() const { return !data_.empty(); }
    // PCM bytes produced; -1 when the converter did not open.
    int64_t operator()() const {
        MemoryIO io(data_);
        ConvContext ctx;
        const bool own = f_.tag == kWaveFormatMp3 || f_.tag == kWaveFormatFlacTag;
        GetDriverFormat(ctx, own ? 0 : ConvEnumDrivers(f_.tag), &io, f_.tag, true);
        if (!own) {
            ctx.srcFormat->fmt = fmt_;
            ctx.srcFormat->extra = extra_;
            ctx.srcFormat->fmt.cbSize = uint16_t(extra_.size());
            ctx.dstFormat->fmt.nSamplesPerSec = fmt_.nSamplesPerSec;
        }
        ctx.totalBytes = f_.tag == kWaveFormatFlacTag ? INT32_MAX : int64_t(data_.size());
        ctx.blockBytes = f_.blockBytes;
        if (!ConvOpen(ctx, f_.frameBytes)) return -1;
        int64_t pcm = 0;
        while (Convert(ctx)) pcm += ctx.producedBytes;
        benchmark::DoNotOptimize(pcm);
        return pcm;
    }

private:
    Format f_;
    std::vector<uint8_t> data_;
    WaveFormat fmt_{};
    std::vector<uint8_t> extra_;
};

void convertMinute(benchmark::State& state, const Format& f) {
    const ConverterMinute minute(f);
    if (!minute.ok()) return state.SkipWithError("fixture missing");
    int64_t pcm = 0;
    for (auto _ : state)
        if ((pcm = minute()) < 0) return state.SkipWithError("ConvOpen failed");
    state.counters["pcm_bytes"] = double(pcm);
}

const Format kFormats[] = {
    {"speech_a-law.wav", 6, 8000, 0},
    {"speech_u-law.wav", 7, 8000, 0},
    {"speech_ima-adpcm.wav", 0x11, 4096, 0},
    {"speech_ms-adpcm.wav", 2, 4096, 0},
    {"speech_gsm-full-rate.wav", 0x31, 1625, 0},
    {"speech16k.mp3", kWaveFormatMp3, 4000 / 144 * 144, 144},
    {"speech32k.mp3", kWaveFormatMp3, 8000 / 288 * 288, 288},
    {"", kWaveFormatFlacTag, 32000, 0},
};

void BM_ConvertALaw(benchmark::State& s) { convertMinute(s, kFormats[0]); }
void BM_ConvertMuLaw(benchmark::State& s) { convertMinute(s, kFormats[1]); }
void BM_ConvertImaAdpcm(benchmark::State& s) { convertMinute(s, kFormats[2]); }
void BM_ConvertMsAdpcm(benchmark::State& s) { convertMinute(s, kFormats[3]); }
void BM_ConvertGsm(benchmark::State& s) { convertMinute(s, kFormats[4]); }
void BM_ConvertMp3_16k(benchmark::State& s) { convertMinute(s, kFormats[5]); }
void BM_ConvertMp3_32k(benchmark::State& s) { convertMinute(s, kFormats[6]); }
void BM_ConvertFlac(benchmark::State& s) { convertMinute(s, kFormats[7]); }

// libmad alone over the same minute, every frame decoded and synthesised, its first channel
// reduced to 16 bits: plainly rounded (the least any user of libmad does; other output than the
// converter's), or through the playback path's dither (the converter's output bytes exactly:
// what the converter costs beyond this is its glue).
struct MadMinute {
    MadMinute(const char* file, int64_t frameBytes, bool dither)
        : data(mp3Minute(file, frameBytes)), dither(dither) {
        data.resize(data.size() + MAD_BUFFER_GUARD, 0);
    }
    void operator()() const {
        int16_t out[1152];
        MadPlain mad(data.data(), data.size());
        talvo::Mp3Dither state;
        const auto reduce = [&](const mad_fixed_t* in, int16_t* to, unsigned n) {
            talvo::Mp3DitherBlock(in, to, n, state);
        };
        int64_t samples = 0;
        for (unsigned n; (n = dither ? mad.Next(out, reduce) : mad.Next(out)) > 0;) {
            samples += n;
            benchmark::DoNotOptimize(out);
        }
        benchmark::DoNotOptimize(samples);
    }
    std::vector<uint8_t> data;
    bool dither;
};
template <bool kDither>
void madMinute(benchmark::State& state, const char* file, int64_t frameBytes) {
    const MadMinute minute(file, frameBytes, kDither);
    for (auto _ : state) minute();
}
void BM_LibmadMp3_16k(benchmark::State& s) { madMinute<false>(s, "speech16k.mp3", 144); }
void BM_LibmadMp3_32k(benchmark::State& s) { madMinute<false>(s, "speech32k.mp3", 288); }
void BM_LibmadDitherMp3_16k(benchmark::State& s) { madMinute<true>(s, "speech16k.mp3", 144); }
void BM_LibmadDitherMp3_32k(benchmark::State& s) { madMinute<true>(s, "speech32k.mp3", 288); }

// libFLAC alone: a memory reader, and a write callback that puts each frame's samples out at
// the converter's output width (16 bits), the least a player of these streams does.
struct FlacMinute {
    void operator()() const {
        struct Reader {
            const std::vector<uint8_t>* d;
            size_t pos = 0;
            std::vector<int16_t> pcm = std::vector<int16_t>(65536);
        } r{&data};
        FLAC__StreamDecoder* dec = FLAC__stream_decoder_new();
        FLAC__stream_decoder_set_md5_checking(dec, false);
        FLAC__stream_decoder_init_stream(
            dec,
            [](const FLAC__StreamDecoder*, FLAC__byte b[], size_t* n, void* c) {
                auto* rr = static_cast<Reader*>(c);
                const size_t k = std::min(*n, rr->d->size() - rr->pos);
                std::memcpy(b, rr->d->data() + rr->pos, k);
                rr->pos += k;
                *n = k;
                return k ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE
                         : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
            },
            nullptr, nullptr, nullptr, nullptr,
            [](const FLAC__StreamDecoder*, const FLAC__Frame* f, const FLAC__int32* const buf[],
               void* c) {
                auto* rr = static_cast<Reader*>(c);
                for (uint32_t i = 0; i < f->header.blocksize; ++i) rr->pcm[i] = int16_t(buf[0][i]);
                benchmark::DoNotOptimize(rr->pcm.data());
                return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
            },
            nullptr, [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}, &r);
        FLAC__stream_decoder_process_until_end_of_stream(dec);
        FLAC__stream_decoder_delete(dec);
    }
    const std::vector<uint8_t>& data = flacMinute();
};
void BM_LibflacFlac(benchmark::State& state) {
    const FlacMinute minute;
    for (auto _ : state) minute();
}

// libgsm alone over the same minute: each 65-byte block as two frames of the WAVE kind, decoded
// into an output the size of the converter's (one engine block of 25 such blocks at a time).
struct GsmMinute {
    GsmMinute() {
        const auto w = readWave(readBytes("speech_gsm-full-rate.wav"));
        data = repeat(w.data, size_t(w.u32(8)) * 60 / 65 * 65);
    }
    void operator()() const {
        constexpr size_t kBlocks = 1625 / 65;
        std::vector<gsm_signal> pcm(kBlocks * 320);
        gsm g = gsm_create();
        int one = 1;
        gsm_option(g, GSM_OPT_WAV49, &one);
        for (size_t at = 0, b = 0; at + 65 <= data.size(); at += 65, b = (b + 1) % kBlocks) {
            int zero = 0;
            gsm_option(g, GSM_OPT_FRAME_INDEX, &zero);
            gsm_decode(g, const_cast<gsm_byte*>(data.data() + at), pcm.data() + b * 320);
            gsm_decode(g, const_cast<gsm_byte*>(data.data() + at + 33), pcm.data() + b * 320 + 160);
            if (b + 1 == kBlocks) benchmark::DoNotOptimize(pcm.data());
        }
        gsm_destroy(g);
    }
    std::vector<uint8_t> data;
};
void BM_LibgsmGsm(benchmark::State& state) {
    const GsmMinute minute;
    for (auto _ : state) minute();
}

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The converter and the library alone taking turns minute by minute (who goes first changes
// every time), each timed on the thread's processor clock: both see the same load of a shared
// machine. Counters: each side's processor milliseconds a minute and the ratio converter /
// library alone, and the same in wall time.
template <class Theirs>
void turns(benchmark::State& state, const Format& f, const Theirs& theirs) {
    const ConverterMinute ours(f);
    if (!ours.ok()) return state.SkipWithError("fixture missing");
    double oursSum = 0, theirsSum = 0, oursWall = 0, theirsWall = 0;
    int64_t n = 0;
    for (auto _ : state) {
        for (int side = 0; side < 2; ++side) {
            const bool oursNow = (side == 0) == (n % 2 == 0);
            const auto w0 = std::chrono::steady_clock::now();
            const double t0 = threadSeconds();
            if (oursNow) {
                if (ours() < 0) return state.SkipWithError("ConvOpen failed");
            } else {
                theirs();
            }
            (oursNow ? oursSum : theirsSum) += threadSeconds() - t0;
            (oursNow ? oursWall : theirsWall) +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
        }
        ++n;
    }
    state.counters["ours_ms"] = 1e3 * oursSum / double(n);
    state.counters["theirs_ms"] = 1e3 * theirsSum / double(n);
    state.counters["ratio"] = oursSum / theirsSum;
    state.counters["ours_wall_ms"] = 1e3 * oursWall / double(n);
    state.counters["theirs_wall_ms"] = 1e3 * theirsWall / double(n);
    state.counters["wall_ratio"] = oursWall / theirsWall;
}
void BM_TurnsGsm(benchmark::State& s) { turns(s, kFormats[4], GsmMinute()); }
void BM_TurnsFlac(benchmark::State& s) { turns(s, kFormats[7], FlacMinute()); }
void BM_TurnsMp3_16k(benchmark::State& s) {
    turns(s, kFormats[5], MadMinute("speech16k.mp3", 144, s.range(0) != 0));
}
void BM_TurnsMp3_32k(benchmark::State& s) {
    turns(s, kFormats[6], MadMinute("speech32k.mp3", 288, s.range(0) != 0));
}

}  // namespace

BENCHMARK(BM_ConvertALaw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertMuLaw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertImaAdpcm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertMsAdpcm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertGsm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibgsmGsm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertMp3_16k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibmadMp3_16k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibmadDitherMp3_16k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertMp3_32k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibmadMp3_32k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibmadDitherMp3_32k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertFlac)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibflacFlac)->Unit(benchmark::kMillisecond);
// Turn by turn, the figures of the glue's share; MP3 against libmad with the dither (1: the
// converter's output bytes) and rounding plainly (0).
BENCHMARK(BM_TurnsGsm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TurnsFlac)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TurnsMp3_16k)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TurnsMp3_32k)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
