/*
 * Plays blocks on a wave-output device, with the work done in message handlers on the output's own
 * thread. A start message stores the format and tempo and opens the device; each data message then
 * prepares and writes one block, and the device's callback posts that block back as MM_WOM_DONE. A
 * block holds its slot from arrival until a refusal or its MM_WOM_DONE gives it back, which is
 * what paces the sender. Speed, tempo and rate changes close the device and open it again at the
 * new rate. m_bOpen describes the output as a whole and can be true while the handle is empty, so
 * handlers test both.
 */
#include "playback/play_sound.h"

#include <algorithm>
#include <cstdio>

#include "platform/text_format.h"

using talvo::Message;
using talvo::WaveOut;

namespace {

// Multiply then divide, rounded to the nearest (the multimedia MulDiv).
int64_t MulDiv(int64_t a, int64_t b, int64_t c) {
    // Rounds halves away from zero for a positive divisor: 11025 at a factor of 0xC000/0x10000 is
    // 8268.75 and gives 8269, where plain integer division would give 8268.
    if (c == 0) return -1;
    const int64_t p = a * b;
    return (p >= 0 ? p + c / 2 : p - c / 2) / c;
}

// 2130706432 bytes, 16 MiB below 2^31; at 16000 bytes per second that is about 37 hours of sound.
constexpr uint32_t kPositionLimit = 0x7F000000u;

}  // namespace

// deviceIndex is called at each open, so a changed device choice takes effect at the next start or
// reopen.
CPlaySound::CPlaySound(int rate, std::function<int()> deviceIndex)
    : CPlaySoundBase(rate), m_deviceIndex(std::move(deviceIndex)) {
    auto& map = messages();
    map.on(WM_OUTPUT_START, [this](Message& m) { onStart(m); });
    map.on(WM_OUTPUT_END, [this](Message&) { return onEnd(); });
    map.on(WM_OUTPUT_DATA, [this](Message& m) { onData(m); });
    map.on(MM_WOM_DONE, [this](Message& m) { onDone(m); });
    map.on(WM_OUTPUT_SPEED, [this](Message& m) -> int64_t {
        if (!m_bOpen) return 0;
        // The factor is 16.16 fixed point and m_nRate is left unchanged, so speeds do not
        // compound: at 8000 Hz, 0x20000 opens 16000 and a following 0x10000 returns to 8000.
        return reopen(std::min<int64_t>(int64_t(m_nRate) * m.lParam / 0x10000, 96000));
    });
    map.on(WM_OUTPUT_TEMPO, [this](Message& m) -> int64_t {
        // Stored even while closed; a later start that does not come from the engine still uses
        // this tempo.
        m_nTempo = int32_t(m.lParam);
        m_nRate = int32_t(int64_t(m_nBaseRate) * m.lParam / 0x10000);
        if (!m_bOpen) return 0;
        // Reopens as a speed of 1.0 does, under the same 96000 Hz ceiling.
        return reopen(std::min<int64_t>(m_nRate, 96000));
    });
    map.on(WM_OUTPUT_RATE, [this](Message& m) -> int64_t {
        if (!m_bOpen) return 0;
        // The tempo is applied again on top of the new base rate: 16000 with a tempo of 0x8000
        // plays at 8000.
        m_nBaseRate = int32_t(m.lParam);
        m_nRate = int32_t(int64_t(m.lParam) * m_nTempo / 0x10000);
        return reopen(m_nRate);
    });
    map.on(WM_OUTPUT_RESET, [this](Message&) {
        if (!m_bOpen || !m_hWaveOut) return;
        m_dwPlayed = 0;
        m_hWaveOut->Reset();
    });
    map.on(WM_OUTPUT_PAUSE, [this](Message&) {
        if (!m_bOpen || !m_hWaveOut) return;
        m_hWaveOut->Pause();
        m_bPaused = true;
    });
    map.on(WM_OUTPUT_RESTART, [this](Message&) {
        if (!m_bOpen || !m_hWaveOut || !m_bPaused) return;
        m_hWaveOut->Restart();
        m_bPaused = false;
    });
    map.on(WM_OUTPUT_GET_POS, [this](Message&) {
        uint64_t pos = 0;
        if (m_bOpen && m_hWaveOut) m_hWaveOut->GetPosition(pos);
        // GetPlayedBytes returns this stored figure, so it is only as fresh as the last position
        // message. A closed output stores 0.
        m_dwPlayed = uint32_t(pos);
    });
    map.on(WM_OUTPUT_VOLUME, [this](Message& m) {
        if (m_bOpen && m_hWaveOut) m_hWaveOut->SetVolume(uint32_t(m.lParam));
    });
}

