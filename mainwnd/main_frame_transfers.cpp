// The main frame's side of FTP transfers: queueing requests with the transfer manager and the
// ends of the downloads it waits for.

#include <QFile>
#include <QThread>

#include "mainwnd/frame_messages.h"
#include "mainwnd/main_frame.h"

namespace {

QString threadTag() {
    return QString::number(reinterpret_cast<quintptr>(QThread::currentThreadId()));
}

}  // namespace

void CMainFrame::installTransferMessages() {
    talvo::MessageMap& m = m_receiver->map();
    m.on(UM_FTP_DOWNLOAD_FINISHED, [this](talvo::Message& msg) {
        if (const FtpTransferEnd* end = msg.payload.get<FtpTransferEnd>())
            OnFtpDownloadFinished(end->result, end->localPath);
    });
}

void CMainFrame::QueueDownload(const FtpFileRequest& request) {
    TraceFtp(2, QStringLiteral("ftp [%1] Downloading File: \"%2\"")
                    .arg(threadTag(), request.m_strRemoteFile));
    if (m_transferQueue) {
        m_transferQueue->QueueDownload(request);
        return;
    }
    // No transfer manager: the download ends at once as failed, so nobody waits for it.
    target().post(UM_FTP_DOWNLOAD_FINISHED, 0, 0,
                  talvo::Payload::of(FtpTransferEnd{QStringLiteral("No transfer manager"),
                                                    request.m_strLocalPath}));
}

void CMainFrame::QueueUpload(const FtpFileRequest& request) {
    TraceFtp(2, QStringLiteral("ftp [%1] Uploading: \"%2\"")
                    .arg(threadTag(), request.m_strLocalPath));
    if (m_transferQueue) {
        m_transferQueue->QueueUpload(request);
        return;
    }
    target().post(UM_FTP_UPLOAD_FINISHED, 0, 0,
                  talvo::Payload::of(FtpTransferEnd{QStringLiteral("No transfer manager"),
                                                    request.m_strLocalPath}));
}

void CMainFrame::BeginLogDownload(const QString& path) {
    m_strLogDownloadPath = path;
    m_bLogDownloadPending = true;
    m_bLogDownloadFailed = false;
}

void CMainFrame::OnFtpDownloadFinished(const QString& result, const QString& path) {
    if (path.isEmpty()) return;
    if (m_bLogDownloadPending && path == m_strLogDownloadPath) {
        m_bLogDownloadPending = false;
        m_bLogDownloadFailed = !result.isEmpty();
        if (m_bLogDownloadFailed) QFile::remove(path);
        WakeLogDownloadWait();
    }
}
