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

// Enciphered audio is read in whole 8-byte cipher blocks, except where the converter decodes
// frames (MELP, GSM 6.10) that such a rounding would cut.
bool KeepsCodecFrames(const ConvContext* c) {
    return c && (c->codecType == kCodecM2400 || c->codecType == kCodecGsm);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Worker threads.

struct CWorkerThreads::Slot {
    std::unique_ptr<QThread> thread;
    std::condition_variable cv;
    std::shared_ptr<Job> job;  // guarded by the pool's mutex
    bool busy = false;
    bool quit = false;
};

void CWorkerThreads::Job::Wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return done_; });
}

CWorkerThreads::CWorkerThreads() = default;

CWorkerThreads::~CWorkerThreads() {
    {
        std::lock_guard lock(m_mutex);
        for (auto& slot : m_slots) slot->quit = true;
    }
    for (auto& slot : m_slots) {
        slot->cv.notify_all();
        slot->thread->wait();
    }
}

int CWorkerThreads::ThreadCount() const {
    std::lock_guard lock(m_mutex);
    return int(m_slots.size());
}

std::shared_ptr<CWorkerThreads::Job> CWorkerThreads::Run(std::function<void()> fn) {
    auto job = std::make_shared<Job>();
    job->fn_ = std::move(fn);
    std::lock_guard lock(m_mutex);
    Slot* idle = nullptr;
    for (auto& slot : m_slots)
        if (!slot->busy) {
            idle = slot.get();
            break;
        }
    if (!idle) {
        m_slots.push_back(std::make_unique<Slot>());
        idle = m_slots.back().get();
        idle->thread.reset(QThread::create([this, idle] { loop(*idle); }));
        idle->thread->start(QThread::HighestPriority);
    }
    idle->busy = true;
    idle->job = job;
    idle->cv.notify_one();
    return job;
}

void CWorkerThreads::loop(Slot& slot) {
    std::unique_lock lock(m_mutex);
    for (;;) {
        slot.cv.wait(lock, [&] { return slot.quit || slot.job; });
        if (!slot.job) return;  // quit with nothing to run
        std::shared_ptr<Job> job = std::move(slot.job);
        lock.unlock();
        job->fn_();
        job->fn_ = nullptr;  // what the job captured goes before its end is told
        lock.lock();
        // Free before the end is told: whoever waited for the job finds the thread ready.
        slot.busy = false;
        lock.unlock();
        {
            std::lock_guard done(job->mutex_);
            job->done_ = true;
        }
        job->cv_.notify_all();
        lock.lock();
        if (slot.quit && !slot.job) return;
    }
}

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
    RecordingState& r = e.Rec();
    r.convert = false;
    RecordingHeader h;
    if (!e.ReadHeader(h) || !e.TestWavPassword()) return false;
    int64_t audioBytes = 0;
    if (!countLength(e, h, audioBytes)) return false;
    postPlayLine(e);

    // Decoder choice.
    const WaveFormat& f = r.wfx;
    const int query = QueryOutputFormat(f);
    const bool decode = (e.services().GetPackHardWare() == 0 && f.wFormatTag != kWaveFormatPcm) ||
                        query == talvo::kWaveErrBadFormat;
    if (decode && !setUpConverter(e, h)) {
        r.convert = false;
        return false;
    }

    sizeBlocks(e, r.convert ? r.pcmTotal : audioBytes);
    std::lock_guard lock(m_lock);
    if (!r.convert) m_playFormat = r.wfx;
    return true;
}

// Counts and length: the sample and byte counts, the length, and the source at the first data
// byte; a head without audio or without a usable format is refused.
bool CPlayPipeline::countLength(CPlayMMSound& e, const RecordingHeader& h, int64_t& audioBytes) {
    RecordingState& r = e.Rec();
    CBaseIO& src = *e.Source();
    src.SetupBuffer();
    const WaveFormat& f = r.wfx;
    const bool pcm = f.wFormatTag == kWaveFormatPcm;
    r.bits = f.wBitsPerSample ? f.wBitsPerSample : 16;
    const int64_t bits = r.bits;
    r.pcmTotal = h.sampleCount == -1 ? -1 : h.sampleCount * bits / 8;
    // MP3 without a "fact" chunk: its byte rate gives the samples (its bytes do not).
    if (h.sampleCount == -1 && f.wFormatTag == kWaveFormatMp3 && f.nAvgBytesPerSec > 0)
        r.pcmTotal = r.dataSize * f.nSamplesPerSec / f.nAvgBytesPerSec * f.nChannels * bits / 8;
    audioBytes = (r.pcmTotal == -1 || pcm) ? r.dataSize : r.pcmTotal;
    const int64_t denom = int64_t(f.nChannels) * f.nSamplesPerSec * bits;
    r.lengthMs = denom ? audioBytes * 8000 / denom : 0;
    e.services().TraceDebug(talvo::FormatText<1023>(
        "data(data)=%lld data(samples)=%lld len=%lld rate=%d bps=%d ch=%d "
        "avg=%d alig=%d\n",
        (long long)r.dataSize, (long long)r.pcmTotal, (long long)r.lengthMs, int(f.nSamplesPerSec),
        int(f.wBitsPerSample), int(f.nChannels), int(f.nAvgBytesPerSec), int(f.nBlockAlign)));
    if (src.Tell() != r.dataOffset) src.Seek(r.dataOffset, 0);
    r.dataPos = src.Tell();
    if (r.lengthMs == 0 || f.nSamplesPerSec == 0 || f.nChannels == 0 || f.nChannels > 2 ||
        f.nAvgBytesPerSec == 0) {
        const bool onlyLength =
            f.nSamplesPerSec && f.nChannels && f.nChannels <= 2 && f.nAvgBytesPerSec;
        e.PostStatus(kStatusError, talvo::FormatText<1023>(
                                       "len_ms=%lld  rate=%d channels=%d", (long long)r.lengthMs,
                                       int(f.nSamplesPerSec), int(f.nChannels)));
        e.ReportError(talvo::FormatText<1023>(
            onlyLength ? "Empty audio data in file:\n%s" : "Error empty WAVE header in file:\n%s",
            e.Request().path.c_str()));
        return false;
    }
    if (r.realTime) r.lengthMs = 0;
    return true;
}

