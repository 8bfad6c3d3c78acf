#include "archive/disk_file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

#include "archive/archive_services.h"

namespace {

// Closes a descriptor when it goes.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

std::string Enc(const QString& s) {
    return QFile::encodeName(s).toStdString();
}

QString Dec(const std::string& s) {
    return QFile::decodeName(QByteArray::fromStdString(s));
}

[[noreturn]] void RaiseErrno() {
    throw CFExeption(errno);
}

// Splits an absolute path into its folder and last name ("/a/b/" gives "/a" and "b").
void SplitPath(std::string path, std::string& folder, std::string& name) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.rfind('/');
    folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    name = path.substr(slash + 1);
}

CDiskFileOps::Answer DefaultQuestion(const QString& text) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // Boxes only on the GUI thread; elsewhere the file is kept.
    if (!app || QThread::currentThread() != app->thread()) return CDiskFileOps::kNo;
    const auto r = QMessageBox::question(nullptr, QStringLiteral("Warning"), text,
                                         QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    if (r == QMessageBox::Yes) return CDiskFileOps::kYes;
    if (r == QMessageBox::No) return CDiskFileOps::kNo;
    return CDiskFileOps::kCancel;
}

}  // namespace

QString SystemErrorText(int code) {
    return QString::fromStdString(std::system_category().message(code));
}

CFExeption::CFExeption(int code) : m_strMessage(SystemErrorText(code)), m_nCode(code) {}

CFExeption::CFExeption(QString text) : m_strMessage(std::move(text)) {}

CFExeption::CFExeption(int code, QString text) : m_strMessage(std::move(text)), m_nCode(code) {}

void AddBackslash(std::string& path) {
    if (path.empty() || path.back() != '/') path += '/';
}

void AddBackslash(QString& path) {
    if (!path.endsWith('/')) path += '/';
}

CDiskFileOps::CDiskFileOps() {
    Reset();
}

void CDiskFileOps::Reset() {
    m_strError = QStringLiteral("No error");
    m_nError = 0;
    m_bAskIfReadOnly = true;
    m_bKept = false;
    m_question = &DefaultQuestion;
}

void CDiskFileOps::ShowError(IArchiveAppServices& app) const {
    app.ErrorMessageBox(m_strError);
}

template <class F>
bool CDiskFileOps::Guard(F&& op, bool zeroIsSuccess) {
    try {
        return op();
    } catch (const CFExeption& e) {
        m_strError = e.GetMessage();
        m_nError = e.GetCode();
        return zeroIsSuccess && m_nError == 0;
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

bool CDiskFileOps::PrepareDeleteAt(int dirFd, const std::string& name,
                                   const std::string& shownPath) {
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) RaiseErrno();
    if (S_ISLNK(st.st_mode) || (st.st_mode & S_IWUSR)) return true;
    if (m_bAskIfReadOnly) {
        const QString base = Dec(shownPath.substr(shownPath.rfind('/') + 1));
        switch (m_question
                    ? m_question(base + QStringLiteral(" is read olny. Do you want delete it?"))
                    : kNo) {
            case kYes:
                break;
            case kNo:
                return false;
            default:
                m_bKept = true;
                throw CFExeption(0);
        }
    }
    // Writable again; the deletion itself tells whether the file can go.
    ::fchmodat(dirFd, name.c_str(), (st.st_mode & 07777) | S_IWUSR, 0);
    return true;
}

void CDiskFileOps::DeleteAt(int dirFd, const std::string& name, const std::string& shownPath) {
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) RaiseErrno();
    if (S_ISDIR(st.st_mode)) {
        DeleteTreeAt(dirFd, name, shownPath);
        return;
    }
    if (!PrepareDeleteAt(dirFd, name, shownPath)) {
        m_bKept = true;
        return;
    }
    if (::unlinkat(dirFd, name.c_str(), 0) != 0) RaiseErrno();
}

