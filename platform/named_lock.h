#pragma once

// Named cross-process locks (single instance, restart hand-over). A lock is an flock on the file
// "<runtime folder>/<name>.lock"; the kernel frees it when the holder exits or dies, so a lock
// left by a crashed process is free. Two NamedLock objects of one process on the same name
// exclude each other as well.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace talvo {

class NamedLock {
public:
    // The name may hold any characters; those that are not safe in a file name are replaced.
    explicit NamedLock(std::string name);
    ~NamedLock();
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    // Takes the lock when it is free; false when another holder has it or on error.
    bool tryLock();
    // Waits up to `timeout` for the lock (a negative timeout waits for ever).
    bool lock(std::chrono::milliseconds timeout);
    void unlock();
    bool isLocked() const { return m_locked; }

    const std::string& filePath() const { return m_path; }
    const std::string& lastError() const { return m_error; }

private:
    bool openFile();

    std::string m_name;
    std::string m_path;
    std::string m_error;
    int m_fd = -1;
    bool m_locked = false;
};

}  // namespace talvo
