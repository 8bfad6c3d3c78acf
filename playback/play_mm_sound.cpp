#include "playback/play_mm_sound.h"

#include <QThread>

#include <algorithm>
#include <cstdio>

#include "platform/text_format.h"

using talvo::Message;
using talvo::MessageTarget;
using talvo::Payload;

namespace {

// Wipes a string's characters before it is freed (a password copy).
void Wipe(std::string& s) {
    volatile char* p = s.data();
    for (size_t i = 0; i < s.size(); ++i) p[i] = 0;
    s.clear();
}

}  // namespace

CPlayMMSound::CPlayMMSound(IPlaybackServices& services, ISourceFactory& sources,
                           IRecordingPipeline& pipeline)
    : m_services(services), m_sources(sources), m_pipeline(pipeline) {
    sleepMs = [](uint32_t ms) { QThread::msleep(ms); };
    auto& map = messages();
    map.on(WM_PLAYER_PLAY, [this](Message& m) { onPlay(m); });
    map.on(WM_PLAYER_STOP, [this](Message&) { StopPlay(false); });
    map.on(WM_PLAYER_SET_OUTPUTS, [this](Message& m) { onSetOutputs(m); });
    map.on(WM_PLAYER_QUIT, [this](Message&) {
        StopPlay(false);
        PostQuit(0);
    });
    map.on(WM_PLAYER_SEEK, [this](Message& m) { onSeek(m.lParam); });
    map.on(WM_PLAYER_GET_POS, [this](Message&) { postToOutput(WM_OUTPUT_GET_POS); });
    map.on(WM_PLAYER_WORKER_DONE, [this](Message& m) { onWorkerDone(m.wParam); });
    map.on(WM_PLAYER_PAUSE, [this](Message&) { postToOutput(WM_OUTPUT_PAUSE); });
    map.on(WM_PLAYER_RESUME, [this](Message&) { postToOutput(WM_OUTPUT_RESTART); });
    map.on(WM_PLAYER_SPEED,
           [this](Message& m) { onSpeedOrTempo(WM_OUTPUT_SPEED, int32_t(m.lParam), true); });
    map.on(WM_PLAYER_REVERSE, [this](Message& m) {
        if (m_pSource && m_pOutput) m_bReverse = m.wParam != 0;
    });
    map.on(WM_PLAYER_TEMPO, [this](Message& m) {
        if (m.lParam == 0) return;
        m_nTempo = int32_t(m.lParam);
        onSpeedOrTempo(WM_OUTPUT_TEMPO, int32_t(m.lParam), false);
        ApplyTempoToDsp();
    });
    map.on(WM_PLAYER_RATE, [this](Message& m) { onRate(m.lParam); });
    map.on(WM_PLAYER_NEXT_SPEECH, [this](Message&) { onNextSpeech(); });
    map.on(WM_PLAYER_CODEC_MODE, [this](Message&) { onCodecMode(); });
}

CPlayMMSound::~CPlayMMSound() {
    StopThread(5000);
    // Never started, or the thread did not end in time: release what is left here.
    ExitInstance(0);
}

int CPlayMMSound::ExitInstance(int code) {
    std::list<Recording> all;
    {
        std::lock_guard lock(m_recLock);
        all.swap(m_retired);
        all.push_back(std::move(m_current));
        m_current = Recording{};
        m_pSource = nullptr;
    }
    for (auto& r : all)
        if (r.stop) r.stop->set();
    for (auto& r : all) r.worker.reset();  // joins: each worker ends on its stop event
    for (auto& r : all)
        if (r.source) r.source->Close();
    return code;
}

void CPlayMMSound::SetNotifyWnd(const MessageTarget& wnd) {
    std::lock_guard lock(m_targetsLock);
    m_notify = wnd;
}

void CPlayMMSound::SetAppTarget(const MessageTarget& app) {
    std::lock_guard lock(m_targetsLock);
    m_app = app;
}

MessageTarget CPlayMMSound::notifyWnd() const {
    std::lock_guard lock(m_targetsLock);
    return m_notify;
}

