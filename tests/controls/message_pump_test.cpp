#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <string>
#include <thread>
#include <vector>

#include "controls/message_pump.h"
#include "platform/messages.h"
#include "platform/sync.h"

namespace {

// Queues a function for this thread's event loop.
template <class F>
void postToSelf(F f) {
    QMetaObject::invokeMethod(qApp, std::move(f), Qt::QueuedConnection);
}

struct ClosingGuard {
    ClosingGuard() { g_bAppClosing = 1; }
    ~ClosingGuard() {
        g_bAppClosing = 0;
        QCoreApplication::processEvents();  // leave nothing queued for the next test
    }
};

}  // namespace

TEST(PumpMessages, DispatchesWaitingEventsUnlessClosing) {
    int runs = 0;
    {
        ClosingGuard closing;
        postToSelf([&] { ++runs; });
        PumpMessages();
        EXPECT_EQ(runs, 0);  // queue left untouched
    }
    EXPECT_EQ(runs, 1);
    postToSelf([&] { ++runs; });
    postToSelf([&] { ++runs; });
    PumpMessages();
    EXPECT_EQ(runs, 3);

    // From inside a handler it reaches the events queued behind that handler.
    int seenInside = -1;
    postToSelf([&] {
        PumpMessages();
        seenInside = runs;
    });
    postToSelf([&] { ++runs; });
    QCoreApplication::processEvents();
    EXPECT_EQ(seenInside, 4);
}

TEST(WaitWithMessageLoopEx, ZeroTimeoutAndSignalledEventReturnAtOnce) {
    talvo::Event event(false, true);
    int pumped = 0;
    int callbacks = 0;
    auto cb = [](void* arg, uint32_t) { ++*static_cast<int*>(arg); };
    postToSelf([&] { ++pumped; });

    EXPECT_EQ(WaitWithMessageLoopEx(&event, 0, cb, &callbacks), 0);
    EXPECT_TRUE(event.isSet());  // not even polled
    EXPECT_EQ(WaitWithMessageLoopEx(&event, 5000, cb, &callbacks), 1);
    EXPECT_FALSE(event.isSet());  // an auto-reset event is taken
    EXPECT_EQ(pumped, 0);
    EXPECT_EQ(callbacks, 0);
    EXPECT_EQ(WaitWithMessageLoopEx(nullptr, 5000, cb, &callbacks), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(pumped, 1);
}

TEST(WaitWithMessageLoopEx, EventsFlowWhileWaitingAndSetEndsTheWait) {
    talvo::Event fromTimer, fromThread;
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(1);
    QTimer::singleShot(20, [&] { fromTimer.set(); });
    EXPECT_EQ(WaitWithMessageLoopEx(&fromTimer, 10000, nullptr, nullptr), 1);
    EXPECT_GT(ticks, 0);
    ticker.stop();

    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        fromThread.set();
    });
    // An endless time-out must not wrap into a deadline that has already passed.
    EXPECT_EQ(WaitWithMessageLoopEx(&fromThread, talvo::kInfinite, nullptr, nullptr), 1);
    setter.join();
}

namespace {

// Advances the injected clock on every callback and posts more input so the wait wakes again.
struct ClockDriver {
    talvo::ManualClock* clock;
    std::vector<uint32_t> elapsed;
    static void callback(void* arg, uint32_t ms) {
        auto* self = static_cast<ClockDriver*>(arg);
        self->elapsed.push_back(ms);
        self->clock->advance(0x100);
        postToSelf([] {});
    }
};

}  // namespace

TEST(WaitWithMessageLoopEx, DeadlineAcrossTickWrapAndCallbackElapsed) {
    talvo::ManualClock clock(0xFFFFFF00u);
    talvo::ScopedClock use(clock);
    talvo::Event never;
    ClockDriver driver{&clock, {}};
    postToSelf([] {});
    // The deadline 0xFFFFFF00 + 0x300 wraps to 0x200.
    EXPECT_EQ(WaitWithMessageLoopEx(&never, 0x300, &ClockDriver::callback, &driver), 0);
    EXPECT_EQ(driver.elapsed, (std::vector<uint32_t>{0, 0x100, 0x200}));
    EXPECT_EQ(talvo::tickCount(), 0x200u);
}

