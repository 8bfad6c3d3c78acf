// The call-log exports as the frame runs them: the save dialog, the wait cursor, the error
// boxes. The files themselves are written by ExportCallLog.

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>

#include <cstring>

#include "mainwnd/call_log_export.h"
#include "mainwnd/main_frame.h"

namespace {
constexpr uint32_t kIconStop = 0x10;
}

void CMainFrame::OnExportCommand(CMyGridCtrl* grid, const std::vector<int>& rows, bool all,
                                 int id) {
    if (!grid) return;
    const bool xml = id == ID_GRID_EXPORT_XML || id == ID_GRID_EXPORT_SELECTED_XML;
    const bool excel = id == ID_GRID_EXPORT_EXCEL || id == ID_GRID_EXPORT_SELECTED_EXCEL;
    const CallLogExportFormat format = xml     ? CallLogExportFormat::Xml
                                       : excel ? CallLogExportFormat::Excel
                                               : CallLogExportFormat::Access;
    const bool russian = setting(FrameKey::Language) == 1;
    const QString title = xml ? tr("Save XML File") : tr("Save CSV File");
    QString filter;
    if (xml) {
        filter = russian ? QStringLiteral("Файлы XML (*.xml);;Все файлы (*)")
                         : QStringLiteral("XML Files (*.xml);;All Files (*)");
    } else {
        filter = russian ? QStringLiteral("Файлы CSV (*.csv *.txt);;Все файлы (*)")
                         : QStringLiteral("CSV Files (*.csv *.txt);;All Files (*)");
    }
    QString path = (askSaveFileName ? askSaveFileName(title, QString())
                                    : QFileDialog::getSaveFileName(this, title, QString(), filter))
                       .trimmed();
    if (path.isEmpty()) return;
    if (QFileInfo(path).suffix().isEmpty()) path += xml ? QStringLiteral(".xml") : QStringLiteral(".csv");

    QApplication::setOverrideCursor(Qt::WaitCursor);
    const CallLogExportResult result = ExportCallLog(*grid, rows, all, format, path.toStdString());
    QApplication::restoreOverrideCursor();
    switch (result.status) {
    case CallLogExportResult::Done: break;
    case CallLogExportResult::CannotCreate:
        m_host->MessageBox(QStringLiteral("Can't create. File: %1").arg(path),
                           m_host->GetAppTitle(), kIconStop);
        break;
    case CallLogExportResult::WriteError:
        // The file was not replaced: what was written went with the temporary copy.
        m_host->MessageBox(QStringLiteral("File Error %1 %2\n%3")
                               .arg(result.error)
                               .arg(path, QString::fromLocal8Bit(std::strerror(result.error))),
                           m_host->GetAppTitle(), kIconStop);
        break;
    }
}
