#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/messages.h"

using talvo::CMsgThread;
using talvo::Message;
using talvo::MessageReceiver;
using talvo::MessageTarget;
using talvo::Payload;

namespace {

// Move-only value that counts how often a live instance is destroyed.
struct Counted {
    Counted(std::atomic<int>* d, int v) : dtors(d), value(std::make_unique<int>(v)) {}
    Counted(Counted&& o) noexcept
        : dtors(std::exchange(o.dtors, nullptr)), value(std::move(o.value)) {}
    Counted& operator=(Counted&&) = delete;
    ~Counted() {
        if (dtors) ++*dtors;
    }
    std::atomic<int>* dtors;
    std::unique_ptr<int> value;
};

class Worker : public CMsgThread {
public:
    Worker() {
        messages().on(WM_USER + 1, [this](Message& m) {
            seen.push_back(m.lParam);
            workerThread = QThread::currentThread();
        });
        messages().on(WM_USER + 2, [](Message& m) { return static_cast<int64_t>(m.wParam) * 2; });
        messages().on(WM_USER + 3, [this](Message& m) {
            if (auto c = m.payload.take<Counted>()) taken = *c->value;
        });
        messages().on(WM_USER + 4, [this](Message&) { gate.wait(); });
    }
    ~Worker() override { StopThread(); }

    std::vector<int64_t> seen;  // read after Join
    QThread* workerThread = nullptr;
    int taken = 0;
    talvo::Event gate{true, false};
};

}  // namespace

TEST(Messages, PostToDeletedReceiverIsDroppedAndPayloadFreed) {
    std::atomic<int> dtors{0};
    int handled = 0;
    auto receiver = std::make_unique<MessageReceiver>();
    receiver->map().on(WM_APP + 5, [&](Message&) { ++handled; });
    const MessageTarget target = receiver->target();

    EXPECT_TRUE(target.post(WM_APP + 5, 0, 0, Payload::make<Counted>(&dtors, 1)));
    receiver.reset();  // the queued message goes with it
    EXPECT_EQ(dtors.load(), 1);
    EXPECT_FALSE(target.isAlive());
    EXPECT_FALSE(target.post(WM_APP + 5, 0, 0, Payload::make<Counted>(&dtors, 2)));
    EXPECT_EQ(dtors.load(), 2);
    bool delivered = true;
    EXPECT_EQ(target.send(talvo::makeMessage(WM_APP + 5), &delivered), 0);
    EXPECT_FALSE(delivered);
    QCoreApplication::processEvents();
    EXPECT_EQ(handled, 0);
}

TEST(Messages, ReceiverDispatchesByTableOnItsThread) {
    MessageReceiver receiver;
    std::vector<uint32_t> order;
    receiver.map().onRange(WM_USER, WM_USER + 9, [&](Message& m) { order.push_back(m.id); });
    receiver.map().on(WM_USER + 5, [&](Message& m) { return static_cast<int64_t>(m.wParam + 1); });
    receiver.setFallback([&](Message& m) -> int64_t {
        order.push_back(0xFFFF);
        return m.lParam;
    });
    const MessageTarget target = receiver.target();
    target.post(WM_USER + 1);
    target.post(WM_APP);
    target.post(WM_USER + 9);
    EXPECT_TRUE(order.empty());  // posts wait for the event loop
    QCoreApplication::processEvents();
    EXPECT_EQ(order, (std::vector<uint32_t>{WM_USER + 1, 0xFFFF, WM_USER + 9}));

    bool delivered = false;
    EXPECT_EQ(target.send(talvo::makeMessage(WM_USER + 5, 41), &delivered), 42);  // direct
    EXPECT_TRUE(delivered);
    EXPECT_EQ(target.send(talvo::makeMessage(WM_APP + 1, 0, -7)), -7);
}

