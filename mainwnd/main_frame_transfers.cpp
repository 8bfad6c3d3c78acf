// The main frame's side of FTP transfers: queueing requests with the transfer manager, the call
// log's play and download requests, and the ends of the transfers the frame waits for.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "archive/sound_file_dlg.h"
#include "archive/total_log_record.h"

#include "controls/common_dialogs.h"
#include "controls/message_pump.h"
#include "mainwnd/archive_part.h"
#include "mainwnd/call_log_requests.h"
#include "mainwnd/call_log_row.h"
#include "mainwnd/child_view.h"
#include "mainwnd/frame_messages.h"
#include "mainwnd/ftp_browser.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/my_grid_ctrl.h"
#include "mainwnd/units_part.h"
#include "platform/debug_trace.h"
#include "platform/setting_keys.h"
#include "playback/ftp_play_params.h"
#include "playback/recording_tag.h"
#include "playback/win_amp.h"

namespace {

constexpr uint32_t kIconStop = 0x10;

}  // namespace

DownloadToNames RowDownloadNames(const CallLogRow& row, const QString& logged) {
    DownloadToNames out{logged, logged};
    // The time: the Date cell's day with the clock from the logged name's first six figures.
    const QString clock = QFileInfo(logged).completeBaseName();
    if (clock.size() > 5 && row.time > 0) {
        bool okH = false, okM = false, okS = false;
        const int h = clock.mid(0, 2).toInt(&okH), m = clock.mid(2, 2).toInt(&okM),
                  sec = clock.mid(4, 2).toInt(&okS);
        const QDate day = QDateTime::fromSecsSinceEpoch(row.time).date();
        if (okH && okM && okS && h < 24 && m < 60 && sec < 62) {
            std::tm tm{};
            tm.tm_year = day.year() - 1900;
            tm.tm_mon = day.month() - 1;
            tm.tm_mday = day.day();
            tm.tm_hour = h;
            tm.tm_min = m;
            tm.tm_sec = sec;
            const std::string base = MakeRecordingFileName(
                row.channel, tm, row.actImage, row.durationMs,
                std::string(row.incoming, strnlen(row.incoming, sizeof row.incoming)),
                std::string(row.outgoing, strnlen(row.outgoing, sizeof row.outgoing)));
            if (!base.empty()) {
                const QString b = QString::fromStdString(base);
                const bool flac = logged.contains(QLatin1String(".FL"), Qt::CaseInsensitive);
                out.tag = b + (flac ? QStringLiteral(".FLAC") : QStringLiteral(".WAV"));
                out.mp3 = row.IsMp3() ? b + QStringLiteral(".MP3") : out.tag;
            }
        }
    }
    return out;
}

