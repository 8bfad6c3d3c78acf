// The archive part of the main frame: the explorers' host, and the archive tasks: Log Recreate
// and Decrypt on a folder the operator picks, and Clear, Decrypt, Log Recreate, Info and the
// folder choice for a unit's local archive folder (Monitor, Local Path, and the same items of
// each unit bar). The part asks, names the task, traces it and hands it to the transfer
// manager, which runs it.

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QStatusBar>
#include <QThread>

#include <array>
#include <mutex>

#include "archive/cj_shell.h"
#include "archive/disk_file_ops.h"
#include "archive/shell_list.h"
#include "archive/shell_list_host.h"
#include "archive/shell_tree.h"
#include "archive/zazava_rad_keys.h"
#include "controls/file_type_index.h"
#include "mainwnd/archive_part.h"
#include "mainwnd/frame_commands.h"
#include "mainwnd/frame_menu_rules.h"
#include "mainwnd/frame_messages.h"
#include "mainwnd/frame_strings.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/transfer_part.h"
#include "mainwnd/units_part.h"
#include "platform/process.h"
#include "platform/setting_keys.h"
#include "platform/strings.h"
#include "unitpanels/unit_panel_messages.h"

namespace {

// Prompts, titles and questions in one table, looked up by id. Order does not matter, but the
// array size must be raised with each new entry. An entry with a line feed holds two texts, of
// which prompt() takes the first. The questions that end in "for " keep that last space because
// the quoted unit name is joined straight onto them.
constexpr std::array<talvo::StringEntry, 22> kArchiveStrings{{
    {33811, "WARNING: WAV Password Not Defined"},
    {33867, "Select a Local Disk Path for"},
    {33876, "Select Folder for Decrypt:"},
    {33877, "Select Base Folder for Log Recreate:"},
    {33878, "Do You Want Recreate Log for Base Folder?"},
    {33879, "Do You Want Decrypt Files in Selected Folder?"},
    {33880, "Do You Want Clear Local Data for "},
    {33881, "Do You Want Local Data Decrypt for "},
    {33882, "Do You Want Recreate Local Log for "},
    {33884, "Local Info"},
    {33890, "Clear"},
    {33891, "Decrypt"},
    {33892, "Recreate Log"},
    {33893, "Confirmation"},
    {33874, "Recreate Log File for Base Path.."},
    {33873, "Recursive Decrypt Audio Files for Path.."},
    {33868, "Local Path Info..\nLocal Info.."},
    {33865, "Set Local Path (off-line modes)..\nLocal Path.."},
    {33871, "Recreate Local Log File..\nRecreate Local Log.."},
    {33870, "Decrypt All Local Path Audio Files..\nLocal Decrypt.."},
    {33869, "Erase All Files on Local Path (*.wav,*.mp3,*.flac,*.log)..\nAll Erase Local.."},
    {33866, "Local Path"},
}};

// The table registers itself at the first lookup, so nothing has to be set up beforehand;
// call_once keeps that to one registration even if two threads ask first at the same moment. Fetch
// these ids through here, since a direct loadString could come before the registration.
QString archiveString(uint32_t id) {
    static std::once_flag once;
    std::call_once(once, [] { talvo::registerStrings(kArchiveStrings); });
    return talvo::loadString(id);
}

// The status-bar prompt of a command: the part of its string before the line feed.
QString prompt(uint32_t id) {
    return CommandPrompt(archiveString(id), false);
}

// The numbers go to the transfer queue as a plain int, and OnArchiveTaskDone compares the mode it
// gets with kLogRecreate, so both ends must agree on the values.
enum TaskMode { kClear = 0, kLogRecreate = 1, kDecrypt = 2, kInfo = 3 };

// Qt gives the thread id as an opaque handle; the cast turns it into a decimal number that can
// tell threads apart in the trace lines.
QString uiThreadTag() {
    return QString::number(reinterpret_cast<quintptr>(QThread::currentThreadId()));
}

}  // namespace