void CPlayMMSound::PostNotify(uint32_t id, uint64_t wParam, int64_t lParam, Payload payload) {
    const MessageTarget wnd = notifyWnd();
    if (wnd.isAlive()) wnd.post(id, wParam, lParam, std::move(payload));
}

void CPlayMMSound::PostStatus(int level, const std::string& text) {
    PostNotify(WM_PLAYER_STATUS, uint64_t(level), 0, Payload::of(std::string(text)));
}

void CPlayMMSound::ReportError(const std::string& text) {
    const MessageTarget wnd = notifyWnd();
    if (wnd.isAlive())
        wnd.send(
            talvo::makeMessage(WM_PLAYER_ERROR, kErrorBoxFlags, 0, Payload::of(std::string(text))));
}

void CPlayMMSound::postToOutput(uint32_t id, uint64_t wParam, int64_t lParam) {
    if (m_pOutput) m_pOutput->OutputTarget().post(id, wParam, lParam);
}

void CPlayMMSound::onSetOutputs(Message& m) {
    if (auto pair = m.payload.take<OutputPair>()) {
        std::lock_guard lock(m_targetsLock);
        m_pOutput = std::move(pair->primary);
        m_pOutput2 = std::move(pair->secondary);
    }
}

void CPlayMMSound::onPlay(Message& m) {
    std::string path;
    if (auto p = m.payload.take<std::string>()) path = std::move(*p);
    m_strRequest = path;
    const uint64_t w = m.wParam;
    StartPlay(path, int(w & 0xFFF), (w >> 15) & 1, (w >> 14) & 1, (w >> 13) & 1);
}

void CPlayMMSound::publishFormat() {
    m_rate = m_wfx.nSamplesPerSec;
    m_channels = m_wfx.nChannels;
    m_fileBits = m_wfx.wBitsPerSample;
    m_avgBytes = m_wfx.nAvgBytesPerSec;
    m_formatTag = m_wfx.wFormatTag;
}

