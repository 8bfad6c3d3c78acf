/*
 * Runs the main configuration window: it creates the pages and turns menu entries and buttons into
 * work done by the application object. Reloads, writes and unit commands run inside RunOperation,
 * whose depth count lets OnExit put off closing until the work has unwound. WriteBegins and
 * WriteEnds set the flag by which OnExit either waits for a write or cuts the link. BeginBusy and
 * EndBusy count running work, and a timer clears the animation and status line once the count is
 * zero. Close is the common end for OnOK, OnExit and a language change.
 */
#include "config/config_sheet.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QGroupBox>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include "config/about_prop.h"
#include "config/auto_edit.h"
#include "config/config_strings.h"
#include "config/ellipsis_edit.h"
#include "config/file_chooser.h"
#include "config/my_html_view.h"
#include "config/prop_admin_passw.h"
#include "config/sheet_dialogs.h"
#include "controls/animate_ctrl.h"
#include "platform/strings.h"

namespace talvo::config {

namespace {

constexpr int kBusyStepMs = 100;   // with the status switch "/S"
constexpr int kBusyIdleMs = 600;
constexpr int kConnectAnimation = 167;

QString Text(uint32_t id) {
    return loadString(id);
}

// The ids whose menu entries FillAdvancedMenu enables only while m_bDiskUtilityEnabled is set.
bool IsDiskUtility(int id) {
    return id == kCmdHdFormat || id == kCmdFlashFormat || id == kCmdDeviceUpgrade ||
           id == kCmdSyncLog;
}

}  // namespace

// Wraps work during which the user may ask to leave. Operations can nest, and only the outermost
// one acts on a pending exit. The sheet may therefore be closed when this returns, so a caller
// that goes on has to look at closed_ first.
template <class F>
void CConfigSheet::RunOperation(F&& operation) {
    ++operationDepth_;
    operation();
    // The count must fall before OnExit is called, because OnExit only notes the request again
    // while it is above zero.
    --operationDepth_;
    if (operationDepth_ == 0 && exitPending_) {
        exitPending_ = false;
        OnExit();
    }
}

CConfigSheet::CConfigSheet(CTalvoConfigApp& app, QWidget* parent)
    : CPageTreeDlg(parent), app_(app), pageHost_(app) {
    setObjectName(QStringLiteral("configSheet"));
    setWindowTitle(QStringLiteral("Remote TalvoLog Configuration"));
    setWindowIcon(ConfigProgramIcon());
    pageHost_.enableApply = [this] { EnableApply(); };
    pageHost_.contextMenu = [this](const QPoint& p) { ShowContextMenu(p); };
    pageHost_.createPage = [this](CMyDynDialog* page) { CPageTreeDlg::CreatePageHidden(page); };
    // The timer repeats, because OnBusyTimer lets ticks pass while work is running and stops it at
    // the first idle one.
    busyTimer_.setSingleShot(false);
    connect(&busyTimer_, &QTimer::timeout, this, &CConfigSheet::OnBusyTimer);
    // The menus come first: BuildControls places the menu bar made here and uses the height
    // measured for it.
    BuildMenus();
    BuildControls();
}

CConfigSheet::~CConfigSheet() {
    busyTimer_.stop();
    // Only this sheet's own registration is withdrawn; another window may have become the status
    // window since.
    if (app_.StatusWindow() == this) app_.SetStatusWindow(nullptr);
    app_.SetSheet(nullptr);
    // The pages call back into this sheet while they go.
    DestroyPages();
}

// Runs before the connection reads the description. AddPage uses the entry count as the handle, so
// the pages added here come before the described ones and shift their handles.
void CConfigSheet::AddStartPages() {
    CPageTreeDlg::AddPage(std::make_unique<CAboutProp>(app_, this), Text(IDS_ABOUT),
                          Text(IDS_ABOUT_HELP), CAboutProp::kDialogId, nullptr, 0, false);
    CPageTreeDlg::AddPage(
        std::make_unique<CPropAdminPassw>(app_, this, QString()),
        Text(IDS_ADMINISTRATOR), Text(IDS_ADMINISTRATOR_HELP), CPropAdminPassw::kDialogId,
        nullptr, 0, false);
}

PageRef CConfigSheet::AddPage(const PageDesc& desc) {
    // The handle is the index the new entry will take, so it is read before the page is added.
    // desc.parent is such a handle and must name an earlier page; -1 or a number out of range
    // gives a null parent key. A page that is refused returns an empty PageRef, and an HTML page
    // returns its handle without a dialog pointer.
    const int handle = static_cast<int>(Entries().size());
    const void* parent = desc.parent >= 0 && desc.parent < handle
                             ? Entries()[desc.parent]->Key()
                             : nullptr;
    const QString caption = QString::fromStdString(desc.caption);
    const QString help = QString::fromStdString(desc.helpText);
    if (!desc.html.empty()) {
        auto view = std::make_unique<CMyHtmlView>(this);
        HelpSource source;
        source.localFiles = app_.CommandLine().m_bF;
        source.programFolder = app_.m_strProgramFolder;
        source.host = app_.m_strHost;
        source.httpPort = app_.m_httpPort;
        view->SetDocument(source, desc.html);
        if (!CPageTreeDlg::AddPage(std::move(view), caption, help, 0, parent, desc.iconMark,
                                   desc.closeFlag))
            return {};
        return {handle, nullptr};
    }
    auto page = std::make_unique<CMyDynDialog>(&pageHost_);
    // Taken before the move below, which leaves page empty.
    CMyDynDialog* dyn = page.get();
    dyn->SetPageName(desc.caption);
    if (!CPageTreeDlg::AddPage(std::move(page), caption, help, kDialogId, parent, desc.iconMark,
                               desc.closeFlag))
        return {};
    return {handle, dyn};
}

// ---- building -----------------------------------------------------------------------------

void CConfigSheet::FillAdvancedMenu(QMenu* menu) {
    menu->clear();
    auto add = [this, menu](QMenu* into, const QString& text, int id) {
        QAction* a = into->addAction(text);
        a->setData(id);
        connect(a, &QAction::triggered, this, [this, cmd = id] { OnSysCommand(cmd); });
        // The state is fixed while the menu is being filled; a later change of the flag shows only
        // after a refill.
        if (IsDiskUtility(id)) a->setEnabled(app_.m_bDiskUtilityEnabled);
        (void)menu;
        return a;
    };
    add(menu, QStringLiteral("All pages Default"), kCmdDefaultAll);
    add(menu, QStringLiteral("All pages Reload"), kCmdReloadAll);
    add(menu, QStringLiteral("All pages Apply"), kCmdApplyAll);
    menu->addSeparator();
    QMenu* disk = menu->addMenu(QStringLiteral("Disk Utilites"));
    add(disk, QStringLiteral("HD Format"), kCmdHdFormat);
    add(disk, QStringLiteral("Flash Format"), kCmdFlashFormat);
    add(disk, QStringLiteral("Sync Log-File"), kCmdSyncLog);
    menu->addSeparator();
    add(menu, QStringLiteral("New Authentication"), kCmdNewAuthentication);
    add(menu, QStringLiteral("Restart Remote Unit"), kCmdRestartRemote);
    menu->addSeparator();
    add(menu, QStringLiteral("Save All Data to Cfg File.."), kCmdSaveFile);
    add(menu, QStringLiteral("Load All Data from Cfg File.."), kCmdLoadFile);
}

void CConfigSheet::BuildMenus() {
    // The window's own menu bar holds what the system menu held (no system menu here).
    menuBar_ = new QMenuBar(this);
    advanced_ = menuBar_->addMenu(Text(IDS_ADVANCED_MENU));
    advanced_->setObjectName(QStringLiteral("advancedMenu"));
    FillAdvancedMenu(advanced_);
    language_ = menuBar_->addMenu(Text(IDS_LANGUAGE_MENU));
    // The group is exclusive, so checking one language in UpdateLanguageMenu unchecks the other.
    auto* group = new QActionGroup(language_);
    for (auto [text, id] : {std::pair{QStringLiteral("English"), int{kCmdEnglish}},
                            std::pair{QStringLiteral("Russian"), int{kCmdRussian}}}) {
        QAction* a = language_->addAction(text);
        a->setCheckable(true);
        a->setData(id);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, cmd = id] { OnSysCommand(cmd); });
    }
    // A click moves the check mark by itself, so it is set again from m_nLanguage whenever the
    // menu opens.
    connect(language_, &QMenu::aboutToShow, this, [this] { UpdateLanguageMenu(); });
    UpdateLanguageMenu();
    QString about = Text(IDS_ABOUT_MENU);
    // With an empty text the bar gets no About entry.
    if (!about.isEmpty()) {
        QAction* a = menuBar_->addAction(about);
        connect(a, &QAction::triggered, this, [this] { OnSysCommand(kCmdAbout); });
    }
    // Taken from the size hint, as the bar gets its geometry only at the end of BuildControls.
    topOffset_ = menuBar_->sizeHint().height();
}

