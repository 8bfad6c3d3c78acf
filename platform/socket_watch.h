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
class DatagramInbox;

class SocketWatch {
public:
    // Watches fd for reading (enabled) on the calling thread, which must run a Qt event loop.
    // rests: after a round that called it the thread's set rests a few milliseconds before it
    // listens again, so that datagrams gather; false for a descriptor whose data was gathered
    // elsewhere already.
    SocketWatch(int fd, std::function<void()> onReadable, bool rests = true);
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
    // Rests taken so far by the sets of all threads (for checks).
    static uint64_t rests();

private:
    SocketWatchSet* set_ = nullptr;  // of the creating thread
    int fd_;
    uint64_t id_ = 0;
    bool enabled_ = false;
};

// Datagrams of many sockets received on one shared system thread and handed to the thread that
// watches them, in batches.
//
// A thread that serves hundreds of links which each get a datagram a second spends most of its
// time waking up and calling recv. Instead one receive thread (made with the first watch of the
// process, ended with its last) takes every waiting datagram of every socket in one round, then
// rests a few milliseconds while the next ones gather. What a round took for one owning thread
// travels there as one batch: the owner's event loop sees a single descriptor (an eventfd on its
// SocketWatch set, counted by SocketWatch::threadDescriptors) that is signalled once per batch;
// taking a batch wakes the owner once, with no rest of its own after it.
//
// A watch lives on the thread that created it and must be destroyed there; the callback runs on
// that thread, once per datagram in arrival order: the bytes (cut to kMaxDatagram; `length` is
// what the datagram held, or -1 with the socket error in `error`, e.g. ECONNREFUSED). Once a
// watch is destroyed or disabled, nothing more of its socket is delivered, also from a batch
// already taken, and the receive thread no longer touches the descriptor: it may be closed.
// Callbacks may destroy any watch, their own included. What they post during one batch is held
// and reaches each receiver as one event (PostBatch), in the order posted.
class DatagramWatch {
public:
    static constexpr int kMaxDatagram = 65536;
    using OnDatagram = std::function<void(const uint8_t* data, long length, int error)>;

    // Watches fd (a non-blocking datagram socket) on the calling thread, which must run a Qt
    // event loop.
    DatagramWatch(int fd, OnDatagram onDatagram);
    ~DatagramWatch();
    DatagramWatch(const DatagramWatch&) = delete;
    DatagramWatch& operator=(const DatagramWatch&) = delete;

    // A disabled watch delivers nothing: datagrams that arrive meanwhile stay with the socket,
    // those the receive thread had already taken are dropped.
    void setEnabled(bool enabled);
    bool isEnabled() const { return enabled_; }
    bool isValid() const { return id_ != 0; }

    // Datagrams dropped because an owning thread had not taken its batches (whole process).
    static uint64_t droppedDatagrams();

private:
    DatagramInbox* inbox_ = nullptr;  // of the creating thread
    int fd_;
    uint64_t id_ = 0;
    bool enabled_ = false;
};

}  // namespace talvo