bool CPlayMMSound::StartPlay(const std::string& path, int sourceType, bool toFile, bool feedBoth,
                             bool noPrompt) {
    m_bMp3 = m_bFlac = m_bOwnMp3 = false;
    m_bStopped = false;
    StopPlay(false);
    WaitWorkerDone();
    m_nNewRate = 0;
    // The previous recording's source goes now, or with its worker when that ends later.
    CloseSource();

    m_strPlayPath = path;
    m_nStartMs = 0;
    m_bHasTag = m_bEnciphered = false;
    m_tag = RecordingTag{};
    m_cryptTag.fill(0);
    m_key.fill(0);
    m_strFileInfo.clear();
    m_nSpeed = 0x10000;
    m_bBitRate = true;
    m_bToFile = toFile;
    m_bFeedBoth = feedBoth;
    m_bNoPrompt = noPrompt;
    m_nSourceType = sourceType;
    m_bNextSpeech = false;
    m_nCodecMode = 0;

    std::unique_ptr<CBaseIO> source;
    if (sourceType >= kSourceFile && sourceType <= kSourceSignalGen)
        source = m_sources.CreateSource(sourceType);

    m_services.SetTimeBase(false, 0, 0);
    PostNotify(WM_PLAYER_FILE_INFO);
    if (source) PostNotify(WM_PLAYER_BUSY, 1);

    const uint32_t openFlags = kRiffRead | kRiffAllocBuf;
    bool opened = source && source->Open(path, openFlags);
    if (!opened && source && sourceType == kSourceLive) {
        const MessageTarget wnd = notifyWnd();
        if (wnd.isAlive()) wnd.send(WM_PLAYER_RT_REOPEN, uint64_t(m_services.GetLiveUnit()));
        sleepMs(100);
        opened = source->Open(path, openFlags);
    }
    if (!opened) {
        const std::string text =
            sourceType == kSourceLive
                ? talvo::FormatText<1023>("Unable to open audio:\nchannel: %d",
                                          m_services.GetLiveUnit())
                : talvo::FormatText<1023>("Unable to open Sound File:\n\"%s\"", path.c_str());
        PostNotify(WM_PLAYER_BUSY, 0);
        ReportError(text);
        StopPlay(true);
        return false;
    }
    {
        std::lock_guard lock(m_recLock);
        m_current.source = std::move(source);
        m_pSource = m_current.source.get();
    }
    PostNotify(WM_PLAYER_BUSY, 0);

    if (!m_pipeline.Prepare(*this)) {
        StopPlay(true);
        return false;
    }

    if (m_bHasTag && m_bCanSeek && !m_bRealTime && TagHasStartClock(m_tag)) {
        m_strFileInfo = FormatRecordingInfo(m_tag);
        PostNotify(WM_PLAYER_FILE_INFO, 0, 0, Payload::of(std::string(m_strFileInfo)));
        const char* t = m_tag.startTime + 8;
        const int64_t secondsOfDay = ((t[0] - '0') * 10 + (t[1] - '0')) * 3600 +
                                     ((t[2] - '0') * 10 + (t[3] - '0')) * 60 + (t[4] - '0') * 10 +
                                     (t[5] - '0');
        m_services.SetTimeBase(true, secondsOfDay, m_nLengthMs / 1000);
    }

    m_nEndBlocks = 0;
    m_bReverse = false;
    m_bPlaying = true;
    std::shared_ptr<IPlaybackOutput> primary, secondary;
    {
        std::lock_guard lock(m_targetsLock);
        primary = m_pOutput;
        secondary = m_pOutput2;
    }
    if (primary) primary->SetNotifyWnd(notifyWnd());
    if (feedBoth && secondary) secondary->SetNotifyWnd(notifyWnd());

    WorkerContext ctx;
    ctx.id = m_nextWorkerId++;
    ctx.source = m_pSource;
    ctx.stop = std::make_shared<talvo::Event>(true, false);
    ctx.finished = std::make_shared<talvo::Event>(true, false);
    ctx.primary = primary;
    ctx.secondary = secondary;
    ctx.feedBoth = feedBoth;
    ctx.noPrompt = noPrompt;
    {
        std::lock_guard lock(m_recLock);
        m_current.workerId = ctx.id;
        m_current.stop = ctx.stop;
        m_current.finished = ctx.finished;
    }
    m_bWorkerDone = false;
    auto worker = m_pipeline.StartWorker(*this, ctx);
    if (!worker) {
        m_bWorkerDone = true;
        {
            std::lock_guard lock(m_recLock);
            m_current.finished->set();
        }
        StopPlay(true);
        return false;
    }
    {
        std::lock_guard lock(m_recLock);
        m_current.worker = std::move(worker);
    }

    // A live, endless stream plays at tempo 1.0; a saved slider value comes back afterwards.
    const bool live = m_bRealTime;
    std::unique_lock pitch(m_pitchLock);
    if (m_bTimePitchSaved && !live) {
        pitch.unlock();
        restoreTimePitch();
    } else if (live) {
        if (!m_bTimePitchSaved) m_nSavedTimePitch = m_services.GetTimePitchSlider();
        m_bTimePitchSaved = true;
        pitch.unlock();
        m_services.SetTimePitch(0, true, false);
    } else {
        m_bTimePitchSaved = false;
    }
    return true;
}

void CPlayMMSound::restoreTimePitch() {
    int value;
    {
        std::lock_guard pitch(m_pitchLock);
        if (!m_bTimePitchSaved) return;
        m_bTimePitchSaved = false;
        value = m_nSavedTimePitch;
    }
    m_services.SetTimePitch(value, true, true);
}

