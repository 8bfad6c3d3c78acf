#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace talvo {

namespace {

void setError(std::string* error, const std::string& what, const std::string& path, int err) {
    if (error) *error = what + " " + path + ": " + std::strerror(err);
}

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The rename is durable only once the folder entry is on disk as well.
void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool writeAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

bool writeFileAtomically(const std::string& path, std::string_view data, mode_t mode,
                         std::string* error) {
    const std::string folder = folderOf(path);
    const std::string base =
        path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    std::string temp = folder + "/." + base + ".tmp.XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        setError(error, "cannot create a temporary file for", path, errno);
        return false;
    }
    bool ok = ::fchmod(fd, mode) == 0;
    int err = errno;
    if (ok && !writeAll(fd, data.data(), data.size())) ok = false, err = errno;
    if (ok && ::fsync(fd) != 0) ok = false, err = errno;
    if (::close(fd) != 0 && ok) ok = false, err = errno;
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false, err = errno;
    if (!ok) {
        ::unlink(temp.c_str());
        setError(error, "cannot write", path, err);
        return false;
    }
    syncFolder(folder);
    return true;
}

bool readWholeFile(const std::string& path, std::string* data, bool* missing, std::string* error) {
    if (missing) *missing = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (missing) *missing = errno == ENOENT;
        setError(error, "cannot open", path, errno);
        return false;
    }
    data->clear();
    char buffer[65536];
    for (;;) {
        const ssize_t r = ::read(fd, buffer, sizeof buffer);
        if (r < 0) {
            if (errno == EINTR) continue;
            setError(error, "cannot read", path, errno);
            ::close(fd);
            return false;
        }
        if (r == 0) break;
        data->append(buffer, static_cast<size_t>(r));
    }
    ::close(fd);
    return true;
}

std::string partFileName(const std::string& target) {
    return target + ".part";
}

std::string createPartFile(const std::string& target, std::string* error) {
    std::string path = target + ".XXXXXX.part";
    const int fd = ::mkostemps(path.data(), 5, O_CLOEXEC);
    if (fd < 0) {
        setError(error, "cannot create", target, errno);
        return {};
    }
    // mkostemps makes 0600; a download gets the mode of any new file.
    ::fchmod(fd, newFileMode());
    ::close(fd);
    return path;
}

bool commitPartFile(const std::string& target, std::string* error) {
    return commitPartFile(partFileName(target), target, error);
}

bool commitPartFile(const std::string& part, const std::string& target, std::string* error) {
    const int fd = ::open(part.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        setError(error, "cannot open", part, errno);
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    const int err = errno;
    ::close(fd);
    if (!synced) {
        setError(error, "cannot flush", part, err);
        return false;
    }
    if (::rename(part.c_str(), target.c_str()) != 0) {
        setError(error, "cannot rename to", target, errno);
        return false;
    }
    syncFolder(folderOf(target));
    return true;
}

mode_t newFileMode() {
    mode_t mask = 022;
    if (std::FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned value = 0;
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                mask = mode_t(value);
                break;
            }
        std::fclose(f);
    }
    return 0666 & ~mask;
}

bool makeFolders(const std::string& path, mode_t mode, std::string* error) {
    if (path.empty()) {
        if (error) *error = "empty folder name";
        return false;
    }
    std::string partial;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t next = path.find('/', pos);
        if (next == std::string::npos) next = path.size();
        partial = path.substr(0, next);
        pos = next + 1;
        if (partial.empty()) continue;
        if (::mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) {
            setError(error, "cannot create folder", partial, errno);
            return false;
        }
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        setError(error, "not a folder:", path, ENOTDIR);
        return false;
    }
    return true;
}

}  // namespace talvo
