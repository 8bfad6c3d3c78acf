#pragma once

// The flasher's wizard: five step buttons (connect, select the image, update, reboot, exit) over
// the flashing link, with its log console, the progress pie and the remembered host and image.

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "flasher/flasher_link.h"

class CHistoryCombo;
class QAbstractButton;
class QCloseEvent;

class CStaticFilespec;
namespace talvo {
class CButtonST;
}

namespace talvo::flasher {

class CLogEdit;
class CPieProgress;

// The host list of the wizard's combo box: kept sorted without regard to case, no entry twice.
struct HostHistory {
    static constexpr int kMaxEntries = 10;
    // The presets, then the stored entries (the part before '|') not in the list yet, at most
    // ten of them.
    static QStringList Load(const QStringList& presets, const QStringList& stored);
    // A host not in the list yet is added; a full list first loses its first entry.
    static QStringList Add(QStringList list, const QString& host);
    static void Sort(QStringList& list);
};

// The presets of the host combo box: the units' default host name and one address in each
// private IPv4 range.
QStringList DefaultHostPresets();

// "TalvoLog Firmware Upgrade Version 1.09.001" for file version 1.0.0.9.
QString AboutVersionText(uint32_t versionMs, uint32_t versionLs);

class CFlasherDlg : public QDialog, public IFlasherOwner {
    Q_OBJECT
public:
    // Control ids of the dialog.
    enum : int {
        IDOK = 1,
        IDC_UPDATE = 1005,
        IDC_SELECT = 1003,
        IDC_LOG = 1008,
        IDC_HOST = 1010,
        IDC_REBOOT = 1011,
        IDC_CONNECT = 1012,
        IDC_ABOUT = 1017,
        IDC_PIE = 1019,
        IDC_PATH = 1020,
    };
    static constexpr const char* kSection = "Flasher";

    CFlasherDlg(FlasherSettings settings, std::unique_ptr<FlasherClock> clock,
                uint32_t versionMs = 0, uint32_t versionLs = 0, QWidget* parent = nullptr);
    ~CFlasherDlg() override;

    // Step commands, as the buttons give them.
    void OnConnect();
    void OnSelect();
    void OnUpdate();
    void OnReboot();
    // Exit: saves the host and the image, then closes. While an update runs it first asks
    // whether to stop it (askFirst false: a terminate signal, which never waits for a user).
    void OnOK(bool askFirst = true);
    void OnAbout();
    // Escape and the close box: closes without saving.
    void reject() override;

    void Log(const QString& text);
    void EnableSteps(bool busy);
    void UpdateCaption();
    // Sets the image path as Select does.
    void SetImagePath(const QString& path);

    QString ImagePath() const { return m_strPath; }
    QString HostText() const;
    CFlasherLink& Link() { return *m_link; }
    QAbstractButton* StepButton(int id) const;
    CHistoryCombo* HostCombo() const { return m_host; }
    CPieProgress* Pie() const { return m_pie; }
    CLogEdit* LogConsole() const { return m_log; }
    CStaticFilespec* PathLabel() const { return m_path; }
    // An operation (Connect, Update, Reboot) is under way.
    bool Busy() const { return m_operations > 0; }

    // Where error texts and the image choice go; tests replace them.
    std::function<void(const QString&)> m_errorPresenter;
    std::function<QString()> m_fileChooser;
    // The Yes/No questions (stopping an update): true for Yes.
    std::function<bool(const QString&)> m_questionPresenter;
    // The question before leaving or rebooting a unit whose flash an update left incomplete.
    enum class IncompleteChoice { WriteAgain, Proceed, Cancel };
    std::function<IncompleteChoice(const QString&)> m_incompletePresenter;

    // Units whose last update did not complete, kept in the settings across runs (per host,
    // with the image that was being written).
    static constexpr const char* kIncompleteSection = "IncompleteFlash";
    static QString IncompleteImage(const QString& host);

    // IFlasherOwner
    void AppendLog(std::string_view text) override;
    void SetProgress(int value) override;
    void MarkFailed() override;
    void ShowError(const std::string& text) override;
    void Beep() override;
    bool PumpMessages() override;
    void ConnectForOperation() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void OnInitDialog();
    void BuildControls();
    void LoadHostHistory(const QString& hostName);
    void SaveHostHistory(const QString& host);
    // Runs one step; a close asked for meanwhile is carried out when it has returned.
    void RunOperation(const std::function<void()>& step);
    void CloseWhenIdle(int result);
    QString UpdateFailureText() const;
    // True when nothing runs that stopping would break, or the user chose to stop it.
    bool ConfirmStop();
    bool Ask(const QString& text);
    // Enables each step by what it needs: a host for the unit's steps, an image for Update.
    void RefreshSteps();
    static void MarkIncomplete(const QString& host, const QString& image);
    static void ClearIncomplete(const QString& host);
    // The unit of this run whose flash is incomplete that leaving would abandon, or empty.
    QString IncompleteUnit() const;
    // Asks before leaving (or rebooting) a unit with an incomplete flash; true to go on. "Write
    // again" runs the update with the remembered image and does not go on.
    bool ConfirmIncomplete(const QString& host, const QString& action);

    std::unique_ptr<CFlasherLink> m_link;
    CPieProgress* m_pie = nullptr;
    CLogEdit* m_log = nullptr;
    CStaticFilespec* m_path = nullptr;
    CHistoryCombo* m_host = nullptr;
    talvo::CButtonST* m_about = nullptr;
    talvo::CButtonST* m_connect = nullptr;
    talvo::CButtonST* m_select = nullptr;
    talvo::CButtonST* m_update = nullptr;
    talvo::CButtonST* m_reboot = nullptr;
    talvo::CButtonST* m_exit = nullptr;
    QString m_strPath;
    QStringList m_updatedHosts;  // units updated in this run
    uint32_t m_versionMs = 0, m_versionLs = 0;
    int m_operations = 0;
    bool m_busy = false;
    bool m_updating = false;
    int m_closeResult = -1;   // a close waiting for the operation to return
    QPointer<QDialog> m_box;  // the box or chooser open on top, closed with the wizard
};

// The About box: the program's version and a link to the product's home page.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kHomePage = "https://www.talvolog.example/";
    CAboutDlg(uint32_t versionMs, uint32_t versionLs, QWidget* parent = nullptr);
    QString VersionText() const { return m_version; }

private:
    QString m_version;
};

}  // namespace talvo::flasher