bool CPlayMMSound::StopPlay(bool closeSource) {
    {
        std::lock_guard lock(m_recLock);
        if (m_current.stop) m_current.stop->set();
    }
    m_services.TraceDebug("STOP EVENT SET\n");
    if (m_bPlaying || closeSource) {
        m_bPlaying = false;
        m_bReverse = false;
        m_bStopped = true;
        m_bCanSeek = true;
        m_bRealTime = false;
        m_bFloat = false;
        if (notifyWnd().isAlive()) {
            PostNotify(WM_PLAYER_STOPPED);
            if (m_nCpuLoadCount > 0) {
                PostStatus(kStatusPlain,
                           talvo::FormatText<1023>(
                               "play: SoundTuning average CPU usage: %d%%",
                               int(std::clamp<int64_t>(m_nCpuLoadSum / m_nCpuLoadCount, 0, 100))));
                m_nCpuLoadSum = 0;
                m_nCpuLoadCount = 0;
            }
            m_services.ShowDspCpuLoad(0);
            m_services.ShowLimiterLevel(0);
        }
        m_nStartMs = 0;
        restoreTimePitch();
    }
    if (closeSource) CloseSource();
    return true;
}

void CPlayMMSound::CloseSource() {
    std::lock_guard readLock(m_csRead);
    if (!m_pSource) return;
    m_services.DspEndOfRecording();
    if (m_bConvert) {
        m_bConvert = false;
        m_pipeline.CloseConverter(*this);
    }
    retireCurrent();
}

void CPlayMMSound::retireCurrent() {
    Recording done;
    {
        std::lock_guard lock(m_recLock);
        m_pSource = nullptr;
        if (m_current.worker && !m_current.finished->isSet()) {
            // Still running: it keeps its source until its own end is reported.
            m_current.stop->set();
            m_retired.push_back(std::move(m_current));
        } else {
            done = std::move(m_current);
        }
        m_current = Recording{};
    }
    done.worker.reset();
    if (done.source) done.source->Close();
}

void CPlayMMSound::onWorkerDone(uint64_t id) {
    bool current = false;
    Recording late;
    {
        std::lock_guard lock(m_recLock);
        if (id != 0 && id == m_current.workerId) {
            current = true;
        } else {
            for (auto it = m_retired.begin(); it != m_retired.end(); ++it)
                if (it->workerId == id) {
                    late = std::move(*it);
                    m_retired.erase(it);
                    break;
                }
        }
    }
    if (current) {
        CloseSource();
        m_bWorkerDone = true;
        return;
    }
    late.worker.reset();
    if (late.source) late.source->Close();
}

void CPlayMMSound::WorkerFinished(const WorkerContext& ctx) {
    if (ctx.finished) ctx.finished->set();
    target().post(WM_PLAYER_WORKER_DONE, ctx.id);
}

bool CPlayMMSound::WaitWorkerDone() {
    std::shared_ptr<talvo::Event> finished;
    {
        std::lock_guard lock(m_recLock);
        if (!m_current.worker) return true;
        finished = m_current.finished;
    }
    return finished->wait(1000);
}

int64_t CPlayMMSound::GetPositionMs() const {
    std::shared_ptr<IPlaybackOutput> out;
    {
        std::lock_guard lock(m_targetsLock);
        out = m_pOutput;
    }
    if (!out || !m_bPlaying) return 0;
    if (m_bSeeking) return m_nStartMs;
    const int64_t rate = m_rate, bits = m_nBits, channels = m_channels;
    const int64_t denom = channels * rate * bits;
    if (denom == 0) return m_nStartMs;
    int64_t played = int64_t(out->GetPlayedBytes()) * 8000 / denom;
    const int64_t avg = m_avgBytes;
    if (!m_bConvert && m_formatTag != kWaveFormatPcm && avg != 0)
        played = played * rate * bits / (avg * 8);
    if (m_bReverse) return std::max<int64_t>(m_nStartMs - played, 0);
    return m_nStartMs + played;
}

