/*
 * Runs the FTP browser of the main window: it logs in to a server, lists its folders into a list
 * and a tree, and carries out the user's commands on the entries. Slow server work is posted as
 * closures to one session thread, and the answers come back as queued calls on the window's
 * thread, where the members are used. A session goes from OpenFtpSession through connectAttempt to
 * onConnected, then PopulateTree and ShowFolder start the first listing, which ends in
 * finishListing. Later moves between folders mostly just change the tree's selection, and the
 * selection handler calls ShowFolder. The flags m_bConnecting, m_bConnected and m_bListing tell
 * late answers and command rules what still holds, so they change before the calls that depend on
 * them.
 */
#include "mainwnd/ftp_browser.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QStatusBar>
#include <QTableView>
#include <QUrl>

#include "archive/sdi_explorer_view.h"
#include "archive/shell_list.h"
#include "controls/command_registry.h"
#include "controls/common_dialogs.h"
#include "controls/message_pump.h"
#include "ftp/transfer_thread.h"
#include "mainwnd/frame_commands.h"
#include "mainwnd/frame_host.h"
#include "mainwnd/frame_menu_rules.h"
#include "mainwnd/frame_panes.h"
#include "mainwnd/ftp_browser_dialogs.h"
#include "mainwnd/ftp_list_view.h"
#include "mainwnd/ftp_tree_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/playback_part.h"
#include "mainwnd/transfer_part.h"
#include "mainwnd/units_part.h"
#include "platform/debug_trace.h"
#include "platform/setting_keys.h"

using talvo::inet::FtpConnection;
using talvo::inet::FtpFindData;
using talvo::inet::InetError;