TEST(WaitWithMessageLoopEx, NullCallbackArgumentMeansNoCallback) {
    talvo::ManualClock clock(1000);
    talvo::ScopedClock use(clock);
    talvo::Event never;
    int pumped = 0;
    postToSelf([&] { ++pumped; });
    // The injected clock never moves: the wait ends when its own time-out fires.
    EXPECT_EQ(WaitWithMessageLoopEx(&never, 30, &ClockDriver::callback, nullptr), 0);
    EXPECT_EQ(pumped, 1);
    EXPECT_EQ(clock.nowMs(), 1000u);
}

TEST(WaitWithMessageLoopEx, DuringShutDownWaitsWithoutDispatching) {
    ClosingGuard closing;
    int pumped = 0;
    postToSelf([&] { ++pumped; });
    talvo::Event event;
    EXPECT_EQ(WaitWithMessageLoopEx(&event, 20, nullptr, nullptr), 0);
    std::thread setter([&] { event.set(); });
    EXPECT_EQ(WaitWithMessageLoopEx(&event, 10000, nullptr, nullptr), 1);
    setter.join();
    EXPECT_EQ(pumped, 0);
}

TEST(GetShellIconIndex, StableIndexPerFileType) {
    const int wav = GetShellIconIndex(QStringLiteral("/no/such/dir/a.wav"), false, false);
    EXPECT_EQ(GetShellIconIndex(QStringLiteral("b.wav"), false, true), wav);
    const int txt = GetShellIconIndex(QStringLiteral("c.txt"), false, false);
    EXPECT_NE(txt, wav);
    EXPECT_EQ(GetShellIconIndex(QStringLiteral("d.txt"), false, false), txt);

    const int folder = GetShellIconIndex(QStringLiteral("/tmp"), true, false);
    const int open = GetShellIconIndex(QStringLiteral("/x.wav"), true, true);
    EXPECT_NE(folder, open);
    EXPECT_NE(folder, wav);
    EXPECT_EQ(GetShellIconIndex(QStringLiteral("/other"), true, false), folder);
    // Names of no known type share the generic file entry.
    EXPECT_EQ(GetShellIconIndex(QStringLiteral("noext"), false, false),
              GetShellIconIndex(QStringLiteral("x.zzqq"), false, false));
    EXPECT_LT(std::max({wav, txt, folder, open}), talvo::shellIconCount());
    EXPECT_TRUE(talvo::shellIcon(-1).isNull());
    EXPECT_TRUE(talvo::shellIcon(talvo::shellIconCount()).isNull());
}

namespace {

// A worker that waits inside one of its handlers while its later thread messages end the wait.
class WaitingWorker : public talvo::CMsgThread {
public:
    WaitingWorker() {
        messages().on(WM_USER + 1, [this](talvo::Message&) {
            result = WaitWithMessageLoopEx(&event, 10000, nullptr, nullptr);
        });
        messages().on(WM_USER + 2, [this](talvo::Message&) { event.set(); });
    }
    ~WaitingWorker() override { StopThread(); }

    talvo::Event event;
    std::atomic<int> result{-1};
};

}  // namespace

TEST(WaitWithMessageLoopEx, WorkerThreadMessagesFlowDuringTheWait) {
    WaitingWorker w;
    ASSERT_TRUE(w.Start());
    w.PostThreadMessage(WM_USER + 1);
    w.PostThreadMessage(WM_USER + 2);  // handled by the pump inside the first handler
    w.PostQuit();
    ASSERT_TRUE(w.Join(10000));
    EXPECT_EQ(w.result.load(), 1);
}

TEST(WaitWithMessageLoopEx, NestedInsideATimerOrPostedHandler) {
    // The wait runs inside one handler while the event is set by a later one of the same kind.
    talvo::Event byTimer, byPost;
    int fromTimer = -1;
    int fromPost = -1;
    QTimer::singleShot(1, [&] {  // a real timer, not a queued call
        QTimer::singleShot(5, [&] { byTimer.set(); });
        fromTimer = WaitWithMessageLoopEx(&byTimer, 10000, nullptr, nullptr);
    });
    postToSelf([&] { fromPost = WaitWithMessageLoopEx(&byPost, 10000, nullptr, nullptr); });
    postToSelf([&] { byPost.set(); });
    talvo::Event done(true, false);
    QTimer::singleShot(30, [&] { done.set(); });
    while (!done.isSet() || fromTimer < 0 || fromPost < 0) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    EXPECT_EQ(fromTimer, 1);
    EXPECT_EQ(fromPost, 1);
}
