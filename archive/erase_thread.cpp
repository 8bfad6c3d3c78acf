/*
 * Runs one archive task on the worker's thread. RunJob passes the root to RunMode, which checks it
 * and picks the procedure by m_nMode. Two traversals do the work: WalkRecordings goes exactly
 * three levels down (channel, day, recording) and hands what it finds to callbacks, while
 * ScanFolder descends to any depth and adds up sizes for Info. Both work from ListFolder's sorted
 * snapshot and ask KillRequested before each entry. An error that ends the task travels as a
 * TaskError up to RunJob, which returns its text; trouble with a single entry becomes a status
 * line and the work goes on. The counters are members that the walks only add to, so each
 * procedure zeroes its own first.
 */
#include "archive/erase_thread.h"

#include "platform/byte_size.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QLoggingCategory>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "archive/disk_file_ops.h"
#include "controls/message_pump.h"
#include "platform/strings.h"

// With the threshold at warnings, the path0 to path4 debug lines stay silent unless logging rules
// enable this category; the log rebuild shares it by declaration.
Q_LOGGING_CATEGORY(lcArchive, "talvo.archive", QtWarningMsg)

namespace {

constexpr talvo::StringEntry kStrings[] = {
    {IDS_TASK_INFO_BOX,
     "Path: %s\nDirs: %u    Files: %u    (Audio: %u)    Log: %u\nUsed Space: %s"},
    {IDS_TASK_INITIALIZING, "Initializing"},
    {IDS_TASK_STARTING, "Starting"},
    {IDS_TASK_SCANNING, "Scaning"},
    {IDS_TASK_FINISHED, "Finished"},
    {IDS_TASK_CLEANING, "Cleaning"},
    {IDS_TASK_DECRYPTING, "Decrypting"},
    {IDS_TASK_RECREATE, "Recreate"},
    {IDS_TASK_INFO_LINE, "Dirs: %u    Files: %u    (Audio: %u)    Log: %u"},
};

// One listed name with its kind as lstat sees it. Other covers devices, sockets and the like, and
// also an entry that could not be examined.
struct Entry {
    std::string name;
    enum Kind { File, Folder, Link, Other } kind;
};

// Only s is raised to upper case, so head must already be upper case: "Channel01" matches
// "CHANNE", but no name could match "channe".
bool StartsWithNoCase(const std::string& s, const char* head) {
    const size_t n = std::strlen(head);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(s[i])) != head[i]) return false;
    return true;
}

// The shorter prefix decides: "channel 3" and "CHANNE~1" both pass. The name alone proves nothing
// about the kind, so the walk checks for a folder separately.
bool IsChannelFolder(const std::string& name) {
    return StartsWithNoCase(name, "CHANNEL") || StartsWithNoCase(name, "CHANNE");
}

// Tests the shape, not the calendar: "20240131" passes, and so does "99999999".
bool IsDayFolder(const std::string& name) {
    return name.size() == 8 &&
           std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Only the part from the last dot counts: "120000.wav" gives ".WAV" and passes, "120000.wav.bak"
// gives ".BAK" and does not.
bool IsRecordingName(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = name.substr(dot);
    for (char& c : ext) c = char(std::toupper(static_cast<unsigned char>(c)));
    return ext == ".WAV" || ext == ".MP3" || ext == ".FLAC" || ext == ".FLA";
}

// The mode must come from a call that does not follow links; otherwise a link would show up as the
// kind of its target.
Entry::Kind KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return Entry::Folder;
    if (S_ISLNK(mode)) return Entry::Link;
    if (S_ISREG(mode)) return Entry::File;
    return Entry::Other;
}

