#include "platform/shell.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace talvo {

namespace {

constexpr qsizetype kMaxPath = 4096;
// A desktop entry is a few lines; anything larger is not one.
constexpr qint64 kMaxEntryBytes = 64 * 1024;

// The URL of the "[Desktop Entry]" group when its Type is Link; empty otherwise.
QString desktopLinkUrl(const QString& path) {
    QFile f(path);
    if (f.size() > kMaxEntryBytes || !f.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    bool inEntry = false, isLink = false;
    QString url;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry) continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0) continue;
        const QString key = line.left(eq).trimmed(), value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("Type")) isLink = value == QLatin1String("Link");
        if (key == QLatin1String("URL")) url = value;
    }
    return isLink ? url : QString();
}

}  // namespace

bool ResolveShellLink(const std::string& path, std::string& out) {
    out.clear();
    const QString file = QString::fromStdString(path);
    const QFileInfo info(file);
    QString target;
    if (info.isSymLink()) {
        target = info.canonicalFilePath();  // empty for a dangling link
    } else if (info.isFile()) {
        const QString url = desktopLinkUrl(file);
        if (url.isEmpty()) return false;
        const QUrl u(url);
        // Only local files: a shortcut never makes the player open a network address.
        if (u.isLocalFile())
            target = u.toLocalFile();
        else if (u.scheme().isEmpty() && QFileInfo(url).isAbsolute())
            target = url;
        if (target.isEmpty()) return false;
        // A relative entry path would be relative to nothing in particular; the target must
        // exist to count as resolved.
        const QFileInfo t(target);
        if (!t.exists()) return false;
        target = t.canonicalFilePath();
    }
    if (target.isEmpty() || target.size() > kMaxPath) return false;
    out = target.toStdString();
    return true;
}

}  // namespace talvo
