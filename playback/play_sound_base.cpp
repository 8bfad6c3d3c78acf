#include "playback/play_sound_base.h"

#include <QThread>

CPlaySoundBase::CPlaySoundBase(int rate)
    : m_nRate(rate), m_nBaseRate(rate), m_pSlots(std::make_unique<talvo::Semaphore>(3, 3)) {
    m_wfx.wFormatTag = kWaveFormatPcm;
    m_wfx.nChannels = 1;
    m_wfx.wBitsPerSample = 16;
    m_wfx.nSamplesPerSec = uint32_t(rate);
    m_wfx.nBlockAlign = 2;
    m_wfx.nAvgBytesPerSec = uint32_t(rate) * 2;
    m_wfx.cbSize = 0;
    sleepMs = [](uint32_t ms) { QThread::msleep(ms); };
    messages().on(WM_OUTPUT_QUIT, [this](talvo::Message&) {
        if (m_bOpen) CloseOutput();
        PostQuit(0);
    });
}

// Derived outputs end the thread in their own destructors; this is the last resort.
CPlaySoundBase::~CPlaySoundBase() {
    StopThread(5000);
}

void CPlaySoundBase::SetNotifyWnd(const talvo::MessageTarget& wnd) {
    std::lock_guard lock(m_notifyLock);
    m_pNotifyWnd = wnd;
}

talvo::MessageTarget CPlaySoundBase::NotifyWnd() const {
    std::lock_guard lock(m_notifyLock);
    return m_pNotifyWnd;
}

WaveFormat CPlaySoundBase::GetFormat() const {
    std::lock_guard lock(m_formatLock);
    return m_wfx;
}