// Lists a folder opened as dirFd (which the listing takes over). Entries come in name order, so
// that a task's work (and a rebuilt log) does not depend on the file system's order.
bool ListFolder(int dirFd, std::vector<Entry>& out, int& error) {
    out.clear();
    // On success the stream owns dirFd and closedir releases it; on failure it is still ours and
    // has to be closed here.
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        error = errno;
        ::close(dirFd);
        return false;
    }
    // readdir returns null both at the end and on an error, and only errno tells them apart, so it
    // has to be zero before the call.
    errno = 0;
    while (const dirent* d = ::readdir(dir)) {
        const std::string n = d->d_name;
        if (n == "." || n == "..") continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            out.push_back({n, Entry::Other});
            continue;
        }
        out.push_back({n, KindOf(st.st_mode)});
        errno = 0;
    }
    // Saved before closedir, which may change errno.
    error = errno;
    ::closedir(dir);
    // Entries read before an error are sorted and stay in out even when the result is false;
    // ScanFolder makes use of such a partial list.
    std::sort(out.begin(), out.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return error == 0;
}

// Gives one separator whether or not the folder ends with one: "/a" and "/a/" with "b" both give
// "/a/b".
std::string JoinPath(const std::string& folder, const std::string& name) {
    std::string p = folder;
    AddBackslash(p);
    return p + name;
}

std::string Enc(const QString& s) {
    return QFile::encodeName(s).toStdString();
}

QString Msg(const char* fmt) {
    return QString::fromUtf8(fmt);
}

}  // namespace