// What the explorers' trees and lists ask of the frame.
class CFrameShellHost : public IShellListHost {
public:
    // Holds bare references and owns nothing: the frame and the part must both outlive this
    // object. The part keeps it in m_shellHost.
    CFrameShellHost(CMainFrame& frame, CArchivePart& part) : m_frame(frame), m_part(part) {}
    ShellListSettings GetShellListSettings() override { return m_part.ShellSettings(); }
    void SetShellStatusText(const QString& text) override {
        if (QStatusBar* bar = m_frame.statusBar()) {
            // An empty text means "no message" and clears the bar instead of showing a blank one.
            if (text.isEmpty())
                bar->clearMessage();
            else
                bar->showMessage(text);
            // Paints at once instead of at the next turn of the event loop, so the text is visible
            // even while the caller keeps this thread busy.
            bar->repaint();
        }
    }
    // Playing is posted to the frame, not done here, so the list's handler does not wait for the
    // player. wParam carries toFile as 1 or 0, and the path travels as the payload.
    void PlayShellFile(const std::string& path, bool toFile) override {
        m_frame.target().post(UM_PLAY_FILE, toFile ? 1 : 0, 0, talvo::Payload::of(path));
    }
    // When the openUrlForTest hook is set it takes the place of the desktop's opener, and its ok
    // becomes the result.
    bool OpenShellFile(const QString& path) override {
        if (m_frame.Units().openUrlForTest) return m_frame.Units().openUrlForTest(path).ok;
        return talvo::openWithDesktop(path).ok;
    }
    void UpdateShellCommands() override { m_frame.UpdateCommandUI(); }
    bool IsAppClosing() override { return m_frame.IsQuitting(); }
    void ShellError(const QString& text, const QString& caption) override {
        m_part.ShowShellError(text, caption);
    }
    void AddShellListCommands(QMenu* menu) override { m_part.addShellListCommands(menu); }

private:
    CMainFrame& m_frame;
    CArchivePart& m_part;
};

CArchivePart::CArchivePart(CMainFrame& frame) : m_frame(frame), m_host(frame.m_host) {}

// Defined in this source file because CFrameShellHost, which m_shellHost holds, is a complete type
// only here.
CArchivePart::~CArchivePart() = default;

void CArchivePart::addShellListCommands(QMenu* menu) {
    // The menu is already open-ready: its items take their state now.
    const auto add = [this](QMenu* m, const QString& text, int id) {
        m_frame.Commands().updateAction(m_frame.addCommand(m, text, id));
    };
    QMenu* view = menu->addMenu(CMainFrame::tr("&View"));
    add(view, CMainFrame::tr("Lar&ge Icons"), ID_VIEW_LARGE_ICONS);
    add(view, CMainFrame::tr("S&mall Icons"), ID_VIEW_SMALL_ICONS);
    add(view, CMainFrame::tr("&List"), ID_VIEW_LIST);
    add(view, CMainFrame::tr("&Details"), ID_VIEW_DETAILS);
    QMenu* arrange = menu->addMenu(CMainFrame::tr("Arrange &Icons by"));
    add(arrange, CMainFrame::tr("&Name"), ID_SORT_BY_NAME);
    add(arrange, CMainFrame::tr("&Size"), ID_SORT_BY_SIZE);
    add(arrange, CMainFrame::tr("&Type"), ID_SORT_BY_TYPE);
    add(arrange, CMainFrame::tr("&Date"), ID_SORT_BY_DATE);
    menu->addSeparator();
    add(menu, CMainFrame::tr("Show SubFolders"), ID_SHOW_SUBFOLDERS);
    add(menu, CMainFrame::tr("&Recursive Folders"), ID_RECURSIVE_FOLDERS);
    menu->addSeparator();
    add(menu, CMainFrame::tr("&Refresh\tF5"), ID_FILE_LIST_REFRESH);
}

