#pragma once

// The FTP browser of the "&FTP" tab: one session to a unit's storage or an FTP address, the
// remote folder tree and the list of one folder, and the browser's commands (navigation,
// delete, rename, new folder, go to, properties, refresh, cancel, views, sort, filter, play,
// download and upload). The session's connection runs on its own thread: listings arrive piece
// by piece and fill the list as they come, the window stays live, and Cancel stops them at once.
// Every name the server gives is shown as text; names that could not be local names never
// reach a local path (the frame's download refuses them).

#include <QHash>
#include <QObject>
#include <QPersistentModelIndex>
#include <QSet>
#include <QPointer>
#include <QString>

#include <utility>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ftp/ftp_session_thread.h"
#include "mainwnd/ftp_browser_queue.h"
#include "mainwnd/ftp_list_model.h"

class CMainFrame;
class QMenu;
class CFtpListView;
class CFtpTreeView;
namespace talvo {
class CommandRegistry;
}

class CFtpBrowser : public QObject {
    Q_OBJECT
public:
    CFtpBrowser(CMainFrame& frame, CFtpListView* list, CFtpTreeView* tree);
    ~CFtpBrowser() override;

    void RegisterCommands(talvo::CommandRegistry& commands);

    // ---- Session.
    // unit >= 0: that unit's profile; -1: the connection record as it is (Reconnect), or, with
    // a URL, that address with user and password. The connection is made off the window's
    // thread; the tree and the list fill when it is there.
    void OpenFtpSession(int unit, const QString& url = {}, const QString& user = {},
                        const QString& password = {});
    void CloseFtpSession();
    bool IsFtpConnected() const { return m_bConnected; }
    bool IsConnecting() const { return m_bConnecting; }
    // Lists a folder given by its path from the tree root into the list; false when it cannot
    // start (no connection, a listing runs).
    bool ShowFolder(const QString& treePath, const QModelIndex& node, bool clear);
    bool IsListing() const { return m_bListing; }
    // Rebuilds the tree (keep false) and walks it to path, a path below the session's folder.
    void PopulateTree(const QString& path, bool keep);
    void ChangeFolder(const QString& name);
    // The FTP list's double click on a row.
    void OnListDoubleClick(int row);
    // A Cancel: the listing stops at once.
    void CancelListing();
    // Asks the connection for its folder, so a lost one shows before a download or play.
    void PingFtpSession();

    // The list's context menu for a row; -1 (no entry, or the list's empty space): the list's
    // own menu. The drop-down of the bar's list-style button.
    void FillContextMenu(QMenu* menu, int row);
    void FillViewsMenu(QMenu* menu);

    // ---- What the frame and the transfer manager use.
    FtpBrowserSession Session() const;
    QString CurrentFolder() const { return m_strCurrentFolder; }
    QString InitialFolder() const { return m_strInitialFolder; }
    QString ConnectionName() const { return m_strName; }
    void AddFileToListing(const QString& name, int64_t size, const QString& folder);
    // Reads the listing again when it shows `folder` (an upload there did not end well).
    void RefreshListing(const QString& folder);
    void AddFolderToListing(const QString& name, const QString& folder);
    // Entries the last listing skipped because their lines did not parse or named no plain entry.
    int64_t SkippedEntries() const { return m_nSkipped; }
    // The session's thread has a job running or waiting.
    bool SessionBusy() const { return m_session->Busy(); }
    FtpListFilter Filter() const;

    // Test seams: the answers of the browser's boxes and dialogs.
    std::function<bool(const QString& text, const QString& caption)> askYesNo;
    std::function<QString()> askGoToFolder;
    std::function<void(const QString& text, const QString& caption)> showError;
    // The retry wait between connection attempts: true goes on (default: the countdown dialog).
    std::function<bool(const QString& message, int seconds)> waitRetry;
    // Called when a listing or a session change has ended (tests wait on it).
    std::function<void()> idle;

    CFtpListView* List() const { return m_list; }
    CFtpTreeView* Tree() const { return m_tree; }

private:
    void connectAttempt(int attempt);
    void onConnected(const std::string& cwd, bool pathOk);
    void onConnectFailed(int attempt, const QString& response, const QString& message);
    // The list model's listing: the tree node of a folder it met, its progress and its end.
    QPersistentModelIndex linkFolder(const QString& rel, int depth, const QStringList& folders);
    void onListingProgress(int64_t received);
    void onListed(const FtpListingResult& result);
    void onFolderError(const QString& folder, const QString& response);
    void finishListing();
    QModelIndex nodeForRel(const QString& rel);
    QString ShowFtpError(const QString& caption, const QString& text, const QString& response);
    void trace(int level, const QString& text);
    void setStatus(const QString& text);
    void updateCaption();
    int setting(const char* key) const;
    void setSetting(const char* key, int value);
    std::vector<FtpListEntry> selectedEntries() const;
    // Runs a remote operation on the session's thread; done gets (ok, what explains a failure)
    // back: the server's reply when it refused, else the failure's text.
    void remote(
        std::function<bool(talvo::inet::FtpConnection&, std::string&, talvo::inet::InetError&)> op,
        std::function<void(bool ok, const QString& response)> done);
    std::optional<QStringList> collectFolder(const QString& remotePath);
    void addBrowserKeys(QWidget* owner);

    // Commands.
    void onDelete();
    void deleteNext(std::vector<int> rows, size_t at);
    void onRename();
    void onNewFolder();
    void onRenameRequested(int row, const QString& name);
    void onEditCancelled();
    void onGoTo();
    void onProperties();
    void onRefresh();
    void onPlay();
    void onViewStyle(int command);
    void applyViewStyle(int command);
    void onSort(int column);
    // A list option ("ShowFolder", "RecurceDir", "Filtr") changed: saved and shown at once.
    void setListOption(const char* key, int value);
    void toggleFilterKind(const char* key);
    void refreshShellList();
    void onContextMenu(const QPoint& global);
    void onDropped(const QStringList& paths);
    void onDownload(bool askTarget);
    void goToRoot();

    CMainFrame& m_frame;
    CFtpListView* m_list;
    CFtpTreeView* m_tree;
    std::unique_ptr<CFtpSessionThread> m_session;

    // The connection record.
    QString m_strName, m_strHost, m_strUser, m_strPassword, m_strLocalFolder, m_strUrlPath;
    int m_nPort = 21;
    int m_nUnit = -1;  // the unit of the session, -1 for an address
    bool m_bPassive = true;
    int m_nAttempts = 3;

    bool m_bConnected = false;
    bool m_bConnecting = false;
    QString m_strInitialFolder = QStringLiteral("/");
    QString m_strCurrentFolder;
    QPersistentModelIndex m_currentNode;
    QString m_strOldName;
    bool m_bNewFolder = false;
    int m_nNewFolderRow = -1;
    bool m_bListing = false;
    bool m_bTreeFilling = false;
    bool m_bCancel = false;
    bool m_bRecursive = false;
    int64_t m_nSkipped = 0;
    bool m_bNodeInserted = false;
    QString m_strListedFolder;
    QString m_strSelectAfter;  // the entry to select when the listing has come
    // The tree's nodes met by the running listing, by their path below the listed folder ("" the
    // listed folder's own), so that thousands of folders are not each looked for among all their
    // siblings. Nodes are only added while a listing runs; the map goes when it ends.
    QHash<QString, QModelIndex> m_nodes;
    // The nodes whose children the map holds all of.
    QSet<QString> m_nodesIndexed;
    QModelIndex childNode(const QString& rel, const QModelIndex& node, const QString& name);
    QPersistentModelIndex m_previousNode;
};
