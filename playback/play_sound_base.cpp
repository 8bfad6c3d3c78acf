/*
 * Closes an open output before its thread quits, and guards the notify window with a lock for
 * callers on different threads.
 */
#include "playback/play_sound_base.h"

CPlaySoundBase::CPlaySoundBase(int sampleRate) : m_nRate(sampleRate), m_nBaseRate(sampleRate) {
    messages().on(WM_OUTPUT_QUIT, [this](talvo::Message&) {
        if (m_bOpen) CloseOutput();
        PostQuit(0);
    });
}

CPlaySoundBase::~CPlaySoundBase() {
    // Derived classes stop the thread in their own destructors, while their handlers' members
    // still exist.
    StopThread();
}

void CPlaySoundBase::SetNotifyWnd(const talvo::MessageTarget& wnd) {
    std::lock_guard lock(m_notifyLock);
    m_notify = wnd;
}

talvo::MessageTarget CPlaySoundBase::NotifyWnd() const {
    std::lock_guard lock(m_notifyLock);
    return m_notify;
}
