/*
 * Receives one remote file over the client's own FTP connection and puts it in place of the local
 * file only at the end. DoDownload first settles the local target, then connects, learns the size,
 * makes the parent folder, receives into a part file and commits it. Its early exits return the
 * text that ends the job, and the flags it sets on the way choose the wording of SuccessText.
 */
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
    if (m_bAbsent)
        return '"' + m_strRemote + QStringLiteral("\" is not on the server: nothing to download.");
    if (m_bFolder) return '"' + m_strLocal + QStringLiteral("\" folder successfully created.");
    return '"' + m_strRemote + QStringLiteral("\" successfully downloaded.");
}

QString CFtpDownloadThread::DoDownload(const QString& remote, const QString& local) {
    ShowJob(QStringLiteral("Receiving ") + remote);

    // When the target is settled here, the job ends with that text before any connection is made.
    if (QString settled; SettleLocalTarget(local, &settled, &m_bFolder)) return settled;

    const Connect c = ConnectOwnClient(true);
    if (c == Connect::Cancelled) return QString();
    if (c == Connect::Failed) return m_szMessage;

    // A size the server announced must be met exactly: more or fewer bytes mean the file or
    // the answer is not what it seems, and the old local file is kept.
    bool announced = false;
    // A size given by the caller skips the SIZE query and the exact check after the transfer. A
    // reply of 0 or -1 leaves the size unknown.
    if (m_nSize == 0) {
        const int64_t size = m_pFtp->GetFileSize(remote);
        if (size > 0) {
            m_nSize = size;
            announced = true;
        }
    }
    ShowTransfer(remote, local);

    // The slash stays in the folder path: "/logs/a/x.log" gives "/logs/a/". It must exist before
    // the part file is created beside the target.
    const qsizetype slash = local.lastIndexOf('/');
    if (slash >= 0) {
        struct stat st {};
        const QByteArray parent = local.left(slash + 1).toUtf8();
        if (::stat(parent.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            CreateFolderPath(local.left(slash + 1));
    }

    PostStatus(QStringLiteral("Downloading"));
    const std::string target = local.toStdString();
    // A temporary file of this download's own: another download to the same target must not
    // write into it.
    std::string error;
    talvo::PartFile partFile;
    if (!partFile.create(target, &error)) {
        SetMessage(QStringLiteral("Unable to create file %1").arg(local));
        return m_szMessage;
    }
    const std::string& part = partFile.path();
    // The part file receives the data, while `local` goes along so that a write error names the
    // file the user knows.
    if (!m_pFtp->TransferFile(remote, QString::fromStdString(part), m_bPassive, true, m_nSize,
                              false, local)) {
        partFile.remove();  // the old local file stays as it was
        // After a cancel the reply text is the client's own, so only a real 550 from the server
        // counts as an absent file.
        if (m_bMayBeMissing && !m_pFtp->WasCancelled() &&
            m_pFtp->m_strReply.startsWith(QLatin1String("550"))) {
            m_bAbsent = true;
            return TransferDone();
        }
        return TransferError();
    }
    // TransferFile already fails a download that ends short; this also catches a surplus, such as
    // 1010 bytes received for 1000 announced.
    if (announced) {
        struct stat st {};
        if (::stat(part.c_str(), &st) == 0 && st.st_size != m_nSize) {
            partFile.remove();
            SetMessage(QStringLiteral("Transfer size mismatch (%1 bytes received, %2 announced)")
                           .arg(int64_t(st.st_size))
                           .arg(m_nSize));
            return m_szMessage;
        }
    }
    if (!partFile.commit(target, &error)) {
        partFile.remove();
        SetMessage(QString::fromStdString(error));
        return m_szMessage;
    }
    return TransferDone();
}
