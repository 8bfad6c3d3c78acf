#pragma once

// The main frame's line to the DSP tuning window's thread. The window runs in a thread of its
// own; everything else reaches it only by posted thread messages. The thread plugs in with
// Attach and is forgotten at exit; until then, and after, every post is skipped.
//
// The playback worker forwards its readings (DSP load, limiter activity, equaliser bands) from
// its own thread, so the link is shared and safe to post through from any thread, also while
// the frame is going away.

#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/messages.h"
#include "playback/tune_messages.h"

class CTuneLink {
public:
    // The tuning thread's queue; posts WM_TUNE_INIT to it.
    void Attach(const talvo::MessageTarget& thread);
    // Posts WM_TUNE_QUIT and forgets the thread.
    void Quit();
    bool IsAttached() const;
    // False when no thread is attached or it is gone.
    bool Post(uint32_t id, uint64_t wParam = 0, int64_t lParam = 0) const;

    // The readings forwarded to the tuning panels.
    void PostDspCpuLoad(int percent) const { Post(WM_TUNE_CPULOAD, uint64_t(clamp(percent))); }
    void PostLimiterLevel(int level) const { Post(WM_TUNE_LIMITERLEVEL, uint64_t(level < 0 ? 0 : level)); }
    void PostEqBandCount(int count, bool multipleOf1000) const {
        Post(WM_TUNE_EQBANDS, uint64_t(count < 0 ? 0 : count), multipleOf1000 ? 1 : 0);
    }
    void PostCompressorState(int on) const { Post(WM_TUNE_COMPRESSOR, uint64_t(on & 0xFF)); }

private:
    static int clamp(int percent) { return percent < 0 ? 0 : percent > 100 ? 100 : percent; }
    mutable std::mutex m_lock;
    talvo::MessageTarget m_thread;
};