void CConfigSheet::BuildControls() {
    auto* strip = new QGroupBox(this);
    strip->setGeometry(DluRect(4, 305, 439, 48));
    // The buttons share one row and size and differ only in x: they are 50 units wide at steps of
    // 55, from 165 to 385, which leaves gaps of 5.
    auto button = [this](const QString& text, int x, uint32_t tip, const char* name) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(DluRect(x, 319, 50, 24));
        b->setCursor(Qt::PointingHandCursor);
        b->setToolTip(Text(tip));
        // Qt makes push buttons in a dialog auto-default, and Enter in an edit could then press
        // one of them; here Enter is left to the pages' edits, which look up the ids set below.
        b->setAutoDefault(false);
        return b;
    };
    // "&&" shows one ampersand; a single one would mark a shortcut key.
    applyExit_ = button(QStringLiteral("Apply && Exit"), 165, IDS_TIP_APPLY_EXIT, "applyExit");
    exit_ = button(QStringLiteral("Exit"), 220, IDS_TIP_EXIT, "exit");
    apply_ = button(QStringLiteral("Apply"), 275, IDS_TIP_APPLY, "apply");
    reload_ = button(QStringLiteral("Page Reload"), 330, IDS_TIP_PAGE_RELOAD, "pageReload");
    default_ = button(QStringLiteral("Page Default"), 385, IDS_TIP_PAGE_DEFAULT, "pageDefault");
    // The pages' edits find these buttons by their dialog ids (Enter presses Apply && Exit;
    // leaving for Exit or Page Default asks nothing).
    applyExit_->setProperty(kDlgCtrlIdProperty, int{kIdOk});
    exit_->setProperty(kDlgCtrlIdProperty, int{kIdCancel});
    default_->setProperty(kDlgCtrlIdProperty, int{kIdPageDefault});
    connect(applyExit_, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(exit_, &QPushButton::clicked, this, [this] { OnExit(); });
    connect(apply_, &QPushButton::clicked, this, [this] { Apply(false); });
    connect(reload_, &QPushButton::clicked, this, [this] { PageReload(); });
    connect(default_, &QPushButton::clicked, this, [this] { PageDefaults(false); });

    animation_ = new CAnimateCtrl(kConnectAnimation, this);
    const QRect clip = DluRect(19, 315, 119, 17);
    animation_->setFixedSize(clip.size());
    animation_->move(clip.topLeft());
    animation_->setToolTip(Text(IDS_TIP_ANIMATION));
    animation_->Stop();
    status_ = new CEllipsisEdit(this);
    status_->setObjectName(QStringLiteral("statusLine"));
    status_->setGeometry(DluRect(10, 338, 142, 12));
    status_->setToolTip(Text(IDS_TIP_STATUS));
    const QRect whole = DluRect(0, 0, 450, 357);
    // QRect::bottom() is top + height - 1, so the added 1 gives the full height down to the end of
    // the rectangle, with any top offset included.
    setFixedSize(whole.width(), whole.bottom() + 1);
    // Comes after setFixedSize, because width() has its final value only then.
    menuBar_->setGeometry(0, 0, width(), topOffset_);
}