namespace {

// WalkFolder takes four times this as its limit. The folder asked for has depth 0, so folders down
// to depth 40 are listed and one at depth 41 is refused as too deep.
constexpr int kMaxDepth = 10;

// Converts by length, so a zero byte inside the text does not end it. Bytes that are not valid
// UTF-8 become replacement characters, so S() gives back the same bytes for valid UTF-8 only.
QString Q(const std::string& s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

std::string S(const QString& s) {
    return s.toUtf8().toStdString();
}

// Chops slashes from the end but leaves a lone "/" as it is: "/rec//" becomes "/rec", "/" stays
// "/", and an empty text stays empty. Folder comparisons in this class run both sides through it,
// so "/rec/" and "/rec" count as the same folder.
QString withoutTrailing(QString s) {
    while (s.size() > 1 && s.endsWith('/')) s.chop(1);
    return s;
}

// Puts exactly one slash between folder and name: "/" and "a" give "/a", "/rec/" and "a" give
// "/rec/a". The root needs its own case because withoutTrailing leaves its slash in place and the
// result would otherwise begin with two.
QString joinRemote(const QString& folder, const QString& name) {
    return withoutTrailing(folder) == QStringLiteral("/") ? '/' + name
                                                          : withoutTrailing(folder) + '/' + name;
}

}  // namespace

// ---- Set-up ---------------------------------------------------------------------------------

CFtpBrowser::CFtpBrowser(CMainFrame& frame, CFtpListView* list, CFtpTreeView* tree)
    : QObject(&frame), m_frame(frame), m_list(list), m_tree(tree),
      m_session(std::make_unique<CFtpSessionThread>(frame.target(), frame.m_host->GetAppTitle())) {
    // The saved widths are restored before sectionResized is connected below, so restoring them
    // does not write them back as if the user had dragged a column.
    m_list->SetColumnInfo(m_frame.m_host->GetTextSetting(SettingKey::ColumnInfo));
    const int style = setting(SettingKey::ViewStyle);
    // A stored style counts only from 59408 to 59411, the four view styles of the Views menu.
    // Anything else, such as 0 from a setting never written, falls back to 59411, Details.
    applyViewStyle(style >= 59408 && style <= 59411 ? style : 59411);
    m_list->Model()->SetColours(m_frame.m_host->GetSetting(SettingKey::BrowserColor) != 0);
    m_list->statusText = [this](const QString& t) { setStatus(t); };
    // Column widths are kept as the user leaves them.
    connect(m_list->Table()->horizontalHeader(), &QHeaderView::sectionResized, this, [this] {
        m_frame.m_host->SetTextSetting(SettingKey::ColumnInfo, m_list->ColumnInfo());
    });
    connect(m_list, &CFtpListView::doubleClicked, this, &CFtpBrowser::OnListDoubleClick);
    connect(m_list, &CFtpListView::contextMenuAt, this, &CFtpBrowser::onContextMenu);
    connect(m_list, &CFtpListView::renameRequested, this, &CFtpBrowser::onRenameRequested);
    connect(m_list, &CFtpListView::editCancelled, this, [this](int) { onEditCancelled(); });
    connect(m_list, &CFtpListView::localPathsDropped, this, &CFtpBrowser::onDropped);
    connect(m_list, &CFtpListView::closeClicked, this,
            [this] { m_frame.OnCommand(ID_VIEW_FILE_BROWSER_PANE); });
    // Selecting a node is what opens a folder: ChangeFolder and goToRoot move the selection and
    // leave the listing to this handler. The selection is ignored while PopulateTree fills the
    // tree, and when it lands on the folder already shown, so one move gives one listing.
    connect(m_tree, &CFtpTreeView::selectionChangedTo, this,
            [this](const QModelIndex& now, const QModelIndex& before) {
                if (m_bTreeFilling || !now.isValid() || now == QModelIndex(m_currentNode)) return;
                talvo::debugTrace("OnSelchanged: %s\n", S(m_tree->PathFromRoot(now)).c_str());
                // ShowFolder refuses when there is no connection. The selection then goes back to
                // the node it came from, with m_bTreeFilling set so that this second change does
                // not enter the handler again.
                if (!ShowFolder(m_tree->PathFromRoot(now), now, false) && before.isValid()) {
                    m_bTreeFilling = true;
                    m_tree->Select(before);
                    m_bTreeFilling = false;
                }
            });
    CFtpListModel* model = m_list->Model();
    // rel is the path below the listed folder and starts with a slash, which mid(1) drops because
    // joinRemote adds its own: "/rec" with "/a/b" gives "/rec/a/b".
    connect(model, &CFtpListModel::listingEntered, this, [this](const QString& rel) {
        trace(2, QStringLiteral("Recurse receiving listing of \"%1\"...")
                     .arg(joinRemote(m_strListedFolder, rel.mid(1))));
    });
    connect(model, &CFtpListModel::listingProgress, this, &CFtpBrowser::onListingProgress);
    connect(model, &CFtpListModel::listingFolderFailed, this, &CFtpBrowser::onFolderError);
    connect(model, &CFtpListModel::listingDone, this, &CFtpBrowser::onListed);
    addBrowserKeys(m_list);
    addBrowserKeys(m_tree);
    // Both views stay disabled until onConnected enables them; CloseFtpSession disables them
    // again.
    m_list->setEnabled(false);
    m_tree->setEnabled(false);
    updateCaption();
}

CFtpBrowser::~CFtpBrowser() {
    // The session's thread ends first: nothing it hands back arrives after this.
    m_session.reset();
}

int CFtpBrowser::setting(const char* key) const {
    return m_frame.m_host->GetSetting(key);
}

// Changes the setting and saves that one key at once. It does not refresh any list; setListOption
// is the variant for settings that change what the lists show.
void CFtpBrowser::setSetting(const char* key, int value) {
    m_frame.m_host->SetSetting(key, value);
    m_frame.m_host->SaveSettings({key});
}

void CFtpBrowser::trace(int level, const QString& text) {
    m_frame.TraceFtp(level, QStringLiteral("ftp [%1] ").arg(m_frame.Transfers().taskTag()) + text);
}

void CFtpBrowser::setStatus(const QString& text) {
    if (QStatusBar* bar = m_frame.statusBar()) {
        if (text.isEmpty()) bar->clearMessage();
        else bar->showMessage(text);
    }
}

// Hands over the members as they stand, so a caller first changes host, folder or connection state
// and then calls this. CloseFtpSession, for example, clears the folder before the call.
void CFtpBrowser::updateCaption() {
    // The frame words the caption ("ftp://" with host and folder, or not connected).
    m_frame.Transfers().UpdateFtpCaption(m_strHost, m_strCurrentFolder, m_bConnected);
}

// Reads the settings afresh on each call. toggleFilterKind relies on this: it stores a changed
// kind first and then asks here which kinds are left.
FtpListFilter CFtpBrowser::Filter() const {
    FtpListFilter f;
    f.on = setting(SettingKey::Filtr) != 0;
    f.unitFiles = setting(SettingKey::FiltrTel) != 0;
    f.wav = setting(SettingKey::FiltrWAV) != 0;
    f.mp3 = setting(SettingKey::FiltrMP3) != 0;
    f.midi = setting(SettingKey::FiltrMIDI) != 0;
    f.allSound = setting(SettingKey::FiltrAnySound) != 0;
    return f;
}

// Gives a copy of the login and folders for the transfers. A transfer queued with it is not
// changed when the browser later opens another session or moves to another folder.
FtpBrowserSession CFtpBrowser::Session() const {
    FtpBrowserSession s;
    s.host = m_strHost;
    s.user = m_strUser;
    s.password = m_strPassword;
    s.port = m_nPort;
    s.passive = m_bPassive;
    s.currentFolder = m_strCurrentFolder;
    s.localFolder = m_strLocalFolder;
    return s;
}

// Shows an error and returns the response unchanged. It writes nothing to the trace, so the
// callers trace the failure themselves; that is why the box may be left out while the trace is
// visible. With an empty text the response becomes the whole body, without the "Details" part.
QString CFtpBrowser::ShowFtpError(const QString& caption, const QString& text,
                                  const QString& response) {
    // The box shows when the trace cannot, or when the settings ask for it.
    if (!m_frame.m_panes->TraceShown() || setting(SettingKey::ShowMessageBox)) {
        const QString body = text.isEmpty() ? response
                                            : text + QStringLiteral("\r\n\r\nDetails:\r\n") + response;
        // The box takes the body first and the caption second, the reverse of this method's own
        // parameters. A showError callback, when set, replaces the box.
        if (showError) showError(body, caption);
        else m_frame.m_host->MessageBox(body, caption, 0x10);
    }
    return response;
}

// ---- Session ----------------------------------------------------------------------------------

void CFtpBrowser::OpenFtpSession(int unit, const QString& url, const QString& user,
                                 const QString& password) {
    // The value -1 means "as before": name, host, login and folders of the last session stay,
    // which is what the Reconnect command uses. A valid index loads everything from that unit. Any
    // other value clears the name and leaves m_nUnit at -1, so that the URL below decides.
    if (unit != -1) {
        m_strName.clear();
        m_strCurrentFolder.clear();
        m_strInitialFolder = QStringLiteral("/");
        m_nUnit = -1;
        if (unit >= 0 && unit < m_frame.Units().GetUnitCount()) {
            m_nUnit = unit;
            m_strName = m_frame.Units().GetUnitName(unit);
            m_strHost = m_frame.Units().GetUnitAddress(unit);
            m_strUser = m_frame.Units().GetUnitLogin(unit);
            m_strPassword = m_frame.Units().GetUnitPassword(unit);
            m_nPort = m_frame.Units().GetUnitFtpPort(unit);
            m_strUrlPath.clear();
            const auto profiles = m_frame.m_host->GetUnitProfiles();
            // The profile list may be shorter than the unit list. A unit without a profile
            // connects in passive mode and has no local folder of its own.
            m_bPassive = size_t(unit) < profiles.size() ? profiles[size_t(unit)].passive : true;
            m_strLocalFolder = size_t(unit) < profiles.size() ? profiles[size_t(unit)].localPath : QString();
            // Without a folder of its own the unit's downloads go to the FTP settings' folder.
            if (m_strLocalFolder.isEmpty())
                m_strLocalFolder = m_frame.m_host->GetTextSetting(SettingKey::DefaultLocalPath);
        }
    }
    // The name decides here, not the unit argument: once a unit has given its name, a URL passed
    // along is ignored. A session opened by URL keeps m_strName empty, and so the Reconnect
    // command stays disabled for it.
    if (m_strName.isEmpty() && !url.isEmpty()) {
        m_bPassive = setting(SettingKey::DefaultUsePASVMode) != 0;
        m_strLocalFolder = m_frame.m_host->GetTextSetting(SettingKey::DefaultLocalPath);
        m_strUser = user;
        m_strPassword = password;
        QUrl u(url);
        if (!u.isValid() || u.scheme().isEmpty()) u = QUrl(QStringLiteral("ftp://") + url);
        trace(0, QStringLiteral("Checking URL..."));
        if (!u.isValid() || u.scheme() != QStringLiteral("ftp") || u.host().isEmpty()) {
            trace(3, QStringLiteral("Please enter a valid FTP URL."));
            ShowFtpError(QStringLiteral("FTP"), QString(), QStringLiteral("Please enter a valid FTP URL"));
            PopulateTree(QString(), false);
            return;
        }
        m_strHost = u.host();
        m_nPort = u.port(21);
        m_strUrlPath = u.path();
        // A user name inside the URL fills in only when the caller gave none. The password comes
        // from the argument alone.
        if (!u.userName().isEmpty() && m_strUser.isEmpty()) m_strUser = u.userName();
    }
    while (m_strLocalFolder.size() > 1 && m_strLocalFolder.endsWith('/')) m_strLocalFolder.chop(1);
    // Reached with an empty host when, for instance, -1 is passed before there has been any
    // session, or when the unit has no address.
    if (m_strHost.isEmpty()) {
        trace(3, QStringLiteral("Please enter a valid FTP URL."));
        ShowFtpError(QStringLiteral("FTP"), QString(), QStringLiteral("Please enter a valid FTP URL"));
        return;
    }
    // A new session closes the one that exists.
    CancelListing();
    if (m_bConnected) trace(0, QStringLiteral("Closing existing FTP session..."));
    // Posted before connectAttempt posts the login. The two depend on running in that order: the
    // other way round the new connection would be the one closed.
    m_session->Post([](CFtpSessionThread::Context& ctx) { ctx.Close(); });
    m_bConnected = false;
    m_bConnecting = true;
    // Counts all attempts, the first included: a setting of 3 gives "Attempt 1 of 3" up to
    // "Attempt 3 of 3", and 0 still gives one attempt.
    m_nAttempts = std::max(1, setting(SettingKey::DefaultRetries));
    trace(0, QStringLiteral("Opening Internet Session..."));
    connectAttempt(1);
    m_frame.UpdateCommandUI();
}

// Makes one attempt on the session's thread and queues one answer, onConnected or onConnectFailed.
// Everything the closure needs is copied into login and path here, because the members belong to
// the window's thread and may change while the server is being reached.
void CFtpBrowser::connectAttempt(int attempt) {
    trace(0, QStringLiteral("Connecting to: %1 (Attempt %2 of %3)").arg(m_strHost).arg(attempt).arg(m_nAttempts));
    CFtpSessionThread::Login login;
    login.host = S(m_strHost);
    login.port = m_nPort;
    login.user = S(m_strUser);
    login.password = S(m_strPassword);
    login.passive = m_bPassive;
    // The setting is in seconds and the login takes milliseconds: 30 becomes 30000. A setting of 0
    // or less becomes one second.
    login.timeoutMs = std::max(1, setting(SettingKey::ConnectionTimeout)) * 1000;
    const std::string path = S(m_strUrlPath);
    setStatus(QStringLiteral("Connecting to %1...").arg(m_strHost));
    m_session->Post([this, login, path, attempt](CFtpSessionThread::Context& ctx) {
        InetError e;
        FtpConnection* c = ctx.Open(login, &e);
        if (!c) {
            const QString message = FtpTrimmedResponse(e.message);
            const QString response = QString();
            QMetaObject::invokeMethod(this, [this, attempt, response, message] {
                onConnectFailed(attempt, response, message);
            }, Qt::QueuedConnection);
            return;
        }
        // A start folder that cannot be entered does not fail the login. The connection is kept,
        // ok goes back as false, and onConnected then leaves the initial folder as it was.
        const bool ok = path.empty() || path == "/" || c->SetCurrentDirectory(path);
        const std::string cwd = c->GetCurrentDirectory();
        QMetaObject::invokeMethod(this, [this, cwd, ok] { onConnected(cwd, ok); },
                                  Qt::QueuedConnection);
    });
}

// Decides between another attempt and giving up. An answer that arrives after CloseFtpSession has
// cleared m_bConnecting is dropped by the first test. While attempts remain the user is asked,
// with a countdown; after the last one the error is shown and the browser is left empty and
// unconnected.
void CFtpBrowser::onConnectFailed(int attempt, const QString& response, const QString& message) {
    if (!m_bConnecting) return;
    if (!response.isEmpty()) trace(3, response);
    trace(3, message);
    if (attempt < m_nAttempts) {
        const int delay = setting(SettingKey::DefaultRetryDelay);
        bool goOn = true;
        if (waitRetry) {
            goOn = waitRetry(message, delay);
        } else {
            CWaitMessageDlg dlg(&m_frame);
            dlg.m_strHeadline = QStringLiteral("Failed to connect to %1 (Attempt %2 of %3)")
                                    .arg(m_strHost).arg(attempt).arg(m_nAttempts);
            dlg.m_strError = QStringLiteral("ERROR: ") + message;
            dlg.m_nSeconds = delay;
            goOn = dlg.DoModal() == 1;
        }
        // m_bConnecting is tested a second time because window events run during the wait, and the
        // session may have been closed in the meantime. Without the test a closed session would
        // log in again.
        if (goOn && m_bConnecting) {
            connectAttempt(attempt + 1);
            return;
        }
    } else {
        ShowFtpError(QStringLiteral("FTP"), response, message);
    }
    m_bConnecting = false;
    trace(3, QStringLiteral("FTP connection could not be made."));
    setStatus(QString());
    // With m_bConnected false this empties the tree and the list and updates the caption; no
    // listing starts.
    PopulateTree(QString(), false);
    m_frame.Transfers().SetFtpConnectionName(QString());
    m_frame.UpdateCommandUI();
    if (idle) idle();
}

// Takes over a finished login. The flags change first, since PopulateTree at the end starts a
// listing only when m_bConnected is set.
void CFtpBrowser::onConnected(const std::string& cwd, bool pathOk) {
    if (!m_bConnecting) return;
    m_bConnecting = false;
    m_bConnected = true;
    trace(1, QStringLiteral("Successfully connected to: %1.").arg(m_strHost));
    // The folder reached at login becomes the top of the tree, so the node "/" stands for it and
    // not always for the server's root. With "/rec" here, the tree path "/a" means "/rec/a" on the
    // server. An empty answer counts as "/".
    if (pathOk) m_strInitialFolder = Q(cwd).isEmpty() ? QStringLiteral("/") : Q(cwd);
    m_list->setEnabled(true);
    m_tree->setEnabled(true);
    m_frame.Transfers().SetFtpConnectionName(m_strName.isEmpty() ? m_strHost : m_strName);
    PopulateTree(QString(), false);
}

// Ends the session but keeps host, login, name and unit, so that Reconnect can open the same one
// again. The running listing is cancelled first, while its folder and nodes still exist.
void CFtpBrowser::CloseFtpSession() {
    CancelListing();
    if (m_bConnected) trace(0, QStringLiteral("Closing FTP session..."));
    m_session->Post([](CFtpSessionThread::Context& ctx) { ctx.Close(); });
    if (m_bConnected) trace(1, QStringLiteral("FTP session closed."));
    // Both flags go down before the tree is cleared. A selection change sent by the clearing then
    // finds ShowFolder refusing, and a login still under way is dropped when its answer comes.
    m_bConnected = false;
    m_bConnecting = false;
    m_tree->Clear();
    m_list->Model()->Clear();
    m_currentNode = QPersistentModelIndex();
    m_strCurrentFolder.clear();
    m_list->setEnabled(false);
    m_tree->setEnabled(false);
    m_frame.Transfers().SetFtpConnectionName(QString());
    updateCaption();
    m_frame.UpdateCommandUI();
}

// Builds the nodes along path, selects the last one and lists it. An empty path means the top
// folder. With keep the existing nodes stay, which onGoTo uses to move inside the same tree;
// without it tree, list and node maps start empty, because their indexes belong to rows that are
// gone.
void CFtpBrowser::PopulateTree(const QString& path, bool keep) {
    talvo::debugTrace("Populate Tree: %s\n", S(path).c_str());
    if (!keep) {
        m_tree->Clear();
        m_list->Model()->Clear();
        m_currentNode = QPersistentModelIndex();
        m_nodes.clear();
        m_nodesIndexed.clear();
    }
    if (!m_bConnected) {
        updateCaption();
        return;
    }
    // The flag keeps the selection handler quiet while nodes are made and selected. The single
    // ShowFolder call at the end does the listing instead; without the flag the Select below would
    // start one as well.
    m_bTreeFilling = true;
    QModelIndex node = m_tree->Root();
    if (!node.isValid()) node = m_tree->InsertItem(QStringLiteral("/"), {});
    m_tree->expand(node);
    // The walk makes the nodes of the path; their other folders appear as each is listed.
    for (const QString& part : path.split('/', Qt::SkipEmptyParts)) {
        QModelIndex child = m_tree->Child(node, part);
        if (!child.isValid()) child = m_tree->InsertItem(part, node);
        node = child;
        m_tree->expand(node);
    }
    m_tree->Select(node);
    m_bTreeFilling = false;
    ShowFolder(m_tree->PathFromRoot(node), node, false);
}

// ---- Listing ----------------------------------------------------------------------------------

bool CFtpBrowser::ShowFolder(const QString& treePath, const QModelIndex& node, bool clear) {
    // True means that the listing was started, not that it succeeded: success or failure comes
    // later through onListed or onFolderError. False means nothing was touched.
    if (!m_bConnected || treePath.isEmpty()) return false;
    // A new folder replaces the listing that runs.
    if (m_bListing) CancelListing();
    m_bCancel = false;
    // A refresh asks for this. The child nodes are removed so that folders no longer on the server
    // disappear from the tree; the listing then makes the nodes that exist now.
    if (clear && node.isValid()) {
        setStatus(QStringLiteral("Clear..."));
        m_tree->Model()->removeRows(0, m_tree->Model()->rowCount(node), node);
        setStatus(QString());
    }
    m_currentNode = node;
    // Turns the tree path into the server's path. With the initial folder "/rec", "/" gives "/rec"
    // and "/a/b" gives "/rec/a/b"; mid(1) drops the slash that joinRemote puts in again.
    m_strCurrentFolder = treePath == QStringLiteral("/") ? m_strInitialFolder
                                                         : joinRemote(m_strInitialFolder, treePath.mid(1));
    m_strListedFolder = m_strCurrentFolder;
    setStatus(QStringLiteral("ftp://%1%2").arg(m_strHost, m_strCurrentFolder));
    updateCaption();

    m_list->Model()->Clear();
    m_list->Model()->SetColours(setting(SettingKey::BrowserColor) != 0);
    trace(2, QStringLiteral("Receiving listing of \"%1\"...").arg(m_strCurrentFolder));
    m_bListing = true;
    m_bNodeInserted = false;
    // The maps from relative path to node hold for one listing only. They are measured from
    // m_currentNode, which has just changed, so entries of the previous folder would point to
    // wrong nodes.
    m_nodes.clear();
    m_nodesIndexed.clear();
    m_nSkipped = 0;
    m_bRecursive = setting(SettingKey::RecurceDir) != 0;
    m_list->ShowBusy(true, QStringLiteral("Receiving listing of \"%1\"...").arg(m_strCurrentFolder));
    // The ".." row is left out at the session's top folder, where the tree has no parent to go to,
    // and in a recursive listing. It goes in at row 0 before the server's entries arrive.
    if (m_strCurrentFolder != m_strInitialFolder && setting(SettingKey::ShowFolder) &&
        !m_bRecursive) {
        FtpListItem up;
        up.m_strName = QStringLiteral("..");
        up.m_bDirectory = true;
        up.m_strType = QStringLiteral("Folder");
        up.m_hTreeItem = node;
        m_list->Model()->Insert(0, std::move(up));
    }
    m_frame.UpdateCommandUI();

    FtpListingJob job;
    // The job carries the settings as they are now, so a switch changed during the listing does
    // not mix two rules in one list; setListOption starts a new listing instead.
    job.folder = m_strCurrentFolder;
    job.recursive = m_bRecursive;
    job.showFolders = setting(SettingKey::ShowFolder) != 0;
    job.filter = Filter();
    job.linkFolder = [this](const QString& rel, int depth, const QStringList& folders) {
        return linkFolder(rel, depth, folders);
    };
    m_list->Model()->StartListing(*m_session, std::move(job));
    return true;
}

// Finds the node of a folder called name below node, or gives an invalid index. rel is the path of
// node below the listed folder, and keys are built as rel, slash, name: "" and "a" give "/a", "/a"
// and "b" give "/a/b". The children are read into the map once per parent, so a folder with
// thousands of sub-folders is not searched again for each name.
QModelIndex CFtpBrowser::childNode(const QString& rel, const QModelIndex& node,
                                   const QString& name) {
    if (!m_nodesIndexed.contains(rel)) {
        // The node's children from before this listing, once.
        for (int r = 0, n = m_tree->Model()->rowCount(node); r < n; ++r) {
            const QModelIndex c = m_tree->Model()->index(r, 0, node);
            const QString key = rel + '/' + c.data().toString();
            // A key already there wins: a node added during this listing is not replaced, and of
            // two children with the same text the first stays.
            if (!m_nodes.contains(key)) m_nodes.insert(key, c);
        }
        m_nodesIndexed.insert(rel);
    }
    return m_nodes.value(rel + '/' + name);
}

// Gives the node for a path below the listed folder and makes the missing ones on the way. For
// "/a/b" it looks up or inserts "a" under the current node, then "b" under "a". An empty rel has
// no parts and gives the current node itself. The result is remembered, so the next call for the
// same path is one look-up.
QModelIndex CFtpBrowser::nodeForRel(const QString& rel) {
    if (const auto it = m_nodes.constFind(rel); it != m_nodes.constEnd()) return *it;
    QModelIndex node = m_currentNode;
    QString at;
    for (const QString& part : rel.split('/', Qt::SkipEmptyParts)) {
        QModelIndex child = childNode(at, node, part);
        at += '/' + part;
        if (!child.isValid()) {
            child = m_tree->InsertItem(part, node);
            m_nodes.insert(at, child);
        }
        node = child;
    }
    m_nodes.insert(rel, node);
    return node;
}

// Called by the listing job for a folder and the names of its sub-folders: it gives each name a
// tree node and returns the node of the folder itself. A persistent index is used because the
// insertions below change the tree, and a plain index may not be kept across such a change.
QPersistentModelIndex CFtpBrowser::linkFolder(const QString& rel, int depth,
                                              const QStringList& folders) {
    const QPersistentModelIndex node = nodeForRel(rel);
    // Folders without a node get theirs in one step.
    QStringList newNodes;
    // A name that the server lists twice is not in the tree yet at its second appearance either;
    // this set keeps it from getting two nodes.
    QSet<QString> newNames;
    for (const QString& name : folders) {
        if (!childNode(rel, node, name).isValid() && !newNames.contains(name)) {
            newNames.insert(name);
            newNodes << name;
        }
    }
    // InsertItems adds all names as one block and gives the first of them, so the others are found
    // by row: three names inserted from row 4 on are rows 4, 5 and 6. The map depends on their
    // being in the order of newNodes.
    if (const QModelIndex first = m_tree->InsertItems(newNodes, node); first.isValid()) {
        for (qsizetype i = 0; i < newNodes.size(); ++i)
            m_nodes.insert(rel + '/' + newNodes[i], first.siblingAtRow(first.row() + int(i)));
        // Only folders directly below the listed one count here. onListed reads the flag to expand
        // the current node when it has new children.
        if (depth == 0) m_bNodeInserted = true;
    }
    return node;
}

void CFtpBrowser::onListingProgress(int64_t received) {
    m_list->ShowBusy(true, QStringLiteral("Receiving listing of \"%1\"... %2 entries")
                               .arg(m_strListedFolder, QLocale::system().toString(qlonglong(received))));
}

void CFtpBrowser::onFolderError(const QString& folder, const QString& response) {
    ShowFtpError(QStringLiteral("FTP Folder Error"),
                 QStringLiteral("An error occurred opening the folder: ") + folder, response);
    trace(3, response);
    trace(3, QStringLiteral("An error occurred opening the folder: \"%1\".").arg(folder));
    // The listing ends here as well: finishListing clears m_bListing, without which the commands
    // that wait for a finished listing would stay disabled.
    finishListing();
}

// Reports the outcome of a listing, then selects a row. Three outcomes are told apart: failed,
// complete, and received with some sub-folders missing. A cancelled one gets no message of success
// or failure here.
void CFtpBrowser::onListed(const FtpListingResult& result) {
    const bool ok = result.ok, cancelled = result.cancelled;
    const int errorCode = result.errorCode;
    const QString& response = result.response;
    const int64_t skipped = result.skipped;
    const QStringList& unlisted = result.unlisted;
    if (!ok && !cancelled) {
        if (errorCode == talvo::inet::kInetTimeout) {
            trace(3, m_bPassive ? QStringLiteral("The request has timed out.")
                                : QStringLiteral("The request has timed out, try connecting using PASV mode."));
        } else if (errorCode == talvo::inet::kInetFtpDropped && response.isEmpty()) {
            trace(3, QStringLiteral("FTP status: Connection has been closed."));
        } else {
            if (!response.isEmpty()) trace(3, response);
            trace(3, QStringLiteral("Failed to receive listing of \"%1\".").arg(m_strListedFolder));
        }
    }
    // The sign of skipped carries the meaning: a positive value counts lines left out, a negative
    // one says that the listing was cut at the entry limit, and 0 means neither.
    if (skipped > 0)
        trace(1, QStringLiteral("%1 lines of the listing of \"%2\" were left out: they name no plain entry.")
                     .arg(skipped).arg(m_strListedFolder));
    if (skipped < 0)
        trace(3, QStringLiteral("The listing of \"%1\" was cut at %2 entries.").arg(m_strListedFolder).arg(CFtpListModel::kMaxListingEntries));
    // The negative marker is not a count and is stored as 0: 12 stays 12, -1 becomes 0.
    m_nSkipped = std::max<int64_t>(0, skipped);
    if (m_bNodeInserted && !m_bRecursive && m_currentNode.isValid()) m_tree->expand(m_currentNode);
    // A recursive listing with folder rows keeps the order in which it was built. Sorting it by a
    // column would mix the entries of different folders and part them from their folder rows.
    if (!(m_bRecursive && setting(SettingKey::ShowFolder))) m_list->SortByColumn(-1);
    for (const QString& folder : unlisted)
        trace(3, QStringLiteral("Failed to receive recurse listing of \"%1\".").arg(folder));
    if (ok && !cancelled && !unlisted.isEmpty()) {
        // Folders are missing: the listing is not whole, and says so.
        trace(3,
              QStringLiteral("Listing of \"%1\" is incomplete: %2 folder(s) could not be listed.")
                  .arg(m_strListedFolder)
                  .arg(unlisted.size()));
        ShowFtpError(QStringLiteral("FTP Folder Error"),
                     QStringLiteral("An error occurred opening the folder: ") +
                         unlisted.join(QStringLiteral(", ")),
                     response);
    } else if (ok && !cancelled) {
        // Count() would not do for this test: in an empty sub-folder the ".." row alone makes it
        // 1.
        if (m_list->Model()->Received() == 0) trace(1, QStringLiteral("\"%1\" is empty.").arg(m_strListedFolder));
        else trace(1, QStringLiteral("Listing of \"%1\" succesfully received.").arg(m_strListedFolder));
    }
    finishListing();
    if (m_list->Model()->Count() > 0) {
        // After going up, m_strSelectAfter names the folder just left, and its row is selected if
        // the new list has it. FindName gives a negative row when it does not, and the first row
        // is taken. The name is cleared below in either case, so it serves one listing.
        const int row = m_strSelectAfter.isEmpty() ? -1 : m_list->Model()->FindName(m_strSelectAfter);
        m_list->SelectOnly(row >= 0 ? row : 0);
        m_list->CurrentView()->setFocus();
    }
    m_strSelectAfter.clear();
}

// The common end of a listing, whether it finished, failed or was cancelled. m_bListing goes down
// before UpdateCommandUI, because the command rules read it. The node maps are dropped since the
// tree may change before the next listing.
void CFtpBrowser::finishListing() {
    m_bListing = false;
    m_nodes.clear();
    m_nodesIndexed.clear();
    m_list->ShowBusy(false);
    setStatus(QString());
    m_frame.UpdateCommandUI();
    if (idle) idle();
}

// May be called with no listing running; it then sets the flag and returns. OpenFtpSession and
// CloseFtpSession depend on that and call it without a test. ShowFolder clears the flag when it
// begins a new listing.
void CFtpBrowser::CancelListing() {
    m_bCancel = true;
    if (!m_bListing) return;
    m_list->Model()->CancelListing();
    trace(1, QStringLiteral("Listing of \"%1\" cancelled.").arg(m_strListedFolder));
    finishListing();
}

// ---- Navigation -------------------------------------------------------------------------------

void CFtpBrowser::ChangeFolder(const QString& name) {
    trace(2, QStringLiteral("Changing Folder: \"%1\"").arg(name));
    const QModelIndex selected = m_tree->Selected();
    if (name.startsWith('.')) {
        // Taken before the Select below, because selecting the parent runs ShowFolder, which
        // overwrites m_strCurrentFolder. For "/rec/a" it is "a". At the top node there is no
        // parent, and nothing happens.
        const QString last = m_strCurrentFolder.section('/', -1);
        if (!selected.isValid() || !selected.parent().isValid()) return;
        m_tree->Select(selected.parent());
        // The folder left is selected in its parent's list once that has come.
        m_strSelectAfter = last;
        // Normally the Select has just started a listing and the row is chosen when it ends. This
        // line serves the case where none is running, so the list already there is searched.
        if (!m_bListing && !last.isEmpty()) m_list->SelectOnly(m_list->Model()->FindName(last));
        return;
    }
    m_tree->expand(selected);
    QModelIndex child = m_tree->Child(selected, name);
    // A direct child is preferred; the search by name is the second choice. When neither finds a
    // node the selection stays, and with it the folder shown.
    if (!child.isValid()) child = m_tree->FindItemByName(name, selected);
    if (child.isValid()) m_tree->Select(child);
}

// Goes to the top node, which stands for the session's initial folder. If it is selected already,
// no new listing starts, since the selection handler ignores the current node.
void CFtpBrowser::goToRoot() {
    const QModelIndex root = m_tree->Root();
    if (!root.isValid()) return;
    m_tree->Select(root);
    m_tree->expand(root);
}

// Does what a double click or Explore means for the row: a folder is opened, a file with a type
// index other than 0 is played, and another file is downloaded without asking for a target.
// Nothing happens while a listing runs, as the rows are still changing.
void CFtpBrowser::OnListDoubleClick(int row) {
    const FtpListItem* it = m_list->Model()->Item(row);
    if (!it || m_bListing) return;
    if (it->m_bDirectory) {
        const QString tree = m_tree->GetItemPath(it->m_hTreeItem);
        if (!tree.isEmpty()) {
            // An entry of a sub-folder in a recursive listing: its own node lies below.
            QModelIndex node = it->m_hTreeItem;
            QModelIndex child = m_tree->Child(node, it->m_strName);
            if (child.isValid()) m_tree->Select(child);
            return;
        }
        ChangeFolder(it->m_strName);
    } else if (it->m_nTypeIndex != 0) {
        onPlay();
    } else {
        onDownload(false);
    }
}

// ---- Remote operations ------------------------------------------------------------------------

void CFtpBrowser::remote(std::function<bool(FtpConnection&, std::string&, InetError&)> op,
                         std::function<void(bool, const QString&)> done) {
    // Runs op on the session's thread and then done on the window's thread, once for each call,
    // also when there is no connection: op is then skipped and done gets false. op must own what
    // it uses, so callers capture copies or shared pointers and no members. Because the answer is
    // queued to this object, Qt drops it if the object is destroyed first.
    m_session->Post([this, op = std::move(op), done = std::move(done)](CFtpSessionThread::Context& ctx) {
        InetError e;
        FtpConnection* c = ctx.Connection(&e);
        std::string response;
        const bool ok = c && op(*c, response, e);
        // An op that has found its own words, as DeleteTree does, keeps them. Otherwise the text
        // is made from the error, so done has something to show.
        if (!ok && response.empty()) response = FtpFailureWords(e, c);
        const QString r = FtpTrimmedResponse(response);
        QMetaObject::invokeMethod(this, [done, ok, r] { done(ok, r); }, Qt::QueuedConnection);
    });
}

std::vector<FtpListEntry> CFtpBrowser::selectedEntries() const {
    std::vector<FtpListEntry> out;
    for (int row : m_list->SelectedRows()) {
        const FtpListItem* it = m_list->Model()->Item(row);
        // Folder rows whose name begins with a dot are passed over, so ".." cannot be deleted or
        // downloaded even when it is part of the selection.
        if (!it || (it->m_bDirectory && it->m_strName.startsWith('.'))) continue;
        FtpListEntry e;
        e.name = it->m_strName;
        e.treePath = m_tree->GetItemPath(it->m_hTreeItem);
        e.folder = it->m_bDirectory;
        e.size = it->m_nSize;
        // A time of 0 means that none is known; the field then keeps its default instead of
        // showing 1970.
        if (it->m_ftModified > 0) e.modified = QDateTime::fromSecsSinceEpoch(it->m_ftModified);
        out.push_back(e);
    }
    return out;
}

namespace {

// Deletes a remote folder with everything in it, depth first; the trace lines go back with it.
bool DeleteTree(FtpConnection& c, const std::string& folder,
                std::vector<std::pair<int, QString>>& lines, std::string& response, InetError& e,
                int depth = 0) {
    std::vector<FtpFindData> entries;
    // Depths 0 to 64 are worked on. At 65 the deletion stops with false and an empty response,
    // which remote() then fills in.
    if (depth > 64) return false;
    if (!c.List(folder, &entries, &e)) {
        response = FtpFailureWords(e, &c);
        return false;
    }
    std::vector<std::string> subs;
    for (const FtpFindData& d : entries) {
        const std::string path = folder + "/" + d.name;
        // A link to a folder is removed like a file and never entered, so what it points to is
        // left alone. Real sub-folders wait in subs until the files of this folder are gone.
        if (d.isFolder && !d.isLink) {
            subs.push_back(path);
            continue;
        }
        lines.emplace_back(2, QStringLiteral("Deleting file \"%1\"").arg(Q(d.name)));
        // The first failure ends the whole deletion. What was deleted before stays deleted, and
        // the lines collected so far tell the user what that was.
        if (!c.RemoveFile(path, &e)) {
            response = FtpFailureWords(e, &c);
            return false;
        }
        lines.emplace_back(1, QStringLiteral("\"%1\" successfully deleted").arg(Q(d.name)));
    }
    for (const std::string& sub : subs)
        if (!DeleteTree(c, sub, lines, response, e, depth + 1)) return false;
    // The folder itself goes last: FTP servers commonly refuse to remove a folder that still has
    // something in it.
    lines.emplace_back(2, QStringLiteral("Deleting Folder \"%1\"").arg(Q(folder)));
    if (!c.RemoveDirectory(folder, &e)) {
        response = FtpFailureWords(e, &c);
        return false;
    }
    lines.emplace_back(1, QStringLiteral("\"%1\" successfully deleted").arg(Q(folder)));
    return true;
}

}  // namespace

// Asks once for the whole selection, then posts one operation for each entry. An entry that fails
// is reported, and the others are still tried.
void CFtpBrowser::onDelete() {
    const std::vector<FtpListEntry> entries = selectedEntries();
    if (entries.empty()) return;
    if (setting(SettingKey::DeleteConfirmation)) {
        QString text, caption;
        if (entries.size() == 1 && entries[0].folder) {
            text = QStringLiteral("Are you sure you want to remove the folder '%1' and all its contents?").arg(entries[0].name);
            caption = QStringLiteral("Confirm Folder Delete");
        } else if (entries.size() == 1) {
            text = QStringLiteral("Are you sure you want to delete '%1'?").arg(entries[0].name);
            caption = QStringLiteral("Confirm File Delete");
        } else {
            text = QStringLiteral("Are you sure you want to delete these %1 items?").arg(entries.size());
            caption = QStringLiteral("Confirm Multiple File Delete");
        }
        const bool yes = askYesNo ? askYesNo(text, caption)
                                  : QMessageBox::question(&m_frame, caption, text,
                                                          QMessageBox::Yes | QMessageBox::No) ==
                                        QMessageBox::Yes;
        if (!yes) return;
    }
    for (const FtpListEntry& entry : entries) {
        // The full path is worked out now and copied into the operation, since the user may have
        // moved to another folder by the time the session's thread gets to it.
        const std::string path = S(FtpEntryRemotePath(m_strCurrentFolder, entry.treePath, entry.name));
        const QString name = entry.name;
        const bool folder = entry.folder;
        // Filled by DeleteTree on the session's thread and read in the answer after the operation
        // has ended, so the two threads do not use it at the same moment. The shared pointer keeps
        // it alive between them.
        auto lines = std::make_shared<std::vector<std::pair<int, QString>>>();
        if (!folder) trace(2, QStringLiteral("Deleting file \"%1\"").arg(name));
        remote(
            [path, folder, lines](FtpConnection& c, std::string& response, InetError& e) {
                if (folder) return DeleteTree(c, path, *lines, response, e);
                return c.RemoveFile(path, &e);
            },
            [this, name, folder, lines](bool ok, const QString& response) {
                for (const auto& [level, line] : *lines) trace(level, line);
                if (ok) {
                    // The row is looked up again by name, because rows may have moved while the
                    // server worked. The exact comparison that follows makes sure that the row
                    // removed is the one deleted.
                    const int row = m_list->Model()->FindName(name);
                    if (row >= 0 && m_list->Model()->Item(row)->m_strName == name)
                        m_list->Model()->Remove(row);
                    if (folder) {
                        const QModelIndex node = m_tree->Child(m_currentNode, name);
                        if (node.isValid()) m_tree->Model()->removeRow(node.row(), node.parent());
                    } else {
                        trace(1, QStringLiteral("\"%1\" successfully deleted").arg(name));
                    }
                } else {
                    ShowFtpError(QStringLiteral("FTP Delete Error"),
                                 QStringLiteral("An error occurred deleting the file or folder: ") + name,
                                 response);
                    trace(3, response);
                    trace(3, QStringLiteral("An error occurred deleting the file or folder: \"%1\"").arg(name));
                }
                if (idle) idle();
            });
    }
}

// Opens the edit field on the first selected row and remembers its present name. The server hears
// nothing until onRenameRequested gets the finished text.
void CFtpBrowser::onRename() {
    const int row = m_list->FirstSelected();
    const FtpListItem* it = m_list->Model()->Item(row);
    if (!it) return;
    m_strOldName = it->m_strName;
    m_list->EditName(row);
}

// Puts a provisional row at the top and lets the user name it; the folder is made on the server
// only after the edit ends. m_bNewFolder tells onRenameRequested to create instead of rename, and
// onEditCancelled to take the row out again.
void CFtpBrowser::onNewFolder() {
    FtpListItem item;
    item.m_strName = QStringLiteral("New Folder");
    item.m_bDirectory = true;
    item.m_strType = QStringLiteral("Folder");
    item.m_ftModified = QDateTime::currentSecsSinceEpoch();
    m_nNewFolderRow = m_list->Model()->Insert(0, std::move(item));
    m_bNewFolder = true;
    m_strOldName.clear();
    m_list->SelectOnly(m_nNewFolderRow);
    m_list->EditName(m_nNewFolderRow);
}

// Cancelling an ordinary rename needs no work, so without m_bNewFolder this returns. For a new
// folder the provisional row is found by its text and removed.
void CFtpBrowser::onEditCancelled() {
    if (!m_bNewFolder) return;
    m_bNewFolder = false;
    const int row = m_list->Model()->FindName(QStringLiteral("New Folder"));
    if (row >= 0) m_list->Model()->Remove(row);
}

// Receives the text of a finished edit, for a rename as well as for a new folder. Both marks,
// m_strOldName and m_bNewFolder, are read and cleared first, so a cancel signal that follows does
// not remove a row and the next edit starts fresh.
void CFtpBrowser::onRenameRequested(int row, const QString& text) {
    const FtpListItem* it = m_list->Model()->Item(row);
    if (!it || !m_bConnected) {
        onEditCancelled();
        return;
    }
    const QString oldName = m_strOldName.isEmpty() ? it->m_strName : m_strOldName;
    m_strOldName.clear();
    const bool creating = m_bNewFolder;
    m_bNewFolder = false;
    // A new name is one plain name: it cannot name another folder.
    if (!IsPlainName(text) || text.contains('/')) {
        if (creating) m_list->Model()->Remove(row);
        ShowFtpError(creating ? QStringLiteral("FTP Folder Error") : QStringLiteral("FTP Rename Error"),
                     QStringLiteral("Not a valid name: ") + text, QString());
        return;
    }
    const QString folder = m_strCurrentFolder;
    const QPersistentModelIndex node = m_currentNode;
    if (creating) {
        trace(2, QStringLiteral("Creating New Folder \"%1\"").arg(text));
        const std::string path = S(joinRemote(folder, text));
        remote([path](FtpConnection& c, std::string&,
                      InetError& e) { return c.CreateDirectory(path, &e); },
               [this, text, node](bool ok, const QString& response) {
                   // The provisional row still has its first text, as only a successful answer
                   // renames it, and it is found by that text because its number may have changed.
                   // node is a persistent index: if the tree was cleared in the meantime it is
                   // invalid and no tree item is made.
                   const int r = m_list->Model()->FindName(QStringLiteral("New Folder"));
                   if (ok) {
                       if (r >= 0) m_list->Model()->RenameItem(r, text);
                       if (node.isValid()) m_tree->InsertItem(text, node);
                       trace(1, QStringLiteral("\"%1\" folder successfully created").arg(text));
                   } else {
                       if (r >= 0) m_list->Model()->Remove(r);
                       ShowFtpError(QStringLiteral("FTP Folder Error"),
                                    QStringLiteral("An error occurred creating a new folder: ") + text, response);
                       trace(3, response);
                       trace(3, QStringLiteral("An error occurred creating a new folder:: \"%1\"").arg(text));
                   }
                   if (idle) idle();
               });
        return;
    }
    if (text == oldName) return;
    trace(2, QStringLiteral("Renaming \"%1\" to \"%2\"").arg(oldName, text));
    // In a recursive listing the entry may lie in a sub-folder. Old and new path are built with
    // the same tree path, so the rename stays within the entry's own folder.
    const QString tree = m_tree->GetItemPath(it->m_hTreeItem);
    const std::string from = S(FtpEntryRemotePath(folder, tree, oldName));
    const std::string to = S(FtpEntryRemotePath(folder, tree, text));
    // Copied because the answer comes later, when the list item that it points to may no longer
    // exist.
    const bool isFolder = it->m_bDirectory;
    remote([from, to](FtpConnection& c, std::string&,
                      InetError& e) { return c.Rename(from, to, &e); },
           [this, oldName, text, node, isFolder](bool ok, const QString& response) {
               if (ok) {
                   const int r = m_list->Model()->FindName(oldName);
                   if (r >= 0) m_list->Model()->RenameItem(r, text);
                   if (isFolder && node.isValid()) {
                       const QModelIndex n = m_tree->Child(node, oldName);
                       if (n.isValid()) m_tree->Model()->setData(n, text);
                   }
                   trace(1, QStringLiteral("\"%1\" successfully renamed").arg(oldName));
               } else {
                   ShowFtpError(QStringLiteral("FTP Rename Error"),
                                QStringLiteral("An error occurred renaming the file or folder: ") + oldName, response);
                   trace(3, response);
                   trace(3, QStringLiteral("An error occurred renaming the file or folder: \"%1\"").arg(oldName));
               }
               if (idle) idle();
           });
}

// Goes to a folder typed by the user. The server is asked to change to it first, and the path it
// reports back, not the typed one, is shown; a path such as "/rec/../b" is thus resolved by the
// server.
void CFtpBrowser::onGoTo() {
    QString text;
    if (askGoToFolder) {
        text = askGoToFolder();
    } else {
        CGoToFolderDlg dlg(&m_frame);
        if (dlg.DoModal() != 1) return;
        text = dlg.m_strFolder;
    }
    if (text.isEmpty()) return;
    text.replace('\\', '/');
    // A text without a leading slash is relative to the folder shown: "a" typed in "/rec" becomes
    // "/rec/a". Backslashes have been turned into slashes just before.
    if (!text.startsWith('/')) text = joinRemote(m_strCurrentFolder, text);
    if (text == QStringLiteral("/") && m_strInitialFolder == QStringLiteral("/")) {
        goToRoot();
        return;
    }
    trace(2, QStringLiteral("Changing folder: \"%1\"").arg(text));
    const std::string target = S(text);
    auto cwd = std::make_shared<std::string>();
    remote(
        [target, cwd](FtpConnection& c, std::string&, InetError& e) {
            if (!c.SetCurrentDirectory(target, &e)) return false;
            *cwd = c.GetCurrentDirectory();
            return true;
        },
        [this, text, cwd](bool ok, const QString& response) {
            if (!ok) {
                ShowFtpError(QStringLiteral("FTP Folder Error"),
                             QStringLiteral("An error occurred opening the folder: ") + text, response);
                trace(3, response);
                trace(3, QStringLiteral("An error occurred opening the folder: \"%1\"").arg(text));
                if (idle) idle();
                return;
            }
            const QString folder = Q(*cwd);
            // The folder reached is inside the session's tree when it equals base or starts with
            // base and a slash. With base "/rec", "/rec/a" gives the tree path "/a", "/rec" gives
            // an empty path and so the top node, and "/recent" does not match thanks to the added
            // slash.
            const QString base = withoutTrailing(m_strInitialFolder);
            if (base == QStringLiteral("/") || folder == base || folder.startsWith(base + '/')) {
                PopulateTree(base == QStringLiteral("/") ? folder : folder.mid(base.size()), true);
            } else {
                // Outside the session's folder: the tree starts again at the server's root.
                m_strInitialFolder = QStringLiteral("/");
                PopulateTree(folder, false);
            }
        });
}

void CFtpBrowser::onProperties() {
    const int row = m_list->FirstSelected();
    const FtpListItem* it = m_list->Model()->Item(row);
    if (!it) return;
    // Reads the texts as the list displays them; the columns are name 0, size 1, type 2 and date
    // 3, the same numbers as the sort commands use.
    auto text = [&](int column) { return m_list->Model()->index(row, column).data().toString(); };
    CFtpPropertiesDlg dlg(&m_frame);
    CGeneralPage& page = dlg.Page();
    page.m_strName = it->m_strName;
    page.m_strSize = it->m_bDirectory ? QString()
                                      : QStringLiteral("%1 (%2 bytes)").arg(text(1), QLocale::system().toString(qlonglong(it->m_nSize)));
    page.m_strType = text(2);
    page.m_strDate = text(3);
    page.m_strLocation = joinRemote(m_strCurrentFolder, it->m_strName);
    page.m_bDirectory = it->m_bDirectory;
    dlg.DoModal();
}

// Lists the same folder again with clear set, so the nodes below it are rebuilt from the server's
// answer.
void CFtpBrowser::onRefresh() {
    ShowFolder(m_tree->PathFromRoot(m_currentNode), m_currentNode, true);
}

// Hands the first selected file to the player as a download marked for playback. The ping before
// it does not hold up the play: it is posted, and at most leaves a line in the trace.
void CFtpBrowser::onPlay() {
    PingFtpSession();
    const int row = m_list->FirstSelected();
    const FtpListItem* it = m_list->Model()->Item(row);
    if (!it || it->m_bDirectory) return;
    if (!IsPlainName(it->m_strName)) return;
    FtpFileRequest r = m_frame.Transfers().browserRequest(Session());
    r.m_strRemoteFile = FtpEntryRemotePath(m_strCurrentFolder, m_tree->GetItemPath(it->m_hTreeItem), it->m_strName);
    // m_strRemoteFile already holds the full path, so the separate folder is emptied.
    r.m_strRemoteFolder.clear();
    // The request's size field has 32 bits. A larger size is held at the greatest value instead of
    // wrapping to a negative one: 3000000000 bytes becomes 2147483647.
    r.m_nSize = int32_t(std::min<int64_t>(it->m_nSize, INT32_MAX));
    r.m_bForPlayback = true;
    m_frame.Playback().OnGridFtpPlay(0, &r, nullptr);
}

// One style for the three file lists; arranging concerns the FTP list only.
void CFtpBrowser::applyViewStyle(int command) {
    m_list->SetViewStyle(command);
    if (command == 59412) return;
    // The constructor calls this too, and the frame's panes may not exist at that time; then only
    // the FTP list gets the style.
    CMyListView* lists = m_frame.m_panes ? m_frame.m_panes->listView() : nullptr;
    if (!lists) return;
    for (CSDIExplorerView* view : {lists->DiskView(), static_cast<CSDIExplorerView*>(lists->ArchiveView())})
        if (view && view->GetShellList()) view->GetShellList()->SetViewStyle(command);
}

void CFtpBrowser::onViewStyle(int command) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    applyViewStyle(command);
    QGuiApplication::restoreOverrideCursor();
    // 59412 arranges the icons and is no style to come back to, so it is not stored. The
    // constructor would turn it into Details at the next start.
    if (command != 59412) setSetting(SettingKey::ViewStyle, command);
}

