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
#include "mainwnd/call_log_requests.h"
#include "mainwnd/frame_host.h"
#include "mainwnd/frame_panes.h"
#include "mainwnd/frame_unit_link.h"
#include "mainwnd/tray_icon.h"
#include "mainwnd/my_grid_ctrl.h"
#include "mainwnd/tune_link.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "platform/sync.h"
#include "unitlink/unit_link_services.h"
#include "unitpanels/unit_bar.h"
#include "unitpanels/unit_bar_host.h"

class CArchivePart;
class CCallLogPart;
class CTrayPart;
class CTransferPart;
class CUnitsPart;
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
class CPlayStatusWnd;
class CSoundFileDlg;
class CWinAmpVolume;
class CWinAmpBalance;
class CWinAmpPos;
class CWinAmpTimePitch;
class CWaitToFileDlg;
namespace talvo {
class CSoundToolBar;
}

// A channel's label: 1..32 as a number, the Hi-Fi channels above as letters (32 is "A").
QString LiveChannelLabel(int channel);

// The path to play for a requested one: a shortcut (a path holding ".lnk", or a desktop entry)
// resolved to its target; any other path, or one that does not resolve, as it is.
std::string ShortcutTarget(const std::string& path);

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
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
    // The frame's message table, where its parts install their handlers.
    talvo::MessageMap& Messages() { return m_receiver->map(); }
    IFrameHost* Host() const { return m_host; }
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

    // ---- The tray part: the icon with its menu, and the notices while the window is hidden.
    CTrayPart& Tray() const { return *m_trayPart; }
    void BringToFront(bool maximised);
    // The log-mode selector follows the application's log load mode.
    void ApplyAppMode();
    int GetFrameState() const { return m_nFrameState; }

    // ---- The units part: the units' links and bars, their messages, the unit tools and
    // dialogs, Re-Login.
    CUnitsPart& Units() const { return *m_unitsPart; }

    void OnUpdateFrameTitle();

    // ---- Playback (commands of the play and sound bars, panel and engine reports).
    // The current item: path or source name and source type (0 file, 2 FTP, 3 live channel).
    void StartPlayback(const std::string& path, int sourceType, bool listMode, bool toFile,
                       bool feedBoth, bool option);
    void PlayCurrent(bool feedBoth, bool option);
    // Hears a unit's channel live; record: also into a file while it is heard.
    void PlayLiveChannel(int unit, int channel, bool record);
    void StopRealTimePlay();
    // Exit's end of the browsers' running file operations (listings and fills).
    void CancelFileOperation();
    // The Signal Generation dialog's Play (false) and Stop (true).
    void OnSignalGenPlay(bool stop);
    void SetPlayTexts(const QString& status, const QString& position, const QString& format,
                      const QString& list);
    void SetPositionRealTime(bool realTime);
    void ClearPlayStatus();
    // The play list handed over by the call log (count items); starts its first item.
    void PlayList(std::vector<std::string> paths, int sourceType);
    const std::string& CurrentPath() const { return m_strCurrentPath; }
    int CurrentSourceType() const { return m_nCurrentSource; }
    int ListIndex() const { return m_nListIndex; }
    bool ListMode() const { return m_bListMode; }
    CPlayStatusWnd* PlayStatusWnd() const { return m_pPlayStatus; }
    CWinAmpVolume* VolumeSlider() const { return m_pVolume; }
    CWinAmpBalance* BalanceSlider() const { return m_pBalance; }
    CWinAmpPos* PositionSlider() const { return m_pPosition; }
    CWinAmpTimePitch* PitchSlider() const { return m_pPitch; }
    talvo::CSoundToolBar* PlayBar() const { return m_playBar; }
    QToolBar* SoundBar() const { return m_soundBar; }
    CWaitToFileDlg* PlayToFileDialog() const { return m_pPlayToFileDlg; }
    // Test seam: the save dialog of a play-to-file target (title, proposed path) -> chosen path.
    std::function<QString(const QString& title, const QString& proposed)> askSaveFileName;
    // Test seam: runs the Open command's dialog (default: modally) -> its result code.
    std::function<int(CSoundFileDlg& dialog)> runSoundFileDlg;
    // The signal generator's dialog, run modally over the frame by "Signal Generation..";
    // while none is plugged in the command stays disabled.
    std::function<void(QWidget* parent)> runSignalGenDialog;

    // ---- The DSP tuning window's thread: it plugs in here once it runs; the forwarders post
    // to it from any thread and do nothing while there is none.
    void SetTuningThread(const talvo::MessageTarget& thread) { m_tuneLink->Attach(thread); }
    std::shared_ptr<CTuneLink> TuneLink() const { return m_tuneLink; }
    void PostDspCpuLoad(int percent) { m_tuneLink->PostDspCpuLoad(percent); }
    void PostLimiterLevel(int level) { m_tuneLink->PostLimiterLevel(level); }
    void PostEqBandCount(int count, bool flag) { m_tuneLink->PostEqBandCount(count, flag); }
    void PostCompressorState(int on) { m_tuneLink->PostCompressorState(on); }

    // ---- The transfers' part: the transfer queue, the call log's row downloads, the FTP
    // browser with its bar and menu, the FTPS proxy.
    CTransferPart& Transfers() const { return *m_transfers; }
    // ---- Buffered and FTP plays (main_frame_transfers.cpp).
    // The end of a download: a pending buffered play of the same path plays, or says why not.
    void EndBufferedPlay(const QString& result, const QString& path);
    // The call log's recording requests (UM_GRID_FTP_PLAY and kin). flags: 1 play into a file,
    // 2 `list` holds a play list, 4 keep the list mode (an item of the current list).
    void OnGridFtpPlay(int flags, const FtpFileRequest* request, FtpFileRequestList* list);
    // Buffered play: plays the cached copy, or downloads it first into the cache.
    void PlayViaDownload(FtpFileRequest request, bool toFile);
    bool IsBufferedPlayPending() const { return m_bPlayPending; }
    QString PendingPlayPath() const { return m_strPlayCachePath; }
    // Save dialogs (main_frame_export.cpp): the folder one opens in (the last one chosen there,
    // else the music or documents folder, else home); whether a path lies in the private
    // temporary folder; the refusal box for one; the dialog asked again until a path is allowed
    // or none is chosen.
    QString saveStartFolder(const QString& last, bool documents) const;
    bool isPrivateTempPath(const QString& path) const;
    bool refuseSaveTarget(const QString& path);
    QString askSavePath(const QString& title, const QString& proposed, const QString& filter);
    // Test seam: the confirmation of Delete Archive File and of the Log Query's restart.
    std::function<bool(const QString& text)> askConfirm;

    // ---- The archive part: the explorers' host and the archive tasks.
    CArchivePart& Archive() const { return *m_archive; }
    // Whether the program is ending.
    bool IsQuitting() const { return m_bQuit; }

    // ---- The call log's part: Load/Refresh, Clear, notes, the log query and the exports.
    CCallLogPart& CallLog() const { return *m_callLog; }
    // Whether a nested wait (a refresh, a notes upload, a listing) is running.
    bool IsRefreshRunning() const { return m_nRefreshDepth > 0; }
    // The most a log download is waited for before the refresh gives it up.
    void SetLogDownloadWaitLimitMs(uint32_t ms) { m_nLogWaitLimitMs = ms; }


    // ---- Channel commands and live listening (main_frame_channels.cpp).
    void OnChannelExamine(uint64_t unitChannel, int64_t listening);
    void StopRealTimeChannel(int unit, int channel);
    bool StopRealTimeChannelCurrent();
    bool StopRealTimeIfUnit(int unit);
    bool IsRealTimeUnit(int unit) const;
    bool IsRealTimeChannel(uint64_t unitChannel) const;
    int PlayMode() const { return m_nPlayMode; }
    int LiveUnit() const { return m_host->GetLiveUnit(); }
    int LiveChannel() const { return m_host->GetLiveChannel(); }

    // ---- Options that take effect at once (main_frame_options.cpp).
    // Clamps the row limit to 10..1000000, applies it to every open grid and stores it.
    void SetRefreshLimit(int limit);
    // The play status window takes the level and time settings again.
    void ApplyPlayStatusSettings();
    // The call log's field formats ("Column State") and every grid's column widths ("Column
    // Width"): loaded at creation, saved by the exit sequence.
    void LoadCallLogLayout();
    void SaveCallLogLayout();
    // Called after the log pane's tabs change; nothing to do here.
    void NotifyTabsChanged() {}

    // ---- Menus, captions and the position slider (main_frame_menus.cpp).
    // A popup's rules as it opens (unit, channel, monitor and FTP server lists, recognised by
    // their items); popups of other windows of the frame may call it too.
    void OnInitMenuPopup(QMenu* popup);
    void OnShowMainMenu();
    QMenu* createPopupMenu() override;
    // The position slider takes the frame's width (-1: the current one) unless its bar floats.
    void FitPositionSlider(int frameWidth = -1);
    void watchSoundBarWidth();

    CFramePanes* Panes() const { return m_panes.get(); }
    CChildView* LogView() const { return m_logView; }
    // The frame's own bars and the View menu, which the rebar and the bars' menu hold.
    QToolBar* ToolBar() const { return m_toolBar; }
    QToolBar* ModeBar() const { return m_modeBar; }
    QComboBox* LogModeBox() const { return m_logMode; }
    
    QMenu* ViewMenu() const { return m_viewMenu; }
    // A command's item on a bar or menu, and a popup whose items are updated as it opens.
    QAction* addCommand(QWidget* owner, const QString& text, int id);
    QMenu* addMenu(QWidget* owner, const QString& title);
    // A step of the creation or the exit (Steps()).
    void step(const std::string& name) { m_steps.push_back(name); }
    // Test seam: the desktop clock of the mistiming check and the unit times.
    void SetClockForTest(std::function<QDateTime()> now) {
        m_now = std::move(now);
        m_testClock = true;
    }
    // The desktop clock (a test's while one is set).
    QDateTime Now() const { return m_now(); }
    bool HasTestClock() const { return m_testClock; }

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void timerEvent(QTimerEvent* e) override;

