#include "controls/timer.h"

#include <chrono>

CTimer::CTimer() = default;

CTimer::~CTimer() {
    Stop();
}

bool CTimer::onWorkerThread() const {
    std::lock_guard lock(mutex_);
    return workerId_ == std::this_thread::get_id();
}

void CTimer::Start() {
    if (onWorkerThread()) {
        // Restarted from OnTimer after its own stop request: keep this worker going (but never
        // against a Stop that is waiting for it).
        std::lock_guard lock(mutex_);
        if (!joining_) stopRequested_ = false;
        return;
    }
    std::lock_guard life(lifecycle_);
    std::thread old;
    {
        std::lock_guard lock(mutex_);
        if (worker_.joinable() && !stopRequested_) return;
        old = std::move(worker_);
        joining_ = old.joinable();
    }
    if (old.joinable()) old.join();  // a worker told to stop ends after its current OnTimer

    std::lock_guard lock(mutex_);
    joining_ = false;
    stopRequested_ = false;
    worker_ = std::thread([this] { run(); });
    workerId_ = worker_.get_id();
}

void CTimer::Stop() {
    if (onWorkerThread()) {
        RequestStop();  // waiting here would wait for ourselves
        return;
    }
    std::lock_guard life(lifecycle_);
    std::thread old;
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
        wake_.notify_all();
        old = std::move(worker_);
        joining_ = old.joinable();
    }
    if (old.joinable()) old.join();
    std::lock_guard lock(mutex_);
    joining_ = false;
}

void CTimer::RequestStop() {
    std::lock_guard lock(mutex_);
    stopRequested_ = true;
    wake_.notify_all();
}

bool CTimer::IsRunning() const {
    std::lock_guard lock(mutex_);
    return worker_.joinable() && !stopRequested_;
}

void CTimer::run() {
    std::unique_lock lock(mutex_);
    // The stop request is tested before each wait, so a RequestStop from OnTimer ends the loop
    // as soon as OnTimer returns.
    while (!stopRequested_) {
        const int32_t interval = interval_.load();
        const auto stopped = [this] { return stopRequested_; };
        if (interval < 0) {
            wake_.wait(lock, stopped);
        } else if (wake_.wait_for(lock, std::chrono::milliseconds(interval), stopped)) {
            break;
        }
        if (stopRequested_) break;
        lock.unlock();
        OnTimer();
        lock.lock();
    }
    workerId_ = {};
}
