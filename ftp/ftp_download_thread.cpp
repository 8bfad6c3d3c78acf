#include "ftp/ftp_download_thread.h"

#include <sys/stat.h>

#include <cstdio>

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
    ShowJob(QStringLiteral("Receiving ") + remote);

    if (QString settled; SettleLocalTarget(local, &settled, &m_bFolder)) return settled;

    const Connect c = ConnectOwnClient(true);
    if (c == Connect::Cancelled) return QString();
    if (c == Connect::Failed) return m_szMessage;

    if (m_nSize == 0) {
        const int64_t size = m_pFtp->GetFileSize(remote);
        if (size != -1) m_nSize = size;
    }
    ShowTransfer(remote, local);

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
                              false, local)) {
        std::remove(part.c_str());  // the old local file stays as it was
        return TransferError();
    }
    std::string error;
    if (!talvo::commitPartFile(target, &error)) {
        std::remove(part.c_str());
        SetMessage(QString::fromStdString(error));
        return m_szMessage;
    }
    return TransferDone();
}
