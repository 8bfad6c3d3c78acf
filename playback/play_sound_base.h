#pragma once

// What the two output threads share: the output format's rate, the tempo, the open and paused
// states, the played-bytes count, the window for their error texts and the three block slots.
// The engine drives an output only through the WM_OUTPUT_* thread messages and these accessors.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/messages.h"
#include "platform/sync.h"
#include "playback/play_messages.h"
#include "playback/playback_seams.h"

class CPlaySoundBase : public talvo::CMsgThread, public IPlaybackOutput {
public:
    explicit CPlaySoundBase(int sampleRate = 8000);
    ~CPlaySoundBase() override;

    // The thread's queue for the WM_OUTPUT_* messages.
    talvo::MessageTarget OutputTarget() const override { return target(); }
    void SetNotifyWnd(const talvo::MessageTarget& wnd) override;
    talvo::MessageTarget NotifyWnd() const;
    uint64_t GetPlayedBytes() const override { return m_dwPlayed; }
    bool IsDeviceOpen() const override { return m_bOpen; }
    talvo::Semaphore& BlockSlots() override { return m_slots; }

    std::atomic<int32_t> m_nRate;
    std::atomic<int32_t> m_nBaseRate;
    std::atomic<int32_t> m_nTempo{0x10000};
    std::atomic<int32_t> m_nBlocks{0};
    std::atomic<bool> m_bOpen{false};
    std::atomic<bool> m_bPaused{false};
    std::atomic<uint64_t> m_dwPlayed{0};

protected:
    // Ends an open output before the thread ends (WM_OUTPUT_QUIT).
    virtual void CloseOutput() { m_bOpen = false; }

private:
    talvo::Semaphore m_slots{3, 3};
    mutable std::mutex m_notifyLock;
    talvo::MessageTarget m_notify;
};
