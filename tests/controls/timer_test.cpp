#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "controls/timer.h"
#include "platform/sync.h"

namespace {

// Records every tick; the test decides per tick what OnTimer does next.
class Probe : public CTimer {
public:
    ~Probe() override { Stop(); }

    std::atomic<int> ticks{0};
    std::atomic<int> inFlight{0};
    std::atomic<int> maxInFlight{0};
    std::function<void(int)> onTick;  // set before Start
    talvo::Semaphore tickDone{0, 1000000};

    std::set<std::thread::id> threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }

protected:
    void OnTimer() override {
        const int now = ++inFlight;
        int seen = maxInFlight.load();
        while (now > seen && !maxInFlight.compare_exchange_weak(seen, now)) {
        }
        {
            std::lock_guard lock(mutex_);
            threads_.insert(std::this_thread::get_id());
            history_.push_back(ticks.load());  // touches a member of the derived class
        }
        const int n = ++ticks;
        if (onTick) onTick(n);
        --inFlight;
        tickDone.release();
    }

private:
    std::mutex mutex_;
    std::set<std::thread::id> threads_;
    std::vector<int> history_;
};

void waitTicks(Probe& p, int n) {
    for (int i = 0; i < n; ++i) ASSERT_TRUE(p.tickDone.wait(5000));
}

}  // namespace

TEST(CTimer, StopOnNeverStartedTimerReturnsAtOnce) {
    Probe p;
    EXPECT_EQ(p.GetPeriod(), -1);
    EXPECT_FALSE(p.IsRunning());
    p.Stop();
    p.RequestStop();
    EXPECT_FALSE(p.IsRunning());
    EXPECT_EQ(p.ticks.load(), 0);
}

TEST(CTimer, StartTwiceRunsOneWorker) {
    Probe p;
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

TEST(CTimer, RequestStopInsideOnTimerEndsAfterThatCallAndCanRestart) {
    Probe p;
    p.SetInterval(1);
    p.onTick = [&](int n) {
        if (n == 3) p.RequestStop();
    };
    p.Start();
    waitTicks(p, 3);
    p.Stop();  // joins the ending worker
    EXPECT_EQ(p.ticks.load(), 3);
    EXPECT_FALSE(p.IsRunning());

    p.onTick = nullptr;
    p.Start();
    EXPECT_TRUE(p.IsRunning());
    waitTicks(p, 2);
    p.Stop();
    EXPECT_GE(p.ticks.load(), 5);
}

TEST(CTimer, StopFromOnTimerDoesNotDeadlock) {
    Probe p;
    p.SetInterval(1);
    talvo::Event stopped(true, false);
    p.onTick = [&](int) {
        p.Stop();
        stopped.set();
    };
    p.Start();
    ASSERT_TRUE(stopped.wait(5000));
    p.Stop();
    EXPECT_EQ(p.ticks.load(), 1);
}

TEST(CTimer, IntervalChangeTakesEffectFromTheNextWait) {
    Probe p;
    p.SetInterval(1);
    p.onTick = [&](int n) {
        if (n == 3) p.SetInterval(3600 * 1000);
    };
    p.Start();
    waitTicks(p, 3);
    EXPECT_EQ(p.GetPeriod(), 3600 * 1000);
    EXPECT_FALSE(p.tickDone.wait(30));
    EXPECT_EQ(p.ticks.load(), 3);
    p.Stop();  // wakes the long wait
    EXPECT_FALSE(p.IsRunning());
}

TEST(CTimer, UnsetIntervalNeverTicksAndStops) {
    Probe p;
    p.Start();
    EXPECT_FALSE(p.tickDone.wait(20));
    p.Stop();
    EXPECT_EQ(p.ticks.load(), 0);
}

TEST(CTimer, DestroyWhileTickingIsSafe) {
    for (int round = 0; round < 20; ++round) {
        auto p = std::make_unique<Probe>();
        p->SetInterval(0);
        p->Start();
        waitTicks(*p, 1);
        p.reset();  // the derived destructor stops before its members go
    }
}
