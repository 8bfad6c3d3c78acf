/*
 * Replaces files so that a reader of the target path sees either the old content or the complete
 * new one, and reads files under size bounds. The writing side fills another name in the target's
 * folder, flushes it, renames it over the target and then syncs the folder, in that order.
 * PartFile spreads those steps over create, the caller's own writing and commit, and holds a lock
 * that tells removeStalePartFiles the file is in use. Both readers open through openRegularFile,
 * and failures become text from a saved errno.
 */
#include "platform/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace talvo {

namespace {

// Takes the errno value as an argument because a later close or unlink may change errno before the
// message is built.
void setError(std::string* error, const std::string& what, const std::string& path, int err) {
    if (error) *error = what + " " + path + ": " + std::strerror(err);
}

// "a.txt" gives ".", "/a.txt" gives "/" and "/x/a.txt" gives "/x", so the result can be opened as
// a folder in each case.
std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The rename is durable only once the folder entry is on disk as well.
void syncFolder(const std::string& folder) {
    // Best effort: callers get no result, because the rename has already happened and the target
    // holds the new content.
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
        // write may take fewer bytes than asked, so the loop goes on from the first byte not yet
        // written.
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
    // The same folder means the same file system, which rename needs. mkostemp writes the chosen
    // name into this string, so temp is the real path afterwards.
    std::string temp = folder + "/." + base + ".tmp.XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        setError(error, "cannot create a temporary file for", path, errno);
        return false;
    }
    // mkostemp makes the file 0600; fchmod sets exactly the mode asked for, without the umask
    // taking bits away.
    bool ok = ::fchmod(fd, mode) == 0;
    // Holds the errno of the first step that fails. Each later step runs or counts only while ok
    // is true, so the cleanup cannot replace the reason.
    int err = errno;
    if (ok && !writeAll(fd, data.data(), data.size())) ok = false, err = errno;
    if (ok && ::fsync(fd) != 0) ok = false, err = errno;
    if (::close(fd) != 0 && ok) ok = false, err = errno;
    // Must follow the fsync: a rename that reached the disk before the data could leave the target
    // empty or partial after a crash.
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false, err = errno;
    if (!ok) {
        ::unlink(temp.c_str());
        setError(error, "cannot write", path, err);
        return false;
    }
    syncFolder(folder);
    return true;
}

