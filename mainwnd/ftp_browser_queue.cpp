/*
 * Turns what the server lists into remote paths, local targets and display texts for queued
 * transfers. A collected folder entry travels as a string of three fields split by '|', which is
 * parsed, checked to lie below the requested folder and mapped under the local folder. Problems
 * come back as text in the item, not as exceptions. Claims then keep two transfers of a batch from
 * using the same local path as file or as both file and folder.
 */
#include "mainwnd/ftp_browser_queue.h"

#include <QLocale>

#include "ftp/transfer_thread.h"
#include "mainwnd/ftp_local_claims.h"

namespace {

// The root "/" becomes empty, so callers add their own '/' when they join.
QString withoutTrailingSlashes(QString s) {
    while (s.endsWith('/')) s.chop(1);
    return s;
}

}  // namespace

// "/rec/", "sub/" and "a.wav" give "/rec/sub/a.wav"; "/" with no tree path gives "/a.wav".
QString FtpEntryRemotePath(const QString& currentFolder, const QString& treePath,
                           const QString& name) {
    QString path = withoutTrailingSlashes(currentFolder);
    const QString tree = withoutTrailingSlashes(treePath);
    if (!tree.isEmpty()) path += (tree.startsWith('/') ? QString() : QStringLiteral("/")) + tree;
    return withoutTrailingSlashes(path) + '/' + name;
}

// The reason must not contain '|', or the entry would split into more than three fields and be
// rejected when it is resolved.
QString FtpRefusedFolderEntry(const QString& folder, const QString& why) {
    return QStringLiteral("|%1|!%2").arg(folder, QString(why).replace('|', '/'));
}

FtpFolderItem ResolveFtpFolderItem(const QString& entry, const QString& remotePath,
                                   const QString& localFolder) {
    FtpFolderItem item;
    const QStringList fields = entry.split('|');
    if (fields.size() != 3) {
        item.error = QStringLiteral("Bad folder entry \"%1\"").arg(entry);
        return item;
    }
    item.name = fields[0];
    item.folder = fields[1];
    if (fields[2].startsWith('!')) item.refused = fields[2].mid(1);
    bool sizeOk = false;
    // sizeOk stays false when nothing is parsed, so the check below has to leave out empty and
    // refused fields again.
    item.size = fields[2].isEmpty() || !item.refused.isEmpty() ? 0 : fields[2].toLongLong(&sizeOk);
    if (!fields[2].isEmpty() && item.refused.isEmpty() && (!sizeOk || item.size < 0)) {
        item.error = QStringLiteral("Bad size in folder entry \"%1\"").arg(entry);
        return item;
    }
    // The part of the entry's folder below the folder asked for.
    QString start = remotePath;
    while (start.startsWith('/')) start.remove(0, 1);
    start = withoutTrailingSlashes(start);
    QString folder = item.folder;
    while (folder.startsWith('/')) folder.remove(0, 1);
    folder = withoutTrailingSlashes(folder);
    // The character after the prefix must be a slash: below "rec/a", "rec/a/b" passes but "rec/ab"
    // does not.
    if (!folder.startsWith(start) || (folder.size() > start.size() && folder[start.size()] != '/')) {
        item.error = QStringLiteral("Folder \"%1\" is not below \"%2\"").arg(item.folder, remotePath);
        return item;
    }
    const QString relative = folder.mid(start.size());
    // Names from the server become local names only when they cannot climb out.
    for (const QString& part : relative.split('/', Qt::SkipEmptyParts)) {
        if (!IsPlainName(part)) {
            item.error = QStringLiteral("%1 \"%2\" not downloaded").arg(LocalNameRefusal(part), part);
            return item;
        }
    }
    // An empty name is allowed, as it stands for a folder to create.
    if (!item.name.isEmpty() && !IsPlainName(item.name)) {
        item.error = QStringLiteral("%1 \"%2\" not downloaded").arg(LocalNameRefusal(item.name), item.name);
        return item;
    }
    if (!item.refused.isEmpty()) {
        // The folder stands as one entry: its own name in its parent folder.
        const QString whole = withoutTrailingSlashes(item.folder);
        // "/rec/a/b" becomes name "b" in folder "/rec/a/", which keeps its slash.
        item.name = whole.section('/', -1);
        item.folder = whole.left(whole.size() - item.name.size());
        item.local = withoutTrailingSlashes(localFolder) + relative;
        return item;
    }
    // With an empty name the target ends in '/', which marks it as a folder.
    item.local = withoutTrailingSlashes(localFolder) + relative + '/' + item.name;
    return item;
}

// A folder may be claimed repeatedly, a file only once. The loop also refuses a path with a
// claimed file among its parents: after file "/d/a", "/d/a/b" fails.
bool FtpLocalClaims::Claim(const QString& local, bool folder) {
    const QString path = withoutTrailingSlashes(local);
    if (m_files.contains(path) || (!folder && m_folders.contains(path))) return false;
    for (qsizetype slash = path.lastIndexOf('/'); slash > 0;
         slash = path.lastIndexOf('/', slash - 1))
        if (m_files.contains(path.left(slash))) return false;
    (folder ? m_folders : m_files).insert(path);
    return true;
}

QString FormatSizeKB(int64_t size) {
    // 1025 bytes give 2048 / 1024 = 2; zero still shows as 1.
    const int64_t kb = size <= 1024 ? 1 : (size + 1023) / 1024;
    QString digits = QString::number(kb);
    // Working from the right keeps the remaining positions valid: "1234567" becomes "1234,567",
    // then "1,234,567".
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, ',');
    return digits + QStringLiteral(" KB");
}

// An invalid time leaves the part after "modified: " empty.
QString FtpReplaceText(int64_t size, const QDateTime& modified) {
    const QString when = modified.isValid()
                             ? QLocale::system().toString(modified, QLocale::LongFormat)
                             : QString();
    return FormatSizeKB(size) + QStringLiteral("\r\nmodified: ") + when;
}