void CPlayPipeline::postPlayLine(CPlayMMSound& e) {
    RecordingState& r = e.Rec();
    const WaveFormat& f = r.wfx;
    r.wfxExt.fmt = f;
    const std::string line = talvo::FormatText<1023>(
        "play:  %s  %s;  %s (%s)",
        (f.wFormatTag == kWaveFormatFlac ? std::string("FLAC") : FormatTagName(f.wFormatTag))
            .c_str(),
        FormatDetailsText(f).c_str(), FormatPlaySize(r.fileSize).c_str(),
        FormatPlayDuration(r.lengthMs).c_str());
    e.services().TraceDebug(line + "\n");
    e.PostStatus(kStatusInfo, line);
}

// Formats of the own decoders: the recording's format with its first extra word, PCM mono
// 16-bit output at its rate.
namespace {

void ownFormats(ConvContext& c, const RecordingState& r) {
    talvo::acm::Format& src = *c.srcFormat;
    src.fmt = r.wfx;
    src.fmt.cbSize = 2;
    src.extra.assign(r.wfxExt.extra.begin(), r.wfxExt.extra.begin() + 2);
    WaveFormat& dst = c.dstFormat->fmt;
    dst.wFormatTag = kWaveFormatPcm;
    dst.nChannels = 1;
    dst.nSamplesPerSec = r.wfx.nSamplesPerSec;
    dst.wBitsPerSample = 16;
    dst.nBlockAlign = 2;
    dst.nAvgBytesPerSec = r.wfx.nSamplesPerSec * 2;
    dst.cbSize = 0;
}

WaveFormatExt asExt(const talvo::acm::Format& f) {
    WaveFormatExt x;
    x.fmt = f.fmt;
    std::copy_n(f.extra.begin(), std::min(f.extra.size(), x.extra.size()), x.extra.begin());
    return x;
}

// Frames per block of an MPEG layer-3 format block (id 1, flag 2, codec delay 1393), or 0.
int64_t Mp3FramesPerBlock(const WaveFormatExt& x) {
    const auto w = [&](int i) { return int(x.extra[size_t(i)] | (x.extra[size_t(i) + 1] << 8)); };
    if (x.fmt.cbSize < 12 || w(0) != 1 || !(w(2) & 2) || w(10) != 1393) return 0;
    return int64_t(w(6)) * w(8);
}

// What the set-up of one kind of format made of the recording: refused (the text of the box),
// or its source and PCM formats set, valid or not.
struct FormatSetUp {
    const char* refusal = nullptr;
    bool valid = false;
};

// GSM 6.10 through the registry's decoder.
FormatSetUp SetUpGsm(ConvContext& conv, RecordingState& r) {
    const WaveFormat& f = r.wfx;
    if (f.nChannels > 1) return {"Incorrect GSM 6.10 Format"};
    talvo::acm::Format& src = *conv.srcFormat;
    WaveFormat& dst = conv.dstFormat->fmt;
    src.fmt.nSamplesPerSec = dst.nSamplesPerSec = f.nSamplesPerSec;
    src.fmt.nAvgBytesPerSec = f.nSamplesPerSec * 65 / 320;
    dst.wBitsPerSample = uint16_t(r.bits);
    dst.nBlockAlign = uint16_t(dst.nChannels * r.bits / 8);
    dst.nAvgBytesPerSec = dst.nSamplesPerSec * dst.nBlockAlign;
    // Without a sample count, each 65-byte record gives 320 samples.
    if (r.pcmTotal == -1) r.pcmTotal = r.dataSize / 65 * 640;
    conv.blockBytes = RoundDown(src.fmt.nAvgBytesPerSec, 65);
    return {nullptr, IsValidPcmFormat(dst, true) && IsValidGsmFormat(asExt(src))};
}

// M2400 and FLAC, mono 16-bit, through the own decoders.
FormatSetUp SetUpM2400OrFlac(ConvContext& conv, RecordingState& r) {
    const WaveFormat& f = r.wfx;
    const bool flac = f.wFormatTag == kWaveFormatFlac;
    if (f.nChannels > 1 || (flac && f.wBitsPerSample != 16))
        return {flac ? "Incorrect FLAC Format" : "Incorrect M2400 Format"};
    ownFormats(conv, r);
    r.bits = 16;
    talvo::acm::Format& src = *conv.srcFormat;
    if (flac) {
        src.fmt.nAvgBytesPerSec = f.nSamplesPerSec * 2;
        conv.blockBytes = RoundDown(src.fmt.nAvgBytesPerSec, std::max<int>(f.nBlockAlign, 1));
        return {nullptr, IsValidPcmFormat(conv.dstFormat->fmt, true)};
    }
    src.fmt.nAvgBytesPerSec = f.nSamplesPerSec * 27 / 720;
    conv.blockBytes = RoundDown(src.fmt.nAvgBytesPerSec, 27);
    // Without a sample count the length follows from the whole blocks of the data.
    if (r.pcmTotal == -1) r.pcmTotal = r.dataSize / 27 * 1440;
    return {nullptr, IsValidM2400Format(asExt(src))};
}

// G.721 and G.722, mono, through the own decoders.
FormatSetUp SetUpG72x(ConvContext& conv, RecordingState& r) {
    const WaveFormat& f = r.wfx;
    if (f.nChannels >= 2) return {"Incorrect G.72x Format"};
    ownFormats(conv, r);
    r.pcmTotal = (r.pcmTotal == -1 ? r.dataSize : r.pcmTotal) * 4;
    r.bits = 16;
    conv.blockBytes = RoundDown(f.nAvgBytesPerSec, f.nBlockAlign);
    if (r.enciphered) conv.blockBytes = RoundDown(conv.blockBytes, 8);
    const WaveFormatExt src = asExt(*conv.srcFormat);
    return {nullptr, f.wFormatTag == kWaveFormatG721 ? IsValidG721Format(src)
                                                     : IsValidG722Format(src)};
}

// The registry's decoders and the own MP3 decoder; frames: MP3 frames per block, or 0.
FormatSetUp SetUpRegistryDecoder(ConvContext& conv, RecordingState& r, int64_t& frames) {
    const WaveFormat& f = r.wfx;
    talvo::acm::Format& src = *conv.srcFormat;
    WaveFormat& dst = conv.dstFormat->fmt;
    src.fmt = f;
    // The recording's own extra bytes (samples per block, coefficients) describe its data;
    // the registry's first format only stands in when the file has none.
    if (f.cbSize > 0) {
        const size_t n = std::min<size_t>(f.cbSize, r.wfxExt.extra.size());
        src.extra.assign(r.wfxExt.extra.begin(), r.wfxExt.extra.begin() + n);
    }
    src.fmt.cbSize = uint16_t(src.extra.size());
    dst.wFormatTag = kWaveFormatPcm;
    dst.nChannels = f.nChannels;
    dst.nSamplesPerSec = f.nSamplesPerSec;
    dst.wBitsPerSample = 16;
    dst.nBlockAlign = uint16_t(2 * f.nChannels);
    dst.nAvgBytesPerSec = dst.nSamplesPerSec * dst.nBlockAlign;
    dst.cbSize = 0;
    const int64_t dataPcm = r.pcmTotal == -1 ? r.dataSize : r.pcmTotal;
    if (f.wBitsPerSample == 4) r.pcmTotal = dataPcm * 4;
    else if (f.wBitsPerSample == 8) r.pcmTotal = dataPcm * 2;
    else if (r.pcmTotal == -1) r.pcmTotal = r.dataSize;
    r.bits = 16;
    if (f.wFormatTag == kWaveFormatMp3) {
        frames = Mp3FramesPerBlock(r.wfxExt);
        if (frames > 0 && f.nBlockAlign == 1) {
            src.fmt.nBlockAlign = uint16_t(std::min<int64_t>(frames, UINT16_MAX));
            if (r.ownMp3) r.wfx.nBlockAlign = src.fmt.nBlockAlign;
        }
    }
    const bool valid = dst.wFormatTag == kWaveFormatPcm && src.fmt.nBlockAlign != 0 &&
                       src.fmt.nAvgBytesPerSec != 0;
    conv.blockBytes = RoundDown(src.fmt.nAvgBytesPerSec, src.fmt.nBlockAlign);
    if (r.enciphered) conv.blockBytes = RoundDown(conv.blockBytes, 8);
    return {nullptr, valid};
}

}  // namespace