namespace {

// Opens a regular file for reading. O_NONBLOCK keeps the open of a FIFO from waiting for a
// writer; it is taken off again for the reads.
int openRegularFile(const std::string& path, struct stat* st, bool* missing, bool* notRegular,
                    std::string* error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (missing) *missing = errno == ENOENT;
        setError(error, "cannot open", path, errno);
        return -1;
    }
    if (::fstat(fd, st) != 0) {
        setError(error, "cannot read", path, errno);
        ::close(fd);
        return -1;
    }
    // The check is made on the open descriptor, so it covers the very file that is read even if
    // the path is replaced meanwhile.
    if (!S_ISREG(st->st_mode)) {
        if (notRegular) *notRegular = true;
        if (error) *error = "cannot read " + path + ": not a regular file";
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

ssize_t readSome(int fd, char* buffer, size_t size) {
    ssize_t r;
    do r = ::read(fd, buffer, size);
    while (r < 0 && errno == EINTR);
    return r;
}

constexpr size_t kPiece = 65536;

}  // namespace

bool readWholeFile(const std::string& path, std::string* data, bool* missing, std::string* error,
                   int64_t maxBytes) {
    if (missing) *missing = false;
    data->clear();
    struct stat st {};
    const int fd = openRegularFile(path, &st, missing, nullptr, error);
    if (fd < 0) return false;
    // Does the whole cleanup and returns false, so that both size checks can return its result
    // directly.
    const auto tooLarge = [&] {
        if (error)
            *error = "cannot read " + path + ": larger than " + std::to_string(maxBytes) + " bytes";
        ::close(fd);
        data->clear();
        return false;
    };
    // Also bounds the reserve below. The size is only a first check: files under /proc report 0
    // and still have content, which the loop reads and counts.
    if (st.st_size > maxBytes) return tooLarge();
    data->reserve(size_t(st.st_size));
    char buffer[kPiece];
    for (;;) {
        const ssize_t r = readSome(fd, buffer, sizeof buffer);
        if (r < 0) {
            setError(error, "cannot read", path, errno);
            ::close(fd);
            data->clear();
            return false;
        }
        if (r == 0) break;
        // The file may grow while it is read.
        if (int64_t(data->size()) + r > maxBytes) return tooLarge();
        data->append(buffer, static_cast<size_t>(r));
    }
    ::close(fd);
    return true;
}

LineFileReader::~LineFileReader() {
    if (m_fd >= 0) ::close(m_fd);
}

// Resets all state but the two limits, so one reader can be used for several files in turn. Views
// from next() are no longer valid after it.
LineFileReader::Opened LineFileReader::open(const std::string& path, std::string* error) {
    if (m_fd >= 0) ::close(m_fd);
    m_path = path;
    m_size = m_read = m_consumed = m_longLines = 0;
    m_cut = m_eof = m_overlong = m_lineDone = false;
    m_error.clear();
    m_buffer.clear();
    m_line.clear();
    m_at = 0;
    struct stat st {};
    bool missing = false, notRegular = false;
    m_fd = openRegularFile(path, &st, &missing, &notRegular, error);
    if (m_fd < 0)
        return missing ? Opened::Missing : notRegular ? Opened::NotRegular : Opened::Failed;
    m_size = st.st_size;
    return Opened::Ok;
}

// Replaces the buffer with the next piece, so it may be called only when everything in it has been
// taken. False means the end, the bound or a read error.
bool LineFileReader::fill() {
    m_buffer.clear();
    m_at = 0;
    if (m_fd < 0 || m_eof) return false;
    // At the bound, one more byte tells a file of exactly m_maxBytes from a longer one. The byte
    // is thrown away and counted nowhere.
    if (m_read >= m_maxBytes) {
        char probe;
        m_cut = readSome(m_fd, &probe, 1) > 0;
        m_eof = true;
        return false;
    }
    // With a bound of 100000 the first read asks for 65536 bytes and the second for at most 34464.
    const size_t want = size_t(std::min<int64_t>(int64_t(kPiece), m_maxBytes - m_read));
    m_buffer.resize(want);
    const ssize_t r = readSome(m_fd, m_buffer.data(), want);
    if (r <= 0) {
        if (r < 0) setError(&m_error, "cannot read", m_path, errno);
        m_eof = true;
        m_buffer.clear();
        return false;
    }
    m_buffer.resize(size_t(r));
    m_read += r;
    return true;
}

// A line that lies within one piece is returned as a view into m_buffer, without a copy; one that
// spans pieces is collected in m_line. Both are overwritten by later calls.
bool LineFileReader::next(std::string_view* out) {
    // The line handed out last time was a view of m_line, so clearing had to wait until this call.
    if (m_lineDone) {
        m_line.clear();
        m_lineDone = false;
    }
    for (;;) {
        if (m_at >= m_buffer.size() && !fill()) {
            // The end: a last line without its line end, unless the bound cut it.
            const bool whole = !m_cut && !failed();
            if (m_overlong && whole) ++m_longLines;
            m_overlong = false;
            // An empty m_line means the file ended right after a line end, so no extra empty line
            // is reported. A line cut by the bound or a read error is withheld, as it may be
            // incomplete.
            if (m_line.empty() || !whole) return false;
            m_lineDone = true;
            *out = m_line;
            return true;
        }
        const char* base = m_buffer.data() + m_at;
        const size_t avail = m_buffer.size() - m_at;
        const auto* nl = static_cast<const char*>(std::memchr(base, '\n', avail));
        // For "ab\ncd" the first round takes 2 bytes and steps 3, past the line end; the second
        // finds none, and "cd" goes to m_line.
        const size_t take = nl ? size_t(nl - base) : avail;
        const size_t step = take + (nl ? 1 : 0);
        m_at += step;
        m_consumed += int64_t(step);
        if (!m_overlong) {
            // A line of exactly m_maxLine bytes still fits.
            if (m_line.size() + take > m_maxLine) {
                m_overlong = true;  // dropped as it streams by
                m_line.clear();
            } else if (nl && m_line.empty()) {
                *out = std::string_view(base, take);
                return true;
            } else {
                m_line.append(base, take);
            }
        }
        if (!nl) continue;
        // The line end of a line that was too long: it is counted once here, and the search goes
        // on with the line after it.
        if (m_overlong) {
            ++m_longLines;
            m_overlong = false;
            continue;
        }
        m_lineDone = true;
        *out = m_line;
        return true;
    }
}

std::string partFileName(const std::string& target) {
    return target + ".part";
}

namespace {

constexpr size_t kPartSuffix = 12;  // ".XXXXXX.part"

// The name a ".part" file of `name` starts with: the name, cut (at a whole character) so that
// the suffix still fits the file system's 255 bytes.
std::string partStem(const std::string& name) {
    constexpr size_t kMaxName = 255;
    if (name.size() + kPartSuffix <= kMaxName) return name;
    // name[keep] is the first byte dropped. While it is a UTF-8 continuation byte (10xxxxxx) the
    // cut moves back, from at most 243 bytes.
    size_t keep = kMaxName - kPartSuffix;
    while (keep > 0 && (uint8_t(name[keep]) & 0xC0) == 0x80) --keep;
    return name.substr(0, keep);
}

std::string baseOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int removeStalePartFiles(const std::string& target) {
    const std::string folder = folderOf(target);
    const std::string stem = partStem(baseOf(target)) + ".";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    int removed = 0;
    while (const dirent* d = ::readdir(dir)) {
        const std::string name = d->d_name;
        // For "a.iso" the stem "a.iso." has 6 characters, so only names of 17 match, such as
        // "a.iso.Ab12Cd.part". The plain "a.iso.part" is never touched. The length test also keeps
        // the suffix compare within the name.
        if (name.size() != stem.size() + kPartSuffix - 1 || name.compare(0, stem.size(), stem) != 0 ||
            name.compare(name.size() - 5, 5, ".part") != 0)
            continue;
        const int fd = ::openat(::dirfd(dir), name.c_str(),
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        // Held by a download that runs: left alone.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::unlinkat(::dirfd(dir), name.c_str(), 0) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

PartFile::~PartFile() {
    release();
}

// Closing the descriptor drops the lock; from then on a part file still on disk counts as stale.
void PartFile::release() {
    if (m_lock >= 0) ::close(m_lock);
    m_lock = -1;
}

// Releases an earlier file of this object first, so an uncommitted one for the same target is
// removed by the cleanup that follows.
bool PartFile::create(const std::string& target, std::string* error) {
    release();
    m_path.clear();
    removeStalePartFiles(target);
    const auto slash = target.rfind('/');
    const std::string prefix =
        (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) +
        partStem(baseOf(target));
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string path = prefix + ".XXXXXX.part";
        // 5 is the length of ".part", which stays behind the random letters. The template is
        // rebuilt for each attempt because the call overwrites it.
        const int fd = ::mkostemps(path.data(), 5, O_CLOEXEC);
        if (fd < 0) {
            setError(error, "cannot create", target, errno);
            return false;
        }
        // Held from now on; a cleaner that took it first has removed it: another name.
        struct stat mine {}, named {};
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &mine) != 0 ||
            ::stat(path.c_str(), &named) != 0 || mine.st_ino != named.st_ino) {
            ::close(fd);
            continue;
        }
        // mkostemps makes 0600; a download gets the mode of any new file.
        ::fchmod(fd, newFileMode());
        m_lock = fd;
        m_path = std::move(path);
        return true;
    }
    setError(error, "cannot create", target, EAGAIN);
    return false;
}

// The lock is held until the rename is done, so no cleaner can take the file before that. After a
// failure m_path is kept, so remove() can still delete it.
bool PartFile::commit(const std::string& target, std::string* error) {
    const bool ok = commitPartFile(m_path, target, error);
    if (ok) m_path.clear();
    release();
    return ok;
}

void PartFile::remove() {
    if (!m_path.empty()) ::unlink(m_path.c_str());
    release();
}

bool commitPartFile(const std::string& target, std::string* error) {
    return commitPartFile(partFileName(target), target, error);
}

bool commitPartFile(const std::string& part, const std::string& target, std::string* error) {
    // fsync works on the file, not on one descriptor, so this also flushes what the caller wrote
    // through its own.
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

// umask() can be read only by setting it, hence the status file. A mask of 027 gives 0640; without
// an Umask line the default 022 gives 0644.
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

// Makes each prefix in turn: "/a/b" tries "/a", then "/a/b", and the empty prefix before the
// leading slash is skipped.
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
    // EEXIST is accepted above even when a plain file has the name, so the final path is checked
    // here; a link to a folder passes.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        setError(error, "not a folder:", path, ENOTDIR);
        return false;
    }
    return true;
}

}  // namespace talvo
