#pragma once

// Readiness of many sockets on one thread through one descriptor.
//
// A thread that serves hundreds of sockets (the unit links: a command socket each on the GUI
// thread, an audio socket each on the audio thread) would otherwise hand every descriptor to its
// event loop, which polls all of them on every wake-up. Instead the watches of a thread share one
// epoll set, and only the set's descriptor is known to the thread's event loop: a wake-up costs
// the sockets that are ready, not the ones that are watched.
//
// A watch lives on the thread that created it and must be destroyed there. The callback runs on
// that thread, level-triggered: as long as the socket holds data it is called again, so it must
// take (or drop) what is waiting. Callbacks may destroy any watch, their own included.

#include <cstdint>
#include <functional>

namespace talvo {

class SocketWatchSet;

class SocketWatch {
public:
    // Watches fd for reading (enabled) on the calling thread, which must run a Qt event loop.
    SocketWatch(int fd, std::function<void()> onReadable);
    ~SocketWatch();
    SocketWatch(const SocketWatch&) = delete;
    SocketWatch& operator=(const SocketWatch&) = delete;

    // A disabled watch calls nothing, even with data waiting.
    void setEnabled(bool enabled);
    bool isEnabled() const { return enabled_; }
    // False when the descriptor could not be added (the callback is then never called).
    bool isValid() const { return id_ != 0; }

    // Descriptors the calling thread's event loop watches for all its SocketWatches (0 or 1).
    static int threadDescriptors();

private:
    SocketWatchSet* set_ = nullptr;  // of the creating thread
    int fd_;
    uint64_t id_ = 0;
    bool enabled_ = false;
};

}  // namespace talvo
