#include "platform/socket_watch.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <vector>

using talvo::SocketWatch;

namespace {

// Datagram socket pairs: the test writes to one end, the watch reads the other.
struct Pair {
    int in = -1, out = -1;
    Pair() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) == 0) {
            in = fds[0];
            out = fds[1];
        }
    }
    ~Pair() {
        ::close(in);
        ::close(out);
    }
    void send(char c) const { ASSERT_EQ(::send(out, &c, 1, 0), 1); }
    int take() const {
        char c = 0;
        return ::recv(in, &c, 1, 0) == 1 ? c : -1;
    }
};

// Runs the thread's events until cond holds (bounded; each round waits for an event).
bool pumpUntil(const std::function<bool()>& cond) {
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < 3000) {
        QTimer wake;
        wake.setSingleShot(true);
        wake.start(10);
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return cond();
}

}  // namespace

TEST(SocketWatch, ManySocketsOneDescriptorEachCallbackForItsOwnData) {
    constexpr int kSockets = 60;
    std::vector<std::unique_ptr<Pair>> pairs;
    std::vector<std::unique_ptr<SocketWatch>> watches;
    std::vector<std::vector<int>> got(kSockets);
    EXPECT_EQ(SocketWatch::threadDescriptors(), 0);
    for (int i = 0; i < kSockets; ++i) {
        pairs.push_back(std::make_unique<Pair>());
        const Pair* p = pairs.back().get();
        watches.push_back(std::make_unique<SocketWatch>(p->in, [p, &got, i] {
            got[size_t(i)].push_back(p->take());
        }));
        ASSERT_TRUE(watches.back()->isValid());
    }
    EXPECT_EQ(SocketWatch::threadDescriptors(), 1);

    int sent = 0;
    for (int i = 0; i < kSockets; i += 7) {
        pairs[size_t(i)]->send(char(i));
        pairs[size_t(i)]->send(char(i + 1));
        sent += 2;
    }
    auto total = [&] {
        int n = 0;
        for (const auto& g : got) n += int(g.size());
        return n;
    };
    ASSERT_TRUE(pumpUntil([&] { return total() == sent; }));
    for (int i = 0; i < kSockets; ++i) {
        if (i % 7 == 0)
            EXPECT_EQ(got[size_t(i)], (std::vector<int>{i, i + 1})) << i;
        else
            EXPECT_TRUE(got[size_t(i)].empty()) << i;
    }

    // A disabled watch hears nothing until enabled again.
    watches[1]->setEnabled(false);
    pairs[1]->send('x');
    pairs[2]->send('y');
    ASSERT_TRUE(pumpUntil([&] { return got[2].size() == 1; }));
    EXPECT_TRUE(got[1].empty());
    watches[1]->setEnabled(true);
    ASSERT_TRUE(pumpUntil([&] { return got[1].size() == 1; }));
    EXPECT_EQ(got[1][0], 'x');

    watches.clear();  // the thread's set goes with its last watch
    EXPECT_EQ(SocketWatch::threadDescriptors(), 0);
}

// A callback that removes the watch of a socket that is ready in the same round, and its own:
// the removed one is never called, and the set goes away cleanly afterwards.
TEST(SocketWatch, CallbackMayRemoveOtherWatchesAndItself) {
    Pair a, b;
    std::unique_ptr<SocketWatch> wa, wb;
    int aCalls = 0, bCalls = 0;
    wa = std::make_unique<SocketWatch>(a.in, [&] {
        ++aCalls;
        a.take();
        wb.reset();
        wa.reset();
    });
    wb = std::make_unique<SocketWatch>(b.in, [&] {
        ++bCalls;
        b.take();
        wa.reset();
        wb.reset();
    });
    a.send('1');
    b.send('2');
    ASSERT_TRUE(pumpUntil([&] { return !wa && !wb; }));
    EXPECT_EQ(aCalls + bCalls, 1);
    EXPECT_EQ(SocketWatch::threadDescriptors(), 0);

    // A new watch on the thread after that works again.
    int calls = 0;
    SocketWatch again(a.in, [&] {
        ++calls;
        a.take();
    });
    a.send('3');
    EXPECT_TRUE(pumpUntil([&] { return calls == 1; }));
}