// Ticks or unticks one kind of file and keeps the rule that the filter is on only with at least
// one kind. Filter off, MP3 left ticked from before, WAV chosen: MP3 is cleared, WAV set, filter
// on. Filter on with WAV alone, WAV chosen again: no kind is left and the filter goes off.
void CFtpBrowser::toggleFilterKind(const char* key) {
    // A kind chosen while all files show starts the filter with that kind alone.
    if (!setting(SettingKey::Filtr)) {
        for (const char* k : {SettingKey::FiltrTel, SettingKey::FiltrWAV, SettingKey::FiltrMP3,
                              SettingKey::FiltrMIDI, SettingKey::FiltrAnySound})
            if (setting(k)) setSetting(k, 0);
        setSetting(key, 1);
        setListOption(SettingKey::Filtr, 1);
        return;
    }
    // The plain setSetting is used for the kind and setListOption for the switch after it, so the
    // lists are read again once and with both values in place.
    setSetting(key, !setting(key));
    const FtpListFilter f = Filter();
    // The last kind unticked: all files again.
    setListOption(SettingKey::Filtr, f.unitFiles || f.wav || f.mp3 || f.midi || f.allSound);
}

// Stores a setting that changes what the lists show and brings them up to date. The tree's nodes
// are kept, as clear is false. Pane 2 is the FTP list, so any other pane means that a disk or
// archive list is showing.
void CFtpBrowser::setListOption(const char* key, int value) {
    setSetting(key, value);
    // The FTP list is read again from the server; a disk or archive list shown fills again.
    if (m_bConnected && m_currentNode.isValid())
        ShowFolder(m_tree->PathFromRoot(m_currentNode), m_currentNode, false);
    if (m_frame.m_panes->listView()->CurrentPane() != 2) refreshShellList();
}