bool CPlayMMSound::SeekTo(int64_t ms) {
    std::lock_guard readLock(m_csRead);
    if (!m_pSource) return false;
    postToOutput(WM_OUTPUT_RESET, ThisThreadId());
    ms = std::clamp<int64_t>(ms, 0, std::max<int64_t>(m_nLengthMs, 0));
    const int64_t channels = m_wfx.nChannels, rate = m_wfx.nSamplesPerSec, bits = m_nBits;
    const int64_t rb = rate * bits, avg = m_wfx.nAvgBytesPerSec;
    const int64_t outBytes = ms * channels * rb / 8000;
    const bool pcm = m_wfx.wFormatTag == kWaveFormatPcm;
    int64_t result;
    if (m_bConvert) {
        result = m_pipeline.SeekConverted(*this, ms, outBytes);
    } else {
        int64_t offset = pcm ? outBytes : (rb ? outBytes * avg * 8 / rb : 0);
        m_nStartMs = ms;
        if (m_wfx.nBlockAlign) offset = offset / m_wfx.nBlockAlign * m_wfx.nBlockAlign;
        if (m_bEnciphered) offset &= ~int64_t(7);
        result = m_pSource->Seek(m_nDataPos + offset, 0);
        if (pcm) {
            m_nPcmPos = offset;
        } else {
            m_nPcmPos = avg ? offset * rb / (avg * 8) : 0;
            m_nPosMs = (channels * rb) != 0 ? m_nPcmPos * 8000 / (channels * rb) : 0;
            m_nStartMs = m_nPosMs;
        }
    }
    if (result == -1) PostStatus(kStatusError, "play: pos=-1 bytes");
    return true;
}

void CPlayMMSound::onSeek(int64_t ms) {
    if (m_pOutput) {
        postToOutput(WM_OUTPUT_RESET, ThisThreadId());
        postToOutput(WM_OUTPUT_GET_POS);
    }
    m_bSeeking = true;
    m_nStartMs = ms;
    SeekTo(ms);
    m_nLastSeekMs = m_nStartMs.load();
    m_bSeeking = false;
}

void CPlayMMSound::onSpeedOrTempo(uint32_t outputMsg, int32_t factor, bool speed) {
    if (!m_pSource || !m_pOutput) return;
    const int64_t pos = GetPositionMs();
    m_bSeeking = true;
    m_nStartMs = pos;
    if (speed) m_nSpeed = factor;
    postToOutput(outputMsg, 0, factor);
    SeekTo(pos);
    m_nLastSeekMs = m_nStartMs.load();
    m_bSeeking = false;
}

void CPlayMMSound::ApplyTempoToDsp() {
    const int32_t tempo = m_nTempo;
    if (tempo == 0) return;
    float speed = 65536.0f / float(tempo);
    if (speed > 0.99f && speed < 1.01f) speed = 1.0f;
    m_services.DspSetSpeed(speed);
}

void CPlayMMSound::onRate(int64_t rate) {
    if (rate <= 0 || !m_pSource || !m_pOutput) return;
    const int64_t old = m_wfx.nSamplesPerSec;
    if (old > 0) m_nBitRate = m_nBitRate * rate / old;
    m_wfx.nSamplesPerSec = uint32_t(rate);
    publishFormat();
    {
        std::lock_guard lock(m_targetsLock);
        if (m_app.isAlive()) m_app.post(WM_PLAYER_FORMAT_CHANGED);
    }
    PostStatus(kStatusInfo,
               talvo::FormatText<1023>("play: change rate %lu,%.03u kHz",
                                       (unsigned long)(rate / 1000), unsigned(rate % 1000)));
    if (m_pOutput->IsDeviceOpen()) {
        const int64_t pos = GetPositionMs();
        m_bSeeking = true;
        m_nStartMs = pos;
        postToOutput(WM_OUTPUT_RATE, 0, rate);
        m_pipeline.SetPlayRate(*this, int(rate));
        m_services.DspSetSampleRate(int(rate));
        SeekTo(pos);
        m_nLastSeekMs = m_nStartMs.load();
        m_bSeeking = false;
    } else {
        m_nNewRate = int(rate);
    }
}

void CPlayMMSound::onNextSpeech() {
    if (!m_pSource || m_bRealTime || m_wfx.nChannels >= 2) return;
    if (m_pOutput) {
        postToOutput(WM_OUTPUT_RESET, ThisThreadId());
        postToOutput(WM_OUTPUT_GET_POS);
    }
    m_bNextSpeech = true;
}

