#pragma once

// What the FTP browser hands the main frame when it queues downloads and uploads: its session,
// the entries the user selected and, for a folder, the files collected below it. The rules that
// turn them into remote paths and local targets are plain functions; every name that comes from
// the server must be a plain name, and every target stays inside the folder it was chosen in.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

struct FtpBrowserSession {
    QString host, user, password;
    int port = 21;
    bool passive = true;
    QString currentFolder;  // the folder the list shows
    QString localFolder;    // the session's download folder; empty: the archive folder
};

struct FtpListEntry {
    QString name;
    QString treePath;  // the sub-folder of the current folder the entry lies in; empty for most
    bool folder = false;
    int64_t size = 0;
    QDateTime modified;
};

// The files below a remote folder, each "name|folder|size" (a folder without files: empty name).
// No value: the command stops there (the program is closing, or the listing never ended).
using FtpFolderCollector = std::function<std::optional<QStringList>(const QString& remoteFolder)>;

// The remote path of a list entry: current folder, tree path and name, with single '/' between.
QString FtpEntryRemotePath(const QString& currentFolder, const QString& treePath,
                           const QString& name);

// One collected entry of a folder download, resolved; `error` says why it cannot be queued.
struct FtpFolderItem {
    QString name;    // empty: a folder to create; a refused folder's own name
    QString folder;  // remote folder of the entry
    int64_t size = 0;
    QString local;   // target: a file, or a folder ending in '/'; a refused folder's path
    QString error;
    QString refused;  // not empty: a folder the walk could not list, and why
};
// The collected entry of a folder the walk could not list ("|folder|!why"): it is queued as a
// failed transfer that names it.
QString FtpRefusedFolderEntry(const QString& folder, const QString& why);
// `remotePath` is the folder asked for, `localFolder` the folder its files go into.
FtpFolderItem ResolveFtpFolderItem(const QString& entry, const QString& remotePath,
                                   const QString& localFolder);

// A size as the remote list shows it: whole kilobytes rounded up (1 for at most 1024 bytes),
// grouped by three with ',', then " KB" ("1,234 KB").
QString FormatSizeKB(int64_t size);
// "<size>\r\nmodified: <time>" of a file a download would replace, or of the remote entry.
QString FtpReplaceText(int64_t size, const QDateTime& modified);
