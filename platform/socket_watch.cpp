#include "platform/socket_watch.h"

#include "platform/messages.h"

#include <QSocketNotifier>
#include <QTimer>

#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace talvo {

namespace {
std::atomic<uint64_t> g_rests{0};
}  // namespace

// The epoll set of one thread, with the one notifier its event loop polls. Created with the
// thread's first watch and gone with its last (after a dispatch round, when that is where it
// ended), so a thread that stops watching keeps no descriptor.
class SocketWatchSet {
public:
    SocketWatchSet() : slot_(&current), epfd_(::epoll_create1(EPOLL_CLOEXEC)) {
        if (epfd_ < 0) return;
        notifier_ = std::make_unique<QSocketNotifier>(epfd_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { dispatch(); });
        gather_.setSingleShot(true);
        gather_.setInterval(kGatherMs);
        QObject::connect(&gather_, &QTimer::timeout, [this] { notifier_->setEnabled(true); });
    }
    ~SocketWatchSet() {
        if (*slot_ == this) *slot_ = nullptr;
        gather_.stop();
        notifier_.reset();
        if (epfd_ >= 0) ::close(epfd_);
    }

    uint64_t add(int fd, std::function<void()> fn, bool enabled, bool rests) {
        if (epfd_ < 0 || fd < 0) return 0;
        const uint64_t id = ++lastId_;
        epoll_event ev{};
        ev.events = enabled ? uint32_t(EPOLLIN) : 0u;
        ev.data.u64 = id;
        if (::epoll_ctl(epfd_, EPOLL_CTL_ADD, fd, &ev) != 0) return 0;
        callbacks_.emplace(id, Callback{std::move(fn), rests});
        return id;
    }
    void enable(int fd, uint64_t id, bool on) {
        epoll_event ev{};
        ev.events = on ? uint32_t(EPOLLIN) : 0u;
        ev.data.u64 = id;
        ::epoll_ctl(epfd_, EPOLL_CTL_MOD, fd, &ev);
    }
    // True when the set is empty and not in a dispatch round: the caller deletes it.
    bool remove(int fd, uint64_t id) {
        // The descriptor may already be closed (the kernel then dropped it from the set).
        ::epoll_ctl(epfd_, EPOLL_CTL_DEL, fd, nullptr);
        callbacks_.erase(id);
        return callbacks_.empty() && dispatching_ == 0;
    }

    static thread_local SocketWatchSet* current;

private:
    // After a round the set rests this long before it listens again: datagrams that arrive
    // meanwhile are taken in the next round, so a thread serving hundreds of links wakes a few
    // dozen times a second rather than once per datagram. Far below any reply time-out, and
    // below the audio ring's reserve.
    static constexpr int kGatherMs = 10;

    // A round calls each ready socket once (it takes one datagram); sockets still ready after
    // that (a burst) are called again at once, up to this many rounds, so that a burst drains in
    // one wake-up instead of waiting out the rest.
    static constexpr int kMaxRounds = 32;

    void dispatch() {
        ++dispatching_;
        {
            // What the callbacks post during a round reaches each receiver as one event.
            const PostBatch held;
            epoll_event events[256];
            for (int round = 0; round < kMaxRounds && !callbacks_.empty(); ++round) {
                const int n = ::epoll_wait(epfd_, events, 256, 0);
                if (n <= 0) break;
                // Sockets read here make the set rest before it listens again; a batch that the
                // receive thread handed over was gathered there, and resting again would only
                // cost a second wake-up.
                for (int i = 0; i < n && notifier_->isEnabled(); ++i) {
                    const auto it = callbacks_.find(uint64_t{events[i].data.u64});
                    if (it != callbacks_.end() && it->second.rests) {
                        notifier_->setEnabled(false);
                        gather_.start();
                        g_rests.fetch_add(1, std::memory_order_relaxed);
                    }
                }
                for (int i = 0; i < n; ++i) {
                    // Looked up again for each event: an earlier callback may have removed it.
                    const auto it = callbacks_.find(uint64_t{events[i].data.u64});
                    if (it == callbacks_.end()) continue;
                    // A copy: the watch may go in the call.
                    const std::function<void()> fn = it->second.fn;
                    fn();
                }
            }
        }
        --dispatching_;
        // A callback that runs a nested event loop may have run a nested round meanwhile.
        if (callbacks_.empty() && dispatching_ == 0) {
            delete this;  // the notifier's signal has returned to us; nothing touches it after
        }
    }

