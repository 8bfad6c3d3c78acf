// The main frame's side of FTP transfers: queueing requests with the transfer manager, the call
// log's play and download requests, and the ends of the transfers the frame waits for.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QThread>

#include "archive/total_log_record.h"

#include "controls/message_pump.h"
#include "mainwnd/call_log_requests.h"
#include "mainwnd/frame_messages.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/my_grid_ctrl.h"
#include "platform/debug_trace.h"
#include "playback/ftp_play_params.h"
#include "playback/win_amp.h"

namespace {

QString threadTag() {
    return QString::number(reinterpret_cast<quintptr>(QThread::currentThreadId()));
}

constexpr uint32_t kIconStop = 0x10;

}  // namespace

void CMainFrame::installTransferMessages() {
    talvo::MessageMap& m = m_receiver->map();
    m.on(UM_FTP_DOWNLOAD_FINISHED, [this](talvo::Message& msg) {
        if (const FtpTransferEnd* end = msg.payload.get<FtpTransferEnd>())
            OnFtpDownloadFinished(end->result, end->localPath);
    });
    m.on(UM_FTP_UPLOAD_FINISHED, [this](talvo::Message& msg) {
        if (const FtpTransferEnd* end = msg.payload.get<FtpTransferEnd>())
            OnFtpUploadFinished(!end->result.isEmpty(), end->localPath);
    });
    m.on(UM_GRID_FTP_PLAY, [this](talvo::Message& msg) {
        const int flags = int(msg.wParam);
        if (flags & 2) {
            if (auto* list = msg.payload.get<FtpFileRequestList>())
                OnGridFtpPlay(flags, nullptr, list);
        } else if (const auto* request = msg.payload.get<FtpFileRequest>()) {
            OnGridFtpPlay(flags, request, nullptr);
        }
    });
    m.on(UM_GRID_FTP_PLAY_TO_FILE, [this](talvo::Message& msg) {
        if (const auto* request = msg.payload.get<FtpFileRequest>())
            OnGridFtpPlay(1, request, nullptr);
    });
    for (uint32_t id : {UM_GRID_FTP_DOWNLOAD, UM_GRID_FTP_DOWNLOAD_TO}) {
        m.on(id, [this](talvo::Message& msg) {
            if (const auto* request = msg.payload.get<FtpFileRequest>()) OnGridFtpDownload(*request);
        });
    }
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

void CMainFrame::BeginUpload(const QString& path, bool deleteAfter) {
    m_strUploadPath = path;
    m_bUploadPending = true;
    m_bUploadFailed = false;
    m_bUploadDeleteAfter = deleteAfter;
}

// ---- The call log's requests.

BuiltRequest CMainFrame::BuildRowRequest(int unit, const QString& rowPath, bool mp3,
                                         uint32_t size, bool play, bool samePathAllowed) {
    if (!validUnit(unit) || unit >= int(m_profiles.size())) {
        BuiltRequest none;
        none.error = QStringLiteral("No such unit");
        return none;
    }
    const FrameUnitProfile& p = m_profiles[size_t(unit)];
    RequestUnit u;
    u.address = p.address;
    u.login = p.login;
    u.password = p.password;
    u.ftpsMode = p.ftpSecurity;
    u.passive = p.passive;
    u.localFolder = p.localPath;
    u.localSource = !IsUnitMonitored(unit) && p.offLineLog;
    IFrameUnitLink* link = GetUnitConnection(unit);
    u.reportedFtpPort = link ? link->GetFtpPort() : 21;
    RequestSettings s;
    s.archiveDir = m_host->GetTextSetting("ArchiveDir");
    s.transferType = setting("TransferType");
    s.retries = setting("DefaultRetries");
    s.retryDelay = setting("DefaultRetryDelay");
    s.ftpsProxyPort = setting("FTPSProxyPort");
    BuiltRequest built = BuildFileRequest(
        u, s, rowPath, mp3, size, play, samePathAllowed,
        [this, unit](const QString& path, int kind) { return GetUnitStoragePath(unit, path, kind); });
    if (built.ok() && built.startProxy) target().post(UM_START_FTPS_PROXY);
    return built;
}

// ---- The call log's play requests.

void CMainFrame::OnGridFtpPlay(int flags, const FtpFileRequest* given, FtpFileRequestList* list) {
    FtpFileRequest request;
    if (flags & 2) {
        if (!list) return;
        m_ftpPlayList = std::move(*list);
        m_playList.clear();
        for (const FtpFileRequest& item : m_ftpPlayList)
            m_playList.push_back(item.m_strRemoteFile.toStdString());
        m_bFtpList = true;
        m_nListIndex = 0;
        m_nLastIndex = 0;
        if (m_ftpPlayList.empty()) {
            // An earlier list's next and previous do nothing now.
            m_bListMode = false;
            return;
        }
        m_bListMode = true;
        request = m_ftpPlayList[0];
    } else {
        if (!given) return;
        if (!(flags & 4)) m_bListMode = false;
        request = *given;
    }
    const bool toFile = flags & 1;
    const bool listMode = m_bListMode && request.m_bListItem;

    if (request.m_bLocal) {
        talvo::debugTrace("Play=%s\n", request.m_strRemoteFile.toUtf8().constData());
        StopRealTimePlay();
        m_strCurrentPath = request.m_strRemoteFile.toStdString();
        m_nCurrentSource = 0;
        StartPlayback(m_strCurrentPath, 0, listMode, toFile, false, false);
        return;
    }
    if (setting("PlayFTPBuff")) {
        PlayViaDownload(std::move(request), toFile);
        return;
    }
    // Real time: the engine's FTP source reads the file while it plays.
    StopRealTimePlay();
    const QString name = request.m_strRemoteFile.section('/', -1);
    talvo::debugTrace("FTPPlay %s\n", name.toUtf8().constData());
    m_strCurrentPath = name.toStdString();
    m_nCurrentSource = 2;
    FtpPlayParams params;
    params.host = request.m_strHost.toStdString();
    params.user = request.m_strUser.toStdString();
    params.password = request.m_strPassword.toStdString();
    params.remoteFile = request.m_strRemoteFile.toStdString();
    params.remoteFolder = request.m_strRemoteFolder.toStdString();
    params.passive = request.m_bPassive;
    params.size = request.m_nSize;
    params.port = uint16_t(request.m_nPort);
    FtpPlayParamsStore::Set(std::move(params));
    StartPlayback(m_strCurrentPath, 2, listMode, toFile, false, false);
}

void CMainFrame::postFtpListItem(int index) {
    if (index < 0 || index >= int(m_ftpPlayList.size())) return;
    target().post(UM_GRID_FTP_PLAY, 4, 0, talvo::Payload::of(m_ftpPlayList[size_t(index)]));
}

void CMainFrame::PlayViaDownload(FtpFileRequest request, bool toFile) {
    QString cacheName;
    const QString error = CacheFileFor(request, &cacheName);
    if (!error.isEmpty()) {
        m_host->MessageBox(QStringLiteral("ERROR: Load File For Buffered Play\n%1").arg(error),
                           m_host->GetAppTitle(), kIconStop);
        return;
    }
    const QString cachePath = m_host->GetTextSetting("TMPDir") + '/' + cacheName;
    const QFileInfo cached(cachePath);
    // A cache file of size 0 is a download that never got anywhere: fetched again.
    if (!cached.isFile() || cached.size() == 0) {
        if (m_host->GetLiveUnit() >= 0) StopRealTimePlay();
        request.m_strLocalPath = cachePath;
        request.m_bForPlayback = true;
        m_strPlayCachePath = cachePath;
        m_bPlayToFile = toFile;
        m_bPlayListItem = request.m_bListItem;
        m_bPlayPending = true;
        QueueDownload(request);
        return;
    }
    const uint64_t options = (toFile ? 1 : 0) | (request.m_bListItem ? 2 : 0);
    target().post(UM_PLAY_FILE, options, 0, talvo::Payload::of(cachePath.toStdString()));
}

void CMainFrame::OnFtpDownloadFinished(const QString& result, const QString& path) {
    if (path.isEmpty()) return;
    if (m_bPlayPending && path == m_strPlayCachePath) {
        m_bPlayPending = false;
        if (result.isEmpty()) {
            const uint64_t options = (m_bPlayToFile ? 1 : 0) | (m_bPlayListItem ? 2 : 0);
            target().post(UM_PLAY_FILE, options, 0, talvo::Payload::of(path.toStdString()));
        } else {
            if (m_nCurrentSource == 3) StopRealTimePlay();
            QFile::remove(path);
            const QString text = QStringLiteral("ERROR: Load File For Buffered Play\n%1").arg(result);
            target().post(WM_PLAYER_ERROR, kIconStop, 0, talvo::Payload::of(text.toStdString()));
        }
    }
    if (m_bLogDownloadPending && path == m_strLogDownloadPath) {
        m_bLogDownloadPending = false;
        m_bLogDownloadFailed = !result.isEmpty();
        if (m_bLogDownloadFailed) QFile::remove(path);
        WakeLogDownloadWait();
    }
}

void CMainFrame::OnFtpUploadFinished(bool failed, const QString& path) {
    if (path.isEmpty() || !m_bUploadPending || path != m_strUploadPath) return;
    m_bUploadPending = false;
    m_bUploadFailed = failed;
    if (failed)
        m_host->MessageBox(QStringLiteral("ERROR : Uploading file \"%1\"").arg(path),
                           m_host->GetAppTitle(), kIconStop);
    if (m_bUploadDeleteAfter) {
        m_bUploadDeleteAfter = false;
        QFile::remove(path);
    }
}

// ---- What the transfer manager reports; outside texts are written as text, never a format.

void CMainFrame::OnTransferStatusText(const QString& line) {
    TraceFtp(0, line);
}

void CMainFrame::OnTransferDoneTrace(int level, const QString& line) {
    TraceFtp(level, line);
}

void CMainFrame::OnUploadDoneTrace(int level, const QString& line) {
    TraceFtp(level, line);
}

void CMainFrame::OnTaskInfoText(const QString& title, const QString& text) {
    m_host->MessageBox(text, title, 0x40);
}

// The FTP browser's listing adds uploaded entries; without a browser session there is no
// listing to add to.
void CMainFrame::AddFileToListing(const QString& name, int64_t size, const QString& folder) {
    (void)name;
    (void)size;
    (void)folder;
}

void CMainFrame::AddFolderToListing(const QString& name, const QString& folder) {
    (void)name;
    (void)folder;
}

// ---- The call log's row commands.

void CMainFrame::OnRecordingCommand(CMyGridCtrl* grid, int rowIndex, int id) {
    CallLogRow* row = grid ? grid->RowAt(rowIndex) : nullptr;
    if (!row || !row->HasFile() || (row->state & kNotesReadOnly)) {
        QApplication::beep();
        return;
    }
    const bool play = id == ID_GRID_PLAY || id == ID_GRID_PLAY_TO_FILE;
    const int unit = grid->GetRowUnit(row);
    BuiltRequest built =
        BuildRowRequest(unit, QString::fromLatin1(FieldText(row->path, sizeof row->path)),
                        row->IsMp3(), row->fileSize, play, id != ID_GRID_DOWNLOAD);
    if (!built.ok()) {
        TraceFtp(3, built.error);
        QApplication::beep();
        return;
    }
    FtpFileRequest& request = built.request;
    const QFileInfo target(request.m_strLocalPath);
    const QString hostFolder = m_host->GetTextSetting("ArchiveDir") + '/' + request.m_strHost;
    switch (id) {
        case ID_GRID_PLAY: OnGridFtpPlay(0, &request, nullptr); break;
        case ID_GRID_PLAY_TO_FILE: OnGridFtpPlay(1, &request, nullptr); break;
        case ID_GRID_DOWNLOAD: {
            if (target.exists() && !m_bReplaceAll) {
                const int answer = askReplace ? askReplace(target.fileName(), target.path())
                                              : QMessageBox::question(
                                                    this, tr("Confirm File Replace"),
                                                    tr("This folder already contains a file "
                                                       "named '%1'.")
                                                        .arg(target.fileName()),
                                                    QMessageBox::Yes | QMessageBox::YesToAll |
                                                        QMessageBox::No | QMessageBox::Cancel) ==
                                                        QMessageBox::Yes
                                                    ? 6
                                                    : 2;
                if (answer == 14) m_bReplaceAll = true;
                if (answer != 6 && answer != 14) return;
            }
            if (setting("LocalLogRegen")) {
                request.m_bLocalLogRegen = true;
                uint8_t record[kTotalLogRecordBytes];
                const int channel = row->channel ? row->channel : grid->Channel() + 1;
                BuildRowLogRecord(*row, channel, record);
                // A log that cannot be written is said, and the download goes on.
                const QString error = AppendRowToLocalLog(hostFolder + "/TOTAL.LOG", record);
                if (!error.isEmpty())
                    m_host->MessageBox(QStringLiteral("ERROR : File Error \"%1\"").arg(error),
                                       m_host->GetAppTitle(), kIconStop);
            }
            QueueDownload(request);
            break;
        }
        case ID_GRID_DOWNLOAD_TO: {
            const QString folder =
                m_strDownloadToFolder.isEmpty() ? QDir::homePath() : m_strDownloadToFolder;
            const QString proposed = folder + '/' + target.fileName();
            const QString chosen =
                askSaveFileName ? askSaveFileName(tr("Download to"), proposed)
                                : QFileDialog::getSaveFileName(this, tr("Download to"), proposed,
                                                               tr("All Files (*.*)"));
            if (chosen.isEmpty()) return;
            m_strDownloadToFolder = QFileInfo(chosen).path();
            request.m_strLocalPath = chosen;
            QueueDownload(request);
            break;
        }
        case ID_GRID_DELETE_ARCHIVE_FILE: {
            if (!setting("MenuLocalOp")) return;
            const QString question =
                QStringLiteral("Confirmation. Do You Want Delete This File?\n") +
                request.m_strLocalPath;
            const bool yes = askConfirm ? askConfirm(question)
                                        : QMessageBox::question(this, m_host->GetAppTitle(),
                                                                question) == QMessageBox::Yes;
            if (!yes) return;
            const QString error =
                DeleteArchiveFile(request.m_strLocalPath, m_host->GetTextSetting("ArchiveDir"));
            if (!error.isEmpty()) {
                m_host->MessageBox(error, m_host->GetAppTitle(), kIconStop);
                return;
            }
            uint8_t record[kTotalLogRecordBytes];
            BuildRowLogRecord(*row, row->channel ? row->channel : grid->Channel() + 1, record);
            const LogDeleteResult r =
                DeleteRecordFromLog((hostFolder + "/TOTAL.LOG").toStdString(), record);
            if (r != LogDeleteResult::Cleared && r != LogDeleteResult::NotFound)
                m_host->MessageBox(QStringLiteral("ERROR : File Error \"%1/TOTAL.LOG\"").arg(hostFolder),
                                   m_host->GetAppTitle(), kIconStop);
            grid->DeleteLinkedRows(row);
            break;
        }
        default: break;
    }
}
