/*
 * Builds the main window, routes commands and messages through it, and takes it down again. The
 * constructor makes the parts and installs their message handlers; OnCreate() then adds panes,
 * commands, bars, units, tray and timers in a fixed order, since later steps use what earlier ones
 * made. Buttons and menu items go through the command registry, and an update pass refreshes their
 * state afterwards. m_nFrameState is 0 until creation is nearly done, 1 while the window is hidden
 * and 2 once it is opened. Closing normally only hides the window; OnExit() sets m_bQuit, so that
 * closeEvent() runs exitSequence() once and ends the event loop.
 */
#include "mainwnd/main_frame.h"
#include "mainwnd/archive_part.h"
#include "mainwnd/call_log_part.h"
#include "mainwnd/playback_part.h"
#include "mainwnd/transfer_part.h"
#include "mainwnd/tray_part.h"
#include "mainwnd/units_part.h"

#include <QApplication>

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QShowEvent>
#include <QStatusBar>
#include <QTabWidget>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QTimerEvent>
#include <QToolBar>

#include <algorithm>
#include <cstdlib>

#include "archive/shell_list.h"
#include "controls/message_pump.h"
#include "controls/sound_tool_bar.h"
#include "mainwnd/child_view.h"
#include "mainwnd/frame_controls.h"
#include "mainwnd/frame_messages.h"
#include "mainwnd/frame_strings.h"
#include "mainwnd/ftp_browser.h"
#include "mainwnd/not_built_yet.h"
#include "mainwnd/trace_view.h"
#include "mainwnd/unit_bar_area.h"
#include "mainwnd/win_place.h"
#include "platform/debug_trace.h"
#include "platform/registry.h"
#include "platform/setting_keys.h"

// Only the parts and their handlers are made here; no pane, bar or timer exists until OnCreate().
// Handlers installed now can therefore run while m_logView and m_panes are still null, and have to
// check for that.
CMainFrame::CMainFrame(IFrameHost* host, LinkFactory linkFactory, QWidget* parent)
    : QMainWindow(parent),
      m_host(host),
      m_commands(WM_COMMAND),
      m_now([] { return QDateTime::currentDateTime(); }) {
    talvo::RegisterFrameStrings();
    // The receiver has to exist before the tray part is built and before installMessages(),
    // because target() and the message table both come from it.
    m_receiver = std::make_unique<talvo::MessageReceiver>(this);
    m_callLog = std::make_unique<CCallLogPart>(*this);
    m_archive = std::make_unique<CArchivePart>(*this);
    m_playback = std::make_unique<CPlaybackPart>(*this);
    m_transfers = std::make_unique<CTransferPart>(*this);
    m_unitsPart = std::make_unique<CUnitsPart>(*this, std::move(linkFactory));
    // The tray part asks through this callback whether the window is open (state 2), so it needs
    // no copy of the state that could go stale.
    m_trayPart = std::make_unique<CTrayPart>(this, m_commands, m_host, target(),
                                             [this] { return m_nFrameState == 2; });
    // Comes after all parts are made, since several of them install their own handlers from inside
    // this call.
    installMessages();
    setObjectName(QStringLiteral("mainFrame"));
    // Closing hides the window to the tray, so the frame has no minimise box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    resize(1280, 860);  // until a stored placement applies
}

CMainFrame::~CMainFrame() {
    // A note still being typed commits when its editor loses the focus: that must happen now,
    // while the grids' host lives, not when the window closes after the members are gone.
    if (QWidget* focus = QApplication::focusWidget();
        focus && m_logView && m_logView->isAncestorOf(focus))
        focus->clearFocus();
    // The panes lose their shell host before the parts go, so they keep no pointer into a
    // half-destroyed frame.
    if (m_panes) m_panes->SetShellHost(nullptr, {}, false);
    // Reset by hand to fix the order: units first, then tray. Left to the member order, the tray
    // part would go first. Both pointers are null from here on, which is why UpdateCommandUI()
    // tests m_trayPart.
    m_unitsPart.reset();
    m_trayPart.reset();
}

// ---------------------------------------------------------------------------------------------
// Creation