bool CPlayPipeline::setUpConverter(CPlayMMSound& e, const RecordingHeader& h) {
    RecordingState& r = e.Rec();
    const WaveFormat& f = r.wfx;
    const uint16_t tag = f.wFormatTag;
    r.ownMp3 = r.mp3 && r.hasTag;
    const bool ownTag = tag == kWaveFormatG721 || tag == kWaveFormatG722 ||
                        tag == kWaveFormatM2400 || tag == kWaveFormatFlac;
    talvo::acm::DriverId driver = 0;
    if (!ownTag && !r.ownMp3) {
        driver = ConvEnumDrivers(tag);
        if (!driver) return refuse(e, "ACM driver not found");
    }

    auto conv = std::make_shared<ConvContext>();
    // While the engine sets up, it waits for the box; the worker only posts it.
    conv->errorBox = [&e](const std::string& text) { e.ReportError(text); };
    r.convert = true;
    if (!GetDriverFormat(*conv, driver, nullptr, tag, r.ownMp3)) return false;
    conv->totalBytes = r.dataSize;
    int64_t frames = 0;
    FormatSetUp setUp;
    if (tag == kWaveFormatGsm610)
        setUp = SetUpGsm(*conv, r);
    else if (tag == kWaveFormatM2400 || tag == kWaveFormatFlac)
        setUp = SetUpM2400OrFlac(*conv, r);
    else if (tag == kWaveFormatG721 || tag == kWaveFormatG722)
        setUp = SetUpG72x(*conv, r);
    else
        setUp = SetUpRegistryDecoder(*conv, r, frames);
    if (setUp.refusal) return refuse(e, setUp.refusal);
    if (!setUp.valid || !IsValidPcmFormat(conv->dstFormat->fmt, true))
        return refuse(e, "INTERNALDRIVERERROR");
    conv->enciphered = r.enciphered;
    conv->key = r.key;
    if (!ConvOpen(*conv, frames)) return false;
    if (tag == kWaveFormatFlac && !r.canSeek)
        ConvSetFlacHeader(*conv, h.flacHead.data(), int64_t(h.flacHead.size()));
    // From here on the worker converts: its failures are posted.
    conv->errorBox = [&e](const std::string& text) {
        e.PostNotify(WM_PLAYER_ERROR, kErrorBoxFlags, 0, talvo::Payload::of(std::string(text)));
    };
    std::lock_guard lock(m_lock);
    m_conv = std::move(conv);
    m_playFormat = m_conv->dstFormat->fmt;
    return true;
}

