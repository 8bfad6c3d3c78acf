// The call-log exports as the frame runs them: the save dialog, the wait cursor, the error
// boxes. The files themselves are written by ExportCallLog.

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstring>

#include "mainwnd/call_log_export.h"
#include "mainwnd/main_frame.h"
#include "platform/setting_keys.h"

namespace {
constexpr uint32_t kIconStop = 0x10;

// The folder itself, links resolved; empty when it does not exist.
QString RealFolder(const QString& folder) {
    return folder.isEmpty() ? QString() : QFileInfo(folder).canonicalFilePath();
}

// A folder that may not exist yet: its nearest existing parent, links resolved, with the rest.
QString RealPath(const QString& folder) {
    QString head = QDir::cleanPath(QFileInfo(folder).absoluteFilePath()), tail;
    while (!head.isEmpty() && !QFileInfo(head).isDir()) {
        const qsizetype slash = head.lastIndexOf('/');
        if (slash <= 0) return QString();
        tail.prepend(head.mid(slash));
        head.truncate(slash);
    }
    const QString real = RealFolder(head);
    return real.isEmpty() ? QString() : real + tail;
}
}  // namespace

// ---- Where files are saved: the last folder chosen there; before that the user's music
// folder (documents for the exports), else home; never the private temporary folder, which
// every start empties.

QString CMainFrame::saveStartFolder(const QString& last, bool documents) const {
    if (!last.isEmpty() && QFileInfo(last).isDir() && !isPrivateTempPath(last + "/x")) return last;
    const QString xdg = QStandardPaths::writableLocation(
        documents ? QStandardPaths::DocumentsLocation : QStandardPaths::MusicLocation);
    if (!xdg.isEmpty() && QFileInfo(xdg).isDir()) return xdg;
    return QDir::homePath();
}

bool CMainFrame::isPrivateTempPath(const QString& path) const {
    const QString temp = RealFolder(m_host->GetTextSetting(SettingKey::TMPDir));
    if (temp.isEmpty() || path.isEmpty()) return false;
    const QString folder = RealPath(QFileInfo(path).absolutePath());
    return !folder.isEmpty() && (folder == temp || folder.startsWith(temp + '/'));
}

bool CMainFrame::refuseSaveTarget(const QString& path) {
    if (!isPrivateTempPath(path)) return false;
    m_host->MessageBox(QStringLiteral("\"%1\" is in the program's temporary folder, which is "
                                      "emptied at every start.\nPlease choose another folder.")
                           .arg(path),
                       m_host->GetAppTitle(), kIconStop);
    return true;
}

QString CMainFrame::askSavePath(const QString& title, const QString& proposed,
                                const QString& filter) {
    for (;;) {
        const QString chosen =
            (askSaveFileName ? askSaveFileName(title, proposed)
                             : QFileDialog::getSaveFileName(this, title, proposed, filter))
                .trimmed();
        if (chosen.isEmpty() || !refuseSaveTarget(chosen)) return chosen;
    }
}