int CMainFrame::OnCreate() {
    const bool monitorMode = setting(SettingKey::MonitorMode) != 0;
    // The link host is set before createUnits() and ConnectEnabledUnits(), so it is in place when
    // links are made and connected.
    talvo::SetUnitLinkHost(m_unitsPart.get());
    // Hiding the last window to the tray must not end the program; closeEvent() calls quit()
    // itself on a real exit.
    QGuiApplication::setQuitOnLastWindowClosed(false);

    if (!onCreateClient()) return -1;
    if (!m_logView) {
        qDebug("Failed to create view window\n");
        return -1;
    }
    // m_panes was given a pointer to m_paneSettings in onCreateClient(), so the stored values must
    // be in the struct before ApplyVisibility() is called.
    m_paneSettings.Trace = setting(SettingKey::Trace);
    m_paneSettings.Tree = setting(SettingKey::Tree);
    m_paneSettings.Panel1 = setting(SettingKey::Panel1);
    m_paneSettings.Panel2 = setting(SettingKey::Panel2);
    m_panes->ApplyVisibility();
    step("pane visibility");

    // Needs m_panes, which registers commands of its own and whose tabs are looked through, so it
    // cannot move above onCreateClient().
    registerCommands();
    if (!createToolBar() || !createModeBar() || !m_transfers->createFtpBar()) return -1;
    if (!createMenuBar() || !createStatusBar()) return -1;
    if (!m_playback->createPlayBar() || !m_playback->createSoundBar()) return -1;
    if (!m_unitsPart->createReBar(monitorMode)) return -1;
    if (!m_unitsPart->createUnits(monitorMode)) return -1;
    m_archive->connectExplorers();

    // Download To starts where the last run's one ended.
    m_transfers->LoadDownloadToFolder();

    // The transfer manager starts hidden in every run.
    m_host->SetSetting(SettingKey::ShowTransferManager, 0);
    m_transfers->FtpBar()->hide();
    // QMainWindow matches saved bars by object name, so this has to follow the creation of the
    // bars; one made later would not get its saved place.
    restoreBarState("Bar State");
    CUnitsPart& units = *m_unitsPart;
    // Without a bar area the first unit's bar decides for all: if the restored state left it
    // hidden, every unit's bar is hidden, so that no mixture of shown and hidden bars remains.
    if (!units.UnitBarArea() && units.GetUnitCount() > 0 && units.GetUnitBar(0) &&
        units.GetUnitBar(0)->isHidden()) {
        for (int i = 0; i < units.GetUnitCount(); ++i) units.GetUnitBar(i)->hide();
    }
    step("bar state");

    m_trayPart->createTray();
    UpdateCommandUI();
    step("tray");

    units.UpdateLogCaption();
    step("captions");
    m_playback->ClearPlayStatus();

    m_transfers->startProxyThread();

    m_nTimer1Period = 1;
    m_timer1 = startTimer(m_nTimer1Period * 1000);
    m_timer2 = startTimer(kTimer2PeriodMs);
    step("timers");

    // OnTimer() ignores timer 1 while the state is 0, so unit polling is possible only from here
    // on. State 1 means created but not opened; OnOpenMainWindow() sets 2.
    m_nFrameState = 1;
    m_host->SetFrameState(1);
    LoadCallLogLayout();
    step("call-log layout");

    const bool oneUnit = units.GetUnitCount() == 1;
    // With several units this selects the all-units page, by the same arguments as
    // UM_SELECT_ALL_UNITS. With exactly one unit that page would add nothing, so the call is (-1,
    // 0) instead.
    m_logView->SelectPage(oneUnit ? -1 : 0, oneUnit ? 0 : -1);
    units.AddLogEvent(0, talvo::FrameString(60515), 2);
    m_trayPart->ResetNotices();
    OnUpdateFrameTitle();
    step("title");

    // Connecting comes after the log, tray and captions are ready, so that what the links report
    // has somewhere to go.
    units.ConnectEnabledUnits();
    step("connect enabled units");
    scheduleScreenshot();
    return 0;
}

// Does nothing unless the path variable is set. A delay that is missing, zero or not a number
// counts as 10000 ms.
void CMainFrame::scheduleScreenshot() {
    // Test hook for the screenshot script: TALVO_SCREENSHOT=<png> grabs the screen (or this
    // window) after TALVO_SCREENSHOT_DELAY_MS, then exits.
    const QString path = qEnvironmentVariable("TALVO_SCREENSHOT");
    if (path.isEmpty()) return;
    const int delay = qEnvironmentVariableIntValue("TALVO_SCREENSHOT_DELAY_MS");
    // TALVO_SCREENSHOT_COMMANDS=<id>,<id>...: commands given half-way, as a user would; an
    // entry "listen:<unit>:<channel>" listens to a channel, as its channel button does; any other
    // entry is a path, played as if opened.
    const QStringList commands =
        qEnvironmentVariable("TALVO_SCREENSHOT_COMMANDS").split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (!commands.isEmpty()) {
        // Half of the delay leaves the commands the other half to take effect before the grab:
        // with 4000 ms they run at 2000 ms, with no delay given at 5000 ms.
        QTimer::singleShot((delay > 0 ? delay : 10000) / 2, this, [this, commands] {
            for (const QString& id : commands) {
                bool number = false;
                const int command = id.toInt(&number);
                const QStringList listen = id.split(QLatin1Char(':'));
                // A whole number is tried first, then the three-part listen form, and the rest is
                // taken as a path. "listen:2:5" posts 2 << 16 | 5 = 131077. Entries are split at
                // commas, so a path containing one cannot be given.
                if (number)
                    OnCommand(command);
                else if (listen.size() == 3 && listen[0] == QLatin1String("listen"))
                    target().post(UM_CHANNEL_EXAMINE,
                                  uint64_t(listen[1].toUInt()) << 16 | (listen[2].toUInt() & 0xFFFF), 0);
                else
                    target().post(UM_PLAY_FILE, 0, 0, talvo::Payload::of(id.toStdString()));
            }
        });
    }
    QTimer::singleShot(delay > 0 ? delay : 10000, this, [this, path] {
        QPixmap shot;
        if (QScreen* screen = QGuiApplication::primaryScreen()) shot = screen->grabWindow(0);
        // Some platforms give no screen picture, and the offscreen one has no real screen; the
        // window then renders itself instead.
        if (shot.isNull() || QGuiApplication::platformName() == QLatin1String("offscreen"))
            shot = grab();
        const bool saved = shot.save(path, "PNG");
        qInfo("screenshot %s: %s", saved ? "saved" : "NOT saved", qPrintable(path));
        // Goes through the normal exit, so settings are saved and units disconnected; during a
        // refresh it is put off until that has unwound.
        OnExit();
    });
}