void CPlayPipeline::sizeBlocks(CPlayMMSound& e, int64_t audioBytes) {
    RecordingState& r = e.Rec();
    const WaveFormat& f = r.wfx;
    const bool pcm = f.wFormatTag == kWaveFormatPcm;
    const bool conv = r.convert;
    const bool m2400 = f.wFormatTag == kWaveFormatM2400;
    std::shared_ptr<ConvContext> c;
    {
        std::lock_guard lock(m_lock);
        c = m_conv;
    }
    r.bitRate =
        pcm ? int64_t(f.nSamplesPerSec) * r.bits * f.nChannels : int64_t(f.nAvgBytesPerSec) * 8;
    r.tailBlocks = 2;
    int64_t size;
    if (conv && c) {
        size = m2400 ? c->blockBytes * 1440 / 27
                     : int64_t(c->dstFormat->fmt.nChannels) * c->dstFormat->fmt.nSamplesPerSec * r.bits / 8;
        if (r.enciphered && !KeepsCodecFrames(c.get())) size = RoundDown(size, 8);
    } else {
        size = (int64_t(f.nAvgBytesPerSec) + 319) / 320 * 320;
    }
    r.secondBytes = size;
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
        size = RoundDown(size, c->dstFormat->fmt.nBlockAlign);
        if (m2400) size = (size + 1439) / 1440 * 1440;
    } else {
        size = RoundDown(size, f.nBlockAlign);
        if (r.enciphered) size = RoundDown(size, 8);
        const bool liveNotFtp = r.realTime && e.Request().sourceType != kSourceFtp;
        if (liveNotFtp) size = r.secondBytes = 4000;
        if (r.isFloat) size = r.secondBytes = 8000;
    }
    r.blockBytes = size;
    e.services().TraceDebug(talvo::FormatText<1023>("m_BytesToRead=%lld\n", (long long)size));
}

