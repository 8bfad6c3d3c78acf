#include "ftp/upload_thread.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "ftp/ftp_client.h"
#include "platform/sync.h"

using namespace talvo::inet;

namespace {
const QString kRemoteIncomplete = QStringLiteral(" The file on the unit is now incomplete.");
}

CUploadThread::CUploadThread() : CSystemFtpTransferThread(false, 0) {}

CUploadThread::~CUploadThread() {
    StopBeforeDestruction();
}

QString CUploadThread::CancelledText() const {
    QString text = '"' + m_strRemote + QStringLiteral("\" upload cancelled.");
    if (m_bRemoteIncomplete) text += kRemoteIncomplete;
    return text;
}

QString CUploadThread::SuccessText() const {
    return '"' + m_strRemote + QStringLiteral("\" successfully uploaded.");
}

QString CUploadThread::Finish() {
    m_bWorkDone = true;
    SetMessage(QStringLiteral("Closing connection to %1").arg(m_strHost));
    m_progressDlg.SetStatus(m_szMessage);
    PostStatus(QStringLiteral("Finished"));
    return QString();
}

QString CUploadThread::DoUpload(const QString& local, QString remote) {
    ShowJob(QStringLiteral("Sending ") + local);

    const bool folderEntry = remote.endsWith('/');
    const qsizetype slash = remote.lastIndexOf('/');
    if (slash >= 0) {
        // Without a folder of its own the path stays relative to the login folder.
        QString folder = m_strFolder;
        while (folder.endsWith('/')) folder.chop(1);
        m_strFolder = m_strFolder.isEmpty() ? remote.left(slash) : folder + '/' + remote.left(slash);
        remote = remote.mid(slash + 1);
    }

    const Connect c = ConnectSystemFtp(false);
    if (c == Connect::Cancelled) return QString();
    if (c == Connect::Failed) return m_szMessage;

    InetError e;
    if (folderEntry) {
        if (!m_pConnection->CreateDirectory(m_strFolder.toStdString(), &e)) {
            if (e.code == kInetOperationCancelled) return QString();
            return e.code == kInetExtendedError ? ServerWords() : ExceptionText(e);
        }
        if (m_pConnection->SetCurrentDirectory(m_strFolder.toStdString()))
            m_strFolder = QString::fromStdString(m_pConnection->GetCurrentDirectory());
        m_nCreatedSize = -1;
        return Finish();
    }
    if (!m_strFolder.isEmpty() &&
        !m_pConnection->SetCurrentDirectory(m_strFolder.toStdString(), &e)) {
        if (e.code == kInetOperationCancelled) return QString();
        return e.code == kInetExtendedError ? ServerWords() : ExceptionText(e);
    }

    SetMessage(local);
    m_progressDlg.SetStatus(m_szMessage);
    m_progressDlg.SetFileName(QStringLiteral("to: ") + remote);

    struct stat st {};
    const QByteArray path = local.toUtf8();
    FILE* in = ::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode)
                   ? std::fopen(path.constData(), "rb")
                   : nullptr;
    if (!in) return QStringLiteral("Unable to open file %1").arg(local);

    SetMessage(QStringLiteral("Opening %1").arg(remote));
    m_progressDlg.SetStatus(m_szMessage);
    std::unique_ptr<InetFile> file =
        m_pConnection->OpenFile(remote.toStdString(), true, &e, m_bAppend);
    if (!file) {
        std::fclose(in);
        if (e.code == kInetOperationCancelled) return QString();
        return QStringLiteral("Unable to open remote file %1").arg(remote);
    }
    m_progressDlg.SetRange(100);
    // What the unit must hold afterwards: the file, after what an append adds to.
    int64_t before = 0;
    if (m_bAppend) {
        bool missing = false;
        before = RemoteSize(remote, &missing);
        if (missing) before = 0;
    }
    PostStatus(QStringLiteral("Uploading"));
    m_nCreatedSize = st.st_size;

    bool complete = false;
    QString error = SendBlocks(*file, in, local, &complete);
    std::fclose(in);
    const bool stopped = !error.isEmpty() || !complete;
    if (!stopped && !file->Close(&e)) error = QString::fromStdString(e.message).trimmed();
    file.reset();  // a transfer cut short leaves a partial file on the unit
    if (stopped && error.isEmpty() && !m_bAppend && RemovePartialFile(remote)) return QString();
    if (stopped || !error.isEmpty()) {
        m_bRemoteIncomplete = true;
        PostStatus(QStringLiteral("Remote file incomplete"));
        if (!error.isEmpty()) error += kRemoteIncomplete;
        return error;
    }
    // Sent and confirmed by the server; what it stored is checked.
    if (before >= 0) {
        bool missing = false;
        const int64_t held = RemoteSize(remote, &missing);
        error = StoredSizeError(held, missing, before + m_nCreatedSize, remote);
        if (!error.isEmpty()) {
            m_bRemoteIncomplete = true;
            PostStatus(QStringLiteral("Remote file incomplete"));
            return error;
        }
    }
    return Finish();
}

