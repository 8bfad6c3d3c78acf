#include "mainwnd/main_frame.h"
#include "mainwnd/archive_part.h"
#include "mainwnd/call_log_part.h"
#include "mainwnd/transfer_part.h"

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

namespace {

// A port from the environment, for units served on other ports than the standard ones.
uint16_t portOverride(const char* name, uint16_t fallback) {
    const QByteArray v = qgetenv(name);
    bool ok = false;
    const int port = v.toInt(&ok);
    return ok && port > 0 && port < 65536 ? static_cast<uint16_t>(port) : fallback;
}

}  // namespace

CMainFrame::CMainFrame(IFrameHost* host, LinkFactory linkFactory, QWidget* parent)
    : QMainWindow(parent),
      m_host(host),
      m_linkFactory(std::move(linkFactory)),
      m_commands(WM_COMMAND),
      m_now([] { return QDateTime::currentDateTime(); }) {
    talvo::RegisterFrameStrings();
    m_profiles = m_host->GetUnitProfiles();
    if (auto link = m_host->GetTuneLink()) m_tuneLink = std::move(link);
    if (m_profiles.size() > kMaxUnits) m_profiles.resize(kMaxUnits);
    m_nUnitCount = static_cast<int>(m_profiles.size());
    if (!m_linkFactory) m_linkFactory = [](int) { return std::make_unique<CUnitLink>(); };
    m_receiver = std::make_unique<talvo::MessageReceiver>(this);
    m_callLog = std::make_unique<CCallLogPart>(*this);
    m_archive = std::make_unique<CArchivePart>(*this);
    m_transfers = std::make_unique<CTransferPart>(*this);
    m_traceInbox = std::make_unique<CTraceInbox>(
        [this](int level, const QString& line) { TraceLog(level, line); });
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
    if (m_panes) m_panes->SetShellHost(nullptr, {}, false);
    if (&talvo::UnitLinkHost() == static_cast<talvo::IUnitLinkHost*>(this))
        talvo::SetUnitLinkHost(nullptr);
    // Each unit's link goes before its bar.
    for (size_t i = 0; i < m_units.size(); ++i) {
        m_units[i].reset();
        if (i < m_unitBars.size()) m_unitBars[i].reset();
    }
    m_tray.reset();
}

// ---------------------------------------------------------------------------------------------
// Creation

