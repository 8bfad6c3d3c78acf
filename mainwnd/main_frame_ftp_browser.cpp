// The main frame's side of the FTP browser: the browser is made with the panes, its commands are
// registered with the frame's, a unit's FTP item opens a session in the "&FTP" tab, and the
// "FTP Settings" sheet reaches the transfer manager.

#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>

#include <functional>
#include <set>

#include "controls/command_registry.h"
#include "mainwnd/frame_commands.h"
#include "mainwnd/frame_host.h"
#include "mainwnd/frame_panes.h"
#include "mainwnd/ftp_browser.h"
#include "mainwnd/ftp_options_sheet.h"
#include "mainwnd/main_frame.h"
#include "platform/strings.h"

void CMainFrame::registerFtpBrowserCommands() {
    if (!m_ftpBrowser)
        m_ftpBrowser = new CFtpBrowser(*this, m_panes->listView()->FtpView(), m_panes->FtpTree());
    m_ftpBrowser->RegisterCommands(m_commands);
    m_commands.add(ID_FTP_SETTINGS, [this] { runFtpSettings(); });
}

void CMainFrame::runFtpSettings() {
    COptionsSheet sheet(*m_host, tr("FTP Settings"), nullptr, 0);
    sheet.AddPages();
    const int result = runOptionsSheet ? runOptionsSheet(sheet) : sheet.DoModal();
    // The transfer manager takes the limits of the Connection and General pages.
    if (result == QDialog::Accepted) m_host->ReloadTransferSettings();
}

void CMainFrame::OpenFtpSession(int unit, const QString& url, const QString& user,
                                const QString& password) {
    if (!m_ftpBrowser) return;
    // The browser shows: its pane, and the "&FTP" tab in front.
    if (!m_panes->BrowserShown()) m_panes->OnToggleFileBrowserPane();
    m_panes->tabView()->SetActiveView(1);
    m_ftpBrowser->OpenFtpSession(unit, url, user, password);
}

void CMainFrame::CloseFtpSession() {
    if (m_ftpBrowser) m_ftpBrowser->CloseFtpSession();
}

void CMainFrame::PingFtpSession() {
    if (m_ftpBrowser) m_ftpBrowser->PingFtpSession();
}

// The browser's commands where a user of a desktop FTP client looks for them: the session, the
// navigation and the list's display in one menu of the menu bar; the file kinds also under the
// bar's Filter button.
void CMainFrame::createFtpMenu(QMenuBar* bar) {
    QMenu* ftp = addMenu(bar, tr("F&TP"));
    addCommand(ftp, tr("FTP &Reconnect"), ID_FTP_RECONNECT);
    addCommand(ftp, tr("FTP &Disconnect"), ID_FTP_DISCONNECT);
    addCommand(ftp, tr("Cance&l"), ID_FILE_LIST_CANCEL);
    ftp->addSeparator();
    // The keys are the list's and the folder tree's (see CFtpBrowser): shown here, not
    // window-wide.
    addCommand(ftp, tr("&Up One Level\tBackspace"), ID_FTP_UP_ONE_LEVEL);
    addCommand(ftp, tr("Go to Ro&ot"), ID_FTP_GO_TO_ROOT);
    addCommand(ftp, tr("&Go To..."), ID_FTP_GO_TO);
    addCommand(ftp, tr("&Refresh\tF5"), ID_FILE_LIST_REFRESH);
    ftp->addSeparator();
    QMenu* view = addMenu(ftp, tr("&View"));
    addCommand(view, tr("S&mall Icons"), ID_VIEW_SMALL_ICONS);
    addCommand(view, tr("Lar&ge Icons"), ID_VIEW_LARGE_ICONS);
    addCommand(view, tr("&List"), ID_VIEW_LIST);
    addCommand(view, tr("&Details"), ID_VIEW_DETAILS);
    view->addSeparator();
    addCommand(view, tr("&Arrange Icons"), ID_VIEW_ARRANGE);
    QMenu* sort = addMenu(ftp, tr("Arrange &Icons by"));
    addCommand(sort, tr("&Name"), ID_SORT_BY_NAME);
    addCommand(sort, tr("&Size"), ID_SORT_BY_SIZE);
    addCommand(sort, tr("&Type"), ID_SORT_BY_TYPE);
    addCommand(sort, tr("&Date"), ID_SORT_BY_DATE);
    addCommand(ftp, tr("Show SubFolders"), ID_SHOW_SUBFOLDERS);
    addCommand(ftp, tr("&Recursive Folders"), ID_RECURSIVE_FOLDERS);
    addFilterMenu(addMenu(ftp, tr("Fil&ter")));
    QMenu* type = addMenu(ftp, tr("Transfer T&ype"));
    addCommand(type, tr("&Ascii"), ID_FTP_TRANSFER_ASCII);
    addCommand(type, tr("&Binary"), ID_FTP_TRANSFER_BINARY);
    ftp->addSeparator();
    addCommand(ftp, tr("FTP &Settings..."), ID_FTP_SETTINGS);

    // The bar's Filter button opens the same kinds beside its toggle.
    if (!m_ftpBar) return;
    for (QAction* a : m_ftpBar->actions()) {
        if (talvo::ActionCommandId(a) != ID_FILE_LIST_FILTER) continue;
        auto* button = qobject_cast<QToolButton*>(m_ftpBar->widgetForAction(a));
        if (!button) break;
        auto* kinds = new QMenu(tr("Filter"), button);
        connect(kinds, &QMenu::aboutToShow, this, [this, kinds] { OnInitMenuPopup(kinds); });
        button->setMenu(kinds);
        button->setPopupMode(QToolButton::MenuButtonPopup);
        addFilterMenu(kinds);
        break;
    }
}

