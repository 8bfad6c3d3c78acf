#include "ftp/ftp_upload_thread.h"

#include <sys/stat.h>

CFtpUploadThread::CFtpUploadThread() : COwnClientTransferThread(false, 0) {}

CFtpUploadThread::~CFtpUploadThread() {
    StopBeforeDestruction();
}

namespace {
const QString kRemoteIncomplete = QStringLiteral(" The file on the unit is now incomplete.");
}

QString CFtpUploadThread::CancelledText() const {
    QString text = '"' + m_strRemote + QStringLiteral("\" upload cancelled.");
    if (m_bRemoteIncomplete) text += kRemoteIncomplete;
    return text;
}

QString CFtpUploadThread::SuccessText() const {
    return '"' + m_strRemote + QStringLiteral("\" successfully uploaded.");
}

QString CFtpUploadThread::DoUpload(const QString& local, const QString& remote) {
    ShowJob(QStringLiteral("Sending ") + local);

    const qsizetype slash = remote.lastIndexOf('/');
    if (slash >= 0) {
        QString folder = m_strFolder;
        while (folder.endsWith('/')) folder.chop(1);
        m_strFolder = folder + '/' + remote.left(slash);
    }
    // The own client has no command that makes a remote folder; a folder entry is refused here
    // instead of being stored as a file without a name.
    if (remote.isEmpty() || remote.endsWith('/'))
        return QStringLiteral("Cannot upload a folder entry: ") + remote;

    const Connect c = ConnectOwnClient(false);
    if (c == Connect::Cancelled) return QString();
    if (c == Connect::Failed) return m_szMessage;

    ShowTransfer(local, remote);
    // What the unit must hold afterwards: the file, after what an append adds to.
    struct stat st {};
    const QByteArray localPath = local.toUtf8();
    const int64_t sending = ::stat(localPath.constData(), &st) == 0 ? int64_t(st.st_size) : -1;
    int64_t before = 0;
    if (m_bAppend) {
        bool missing = false;
        before = m_pFtp->RemoteFileSize(remote, m_bPassive, &missing);
        if (missing) before = 0;
    }
    PostStatus(QStringLiteral("Uploading"));
    bool sent = m_pFtp->TransferFile(remote, local, m_bPassive, false, 0, m_bAppend);
    if (!sent && MakeMissingFolder(remote))
        sent = m_pFtp->TransferFile(remote, local, m_bPassive, false, 0, m_bAppend);
    if (!sent && m_pFtp->WasCancelled() && !m_bAppend && m_pFtp->RemoteFileTouched() &&
        RemovePartialFile(remote))
        return QString();
    if (!sent) {
        if (m_pFtp->RemoteFileTouched()) {
            m_bRemoteIncomplete = true;
            PostStatus(QStringLiteral("Remote file incomplete"));
        }
        QString error = TransferError();
        if (!error.isEmpty() && m_bRemoteIncomplete) error += kRemoteIncomplete;
        return error;
    }
    // Sent and confirmed by the server; what it stored is checked.
    if (sending >= 0 && before >= 0) {
        bool missing = false;
        const int64_t held = m_pFtp->RemoteFileSize(remote, m_bPassive, &missing);
        const QString error = StoredSizeError(held, missing, before + sending, remote);
        if (!error.isEmpty()) {
            m_bRemoteIncomplete = true;
            PostStatus(QStringLiteral("Remote file incomplete"));
            SetMessage(error);
            return m_szMessage;
        }
    }
    return TransferDone();
}

bool CFtpUploadThread::MakeMissingFolder(const QString& remote) {
    // An append starts a file that may not exist yet, in a folder that may not either (a
    // unit's first note): the refused APPE is tried once more after MKD.
    const qsizetype slash = remote.lastIndexOf('/');
    if (!m_bAppend || slash <= 0 || m_pFtp->WasCancelled() || m_pFtp->RemoteFileTouched() ||
        !m_pFtp->m_strReply.startsWith(QLatin1String("550")))
        return false;
    const QString refusal = m_pFtp->m_strReply;
    const QString folder = remote.left(slash);
    if (!m_pFtp->SendCommand(QStringLiteral("MKD ") + folder)) {
        // The server's first words tell why the file could not be written.
        m_pFtp->m_strReply = refusal;
        return false;
    }
    PostStatus(QStringLiteral("Folder %1 created").arg(folder));
    return true;
}

bool CFtpUploadThread::RemovePartialFile(const QString& remote) {
    // Cancelled: what reached the server is a cut copy of the file, which nobody wants. The
    // cancelled connection still waits for the server's verdict on the cut transfer, which a
    // slow server gives late: a connection of its own deletes the cut copy.
    CFTPclient cleanup;
    if (m_nTimeout != 0) cleanup.SetTimeout(m_nTimeout);
    if (!cleanup.Logon(m_strHost, m_nPort, m_strUser, m_strPassword, QString(), QString(),
                       QString(), QString(), 0, 0))
        return false;
    const bool removed = cleanup.SendCommand(QStringLiteral("DELE ") + remote);
    cleanup.Logoff();
    if (removed) PostStatus(QStringLiteral("Partial remote file removed"));
    return removed;
}
