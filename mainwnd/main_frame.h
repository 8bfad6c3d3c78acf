#pragma once

// The one top-level window of talvoView: command bars, panes, one tool bar and one link per
// unit, the tray icon, the trace output, and the two timers that drive the unit links. Closing
// the window hides it to the tray; Exit runs the ordered shut-down.

#include <QDateTime>
#include <QIcon>
#include <QMainWindow>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/command_registry.h"
#include "ftp/ftp_file_request.h"
#include "ftp/ftps_proxy_thread.h"
#include "ftp/transfer_queue.h"
#include "mainwnd/call_log_requests.h"
#include "mainwnd/frame_host.h"
#include "mainwnd/ftp_browser_queue.h"
#include "mainwnd/frame_panes.h"
#include "mainwnd/frame_unit_link.h"
#include "mainwnd/tray_icon.h"
#include "mainwnd/my_grid_ctrl.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "platform/sync.h"
#include "unitlink/unit_link_services.h"
#include "unitpanels/unit_bar.h"
#include "unitpanels/unit_bar_host.h"

class CArchivePart;
class CCallLogPart;
class CPlaybackPart;
struct MenuRuleState;
class QMenuBar;
class QComboBox;
class QLabel;
class QMenu;
class QSlider;
class QToolBar;
class CChevBar;
class CUnitBarArea;
class CChildView;
class CMyGridCtrl;
class ICallLogHost;
class CTraceInbox;
class CTraceView;
namespace talvo {
class CUnitParamsDlg;
class CAllListDialog;
}

// "Remote: d.mm.yyyy hh:mm  space unit" of a unit's clock and free space (KB, MB or GB).
QString RemoteTimeText(const QDateTime& clock, uint32_t freeKb);

// The names Download To offers for a row's recording: the tag name (from the row's channel,
// time, activation, duration and numbers) and the MP3 name; both the logged name when no tag
// name can be made.
struct DownloadToNames {
    QString tag, mp3;
};
struct CallLogRow;
DownloadToNames RowDownloadNames(const CallLogRow& row, const QString& logged);

