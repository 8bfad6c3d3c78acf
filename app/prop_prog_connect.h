#pragma once

// The Options page "Connection Profile": the unit profiles are added, edited, renamed, deleted,
// reordered, exported and imported here. The page works on its own copy of the list; the sheet
// stores it on OK when the page was modified.

#include <functional>
#include <string>
#include <vector>

#include "app/options_pages.h"
#include "unitlink/my_data_connection.h"

class CInfobarCtrl;
class CVornexApp;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

class CPropProgConnect : public COptionsPage {
public:
    explicit CPropProgConnect(QWidget* parent = nullptr);

    void Load(const OptionsValues& v) override;
    void Store(OptionsValues* v) const override;

    // Seams with real defaults: the file chosen for an export (save) or import (""
    // cancelled), the folder picker, the FTP e-mail address given to anonymous logins, a
    // record's local folder as the main window sees it, and the box that reports a failure.
    std::function<QString(bool save)> pickFile;
    FolderPicker pickFolder;
    std::function<std::string()> emailAddress;
    std::function<QString(const CMyDataConnection&)> localPathOf;
    std::function<void(const QString&)> report;
    // The application whose profile the exchange key belongs to (theApp when null).
    void SetApp(const CVornexApp* app) { m_app = app; }

    // The commands of the page's buttons and of the list's button group.
    void OnNew();
    void OnUpdate();
    void OnDelete();
    void OnMove(int step);  // -1 up, +1 down
    void OnBrowse();
    bool OnExportAll();
    bool OnImportAll();

    const std::vector<CMyDataConnection>& List() const { return m_list; }
    bool IsModified() const { return m_modified; }
    int Current() const { return m_current; }
    QString InfoText() const;

protected:
    QString check() const override;

private:
    void fillList(int select);
    void selectRow(int row);
    void onSelectionChanged();
    void showRecord();
    void takeFields();
    CMyDataConnection fromFields(CMyDataConnection r) const;
    bool validate(QString* why = nullptr);
    void storeCurrent();
    void refreshButtons();
    void markModified();
    void onAnonymousClicked();
    void onLoginEdited();
    void focusName();
    int rowOfName(const QString& name, int except) const;

    CInfobarCtrl* m_info;
    QListWidget* m_listBox;
    QLineEdit *m_name, *m_address, *m_login, *m_password, *m_localPath, *m_description;
    QComboBox *m_channels, *m_crypto;
    QCheckBox *m_passive, *m_offLine, *m_startup, *m_tcpip, *m_anonymous;
    QPushButton *m_new, *m_update, *m_delete, *m_up, *m_down, *m_export, *m_import;

    std::vector<CMyDataConnection> m_list;
    CMyDataConnection m_edited;
    bool m_bandOrder = false;
    bool m_modified = false;
    bool m_initialized = false;
    bool m_showing = false;  // fields and list are being filled: no change is the user's
    int m_current = -1;
    const CVornexApp* m_app = nullptr;
};

// Profile names and imported records: a name must not be empty nor hold control characters.
QString CheckProfileName(const std::string& name);