int64_t CPlayPipeline::SeekConverted(CPlayMMSound& e, ReadPosition& pos, int64_t ms,
                                     int64_t outputBytes) {
    std::shared_ptr<ConvContext> c;
    {
        std::lock_guard lock(m_lock);
        c = m_conv;
    }
    if (!c || !pos.source) return -1;
    const RecordingState& r = e.Rec();
    // The converter's counters are the cursor's to guard: the caller holds it.
    c->source = pos.source;
    c->producedBytes = 0;
    c->takenBytes = 0;
    const WaveFormat& f = r.wfx;
    const int64_t denom = int64_t(f.nChannels) * pos.rate * r.bits;
    if (c->codecType == kCodecFlac) {
        int64_t sample = ms * f.nChannels * pos.rate * r.bits / 16000;
        const int64_t target = sample;
        ConvSeekFlac(*c, sample);
        c->consumedBytes = 0;
        pos.pcmPos = 2 * target;
        pos.posMs = denom ? pos.pcmPos * 8000 / denom : 0;
        return sample;
    }
    const int64_t rb = int64_t(f.nSamplesPerSec) * r.bits;
    const int64_t avg = f.nAvgBytesPerSec;
    int64_t offset = rb ? outputBytes * avg * 8 / rb : 0;
    offset = RoundDown(offset, f.nBlockAlign);
    if (r.enciphered && !KeepsCodecFrames(c.get())) offset = RoundDown(offset, 8);
    const int64_t result = pos.source->Seek(r.dataPos + offset, 0);
    c->consumedBytes = offset;
    c->sourceMoved = true;
    pos.pcmPos = avg ? offset * rb / (avg * 8) : 0;
    pos.posMs = denom ? pos.pcmPos * 8000 / denom : 0;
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
    e.ResetCpuLoad();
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

// Runs one recording. Everything it reads of the recording is its context, copied when it
// started; the read position is shared with the engine's seeks through the context's cursor.
class CPlayWorker : public IPlayWorker {
public:
    CPlayWorker(CPlayPipeline& p, CPlayMMSound& e, WorkerContext ctx,
                std::shared_ptr<ConvContext> conv, WaveFormat playFormat)
        : p_(p),
          e_(e),
          ctx_(std::move(ctx)),
          rec_(ctx_.rec),
          conv_(std::move(conv)),
          fmt_(playFormat),
          blockBytes_(rec_.blockBytes) {}
    ~CPlayWorker() override {
        if (job_) job_->Wait();
    }
    // On the engine thread, before start: a local recording's first block goes to the output
    // from here, so the first sound waits for no thread switch to the worker.
    void prime();
    void start() { job_ = p_.m_threads.Run([this] { run(); }); }

private:
    void run();
    void runLoop();
    // One block, its slot taken: read, level and DSP, handed over.
    void playBlock(IPlaybackOutput& primary, IPlaybackOutput* secondary);
    void startOutputs(IPlaybackOutput& primary, IPlaybackOutput* secondary);
    bool waitForSlot(IPlaybackOutput& output);
    void followRate(IPlaybackOutput& primary);
    talvo::WaveHeader* readBlock(std::unique_ptr<WaveHeader>& block, int64_t& length);
    int64_t readConverted(ReadPosition& pos, uint8_t* buf);
    int64_t readDirect(ReadPosition& pos, uint8_t* buf, bool& failed);
    int64_t endOfData();
    void recomputeBlockSize();
    int64_t readPositionMs();
    void skipToNextSpeech(std::unique_ptr<WaveHeader>& block, int64_t& length);
    int64_t levelAndDsp(WaveHeader& block, int64_t length, int64_t readMs);
    void handOver(IPlaybackOutput& primary, IPlaybackOutput* secondary,
                  std::unique_ptr<WaveHeader> block, int64_t outLength);
    bool processVAD(const uint8_t* block, int64_t length, bool& speech);
    void processSoundData(uint8_t* block, int64_t length);
    bool liveNotFtp() const { return rec_.realTime && ctx_.request.sourceType != kSourceFtp; }

    CPlayPipeline& p_;
    CPlayMMSound& e_;
    const WorkerContext ctx_;
    const RecordingState& rec_;
    std::shared_ptr<ConvContext> conv_;
    // The worker's own: the play format (its rate follows the engine's), the block size, and
    // the silent blocks handed over after the data.
    WaveFormat fmt_;
    int64_t blockBytes_;
    int endBlocks_ = 0;
    bool outputsStarted_ = false;
    std::shared_ptr<CWorkerThreads::Job> job_;
};

std::unique_ptr<IPlayWorker> CPlayPipeline::StartWorker(CPlayMMSound& e, const WorkerContext& ctx) {
    std::shared_ptr<ConvContext> conv;
    WaveFormat fmt;
    {
        std::lock_guard lock(m_lock);
        conv = ctx.rec.convert ? m_conv : nullptr;
        fmt = m_playFormat;
    }
    auto w = std::make_unique<CPlayWorker>(*this, e, ctx, std::move(conv), fmt);
    w->prime();
    w->start();
    return w;
}

void CPlayWorker::run() {
    if (ctx_.primary) runLoop();
    e_.WorkerFinished(ctx_);
}

int64_t CPlayWorker::readPositionMs() {
    return ctx_.cursor->With([&](const ReadPosition& pos) -> int64_t {
        if (!pos.source) return -1;
        const bool pcm = rec_.wfx.wFormatTag == kWaveFormatPcm;
        if (!conv_ && !pcm) return -1;
        const int64_t denom = int64_t(rec_.wfx.nChannels) * pos.rate * rec_.bits;
        if (!denom) return -1;
        int64_t ms = pos.pcmPos * 8000 / denom;
        if (rec_.isFloat) ms /= 2;
        return ms;
    });
}

void CPlayWorker::recomputeBlockSize() {
    if (!e_.IsPlaying()) return;
    int64_t size = rec_.secondBytes;
    const int cache = e_.services().GetAudioCache();
    if (cache == 0) size /= 16;
    if (cache == 2) size *= 5;
    size = std::max<int64_t>(size, 256);
    const bool m2400 = rec_.wfx.wFormatTag == kWaveFormatM2400;
    if (conv_) {
        size = RoundDown(size, conv_->dstFormat->fmt.nBlockAlign);
        if (m2400) size = (size + 1439) / 1440 * 1440;
    } else {
        size = RoundDown(size, rec_.wfx.nBlockAlign);
    }
    if (!liveNotFtp()) blockBytes_ = size;
    if (rec_.enciphered && !KeepsCodecFrames(conv_.get())) blockBytes_ = RoundDown(blockBytes_, 8);
}

int64_t CPlayWorker::endOfData() {
    ++endBlocks_;
    if (endBlocks_ > rec_.tailBlocks || ctx_.request.toFile) {
        e_.WorkerStop(ctx_);
        return 0;
    }
    int64_t n = std::min<int64_t>(blockBytes_, 2048);
    if (!conv_) n = RoundDown(n, rec_.wfx.nBlockAlign);
    if (rec_.enciphered && !KeepsCodecFrames(conv_.get())) n = RoundDown(n, 8);
    return n;
}

int64_t CPlayWorker::readConverted(ReadPosition& pos, uint8_t* buf) {
    ConvContext& c = *conv_;
    c.source = pos.source;
    const int64_t B = blockBytes_;
    const bool reverse = e_.IsReverse();
    const WaveFormat& f = rec_.wfx;
    int64_t want;
    if (reverse) {
        want = std::min(B, pos.pcmPos);
        if (want > 0) {
            const int64_t rb = int64_t(pos.rate) * rec_.bits;
            if (c.codecType == kCodecFlac) {
                int64_t sample = (pos.pcmPos - want) / 2;
                ConvSeekFlac(c, sample);
                c.consumedBytes = 0;
            } else {
                int64_t off = rb ? (pos.pcmPos - want) * f.nAvgBytesPerSec * 8 / rb : 0;
                off = RoundDown(off, f.nBlockAlign);
                if (rec_.enciphered && !KeepsCodecFrames(&c)) off = RoundDown(off, 8);
                c.source->Seek(rec_.dataPos + off, 0);
                c.consumedBytes = off;
                c.sourceMoved = true;
            }
            c.producedBytes = c.takenBytes = 0;
        }
    } else {
        want = std::min(B, rec_.pcmTotal - pos.pcmPos);
    }
    want = std::max<int64_t>(want, 0);
    if (want == 0) return -1;
    if (c.producedBytes == 0) {
        if (!Convert(c)) return -1;
        c.takenBytes = 0;
    }
    int64_t length = 0;
    for (;;) {
        const int64_t n = std::min(want, c.producedBytes);
        std::memcpy(buf + length, c.dstBuffer.data() + c.takenBytes, size_t(n));
        c.producedBytes -= n;
        c.takenBytes += n;
        length += n;
        pos.pcmPos += reverse ? -n : n;
        if (length >= B || c.producedBytes != 0) break;
        // The block goes on with the data behind what was converted, backwards too: there
        // the position has come down by what the block holds so far.
        want = std::min(B - length, reverse ? pos.pcmPos : rec_.pcmTotal - pos.pcmPos);
        if (want <= 0 || !Convert(c)) break;
        c.takenBytes = 0;
    }
    return length;
}

int64_t CPlayWorker::readDirect(ReadPosition& pos, uint8_t* buf, bool& failed) {
    CBaseIO& src = *pos.source;
    const int64_t B = blockBytes_;
    const bool reverse = e_.IsReverse();
    const bool endless = liveNotFtp();
    const bool remains = reverse ? pos.pcmPos > 0 : pos.pcmPos < rec_.dataSize;
    if (!remains && !endless) return -1;
    int64_t want;
    if (!reverse) {
        want = endless ? B : std::min(B, rec_.dataSize - pos.pcmPos);
    } else {
        want = std::min(B, pos.pcmPos);
        src.Seek(rec_.dataPos + pos.pcmPos - want, 0);
    }
    const int64_t got = src.Read(buf, want);
    if (got < 0) {
        failed = true;
        return 0;
    }
    if (got == 0) return -1;
    if (rec_.enciphered) CryptoDecrypt(rec_.key.data(), buf, buf, uint32_t(got));
    pos.pcmPos += reverse ? -got : got;
    return got;
}

WaveHeader* CPlayWorker::readBlock(std::unique_ptr<WaveHeader>& block, int64_t& length) {
    block.reset();
    length = 0;
    bool failed = false;
    ctx_.cursor->With([&](ReadPosition& pos) {
        if (!pos.source) return;
        if (e_.TakeBlockResize()) recomputeBlockSize();
        block = WaveHeader::make(uint32_t(blockBytes_));
        uint8_t* buf = block->data.get();
        // The tail blocks are played as they are filled here: unsigned 8-bit audio is silent at
        // 0x80 (0x00 is full negative scale and ends the recording with a click).
        const bool unsigned8 = fmt_.wFormatTag == kWaveFormatPcm && fmt_.wBitsPerSample == 8;
        std::memset(buf, unsigned8 ? 0x80 : 0, size_t(blockBytes_));
        int64_t n = conv_ ? readConverted(pos, buf) : readDirect(pos, buf, failed);
        if (failed) return;
        if (n < 0) n = endOfData();
        length = n;
    });
    if (failed) {
        e_.PostNotify(WM_PLAYER_ERROR, kErrorBoxFlags, 0,
                      Payload::of(std::string("Error reading WAVE file\n")));
        e_.WorkerStop(ctx_);
        block.reset();
    }
    return block.get();
}

bool CPlayWorker::processVAD(const uint8_t* block, int64_t length, bool& speech) {
    const int ch = fmt_.nChannels ? fmt_.nChannels : 1;
    if (!block || length <= 0 || rec_.realTime || ch != 1 ||
        (fmt_.wBitsPerSample != 8 && fmt_.wBitsPerSample != 16))
        return false;
    const bool isFloat = rec_.isFloat;
    const int64_t count = isFloat ? length / 4 : (fmt_.wBitsPerSample == 16 ? length / 2 : length);
    std::vector<float> samples(size_t(2 * count));
    if (isFloat)
        std::memcpy(samples.data(), block, size_t(count) * 4);
    else
        p_.m_dsp.PcmToFloat(block, samples.data(), int(count), 1, fmt_.wBitsPerSample == 16);
    speech = p_.m_dsp.ProcessVAD(samples.data(), int(count));
    return true;
}

void CPlayWorker::processSoundData(uint8_t* block, int64_t length) {
    const int ch = fmt_.nChannels ? fmt_.nChannels : 1;
    if (!block || length <= 0 || ch > 2 || (fmt_.wBitsPerSample != 8 && fmt_.wBitsPerSample != 16))
        return;
    const bool isFloat = rec_.isFloat;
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
    p_.m_dsp.Process(in, out, frames, ch, rec_.realTime);
    p_.m_dsp.FloatToPcm(out, block, frames, ch, is16 || isFloat);
    const int64_t ns = std::max<int64_t>(1, std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                std::chrono::steady_clock::now() - t0)
                                                .count());
    const double processingRate = double(frames) * 1e9 / double(ns);
    double rate = std::min<double>(double(fmt_.nSamplesPerSec) * e_.GetSpeed() / 65536.0, 96000);
    rate = std::min<double>(rate * e_.GetTempo() / 65536.0, 96000);
    const int load = int(rate * 100 / processingRate);
    e_.AddCpuLoad(load);
    e_.services().ShowDspCpuLoad(load);
    if (p_.m_host.LimiterOn()) e_.services().ShowLimiterLevel(p_.m_dsp.GetLimiterLevel());
}

