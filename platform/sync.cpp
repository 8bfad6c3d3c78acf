/*
 * Blocks threads until an event or semaphore can be taken, and supplies the millisecond tick.
 * waitAny does the waiting: it tries each object under that object's lock, attaches one node to
 * those not signalled, and sleeps on the node. set() and release() change the state and call
 * wakeAllLocked, after which the woken threads try again, so losing the race just means another
 * round. The lock order is an object's mutex_ before a node's mutex. tickCount64 reads the clock
 * installed in g_clock, or steady_clock when there is none.
 */
#include "platform/sync.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>

namespace talvo {

namespace {

// The waiting thread's own wake-up: set by whichever object becomes signalled first.
class CvNode final : public detail::WaitNode {
public:
    void wake() noexcept override {
        std::lock_guard lock(mutex);
        woken = true;
        cv.notify_one();
    }

    std::mutex mutex;
    std::condition_variable cv;
    bool woken = false;
};

std::atomic<const Clock*> g_clock{nullptr};

}  // namespace

void Waitable::attach(detail::WaitNode* node) {
    nodes_.push_back(node);
}

void Waitable::detach(detail::WaitNode* node) {
    auto it = std::find(nodes_.begin(), nodes_.end(), node);
    if (it != nodes_.end()) nodes_.erase(it);
}

void Waitable::wakeAllLocked() {
    for (detail::WaitNode* node : nodes_) node->wake();
}

bool Waitable::wait(uint32_t timeoutMs) {
    Waitable* self = this;
    return waitAny(std::span<Waitable* const>(&self, 1), timeoutMs) == 0;
}

bool Waitable::tryWait() {
    std::lock_guard lock(mutex_);
    return tryTakeLocked();
}

int waitAny(std::span<Waitable* const> objects, uint32_t timeoutMs) {
    using Steady = std::chrono::steady_clock;
    const bool infinite = timeoutMs == kInfinite;
    const Steady::time_point deadline = Steady::now() + std::chrono::milliseconds(timeoutMs);

    auto takeFirst = [&]() -> int {
        for (size_t i = 0; i < objects.size(); ++i) {
            if (objects[i]->tryWait()) return static_cast<int>(i);
        }
        return -1;
    };
    if (timeoutMs == 0) return takeFirst();

    CvNode node;
    for (;;) {
        // Take a signalled object, or register with every one before sleeping so that a set()
        // after the check still wakes us.
        size_t attached = 0;
        int taken = -1;
        for (size_t i = 0; i < objects.size(); ++i) {
            std::lock_guard lock(objects[i]->mutex_);
            if (objects[i]->tryTakeLocked()) {
                taken = static_cast<int>(i);
                break;
            }
            objects[i]->attach(&node);
            ++attached;
        }
        bool timedOut = false;
        if (taken < 0) {
            std::unique_lock lock(node.mutex);
            if (infinite) {
                node.cv.wait(lock, [&] { return node.woken; });
            } else {
                timedOut = !node.cv.wait_until(lock, deadline, [&] { return node.woken; });
            }
            node.woken = false;
        }
        // Detach before returning or trying again: the node lives on this stack, and a later
        // wake() would reach a dead one. Only the first attached objects hold it.
        for (size_t i = 0; i < attached; ++i) {
            std::lock_guard lock(objects[i]->mutex_);
            objects[i]->detach(&node);
        }
        if (taken >= 0) return taken;
        // One last try, since an object may have become signalled just as the time ran out.
        if (timedOut) return takeFirst();
    }
}

Event::Event(bool manualReset, bool initialState)
    : manualReset_(manualReset), state_(initialState) {}

void Event::set() {
    std::lock_guard lock(mutex_);
    state_ = true;
    wakeAllLocked();
}

void Event::reset() {
    std::lock_guard lock(mutex_);
    state_ = false;
}

bool Event::isSet() const {
    std::lock_guard lock(mutex_);
    return state_;
}

bool Event::tryTakeLocked() {
    if (!state_) return false;
    if (!manualReset_) state_ = false;
    return true;
}

Semaphore::Semaphore(int32_t initialCount, int32_t maximumCount)
    : maximum_(maximumCount), count_(std::clamp(initialCount, 0, maximumCount)) {}

bool Semaphore::release(int32_t count, int32_t* previousCount) {
    std::lock_guard lock(mutex_);
    if (previousCount) *previousCount = count_;
    // Written as a subtraction so that the sum cannot overflow. With maximum 5 and count 3, adding
    // 2 passes and 3 is refused; previousCount is filled either way.
    if (count < 1 || count > maximum_ - count_) return false;
    count_ += count;
    wakeAllLocked();
    return true;
}

int32_t Semaphore::count() const {
    std::lock_guard lock(mutex_);
    return count_;
}

bool Semaphore::tryTakeLocked() {
    if (count_ <= 0) return false;
    --count_;
    return true;
}

// Attaching does not call the function for an object that is already signalled; only a later set()
// or release() does.
WakeHook::WakeHook(Waitable& object, std::function<void()> onSignalled)
    : object_(object), fn_(std::move(onSignalled)) {
    std::lock_guard lock(object_.mutex_);
    object_.attach(this);
}

// Taking the object's lock waits for a running callback to end, so the callback must not destroy
// its own hook.
WakeHook::~WakeHook() {
    std::lock_guard lock(object_.mutex_);
    object_.detach(this);
}

void WakeHook::wake() noexcept {
    if (fn_) fn_();
}

uint64_t ManualClock::nowMs() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void ManualClock::set(uint64_t ms) {
    std::lock_guard lock(mutex_);
    now_ = ms;
}

void ManualClock::advance(uint64_t ms) {
    std::lock_guard lock(mutex_);
    now_ += ms;
}

// Keeps a bare pointer, so the clock must outlive this object; nested ones must end in reverse
// order to restore the right clock.
ScopedClock::ScopedClock(const Clock& clock) : previous_(g_clock.exchange(&clock)) {}

ScopedClock::~ScopedClock() {
    g_clock.store(previous_);
}

uint64_t tickCount64() {
    if (const Clock* clock = g_clock.load()) return clock->nowMs();
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

uint32_t tickCount() {
    return static_cast<uint32_t>(tickCount64());
}

// With a period of 1000, calls at 0, 300, 900 and 1200 report the first and the last, the last
// with heldBack 2. reported_ lets the first call through whatever the tick. Nothing locks here, so
// callers sharing one object must serialize.
bool ReportRateLimit::Allow(uint64_t* heldBack) {
    const uint64_t now = tickCount64();
    if (reported_ && now - lastReport_ < periodMs_) {
        ++heldBack_;
        return false;
    }
    if (heldBack) *heldBack = heldBack_;
    heldBack_ = 0;
    lastReport_ = now;
    reported_ = true;
    return true;
}

}  // namespace talvo
