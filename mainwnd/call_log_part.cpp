// The call log's part: its construction, the Edit menu's commands on the current page's grid,
// and the exports of the grids' rows (the save dialog, the wait cursor, the error boxes; the
// files themselves are written by ExportCallLog).

#include "mainwnd/call_log_part.h"

#include <QApplication>
#include <QFileInfo>

#include <cstring>

#include "mainwnd/call_log_export.h"
#include "mainwnd/child_view.h"
#include "mainwnd/main_frame.h"
#include "platform/setting_keys.h"

namespace {
constexpr uint32_t kIconStop = 0x10;
}  // namespace

CCallLogPart::CCallLogPart(CMainFrame& frame) : m_frame(frame), m_host(frame.m_host) {}

CCallLogPart::~CCallLogPart() = default;

// Both callbacks look the log view up again on each call, so these commands can be registered
// before a view exists: until then they are disabled and do nothing. The id is captured by value
// because the loop variable is gone by the time a callback runs.
void CCallLogPart::registerGridCommands() {
    for (int id : std::initializer_list<int>{
             ID_EDIT_COPY, ID_EDIT_DELETE_ROW, ID_EDIT_ROW, int(ID_GRID_RENUMBER), int(ID_EDIT_FIND),
             int(ID_EDIT_FIND_NEXT), int(ID_GRID_EXPORT_EXCEL), int(ID_GRID_EXPORT_ACCESS),
             int(ID_GRID_EXPORT_XML)}) {
        m_frame.Commands().add(
            id,
            [this, id] {
                if (CChildView* log = m_frame.LogView()) log->OnGridCommand(id);
            },
            [this, id] { return m_frame.LogView() && m_frame.LogView()->IsGridCommandEnabled(id); });
    }
}

// Nothing is written until a path has been chosen. The rows and the all flag go to ExportCallLog
// untouched; here the id decides only the format and the texts of the dialog.
void CCallLogPart::OnExportCommand(CMyGridCtrl* grid, const std::vector<int>& rows, bool all,
                                   int id) {
    if (!grid) return;
    const bool xml = id == ID_GRID_EXPORT_XML || id == ID_GRID_EXPORT_SELECTED_XML;
    const bool excel = id == ID_GRID_EXPORT_EXCEL || id == ID_GRID_EXPORT_SELECTED_EXCEL;
    // An id that is neither XML nor Excel falls through to Access. Excel and Access share the CSV
    // title, filter and suffix, so only this value tells them apart.
    const CallLogExportFormat format = xml     ? CallLogExportFormat::Xml
                                       : excel ? CallLogExportFormat::Excel
                                               : CallLogExportFormat::Access;
    const bool russian = m_frame.setting(SettingKey::Language) == 1;
    const QString title = xml ? CMainFrame::tr("Save XML File") : CMainFrame::tr("Save CSV File");
    QString filter;
    if (xml) {
        filter = russian ? QStringLiteral("Файлы XML (*.xml);;Все файлы (*)")
                         : QStringLiteral("XML Files (*.xml);;All Files (*)");
    } else {
        filter = russian ? QStringLiteral("Файлы CSV (*.csv *.txt);;Все файлы (*)")
                         : QStringLiteral("CSV Files (*.csv *.txt);;All Files (*)");
    }
    QString path =
        m_frame.askSavePath(title, m_frame.saveStartFolder(m_strExportFolder, true) + '/', filter);
    // An empty path ends the export before the remembered folder changes.
    if (path.isEmpty()) return;
    m_strExportFolder = QFileInfo(path).absolutePath();
    // Only a name without a suffix is completed: "calls" becomes "calls.csv", while "calls.txt"
    // stays as typed.
    if (QFileInfo(path).suffix().isEmpty())
        path += xml ? QStringLiteral(".xml") : QStringLiteral(".csv");

    QApplication::setOverrideCursor(Qt::WaitCursor);
    const CallLogExportResult result = ExportCallLog(*grid, rows, all, format, path.toStdString());
    // Override cursors stack, so each set needs its restore; doing it before the switch keeps the
    // wait cursor off the error boxes.
    QApplication::restoreOverrideCursor();
    switch (result.status) {
        case CallLogExportResult::Done:
            break;
        case CallLogExportResult::CannotCreate:
            m_host->MessageBox(QStringLiteral("Can't create. File: %1").arg(path),
                               m_host->GetAppTitle(), kIconStop);
            break;
        // The error is an errno value, and strerror gives its text in the local 8-bit encoding.
        // Path and text go into one arg call so that a "%3" inside the path is not taken for a
        // placeholder.
        case CallLogExportResult::WriteError:
            // The file was not replaced: what was written went with the temporary copy.
            m_host->MessageBox(QStringLiteral("File Error %1 %2\n%3")
                                   .arg(result.error)
                                   .arg(path, QString::fromLocal8Bit(std::strerror(result.error))),
                               m_host->GetAppTitle(), kIconStop);
            break;
    }
}
