/*
 * Carries the FTP settings between the host's store and two pages of controls, and runs the dialog
 * round them. A page reads its keys into fields and then into its controls in OnInitDialog; OnOK
 * goes the opposite way and ends with SaveSettings. The sheet decides when: pageShown fills a page
 * the first time its tab is current, and Apply calls OnOK on General, then on Connection. OnOK on
 * an unfilled page returns true and stores nothing. AddPages must run before the sheet is shown,
 * because the constructor leaves the tab strip empty.
 */
#include "mainwnd/ftp_options_sheet.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "archive/cj_shell.h"
#include "mainwnd/frame_host.h"
#include "platform/setting_keys.h"

namespace {

QCheckBox* Check(QWidget* parent, QLayout* layout, const QString& text, const char* name) {
    auto* c = new QCheckBox(text, parent);
    c->setObjectName(QLatin1String(name));
    layout->addWidget(c);
    return c;
}

// The edit takes any text and sits in no layout yet: the caller puts it in a form row, and TakeInt
// checks the number later.
QLineEdit* NumberEdit(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setMaximumWidth(90);
    return e;
}

// A whole number, as the data exchange takes it.
bool TakeInt(QLineEdit* e, int* out, QString* error) {
    // Spaces round the number are dropped, so " 12 " gives 12. An empty field, "3.5" and
    // "99999999999" (too big for an int) leave ok false; a minus sign passes, as no range is
    // tested here.
    bool ok = false;
    const int v = e->text().trimmed().toInt(&ok);
    if (!ok) {
        *error = QObject::tr("Please enter an integer.");
        // With the whole text selected, the next keystroke replaces the bad entry. *out keeps the
        // value the caller gave it.
        e->setFocus();
        e->selectAll();
        return false;
    }
    *out = v;
    return true;
}

}  // namespace

// ---- General ----------------------------------------------------------------------------------

CGeneralOptions::CGeneralOptions(IFrameHost& host, QWidget* parent) : QWidget(parent), m_host(host) {
    setObjectName(QStringLiteral("page119"));
    auto* layout = new QVBoxLayout(this);
    m_showConnect = Check(this, layout, tr("&Show connect dialog on startup"), "check1016");
    m_savePosition = Check(this, layout, tr("Save &window size and position"), "check1034");
    // Both boxes are hidden but stay in the exchange: OnInitDialog sets them and OnOK reads them,
    // so the two settings go back as they were read.
    m_showConnect->hide();
    m_savePosition->hide();
    m_keepAlive = Check(this, layout, tr("Send &keepalive to prevent timeouts"), "check1083");
    auto* mail = new QHBoxLayout;
    auto* label = new QLabel(tr("&Email Address:"), this);
    m_email = new QLineEdit(this);
    m_email->setObjectName(QStringLiteral("edit1005"));
    label->setBuddy(m_email);
    mail->addWidget(label);
    mail->addWidget(m_email, 1);
    layout->addLayout(mail);
    m_deleteConfirm = Check(this, layout, tr("&Delete confirmation (recommended)"), "check1008");
    m_errorBox = Check(this, layout, tr("&Only show error messagebox when Trace is hidden"), "check1009");
    m_removeFailed = Check(this, layout, tr("&Remove failed transfers from queue"), "check1015");
    layout->addStretch(1);
    // clicked and, below, textEdited fire for the user's input but not for setChecked or setText,
    // so filling the page does not enable the Apply button.
    for (QCheckBox* c : {m_showConnect, m_savePosition, m_keepAlive, m_deleteConfirm, m_errorBox, m_removeFailed})
        connect(c, &QCheckBox::clicked, this, &CGeneralOptions::modified);
    connect(m_email, &QLineEdit::textEdited, this, &CGeneralOptions::modified);
}