int64_t CUploadThread::RemoteSize(const QString& remote, bool* missing) {
    // SIZE, or the file's line in its folder's listing where SIZE is refused.
    *missing = false;
    const std::string name = remote.toStdString();
    int64_t size = m_pConnection->FileSize(name);
    std::vector<FtpFindData> entries;
    if (size < 0 && !m_pConnection->Aborted() && m_pConnection->List(std::string(), &entries)) {
        bool found = false;
        size = SizeInListing(entries, name, &found);
        *missing = !found;
    }
    return size;
}

bool CUploadThread::RemovePartialFile(const QString& remote) {
    // Cancelled: what reached the server is a cut copy of the file, which nobody wants.
    m_pConnection->Resume();
    InetError e;
    if (!m_pConnection->RemoveFile(remote.toStdString(), &e)) return false;
    PostStatus(QStringLiteral("Partial remote file removed"));
    return true;
}

QString CUploadThread::SendBlocks(InetFile& file, FILE* in, const QString& local, bool* complete) {
    // The file is read straight into the library's send buffer: no copy between, and no round
    // through the library to hand over each block. Blocks grow to 1 MiB while they go out
    // quickly (each costs a read, a send and a wait: fewer is cheaper) and shrink while they go
    // slowly, so that a slow link still moves the bar several times a second.
    constexpr int64_t kMinBlock = 16 * 1024, kMaxBlock = 1024 * 1024;
    int64_t block = 64 * 1024;
    uint64_t asked = talvo::tickCount64();
    int64_t done = 0;
    int percent = -1;
    bool readFailed = false;
    int readErrno = 0;
    const InetFile::Source source = [&](uint8_t* buffer, int64_t room) -> int64_t {
        // The library asks again once the last block has gone.
        const uint64_t now = talvo::tickCount64();
        if (done > 0 && now - asked < 50 && block < kMaxBlock) block *= 2;
        else if (now - asked > 250 && block > kMinBlock) block /= 2;
        asked = now;
        const size_t want = size_t(std::min(room, block));
        const size_t got = std::fread(buffer, 1, want, in);
        if (got < want && std::ferror(in)) {
            readFailed = true;
            readErrno = errno;
            return -1;
        }
        if (got == 0) {
            if (done == 0) ShowBlock(local, 0, m_nCreatedSize, &percent);  // an empty file
            // Every byte is sent: the server's confirmation is waited for even when Cancel
            // comes now.
            m_pConnection->SetCancelArmed(false);
            return 0;
        }
        // Only data still to send can be cancelled: once the last block is handed over, the
        // upload's outcome is the server's. Disarmed only when the library asked again, a Cancel
        // landing between would throw away an upload the server already holds whole.
        if (KillRequested()) return -1;
        done += int64_t(got);
        if (std::feof(in) || (m_nCreatedSize > 0 && done >= m_nCreatedSize))
            m_pConnection->SetCancelArmed(false);
        ShowBlock(local, done, m_nCreatedSize, &percent);
        return int64_t(got);
    };
    InetError e;
    if (!file.WriteFrom(source, &e)) {
        if (readFailed) return QStringLiteral("File Error %1 %2").arg(readErrno).arg(local);
        if (e.code == kInetOperationCancelled) return QString();
        return QString::fromStdString(e.message).trimmed();
    }
    *complete = true;
    return QString();
}