int CMainFrame::OnCreate() {
    const bool monitorMode = setting(SettingKey::MonitorMode) != 0;
    talvo::SetUnitLinkHost(this);
    QGuiApplication::setQuitOnLastWindowClosed(false);

    if (!onCreateClient()) return -1;
    if (!m_logView) {
        qDebug("Failed to create view window\n");
        return -1;
    }
    m_paneSettings.Trace = setting(SettingKey::Trace);
    m_paneSettings.Tree = setting(SettingKey::Tree);
    m_paneSettings.Panel1 = setting(SettingKey::Panel1);
    m_paneSettings.Panel2 = setting(SettingKey::Panel2);
    m_panes->ApplyVisibility();
    step("pane visibility");

    registerCommands();
    if (!createToolBar() || !createModeBar() || !m_transfers->createFtpBar()) return -1;
    for (auto create : {&CMainFrame::createMenuBar, &CMainFrame::createStatusBar,
                        &CMainFrame::createPlayBar, &CMainFrame::createSoundBar}) {
        if (!(this->*create)()) return -1;
    }
    if (!createReBar(monitorMode)) return -1;
    if (!createUnits(monitorMode)) return -1;
    m_archive->connectExplorers();

    // Download To starts where the last run's one ended.
    m_transfers->LoadDownloadToFolder();

    // The transfer manager starts hidden in every run.
    m_host->SetSetting(SettingKey::ShowTransferManager, 0);
    m_transfers->FtpBar()->hide();
    restoreBarState("Bar State");
    if (!m_unitArea && m_nUnitCount > 0 && GetUnitBar(0) && GetUnitBar(0)->isHidden()) {
        for (int i = 0; i < m_nUnitCount; ++i) GetUnitBar(i)->hide();
    }
    step("bar state");

    m_tray = std::make_unique<CTrayIcon>(IDR_TRAY_MENU);
    m_tray->SetNotificationWnd(target(), UM_TRAY_NOTIFY);
    m_tray->SetIcon(IDR_TRAY_NORMAL);
    connect(m_tray->Menu(), &QMenu::aboutToShow, this,
            [this] { m_commands.updateActions(m_tray->Menu()); });
    UpdateCommandUI();
    step("tray");

    UpdateLogCaption();
    step("captions");
    ClearPlayStatus();

    m_transfers->startProxyThread();

    m_nTimer1Period = 1;
    m_timer1 = startTimer(m_nTimer1Period * 1000);
    m_timer2 = startTimer(kTimer2PeriodMs);
    step("timers");

    m_nFrameState = 1;
    m_host->SetFrameState(1);
    LoadCallLogLayout();
    step("call-log layout");

    m_logView->SelectPage(m_nUnitCount == 1 ? -1 : 0, m_nUnitCount == 1 ? 0 : -1);
    AddLogEvent(0, talvo::FrameString(60515), 2);
    m_notifier.Reset();
    OnUpdateFrameTitle();
    step("title");

    ConnectEnabledUnits();
    step("connect enabled units");
    scheduleScreenshot();
    return 0;
}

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
        QTimer::singleShot((delay > 0 ? delay : 10000) / 2, this, [this, commands] {
            for (const QString& id : commands) {
                bool number = false;
                const int command = id.toInt(&number);
                const QStringList listen = id.split(QLatin1Char(':'));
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
        if (shot.isNull() || QGuiApplication::platformName() == QLatin1String("offscreen"))
            shot = grab();
        const bool saved = shot.save(path, "PNG");
        qInfo("screenshot %s: %s", saved ? "saved" : "NOT saved", qPrintable(path));
        OnExit();
    });
}

bool CMainFrame::onCreateClient() {
    m_callLogHost = MakeCallLogHost();
    CallLogSettings logSettings;
    logSettings.refreshLimit = std::max(10, setting(SettingKey::RefreshLimit));
    logSettings.showSystem = setting(SettingKey::LogMsgSys) != 0;
    logSettings.showChannel = setting(SettingKey::LogMsgChanel) != 0;
    // More than 12 units always keep their logs per unit.
    logSettings.logPerUnit = setting(SettingKey::LogMsgTables) != 0 || m_nUnitCount > 12;
    auto* log = new CChildView(m_nUnitCount, setting(SettingKey::MonitorMode) != 0,
                               m_callLogHost.get(), logSettings);
    log->setObjectName(QStringLiteral("logView"));
    m_logView = log;
    if (auto* pages = log->findChild<QTabWidget*>(QStringLiteral("logPages"))) {
        // Another page is another unit: the channel chosen on the last one is not its own.
        connect(pages, &QTabWidget::currentChanged, this, [this] {
            m_nSelectedChannel = 0;
            UpdateLogCaption();
        });
    }
    m_panes = std::make_unique<CFramePanes>(this, log, &m_paneSettings);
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
    connect(m_panes->tabView(), &CMyTabView::captionButtonClicked, this,
            [this] { target().post(WM_COMMAND, ID_VIEW_TREE); });
    m_panes->traceView()->SetTraceColor(setting(SettingKey::TraceColor) != 0);
    setCentralWidget(m_panes->root());
    m_panes->ApplySizes(std::max(height(), 600), std::max(width(), 800));
    step("panes");
    return true;
}

QAction* CMainFrame::addCommand(QWidget* owner, const QString& text, int id) {
    return m_commands.bind(owner->addAction(text), id, target());
}

QMenu* CMainFrame::addMenu(QWidget* owner, const QString& title) {
    auto* bar = qobject_cast<QMenuBar*>(owner);
    QMenu* menu = bar ? bar->addMenu(title) : static_cast<QMenu*>(owner)->addMenu(title);
    // The update-UI pass of a menu runs as it opens.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { OnInitMenuPopup(menu); });
    return menu;
}

