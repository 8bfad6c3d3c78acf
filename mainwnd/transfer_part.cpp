// The transfers' part: queueing requests with the transfer manager, the ends of the transfers
// the call log waits for, what the manager reports, the FTPS proxy.

#include "mainwnd/transfer_part.h"
#include "mainwnd/units_part.h"

#include <QFile>

#include "ftp/ftps_proxy_thread.h"
#include "mainwnd/archive_part.h"
#include "mainwnd/frame_messages.h"
#include "mainwnd/ftp_browser.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/playback_part.h"
#include "platform/setting_keys.h"

namespace {

constexpr uint32_t kIconStop = 0x10;

}  // namespace

// Copies the frame's host pointer once, so the frame must have m_host set before it builds this
// part; a host set later would not be seen here.
CTransferPart::CTransferPart(CMainFrame& frame) : m_frame(frame), m_host(frame.m_host) {}

// Defined here, not in the header, because unique_ptr needs the complete CFTPSProxyThread to
// delete it and the header only declares that class.
CTransferPart::~CTransferPart() = default;

// The handlers capture this, so the part must outlive any dispatch through the map. A message
// whose payload is not of the expected type is dropped without a trace.
void CTransferPart::installMessages(talvo::MessageMap& m) {
    m.on(UM_FTP_DOWNLOAD_FINISHED, [this](talvo::Message& msg) {
        if (const FtpTransferEnd* end = msg.payload.get<FtpTransferEnd>())
            OnFtpDownloadFinished(end->result, end->localPath);
    });
    m.on(UM_FTP_UPLOAD_FINISHED, [this](talvo::Message& msg) {
        if (const FtpTransferEnd* end = msg.payload.get<FtpTransferEnd>())
            OnFtpUploadFinished(end->result, end->localPath);
    });
    // Both grid commands end in the same queueing; the request itself carries the local path.
    for (uint32_t id : {UM_GRID_FTP_DOWNLOAD, UM_GRID_FTP_DOWNLOAD_TO}) {
        m.on(id, [this](talvo::Message& msg) {
            if (const auto* request = msg.payload.get<FtpFileRequest>())
                OnGridFtpDownload(*request);
        });
    }
    m.on(UM_TRANSFER_STATUS, [this](talvo::Message& msg) {
        if (const QString* text = msg.payload.get<QString>()) m_frame.TraceFtp(0, *text);
    });
    m.on(UM_START_FTPS_PROXY, [this](talvo::Message&) { OnStartFtpsProxy(); });
}

void CTransferPart::LoadDownloadToFolder() {
    m_strDownloadToFolder = m_host->GetTextSetting(SettingKey::LastDir);
}

void CTransferPart::SaveDownloadToFolder() {
    m_host->SetTextSetting(SettingKey::LastDir, m_strDownloadToFolder);
}

QString CTransferPart::taskTag() const {
    // Without a transfer manager the number is 0, so the trace lines begin "ftp [0]".
    return QString::number(m_transferQueue ? m_transferQueue->NextTaskNumber() : 0);
}

void CTransferPart::QueueDownload(const FtpFileRequest& request) {
    // Traced before queueing, while taskTag still gives the number of the transfer about to be
    // queued. The two-argument arg() fills both places in one pass, so a "%1" or "%2" inside a
    // file name stays as it is.
    m_frame.TraceFtp(2, QStringLiteral("ftp [%1] Downloading File: \"%2\"")
                            .arg(taskTag(), request.m_strRemoteFile));
    if (m_transferQueue) {
        m_transferQueue->QueueDownload(request);
        return;
    }
    // No transfer manager: the download ends at once as failed, so nobody waits for it.
    m_frame.target().post(UM_FTP_DOWNLOAD_FINISHED, 0, 0,
                          talvo::Payload::of(FtpTransferEnd{QStringLiteral("No transfer manager"),
                                                            request.m_strLocalPath}));
}

void CTransferPart::QueueUpload(const FtpFileRequest& request) {
    m_frame.TraceFtp(
        2, QStringLiteral("ftp [%1] Uploading: \"%2\"").arg(taskTag(), request.m_strLocalPath));
    if (m_transferQueue) {
        m_transferQueue->QueueUpload(request);
        return;
    }
    // The failure takes the message route to OnFtpUploadFinished, which matches it by local path.
    // BeginUpload must therefore have run first with the same path, or the end is ignored.
    m_frame.target().post(UM_FTP_UPLOAD_FINISHED, 0, 0,
                          talvo::Payload::of(FtpTransferEnd{QStringLiteral("No transfer manager"),
                                                            request.m_strLocalPath}));
}

// ---- The transfers the call log waits for.

void CTransferPart::BeginLogDownload(const QString& path) {
    // The path is the key that the end of the download is matched by, so it must be spelled
    // exactly as the request's local path. The failed flag of an earlier run is cleared here.
    m_strLogDownloadPath = path;
    m_bLogDownloadPending = true;
    m_bLogDownloadFailed = false;
}

void CTransferPart::EndLogDownloadWait(bool failed) {
    m_bLogDownloadPending = false;
    // With failed false an earlier failure mark stays; only BeginLogDownload or a matching end
    // clears it.
    if (failed) m_bLogDownloadFailed = true;
}

void CTransferPart::BeginUpload(const QString& path, bool deleteAfter, const QString& remote) {
    m_strUploadPath = path;
    m_strUploadRemote = remote;
    m_bUploadPending = true;
    m_bUploadFailed = false;
    // All state of the previous upload is replaced, since only one upload is waited for at a time;
    // a second call makes the end of the first one go unmatched.
    m_strUploadError.clear();
    m_bUploadDeleteAfter = deleteAfter;
}

