// The main frame's side of the FTP browser: the browser is made with the panes, its commands are
// registered with the frame's, a unit's FTP item opens a session in the "&FTP" tab, and the
// "FTP Settings" sheet reaches the transfer manager.

#include "controls/command_registry.h"
#include "mainwnd/frame_commands.h"
#include "mainwnd/frame_host.h"
#include "mainwnd/frame_panes.h"
#include "mainwnd/ftp_browser.h"
#include "mainwnd/ftp_options_sheet.h"
#include "mainwnd/main_frame.h"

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
