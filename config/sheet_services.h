#pragma once

// What the pages of the configuration sheet ask of it: "Apply", the menus, page windows made on
// demand, the busy animation with the status line, and the sheet's commands.

#include <QPoint>
#include <QString>

class QWidget;

namespace talvo::config {

class ISheetServices {
public:
    virtual ~ISheetServices() = default;
    virtual void EnableApply() = 0;
    virtual void RebuildSystemMenu() = 0;
    virtual void ShowContextMenu(const QPoint& globalPos) = 0;
    virtual void CreatePageHidden(QWidget* page) = 0;
    virtual void BeginBusy() = 0;
    virtual void EndBusy(bool stopAll) = 0;
    virtual void SetStatus(const QString& text) = 0;
    // A command of the sheet's menus (the language items among them).
    virtual void SysCommand(int id) = 0;
};

}  // namespace talvo::config