// Reads the settings afresh at each call and caches nothing, so a changed setting shows the next
// time a list asks. Any nonzero value counts as on.
ShellListSettings CArchivePart::ShellSettings() const {
    ShellListSettings s;
    const auto on = [this](const char* key) { return m_host->GetSetting(key) != 0; };
    s.showFolder = on(SettingKey::ShowFolder);
    s.recurseDir = on(SettingKey::RecurceDir);
    s.filter = on(SettingKey::Filtr);
    s.filterTel = on(SettingKey::FiltrTel);
    s.filterWav = on(SettingKey::FiltrWAV);
    s.filterMp3 = on(SettingKey::FiltrMP3);
    s.filterMidi = on(SettingKey::FiltrMIDI);
    s.filterAnySound = on(SettingKey::FiltrAnySound);
    s.browserColor = on(SettingKey::BrowserColor);
    // Once the window is up its own player's list holds (before, the lists' default).
    if (m_frame.m_nFrameState != 0) s.playable = kFramePlayableExtensions;
    return s;
}

void CArchivePart::ShowShellError(const QString& text, const QString& caption) {
    m_host->MessageBox(text, caption, 0x10);
}

// The part keeps ownership and the panes get only a pointer, so the host must be made before
// SetShellHost is called and must stay alive while the panes use it. Another call would destroy
// the earlier host before the panes hear of the new one.
void CArchivePart::connectExplorers() {
    m_shellHost = std::make_unique<CFrameShellHost>(m_frame, *this);
    QString archive = m_host->GetTextSetting(SettingKey::ArchiveDir);
    m_frame.m_panes->SetShellHost(m_shellHost.get(), archive);
}

// The one setting behind the enabled state of every command that registerArchiveCommands adds; the
// commands on a unit also need a selected unit.
bool CArchivePart::archiveOpsAllowed() const {
    return m_host->GetSetting(SettingKey::MenuLocalOp) != 0;
}

void CArchivePart::addArchiveMenus(QMenu* file, QMenu* monitor) {
    // File, Utils goes before the Program Properties separator; Monitor, Local Path at the end.
    QMenu* utils = new QMenu(CMainFrame::tr("&Utils"), file);
    // The items' states are worked out each time the menu is about to open, so they follow the
    // settings and the selected unit without being told of changes.
    QObject::connect(utils, &QMenu::aboutToShow, &m_frame,
                     [this, utils] { m_frame.Commands().updateActions(utils); });
    const QList<QAction*> items = file->actions();
    // Utils lands before the second File item, so File must already hold its first items when this
    // runs. With items A, separator, B the result is A, Utils, separator, B. With fewer than two
    // items the null position makes Qt append the menu.
    file->insertMenu(items.size() > 1 ? items[1] : nullptr, utils);
    m_frame.addCommand(utils, CMainFrame::tr("Log &Recreate.."), ID_UTILS_LOG_RECREATE)
        ->setStatusTip(prompt(ID_UTILS_LOG_RECREATE));
    m_frame.addCommand(utils, CMainFrame::tr("&Decrypt Files.."), ID_UTILS_DECRYPT)
        ->setStatusTip(prompt(ID_UTILS_DECRYPT));

    monitor->addSeparator();
    QMenu* local = m_frame.addMenu(monitor, CMainFrame::tr("&Local Path"));
    struct Item {
        const char* text;
        int id;
    };
    for (const Item& i :
         {Item{"P&ath..", ID_LOCAL_PATH_SET}, Item{"&Properties", ID_LOCAL_PATH_PROPERTIES},
          Item{"Log &Recreate..", ID_LOCAL_PATH_RECREATE},
          Item{"All &Decrypt..", ID_LOCAL_PATH_DECRYPT},
          Item{"All &Erase..", ID_LOCAL_PATH_ERASE}}) {
        // Sets the path and properties items apart from the three that queue a task after a
        // question.
        if (i.id == ID_LOCAL_PATH_RECREATE) local->addSeparator();
        m_frame.addCommand(local, CMainFrame::tr(i.text), i.id)
            ->setStatusTip(prompt(uint32_t(i.id)));
    }
}

