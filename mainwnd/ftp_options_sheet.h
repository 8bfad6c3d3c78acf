#pragma once

// The "FTP Settings" sheet: a "General" and a "Connection" page over the keys of the
// "FTPSettings" section. A page fills itself from the settings when it is first shown and writes
// them back on OK or Apply; a page never shown writes nothing. Numbers must be whole numbers: a
// page holding another text stays open with a message and writes nothing.

#include <QDialog>
#include <QString>

#include <functional>

class IFrameHost;
class QCheckBox;
class QLineEdit;
class QTabWidget;
class QPushButton;

class CGeneralOptions : public QWidget {
    Q_OBJECT
public:
    CGeneralOptions(IFrameHost& host, QWidget* parent = nullptr);
    bool m_bShowConnectionDlg = false, m_bSavePosition = false, m_bKeepAlive = false;
    QString m_strEmailAddress;
    bool m_bDeleteConfirmation = false, m_bErrorBoxOnlyIfTraceHidden = true, m_bRemoveFailed = false;
    void OnInitDialog();
    bool OnOK(QString* error);
    bool Initialised() const { return m_init; }

signals:
    void modified();

private:
    IFrameHost& m_host;
    bool m_init = false;
    QCheckBox *m_showConnect, *m_savePosition, *m_keepAlive, *m_deleteConfirm, *m_errorBox, *m_removeFailed;
    QLineEdit* m_email;
};

class CConnectionOptions : public QWidget {
    Q_OBJECT
public:
    CConnectionOptions(IFrameHost& host, QWidget* parent = nullptr);
    int m_nConnectionTimeout = 0, m_nTransferMax = 0;
    QString m_strDefaultLocalPath;
    int m_nDefaultRetries = 0, m_nDefaultRetryDelay = 0;
    bool m_bDefaultUsePASVMode = true;
    int m_nFTPSProxyPort = 7000;
    void OnInitDialog();
    bool OnOK(QString* error);
    bool Initialised() const { return m_init; }
    QLineEdit* Edit(int id) const;
    // Test seam: the folder picker (title, start) -> folder.
    std::function<QString(const QString&, const QString&)> browseForFolder;
    void OnBrowse();

signals:
    void modified();

private:
    IFrameHost& m_host;
    bool m_init = false;
    QLineEdit *m_timeout, *m_max, *m_path, *m_retries, *m_delay, *m_proxy;
    QCheckBox* m_pasv;
};

class COptionsSheet : public QDialog {
    Q_OBJECT
public:
    COptionsSheet(IFrameHost& host, const QString& caption, QWidget* parent = nullptr, int selectPage = 0);
    void AddPages();
    int DoModal() { return exec(); }
    CGeneralOptions& GeneralPage() { return *m_pageGeneral; }
    CConnectionOptions& ConnectionPage() { return *m_pageConnection; }
    QTabWidget* Tabs() const { return m_tabs; }
    // OK and Apply: every page shown takes its controls; false (with the page shown) when one
    // holds a bad number.
    bool Apply();
    void OnOK();
    QPushButton* ApplyButton() const { return m_apply; }
    // Test seam: the message of a refused page (default: a box).
    std::function<void(const QString&)> showError;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void pageShown(int index);
    CGeneralOptions* m_pageGeneral;
    CConnectionOptions* m_pageConnection;
    QTabWidget* m_tabs;
    QPushButton* m_apply;
    int m_firstPage;
};