void CMainFrame::UpdateCommandUI() {
    m_commands.updateBound();
    if (m_tray) m_commands.updateActions(m_tray->Menu());
    updatePlayTexts();
}

void CMainFrame::UpdateShownCommandUI() {
    // The tray menu updates itself as it opens, and an open one holds the bound items the
    // registry refreshes.
    m_commands.updateShown();
    if (m_tray && m_tray->Menu() && m_tray->Menu()->isVisible())
        m_commands.updateActions(m_tray->Menu());
    updatePlayTexts();
}

bool CMainFrame::createToolBar() {
    m_toolBar = new QToolBar(tr("ToolBar"), this);
    m_toolBar->setObjectName(QStringLiteral("bar59392"));
    m_toolBar->setWindowTitle(QStringLiteral("ToolBar"));
    // Monitor mode's bar (364) has no call log to load or clear; the normal one is 279.
    const bool monitorMode = setting(SettingKey::MonitorMode) != 0;
    m_toolBar->setProperty("resourceId", monitorMode ? 364 : 279);
    addCommand(m_toolBar, tr("Properties"), ID_PROGRAM_SETTINGS);
    addReLoginButtons(m_toolBar);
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
    addUnitCommands(monitor);
    m_transfers->createFtpMenu(menu);
    createWindowMenu(menu);
    QMenu* help = addMenu(menu, tr("&Help"));
    addCommand(help, talvo::FrameString(1001), ID_APP_ABOUT);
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

bool CMainFrame::createReBar(bool monitorMode) {
    m_rebar = new CChevBar(this, target());
    bool ok = true;
    if (!monitorMode) {
        ok = m_rebar->AddBar(m_modeBar, talvo::FrameString(34943),
                             RBBS_GRIPPERALWAYS | RBBS_FIXEDSIZE, 0);
    } else {
        m_logMode->hide();
        m_modeBar->hide();
    }
    ok = ok && m_rebar->AddBar(m_toolBar, {}, RBBS_USECHEVRON | RBBS_FIXEDBMP | RBBS_BREAK, 0);
    QToolBar* ftpBar = m_transfers->FtpBar();
    ok = ok && m_rebar->AddBar(ftpBar, {}, RBBS_USECHEVRON | RBBS_FIXEDBMP, 0);
    ok = ok && m_rebar->AddBar(m_playBar, {}, RBBS_USECHEVRON | RBBS_FIXEDBMP | RBBS_BREAK, 0);
    // Its chevron too opens a popup, where an overflow strip would cover the unit bars.
    ok = ok && m_rebar->AddBar(m_soundBar, {}, RBBS_USECHEVRON | RBBS_FIXEDBMP | RBBS_BREAK, 0);
    watchSoundBarWidth();
    if (!ok) {
        qDebug("Failed to create rebar\n");
        return false;
    }
    QMenu* bars = addMenu(m_viewMenu, tr("B&ars"));
    for (QToolBar* b : {m_toolBar, ftpBar, static_cast<QToolBar*>(m_playBar), m_soundBar})
        bars->addAction(b->toggleViewAction());
    addCommand(bars, tr("&Menu Bar"), ID_VIEW_MENU_BAR);
    addCommand(bars, tr("&Status Bar"), ID_VIEW_STATUS_BAR);
    addCommand(bars, tr("&Unit Bar's"), ID_TOGGLE_UNIT_BARS);
    step("rebar");
    return true;
}

bool CMainFrame::createUnits(bool monitorMode) {
    // Many units share one scrolling area; a few are rebar bands of their own.
    if (m_nUnitCount > CUnitBarArea::kMaxBandUnits) m_unitArea = new CUnitBarArea(this);
    // Bands go to a new row when the row would be wider than the screen (a rebar wraps them so),
    // or a dozen 32-channel bars would make the window many screens wide.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int rowLimit = std::max(1280, screen ? screen->availableGeometry().width() : 0);
    int rowWidth = 0;
    for (int i = 0; i < m_nUnitCount; ++i) {
        const int channels = monitorMode ? 8 : GetUnitChannels(i);
        const talvo::UnitBarLayout layout =
            talvo::ChooseUnitBarLayout(monitorMode, m_nUnitCount, channels);
        auto holder = std::make_unique<talvo::CUnitBarBase>(this, layout, channels);
        talvo::CUnitBar* bar = holder->GetUnitBar();
        if (!bar) {
            qDebug("Failed to new units bar\n");
            return false;
        }
        m_unitBars.push_back(std::move(holder));
        auto link = m_linkFactory(i);
        if (!link) {
            qDebug("Failed to new unitconnection\n");
            return false;
        }
        m_units.push_back(std::move(link));
        bar->setObjectName(QStringLiteral("unitBar%1").arg(i));
        // The bars' own menu lists the bars by this title: the unit's name, as the user knows it.
        const QString name = GetUnitName(i).trimmed();
        bar->setWindowTitle(!name.isEmpty() ? name : GetUnitAddress(i));
        bar->SetUnit(i, GetUnitName(i), GetUnitAddress(i));
        bar->SetVisibleChannels(GetUnitChannels(i));
        bar->UpdateBandSize(false);
        // Rows are planned for connected bars, which show every channel.
        const int width = std::max(bar->FullBandWidth(), bar->sizeHint().width());
        const bool newRow = i == 0 || rowWidth + width > rowLimit;
        rowWidth = newRow ? width : rowWidth + width;
        if (m_unitArea) {
            m_unitArea->AddBar(bar);
        } else if (!m_rebar->AddBar(bar, {}, newRow ? (RBBS_FIXEDBMP | RBBS_BREAK) : RBBS_FIXEDBMP,
                                    390 + i)) {
            qDebug("Failed to create unit bar %d\n", i);
            return false;
        }
        step("unit " + std::to_string(i));
    }
    if (m_unitArea) {
        addDockWidget(Qt::TopDockWidgetArea, m_unitArea);
        resizeDocks({m_unitArea}, {m_unitArea->RowsHeight(CUnitBarArea::kInitialRows)},
                    Qt::Vertical);
    }
    return true;
}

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
    m_commands.attach(m, [this] { UpdateCommandUI(); });
    m.on(UM_TRAY_NOTIFY, [this](talvo::Message& msg) {
        if (m_tray)
            m_tray->OnTrayNotification(static_cast<int>(msg.wParam),
                                       static_cast<uint32_t>(msg.lParam));
    });
    m.on(WM_UNIT_CONNECTSTATE,
         [this](talvo::Message& msg) { OnConnectState(static_cast<int>(msg.wParam), msg.lParam); });
    m.on(WM_UNIT_STATUS,
         [this](talvo::Message& msg) { OnUnitStatus(static_cast<int>(msg.wParam)); });
    m.on(WM_UNIT_RECONNECT,
         [this](talvo::Message& msg) { OnUnitReconnect(static_cast<int>(msg.wParam)); });
    m.on(WM_UNIT_STATE, [this](talvo::Message& msg) {
        OnUnitStateMsg(static_cast<int>(msg.wParam), static_cast<int>(msg.lParam));
    });
    m.on(WM_UNIT_CHANNELSTATE, [this](talvo::Message& msg) {
        OnChannelState(static_cast<int>(msg.wParam), static_cast<int>(msg.lParam));
    });
    m.on(WM_UNIT_CHANNELINFO, [this](talvo::Message& msg) {
        OnChannelInfo(static_cast<int>(msg.wParam), static_cast<int>(msg.lParam));
    });
    m.on(WM_UNIT_LOGRECORD,
         [this](talvo::Message& msg) { OnLogRecord(static_cast<int>(msg.wParam), msg.lParam); });
    m.on(WM_UNIT_BUSY,
         [this](talvo::Message& msg) { return OnUnitBusy(static_cast<int>(msg.wParam)); });
    m.on(WM_UNIT_AUTHERROR,
         [this](talvo::Message& msg) { return OnUnitAuthError(static_cast<int>(msg.wParam)); });
    m.on(UM_UNIT_MONITOR, [this](talvo::Message& msg) {
        SetUnitMonitoring(static_cast<int>(msg.wParam), msg.lParam != 0);
    });
    for (uint32_t id :
         {UM_LIST_CLEAR_LOG, UM_LIST_LOAD_LOG, UM_LIST_MONITOR_ON, UM_LIST_MONITOR_OFF})
        m.on(id, [this, id](talvo::Message& msg) { return OnSelectionList(id, msg); });
    m.on(UM_UNIT_NOP, [](talvo::Message&) { return int64_t{1}; });
    m.on(MCIWNDM_NOTIFYMODE, [](talvo::Message&) { return int64_t{0}; });
    m.on(WM_SIGNALGEN_PLAY, [this](talvo::Message& msg) { OnSignalGenPlay(msg.wParam != 0); });
    m.on(UM_REBAR_BANDS_MOVED, [this](talvo::Message&) { OnBandsMoved(); });
    m.on(UM_SELECT_ALL_UNITS, [this](talvo::Message&) {
        if (m_logView) m_logView->SelectPage(0, -1);
    });
    m.on(UM_ARCHIVE_RUN, [](talvo::Message& msg) {
        if (const QString* text = msg.payload.get<QString>())
            talvo::debugTrace("Run=%s", qPrintable(*text));
    });
    installPlayMessages();
    installTransferMessages();
    m_transfers->installMessages(m);
}

