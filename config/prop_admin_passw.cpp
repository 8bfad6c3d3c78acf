/*
 * Builds the page where the unit's access password is typed twice, and sends it once both edits
 * agree. The two check boxes act at once, without waiting for a write: one switches the password
 * character held by the application, the other the disk utility flag and the system menu. The
 * controls exist only after InitPage, so Write, Reload and SetDefaults call EnsureWindow first.
 * One modified flag, raised by typing, tells whether a password is pending.
 */
#include "config/prop_admin_passw.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "config/config_app.h"
#include "config/config_strings.h"
#include "config/sheet_services.h"
#include "platform/strings.h"

namespace talvo::config {

CPropAdminPassw::CPropAdminPassw(CTalvoConfigApp& app, ISheetServices* sheet,
                                 const QString& initialPassword)
    : app_(app), sheet_(sheet), initialPassword_(initialPassword) {
    setObjectName(QStringLiteral("adminPage"));
}

std::string CPropAdminPassw::PageName() const {
    return loadString(IDS_ADMINISTRATOR).toStdString();
}

void CPropAdminPassw::InitPage() {
    // A second run would add a second set of controls. The flag is set before any control is made,
    // so a nested call returns here too.
    if (created_) return;
    created_ = true;
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(8, 8, 8, 8);
    auto* group = new QGroupBox(QStringLiteral("Administrator Access Rights:"), this);
    auto* form = new QFormLayout(group);
    password_ = new QLineEdit(group);
    password_->setObjectName(QStringLiteral("newPassword"));
    confirm_ = new QLineEdit(group);
    confirm_->setObjectName(QStringLiteral("confirmPassword"));
    for (QLineEdit* e : {password_, confirm_}) {
        e->setMaxLength(static_cast<int>(kPasswordFieldSize));
        e->setEchoMode(QLineEdit::Password);
        connect(e, &QLineEdit::textChanged, this, &CPropAdminPassw::OnTextChanged);
    }
    form->addRow(QStringLiteral("New Authentication Password:"), password_);
    form->addRow(QStringLiteral("Confirm Password:"), confirm_);
    top->addWidget(group);
    showAll_ = new QCheckBox(QStringLiteral("Show All Passwords"), this);
    showAll_->setObjectName(QStringLiteral("showAllPasswords"));
    diskUtility_ = new QCheckBox(QStringLiteral("Enable Disk Utility Submenu"), this);
    diskUtility_->setObjectName(QStringLiteral("enableDiskUtility"));
    top->addWidget(showAll_);
    top->addWidget(diskUtility_);
    top->addStretch(1);
    connect(showAll_, &QCheckBox::toggled, this, &CPropAdminPassw::OnShowPasswords);
    connect(diskUtility_, &QCheckBox::toggled, this, &CPropAdminPassw::OnDiskUtilities);

    // The setText calls below emit textChanged; this flag keeps OnTextChanged from marking the
    // untouched page as modified and enabling Apply.
    initialising_ = true;
    password_->setText(initialPassword_);
    confirm_->setText(initialPassword_);
    showAll_->setChecked(false);
    // A new check box is already clear, so setChecked(false) emits nothing and OnShowPasswords
    // does not run. The character is therefore set and applied by hand.
    app_.m_passwordChar = '*';
    ApplyPasswordChar();
    diskUtility_->setChecked(false);
    app_.m_bDiskUtilityEnabled = false;
    // Only units that grant the extended menu offer the disk utilities at all.
    if (!app_.m_bDiskUtilityPermitted) diskUtility_->hide();
    initialising_ = false;
    modified_ = false;
    fieldsInitialised_ = true;
}

void CPropAdminPassw::EnsureWindow() {
    if (created_) return;
    // The sheet gets the first chance to make the page. Without a sheet, or if the page is still
    // not created afterwards, it builds its own controls.
    if (sheet_) sheet_->CreatePageHidden(this);
    if (!created_) InitPage();
}

void CPropAdminPassw::OnTextChanged() {
    // Only the first edit after a clean state reaches the sheet; later keystrokes stop here until
    // the flag is lowered.
    if (modified_ || initialising_) return;
    modified_ = true;
    if (sheet_) sheet_->EnableApply();
}

void CPropAdminPassw::ApplyPasswordChar() {
    // The character doubles as a switch: zero shows the text, anything else masks it.
    const auto mode = app_.m_passwordChar ? QLineEdit::Password : QLineEdit::Normal;
    password_->setEchoMode(mode);
    confirm_->setEchoMode(mode);
}

void CPropAdminPassw::OnShowPasswords(bool shown) {
    app_.m_passwordChar = shown ? 0 : '*';
    ApplyPasswordChar();
}

void CPropAdminPassw::OnDiskUtilities(bool enabled) {
    app_.m_bDiskUtilityEnabled = enabled;
    if (sheet_) sheet_->RebuildSystemMenu();
}

void CPropAdminPassw::ResetShowPasswords() {
    // The character goes back to '*' even when the page has no controls yet. With signals blocked,
    // OnShowPasswords does not run, so the edits are masked by the direct call below.
    app_.m_passwordChar = '*';
    if (!created_) return;
    const QSignalBlocker block(showAll_);
    showAll_->setChecked(false);
    ApplyPasswordChar();
}

void CPropAdminPassw::SetDefaults() {
    EnsureWindow();
    // A default is no new password: the unit keeps the one it has, so nothing is pending (an
    // empty new password sent here would silently remove the unit's access password).
    {
        // Unblocked, setText would reach OnTextChanged and enable Apply for a page that has
        // nothing to send.
        const QSignalBlocker b1(password_), b2(confirm_);
        password_->setText(initialPassword_);
        confirm_->setText(initialPassword_);
    }
    modified_ = false;
    ResetShowPasswords();
}

void CPropAdminPassw::Reload() {
    EnsureWindow();
    // The edits go back to what the page started with; nothing is pending any more.
    {
        const QSignalBlocker b1(password_), b2(confirm_);
        password_->setText(initialPassword_);
        confirm_->setText(initialPassword_);
    }
    modified_ = false;
    ResetShowPasswords();
}

bool CPropAdminPassw::Write() {
    EnsureWindow();
    // InitPage sets this flag last, so it is still false if a write arrives while the controls are
    // being built.
    if (!fieldsInitialised_)
        return app_.ShowError("%s", loadString(IDS_ADMIN_NOT_INITIALISED).toUtf8().constData());
    // The message is passed through "%s", so a percent sign in a translation is not read as a
    // format.
    if (password_->text() != confirm_->text())
        return app_.ShowError("%s", loadString(IDS_ADMIN_MISMATCH).toUtf8().constData());
    // Both edits emptied on purpose: the unit would then let anyone in, so the user says so
    // first. No sends nothing and leaves the page pending.
    if (password_->text().isEmpty() &&
        app_.AskQuestion(loadString(IDS_ADMINISTRATOR),
                         translated(QStringLiteral("Remove the unit's access password?\nWith an "
                                                   "empty password anyone can configure the "
                                                   "unit."))) != IDYES)
        return false;
    // The modified flag is not lowered here, whatever the result; ClearModified, SetDefaults and
    // Reload do that.
    return app_.SetPassword(password_->text().toStdString());
}

void CPropAdminPassw::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton && sheet_)
        sheet_->ShowContextMenu(event->globalPosition().toPoint());
    QWidget::mousePressEvent(event);
}

}  // namespace talvo::config
