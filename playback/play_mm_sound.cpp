/*
 * Runs playback as a thread driven by messages: a play request opens a source, lets the pipeline
 * prepare the recording and starts a worker, while later messages seek, change speed or stop. The
 * worker reports back through WorkerStop and WorkerFinished, and the latter posts a message so
 * that the source is closed on the engine's thread. A recording whose worker is still running when
 * the next one starts moves, with its source, to m_retired. m_recLock guards these hand-overs,
 * m_targetsLock the outputs and windows, and the cursor keeps reads and seeks apart.
 */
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
    // The volatile pointer keeps the compiler from dropping these writes, which nothing reads
    // again.
    volatile char* p = s.data();
    for (size_t i = 0; i < s.size(); ++i) p[i] = 0;
    s.clear();
}

}  // namespace

CPlayMMSound::CPlayMMSound(IPlaybackServices& services, ISourceFactory& sources,
                           IRecordingPipeline& pipeline)
    : m_services(services), m_sources(sources), m_pipeline(pipeline) {
    // The pause is a replaceable function, so the wait in openSource need not really sleep.
    m_sleepMs = [](uint32_t ms) { QThread::msleep(ms); };
    auto& map = messages();
    map.on(WM_PLAYER_PLAY, [this](Message& m) { onPlay(m); });
    // Stop leaves the source to be closed when the worker reports its end; quit closes it at once
    // and ends the message loop.
    map.on(WM_PLAYER_STOP, [this](Message&) { onStop(false); });
    map.on(WM_PLAYER_SET_OUTPUTS, [this](Message& m) { onSetOutputs(m); });
    map.on(WM_PLAYER_QUIT, [this](Message&) { onStop(true); });
    map.on(WM_PLAYER_SEEK, [this](Message& m) { onSeek(m.lParam); });
    map.on(WM_PLAYER_GET_POS, [this](Message&) { postToOutput(WM_OUTPUT_GET_POS); });
    map.on(WM_PLAYER_WORKER_DONE, [this](Message& m) { onWorkerDone(m.wParam); });
    map.on(WM_PLAYER_PAUSE, [this](Message&) { postToOutput(WM_OUTPUT_PAUSE); });
    map.on(WM_PLAYER_RESUME, [this](Message&) { postToOutput(WM_OUTPUT_RESTART); });
    map.on(WM_PLAYER_SPEED,
           [this](Message& m) { onSpeedOrTempo(WM_OUTPUT_SPEED, int32_t(m.lParam), true); });
    map.on(WM_PLAYER_REVERSE, [this](Message& m) {
        if (Source() && m_pOutput) m_bReverse = m.wParam != 0;
    });
    map.on(WM_PLAYER_TEMPO, [this](Message& m) {
        // A tempo of 0 is ignored, because ApplyTempoToDsp divides by it.
        if (m.lParam == 0) return;
        // The tempo is kept and passed to the DSP even when nothing is playing; only the step that
        // seeks needs a source and an output.
        m_nTempo = int32_t(m.lParam);
        onSpeedOrTempo(WM_OUTPUT_TEMPO, int32_t(m.lParam), false);
        ApplyTempoToDsp();
    });
    map.on(WM_PLAYER_RATE, [this](Message& m) { onRate(m.lParam); });
    map.on(WM_PLAYER_NEXT_SPEECH, [this](Message&) { onNextSpeech(); });
    map.on(WM_PLAYER_CODEC_MODE, [this](Message&) { onCodecMode(); });
}

CPlayMMSound::~CPlayMMSound() {
    // Ends the thread with a bounded wait. The ExitInstance call after it does no harm if the
    // thread already ran it, since that left m_current and m_retired empty.
    StopThread(5000);
    // Never started, or the thread did not end in time: release what is left here.
    ExitInstance(0);
}

