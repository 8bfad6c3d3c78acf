/*
 * Implements the two dialogs that lead up to the sheet. The login collects an address and a
 * password and leaves them in the application object, from which the connection dialog takes the
 * address it shows. That second dialog registers itself as the application's status window and
 * lets a timer drive its steps: connect and load the setup, then read the values. Finish and
 * reject share finished_, so whichever comes first decides the result.
 */
#include "config/login_dlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "config/ellipsis_edit.h"
#include "config/sheet_dialogs.h"
#include "controls/animate_ctrl.h"
#include "controls/history_combo.h"

namespace talvo::config {

namespace {

// Addresses units commonly have out of the box, offered before the remembered ones.
const char* const kInitialHosts[] = {"192.168.0.100", "192.168.1.100", "10.0.0.100"};
constexpr int kStepMs = 100;  // with the status switch "/S"
constexpr int kIdleStepMs = 1200;
constexpr int kConnectAnimation = 169;

}  // namespace

// ---- login --------------------------------------------------------------------------------

CLoginDlg::CLoginDlg(CTalvoConfigApp& app, QWidget* parent) : QDialog(parent), app_(app) {
    setObjectName(QStringLiteral("loginDialog"));
    setWindowTitle(QStringLiteral("talvoConfig Authentication"));
    setWindowIcon(ConfigProgramIcon());
    auto* top = new QHBoxLayout(this);
    logo_ = new QToolButton(this);
    logo_->setObjectName(QStringLiteral("logo"));
    logo_->setIcon(ConfigProgramIcon());
    logo_->setIconSize(QSize(96, 96));
    logo_->setAutoRaise(true);
    logo_->setToolTip(QStringLiteral("About talvoConfig"));
    connect(logo_, &QToolButton::clicked, this, [this] {
        CConfigAboutDlg about(QString::fromStdString(app_.Settings().homePage), this);
        about.exec();
    });
    top->addWidget(logo_, 0, Qt::AlignTop);

    auto* right = new QVBoxLayout();
    auto* form = new QFormLayout();
    host_ = new CHistoryCombo(this);
    host_->setObjectName(QStringLiteral("host"));
    host_->setEditable(true);
    host_->setInsertPolicy(QComboBox::NoInsert);
    host_->setMinimumWidth(220);
    form->addRow(QStringLiteral("URL:"), host_);
    password_ = new QLineEdit(this);
    password_->setObjectName(QStringLiteral("password"));
    password_->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Password:"), password_);
    right->addLayout(form);
    // Passwords are never kept on disk by this program.
    savePassword_ = new QCheckBox(QStringLiteral("Save password"), this);
    savePassword_->setEnabled(false);
    right->addWidget(savePassword_);
    right->addStretch(1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CLoginDlg::OnOK);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    right->addWidget(buttons);
    top->addLayout(right, 1);

    const CConfigCommandLineInfo& cmd = app_.CommandLine();
    // The address is chosen by rising priority: the settings' hostName, the command line's when
    // m_bA is set, then the one just tried on a retry. If all of them leave it empty, defaultHost
    // steps in further down.
    QString host = QString::fromStdString(app_.Settings().hostName);
    if (cmd.m_bA && !app_.m_strCmdAddress.empty()) host = QString::fromStdString(app_.m_strCmdAddress);
    // After a refused password: the unit just tried, and an empty password for the next try.
    if (app_.m_bLoginRetry && !app_.m_strHost.empty())
        host = QString::fromStdString(app_.m_strHost);
    if (cmd.m_bW && !app_.m_bLoginRetry)
        password_->setText(QString::fromStdString(app_.m_strCmdPassword));
    for (const char* h : kInitialHosts) host_->addItem(QString::fromLatin1(h));
    host_->LoadHistory(QString::fromLatin1(kHistorySection));
    if (host.isEmpty()) host = QString::fromStdString(app_.Settings().defaultHost);
    // MatchFixedString ignores case, so "UNIT1" selects a listed "unit1" and no second entry is
    // inserted.
    int index = host_->findText(host, Qt::MatchFixedString);
    if (index < 0) {
        host_->insertItem(0, host);
        index = 0;
    }
    host_->setCurrentIndex(index);
    password_->setFocus();
}

void CLoginDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Started with the password on the command line, the dialog confirms itself.
    if (app_.CommandLine().m_bW && !app_.m_bLoginRetry && !confirmPosted_) {
        confirmPosted_ = true;
        // Queued rather than called, because OnOK may end in accept, which would close the dialog
        // while it is still being shown. confirmPosted_ keeps a later show event from confirming
        // again.
        QMetaObject::invokeMethod(this, &CLoginDlg::OnOK, Qt::QueuedConnection);
    }
}