void CConfigSheet::OnInitDialog() {
    // A repeated call must not register the sheet again or wipe the status line.
    if (IsOpen()) return;
    CPageTreeDlg::OnInitDialog();
    // Apply starts enabled only if a full write is already due; otherwise it waits for
    // EnableApply.
    apply_->setEnabled(app_.NeedsFullWrite());
    status_->SetTextNow(QString());
    app_.SetSheet(this);
    app_.SetStatusWindow(this);
    setWindowTitle(Text(IDS_PROGRAM_TITLE) + QStringLiteral(" - [ ") +
                   QString::fromStdString(app_.m_strHost) + QStringLiteral(" ]"));
    // Bad values met while loading reach the unit with the next Apply, which writes every page;
    // pages never shown write from their items, so none needs its window before it is shown.
}

// ---- pages as the application sees them ---------------------------------------------------

namespace {

// An entry keeps its page in dyn or in page, and dyn is looked at first. The result is null when
// the object does not implement IConfigPage.
IConfigPage* ConfigPageOf(const PageEntry& e) {
    return e.dyn ? dynamic_cast<IConfigPage*>(e.dyn.get()) : dynamic_cast<IConfigPage*>(e.page.get());
}

}  // namespace

std::vector<IConfigPage*> CConfigSheet::PageList() {
    std::vector<IConfigPage*> pages;
    // Null results are kept, so positions in the list match those in Entries().
    for (const auto& e : Entries()) pages.push_back(ConfigPageOf(*e));
    return pages;
}

