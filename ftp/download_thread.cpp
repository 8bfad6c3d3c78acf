#include "ftp/download_thread.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "platform/atomic_file.h"

using namespace talvo::inet;

namespace {
constexpr int64_t kReadAhead = 131072;
// glibc ignores the size given to setvbuf without a buffer and keeps one of the file's block
// size, so every 4096-byte block would be a write of its own: the buffer is ours.
constexpr size_t kWriteBuffer = 1 << 17;
}  // namespace

CDownloadThread::CDownloadThread() : CSystemFtpTransferThread(true, 3000) {}

CDownloadThread::~CDownloadThread() {
    StopBeforeDestruction();
}

QString CDownloadThread::CancelledText() const {
    return '"' + m_strRemote + QStringLiteral("\" download cancelled.");
}

QString CDownloadThread::SuccessText() const {
    if (m_bAbsent)
        return '"' + m_strRemote + QStringLiteral("\" is not on the server: nothing to download.");
    if (m_bFolder) return '"' + m_strLocal + QStringLiteral("\" folder successfully created.");
    return '"' + m_strRemote + QStringLiteral("\" successfully downloaded.");
}

QString CDownloadThread::DoDownload(QString remote, const QString& local) {
    ShowJob(QStringLiteral("Receiving ") + remote);

    if (QString settled; SettleLocalTarget(local, &settled, &m_bFolder)) return settled;
    if (m_bLocalSource) {
        m_bLocalCopy = true;
        return CopyLocalFile(remote, local);
    }

    const Connect c = ConnectSystemFtp(true);
    if (c == Connect::Cancelled) return QString();
    if (c == Connect::Failed) return m_szMessage;

    const qsizetype slash = remote.lastIndexOf('/');
    if (slash >= 0) {
        m_strFolder = remote.left(slash + 1);
        remote = remote.mid(slash + 1);
    }
    InetError e;
    if (!m_strFolder.isEmpty() &&
        !m_pConnection->SetCurrentDirectory(m_strFolder.toStdString(), &e)) {
        if (e.code == kInetOperationCancelled) return QString();
        if (Absent()) return QString();
        return e.code == kInetExtendedError ? ServerWords() : ExceptionText(e);
    }

    SetMessage(remote);
    m_progressDlg.SetStatus(m_szMessage);
    m_progressDlg.SetFileName(QStringLiteral("to: ") + local);

    const qsizetype localSlash = local.lastIndexOf('/');
    if (localSlash >= 0) {
        struct stat st {};
        const QByteArray parent = local.left(localSlash + 1).toUtf8();
        if (::stat(parent.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            CreateFolderPath(local.left(localSlash + 1));
    }
    const std::string target = local.toStdString();
    // A temporary file of this download's own: another download to the same target must not
    // write into it.
    talvo::PartFile partFile;
    const bool made = partFile.create(target);
    const std::string& part = partFile.path();
    // Declared before the file: it must outlive the fclose below.
    const auto writeBuffer = std::make_unique<char[]>(kWriteBuffer);
    FILE* out = made ? std::fopen(part.c_str(), "wb") : nullptr;
    if (!out) {
        partFile.remove();
        return QStringLiteral("Unable to create file %1").arg(local);
    }
    // Blocks of 4096 bytes go to the disk in larger writes.
    std::setvbuf(out, writeBuffer.get(), _IOFBF, kWriteBuffer);

    SetMessage(QStringLiteral("Opening %1").arg(remote));
    m_progressDlg.SetStatus(m_szMessage);
    std::unique_ptr<InetFile> file = m_pConnection->OpenFile(remote.toStdString(), false, &e);
    if (!file) {
        std::fclose(out);
        partFile.remove();
        if (e.code == kInetOperationCancelled) return QString();
        if (Absent()) return QString();
        return QStringLiteral("Unable to open remote file %1").arg(remote);
    }
    file->SetReadBufferSize(kReadAhead);

    PostStatus(QStringLiteral("Downloading"));
    m_progressDlg.SetRange(100);
    m_progressDlg.SetPos(0);
    bool complete = false;
    QString error = ReceiveBlocks(*file, out, remote, &complete);
    const bool written = std::fclose(out) == 0;
    const int closeErrno = errno;
    file->Close();
    if (error.isEmpty() && complete && !written) error = FileError(closeErrno, local);
    return Conclude(partFile, target, error, complete, false);
}

QString CDownloadThread::Conclude(talvo::PartFile& part, const std::string& target,
                                  const QString& error, bool complete, bool copy) {
    if (!error.isEmpty() || !complete) {
        part.remove();  // the old local file stays as it was
        return error;
    }
    std::string commitError;
    if (!part.commit(target, &commitError)) {
        part.remove();
        return QString::fromStdString(commitError);
    }
    m_bWorkDone = true;
    SetMessage(QStringLiteral("Closing connection to %1").arg(m_strHost));
    m_progressDlg.SetStatus(m_szMessage);
    if (copy) PostCopyStatus(QStringLiteral("Finished"));
    else PostStatus(QStringLiteral("Finished"));
    return QString();
}

bool CDownloadThread::PrepareTransport() {
    if (!CSystemFtpTransferThread::PrepareTransport()) return false;
    // A host that takes no connection is tried again at once, up to three times, before an
    // attempt counts as failed.
    if (m_nTimeout != 0) m_pSession->SetOption(kOptConnectRetries, 3);
    return true;
}

QString CDownloadThread::CopyLocalFile(const QString& source, const QString& destination) {
    PostCopyStatus(QStringLiteral("Start"));
    const qsizetype slash = source.lastIndexOf('/');
    if (slash >= 0) m_strFolder = source.left(slash + 1);
    SetMessage(source.mid(slash + 1));
    m_progressDlg.SetStatus(m_szMessage);
    m_progressDlg.SetFileName(QStringLiteral("to: ") + destination);

    const qsizetype localSlash = destination.lastIndexOf('/');
    if (localSlash >= 0) CreateFolderPath(destination.left(localSlash + 1));
    const std::string target = destination.toStdString();
    talvo::PartFile partFile;
    const auto writeBuffer = std::make_unique<char[]>(kWriteBuffer);
    FILE* out = partFile.create(target) ? std::fopen(partFile.path().c_str(), "wb") : nullptr;
    if (!out) {
        partFile.remove();
        return QStringLiteral("Unable to create file %1").arg(destination);
    }
    std::setvbuf(out, writeBuffer.get(), _IOFBF, kWriteBuffer);
    SetMessage(QStringLiteral("Opening %1").arg(source));
    m_progressDlg.SetStatus(m_szMessage);
    // Regular files only: a FIFO or a device would never end.
    struct stat st {};
    const QByteArray from = source.toUtf8();
    FILE* in = ::stat(from.constData(), &st) == 0 && S_ISREG(st.st_mode)
                   ? std::fopen(from.constData(), "rb")
                   : nullptr;
    if (!in) {
        std::fclose(out);
        partFile.remove();
        return QStringLiteral("Unable to open local file %1").arg(source);
    }
    PostCopyStatus(QStringLiteral("Copying"));
    m_progressDlg.SetRange(100);
    m_progressDlg.SetPos(0);
    if (m_nSize == 0) m_nSize = st.st_size;

    uint8_t block[kBlock];
    int64_t done = 0;
    size_t last = kBlock;
    int percent = -1;
    QString error;
    while (last == size_t(kBlock) && !KillRequested()) {
        last = std::fread(block, 1, size_t(kBlock), in);
        if (last < size_t(kBlock) && std::ferror(in)) {
            error = FileError(errno, source);
            break;
        }
        if (last > 0 && std::fwrite(block, 1, last, out) != last) {
            error = FileError(errno, destination);
            break;
        }
        done += int64_t(last);
        ShowBlock(source, done, m_nSize, &percent);
    }
    const bool complete = error.isEmpty() && last < size_t(kBlock);
    std::fclose(in);
    if (std::fclose(out) != 0 && error.isEmpty() && complete) error = FileError(errno, destination);
    return Conclude(partFile, target, error, complete, true);
}

bool CDownloadThread::Absent() {
    // The server has no such file (or folder): allowed for a file that may be missing.
    if (!m_bMayBeMissing || !ServerWords().startsWith(QLatin1String("550"))) return false;
    m_bAbsent = true;
    m_bWorkDone = true;
    PostStatus(QStringLiteral("Finished"));
    return true;
}

// The cause number as the file error has always shown it, and what it means (a full disk).
QString CDownloadThread::FileError(int error, const QString& path) {
    return QStringLiteral("File Error %1 %2: %3")
        .arg(error)
        .arg(path, QString::fromLocal8Bit(std::strerror(error)));
}

QString CDownloadThread::ReceiveBlocks(InetFile& file, FILE* out, const QString& remote,
                                       bool* complete) {
    uint8_t block[kBlock];
    int64_t done = 0, last = kBlock;
    int percent = -1;
    while (last == kBlock) {
        if (KillRequested()) return QString();
        InetError e;
        last = file.Read(block, kBlock, &e);
        if (last < 0) {
            if (e.code == kInetOperationCancelled) return QString();
            return QString::fromStdString(e.message).trimmed();
        }
        if (last > 0 && std::fwrite(block, 1, size_t(last), out) != size_t(last))
            return FileError(errno, m_strLocal);
        done += last;
        ShowBlock(remote, done, m_nSize, &percent);
    }
    // A server that closes the data connection early still says the transfer went well: the size
    // the call log knows tells.
    if (m_nSize > 0 && done < m_nSize)
        return QStringLiteral("Transfer incomplete (%1 of %2 bytes received)")
            .arg(done)
            .arg(m_nSize);
    *complete = true;
    return QString();
}
