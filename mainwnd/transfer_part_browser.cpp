// The transfers' part and the FTP browser: the browser is made with the panes and its commands
// are registered with the frame's, a unit's FTP item opens a session in the "&FTP" tab, the bar
// and the menu bar's FTP menu hold its commands, and the "FTP Settings" sheet reaches the
// transfer manager. Its Download, Download To and Upload commands become queued transfers,
// after asking before a local file is replaced.

#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>

#include "controls/command_registry.h"
#include "controls/common_dialogs.h"
#include "ftp/transfer_thread.h"
#include "mainwnd/frame_commands.h"
#include "mainwnd/frame_host.h"
#include "mainwnd/frame_menu_rules.h"
#include "mainwnd/frame_panes.h"
#include "mainwnd/frame_strings.h"
#include "mainwnd/ftp_browser.h"
#include "mainwnd/ftp_local_claims.h"
#include "mainwnd/ftp_options_sheet.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/transfer_part.h"
#include "mainwnd/units_part.h"
#include "platform/setting_keys.h"

// Must run before createFtpMenu, which hangs the file kinds on this bar's Filter button and leaves
// that step out when the bar is null.
bool CTransferPart::createFtpBar() {
    m_ftpBar = new QToolBar(QStringLiteral("DiskBar"), &m_frame);
    // Qt matches a toolbar to a saved window layout by its object name, so a changed name loses
    // the position stored for it.
    m_ftpBar->setObjectName(QStringLiteral("bar300"));
    m_frame.addCommand(m_ftpBar, CMainFrame::tr("Views"), ID_FILE_LIST_VIEWS);
    m_frame.addCommand(m_ftpBar, CMainFrame::tr("Filter"), ID_FILE_LIST_FILTER);
    m_frame.step("ftpbar");
    return true;
}

// The name is stored before the title is refreshed, so a title built from it shows the new name.
void CTransferPart::SetFtpConnectionName(const QString& name) {
    m_strFtpConnectionName = name;
    m_frame.OnUpdateFrameTitle();
}

// A session may report its state while there are no panes; the caption is then skipped.
void CTransferPart::UpdateFtpCaption(const QString& host, const QString& folder, bool connected) {
    if (m_frame.m_panes)
        m_frame.m_panes->listView()->SetCaption(2, FtpCaption(host, folder, connected));
}

// The panes must exist by the first call, because the browser is built on their list view and
// folder tree. A later call keeps the browser that is there and only registers the commands again.
void CTransferPart::registerFtpBrowserCommands() {
    if (!m_ftpBrowser)
        m_ftpBrowser = new CFtpBrowser(m_frame, m_frame.m_panes->listView()->FtpView(),
                                       m_frame.m_panes->FtpTree());
    m_ftpBrowser->RegisterCommands(m_frame.m_commands);
    m_frame.m_commands.add(ID_FTP_SETTINGS, [this] { runFtpSettings(); });
}

// The sheet gets its pages before it runs. When runOptionsSheet is set it runs the sheet in place
// of DoModal, and its result is read in the same way: only Accepted reloads the transfer settings.
void CTransferPart::runFtpSettings() {
    COptionsSheet sheet(*m_host, CMainFrame::tr("FTP Settings"), nullptr, 0);
    sheet.AddPages();
    const int result = runOptionsSheet ? runOptionsSheet(sheet) : sheet.DoModal();
    // The transfer manager takes the limits of the Connection and General pages.
    if (result == QDialog::Accepted) m_host->ReloadTransferSettings();
}

// Does nothing until registerFtpBrowserCommands has made the browser. The pane command is a
// toggle, so it is called only while the pane is hidden; without that test, opening a session from
// a visible pane would hide it. The session starts last, when its view is already in front.
void CTransferPart::OpenFtpSession(int unit, const QString& url, const QString& user,
                                   const QString& password) {
    if (!m_ftpBrowser) return;
    // The browser shows: its pane, and the "&FTP" tab in front.
    if (!m_frame.m_panes->BrowserShown()) m_frame.m_panes->OnToggleFileBrowserPane();
    m_frame.m_panes->tabView()->SetActiveView(1);
    m_ftpBrowser->OpenFtpSession(unit, url, user, password);
}