QString DisplayPath(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

CEraseThread::CEraseThread() {
    // Workers may be constructed many times, even on several threads at once; the table is
    // registered a single time per process.
    static std::once_flag once;
    std::call_once(once, [] { talvo::registerStrings(kStrings); });
}

CEraseThread::~CEraseThread() {
    // Called here and not left to the base destructor, because by then this class's members and
    // overrides, RunJob among them, are already gone.
    StopBeforeDestruction();
}

void CEraseThread::PostStatusString(uint32_t id) {
    PostStatus(talvo::loadString(id));
}

// Keeps the text in m_szMessage as well, so a task can post its last totals once at the end.
void CEraseThread::ShowStatus(const QString& text) {
    m_szMessage = text;
    m_progressDlg.SetStatus(text);
}

void CEraseThread::ShowFile(const std::string& path) {
    m_progressDlg.SetFileName(DisplayPath(path));
    m_progressDlg.SetPos(0);
}

void CEraseThread::ReportSkipped(const char* why, const std::string& path) {
    // Both texts go into a single arg() call, so a path that itself contains "%1" or "%2" is not
    // mistaken for a placeholder.
    PostStatus(QStringLiteral("%1: %2").arg(Msg(why), DisplayPath(path)));
}

void CEraseThread::ReportFailed(const QString& why, const std::string& path) {
    // This count is the difference from ReportSkipped, which posts the same kind of line but
    // leaves m_nFailed alone.
    ++m_nFailed;
    PostStatus(QStringLiteral("%1: %2").arg(why, DisplayPath(path)));
}

QString CEraseThread::InitializingText() const {
    return talvo::loadString(IDS_TASK_INITIALIZING);
}

QString CEraseThread::StartError() const {
    if (m_nMode < kClear || m_nMode > kInfo)
        return QStringLiteral("Unknown archive task %1").arg(m_nMode);
    return QString();
}

int CEraseThread::AnimationId() const {
    // Indexed by the Mode value, so the order must follow the enum: kClear (0) gives 356, kInfo
    // (3) gives 357. There is no entry for a mode that StartError rejects.
    static const int kAnimation[] = {356, 359, 358, 357};
    return kAnimation[m_nMode];
}

// An empty result means that no error was raised. A cancelled walk simply returns, so it can end
// with an empty result too.
QString CEraseThread::RunJob() {
    try {
        RunMode(Enc(m_strRoot));
    } catch (const TaskError& e) {
        return e.text;
    } catch (const std::exception& e) {
        // Nothing leaves the worker's thread: even running out of memory ends as a failure.
        return QStringLiteral("Error: %1").arg(QString::fromUtf8(e.what()));
    }
    return QString();
}

void CEraseThread::RunMode(const std::string& root) {
    // An empty or relative folder would be the working folder, or with a separator added the
    // file-system root.
    struct stat st {};
    if (root.empty() || root.front() != '/')
        Raise(QStringLiteral("Not an absolute path Entry: %1").arg(m_strRoot));
    // Catches "/" and also "//" or "///", which name the same folder.
    if (root.find_first_not_of('/') == std::string::npos)
        Raise(QStringLiteral("The root folder is never changed Entry: %1").arg(m_strRoot));
    // stat follows links, so a root that is itself a link to a folder is accepted; the refusal of
    // links starts below it.
    if (::stat(root.c_str(), &st) != 0)
        Raise(QStringLiteral("%1 Entry: %2").arg(SystemErrorText(errno), m_strRoot));
    if (!S_ISDIR(st.st_mode))
        Raise(QStringLiteral("%1 Entry: %2").arg(SystemErrorText(ENOTDIR), m_strRoot));
    m_nFailed = 0;
    switch (m_nMode) {
        case kClear:
            ClearArchive(root);
            break;
        case kLogRecreate:
            RecreateLog(root);
            break;
        case kDecrypt:
            DecryptArchive(root);
            break;
        default:
            InfoArchive(root);
            break;
    }
}

void CEraseThread::BeginMode(const char* captionWord, const std::string& root) {
    ShowJob(Msg(captionWord) + DisplayPath(root));
    PostStatusString(IDS_TASK_STARTING);
}

// A root that cannot be listed ends the task, whereas an unreadable channel or day folder is
// counted as failed and passed over. On a kill the walk returns at once without calling afterDay
// for the interrupted day, so callers must ask KillRequested themselves to tell a full walk from a
// partial one.
void CEraseThread::WalkRecordings(const std::string& root,
                                  const std::function<void(const Recording&)>& onRecording,
                                  const std::function<void(const std::string&)>& afterDay) {
    qCDebug(lcArchive, "path0=%s", root.c_str());
    std::vector<Entry> channels, days, files;
    int error = 0;
    if (!ListFolder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), channels, error))
        throw TaskError{
            QStringLiteral("%1 Entry: %2").arg(SystemErrorText(error), DisplayPath(root))};
    for (const Entry& ch : channels) {
        BeforeEntry(JoinPath(root, ch.name));
        if (KillRequested()) return;
        if (!IsChannelFolder(ch.name)) continue;
        const std::string chPath = JoinPath(root, ch.name);
        // Comes after the name test, so links with unrelated names are passed over without a
        // status line.
        if (ch.kind == Entry::Link) ReportSkipped("Link not followed", chPath);
        if (ch.kind != Entry::Folder) continue;
        qCDebug(lcArchive, "path1=%s", chPath.c_str());
        ShowFile(chPath);
        // The kind was read while listing the parent. O_NOFOLLOW makes the open fail if a link has
        // taken the folder's place since then.
        if (!ListFolder(::open(chPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC),
                        days, error)) {
            ReportFailed(SystemErrorText(error), chPath);
            continue;
        }
        for (const Entry& day : days) {
            BeforeEntry(JoinPath(chPath, day.name));
            if (KillRequested()) return;
            if (!IsDayFolder(day.name)) continue;
            const std::string dayPath = JoinPath(chPath, day.name);
            if (day.kind == Entry::Link) ReportSkipped("Link not followed", dayPath);
            if (day.kind != Entry::Folder) continue;
            qCDebug(lcArchive, "path2=%s", dayPath.c_str());
            ShowFile(dayPath);
            if (!ListFolder(
                    ::open(dayPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), files,
                    error)) {
                ReportFailed(SystemErrorText(error), dayPath);
                continue;
            }
            for (const Entry& f : files) {
                BeforeEntry(JoinPath(dayPath, f.name));
                if (KillRequested()) return;
                // A folder named like a recording, say "X.WAV", is ignored in silence; a link or
                // special file with such a name is reported below.
                if (f.kind == Entry::Folder || !IsRecordingName(f.name)) continue;
                const std::string path = JoinPath(dayPath, f.name);
                if (f.kind != Entry::File) {
                    ReportSkipped(
                        f.kind == Entry::Link ? "Link not followed" : "Not a regular file", path);
                    continue;
                }
                qCDebug(lcArchive, "path3=%s", path.c_str());
                ShowFile(path);
                onRecording({path, ch.name, day.name, f.name});
            }
            qCDebug(lcArchive, "path4=%s", dayPath.c_str());
            m_progressDlg.SetFileName(DisplayPath(dayPath));
            // Runs for a day without recordings too, which lets Clear remove day folders that were
            // already empty.
            afterDay(dayPath);
        }
    }
}