namespace {
// What the call-log grids ask of the frame.
class FrameCallLogHost : public ICallLogHost {
public:
    explicit FrameCallLogHost(CMainFrame* frame) : m_frame(frame) {}
    QDateTime GetUnitTime(int unit) override { return m_frame->Units().GetUnitTime(unit); }
    QString GetUnitName(int unit) override { return m_frame->Units().GetUnitName(unit); }
    QString GetUnitDescription(int unit) override {
        return m_frame->Units().GetUnitDescription(unit);
    }
    int GetUnitChannelCount(int unit) override {
        return m_frame->Units().GetUnitChannelCount(unit);
    }
    // Gives the description, or the number when the description is empty, and returns false when
    // both are. Channels are 0 to 31. With no link or a channel outside that range, *name is left
    // untouched.
    bool GetChannelName(int unit, int channel, QString* name) override {
        IFrameUnitLink* link = m_frame->Units().GetUnitConnection(unit);
        if (!link || channel < 0 || channel >= 32) return false;
        QString description, number;
        link->GetChannelInfo(channel, &description, &number);
        *name = description.isEmpty() ? number : description;
        return !name->isEmpty();
    }
    bool IsUnitMonitored(int unit) override { return m_frame->Units().IsUnitMonitored(unit); }
    bool HasFlashBuffer(int unit) override {
        IFrameUnitLink* link = m_frame->Units().GetUnitConnection(unit);
        // A unit without a link counts as having no buffer.
        return link && link->IsBufferPresent();
    }
    bool UseUnitLocalLog(int unit) override { return m_frame->Units().UseUnitLocalLog(unit); }
    void OnRecordingCommand(CMyGridCtrl* grid, int row, int id) override {
        m_frame->Transfers().OnRecordingCommand(grid, row, id);
    }
    bool MenuAllowed(const char* key) override { return m_frame->Units().GetSetting(key) != 0; }
    // Packs the unit above the low 16 bits and the channel into them: unit 1, channel 3 gives
    // 65539. The last argument tells the handler whether the channel is already being listened to
    // live. It is posted, so the grid's own event handling does not run the action from within
    // itself.
    void ExamineChannel(int unit, int channel) override {
        const uint64_t unitChannel = uint64_t(unit) << 16 | uint64_t(channel & 0xFFFF);
        m_frame->target().post(UM_CHANNEL_EXAMINE, unitChannel,
                               m_frame->Playback().IsRealTimeChannel(unitChannel) ? 1 : 0);
    }
    void OnNotesEdited() override { m_frame->CallLog().OnNotesEdited(); }
    void StopPlay() override {
        // Sent as a command message like a menu item's, so it takes the same path through the
        // registry.
        m_frame->target().post(m_frame->Commands().commandMessage(), ID_STOP_PLAY);
    }
    void OnRowsCommand(CMyGridCtrl* grid, const QList<QPersistentModelIndex>& rows,
                       int id) override {
        m_frame->Transfers().OnRowsCommand(grid, rows, id);
    }
    void OnExportCommand(CMyGridCtrl* grid, const std::vector<int>& rows, bool all,
                         int id) override {
        m_frame->CallLog().OnExportCommand(grid, rows, all, id);
    }

private:
    CMainFrame* m_frame;
};
}  // namespace

std::unique_ptr<ICallLogHost> CMainFrame::MakeCallLogHost() {
    return std::make_unique<FrameCallLogHost>(this);
}