CPlaySound::~CPlaySound() {
    // The handlers capture this and use m_hWaveOut, so the thread has to end before the members
    // are destroyed; the base destructor would stop it too late.
    StopThread(5000);
}

int CPlaySound::ExitInstance(int code) {
    // The device goes with the thread; blocks it still holds are freed with it.
    m_hWaveOut.reset();
    m_bOpen = false;
    return code;
}

int CPlaySound::openDevice() {
    WaveFormat f;
    {
        // The format is copied so that the lock is not held while the device opens.
        std::lock_guard lock(m_formatLock);
        f = m_wfx;
    }
    // The callback holds its own copy of the thread's target, not this, and just posts the block;
    // unpreparing and slot return then happen on the output thread in onDone.
    const talvo::MessageTarget self = target();
    return WaveOut::Open(m_hWaveOut, m_deviceIndex ? m_deviceIndex() : talvo::kWaveMapper, f,
                         [self](WaveBlock block) {
                             self.post(MM_WOM_DONE, 0, 0, talvo::Payload::of(std::move(block)));
                         });
}

// Leaves m_bOpen as it is, because reopen uses this in the middle of a running playback.
void CPlaySound::closeDevice() {
    if (m_hWaveOut) {
        m_hWaveOut->Reset();
        sleepMs(50);
        m_hWaveOut.reset();
    }
}

void CPlaySound::setFormatRate(int64_t rate) {
    std::lock_guard lock(m_formatLock);
    m_wfx.nSamplesPerSec = uint32_t(rate);
    // The byte rate has to follow the sample rate: 2 bytes per frame at 12000 Hz is 24000.
    m_wfx.nAvgBytesPerSec = uint32_t(m_wfx.nBlockAlign * rate);
}

void CPlaySound::onStart(Message& m) {
    m_dwPlayed = 0;
    auto rec = m.payload.take<OutputStartRecord>();
    // A start without a format keeps the previous format and base rate.
    if (rec && rec->format) {
        const WaveFormat& f = *rec->format;
        {
            std::lock_guard lock(m_formatLock);
            m_wfx = f;
        }
        m_nRate = int32_t(f.nSamplesPerSec);
        m_nBaseRate = int32_t(f.nSamplesPerSec);
        trace(talvo::FormatText<511>("wFormatTag=%d %s\t", f.wFormatTag,
                                     f.wFormatTag == kWaveFormatPcm ? "(PCM)" : "(unknown)") +
              talvo::FormatText<511>("nChannels=%d\t", f.nChannels) +
              talvo::FormatText<511>("wBitsPerSample=%d\t", f.wBitsPerSample) +
              talvo::FormatText<511>("cbSize=%d\t", f.cbSize) +
              talvo::FormatText<511>("nSamplesPerSec=%d\t", int(f.nSamplesPerSec)) +
              talvo::FormatText<511>("nAvgBytesPerSec=%d\t", int(f.nAvgBytesPerSec)) +
              talvo::FormatText<511>("nBlockAlign=%d\t", f.nBlockAlign) + "\n");
    }
    const bool fromEngine = rec && rec->fromEngine;
    if (fromEngine) m_nTempo = rec->tempo;
    // Computed from the base rate, so repeated starts do not pile up tempo: 8000 with 0x18000
    // gives 12000.
    m_nRate = int32_t(MulDiv(m_nBaseRate, m_nTempo, 0x10000));
    setFormatRate(m_nRate);
    if (m_bOpen) return;  // keeps running as it is; no slot given back

    const int r = openDevice();
    if (r == talvo::kWaveOk) {
        m_nBlocks = 0;
        m_bOpen = true;
        m_bPaused = false;
        // No settling wait: the device is prepared when Open returns and its feeder takes the
        // first block as soon as it is written.
        trace("Start Play OK\n");
        // No slot is given back here: the worker may already hold one for its first block,
        // and the blocks in flight must stay at three.
        return;
    }
    const std::string text = talvo::FormatText<511>(
        "WAVEOUT:%x:%s", r, talvo::WaveOutErrorText(r).substr(0, 260).c_str());
    // Posted before the window is told, because the send below waits for the window and the
    // engine's stop would wait with it.
    if (fromEngine) rec->engine.post(WM_PLAYER_STOP);
    trace(text);
    const talvo::MessageTarget wnd = NotifyWnd();
    if (wnd.isAlive())
        wnd.send(talvo::makeMessage(WM_PLAYER_ERROR, kErrorBoxFlags, 0,
                                    talvo::Payload::of(std::string(text))));
    sleepMs(40);
    // A failed start gives a slot back, unlike a successful one.
    GiveBackSlot();
}