void CFtpBrowser::refreshShellList() {
    if (CCJShellList* list = m_frame.m_panes->ShownShellList()) {
        // The selection is carried over by name, because a refresh may put the same file in
        // another row.
        const QString name = list->GetSelectedName();
        list->Refresh();
        list->SelectItemByName(name);
    }
}

void CFtpBrowser::onSort(int column) {
    m_list->OnHeaderClicked(column);
}

// Passes the selection to the transfers together with collectFolder, which they can call to get
// the contents of a selected folder.
void CFtpBrowser::onDownload(bool askTarget) {
    PingFtpSession();
    m_frame.Transfers().DownloadSelected(Session(), selectedEntries(), askTarget,
                             [this](const QString& remote) { return collectFolder(remote); });
}

namespace {

// What a folder download's walk hands back; shared with the session's thread, so nothing of it
// lives on the waiting stack.
struct FolderWalk {
    // One text per entry, as name|folder|size: "a.wav|/rec|1200" is a file, and an empty name with
    // size 0, "|/rec|0", is the folder itself.
    QStringList entries;
    // Folders whose files are missing: the server refused them, or they are links, which the
    // walk does not follow (one may lead anywhere, outside the storage too). Each with why.
    std::vector<std::pair<QString, QString>> refused;
    std::vector<std::pair<int, QString>> lines;
    // Set on the window's thread by the queued answer, not by the walk. The other fields are
    // written on the session's thread before that answer is posted and are read after this is
    // true, so no lock is needed.
    bool done = false;
};

// Adds a folder, then its files, then each sub-folder in the same way, so a folder's entry comes
// before anything inside it. A folder that is too deep or cannot be listed goes into refused with
// the reason and the walk continues with the next one.
void WalkFolder(FtpConnection& c, const std::string& folder, int depth, FolderWalk& w) {
    std::vector<FtpFindData> entries;
    InetError e;
    if (depth > kMaxDepth * 4 || !c.List(folder, &entries, &e)) {
        w.lines.emplace_back(3,
                             QStringLiteral("Failed to receive listing of \"%1\".").arg(Q(folder)));
        const QString why = depth > kMaxDepth * 4 ? QStringLiteral("too deep")
                                                  : FtpTrimmedResponse(FtpFailureWords(e, &c));
        w.refused.emplace_back(Q(folder), why);
        return;
    }
    // The folder itself, made even when it holds nothing.
    w.entries << QStringLiteral("|%1|0").arg(Q(folder));
    std::vector<std::string> subs;
    for (const FtpFindData& d : entries) {
        if (d.isFolder) {
            if (!d.isLink) subs.push_back(folder + "/" + d.name);
            else w.refused.emplace_back(Q(folder + "/" + d.name), QStringLiteral("a link, not followed"));
            continue;
        }
        w.entries << QStringLiteral("%1|%2|%3").arg(Q(d.name), Q(folder)).arg(d.size);
    }
    // A folder that cannot be listed does not end the walk: the others still come.
    for (const std::string& sub : subs) WalkFolder(c, sub, depth + 1, w);
}

}  // namespace