// Runs while m_init is false, so going back and forth between the tabs does not read the store
// again over the user's edits.
void CGeneralOptions::OnInitDialog() {
    m_bSavePosition = m_host.GetSetting(SettingKey::SavePosition) != 0;
    m_bKeepAlive = m_host.GetSetting(SettingKey::KeepAlive) != 0;
    m_bShowConnectionDlg = m_host.GetSetting(SettingKey::ShowConnectionDlg) != 0;
    m_bDeleteConfirmation = m_host.GetSetting(SettingKey::DeleteConfirmation) != 0;
    // The sense is reversed between store and control: a stored 0 ticks the box, 1 clears it. OnOK
    // has to negate again, so a ticked box goes back as 0.
    m_bErrorBoxOnlyIfTraceHidden = m_host.GetSetting(SettingKey::ShowMessageBox) == 0;
    m_bRemoveFailed = m_host.GetSetting(SettingKey::RemoveFailed) != 0;
    // No other program's e-mail name is read here: the stored address is the default.
    m_strEmailAddress = m_host.GetTextSetting(SettingKey::EmailAddress);
    m_showConnect->setChecked(m_bShowConnectionDlg);
    m_savePosition->setChecked(m_bSavePosition);
    m_keepAlive->setChecked(m_bKeepAlive);
    m_email->setText(m_strEmailAddress);
    m_deleteConfirm->setChecked(m_bDeleteConfirmation);
    m_errorBox->setChecked(m_bErrorBoxOnlyIfTraceHidden);
    m_removeFailed->setChecked(m_bRemoveFailed);
    m_init = true;
}

// Nothing on this page can be invalid, so the result is always true and no error text is set; the
// parameter keeps the call alike for both pages.
bool CGeneralOptions::OnOK(QString*) {
    // Controls not yet filled hold their construction defaults, boxes clear and address empty;
    // storing those would wipe the real settings.
    if (!m_init) return true;
    m_bShowConnectionDlg = m_showConnect->isChecked();
    m_bSavePosition = m_savePosition->isChecked();
    m_bKeepAlive = m_keepAlive->isChecked();
    m_strEmailAddress = m_email->text();
    m_bDeleteConfirmation = m_deleteConfirm->isChecked();
    m_bErrorBoxOnlyIfTraceHidden = m_errorBox->isChecked();
    m_bRemoveFailed = m_removeFailed->isChecked();
    m_host.SetSetting(SettingKey::SavePosition, m_bSavePosition);
    m_host.SetSetting(SettingKey::KeepAlive, m_bKeepAlive);
    m_host.SetSetting(SettingKey::ShowConnectionDlg, m_bShowConnectionDlg);
    m_host.SetSetting(SettingKey::DeleteConfirmation, m_bDeleteConfirmation);
    m_host.SetSetting(SettingKey::ShowMessageBox, !m_bErrorBoxOnlyIfTraceHidden);
    m_host.SetSetting(SettingKey::RemoveFailed, m_bRemoveFailed);
    m_host.SetTextSetting(SettingKey::EmailAddress, m_strEmailAddress);
    // The list repeats the seven keys set above. A setting added to this page needs its read in
    // OnInitDialog, its SetSetting and its key here.
    m_host.SaveSettings({SettingKey::SavePosition, SettingKey::KeepAlive,
                         SettingKey::ShowConnectionDlg, SettingKey::DeleteConfirmation,
                         SettingKey::ShowMessageBox, SettingKey::RemoveFailed,
                         SettingKey::EmailAddress});
    return true;
}

// ---- Connection -------------------------------------------------------------------------------

CConnectionOptions::CConnectionOptions(IFrameHost& host, QWidget* parent) : QWidget(parent), m_host(host) {
    setObjectName(QStringLiteral("page20641"));
    auto* layout = new QVBoxLayout(this);
    auto* defaults = new QGroupBox(tr("Defaults"), this);
    auto* form = new QFormLayout(defaults);
    m_path = new QLineEdit(defaults);
    m_path->setObjectName(QStringLiteral("edit1098"));
    auto* browse = new QPushButton(QStringLiteral(".."), defaults);
    browse->setObjectName(QStringLiteral("button1062"));
    browse->setFixedWidth(32);
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(m_path, 1);
    pathRow->addWidget(browse);
    // The field of this row is a layout, for which addRow sets no buddy, so the label is made by
    // hand and tied to the edit. The rows below that pass a text and a widget get their buddy from
    // QFormLayout.
    auto* pathLabel = new QLabel(tr("Download &Path:"), defaults);
    pathLabel->setBuddy(m_path);
    form->addRow(pathLabel, pathRow);
    m_retries = NumberEdit(defaults, "edit1033");
    form->addRow(tr("&Retries:"), m_retries);
    m_delay = NumberEdit(defaults, "edit1020");
    form->addRow(tr("Retry &Delay:"), m_delay);
    m_pasv = new QCheckBox(tr("&Use PASV Mode"), defaults);
    m_pasv->setObjectName(QStringLiteral("check1059"));
    form->addRow(m_pasv);
    layout->addWidget(defaults);
    auto* advanced = new QGroupBox(tr("Advanced"), this);
    auto* aform = new QFormLayout(advanced);
    m_timeout = NumberEdit(advanced, "edit1017");
    aform->addRow(tr("Connection &Timeout (in seconds):"), m_timeout);
    m_max = NumberEdit(advanced, "edit1051");
    aform->addRow(tr("&Maximum Simultaneous Connections:"), m_max);
    m_proxy = NumberEdit(advanced, "edit1052");
    aform->addRow(tr("&FTPS Proxy Port:"), m_proxy);
    layout->addWidget(advanced);
    layout->addStretch(1);
    // The three of the Advanced group take figures only; the others are checked on OK.
    for (QLineEdit* e : {m_timeout, m_max, m_proxy}) e->setValidator(new QIntValidator(0, INT32_MAX, e));
    // A validator still lets a field be left empty, so OnOK parses the three validated edits as
    // well.
    for (QLineEdit* e : {m_timeout, m_max, m_path, m_retries, m_delay, m_proxy})
        connect(e, &QLineEdit::textEdited, this, &CConnectionOptions::modified);
    connect(m_pasv, &QCheckBox::clicked, this, &CConnectionOptions::modified);
    connect(browse, &QPushButton::clicked, this, &CConnectionOptions::OnBrowse);
}