void CConfigSheet::WriteBegins() {
    // While this is set, OnExit waits for the end of the write instead of closing the link.
    writing_ = true;
    BeginBusy();
}

void CConfigSheet::WriteEnds() {
    writing_ = false;
    EndBusy(false);
}

void CConfigSheet::SelectPage(IConfigPage* page) {
    for (const auto& e : Entries()) {
        if (ConfigPageOf(*e) != page) continue;
        // The page on show is hidden first, unless it is the wanted one. A page that is not in the
        // sheet changes nothing.
        if (CurrentEntry() && CurrentEntry() != e.get()) ShowPage(*CurrentEntry(), false);
        ShowPage(*e, true);
        return;
    }
}

bool CConfigSheet::RebootWarning(bool suppressed) {
    // A callback set here takes the place of the dialog, and its result is used as the state of
    // the box.
    if (askRebootWarning) return askRebootWarning(suppressed);
    CRebootWarnDlg dialog(suppressed, this);
    dialog.exec();
    return dialog.DontShow();
}

// ---- services of the pages ----------------------------------------------------------------

void CConfigSheet::EnableApply() {
    apply_->setEnabled(true);
}

void CConfigSheet::RebuildSystemMenu() {
    FillAdvancedMenu(advanced_);
}

std::unique_ptr<QMenu> CConfigSheet::MakeContextMenu() {
    // Created without a parent, so the returned pointer is the only owner.
    auto menu = std::make_unique<QMenu>();
    QMenu* sub = menu->addMenu(Text(IDS_ADVANCED_MENU));
    FillAdvancedMenu(sub);
    return menu;
}

void CConfigSheet::ShowContextMenu(const QPoint& globalPos) {
    const auto menu = MakeContextMenu();
    // exec returns only after the menu has closed, so it can be released at the end of this
    // method.
    menu->exec(globalPos);
}

// ---- busy animation and status line -------------------------------------------------------

void CConfigSheet::BeginBusy() {
    // Calls nest, and only the step from 0 to 1 starts the animation. Each call needs its own
    // EndBusy(false), or the animation keeps running.
    if (busyCount_++ != 0) return;
    animation_->Play();
    // The timer may still be ticking from work that has just ended; it then goes on with its old
    // period.
    if (!busyTimer_.isActive())
        busyTimer_.start(app_.CommandLine().m_bS ? kBusyStepMs : kBusyIdleMs);
}

// With stopAll the count, timer and animation end at once. Otherwise only the count falls, and the
// next tick that finds it at zero stops the animation and clears the status line.
void CConfigSheet::EndBusy(bool stopAll) {
    if (stopAll) {
        busyCount_ = 0;
        busyTimer_.stop();
        animation_->Stop();
        return;
    }
    // The count stays at zero if stopAll has already cleared it while an outer caller still had
    // its EndBusy to come.
    if (busyCount_ > 0) --busyCount_;
}

