#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace talvo {

// A datagram socket bound to a local port and connected to one peer, so the kernel hands
// over only datagrams from that peer's address and port. Non-blocking receive; waits go
// through WaitReadable, never a spin.
class UdpSocket {
public:
    // The step that failed in Open, so that callers can word their own reports.
    enum class Step { None, Resolve, Create, Bind, Connect };

    UdpSocket() = default;
    ~UdpSocket() { Close(); }
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Resolves host (IPv4), binds localPort (0: any free port) and connects to host:remotePort.
    // On failure returns false and leaves the failing step and its errno (a getaddrinfo code
    // for Resolve) in FailedStep() and Error().
    bool Open(const std::string& host, uint16_t remotePort, uint16_t localPort);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    // Bytes sent, or -1 with errno set.
    long Send(const void* data, size_t size);
    // Bytes received (0 for an empty datagram), -1 when nothing is waiting, -2 on an error
    // (errno set). A refused earlier datagram (nothing listening) counts as nothing waiting.
    long Receive(void* buffer, size_t capacity);
    // Waits until a datagram is waiting or ms have passed; true when one is waiting.
    bool WaitReadable(int ms) const;

    int fd() const { return fd_; }
    // Datagrams sent and received since construction, across reopenings.
    uint64_t DatagramsSent() const { return sent_; }
    uint64_t DatagramsReceived() const { return received_; }
    uint16_t LocalPort() const { return localPort_; }
    // The peer's address as four numbers.
    const uint8_t* PeerAddress() const { return peer_; }
    Step FailedStep() const { return step_; }
    int Error() const { return error_; }

private:
    bool Fail(Step step, int error);

    int fd_ = -1;
    uint16_t localPort_ = 0;
    uint8_t peer_[4] = {};
    Step step_ = Step::None;
    int error_ = 0;
    uint64_t sent_ = 0;
    uint64_t received_ = 0;
};

}  // namespace talvo