bool CMainFrame::onCreateClient() {
    // The view receives a bare pointer to this host, so the host is made first and the frame keeps
    // ownership of it.
    m_callLogHost = MakeCallLogHost();
    CallLogSettings logSettings;
    // A stored limit below 10 is raised, so 0 or 3 becomes 10.
    logSettings.refreshLimit = std::max(10, setting(SettingKey::RefreshLimit));
    logSettings.showSystem = setting(SettingKey::LogMsgSys) != 0;
    logSettings.showChannel = setting(SettingKey::LogMsgChanel) != 0;
    // More than 12 units always keep their logs per unit.
    const int unitCount = m_unitsPart->GetUnitCount();
    // 13 units force separate logs whatever the setting says; with 12 the setting still decides.
    logSettings.logPerUnit = setting(SettingKey::LogMsgTables) != 0 || unitCount > 12;
    auto* log = new CChildView(unitCount, setting(SettingKey::MonitorMode) != 0,
                               m_callLogHost.get(), logSettings);
    log->setObjectName(QStringLiteral("logView"));
    m_logView = log;
    // The tab widget is found by its object name; if the view has none of that name, nothing is
    // connected and the rest goes on as usual.
    if (auto* pages = log->findChild<QTabWidget*>(QStringLiteral("logPages"))) {
        // Another page is another unit: the channel chosen on the last one is not its own.
        connect(pages, &QTabWidget::currentChanged, this, [this] {
            m_playback->SetSelectedChannel(0);
            m_unitsPart->UpdateLogCaption();
        });
    }
    m_panes = std::make_unique<CFramePanes>(this, log, &m_paneSettings);
    // The panes change m_paneSettings through their pointer and then call back, so these callbacks
    // read the new values from the struct. Trace and the two panels are written to the store at
    // once; Tree is only handed to the host, and exitSequence() saves it.
    m_panes->saveTrace = [this] {
        m_host->SetSetting(SettingKey::Trace, m_paneSettings.Trace);
        m_host->SaveSettings({SettingKey::Trace});
    };
    m_panes->treeChanged = [this] { m_host->SetSetting(SettingKey::Tree, m_paneSettings.Tree); };
    m_panes->savePanels = [this] {
        m_host->SetSetting(SettingKey::Panel1, m_paneSettings.Panel1);
        m_host->SetSetting(SettingKey::Panel2, m_paneSettings.Panel2);
        m_host->SaveSettings({SettingKey::Panel1, SettingKey::Panel2});
    };
    // The caption button posts the same command as the Tree menu item, so one handler serves both
    // and the checked states stay in step.
    connect(m_panes->tabView(), &CMyTabView::captionButtonClicked, this,
            [this] { target().post(WM_COMMAND, ID_VIEW_TREE); });
    m_panes->traceView()->SetTraceColor(setting(SettingKey::TraceColor) != 0);
    setCentralWidget(m_panes->root());
    // The window has not been laid out yet, so the sizes get a floor of 600 by 800. showEvent()
    // sets them again from the real room.
    m_panes->ApplySizes(std::max(height(), 600), std::max(width(), 800));
    step("panes");
    return true;
}

// The action belongs to the owner widget. Binding ties it to the id, so one registered command can
// stand behind several items, such as Trace on the tool bar and in the View menu.
QAction* CMainFrame::addCommand(QWidget* owner, const QString& text, int id) {
    return m_commands.bind(owner->addAction(text), id, target());
}

// The owner must be a QMenuBar or a QMenu: whatever is not a bar is cast to QMenu without a check.
QMenu* CMainFrame::addMenu(QWidget* owner, const QString& title) {
    auto* bar = qobject_cast<QMenuBar*>(owner);
    QMenu* menu = bar ? bar->addMenu(title) : static_cast<QMenu*>(owner)->addMenu(title);
    // The update-UI pass of a menu runs as it opens.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { OnInitMenuPopup(menu); });
    return menu;
}

void CMainFrame::UpdateCommandUI() {
    m_commands.updateBound();
    if (m_trayPart) m_trayPart->updateMenu(false);
    m_playback->updatePlayTexts();
}

void CMainFrame::UpdateShownCommandUI() {
    // The tray menu updates itself as it opens.
    m_commands.updateShown();
    if (m_trayPart) m_trayPart->updateMenu(true);
    m_playback->updatePlayTexts();
}

bool CMainFrame::createToolBar() {
    m_toolBar = new QToolBar(tr("ToolBar"), this);
    // saveState() and restoreState() identify a bar by its object name; renaming it makes the
    // stored bar layout lose track of it.
    m_toolBar->setObjectName(QStringLiteral("bar59392"));
    m_toolBar->setWindowTitle(QStringLiteral("ToolBar"));
    // Monitor mode's bar (364) has no call log to load or clear; the normal one is 279.
    const bool monitorMode = setting(SettingKey::MonitorMode) != 0;
    m_toolBar->setProperty("resourceId", monitorMode ? 364 : 279);
    addCommand(m_toolBar, tr("Properties"), ID_PROGRAM_SETTINGS);
    m_unitsPart->addReLoginButtons(m_toolBar);
    if (!monitorMode) {
        addCommand(m_toolBar, tr("Load Log"), ID_LOG_LOAD);
        addCommand(m_toolBar, tr("Clear Logs"), ID_LOG_CLEAR);
    }
    m_toolBar->addSeparator();
    addCommand(m_toolBar, tr("Monitoring"), ID_UNIT_MONITORING);
    addCommand(m_toolBar, tr("Monitor All"), ID_MONITOR_ALL);
    m_toolBar->addSeparator();
    addCommand(m_toolBar, tr("Trace"), ID_VIEW_TRACE);
    addCommand(m_toolBar, tr("Tree"), ID_VIEW_TREE);
    addCommand(m_toolBar, tr("Browser"), ID_VIEW_FILE_BROWSER_PANE);
    step("toolbar");
    return true;
}