void CPlayMMSound::onCodecMode() {
    if (!m_pSource || !m_pOutput) return;
    const int mode = m_pSource->GetCodecMode();
    m_nCodecMode = mode;
    {
        std::lock_guard lock(m_targetsLock);
        if (m_app.isAlive()) m_app.post(WM_PLAYER_FORMAT_CHANGED);
    }
    PostStatus(kStatusInfo, mode == 0 || mode == 16 ? "play: PCM mode"
                            : mode == 1             ? "play: M2400 mode"
                                                    : "play: MP3 mode");
}

bool CPlayMMSound::ReadHeader(RecordingHeader& header) {
    CBaseIO& src = *m_pSource;
    m_bRealTime = src.IsRealTime();
    m_bFloat = src.IsFloat();
    m_bCanSeek = src.CanSeek();
    m_nFileSize = m_bRealTime ? -1 : src.GetSize();
    header = RecordingHeader{};
    m_wfx = WaveFormat{};
    m_wfxExt = WaveFormatExt{};
    if (m_bRealTime) {
        if (const WaveFormat* f = src.GetFormat()) header.wfx = *f;
        header.wfxExt.fmt = header.wfx;
        header.sampleCount = kEndlessCount;
        header.dataSize = kEndlessCount;
        header.dataOffset = 0;
        m_nCodecMode = src.GetCodecMode();
    } else if (!ReadRecordingHeader(src, m_strRequest.empty() ? m_strPlayPath : m_strRequest,
                                    m_strPlayPath, m_nFileSize, header,
                                    [this](const std::string& s) { m_services.TraceDebug(s); })) {
        m_bFlac = header.kind == RecordingKind::Flac;
        m_bEnciphered = header.enciphered;
        PostStatus(kStatusError, header.diagnostic);
        ReportError(header.errorText);
        return false;
    }
    m_wfx = header.wfx;
    m_wfxExt = header.wfxExt;
    publishFormat();
    m_bFlac = header.kind == RecordingKind::Flac && !m_bRealTime;
    m_bMp3 = header.kind == RecordingKind::Mp3 && !m_bRealTime;
    m_bHasTag = header.hasTag;
    m_tag = header.tag;
    m_cryptTag = header.cryptTag;
    m_bEnciphered = header.enciphered;
    m_nDataSize = header.dataSize;
    m_nDataOffset = header.dataOffset;
    return true;
}

bool CPlayMMSound::TestWavPassword() {
    if (!m_bEnciphered) return true;
    m_key.fill(0);
    std::string password = m_services.GetZazavaRadPassword();
    const auto* zt = reinterpret_cast<const ZazavaRadTag*>(m_cryptTag.data());
    const WavPasswordResult r =
        CheckWavPassword(*zt, password, m_services.GetWavCheckBlock(), m_key.data());
    Wipe(password);
    if (r == WavPasswordResult::Ok) return true;
    const std::string text = WavPasswordText(r);
    PostStatus(kStatusError, text);
    ReportError(text);
    if (r != WavPasswordResult::UnknownType) PostNotify(WM_COMMAND, ID_WAV_PROTECT_PASSWORD);
    return false;
}

void PostPlayFile(CPlayMMSound& engine, const std::shared_ptr<IPlaybackOutput>& soundOutput,
                  const std::shared_ptr<IPlaybackOutput>& fileOutput, const std::string& path,
                  int sourceType, bool toFile, bool feedBoth, bool noPrompt) {
    engine.ClearStopped();
    OutputPair pair{soundOutput, fileOutput};
    if (toFile) {
        pair = OutputPair{fileOutput, soundOutput};
        feedBoth = noPrompt = false;
    }
    engine.PostThreadMessage(WM_PLAYER_SET_OUTPUTS, 0, 0, Payload::of(std::move(pair)));
    engine.PostThreadMessage(WM_PLAYER_PLAY,
                             PlayRequestWord(sourceType, toFile, feedBoth, noPrompt), 0,
                             Payload::of(std::string(path)));
}
