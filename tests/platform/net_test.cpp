/*
 * Checks that failures from errno, the resolver and Qt sockets all come out as one set of WSA
 * codes, and that such codes become readable text. Two tests compare fixed inputs with expected
 * results, and the last one provokes a real refusal on the loopback interface and passes the errno
 * it leaves through the same mapping.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/net.h"
#include "platform/net_qt.h"

using namespace talvo;

TEST(SocketErrors, ErrnoAndResolverMapping) {
    // The mapping is not reversible: EPIPE and ECONNRESET both become WSAECONNRESET.
    const std::pair<int, int> fromErrno[] = {
        {0, 0},
        {EWOULDBLOCK, WSAEWOULDBLOCK},
        {EAGAIN, WSAEWOULDBLOCK},
        {ECONNREFUSED, WSAECONNREFUSED},
        {ETIMEDOUT, WSAETIMEDOUT},
        {EHOSTUNREACH, WSAEHOSTUNREACH},
        {ENETUNREACH, WSAENETUNREACH},
        {ECONNRESET, WSAECONNRESET},
        {EPIPE, WSAECONNRESET},
        {EADDRINUSE, WSAEADDRINUSE},
        {EACCES, WSAEACCES},
        {EINVAL, WSAEINVAL},
        {EMSGSIZE, WSAEMSGSIZE},
        {ENOENT, ENOENT},  // no counterpart: kept, below every socket error
    };
    for (const auto& [err, wsa] : fromErrno) EXPECT_EQ(wsaErrorFromErrno(err), wsa) << err;

    // The middle value is the errno handed in beside the resolver code. It decides the result for
    // EAI_SYSTEM, where ETIMEDOUT comes out as WSAETIMEDOUT.
    const std::tuple<int, int, int> fromGai[] = {
        {0, 0, 0},
        {EAI_NONAME, 0, WSAHOST_NOT_FOUND},
        {EAI_AGAIN, 0, WSATRY_AGAIN},
        {EAI_FAIL, 0, WSANO_RECOVERY},
        {EAI_SYSTEM, ETIMEDOUT, WSAETIMEDOUT},
    };
    for (const auto& [gai, err, wsa] : fromGai) EXPECT_EQ(wsaErrorFromGai(gai, err), wsa) << gai;

    EXPECT_EQ(wsaErrorFromQt(QAbstractSocket::ConnectionRefusedError), WSAECONNREFUSED);
    EXPECT_EQ(wsaErrorFromQt(QAbstractSocket::HostNotFoundError), WSAHOST_NOT_FOUND);
}

TEST(SocketErrors, Texts) {
    EXPECT_EQ(wsaErrorText(WSAECONNREFUSED), "WSAECONNREFUSED: Connection refused");
    EXPECT_EQ(wsaErrorText(WSAEWOULDBLOCK),
              "WSAEWOULDBLOCK: Resource temporarily unavailable (Would block)");
    EXPECT_EQ(wsaErrorText(WSAHOST_NOT_FOUND), "WSAHOST_NOT_FOUND: Host not found");
    // ENOENT is no socket error, so its text is the system's own.
    EXPECT_EQ(wsaErrorText(ENOENT), QString::fromLocal8Bit(strerror(ENOENT)));
    EXPECT_EQ(wsaErrorText(12345), "Unknown socket error 12345");
}

TEST(SocketErrors, RefusedLoopbackConnectionMapsToConnectionRefused) {
    // A bound port that does not listen refuses connections.
    const int bound = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(bound, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The port was left at 0, so bind picked a free one; getsockname writes it into addr for the
    // connect below.
    socklen_t len = sizeof addr;
    ASSERT_EQ(::getsockname(bound, reinterpret_cast<sockaddr*>(&addr), &len), 0);

    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_NE(::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // errno has to be read before the close calls, which may overwrite it.
    EXPECT_EQ(wsaErrorFromErrno(errno), WSAECONNREFUSED);
    ::close(client);
    ::close(bound);
}