void CMainFrame::installTransferMessages() {
    m_unitsPart->installUnitPageMessages();
    talvo::MessageMap& m = m_receiver->map();
    m.on(UM_FTP_DOWNLOAD_FINISHED, [this](talvo::Message& msg) {
        if (const FtpTransferEnd* end = msg.payload.get<FtpTransferEnd>())
            OnFtpDownloadFinished(end->result, end->localPath);
    });
    m.on(UM_FTP_UPLOAD_FINISHED, [this](talvo::Message& msg) {
        if (const FtpTransferEnd* end = msg.payload.get<FtpTransferEnd>())
            OnFtpUploadFinished(end->result, end->localPath);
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

QString CMainFrame::taskTag() const {
    return QString::number(m_transferQueue ? m_transferQueue->NextTaskNumber() : 0);
}

void CMainFrame::QueueDownload(const FtpFileRequest& request) {
    TraceFtp(2, QStringLiteral("ftp [%1] Downloading File: \"%2\"")
                    .arg(taskTag(), request.m_strRemoteFile));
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
                    .arg(taskTag(), request.m_strLocalPath));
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

void CMainFrame::WakeLogDownloadWait() {
    if (m_logWait) m_logWait->set();
}

void CMainFrame::BeginUpload(const QString& path, bool deleteAfter, const QString& remote) {
    m_strUploadPath = path;
    m_strUploadRemote = remote;
    m_bUploadPending = true;
    m_bUploadFailed = false;
    m_strUploadError.clear();
    m_bUploadDeleteAfter = deleteAfter;
}

// ---- The call log's requests.

BuiltRequest CMainFrame::BuildRowRequest(int unit, const QString& rowPath, bool mp3,
                                         uint32_t size, bool play, bool samePathAllowed) {
    const FrameUnitProfile* profile = m_unitsPart->GetUnitProfile(unit);
    if (!profile) {
        BuiltRequest none;
        none.error = QStringLiteral("No such unit");
        return none;
    }
    const FrameUnitProfile& p = *profile;
    RequestUnit u;
    u.address = p.address;
    u.login = p.login;
    u.password = p.password;
    u.ftpsMode = p.ftpSecurity;
    u.passive = p.passive;
    // The folder the refresh reads the unit's local log from (the archive's when the profile
    // names none).
    QString localFolder;
    u.localFolder = m_unitsPart->GetUnitLocalPath(unit, &localFolder) ? localFolder : p.localPath;
    u.localSource = !m_unitsPart->IsUnitMonitored(unit) && p.offLineLog;
    IFrameUnitLink* link = m_unitsPart->GetUnitConnection(unit);
    u.reportedFtpPort = link ? link->GetFtpPort() : 21;
    RequestSettings s;
    s.archiveDir = m_host->GetTextSetting(SettingKey::ArchiveDir);
    s.transferType = setting(SettingKey::TransferType);
    s.retries = setting(SettingKey::DefaultRetries);
    s.retryDelay = setting(SettingKey::DefaultRetryDelay);
    s.ftpsProxyPort = setting(SettingKey::FTPSProxyPort);
    BuiltRequest built =
        BuildFileRequest(u, s, rowPath, mp3, size, play, samePathAllowed,
                         [this, unit](const QString& path, int kind) {
                             return m_unitsPart->GetUnitStoragePath(unit, path, kind);
                         });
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
    if (setting(SettingKey::PlayFTPBuff)) {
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
    const QString cachePath = m_host->GetTextSetting(SettingKey::TMPDir) + '/' + cacheName;
    const QFileInfo cached(cachePath);
    // A cache file of size 0 is a download that never got anywhere: fetched again.
    if (!cached.isFile() || cached.size() == 0) {
        if (m_nPlayMode == 3) StopRealTimePlay();
        request.m_strLocalPath = cachePath;
        request.m_bForPlayback = true;
        m_strPlayCachePath = cachePath;
        m_strPlayCacheRemote = request.m_strRemoteFile;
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
            // The file on the unit and the server's words.
            const QString text = QStringLiteral("ERROR: Load File For Buffered Play\n\"%1\"\n%2")
                                     .arg(m_strPlayCacheRemote, result);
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

void CMainFrame::OnFtpUploadFinished(const QString& result, const QString& path) {
    if (path.isEmpty() || !m_bUploadPending || path != m_strUploadPath) return;
    const bool failed = !result.isEmpty();
    m_bUploadPending = false;
    m_bUploadFailed = failed;
    m_strUploadError = result;
    WakeLogDownloadWait();
    // The box names the file on the server and the server's words, not our temporary copy; a
    // caller that names no file says it in its own words.
    if (failed && !m_strUploadRemote.isEmpty())
        m_host->MessageBox(
            QStringLiteral("ERROR : Uploading file \"%1\"\n%2").arg(m_strUploadRemote, result),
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

// An upload into the folder the FTP browser shows appears in its list.
void CMainFrame::AddFileToListing(const QString& name, int64_t size, const QString& folder) {
    if (m_ftpBrowser) m_ftpBrowser->AddFileToListing(name, size, folder);
}

void CMainFrame::AddFolderToListing(const QString& name, const QString& folder) {
    if (m_ftpBrowser) m_ftpBrowser->AddFolderToListing(name, folder);
}

void CMainFrame::RefreshListing(const QString& folder) {
    if (m_ftpBrowser) m_ftpBrowser->RefreshListing(folder);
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
        BuildRowRequest(unit, QString::fromStdString(row->Path()),
                        row->IsMp3(), row->fileSize, play, id != ID_GRID_DOWNLOAD);
    if (!built.ok()) {
        TraceFtp(3, built.error);
        QApplication::beep();
        return;
    }
    FtpFileRequest& request = built.request;
    const QFileInfo target(request.m_strLocalPath);
    const QString hostFolder = built.archiveFolder;
    switch (id) {
        case ID_GRID_PLAY: OnGridFtpPlay(0, &request, nullptr); break;
        case ID_GRID_PLAY_TO_FILE: OnGridFtpPlay(1, &request, nullptr); break;
        case ID_GRID_DOWNLOAD: {
            if (target.exists() && !m_bReplaceAll) {
                int answer = 2;
                if (askReplace) {
                    answer = askReplace(target.fileName(), target.path());
                } else {
                    // The file that would be replaced is described by its size and date.
                    CReplaceFileDlg dlg(this);
                    dlg.m_nMode = 2;
                    dlg.m_strFileName = target.fileName();
                    dlg.m_strDirectory = QStringLiteral("Directory: ") + target.path();
                    dlg.m_strExistingFile = FtpReplaceText(target.size(), target.lastModified());
                    answer = runReplaceFileDlg ? runReplaceFileDlg(dlg) : dlg.DoModal();
                }
                if (answer == 14) m_bReplaceAll = true;
                // No skips this file; Cancel also ends a download of several rows.
                if (answer != 6 && answer != 14 && answer != 7) m_bDownloadStop = true;
                if (answer != 6 && answer != 14) return;
            }
            if (setting(SettingKey::LocalLogRegen)) {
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
        case ID_GRID_DOWNLOAD_TO: downloadRowTo(grid, rowIndex, true, 1); break;
        case ID_GRID_DELETE_ARCHIVE_FILE: {
            if (!setting(SettingKey::MenuLocalOp)) return;
            const QString question =
                QStringLiteral("Confirmation. Do You Want Delete This File?\n") +
                request.m_strLocalPath;
            const bool yes = askConfirm ? askConfirm(question)
                                        : QMessageBox::question(this, m_host->GetAppTitle(),
                                                                question) == QMessageBox::Yes;
            if (!yes) return;
            const QString error = DeleteArchiveFile(request.m_strLocalPath,
                                                    m_host->GetTextSetting(SettingKey::ArchiveDir));
            if (!error.isEmpty()) {
                m_host->MessageBox(error, m_host->GetAppTitle(), kIconStop);
                return;
            }
            uint8_t record[kTotalLogRecordBytes];
            BuildRowLogRecord(*row, row->channel ? row->channel : grid->Channel() + 1, record);
            const QString log = hostFolder + "/TOTAL.LOG";
            // Without a local log there is no record to clear: the recording is gone and the
            // row goes, and the trace says why no log was touched. A log that is there but
            // cannot be rewritten is a failure and is said.
            errno = 0;
            const LogDeleteResult r = QFileInfo::exists(log)
                                          ? DeleteRecordFromLog(log.toStdString(), record)
                                          : LogDeleteResult::NotFound;
            const int fileError = errno;
            if (!QFileInfo::exists(log))
                TraceFtp(2, QStringLiteral("Delete Archive File: no local log \"%1\" to update\n")
                                .arg(log));
            if (r != LogDeleteResult::Cleared && r != LogDeleteResult::NotFound)
                m_host->MessageBox(QStringLiteral("File Error %1 \"%2\"").arg(fileError).arg(log),
                                   m_host->GetAppTitle(), kIconStop);
            grid->DeleteLinkedRows(row);
            break;
        }
        default: break;
    }
}

int CMainFrame::downloadRowTo(CMyGridCtrl* grid, int rowIndex, bool dialog, int count) {
    CallLogRow* row = grid ? grid->RowAt(rowIndex) : nullptr;
    if (!row || !row->HasFile() || (row->state & kNotesReadOnly)) {
        QApplication::beep();
        return 0;
    }
    BuiltRequest built =
        BuildRowRequest(grid->GetRowUnit(row), QString::fromStdString(row->Path()),
                        row->IsMp3(), row->fileSize, false, true);
    if (!built.ok()) {
        TraceFtp(3, built.error);
        QApplication::beep();
        return 0;
    }
    FtpFileRequest& request = built.request;
    const QString logged = QFileInfo(request.m_strLocalPath).fileName();
    const DownloadToNames names = RowDownloadNames(*row, logged);
    const bool mp3 = row->IsMp3();
    const auto chosenName = [&](bool longNames, bool renameMp3) {
        if (!longNames) return logged;
        return renameMp3 && mp3 ? names.mp3 : names.tag;
    };
    const QString folder = saveStartFolder(m_strDownloadToFolder, false);
    if (dialog) {
        // Several rows: the first one's dialog chooses the folder of them all.
        const QString title = count > 1 ? QStringLiteral("Download Template  [ File 1/%1 ]").arg(count)
                                        : tr("Download to");
        const QString proposed =
            folder + '/' + chosenName(m_bDownloadLongNames, m_bDownloadRenameMp3);
        QString chosen;
        if (askSaveFileName) {
            chosen = askSavePath(title, proposed, QString());
        } else {
            for (;;) {
                CSoundFileDlgTo dlg(this, folder, m_bDownloadLongNames, m_bDownloadRenameMp3,
                                    count <= 1 && !mp3, title, target());
                dlg.SetShortName(logged);
                dlg.SetLongName(names.tag);
                dlg.SetLongMp3Name(names.mp3);
                dlg.UpdateProposedName();
                const int result = runSoundFileDlgTo ? runSoundFileDlgTo(dlg) : dlg.exec();
                m_bDownloadLongNames = dlg.LongNames();
                m_bDownloadRenameMp3 = dlg.RenameMp3();
                if (result == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
                    chosen = dlg.selectedFiles().constFirst();
                if (chosen.isEmpty() || !refuseSaveTarget(chosen)) break;
                chosen.clear();
            }
        }
        if (chosen.isEmpty()) return -1;
        m_strDownloadToFolder = QFileInfo(chosen).path();
        // A name of the user's own stays; else the one the options choose.
        const QString name = chosenName(m_bDownloadLongNames, m_bDownloadRenameMp3);
        const QString typed = QFileInfo(chosen).fileName();
        request.m_strLocalPath =
            !typed.isEmpty() && typed != name ? chosen : m_strDownloadToFolder + '/' + name;
    } else {
        request.m_strLocalPath = folder + '/' + chosenName(m_bDownloadLongNames, m_bDownloadRenameMp3);
    }
    QueueDownload(request);
    return 1;
}

void CMainFrame::OnRowsCommand(CMyGridCtrl* grid, const QList<QPersistentModelIndex>& rows,
                               int id) {
    if (!grid) return;
    // Each row is looked up when its turn comes: a dialog of an earlier row lets calls come and
    // rows go meanwhile.
    auto rowOf = [grid](const QPersistentModelIndex& index) {
        return index.isValid() && index.model() == grid ? index.row() : -1;
    };
    switch (id) {
        case ID_GRID_PLAY_SELECTED: {
            m_bListMode = false;
            StopRealTimePlay();
            FtpFileRequestList list;
            for (const QPersistentModelIndex& index : rows) {
                const CallLogRow* row = grid->RowAt(rowOf(index));
                if (!row || !row->HasFile() || (row->state & kNotesReadOnly)) continue;
                BuiltRequest built = BuildRowRequest(
                    grid->GetRowUnit(row), QString::fromStdString(row->Path()),
                    row->IsMp3(), row->fileSize, true, true);
                if (!built.ok()) {
                    TraceFtp(3, built.error);
                    continue;
                }
                built.request.m_bListItem = true;
                list.push_back(std::move(built.request));
            }
            if (!list.empty()) target().post(UM_GRID_FTP_PLAY, 2, 0, talvo::Payload::of(std::move(list)));
            break;
        }
        case ID_GRID_DOWNLOADS_TO_ARCHIVE: {
            // Yes to All answers the files of this command only.
            const bool replaceAll = m_bReplaceAll;
            m_bReplaceAll = false;
            m_bDownloadStop = false;
            for (const QPersistentModelIndex& index : rows) {
                const int row = rowOf(index);
                if (row >= 0) OnRecordingCommand(grid, row, ID_GRID_DOWNLOAD);
                if (m_bDownloadStop) break;
            }
            m_bDownloadStop = false;
            m_bReplaceAll = replaceAll;
            break;
        }
        case ID_GRID_DOWNLOAD_SELECTED_TO: {
            bool first = true;
            for (const QPersistentModelIndex& index : rows) {
                const int row = rowOf(index);
                if (row < 0) continue;
                const int done = downloadRowTo(grid, row, first, int(rows.size()));
                if (done < 0) break;
                if (done > 0) first = false;
            }
            break;
        }
        case ID_GRID_DELETE_ARCHIVE_FILES:
            for (const QPersistentModelIndex& index : rows) {
                const int row = rowOf(index);
                if (row >= 0 && grid->IsLocalArchiveRow(row))
                    OnRecordingCommand(grid, row, ID_GRID_DELETE_ARCHIVE_FILE);
            }
            break;
        default: break;
    }
}

void CMainFrame::registerGridCommands() {
    for (int id : std::initializer_list<int>{ID_EDIT_COPY, ID_EDIT_DELETE_ROW, ID_EDIT_ROW, int(ID_GRID_RENUMBER), int(ID_EDIT_FIND),
                   int(ID_EDIT_FIND_NEXT), int(ID_GRID_EXPORT_EXCEL),
                   int(ID_GRID_EXPORT_ACCESS), int(ID_GRID_EXPORT_XML)}) {
        m_commands.add(
            id, [this, id] { if (m_logView) m_logView->OnGridCommand(id); },
            [this, id] { return m_logView && m_logView->IsGridCommandEnabled(id); });
    }
}

void CMainFrame::OnArchiveTaskDone(int mode, const QString& title, const QString& root,
                                   const QString& result, bool failed) {
    m_archive->OnArchiveTaskDone(mode, title, root, result, failed);
}