// Gives the whole contents of a remote folder to a caller that needs them at once, by running a
// message loop until the session's thread is done. No value means that the walk did not finish. A
// list may still be partial: refused folders are then in it as entries of their own.
std::optional<QStringList> CFtpBrowser::collectFolder(const QString& remotePath) {
    // The folder is walked on the session's thread; the window goes on meanwhile. The wait ends
    // when the walk is back, when Exit is asked for, or at the frame's time limit.
    auto walk = std::make_shared<FolderWalk>();
    const std::string root = S(remotePath);
    trace(2, QStringLiteral("Receiving listing of \"%1\"...").arg(remotePath));
    m_session->Post([this, root, walk](CFtpSessionThread::Context& ctx) {
        InetError e;
        FtpConnection* c = ctx.Connection(&e);
        if (c) {
            WalkFolder(*c, root, 0, *walk);
        } else {
            walk->lines.emplace_back(3, QStringLiteral("FTP status: Connection has been closed."));
            walk->refused.emplace_back(Q(root), QStringLiteral("no connection"));
        }
        QMetaObject::invokeMethod(
            this,
            [this, walk] {
                walk->done = true;
                m_frame.WakeLogDownloadWait();
            },
            Qt::QueuedConnection);
    });
    CMainFrame& f = m_frame;
    if (!f.m_logWait) f.m_logWait = std::make_unique<talvo::Event>(true, false);
    bool timedOut = false;
    // Counts the waits that are running inside one another, as the message loop can start another
    // one. Only the outermost may carry out a pending Exit, since an inner one would close the
    // frame beneath the waits still open.
    ++f.m_nRefreshDepth;
    // The event belongs to the frame and may be set for other reasons, so a wake-up proves nothing
    // and the conditions are tested again. Each round waits with the full time limit.
    while (!walk->done && !f.m_bExitPending && !g_bAppClosing) {
        f.m_logWait->reset();
        // Tested once more after the reset: a wake-up that came before it has been wiped out, and
        // without this test the wait would run on for something already done.
        if (walk->done || f.m_bExitPending) break;
        if (WaitWithMessageLoopEx(f.m_logWait.get(), f.m_nLogWaitLimitMs, nullptr, nullptr) == 0) {
            timedOut = true;
            break;
        }
    }
    --f.m_nRefreshDepth;
    // Ends an unfinished wait. The closure still holds the shared walk, so the session's thread
    // can go on writing to it until the cancel takes effect.
    if (!walk->done) {
        // The walk goes on without a reader: stop it.
        m_session->Cancel();
        if (timedOut)
            trace(3, QStringLiteral("Listing of \"%1\" did not end in time.").arg(remotePath));
        if (f.m_bExitPending && f.m_nRefreshDepth == 0) {
            f.m_bExitPending = false;
            f.OnExit();
        }
        return std::nullopt;
    }
    for (const auto& [level, line] : walk->lines) trace(level, line);
    if (walk->refused.empty()) {
        trace(1, QStringLiteral("Listing of \"%1\" successfully received.").arg(remotePath));
        return walk->entries;
    }
    // Not whole: the user learns which folders are missing, and each becomes a failed row of
    // the transfer manager when the rest is queued.
    trace(3, QStringLiteral("Listing of \"%1\" is incomplete: %2 folder(s) could not be listed.")
                 .arg(remotePath)
                 .arg(walk->refused.size()));
    QStringList named;
    // Each refused folder is traced, named in the message and added to the entries in a form that
    // the transfers can recognise, so it shows up there and is not silently left out.
    for (const auto& [folder, why] : walk->refused) {
        trace(3, QStringLiteral("\"%1\" not downloaded: %2").arg(folder, why));
        named << QStringLiteral("%1 (%2)").arg(folder, why);
        walk->entries << FtpRefusedFolderEntry(folder, why);
    }
    const QString text =
        QStringLiteral(
            "The download of \"%1\" is incomplete. These folders could not be listed "
            "and their files are not downloaded:\n\n%2")
            .arg(remotePath, named.join('\n'));
    if (showError)
        showError(text, QStringLiteral("FTP Folder Error"));
    else
        m_frame.m_host->MessageBox(text, QStringLiteral("FTP Folder Error"), 0x30);
    return walk->entries;
}