// The browser's commands where a user of a desktop FTP client looks for them: the session, the
// navigation and the list's display in one menu of the menu bar; the file kinds also under the
// bar's Filter button.
void CTransferPart::createFtpMenu(QMenuBar* bar) {
    QMenu* ftp = m_frame.addMenu(bar, CMainFrame::tr("F&TP"));
    m_frame.addCommand(ftp, CMainFrame::tr("FTP &Reconnect"), ID_FTP_RECONNECT);
    m_frame.addCommand(ftp, CMainFrame::tr("FTP &Disconnect"), ID_FTP_DISCONNECT);
    m_frame.addCommand(ftp, CMainFrame::tr("Cance&l"), ID_FILE_LIST_CANCEL);
    ftp->addSeparator();
    // The keys are the list's and the folder tree's (see CFtpBrowser): shown here, not
    // window-wide.
    m_frame.addCommand(ftp, CMainFrame::tr("&Up One Level\tBackspace"), ID_FTP_UP_ONE_LEVEL);
    m_frame.addCommand(ftp, CMainFrame::tr("Go to Ro&ot"), ID_FTP_GO_TO_ROOT);
    m_frame.addCommand(ftp, CMainFrame::tr("&Go To..."), ID_FTP_GO_TO);
    // Qt draws the text after the tab in the menu's shortcut column and binds no key for it.
    m_frame.addCommand(ftp, CMainFrame::tr("&Refresh\tF5"), ID_FILE_LIST_REFRESH);
    ftp->addSeparator();
    QMenu* view = m_frame.addMenu(ftp, CMainFrame::tr("&View"));
    m_frame.addCommand(view, CMainFrame::tr("S&mall Icons"), ID_VIEW_SMALL_ICONS);
    m_frame.addCommand(view, CMainFrame::tr("Lar&ge Icons"), ID_VIEW_LARGE_ICONS);
    m_frame.addCommand(view, CMainFrame::tr("&List"), ID_VIEW_LIST);
    m_frame.addCommand(view, CMainFrame::tr("&Details"), ID_VIEW_DETAILS);
    view->addSeparator();
    m_frame.addCommand(view, CMainFrame::tr("&Arrange Icons"), ID_VIEW_ARRANGE);
    QMenu* sort = m_frame.addMenu(ftp, CMainFrame::tr("Arrange &Icons by"));
    m_frame.addCommand(sort, CMainFrame::tr("&Name"), ID_SORT_BY_NAME);
    m_frame.addCommand(sort, CMainFrame::tr("&Size"), ID_SORT_BY_SIZE);
    m_frame.addCommand(sort, CMainFrame::tr("&Type"), ID_SORT_BY_TYPE);
    m_frame.addCommand(sort, CMainFrame::tr("&Date"), ID_SORT_BY_DATE);
    m_frame.addCommand(ftp, CMainFrame::tr("Show SubFolders"), ID_SHOW_SUBFOLDERS);
    m_frame.addCommand(ftp, CMainFrame::tr("&Recursive Folders"), ID_RECURSIVE_FOLDERS);
    // The same helper fills the bar button's menu below, so both places offer the same kinds.
    addFilterMenu(m_frame.addMenu(ftp, CMainFrame::tr("Fil&ter")));
    QMenu* type = m_frame.addMenu(ftp, CMainFrame::tr("Transfer T&ype"));
    m_frame.addCommand(type, CMainFrame::tr("&Ascii"), ID_FTP_TRANSFER_ASCII);
    m_frame.addCommand(type, CMainFrame::tr("&Binary"), ID_FTP_TRANSFER_BINARY);
    ftp->addSeparator();
    m_frame.addCommand(ftp, CMainFrame::tr("FTP &Settings..."), ID_FTP_SETTINGS);

    // The bar's Filter button opens the same kinds beside its toggle.
    if (!m_ftpBar) return;
    // The button is found by its command id, so neither the order of the bar nor the translated
    // label matters.
    for (QAction* a : m_ftpBar->actions()) {
        if (talvo::ActionCommandId(a) != ID_FILE_LIST_FILTER) continue;
        auto* button = qobject_cast<QToolButton*>(m_ftpBar->widgetForAction(a));
        // An action shown by some other kind of widget has no button menu; Filter then stays a
        // plain toggle.
        if (!button) break;
        // The button is the menu's parent and deletes it, since setMenu does not take ownership.
        auto* kinds = new QMenu(CMainFrame::tr("Filter"), button);
        // This menu is made directly and not through addMenu, so its opening is passed to the
        // frame by hand.
        QObject::connect(kinds, &QMenu::aboutToShow, &m_frame,
                         [this, kinds] { m_frame.OnInitMenuPopup(kinds); });
        button->setMenu(kinds);
        // In this mode only the arrow opens the menu, and a click on the button itself still runs
        // the filter toggle.
        button->setPopupMode(QToolButton::MenuButtonPopup);
        addFilterMenu(kinds);
        break;
    }
}