// Level meter, CPU sums and the DSP chain start afresh; the outputs learn the recording.
void CPlayWorker::startOutputs(IPlaybackOutput& primary, IPlaybackOutput* secondary) {
    p_.m_level.Init(fmt_, p_.m_host.RMSLevel());
    e_.ResetCpuLoad();
    p_.m_dspFormat.nChannels = fmt_.nChannels;
    p_.m_dspFormat.nSamplesPerSec = fmt_.nSamplesPerSec;
    p_.m_dsp.SetFormat(&p_.m_dspFormat);
    p_.m_dsp.Reset();
    e_.ApplyTempoToDsp();

    const auto startRecord = [&] {
        OutputStartRecord r;
        r.format = fmt_;
        r.path = ctx_.request.path;
        if (rec_.hasTag) r.tag = rec_.tag;
        r.feedBoth = ctx_.feedBoth;
        r.noPrompt = ctx_.noPrompt;
        r.fromEngine = true;
        r.engine = e_.target();
        r.tempo = e_.GetTempo();
        return Payload::of(std::move(r));
    };
    primary.OutputTarget().post(WM_OUTPUT_START, 1, 0, startRecord());
    if (secondary) secondary->OutputTarget().post(WM_OUTPUT_START, 1, 0, startRecord());
}