// Returns the device's Reset result, or 0 when there was nothing to close.
int64_t CPlaySound::onEnd() {
    if (!m_bOpen) return 0;
    int64_t result = 0;
    if (m_hWaveOut) {
        result = m_hWaveOut->Reset();
        sleepMs(50);
        m_hWaveOut.reset();
    }
    m_bOpen = false;
    return result;
}

// Each refusal below gives the block's slot back once and returns; a missed return would leave the
// sender one slot short for good.
void CPlaySound::onData(Message& m) {
    auto held = m.payload.take<WaveBlock>();
    if (!held || !*held) return;  // nothing to free, nothing to give back
    WaveBlock block = std::move(*held);
    if (!m_bOpen || !block->data || block->dwBufferLength == 0) {
        GiveBackSlot();
        return;
    }
    // A reopen that failed left no device: the block cannot be prepared.
    const int pr = m_hWaveOut ? m_hWaveOut->Prepare(*block) : int(talvo::kWaveErrInvalidHandle);
    if (pr != talvo::kWaveOk) {
        trace(talvo::FormatText<511>("error from waveoutprepareheader er=%d %s ptr=%d ptrdata=%d\n",
                                     pr, pr == talvo::kWaveErrNoMem ? "NOMEM" : "",
                                     int(reinterpret_cast<uintptr_t>(block.get())),
                                     int(reinterpret_cast<uintptr_t>(block->data.get()))));
        GiveBackSlot();
        return;
    }
    // m_nBlocks counts successful writes, so the position is queried once in 1024 blocks and not
    // before the first.
    if (m_nBlocks != 0 && m_nBlocks % 1024 == 0) {
        // Keeps the device's byte count far from the 32-bit limit.
        uint64_t pos = 0;
        if (m_hWaveOut->GetPosition(pos) == talvo::kWaveOk && pos > kPositionLimit)
            m_hWaveOut->Reset();
    }
    const int wr = m_hWaveOut->Write(block);
    if (wr != talvo::kWaveOk) {
        trace(talvo::FormatText<511>("error from waveoutwrite er=%d\n", wr));
        // After a failed write the block is unprepared only if Write left it in our hands.
        if (block) m_hWaveOut->Unprepare(*block);
        GiveBackSlot();
        return;
    }
    // The slot stays taken here; onDone returns it when the device has finished with the block.
    ++m_nBlocks;
}

void CPlaySound::onDone(Message& m) {
    auto held = m.payload.take<WaveBlock>();
    if (held && *held && m_hWaveOut) m_hWaveOut->Unprepare(**held);
    // Given back even if the device has been closed meanwhile, since the block held its slot until
    // now.
    GiveBackSlot();
}

// The order matters: openDevice copies the stored format, so the rate must be set first, and the
// played count restarts with the new device. If the open fails, onData refuses each block but
// still returns its slot.
bool CPlaySound::reopen(int64_t rate) {
    m_dwPlayed = 0;
    closeDevice();
    setFormatRate(rate);
    openDevice();  // a failure leaves the handle empty while the output stays open
    return true;
}
