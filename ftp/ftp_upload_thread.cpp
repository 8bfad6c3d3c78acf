#include "ftp/ftp_upload_thread.h"

CFtpUploadThread::CFtpUploadThread() : COwnClientTransferThread(false, 0) {}

CFtpUploadThread::~CFtpUploadThread() {
    StopBeforeDestruction();
}

QString CFtpUploadThread::CancelledText() const {
    return '"' + m_strRemote + QStringLiteral("\" upload cancelled.");
}

QString CFtpUploadThread::SuccessText() const {
    return '"' + m_strRemote + QStringLiteral("\" successfully uploaded.");
}

QString CFtpUploadThread::DoUpload(const QString& local, const QString& remote) {
    m_progressDlg.SetCaption(QStringLiteral("Sending ") + local);
    m_progressDlg.SetPos(0);
    m_progressDlg.SetFileName(QString());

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

    const Connect c = ConnectWithRetries([this]() {
        AttemptResult r;
        r.ok = m_pFtp->Logon(m_strHost, m_nPort, m_strUser, m_strPassword, QString(), QString(),
                             QString(), QString(), 0, 0);
        if (r.ok) return r;
        r.cancelled = m_pFtp->WasCancelled();
        r.replyCode = m_pFtp->GetReplyCode();
        m_pFtp->Logoff();
        r.error = m_pFtp->m_strReply;
        return r;
    });
    if (c == Connect::Cancelled) return QString();
    if (c == Connect::Failed) return m_szMessage;

    SetMessage(local);
    m_progressDlg.SetStatus(m_szMessage);
    m_progressDlg.SetFileName(QStringLiteral("to: ") + remote);
    PostStatus(QStringLiteral("Uploading"));
    if (!m_pFtp->TransferFile(remote, local, m_bPassive, false, 0, m_bAppend)) {
        if (m_pFtp->WasCancelled()) return QString();
        SetMessage(m_pFtp->m_strReply);
        return m_szMessage;
    }
    // Sent and confirmed by the server: a Cancel that comes now no longer undoes it.
    m_bWorkDone = true;
    SetMessage(QStringLiteral("Closing connection to %1").arg(m_strHost));
    m_progressDlg.SetStatus(m_szMessage);
    PostStatus(QStringLiteral("Finished"));
    return QString();
}
