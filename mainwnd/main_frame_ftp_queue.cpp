// The main frame's side of the FTP browser's Download, Download To and Upload commands: the
// selection becomes queued transfers, after asking before a local file is replaced.

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "controls/common_dialogs.h"
#include "ftp/transfer_thread.h"
#include "mainwnd/ftp_local_claims.h"
#include "mainwnd/main_frame.h"
#include "platform/setting_keys.h"

// Turns a browser selection into requests on the transfer queue, each built from the session's
// login and the stored transfer settings. DownloadSelected settles the local target of every
// entry, asking where a file would be replaced, then hands files to QueueDownloadFile and folders,
// once their contents are collected, to QueueFolderDownload. Uploads go from the file dialog
// through QueueUploadFile. The queueing methods write their trace line first and do nothing more
// when there is no transfer queue.
FtpFileRequest CMainFrame::browserRequest(const FtpBrowserSession& session) const {
    FtpFileRequest r;
    r.m_strHost = session.host;
    r.m_strUser = session.user;
    r.m_strPassword = session.password;
    r.m_strRemoteFolder = session.currentFolder;
    r.m_nTransferType = setting(SettingKey::TransferType);
    // Any stored value other than 1 counts as 2, so the request carries one of these two types
    // whatever the setting holds.
    if (r.m_nTransferType != 1) r.m_nTransferType = 2;
    r.m_nRetries = setting(SettingKey::DefaultRetries);
    r.m_nRetryDelay = setting(SettingKey::DefaultRetryDelay);
    r.m_nPort = session.port;
    r.m_bPassive = session.passive;
    return r;
}

// The result is a dialog code that DownloadSelected reads: 6 replaces this target, 14 replaces
// all, 7 skips it, and other values end the order. When askReplace is set it answers in place of
// both dialogs.
int CMainFrame::askReplaceTarget(const FtpListEntry& entry, const QString& target, int selected) {
    const QFileInfo existing(target);
    if (askReplace) return askReplace(entry.name, existing.path());
    if (entry.folder) {
        CReplaceFolderDlg dlg(this);
        // Mode 1 is for a single selected entry; with several selected the mode is 0.
        dlg.m_nMode = selected == 1 ? 1 : 0;
        dlg.m_strFolderName = entry.name;
        dlg.m_strDirectory = QStringLiteral("Directory: ") + existing.path();
        return dlg.DoModal();
    }
    CReplaceFileDlg dlg(this);
    dlg.m_nMode = selected == 1 ? 1 : 0;
    dlg.m_strFileName = entry.name;
    dlg.m_strDirectory = QStringLiteral("Directory: ") + existing.path();
    dlg.m_strExistingFile = FtpReplaceText(existing.size(), existing.lastModified());
    dlg.m_strNewFile = FtpReplaceText(entry.size, entry.modified);
    return dlg.DoModal();
}

// Entries are handled in order and queued as they are settled, so leaving early keeps the
// transfers already queued and drops the rest. A refused name skips just its own entry.
void CMainFrame::DownloadSelected(const FtpBrowserSession& session,
                                  const std::vector<FtpListEntry>& selected, bool askTarget,
                                  const FtpFolderCollector& collect) {
    bool yesToAll = false;
    FtpLocalClaims claims;
    for (const FtpListEntry& entry : selected) {
        // The name becomes a local name: it must not climb out of the folder.
        if (!IsPlainName(entry.name)) {
            TraceFtp(3, QStringLiteral("ftp [%1] %2 \"%3\" not downloaded")
                            .arg(taskTag(), LocalNameRefusal(entry.name), entry.name));
            continue;
        }
        QString target;
        if (askTarget) {
            const QString proposed =
                saveStartFolder(m_strDownloadToFolder, false) + '/' + entry.name;
            target = askSavePath(tr("Download to"), proposed, tr("All Files (*.*)"));
            if (target.isEmpty()) return;
            // Remembered at once, so the next entry of the same selection is already proposed in
            // this folder.
            m_strDownloadToFolder = QFileInfo(target).path();
        } else {
            // The session's local folder wins over the archive setting. Trailing slashes are cut
            // before joining: "/rec//" and "a.wav" give "/rec/a.wav".
            QString folder = session.localFolder;
            if (folder.isEmpty()) folder = m_host->GetTextSetting(SettingKey::ArchiveDir);
            while (folder.endsWith('/') && folder.size() > 1) folder.chop(1);
            target = folder + '/' + entry.name;
        }
        // A target this order already gave to another entry (a folder and a file of one name)
        // is asked about even after "Yes to all": that answer was about files already there.
        const bool taken = !claims.Claim(target, entry.folder);
        // With "Yes to all" given, a file already on disk passes without a question, but a target
        // claimed earlier in this order still asks.
        if (taken || (QFileInfo::exists(target) && !yesToAll)) {
            const int answer = askReplaceTarget(entry, target, int(selected.size()));
            if (answer == 7) continue;
            if (answer != 6 && answer != 14) return;
            // Once set it stays set: a plain 6 given later for a claimed target does not take back
            // the earlier 14.
            yesToAll = yesToAll || answer == 14;
        }
        const QString remote = FtpEntryRemotePath(session.currentFolder, entry.treePath, entry.name);
        if (entry.folder) {
            // Two different outcomes: without a collector the folder counts as empty and the order
            // goes on, while a collector that returns no list ends the whole order.
            const std::optional<QStringList> files = collect ? collect(remote) : QStringList();
            if (!files) return;
            QueueFolderDownload(session, remote, target, *files);
        } else {
            QueueDownloadFile(session, remote, entry.size, target);
        }
    }
}

