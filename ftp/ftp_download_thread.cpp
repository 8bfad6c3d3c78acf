#include "ftp/ftp_download_thread.h"

#include <sys/stat.h>

#include <cstdio>

#include "ftp/ftp_settings.h"
#include "platform/atomic_file.h"

CFtpDownloadThread::CFtpDownloadThread() : COwnClientTransferThread(true, 3000) {}

CFtpDownloadThread::~CFtpDownloadThread() {
    StopBeforeDestruction();
}

QString CFtpDownloadThread::CancelledText() const {
    return '"' + m_strRemote + QStringLiteral("\" download cancelled.");
}

QString CFtpDownloadThread::SuccessText() const {
    if (m_bFolder) return '"' + m_strLocal + QStringLiteral("\" folder successfully created.");
    return '"' + m_strRemote + QStringLiteral("\" successfully downloaded.");
}

QString CFtpDownloadThread::DoDownload(const QString& remote, const QString& local) {
    m_progressDlg.SetCaption(QStringLiteral("Receiving ") + remote);
    m_progressDlg.SetPos(0);
    m_progressDlg.SetFileName(QString());

    // The local path is built from names the unit lists; it must not climb out of its folder.
    if (!IsPlainLocalPath(local)) return QStringLiteral("Invalid local path: ") + local;

    if (local.endsWith('/')) {
        CreateFolderPath(local);
        m_bFolder = true;
        m_bWorkDone = true;
        return QString();
    }

    const Connect c = ConnectWithRetries([this]() {
        AttemptResult r;
        r.ok = m_pFtp->Logon(m_strHost, m_nPort, m_strUser, m_strPassword, QString(), QString(),
                             QString(), QString(), 0, 0);
        if (r.ok) return r;
        r.cancelled = m_pFtp->WasCancelled();
        r.replyCode = m_pFtp->GetReplyCode();
        if (r.replyCode == 530) {
            // A refused logon will not change on retry; the call-log refresh reads the mark.
            m_strRetryError = ftptext::Text(ftptext::kIncorrectLogin);
            r.error = m_strRetryError;
            r.stopNow = true;
            if (m_pApp) m_pApp->SetBusy();
            m_progressDlg.SetStatus(r.error);
        } else {
            m_pFtp->Logoff();
            r.error = m_pFtp->m_strReply;
        }
        return r;
    });
    if (c == Connect::Cancelled) return QString();
    if (c == Connect::Failed) return m_szMessage;

    if (m_nSize == 0) {
        const int64_t size = m_pFtp->GetFileSize(remote);
        if (size != -1) m_nSize = size;
    }
    SetMessage(remote);
    m_progressDlg.SetStatus(m_szMessage);
    m_progressDlg.SetFileName(QStringLiteral("to: ") + local);

    const qsizetype slash = local.lastIndexOf('/');
    if (slash >= 0) {
        struct stat st {};
        const QByteArray parent = local.left(slash + 1).toUtf8();
        if (::stat(parent.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            CreateFolderPath(local.left(slash + 1));
    }

    PostStatus(QStringLiteral("Downloading"));
    const std::string target = local.toStdString();
    const std::string part = talvo::partFileName(target);
    if (!m_pFtp->TransferFile(remote, QString::fromStdString(part), m_bPassive, true, m_nSize,
                              false)) {
        std::remove(part.c_str());  // the old local file stays as it was
        if (m_pFtp->WasCancelled()) return QString();
        SetMessage(m_pFtp->m_strReply);
        return m_szMessage;
    }
    std::string error;
    if (!talvo::commitPartFile(target, &error)) {
        std::remove(part.c_str());
        SetMessage(QString::fromStdString(error));
        return m_szMessage;
    }
    m_bWorkDone = true;

    SetMessage(QStringLiteral("Closing connection to %1").arg(m_strHost));
    m_progressDlg.SetStatus(m_szMessage);
    PostStatus(QStringLiteral("Finished"));
    return QString();
}