// Takes a block slot of the output; false when the recording stopped meanwhile. A slot taken
// for a block that never goes out is given back, so the output need not make up for it when
// the next recording starts.
bool CPlayWorker::waitForSlot(IPlaybackOutput& output) {
    auto& trace = e_.services();
    const int r = talvo::waitAny({ctx_.stop.get(), &output.BlockSlots()}, talvo::kInfinite);
    if (r < 0)
        trace.TraceDebug(&output == ctx_.primary.get() ? "WaitForMultipleObjects failed: -1\n"
                                                       : "WaitForMultipleObjects2 failed: -1\n");
    if (r == 0) {
        trace.TraceDebug("STOP Event seen\n");
        return false;
    }
    if (!e_.IsPlaying()) {
        output.BlockSlots().release();
        return false;
    }
    return true;
}

// A live source's new rate reaches the output, the level meter and the DSP chain.
void CPlayWorker::followRate(IPlaybackOutput& primary) {
    if (const int newRate = e_.TakeNewRate()) {
        primary.OutputTarget().post(WM_OUTPUT_RATE, 0, newRate);
        p_.SetPlayRate(e_, newRate);
        p_.m_dsp.SetSampleRate(newRate);
    }
    // The engine changes the play rate too (a live source's new rate).
    std::lock_guard lock(p_.m_lock);
    fmt_.nSamplesPerSec = p_.m_playFormat.nSamplesPerSec;
}