void CMainFrame::QueueDownloadFile(const FtpBrowserSession& session, const QString& remotePath,
                                   int64_t size, const QString& localPath) {
    TraceFtp(2, QStringLiteral("ftp [%1] Downloading File: \"%2\"").arg(taskTag(), remotePath));
    if (!m_transferQueue) return;
    FtpFileRequest r = browserRequest(session);
    // The remote file is the full path here, while the folder stays the session's current one;
    // QueueFolderDownload instead sets name and folder separately for each item.
    r.m_strRemoteFile = remotePath;
    r.m_strLocalPath = localPath;
    m_transferQueue->QueueDownloadOn(r, size, !setting(SettingKey::UseMFCFTP));
}

// Each collected entry ends in one of three ways: traced as an error, shown in the queue as
// refused, or queued for download. The first two, and clashing targets, add to the count reported
// at the end.
void CMainFrame::QueueFolderDownload(const FtpBrowserSession& session, const QString& remotePath,
                                     const QString& localFolder, const QStringList& collected) {
    TraceFtp(2, QStringLiteral("ftp [%1] Downloading Folder: \"%2\"").arg(taskTag(), remotePath));
    if (!m_transferQueue) return;
    // Nothing starts until the whole folder is queued, so its files start in their order.
    m_transferQueue->SetHold(true);
    FtpLocalClaims claims;
    int refused = 0;
    for (const QString& entry : collected) {
        const FtpFolderItem item = ResolveFtpFolderItem(entry, remotePath, localFolder);
        if (!item.error.isEmpty()) {
            TraceFtp(3, QStringLiteral("ftp [%1] %2").arg(taskTag(), item.error));
            ++refused;
            continue;
        }
        if (!item.refused.isEmpty()) {
            // What the walk could not list shows in the transfer manager as not downloaded.
            FtpFileRequest r = browserRequest(session);
            r.m_strRemoteFile = item.name;
            r.m_strRemoteFolder = item.folder;
            r.m_strLocalPath = item.local;
            m_transferQueue->QueueRefusedDownload(r, item.refused);
            ++refused;
            continue;
        }
        // An empty name marks the item as a folder, so it is claimed as one. These claims cover
        // this folder alone and are separate from those of DownloadSelected.
        if (!claims.Claim(item.local, item.name.isEmpty())) {
            TraceFtp(3, QStringLiteral("ftp [%1] \"%2\" is listed as a file and as a folder: "
                                       "not downloaded")
                            .arg(taskTag(), item.local));
            ++refused;
            continue;
        }
        FtpFileRequest r = browserRequest(session);
        r.m_strRemoteFile = item.name;
        r.m_strRemoteFolder = item.folder;
        r.m_strLocalPath = item.local;
        m_transferQueue->QueueDownloadOn(r, item.size, false);
    }
    m_transferQueue->SetHold(false);
    // The folder's download is whole only when every entry below it was queued.
    if (refused > 0)
        TraceFtp(3, QStringLiteral("ftp [%1] The download of \"%2\" is incomplete: %3 item(s) "
                                   "not downloaded.")
                        .arg(taskTag(), remotePath)
                        .arg(refused));
}

// A cancelled dialog gives an empty list, so nothing is queued.
void CMainFrame::OnFtpUpload(const FtpBrowserSession& session) {
    const QStringList paths =
        askOpenFileNames ? askOpenFileNames()
                         : QFileDialog::getOpenFileNames(this, tr("Upload"), QString(),
                                                         tr("All Files (*.*)"));
    for (const QString& path : paths) {
        // Qt separates paths with "/" on every platform, so the last section is the file name:
        // "/rec/a.wav" gives "a.wav". A path ending in "/" gives an empty name and is skipped.
        const QString name = path.section('/', -1);
        if (name.isEmpty()) continue;
        QueueUploadFile(session, path, name);
    }
}

// The file goes to the folder the browser shows, because browserRequest has already filled in the
// session's current folder and only the name is set here.
void CMainFrame::QueueUploadFile(const FtpBrowserSession& session, const QString& localPath,
                                 const QString& remoteName) {
    TraceFtp(2, QStringLiteral("ftp [%1] Uploading: \"%2\"").arg(taskTag(), localPath));
    if (!m_transferQueue) return;
    FtpFileRequest r = browserRequest(session);
    r.m_strLocalPath = localPath;
    r.m_strRemoteFile = remoteName;
    r.m_bAddToListing = true;
    m_transferQueue->QueueUploadOn(r, false);
}
