#include "archive/cj_shell.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStorageInfo>

#include <cerrno>
#include <cstdlib>

CCJShell::CCJShell(const QString& path) : m_strFullPath(path) {}

QString CCJShell::FormatSize(uint32_t n) {
    if (n == 0) return QStringLiteral("0 KB");
    uint32_t k = n / 1024;
    if (k == 0) return QStringLiteral("1 KB");
    if (n % 1024) ++k;
    if (k < 1000) return QStringLiteral("%1 KB").arg(k);
    return QStringLiteral("%1,%2 KB").arg(k / 1000).arg(k % 1000, 3, 10, QLatin1Char('0'));
}

QString CCJShell::FormatSize(const QString& decimal) {
    const QByteArray text = decimal.toLatin1();
    errno = 0;
    // strtoll and a cut to 32 bits, as the runtime's conversion of "%d" text reads it.
    const long long v = std::strtoll(text.constData(), nullptr, 10);
    return FormatSize(static_cast<uint32_t>(v));
}

QString CCJShell::FormatDate(std::optional<int64_t> seconds) {
    if (!seconds) return {};
    const QDateTime t = QDateTime::fromSecsSinceEpoch(*seconds);
    const QDate d = t.date();
    const int yy = d.year() < 2000 ? d.year() - 1900 : d.year() - 2000;
    return QStringLiteral("%1.%2.%3 %4:%5")
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(yy, 2, 10, QLatin1Char('0'))
        .arg(t.time().hour(), 2, 10, QLatin1Char('0'))
        .arg(t.time().minute(), 2, 10, QLatin1Char('0'));
}

bool CCJShell::FileExists(const QString& path) const {
    const QFileInfo info(path.isEmpty() ? m_strFullPath : path);
    return info.exists() || info.isSymLink();
}

bool CCJShell::BrowseForFolder(QWidget* owner, bool newStyle) {
    if (!owner) return false;
    QFileDialog dialog(owner, m_strTitle.isEmpty() ? QObject::tr("Open") : m_strTitle,
                       m_strInitialFolder.isEmpty() ? m_strRootFolder : m_strInitialFolder);
    // A folder chooser: its button takes the selected (or typed, or shown) folder, where a file
    // dialog's Open would only move into it. The same dialog on every desktop.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // The old style lists the files too; they cannot be chosen.
    dialog.setOption(QFileDialog::ShowDirsOnly, newStyle);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    m_strPath = dialog.selectedFiles().constFirst();
    return !m_strPath.isEmpty();
}

bool CCJShell::GetVolumeName(const QString& path, QString* name) const {
    const QStorageInfo s(path);
    if (!s.isValid() || !s.isReady()) return false;
    *name = s.displayName();
    return true;
}