void CConfigSheet::OnBusyTimer() {
    // The last text stays readable a moment after the work ends.
    if (busyCount_ != 0) return;
    // The last text thus stays for at most about one timer period: 600 ms, or 100 ms with "/S".
    busyTimer_.stop();
    animation_->Stop();
    SetStatus(QString());
}

void CConfigSheet::SetStatus(const QString& text) {
    status_->SetTextNow(text);
}

bool CConfigSheet::StatusDue() const {
    return status_->DrawsNow();
}

QString CConfigSheet::StatusText() const {
    return status_->LatestText();
}

// ---- commands -----------------------------------------------------------------------------

void CConfigSheet::OnSysCommand(int id) {
    // Clears the low four bits, as is usual for Windows system commands, so an id has to be a
    // multiple of 16 to reach its case.
    id &= ~0xF;
    switch (id) {
        case kCmdAbout: {
            CConfigAboutDlg about(QString::fromStdString(app_.Settings().homePage), this);
            about.exec();
            break;
        }
        case kCmdRestartRemote:
        case kCmdRemote60:
        case kCmdRemote61:
        case kCmdDeviceUpgrade:
            RemoteCommand(id);
            break;
        case kCmdReloadAll:
            RunOperation([this] { ReloadAllPages(); });
            break;
        case kCmdDefaultAll:
            PageDefaults(true);
            RefreshCurrentPage();
            break;
        case kCmdApplyAll:
            Apply(true);
            break;
        case kCmdNewAuthentication:
            if (app_.AskQuestion(Text(IDS_PROGRAM_TITLE), Text(IDS_RELOAD_QUESTION)) != IDYES)
                break;
            // Login and reload form one operation, so an exit asked for during the login closes
            // the sheet only after both have returned. A failed login leaves the pages as they
            // are.
            RunOperation([this] {
                if (app_.Reauthenticate()) ReloadAllPages();
            });
            break;
        case kCmdEnglish:
        case kCmdRussian: {
            const int language = id == kCmdRussian ? 1 : 0;
            // Any nonzero m_nLanguage counts as Russian here, and choosing the language already in
            // use does nothing.
            if ((app_.m_nLanguage != 0 ? 1 : 0) == language) break;
            if (SetLanguage(language) != IDYES) break;
            // Apply && Exit runs first, so that the new instance never opens beside this
            // sheet on the same unit; a failed apply keeps this one (and its changes) open.
            if (operationDepth_ > 0) break;
            UpdateAllPages(true);
            Apply(false);
            // An exit asked for during the write closes the sheet as the operation unwinds; no new
            // instance may be started after that.
            if (closed_ || applyFailed_) break;
            // A failed restart is only reported. The sheet closes either way, since the changes
            // have been written by now.
            if (!app_.RestartSelf())
                app_.ShowTitledWarning(QStringLiteral("Restart App"),
                                       QStringLiteral("Something Wrong"));
            Close(Accepted);
            break;
        }
        case kCmdHdFormat:
        case kCmdFlashFormat:
        case kCmdSyncLog:
            AskedRemoteCommand(id);
            break;
        case kCmdLoadFile:
            LoadFile();
            break;
        case kCmdSaveFile:
            SaveFile();
            break;
        default:
            break;
    }
}

void CConfigSheet::RemoteCommand(int id) {
    RunOperation([this, id] {
        bool ok = false;
        switch (id) {
            case kCmdRestartRemote: ok = app_.RestartUnit(); break;
            case kCmdRemote60: ok = app_.UnitCommand60(); break;
            case kCmdRemote61: ok = app_.UnitCommand61(); break;
            case kCmdDeviceUpgrade: ok = app_.EnterUpgradeMode(); break;
            // This leaves only the lambda, so RunOperation still lowers its count.
            default: return;
        }
        // An exit request closes the link, which makes the command fail; no message is shown for
        // that.
        if (!ok && !exitPending_) app_.ShowError("Command not completed");
    });
}