    SocketWatchSet** slot_;  // the creating thread's current set
    int epfd_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer gather_;
    struct Callback {
        std::function<void()> fn;
        bool rests;
    };
    std::unordered_map<uint64_t, Callback> callbacks_;
    uint64_t lastId_ = 0;
    int dispatching_ = 0;  // rounds in progress, nested ones included
};

thread_local SocketWatchSet* SocketWatchSet::current = nullptr;

SocketWatch::SocketWatch(int fd, std::function<void()> onReadable, bool rests) : fd_(fd) {
    if (!SocketWatchSet::current) SocketWatchSet::current = new SocketWatchSet();
    set_ = SocketWatchSet::current;
    id_ = set_->add(fd, std::move(onReadable), true, rests);
    enabled_ = id_ != 0;
}

SocketWatch::~SocketWatch() {
    if (id_ != 0 && set_->remove(fd_, id_)) delete set_;
}

void SocketWatch::setEnabled(bool enabled) {
    if (id_ == 0 || enabled == enabled_) return;
    enabled_ = enabled;
    set_->enable(fd_, id_, enabled);
}

int SocketWatch::threadDescriptors() {
    return SocketWatchSet::current ? 1 : 0;
}

uint64_t SocketWatch::rests() {
    return g_rests.load(std::memory_order_relaxed);
}

}  // namespace talvo

// --- datagrams received on the shared thread ---

namespace talvo {

namespace {
std::atomic<uint64_t> g_lastDatagramWatchId{0};
std::atomic<uint64_t> g_droppedDatagrams{0};
}  // namespace

// What the receive thread took for one owning thread, handed over through an eventfd that the
// owner watches with its SocketWatch set. Created with the thread's first DatagramWatch and gone
// with its last (after a delivery round, when that is where it ended).
class DatagramInbox {
public:
    DatagramInbox() : efd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
        // The receive thread gathers each batch: the owner need not rest after taking it.
        if (efd_ >= 0)
            watch_ = std::make_unique<SocketWatch>(efd_, [this] { deliver(); }, false);
    }
    ~DatagramInbox() {
        if (current == this) current = nullptr;
        watch_.reset();
        if (efd_ >= 0) ::close(efd_);
    }
    bool isValid() const { return watch_ && watch_->isValid(); }

    // --- owner thread ---
    void add(uint64_t id, DatagramWatch::OnDatagram fn) { callbacks_[id] = {std::move(fn), true}; }
    void enable(uint64_t id, bool on) {
        if (const auto it = callbacks_.find(id); it != callbacks_.end()) it->second.enabled = on;
    }
    // True when the inbox is empty and not in a delivery round: the caller deletes it.
    bool remove(uint64_t id) {
        callbacks_.erase(id);
        return callbacks_.empty() && delivering_ == 0;
    }

    // --- receive thread (under the hub's lock, so never after the owner removed the id) ---
    void push(uint64_t id, const uint8_t* data, long length, int error) {
        const std::lock_guard<std::mutex> lock(mutex_);
        // An owner that stopped taking its batches must not grow this without bound: beyond
        // the cap datagrams are lost, as the kernel would lose them with full socket buffers.
        if (bytes_.size() > kMaxPendingBytes) {
            g_droppedDatagrams.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        const std::size_t kept =
            length > 0 ? std::min<std::size_t>(std::size_t(length), DatagramWatch::kMaxDatagram)
                       : 0;
        items_.push_back({id, length, error, bytes_.size()});
        bytes_.insert(bytes_.end(), data, data + kept);
    }
    // The end of a round: wakes the owner once for everything waiting.
    void commit() {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (signalled_ || items_.empty()) return;
        signalled_ = true;
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(efd_, &one, sizeof one);
    }

    static thread_local DatagramInbox* current;

private:
    static constexpr std::size_t kMaxPendingBytes = 16u << 20;

    struct Item {
        uint64_t id;
        long length;
        int error;
        std::size_t offset;
    };
    struct Callback {
        DatagramWatch::OnDatagram fn;
        bool enabled;
    };

    void deliver() {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t r = ::read(efd_, &count, sizeof count);
        // The spare buffers of the last round, so that steady traffic allocates nothing. A
        // callback that runs a nested event loop (a modal box) may bring a nested round here:
        // it finds no spares and takes its batch into fresh ones.
        std::vector<Item> items = std::move(spareItems_);
        std::vector<uint8_t> bytes = std::move(spareBytes_);
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            items_.swap(items);
            bytes_.swap(bytes);
            signalled_ = false;
        }
        ++delivering_;
        {
            // What the callbacks post for a whole batch reaches each receiver as one event.
            const PostBatch held;
            for (const Item& item : items) {
                // Looked up again for each datagram: an earlier callback may have removed it.
                const auto it = callbacks_.find(item.id);
                if (it == callbacks_.end() || !it->second.enabled) continue;
                const DatagramWatch::OnDatagram fn = it->second.fn;  // the watch may go in the call
                fn(bytes.data() + item.offset, item.length, item.error);
            }
        }
        --delivering_;
        items.clear();
        bytes.clear();
        spareItems_ = std::move(items);
        spareBytes_ = std::move(bytes);
        if (callbacks_.empty() && delivering_ == 0) delete this;  // our watch's call returns to us
    }

