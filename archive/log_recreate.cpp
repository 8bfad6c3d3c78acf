// Log Recreate: TOTAL.LOG rebuilt from the tags of the archive's recordings.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLoggingCategory>

#include <cctype>
#include <cerrno>

#include "archive/disk_file_ops.h"
#include "archive/erase_thread.h"
#include "platform/atomic_file.h"

Q_DECLARE_LOGGING_CATEGORY(lcArchive)

namespace {

constexpr int kFlacProbeBytes = 256;

std::string LowerExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// Writes all of the bytes; false with errno set on failure.
bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

}  // namespace

bool ReadArchiveRecordingHeader(CBaseIO& source, const std::string& name, RecordingHeader& out) {
    const std::string ext = LowerExtension(name);
    if (ext == ".flac" || ext == ".fla") {
        out = RecordingHeader{};
        out.kind = RecordingKind::Flac;
        // A head shorter than the archive's probe is no recording.
        uint8_t head[kFlacProbeBytes];
        FlacHead flac;
        if (source.Read(head, kFlacProbeBytes) != kFlacProbeBytes ||
            !ParseFlacHead(head, kFlacProbeBytes, flac))
            return false;
        out.hasTag = flac.hasTag;
        out.tag = flac.tag;
        out.enciphered = flac.enciphered;
        return true;
    }
    return ReadRecordingHeader(
        source, name, name, source.GetSize(), out,
        [](const std::string& line) { qCDebug(lcArchive, "%s", line.c_str()); });
}

bool CEraseThread::BuildLogRecord(const std::string& path, const std::string& channelFolder,
                                  const std::string& dayFolder, const std::string& fileName) {
    RecordingHeader header;
    {
        CMultimediaIO source;
        if (!source.Open(path, kRiffRead | kRiffAllocBuf)) return false;
        source.SetupBuffer();
        if (!ReadArchiveRecordingHeader(source, fileName, header)) return false;
    }
    if (!header.hasTag) return false;
    BuildTotalLogRecord(header.tag, channelFolder, dayFolder, fileName, m_record);
    return true;
}

void CEraseThread::RecreateLog(const std::string& root) {
    BeginMode("Log Recreate ", root);
    m_nDirs = m_nFiles = 0;
    m_nSkippedNames = m_nSkippedTags = 0;
    m_strDetail.clear();
    PostStatusString(IDS_TASK_RECREATE);

    // The new log is built beside the old one and takes its name only when complete, so a
    // cancelled or failed rebuild leaves the old log as it was.
    std::string target = root;
    AddBackslash(target);
    target += "TOTAL.LOG";
    const std::string part = talvo::partFileName(target);
    CDiskFileOps ops;
    if (ops.GetPathKind(part) == 1 && !ops.DeleteFile(part))
        Raise(QStringLiteral("%1 File: %2").arg(ops.GetErrorText(), DisplayPath(part)));
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) Raise(QStringLiteral("Can't create. File: %1").arg(DisplayPath(part)));
    // The rebuilt log keeps the old one's mode (others may read it); a first log gets what
    // the umask allows.
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        ::fchmod(fd, old.st_mode & 07777);
    struct PartGuard {
        int fd;
        const std::string& path;
        bool keep = false;
        ~PartGuard() {
            if (fd >= 0) ::close(fd);
            if (!keep) ::unlink(path.c_str());
        }
    } guard{fd, part};

    const auto status = [this] {
        ShowStatus(QStringLiteral("Total Dirs: %1   Files: %2").arg(m_nDirs).arg(m_nFiles));
    };
    m_progressDlg.SetFileName(QString());
    status();
    WalkRecordings(
        root,
        [&](const Recording& r) {
            const size_t dot = r.file.rfind('.');
            if (dot != 6 && dot != 8) {  // HHMMSS names, and a unit's HHMMSS with its two more
                ++m_nSkippedNames;
                ReportSkipped("Left out of the log (name not of 6 or 8 characters)", r.path);
                return;
            }
            if (!BuildLogRecord(r.path, r.channel, r.day, r.file)) {
                ++m_nSkippedTags;
                ReportSkipped("Left out of the log (unreadable, or no tag)", r.path);
                return;
            }
            if (!WriteAll(guard.fd, m_record, sizeof m_record))
                Raise(QStringLiteral("File Error %1 %2")
                          .arg(QString::number(errno), DisplayPath(part)));
            ++m_nFiles;
            status();
        },
        [&](const std::string&) {
            ++m_nDirs;
            status();
        });

    // Nothing to rebuild from: an empty log would wipe the call log, and the old one stays.
    if (!KillRequested() && m_nFiles + m_nSkippedNames + m_nSkippedTags == 0) {
        PostStatus(m_szMessage);
        Raise(QStringLiteral("%1: No recordings were found in %2; TOTAL.LOG was not written.")
                  .arg(m_strTitle, DisplayPath(root)));
    }
    if (!KillRequested()) {
        const int closing = guard.fd;
        guard.fd = -1;
        if (::close(closing) != 0)
            Raise(
                QStringLiteral("File Error %1 %2").arg(QString::number(errno), DisplayPath(part)));
        PutRecreatedLog(root, target, part);
        guard.keep = true;
    }
    PostStatus(m_szMessage);
    PostStatusString(IDS_TASK_FINISHED);
}

void CEraseThread::PutRecreatedLog(const std::string& root, const std::string& target,
                                   const std::string& part) {
    const uint32_t found = m_nFiles + m_nSkippedNames + m_nSkippedTags;
    m_strDetail = QStringLiteral(
                      " %1 recording(s) found: %2 in the log, %3 left out (%4 not "
                      "named by a time of 6 or 8 figures, %5 unreadable or without a tag).")
                      .arg(found)
                      .arg(m_nFiles)
                      .arg(m_nSkippedNames + m_nSkippedTags)
                      .arg(m_nSkippedNames)
                      .arg(m_nSkippedTags);
    // A link in the log's place is replaced as a name, never counted or kept.
    struct stat old {};
    const bool hadLog =
        ::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode) && old.st_size > 0;
    const uint32_t oldRecords = hadLog ? CountLogRecords(root) : 0;
    std::string error;
    if (hadLog && m_nFiles < oldRecords) {
        // Records would be lost: the old log stays, the rebuilt one waits beside it for the
        // operator's word.
        const std::string held = target + ".recreated";
        if (::rename(part.c_str(), held.c_str()) != 0)
            Raise(
                QStringLiteral("File Error %1 %2").arg(QString::number(errno), DisplayPath(held)));
        m_bLogHeld = true;
        m_strDetail += QStringLiteral(
                           " TOTAL.LOG holds %1 record(s) and was kept; the rebuilt "
                           "log is %2.")
                           .arg(oldRecords)
                           .arg(DisplayPath(held));
        return;
    }
    ::unlink((target + ".recreated").c_str());  // an earlier rebuild set aside is superseded
    if (hadLog) {
        // The previous log stays beside the new one.
        const std::string kept = target + ".bak";
        ::unlink(kept.c_str());
        if (::link(target.c_str(), kept.c_str()) != 0)
            Raise(
                QStringLiteral("File Error %1 %2").arg(QString::number(errno), DisplayPath(kept)));
        m_strDetail += QStringLiteral(" The previous log is %1.").arg(DisplayPath(kept));
    }
    if (!talvo::commitPartFile(target, &error))
        Raise(
            QStringLiteral("%1 File: %2").arg(QString::fromStdString(error), DisplayPath(target)));
}