// Checks the connection without waiting for the result, by changing to the folder that the server
// says it is in, or to "/" if it names none. A failure is only traced; m_bConnected stays as it
// is.
void CFtpBrowser::PingFtpSession() {
    // The answer matters only when the connection turns out to be gone.
    m_session->Post([this](CFtpSessionThread::Context& ctx) {
        InetError e;
        FtpConnection* c = ctx.Connection(&e);
        const std::string folder = c ? c->GetCurrentDirectory() : std::string();
        if (c && c->SetCurrentDirectory(folder.empty() ? "/" : folder)) return;
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_bConnected)
                    trace(0, QStringLiteral("FTP status: Connection has been closed."));
            },
            Qt::QueuedConnection);
    });
}

// ---- Listing additions after uploads -----------------------------------------------------------

void CFtpBrowser::AddFileToListing(const QString& name, int64_t size, const QString& folder) {
    // An upload may end after the user has moved on, so only one into the folder shown adds a row.
    // If the name is in the list already, that row stays as it is.
    if (!m_bConnected || withoutTrailing(folder) != withoutTrailing(m_strCurrentFolder)) return;
    if (m_list->Model()->FindName(name) >= 0) return;
    FtpListItem it;
    it.m_strName = name;
    it.m_nSize = size;
    // The present time stands in for the server's own until the folder is listed again. The row
    // goes to the end of the list and is not sorted in.
    it.m_ftModified = QDateTime::currentSecsSinceEpoch();
    it.m_strType = GetFileTypeName(name);
    it.m_nTypeIndex = uint8_t(FtpTypeIndex(name));
    m_list->Model()->Insert(m_list->Model()->Count(), std::move(it));
}

