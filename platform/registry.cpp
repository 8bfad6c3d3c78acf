/*
 * Keeps a registry-like tree of keys and values in memory and mirrors it to a text file that
 * several processes may share. Reads go through checkHandle(), which rereads the file when its
 * signature has changed. Writes go through change(), which takes the cross-process lock, rereads
 * if needed, applies the edit and saves the whole tree. A batch holds both the store's mutex and
 * the file lock from its start to its end, so many edits cost one save. The profile functions at
 * the end are a thin layer over the shared instance and need the registry key and profile names
 * set first.
 */
#include "platform/registry.h"

#include "platform/atomic_file.h"
#include "platform/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace talvo {

namespace {

// Version 2 ends with "E <records>"; version 1 files (without it) are still read.
constexpr const char* kHeader = "TALVOREG 2";
constexpr const char* kHeaderV1 = "TALVOREG 1";
// Counted in bytes, not characters; splitPath() refuses longer names, both from callers and from
// the file.
constexpr std::size_t kMaxKeyNameLength = 255;
// Atomic because FileLock::acquire() reads it as a default argument on whatever thread is saving,
// without taking a mutex.
std::atomic<int64_t> g_lockTimeoutMs{10000};

// Number of names in a path: the empty path (a root) has 0, "a\b\c" has two separators and so 3.
std::size_t pathDepth(std::string_view path) {
    return path.empty() ? 0 : std::size_t(std::count(path.begin(), path.end(), '\\')) + 1;
}

// Unlike plain cutting at the last slash, this gives a folder that can be opened in each case:
// "store" gives ".", "/store" gives "/" and "/x/store" gives "/x".
std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The file a symbolic link (or a chain of them) finally names, so that saving replaces the
// real file and not the link; the path itself when it is no link.
std::string followLinks(const std::string& path) {
    std::string current = path;
    // The limit ends the walk when links form a circle; after 40 hops the path reached so far is
    // returned.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        std::string target(4096, '\0');
        const ssize_t n = ::readlink(current.c_str(), target.data(), target.size() - 1);
        if (n <= 0) return current;
        target.resize(std::size_t(n));
        // A relative link target counts from the folder of the link, not from the working
        // directory: "/a/link" naming "b/store" gives "/a/b/store".
        current = target.front() == '/' ? target : folderOf(current) + "/" + target;
    }
    return current;
}

// Temporary files of writeFileAtomically for `target` that a killed save left behind; they
// hold a full copy of the store, sealed passwords included.
void removeStaleTempFiles(const std::string& target) {
    const std::string folder = folderOf(target);
    const auto slash = target.rfind('/');
    // For "/x/store" this is ".store.tmp."; a name must be exactly six characters longer than that
    // to be taken for a leftover. Call this only with the store's lock held, or the temporary file
    // of a save under way in another process could be deleted.
    const std::string prefix =
        "." + (slash == std::string::npos ? target : target.substr(slash + 1)) + ".tmp.";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    // Checking and deleting relative to the opened folder keeps both on the same directory even if
    // its path is renamed meanwhile.
    const int dirFd = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name(e->d_name);
        if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix) continue;
        struct stat st {};
        if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            ::unlinkat(dirFd, e->d_name, 0);
    }
    ::closedir(dir);
}

// Folds ASCII letters only and ignores the locale, so the sort order of keys is the same in every
// process. Bytes of non-ASCII UTF-8 letters stay as they are, so such letters still differ by
// case.
char foldChar(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string fold(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = foldChar(c);
    return out;
}

bool equalNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return foldChar(x) == foldChar(y);
           });
}

