// The call log's row commands that fetch or remove a row's recording: Play and Play to File
// hand the row's request to playback, Download to Archive (with its replace question and the
// local log's record), Download To (with its save dialog and name options), Delete Archive
// File, and the same over several selected rows.

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QMessageBox>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "archive/sound_file_dlg.h"
#include "archive/total_log_record.h"
#include "controls/common_dialogs.h"
#include "mainwnd/call_log_row.h"
#include "mainwnd/frame_messages.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/my_grid_ctrl.h"
#include "mainwnd/playback_part.h"
#include "mainwnd/transfer_part.h"
#include "mainwnd/units_part.h"
#include "platform/setting_keys.h"
#include "playback/recording_tag.h"

namespace {

// The Windows MB_ICONSTOP value, used by the error boxes below.
constexpr uint32_t kIconStop = 0x10;

}  // namespace

// Both names start as the logged one and change only when each step below succeeds, so a name or
// time that cannot be read simply keeps the logged name. For a row dated 7 March and a file
// "143005.WAV", the built name carries 7 March, 14:30:05.
DownloadToNames RowDownloadNames(const CallLogRow& row, const QString& logged) {
    DownloadToNames out{logged, logged};
    // The time: the Date cell's day with the clock from the logged name's first six figures.
    const QString clock = QFileInfo(logged).completeBaseName();
    // Six figures are needed for the clock, and a row without a time has no day to join them to.
    if (clock.size() > 5 && row.time > 0) {
        bool okH = false, okM = false, okS = false;
        const int h = clock.mid(0, 2).toInt(&okH), m = clock.mid(2, 2).toInt(&okM),
                  sec = clock.mid(4, 2).toInt(&okS);
        const QDate day = QDateTime::fromSecsSinceEpoch(row.time).date();
        // Seconds up to 61 pass, which leaves room for leap seconds; "235960" is accepted and
        // "240000" is not.
        if (okH && okM && okS && h < 24 && m < 60 && sec < 62) {
            std::tm tm{};
            // std::tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and
            // 2.
            tm.tm_year = day.year() - 1900;
            tm.tm_mon = day.month() - 1;
            tm.tm_mday = day.day();
            tm.tm_hour = h;
            tm.tm_min = m;
            tm.tm_sec = sec;
            // The two number fields are read with strnlen, so a field filled to its last byte
            // without a terminator is not read past its end.
            const std::string base = MakeRecordingFileName(
                row.channel, tm, row.actImage, row.durationMs,
                std::string(row.incoming, strnlen(row.incoming, sizeof row.incoming)),
                std::string(row.outgoing, strnlen(row.outgoing, sizeof row.outgoing)));
            if (!base.empty()) {
                const QString b = QString::fromStdString(base);
                // The extension follows the logged name: ".FL" in any case, which also matches
                // ".flac", gives .FLAC and all others give .WAV. Only an MP3 row gets a separate
                // .MP3 name; for other rows both names are equal.
                const bool flac = logged.contains(QLatin1String(".FL"), Qt::CaseInsensitive);
                out.tag = b + (flac ? QStringLiteral(".FLAC") : QStringLiteral(".WAV"));
                out.mp3 = row.IsMp3() ? b + QStringLiteral(".MP3") : out.tag;
            }
        }
    }
    return out;
}

// Gathers the unit's profile and the stored settings into plain structures and lets
// BuildFileRequest decide the paths and the kind of transfer. Failure comes back in the result's
// error text, so callers test ok() before they use the request.
BuiltRequest CTransferPart::BuildRowRequest(int unit, const QString& rowPath, bool mp3,
                                            uint32_t size, bool play, bool samePathAllowed) {
    const FrameUnitProfile* profile = m_frame.Units().GetUnitProfile(unit);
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
    // The profile's own path is used only when the units part has no local path to give.
    u.localFolder = m_frame.Units().GetUnitLocalPath(unit, &localFolder) ? localFolder : p.localPath;
    // The local copy counts as the source only for a unit that is not monitored and whose profile
    // has the offline log set.
    u.localSource = !m_frame.Units().IsUnitMonitored(unit) && p.offLineLog;
    IFrameUnitLink* link = m_frame.Units().GetUnitConnection(unit);
    // Without a connection there is no reported port, and the standard FTP port 21 is used.
    u.reportedFtpPort = link ? link->GetFtpPort() : 21;
    RequestSettings s;
    s.archiveDir = m_host->GetTextSetting(SettingKey::ArchiveDir);
    s.transferType = m_frame.setting(SettingKey::TransferType);
    s.retries = m_frame.setting(SettingKey::DefaultRetries);
    s.retryDelay = m_frame.setting(SettingKey::DefaultRetryDelay);
    s.ftpsProxyPort = m_frame.setting(SettingKey::FTPSProxyPort);
    BuiltRequest built = BuildFileRequest(u, s, rowPath, mp3, size, play, samePathAllowed,
                                          [this, unit](const QString& path, int kind) {
                                              return m_frame.Units().GetUnitStoragePath(unit, path, kind);
                                          });
    // The proxy start is posted to the frame and not waited for, and only for a request that was
    // built successfully.
    if (built.ok() && built.startProxy) m_frame.target().post(UM_START_FTPS_PROXY);
    return built;
}

