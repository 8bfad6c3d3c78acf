#include "platform/socket_watch.h"

#include <QSocketNotifier>
#include <QTimer>

#include <sys/epoll.h>
#include <unistd.h>

#include <memory>
#include <unordered_map>

namespace talvo {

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

    uint64_t add(int fd, std::function<void()> fn, bool enabled) {
        if (epfd_ < 0 || fd < 0) return 0;
        const uint64_t id = ++lastId_;
        epoll_event ev{};
        ev.events = enabled ? uint32_t(EPOLLIN) : 0u;
        ev.data.u64 = id;
        if (::epoll_ctl(epfd_, EPOLL_CTL_ADD, fd, &ev) != 0) return 0;
        callbacks_.emplace(id, std::move(fn));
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
        return callbacks_.empty() && !dispatching_;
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
        notifier_->setEnabled(false);
        gather_.start();
        dispatching_ = true;
        epoll_event events[256];
        for (int round = 0; round < kMaxRounds && !callbacks_.empty(); ++round) {
            const int n = ::epoll_wait(epfd_, events, 256, 0);
            if (n <= 0) break;
            for (int i = 0; i < n; ++i) {
                // Looked up again for each event: an earlier callback may have removed it.
                const auto it = callbacks_.find(events[i].data.u64);
                if (it == callbacks_.end()) continue;
                const std::function<void()> fn = it->second;  // the watch may go in the call
                fn();
            }
        }
        dispatching_ = false;
        if (callbacks_.empty()) {
            delete this;  // the notifier's signal has returned to us; nothing touches it after
        }
    }

    SocketWatchSet** slot_;  // the creating thread's current set
    int epfd_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer gather_;
    std::unordered_map<uint64_t, std::function<void()>> callbacks_;
    uint64_t lastId_ = 0;
    bool dispatching_ = false;
};

thread_local SocketWatchSet* SocketWatchSet::current = nullptr;

SocketWatch::SocketWatch(int fd, std::function<void()> onReadable) : fd_(fd) {
    if (!SocketWatchSet::current) SocketWatchSet::current = new SocketWatchSet();
    set_ = SocketWatchSet::current;
    id_ = set_->add(fd, std::move(onReadable), true);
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

}  // namespace talvo