void CConfigSheet::AskedRemoteCommand(int id) {
    // The texts start as those for the HD format and are replaced for the other two ids, so this
    // expects one of the three.
    uint32_t question = IDS_HD_FORMAT_QUESTION, title = IDS_HD_FORMAT_TITLE;
    if (id == kCmdFlashFormat) question = IDS_FLASH_FORMAT_QUESTION, title = IDS_FLASH_FORMAT_TITLE;
    if (id == kCmdSyncLog) question = IDS_SYNC_LOG_QUESTION, title = IDS_SYNC_LOG_TITLE;
    if (app_.AskQuestion(Text(title), Text(question)) != IDYES) return;
    RunOperation([this, id, title] {
        bool ok = false;
        if (id == kCmdHdFormat) ok = app_.FormatDisk();
        if (id == kCmdFlashFormat) ok = app_.FormatFlash();
        if (id == kCmdSyncLog) ok = app_.SyncLogFile();
        // Once the user has asked to leave, neither the success nor the failure is reported, and
        // the sheet closes right after.
        if (exitPending_) return;
        if (ok && id == kCmdSyncLog) app_.ShowInfo(Text(title), Text(IDS_REMOTE_STARTED));
        if (!ok)
            app_.ShowError(id == kCmdSyncLog ? "Command not completed or no support"
                                             : "Command not completed");
    });
}

// Must be called inside RunOperation, as both callers do, so that an exit during the load is held
// back until the controls have been refreshed. The refresh also follows a failed load.
void CConfigSheet::ReloadAllPages() {
    BeginBusy();
    const bool ok = app_.LoadAllPages(true, false);
    EndBusy(false);
    if (!ok && !exitPending_) app_.ShowError("Command not completed");
    UpdateControlsAndRefresh();
}

void CConfigSheet::UpdateControlsAndRefresh() {
    // False goes with showing values after a load; true is used before a write or a save.
    UpdateAllPages(false);
    RefreshCurrentPage();
}

QString CConfigSheet::ChooseFile(bool open) {
    // A callback set here replaces the file dialog. An empty path means that the user cancelled,
    // and both callers then stop.
    if (chooseFile) return chooseFile(open);
    std::vector<std::pair<QString, QString>> filter;
    if (app_.m_nLanguage == 1)
        filter = {{QStringLiteral("Файлы конфигурации Talvolog (*.tvf)"), QStringLiteral("*.tvf")},
                  {QStringLiteral("Все файлы (*.*)"), QStringLiteral("*.*")}};
    else
        filter = {{QStringLiteral("Talvolog Config Files (*.tvf)"), QStringLiteral("*.tvf")},
                  {QStringLiteral("All Files (*.*)"), QStringLiteral("*.*")}};
    // The question about overwriting an existing file is asked for only when saving.
    CFileChooser chooser(open, QStringLiteral("tvf"), {},
                         open ? OFN_HIDEREADONLY : OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, filter,
                         this);
    chooser.SetTitle(Text(open ? IDS_LOAD_CONFIG_TITLE : IDS_SAVE_CONFIG_TITLE));
    return chooser.Run() == IDOK ? chooser.GetPath() : QString();
}

void CConfigSheet::LoadFile() {
    const QString path = ChooseFile(true);
    if (path.isEmpty()) return;
    // Only a successful load enables Apply, but the refresh below runs in both cases.
    if (app_.OpenConfigFile(path.toStdString())) EnableApply();
    UpdateControlsAndRefresh();
}

void CConfigSheet::SaveFile() {
    const QString path = ChooseFile(false);
    if (path.isEmpty()) return;
    UpdateAllPages(true);
    app_.SaveConfigFile(path.toStdString());
}

// ---- buttons ------------------------------------------------------------------------------

void CConfigSheet::Apply(bool writeAll) {
    // The result goes into applyFailed_, which OnOK and the language change read afterwards; it is
    // reset first so that an earlier failure does not keep the sheet open. The modified marks are
    // cleared only after a successful write, so a failed one leaves them for the next try.
    RunOperation([this, writeAll] {
        applyFailed_ = false;
        OnApplyPressed();
        if (!app_.WriteAllPages(writeAll, false)) {
            applyFailed_ = true;
            return;
        }
        for (const auto& e : Entries()) {
            // After an abort the remaining pages keep their modified marks.
            if (app_.m_bAbort) break;
            if (auto* dyn = dynamic_cast<CMyDynDialog*>(e->dyn.get())) dyn->ClearModified();
            if (auto* admin = dynamic_cast<CPropAdminPassw*>(e->page.get())) admin->ClearModified();
        }
        apply_->setEnabled(false);
    });
}