// Wires the menu commands and the unit bars' messages to the same handlers. The handlers call
// askYesNo and askFolder without testing them, so this must run before any of them can.
void CArchivePart::registerArchiveCommands() {
    talvo::CommandRegistry& c = m_frame.Commands();
    const auto allowed = [this] { return archiveOpsAllowed(); };
    // A negative SelectedUnit means that no unit is selected.
    const auto unitAllowed = [this] {
        return archiveOpsAllowed() && m_frame.Units().SelectedUnit() >= 0;
    };
    c.add(
        ID_UTILS_LOG_RECREATE, [this] { OnPickFolderTask(false); }, allowed);
    c.add(
        ID_UTILS_DECRYPT, [this] { OnPickFolderTask(true); }, allowed);
    // The selected unit is looked up when the command runs, not when it is registered, so the
    // command acts on the selection of that moment.
    c.add(
        ID_LOCAL_PATH_SET, [this] { OnUnitLocalPath(m_frame.Units().SelectedUnit()); },
        unitAllowed);
    for (int id : {ID_LOCAL_PATH_PROPERTIES, ID_LOCAL_PATH_ERASE, ID_LOCAL_PATH_DECRYPT,
                   ID_LOCAL_PATH_RECREATE})
        c.add(
            id, [this, id] { OnUnitArchiveCommand(m_frame.Units().SelectedUnit(), id); },
            unitAllowed);

    talvo::MessageMap& m = m_frame.m_receiver->map();
    m.on(UM_UNIT_LOCAL_PATH, [this](talvo::Message& msg) { OnUnitLocalPath(int(msg.wParam)); });
    // Each unit bar message is paired with the menu command that does the same work. The bar names
    // its unit in wParam, where the menu takes the selected one.
    const std::array<std::pair<uint32_t, int>, 4> unitMessages{{
        {UM_UNIT_LOCAL_PROPERTIES, ID_LOCAL_PATH_PROPERTIES},
        {UM_UNIT_ERASE_ALL, ID_LOCAL_PATH_ERASE},
        {UM_UNIT_DECRYPT_ALL, ID_LOCAL_PATH_DECRYPT},
        {UM_UNIT_LOG_RECREATE, ID_LOCAL_PATH_RECREATE},
    }};
    for (const auto& [message, id] : unitMessages) {
        // A C++17 lambda cannot capture a structured binding, hence the named copy. It is captured
        // by value because the handler outlives the loop.
        const int command = id;
        m.on(message, [this, command](talvo::Message& msg) {
            OnUnitArchiveCommand(int(msg.wParam), command);
        });
    }
    // The default question box is put in only where none was set, so a replacement assigned before
    // registration stays.
    if (!askYesNo) {
        askYesNo = [this](const QString& text, const QString& caption) {
            return QMessageBox::question(&m_frame, caption, text,
                                         QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
        };
    }
    // Here too an earlier replacement stays. Whatever stands here must return an empty string for
    // a cancelled choice, which is how the callers recognise one.
    if (!askFolder) {
        askFolder = [this](const QString& title, const QString& initial, bool foldersOnly) {
            CCJShell shell;
            shell.m_strTitle = title;
            shell.m_strInitialFolder = initial;
            return shell.BrowseForFolder(&m_frame, foldersOnly) ? shell.m_strPath : QString();
        };
    }
}

// Asks for the unit's local path first and falls back to the one in its profile only if that call
// fails. An unknown unit gives an empty string, and so does a path of blanks, since the result is
// trimmed. The check comes first because the profile pointer is used without a test.
QString CArchivePart::UnitArchiveFolder(int unit) const {
    if (!m_frame.Units().validUnit(unit)) return {};
    QString folder;
    if (!m_frame.Units().GetUnitLocalPath(unit, &folder))
        folder = m_frame.Units().GetUnitProfile(unit)->localPath;
    return folder.trimmed();
}

void CArchivePart::OnPickFolderTask(bool decrypt) {
    const char* key = decrypt ? SettingKey::DectyptPath : SettingKey::RecreateLogPath;
    const QString previous = m_host->GetTextSetting(key).trimmed();
    const QString title = archiveString(decrypt ? 33876 : 33877);
    // Files are listed too, so that a file picked by mistake is refused below.
    const QString folder =
        askFolder(title, previous.isEmpty() ? QDir::rootPath() : previous, false);
    // Empty means the operator cancelled: nothing is asked, stored or queued.
    if (folder.isEmpty()) return;
    if (CDiskFileOps().GetPathKind(folder) != 2) {
        QApplication::beep();
        return;
    }
    const QString text = archiveString(decrypt ? 33879 : 33878) + QLatin1Char('\n') + folder;
    if (!askYesNo(text, archiveString(33893))) return;
    // The folder is remembered only after the operator has said yes, so a declined task leaves the
    // earlier choice as the next starting point.
    if (folder.compare(previous, Qt::CaseInsensitive) != 0) {
        m_host->SetTextSetting(key, folder);
        m_host->SaveSettings({SettingKey::RecreateLogPath, SettingKey::DectyptPath});
    }
    // Unit -1 stands for "no unit": queueArchiveTask then leaves the unit name out of the title.
    if (decrypt)
        RunDecryptTask(folder, -1);
    else
        RunLogRecreateTask(folder, -1);
}

void CArchivePart::OnUnitArchiveCommand(int unit, int id) {
    if (!m_frame.Units().validUnit(unit)) return;
    const QString folder = UnitArchiveFolder(unit);
    // Info is queued without a question; the other three commands ask first.
    if (id == ID_LOCAL_PATH_PROPERTIES) {
        RunInfoTask(folder, unit);
        return;
    }
    // Any id other than erase and decrypt counts as Log Recreate, here and in the dispatch below.
    // A new command needs a branch in both places, or it would ask about and run a rebuild of the
    // log.
    const uint32_t question = id == ID_LOCAL_PATH_ERASE     ? 33880
                              : id == ID_LOCAL_PATH_DECRYPT ? 33881
                                                            : 33882;
    // For a unit named North in /rec/north, erase asks: Do You Want Clear Local Data for "North"?
    // with /rec/north on the next line.
    const QString text = archiveString(question) + QLatin1Char('"') +
                         m_frame.Units().GetUnitName(unit) + QStringLiteral("\"?\n") + folder;
    if (!askYesNo(text, archiveString(33893))) return;
    if (id == ID_LOCAL_PATH_ERASE)
        RunClearTask(folder, unit);
    else if (id == ID_LOCAL_PATH_DECRYPT)
        RunDecryptTask(folder, unit);
    else
        RunLogRecreateTask(folder, unit);
}

void CArchivePart::OnUnitLocalPath(int unit) {
    if (!m_frame.Units().validUnit(unit)) return;
    const QString current = m_frame.Units().GetUnitProfile(unit)->localPath.trimmed();
    const QString title = archiveString(33867) + QStringLiteral(" \"") +
                          m_frame.Units().GetUnitName(unit) + QStringLiteral("\":");
    const QString picked = askFolder(title, current.isEmpty() ? QDir::rootPath() : current, true);
    if (picked.isEmpty()) return;
    // The profile and the host get the picked path even when it equals the current one; this flag
    // tells the host whether it differs by more than letter case.
    const bool changed = picked.compare(current, Qt::CaseInsensitive) != 0;
    m_frame.Units().SetProfileLocalPath(unit, picked);
    m_host->SetUnitLocalPath(unit, picked, changed);
}

// This and the next two wrappers only pair a task mode with the string id of its title; any
// question has been asked by the caller.
void CArchivePart::RunClearTask(const QString& folder, int unit) {
    queueArchiveTask(kClear, 33890, folder, unit);
}
void CArchivePart::RunLogRecreateTask(const QString& folder, int unit) {
    queueArchiveTask(kLogRecreate, 33892, folder, unit);
}
void CArchivePart::RunInfoTask(const QString& folder, int unit) {
    queueArchiveTask(kInfo, 33884, folder, unit);
}

// Decrypting needs the WAV password. With one set the task is queued at once; without one it is
// queued only from the warning's callback, after the operator has entered a password.
void CArchivePart::RunDecryptTask(const QString& folder, int unit) {
    if (m_host->GetWavPassword().isEmpty()) {
        // The warning comes first; the dialog follows once it is closed.
        m_host->MessageBox(archiveString(33811), m_host->GetAppTitle(), 0x30, [this, folder, unit] {
            if (ShowWavProtectDialog() != QDialog::Accepted) return;
            // The dialog can be accepted with an empty field, so the stored password is read again
            // before anything is queued.
            if (m_host->GetWavPassword().isEmpty()) {
                QApplication::beep();
                return;
            }
            queueArchiveTask(kDecrypt, 33891, folder, unit);
        });
        // The callback may run after this function has returned, which is why it holds its own
        // copies of the folder and unit. Falling through here would queue the task without a
        // password.
        return;
    }
    queueArchiveTask(kDecrypt, 33891, folder, unit);
}

// The shared last step of the four tasks. The title becomes, for example, Decrypt "North" for a
// unit and plain Decrypt for a picked folder.
void CArchivePart::queueArchiveTask(int mode, uint32_t titleId, const QString& folder, int unit) {
    QString title = archiveString(titleId);
    if (unit >= 0)
        title += QStringLiteral(" \"") + m_frame.Units().GetUnitName(unit) + QLatin1Char('"');
    // Traced before queueing, so a refused task leaves a trace too. The three-argument form of arg
    // fills all places in one pass; chained calls would take a %1 inside a folder name for a place
    // to fill.
    m_frame.TraceFtp(2, QStringLiteral("task [%1] %2: %3").arg(uiThreadTag(), title, folder));
    IFtpTransferQueue* queue = m_frame.Transfers().TransferQueue();
    // A missing queue and a queue that refuses the task end alike: a trace line and no message
    // box.
    if (!queue || !queue->AddArchiveTask(mode, title, folder))
        m_frame.TraceFtp(
            3, QStringLiteral("task [%1] %2: %3")
                   .arg(uiThreadTag(), title, CMainFrame::tr("the task could not be queued")));
}

// Opens with the current password filled in and stores the new one only on Accepted, so a
// cancelled dialog changes nothing. The runWavProtectDialog hook, when set, stands in for exec and
// must return the same result codes.
int CArchivePart::ShowWavProtectDialog() {
    CZazavaRADKeys dialog(&m_frame);
    dialog.m_strPassword = m_host->GetWavPassword();
    const int result = runWavProtectDialog ? runWavProtectDialog(dialog) : dialog.exec();
    if (result == QDialog::Accepted) m_host->SetWavPassword(dialog.m_strPassword);
    return result;
}

// Log Recreate ends with a box of what it found, put in the log and left out; one whose log
// would have lost records set it aside, and the operator decides.
void CArchivePart::OnArchiveTaskDone(int mode, const QString& title, const QString& root,
                                     const QString& result, bool failed) {
    if (mode != kLogRecreate) return;
    // Trailing slashes are dropped so that the file names join cleanly: /rec// becomes /rec. The
    // length test keeps a lone / from being cut to nothing.
    QString folder = root;
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
    const QString log = folder + QStringLiteral("/TOTAL.LOG");
    const QString held = log + QStringLiteral(".recreated");
    // A TOTAL.LOG.recreated file beside the log is the sign that the rebuilt log was set aside.
    // Without it, or after a failure, there is nothing to decide and the result is just shown.
    if (failed || !QFileInfo(held).isFile()) {
        m_host->MessageBox(result, title, failed ? 0x10 : 0x40);
        return;
    }
    const QString text =
        result + QStringLiteral(
                     "\n\nReplace TOTAL.LOG by the rebuilt log? The current log is "
                     "kept as TOTAL.LOG.bak.");
    // On a no, both files stay as they are: the current log in use and the rebuilt one beside it.
    if (!askYesNo(text, archiveString(33893))) return;
    const QString kept = log + QStringLiteral(".bak");
    // QFile::rename does not overwrite an existing file, so a backup from an earlier replacement
    // has to go first. If there is none, the failed remove does no harm.
    QFile::remove(kept);
    const bool moved = QFile::rename(log, kept);
    // Two steps: the current log becomes the backup, then the rebuilt one takes its name. If the
    // first fails the second is not tried; if the second fails the backup is renamed back.
    if (!moved || !QFile::rename(held, log)) {
        if (moved) QFile::rename(kept, log);  // never left without a log
        m_host->MessageBox(
            QStringLiteral("File Error: \"%1\" could not take the place of \"%2\"").arg(held, log),
            m_host->GetAppTitle(), 0x10);
        return;
    }
    m_frame.TraceFtp(
        1, QStringLiteral("task [%1] %2 replaced by the rebuilt log; the previous one is %3")
               .arg(uiThreadTag(), log, kept));
}