void CTransferPart::addFilterMenu(QMenu* menu) {
    m_frame.addCommand(menu, CMainFrame::tr("&All Files"), ID_FILTER_ALL_FILES);
    menu->addSeparator();
    m_frame.addCommand(menu, CMainFrame::tr("&Unit files"), ID_FILTER_UNIT_FILES);
    m_frame.addCommand(menu, CMainFrame::tr("&WAV"), ID_FILTER_WAV);
    m_frame.addCommand(menu, CMainFrame::tr("&MP3"), ID_FILTER_MP3);
    m_frame.addCommand(menu, CMainFrame::tr("&MIDI"), ID_FILTER_MIDI);
    m_frame.addCommand(menu, CMainFrame::tr("All &Sound"), ID_FILTER_ALL_SOUND);
}

// Fills what the requests of one session share: login, port, passive mode, transfer type and
// retries. The remote file and the local path are left to the caller. The remote folder starts as
// the session's current one, which QueueFolderDownload replaces for each item.
FtpFileRequest CTransferPart::browserRequest(const FtpBrowserSession& session) const {
    FtpFileRequest r;
    r.m_strHost = session.host;
    r.m_strUser = session.user;
    r.m_strPassword = session.password;
    r.m_strRemoteFolder = session.currentFolder;
    r.m_nTransferType = m_frame.setting(SettingKey::TransferType);
    // Only 1 is kept and anything else becomes 2, so a stored 0 or 5 is sent as 2.
    if (r.m_nTransferType != 1) r.m_nTransferType = 2;
    r.m_nRetries = m_frame.setting(SettingKey::DefaultRetries);
    r.m_nRetryDelay = m_frame.setting(SettingKey::DefaultRetryDelay);
    r.m_nPort = session.port;
    r.m_bPassive = session.passive;
    return r;
}

// Returns the answer code that DownloadSelected reads: 6 replaces, 14 replaces from here on, 7
// skips the entry and any other value ends the order. A folder is described by name and place
// only, a file also by the size and time of both versions.
int CTransferPart::askReplaceTarget(const FtpListEntry& entry, const QString& target,
                                    int selected) {
    const QFileInfo existing(target);
    if (askReplace) return askReplace(entry.name, existing.path());
    if (entry.folder) {
        CReplaceFolderDlg dlg(&m_frame);
        // One selected entry gives mode 1 and several give mode 0; the file dialog below follows
        // the same rule.
        dlg.m_nMode = selected == 1 ? 1 : 0;
        dlg.m_strFolderName = entry.name;
        dlg.m_strDirectory = QStringLiteral("Directory: ") + existing.path();
        return dlg.DoModal();
    }
    CReplaceFileDlg dlg(&m_frame);
    dlg.m_nMode = selected == 1 ? 1 : 0;
    dlg.m_strFileName = entry.name;
    dlg.m_strDirectory = QStringLiteral("Directory: ") + existing.path();
    // The question can also come from a target claimed earlier in the same order and not yet on
    // disk. QFileInfo then gives size 0 and an invalid time.
    dlg.m_strExistingFile = FtpReplaceText(existing.size(), existing.lastModified());
    dlg.m_strNewFile = FtpReplaceText(entry.size, entry.modified);
    return dlg.DoModal();
}