// Runs one command on one row. OnRowsCommand also calls it for each row of a multiple download or
// delete, so the two download flags set here are read there.
void CTransferPart::OnRecordingCommand(CMyGridCtrl* grid, int rowIndex, int id) {
    CallLogRow* row = grid ? grid->RowAt(rowIndex) : nullptr;
    // A missing row, a row without a recording and a row marked kNotesReadOnly all get the same
    // beep and nothing else.
    if (!row || !row->HasFile() || (row->state & kNotesReadOnly)) {
        QApplication::beep();
        return;
    }
    const bool play = id == ID_GRID_PLAY || id == ID_GRID_PLAY_TO_FILE;
    const int unit = grid->GetRowUnit(row);
    // Only Download to Archive passes false for the last argument; the other commands accept a
    // source and target with the same path.
    BuiltRequest built = BuildRowRequest(unit, QString::fromStdString(row->Path()), row->IsMp3(),
                                         row->fileSize, play, id != ID_GRID_DOWNLOAD);
    if (!built.ok()) {
        m_frame.TraceFtp(3, built.error);
        QApplication::beep();
        return;
    }
    // A reference, so the log flag set further down is part of the request that gets queued.
    FtpFileRequest& request = built.request;
    const QFileInfo target(request.m_strLocalPath);
    const QString hostFolder = built.archiveFolder;
    switch (id) {
        case ID_GRID_PLAY:
            m_frame.Playback().OnGridFtpPlay(0, &request, nullptr);
            break;
        case ID_GRID_PLAY_TO_FILE:
            m_frame.Playback().OnGridFtpPlay(1, &request, nullptr);
            break;
        case ID_GRID_DOWNLOAD: {
            // An earlier Yes to All skips the question here, so an existing file is replaced
            // without a dialog.
            if (target.exists() && !m_bReplaceAll) {
                int answer = 2;
                if (askReplace) {
                    answer = askReplace(target.fileName(), target.path());
                } else {
                    // The file that would be replaced is described by its size and date.
                    CReplaceFileDlg dlg(&m_frame);
                    dlg.m_nMode = 2;
                    dlg.m_strFileName = target.fileName();
                    dlg.m_strDirectory = QStringLiteral("Directory: ") + target.path();
                    dlg.m_strExistingFile = FtpReplaceText(target.size(), target.lastModified());
                    answer = runReplaceFileDlg ? runReplaceFileDlg(dlg) : dlg.DoModal();
                }
                // Both answers outlive this call in members: the next row's call reads the first,
                // and the loop in OnRowsCommand reads the second after each row.
                if (answer == 14) m_bReplaceAll = true;
                // No skips this file; Cancel also ends a download of several rows.
                if (answer != 6 && answer != 14 && answer != 7) m_bDownloadStop = true;
                if (answer != 6 && answer != 14) return;
            }
            if (m_frame.setting(SettingKey::LocalLogRegen)) {
                request.m_bLocalLogRegen = true;
                uint8_t record[kTotalLogRecordBytes];
                // A row with channel 0 takes the grid's channel, which counts from zero: Channel()
                // 3 is recorded as 4.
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
        case ID_GRID_DOWNLOAD_TO:
            // downloadRowTo builds a request of its own, since the local path there depends on the
            // save dialog and its name options.
            downloadRowTo(grid, rowIndex, true, 1);
            break;
        case ID_GRID_DELETE_ARCHIVE_FILE: {
            // With the MenuLocalOp setting off the command ends without a question or a beep.
            if (!m_frame.setting(SettingKey::MenuLocalOp)) return;
            const QString question =
                QStringLiteral("Confirmation. Do You Want Delete This File?\n") +
                request.m_strLocalPath;
            const bool yes = m_frame.askConfirm
                                 ? m_frame.askConfirm(question)
                                 : QMessageBox::question(&m_frame, m_host->GetAppTitle(),
                                                         question) == QMessageBox::Yes;
            if (!yes) return;
            // The file goes first. If it cannot be deleted, the log and the row stay as they are,
            // so the recording can still be reached.
            const QString error = DeleteArchiveFile(request.m_strLocalPath,
                                                    m_host->GetTextSetting(SettingKey::ArchiveDir));
            if (!error.isEmpty()) {
                m_host->MessageBox(error, m_host->GetAppTitle(), kIconStop);
                return;
            }
            uint8_t record[kTotalLogRecordBytes];
            // Built by the same function and the same channel rule as the record that a download
            // appends, so that the two can match.
            BuildRowLogRecord(*row, row->channel ? row->channel : grid->Channel() + 1, record);
            const QString log = hostFolder + "/TOTAL.LOG";
            // Without a local log there is no record to clear: the recording is gone and the
            // row goes, and the trace says why no log was touched. A log that is there but
            // cannot be rewritten is a failure and is said.
            errno = 0;
            const LogDeleteResult r = QFileInfo::exists(log)
                                          ? DeleteRecordFromLog(log.toStdString(), record)
                                          : LogDeleteResult::NotFound;
            // Saved at once, because the calls that follow may change errno before the message is
            // made.
            const int fileError = errno;
            if (!QFileInfo::exists(log))
                m_frame.TraceFtp(
                    2, QStringLiteral("Delete Archive File: no local log \"%1\" to update\n")
                           .arg(log));
            // A log that holds no such record is no error.
            if (r != LogDeleteResult::Cleared && r != LogDeleteResult::NotFound)
                m_host->MessageBox(QStringLiteral("File Error %1 \"%2\"").arg(fileError).arg(log),
                                   m_host->GetAppTitle(), kIconStop);
            // The row goes even after a log error, since its recording has already been deleted.
            grid->DeleteLinkedRows(row);
            break;
        }
        default:
            break;
    }
}

// Returns 1 when the download was queued, 0 when the row was refused with a beep, and -1 when the
// user cancelled the dialog. With dialog false, the remembered folder and name options are used
// without asking.
int CTransferPart::downloadRowTo(CMyGridCtrl* grid, int rowIndex, bool dialog, int count) {
    CallLogRow* row = grid ? grid->RowAt(rowIndex) : nullptr;
    if (!row || !row->HasFile() || (row->state & kNotesReadOnly)) {
        QApplication::beep();
        return 0;
    }
    BuiltRequest built = BuildRowRequest(grid->GetRowUnit(row), QString::fromStdString(row->Path()),
                                         row->IsMp3(), row->fileSize, false, true);
    if (!built.ok()) {
        m_frame.TraceFtp(3, built.error);
        QApplication::beep();
        return 0;
    }
    FtpFileRequest& request = built.request;
    const QString logged = QFileInfo(request.m_strLocalPath).fileName();
    const DownloadToNames names = RowDownloadNames(*row, logged);
    const bool mp3 = row->IsMp3();
    // Long names off gives the logged name. With them on, an MP3 row gets its .MP3 name only if
    // renaming is on too; otherwise the tag name is used, which for "143005.MP3" ends in .WAV.
    const auto chosenName = [&](bool longNames, bool renameMp3) {
        if (!longNames) return logged;
        return renameMp3 && mp3 ? names.mp3 : names.tag;
    };
    const QString folder = m_frame.saveStartFolder(m_strDownloadToFolder, false);
    if (dialog) {
        // Several rows: the first one's dialog chooses the folder of them all.
        const QString title = count > 1
                                  ? QStringLiteral("Download Template  [ File 1/%1 ]").arg(count)
                                  : CMainFrame::tr("Download to");
        const QString proposed =
            folder + '/' + chosenName(m_bDownloadLongNames, m_bDownloadRenameMp3);
        QString chosen;
        // When askSaveFileName is set, a single askSavePath call replaces the whole dialog loop,
        // and the name options stay as they were.
        if (m_frame.askSaveFileName) {
            chosen = m_frame.askSavePath(title, proposed, QString());
        } else {
            // Goes round only when the chosen target was refused: the choice is cleared and a new
            // dialog opens. Cancel leaves the loop with an empty choice.
            for (;;) {
                CSoundFileDlgTo dlg(&m_frame, folder, m_bDownloadLongNames, m_bDownloadRenameMp3,
                                    count <= 1 && !mp3, title, m_frame.target());
                // All three names are handed over before the proposal is refreshed, so that it can
                // use any of them.
                dlg.SetShortName(logged);
                dlg.SetLongName(names.tag);
                dlg.SetLongMp3Name(names.mp3);
                dlg.UpdateProposedName();
                const int result = runSoundFileDlgTo ? runSoundFileDlgTo(dlg) : dlg.exec();
                // The options are read back even after Cancel, so they hold for the next dialog
                // and for later rows.
                m_bDownloadLongNames = dlg.LongNames();
                m_bDownloadRenameMp3 = dlg.RenameMp3();
                if (result == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
                    chosen = dlg.selectedFiles().constFirst();
                if (chosen.isEmpty() || !m_frame.refuseSaveTarget(chosen)) break;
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
        request.m_strLocalPath =
            folder + '/' + chosenName(m_bDownloadLongNames, m_bDownloadRenameMp3);
    }
    QueueDownload(request);
    return 1;
}

// Runs one command over the selected rows, reusing the single-row methods for downloads and
// deletes. Playing differs: its requests are collected first and sent on together.
void CTransferPart::OnRowsCommand(CMyGridCtrl* grid, const QList<QPersistentModelIndex>& rows,
                                  int id) {
    if (!grid) return;
    // Each row is looked up when its turn comes: a dialog of an earlier row lets calls come and
    // rows go meanwhile.
    auto rowOf = [grid](const QPersistentModelIndex& index) {
        // Gives -1 for a row that was removed or an index of another model. The play case hands
        // that on to RowAt and tests the result for null; the others test the number.
        return index.isValid() && index.model() == grid ? index.row() : -1;
    };
    switch (id) {
        case ID_GRID_PLAY_SELECTED: {
            // List mode and real-time play are ended before any request is built, so they stop
            // even if no row turns out to be playable.
            m_frame.Playback().EndListMode();
            m_frame.Playback().StopRealTimePlay();
            FtpFileRequestList list;
            for (const QPersistentModelIndex& index : rows) {
                const CallLogRow* row = grid->RowAt(rowOf(index));
                if (!row || !row->HasFile() || (row->state & kNotesReadOnly)) continue;
                BuiltRequest built =
                    BuildRowRequest(grid->GetRowUnit(row), QString::fromStdString(row->Path()),
                                    row->IsMp3(), row->fileSize, true, true);
                // A row whose request fails is traced and left out, and the rest still play.
                if (!built.ok()) {
                    m_frame.TraceFtp(3, built.error);
                    continue;
                }
                built.request.m_bListItem = true;
                list.push_back(std::move(built.request));
            }
            // The requests travel as one message that takes over the list; an empty list sends
            // none.
            if (!list.empty())
                m_frame.target().post(UM_GRID_FTP_PLAY, 2, 0, talvo::Payload::of(std::move(list)));
            break;
        }
        case ID_GRID_DOWNLOADS_TO_ARCHIVE: {
            // Yes to All answers the files of this command only.
            const bool replaceAll = m_bReplaceAll;
            // The earlier value is put back after the loop. Cancel leaves the loop with break and
            // not return, so that line is always reached. The stop flag is cleared on both sides,
            // so an old Cancel cannot end a new run.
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
                // Only a row that was queued ends the asking. If the first row is refused and
                // returns 0, the second shows the dialog and the third follows its folder; -1 ends
                // the command.
                if (done > 0) first = false;
            }
            break;
        }
        case ID_GRID_DELETE_ARCHIVE_FILES:
            for (const QPersistentModelIndex& index : rows) {
                // Deleting a row also removes its linked rows, which may be selected too. Their
                // indexes are then no longer valid and they are passed over.
                const int row = rowOf(index);
                if (row >= 0 && grid->IsLocalArchiveRow(row))
                    OnRecordingCommand(grid, row, ID_GRID_DELETE_ARCHIVE_FILE);
            }
            break;
        default:
            break;
    }
}