    int efd_;
    std::unique_ptr<SocketWatch> watch_;
    std::mutex mutex_;  // items_, bytes_, signalled_: shared with the receive thread
    std::vector<Item> items_;
    std::vector<uint8_t> bytes_;
    bool signalled_ = false;
    // Owner thread only.
    std::vector<Item> spareItems_;
    std::vector<uint8_t> spareBytes_;
    std::unordered_map<uint64_t, Callback> callbacks_;
    int delivering_ = 0;  // delivery rounds in progress (nested ones included)
};

thread_local DatagramInbox* DatagramInbox::current = nullptr;

namespace {

// The one receive thread of the process, with the epoll set of every DatagramWatch.
class ReceiveHub {
public:
    static bool add(uint64_t id, int fd, DatagramInbox* inbox) {
        const std::lock_guard<std::mutex> lock(s_lifeMutex);
        if (!s_hub) {
            auto hub = std::make_unique<ReceiveHub>();
            if (!hub->start()) return false;
            s_hub = hub.release();
        }
        return s_hub->addEntry(id, fd, inbox);
    }
    static void enable(uint64_t id, bool on) {
        const std::lock_guard<std::mutex> lock(s_lifeMutex);
        if (s_hub) s_hub->enableEntry(id, on);
    }
    // Once this returns, the receive thread no longer touches fd nor pushes for id.
    static void remove(uint64_t id) {
        const std::lock_guard<std::mutex> lock(s_lifeMutex);
        if (!s_hub || !s_hub->removeEntry(id)) return;
        delete s_hub;  // the last watch: the thread ends
        s_hub = nullptr;
    }

    ReceiveHub() : epfd_(::epoll_create1(EPOLL_CLOEXEC)), wake_(::eventfd(0, EFD_CLOEXEC)) {}
    ~ReceiveHub() {
        if (thread_.joinable()) {
            stop_.store(true);
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
            thread_.join();
        }
        if (epfd_ >= 0) ::close(epfd_);
        if (wake_ >= 0) ::close(wake_);
    }

private:
    // After a round the thread rests this long, so that datagrams gather into one batch: a
    // few dozen wake-ups a second for any number of links. Far below any reply time-out.
    static constexpr int kGatherMs = 10;
    // Passes over the ready sockets in one round; what a longer burst leaves waits for the next
    // round (level-triggered).
    static constexpr int kMaxPasses = 32;
    static constexpr uint64_t kWakeId = 0;

    struct Entry {
        int fd;
        DatagramInbox* inbox;
    };

    bool start() {
        if (epfd_ < 0 || wake_ < 0) return false;
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = kWakeId;
        if (::epoll_ctl(epfd_, EPOLL_CTL_ADD, wake_, &ev) != 0) return false;
        thread_ = std::thread([this] { run(); });
        pthread_setname_np(thread_.native_handle(), "udp-receive");
        return true;
    }
    bool addEntry(uint64_t id, int fd, DatagramInbox* inbox) {
        const std::lock_guard<std::mutex> lock(mutex_);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = id;
        if (fd < 0 || ::epoll_ctl(epfd_, EPOLL_CTL_ADD, fd, &ev) != 0) return false;
        entries_.emplace(id, Entry{fd, inbox});
        return true;
    }
    void enableEntry(uint64_t id, bool on) {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto it = entries_.find(id);
        if (it == entries_.end()) return;
        epoll_event ev{};
        ev.events = on ? uint32_t(EPOLLIN) : 0u;
        ev.data.u64 = id;
        ::epoll_ctl(epfd_, EPOLL_CTL_MOD, it->second.fd, &ev);
    }
    // True when no entry is left.
    bool removeEntry(uint64_t id) {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto it = entries_.find(id);
        if (it != entries_.end()) {
            ::epoll_ctl(epfd_, EPOLL_CTL_DEL, it->second.fd, nullptr);
            entries_.erase(it);
        }
        return entries_.empty();
    }