// Finds an edit by the number in its object name: 1033 gives "edit1033". Other numbers give
// nullptr, so the caller has to test the result.
QLineEdit* CConnectionOptions::Edit(int id) const {
    switch (id) {
        case 1017: return m_timeout;
        case 1051: return m_max;
        case 1098: return m_path;
        case 1033: return m_retries;
        case 1020: return m_delay;
        case 1052: return m_proxy;
        default: return nullptr;
    }
}

void CConnectionOptions::OnInitDialog() {
    m_nTransferMax = m_host.GetSetting(SettingKey::TransferMax);
    m_nConnectionTimeout = m_host.GetSetting(SettingKey::ConnectionTimeout);
    m_strDefaultLocalPath = m_host.GetTextSetting(SettingKey::DefaultLocalPath);
    m_nDefaultRetries = m_host.GetSetting(SettingKey::DefaultRetries);
    m_nDefaultRetryDelay = m_host.GetSetting(SettingKey::DefaultRetryDelay);
    m_bDefaultUsePASVMode = m_host.GetSetting(SettingKey::DefaultUsePASVMode) != 0;
    m_nFTPSProxyPort = m_host.GetSetting(SettingKey::FTPSProxyPort);
    m_timeout->setText(QString::number(m_nConnectionTimeout));
    m_max->setText(QString::number(m_nTransferMax));
    m_path->setText(m_strDefaultLocalPath);
    m_retries->setText(QString::number(m_nDefaultRetries));
    m_delay->setText(QString::number(m_nDefaultRetryDelay));
    m_pasv->setChecked(m_bDefaultUsePASVMode);
    m_proxy->setText(QString::number(m_nFTPSProxyPort));
    m_init = true;
}

// Works in two phases: parse all five numbers, then store. A refusal in the first phase leaves the
// fields and the settings of this page as they were.
bool CConnectionOptions::OnOK(QString* error) {
    if (!m_init) return true;
    int timeout = 0, max = 0, retries = 0, delay = 0, proxy = 0;
    // The chain stops at the first bad entry, so the message and the focus belong to one edit. If
    // timeout and retries are both bad, the timeout is reported first and the retries on the next
    // try.
    if (!TakeInt(m_timeout, &timeout, error) || !TakeInt(m_max, &max, error) ||
        !TakeInt(m_retries, &retries, error) || !TakeInt(m_delay, &delay, error) ||
        !TakeInt(m_proxy, &proxy, error))
        return false;
    m_nConnectionTimeout = timeout;
    m_nTransferMax = max;
    m_strDefaultLocalPath = m_path->text();
    m_nDefaultRetries = retries;
    m_nDefaultRetryDelay = delay;
    m_bDefaultUsePASVMode = m_pasv->isChecked();
    m_nFTPSProxyPort = proxy;
    // The settings store keeps each value inside its range; what it keeps is what is used.
    m_host.SetSetting(SettingKey::TransferMax, m_nTransferMax);
    m_host.SetSetting(SettingKey::ConnectionTimeout, m_nConnectionTimeout);
    m_host.SetTextSetting(SettingKey::DefaultLocalPath, m_strDefaultLocalPath);
    m_host.SetSetting(SettingKey::DefaultRetries, m_nDefaultRetries);
    m_host.SetSetting(SettingKey::DefaultRetryDelay, m_nDefaultRetryDelay);
    m_host.SetSetting(SettingKey::DefaultUsePASVMode, m_bDefaultUsePASVMode);
    m_host.SetSetting(SettingKey::FTPSProxyPort, m_nFTPSProxyPort);
    // The fields and edits are not read back after storing, so they keep the typed numbers.
    m_host.SaveSettings({SettingKey::TransferMax, SettingKey::ConnectionTimeout,
                         SettingKey::DefaultLocalPath, SettingKey::DefaultRetries,
                         SettingKey::DefaultRetryDelay, SettingKey::DefaultUsePASVMode,
                         SettingKey::FTPSProxyPort});
    return true;
}

