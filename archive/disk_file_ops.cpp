/*
 * Deletes files, removes empty folders and renames one file over another, reporting failure by a
 * return value and a stored error. Each changing operation runs inside Guard, checks its paths
 * first and throws on a failed system call; Guard turns the exception into false plus text and
 * code. GetPathKind stands outside this and leaves the stored error alone.
 */
#include "archive/disk_file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include <cerrno>
#include <system_error>

#include "controls/message_pump.h"

namespace {

// Closes a descriptor when it goes.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    // Two owners would close the same descriptor twice.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

std::string Enc(const QString& s) {
    return QFile::encodeName(s).toStdString();
}

QString Dec(const std::string& s) {
    return QFile::decodeName(QByteArray::fromStdString(s));
}

// Must directly follow the failed call, since another call in between may change errno.
[[noreturn]] void RaiseErrno() {
    throw CFExeption(errno);
}

// Splits an absolute path into its folder and last name ("/a/b/" gives "/a" and "b").
void SplitPath(std::string path, std::string& folder, std::string& name) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // Callers pass a path that CheckPath accepted, so a slash is found. "/a" gives "/" and "a".
    const size_t slash = path.rfind('/');
    folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    name = path.substr(slash + 1);
}

}  // namespace

QString SystemErrorText(int code) {
    return QString::fromStdString(std::system_category().message(code));
}

CFExeption::CFExeption(int code) : m_strMessage(SystemErrorText(code)), m_nCode(code) {}

CFExeption::CFExeption(int code, QString text) : m_strMessage(std::move(text)), m_nCode(code) {}

void AddBackslash(std::string& path) {
    if (path.empty() || path.back() != '/') path += '/';
}

CDiskFileOps::CDiskFileOps() {
    Reset();
}

// Guard writes these fields only on failure, so after a success they still hold an earlier error
// unless Reset was called.
void CDiskFileOps::Reset() {
    m_strError = QStringLiteral("No error");
    m_nError = 0;
}

template <class F>
bool CDiskFileOps::Guard(F&& op) {
    // The closing flag is tested once, before op starts; an operation already begun runs to its
    // end. Exceptions of other types pass through to the caller.
    try {
        if (g_bAppClosing.load()) throw CFExeption(ECANCELED);
        return op();
    } catch (const CFExeption& e) {
        m_strError = e.GetMessage();
        m_nError = e.GetCode();
        return false;
    }
}

void CDiskFileOps::CheckPath(const std::string& path) const {
    // An empty or relative folder would be taken from the working folder, and an empty one
    // with a separator added would be the root itself.
    if (path.empty() || path.front() != '/')
        throw CFExeption(EINVAL, QStringLiteral("Not an absolute path: \"%1\"").arg(Dec(path)));
    if (path.find_first_not_of('/') == std::string::npos)
        throw CFExeption(EINVAL, QStringLiteral("The root folder is never changed"));
}

bool CDiskFileOps::DeleteFile(const std::string& path) {
    return Guard([&] {
        CheckPath(path);
        std::string folder, name;
        SplitPath(path, folder, name);
        // The calls below name the file relative to this descriptor, so they all act in the same
        // folder even if its path is renamed meanwhile.
        Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.fd < 0) RaiseErrno();
        struct stat st {};
        // Links are not followed: a link to a folder passes the test below, and the link itself is
        // deleted, not its target.
        if (::fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) RaiseErrno();
        if (S_ISDIR(st.st_mode)) throw CFExeption(EISDIR);
        // A read-only file is writable again first; the deletion itself tells whether it goes.
        if (!S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR))
            ::fchmodat(dir.fd, name.c_str(), (st.st_mode & 07777) | S_IWUSR, 0);
        if (::unlinkat(dir.fd, name.c_str(), 0) != 0) RaiseErrno();
        return true;
    });
}

bool CDiskFileOps::RemoveEmptyFolder(const std::string& path) {
    return Guard([&] {
        CheckPath(path);
        // rmdir refuses a folder that still has entries, so no contents can be lost here.
        if (::rmdir(path.c_str()) != 0) RaiseErrno();
        return true;
    });
}

bool CDiskFileOps::Replace(const std::string& fromPath, const std::string& targetPath) {
    return Guard([&] {
        CheckPath(fromPath);
        CheckPath(targetPath);
        // An existing target is replaced in one step. Paths on different file systems fail with
        // EXDEV, and nothing is copied instead.
        if (::rename(fromPath.c_str(), targetPath.c_str()) != 0) RaiseErrno();
        return true;
    });
}

int CDiskFileOps::GetPathKind(const std::string& path) {
    if (path.empty() || path.front() != '/') return -1;
    struct stat st {};
    // ENOTDIR means that a parent in the path is a file, so nothing can exist there and the answer
    // is 0. Other errors, such as a folder that may not be searched, leave it unknown: -1.
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? 0 : -1;
    // 2 is a real folder; 1 is anything else, including a link to a folder.
    return S_ISDIR(st.st_mode) ? 2 : 1;
}

int CDiskFileOps::GetPathKind(const QString& path) {
    return GetPathKind(Enc(path));
}
