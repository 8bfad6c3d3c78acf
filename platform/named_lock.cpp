/*
 * Turns a lock name into a file in the runtime folder and holds an exclusive flock on it. The
 * constructor only works out the path; the first tryLock opens the file, and the descriptor then
 * stays open across unlock and relock until the destructor. lock is a polling loop around tryLock,
 * and m_locked turns a repeated tryLock or unlock into a no-op.
 */
#include "platform/named_lock.h"

#include "platform/paths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <thread>

namespace talvo {

namespace {

std::string fileNameFor(const std::string& name) {
    std::string out;
    for (char c : name) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
        out += safe ? c : '_';
    }
    // An empty name or a leading dot gets an underscore in front: ".x" gives "_.x.lock", so the
    // file is not hidden.
    if (out.empty() || out[0] == '.') out.insert(out.begin(), '_');
    return out + ".lock";
}

}  // namespace

NamedLock::NamedLock(std::string name) : m_name(std::move(name)) {
    m_path = runtimeDir() + "/" + fileNameFor(m_name);
}

NamedLock::~NamedLock() {
    unlock();
    if (m_fd >= 0) ::close(m_fd);
}

bool NamedLock::openFile() {
    if (m_fd >= 0) return true;
    if (!ensurePrivateDir(runtimeDir(), &m_error)) return false;
    // Close-on-exec matters here: a started program that inherited the descriptor would keep the
    // flock held after this process exits.
    m_fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0) {
        m_error = "cannot open " + m_path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool NamedLock::tryLock() {
    if (m_locked) return true;
    if (!openFile()) return false;
    while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) m_error = std::string("flock: ") + std::strerror(errno);
        return false;
    }
    m_locked = true;
    return true;
}

bool NamedLock::lock(std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (tryLock()) return true;
        if (m_fd < 0) return false;  // the file itself cannot be opened: waiting will not help
        if (timeout.count() >= 0 && Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void NamedLock::unlock() {
    if (!m_locked) return;
    ::flock(m_fd, LOCK_UN);
    m_locked = false;
}

}  // namespace talvo