void CTransferPart::AbandonUpload(const QString& reason) {
    // With the pending flag down, an end that still arrives for this path returns early in
    // OnFtpUploadFinished and cannot overwrite the reason.
    m_bUploadPending = false;
    m_bUploadFailed = true;
    m_strUploadError = reason;
}

void CTransferPart::OnFtpDownloadFinished(const QString& result, const QString& path) {
    if (path.isEmpty()) return;
    // Playback hears of every download with a path, whether or not the call log waits for it; the
    // check for the log download comes after.
    m_frame.Playback().OnFtpDownloadFinished(result, path);
    if (m_bLogDownloadPending && path == m_strLogDownloadPath) {
        m_bLogDownloadPending = false;
        m_bLogDownloadFailed = !result.isEmpty();
        // The flags are set and a failed download's file is removed before the wake, so the waiter
        // finds the final state.
        if (m_bLogDownloadFailed) QFile::remove(path);
        m_frame.WakeLogDownloadWait();
    }
}

void CTransferPart::OnFtpUploadFinished(const QString& result, const QString& path) {
    // Uploads nobody waits for also end here; only the pending one with the same path goes on.
    if (path.isEmpty() || !m_bUploadPending || path != m_strUploadPath) return;
    const bool failed = !result.isEmpty();
    m_bUploadPending = false;
    m_bUploadFailed = failed;
    // An empty result means success, so this also leaves the error text empty.
    m_strUploadError = result;
    // Wakes the waiter before the error box, with the pending flag, failed flag and error text
    // already settled.
    m_frame.WakeLogDownloadWait();
    // The box names the file on the server and the server's words, not our temporary copy; a
    // caller that names no file says it in its own words.
    if (failed && !m_strUploadRemote.isEmpty())
        m_host->MessageBox(
            QStringLiteral("ERROR : Uploading file \"%1\"\n%2").arg(m_strUploadRemote, result),
            m_host->GetAppTitle(), kIconStop);
    if (m_bUploadDeleteAfter) {
        // Cleared before the removal, so the request to delete serves one upload only. The file
        // goes after a failed upload as well as a successful one.
        m_bUploadDeleteAfter = false;
        QFile::remove(path);
    }
}

// ---- What the transfer manager reports; outside texts are written as text, never a format.

void CTransferPart::OnTransferStatusText(const QString& line) {
    m_frame.TraceFtp(0, line);
}

void CTransferPart::OnTransferDoneTrace(int level, const QString& line) {
    m_frame.TraceFtp(level, line);
}

void CTransferPart::OnUploadDoneTrace(int level, const QString& line) {
    m_frame.TraceFtp(level, line);
}

void CTransferPart::OnTaskInfoText(const QString& title, const QString& text) {
    // The host takes the text first and the title second, the reverse of this method's parameters.
    m_host->MessageBox(text, title, 0x40);
}

void CTransferPart::OnArchiveTaskDone(int mode, const QString& title, const QString& root,
                                      const QString& result, bool failed) {
    m_frame.Archive().OnArchiveTaskDone(mode, title, root, result, failed);
}

// An upload into the folder the FTP browser shows appears in its list.
void CTransferPart::AddFileToListing(const QString& name, int64_t size, const QString& folder) {
    // Without a browser there is no list to update and the report is dropped; the same holds for
    // the two methods below.
    if (m_ftpBrowser) m_ftpBrowser->AddFileToListing(name, size, folder);
}

void CTransferPart::AddFolderToListing(const QString& name, const QString& folder) {
    if (m_ftpBrowser) m_ftpBrowser->AddFolderToListing(name, folder);
}

void CTransferPart::RefreshListing(const QString& folder) {
    if (m_ftpBrowser) m_ftpBrowser->RefreshListing(folder);
}

// ---- The FTPS proxy.

void CTransferPart::startProxyThread() {
    m_pFTPSProxyThread = std::make_unique<CFTPSProxyThread>();
    m_pFTPSProxyThread->ResumeThread();
}

void CTransferPart::stopProxyThread() {
    // The thread is told to end before its object is destroyed. A second call, or one without a
    // start, finds a null pointer and does nothing.
    if (m_pFTPSProxyThread) m_pFTPSProxyThread->KillThread();
    m_pFTPSProxyThread.reset();
}

void CTransferPart::OnStartFtpsProxy() {
    if (m_bProxyStarted) return;
    // Set before the start is tried, so a failed start is not repeated and its error box shows at
    // most once per run.
    m_bProxyStarted = true;
    int port = m_host->GetSetting(SettingKey::FTPSProxyPort);
    // A stored 0 counts as no port: it becomes 7000 and is written back, so later reads of the
    // setting get 7000. Any other stored value, such as 7001, is used unchanged.
    if (port == 0) {
        port = 7000;
        m_host->SetSetting(SettingKey::FTPSProxyPort, port);
    }
    const QString program = m_frame.Units().toolsFolder() + QStringLiteral("/ftpsproxy");
    const QStringList args{QStringLiteral("-I"),
                           port == 7000 ? QString() : QStringLiteral("-l %1").arg(port)};
    const talvo::StartResult r = m_frame.Units().startTool(program, args, {});
    if (!r.ok)
        m_host->MessageBox(QStringLiteral("ERROR: %1\nRun file: %2\nCheck specified file location")
                               .arg(r.error, program),
                           m_host->GetAppTitle(), kIconStop);
}