// Posts made while a batch is open wait for its end, then each receiver gets its own messages in
// the order posted, also across a nested batch and a receiver that went meanwhile; a send is
// never held; a worker's queue gets its batch on its own thread.
TEST(Messages, PostsOfABatchGoOutTogetherInOrderWhenItEnds) {
    std::vector<std::pair<char, int64_t>> order;
    MessageReceiver a, b;
    auto gone = std::make_unique<MessageReceiver>();
    a.setFallback([&](Message& m) -> int64_t {
        order.push_back({'a', m.lParam});
        return m.lParam;
    });
    b.setFallback([&](Message& m) -> int64_t {
        order.push_back({'b', m.lParam});
        return 0;
    });
    gone->setFallback([&](Message& m) -> int64_t {
        order.push_back({'x', m.lParam});
        return 0;
    });
    std::atomic<int> dtors{0};
    Worker worker;
    ASSERT_TRUE(worker.Start());
    {
        talvo::PostBatch batch;
        EXPECT_TRUE(a.target().post(WM_USER, 0, 1));
        EXPECT_TRUE(b.target().post(WM_USER, 0, 2));
        EXPECT_TRUE(gone->target().post(WM_USER, 0, 0, Payload::make<Counted>(&dtors, 9)));
        {
            talvo::PostBatch nested;
            EXPECT_TRUE(a.target().post(WM_USER, 0, 3));
        }
        EXPECT_TRUE(worker.PostThreadMessage(WM_USER + 1, 0, 7));
        EXPECT_TRUE(worker.PostThreadMessage(WM_USER + 1, 0, 8));
        EXPECT_EQ(a.target().send(talvo::makeMessage(WM_USER, 0, 4)), 4);  // at once
        gone.reset();  // its held message is freed with the batch, never delivered
        QCoreApplication::processEvents();
        EXPECT_EQ(order, (std::vector<std::pair<char, int64_t>>{{'a', 4}}));
        EXPECT_EQ(dtors.load(), 0);
    }
    EXPECT_EQ(dtors.load(), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(order,
              (std::vector<std::pair<char, int64_t>>{{'a', 4}, {'a', 1}, {'a', 3}, {'b', 2}}));
    ASSERT_TRUE(worker.StopThread(5000));
    EXPECT_EQ(worker.seen, (std::vector<int64_t>{7, 8}));
    EXPECT_NE(worker.workerThread, QThread::currentThread());
}

TEST(MsgThread, HandlesInOrderOnItsThreadAndQuitsAfterQueuedMessages) {
    Worker w;
    EXPECT_FALSE(w.PostThreadMessage(WM_USER + 1));  // not started yet
    ASSERT_TRUE(w.Start());
    EXPECT_FALSE(w.Start());
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(w.PostThreadMessage(WM_USER + 1, 0, i));
    EXPECT_TRUE(w.PostQuit(7));
    EXPECT_TRUE(w.Join(5000));
    EXPECT_EQ(w.seen, (std::vector<int64_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(w.workerThread, w.thread());
    EXPECT_EQ(w.ExitCode(), 7);
    EXPECT_FALSE(w.PostThreadMessage(WM_USER + 1));
    EXPECT_FALSE(w.target().isAlive());
}

TEST(MsgThread, JoinIsBoundedWhileBusy) {
    Worker w;
    ASSERT_TRUE(w.Start());
    w.PostThreadMessage(WM_USER + 4);
    w.PostQuit();
    EXPECT_FALSE(w.Join(30));
    EXPECT_TRUE(w.IsRunning());
    w.gate.set();
    EXPECT_TRUE(w.Join(5000));
    EXPECT_FALSE(w.IsRunning());
}

TEST(MsgThread, MoveOnlyPayloadReachesHandlerAndIsFreedOnce) {
    std::atomic<int> dtors{0};
    {
        Worker w;
        ASSERT_TRUE(w.Start());
        EXPECT_TRUE(w.PostThreadMessage(WM_USER + 3, 0, 0, Payload::make<Counted>(&dtors, 99)));
        // Wrong type: the handler finds nothing to take and the message frees it.
        EXPECT_TRUE(w.PostThreadMessage(WM_USER + 3, 0, 0, Payload::of(std::string("x"))));
        // Left in the queue when the thread ends: freed with the queue.
        w.PostThreadMessage(WM_USER + 4);
        w.PostQuit();
        w.PostThreadMessage(WM_USER + 3, 0, 0, Payload::make<Counted>(&dtors, 5));
        w.gate.set();
        EXPECT_TRUE(w.Join(5000));
        EXPECT_EQ(w.taken, 99);
    }
    EXPECT_EQ(dtors.load(), 2);
}

TEST(MsgThread, SendBlocksForResultAndNeverHangsOnAnEndedThread) {
    Worker w;
    ASSERT_TRUE(w.Start());
    bool delivered = false;
    EXPECT_EQ(w.target().send(talvo::makeMessage(WM_USER + 2, 21), &delivered), 42);
    EXPECT_TRUE(delivered);

    // The quit is handled before the send, so the send is released undelivered.
    w.PostThreadMessage(WM_USER + 4);
    w.PostQuit();
    std::thread opener([&] { w.gate.set(); });
    EXPECT_EQ(w.target().send(talvo::makeMessage(WM_USER + 2, 5), &delivered), 0);
    EXPECT_FALSE(delivered);
    opener.join();
    EXPECT_TRUE(w.Join(5000));
}

TEST(MsgThread, SendTimesOutWhileTargetIsBusy) {
    Worker w;
    ASSERT_TRUE(w.Start());
    w.PostThreadMessage(WM_USER + 4);
    bool delivered = true;
    EXPECT_EQ(w.target().send(talvo::makeMessage(WM_USER + 2, 5), &delivered, 20), 0);
    EXPECT_FALSE(delivered);
    w.gate.set();
}

// Queues started on one shared thread: each keeps its order, its quit and its exit code, and one
// that is busy holds the others up (they take turns) without them losing a message.
TEST(MsgThread, SharedQueuesTakeTurnsOnOneThreadAndQuitOneByOne) {
    class Exiting : public Worker {
    public:
        ~Exiting() override { StopThread(); }
        QThread* exitThread = nullptr;

    protected:
        int ExitInstance(int code) override {
            exitThread = QThread::currentThread();
            return code + 100;
        }
    };
    Exiting a, b;
    ASSERT_TRUE(a.StartShared("test-shared"));
    ASSERT_TRUE(b.StartShared("test-shared"));
    EXPECT_FALSE(a.StartShared("test-shared"));
    EXPECT_FALSE(a.Start());
    EXPECT_EQ(a.thread(), b.thread());
    EXPECT_NE(a.thread(), QThread::currentThread());
    EXPECT_NE(a.target(), b.target());

    a.PostThreadMessage(WM_USER + 4);  // a blocks the shared thread until its gate opens
    for (int i = 0; i < 3; ++i) {
        a.PostThreadMessage(WM_USER + 1, 0, i);
        b.PostThreadMessage(WM_USER + 1, 0, 10 + i);
    }
    EXPECT_TRUE(b.PostQuit(2));
    EXPECT_FALSE(b.Join(30));  // behind a's blocked handler
    a.gate.set();
    EXPECT_TRUE(b.Join(5000));
    EXPECT_FALSE(b.IsRunning());
    EXPECT_EQ(b.ExitCode(), 102);
    EXPECT_EQ(b.exitThread, b.thread());
    EXPECT_FALSE(b.PostThreadMessage(WM_USER + 1));

    // a goes on after b's quit.
    EXPECT_TRUE(a.IsRunning());
    EXPECT_EQ(a.target().send(talvo::makeMessage(WM_USER + 2, 21)), 42);
    EXPECT_TRUE(a.StopThread(5000));
    EXPECT_EQ(a.seen, (std::vector<int64_t>{0, 1, 2}));
    EXPECT_EQ(b.seen, (std::vector<int64_t>{10, 11, 12}));
    EXPECT_EQ(a.workerThread, a.thread());
    EXPECT_EQ(a.ExitCode(), 100);
}

TEST(MsgThread, SharedQueueWhoseInitFailsEndsAtOnce) {
    class Refusing : public CMsgThread {
    public:
        ~Refusing() override { StopThread(); }

    protected:
        bool InitInstance() override { return false; }
        int ExitInstance(int) override { return 5; }
    };
    Refusing r;
    ASSERT_TRUE(r.StartShared("test-shared"));
    EXPECT_TRUE(r.Join(5000));
    EXPECT_EQ(r.ExitCode(), 5);
    EXPECT_FALSE(r.PostThreadMessage(WM_USER));
}
