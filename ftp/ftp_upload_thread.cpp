#include "ftp/ftp_upload_thread.h"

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
    PostStatus(QStringLiteral("Uploading"));
    if (!m_pFtp->TransferFile(remote, local, m_bPassive, false, 0, m_bAppend)) {
        if (m_pFtp->RemoteFileTouched()) {
            m_bRemoteIncomplete = true;
            PostStatus(QStringLiteral("Remote file incomplete"));
        }
        QString error = TransferError();
        if (!error.isEmpty() && m_bRemoteIncomplete) error += kRemoteIncomplete;
        return error;
    }
    // Sent and confirmed by the server.
    return TransferDone();
}