int64_t CMainFrame::SendMessage(uint32_t id, uint64_t wParam, int64_t lParam) {
    return target().send(id, wParam, lParam);
}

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
        if (m_host->OnProgramSettings(this)) OnExit();
    });
    // Shown bars are ticked; the unit bars go together, so the first one stands for all.
    c.add(
        ID_TOGGLE_UNIT_BARS, [this] { OnToggleUnitBars(); }, [this] { return m_nUnitCount > 0; },
        [this] { return m_nUnitCount > 0 && GetUnitBar(0) && !GetUnitBar(0)->isHidden(); });
    c.add(
        ID_VIEW_STATUS_BAR, [this] { statusBar()->setVisible(statusBar()->isHidden()); }, {},
        [this] { return !statusBar()->isHidden(); });
    c.add(
        ID_VIEW_TRANSFER_MANAGER, [this] { m_host->ToggleTransferManager(); }, {},
        [this] { return m_host->IsTransferManagerVisible(); });
    c.add(
        ID_UNIT_MONITORING,
        [this] {
            const int unit = SelectedUnit();
            SetUnitMonitoring(unit, !IsUnitMonitored(unit));
        },
        [this] { return SelectedUnit() >= 0; });
    c.add(
        ID_MONITOR_ALL, [this] { OnMonitorAll(); }, [this] { return m_nUnitCount > 0; });
    m_panes->RegisterCommands(c);
    registerPlayCommands();
    m_callLog->registerGridCommands();
    m_callLog->registerRefreshCommands();
    m_callLog->registerNotesCommands();
    m_callLog->registerLogQueryCommands();
    registerToolCommands();
    registerUnitPanelCommands();
    registerChannelCommands();
    m_archive->registerArchiveCommands();
    registerMenuCommands();
    m_transfers->registerFtpBrowserCommands();
    disableNotBuiltYet();
}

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

