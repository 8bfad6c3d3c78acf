/*
 * Checks events, counting semaphores, waits on several of them at once, wake hooks, a replaceable
 * clock and a report limiter. Waits with a zero timeout just poll the state, while the threaded
 * tests use semaphores and longer timeouts to put their steps in order. The clock tests swap in a
 * ManualClock through ScopedClock, so time moves only when a test advances it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/sync.h"

using talvo::Event;
using talvo::Semaphore;

TEST(Event, ResetModes) {
    struct Case {
        bool manual;
        bool initial;
        std::vector<bool> takes;  // successive tryWait results
    };
    // With auto-reset the first successful tryWait uses the signal up, hence true, false, false;
    // with manual reset the signal stays for every later try.
    const Case cases[] = {
        {false, true, {true, false, false}},
        {true, true, {true, true, true}},
        {false, false, {false, false}},
        {true, false, {false}},
    };
    for (const Case& c : cases) {
        Event e(c.manual, c.initial);
        for (size_t i = 0; i < c.takes.size(); ++i)
            EXPECT_EQ(e.tryWait(), c.takes[i]) << "manual=" << c.manual << " step " << i;
    }
    Event manual(true, false);
    manual.set();
    EXPECT_TRUE(manual.wait(0));
    manual.reset();
    EXPECT_FALSE(manual.wait(0));
}

TEST(Event, AutoResetReleasesOneWaiterPerSet) {
    Event e(false, false);
    Semaphore done(0, 2);
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i)
        waiters.emplace_back([&] {
            if (e.wait()) done.release();
        });
    // It does not matter whether a waiter has reached wait() yet: the event stays set until one of
    // them takes it.
    e.set();
    // Has to come before the second set. An auto-reset event holds a single signal, so two sets in
    // a row could merge into one, leaving a waiter blocked and join() hanging.
    EXPECT_TRUE(done.wait(5000));
    EXPECT_FALSE(done.wait(50));  // the other waiter is still blocked
    e.set();
    EXPECT_TRUE(done.wait(5000));
    for (auto& t : waiters) t.join();
    EXPECT_FALSE(e.isSet());
}

TEST(Semaphore, CountsAndMaximum) {
    Semaphore s(1, 3);
    int32_t previous = -1;
    // 1 + 2 reaches the maximum of 3 exactly, which is still allowed; previous receives the count
    // from before the release.
    EXPECT_TRUE(s.release(2, &previous));
    EXPECT_EQ(previous, 1);
    EXPECT_FALSE(s.release(1, &previous));  // would pass the maximum
    // A refused release adds nothing but still reports the current count.
    EXPECT_EQ(previous, 3);
    EXPECT_FALSE(s.release(0));
    EXPECT_EQ(s.count(), 3);
    EXPECT_TRUE(s.wait(0));
    EXPECT_TRUE(s.wait(0));
    EXPECT_TRUE(s.wait(0));
    EXPECT_FALSE(s.wait(0));
}

TEST(WaitAny, PicksLowestSignalledAndTimesOut) {
    Event a, b(true, true);
    Semaphore c(1, 1);
    // Both b and c are signalled and the lower index wins. The semaphore must not lose its count
    // to a wait that chose b, or the next wait could not return 2.
    EXPECT_EQ(talvo::waitAny({&a, &b, &c}, 0), 1);
    EXPECT_TRUE(b.isSet());  // manual-reset stays set
    b.reset();
    EXPECT_EQ(talvo::waitAny({&a, &b, &c}, 10), 2);
    EXPECT_EQ(c.count(), 0);
    // The wait before took the only count of c, so nothing is signalled and the timeout gives -1.
    EXPECT_EQ(talvo::waitAny({&a, &b, &c}, 10), -1);
    EXPECT_EQ(talvo::waitAny({}, 1), -1);
}

TEST(WaitAny, WakesWhenAnotherThreadSignals) {
    Event a, b;
    Semaphore sem(0, 5);
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        b.set();
        sem.release(2);
    });
    EXPECT_EQ(talvo::waitAny({&a, &b}, talvo::kInfinite), 1);
    EXPECT_FALSE(b.isSet());  // an auto-reset event is taken by the wait
    // The setter releases sem after setting b, so the count may not be there yet when waitAny
    // returns.
    EXPECT_TRUE(sem.wait(5000));
    EXPECT_TRUE(sem.wait(5000));
    setter.join();
}

TEST(WakeHook, CalledOnEachSignalWhileAlive) {
    Semaphore sem(0, 10);
    std::atomic<int> calls{0};
    {
        talvo::WakeHook hook(sem, [&] { ++calls; });
        sem.release();
        sem.release(2);
    }
    sem.release();
    // The hook runs once per release call, not per count: release() and release(2) make two, and
    // the last release comes after the hook is gone.
    EXPECT_EQ(calls.load(), 2);
}

TEST(Tick, InjectedClockAndWrap) {
    talvo::ManualClock clock(0xFFFFFFFEull);
    {
        talvo::ScopedClock use(clock);
        EXPECT_EQ(talvo::tickCount(), 0xFFFFFFFEu);
        clock.advance(7);
        // 0xFFFFFFFE + 7 is 0x100000005; the 32-bit count keeps the low half and wraps to 5.
        EXPECT_EQ(talvo::tickCount64(), 0x100000005ull);
        EXPECT_EQ(talvo::tickCount(), 5u);
    }
    const uint64_t a = talvo::tickCount64();
    const uint64_t b = talvo::tickCount64();
    EXPECT_LE(a, b);
    // The manual clock stopped at this value, so a different one shows that leaving the scope put
    // the former clock back.
    EXPECT_NE(a, 0x100000005ull);
}

TEST(ReportRateLimit, OneReportPerPeriodWithTheCountHeldBack) {
    talvo::ManualClock clock(5000);
    talvo::ScopedClock use(clock);
    talvo::ReportRateLimit limit(1000);
    // Starts at a value other than 0, so the check below proves that Allow wrote it.
    uint64_t held = 99;
    ASSERT_TRUE(limit.Allow(&held));
    EXPECT_EQ(held, 0u);
    for (int i = 0; i < 7000; ++i) EXPECT_FALSE(limit.Allow(&held));
    clock.advance(999);
    EXPECT_FALSE(limit.Allow(&held));
    clock.advance(1);
    ASSERT_TRUE(limit.Allow(&held));
    // The 7000 refusals at the start plus the one at 999 ms; at exactly 1000 ms the next report is
    // let through and the count starts again.
    EXPECT_EQ(held, 7001u);
    clock.advance(5000);
    ASSERT_TRUE(limit.Allow(&held));
    EXPECT_EQ(held, 0u);
}
