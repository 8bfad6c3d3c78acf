#pragma once

// The archive part of the main frame: the host the explorers' trees and lists ask (settings,
// status texts, plays, errors), and the archive tasks of File, Utils, of Monitor, Local Path and
// of the unit bars' menus for a unit's local archive folder. Each task is queued with the
// transfer manager; unit -1 when no unit is concerned. The frame adds the part's menus and
// routes the unit bars' messages to it through its registry.

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

#include "archive/shell_list_host.h"

class CMainFrame;
class CZazavaRADKeys;
class IFrameHost;
class QMenu;

class CArchivePart {
public:
    explicit CArchivePart(CMainFrame& frame);
    ~CArchivePart();
    CArchivePart(const CArchivePart&) = delete;
    CArchivePart& operator=(const CArchivePart&) = delete;

    // The explorers get their host; the commands and the unit bars' messages are registered;
    // File, Utils and Monitor, Local Path get their items.
    void connectExplorers();
    void registerArchiveCommands();
    void addArchiveMenus(QMenu* file, QMenu* monitor);

    void RunClearTask(const QString& folder, int unit);
    void RunLogRecreateTask(const QString& folder, int unit);
    void RunDecryptTask(const QString& folder, int unit);
    void RunInfoTask(const QString& folder, int unit);
    // The end of an archive task the transfer manager ran.
    void OnArchiveTaskDone(int mode, const QString& title, const QString& root,
                           const QString& result, bool failed);
    // The one place that shows the WAV Protect dialog; QDialog::Accepted when the password was
    // set or cleared.
    int ShowWavProtectDialog();
    // A unit's local archive folder, blanks removed at both ends (empty when none is set).
    QString UnitArchiveFolder(int unit) const;
    // The explorers: their view settings and error boxes.
    ShellListSettings ShellSettings() const;
    void ShowShellError(const QString& text, const QString& caption);
    // The list commands the explorers' context menus offer (views, sorting, folder switches,
    // Refresh), each the frame's own command.
    void addShellListCommands(QMenu* menu);

    // Test seams: the folder picker (title, initial folder, folders only) -> picked path or
    // empty; the Yes/No question (text, caption) -> Yes; the WAV Protect dialog's run.
    std::function<QString(const QString& title, const QString& initial, bool foldersOnly)>
        askFolder;
    std::function<bool(const QString& text, const QString& caption)> askYesNo;
    std::function<int(CZazavaRADKeys& dialog)> runWavProtectDialog;

private:
    void OnPickFolderTask(bool decrypt);
    void OnUnitArchiveCommand(int unit, int id);
    void OnUnitLocalPath(int unit);
    void queueArchiveTask(int mode, uint32_t titleId, const QString& folder, int unit);
    bool archiveOpsAllowed() const;

    CMainFrame& m_frame;
    IFrameHost* m_host;
    std::unique_ptr<IShellListHost> m_shellHost;
};