// The logs and the COMMENT folder go first, and a failure there raises before any recording is
// touched. After that, a recording that cannot be deleted is only reported. Day folders are
// removed when empty; channel folders stay.
void CEraseThread::ClearArchive(const std::string& root) {
    BeginMode("Clear ", root);
    m_nDirs = m_nFiles = m_nClearedDirs = m_nClearedFiles = 0;
    PostStatusString(IDS_TASK_CLEANING);
    ShowStatus(QStringLiteral("Clear Dirs: %1   Clear Files: %2")
                   .arg(m_nClearedDirs)
                   .arg(m_nClearedFiles));
    const auto showCleared = [this] {
        ShowStatus(QStringLiteral("Clear Dirs: %1  Clear Files: %2")
                       .arg(m_nClearedDirs)
                       .arg(m_nClearedFiles));
    };
    CDiskFileOps ops;
    const std::string comment = JoinPath(root, "COMMENT");
    // The notes are taken only from a real COMMENT folder, never through a link.
    const int commentKind = ops.GetPathKind(comment);
    struct stat commentStat {};
    // GetPathKind answers 1 for a file and a link alike, so a separate lstat is needed to report a
    // linked COMMENT.
    if (::lstat(comment.c_str(), &commentStat) == 0 && S_ISLNK(commentStat.st_mode))
        ReportSkipped("Link not followed", comment);
    for (const char* rel : {"TOTAL.LOG", "COMMENT/COMMENT.LOG"}) {
        // The 'C' singles out COMMENT/COMMENT.LOG, which would otherwise be reached through a
        // linked COMMENT folder.
        if (rel[0] == 'C' && commentKind != 2) continue;
        const std::string path = JoinPath(root, rel);
        // Kind 1 includes a link, so a linked TOTAL.LOG loses the link and its target stays. A
        // missing log is no error.
        if (ops.GetPathKind(path) != 1) continue;
        ShowFile(path);
        if (!ops.DeleteFile(path))
            Raise(QStringLiteral("%1 File: %2").arg(ops.GetErrorText(), DisplayPath(path)));
        ++m_nClearedFiles;
        showCleared();
    }
    if (commentKind == 2) {
        ShowFile(comment);
        if (!ops.RemoveEmptyFolder(comment))
            Raise(QStringLiteral("%1 Entry: %2").arg(ops.GetErrorText(), DisplayPath(comment)));
        ++m_nClearedDirs;
        showCleared();
    }
    WalkRecordings(
        root,
        [&](const Recording& r) {
            if (ops.DeleteFile(r.path)) {
                ++m_nClearedFiles;
                showCleared();
            } else {
                ReportSkipped(qPrintable(ops.GetErrorText()), r.path);
            }
        },
        [&](const std::string& dayPath) {
            // Only an empty day folder goes; one that still holds other files stays quietly.
            if (ops.RemoveEmptyFolder(dayPath)) {
                ++m_nClearedDirs;
                showCleared();
            }
        });
    PostStatus(m_szMessage);
    PostStatusString(IDS_TASK_FINISHED);
}

