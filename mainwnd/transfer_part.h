#pragma once

// The transfers' part of the main frame: every download and upload goes through the transfer
// queue (the transfer manager) from here; the part waits with the call log for its log download
// and its notes upload, runs the call-log rows' downloads (Download to Archive with its replace
// question, Download To), and holds the FTP browser of the "&FTP" tab with its bar and menu and
// the FTPS proxy the units behind it need. It is the queue's host: what the transfer manager
// reports arrives here.

#include <QList>
#include <QPersistentModelIndex>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ftp/ftp_file_request.h"
#include "ftp/transfer_queue.h"
#include "mainwnd/call_log_requests.h"
#include "mainwnd/ftp_browser_queue.h"

class CFTPSProxyThread;
class CFtpBrowser;
class CMainFrame;
class CMyGridCtrl;
class COptionsSheet;
class CReplaceFileDlg;
class CSoundFileDlgTo;
class IFrameHost;
class QMenu;
class QMenuBar;
class QToolBar;
struct CallLogRow;
namespace talvo {
class MessageMap;
}

// The names Download To offers for a row's recording: the tag name (from the row's channel,
// time, activation, duration and numbers) and the MP3 name; both the logged name when no tag
// name can be made.
struct DownloadToNames {
    QString tag, mp3;
};
DownloadToNames RowDownloadNames(const CallLogRow& row, const QString& logged);

class CTransferPart : public ITransferManagerHost {
public:
    explicit CTransferPart(CMainFrame& frame);
    ~CTransferPart() override;
    CTransferPart(const CTransferPart&) = delete;
    CTransferPart& operator=(const CTransferPart&) = delete;

    // ---- Set-up with the frame: the transfers' messages, the FTP bar, the browser and its
    // commands, the FTP menu of the menu bar; the proxy thread from start-up to shut-down.
    void installMessages(talvo::MessageMap& m);
    bool createFtpBar();
    QToolBar* FtpBar() const { return m_ftpBar; }
    void registerFtpBrowserCommands();
    void createFtpMenu(QMenuBar* bar);
    void startProxyThread();
    void stopProxyThread();
    // Download To starts where the last run's one ended ("LastDir"), and is kept for the next.
    void LoadDownloadToFolder();
    void SaveDownloadToFolder();

    // ---- The queue. Without one a queued download or upload fails at once.
    void SetTransferQueue(IFtpTransferQueue* queue) { m_transferQueue = queue; }
    IFtpTransferQueue* TransferQueue() const { return m_transferQueue; }
    void QueueDownload(const FtpFileRequest& request);
    void QueueUpload(const FtpFileRequest& request);
    // The task number a trace line about the next queued transfer carries.
    QString taskTag() const;
    void OnGridFtpDownload(const FtpFileRequest& request) { QueueDownload(request); }

    // ---- The transfers the call log waits for.
    // The call-log refresh's log download: marked pending before it is queued; its end clears
    // the pending flag and sets or clears the failed flag (a failed download's file is deleted).
    void BeginLogDownload(const QString& path);
    bool IsLogDownloadPending() const { return m_bLogDownloadPending; }
    bool LogDownloadFailed() const { return m_bLogDownloadFailed; }
    // The waiter gave the log download up (Exit, or no end in time); failed: counted as failed.
    void EndLogDownloadWait(bool failed);
    // The notes upload: marked pending with its path before it is queued; its end clears the
    // flag and sets or clears the failed flag, and deletes the file when asked.
    // remote: the file on the server, which an error box names; without it the caller reports
    // the failure itself.
    void BeginUpload(const QString& path, bool deleteAfter, const QString& remote = QString());
    bool IsUploadPending() const { return m_bUploadPending; }
    bool UploadFailed() const { return m_bUploadFailed; }
    // Why the last waited upload failed.
    QString UploadError() const { return m_strUploadError; }
    // The waiter gave the upload up: it counts as failed, for this reason.
    void AbandonUpload(const QString& reason);

    // ---- ITransferManagerHost: what the transfer manager reports.
    void OnTransferStatusText(const QString& line) override;
    void OnTransferDoneTrace(int level, const QString& line) override;
    void OnUploadDoneTrace(int level, const QString& line) override;
    // The end of a download (UM_FTP_DOWNLOAD_FINISHED): result line, empty on success. Ends a
    // pending buffered play and a pending log download of the same path.
    void OnFtpDownloadFinished(const QString& result, const QString& path) override;
    void OnFtpUploadFinished(const QString& result, const QString& path) override;
    void OnTaskInfoText(const QString& title, const QString& text) override;
    void OnArchiveTaskDone(int mode, const QString& title, const QString& root,
                           const QString& result, bool failed) override;
    void AddFileToListing(const QString& name, int64_t size, const QString& folder) override;
    void AddFolderToListing(const QString& name, const QString& folder) override;
    void RefreshListing(const QString& folder) override;

