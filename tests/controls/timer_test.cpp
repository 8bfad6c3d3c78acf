/*
 * Runs two timer classes through shared tests of starting, stopping, interval changes and
 * destruction, then tests what only the shared-worker timer offers. A probe derived from the timer
 * under test counts its ticks, notes the thread they ran on and calls a per-test hook. The test
 * thread follows along through a semaphore released at the end of each tick. Hooks run on the
 * timer's thread, so what they capture must outlive the last tick, which is why tests call Stop
 * before their locals go.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "controls/timer.h"
#include "platform/sync.h"

namespace {

// Records every tick; the test decides per tick what OnTimer does next. Both timers keep the
// same contract, so every case runs on both.
template <class Base>
class Probe : public Base {
public:
    // Stopping has to happen here: by the time the base destructor runs, the mutex, the containers
    // and this class's OnTimer are already gone, and a late tick would use them.
    ~Probe() override { this->Stop(); }

    std::atomic<int> ticks{0};
    std::atomic<int> inFlight{0};
    std::atomic<int> maxInFlight{0};
    std::function<void(int)> onTick;  // set before Start
    talvo::Semaphore tickDone{0, 1000000};

    // Returns a copy made under the lock, so the caller can iterate while ticks go on inserting.
    std::set<std::thread::id> threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }

protected:
    void OnTimer() override {
        const int now = ++inFlight;
        // Raises the maximum without a lock. A failed exchange reloads seen, and the loop ends
        // once the stored value is at least now.
        int seen = maxInFlight.load();
        while (now > seen && !maxInFlight.compare_exchange_weak(seen, now)) {
        }
        {
            std::lock_guard lock(mutex_);
            threads_.insert(std::this_thread::get_id());
            history_.push_back(ticks.load());  // touches a member of the derived class
        }
        // Counted before the hook runs, so the hook sees 1 on the first tick and ticks already
        // includes the call in progress.
        const int n = ++ticks;
        if (onTick) onTick(n);
        --inFlight;
        // Released last, so whoever gets the permit knows that this tick's hook has returned.
        tickDone.release();
    }

private:
    std::mutex mutex_;
    std::set<std::thread::id> threads_;
    std::vector<int> history_;
};

template <class Base>
void waitTicks(Probe<Base>& p, int n) {
    // Each wait uses up one permit, so permits left from earlier ticks count too. A timeout fails
    // the test but returns only from this helper.
    for (int i = 0; i < n; ++i) ASSERT_TRUE(p.tickDone.wait(5000));
}

template <class Base>
class TimerContract : public testing::Test {};
using TimerKinds = testing::Types<CTimer, CSharedTimer>;
TYPED_TEST_SUITE(TimerContract, TimerKinds);

int threadsOfProcess() {
    int n = 0;
    // Linux lists one entry per thread here; exists() adds 1, or 0 for a thread that ended during
    // the walk.
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) n += e.exists();
    return n;
}

}  // namespace

TYPED_TEST(TimerContract, StopOnNeverStartedTimerReturnsAtOnce) {
    Probe<TypeParam> p;
    EXPECT_EQ(p.GetPeriod(), -1);
    EXPECT_FALSE(p.IsRunning());
    p.Stop();
    p.RequestStop();
    EXPECT_FALSE(p.IsRunning());
    EXPECT_EQ(p.ticks.load(), 0);
}

TYPED_TEST(TimerContract, StartTwiceRunsOneWorker) {
    Probe<TypeParam> p;
    p.SetInterval(1);
    p.Start();
    p.Start();
    EXPECT_TRUE(p.IsRunning());
    waitTicks(p, 10);
    p.Stop();
    EXPECT_FALSE(p.IsRunning());
    const int after = p.ticks.load();
    EXPECT_EQ(p.threads().size(), 1u);
    EXPECT_EQ(p.maxInFlight.load(), 1);
    // Nothing ticks after Stop returned (ticks between the waits and Stop are counted in
    // `after`, so only the counter can tell).
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(p.ticks.load(), after);
}

TYPED_TEST(TimerContract, RequestStopInsideOnTimerEndsAfterThatCallAndCanRestart) {
    Probe<TypeParam> p;
    p.SetInterval(1);
    p.onTick = [&](int n) {
        // Asks for the end without waiting for it, so this call completes and a fourth must not
        // come.
        if (n == 3) p.RequestStop();
    };
    p.Start();
    waitTicks(p, 3);
    p.Stop();  // joins the ending worker
    EXPECT_EQ(p.ticks.load(), 3);
    EXPECT_FALSE(p.IsRunning());

    // The hook may be replaced only because Stop has returned and no tick can be reading it.
    p.onTick = nullptr;
    p.Start();
    EXPECT_TRUE(p.IsRunning());
    waitTicks(p, 2);
    p.Stop();
    // 3 ticks from the first run plus at least 2 from the second; more may slip in before Stop.
    EXPECT_GE(p.ticks.load(), 5);
}

TYPED_TEST(TimerContract, StopFromOnTimerDoesNotDeadlock) {
    Probe<TypeParam> p;
    p.SetInterval(1);
    talvo::Event stopped(true, false);
    p.onTick = [&](int) {
        p.Stop();
        stopped.set();
    };
    p.Start();
    ASSERT_TRUE(stopped.wait(5000));
    // The hook may still be inside stopped.set(), so wait for it to finish before the event is
    // destroyed.
    p.Stop();
    EXPECT_EQ(p.ticks.load(), 1);
}

TYPED_TEST(TimerContract, IntervalChangeTakesEffectFromTheNextWait) {
    Probe<TypeParam> p;
    p.SetInterval(1);
    p.onTick = [&](int n) {
        // Runs before the worker's next wait, so the fourth tick is already due an hour later.
        if (n == 3) p.SetInterval(3600 * 1000);
    };
    p.Start();
    waitTicks(p, 3);
    EXPECT_EQ(p.GetPeriod(), 3600 * 1000);
    // The three permits are used up, so only a fourth tick could make this succeed.
    EXPECT_FALSE(p.tickDone.wait(30));
    EXPECT_EQ(p.ticks.load(), 3);
    p.Stop();  // wakes the long wait
    EXPECT_FALSE(p.IsRunning());
}

TYPED_TEST(TimerContract, UnsetIntervalNeverTicksAndStops) {
    Probe<TypeParam> p;
    p.Start();
    EXPECT_FALSE(p.tickDone.wait(20));
    p.Stop();
    EXPECT_EQ(p.ticks.load(), 0);
}

TYPED_TEST(TimerContract, DestroyWhileTickingIsSafe) {
    for (int round = 0; round < 20; ++round) {
        auto p = std::make_unique<Probe<TypeParam>>();
        // With no pause between ticks, the destructor is likely to meet one in progress.
        p->SetInterval(0);
        p->Start();
        waitTicks(*p, 1);
        p.reset();  // the derived destructor stops before its members go
    }
}

TEST(CSharedTimer, ManyTimersShareOneWorkerThread) {
    const int before = threadsOfProcess();
    std::vector<std::unique_ptr<Probe<CSharedTimer>>> timers;
    for (int i = 0; i < 40; ++i) {
        timers.push_back(std::make_unique<Probe<CSharedTimer>>());
        timers.back()->SetInterval(1);
        timers.back()->Start();
    }
    EXPECT_EQ(CSharedTimer::ScheduledCount(), 40);
    // At most one more thread, however many timers run; the worker may already have existed when
    // before was taken.
    EXPECT_LE(threadsOfProcess(), before + 1);
    std::set<std::thread::id> threads;
    for (auto& t : timers) {
        waitTicks(*t, 2);
        t->Stop();
        const auto seen = t->threads();
        threads.insert(seen.begin(), seen.end());
        EXPECT_EQ(t->maxInFlight.load(), 1);
    }
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_EQ(CSharedTimer::ScheduledCount(), 0);
    // With nothing scheduled the worker ends; it comes back for the next timer.
    for (int i = 0; i < 500 && CSharedTimer::WorkerExists(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(CSharedTimer::WorkerExists());
    timers[0]->Start();
    waitTicks(*timers[0], 1);
    EXPECT_TRUE(CSharedTimer::WorkerExists());
}

// Stop from another thread returns only after the tick in progress has finished, and a timer
// destroyed by another timer's tick is never called again.
TEST(CSharedTimer, StopWaitsForTheRunningTickAndOthersMayStopEachOther) {
    Probe<CSharedTimer> slow;
    talvo::Event entered(true, false), release(true, false);
    std::atomic<bool> finished{false};
    slow.onTick = [&](int) {
        entered.set();
        release.wait(5000);
        finished = true;
    };
    slow.SetInterval(1);
    slow.Start();
    // Makes sure the tick is under way, held at release, before the other thread calls Stop.
    ASSERT_TRUE(entered.wait(5000));
    std::atomic<bool> sawFinished{false};
    std::thread stopper([&] {
        slow.Stop();
        sawFinished = finished.load();
    });
    release.set();
    stopper.join();
    EXPECT_TRUE(sawFinished.load());

    auto victim = std::make_unique<Probe<CSharedTimer>>();
    Probe<CSharedTimer> killer;
    victim->SetInterval(1);
    killer.SetInterval(1);
    talvo::Event killed(true, false);
    killer.onTick = [&](int) {
        if (victim) {
            // Runs the victim's Stop on the shared worker, inside the killer's tick. Later ticks
            // find the pointer null and skip this.
            victim.reset();
            killed.set();
        }
    };
    // Must come before killer.Start(): from then on the worker may reset the pointer at any time.
    victim->Start();
    killer.Start();
    ASSERT_TRUE(killed.wait(5000));
    // The first permit is from the destroying tick, so at least two more ticks ran after it.
    waitTicks(killer, 3);
    killer.Stop();
}