bool CMainFrame::createModeBar() {
    m_logMode = new QComboBox(this);
    m_logMode->setObjectName(QStringLiteral("combo34942"));
    m_logMode->setFixedWidth(150);
    for (uint32_t id : {34944u, 34945u, 34946u}) m_logMode->addItem(talvo::FrameString(id));
    // The stored index is applied before the signal is connected, so creation neither writes the
    // setting back nor moves the focus to the log.
    m_logMode->setCurrentIndex(setting(SettingKey::LogLoadMode));
    connect(m_logMode, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_host->SetSetting(SettingKey::LogLoadMode, index);
        if (m_logView) m_logView->setFocus();
    });
    m_modeBar = new QToolBar(tr("Mode"), this);
    m_modeBar->setObjectName(QStringLiteral("barMode"));
    m_modeBar->addWidget(m_logMode);
    step("combobox");
    return true;
}

bool CMainFrame::createMenuBar() {
    // The system-menu items live in its menus.
    QMenuBar* menu = menuBar();
    menu->setObjectName(QStringLiteral("bar106"));
    // Monitor mode's menu (365) leaves out what acts on call-log grids, which its log pane
    // does not hold: the Edit menu, the log views and the exports. The normal menu is 278.
    const bool monitorMode = setting(SettingKey::MonitorMode) != 0;
    menu->setProperty("resourceId", monitorMode ? 365 : 278);
    menu->setWindowTitle(MenuBarTitle(m_host->GetAppTitle()));
    QMenu* file = addMenu(menu, tr("&File"));
    addCommand(file, tr("&Open sound file..."), ID_FILE_OPEN);
    addCommand(file, tr("Signal &Generation.."), ID_SIGNAL_GENERATION);
    addCommand(file, tr("&Voice Detection"), ID_VOICE_DETECT);
    file->addSeparator();
    addCommand(file, tr("&Program Properties..."), ID_PROGRAM_SETTINGS);
    addCommand(file, tr("Re-Log&in"), ID_RELOGIN);
    addCommand(file, tr("WAV Protect Passwor&d..."), ID_WAV_PROTECT);
    file->addSeparator();
    addCommand(file, tr("&Close window"), ID_APP_CLOSE_WINDOW);
    addCommand(file, tr("E&xit"), ID_APP_EXIT);
    // The Edit commands act on the grid of the log pane's current page.
    QMenu* edit = monitorMode ? new QMenu(this) : addMenu(menu, tr("&Edit"));
    // Text after the tab is only displayed. Qt makes no shortcut of it, so Ctrl+C stays with the
    // widget that has the focus, unlike F8, Ctrl+F and F3 below, which are real shortcuts.
    addCommand(edit, tr("&Copy\tCtrl+C"), ID_EDIT_COPY);
    addCommand(edit, tr("&Delete Row"), ID_EDIT_DELETE_ROW)->setShortcut(QKeySequence(Qt::Key_F8));
    // F2 is the key of the view that has the focus (the grid edits a note, the FTP list
    // renames): no key of the whole window.
    addCommand(edit, tr("&Edit Row\tF2"), ID_EDIT_ROW);
    addCommand(edit, tr("Up&date Notes"), ID_UPDATE_NOTES);
    addCommand(edit, tr("Re&num CurLog"), ID_GRID_RENUMBER);
    edit->addSeparator();
    addCommand(edit, tr("&Find..."), ID_EDIT_FIND)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    addCommand(edit, tr("Find &Next"), ID_EDIT_FIND_NEXT)->setShortcut(QKeySequence(Qt::Key_F3));
    m_viewMenu = addMenu(menu, tr("&View"));
    addCommand(m_viewMenu, tr("Tra&ce"), ID_VIEW_TRACE);
    addCommand(m_viewMenu, tr("&Tree"), ID_VIEW_TREE);
    addCommand(m_viewMenu, tr("File &Browser"), ID_VIEW_FILE_BROWSER_PANE);
    addCommand(m_viewMenu, tr("Trans&fer Manager"), ID_VIEW_TRANSFER_MANAGER);
    m_viewMenu->addSeparator();
    if (!monitorMode) {
        m_callLog->createLogMenus(m_viewMenu);
        m_viewMenu->addSeparator();
    }
    QMenu* monitor = addMenu(menu, tr("&Monitor"));
    addCommand(monitor, talvo::FrameString(60477), ID_UNIT_MONITORING);
    addCommand(monitor, tr("Monitor &All Units"), ID_MONITOR_ALL);
    if (!monitorMode) {
        monitor->addSeparator();
        addCommand(monitor, tr("Export to Excel CSV..."), ID_GRID_EXPORT_EXCEL);
        addCommand(monitor, tr("Export to MS Access CSV..."), ID_GRID_EXPORT_ACCESS);
        addCommand(monitor, tr("Export to XML..."), ID_GRID_EXPORT_XML);
    }
    m_archive->addArchiveMenus(file, monitor);
    m_unitsPart->addUnitCommands(monitor);
    m_transfers->createFtpMenu(menu);
    createWindowMenu(menu);
    QMenu* help = addMenu(menu, tr("&Help"));
    addCommand(help, talvo::FrameString(1001), ID_APP_ABOUT);
    // Comes last, as a free key for a tab can only be chosen once all menus hold theirs.
    resolveTabMnemonics();
    step("menubar");
    return true;
}

