/*
 * Guards the tuning thread's message target with a mutex and posts through copies of it, so
 * attaching, quitting and posting can overlap on different threads.
 */
#include "mainwnd/tune_link.h"

void CTuneLink::Attach(const talvo::MessageTarget& thread) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_thread = thread;
    }
    // Post takes m_lock itself and std::mutex is not recursive, so the block above must have
    // released it.
    Post(WM_TUNE_INIT);
}

void CTuneLink::Quit() {
    talvo::MessageTarget thread;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        thread = std::move(m_thread);
        // Cleared before the quit message goes out, so a Post that starts after this finds no
        // thread.
        m_thread = {};
    }
    thread.post(WM_TUNE_QUIT);
}

bool CTuneLink::IsAttached() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_thread.isAlive();
}

bool CTuneLink::Post(uint32_t id, uint64_t wParam, int64_t lParam) const {
    talvo::MessageTarget thread;
    {
        // A copy, so that no post runs under the lock.
        std::lock_guard<std::mutex> hold(m_lock);
        thread = m_thread;
    }
    return thread.post(id, wParam, lParam);
}