void CLoginDlg::OnOK() {
    // Only the address is trimmed; blanks around a password may belong to it and are kept.
    hostText_ = host_->currentText().trimmed();
    passwordText_ = password_->text();
    if (hostText_.isEmpty()) {
        app_.ShowError("%s", "Enter the unit's address");
        return;
    }
    // An address from the command line is the caller's, not the user's choice to remember.
    if (!app_.CommandLine().m_bA) {
        app_.Settings().hostName = hostText_.toStdString();
        app_.Settings().SaveHostName(hostText_.toStdString());
        host_->AddToHistory(&hostText_);
    }
    app_.m_strHost = hostText_.toStdString();
    app_.m_strPassword = passwordText_.toStdString();
    accept();
}

// ---- connection ---------------------------------------------------------------------------

CConnectDlg::CConnectDlg(CTalvoConfigApp& app, QWidget* parent) : QDialog(parent), app_(app) {
    setObjectName(QStringLiteral("connectDialog"));
    setWindowTitle(QStringLiteral("TCP/IP connection"));
    setWindowIcon(ConfigProgramIcon());
    auto* top = new QVBoxLayout(this);
    animation_ = new CAnimateCtrl(kConnectAnimation, this);
    top->addWidget(animation_, 0, Qt::AlignHCenter);
    status_ = new CEllipsisEdit(this);
    status_->setObjectName(QStringLiteral("statusLine"));
    status_->setMinimumWidth(300);
    top->addWidget(status_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &CConnectDlg::reject);
    top->addWidget(buttons);

    // From here on the application holds a plain pointer to this dialog, which Unregister has to
    // withdraw before the dialog goes away.
    app_.SetStatusWindow(this);
    SetStatusText(QStringLiteral(" connect: %1").arg(QString::fromStdString(app_.m_strHost)));
    // The interval is also the wait before the first step: connecting begins about 1200 ms after
    // construction, or 100 ms with the switch.
    timer_.setInterval(app_.CommandLine().m_bS ? kStepMs : kIdleStepMs);
    connect(&timer_, &QTimer::timeout, this, &CConnectDlg::OnTimer);
    timer_.start();
}

CConnectDlg::~CConnectDlg() {
    Unregister();
}

void CConnectDlg::SetStatusText(const QString& text) {
    status_->SetTextNow(text);
}

bool CConnectDlg::StatusDue() const {
    return status_->DrawsNow();
}

QString CConnectDlg::StatusText() const {
    return status_->LatestText();
}

// Finish, reject and the destructor each come through here, so it may run twice. The comparison
// leaves a status window alone that another dialog has registered in the meantime.
void CConnectDlg::Unregister() {
    timer_.stop();
    if (app_.StatusWindow() == this) app_.SetStatusWindow(nullptr);
}

void CConnectDlg::OnTimer() {
    // Each step waits for the unit while the link pumps messages; a tick that comes meanwhile
    // must not start the next step.
    if (stepRunning_ || finished_) return;
    // At most one step runs per tick. connectStarted_ and valuesLoaded_ are set before the work
    // they stand for, so neither step can be entered a second time, whatever its outcome.
    stepRunning_ = true;
    if (!connectStarted_) {
        connectStarted_ = true;
        if (!app_.ConnectUnit()) {
            stepRunning_ = false;
            return Finish(Rejected);
        }
        connected_ = true;
        animation_->Open(CAnimateCtrl::kReceiveAnimation);
        bool loaded = app_.LoadSetupFile();
        // A failed load gets one second chance, if RetryDefaultSetup grants it. After a Cancel
        // during the first load finished_ is set, and the question is not asked.
        if (!loaded && !finished_ && app_.RetryDefaultSetup()) loaded = app_.LoadSetupFile();
        if (!loaded) {
            stepRunning_ = false;
            return Finish(Rejected);
        }
        setupLoaded_ = true;
        SetStatusText(QStringLiteral(" loading values..."));
    } else if (connected_ && setupLoaded_ && !valuesLoaded_) {
        valuesLoaded_ = true;
        const bool ok = app_.LoadAllPages(false, false);
        stepRunning_ = false;
        return Finish(ok ? Accepted : Rejected);
    }
    stepRunning_ = false;
}

// Ends the dialog from within a step. Cancel can be handled while that step is still waiting; the
// step then arrives here with a result that no longer counts.
void CConnectDlg::Finish(int result) {
    if (finished_) return;  // Cancel came first
    finished_ = true;
    Unregister();
    animation_->Stop();
    done(result);
}

// Can run while OnTimer is still on the stack, waiting inside a step. Closing the link and
// cancelling the load make that step return, and its call to Finish then finds finished_ set.
void CConnectDlg::reject() {
    if (finished_) return;
    Unregister();
    // A command under way fails at once on the closed link; a description load stops at its
    // next line.
    app_.Link().Cleanup();
    app_.CancelLoad();
    finished_ = true;
    animation_->Stop();
    done(Rejected);
}

}  // namespace talvo::config