// Takes the entries in order: check the name, find the local target, settle a replacement, then
// queue a file or a folder. A cancelled dialog returns at once, and what was queued for earlier
// entries stays queued.
void CTransferPart::DownloadSelected(const FtpBrowserSession& session,
                                     const std::vector<FtpListEntry>& selected, bool askTarget,
                                     const FtpFolderCollector& collect) {
    // Both live for one call, so a "Yes to all" does not carry over to the next order.
    bool yesToAll = false;
    FtpLocalClaims claims;
    for (const FtpListEntry& entry : selected) {
        // The name becomes a local name: it must not climb out of the folder.
        if (!IsPlainName(entry.name)) {
            m_frame.TraceFtp(3, QStringLiteral("ftp [%1] %2 \"%3\" not downloaded")
                                    .arg(taskTag(), LocalNameRefusal(entry.name), entry.name));
            // A refused name costs only this entry; the rest of the selection goes on.
            continue;
        }
        QString target;
        if (askTarget) {
            const QString proposed =
                m_frame.saveStartFolder(m_strDownloadToFolder, false) + '/' + entry.name;
            target = m_frame.askSavePath(CMainFrame::tr("Download to"), proposed,
                                         CMainFrame::tr("All Files (*.*)"));
            if (target.isEmpty()) return;
            // The chosen folder is kept so that the next entry's dialog, and later ones, can start
            // from it. The call log's Download To uses the same member.
            m_strDownloadToFolder = QFileInfo(target).path();
        } else {
            // The session's local folder comes first and the archive folder stands in when it is
            // empty. Trailing slashes are cut so that the join adds exactly one: "/rec//" becomes
            // "/rec" and then "/rec/a.wav". A lone "/" is not cut to nothing.
            QString folder = session.localFolder;
            if (folder.isEmpty()) folder = m_host->GetTextSetting(SettingKey::ArchiveDir);
            while (folder.endsWith('/') && folder.size() > 1) folder.chop(1);
            target = folder + '/' + entry.name;
        }
        // A target this order already gave to another entry (a folder and a file of one name)
        // is asked about even after "Yes to all": that answer was about files already there.
        const bool taken = !claims.Claim(target, entry.folder);
        // The claim is made before this test for every entry, so a later entry with the same
        // target is noticed even if this one raises no question.
        if (taken || (QFileInfo::exists(target) && !yesToAll)) {
            const int answer = askReplaceTarget(entry, target, int(selected.size()));
            // With five entries whose files all exist, a 14 on the second lets the third to fifth
            // pass without a question, while a 7 leaves out just the one it answers.
            if (answer == 7) continue;
            if (answer != 6 && answer != 14) return;
            yesToAll = yesToAll || answer == 14;
        }
        const QString remote =
            FtpEntryRemotePath(session.currentFolder, entry.treePath, entry.name);
        if (entry.folder) {
            // No value and an empty list differ here: no value from the collector ends the whole
            // order, while an empty list still queues the folder with nothing in it. Without a
            // collector the list is empty.
            const std::optional<QStringList> files = collect ? collect(remote) : QStringList();
            if (!files) return;
            QueueFolderDownload(session, remote, target, *files);
        } else {
            QueueDownloadFile(session, remote, entry.size, target);
        }
    }
}

// The trace line is written even when there is no queue to take the file. The remote file is given
// as a full path, beside the session's current folder that browserRequest filled in.
void CTransferPart::QueueDownloadFile(const FtpBrowserSession& session, const QString& remotePath,
                                      int64_t size, const QString& localPath) {
    m_frame.TraceFtp(
        2, QStringLiteral("ftp [%1] Downloading File: \"%2\"").arg(taskTag(), remotePath));
    if (!m_transferQueue) return;
    FtpFileRequest r = browserRequest(session);
    r.m_strRemoteFile = remotePath;
    r.m_strLocalPath = localPath;
    // The last argument follows the UseMFCFTP setting for single files only; folder items and
    // uploads pass a fixed false.
    m_transferQueue->QueueDownloadOn(r, size, !m_frame.setting(SettingKey::UseMFCFTP));
}