void CMainFrame::addFilterMenu(QMenu* menu) {
    addCommand(menu, tr("&All Files"), ID_FILTER_ALL_FILES);
    menu->addSeparator();
    addCommand(menu, tr("&Unit files"), ID_FILTER_UNIT_FILES);
    addCommand(menu, tr("&WAV"), ID_FILTER_WAV);
    addCommand(menu, tr("&MP3"), ID_FILTER_MP3);
    addCommand(menu, tr("&MIDI"), ID_FILTER_MIDI);
    addCommand(menu, tr("All &Sound"), ID_FILTER_ALL_SOUND);
}

void CMainFrame::resolveTabMnemonics() {
    if (!m_panes) return;
    // The keys the window already gives: its menus' titles and every item's shortcut.
    std::set<QKeySequence> taken;
    std::function<void(const QList<QAction*>&)> walk = [&](const QList<QAction*>& actions) {
        for (QAction* a : actions) {
            for (const QKeySequence& k : a->shortcuts()) taken.insert(k);
            if (a->menu()) walk(a->menu()->actions());
        }
    };
    // Keys are chosen in the interface's language: a tab whose key moved would no longer match
    // its entry in the language bundle and stay English.
    for (QAction* top : menuBar()->actions())
        taken.insert(QKeySequence::mnemonic(talvo::translated(top->text())));
    walk(menuBar()->actions());
    QTabWidget* tabs = m_panes->tabView()->tabs();
    for (int i = 0; i < tabs->count(); ++i) {
        const QString text = talvo::translated(tabs->tabText(i));
        if (!taken.count(QKeySequence::mnemonic(text))) {
            taken.insert(QKeySequence::mnemonic(text));
            tabs->setTabText(i, text);
            continue;
        }
        // The first letter whose Alt key is free marks the tab instead; none free: no key.
        QString plain = text;
        plain.remove(QRegularExpression(QStringLiteral("&(?!&)")));
        QString chosen = plain;
        for (int at = 0; at < plain.size(); ++at) {
            const QString candidate = plain.left(at) + '&' + plain.mid(at);
            if (!plain[at].isLetterOrNumber() || taken.count(QKeySequence::mnemonic(candidate)))
                continue;
            chosen = candidate;
            taken.insert(QKeySequence::mnemonic(candidate));
            break;
        }
        tabs->setTabText(i, chosen);
    }
}
