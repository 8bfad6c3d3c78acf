#pragma once

// Writes past a size fail as they would on a full disk, while the object lives: the file size
// limit is lowered and its signal ignored, so write() returns EFBIG instead of killing the test.
// The old limit and handler come back at the end of the scope, also when an assertion leaves it.

#include <sys/resource.h>

#include <csignal>
#include <optional>

class FileSizeLimit {
public:
    // No limit at all when bytes is empty (a table case without one).
    explicit FileSizeLimit(std::optional<rlim_t> bytes)
        : handler_(std::signal(SIGXFSZ, SIG_IGN)), ok_(::getrlimit(RLIMIT_FSIZE, &old_) == 0) {
        if (ok_ && bytes) {
            rlimit limited = old_;
            limited.rlim_cur = *bytes;
            ok_ = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
        }
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool ok() const { return ok_; }

private:
    void (*handler_)(int);
    rlimit old_{};
    bool ok_;
};
