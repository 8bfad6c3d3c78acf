#pragma once

// A loopback datagram peer for tests: bound to 127.0.0.1 on a free port, sends to a port and
// receives with a time-out. It stands in for a unit whose address and port a socket under test
// is connected to.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace talvo::test {

class UdpPeer {
public:
    UdpPeer() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~UdpPeer() {
        if (fd_ >= 0) ::close(fd_);
    }
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    uint16_t port() const { return port_; }

    bool sendTo(uint16_t port, const void* data, size_t size) const {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        return ::sendto(fd_, data, size, 0, reinterpret_cast<sockaddr*>(&a), sizeof a) ==
               static_cast<ssize_t>(size);
    }
    bool sendTo(uint16_t port, const std::vector<uint8_t>& data) const {
        return sendTo(port, data.data(), data.size());
    }

    // The next datagram, or nothing (empty with *got false) after timeoutMs.
    std::vector<uint8_t> receive(int timeoutMs, bool* got = nullptr, uint16_t* fromPort = nullptr) {
        if (got) *got = false;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return {};
        std::vector<uint8_t> buf(65536);
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n =
            ::recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) return {};
        buf.resize(static_cast<size_t>(n));
        if (got) *got = true;
        if (fromPort) *fromPort = ntohs(from.sin_port);
        return buf;
    }

    // Drops every datagram waiting; returns how many there were.
    int drain() {
        int count = 0;
        uint8_t b[2048];
        while (::recv(fd_, b, sizeof b, MSG_DONTWAIT) >= 0) ++count;
        return count;
    }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

}  // namespace talvo::test
