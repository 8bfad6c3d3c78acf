#pragma once

// The main window of the configuration program: the page tree with the About, administrator
// and description pages, the buttons "Apply && Exit", "Exit", "Apply", "Page Reload" and
// "Page Default", the advanced unit operations, the language switch and the *.tvf files, the
// busy animation and the status line.

#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

#include "config/config_app.h"
#include "config/my_dyn_dialog.h"
#include "config/page_tree_dlg.h"
#include "config/sheet_services.h"

class QMenu;
class QMenuBar;
class QPushButton;
class CAnimateCtrl;

namespace talvo::config {

class CEllipsisEdit;

enum SheetCommand : int {
    kCmdAbout = 16,
    kCmdRestartRemote = 288,
    kCmdRemote60 = 304,
    kCmdRemote61 = 320,
    kCmdReloadAll = 336,
    kCmdDefaultAll = 352,
    kCmdApplyAll = 368,
    kCmdNewAuthentication = 400,
    kCmdEnglish = 416,
    kCmdRussian = 432,
    kCmdHdFormat = 448,
    kCmdFlashFormat = 464,
    kCmdDeviceUpgrade = 480,
    kCmdSyncLog = 496,
    kCmdLoadFile = 512,
    kCmdSaveFile = 528,
    kIdPageReload = 1013,
    kIdExit = 1014,
};

class CConfigSheet : public CPageTreeDlg,
                     public IConfigSheet,
                     public ISetupBuilder,
                     public IStatusWindow,
                     public ISheetServices {
    Q_OBJECT
public:
    static constexpr int kDialogId = 102;
    explicit CConfigSheet(CTalvoConfigApp& app, QWidget* parent = nullptr);
    ~CConfigSheet() override;

    // The About and administrator pages, before the description adds its own.
    void AddStartPages();
    using CPageTreeDlg::AddPage;
    PageRef AddPage(const PageDesc& desc) override;

    void OnInitDialog() override;
    void OnSysCommand(int id);
    void Apply(bool writeAll);
    void PageDefaults(bool allPages);
    void PageReload();
    void OnOK();
    void OnExit();
    bool ApplyFailed() const { return applyFailed_; }
    // Stores the language and asks for the restart; the answer.
    int SetLanguage(int language);
    void UpdateLanguageMenu();

    // The sheet as the load and write sequences see it.
    std::vector<IConfigPage*> PageList() override;
    void WriteBegins() override;
    void WriteEnds() override;
    void SelectPage(IConfigPage* page) override;
    bool RebootWarning(bool suppressed) override;

    void SetStatusText(const QString& text) override { SetStatus(text); }
    bool StatusDue() const override;

    void EnableApply() override;
    void RebuildSystemMenu() override;
    void ShowContextMenu(const QPoint& globalPos) override;
    using CPageTreeDlg::CreatePageHidden;
    void CreatePageHidden(QWidget* page) override { CPageTreeDlg::CreatePageHidden(page); }
    void BeginBusy() override;
    void EndBusy(bool stopAll) override;
    void SetStatus(const QString& text) override;
    void SysCommand(int id) override { OnSysCommand(id); }

    // One tick of the busy timer (its timeout; tests call it in its place).
    void OnBusyTimer();
    const QTimer& BusyTimer() const { return busyTimer_; }
    int BusyCount() const { return busyCount_; }
    QString StatusText() const;
    QPushButton* ApplyButton() const { return apply_; }
    QMenu* AdvancedMenu() const { return advanced_; }
    QMenu* LanguageMenu() const { return language_; }
    // The context menu as it would open now.
    std::unique_ptr<QMenu> MakeContextMenu();
    CAnimateCtrl* Animation() const { return animation_; }

    // The file chooser of the *.tvf commands (tests answer it directly): the chosen path or
    // empty.
    std::function<QString(bool open)> chooseFile;
    // The reboot warning box (tests answer it directly): whether "don't show" is ticked.
    std::function<bool(bool suppressed)> askRebootWarning;

protected:
    void reject() override { OnExit(); }
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    void BuildMenus();
    void FillAdvancedMenu(QMenu* menu);
    void ReloadAllPages();
    void RemoteCommand(int id);
    void AskedRemoteCommand(int id);
    void LoadFile();
    void SaveFile();
    QString ChooseFile(bool open);
    void UpdateControlsAndRefresh();
    void Close(int result);
    // Runs one unit operation; an Exit asked for meanwhile is carried out when it returns.
    template <class F>
    void RunOperation(F&& operation);

    CTalvoConfigApp& app_;
    CAppPageHost pageHost_;
    QMenuBar* menuBar_ = nullptr;
    QMenu* advanced_ = nullptr;
    QMenu* language_ = nullptr;
    QPushButton* applyExit_ = nullptr;
    QPushButton* exit_ = nullptr;
    QPushButton* apply_ = nullptr;
    QPushButton* reload_ = nullptr;
    QPushButton* default_ = nullptr;
    CAnimateCtrl* animation_ = nullptr;
    CEllipsisEdit* status_ = nullptr;
    QTimer busyTimer_;
    int busyCount_ = 0;
    bool applyFailed_ = false;
    int operationDepth_ = 0;
    bool writing_ = false;
    bool exitPending_ = false;
    bool closed_ = false;
};

}  // namespace talvo::config