bool CMainFrame::ServesMessage(uint32_t message) {
    return !NotBuiltYet::Message(message);
}

void CMainFrame::OnToggleUnitBars() {
    if (m_unitArea) {
        m_unitArea->setVisible(m_unitArea->isHidden());
        return;
    }
    for (int i = 0; i < m_nUnitCount; ++i) {
        QToolBar* bar = GetUnitBar(i);
        bar->setVisible(bar->isHidden());
    }
}

void CMainFrame::OnMonitorAll() {
    for (int i = 0; i < m_nUnitCount; ++i) {
        if (!IsUnitMonitored(i)) SetUnitMonitoring(i, true);
    }
}

void CMainFrame::OnUpdateFrameTitle() {
    setWindowTitle(FrameTitle(m_transfers->FtpConnectionName(), m_host->GetAppTitle()));
}

void CMainFrame::OnExit() {
    // Exit asked for inside a refresh (its waits dispatch messages) is carried out once the
    // refresh has unwound: nothing it still uses may go away under it.
    if (m_nRefreshDepth > 0) {
        m_bExitPending = true;
        WakeLogDownloadWait();
        return;
    }
    m_bQuit = true;
    close();
}

void CMainFrame::WakeLogDownloadWait() {
    if (m_logWait) m_logWait->set();
}