// Next speech: blocks without speech are skipped, then the panel jumps to a second before the
// speech found.
void CPlayWorker::skipToNextSpeech(std::unique_ptr<WaveHeader>& block, int64_t& length) {
    p_.m_dsp.ResetVAD();
    for (;;) {
        if (length <= 0) break;
        bool speech = true;
        if (!processVAD(block->data.get(), length, speech) || speech || e_.IsStopped() ||
            !e_.IsPlaying())
            break;
        readBlock(block, length);
        if (!block) break;
    }
    e_.ClearNextSpeech();
    if (!e_.IsPlaying()) return;
    const int64_t ms = ctx_.cursor->With([&](const ReadPosition& pos) {
        const int64_t denom = int64_t(rec_.wfx.nChannels) * pos.rate * rec_.bits;
        const int64_t targetBytes = std::max<int64_t>(pos.pcmPos - denom / 8 - blockBytes_, 0);
        return std::min<int64_t>(denom ? targetBytes * 8000 / denom : 0, rec_.lengthMs);
    });
    p_.m_host.PanelSeekTo(ms);
}

// Level (before or after the DSP chain, as set) and the DSP chain; returns the bytes that go
// out (float samples leave as 16-bit).
int64_t CPlayWorker::levelAndDsp(WaveHeader& block, int64_t length, int64_t readMs) {
    const bool isFloat = rec_.isFloat;
    const int64_t outLength = isFloat ? length / 2 : length;
    const bool rms = p_.m_host.RMSLevel();
    const bool dc = p_.m_host.DCLevelRemove();
    const bool before = p_.m_host.ShowLevelBefore();
    const bool toFile = ctx_.request.toFile;
    if (!toFile && before) p_.m_level.Measure(block.data.get(), length, readMs, isFloat, rms, dc);
    if ((p_.m_host.DspActive() && (toFile || e_.GetSpeed() == 0x10000)) || isFloat)
        processSoundData(block.data.get(), length);
    if (!toFile && !before) p_.m_level.Measure(block.data.get(), outLength, readMs, false, rms, dc);
    return outLength;
}

void CPlayWorker::handOver(IPlaybackOutput& primary, IPlaybackOutput* secondary,
                           std::unique_ptr<WaveHeader> block, int64_t outLength) {
    const uint64_t self = ThisThreadId();
    block->dwBufferLength = uint32_t(std::max<int64_t>(outLength, 0));
    if (e_.TakeSeekMark()) block->dwBufferLength = 0;  // stale: plays nothing
    if (secondary && block->dwBufferLength != 0) {
        auto copy = WaveHeader::make(block->dwBufferLength);
        std::memcpy(copy->data.get(), block->data.get(), block->dwBufferLength);
        secondary->OutputTarget().post(WM_OUTPUT_DATA, self, 0,
                                       Payload::of(WaveBlock(std::move(copy))));
    }
    primary.OutputTarget().post(WM_OUTPUT_DATA, self, 0, Payload::of(WaveBlock(std::move(block))));
}

// Only a local file with one output: reading a network or live source may wait on its peer,
// and the engine must stay free to take a stop meanwhile. The block goes only when a slot is
// free at once; otherwise the worker waits for it as always.
void CPlayWorker::prime() {
    const int type = ctx_.request.sourceType;
    if (!ctx_.primary || (ctx_.feedBoth && ctx_.secondary) || rec_.realTime ||
        (type != kSourceFile && type != kSourceFile1))
        return;
    IPlaybackOutput& primary = *ctx_.primary;
    startOutputs(primary, nullptr);
    outputsStarted_ = true;
    if (!e_.IsPlaying() || !primary.BlockSlots().tryWait()) return;
    playBlock(primary, nullptr);
}

void CPlayWorker::playBlock(IPlaybackOutput& primary, IPlaybackOutput* secondary) {
    const bool pcmOut = rec_.convert || rec_.wfx.wFormatTag == kWaveFormatPcm;
    followRate(primary);
    e_.ClearSeekMark();
    const int64_t readMs = readPositionMs();
    std::unique_ptr<WaveHeader> block;
    int64_t length = 0;
    readBlock(block, length);
    if (!block) {
        primary.BlockSlots().release();
        return;
    }
    if (pcmOut && e_.IsNextSpeechAsked()) skipToNextSpeech(block, length);
    int64_t outLength = rec_.isFloat ? length / 2 : length;
    if (block && pcmOut) outLength = levelAndDsp(*block, length, readMs);
    if (!block) {
        primary.BlockSlots().release();
        return;
    }
    handOver(primary, secondary, std::move(block), outLength);
}

void CPlayWorker::runLoop() {
    IPlaybackOutput& primary = *ctx_.primary;
    IPlaybackOutput* secondary = ctx_.feedBoth ? ctx_.secondary.get() : nullptr;
    if (!outputsStarted_) startOutputs(primary, secondary);

    bool first = true;
    while (e_.IsPlaying()) {
        if (first && secondary && !waitForSlot(*secondary)) break;
        first = false;
        if (!waitForSlot(primary)) break;
        playBlock(primary, secondary);
    }
    const uint64_t self = ThisThreadId();
    primary.OutputTarget().post(WM_OUTPUT_END, self);
    if (secondary) secondary->OutputTarget().post(WM_OUTPUT_END, self);
}