bool CMainFrame::createStatusBar() {
    QStatusBar* status = statusBar();
    status->setObjectName(QStringLiteral("bar59393"));
    for (const char* indicator : {"CAP", "NUM", "SCRL"})
        status->addPermanentWidget(new QLabel(QString::fromLatin1(indicator), status));
    step("statusbar");
    return true;
}

// With no stored state, as on a first run, the bars stay where creation put them.
void CMainFrame::restoreBarState(const std::string& section) {
    std::vector<uint8_t> state;
    if (!talvo::GetProfileBinary(section, "State", &state) || state.empty()) return;
    // Bars saved with more units than now exist are simply not found.
    restoreState(QByteArray(reinterpret_cast<const char*>(state.data()),
                            static_cast<qsizetype>(state.size())));
}

void CMainFrame::saveBarState(const std::string& section) {
    const QByteArray state = saveState();
    talvo::WriteProfileBinary(section, "State", state.constData(),
                              static_cast<size_t>(state.size()));
}

// ---------------------------------------------------------------------------------------------
// Messages

void CMainFrame::installMessages() {
    talvo::MessageMap& m = m_receiver->map();
    // Joins the registry to the message table, so a posted WM_COMMAND reaches the same commands
    // that OnCommand() runs directly.
    m_commands.attach(m, [this] { UpdateCommandUI(); });
    m.on(UM_TRAY_NOTIFY, [this](talvo::Message& msg) {
        m_trayPart->OnTrayNotification(static_cast<int>(msg.wParam),
                                       static_cast<uint32_t>(msg.lParam));
    });
    m_unitsPart->installUnitMessages();
    // This message and the next have nothing to do, but their fixed results, 1 and 0, answer a
    // sender and make HandlesMessage() true for them.
    m.on(UM_UNIT_NOP, [](talvo::Message&) { return int64_t{1}; });
    m.on(MCIWNDM_NOTIFYMODE, [](talvo::Message&) { return int64_t{0}; });
    m.on(UM_SELECT_ALL_UNITS, [this](talvo::Message&) {
        if (m_logView) m_logView->SelectPage(0, -1);
    });
    m.on(UM_ARCHIVE_RUN, [](talvo::Message& msg) {
        // Only traced; a message whose payload is not a QString is ignored.
        if (const QString* text = msg.payload.get<QString>())
            talvo::debugTrace("Run=%s", qPrintable(*text));
    });
    m_playback->installPlayMessages();
    m_unitsPart->installUnitPageMessages();
    m_transfers->installMessages(m);
}

int64_t CMainFrame::SendMessage(uint32_t id, uint64_t wParam, int64_t lParam) {
    return target().send(id, wParam, lParam);
}

// The update pass runs even when the command was refused, so an item showing an outdated state is
// corrected by the attempt.
bool CMainFrame::OnCommand(int id) {
    const bool ran = m_commands.execute(id);
    UpdateCommandUI();
    return ran;
}

void CMainFrame::registerCommands() {
    talvo::CommandRegistry& c = m_commands;
    c.add(ID_APP_OPEN, [this] { OnOpenMainWindow(); });
    c.add(ID_APP_EXIT, [this] { OnExit(); });
    c.add(ID_APP_CLOSE_WINDOW, [this] { close(); });
    c.add(ID_APP_ABOUT, [this] { m_host->OnAppAbout(); });
    c.add(ID_PROGRAM_SETTINGS, [this] {
        // A true result from the settings dialog means the program has to end.
        if (m_host->OnProgramSettings(this)) OnExit();
    });
    // The third argument of add() is the enabled test, left empty for no condition, and the fourth
    // the checked test. isHidden() is used because isVisible() is false for every child while the
    // window itself is hidden in the tray.
    c.add(
        ID_VIEW_STATUS_BAR, [this] { statusBar()->setVisible(statusBar()->isHidden()); }, {},
        [this] { return !statusBar()->isHidden(); });
    c.add(
        ID_VIEW_TRANSFER_MANAGER, [this] { m_host->ToggleTransferManager(); }, {},
        [this] { return m_host->IsTransferManagerVisible(); });
    m_unitsPart->registerUnitCommands();
    m_panes->RegisterCommands(c);
    m_playback->registerPlayCommands();
    m_callLog->registerGridCommands();
    m_callLog->registerRefreshCommands();
    m_callLog->registerNotesCommands();
    m_callLog->registerLogQueryCommands();
    m_unitsPart->registerToolCommands();
    m_unitsPart->registerUnitPanelCommands();
    m_playback->registerChannelCommands();
    m_archive->registerArchiveCommands();
    registerMenuCommands();
    m_transfers->registerFtpBrowserCommands();
    // Last, after the parts have registered theirs.
    disableNotBuiltYet();
}