void CMainFrame::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    if (m_bPanesSized || !m_panes || !centralWidget()) return;
    // The panes were sized for the whole window before the bars existed; the trace row would
    // keep that share and leave the call log a header and half a row. Sized again for the room
    // the bars leave, once the layout has placed them.
    m_bPanesSized = true;
    if (layout()) layout()->activate();
    m_panes->ApplySizes(centralWidget()->height(), centralWidget()->width());
}

void CMainFrame::closeEvent(QCloseEvent* e) {
    // Without a tray there is nowhere to hide: closing then exits.
    if (!m_bQuit && EnableTray()) {
        m_nFrameState = 1;
        m_host->SetFrameState(1);
        m_host->SetWasMaximised(isMaximized());
        hide();
        m_tuneLink->Post(WM_TUNE_HIDE);
        e->ignore();
        return;
    }
    if (!m_bExited) exitSequence();
    e->accept();
    QCoreApplication::quit();
}

void CMainFrame::exitSequence() {
    m_bExited = true;
    m_tuneLink->Quit();
    m_host->StopPlayback();
    step("stop playback");
    m_host->DetachPlayerNotify();
    step("detach player");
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
        m_host->SetSetting(SettingKey::Tree, m_paneSettings.Tree);
        m_host->SetSetting(SettingKey::Panel1, m_paneSettings.Panel1);
        m_host->SetSetting(SettingKey::Panel2, m_paneSettings.Panel2);
        m_transfers->SaveDownloadToFolder();
        m_host->SaveAllSettings();
        if (batch.commit() != talvo::ERROR_SUCCESS)
            m_host->ReportSettingsNotSaved(talvo::RegistryStore::instance().lastError());
        step("save settings");
    }
    for (int i = 0; i < m_nUnitCount; ++i) {
        if (talvo::CUnitBar* bar = GetUnitBar(i)) bar->StopBlinkTimer();
        if (IFrameUnitLink* link = GetUnitConnection(i)) link->Disconnect();
    }
    step("disconnect units");
    m_transfers->stopProxyThread();
    g_bAppClosing.store(1);
    step("closing");
    CancelFileOperation();
    step("cancel file operations");
    QCoreApplication::sendPostedEvents();
    step("pump");
    if (m_tray) m_tray->SetIcon(0);
    step("destroy");
}

// The browsers' running listings end: the FTP list's and the local lists' fill. The archive's
// file operations see the closing flag themselves.
void CMainFrame::CancelFileOperation() {
    if (CFtpBrowser* browser = m_transfers->FtpBrowser()) browser->CancelListing();
    CCJShellList::AbortFill();
}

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
        TickUnits();
        RefreshUnitBars();
        m_notifier.BlinkStep(traySettings());
        UpdateShownCommandUI();  // bars follow the selection, as at idle time
        return;
    }
    if (id != kTimer1 || m_nFrameState == 0) return;
    const int period = std::max(1, m_host->GetPollPeriod());
    if (period != m_nTimer1Period) {
        m_nTimer1Period = period;
        if (m_timer1) {
            killTimer(m_timer1);
            m_timer1 = startTimer(period * 1000);
        }
    }
    PollUnits();
}

// ---------------------------------------------------------------------------------------------
// Trace

CTraceView* CMainFrame::GetTraceView() const {
    return m_panes ? m_panes->traceView() : nullptr;
}