// Without allPages only the current page is reset, and only while its window is visible. No write
// starts here; sending the values to the unit takes an Apply.
void CConfigSheet::PageDefaults(bool allPages) {
    for (const auto& e : Entries()) {
        if (!allPages) {
            const QWidget* window = e->Window();
            if (e.get() != CurrentEntry() || !window || !window->isVisible()) continue;
        }
        if (auto* dyn = dynamic_cast<CMyDynDialog*>(e->dyn.get())) dyn->SetDefaults();
        if (auto* admin = dynamic_cast<CPropAdminPassw*>(e->page.get())) admin->SetDefaults();
    }
}

void CConfigSheet::PageReload() {
    PageEntry* entry = CurrentEntry();
    // Does nothing without a current page, or while its window is missing or hidden.
    if (!entry || !entry->Window() || !entry->Window()->isVisible()) return;
    RunOperation([this, entry] {
        BeginBusy();
        if (auto* dyn = dynamic_cast<CMyDynDialog*>(entry->dyn.get())) dyn->Reload();
        if (auto* admin = dynamic_cast<CPropAdminPassw*>(entry->page.get())) admin->Reload();
        EndBusy(false);
        // Still part of the operation, so a pending exit closes the sheet only after this refresh.
        UpdateControlsAndRefresh();
    });
}

void CConfigSheet::OnOK() {
    if (operationDepth_ > 0) return;  // one write at a time
    UpdateAllPages(true);
    Apply(false);
    // After a failed write the sheet stays open with its changes. If an exit during the write has
    // already closed it, Close must not run a second time.
    if (closed_ || applyFailed_) return;
    Close(Accepted);
}

void CConfigSheet::OnExit() {
    // Further requests after Close are ignored, such as a second click on the close box.
    if (closed_) return;
    if (operationDepth_ > 0) {
        // Leaving in the middle of a write would leave the unit with part of the pages and a
        // stale CRC: the write runs to its end first. Loads and commands stop at once.
        exitPending_ = true;
        // A pending exit has two forms: a write goes on undisturbed, while a load or command is
        // cut short. In both, RunOperation calls this method again once the outermost operation
        // has returned.
        if (!writing_) {
            // A load or command fails at once on a closed link; nothing is written by it.
            app_.m_bAbort = true;
            app_.Link().Cleanup();
        }
        return;
    }
    app_.m_bAbort = true;
    Close(Rejected);
}

void CConfigSheet::Close(int result) {
    // Set first, so that an OnExit arriving during the steps below returns at once. done then ends
    // exec with the given result, after which RunSheet destroys the sheet.
    closed_ = true;
    busyTimer_.stop();
    app_.Link().Cleanup();
    if (app_.StatusWindow() == this) app_.SetStatusWindow(nullptr);
    done(result);
}

// Ignoring the event keeps Qt from closing the window by itself, so the sheet ends only through
// Close.
void CConfigSheet::closeEvent(QCloseEvent* event) {
    // The close box is Exit; while a write runs it waits for the write's end.
    event->ignore();
    OnExit();
}

void CConfigSheet::UpdateLanguageMenu() {
    // The actions keep the order in which BuildMenus added them: 0 is English, 1 is Russian.
    const auto actions = language_->actions();
    actions[app_.m_nLanguage == 0 ? 0 : 1]->setChecked(true);
    // Russian needs its language file beside the program; without it the choice is not offered.
    actions[1]->setEnabled(app_.LanguageBundleAvailable());
}

// Stores the choice before asking, so a refusal only puts off the restart and the saved language
// stays. The caller has to compare the returned answer with IDYES.
int CConfigSheet::SetLanguage(int language) {
    app_.m_nLanguage = language;
    app_.Settings().SaveLanguage(language);
    return app_.AskQuestion(Text(IDS_PROGRAM_TITLE), Text(IDS_RESTART_QUESTION));
}

}  // namespace talvo::config