// Tabs are recognised by their text, so this must run before resolveTabMnemonics(), which may
// change a tab's mnemonic; OnCreate() keeps that order.
void CMainFrame::disableNotBuiltYet() {
    // Registered as disabled, so their items are greyed rather than doing nothing.
    for (int id : NotBuiltYet::Commands()) m_commands.add(id, {}, [] { return false; });
    QTabWidget* tabs = m_panes->tabView()->tabs();
    for (int i = 0; i < tabs->count(); ++i)
        if (NotBuiltYet::Tab(tabs->tabText(i))) tabs->setTabEnabled(i, false);
}

bool CMainFrame::HandlesMessage(uint32_t id) const {
    return m_receiver->map().handles(id);
}

void CMainFrame::OnUpdateFrameTitle() {
    setWindowTitle(FrameTitle(m_transfers->FtpConnectionName(), m_host->GetAppTitle()));
}

// Leaves the saving and disconnecting to closeEvent(): with m_bQuit set, close() no longer ends in
// the tray.
void CMainFrame::OnExit() {
    // Exit asked for inside a refresh (its waits dispatch messages) is carried out once the
    // refresh has unwound: nothing it still uses may go away under it.
    if (m_nRefreshDepth > 0) {
        m_bExitPending = true;
        // Ends a running wait for a log download at once; otherwise the exit could be held up
        // until the wait limit, 30 minutes by default.
        WakeLogDownloadWait();
        return;
    }
    m_bQuit = true;
    close();
}

void CMainFrame::WakeLogDownloadWait() {
    // The event may be null, and then there is no wait to end.
    if (m_logWait) m_logWait->set();
}

void CMainFrame::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    // Only the first showing sizes the panes. Later ones, such as reopening from the tray, keep
    // the sizes as they stand.
    if (m_bPanesSized || !m_panes || !centralWidget()) return;
    // The panes were sized for the whole window before the bars existed; the trace row would
    // keep that share and leave the call log a header and half a row. Sized again for the room
    // the bars leave, once the layout has placed them.
    m_bPanesSized = true;
    if (layout()) layout()->activate();
    m_panes->ApplySizes(centralWidget()->height(), centralWidget()->width());
}

// Two outcomes: hide and ignore the event, or run the exit sequence and accept it. After hiding,
// state 1 keeps the timers working, so units are still polled with the window out of sight.
void CMainFrame::closeEvent(QCloseEvent* e) {
    // Without a tray there is nowhere to hide: closing then exits.
    if (!m_bQuit && m_trayPart->EnableTray()) {
        m_nFrameState = 1;
        m_host->SetFrameState(1);
        // Remembered for OnOpenMainWindow(), which chooses between maximised and normal by it.
        m_host->SetWasMaximised(isMaximized());
        hide();
        m_playback->TuneLink()->Post(WM_TUNE_HIDE);
        e->ignore();
        return;
    }
    // A second close event, for example one arriving while the sequence pumps events, must not
    // repeat the shutdown.
    if (!m_bExited) exitSequence();
    e->accept();
    // Needed because quitting on the last closed window was turned off in OnCreate().
    QCoreApplication::quit();
}

// The order matters: playback and timers stop first, settings are saved while all bars and panes
// still exist, then the links are cut, the workers stopped and the tray icon removed.
void CMainFrame::exitSequence() {
    // Set before anything else, so that a nested close finds the sequence already started.
    m_bExited = true;
    m_playback->TuneLink()->Quit();
    m_host->StopPlayback();
    step("stop playback");
    m_host->DetachPlayerNotify();
    step("detach player");
    // Stopped before the links are disconnected, so no further tick can poll or update a unit that
    // is being shut down.
    if (m_timer1) killTimer(m_timer1);
    if (m_timer2) killTimer(m_timer2);
    m_timer1 = m_timer2 = 0;
    step("kill timers");
    {
        // One save for everything: all of it or nothing reaches the store, and a store locked
        // elsewhere costs one bounded wait, not one per value.
        talvo::RegistryStore::Batch batch;
        CWinPlace().Save("WinSettings", this);
        step("save placement");
        saveBarState("Bar State");
        step("save bar state");
        SaveCallLogLayout();
        step("save call-log layout");
        if (m_panes) m_panes->SaveShellState();
        // Copied to the host before SaveAllSettings(), or a last change would miss the save. Trace
        // is absent here because saveTrace stores it on each change.
        m_host->SetSetting(SettingKey::Tree, m_paneSettings.Tree);
        m_host->SetSetting(SettingKey::Panel1, m_paneSettings.Panel1);
        m_host->SetSetting(SettingKey::Panel2, m_paneSettings.Panel2);
        m_transfers->SaveDownloadToFolder();
        m_host->SaveAllSettings();
        // A failed commit is reported with the store's last error, and the exit carries on.
        if (batch.commit() != talvo::ERROR_SUCCESS)
            m_host->ReportSettingsNotSaved(talvo::RegistryStore::instance().lastError());
        step("save settings");
    }
    for (int i = 0; i < m_unitsPart->GetUnitCount(); ++i) {
        // A unit may lack a bar or a link, so each is tested separately.
        if (talvo::CUnitBar* bar = m_unitsPart->GetUnitBar(i)) bar->StopBlinkTimer();
        if (IFrameUnitLink* link = m_unitsPart->GetUnitConnection(i)) link->Disconnect();
    }
    step("disconnect units");
    m_transfers->stopProxyThread();
    // Raised before the cancelling and the pump below, so that file operations which look at the
    // flag already see it.
    g_bAppClosing.store(1);
    step("closing");
    CancelFileOperation();
    step("cancel file operations");
    // Delivers what was queued during the steps above while the parts that handle it still exist.
    QCoreApplication::sendPostedEvents();
    step("pump");
    m_trayPart->RemoveIcon();
    step("destroy");
}

