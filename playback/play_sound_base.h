// What the two output threads share (the sound device and the play-to-file output): the output
// format and rates, the tempo, open and paused states, the played-bytes count, the window that
// receives their error texts, and three block slots that bound the blocks in flight.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/messages.h"
#include "platform/sync.h"
#include "platform/wave.h"
#include "playback/play_messages.h"
#include "playback/playback_seams.h"
#include "playback/recording_tag.h"

// Payload of WM_OUTPUT_START (an owned copy: the output keeps what it needs).
struct OutputStartRecord {
    std::optional<WaveFormat> format;  // none keeps the output's current format
    std::string path;                  // the source's path or name
    std::optional<RecordingTag> tag;   // the recording's tag, when it has one
    bool feedBoth = false;             // play request bit 14
    bool noPrompt = false;             // play request bit 13
    // Set when the engine starts the output: its queue (for WM_PLAYER_STOP on a failed open)
    // and its tempo factor at the start.
    bool fromEngine = false;
    talvo::MessageTarget engine;
    int32_t tempo = 0x10000;
};

// Payload of WM_OUTPUT_DATA and MM_WOM_DONE: one block, owned by whoever holds the message.
using WaveBlock = std::unique_ptr<talvo::WaveHeader>;

// Sent by the device for every block it has finished or handed back.
constexpr uint32_t MM_WOM_DONE = 0x3BD;

class CPlaySoundBase : public talvo::CMsgThread, public IPlaybackOutput {
public:
    explicit CPlaySoundBase(int rate = 8000);
    ~CPlaySoundBase() override;

    talvo::MessageTarget OutputTarget() const override { return target(); }
    void SetNotifyWnd(const talvo::MessageTarget& wnd) override;
    uint64_t GetPlayedBytes() const override { return m_dwPlayed; }
    bool IsDeviceOpen() const override { return m_bOpen; }
    talvo::Semaphore& BlockSlots() override { return *m_pSlots; }

    talvo::MessageTarget NotifyWnd() const;
    bool IsPaused() const { return m_bPaused; }
    int32_t GetRate() const { return m_nRate; }
    WaveFormat GetFormat() const;

    // Debug trace output (never the trace window). Set before Start.
    std::function<void(const std::string&)> traceDebug;
    // The driver-settling pauses; tests replace them. Set before Start.
    std::function<void(uint32_t ms)> sleepMs;

protected:
    // Gives one slot back (a release beyond the maximum has no effect).
    void GiveBackSlot() { m_pSlots->release(1); }
    // Ends an open output before the thread ends (WM_OUTPUT_QUIT).
    virtual void CloseOutput() { m_bOpen = false; }
    void trace(const std::string& s) const {
        if (traceDebug) traceDebug(s);
    }

    mutable std::mutex m_formatLock;  // m_wfx is read by GetFormat from other threads
    WaveFormat m_wfx;
    std::atomic<int32_t> m_nRate;
    std::atomic<int32_t> m_nBaseRate;
    std::atomic<int32_t> m_nTempo{0x10000};
    int32_t m_nBlocks = 0;
    std::atomic<bool> m_bOpen{false};
    std::atomic<bool> m_bPaused{false};
    std::atomic<uint32_t> m_dwPlayed{0};
    std::unique_ptr<talvo::Semaphore> m_pSlots;

private:
    mutable std::mutex m_notifyLock;
    talvo::MessageTarget m_pNotifyWnd;
};
