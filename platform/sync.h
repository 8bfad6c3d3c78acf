#pragma once

// Waitable events and semaphores, waits on one or several of them, and the millisecond tick.
// Waits block on condition variables; nothing here spins.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <span>
#include <vector>

namespace talvo {

// A time-out that never runs out.
constexpr uint32_t kInfinite = 0xFFFFFFFFu;

namespace detail {
// Someone to wake when a waitable object becomes signalled.
class WaitNode {
public:
    virtual void wake() noexcept = 0;

protected:
    ~WaitNode() = default;
};
}  // namespace detail

// Base of Event and Semaphore. Objects must outlive every wait on them.
class Waitable {
public:
    Waitable() = default;
    Waitable(const Waitable&) = delete;
    Waitable& operator=(const Waitable&) = delete;
    virtual ~Waitable() = default;

    // Waits until the object is signalled (and takes it: an auto-reset event resets, a semaphore
    // count drops by one). Returns false when the time ran out.
    bool wait(uint32_t timeoutMs = kInfinite);
    // Takes the object when it is signalled, without waiting.
    bool tryWait();

protected:
    // Called with mutex_ held.
    virtual bool tryTakeLocked() = 0;
    // Wakes every waiter; call with mutex_ held after the object became signalled.
    void wakeAllLocked();

    mutable std::mutex mutex_;

private:
    friend class WakeHook;
    friend int waitAny(std::span<Waitable* const>, uint32_t);
    void attach(detail::WaitNode* node);
    void detach(detail::WaitNode* node);

    std::vector<detail::WaitNode*> nodes_;
};

// Manual-reset (stays set until reset) or auto-reset (one waiter takes it) event.
class Event final : public Waitable {
public:
    explicit Event(bool manualReset = false, bool initialState = false);
    void set();
    void reset();
    // Reads the state without taking it.
    bool isSet() const;

private:
    bool tryTakeLocked() override;

    const bool manualReset_;
    bool state_;
};

// Counting semaphore with a maximum count.
class Semaphore final : public Waitable {
public:
    Semaphore(int32_t initialCount, int32_t maximumCount);
    // Adds count; fails (and changes nothing) when the result would pass the maximum or count < 1.
    bool release(int32_t count = 1, int32_t* previousCount = nullptr);
    int32_t count() const;

private:
    bool tryTakeLocked() override;

    const int32_t maximum_;
    int32_t count_;
};

// Waits until any of the objects is signalled and takes that one. Returns its index (the lowest
// when several are signalled), or -1 when the time ran out. An empty list waits out the time.
int waitAny(std::span<Waitable* const> objects, uint32_t timeoutMs);
inline int waitAny(std::initializer_list<Waitable*> objects, uint32_t timeoutMs) {
    return waitAny(std::span<Waitable* const>(objects.begin(), objects.size()), timeoutMs);
}

// Calls a function (on the setting thread, with the object's lock held: keep it short and
// thread-safe, e.g. waking an event dispatcher) each time the object becomes signalled while the
// hook exists.
class WakeHook final : private detail::WaitNode {
public:
    WakeHook(Waitable& object, std::function<void()> onSignalled);
    ~WakeHook();
    WakeHook(const WakeHook&) = delete;
    WakeHook& operator=(const WakeHook&) = delete;

private:
    void wake() noexcept override;

    Waitable& object_;
    std::function<void()> fn_;
};

// Monotonic milliseconds. Tests may replace the clock for the whole process.
class Clock {
public:
    virtual ~Clock() = default;
    virtual uint64_t nowMs() const = 0;
};

// A clock that moves only when told to.
class ManualClock final : public Clock {
public:
    explicit ManualClock(uint64_t startMs = 0) : now_(startMs) {}
    uint64_t nowMs() const override;
    void set(uint64_t ms);
    void advance(uint64_t ms);

private:
    mutable std::mutex mutex_;
    uint64_t now_;
};

// Installs a clock for as long as it lives, then puts the previous one back.
class ScopedClock {
public:
    explicit ScopedClock(const Clock& clock);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    const Clock* previous_;
};

// Milliseconds since an arbitrary start; the 32-bit form wraps about every 49.7 days, so compare
// 32-bit ticks only by signed difference.
uint64_t tickCount64();
uint32_t tickCount();

// Lets a repeated condition be reported at most once per period and counts the occurrences held
// back in between, so a flood of bad input cannot flood a trace.
class ReportRateLimit {
public:
    explicit ReportRateLimit(uint64_t periodMs) : periodMs_(periodMs) {}
    // True when this occurrence is to be reported; *heldBack then gets how many were not since
    // the last one that was.
    bool Allow(uint64_t* heldBack);

private:
    uint64_t periodMs_;
    uint64_t lastReport_ = 0;
    uint64_t heldBack_ = 0;
    bool reported_ = false;
};

}  // namespace talvo