// Releases the current and the retired recordings in three passes: signal, join, close. Signalling
// them together lets the workers wind down side by side, and a source is closed only when its
// worker can no longer read from it.
int CPlayMMSound::ExitInstance(int code) {
    std::list<Recording> all;
    {
        // The recordings are moved out under the lock, but the joins happen without it: a worker
        // on its way out may need m_recLock in WorkerStop and would otherwise never finish.
        std::lock_guard lock(m_recLock);
        all.swap(m_retired);
        all.push_back(std::move(m_current));
        m_current = Recording{};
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

// Returns a copy, so callers post or send without holding m_targetsLock. That matters for a send,
// during which the window may call back into the engine.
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

// Sends rather than posts: the calling thread waits until the window has handled the message.
void CPlayMMSound::ReportError(const std::string& text) {
    const MessageTarget wnd = notifyWnd();
    if (wnd.isAlive())
        wnd.send(
            talvo::makeMessage(WM_PLAYER_ERROR, kErrorBoxFlags, 0, Payload::of(std::string(text))));
}

// Without a primary output the message is silently dropped.
void CPlayMMSound::postToOutput(uint32_t id, uint64_t wParam, int64_t lParam) {
    if (m_pOutput) m_pOutput->OutputTarget().post(id, wParam, lParam);
}

void CPlayMMSound::postFormatChanged() {
    std::lock_guard lock(m_targetsLock);
    if (m_app.isAlive()) m_app.post(WM_PLAYER_FORMAT_CHANGED);
}

void CPlayMMSound::onSetOutputs(Message& m) {
    // Both outputs change under one lock, so startWorker cannot pick up a mixed pair. A message
    // without a payload leaves the present ones in place.
    if (auto pair = m.payload.take<OutputPair>()) {
        std::lock_guard lock(m_targetsLock);
        m_pOutput = std::move(pair->primary);
        m_pOutput2 = std::move(pair->secondary);
    }
}

void CPlayMMSound::onPlay(Message& m) {
    std::string path;
    if (auto p = m.payload.take<std::string>()) path = std::move(*p);
    // The path as it was asked for is kept apart from m_request.path; ReadHeader prefers it when
    // it is not empty.
    m_request.request = path;
    // Bits 0 to 11 hold the source type, bit 13 noPrompt, bit 14 feedBoth and bit 15 toFile. For
    // example, 0x6003 is source type 3 with feedBoth and noPrompt.
    const uint64_t w = m.wParam;
    StartPlay(path, int(w & 0xFFF), (w >> 15) & 1, (w >> 14) & 1, (w >> 13) & 1);
}

void CPlayMMSound::onStop(bool quit) {
    if (!StopPlay(quit)) m_services.TraceDebug("play: closing the source failed\n");
    if (quit) PostQuit(0);
}

// Copies the format from m_rec into the separate members that GetPositionMs reads, and hands the
// rate to the cursor. It has to run again after each change of m_rec.wfx, as onRate does.
void CPlayMMSound::publishFormat() {
    m_rate = m_rec.wfx.nSamplesPerSec;
    m_channels = m_rec.wfx.nChannels;
    m_fileBits = m_rec.wfx.wBitsPerSample;
    m_avgBytes = m_rec.wfx.nAvgBytesPerSec;
    m_formatTag = m_rec.wfx.wFormatTag;
    m_nBitRate = m_rec.bitRate;
    if (m_current.cursor)
        m_current.cursor->With([&](ReadPosition& pos) { pos.rate = m_rec.wfx.nSamplesPerSec; });
}

void CPlayMMSound::publishRecording() {
    publishFormat();
    m_nBits = m_rec.bits;
    m_nLengthMs = m_rec.lengthMs;
    m_bConvert = m_rec.convert;
    m_bCanSeek = m_rec.canSeek;
}

// The steps build on each other: the old recording is let go, then the new source is opened,
// prepared and given a worker. A failure at any of them goes through failStart, so the notify
// window also hears of the end of a playback that never began.
bool CPlayMMSound::StartPlay(const std::string& path, int sourceType, bool toFile, bool feedBoth,
                             bool noPrompt) {
    resetForRequest(path, sourceType, toFile, feedBoth, noPrompt);
    std::unique_ptr<CBaseIO> source = openSource(path, sourceType);
    if (!source || !prepareRecording(std::move(source))) return failStart();
    showRecordingClock();
    if (!startWorker()) return failStart();
    applyLiveTempo();
    return true;
}

bool CPlayMMSound::failStart() {
    // Passing true forces the stop report even though m_bPlaying may not be set, and closes a
    // source that prepareRecording has already stored.
    if (!StopPlay(true)) m_services.TraceDebug("play: closing the source failed\n");
    return false;
}

void CPlayMMSound::resetForRequest(const std::string& path, int sourceType, bool toFile,
                                   bool feedBoth, bool noPrompt) {
    m_bStopped = false;
    (void)StopPlay(false);  // closes nothing, so it cannot fail
    // The wait is bounded and its result not needed: CloseSource retires a worker that is still
    // running.
    WaitWorkerDone();
    m_nNewRate = 0;
    // The previous recording's source goes now, or with its worker when that ends later.
    if (!CloseSource()) m_services.TraceDebug("play: closing the source failed\n");

    m_request.path = path;
    m_request.sourceType = sourceType;
    m_request.toFile = toFile;
    m_request.feedBoth = feedBoth;
    m_request.noPrompt = noPrompt;
    // Only now may the state be cleared, since CloseSource reads m_rec.convert to decide whether a
    // converter has to be closed.
    m_rec = RecordingState{};
    m_nStartMs = 0;
    // 1.0 in 16.16 fixed point.
    m_nSpeed = 0x10000;
    m_bBitRate = true;
    m_bNextSpeech = false;
    m_nCodecMode = 0;
}

std::unique_ptr<CBaseIO> CPlayMMSound::openSource(const std::string& path, int sourceType) {
    std::unique_ptr<CBaseIO> source;
    // A type outside the known range leaves the source null and ends in the same error report as a
    // failed open.
    if (sourceType >= kSourceFile && sourceType <= kSourceSignalGen)
        source = m_sources.CreateSource(sourceType);

    // The clock and the file details of the previous recording are cleared before the open, which
    // may take time.
    m_services.SetTimeBase(false, 0, 0);
    PostNotify(WM_PLAYER_FILE_INFO);
    if (source) PostNotify(WM_PLAYER_BUSY, 1);

    const uint32_t openFlags = kRiffRead | kRiffAllocBuf;
    bool opened = source && source->Open(path, openFlags);
    if (!opened && source && sourceType == kSourceLive) {
        const MessageTarget wnd = notifyWnd();
        // A live channel gets a second chance: the window is asked to reopen the unit, and since
        // this is a send, the pause and the second attempt come only after it has answered.
        if (wnd.isAlive()) wnd.send(WM_PLAYER_RT_REOPEN, uint64_t(m_services.GetLiveUnit()));
        m_sleepMs(100);
        opened = source->Open(path, openFlags);
    }
    PostNotify(WM_PLAYER_BUSY, 0);
    if (opened) return source;
    const std::string text =
        sourceType == kSourceLive
            ? talvo::FormatText<1023>("Unable to open audio:\nchannel: %d",
                                      m_services.GetLiveUnit())
            : talvo::FormatText<1023>("Unable to open Sound File:\n\"%s\"", path.c_str());
    ReportError(text);
    return nullptr;
}

// Takes over the source and has the pipeline prepare it. The source is stored in m_current before
// Prepare runs, so after a failure failStart finds it there and closes it.
bool CPlayMMSound::prepareRecording(std::unique_ptr<CBaseIO> source) {
    // Each recording has its own cursor. A retired worker keeps the old one, whose source has been
    // cleared, and so cannot read from the new recording.
    auto cursor = std::make_shared<CReadCursor>();
    cursor->With([&](ReadPosition& pos) { pos.source = source.get(); });
    {
        std::lock_guard lock(m_recLock);
        m_current.source = std::move(source);
        m_current.cursor = std::move(cursor);
    }
    ClearSeekMark();
    if (!m_pipeline.Prepare(*this)) return false;
    m_bResizeBlock = false;  // the block size was just chosen
    publishRecording();
    return true;
}

// A tagged recording with a start clock shows its details and runs the panel's clock.
void CPlayMMSound::showRecordingClock() {
    if (!m_rec.hasTag || !m_rec.canSeek || m_rec.realTime || !TagHasStartClock(m_rec.tag)) return;
    m_rec.fileInfo = FormatRecordingInfo(m_rec.tag);
    PostNotify(WM_PLAYER_FILE_INFO, 0, 0, Payload::of(std::string(m_rec.fileInfo)));
    // Six digits from offset 8 are read as hours, minutes and seconds: 134502 gives 13 * 3600 + 45
    // * 60 + 2 = 49502 seconds. They are not checked here, so the TagHasStartClock test above must
    // come first.
    const char* t = m_rec.tag.startTime + 8;
    const int64_t secondsOfDay = ((t[0] - '0') * 10 + (t[1] - '0')) * 3600 +
                                 ((t[2] - '0') * 10 + (t[3] - '0')) * 60 + (t[4] - '0') * 10 +
                                 (t[5] - '0');
    m_services.SetTimeBase(true, secondsOfDay, m_rec.lengthMs / 1000);
}

bool CPlayMMSound::startWorker() {
    m_bReverse = false;
    // Set before the worker exists, so that a worker which ends at once finds the flag up and its
    // stop is reported.
    m_bPlaying = true;
    std::shared_ptr<IPlaybackOutput> primary, secondary;
    {
        std::lock_guard lock(m_targetsLock);
        primary = m_pOutput;
        secondary = m_pOutput2;
    }
    if (primary) primary->SetNotifyWnd(notifyWnd());
    if (m_request.feedBoth && secondary) secondary->SetNotifyWnd(notifyWnd());

    // The worker gets copies of the request and of the recording state as they are now; the
    // cursor, the outputs and the two events are shared with the engine.
    WorkerContext ctx;
    ctx.id = m_nextWorkerId++;
    ctx.stop = std::make_shared<talvo::Event>(true, false);
    ctx.finished = std::make_shared<talvo::Event>(true, false);
    ctx.primary = primary;
    ctx.secondary = secondary;
    ctx.feedBoth = m_request.feedBoth;
    ctx.noPrompt = m_request.noPrompt;
    ctx.request = m_request;
    ctx.rec = m_rec;
    ctx.cursor = m_current.cursor;
    {
        std::lock_guard lock(m_recLock);
        // The id and the events are stored before the worker starts, because WorkerStop compares
        // the id to tell whether its recording is still the current one.
        m_current.workerId = ctx.id;
        m_current.stop = ctx.stop;
        m_current.finished = ctx.finished;
    }
    m_bWorkerDone = false;
    auto worker = m_pipeline.StartWorker(*this, ctx);
    std::lock_guard lock(m_recLock);
    if (!worker) {
        // No worker will report an end, so both signs of completion are set here.
        m_bWorkerDone = true;
        m_current.finished->set();
        return false;
    }
    m_current.worker = std::move(worker);
    return true;
}

// A live, endless stream plays at tempo 1.0; a saved slider value comes back afterwards.
void CPlayMMSound::applyLiveTempo() {
    const bool live = m_rec.realTime;
    std::unique_lock pitch(m_pitchLock);
    if (m_bTimePitchSaved && !live) {
        // restoreTimePitch takes the same lock, so it has to be released first.
        pitch.unlock();
        restoreTimePitch();
    } else if (live) {
        // The slider is read only if no value is saved yet; a second live stream in a row would
        // otherwise save the 0 that the first one set.
        if (!m_bTimePitchSaved) m_nSavedTimePitch = m_services.GetTimePitchSlider();
        m_bTimePitchSaved = true;
        pitch.unlock();
        m_services.SetTimePitch(0, true, false);
    } else {
        m_bTimePitchSaved = false;
    }
}

void CPlayMMSound::restoreTimePitch() {
    int value;
    {
        std::lock_guard pitch(m_pitchLock);
        if (!m_bTimePitchSaved) return;
        // The flag is tested and cleared in one locked step, so when the engine and the worker
        // stop together the slider is restored once.
        m_bTimePitchSaved = false;
        value = m_nSavedTimePitch;
    }
    m_services.SetTimePitch(value, true, true);
}

// Signals the worker and reports the stop, and closes the source only if asked. The result can be
// false only when closing was requested and failed.
bool CPlayMMSound::StopPlay(bool closeSource) {
    {
        // The lock keeps m_current from being retired or replaced between the stop event and the
        // abort.
        std::lock_guard lock(m_recLock);
        if (m_current.stop) m_current.stop->set();
        // A source waiting on a peer (a stalled server) gives up now, so the worker ends soon.
        if (m_current.source) m_current.source->Abort();
    }
    m_services.TraceDebug("STOP EVENT SET\n");
    if (m_bPlaying || closeSource) {
        m_rec.canSeek = true;
        m_rec.realTime = false;
        m_rec.isFloat = false;
    }
    stopShared(closeSource);
    return !closeSource || CloseSource();
}

// The worker's own way to stop. If the engine has moved on to another recording, only this
// worker's event is set, and the playback now running is not disturbed.
void CPlayMMSound::WorkerStop(const WorkerContext& ctx) {
    if (ctx.stop) ctx.stop->set();
    {
        std::lock_guard lock(m_recLock);
        if (ctx.id != m_current.workerId) return;
    }
    m_services.TraceDebug("STOP EVENT SET\n");
    stopShared(false);
}

void CPlayMMSound::stopShared(bool force) {
    // Exactly one of the engine's and the worker's stops reports the end.
    if (!m_bPlaying.exchange(false) && !force) return;
    m_bReverse = false;
    m_bStopped = true;
    m_bCanSeek = true;
    if (notifyWnd().isAlive()) {
        PostNotify(WM_PLAYER_STOPPED);
        // Taking the counters with an exchange also resets them for the next playback. A sum of
        // 130 over 4 readings is shown as 32%.
        const int64_t count = m_nCpuLoadCount.exchange(0);
        const int64_t sum = m_nCpuLoadSum.exchange(0);
        if (count > 0)
            PostStatus(kStatusPlain,
                       talvo::FormatText<1023>("play: SoundTuning average CPU usage: %d%%",
                                               int(std::clamp<int64_t>(sum / count, 0, 100))));
        m_services.ShowDspCpuLoad(0);
        m_services.ShowLimiterLevel(0);
    }
    m_nStartMs = 0;
    restoreTimePitch();
}

// Keeps the latest reading and adds it to the totals from which stopShared works out the average.
void CPlayMMSound::AddCpuLoad(int percent) {
    m_nCpuLoad = percent;
    m_nCpuLoadSum += percent;
    m_nCpuLoadCount += 1;
}

void CPlayMMSound::ResetCpuLoad() {
    m_nCpuLoadSum = 0;
    m_nCpuLoadCount = 0;
}

// The cursor's source is cleared before anything is released, so a worker still running cannot
// start another read on it. Then the DSP, the converter and finally the recording itself are let
// go. Without a source this does nothing and counts as success.
bool CPlayMMSound::CloseSource() {
    if (!m_current.source) return true;
    // A read in progress ends first; the worker then finds no source.
    if (m_current.cursor) m_current.cursor->With([](ReadPosition& pos) { pos.source = nullptr; });
    m_services.DspEndOfRecording();
    if (m_rec.convert) {
        // Cleared before the call so that the converter is closed once, even if CloseSource runs
        // again.
        m_rec.convert = false;
        m_bConvert = false;
        m_pipeline.CloseConverter(*this);
    }
    return retireCurrent();
}

// Lets go of the current recording in one of two ways. With a worker still running, it moves to
// m_retired and onWorkerDone closes it later; otherwise the worker is joined and the source closed
// here, and only then can the result be false.
bool CPlayMMSound::retireCurrent() {
    Recording done;
    {
        std::lock_guard lock(m_recLock);
        if (m_current.worker && !m_current.finished->isSet()) {
            // Still running: it keeps its source until its own end is reported.
            m_current.stop->set();
            if (m_current.source) m_current.source->Abort();
            m_retired.push_back(std::move(m_current));
        } else {
            done = std::move(m_current);
        }
        // Moving leaves plain fields such as workerId unchanged, so a fresh value is needed or a
        // late message could still match the old id.
        m_current = Recording{};
    }
    // Joined outside the lock and before the close, so the thread has ended by the time its source
    // goes.
    done.worker.reset();
    return !done.source || done.source->Close();
}

// Finds whose worker ended. For the current recording this is the normal close at the end of
// playback; for a retired one it is the close that was put off. An id that matches neither leaves
// `late` empty and nothing happens.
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
    bool closed = true;
    if (current) {
        closed = CloseSource();
        m_bWorkerDone = true;
    } else {
        late.worker.reset();
        closed = !late.source || late.source->Close();
    }
    if (!closed) m_services.TraceDebug("play: closing the source failed\n");
}

void CPlayMMSound::WorkerFinished(const WorkerContext& ctx) {
    // The event is set before the message is posted, so when onWorkerDone runs, retireCurrent sees
    // a finished worker and closes the source instead of retiring it again.
    if (ctx.finished) ctx.finished->set();
    target().post(WM_PLAYER_WORKER_DONE, ctx.id);
}

bool CPlayMMSound::WaitWorkerDone() {
    std::shared_ptr<talvo::Event> finished;
    {
        std::lock_guard lock(m_recLock);
        if (!m_current.worker) return true;
        // The shared event is copied so that the wait runs without m_recLock, which the worker may
        // need in order to finish. Without a worker there is nothing to wait for.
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
    // During a seek the played bytes may still belong to the old position, so the target alone is
    // given.
    if (m_bSeeking) return m_nStartMs;
    const int64_t rate = m_rate, bits = m_nBits, channels = m_channels;
    const int64_t denom = channels * rate * bits;
    if (denom == 0) return m_nStartMs;
    // Bytes to milliseconds: 176400 bytes of stereo 16-bit audio at 44100 Hz give 176400 * 8000 /
    // 1411200 = 1000.
    int64_t played = int64_t(out->GetPlayedBytes()) * 8000 / denom;
    const int64_t avg = m_avgBytes;
    // Coded audio that is played unconverted is counted in coded bytes, so the time is scaled by
    // the ratio of PCM rate to coded rate. For mono at 8000 Hz, 16 bits and 8000 bytes per second,
    // 8000 bytes first give 500 ms and then 1000.
    if (!m_bConvert && m_formatTag != kWaveFormatPcm && avg != 0)
        played = played * rate * bits / (avg * 8);
    // Backwards, the played time is subtracted from the start and stops at 0.
    if (m_bReverse) return std::max<int64_t>(m_nStartMs - played, 0);
    return m_nStartMs + played;
}

// Moves the source to a time and sets m_nStartMs to match. All of it runs inside the cursor's
// lock, so the worker cannot read between the output reset and the move.
SeekResult CPlayMMSound::SeekTo(int64_t ms) {
    const std::shared_ptr<CReadCursor> cursor = m_current.cursor;
    if (!cursor) return SeekResult::NoSource;
    return cursor->With([&](ReadPosition& pos) {
        if (!pos.source) return SeekResult::NoSource;
        postToOutput(WM_OUTPUT_RESET, ThisThreadId());
        const WaveFormat& f = m_rec.wfx;
        // A time outside the recording is pulled to its nearest end; with an unknown, negative
        // length only 0 remains.
        ms = std::clamp<int64_t>(ms, 0, std::max<int64_t>(m_rec.lengthMs, 0));
        const int64_t channels = f.nChannels, rate = f.nSamplesPerSec, bits = m_rec.bits;
        const int64_t rb = rate * bits, avg = f.nAvgBytesPerSec;
        // The PCM byte offset of the time: 1500 ms of stereo 16-bit audio at 44100 Hz are 264600
        // bytes.
        const int64_t outBytes = ms * channels * rb / 8000;
        const bool pcm = f.wFormatTag == kWaveFormatPcm;
        int64_t result;
        if (m_rec.convert) {
            result = m_pipeline.SeekConverted(*this, pos, ms, outBytes);
            m_nStartMs = pos.posMs;
        } else {
            // For coded data the PCM offset is scaled to the coded byte rate: with mono at 8000
            // Hz, 16 bits and 8000 bytes per second, 16000 PCM bytes become 8000.
            int64_t offset = pcm ? outBytes : (rb ? outBytes * avg * 8 / rb : 0);
            m_nStartMs = ms;
            // Rounded down to the start of a block, since decoding cannot begin in the middle of
            // one.
            if (f.nBlockAlign) offset = offset / f.nBlockAlign * f.nBlockAlign;
            // Enciphered data has to start on an 8-byte boundary: 1003 becomes 1000.
            if (m_rec.enciphered) offset &= ~int64_t(7);
            result = pos.source->Seek(m_rec.dataPos + offset, 0);
            if (pcm) {
                pos.pcmPos = offset;
            } else {
                // The time is worked out again from the rounded offset, so the reported start is
                // where the source really stands, which may lie a little before the time asked
                // for.
                pos.pcmPos = avg ? offset * rb / (avg * 8) : 0;
                pos.posMs = (channels * rb) != 0 ? pos.pcmPos * 8000 / (channels * rb) : 0;
                m_nStartMs = pos.posMs;
            }
        }
        return result == -1 ? SeekResult::SourceError : SeekResult::Moved;
    });
}

// Without a source there is nothing to move; a source that refused shows in the status line.
void CPlayMMSound::reportSeek(SeekResult result) {
    if (result == SeekResult::SourceError) PostStatus(kStatusError, "play: pos=-1 bytes");
}

void CPlayMMSound::onSeek(int64_t ms) {
    if (m_pOutput) {
        postToOutput(WM_OUTPUT_RESET, ThisThreadId());
        postToOutput(WM_OUTPUT_GET_POS);
    }
    // Raised before the start time changes; otherwise GetPositionMs would add the bytes played
    // from the old position to the new start.
    m_bSeeking = true;
    m_nStartMs = ms;
    reportSeek(SeekTo(ms));
    // Taken after SeekTo, so it holds the clamped and rounded position rather than the requested
    // one.
    m_nLastSeekMs = m_nStartMs.load();
    m_bSeeking = false;
}

// Speed, tempo and rate changes keep the position being heard: the position readers see it
// fixed while the outputs are told and the source is moved back to it.
void CPlayMMSound::seekKeepingPosition(int64_t pos, const std::function<void()>& change) {
    m_bSeeking = true;
    m_nStartMs = pos;
    change();
    reportSeek(SeekTo(pos));
    m_nLastSeekMs = m_nStartMs.load();
    m_bSeeking = false;
}

void CPlayMMSound::onSpeedOrTempo(uint32_t outputMsg, int32_t factor, bool speed) {
    if (!Source() || !m_pOutput) return;
    // The position is read as an argument, before seekKeepingPosition raises m_bSeeking, so it
    // still includes the time played so far.
    seekKeepingPosition(GetPositionMs(), [&] {
        if (speed) m_nSpeed = factor;
        postToOutput(outputMsg, 0, factor);
    });
}

void CPlayMMSound::ApplyTempoToDsp() {
    const int32_t tempo = m_nTempo;
    if (tempo == 0) return;
    // The DSP gets the reciprocal of the 16.16 tempo: 0x18000, or 1.5, gives about 0.667. Values
    // within one percent of 1 are then set to exactly 1.
    float speed = 65536.0f / float(tempo);
    if (speed > 0.99f && speed < 1.01f) speed = 1.0f;
    m_services.DspSetSpeed(speed);
}

void CPlayMMSound::onRate(int64_t rate) {
    if (rate <= 0 || !Source() || !m_pOutput) return;
    const int64_t old = m_rec.wfx.nSamplesPerSec;
    // The bit rate grows in proportion to the sample rate, so the old rate has to be read before
    // it is overwritten: 64 at 8000 Hz becomes 128 at 16000 Hz.
    if (old > 0) m_rec.bitRate = m_rec.bitRate * rate / old;
    m_rec.wfx.nSamplesPerSec = uint32_t(rate);
    publishFormat();
    postFormatChanged();
    PostStatus(kStatusInfo,
               talvo::FormatText<1023>("play: change rate %lu,%.03u kHz",
                                       (unsigned long)(rate / 1000), unsigned(rate % 1000)));
    // With no open device there is no position to keep, so the rate is only noted in m_nNewRate
    // until the next request clears it.
    if (!m_pOutput->IsDeviceOpen()) {
        m_nNewRate = int(rate);
        return;
    }
    seekKeepingPosition(GetPositionMs(), [&] {
        postToOutput(WM_OUTPUT_RATE, 0, rate);
        m_pipeline.SetPlayRate(*this, int(rate));
        m_services.DspSetSampleRate(int(rate));
    });
}

void CPlayMMSound::onNextSpeech() {
    // Live sources and recordings with two or more channels are passed over without a message.
    if (!Source() || m_rec.realTime || m_rec.wfx.nChannels >= 2) return;
    if (m_pOutput) {
        postToOutput(WM_OUTPUT_RESET, ThisThreadId());
        postToOutput(WM_OUTPUT_GET_POS);
    }
    m_bNextSpeech = true;
}

void CPlayMMSound::onCodecMode() {
    if (!Source() || !m_pOutput) return;
    const int mode = Source()->GetCodecMode();
    m_nCodecMode = mode;
    postFormatChanged();
    PostStatus(kStatusInfo, mode == 0 || mode == 16 ? "play: PCM mode"
                            : mode == 1             ? "play: M2400 mode"
                                                    : "play: MP3 mode");
}

// Fills m_rec from the source and the header. A live source has no header to read: its format
// comes from the source itself and its size and sample count are marked endless. A source must be
// set, as the pointer is used unchecked.
bool CPlayMMSound::ReadHeader(RecordingHeader& header) {
    CBaseIO& src = *Source();
    RecordingState& r = m_rec;
    r.realTime = src.IsRealTime();
    r.isFloat = src.IsFloat();
    r.canSeek = src.CanSeek();
    r.fileSize = r.realTime ? -1 : src.GetSize();
    header = RecordingHeader{};
    r.wfx = WaveFormat{};
    r.wfxExt = WaveFormatExt{};
    const std::string& asked = m_request.request.empty() ? m_request.path : m_request.request;
    if (r.realTime) {
        if (const WaveFormat* f = src.GetFormat()) header.wfx = *f;
        header.wfxExt.fmt = header.wfx;
        header.sampleCount = kEndlessCount;
        header.dataSize = kEndlessCount;
        header.dataOffset = 0;
        m_nCodecMode = src.GetCodecMode();
    } else if (!ReadRecordingHeader(src, asked, m_request.path, r.fileSize, header,
                                    [this](const std::string& s) { m_services.TraceDebug(s); })) {
        // These two are stored even on failure, so the state still tells what kind of recording
        // was refused.
        r.flac = header.kind == RecordingKind::Flac;
        r.enciphered = header.enciphered;
        PostStatus(kStatusError, header.diagnostic);
        ReportError(header.errorText);
        return false;
    }
    r.wfx = header.wfx;
    r.wfxExt = header.wfxExt;
    r.flac = header.kind == RecordingKind::Flac && !r.realTime;
    r.mp3 = header.kind == RecordingKind::Mp3 && !r.realTime;
    r.hasTag = header.hasTag;
    r.tag = header.tag;
    r.cryptTag = header.cryptTag;
    r.enciphered = header.enciphered;
    r.dataSize = header.dataSize;
    r.dataOffset = header.dataOffset;
    return true;
}

bool CPlayMMSound::TestWavPassword() {
    if (!m_rec.enciphered) return true;
    // The old key is cleared first, so one from an earlier recording cannot remain if the check
    // fails.
    m_rec.key.fill(0);
    std::string password = m_services.GetZazavaRadPassword();
    const auto* zt = reinterpret_cast<const ZazavaRadTag*>(m_rec.cryptTag.data());
    const WavPasswordResult r =
        CheckWavPassword(*zt, password, m_services.GetWavCheckBlock(), m_rec.key.data());
    // Wiped before the result is looked at, so each way out below is covered.
    Wipe(password);
    if (r == WavPasswordResult::Ok) return true;
    const std::string text = WavPasswordText(r);
    PostStatus(kStatusError, text);
    ReportError(text);
    // The password command is posted only where another password could help, which is not so for
    // an unknown protection type.
    if (r != WavPasswordResult::UnknownType) PostNotify(WM_COMMAND, ID_WAV_PROTECT_PASSWORD);
    return false;
}

void PostPlayFile(CPlayMMSound& engine, const std::shared_ptr<IPlaybackOutput>& soundOutput,
                  const std::shared_ptr<IPlaybackOutput>& fileOutput, const std::string& path,
                  int sourceType, bool toFile, bool feedBoth, bool noPrompt) {
    // Done on the caller's side before posting, so the caller does not mistake an earlier stop for
    // the end of this request.
    engine.ClearStopped();
    OutputPair pair{soundOutput, fileOutput};
    if (toFile) {
        // When playing to a file, the file output becomes the primary one, and feeding both
        // outputs is turned off.
        pair = OutputPair{fileOutput, soundOutput};
        feedBoth = noPrompt = false;
    }
    // The outputs are posted ahead of the play request because startWorker uses the pair that is
    // set when the request is handled.
    engine.PostThreadMessage(WM_PLAYER_SET_OUTPUTS, 0, 0, Payload::of(std::move(pair)));
    engine.PostThreadMessage(WM_PLAYER_PLAY,
                             PlayRequestWord(sourceType, toFile, feedBoth, noPrompt), 0,
                             Payload::of(std::string(path)));
}