class CMainFrame : public QMainWindow,
                   public talvo::IUnitLinkHost,
                   public talvo::IUnitBarHost,
                   public ITransferManagerHost,
                   private ITrayOutput {
    Q_OBJECT
public:
    static constexpr int kMaxUnits = 200;
    static constexpr int kTimer1 = 1;
    static constexpr int kTimer2 = 2;
    static constexpr int kTimer2PeriodMs = 500;

    using LinkFactory = std::function<std::unique_ptr<IFrameUnitLink>(int unit)>;

    // The unit count is taken from the host's profiles here, once (at most 200). Without a
    // factory every unit gets a real link.
    explicit CMainFrame(IFrameHost* host, LinkFactory linkFactory = {}, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // Creates panes, bars, units, tray and timers in their fixed order; 0, or -1 on failure.
    int OnCreate();
    // Steps of the creation and the exit, in order (for diagnostics and tests).
    const std::vector<std::string>& Steps() const { return m_steps; }

    // ---- Messages and commands.
    talvo::MessageTarget target() const { return m_receiver->target(); }
    // Runs a message's handler now (as if it had been sent); its result.
    int64_t SendMessage(uint32_t id, uint64_t wParam = 0, int64_t lParam = 0);
    // Runs a registered, enabled command now, then the update-UI pass; false when it did not run.
    bool OnCommand(int id);
    // Where the frame, its panes and the windows it holds register their commands.
    talvo::CommandRegistry& Commands() { return m_commands; }
    // Whether the frame's message table has a handler for the id.
    bool HandlesMessage(uint32_t id) const;
    // Exit: the quit flag, then close.
    void OnExit();
    // Update-UI pass: the bars' and the tray menu's items take their enabled and checked state
    // from the registry (menus also as they open).
    void UpdateCommandUI();
    // The timer's lighter pass: what shows outside closed menus (their items are updated as
    // they open).
    void UpdateShownCommandUI();
    void OnOpenMainWindow();
    // Timer steps (timer 1 only while the frame exists: states 1 and 2).
    void OnTimer(int id);

    // ---- Trace wrappers (gated by the trace-type settings).
    void TraceLog(int level, const QString& text);
    void TraceFtp(int level, const QString& text);
    void TraceSound(int level, const QString& text);
    CTraceView* GetTraceView() const;

    // ---- Tray.
    void NotifyTray(int on, int kind);
    // False when the desktop has no tray (the window is then shown instead).
    bool EnableTray() const;
    void BringToFront(bool maximised);
    // The tray balloon that says the program has started (warning icon, timeout in seconds).
    void ShowStartNotice(int timeoutSec);
    // The log-mode selector follows the application's log load mode.
    void ApplyAppMode();
    CTrayIcon* GetTrayIcon() const { return m_tray.get(); }
    const CTrayNotifier& Notifier() const { return m_notifier; }
    int GetFrameState() const { return m_nFrameState; }

    // ---- Units.
    int GetUnitCount() const { return m_nUnitCount; }
    IFrameUnitLink* GetUnitConnection(int unit) const;
    talvo::CUnitBar* GetUnitBar(int unit) const;
    QString GetUnitName(int unit) const;
    QString GetUnitAddress(int unit) const;
    QString GetUnitLogin(int unit) const;
    QString GetUnitPassword(int unit) const;
    QString GetUnitDescription(int unit) const;
    bool IsUnitEnabled(int unit) const;
    bool IsUnitMonitored(int unit) const;
    bool IsUnitMonitoredChecked(int unit) const { return IsUnitMonitored(unit); }
    int GetUnitState(int unit) const;
    int GetUnitChannels(int unit) const;
    int GetUnitChannelCount(int unit) const { return GetUnitChannels(unit); }
    QDateTime GetUnitTime(int unit) const;
    QString GetChannelName(int unit, int channel) const;
    bool IsUnitOrderChanged() const { return m_bBandsReordered; }

    void SetUnitMonitoring(int unit, bool on);
    void ConnectEnabledUnits();
    void ReconnectMonitoredUnits();
    void PollUnits();
    void TickUnits();
    void RefreshUnitBars();
    void UpdateLogCaption();
    // The FTP browser's connection record name while it is connected, empty otherwise; the
    // window title follows it.
    void SetFtpConnectionName(const QString& name);
    void OnUpdateFrameTitle();
    void AddLogEvent(int page, const QString& text, int kind);
    // The selected unit index (0-based), or -1 when none.
    int SelectedUnit() const;

    // ---- Playback: the play and sound bars, the play list, live listening, the tuning window's
    // line (playback_part.h).
    CPlaybackPart& Playback() const { return *m_playback; }
    // Exit's end of the browsers' running file operations (listings and fills).
    void CancelFileOperation();
    // Test seam: the save dialog of a play-to-file target (title, proposed path) -> chosen path.
    std::function<QString(const QString& title, const QString& proposed)> askSaveFileName;

    // ---- Transfers (main_frame_transfers.cpp). Every download and upload goes through the
    // transfer queue (the transfer manager); without one a queued download fails at once.
    void SetTransferQueue(IFtpTransferQueue* queue) { m_transferQueue = queue; }
    void QueueDownload(const FtpFileRequest& request);
    void QueueUpload(const FtpFileRequest& request);
    // The end of a download (UM_FTP_DOWNLOAD_FINISHED): result line, empty on success. Ends a
    // pending buffered play and a pending log download of the same path.
    void OnFtpDownloadFinished(const QString& result, const QString& path) override;
    void OnGridFtpDownload(const FtpFileRequest& request) { QueueDownload(request); }
    // The notes upload: marked pending with its path before it is queued; its end clears the
    // flag and sets or clears the failed flag, and deletes the file when asked.
    // remote: the file on the server, which an error box names; without it the caller reports
    // the failure itself.
    void BeginUpload(const QString& path, bool deleteAfter, const QString& remote = QString());
    bool IsUploadPending() const { return m_bUploadPending; }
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
    // Test seams: the replace question of Download to Archive (name, folder) -> 6 Yes, 14 Yes
    // to All, 7 No, else Cancel; the confirmation of Delete Archive File.
    std::function<int(const QString& name, const QString& folder)> askReplace;
    // Test seam: runs Download to Archive's replace question (default: modally) -> its code.
    std::function<int(class CReplaceFileDlg& dialog)> runReplaceFileDlg;
    // Save dialogs (main_frame_export.cpp): the folder one opens in (the last one chosen there,
    // else the music or documents folder, else home); whether a path lies in the private
    // temporary folder; the refusal box for one; the dialog asked again until a path is allowed
    // or none is chosen.
    QString saveStartFolder(const QString& last, bool documents) const;
    bool isPrivateTempPath(const QString& path) const;
    bool refuseSaveTarget(const QString& path);
    QString askSavePath(const QString& title, const QString& proposed, const QString& filter);
    std::function<bool(const QString& text)> askConfirm;
    bool UploadFailed() const { return m_bUploadFailed; }

    // ---- The FTP browser's download and upload commands (main_frame_ftp_queue.cpp). The
    // browser hands in its session and the selected entries; names from the server that could
    // climb out of the target folder are refused with an error trace.
    // Download (askTarget false: into the session's folder, else the archive folder) and
    // Download To (askTarget true: a save dialog per entry). Folders are collected by `collect`.
    void DownloadSelected(const FtpBrowserSession& session, const std::vector<FtpListEntry>& selected,
                          bool askTarget, const FtpFolderCollector& collect);
    void QueueDownloadFile(const FtpBrowserSession& session, const QString& remotePath,
                           int64_t size, const QString& localPath);
    // Queues every collected entry below `remotePath` into `localFolder`, held until all are in.
    void QueueFolderDownload(const FtpBrowserSession& session, const QString& remotePath,
                             const QString& localFolder, const QStringList& collected);
    // Upload: an open dialog for several files, each queued into the browser's folder.
    void OnFtpUpload(const FtpBrowserSession& session);
    void QueueUploadFile(const FtpBrowserSession& session, const QString& localPath,
                         const QString& remoteName);
    // Test seam: the Upload dialog -> chosen paths.
    std::function<QStringList()> askOpenFileNames;
    QString LastDownloadToFolder() const { return m_strDownloadToFolder; }

    // ITransferManagerHost: what the transfer manager reports.
    void OnTransferStatusText(const QString& line) override;
    void OnTransferDoneTrace(int level, const QString& line) override;
    void OnUploadDoneTrace(int level, const QString& line) override;
    void OnFtpUploadFinished(const QString& result, const QString& path) override;
    void OnTaskInfoText(const QString& title, const QString& text) override;
    void OnArchiveTaskDone(int mode, const QString& title, const QString& root,
                           const QString& result, bool failed) override;
    void AddFileToListing(const QString& name, int64_t size, const QString& folder) override;
    void AddFolderToListing(const QString& name, const QString& folder) override;
    void RefreshListing(const QString& folder) override;
    // The call-log refresh's log download: marked pending before it is queued; its end clears
    // the pending flag and sets or clears the failed flag (a failed download's file is deleted).
    void BeginLogDownload(const QString& path);
    bool IsLogDownloadPending() const { return m_bLogDownloadPending; }
    bool LogDownloadFailed() const { return m_bLogDownloadFailed; }

    // ---- The archive part: the explorers' host and the archive tasks.
    CArchivePart& Archive() const { return *m_archive; }
    // Test seam: runs Download To's save dialog (default: modally) -> its result code.
    std::function<int(class CSoundFileDlgTo& dialog)> runSoundFileDlgTo;
    // Whether the program is ending.
    bool IsQuitting() const { return m_bQuit; }

    // ---- The call log's part: Load/Refresh, Clear, notes, the log query and the exports.
    CCallLogPart& CallLog() const { return *m_callLog; }
    // Whether a nested wait (a refresh, a notes upload, a listing) is running.
    bool IsRefreshRunning() const { return m_nRefreshDepth > 0; }
    // The most a log download is waited for before the refresh gives it up.
    void SetLogDownloadWaitLimitMs(uint32_t ms) { m_nLogWaitLimitMs = ms; }

    // ---- Unit storage and local copies (main_frame_tools.cpp).
    QString GetUnitStoragePath(int unit, const QString& tail, int kind) const;
    bool UsesFlashBuffer(int unit) const;
    bool IsProfileLocalCopy(int profile) const;
    bool UseUnitLocalLog(int unit) const;
    // The folder of a profile's local log copy (created when missing); false when none.
    bool GetProfileLocalPath(int profile, QString* path) const;
    bool GetUnitLocalPath(int unit, QString* path) const { return GetProfileLocalPath(unit, path); }

    // ---- Unit tools (main_frame_tools.cpp).
    void OnUnitSettings(int unit);
    // ---- The FTP browser (main_frame_ftp_browser.cpp): a session to a unit (unit >= 0), to the
    // record as it is (-1), or to an FTP address with user and password.
    void OpenFtpSession(int unit, const QString& url = {}, const QString& user = {},
                        const QString& password = {});
    void CloseFtpSession();
    // Asks the browser's connection for its folder (keeps it alive before a download or play).
    void PingFtpSession();
    class CFtpBrowser* FtpBrowser() const { return m_ftpBrowser; }
    // Test seam: runs the "FTP Settings" sheet (default: modally) -> its result code.
    std::function<int(class COptionsSheet& sheet)> runOptionsSheet;

    // The unit's FTP storage and web pages in the desktop's programs (UM_UNIT_FTP, UM_UNIT_WWW).
    int GetUnitFtpPort(int unit) const;
    QString UnitFtpAddress(int unit) const;
    QString UnitWebAddress(int unit) const;
    void OnStartFtpsProxy();
    void OnRemoteTime();
    void OnSelectUnitCommand(int id);
    // Test seams: starting a program (argument vector, standard input) and opening a URL.
    std::function<talvo::StartResult(const QString& program, const QStringList& args,
                                     const QByteArray& input)>
        startProgramForTest;
    std::function<talvo::StartResult(const QString& url)> openUrlForTest;

    // ---- Options that take effect at once (main_frame_options.cpp).
    // Clamps the row limit to 10..1000000, applies it to every open grid and stores it.
    void SetRefreshLimit(int limit);
    // The call log's field formats ("Column State") and every grid's column widths ("Column
    // Width"): loaded at creation, saved by the exit sequence.
    void LoadCallLogLayout();
    void SaveCallLogLayout();
    // The unit index at every unit-bar position, in the bars' current order.
    std::vector<int> GetUnitBandOrder() const;
    // ---- Unit panels (main_frame_unit_panels.cpp): Unit Parameters of a monitored, connected
    // unit (UM_UNIT_PARAMETERS) and the Units List (34940).
    void OnUnitParameters(int unit);
    void OnUnitsList();
    // Called after the log pane's tabs change; nothing to do here.
    void NotifyTabsChanged() {}
    // Test seams: run a dialog (default: modally) -> its result code.
    std::function<void(talvo::CUnitParamsDlg& dialog)> runUnitParamsDialog;
    std::function<int(talvo::CAllListDialog& dialog)> runUnitsListDialog;

    // ---- Menus, Re-Login, captions and the position slider (main_frame_menus.cpp).
    // A popup's rules as it opens (unit, channel, monitor and FTP server lists, recognised by
    // their items); popups of other windows of the frame may call it too.
    void OnInitMenuPopup(QMenu* popup);
    void OnReLogin();
    void SetReLoginImage(bool active);
    bool IsReLoginActive() const { return m_reLogin.active; }
    void OnShowMainMenu();
    QMenu* createPopupMenu() override;
    // The FTP list's caption, from the FTP browser's connection (host and current folder).
    void UpdateFtpCaption(const QString& host, const QString& folder, bool connected);

    CFramePanes* Panes() const { return m_panes.get(); }
    CChildView* LogView() const { return m_logView; }
    CChevBar* ReBar() const { return m_rebar; }
    // The scrolling area of the unit bars (many units), or none.
    CUnitBarArea* UnitBarArea() const { return m_unitArea; }
    // Test seam: whether the desktop has a tray (default: ask the desktop).
    void SetTrayAvailableForTest(bool available) { m_trayOverride = available ? 1 : 0; }
    // Test seam: the desktop clock of the mistiming check and the unit times.
    void SetClockForTest(std::function<QDateTime()> now) {
        m_now = std::move(now);
        m_testClock = true;
    }

    // ---- IUnitLinkHost (the unit links' view of the program): the frame answers the
    // notification target, the warning marks, traces and settings, and hands the rest to the
    // application's link services (IFrameHost::AppLinkHost) when there are any.
    bool IsTraceShown(int level) override;
    void TraceLevelMessage(int level, const QString& line) override;
    int ErrorDialog(const QString& text, BoxClosed closed = {}) override;
    int SocketErrorCode(int wsaError, const QString& context, BoxClosed closed = {}) override;
    // The live audio's reports go to the playback part.
    void SetRealTimeRate(int unit, int rate) override;
    void QueryRealTimeCodec(int unit) override;
    bool GetUnitLinkProfile(int unit, talvo::UnitLinkProfile* out) override;
    talvo::UnitLinkSettings GetLinkSettings() override;
    talvo::MessageTarget MainWindow() override { return target(); }
    bool IsBusyWarningShown() override { return m_bBusyShown; }
    bool IsAuthWarningShown() override { return m_bAuthShown; }

    // ---- IUnitBarHost (the unit bars' view of the frame).
    int GetSetting(std::string_view key) override;
    talvo::UnitModelInfo GetUnitModel(int unit) override;
    // The bars ask through the interface; the answer is the frame's own.
    bool UseUnitLocalLog(int unit) override {
        return static_cast<const CMainFrame*>(this)->UseUnitLocalLog(unit);
    }
    bool ServesMessage(uint32_t message) override;

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void timerEvent(QTimerEvent* e) override;

private:
    // ITrayOutput: the tray state machine's icon and balloon.
    void ShowIcon(int iconId, const QString* tip) override;
    void ShowTrayBalloon(const QString& text, const QString& title, int flags,
                         int timeoutSec) override;

    int setting(std::string_view key) const { return m_host->GetSetting(key); }
    // The call-log grids' view of this frame.
    std::unique_ptr<ICallLogHost> MakeCallLogHost();
    TrayNotifySettings traySettings() const;
    void step(const std::string& name) { m_steps.push_back(name); }
    void addTrace(int level, const QString& text);
    bool onCreateClient();
    void registerCommands();
    void disableNotBuiltYet();
    bool createToolBar();
    bool createModeBar();
    bool createFtpBar();
    bool createMenuBar();
    bool createStatusBar();
    bool createReBar(bool monitorMode);
    QMenu* addMenu(QWidget* owner, const QString& title);
    bool createUnits(bool monitorMode);
    void installMessages();
    void exitSequence();
    void scheduleScreenshot();
    void restoreBarState(const std::string& section);
    void saveBarState(const std::string& section);
    QAction* addCommand(QWidget* owner, const QString& text, int id);
    void OnToggleUnitBars();
    // Menus (main_frame_menus.cpp).
    void addReLoginButtons(QToolBar* bar);
    void createWindowMenu(QMenuBar* bar);
    void addUnitCommands(QMenu* monitor);
    void registerMenuCommands();
    MenuRuleState menuRuleState() const;
    struct ReLoginState {
        bool active = false;  // held for the run only, never stored
        QString user, password;
        bool reconnect = true;
    } m_reLogin;
    QIcon m_reLoginIcons[2];
    void OnMonitorAll();
    bool validUnit(int unit) const { return unit >= 0 && unit < m_nUnitCount; }

    // Notification handlers.
    void OnConnectState(int unit, int64_t on);
    void OnUnitStatus(int unit);
    void OnUnitReconnect(int unit);
    void OnUnitStateMsg(int unit, int state);
    void OnChannelState(int unit, int channel);
    void OnChannelInfo(int unit, int channel);
    void OnLogRecord(int unit, int64_t lParam);
    int64_t OnUnitBusy(int unit);
    int64_t OnUnitAuthError(int unit);
    int64_t OnSelectionList(uint32_t id, talvo::Message& msg);
    void OnBandsMoved();

    // The Edit menu's call-log commands, routed to the current page's grid.
    void registerGridCommands();
    // Download To of one row: with the dialog (count: rows of the command, for its title) or
    // into the last folder. 1 queued, 0 not possible for this row, -1 cancelled.
    int downloadRowTo(CMyGridCtrl* grid, int row, bool dialog, int count);
    void installTransferMessages();
    // Download To's two name options, kept for the run of the program.
    bool m_bDownloadLongNames = false;
    bool m_bDownloadRenameMp3 = false;
    friend class CArchivePart;
    std::unique_ptr<CArchivePart> m_archive;
    void installUnitPageMessages();
    // The FTP browser of the "&FTP" tab (main_frame_ftp_browser.cpp).
    void registerFtpBrowserCommands();
    void runFtpSettings();
    // The menu bar's FTP menu, and the file-browser bar's filter drop-down.
    void createFtpMenu(QMenuBar* bar);
    void addFilterMenu(QMenu* menu);
    // A tab of the file browser whose mnemonic another key of the window takes gets a free one.
    void resolveTabMnemonics();
    friend class CFtpBrowser;
    void openUnitPage(const QString& url);
    // The replace question for a download target (6 Yes, 14 Yes to All, 7 No, else Cancel).
    // The replace question for a download target that exists (6 Yes, 14 Yes to All, 7 No, else
    // Cancel); `selected` entries are being downloaded.
    int askReplaceTarget(const FtpListEntry& entry, const QString& target, int selected);
    // A browser request for the session with the FTP settings filled in.
    FtpFileRequest browserRequest(const FtpBrowserSession& session) const;

    IFrameHost* m_host;
    LinkFactory m_linkFactory;
    std::vector<FrameUnitProfile> m_profiles;
    int m_nUnitCount = 0;
    talvo::CommandRegistry m_commands;  // before the receiver, which dispatches into it
    std::unique_ptr<talvo::MessageReceiver> m_receiver;
    std::unique_ptr<CTraceInbox> m_traceInbox;  // before the links, which post to it
    std::vector<std::string> m_steps;

    // Panes and bars.
    PaneSettings m_paneSettings;
    std::unique_ptr<CFramePanes> m_panes;
    CChildView* m_logView = nullptr;
    std::unique_ptr<ICallLogHost> m_callLogHost;
    CChevBar* m_rebar = nullptr;
    CUnitBarArea* m_unitArea = nullptr;
    QMenu* m_viewMenu = nullptr;
    QToolBar* m_toolBar = nullptr;
    QToolBar* m_modeBar = nullptr;
    QComboBox* m_logMode = nullptr;
    QToolBar* m_ftpBar = nullptr;

    // Playback: the bars, the current item, the play list, live listening.
    friend class CPlaybackPart;
    std::unique_ptr<CPlaybackPart> m_playback;

    // Unit tools and channel commands.
    void registerToolCommands();
    void registerUnitPanelCommands();
    QString toolsFolder() const;
    talvo::StartResult startTool(const QString& program, const QStringList& args,
                                 const QByteArray& input);
    bool unitReady(int unit) const;
    void selectTab(int page, int subPage);
    bool m_bProxyStarted = false;
    void WakeLogDownloadWait();
    // The call log's part and the nested waits it shares with the notes upload and the FTP
    // listing: their depth, an Exit asked for during one, the event that ends a wait early.
    friend class CCallLogPart;
    std::unique_ptr<CCallLogPart> m_callLog;
    int m_nRefreshDepth = 0;
    bool m_bExitPending = false;
    uint32_t m_nLogWaitLimitMs = 30u * 60u * 1000u;
    std::unique_ptr<talvo::Event> m_logWait;

    // Transfers.
    IFtpTransferQueue* m_transferQueue = nullptr;  // not owned
    // The task number a trace line about the next queued transfer carries.
    QString taskTag() const;
    QString m_strLogDownloadPath;
    bool m_bLogDownloadPending = false;
    bool m_bLogDownloadFailed = false;
    QString m_strUploadPath;
    QString m_strUploadRemote;
    bool m_bUploadPending = false;
    bool m_bUploadFailed = false;
    QString m_strUploadError;  // why the last waited upload failed
    bool m_bUploadDeleteAfter = false;
    bool m_bReplaceAll = false;      // "Yes to All" of Download to Archive, for the run
    bool m_bDownloadStop = false;    // Cancel in the replace question of Download to Archive
    QString m_strDownloadToFolder;   // the last folder of Download To ("LastDir" across runs)

    // Units.
    std::vector<std::unique_ptr<talvo::CUnitBarBase>> m_unitBars;
    std::vector<std::unique_ptr<IFrameUnitLink>> m_units;
    std::array<int, kMaxUnits> m_unitFlags{};  // status received since the last connect report
    bool m_bBandsReordered = false;
    bool m_bBusyShown = false;
    bool m_bAuthShown = false;
    bool m_bFirstPoll = true;

    // Tray and state.
    std::unique_ptr<CTrayIcon> m_tray;
    std::unique_ptr<CFTPSProxyThread> m_pFTPSProxyThread;  // from start-up to shut-down
    CTrayNotifier m_notifier{this};
    int m_nFrameState = 0;
    bool m_bQuit = false;
    class CFtpBrowser* m_ftpBrowser = nullptr;  // a child of the frame
    QString m_strFtpConnectionName;  // empty while the FTP browser is not connected
    bool m_bExited = false;
    int m_nTimer1Period = 1;
    int m_timer1 = 0;
    int m_timer2 = 0;
    std::function<QDateTime()> m_now;
    bool m_testClock = false;  // m_now moved by a test
    int m_trayOverride = -1;
    bool m_bPanesSized = false;  // sized once for the room the bars leave, at the first showing
};