    void run() {
        std::vector<uint8_t> scratch(DatagramWatch::kMaxDatagram);
        std::vector<DatagramInbox*> touched;
        epoll_event events[256];
        while (!stop_.load()) {
            int n = ::epoll_wait(epfd_, events, 256, -1);
            if (n < 0 && errno != EINTR) break;
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                // One datagram per ready socket and pass; sockets still ready after a pass (a
                // burst) are asked again at once. A socket that holds one datagram, the usual
                // case, costs one recv: none is spent only to hear EAGAIN.
                for (int pass = 0; pass < kMaxPasses && n > 0; ++pass) {
                    for (int i = 0; i < n; ++i) {
                        // epoll_event is packed: copy the id out rather than bind to it.
                        const uint64_t id = events[i].data.u64;
                        const auto it = entries_.find(id);
                        if (it == entries_.end()) continue;  // the wake-up, or removed meanwhile
                        if (takeOne(it->second, it->first, scratch) &&
                            std::find(touched.begin(), touched.end(), it->second.inbox) ==
                                touched.end())
                            touched.push_back(it->second.inbox);
                    }
                    n = ::epoll_wait(epfd_, events, 256, 0);
                }
                for (DatagramInbox* inbox : touched) inbox->commit();
                touched.clear();
            }
            pollfd p{wake_, POLLIN, 0};
            ::poll(&p, 1, kGatherMs);  // the rest, cut short only by the end of the thread
        }
    }

    // Takes the socket's next datagram or error; false when there was none.
    static bool takeOne(const Entry& e, uint64_t id, std::vector<uint8_t>& scratch) {
        // MSG_TRUNC: the datagram's whole length, even when it was longer than the buffer.
        const ssize_t got = ::recv(e.fd, scratch.data(), scratch.size(), MSG_DONTWAIT | MSG_TRUNC);
        if (got >= 0) {
            e.inbox->push(id, scratch.data(), long(got), 0);
            return true;
        }
        const int err = errno;
        if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR) return false;
        e.inbox->push(id, scratch.data(), -1, err);  // e.g. a refusal queued by the kernel
        return true;
    }

    static std::mutex s_lifeMutex;
    static ReceiveHub* s_hub;

    int epfd_;
    int wake_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;  // entries_, and every use of their descriptors by the thread
    std::unordered_map<uint64_t, Entry> entries_;
};

std::mutex ReceiveHub::s_lifeMutex;
ReceiveHub* ReceiveHub::s_hub = nullptr;

}  // namespace

DatagramWatch::DatagramWatch(int fd, OnDatagram onDatagram) : fd_(fd) {
    DatagramInbox* inbox = DatagramInbox::current;
    if (!inbox) {
        auto made = std::make_unique<DatagramInbox>();
        if (!made->isValid()) return;
        inbox = DatagramInbox::current = made.release();
    }
    const uint64_t id = ++g_lastDatagramWatchId;
    // The callback is known before the receive thread can push for the id.
    inbox->add(id, std::move(onDatagram));
    if (!ReceiveHub::add(id, fd, inbox)) {
        if (inbox->remove(id)) delete inbox;
        return;
    }
    inbox_ = inbox;
    id_ = id;
    enabled_ = true;
}

DatagramWatch::~DatagramWatch() {
    if (id_ == 0) return;
    ReceiveHub::remove(id_);
    if (inbox_->remove(id_)) delete inbox_;
}

void DatagramWatch::setEnabled(bool enabled) {
    if (id_ == 0 || enabled == enabled_) return;
    enabled_ = enabled;
    inbox_->enable(id_, enabled);
    ReceiveHub::enable(id_, enabled);
}

uint64_t DatagramWatch::droppedDatagrams() {
    return g_droppedDatagrams.load(std::memory_order_relaxed);
}

}  // namespace talvo