void CMainFrame::addTrace(int level, const QString& text) {
    CTraceView* view = GetTraceView();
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

void CMainFrame::TraceSound(int level, const QString& text) {
    if (setting(SettingKey::TraceTypeSound) && setting(SettingKey::TraceTypeSoundStatus))
        addTrace(level, text);
}

// Any thread: the link's lines go to the monitor log, which shows them only when it is on.
bool CMainFrame::IsTraceShown(int level) {
    (void)level;
    return setting(SettingKey::TraceTypeLog) != 0;
}

void CMainFrame::TraceLevelMessage(int level, const QString& line) {
    m_traceInbox->Post(level, line);
}

int CMainFrame::ErrorDialog(const QString& text, BoxClosed closed) {
    if (talvo::IUnitLinkHost* app = m_host->AppLinkHost())
        return app->ErrorDialog(text, std::move(closed));
    TraceLevelMessage(3, text);
    if (closed) closed();
    return -1;
}

int CMainFrame::SocketErrorCode(int wsaError, const QString& context, BoxClosed closed) {
    if (talvo::IUnitLinkHost* app = m_host->AppLinkHost())
        return app->SocketErrorCode(wsaError, context, std::move(closed));
    TraceLevelMessage(3, QStringLiteral("%1: socket error %2").arg(context).arg(wsaError));
    if (closed) closed();
    return -1;
}

void CMainFrame::SetRealTimeRate(int unit, int rate) {
    if (talvo::IUnitLinkHost* app = m_host->AppLinkHost()) app->SetRealTimeRate(unit, rate);
}

void CMainFrame::QueryRealTimeCodec(int unit) {
    if (talvo::IUnitLinkHost* app = m_host->AppLinkHost()) app->QueryRealTimeCodec(unit);
}

bool CMainFrame::GetUnitLinkProfile(int unit, talvo::UnitLinkProfile* out) {
    if (!validUnit(unit) || !out) return false;
    talvo::IUnitLinkHost* app = m_host->AppLinkHost();
    if (!app || !app->GetUnitLinkProfile(unit, out)) {
        const FrameUnitProfile& p = m_profiles[static_cast<size_t>(unit)];
        out->host = GetUnitAddress(unit);
        out->login = p.login;
        out->password = p.password;
    }
    // Units served on other ports (simulated units on loopback).
    out->cmdPort = portOverride("TALVO_UNIT_CMD_PORT", out->cmdPort);
    out->audioPort = portOverride("TALVO_UNIT_AUDIO_PORT", out->audioPort);
    return true;
}

talvo::UnitLinkSettings CMainFrame::GetLinkSettings() {
    talvo::UnitLinkSettings s;
    s.bSyncEn = setting(SettingKey::bSyncEn) != 0;
    s.bSyncStart = setting(SettingKey::bSyncStart) != 0;
    return s;
}

// ---------------------------------------------------------------------------------------------
// Tray

TrayNotifySettings CMainFrame::traySettings() const {
    TrayNotifySettings s;
    s.NotEnabel = setting(SettingKey::NotEnabel) != 0;
    s.NotActIcon = setting(SettingKey::NotActIcon) != 0;
    s.NotActPopup = setting(SettingKey::NotActPopup) != 0;
    return s;
}

void CMainFrame::NotifyTray(int on, int kind) {
    m_notifier.NotifyTray(on, kind, m_nFrameState == 2, traySettings());
}

bool CMainFrame::EnableTray() const {
    if (!m_tray) return false;
    return m_trayOverride >= 0 ? m_trayOverride != 0 : QSystemTrayIcon::isSystemTrayAvailable();
}

void CMainFrame::ShowIcon(int iconId, const QString* tip) {
    if (m_tray) m_tray->ShowIcon(iconId, tip);
}

void CMainFrame::ShowTrayBalloon(const QString& text, const QString& title, int flags,
                                 int timeoutSec) {
    if (m_tray) m_tray->ShowTrayBalloon(text, title, flags, timeoutSec);
}

void CMainFrame::OnOpenMainWindow() {
    m_notifier.OnOpen(traySettings());
    m_nFrameState = 2;
    m_host->SetFrameState(2);
    if (m_host->WasMaximised()) {
        showMaximized();
    } else {
        showNormal();
    }
    raise();
    activateWindow();
}

void CMainFrame::BringToFront(bool maximised) {
    m_host->SetWasMaximised(maximised);
    OnOpenMainWindow();
}
