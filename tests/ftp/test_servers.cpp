/*
 * Starts FTP servers and scripted peers on the loopback interface so that client tests need no
 * outside network. A server process is started through Spawn, proves that it is ready by printing
 * its port or by accepting a connection, and is ended by Stop from the destructor. The two socket
 * peers run one thread each, which serves a single connection and looks at a stop flag between
 * short polls. The process servers report trouble through running() and error(), so a test checks
 * these before it uses port().
 */
#include "ftp/test_servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace ftptest {

namespace fs = std::filesystem;

// The parent folder must exist, since the stream does not create it. The write is bounded by
// size(), so zero bytes in the data survive.
void WriteFile(const fs::path& p, const std::string& data) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// A missing file reads as an empty string, the same as an empty file, so a test that cares must
// check for existence itself.
std::string ReadFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string Pattern(size_t size, unsigned seed) {
    std::string s(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        // The arithmetic wraps at 32 bits. The top byte is taken because the low byte of such a
        // sequence repeats after at most 256 steps. With seed 0 the first x is 1, the next
        // 1015568748, and its top byte 60.
        x = x * 1664525u + 1013904223u;
        s[i] = static_cast<char>(x >> 24);
    }
    return s;
}

// Binds to port 0, which lets the system pick, and reads the choice back with getsockname. The
// socket is closed before the return so that a server can bind the port; from then on nothing
// reserves it. A result of 0 means failure.
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

ServerProcess::~ServerProcess() {
    Stop();
}

// Runs argv[0] as a path, without a search of PATH, with its stdin and stdout on pipes. With
// readPortLine it succeeds only once the child has printed its port; without it, success means
// just that the process was started.
bool ServerProcess::Spawn(const std::vector<std::string>& argv, bool readPortLine) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The pipes are close-on-exec, so of them the child keeps just these duplicates at 0 and 1. It
    // holds no write end of its own stdin, and closing m_stdin here therefore gives it end of
    // file.
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::vector<char*> args;
    // The array borrows the strings of argv and must end with a null pointer.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int rc = ::posix_spawn(&m_pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    m_stdin = in[1];
    if (rc != 0) {
        m_pid = -1;
        ::close(out[0]);
        m_error = "cannot start " + argv[0];
        return false;
    }
    if (readPortLine) {
        std::string line;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
            pollfd p{out[0], POLLIN, 0};
            // Waits in steps of 100 ms so that the 15 second limit is checked even when the child
            // prints nothing.
            if (::poll(&p, 1, 100) <= 0) continue;
            char buf[256];
            const ssize_t n = ::read(out[0], buf, sizeof buf);
            if (n <= 0) break;
            line.append(buf, static_cast<size_t>(n));
        }
        // "PORT 40123" gives 40123. Any other line leaves m_port at 0, which counts as failure
        // below.
        if (line.rfind("PORT ", 0) == 0) m_port = std::atoi(line.c_str() + 5);
    }
    ::close(out[0]);
    if (readPortLine && m_port <= 0) {
        m_error = "server did not report its port";
        Stop();
        return false;
    }
    return true;
}

// Tries to connect about every 20 ms for up to 5 seconds. A child that has ended meanwhile, for
// instance because its port was taken, is reaped here and ends the wait early; m_pid becomes -1 so
// that Stop does not wait for it again.
bool ServerProcess::WaitListening(int port) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return false;
        }
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        if (ok) return true;
        ::usleep(20000);
    }
    return false;
}

// Closing stdin comes first and is enough for a child that ends at end of file. The loop then
// looks every 10 ms: SIGTERM goes out after about 100 ms, SIGKILL after about 500 ms, and the last
// waitpid reaps the process. A second call finds both members at -1 and does nothing.
void ServerProcess::Stop() {
    if (m_stdin >= 0) ::close(m_stdin);
    m_stdin = -1;
    if (m_pid <= 0) return;
    for (int i = 0; i < 50; ++i) {
        if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            return;
        }
        if (i == 10) ::kill(m_pid, SIGTERM);
        ::usleep(10000);
    }
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

PyFtpServer::PyFtpServer(const fs::path& root, const PyOptions& o) {
    std::vector<std::string> argv{"/usr/bin/python3",
                                  std::string(TALVO_SOURCE_DIR) + "/tests/ftp/ftpserver.py",
                                  "--root", root.string()};
    for (const auto& u : o.users) argv.insert(argv.end(), {"--user", u});
    if (o.anonymous) argv.push_back("--anonymous");
    if (o.throttle) argv.insert(argv.end(), {"--throttle", std::to_string(o.throttle)});
    if (!o.masquerade.empty()) argv.insert(argv.end(), {"--masquerade", o.masquerade});
    if (!o.fault.empty()) argv.insert(argv.end(), {"--fault", o.fault});
    // Without a port the script chooses one and prints it, which is why Spawn is told to read the
    // port line.
    if (o.port) argv.insert(argv.end(), {"--port", std::to_string(o.port)});
    Spawn(argv, true);
}

