#pragma once

// The administrator page: a new access password for the unit (typed twice), revealing every
// password field of the sheet, and the permission for the disk utility commands.

#include <QString>
#include <QWidget>

#include "config/config_page.h"
#include "config/page_tree_dlg.h"

class QCheckBox;
class QLineEdit;

namespace talvo::config {

class CTalvoConfigApp;
class ISheetServices;

class CPropAdminPassw : public QWidget, public ITreePageWindow, public IConfigPage {
    Q_OBJECT
public:
    static constexpr int kDialogId = 166;
    CPropAdminPassw(CTalvoConfigApp& app, ISheetServices* sheet, const QString& initialPassword);

    void InitPage() override;
    bool PageCreated() const override { return created_; }

    Kind PageKind() const override { return Kind::AdminPassword; }
    std::string PageName() const override;
    void ResetControls() override { ResetShowPasswords(); }
    bool PasswordChanged() const override { return modified_; }
    bool StorePassword() override { return Write(); }

    void SetDefaults();
    void Reload();
    // Sends the new password when both edits agree; false (reported) otherwise.
    bool Write();
    void ResetShowPasswords();
    void ClearModified() { modified_ = false; }
    bool IsModified() const override { return modified_; }

    QLineEdit* NewPassword() const { return password_; }
    QLineEdit* ConfirmPassword() const { return confirm_; }
    QCheckBox* ShowPasswords() const { return showAll_; }
    QCheckBox* DiskUtilities() const { return diskUtility_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void EnsureWindow();
    void OnTextChanged();
    void OnShowPasswords(bool shown);
    void OnDiskUtilities(bool enabled);
    void ApplyPasswordChar();

    CTalvoConfigApp& app_;
    ISheetServices* sheet_;
    QString initialPassword_;
    QLineEdit* password_ = nullptr;
    QLineEdit* confirm_ = nullptr;
    QCheckBox* showAll_ = nullptr;
    QCheckBox* diskUtility_ = nullptr;
    bool created_ = false;
    bool modified_ = false;
    bool initialising_ = true;
    bool fieldsInitialised_ = false;
};

}  // namespace talvo::config