private:
    int setting(std::string_view key) const { return m_host->GetSetting(key); }
    // The call-log grids' view of this frame.
    std::unique_ptr<ICallLogHost> MakeCallLogHost();
    void addTrace(int level, const QString& text);
    bool onCreateClient();
    void registerCommands();
    void disableNotBuiltYet();
    bool createToolBar();
    bool createModeBar();
    bool createMenuBar();
    bool createStatusBar();
    bool createPlayBar();
    bool createSoundBar();
    void installMessages();
    void exitSequence();
    void scheduleScreenshot();
    void restoreBarState(const std::string& section);
    void saveBarState(const std::string& section);
    // Menus (main_frame_menus.cpp).
    void createWindowMenu(QMenuBar* bar);
    void registerMenuCommands();
    MenuRuleState menuRuleState() const;
    void updatePlayTexts();
    int m_playTextsIndex = -2;
    int m_playTextsCount = -1;

    // Playback (main_frame_play.cpp).
    void registerPlayCommands();
    void installPlayMessages();
    void installTransferMessages();
    friend class CArchivePart;
    std::unique_ptr<CArchivePart> m_archive;
    // A tab of the file browser whose mnemonic another key of the window takes gets a free one.
    void resolveTabMnemonics();
    friend class CFtpBrowser;
    void openUnitPage(const QString& url);
    // Posts the call-log play list's item as a play request that keeps the list mode.
    void postFtpListItem(int index);
    void OnPlayNext(int step);
    void OnScanForwardPress();
    void OnScanRelease(bool back);
    void OnScanBackPress();
    void OnVoiceDetect();
    void OnGainSwitch(int index);
    void OnFileOpen();
    void OnSetPlayEOF();
    void OnPlayRequest(talvo::Message& msg);
    void OnPlayToFileTarget(talvo::Message& msg);
    void OnPlayToFileProgress(talvo::Message& msg);
    void ShowPlayButtonState(bool stopped);
    bool playBarVisible() const;
    QString listText() const;

    IFrameHost* m_host;
    talvo::CommandRegistry m_commands;  // before the receiver, which dispatches into it
    std::unique_ptr<talvo::MessageReceiver> m_receiver;
    std::vector<std::string> m_steps;

    // Panes and bars.
    PaneSettings m_paneSettings;
    std::unique_ptr<CFramePanes> m_panes;
    CChildView* m_logView = nullptr;
    std::unique_ptr<ICallLogHost> m_callLogHost;
    QMenu* m_viewMenu = nullptr;
    QToolBar* m_toolBar = nullptr;
    QToolBar* m_modeBar = nullptr;
    QComboBox* m_logMode = nullptr;
    talvo::CSoundToolBar* m_playBar = nullptr;
    QToolBar* m_soundBar = nullptr;
    CPlayStatusWnd* m_pPlayStatus = nullptr;
    CWinAmpVolume* m_pVolume = nullptr;
    CWinAmpBalance* m_pBalance = nullptr;
    CWinAmpPos* m_pPosition = nullptr;
    CWinAmpTimePitch* m_pPitch = nullptr;

    // Playback state: the current item, the play list and the play-to-file progress.
    std::string m_strCurrentPath;
    int m_nCurrentSource = 0;
    std::vector<std::string> m_playList;
    int m_nListSource = 0;
    int m_nListIndex = 0;
    int m_nLastIndex = 0;
    bool m_bListMode = false;
    CWaitToFileDlg* m_pPlayToFileDlg = nullptr;
    std::string m_strPlayToFileFolder;
    int m_nPlayImage = -1;
    std::shared_ptr<CTuneLink> m_tuneLink = std::make_shared<CTuneLink>();

    // Channel commands.
    void registerChannelCommands();
    int liveAudioPort(IFrameUnitLink* link) const;
    void StartListening(int unit, int channel);
    // Asks a monitored, connected unit to stream the channel again (bar, exam, keep-alives).
    void armListening(int unit, int channel);
    void replayLive(int unit, bool flipRecording);
    int m_nSelectedChannel = 0;  // 1-based, 0 none
