#include "platform/socket_watch.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using talvo::DatagramWatch;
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

int threadsOfProcess() {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) n += e.exists();
    return n;
}

// What a DatagramWatch handed over, and on which thread.
struct Got {
    std::vector<uint8_t> bytes;
    long length;
    int error;
    std::thread::id thread;
};

std::unique_ptr<DatagramWatch> watchInto(int fd, std::vector<Got>* out) {
    return std::make_unique<DatagramWatch>(fd, [out](const uint8_t* data, long length, int error) {
        const std::size_t kept = length > 0 ? std::size_t(length) : 0;
        out->push_back({std::vector<uint8_t>(
                            data, data + std::min<std::size_t>(kept, DatagramWatch::kMaxDatagram)),
                        length, error, std::this_thread::get_id()});
    });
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
    const uint64_t restsBefore = SocketWatch::rests();
    ASSERT_TRUE(pumpUntil([&] { return total() == sent; }));
    EXPECT_GT(SocketWatch::rests(), restsBefore);  // sockets read here: the set gathers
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

// Datagrams of many sockets are taken by one shared thread and reach the watching thread intact,
// in order, whatever their size; the thread count does not grow with the sockets and the
// watching thread's loop sees one descriptor.
TEST(DatagramWatch, ManySocketsOneThreadEveryDatagramOnTheOwnerInOrder) {
    constexpr int kSockets = 40;
    const int threadsBefore = threadsOfProcess();
    std::vector<std::unique_ptr<Pair>> pairs;
    std::vector<std::vector<Got>> got(kSockets);
    std::vector<std::unique_ptr<DatagramWatch>> watches;
    for (int i = 0; i < kSockets; ++i) {
        pairs.push_back(std::make_unique<Pair>());
        watches.push_back(watchInto(pairs.back()->in, &got[size_t(i)]));
        ASSERT_TRUE(watches.back()->isValid());
        if (i == 0) {
            EXPECT_EQ(threadsOfProcess(), threadsBefore + 1);  // the receive thread
        }
    }
    EXPECT_EQ(threadsOfProcess(), threadsBefore + 1);
    EXPECT_EQ(SocketWatch::threadDescriptors(), 1);

    // Sizes that matter: empty, one byte, and one longer than what is handed over (cut, with
    // its whole length told).
    const std::vector<std::size_t> sizes = {0, 1, 300, DatagramWatch::kMaxDatagram + 100};
    int sock = 0;
    for (std::size_t size : sizes) {
        std::vector<uint8_t> d(size);
        for (std::size_t k = 0; k < size; ++k) d[k] = uint8_t(k * 7 + size);
        const int fd = pairs[size_t(sock)]->out;
        ASSERT_EQ(::send(fd, d.data(), d.size(), 0), ssize_t(size)) << size;
        sock = (sock + 13) % kSockets;
    }
    // A burst on one socket keeps its order.
    for (int k = 0; k < 100; ++k) pairs[5]->send(char(k));
    // The receive thread gathered each batch: taking it costs the owner one wake-up, no rest.
    const uint64_t restsBefore = SocketWatch::rests();

    auto total = [&] {
        std::size_t n = 0;
        for (const auto& g : got) n += g.size();
        return n;
    };
    ASSERT_TRUE(pumpUntil([&] { return total() == sizes.size() + 100; }));
    sock = 0;
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        const auto& g = got[size_t(sock)];
        ASSERT_FALSE(g.empty());
        EXPECT_EQ(g.front().length, long(size));
        EXPECT_EQ(g.front().error, 0);
        ASSERT_EQ(g.front().bytes.size(), std::min(size, std::size_t(DatagramWatch::kMaxDatagram)));
        for (std::size_t k = 0; k < g.front().bytes.size(); ++k)
            ASSERT_EQ(g.front().bytes[k], uint8_t(k * 7 + size)) << k;
        EXPECT_EQ(g.front().thread, std::this_thread::get_id());
        sock = (sock + 13) % kSockets;
    }
    ASSERT_EQ(got[5].size(), 100u);
    for (int k = 0; k < 100; ++k)
        EXPECT_EQ(got[5][size_t(k)].bytes, std::vector<uint8_t>{uint8_t(k)});
    EXPECT_EQ(SocketWatch::rests(), restsBefore);

    watches.clear();  // the receive thread and the owner's descriptor go with the last watch
    EXPECT_EQ(SocketWatch::threadDescriptors(), 0);
    EXPECT_EQ(threadsOfProcess(), threadsBefore);
    EXPECT_EQ(DatagramWatch::droppedDatagrams(), 0u);
}

// Disabled: nothing is handed over, and what arrives meanwhile is there once enabled again. A
// refusal the kernel queued on a connected socket arrives as an error of its own.
TEST(DatagramWatch, DisabledHearsNothingAndErrorsArriveAsSuch) {
    Pair a;
    std::vector<Got> got;
    auto w = watchInto(a.in, &got);
    w->setEnabled(false);
    a.send('x');
    Pair b;  // a live socket beside it proves the round ran
    std::vector<Got> gotB;
    auto wb = watchInto(b.in, &gotB);
    b.send('y');
    ASSERT_TRUE(pumpUntil([&] { return !gotB.empty(); }));
    EXPECT_TRUE(got.empty());
    w->setEnabled(true);
    ASSERT_TRUE(pumpUntil([&] { return !got.empty(); }));
    EXPECT_EQ(got[0].bytes, std::vector<uint8_t>{'x'});

    // UDP to a port nobody holds on loopback: the refusal comes back on the socket.
    const int udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(udp, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    {
        const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in any = to;
        ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
        socklen_t len = sizeof any;
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&any), &len);
        to.sin_port = any.sin_port;
        ::close(probe);  // the port is free again: nobody listens there
    }
    ASSERT_EQ(::connect(udp, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    std::vector<Got> gotUdp;
    auto wu = watchInto(udp, &gotUdp);
    ASSERT_EQ(::send(udp, "?", 1, 0), 1);
    ASSERT_TRUE(pumpUntil([&] { return !gotUdp.empty(); }));
    EXPECT_EQ(gotUdp[0].length, -1);
    EXPECT_EQ(gotUdp[0].error, ECONNREFUSED);
    wu.reset();
    ::close(udp);
}

// A callback that removes the watch of another socket whose datagram waits in the same batch,
// and its own: the removed one is never called, and the next watch works again.
TEST(DatagramWatch, CallbackMayRemoveOtherWatchesAndItself) {
    Pair a, b;
    std::unique_ptr<DatagramWatch> wa, wb;
    int calls = 0;
    auto removeBoth = [&](const uint8_t*, long, int) {
        ++calls;
        wa.reset();
        wb.reset();
    };
    wa = std::make_unique<DatagramWatch>(a.in, removeBoth);
    wb = std::make_unique<DatagramWatch>(b.in, removeBoth);
    a.send('1');
    b.send('2');
    ASSERT_TRUE(pumpUntil([&] { return !wa && !wb; }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(SocketWatch::threadDescriptors(), 0);

    std::vector<Got> got;
    auto again = watchInto(a.in, &got);
    a.send('3');
    ASSERT_TRUE(pumpUntil([&] { return !got.empty(); }));
    // b's datagram was taken with the batch or is still waiting; a's first one was delivered.
    EXPECT_EQ(got.back().bytes, std::vector<uint8_t>{'3'});
}