// The browsers' running listings end: the FTP list's and the local lists' fill. The archive's
// file operations see the closing flag themselves.
void CMainFrame::CancelFileOperation() {
    // The browser may not have been created; the abort of the local lists' fill needs no object
    // and is always asked for.
    if (CFtpBrowser* browser = m_transfers->FtpBrowser()) browser->CancelListing();
    CCJShellList::AbortFill();
}

// Translates Qt's timer ids, which change when timer 1 is restarted, into the fixed kTimer1 and
// kTimer2 that OnTimer() expects.
void CMainFrame::timerEvent(QTimerEvent* e) {
    if (e->timerId() == m_timer1) {
        OnTimer(kTimer1);
    } else if (e->timerId() == m_timer2) {
        OnTimer(kTimer2);
    } else {
        QMainWindow::timerEvent(e);
    }
}

void CMainFrame::OnTimer(int id) {
    if (id == kTimer2) {
        m_unitsPart->TickUnits();
        m_unitsPart->RefreshUnitBars();
        m_trayPart->BlinkStep();
        UpdateShownCommandUI();  // bars follow the selection, as at idle time
        return;
    }
    if (id != kTimer1 || m_nFrameState == 0) return;
    // The period is read on every tick, so a changed setting takes effect without a restart. It is
    // in seconds and at least 1: a stored 0 polls every second.
    const int period = std::max(1, m_host->GetPollPeriod());
    if (period != m_nTimer1Period) {
        m_nTimer1Period = period;
        // Going from 1 to 5 restarts the timer at 5000 ms, while this tick still polls below. If
        // no timer is running, only the period is noted.
        if (m_timer1) {
            killTimer(m_timer1);
            m_timer1 = startTimer(period * 1000);
        }
    }
    m_unitsPart->PollUnits();
}

// ---------------------------------------------------------------------------------------------
// Trace

CTraceView* CMainFrame::GetTraceView() const {
    return m_panes ? m_panes->traceView() : nullptr;
}

void CMainFrame::addTrace(int level, const QString& text) {
    CTraceView* view = GetTraceView();
    // Before the panes exist there is no view, and the text is dropped.
    if (!view) return;
    // "TraceColor" may change in the Options sheet while the program runs.
    view->SetTraceColor(setting(SettingKey::TraceColor) != 0);
    view->AddTrace(level, text);
}

void CMainFrame::TraceLog(int level, const QString& text) {
    if (setting(SettingKey::TraceTypeLog)) addTrace(level, text);
}

void CMainFrame::TraceFtp(int level, const QString& text) {
    if (setting(SettingKey::TraceTypeFTP)) addTrace(level, text);
}

// Needs both sound settings on; either one alone keeps the text out of the trace.
void CMainFrame::TraceSound(int level, const QString& text) {
    if (setting(SettingKey::TraceTypeSound) && setting(SettingKey::TraceTypeSoundStatus))
        addTrace(level, text);
}

// ---------------------------------------------------------------------------------------------
// Showing the window

void CMainFrame::OnOpenMainWindow() {
    m_trayPart->OnOpen();
    // State 2 is set before the window is shown, so the tray part's callback already reports it as
    // open while the show events run.
    m_nFrameState = 2;
    m_host->SetFrameState(2);
    if (m_host->WasMaximised()) {
        showMaximized();
    } else {
        showNormal();
    }
    // Showing alone may leave the window behind others or without the focus, hence both calls.
    raise();
    activateWindow();
}

void CMainFrame::BringToFront(bool maximised) {
    // Overwrites the remembered state first, because OnOpenMainWindow() reads it to decide how to
    // show the window.
    m_host->SetWasMaximised(maximised);
    OnOpenMainWindow();
}
