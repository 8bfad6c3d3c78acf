/*
 * Runs two small modal dialogs and counts failed password attempts. Each dialog's DoModal copies
 * its public members into the widgets, runs the dialog and reads the widgets back, so a caller
 * sets the members first and reads them after. AccessGate knows nothing of the dialogs: Pass loops
 * over three callbacks, one that asks, one that checks and one that shows a text, and Attempt
 * turns each answer into an outcome and keeps the count.
 */
#include "app/prop_access_dlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLineEdit* edit(QWidget* parent, const char* name, bool masked) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    if (masked) e->setEchoMode(QLineEdit::Password);
    e->setMinimumWidth(200);
    return e;
}

}  // namespace

CPropAccessDlg::CPropAccessDlg(QWidget* parent) : CCodeDialog(parent) {
    setWindowTitle(QStringLiteral("Settings Access"));
    m_password = edit(this, "password", true);
    m_fullMenu = new QCheckBox(QStringLiteral("Full Menu"), this);
    m_fullMenu->setObjectName(QStringLiteral("fullMenu"));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Password:"), m_password);
    form->addRow(QString(), m_fullMenu);
    auto* ok = AddButton(QStringLiteral("OK"), kResultOk, "ok");
    ok->setDefault(true);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(AddButton(QStringLiteral("Cancel"), kResultCancel, "cancel"));
    auto* box = new QVBoxLayout(this);
    box->addLayout(form);
    box->addLayout(row);
}

// The members are written on OK and stay as the caller set them on Cancel. A second call on the
// same object starts with the password accepted by the first.
int CPropAccessDlg::DoModal() {
    m_password->setText(QString::fromStdString(m_strPassword));
    m_fullMenu->setChecked(m_bFullMenu);
    const int result = exec();
    if (result == kResultOk) {
        m_strPassword = m_password->text().toStdString();
        m_bFullMenu = m_fullMenu->isChecked();
    }
    return result;
}

CPropReLoginDlg::CPropReLoginDlg(QWidget* parent) : CCodeDialog(parent) {
    setWindowTitle(QStringLiteral("Device Re-Login"));
    m_login = edit(this, "login", false);
    m_password = edit(this, "password", true);
    m_reconnect = new QCheckBox(QStringLiteral("New Reconnect"), this);
    m_reconnect->setObjectName(QStringLiteral("reconnect"));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Login:"), m_login);
    form->addRow(QStringLiteral("Password:"), m_password);
    form->addRow(QString(), m_reconnect);
    auto* ok = AddButton(QStringLiteral("OK"), kResultOk, "ok");
    ok->setDefault(true);
    auto* row = new QHBoxLayout;
    row->addWidget(ok);
    row->addWidget(AddButton(QStringLiteral("Clear"), kClear, "clear"));
    row->addStretch();
    row->addWidget(AddButton(QStringLiteral("Close Window"), kResultCancel, "close"));
    auto* box = new QVBoxLayout(this);
    box->addLayout(form);
    box->addLayout(row);
}

int CPropReLoginDlg::DoModal() {
    m_login->setText(QString::fromStdString(m_strLogin));
    m_password->setText(QString::fromStdString(m_strPassword));
    m_reconnect->setChecked(m_bReconnect);
    // Read back whatever the result is, so a caller must look at the result before it uses the
    // members.
    const int result = exec();
    readBack();
    return result;
}

void CPropReLoginDlg::readBack() {
    m_strLogin = m_login->text().toStdString();
    m_strPassword = m_password->text().toStdString();
    m_bReconnect = m_reconnect->isChecked();
}

// The first test comes before the answer is looked at, so once access is refused even a right
// password changes nothing. Before that, a right password sets the count back to 0. With a limit
// of 3, wrong answers one to three leave counts 1, 2 and 3 and give TryAgain; the fourth makes 4 >
// 3 and gives Refused.
AccessGate::Outcome AccessGate::Attempt(bool accepted) {
    if (Refused()) return Outcome::Refused;
    if (accepted) {
        m_failures = 0;
        return Outcome::Granted;
    }
    ++m_failures;
    return Refused() ? Outcome::Refused : Outcome::TryAgain;
}

bool AccessGate::Pass(const AskPassword& ask, const Check& check, const Box& box) {
    if (Refused()) {
        box(AccessRefusedText());
        return false;
    }
    for (;;) {
        const std::optional<std::string> typed = ask();
        // A cancelled question leaves the count untouched, because Attempt is not reached.
        if (!typed) return false;
        switch (Attempt(check(*typed))) {
            case Outcome::Granted:
                return true;
            case Outcome::TryAgain:
                box(AccessTryAgainText());
                break;
            case Outcome::Refused:
                box(AccessRefusedText());
                return false;
        }
    }
}

QString AccessTryAgainText() {
    return QStringLiteral("Bad Password detected.                    \nTry again.");
}

QString AccessRefusedText() {
    return QStringLiteral("Alert! Property Access Failure.");
}
