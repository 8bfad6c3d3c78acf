#pragma once

// A periodic callback on a worker thread of its own.
//
// Derive, SetInterval, Start, and override OnTimer (it runs on the worker thread, one call at a
// time, spaced by the interval plus the time OnTimer takes). A derived class must call Stop() at
// the start of its own destructor: the base destructor stops the worker too, but by then the
// derived members that OnTimer uses are already gone. Never delete a timer from its own OnTimer.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class CTimer {
public:
    CTimer();
    virtual ~CTimer();
    CTimer(const CTimer&) = delete;
    CTimer& operator=(const CTimer&) = delete;

    // Milliseconds; used from the next wait of a running worker on. -1 means not set: a worker
    // started without an interval never ticks and only waits to be stopped.
    void SetInterval(int32_t ms) { interval_.store(ms); }
    int32_t GetPeriod() const { return interval_.load(); }

    // Starts one worker unless one is running (a running timer is left alone). A worker told to
    // stop is joined first, so there is never more than one.
    void Start();
    // Ends the worker and returns when it has left its loop: no OnTimer call is running or will
    // start. Returns at once on a stopped timer. Called from OnTimer it acts as RequestStop.
    void Stop();
    // Tells the worker to end after the current OnTimer call, without waiting.
    void RequestStop();
    // True while a worker runs and has not been told to stop.
    bool IsRunning() const;

protected:
    virtual void OnTimer() {}

private:
    void run();
    bool onWorkerThread() const;

    std::atomic<int32_t> interval_{-1};
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopRequested_ = true;
    std::thread worker_;
    std::thread::id workerId_;  // of the worker while it runs
    bool joining_ = false;      // a Stop is waiting for the worker
    std::mutex lifecycle_;      // serialises Start and Stop from outside the worker
};

// A periodic callback on one worker thread that all shared timers of the process share.
//
// For many timers that each do a few microseconds of work (hundreds of links posting a
// keep-alive request every second): one thread instead of one each. OnTimer must be short, since
// the timers take turns. Ticks fall on the interval's grid of the monotonic clock, so timers of the
// same interval wake the worker once between them; the first tick comes within one interval of
// Start. The worker exists while any shared timer runs. Same contract as CTimer otherwise: a
// derived class calls Stop() at the start of its own destructor.
class CSharedTimer {
public:
    CSharedTimer();
    virtual ~CSharedTimer();
    CSharedTimer(const CSharedTimer&) = delete;
    CSharedTimer& operator=(const CSharedTimer&) = delete;

    // Milliseconds, used from the next tick on; -1 (not set): the timer never ticks.
    void SetInterval(int32_t ms) { interval_.store(ms); }
    int32_t GetPeriod() const { return interval_.load(); }

    // Schedules the timer (a running one is left alone).
    void Start();
    // Unschedules it and returns when no OnTimer call of it runs. From an OnTimer on the worker
    // it does not wait (it would wait for itself).
    void Stop();
    // Unschedules it without waiting.
    void RequestStop();
    bool IsRunning() const;

    // Shared timers scheduled now, and whether their worker thread exists (for checks).
    static int ScheduledCount();
    static bool WorkerExists();

protected:
    virtual void OnTimer() {}

private:
    friend class SharedTimerWorker;
    std::atomic<int32_t> interval_{-1};
    int64_t dueMs_ = 0;      // under the worker's lock
    bool scheduled_ = false;  // under the worker's lock
};