// Splits "a\b\c"; false for an empty name inside the path or a name too long.
bool splitPath(std::string_view path, std::vector<std::string>* parts) {
    parts->clear();
    if (path.empty()) return true;
    // Each round takes the text up to the next backslash. A leading, trailing or doubled backslash
    // yields an empty part and fails, and parts may then hold the names found before it, so
    // callers must not use it after false.
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find('\\', start);
        const std::string_view part = path.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (part.empty() || part.size() > kMaxKeyNameLength) return false;
        parts->emplace_back(part);
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

// Adds a separator only between two non-empty sides, so that a root's empty path or an empty
// subkey never produces an empty name that splitPath() would refuse.
std::string joinPath(const std::string& base, std::string_view sub) {
    if (base.empty()) return std::string(sub);
    if (sub.empty()) return base;
    return base + "\\" + std::string(sub);
}

const char kHexDigits[] = "0123456789abcdef";

// Makes a name fit on one line of the store file: control characters would break the line
// structure, '%' starts an escape, and '\' separates keys. A line feed becomes "%0a", and "50%"
// becomes "50%25". Other bytes, UTF-8 included, are written unchanged.
std::string escapeName(std::string_view s) {
    std::string out;
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f || c == '%' || c == '\\') {
            out += '%';
            out += kHexDigits[u >> 4];
            out += kHexDigits[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool unescapeName(std::string_view s, std::string* out) {
    out->clear();
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            *out += s[i];
            continue;
        }
        // Both digits must be present: "%4" has size 2, so 0 + 2 >= 2 fails, while "%41" has size
        // 3 and passes.
        if (i + 2 >= s.size()) return false;
        const int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
        if (hi < 0 || lo < 0) return false;
        *out += static_cast<char>(hi * 16 + lo);
        // Skips the two digits; the loop's own step then passes the last one.
        i += 2;
    }
    return true;
}

bool unhex(std::string_view s, std::vector<uint8_t>* out) {
    out->clear();
    // Empty data is written as "-", so that the field is never blank; an empty field is therefore
    // an error and not empty data.
    if (s == "-") return true;
    if (s.empty() || s.size() % 2) return false;
    out->reserve(s.size() / 2);
    for (std::size_t i = 0; i < s.size(); i += 2) {
        const int hi = hexValue(s[i]), lo = hexValue(s[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out->push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return true;
}

}  // namespace

const char* regRootName(RegRoot root) {
    switch (root) {
        case RegRoot::ClassesRoot:
            return "HKEY_CLASSES_ROOT";
        case RegRoot::CurrentUser:
            return "HKEY_CURRENT_USER";
        case RegRoot::LocalMachine:
            return "HKEY_LOCAL_MACHINE";
        case RegRoot::Users:
            return "HKEY_USERS";
        case RegRoot::CurrentConfig:
            return "HKEY_CURRENT_CONFIG";
        case RegRoot::None:
            break;
    }
    return "";
}

// Tries the real roots only, ignoring case. An unknown or empty name gives None, for which
// rootNode() has no node, so parse() rejects the record.
RegRoot regRootFromName(std::string_view name) {
    for (RegRoot r : {RegRoot::ClassesRoot, RegRoot::CurrentUser, RegRoot::LocalMachine,
                      RegRoot::Users, RegRoot::CurrentConfig})
        if (equalNoCase(name, regRootName(r))) return r;
    return RegRoot::None;
}

std::string HKEY::fullPath() const {
    return joinPath(regRootName(m_root), m_path);
}

struct RegistryStore::Node {
    struct Value {
        std::string name;
        uint32_t type = REG_NONE;
        std::vector<uint8_t> data;
    };

    // The spelling given at creation, used for listing and saving; look-ups compare the folded
    // form instead.
    std::string name;
    std::string folded;
    // Held by pointer, so a node keeps its address when siblings are inserted or removed. The
    // order must hold at every change, since lowerBound() searches by halving.
    std::vector<std::unique_ptr<Node>> children;  // sorted by folded name
    std::vector<Value> values;                    // in order of creation

    std::vector<std::unique_ptr<Node>>::iterator lowerBound(const std::string& key) {
        return std::lower_bound(
            children.begin(), children.end(), key,
            [](const std::unique_ptr<Node>& n, const std::string& k) { return n->folded < k; });
    }

    Node* child(std::string_view childName) {
        // Folding the wanted name once lets the search compare plain strings, so "Software" and
        // "SOFTWARE" reach the same node.
        const std::string key = fold(childName);
        auto it = lowerBound(key);
        return it != children.end() && (*it)->folded == key ? it->get() : nullptr;
    }

    // Returns the existing child when one matches regardless of case, keeping its first spelling.
    // A new one goes in at the position the search found, which keeps the list sorted without
    // sorting again.
    Node* addChild(std::string_view childName, bool* created) {
        const std::string key = fold(childName);
        auto it = lowerBound(key);
        if (it != children.end() && (*it)->folded == key) {
            if (created) *created = false;
            return it->get();
        }
        auto node = std::make_unique<Node>();
        node->name = std::string(childName);
        node->folded = key;
        if (created) *created = true;
        return children.insert(it, std::move(node))->get();
    }

    bool removeChild(std::string_view childName) {
        const std::string key = fold(childName);
        auto it = lowerBound(key);
        if (it == children.end() || (*it)->folded != key) return false;
        // Erasing the owning pointer frees the whole subtree; pointers to nodes below it are
        // invalid from here on.
        children.erase(it);
        return true;
    }

    Value* value(std::string_view valueName) {
        for (auto& v : values)
            if (equalNoCase(v.name, valueName)) return &v;
        return nullptr;
    }
};

// Identifies one state of the store file, so that refresh() can tell cheaply whether the file must
// be read again. Device and inode catch a file that was replaced, size and the two times catch one
// written in place.
struct RegistryStore::Signature {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{}, ctime{};

    static Signature of(const std::string& path) {
        Signature s;
        struct stat st {};
        // stat() follows symbolic links, so the signature describes the real file. Any failure
        // counts as "does not exist".
        if (::stat(path.c_str(), &st) != 0) return s;
        s.exists = true;
        s.dev = st.st_dev;
        s.ino = st.st_ino;
        s.size = st.st_size;
        s.mtime = st.st_mtim;
        s.ctime = st.st_ctim;
        return s;
    }

    bool operator==(const Signature& o) const {
        if (exists != o.exists) return false;
        // Two missing files are equal, whatever the other fields hold, so a store without a file
        // is not reloaded at each access.
        if (!exists) return true;
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
               ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

// The cross-process write lock: flock on "<store>.lock" (a file of its own, since the store file
// itself is replaced by every save).
class RegistryStore::FileLock {
public:
    // Waits at most `timeoutMs` (0: one try) for the lock of the file `storePath`.
    long acquire(const std::string& storePath, std::string* error,
                 int64_t timeoutMs = g_lockTimeoutMs.load()) {
        const std::string lockPath = storePath + ".lock";
        // The lock file stays behind after use. Deleting it would let one process lock the old
        // file while another locks a new one of the same name.
        m_fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            *error = "cannot open " + lockPath + ": " + std::strerror(errno);
            return ERROR_CANTWRITE;
        }
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        // Tries without blocking and sleeps between tries, because a blocking flock() has no time
        // limit. EWOULDBLOCK and EINTR lead to another try; other errors end the wait at once.
        // With a time-out of 0 the deadline has already come after the first failed try.
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) {
                *error = "cannot lock " + lockPath + ": " + std::strerror(errno);
                return ERROR_CANTWRITE;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                *error = "the registry store stays locked by another process: " + lockPath;
                return ERROR_CANTWRITE;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return ERROR_SUCCESS;
    }

    ~FileLock() {
        if (m_fd >= 0) ::close(m_fd);  // closing releases the flock
    }

private:
    int m_fd = -1;
};

RegistryStore::RegistryStore(InMemory, const std::string& text)
    : m_inMemory(true), m_signature(std::make_unique<Signature>()) {
    // The roots must exist before parse(), which adds keys below them.
    for (auto& r : m_roots) r = std::make_unique<Node>();
    parse(text);
    m_memoryText = text;
}

RegistryStore::RegistryStore(std::string filePath)
    : m_filePath(std::move(filePath)), m_signature(std::make_unique<Signature>()) {
    for (auto& r : m_roots) r = std::make_unique<Node>();
    // Reading comes before the clean-up and needs no lock, so a store can be opened while another
    // process is saving.
    load();
    // Leftovers of killed saves go at start when nobody else is saving right now. An existing
    // file's folder is noted as the store's folder here.
    FileLock lock;
    std::string ignored;
    // The checks run in this order so that opening a store without a file creates neither its
    // folder nor a lock file. The time-out of 0 means start never waits for another process. The
    // lock is released when the constructor ends.
    if (Signature::of(m_filePath).exists && ensureFolder(&ignored) &&
        lock.acquire(targetPath(), &ignored, 0) == ERROR_SUCCESS)
        removeStaleTempFiles(targetPath());
}

// Worked out anew at each call, so a link that is changed while the program runs is followed to
// its new target.
std::string RegistryStore::targetPath() const {
    return followLinks(m_filePath);
}

// Creates the store's folder if needed and remembers its device and inode. Once a folder is known,
// one that has vanished or been replaced by another is refused and not created again, so a running
// program does not bring back settings that were removed. Saving depends on this check, and so
// does taking the lock, whose file lies in the same folder.
bool RegistryStore::ensureFolder(std::string* error) {
    const std::string target = targetPath();
    const auto slash = target.rfind('/');
    // A file in the working directory or directly in "/" has no folder to create or watch.
    if (slash == std::string::npos || slash == 0) return true;
    const std::string folder = target.substr(0, slash);
    struct stat st {};
    const bool exists = ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (m_folderKnown &&
        (!exists || uint64_t(st.st_dev) != m_folderDev || uint64_t(st.st_ino) != m_folderIno)) {
        *error = "the settings folder " + folder + " was removed while the program ran";
        return false;
    }
    if (!exists) {
        if (!makeFolders(folder, 0700, error)) return false;
        if (::stat(folder.c_str(), &st) != 0) {
            *error = "cannot read " + folder + ": " + std::strerror(errno);
            return false;
        }
    }
    m_folderKnown = true;
    m_folderDev = uint64_t(st.st_dev);
    m_folderIno = uint64_t(st.st_ino);
    return true;
}

void RegistryStore::setLockTimeout(int64_t milliseconds) {
    // A negative time counts as 0, which means a single try.
    g_lockTimeoutMs = std::max<int64_t>(milliseconds, 0);
}

namespace {
std::mutex g_failureMutex;
RegistryStore::SaveFailureHandler g_failureHandler;
std::atomic<bool> g_failureReported{false};
}  // namespace

void RegistryStore::setSaveFailureHandler(SaveFailureHandler handler) {
    std::lock_guard guard(g_failureMutex);
    g_failureHandler = std::move(handler);
}

void RegistryStore::resetSaveFailureReport() {
    g_failureReported = false;
}

void RegistryStore::reportSaveFailure() {
    // Tells the handler once until resetSaveFailureReport() is called, so a full disk does not
    // bring a message for each setting written. Callers must have released their hold on the
    // store's mutex first, since the handler may take its time.
    SaveFailureHandler handler;
    {
        std::lock_guard guard(g_failureMutex);
        // The handler is tested before the flag is set, so a failure with no handler installed
        // does not use up the one report.
        if (!g_failureHandler || g_failureReported.exchange(true)) return;
        // Calling a copy after the lock is released lets the handler install another handler
        // without a deadlock.
        handler = g_failureHandler;
    }
    handler(targetPath(), lastError());
}

RegistryStore::~RegistryStore() {
    while (m_batchDepth > 0) endBatch();
}

namespace {
std::mutex g_instanceMutex;
std::unique_ptr<RegistryStore> g_instance;
}  // namespace

RegistryStore& RegistryStore::instance() {
    std::lock_guard guard(g_instanceMutex);
    // Built on first use with the mutex held, so threads that arrive together get the same store
    // and the file is loaded once.
    if (!g_instance) g_instance = std::make_unique<RegistryStore>(registryFilePath());
    return *g_instance;
}

void RegistryStore::reopenInstance() {
    std::lock_guard guard(g_instanceMutex);
    // The new store is built before the old one is destroyed. References from instance() and keys
    // that carry the old store's pointer must not be used afterwards.
    g_instance = std::make_unique<RegistryStore>(registryFilePath());
}

RegistryStore& registryOf(const HKEY& key) {
    // A key that names no store belongs to the shared instance.
    return key.store() ? *key.store() : RegistryStore::instance();
}

std::string RegistryStore::loadError() {
    std::lock_guard guard(m_mutex);
    // Looks at the file first, so the answer fits its present state; lastError() in contrast just
    // returns the last stored message.
    refresh();
    return m_loadError;
}

std::string RegistryStore::lastError() {
    std::lock_guard guard(m_mutex);
    return m_lastError;
}

RegistryStore::Node* RegistryStore::rootNode(RegRoot root) {
    switch (root) {
        case RegRoot::ClassesRoot:
            return m_roots[0].get();
        case RegRoot::CurrentUser:
            return m_roots[1].get();
        case RegRoot::LocalMachine:
            return m_roots[2].get();
        // The remaining roots have names but no tree, so they can be opened and listed as empty
        // but take no keys or values.
        default:
            return nullptr;
    }
}

RegistryStore::Node* RegistryStore::resolve(const HKEY& key) {
    Node* node = rootNode(key.root());
    std::vector<std::string> parts;
    // An empty path gives no parts, and the root node itself is returned.
    if (!node || !splitPath(key.path(), &parts)) return nullptr;
    for (const auto& p : parts)
        if (!(node = node->child(p))) return nullptr;
    return node;
}

// The node of a handle; the empty roots have no node and give ERROR_FILE_NOT_FOUND for
// everything below them.
long RegistryStore::checkHandle(const HKEY& key, Node** node) {
    *node = nullptr;
    // The caller must hold the store's mutex. Success with a null node is possible, for the empty
    // roots, so each caller has to test the node too. The refresh may rebuild the whole tree; a
    // node pointer is therefore good only until the mutex is released and must be looked up again
    // for each operation.
    if (!key.isValid()) return ERROR_INVALID_HANDLE;
    // A key opened in another store would resolve by path to an unrelated node here, so it is
    // refused.
    if (key.store() && key.store() != this) return ERROR_INVALID_HANDLE;
    refresh();
    *node = resolve(key);
    if (*node) return ERROR_SUCCESS;
    if (!rootNode(key.root()) && key.path().empty()) return ERROR_SUCCESS;  // empty root
    // The handle holds a path and not a node, so a key removed since it was opened, even by
    // another process, shows up here.
    return ERROR_KEY_DELETED;
}

void RegistryStore::refresh() {
    if (m_inMemory) return;        // nobody else writes
    if (m_batchDepth > 0) return;  // the batch holds the lock: nobody else writes
    if (Signature::of(m_filePath) == *m_signature) return;
    load();
}

void RegistryStore::load() {
    // The old tree is dropped first, so a file that is missing or cannot be read leaves an empty
    // store. The signature is taken before reading: if the file changes in between, the next
    // refresh() sees a difference and reads it again. Taken afterwards, it could hide that change.
    for (auto& r : m_roots) r = std::make_unique<Node>();
    m_loadError.clear();
    m_keepBadFile = false;
    *m_signature = Signature::of(m_filePath);

    std::string text;
    bool missing = false;
    std::string error;
    if (!readWholeFile(m_filePath, &text, &missing, &error)) {
        if (!missing) {
            // A missing file is a normal first start; an existing file that cannot be read is
            // marked so that save() keeps a copy before replacing it.
            m_loadError = "registry store " + error;
            m_keepBadFile = true;
        }
        return;
    }
    parse(text);
}

// Reads as much as it can: a damaged record is reported and skipped, and the rest still loads.
// Records are "K <root> =<path>" for a key, "V <type> <hex> =<name>" for a value of the key before
// it, and "E <count>" at the end. Adds to the present tree, so the caller must supply empty roots.
void RegistryStore::parse(const std::string& text) {
    int lineNumber = 0;
    bool headerSeen = false;
    bool endExpected = false;  // version 2: the file must end with its record count
    bool endSeen = false;
    int64_t records = 0;
    Node* current = nullptr;
    auto fail = [&](const std::string& why) {
        // Only the first problem is kept as the message, as later ones often follow from it, but
        // each one marks the file to be kept as a copy.
        if (m_loadError.empty())
            m_loadError = "registry store " + m_filePath + ": line " + std::to_string(lineNumber) +
                          ": " + why;
        m_keepBadFile = true;
    };
    std::size_t pos = 0;
    std::vector<std::string> parts;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        // The last line may lack its line feed; it is then read up to the end of the text.
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + pos, end - pos);
        pos = end + 1;
        ++lineNumber;
        // Accepts files whose lines end in CR LF.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] == '#') continue;
        if (!headerSeen) {
            if (line != kHeader && line != kHeaderV1) {
                fail("not a registry store file");
                // Nothing can be trusted to be a record without the header, so the store stays
                // empty.
                for (auto& r : m_roots) r = std::make_unique<Node>();
                return;
            }
            headerSeen = true;
            endExpected = line == kHeader;
            continue;
        }
        if (endSeen) {
            fail("records after the end of the store");
            break;
        }
        if (line.size() > 2 && line[0] == 'E' && line[1] == ' ') {
            endSeen = true;
            // Compared as text with the count so far: a key with two values makes three records
            // and needs "E 3". Comment lines and the header do not count.
            if (line.substr(2) != std::to_string(records)) {
                fail("the store's end does not match its records (" + std::string(line.substr(2)) +
                     " stated, " + std::to_string(records) + " found)");
            }
            continue;
        }
        // Counted before it is checked, so a damaged record does not also cause a mismatch at the
        // end record.
        ++records;
        // The first " =" ends the fields, which never contain one when written by text(); the name
        // after it may. "V 1 6100 =a =b" gives the fields "1 6100" and the name "a =b".
        const std::size_t eq = line.find(" =");
        if (line.size() < 2 || line[1] != ' ' || eq == std::string_view::npos) {
            fail("unreadable record");
            // Forgetting the current key matters: the values that follow a damaged record might
            // belong to another key and would otherwise land in the previous one.
            current = nullptr;
            continue;
        }
        const std::string_view fields = line.substr(2, eq - 2);
        std::string name;
        if (!unescapeName(line.substr(eq + 2), &name)) {
            fail("bad escape in a name");
            current = nullptr;
            continue;
        }
        if (line[0] == 'K') {
            Node* node = rootNode(regRootFromName(fields));
            if (!node || !splitPath(name, &parts)) {
                fail("bad key");
                current = nullptr;
                continue;
            }
            // Sets the same limit as createKey(), so a file cannot bring in keys that callers
            // could not create.
            if (parts.size() > kMaxKeyDepth) {
                fail("key deeper than " + std::to_string(kMaxKeyDepth) + " levels");
                current = nullptr;
                continue;
            }
            // Creates parents that have no record of their own, so the order of key records does
            // not matter for the tree.
            for (const auto& p : parts) node = node->addChild(p, nullptr);
            current = node;
        } else if (line[0] == 'V') {
            const std::size_t blank = fields.find(' ');
            std::vector<uint8_t> data;
            // Ten digits can exceed 32 bits: parse wider and refuse what does not fit.
            uint64_t wide = 0;
            // The type is one to ten digits, the rest is hex. "4 10270000" has its blank at 1,
            // giving type 4 and the bytes 10 27 00 00. The limit of ten digits also keeps the
            // 64-bit sum from overflowing.
            bool ok = current && blank != std::string_view::npos && blank > 0 && blank <= 10 &&
                      unhex(fields.substr(blank + 1), &data);
            for (std::size_t i = 0; ok && i < blank; ++i) {
                if (fields[i] < '0' || fields[i] > '9')
                    ok = false;
                else if ((wide = wide * 10 + uint64_t(fields[i] - '0')) > 0xFFFFFFFFu)
                    ok = false;
            }
            const auto type = uint32_t(wide);
            if (!ok) {
                fail(current ? "bad value" : "value outside a key");
                // The key stays current here: only this value is lost, and the next ones still
                // belong to the same key.
                continue;
            }
            // A name that appears twice in a key, regardless of case, keeps its first position and
            // takes the later data.
            if (auto* v = current->value(name)) {
                v->type = type;
                v->data = std::move(data);
            } else {
                current->values.push_back({name, type, std::move(data)});
            }
        } else {
            fail("unknown record");
            current = nullptr;
        }
    }
    // Catches text with nothing but comments or blank lines; a completely empty file passes as an
    // empty store.
    if (!headerSeen && !text.empty()) fail("not a registry store file");
    // A file cut at a line end reads well line by line; only its missing end tells.
    if (endExpected && !endSeen) {
        if (m_loadError.empty())
            m_loadError = "registry store " + m_filePath + ": the file ends early (no end record)";
        m_keepBadFile = true;
    }
}

long RegistryStore::backupUnreadableFile(const std::string& target) {
    // Tries ".bad", then ".bad.1" up to ".bad.999". link() fails if the name exists, so an earlier
    // copy is never overwritten. The hard link keeps the old content reachable when the save puts
    // a new file under the store's name.
    for (int n = 0; n < 1000; ++n) {
        const std::string bad = target + (n ? ".bad." + std::to_string(n) : ".bad");
        if (::link(target.c_str(), bad.c_str()) == 0) return ERROR_SUCCESS;
        if (errno == ENOENT) return ERROR_SUCCESS;  // nothing left to keep
        if (errno != EEXIST) {
            m_lastError =
                "cannot keep the unreadable store as " + bad + ": " + std::strerror(errno);
            return ERROR_CANTWRITE;
        }
    }
    m_lastError = "too many kept copies of the unreadable store " + target;
    return ERROR_CANTWRITE;
}

// Writes the whole tree in the form parse() reads. Each key gets a record of its own, so keys
// without values survive a save.
std::string RegistryStore::text() {
    std::string out = std::string(kHeader) + "\n";
    int64_t records = 0;
    // Depth-first with an explicit stack: parents before children, children in name order.
    struct Pending {
        const Node* node;
        std::string path;
        // False just for a root without values, which needs no record as it always exists.
        bool list;
    };
    const RegRoot roots[] = {RegRoot::ClassesRoot, RegRoot::CurrentUser, RegRoot::LocalMachine};
    for (RegRoot r : roots) {
        const std::string root = regRootName(r);
        const Node* top = rootNode(r);
        std::vector<Pending> stack{{top, "", !top->values.empty()}};
        while (!stack.empty()) {
            Pending p = std::move(stack.back());
            stack.pop_back();
            if (p.list) {
                out += "K " + root + " =" + p.path + "\n";
                ++records;
                for (const auto& v : p.node->values) {
                    out += "V " + std::to_string(v.type) + " ";
                    // Stands for empty data; unhex() turns it back into no bytes.
                    if (v.data.empty()) out += '-';
                    for (uint8_t b : v.data) {
                        out += kHexDigits[b >> 4];
                        out += kHexDigits[b & 15];
                    }
                    out += " =" + escapeName(v.name) + "\n";
                    ++records;
                }
            }
            // Pushed in reverse, so the first child is taken from the stack first and the file
            // comes out sorted. The same tree thus gives the same text.
            for (auto it = p.node->children.rbegin(); it != p.node->children.rend(); ++it) {
                const std::string name = escapeName((*it)->name);
                // Names are escaped one by one before joining, so the backslashes in the path are
                // separators only.
                stack.push_back({it->get(), p.path.empty() ? name : p.path + "\\" + name, true});
            }
        }
    }
    out += "E " + std::to_string(records) + "\n";
    return out;
}

// For a store with a file, the caller must hold the file lock and have refreshed the tree, or
// changes of other processes would be overwritten.
long RegistryStore::save() {
    if (m_inMemory) {
        m_memoryText = text();
        m_keepBadFile = m_dirty = false;
        ++m_saveCount;
        return ERROR_SUCCESS;
    }
    const std::string target = targetPath();
    if (m_keepBadFile) {
        // The copy must exist before the file is replaced; if it cannot be made, nothing is
        // written. The mark is cleared at once, so a retry after a failed write does not make a
        // second copy.
        if (long r = backupUnreadableFile(target)) return r;
        m_keepBadFile = false;
    }
    const std::string out = text();
    std::string error;
    const bool folderOk = ensureFolder(&error);
    if (folderOk) removeStaleTempFiles(target);  // the lock is held: no save is under way
    if (!folderOk || !writeFileAtomically(target, out, 0600, &error)) {
        m_lastError = error;
        // Memory now differs from the file: read the file again at the next access.
        *m_signature = Signature{};
        // An existing file of size -1 matches neither a real file nor a missing one, so the next
        // refresh() is sure to load.
        m_signature->exists = true;
        m_signature->size = -1;
        return ERROR_CANTWRITE;
    }
    *m_signature = Signature::of(m_filePath);
    // The signature was just taken from the new file while the lock is held, so our own save does
    // not cause a reload.
    m_dirty = false;
    ++m_saveCount;
    return ERROR_SUCCESS;
}

template <class Apply>
long RegistryStore::change(Apply&& apply) {
    // Runs one edit. In a batch it only applies it and notes that there is something to save.
    // Otherwise the order is lock, refresh, apply, save: refreshing under the lock means the edit
    // builds on the latest file, and no other process can save in between. An apply that returns
    // an error must have left the tree unchanged, since nothing is undone.
    long r = ERROR_SUCCESS;
    bool saving = false;
    {
        std::lock_guard guard(m_mutex);
        if (m_batchDepth > 0) {
            r = apply();
            if (r == ERROR_SUCCESS) m_dirty = true;
            return r;
        }
        saving = true;
        // Declared after the mutex guard, so it is destroyed first: the file lock goes before the
        // mutex does.
        FileLock lock;
        if (!m_inMemory)
            r = ensureFolder(&m_lastError) ? lock.acquire(targetPath(), &m_lastError)
                                           : ERROR_CANTWRITE;
        if (r == ERROR_SUCCESS) {
            refresh();
            r = apply();
            if (r == ERROR_SUCCESS)
                r = save();
            else
                saving = false;
        }
    }
    // Reported outside the block, with mutex and file lock released. An edit refused by apply is
    // no save failure and is not reported.
    if (saving && r == ERROR_CANTWRITE) reportSaveFailure();
    return r;
}

long RegistryStore::beginBatch() {
    // Stays locked until the matching endBatch(), so both must run on the same thread and other
    // threads wait for the whole batch. The mutex has to be recursive, as the batch's own
    // operations lock it again.
    m_mutex.lock();
    if (m_batchDepth++ > 0) return ERROR_SUCCESS;
    m_batchResult = ERROR_SUCCESS;
    m_batchLock = std::make_unique<FileLock>();
    if (m_inMemory) {
        // No file, no lock to take.
    } else if (long r = ensureFolder(&m_lastError)
                            ? m_batchLock->acquire(targetPath(), &m_lastError)
                            : ERROR_CANTWRITE) {
        // A failed lock still leaves the batch open: edits go to memory, endBatch() must still be
        // called, and it returns this error without saving.
        m_batchLock.reset();
        m_batchResult = r;
    }
    // Read the latest file while the lock is held; refresh() is quiet inside a batch.
    --m_batchDepth;
    // The depth is lowered for this one call, as refresh() does nothing while it is above zero.
    refresh();
    ++m_batchDepth;
    m_dirty = false;
    return m_batchResult;
}

long RegistryStore::endBatch(bool keep) {
    // An inner batch tells what is known already: whether the lock could be taken.
    long r = m_batchResult;
    bool changesLost = false;
    // Only the outermost end saves; the keep of an inner batch has no effect.
    if (--m_batchDepth == 0) {
        r = m_batchResult;
        // Noted before the flag is cleared below, so that a failure is reported only when wanted
        // edits were really at stake.
        changesLost = m_dirty && keep;
        if (r == ERROR_SUCCESS && m_dirty && keep) r = save();
        if (r != ERROR_SUCCESS || !keep) {
            // Unsaved changes must not look saved: drop them and read the file again.
            *m_signature = Signature{};
            m_signature->exists = true;
            m_signature->size = -1;
            m_dirty = false;
        }
        // Released after the save and before the mutex, so other processes see the finished file.
        m_batchLock.reset();
    }
    m_mutex.unlock();
    if (changesLost && r == ERROR_CANTWRITE) reportSaveFailure();
    return r;
}

RegistryStore::Batch::Batch(RegistryStore& store) : m_store(&store) {
    // The result is not lost: commit() returns it through endBatch().
    m_store->beginBatch();
}

RegistryStore::Batch::~Batch() {
    // Leaving the scope saves, so code that wants to drop its edits must call discard() first.
    // After an explicit commit() or discard() this does nothing.
    commit();
}

long RegistryStore::Batch::commit() {
    if (!m_open) return ERROR_SUCCESS;
    m_open = false;
    return m_store->endBatch();
}

void RegistryStore::Batch::discard() {
    if (!m_open) return;
    m_open = false;
    m_store->endBatch(false);
}

long RegistryStore::createKey(const HKEY& parent, std::string_view subKey, HKEY* result,
                              uint32_t* disposition) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = HKEY();
    std::vector<std::string> parts;
    if (!splitPath(subKey, &parts)) return ERROR_INVALID_PARAMETER;
    // Checked before any lock or file access. The message is cut to 200 bytes of path, as a
    // refused path can be very long.
    if (pathDepth(parent.path()) + parts.size() > kMaxKeyDepth) {
        std::lock_guard guard(m_mutex);
        m_lastError = "key refused: deeper than " + std::to_string(kMaxKeyDepth) +
                      " levels: " + joinPath(parent.fullPath(), subKey).substr(0, 200);
        return ERROR_BADKEY;
    }
    bool createdAny = false;
    const long r = change([&]() -> long {
        Node* node = nullptr;
        if (long rc = checkHandle(parent, &node)) return rc;
        if (!node) return ERROR_ACCESS_DENIED;  // the empty roots take no keys
        // An empty subkey merely names the parent itself and needs no right to create.
        if (!parts.empty() && !(parent.access() & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
        for (const auto& p : parts) {
            bool created = false;
            node = node->addChild(p, &created);
            createdAny = createdAny || created;
        }
        return ERROR_SUCCESS;
    });
    if (r != ERROR_SUCCESS) return r;
    *result = HKEY(parent.root(), joinPath(parent.path(), subKey), KEY_ALL_ACCESS, this);
    // Set only on success; one new level on the way is enough to count as created.
    if (disposition) *disposition = createdAny ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

long RegistryStore::openKey(const HKEY& parent, std::string_view subKey, HKEY* result,
                            uint32_t access) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = HKEY();
    // No file lock is needed to read. The requested access is recorded in the handle, where
    // createKey(), setValue() and deleteValue() test it later.
    std::lock_guard guard(m_mutex);
    Node* node = nullptr;
    if (long r = checkHandle(parent, &node)) return r;
    std::vector<std::string> parts;
    if (!splitPath(subKey, &parts)) return ERROR_FILE_NOT_FOUND;
    for (const auto& p : parts)
        if (!node || !(node = node->child(p))) return ERROR_FILE_NOT_FOUND;
    *result = HKEY(parent.root(), joinPath(parent.path(), subKey), access, this);
    return ERROR_SUCCESS;
}

bool RegistryStore::keyExists(const HKEY& parent, std::string_view subKey) {
    HKEY key;
    return openKey(parent, subKey, &key, KEY_READ) == ERROR_SUCCESS;
}

long RegistryStore::deleteKey(const HKEY& parent, std::string_view subKey) {
    std::vector<std::string> parts;
    if (!splitPath(subKey, &parts) || parts.empty()) return ERROR_INVALID_PARAMETER;
    return change([&]() -> long {
        Node* node = nullptr;
        if (long r = checkHandle(parent, &node)) return r;
        // Walks to the parent of the last name, because removal works on the parent's list.
        for (std::size_t i = 0; i + 1 < parts.size(); ++i)
            if (!node || !(node = node->child(parts[i]))) return ERROR_FILE_NOT_FOUND;
        Node* target = node ? node->child(parts.back()) : nullptr;
        if (!target) return ERROR_FILE_NOT_FOUND;
        // A key with subkeys is refused, its values go with it; deleteTree() is the way to remove
        // a whole branch.
        if (!target->children.empty()) return ERROR_ACCESS_DENIED;
        node->removeChild(parts.back());
        return ERROR_SUCCESS;
    });
}

long RegistryStore::deleteTree(const HKEY& parent, std::string_view subKey) {
    std::vector<std::string> parts;
    if (!splitPath(subKey, &parts) || parts.empty()) return ERROR_INVALID_PARAMETER;
    return change([&]() -> long {
        Node* node = nullptr;
        if (long r = checkHandle(parent, &node)) return r;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i)
            if (!node || !(node = node->child(parts[i]))) return ERROR_FILE_NOT_FOUND;
        return node && node->removeChild(parts.back()) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

long RegistryStore::queryValue(const HKEY& key, std::string_view name, uint32_t* type,
                               std::vector<uint8_t>* data) {
    std::lock_guard guard(m_mutex);
    Node* node = nullptr;
    if (long r = checkHandle(key, &node)) return r;
    const Node::Value* v = node ? node->value(name) : nullptr;
    // An empty root has no node and is treated like a missing value. The outputs are untouched on
    // failure.
    if (!v) return ERROR_FILE_NOT_FOUND;
    if (type) *type = v->type;
    if (data) *data = v->data;
    return ERROR_SUCCESS;
}

long RegistryStore::setValue(const HKEY& key, std::string_view name, uint32_t type,
                             const void* data, std::size_t size) {
    if (size && !data) return ERROR_INVALID_PARAMETER;
    // Invalid handles pass this test on purpose, so that checkHandle() answers them with
    // ERROR_INVALID_HANDLE and not with a missing right.
    if (key.isValid() && !(key.access() & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    const auto* bytes = static_cast<const uint8_t*>(data);
    return change([&]() -> long {
        Node* node = nullptr;
        if (long r = checkHandle(key, &node)) return r;
        if (!node) return ERROR_ACCESS_DENIED;
        std::vector<uint8_t> copy(bytes, bytes + size);
        if (auto* v = node->value(name)) {
            // Overwriting keeps the value's place and original spelling, so the order seen by
            // enumValue() does not change.
            v->type = type;
            v->data = std::move(copy);
        } else {
            node->values.push_back({std::string(name), type, std::move(copy)});
        }
        return ERROR_SUCCESS;
    });
}

long RegistryStore::deleteValue(const HKEY& key, std::string_view name) {
    if (key.isValid() && !(key.access() & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    return change([&]() -> long {
        Node* node = nullptr;
        if (long r = checkHandle(key, &node)) return r;
        if (!node) return ERROR_FILE_NOT_FOUND;
        auto it = std::find_if(node->values.begin(), node->values.end(),
                               [&](const Node::Value& v) { return equalNoCase(v.name, name); });
        if (it == node->values.end()) return ERROR_FILE_NOT_FOUND;
        node->values.erase(it);
        return ERROR_SUCCESS;
    });
}

long RegistryStore::enumKey(const HKEY& key, uint32_t index, std::string* name) {
    std::lock_guard guard(m_mutex);
    Node* node = nullptr;
    if (long r = checkHandle(key, &node)) return r;
    // Indexes follow the sorted order and are not stable: adding or deleting a key shifts those
    // after it. A loop that deletes while listing should go from the last index down.
    if (!node || index >= node->children.size()) return ERROR_NO_MORE_ITEMS;
    if (name) *name = node->children[index]->name;
    return ERROR_SUCCESS;
}

long RegistryStore::enumValue(const HKEY& key, uint32_t index, std::string* name, uint32_t* type,
                              std::vector<uint8_t>* data) {
    std::lock_guard guard(m_mutex);
    Node* node = nullptr;
    if (long r = checkHandle(key, &node)) return r;
    if (!node || index >= node->values.size()) return ERROR_NO_MORE_ITEMS;
    const auto& v = node->values[index];
    if (name) *name = v.name;
    if (type) *type = v.type;
    if (data) *data = v.data;
    return ERROR_SUCCESS;
}

long RegistryStore::queryInfoKey(const HKEY& key, uint32_t* subKeys, uint32_t* values,
                                 uint32_t* maxSubKeyLength) {
    std::lock_guard guard(m_mutex);
    Node* node = nullptr;
    if (long r = checkHandle(key, &node)) return r;
    if (subKeys) *subKeys = node ? static_cast<uint32_t>(node->children.size()) : 0;
    if (values) *values = node ? static_cast<uint32_t>(node->values.size()) : 0;
    if (maxSubKeyLength) {
        std::size_t longest = 0;
        if (node)
            for (const auto& c : node->children) longest = std::max(longest, c->name.size());
        *maxSubKeyLength = static_cast<uint32_t>(longest);
    }
    return ERROR_SUCCESS;
}

long RegistryStore::setString(const HKEY& key, std::string_view name, std::string_view text,
                              uint32_t type) {
    std::string data(text);
    // The terminator is part of the stored data, as Windows does for strings: "abc" takes 4 bytes.
    data.push_back('\0');
    return setValue(key, name, type, data.data(), data.size());
}

long RegistryStore::setDword(const HKEY& key, std::string_view name, uint32_t value) {
    uint8_t b[4];
    // Stores the lowest byte first whatever the machine's byte order: 0x12345678 becomes 78 56 34
    // 12.
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(value >> (8 * i));
    return setValue(key, name, REG_DWORD, b, sizeof b);
}

long RegistryStore::setQword(const HKEY& key, std::string_view name, uint64_t value) {
    uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(value >> (8 * i));
    return setValue(key, name, REG_QWORD, b, sizeof b);
}

long RegistryStore::queryString(const HKEY& key, std::string_view name, std::string* text) {
    uint32_t type = 0;
    std::vector<uint8_t> data;
    if (long r = queryValue(key, name, &type, &data)) return r;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_INVALID_PARAMETER;
    // Cuts at the first zero byte, which drops the terminator; data without one is taken whole.
    const auto zero = std::find(data.begin(), data.end(), 0);
    if (text) text->assign(data.begin(), zero);
    return ERROR_SUCCESS;
}

long RegistryStore::queryDword(const HKEY& key, std::string_view name, uint32_t* value) {
    uint32_t type = 0;
    std::vector<uint8_t> data;
    if (long r = queryValue(key, name, &type, &data)) return r;
    // Size is checked as well as type, since setValue() accepts any length for any type and the
    // code below reads four bytes.
    if (type != REG_DWORD || data.size() != 4) return ERROR_INVALID_PARAMETER;
    if (value)
        *value = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                 uint32_t(data[3]) << 24;
    return ERROR_SUCCESS;
}

// ---- profile functions ------------------------------------------------------------------------

namespace {

// Guards the two names below. The getters return copies, so no caller keeps a reference that a
// setter could change.
std::mutex g_profileMutex;
std::string g_registryKey;
std::string g_profileName;

}  // namespace

void SetRegistryKey(std::string_view registryKey) {
    std::lock_guard guard(g_profileMutex);
    g_registryKey = registryKey;
}

void SetProfileName(std::string_view profileName) {
    std::lock_guard guard(g_profileMutex);
    g_profileName = profileName;
}

std::string GetRegistryKeyName() {
    std::lock_guard guard(g_profileMutex);
    return g_registryKey;
}

std::string GetProfileName() {
    std::lock_guard guard(g_profileMutex);
    return g_profileName;
}

HKEY GetAppRegistryKey(bool create) {
    const std::string registryKey = GetRegistryKeyName();
    const std::string profile = GetProfileName();
    // With either name unset the path would contain an empty part, so an invalid key is returned,
    // and the profile functions then give defaults or false.
    if (registryKey.empty() || profile.empty()) return {};
    const std::string path = "Software\\" + registryKey + "\\" + profile;
    auto& store = RegistryStore::instance();
    HKEY key;
    // The result code is not needed: both calls reset the key first, so after a failure it is
    // still invalid and callers test that.
    if (create)
        store.createKey(HKEY_CURRENT_USER, path, &key);
    else
        store.openKey(HKEY_CURRENT_USER, path, &key);
    return key;
}

// A section may hold backslashes and then names a nested key: "View\Columns" is two levels below
// the application's key.
HKEY GetSectionKey(std::string_view section, bool create) {
    HKEY app = GetAppRegistryKey(create);
    if (!app.isValid() || section.empty()) return {};
    auto& store = RegistryStore::instance();
    HKEY key;
    if (create)
        store.createKey(app, section, &key);
    else
        store.openKey(app, section, &key);
    return key;
}

int GetProfileInt(std::string_view section, std::string_view entry, int defaultValue) {
    HKEY key = GetSectionKey(section, false);
    uint32_t value = 0;
    // A non-zero result is an error, so a missing entry and one of another type both give the
    // default.
    if (!key.isValid() || RegistryStore::instance().queryDword(key, entry, &value))
        return defaultValue;
    // Reverses the cast in WriteProfileInt(): -1 is stored as 0xFFFFFFFF and comes back as -1.
    return static_cast<int>(value);
}

std::string GetProfileString(std::string_view section, std::string_view entry,
                             std::string_view defaultValue) {
    HKEY key = GetSectionKey(section, false);
    std::string text;
    if (!key.isValid() || RegistryStore::instance().queryString(key, entry, &text))
        return std::string(defaultValue);
    return text;
}

bool GetProfileBinary(std::string_view section, std::string_view entry,
                      std::vector<uint8_t>* data) {
    HKEY key = GetSectionKey(section, false);
    uint32_t type = 0;
    std::vector<uint8_t> bytes;
    if (!key.isValid() || RegistryStore::instance().queryValue(key, entry, &type, &bytes) ||
        type != REG_BINARY)
        return false;
    if (data) *data = std::move(bytes);
    return true;
}

bool WriteProfileInt(std::string_view section, std::string_view entry, int value) {
    // Outside a batch, creating the application key, creating the section and setting the value
    // are separate changes with a save each; callers that write many entries should hold a Batch.
    HKEY key = GetSectionKey(section, true);
    return key.isValid() && RegistryStore::instance().setDword(
                                key, entry, static_cast<uint32_t>(value)) == ERROR_SUCCESS;
}

bool WriteProfileString(std::string_view section, std::string_view entry, std::string_view value) {
    HKEY key = GetSectionKey(section, true);
    return key.isValid() && RegistryStore::instance().setString(key, entry, value) == ERROR_SUCCESS;
}

bool WriteProfileBinary(std::string_view section, std::string_view entry, const void* data,
                        std::size_t size) {
    HKEY key = GetSectionKey(section, true);
    return key.isValid() &&
           RegistryStore::instance().setValue(key, entry, REG_BINARY, data, size) == ERROR_SUCCESS;
}

bool DeleteProfileEntry(std::string_view section, std::string_view entry) {
    // Opened without creating, so deleting from a section that does not exist leaves no empty key
    // behind and returns false.
    HKEY key = GetSectionKey(section, false);
    return key.isValid() && RegistryStore::instance().deleteValue(key, entry) == ERROR_SUCCESS;
}

bool DeleteProfileSection(std::string_view section) {
    HKEY app = GetAppRegistryKey(false);
    // Removes the section with its values and all keys below it; false when it did not exist or
    // the save failed.
    return app.isValid() && !section.empty() &&
           RegistryStore::instance().deleteTree(app, section) == ERROR_SUCCESS;
}

}  // namespace talvo