// Takes over dirFd and returns the bytes below the folder, while the counts gather in members
// across the recursion. A folder with a 100-byte "120000.WAV" and a 50-byte "notes.txt" returns
// 150 and adds 2 to m_nFiles and 1 to m_nAudio. After a kill each level breaks out, so the total
// is partial.
int64_t CEraseThread::ScanFolder(int dirFd, const std::string& path) {
    const auto status = [this] {
        return QStringLiteral("Total Dirs:%1  Files:%2  Audio Files:%3")
            .arg(m_nDirs)
            .arg(m_nFiles)
            .arg(m_nAudio);
    };
    std::vector<Entry> entries;
    int error = 0;
    // The listing is complete and its descriptor closed before any subfolder is entered, so deep
    // trees do not pile up open descriptors.
    if (!ListFolder(dirFd, entries, error)) {
        ReportSkipped(qPrintable(SystemErrorText(error)), path);
        if (entries.empty()) return 0;
    }
    int64_t total = 0;
    for (const Entry& e : entries) {
        BeforeEntry(JoinPath(path, e.name));
        if (KillRequested()) break;
        const std::string child = JoinPath(path, e.name);
        ShowStatus(status());
        ShowFile(child);
        if (e.kind == Entry::Folder) {
            ++m_nDirs;
            const int fd = ::open(child.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0)
                ReportSkipped(qPrintable(SystemErrorText(errno)), child);
            else
                total += ScanFolder(fd, child);
        } else if (e.kind == Entry::Link) {
            ReportSkipped("Link not followed", child);
        } else {
            // Special files count as files here, but only regular ones add bytes. st_size is the
            // file's length, not the disk blocks it occupies.
            ++m_nFiles;
            if (IsRecordingName(e.name)) ++m_nAudio;
            struct stat st {};
            if (::lstat(child.c_str(), &st) == 0 && S_ISREG(st.st_mode)) total += st.st_size;
        }
    }
    ShowStatus(status());
    return total;
}

// Counts the whole records of the recording type. A missing, unreadable or linked log gives 0, the
// same as an empty one.
uint32_t CEraseThread::CountLogRecords(const std::string& root) {
    const std::string path = JoinPath(root, "TOTAL.LOG");
    m_progressDlg.SetFileName(DisplayPath(path));
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return 0;
    uint32_t records = 0, read = 0;
    uint8_t rec[kTotalLogRecordBytes];
    for (;;) {
        size_t got = 0;
        // read may deliver less than asked, so a record is gathered in pieces. End of file and a
        // read error both leave it short, which ends the count with what was found so far.
        while (got < sizeof rec) {
            const ssize_t n = ::read(fd, rec + got, sizeof rec - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += size_t(n);
        }
        if (got < sizeof rec) break;  // a shorter last record is not a record
        ++read;
        if (TotalLogRecordType(rec) == kTotalLogRecordingType) ++records;
        // Counts records of every type, so the display moves at 250, 500 and so on, even where few
        // are recordings.
        if (read % 250 == 0) {
            m_progressDlg.SetFileName(QStringLiteral("Log File Scan: %1 Records").arg(read));
            m_progressDlg.RedrawFileName();
            m_progressDlg.SetPos(0);
        }
    }
    ::close(fd);
    return records;
}

void CEraseThread::InfoArchive(const std::string& root) {
    BeginMode("Info ", root);
    m_nDirs = m_nFiles = m_nAudio = 0;
    PostStatusString(IDS_TASK_SCANNING);
    ShowFile(root);
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw TaskError{
            QStringLiteral("%1 Entry: %2").arg(SystemErrorText(errno), DisplayPath(root))};
    // The descriptor now belongs to the scan and must not be closed here.
    const int64_t bytes = ScanFolder(fd, root);
    const QString size = QString::fromStdString(FormatByteSizeText(bytes, 3, true));
    const uint32_t log = CountLogRecords(root);
    PostStatus(QStringLiteral("Dirs: %1    Files: %2    (Audio: %3)    Log: %4")
                   .arg(m_nDirs)
                   .arg(m_nFiles)
                   .arg(m_nAudio)
                   .arg(log));
    PostStatusString(IDS_TASK_FINISHED);
    // A cancelled scan has only partial totals, so the info message is held back, though the
    // status lines above are still posted.
    if (!KillRequested())
        Owner().post(
            UM_TASK_INFO, Id(), 0,
            talvo::Payload::of(QStringLiteral("Path: %1\nDirs: %2    Files: %3    (Audio: %4)    "
                                              "Log: %5\nUsed Space: %6")
                                   .arg(DisplayPath(root), QString::number(m_nDirs),
                                        QString::number(m_nFiles), QString::number(m_nAudio),
                                        QString::number(log), size)));
}