void CFtpBrowser::RefreshListing(const QString& folder) {
    if (m_bConnected && withoutTrailing(folder) == withoutTrailing(m_strCurrentFolder)) onRefresh();
}

void CFtpBrowser::AddFolderToListing(const QString& name, const QString& folder) {
    if (!m_bConnected || withoutTrailing(folder) != withoutTrailing(m_strCurrentFolder)) return;
    FtpListItem it;
    it.m_strName = name;
    it.m_bDirectory = true;
    it.m_strType = QStringLiteral("Folder");
    it.m_ftModified = QDateTime::currentSecsSinceEpoch();
    m_list->Model()->Insert(m_list->Model()->Count(), std::move(it));
    // The tree may know the folder from an earlier listing; a second node with the same name would
    // make look-ups by name ambiguous.
    if (m_currentNode.isValid() && !m_tree->Child(m_currentNode, name).isValid())
        m_tree->InsertItem(name, m_currentNode);
}

// ---- Drops and the context menu ----------------------------------------------------------------

void CFtpBrowser::onDropped(const QStringList& paths) {
    if (!m_bConnected) return;
    // One copy of the session serves the whole drop, so all its files go to the same folder and
    // login.
    const FtpBrowserSession session = Session();
    for (const QString& dropped : paths) {
        const QFileInfo info(dropped);
        if (info.isSymLink()) continue;
        if (!info.isDir()) {
            m_frame.Transfers().QueueUploadFile(session, dropped, info.fileName());
            continue;
        }
        // The folder itself, then its files, then each sub-folder the same way; links are not
        // followed, so a walk cannot loop or leave the dropped folder.
        const QString parent = info.absolutePath();
        std::function<void(const QString&, int)> walk = [&](const QString& folder, int depth) {
            if (depth > 64) return;
            // Cuts the local parent off so that the dropped folder's own name is kept. With
            // "/home/u" as parent, "/home/u/calls/may" loses its first 8 characters and becomes
            // "calls/may".
            const QString remoteFolder = folder.mid(parent.size() + 1);
            // The slash at the end of both names marks a folder. It is queued before its files,
            // and an empty folder is queued too.
            m_frame.Transfers().QueueUploadFile(session, folder + '/', remoteFolder + '/');
            const QDir dir(folder);
            const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
            for (const QFileInfo& f : files)
                m_frame.Transfers().QueueUploadFile(session, f.absoluteFilePath(), remoteFolder + '/' + f.fileName());
            const QFileInfoList subs =
                dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
            for (const QFileInfo& s : subs) walk(s.absoluteFilePath(), depth + 1);
        };
        walk(info.absoluteFilePath(), 0);
    }
}

void CFtpBrowser::onContextMenu(const QPoint& global) {
    QMenu menu(&m_frame);
    FillContextMenu(&menu, m_list->FirstSelected());
    menu.exec(global);
}

// Fills the menu for a row without showing it. No row or a folder with a leading dot gets the menu
// of the list itself; a folder, a sound file and another file each get their own first entries and
// share the rest.
void CFtpBrowser::FillContextMenu(QMenu* target, int row) {
    const FtpListItem* it = m_list->Model()->Item(row);
    QMenu& menu = *target;
    auto add = [&](QMenu* m, const QString& text, int id) {
        QAction* a = m->addAction(text);
        // The id has to be set before updateAction, which is given nothing but the action to find
        // the command by. The trigger goes through the frame's OnCommand, so the menu runs the
        // same handler as the keys.
        talvo::SetActionCommandId(a, id);
        m_frame.m_commands.updateAction(a);
        connect(a, &QAction::triggered, this, [this, id] { m_frame.OnCommand(id); });
        return a;
    };
    const bool dotFolder = it && it->m_bDirectory && it->m_strName.startsWith('.');
    if (!it || dotFolder) {
        menu.setObjectName(QStringLiteral("ListPopup"));
        add(&menu, tr("&Upload..."), 32897);
        QMenu* view = menu.addMenu(tr("&View"));
        add(view, tr("Lar&ge Icons"), 59409);
        add(view, tr("S&mall Icons"), 59408);
        add(view, tr("&List"), 59410);
        add(view, tr("&Details"), 59411);
        QMenu* arrange = menu.addMenu(tr("Arrange &Icons by"));
        add(arrange, tr("&Name"), 59413);
        add(arrange, tr("&Size"), 12002);
        add(arrange, tr("&Type"), 12001);
        add(arrange, tr("&Date"), 12000);
        menu.addSeparator();
        add(menu.addMenu(tr("&New")), tr("&Folder"), 32895);
        menu.addSeparator();
        add(&menu, tr("&Refresh"), 32900);
        // Offered for a session opened from a unit, since the address comes from the unit's index;
        // a session opened by URL has -1 there.
        if (m_nUnit >= 0 && m_bConnected) {
            // The same storage in the desktop's own file manager.
            menu.addSeparator();
            connect(menu.addAction(tr("Open in File &Manager")), &QAction::triggered, this, [this] {
                m_frame.Units().openUnitPage(m_frame.Units().UnitFtpAddress(m_nUnit));
            });
        }
    } else {
        if (it->m_bDirectory) {
            menu.setObjectName(QStringLiteral("FolderPopup"));
            add(&menu, tr("&Explore"), 32892);
        } else if (it->m_nTypeIndex != 0) {
            menu.setObjectName(QStringLiteral("SoundFilePopup"));
            QAction* play = add(&menu, tr("&Play"), 32978);
            QFont bold = play->font();
            bold.setBold(true);
            play->setFont(bold);
            menu.setDefaultAction(play);
        } else {
            menu.setObjectName(QStringLiteral("FilePopup"));
        }
        add(&menu, tr("Do&wnload"), 32898);
        add(&menu, tr("Download &To..."), 32896);
        menu.addSeparator();
        add(menu.addMenu(tr("&New")), tr("&Folder"), 32895);
        menu.addSeparator();
        add(&menu, tr("&Delete"), 32893);
        add(&menu, tr("&Rename"), 32894);
        menu.addSeparator();
        add(&menu, tr("&Properties"), 32899);
    }
}