public:
    int SelectedChannel() const { return m_nSelectedChannel; }
    void SetSelectedChannel(int channel) { m_nSelectedChannel = channel; }

private:
    int m_nPlayMode = 0;         // 3 while a live channel plays

    // Playback's busy cursor, while the engine opens a source.
    void OnPlayerBusy(bool busy);
    int m_nPlayerBusy = 0;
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
    friend class CTransferPart;
    std::unique_ptr<CTransferPart> m_transfers;
    // The pending buffered play: its cache file, to-file flag and the request it came from.
    QString m_strPlayCachePath;
    QString m_strPlayCacheRemote;
    bool m_bPlayPending = false;
    bool m_bPlayToFile = false;
    bool m_bPlayListItem = false;
    // The call log's play list ("Play Selected") while its items are played.
    FtpFileRequestList m_ftpPlayList;
    bool m_bFtpList = false;

    // Units.
    std::unique_ptr<CUnitsPart> m_unitsPart;

    // Tray and state.
    std::unique_ptr<CTrayPart> m_trayPart;
    int m_nFrameState = 0;
    bool m_bQuit = false;
    bool m_bExited = false;
    int m_nTimer1Period = 1;
    int m_timer1 = 0;
    int m_timer2 = 0;
    std::function<QDateTime()> m_now;
    bool m_testClock = false;    // m_now moved by a test
    bool m_bPanesSized = false;  // sized once for the room the bars leave, at the first showing
};