    // ---- The call log's row commands (transfer_part_rows.cpp).
    // The request of a call-log row's recording on a unit (path below the storage root as the
    // log lists it); no request when the unit, its address or the path does not allow one. A
    // unit behind the FTPS proxy also gets the proxy started.
    BuiltRequest BuildRowRequest(int unit, const QString& rowPath, bool mp3, uint32_t size,
                                 bool play, bool samePathAllowed);
    // A recording command of the call log's row popup for a row of a grid.
    void OnRecordingCommand(CMyGridCtrl* grid, int row, int id);
    // A recording command over several rows of a grid (Play Selected, Downloads to Archive,
    // Download To, Delete Archive File); rows that are gone by their turn are skipped.
    void OnRowsCommand(CMyGridCtrl* grid, const QList<QPersistentModelIndex>& rows, int id);
    QString LastDownloadToFolder() const { return m_strDownloadToFolder; }
    // Test seams: the replace question of Download to Archive and of the browser's downloads
    // (name, folder) -> 6 Yes, 14 Yes to All, 7 No, else Cancel.
    std::function<int(const QString& name, const QString& folder)> askReplace;
    // Test seam: runs Download to Archive's replace question (default: modally) -> its code.
    std::function<int(CReplaceFileDlg& dialog)> runReplaceFileDlg;
    // Test seam: runs Download To's save dialog (default: modally) -> its result code.
    std::function<int(CSoundFileDlgTo& dialog)> runSoundFileDlgTo;

    // ---- The FTP browser's download and upload commands (transfer_part_browser.cpp). The
    // browser hands in its session and the selected entries; names from the server that could
    // climb out of the target folder are refused with an error trace.
    // Download (askTarget false: into the session's folder, else the archive folder) and
    // Download To (askTarget true: a save dialog per entry). Folders are collected by `collect`.
    void DownloadSelected(const FtpBrowserSession& session,
                          const std::vector<FtpListEntry>& selected, bool askTarget,
                          const FtpFolderCollector& collect);
    void QueueDownloadFile(const FtpBrowserSession& session, const QString& remotePath,
                           int64_t size, const QString& localPath);
    // Queues every collected entry below `remotePath` into `localFolder`, held until all are in.
    void QueueFolderDownload(const FtpBrowserSession& session, const QString& remotePath,
                             const QString& localFolder, const QStringList& collected);
    // Upload: an open dialog for several files, each queued into the browser's folder.
    void OnFtpUpload(const FtpBrowserSession& session);
    void QueueUploadFile(const FtpBrowserSession& session, const QString& localPath,
                         const QString& remoteName);
    // A browser request for the session with the FTP settings filled in.
    FtpFileRequest browserRequest(const FtpBrowserSession& session) const;
    // Test seam: the Upload dialog -> chosen paths.
    std::function<QStringList()> askOpenFileNames;

    // ---- The FTP browser: a session to a unit (unit >= 0), to the record as it is (-1), or to
    // an FTP address with user and password; its tab comes to the front.
    void OpenFtpSession(int unit, const QString& url = {}, const QString& user = {},
                        const QString& password = {});
    CFtpBrowser* FtpBrowser() const { return m_ftpBrowser; }
    // The browser's connection record name while it is connected, empty otherwise; the window
    // title follows it.
    void SetFtpConnectionName(const QString& name);
    QString FtpConnectionName() const { return m_strFtpConnectionName; }
    // The FTP list's caption, from the browser's connection (host and current folder).
    void UpdateFtpCaption(const QString& host, const QString& folder, bool connected);
    // Test seam: runs the "FTP Settings" sheet (default: modally) -> its result code.
    std::function<int(COptionsSheet& sheet)> runOptionsSheet;

    // The FTPS proxy program, started once per run for the units behind it.
    void OnStartFtpsProxy();

private:
    void runFtpSettings();
    void addFilterMenu(QMenu* menu);
    // Download To of one row: with the dialog (count: rows of the command, for its title) or
    // into the last folder. 1 queued, 0 not possible for this row, -1 cancelled.
    int downloadRowTo(CMyGridCtrl* grid, int row, bool dialog, int count);
    // The replace question for a download target that exists (6 Yes, 14 Yes to All, 7 No, else
    // Cancel); `selected` entries are being downloaded.
    int askReplaceTarget(const FtpListEntry& entry, const QString& target, int selected);

    CMainFrame& m_frame;
    IFrameHost* m_host;
    IFtpTransferQueue* m_transferQueue = nullptr;  // not owned
    QString m_strLogDownloadPath;
    bool m_bLogDownloadPending = false;
    bool m_bLogDownloadFailed = false;
    QString m_strUploadPath;
    QString m_strUploadRemote;
    bool m_bUploadPending = false;
    bool m_bUploadFailed = false;
    QString m_strUploadError;  // why the last waited upload failed
    bool m_bUploadDeleteAfter = false;
    bool m_bReplaceAll = false;     // "Yes to All" of Download to Archive, for the run
    bool m_bDownloadStop = false;   // Cancel in the replace question of Download to Archive
    QString m_strDownloadToFolder;  // the last folder of Download To ("LastDir" across runs)
    // Download To's two name options, kept for the run of the program.
    bool m_bDownloadLongNames = false;
    bool m_bDownloadRenameMp3 = false;
    QToolBar* m_ftpBar = nullptr;         // a child of the frame
    CFtpBrowser* m_ftpBrowser = nullptr;  // a child of the frame
    QString m_strFtpConnectionName;       // empty while the FTP browser is not connected
    std::unique_ptr<CFTPSProxyThread> m_pFTPSProxyThread;  // from start-up to shut-down
    bool m_bProxyStarted = false;
};
