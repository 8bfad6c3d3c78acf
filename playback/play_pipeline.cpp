#include "playback/play_pipeline.h"

#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "codecs/block_cipher.h"
#include "platform/text_format.h"

using talvo::Payload;
using talvo::WaveHeader;

namespace {

int64_t RoundDown(int64_t v, int64_t unit) {
    return unit > 0 ? v / unit * unit : v;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Set-up on the engine thread.

CPlayPipeline::CPlayPipeline(IPlayPipelineHost& host, CAudioDSP& dsp) : m_host(host), m_dsp(dsp) {}

CPlayPipeline::~CPlayPipeline() = default;

int CPlayPipeline::QueryOutputFormat(const WaveFormat& format) const {
    return talvo::WaveOut::Query(m_host.GetWaveDeviceIndex(), format);
}

// Decoder refusals go to the frame as an error box only; no status line goes with them.
bool CPlayPipeline::refuse(CPlayMMSound& e, const std::string& text) {
    e.ReportError(text);
    return false;
}

bool CPlayPipeline::Prepare(CPlayMMSound& e) {
    {
        std::lock_guard lock(m_lock);
        m_conv.reset();
    }
    e.m_bConvert = false;
    RecordingHeader h;
    if (!e.ReadHeader(h) || !e.TestWavPassword()) return false;
    CBaseIO& src = *e.m_pSource;
    auto& trace = e.services();

    // Counts and length.
    src.SetupBuffer();
    const WaveFormat& f = e.m_wfx;
    const bool pcm = f.wFormatTag == kWaveFormatPcm;
    e.m_nBits = f.wBitsPerSample ? f.wBitsPerSample : 16;
    const int64_t bits = e.m_nBits;
    e.m_nPcmTotal = h.sampleCount == -1 ? -1 : h.sampleCount * bits / 8;
    const int64_t audioBytes = (e.m_nPcmTotal == -1 || pcm) ? e.m_nDataSize : e.m_nPcmTotal;
    const int64_t denom = int64_t(f.nChannels) * f.nSamplesPerSec * bits;
    e.m_nLengthMs = denom ? audioBytes * 8000 / denom : 0;
    trace.TraceDebug(talvo::FormatText<1023>(
        "data(data)=%lld data(samples)=%lld len=%lld rate=%d bps=%d ch=%d "
        "avg=%d alig=%d\n",
        (long long)e.m_nDataSize, (long long)e.m_nPcmTotal, (long long)e.m_nLengthMs.load(),
        int(f.nSamplesPerSec), int(f.wBitsPerSample), int(f.nChannels), int(f.nAvgBytesPerSec),
        int(f.nBlockAlign)));
    if (src.Tell() != e.m_nDataOffset) src.Seek(e.m_nDataOffset, 0);
    e.m_nDataPos = src.Tell();
    e.m_nPcmPos = 0;
    e.m_nPosMs = 0;
    e.m_nLastSeekMs = -1;
    if (e.m_nLengthMs == 0 || f.nSamplesPerSec == 0 || f.nChannels == 0 || f.nChannels > 2 ||
        f.nAvgBytesPerSec == 0) {
        const bool onlyLength =
            f.nSamplesPerSec && f.nChannels && f.nChannels <= 2 && f.nAvgBytesPerSec;
        e.PostStatus(kStatusError,
                     talvo::FormatText<1023>("len_ms=%lld  rate=%d channels=%d",
                                             (long long)e.m_nLengthMs.load(), int(f.nSamplesPerSec),
                                             int(f.nChannels)));
        e.ReportError(talvo::FormatText<1023>(
            onlyLength ? "Empty audio data in file:\n%s" : "Error empty WAVE header in file:\n%s",
            e.m_strPlayPath.c_str()));
        return false;
    }
    if (e.m_bRealTime) e.m_nLengthMs = 0;

    // Play line.
    e.m_wfxExt.fmt = e.m_wfx;
    const std::string line = talvo::FormatText<1023>(
        "play:  %s  %s;  %s (%s)",
        (f.wFormatTag == kWaveFormatFlac ? std::string("FLAC") : FormatTagName(f.wFormatTag))
            .c_str(),
        FormatDetailsText(f).c_str(), FormatPlaySize(e.m_nFileSize).c_str(),
        FormatPlayDuration(e.m_nLengthMs).c_str());
    trace.TraceDebug(line + "\n");
    e.PostStatus(kStatusInfo, line);

    // Decoder choice.
    const int query = QueryOutputFormat(f);
    const bool decode =
        (e.services().GetPackHardWare() == 0 && !pcm) || query == talvo::kWaveErrBadFormat;
    if (decode && !setUpConverter(e)) return false;

    sizeBlocks(e, e.m_bConvert ? e.m_nPcmTotal : audioBytes);
    {
        std::lock_guard lock(m_lock);
        if (!e.m_bConvert) m_playFormat = e.m_wfx;
    }
    e.publishFormat();
    return true;
}

bool CPlayPipeline::setUpConverter(CPlayMMSound& e) {
    const WaveFormat& f = e.m_wfx;
    const uint16_t tag = f.wFormatTag;
    e.m_bOwnMp3 = e.m_bMp3 && e.m_bHasTag;
    const bool ownTag = tag == kWaveFormatG721 || tag == kWaveFormatG722 ||
                        tag == kWaveFormatM2400 || tag == kWaveFormatFlac;
    // No conversion drivers exist here: every format without a decoder of its own ends here.
    if (!ownTag && !e.m_bOwnMp3) return refuse(e, "ACM driver not found");

    if (tag == kWaveFormatFlac) {
        if (f.nChannels > 1) return refuse(e, "Incorrect FLAC Format");
        return refuse(e, talvo::FormatText<1023>(kFlacNotAvailable, e.m_strPlayPath.c_str()));
    }
    if (e.m_bOwnMp3)
        return refuse(e, talvo::FormatText<1023>(kMp3NotAvailable, e.m_strPlayPath.c_str()));

    auto conv = std::make_shared<CPlayConverter>();
    conv->codecType = CPlayConverter::CodecTypeOf(tag);
    conv->totalBytes = e.m_nDataSize;
    conv->srcFormat = e.m_wfxExt;
    conv->srcFormat.fmt = f;
    conv->srcFormat.fmt.cbSize = 2;  // the first extra word (samples per block) goes along
    WaveFormat& dst = conv->dstFormat;
    dst.wFormatTag = kWaveFormatPcm;
    dst.nChannels = 1;
    dst.nSamplesPerSec = f.nSamplesPerSec;
    dst.wBitsPerSample = 16;
    dst.nBlockAlign = 2;
    dst.nAvgBytesPerSec = f.nSamplesPerSec * 2;
    dst.cbSize = 0;
    // Positions count output bytes of 16-bit samples from here on.
    e.m_nBits = 16;
    bool valid;
    if (tag == kWaveFormatM2400) {
        if (f.nChannels > 1) return refuse(e, "Incorrect M2400 Format");
        conv->srcFormat.fmt.nAvgBytesPerSec = f.nSamplesPerSec * 27 / 720;
        conv->blockBytes = RoundDown(conv->srcFormat.fmt.nAvgBytesPerSec, 27);
        // Without a sample count the length follows from the whole blocks of the data.
        if (e.m_nPcmTotal == -1) e.m_nPcmTotal = e.m_nDataSize / 27 * 1440;
        valid = IsValidM2400Format(conv->srcFormat);
    } else {
        if (f.nChannels >= 2) return refuse(e, "Incorrect G.72x Format");
        e.m_nPcmTotal = (e.m_nPcmTotal == -1 ? e.m_nDataSize : e.m_nPcmTotal) * 4;
        conv->blockBytes = RoundDown(f.nAvgBytesPerSec, f.nBlockAlign);
        if (e.m_bEnciphered) conv->blockBytes = RoundDown(conv->blockBytes, 8);
        valid = tag == kWaveFormatG721 ? IsValidG721Format(conv->srcFormat)
                                       : IsValidG722Format(conv->srcFormat);
    }
    if (!valid || !IsValidPcmFormat(dst, true)) return refuse(e, "INTERNALDRIVERERROR");
    conv->enciphered = e.m_bEnciphered;
    conv->key = e.m_key;
    if (!conv->Open()) return refuse(e, "CONVOPENMYDRIVER");
    e.m_bConvert = true;
    std::lock_guard lock(m_lock);
    m_conv = std::move(conv);
    m_playFormat = m_conv->dstFormat;
    return true;
}

void CPlayPipeline::sizeBlocks(CPlayMMSound& e, int64_t audioBytes) {
    const WaveFormat& f = e.m_wfx;
    const bool pcm = f.wFormatTag == kWaveFormatPcm;
    const bool conv = e.m_bConvert;
    const bool m2400 = f.wFormatTag == kWaveFormatM2400;
    std::shared_ptr<CPlayConverter> c;
    {
        std::lock_guard lock(m_lock);
        c = m_conv;
    }
    e.m_nBitRate =
        pcm ? int64_t(f.nSamplesPerSec) * e.m_nBits * f.nChannels : int64_t(f.nAvgBytesPerSec) * 8;
    e.m_bBitRate = true;
    e.m_nTailBlocks = 2;
    int64_t size;
    if (conv && c) {
        size = m2400
                   ? c->blockBytes * 1440 / 27
                   : int64_t(c->dstFormat.nChannels) * c->dstFormat.nSamplesPerSec * e.m_nBits / 8;
        if (e.m_bEnciphered && !m2400) size = RoundDown(size, 8);
    } else {
        size = (int64_t(f.nAvgBytesPerSec) + 319) / 320 * 320;
    }
    e.m_nSecondBytes = size;
    const int cache = e.services().GetAudioCache();
    if (cache == 0) size /= 16;
    if (cache == 2) size *= 5;
    // Short recordings get smaller blocks. They keep two silent tail blocks: with one, the
    // output's end could drop the last block of audio (or, for a recording of one or two
    // blocks, all of it) before it was heard.
    if (size > audioBytes / 16) {
        size /= 16;
        if (size > audioBytes) size = conv ? size / 8 : audioBytes / 8;
    }
    size = std::max<int64_t>(size, 256);
    if (conv && c) {
        size = RoundDown(size, c->dstFormat.nBlockAlign);
        if (m2400) size = (size + 1439) / 1440 * 1440;
    } else {
        size = RoundDown(size, f.nBlockAlign);
        if (e.m_bEnciphered) size = RoundDown(size, 8);
        const bool liveNotFtp = e.m_bRealTime && e.m_nSourceType != kSourceFtp;
        if (liveNotFtp) size = e.m_nSecondBytes = 4000;
        if (e.m_bFloat) size = e.m_nSecondBytes = 8000;
    }
    e.m_BytesToRead = size;
    e.services().TraceDebug(talvo::FormatText<1023>("m_BytesToRead=%lld\n", (long long)size));
    e.m_bResizeBlock = false;
}

int64_t CPlayPipeline::SeekConverted(CPlayMMSound& e, int64_t /*ms*/, int64_t outputBytes) {
    std::lock_guard readLock(e.m_csRead);
    std::shared_ptr<CPlayConverter> c;
    {
        std::lock_guard lock(m_lock);
        c = m_conv;
    }
    if (!c || !e.m_pSource) return -1;
    c->producedBytes = 0;
    c->takenBytes = 0;
    const WaveFormat& f = e.m_wfx;
    const int64_t rb = int64_t(f.nSamplesPerSec) * e.m_nBits;
    const int64_t avg = f.nAvgBytesPerSec;
    int64_t offset = rb ? outputBytes * avg * 8 / rb : 0;
    offset = RoundDown(offset, f.nBlockAlign);
    if (e.m_bEnciphered && f.wFormatTag != kWaveFormatM2400) offset = RoundDown(offset, 8);
    const int64_t result = e.m_pSource->Seek(e.m_nDataPos + offset, 0);
    c->consumedBytes = offset;
    e.m_nPcmPos = avg ? offset * rb / (avg * 8) : 0;
    const int64_t denom = int64_t(f.nChannels) * rb;
    e.m_nPosMs = denom ? e.m_nPcmPos * 8000 / denom : 0;
    e.m_nStartMs = e.m_nPosMs;
    return result;
}

void CPlayPipeline::CloseConverter(CPlayMMSound&) {
    std::lock_guard lock(m_lock);
    m_conv.reset();  // a worker still ending keeps its own reference
}

void CPlayPipeline::SetPlayRate(CPlayMMSound& e, int rate) {
    WaveFormat f;
    {
        std::lock_guard lock(m_lock);
        m_playFormat.nSamplesPerSec = uint32_t(rate);
        f = m_playFormat;
    }
    e.m_nCpuLoadSum = 0;
    e.m_nCpuLoadCount = 0;
    m_level.Init(f, m_host.RMSLevel());
}

uint16_t CPlayPipeline::GetCurrentLevel(CPlayMMSound& e) {
    if (!e.IsPlaying() || e.IsStopped()) return 0;
    // The primary output refreshes its count for the next call.
    e.target().post(WM_PLAYER_GET_POS);
    return m_level.EntryAt(e.GetPositionMs());
}

void CPlayPipeline::ResetLevelMeter() {
    m_level.Reset(m_host.RMSLevel());
}

// ---------------------------------------------------------------------------------------------
// The worker.

class CPlayWorker : public IPlayWorker {
public:
    CPlayWorker(CPlayPipeline& p, CPlayMMSound& e, WorkerContext ctx,
                std::shared_ptr<CPlayConverter> conv, WaveFormat playFormat)
        : p_(p), e_(e), ctx_(std::move(ctx)), conv_(std::move(conv)), fmt_(playFormat) {
        thread_.reset(QThread::create([this] { run(); }));
    }
    ~CPlayWorker() override { thread_->wait(); }
    void start() { thread_->start(QThread::HighestPriority); }

private:
    void run();
    void runLoop();
    talvo::WaveHeader* readBlock(std::unique_ptr<WaveHeader>& block, int64_t& length);
    int64_t readConverted(uint8_t* buf);
    int64_t readDirect(uint8_t* buf, bool& failed);
    int64_t endOfData();
    void recomputeBlockSize();
    int64_t readPositionMs();
    bool processVAD(const uint8_t* block, int64_t length, bool isFloat, bool live, bool& speech);
    void processSoundData(uint8_t* block, int64_t length, bool isFloat, bool live);

    CPlayPipeline& p_;
    CPlayMMSound& e_;
    WorkerContext ctx_;
    std::shared_ptr<CPlayConverter> conv_;
    WaveFormat fmt_;
    std::unique_ptr<QThread> thread_;
};

std::unique_ptr<IPlayWorker> CPlayPipeline::StartWorker(CPlayMMSound& e, const WorkerContext& ctx) {
    std::shared_ptr<CPlayConverter> conv;
    WaveFormat fmt;
    {
        std::lock_guard lock(m_lock);
        conv = e.m_bConvert ? m_conv : nullptr;
        fmt = m_playFormat;
    }
    auto w = std::make_unique<CPlayWorker>(*this, e, ctx, std::move(conv), fmt);
    w->start();
    return w;
}

void CPlayWorker::run() {
    if (ctx_.primary) runLoop();
    e_.WorkerFinished(ctx_);
}

int64_t CPlayWorker::readPositionMs() {
    if (!e_.m_pSource) return -1;
    const bool pcm = e_.m_wfx.wFormatTag == kWaveFormatPcm;
    if (!conv_ && !pcm) return -1;
    const int64_t denom = int64_t(e_.m_wfx.nChannels) * e_.m_wfx.nSamplesPerSec * e_.m_nBits;
    if (!denom) return -1;
    int64_t ms = e_.m_nPcmPos * 8000 / denom;
    if (e_.m_bFloat) ms /= 2;
    return ms;
}

void CPlayWorker::recomputeBlockSize() {
    e_.m_bResizeBlock = false;
    if (!e_.m_bPlaying) return;
    int64_t size = e_.m_nSecondBytes;
    const int cache = e_.services().GetAudioCache();
    if (cache == 0) size /= 16;
    if (cache == 2) size *= 5;
    size = std::max<int64_t>(size, 256);
    const bool m2400 = e_.m_wfx.wFormatTag == kWaveFormatM2400;
    if (conv_) {
        size = RoundDown(size, conv_->dstFormat.nBlockAlign);
        if (m2400) size = (size + 1439) / 1440 * 1440;
    } else {
        size = RoundDown(size, e_.m_wfx.nBlockAlign);
    }
    const bool liveNotFtp = e_.m_bRealTime && e_.m_nSourceType != kSourceFtp;
    if (!liveNotFtp) e_.m_BytesToRead = size;
    if (e_.m_bEnciphered && !m2400) e_.m_BytesToRead = RoundDown(e_.m_BytesToRead, 8);
}

int64_t CPlayWorker::endOfData() {
    ++e_.m_nEndBlocks;
    if (e_.m_nEndBlocks > e_.m_nTailBlocks || e_.m_bToFile) {
        e_.StopPlay(false);
        return 0;
    }
    int64_t n = std::min<int64_t>(e_.m_BytesToRead, 2048);
    if (!conv_) n = RoundDown(n, e_.m_wfx.nBlockAlign);
    if (e_.m_bEnciphered && !(conv_ && conv_->codecType == kCodecM2400)) n = RoundDown(n, 8);
    return n;
}

int64_t CPlayWorker::readConverted(uint8_t* buf) {
    CPlayConverter& c = *conv_;
    CBaseIO& src = *e_.m_pSource;
    const int64_t B = e_.m_BytesToRead;
    const bool reverse = e_.m_bReverse;
    const WaveFormat& f = e_.m_wfx;
    int64_t want;
    if (reverse) {
        want = std::min(B, e_.m_nPcmPos);
        if (want > 0) {
            const int64_t rb = int64_t(f.nSamplesPerSec) * e_.m_nBits;
            int64_t off = rb ? (e_.m_nPcmPos - want) * f.nAvgBytesPerSec * 8 / rb : 0;
            off = RoundDown(off, f.nBlockAlign);
            if (e_.m_bEnciphered && c.codecType != kCodecM2400) off = RoundDown(off, 8);
            src.Seek(e_.m_nDataPos + off, 0);
            c.producedBytes = c.takenBytes = 0;
            c.consumedBytes = off;
        }
    } else {
        want = std::min(B, e_.m_nPcmTotal - e_.m_nPcmPos);
    }
    want = std::max<int64_t>(want, 0);
    if (want == 0) return -1;
    if (c.producedBytes == 0) {
        if (!c.Convert(src)) return -1;
        c.takenBytes = 0;
    }
    int64_t length = 0;
    for (;;) {
        const int64_t n = std::min(want, c.producedBytes);
        std::memcpy(buf + length, c.dstBuffer.data() + c.takenBytes, size_t(n));
        c.producedBytes -= n;
        c.takenBytes += n;
        length += n;
        e_.m_nPcmPos += reverse ? -n : n;
        if (length >= B || c.producedBytes != 0) break;
        // The block goes on with the data behind what was converted, backwards too: there
        // m_nPcmPos has come down by what the block holds so far.
        want = std::min(B - length, reverse ? e_.m_nPcmPos : e_.m_nPcmTotal - e_.m_nPcmPos);
        if (want <= 0 || !c.Convert(src)) break;
        c.takenBytes = 0;
    }
    return length;
}

int64_t CPlayWorker::readDirect(uint8_t* buf, bool& failed) {
    CBaseIO& src = *e_.m_pSource;
    const int64_t B = e_.m_BytesToRead;
    const bool reverse = e_.m_bReverse;
    const bool liveNotFtp = e_.m_bRealTime && e_.m_nSourceType != kSourceFtp;
    const bool remains = reverse ? e_.m_nPcmPos > 0 : e_.m_nPcmPos < e_.m_nDataSize;
    if (!remains && !liveNotFtp) return -1;
    int64_t want;
    if (!reverse) {
        want = liveNotFtp ? B : std::min(B, e_.m_nDataSize - e_.m_nPcmPos);
    } else {
        want = std::min(B, e_.m_nPcmPos);
        src.Seek(e_.m_nDataPos + e_.m_nPcmPos - want, 0);
    }
    const int64_t got = src.Read(buf, want);
    if (got < 0) {
        failed = true;
        return 0;
    }
    if (got == 0) return -1;
    if (e_.m_bEnciphered) CryptoDecrypt(e_.m_key.data(), buf, buf, uint32_t(got));
    e_.m_nPcmPos += reverse ? -got : got;
    return got;
}

WaveHeader* CPlayWorker::readBlock(std::unique_ptr<WaveHeader>& block, int64_t& length) {
    std::lock_guard readLock(e_.m_csRead);
    block.reset();
    length = 0;
    if (!e_.m_pSource) return nullptr;
    if (e_.m_bResizeBlock) recomputeBlockSize();
    block = WaveHeader::make(uint32_t(e_.m_BytesToRead));
    uint8_t* buf = block->data.get();
    std::memset(buf, 0, size_t(e_.m_BytesToRead));
    int64_t n;
    if (conv_) {
        n = readConverted(buf);
    } else {
        bool failed = false;
        n = readDirect(buf, failed);
        if (failed) {
            e_.PostNotify(WM_PLAYER_ERROR, kErrorBoxFlags, 0,
                          Payload::of(std::string("Error reading WAVE file\n")));
            e_.StopPlay(false);
            block.reset();
            return nullptr;
        }
    }
    if (n < 0) n = endOfData();
    length = n;
    return block.get();
}

bool CPlayWorker::processVAD(const uint8_t* block, int64_t length, bool isFloat, bool live,
                             bool& speech) {
    const int ch = fmt_.nChannels ? fmt_.nChannels : 1;
    if (!block || length <= 0 || live || ch != 1 ||
        (fmt_.wBitsPerSample != 8 && fmt_.wBitsPerSample != 16))
        return false;
    const int64_t count = isFloat ? length / 4 : (fmt_.wBitsPerSample == 16 ? length / 2 : length);
    std::vector<float> samples(size_t(2 * count));
    if (isFloat)
        std::memcpy(samples.data(), block, size_t(count) * 4);
    else
        p_.m_dsp.PcmToFloat(block, samples.data(), int(count), 1, fmt_.wBitsPerSample == 16);
    speech = p_.m_dsp.ProcessVAD(samples.data(), int(count));
    return true;
}

void CPlayWorker::processSoundData(uint8_t* block, int64_t length, bool isFloat, bool live) {
    const int ch = fmt_.nChannels ? fmt_.nChannels : 1;
    if (!block || length <= 0 || ch > 2 || (fmt_.wBitsPerSample != 8 && fmt_.wBitsPerSample != 16))
        return;
    const bool is16 = fmt_.wBitsPerSample == 16;
    const int frames = int(length / ch / (isFloat ? 4 : (is16 ? 2 : 1)));
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<float> buffers(size_t(2 * frames * ch));
    float* in = buffers.data();
    float* out = in + size_t(frames * ch);
    if (isFloat)
        std::memcpy(in, block, size_t(frames * ch) * 4);
    else
        p_.m_dsp.PcmToFloat(block, in, frames, ch, is16);
    p_.m_dsp.Process(in, out, frames, ch, live);
    p_.m_dsp.FloatToPcm(out, block, frames, ch, is16 || isFloat);
    const int64_t ns = std::max<int64_t>(1, std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                std::chrono::steady_clock::now() - t0)
                                                .count());
    const double processingRate = double(frames) * 1e9 / double(ns);
    double rate = std::min<double>(double(fmt_.nSamplesPerSec) * e_.m_nSpeed / 65536.0, 96000);
    rate = std::min<double>(rate * e_.m_nTempo / 65536.0, 96000);
    const int load = int(rate * 100 / processingRate);
    e_.m_nCpuLoad = load;
    e_.m_nCpuLoadSum += load;
    e_.m_nCpuLoadCount += 1;
    e_.services().ShowDspCpuLoad(load);
    if (p_.m_host.LimiterOn()) e_.services().ShowLimiterLevel(p_.m_dsp.GetLimiterLevel());
}

void CPlayWorker::runLoop() {
    IPlaybackOutput& primary = *ctx_.primary;
    IPlaybackOutput* secondary = ctx_.feedBoth ? ctx_.secondary.get() : nullptr;
    auto& trace = e_.services();
    const bool isFloat = e_.m_bFloat;
    const bool live = e_.m_bRealTime;

    p_.m_level.Init(fmt_, p_.m_host.RMSLevel());
    e_.m_nCpuLoadSum = 0;
    e_.m_nCpuLoadCount = 0;
    p_.m_dspFormat.nChannels = fmt_.nChannels;
    p_.m_dspFormat.nSamplesPerSec = fmt_.nSamplesPerSec;
    p_.m_dsp.SetFormat(&p_.m_dspFormat);
    p_.m_dsp.Reset();
    e_.ApplyTempoToDsp();

    const auto startRecord = [&] {
        OutputStartRecord r;
        r.format = fmt_;
        r.path = e_.m_strPlayPath;
        if (e_.m_bHasTag) r.tag = e_.m_tag;
        r.feedBoth = ctx_.feedBoth;
        r.noPrompt = ctx_.noPrompt;
        r.fromEngine = true;
        r.engine = e_.target();
        r.tempo = e_.GetTempo();
        return Payload::of(std::move(r));
    };
    primary.OutputTarget().post(WM_OUTPUT_START, 1, 0, startRecord());
    if (secondary) secondary->OutputTarget().post(WM_OUTPUT_START, 1, 0, startRecord());

    const uint64_t self = ThisThreadId();
    bool first = true;
    while (e_.m_bPlaying) {
        if (first && secondary) {
            const int r =
                talvo::waitAny({ctx_.stop.get(), &secondary->BlockSlots()}, talvo::kInfinite);
            if (r < 0) trace.TraceDebug("WaitForMultipleObjects2 failed: -1\n");
            if (r == 0) {
                trace.TraceDebug("STOP Event seen\n");
                break;
            }
            if (!e_.m_bPlaying) {
                secondary->BlockSlots().release();
                break;
            }
        }
        first = false;
        const int r = talvo::waitAny({ctx_.stop.get(), &primary.BlockSlots()}, talvo::kInfinite);
        if (r < 0) trace.TraceDebug("WaitForMultipleObjects failed: -1\n");
        if (r == 0) {
            trace.TraceDebug("STOP Event seen\n");
            break;
        }
        // A slot taken for a block that never goes out is given back here, so the output
        // need not make up for it when the next recording starts.
        if (!e_.m_bPlaying) {
            primary.BlockSlots().release();
            break;
        }

        if (const int newRate = e_.m_nNewRate.exchange(0)) {
            primary.OutputTarget().post(WM_OUTPUT_RATE, 0, newRate);
            p_.SetPlayRate(e_, newRate);
            p_.m_dsp.SetSampleRate(newRate);
        }
        {
            // The engine changes the play rate too (a live source's new rate).
            std::lock_guard lock(p_.m_lock);
            fmt_.nSamplesPerSec = p_.m_playFormat.nSamplesPerSec;
        }
        e_.m_nLastSeekMs = -1;
        int64_t readMs;
        {
            std::lock_guard readLock(e_.m_csRead);
            readMs = readPositionMs();
        }
        std::unique_ptr<WaveHeader> block;
        int64_t length = 0;
        readBlock(block, length);

        const bool pcmOut = e_.IsPcmOutput();
        if (e_.m_bNextSpeech && pcmOut && block) {
            p_.m_dsp.ResetVAD();
            for (;;) {
                if (length <= 0) break;
                bool speech = true;
                if (!processVAD(block->data.get(), length, isFloat, live, speech) || speech ||
                    e_.m_bStopped || !e_.m_bPlaying)
                    break;
                readBlock(block, length);
                if (!block) break;
            }
            e_.m_bNextSpeech = false;
            if (e_.m_bPlaying) {
                const int64_t bytesPerSecond =
                    int64_t(e_.m_wfx.nChannels) * e_.m_wfx.nSamplesPerSec * e_.m_nBits / 8;
                const int64_t targetBytes =
                    std::max<int64_t>(e_.m_nPcmPos - bytesPerSecond - e_.m_BytesToRead, 0);
                const int64_t denom =
                    int64_t(e_.m_wfx.nChannels) * e_.m_wfx.nSamplesPerSec * e_.m_nBits;
                const int64_t ms =
                    std::min<int64_t>(denom ? targetBytes * 8000 / denom : 0, e_.m_nLengthMs);
                p_.m_host.PanelSeekTo(ms);
            }
        }

        int64_t outLength = isFloat ? length / 2 : length;
        if (block && pcmOut) {
            const bool rms = p_.m_host.RMSLevel();
            const bool dc = p_.m_host.DCLevelRemove();
            const bool before = p_.m_host.ShowLevelBefore();
            if (!e_.m_bToFile && before)
                p_.m_level.Measure(block->data.get(), length, readMs, isFloat, rms, dc);
            if ((p_.m_host.DspActive() && (e_.m_bToFile || e_.m_nSpeed == 0x10000)) || isFloat)
                processSoundData(block->data.get(), length, isFloat, live);
            if (!e_.m_bToFile && !before)
                p_.m_level.Measure(block->data.get(), outLength, readMs, false, rms, dc);
        }
        if (!block) {
            primary.BlockSlots().release();
            continue;
        }
        block->dwBufferLength = uint32_t(std::max<int64_t>(outLength, 0));
        if (e_.m_nLastSeekMs.exchange(-1) != -1) block->dwBufferLength = 0;  // stale: plays nothing
        if (secondary && block->dwBufferLength != 0) {
            auto copy = WaveHeader::make(block->dwBufferLength);
            std::memcpy(copy->data.get(), block->data.get(), block->dwBufferLength);
            secondary->OutputTarget().post(WM_OUTPUT_DATA, self, 0,
                                           Payload::of(WaveBlock(std::move(copy))));
        }
        primary.OutputTarget().post(WM_OUTPUT_DATA, self, 0,
                                    Payload::of(WaveBlock(std::move(block))));
    }
    primary.OutputTarget().post(WM_OUTPUT_END, self);
    if (secondary) secondary->OutputTarget().post(WM_OUTPUT_END, self);
}
