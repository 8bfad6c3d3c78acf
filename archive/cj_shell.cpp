#include "archive/cj_shell.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStorageInfo>

#include <cerrno>
#include <cstdlib>

CCJShell::CCJShell(const QString& path) : m_strFullPath(path) {
    split(path);
}

void CCJShell::split(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    m_folder = slash >= 0 ? path.left(slash + 1) : QString();
    const QString file = path.mid(slash + 1);
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    m_name = dot > 0 ? file.left(dot) : file;
    m_ext = dot > 0 ? file.mid(dot) : QString();
}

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

QString CCJShell::GetFolder(const QString& path) {
    if (!path.isEmpty()) split(path);
    return m_folder;
}

QString CCJShell::GetFileName(const QString& path) {
    if (!path.isEmpty()) split(path);
    return m_name + m_ext;
}

bool CCJShell::SplitFileName(const QString& path, QString* name, QString* ext) {
    if (path.isEmpty()) return false;
    split(path);
    if (name) *name = m_name;
    if (ext) *ext = m_ext;
    return true;
}

bool CCJShell::BrowseForFolder(QWidget* owner, bool newStyle) {
    if (!owner) return false;
    QFileDialog dialog(owner, m_strTitle.isEmpty() ? QObject::tr("Open") : m_strTitle,
                       m_strInitialFolder.isEmpty() ? m_strRootFolder : m_strInitialFolder);
    dialog.setFileMode(newStyle ? QFileDialog::Directory : QFileDialog::AnyFile);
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

bool CCJShell::GetFreeDiskSpace(const QString& path, int64_t* bytes) const {
    const QStorageInfo s(path);
    if (!s.isValid() || !s.isReady()) return false;
    *bytes = s.bytesAvailable();
    return true;
}
