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
#include "platform/messages.h"
#include "platform/process.h"
#include "platform/sync.h"
#include "unitlink/unit_link_services.h"
#include "unitpanels/unit_bar.h"
#include "unitpanels/unit_bar_host.h"

class CArchivePart;
class CCallLogPart;
class CPlaybackPart;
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

    // ---- Playback: the play and sound bars, the play list, live listening, the tuning window's
    // line (playback_part.h).
    CPlaybackPart& Playback() const { return *m_playback; }
    // Exit's end of the browsers' running file operations (listings and fills).
    void CancelFileOperation();
    // Test seam: the save dialog of a play-to-file target (title, proposed path) -> chosen path.
    std::function<QString(const QString& title, const QString& proposed)> askSaveFileName;

    // ---- The transfers' part: the transfer queue, the call log's row downloads, the FTP
    // browser with its bar and menu, the FTPS proxy.
    CTransferPart& Transfers() const { return *m_transfers; }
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


    // ---- Options that take effect at once (main_frame_options.cpp).
    // Clamps the row limit to 10..1000000, applies it to every open grid and stores it.
    void SetRefreshLimit(int limit);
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
    void installMessages();
    void exitSequence();
    void scheduleScreenshot();
    void restoreBarState(const std::string& section);
    void saveBarState(const std::string& section);
    // Menus (main_frame_menus.cpp).
    void createWindowMenu(QMenuBar* bar);
    void registerMenuCommands();
    MenuRuleState menuRuleState() const;
    friend class CArchivePart;
    std::unique_ptr<CArchivePart> m_archive;
    // A tab of the file browser whose mnemonic another key of the window takes gets a free one.
    void resolveTabMnemonics();
    friend class CFtpBrowser;
    void openUnitPage(const QString& url);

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

    // Playback: the bars, the current item, the play list, live listening.
    friend class CPlaybackPart;
    std::unique_ptr<CPlaybackPart> m_playback;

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
