#include "platform/udp_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace talvo {

bool UdpSocket::Fail(Step step, int error) {
    Close();
    step_ = step;
    error_ = error;
    return false;
}

bool UdpSocket::Open(const std::string& host, uint16_t remotePort, uint16_t localPort) {
    Close();
    step_ = Step::None;
    error_ = 0;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0 || !found) return Fail(Step::Resolve, rc != 0 ? rc : EAI_NONAME);
    sockaddr_in remote{};
    std::memcpy(&remote, found->ai_addr, sizeof remote);
    ::freeaddrinfo(found);
    remote.sin_port = htons(remotePort);
    std::memcpy(peer_, &remote.sin_addr, 4);

    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) return Fail(Step::Create, errno);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(localPort);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
        return Fail(Step::Bind, errno);
    socklen_t length = sizeof local;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length);
    localPort_ = ntohs(local.sin_port);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0)
        return Fail(Step::Connect, errno);
    return true;
}

void UdpSocket::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

long UdpSocket::Send(const void* data, size_t size) {
    if (fd_ < 0) {
        errno = ENOTCONN;
        return -1;
    }
    ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL);
    // ECONNREFUSED here is the port-unreachable answer to an earlier datagram, reported on this
    // send, which did not go out: send once more. A refusal again is a lost datagram, as in
    // Receive, so a closed port ends as a time-out in every link, never as a socket error.
    if (n < 0 && errno == ECONNREFUSED) n = ::send(fd_, data, size, MSG_NOSIGNAL);
    if (n >= 0) ++sent_;
    if (n < 0 && errno == ECONNREFUSED) return static_cast<long>(size);
    return n;
}

long UdpSocket::Receive(void* buffer, size_t capacity) {
    if (fd_ < 0) return -1;
    ssize_t n = ::recv(fd_, buffer, capacity, MSG_DONTWAIT);
    if (n >= 0) {
        ++received_;
        return n;
    }
    // ECONNREFUSED reports that an earlier datagram found nobody listening: to a request/
    // reply client that is the same as a lost datagram, which its time-out handles.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNREFUSED)
        return -1;
    return -2;
}

bool UdpSocket::WaitReadable(int ms) const {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, fd_ >= 0 ? 1 : 0, ms) > 0;
}

}  // namespace talvo
