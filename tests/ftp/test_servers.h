#pragma once

// Loopback FTP peers for the tests: pyftpdlib (tests/ftp/ftpserver.py), vsftpd in the
// foreground, and a scripted control peer. Every peer takes a free port and a temporary folder,
// so the tests run in parallel with anything else.

#include <sys/types.h>

#include <atomic>
#include <filesystem>

#include "support/temp_dir.h"
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ftptest {


void WriteFile(const std::filesystem::path& p, const std::string& data);
std::string ReadFile(const std::filesystem::path& p);
// Bytes of a known pattern, so that a shifted or lost block shows.
std::string Pattern(size_t size, unsigned seed = 1);

// A server process on loopback; stopped by the destructor.
class ServerProcess {
public:
    ~ServerProcess();
    int port() const { return m_port; }
    bool running() const { return m_pid > 0; }
    const std::string& error() const { return m_error; }

protected:
    bool Spawn(const std::vector<std::string>& argv, bool readPortLine);
    bool WaitListening(int port);
    void Stop();
    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_port = 0;
    std::string m_error;
};

struct PyOptions {
    std::vector<std::string> users{"unit:secret"};
    bool anonymous = false;
    int throttle = 0;  // bytes per second, 0: none
    std::string masquerade;
    std::string fault;
    int port = 0;  // 0: a free one
};

class PyFtpServer : public ServerProcess {
public:
    PyFtpServer(const std::filesystem::path& root, const PyOptions& options = {});
};

// vsftpd with an anonymous, writable root. running() is false when vsftpd cannot start here.
// Running as the launching user it does not change root: use paths relative to the login folder.
class VsftpdServer : public ServerProcess {
public:
    // maxRate: bytes per second of each transfer, 0: none.
    explicit VsftpdServer(const std::filesystem::path& root, int maxRate = 0);

private:
    TempDir m_confDir;
};

// One control connection with scripted replies: the greeting, then one reply per line received.
// It records the lines it got; when the script runs out it closes the connection.
class ScriptedPeer {
public:
    ScriptedPeer(std::string greeting, std::vector<std::string> replies);
    ~ScriptedPeer();
    int port() const { return m_port; }
    std::vector<std::string> received();

private:
    void Run();
    int m_listen = -1;
    int m_port = 0;
    std::string m_greeting;
    std::vector<std::string> m_replies;
    std::vector<std::string> m_received;
    std::mutex m_lock;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A control connection whose greeting never ends: "220-" lines, one every intervalMs (0: as
// fast as the connection takes them), until the peer is destroyed.
class EndlessReplyPeer {
public:
    explicit EndlessReplyPeer(int intervalMs);
    ~EndlessReplyPeer();
    int port() const { return m_port; }

private:
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

int FreePort();

}  // namespace ftptest
