#include "controls/timer.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <vector>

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

// ---- Shared timers.

class SharedTimerWorker {
public:
    static SharedTimerWorker& instance() {
        // Never destroyed: a timer still scheduled at exit must not meet a destroyed worker.
        static SharedTimerWorker* worker = new SharedTimerWorker();
        return *worker;
    }

    void start(CSharedTimer* t) {
        std::unique_lock lock(mutex_);
        if (t->scheduled_) return;
        t->scheduled_ = true;
        t->dueMs_ = nextDue(t->interval_.load());
        timers_.push_back(t);
        if (!running_) {
            // A worker that found nothing left has returned or is about to: joining is short.
            if (thread_.joinable()) thread_.join();
            running_ = true;
            thread_ = std::thread([this] { run(); });
        }
        wake_.notify_all();
    }

    void stop(CSharedTimer* t, bool wait) {
        std::unique_lock lock(mutex_);
        unschedule(t);
        if (!wait || std::this_thread::get_id() == workerId_) return;
        idle_.wait(lock, [&] { return current_ != t; });
    }

    bool scheduled(const CSharedTimer* t) {
        std::lock_guard lock(mutex_);
        return t->scheduled_;
    }
    int count() {
        std::lock_guard lock(mutex_);
        return int(timers_.size());
    }
    bool exists() {
        std::lock_guard lock(mutex_);
        return running_;
    }

private:
    static constexpr int64_t kNever = INT64_MAX;

    // The monotonic clock itself, as CTimer waits on it (not the injectable tick).
    static int64_t nowMs() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    static int64_t nextDue(int32_t interval) {
        if (interval < 0) return kNever;
        const int64_t step = std::max<int32_t>(interval, 1);
        return (nowMs() / step + 1) * step;
    }

    void unschedule(CSharedTimer* t) {
        if (!t->scheduled_) return;
        t->scheduled_ = false;
        timers_.erase(std::find(timers_.begin(), timers_.end(), t));
        wake_.notify_all();
    }

    void run() {
        std::unique_lock lock(mutex_);
        workerId_ = std::this_thread::get_id();
        while (!timers_.empty()) {
            int64_t due = kNever;
            for (const CSharedTimer* t : timers_) due = std::min(due, t->dueMs_);
            const int64_t now = nowMs();
            if (due > now) {
                // Woken early by a start or a stop: the next due time is worked out again.
                if (due == kNever)
                    wake_.wait(lock);
                else
                    wake_.wait_for(lock, std::chrono::milliseconds(due - now));
                continue;
            }
            // Every timer due now takes its turn. The list is read afresh after each call: a
            // timer stopped (and perhaps destroyed) meanwhile is no longer in it, and one that
            // moved up past the index is still due and runs in the next round.
            for (size_t i = 0; i < timers_.size(); ++i) {
                CSharedTimer* t = timers_[i];
                if (t->dueMs_ > now) continue;
                current_ = t;
                lock.unlock();
                t->OnTimer();
                lock.lock();
                current_ = nullptr;
                // Alive until current_ was cleared (Stop waits for that); an interval set inside
                // OnTimer counts from this tick on.
                if (t->scheduled_) t->dueMs_ = nextDue(t->interval_.load());
                idle_.notify_all();
            }
        }
        running_ = false;
        workerId_ = {};
    }

    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::vector<CSharedTimer*> timers_;
    CSharedTimer* current_ = nullptr;
    std::thread thread_;
    std::thread::id workerId_;
    bool running_ = false;
};

CSharedTimer::CSharedTimer() = default;

CSharedTimer::~CSharedTimer() {
    Stop();
}

void CSharedTimer::Start() {
    SharedTimerWorker::instance().start(this);
}

void CSharedTimer::Stop() {
    SharedTimerWorker::instance().stop(this, true);
}

void CSharedTimer::RequestStop() {
    SharedTimerWorker::instance().stop(this, false);
}

bool CSharedTimer::IsRunning() const {
    return SharedTimerWorker::instance().scheduled(this);
}

int CSharedTimer::ScheduledCount() {
    return SharedTimerWorker::instance().count();
}

bool CSharedTimer::WorkerExists() {
    return SharedTimerWorker::instance().exists();
}
