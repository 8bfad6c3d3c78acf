// What an FTP server says on the control connection: reply lines, multi-line replies, PASV
// addresses. The input is served from a loopback socket and read by the real client.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ftp/ftp_client.h"
#include "fuzz/fuzz_input.h"

namespace {

int ListeningSocket(uint16_t* port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, 4) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length))
        std::abort();
    *port = ntohs(addr.sin_port);
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static uint16_t port = 0;
    static const int listener = ListeningSocket(&port);
    CFTPclient client;
    if (!client.OpenControlChannel(QStringLiteral("127.0.0.1"), port)) std::abort();
    const int server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (server < 0) std::abort();
    // What does not fit the socket's buffer is left out: the client reads only after this.
    ::fcntl(server, F_SETFL, O_NONBLOCK);
    size_t sent = 0;
    while (sent < size) {
        const ssize_t n = ::send(server, data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += size_t(n);
    }
    ::shutdown(server, SHUT_WR);
    for (int replies = 0; replies < 1000 && client.ReadReply(); ++replies) {
        QString host;
        int dataPort = 0;
        const int open = client.m_strReply.indexOf(QLatin1Char('('));
        const int close = client.m_strReply.indexOf(QLatin1Char(')'), open + 1);
        if (open >= 0 && close > open &&
            ParsePasvReply(client.m_strReply.mid(open + 1, close - open - 1), host, dataPort))
            TALVO_FUZZ_CHECK(dataPort >= 0 && dataPort <= 65535);
    }
    client.CloseControlChannel();
    ::close(server);
    return 0;
}