void CFtpBrowser::FillViewsMenu(QMenu* menu) {
    for (auto [text, id] : {std::pair{tr("S&mall Icons"), 59408},
                            {tr("Lar&ge Icons"), 59409},
                            {tr("&List"), 59410},
                            {tr("&Details"), 59411}}) {
        QAction* a = menu->addAction(text);
        talvo::SetActionCommandId(a, id);
        m_frame.m_commands.updateAction(a);
        // id is copied into the lambda by name: the action is triggered after this loop has ended,
        // and before C++20 a structured binding cannot be captured directly.
        connect(a, &QAction::triggered, this, [this, id = id] { m_frame.OnCommand(id); });
    }
    menu->addSeparator();
    QAction* arrange = menu->addAction(tr("&Arrange Icons"));
    talvo::SetActionCommandId(arrange, ID_VIEW_ARRANGE);
    m_frame.m_commands.updateAction(arrange);
    connect(arrange, &QAction::triggered, this, [this] { m_frame.OnCommand(ID_VIEW_ARRANGE); });
}

void CFtpBrowser::addBrowserKeys(QWidget* owner) {
    // Keys of the list and of the folder tree, as file managers have them; elsewhere Backspace,
    // F5, F2 and Delete keep their own meanings (F2 edits a call-log note in the grid). The
    // entries of the list are renamed and deleted by their keys; the tree's folders are not.
    std::vector<std::pair<Qt::Key, int>> keys{{Qt::Key_Backspace, ID_FTP_UP_ONE_LEVEL},
                                              {Qt::Key_F5, ID_FILE_LIST_REFRESH}};
    if (owner == m_list) {
        keys.emplace_back(Qt::Key_F2, ID_FTP_RENAME);
        keys.emplace_back(Qt::Key_Delete, ID_FTP_DELETE);
    }
    for (auto [key, id] : keys) {
        auto* a = new QAction(owner);
        a->setShortcut(QKeySequence(key));
        // The key works while the focus is in the owner or one of its children. A shortcut for the
        // whole window would take the key from the other panes.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        talvo::SetActionCommandId(a, id);
        // Keys typed into a name being edited belong to the edit.
        connect(a, &QAction::triggered, this, [this, id = id] {
            if (!m_list->IsEditing()) m_frame.OnCommand(id);
        });
        // A QAction answers to its shortcut only when it has been added to a widget; being its
        // child is not enough.
        owner->addAction(a);
    }
}

// ---- Commands ---------------------------------------------------------------------------------

void CFtpBrowser::RegisterCommands(talvo::CommandRegistry& c) {
    // The rules under which commands are enabled. ready also waits for a running listing to end;
    // selected does not, so rows that have already arrived can be used. In add(), the action is
    // followed by the rule for enabled and then the one for ticked.
    const auto ready = [this] { return m_bConnected && !m_bListing; };
    const auto selected = [this] { return m_bConnected && m_list->FirstSelected() >= 0; };
    const auto ftpShown = [this] { return m_frame.m_panes->listView()->CurrentPane() == 2; };
    c.add(ID_FTP_EXPLORE, [this] { OnListDoubleClick(m_list->FirstSelected()); }, ready);
    c.add(ID_FTP_UP_ONE_LEVEL, [this] { ChangeFolder(QStringLiteral("..")); }, ready);
    c.add(ID_FTP_GO_TO_ROOT, [this] { goToRoot(); }, ready);
    c.add(ID_FTP_GO_TO, [this] { onGoTo(); }, ready);
    c.add(ID_FTP_DELETE, [this] { onDelete(); }, selected);
    c.add(ID_FTP_RENAME, [this] { onRename(); }, selected);
    c.add(ID_FTP_NEW_FOLDER, [this] { onNewFolder(); }, ready);
    c.add(ID_FTP_PROPERTIES, [this] { onProperties(); }, selected);
    c.add(ID_FTP_DOWNLOAD, [this] { onDownload(false); }, selected);
    c.add(ID_FTP_DOWNLOAD_TO, [this] { onDownload(true); }, selected);
    c.add(ID_FTP_UPLOAD, [this] { m_frame.Transfers().OnFtpUpload(Session()); }, ready);
    c.add(
        ID_FTP_TRANSFER_ASCII, [this] { setSetting(SettingKey::TransferType, 1); }, {},
        [this] { return setting(SettingKey::TransferType) == 1; });
    // Binary is the default: 1 alone means ASCII, and any other stored value shows Binary as
    // ticked.
    c.add(
        ID_FTP_TRANSFER_BINARY, [this] { setSetting(SettingKey::TransferType, 2); }, {},
        [this] { return setting(SettingKey::TransferType) != 1; });
    // Needs a unit's name, which stays after a disconnect. The -1 makes OpenFtpSession use the
    // login it already has, and an open connection is closed first.
    c.add(ID_FTP_RECONNECT,
          [this] {
              m_frame.m_panes->tabView()->SetActiveView(1);
              OpenFtpSession(-1);
          },
          [this] { return !m_bListing && !m_strName.isEmpty(); });
    c.add(ID_FTP_DISCONNECT, [this] { CloseFtpSession(); }, ready);
    // The loop relies on the view commands having consecutive ids with Arrange last, and the id
    // itself is the style passed on. Arrange is enabled in the two icon styles only and is never
    // ticked; the others are always enabled and ticked when current.
    for (int id = ID_VIEW_SMALL_ICONS; id <= ID_VIEW_ARRANGE; ++id)
        c.add(id, [this, id] { onViewStyle(id); },
              id == ID_VIEW_ARRANGE ? talvo::CommandRegistry::Rule([this] {
                  return m_list->ViewStyle() == 59408 || m_list->ViewStyle() == 59409;
              }) : talvo::CommandRegistry::Rule(),
              id == ID_VIEW_ARRANGE ? talvo::CommandRegistry::Rule()
                                    : talvo::CommandRegistry::Rule([this, id] { return m_list->ViewStyle() == id; }));
    c.add(ID_FILE_LIST_VIEWS, [this] {
        QMenu menu(&m_frame);
        FillViewsMenu(&menu);
        menu.exec(QCursor::pos());
    });
    const std::pair<int, int> sorts[] = {{ID_SORT_BY_NAME, 0}, {ID_SORT_BY_SIZE, 1},
                                         {ID_SORT_BY_TYPE, 2}, {ID_SORT_BY_DATE, 3}};
    for (auto [id, column] : sorts) {
        c.add(id, [this, column = column, ftpShown] {
            // The disk and archive lists get the direction from here: the column already sorted by
            // is reversed, and a new column starts ascending.
            if (ftpShown()) onSort(column);
            else if (CCJShellList* list = m_frame.m_panes->ShownShellList())
                list->SortColumn(column, column == list->SortColumnIndex() ? !list->SortAscending() : true);
        });
    }
    // The lists show a changed choice at once.
    c.add(
        ID_SHOW_SUBFOLDERS,
        [this] { setListOption(SettingKey::ShowFolder, !setting(SettingKey::ShowFolder)); }, {},
        [this] { return setting(SettingKey::ShowFolder) != 0; });
    c.add(
        ID_RECURSIVE_FOLDERS,
        [this] { setListOption(SettingKey::RecurceDir, !setting(SettingKey::RecurceDir)); }, {},
        [this] { return setting(SettingKey::RecurceDir) != 0; });
    // The filter passes only the kinds ticked, so it is never on without one; "All Files" is
    // the filter off, and the kinds show ticked only while it is on.
    const auto toggleFilter = [this] {
        const FtpListFilter f = Filter();
        const bool anyKind = f.unitFiles || f.wav || f.mp3 || f.midi || f.allSound;
        // On goes to off. Off goes to on only if some kind is still ticked from before; with none
        // the value stays 0, as a filter without kinds would hide everything.
        setListOption(SettingKey::Filtr, !f.on && anyKind);
    };
    c.add(ID_FILE_LIST_FILTER, toggleFilter, {},
          [this] { return setting(SettingKey::Filtr) != 0; });
    c.add(ID_FILTER_ALL_FILES, toggleFilter, {},
          [this] { return setting(SettingKey::Filtr) == 0; });
    const std::pair<int, const char*> kinds[] = {{ID_FILTER_UNIT_FILES, SettingKey::FiltrTel},
                                                 {ID_FILTER_WAV, SettingKey::FiltrWAV},
                                                 {ID_FILTER_MP3, SettingKey::FiltrMP3},
                                                 {ID_FILTER_MIDI, SettingKey::FiltrMIDI},
                                                 {ID_FILTER_ALL_SOUND, SettingKey::FiltrAnySound}};
    for (auto [id, key] : kinds)
        c.add(
            id, [this, key = key] { toggleFilterKind(key); }, {},
            [this, key = key] { return setting(SettingKey::Filtr) != 0 && setting(key) != 0; });
    // Has no rule and is always enabled; onPlay itself returns when no file is selected.
    c.add(ID_FTP_PLAY, [this] { onPlay(); });
    // Refresh and Cancel act on the list that shows.
    c.add(ID_FILE_LIST_REFRESH, [this, ftpShown] {
        // The connection is tested here as well as in the rule below, for a command that arrives
        // without the rule having been asked.
        if (ftpShown()) {
            if (m_bConnected && !m_bListing) onRefresh();
            return;
        }
        refreshShellList();
    }, [this, ftpShown] { return !ftpShown() || (m_bConnected && !m_bListing); });
    // Enabled only while there is something to stop: for the FTP list a listing or the filling of
    // the tree, for the other lists a running fill. AbortFill is static and so is not aimed at one
    // particular list.
    c.add(ID_FILE_LIST_CANCEL, [this, ftpShown] {
        if (ftpShown()) CancelListing();
        else CCJShellList::AbortFill();
    }, [this, ftpShown] {
        return ftpShown() ? (m_bListing || m_bTreeFilling)
                          : (m_frame.m_panes->ShownShellList() && CCJShellList::IsFillRunning());
    });
}