// Starts from the text now in the edit, saved or not, and asks the seam if one is set, else the
// shell dialog.
void CConnectionOptions::OnBrowse() {
    const QString start = m_path->text();
    QString folder;
    if (browseForFolder) {
        folder = browseForFolder(tr("Select a Directory:"), start);
    } else {
        CCJShell shell;
        shell.m_strTitle = tr("Select a Directory:");
        shell.m_strInitialFolder = start;
        if (shell.BrowseForFolder(this, true)) folder = shell.m_strPath;
    }
    // folder is still empty when BrowseForFolder returned false; the path and the Apply button
    // then stay as they are.
    if (folder.isEmpty()) return;
    m_path->setText(folder);
    // setText does not fire textEdited, so the change is reported by hand; without this the Apply
    // button would stay disabled.
    emit modified();
}

// ---- Sheet ------------------------------------------------------------------------------------

COptionsSheet::COptionsSheet(IFrameHost& host, const QString& caption, QWidget* parent, int selectPage)
    : QDialog(parent), m_firstPage(selectPage) {
    setObjectName(QStringLiteral("FtpSettingsSheet"));
    setWindowTitle(caption);
    // The pages are in no layout yet, so they are hidden: otherwise they would lie over the
    // sheet's top left corner until AddPages hands them to the tab widget.
    m_pageGeneral = new CGeneralOptions(host, this);
    m_pageConnection = new CConnectionOptions(host, this);
    m_pageGeneral->hide();
    m_pageConnection->hide();
    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    layout->addWidget(m_tabs);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
    m_apply = buttons->button(QDialogButtonBox::Apply);
    m_apply->setEnabled(false);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &COptionsSheet::OnOK);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A refused page leaves the button enabled, so the user can correct the number and press it
    // again.
    connect(m_apply, &QPushButton::clicked, this, [this] {
        if (Apply()) m_apply->setEnabled(false);
    });
    connect(m_pageGeneral, &CGeneralOptions::modified, this, [this] { m_apply->setEnabled(true); });
    connect(m_pageConnection, &CConnectionOptions::modified, this, [this] { m_apply->setEnabled(true); });
    // Connected before AddPages runs: adding the first tab to an empty QTabWidget makes it current
    // and emits currentChanged(0), so General is filled then, even if the sheet is to open on
    // Connection.
    connect(m_tabs, &QTabWidget::currentChanged, this, &COptionsSheet::pageShown);
}

// The order fixes the indexes that pageShown and selectPage rely on: 0 is General, 1 is
// Connection.
void COptionsSheet::AddPages() {
    m_tabs->addTab(m_pageGeneral, tr("General"));
    m_tabs->addTab(m_pageConnection, tr("Connection"));
}

void COptionsSheet::pageShown(int index) {
    if (index == 0 && !m_pageGeneral->Initialised()) m_pageGeneral->OnInitDialog();
    if (index == 1 && !m_pageConnection->Initialised()) m_pageConnection->OnInitDialog();
}

void COptionsSheet::showEvent(QShowEvent* e) {
    m_tabs->setCurrentIndex(m_firstPage);
    // setCurrentIndex fires currentChanged only if the index differs, so the page is also asked
    // for directly. The Initialised test makes a second call harmless.
    pageShown(m_tabs->currentIndex());
    QDialog::showEvent(e);
}

// Stops at the first page that refuses and brings it to the front. The pages store one after the
// other, so when Connection refuses, General's settings are stored already.
bool COptionsSheet::Apply() {
    QString error;
    if (!m_pageGeneral->OnOK(&error)) {
        m_tabs->setCurrentWidget(m_pageGeneral);
    } else if (!m_pageConnection->OnOK(&error)) {
        m_tabs->setCurrentWidget(m_pageConnection);
    } else {
        return true;
    }
    if (showError) showError(error);
    else QMessageBox::warning(this, windowTitle(), error);
    return false;
}

// After a refusal the sheet stays open, with the bad entry selected.
void COptionsSheet::OnOK() {
    if (Apply()) accept();
}
