#pragma once

// The two small boxes of the configuration sheet: About, and the warning that a written setting
// takes effect only after the unit restarts.

#include <QDialog>
#include <QIcon>
#include <QPixmap>

class QCheckBox;

namespace talvo::config {

class CConfigAboutDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 100;
    CConfigAboutDlg(const QString& homePage, QWidget* parent = nullptr);
};

class CRebootWarnDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 172;
    CRebootWarnDlg(bool dontShow, QWidget* parent = nullptr);
    bool DontShow() const;

private:
    QCheckBox* dontShow_ = nullptr;
};

// The program's icon (a unit with a gear), drawn at any size.
QIcon ConfigProgramIcon();
// One size of it (the installed program icons are drawn from it).
QPixmap ConfigProgramPixmap(int size);

}  // namespace talvo::config