// Each collected line is resolved against the remote and local folder and then ends in one of four
// ways: unreadable, refused by the walk, clashing with an earlier item, or queued. The first three
// add to the count reported at the end.
void CTransferPart::QueueFolderDownload(const FtpBrowserSession& session, const QString& remotePath,
                                        const QString& localFolder, const QStringList& collected) {
    m_frame.TraceFtp(
        2, QStringLiteral("ftp [%1] Downloading Folder: \"%2\"").arg(taskTag(), remotePath));
    if (!m_transferQueue) return;
    // Nothing starts until the whole folder is queued, so its files start in their order.
    m_transferQueue->SetHold(true);
    FtpLocalClaims claims;
    int refused = 0;
    for (const QString& entry : collected) {
        const FtpFolderItem item = ResolveFtpFolderItem(entry, remotePath, localFolder);
        if (!item.error.isEmpty()) {
            m_frame.TraceFtp(3, QStringLiteral("ftp [%1] %2").arg(taskTag(), item.error));
            ++refused;
            continue;
        }
        // Such an item still goes to the queue, with its reason, but through QueueRefusedDownload;
        // it counts as missing from the folder.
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
        // An empty name marks a folder item. If "x" is listed both as a file and as a folder, the
        // one listed first is queued and the second is refused.
        if (!claims.Claim(item.local, item.name.isEmpty())) {
            m_frame.TraceFtp(3,
                             QStringLiteral("ftp [%1] \"%2\" is listed as a file and as a folder: "
                                            "not downloaded")
                                 .arg(taskTag(), item.local));
            ++refused;
            continue;
        }
        FtpFileRequest r = browserRequest(session);
        r.m_strRemoteFile = item.name;
        // Replaces the session's current folder, because the item may lie in a subfolder.
        r.m_strRemoteFolder = item.folder;
        r.m_strLocalPath = item.local;
        m_transferQueue->QueueDownloadOn(r, item.size, false);
    }
    // The loop leaves an item only with continue, so this line is reached after every hold. A
    // return added inside the loop would leave the queue held.
    m_transferQueue->SetHold(false);
    // The folder's download is whole only when every entry below it was queued.
    if (refused > 0)
        m_frame.TraceFtp(3,
                         QStringLiteral("ftp [%1] The download of \"%2\" is incomplete: %3 item(s) "
                                        "not downloaded.")
                             .arg(taskTag(), remotePath)
                             .arg(refused));
}

// When askOpenFileNames is set it supplies the paths in place of the dialog. A cancelled dialog
// gives an empty list, so nothing is queued.
void CTransferPart::OnFtpUpload(const FtpBrowserSession& session) {
    const QStringList paths = askOpenFileNames ? askOpenFileNames()
                                               : QFileDialog::getOpenFileNames(
                                                     &m_frame, CMainFrame::tr("Upload"), QString(),
                                                     CMainFrame::tr("All Files (*.*)"));
    for (const QString& path : paths) {
        // The part after the last slash becomes the remote name: "/home/a/b.wav" uploads as
        // "b.wav". A path that ends in a slash has no such part and is skipped.
        const QString name = path.section('/', -1);
        if (name.isEmpty()) continue;
        QueueUploadFile(session, path, name);
    }
}

// The file goes to the session's current remote folder, which browserRequest puts in the request.
// The request is also marked to be added to the listing.
void CTransferPart::QueueUploadFile(const FtpBrowserSession& session, const QString& localPath,
                                    const QString& remoteName) {
    m_frame.TraceFtp(2, QStringLiteral("ftp [%1] Uploading: \"%2\"").arg(taskTag(), localPath));
    if (!m_transferQueue) return;
    FtpFileRequest r = browserRequest(session);
    r.m_strLocalPath = localPath;
    r.m_strRemoteFile = remoteName;
    r.m_bAddToListing = true;
    m_transferQueue->QueueUploadOn(r, false);
}