void CDiskFileOps::DeleteTreeAt(int dirFd, const std::string& name, const std::string& shownPath) {
    {
        const int fd =
            ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) RaiseErrno();
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            const int e = errno;
            ::close(fd);
            throw CFExeption(e);
        }
        std::vector<std::string> names;
        errno = 0;
        while (const dirent* d = ::readdir(dir)) {
            const std::string n = d->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        const int readErr = errno;
        std::sort(names.begin(), names.end());
        try {
            if (readErr != 0) throw CFExeption(readErr);
            for (const std::string& n : names) DeleteAt(::dirfd(dir), n, shownPath + '/' + n);
        } catch (...) {
            ::closedir(dir);
            throw;
        }
        ::closedir(dir);
    }
    if (::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0 && !m_bKept) RaiseErrno();
}

bool CDiskFileOps::Delete(const std::string& path) {
    return Guard(
        [&] {
            CheckPath(path);
            struct stat st {};
            if (::lstat(path.c_str(), &st) != 0)
                throw CFExeption(errno == ENOTDIR ? ENOENT : errno);
            std::string folder, name;
            SplitPath(path, folder, name);
            Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (dir.fd < 0) RaiseErrno();
            DeleteAt(dir.fd, name, path);
            return true;
        },
        true);
}

bool CDiskFileOps::DeleteFile(const std::string& path) {
    return Guard(
        [&] {
            CheckPath(path);
            std::string folder, name;
            SplitPath(path, folder, name);
            Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (dir.fd < 0) RaiseErrno();
            struct stat st {};
            if (::fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) RaiseErrno();
            if (S_ISDIR(st.st_mode)) throw CFExeption(EISDIR);
            if (!PrepareDeleteAt(dir.fd, name, path)) {
                m_bKept = true;
                return true;
            }
            if (::unlinkat(dir.fd, name.c_str(), 0) != 0) RaiseErrno();
            return true;
        },
        true);
}

bool CDiskFileOps::RemoveEmptyFolder(const std::string& path) {
    return Guard(
        [&] {
            CheckPath(path);
            if (::rmdir(path.c_str()) != 0) RaiseErrno();
            return true;
        },
        true);
}

bool CDiskFileOps::Rename(const std::string& oldPath, const std::string& newPath) {
    return Guard(
        [&] {
            CheckPath(oldPath);
            CheckPath(newPath);
            if (::renameat2(AT_FDCWD, oldPath.c_str(), AT_FDCWD, newPath.c_str(),
                            RENAME_NOREPLACE) == 0)
                return true;
            if (errno != EINVAL && errno != ENOSYS) RaiseErrno();
            // A file system without the no-replace rename: test first.
            struct stat st {};
            if (::lstat(newPath.c_str(), &st) == 0) throw CFExeption(EEXIST);
            if (::rename(oldPath.c_str(), newPath.c_str()) != 0) RaiseErrno();
            return true;
        },
        false);
}

bool CDiskFileOps::Replace(const std::string& fromPath, const std::string& targetPath) {
    return Guard(
        [&] {
            CheckPath(fromPath);
            CheckPath(targetPath);
            if (::rename(fromPath.c_str(), targetPath.c_str()) != 0) RaiseErrno();
            return true;
        },
        false);
}

int CDiskFileOps::GetPathKind(const std::string& path) {
    if (path.empty() || path.front() != '/') return -1;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? 0 : -1;
    return S_ISDIR(st.st_mode) ? 2 : 1;
}

bool CDiskFileOps::Delete(const QString& path) {
    return Delete(Enc(path));
}
bool CDiskFileOps::DeleteFile(const QString& path) {
    return DeleteFile(Enc(path));
}
bool CDiskFileOps::RemoveEmptyFolder(const QString& path) {
    return RemoveEmptyFolder(Enc(path));
}
bool CDiskFileOps::Rename(const QString& oldPath, const QString& newPath) {
    return Rename(Enc(oldPath), Enc(newPath));
}
int CDiskFileOps::GetPathKind(const QString& path) {
    return GetPathKind(Enc(path));
}