VsftpdServer::VsftpdServer(const fs::path& root, int maxRate) {
    const char* exe = "/usr/sbin/vsftpd";
    if (::access(exe, X_OK) != 0) {
        m_error = "vsftpd is not installed";
        return;
    }
    // A free port can be taken between the probe and vsftpd's bind; try a few.
    for (int attempt = 0; attempt < 3 && m_pid <= 0; ++attempt) {
        const int port = FreePort();
        const fs::path conf = m_confDir / "vsftpd.conf";
        std::ofstream f(conf);
        // background=NO keeps the server in the process that m_pid names, so that WaitListening
        // and Stop act on the server itself.
        f << "listen=YES\nlisten_ipv6=NO\nbackground=NO\nlisten_address=127.0.0.1\n"
          << "listen_port=" << port << "\n"
          << "anonymous_enable=YES\nlocal_enable=NO\nno_anon_password=YES\n"
          << "anon_root=" << root.string() << "\n"
          << "write_enable=YES\nanon_upload_enable=YES\nanon_other_write_enable=YES\n"
          << "anon_mkdir_write_enable=YES\nanon_umask=022\nallow_writeable_chroot=YES\n"
          << "run_as_launching_user=YES\nsecure_chroot_dir=" << m_confDir.path() << "\n"
          << "seccomp_sandbox=NO\npasv_enable=YES\nport_enable=YES\n"
          << "connect_from_port_20=NO\nxferlog_enable=NO\ndirmessage_enable=NO\n"
          << "hide_ids=YES\nidle_session_timeout=30\ndata_connection_timeout=30\n";
        if (maxRate > 0) f << "anon_max_rate=" << maxRate << "\n";
        // Closed before the start, or vsftpd could read a cut configuration.
        f.close();
        if (!Spawn({exe, conf.string()}, false)) continue;
        if (WaitListening(port)) {
            m_port = port;
        } else {
            // Leaves m_pid at -1, which lets the loop try another port.
            Stop();
        }
    }
    if (m_port == 0) m_error = "vsftpd did not start on loopback";
}

namespace {
// A listening TCP socket on a free loopback port.
int ListenOnLoopback(int* port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 4);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return fd;
}
}  // namespace

ScriptedPeer::ScriptedPeer(std::string greeting, std::vector<std::string> replies)
    : m_greeting(std::move(greeting)), m_replies(std::move(replies)) {
    // The socket must be listening before the constructor returns, since a test may connect at
    // once; the backlog holds that connection until Run accepts it.
    m_listen = ListenOnLoopback(&m_port);
    m_thread = std::thread([this] { Run(); });
}

ScriptedPeer::~ScriptedPeer() {
    // The thread sees the flag after one 20 ms poll at the latest when idle. The listening socket
    // is closed after the join because the thread may poll it until then.
    m_stop = true;
    m_thread.join();
    ::close(m_listen);
}

std::vector<std::string> ScriptedPeer::received() {
    std::lock_guard g(m_lock);
    return m_received;
}

EndlessReplyPeer::EndlessReplyPeer(int intervalMs) {
    m_listen = ListenOnLoopback(&m_port);
    m_thread = std::thread([this, intervalMs] {
        int fd = -1;
        while (!m_stop && fd < 0) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) fd = ::accept(m_listen, nullptr, nullptr);
        }
        static const std::string line = "220-still greeting you\r\n";
        while (!m_stop && fd >= 0) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            // MSG_DONTWAIT keeps a full send buffer from blocking the thread past the stop flag;
            // that case shows as EAGAIN and is tried again. MSG_NOSIGNAL turns a closed connection
            // into an error instead of a SIGPIPE for the whole test process.
            if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
                errno != EAGAIN && errno != EWOULDBLOCK)
                break;
            if (intervalMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
        }
        if (fd >= 0) ::close(fd);
    });
}

EndlessReplyPeer::~EndlessReplyPeer() {
    m_stop = true;
    m_thread.join();
    ::close(m_listen);
}

void ScriptedPeer::Run() {
    int fd = -1;
    while (!m_stop && fd < 0) {
        pollfd p{m_listen, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0) fd = ::accept(m_listen, nullptr, nullptr);
    }
    if (fd < 0) return;
    ::send(fd, m_greeting.data(), m_greeting.size(), MSG_NOSIGNAL);
    std::string buf;
    size_t next = 0;
    while (!m_stop && next < m_replies.size()) {
        // Buffered lines are answered before the next poll, because no new data may follow them.
        // "USER a\r\nPASS b\r\n" in one read gives two records and two replies.
        const size_t eol = buf.find("\r\n");
        if (eol != std::string::npos) {
            {
                std::lock_guard g(m_lock);
                m_received.push_back(buf.substr(0, eol));
            }
            buf.erase(0, eol + 2);
            const std::string& r = m_replies[next++];
            ::send(fd, r.data(), r.size(), MSG_NOSIGNAL);
            continue;
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        char tmp[1024];
        const ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
        if (n <= 0) break;
        buf.append(tmp, static_cast<size_t>(n));
    }
    // Keep the connection open a moment so that the last reply is read before the close.
    for (int i = 0; i < 5 && !m_stop; ++i) ::usleep(2000);
    ::close(fd);
}

}  // namespace ftptest
