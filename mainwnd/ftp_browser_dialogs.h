#pragma once

// The FTP browser's small dialogs: the properties of a remote entry (one "General" page in a
// "Properties" sheet) and "Go To Folder" with its history of typed folders.

#include <QString>

#include "controls/common_dialogs.h"

class CHistoryCombo;
class QLineEdit;
class QLabel;

// The general page of an entry's properties; the caller fills the members before it shows.
class CGeneralPage : public QWidget {
    Q_OBJECT
public:
    explicit CGeneralPage(QWidget* parent = nullptr);
    bool m_bDirectory = false;
    QString m_strDate, m_strDescription, m_strName, m_strGroup, m_strLocation, m_strOwner,
        m_strPermissions, m_strSize, m_strType;
    // The members into the controls, and the icon of the name (folder or file).
    void OnInitDialog();

private:
    QLabel* m_icon;
    QLineEdit* m_name;
    QLineEdit *m_type, *m_location, *m_date, *m_owner, *m_group, *m_permissions;
    QLabel* m_size;
    QLineEdit* m_description;
};

class CFtpPropertiesDlg : public CCodeDialog {
    Q_OBJECT
public:
    explicit CFtpPropertiesDlg(QWidget* parent = nullptr);
    CGeneralPage& Page() { return *m_page; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    CGeneralPage* m_page;
};

class CGoToFolderDlg : public CCodeDialog {
    Q_OBJECT
public:
    explicit CGoToFolderDlg(QWidget* parent = nullptr);
    QString m_strFolder;
    CHistoryCombo* History() const { return m_history; }
    // OK: Shift held clears the history, else the text joins it; the text is the result.
    void OnOK(bool shift);

private:
    CHistoryCombo* m_history;
};
