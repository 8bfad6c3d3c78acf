/*
 * Turns a call-log row into what is needed to fetch its recording, name its cache file, log it in
 * the archive copy or delete it there. BuildFileRequest works out the source and the archive path,
 * and CacheFileFor derives a cache name from a request's user, host, port and path.
 * BuildRowLogRecord packs a row into the fixed-size record that AppendRowToLocalLog compares by
 * key and appends. Nothing is kept between calls, and the functions that can fail hand back an
 * error text that is empty on success.
 */
#include "mainwnd/call_log_requests.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QCryptographicHash>
#include <QStringList>
#include <QRegularExpression>
#include <QUrl>

#include "archive/disk_file_ops.h"
#include "archive/total_log_record.h"
#include "ftp/transfer_thread.h"
#include "mainwnd/call_log_row.h"
#include "platform/byte_order.h"

namespace {

QString trimRight(QString s, const QString& chars) {
    while (!s.isEmpty() && chars.contains(s.back())) s.chop(1);
    return s;
}

QString withoutSlashes(QString s) {
    while (s.startsWith('/')) s.remove(0, 1);
    return trimRight(std::move(s), QStringLiteral("/"));
}

}  // namespace

// Settles host and port first, then the source path, then the archive path, and returns at the
// first thing that does not fit. The request may be partly filled by then, so ok() has to be
// looked at before it is used.
BuiltRequest BuildFileRequest(const RequestUnit& unit, const RequestSettings& settings,
                              const QString& rowPath, bool mp3, uint32_t size, bool play,
                              bool samePathAllowed, const StoragePathFn& storagePath) {
    BuiltRequest out;
    FtpFileRequest& r = out.request;

    // The address as a URL, else as a host with "ftp://" put in front.
    QUrl url(unit.address.trimmed(), QUrl::StrictMode);
    // A bare host such as "recorder" parses as a path without a host, so validity alone would not
    // be enough.
    if (!url.isValid() || url.host().isEmpty())
        url = QUrl(QStringLiteral("ftp://") + unit.address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        out.error = QStringLiteral("The unit's address is not valid: ") + unit.address;
        return out;
    }
    const QString host = url.host();
    int port = url.port(21);
    if (port == 0 || port == 21) port = unit.reportedFtpPort;

    r.m_strHost = host;
    r.m_strUser = unit.login;
    r.m_strPassword = unit.password;
    r.m_nPort = port;
    if (unit.ftpsMode != 0) {
        const QString prefix = unit.ftpsMode == 1   ? QStringLiteral("%")
                               : unit.ftpsMode == 2 ? QStringLiteral("#")
                                                    : QString();
        // The proxy learns the real destination from the user name: mode 1, login "op", host "box"
        // and port 990 give "%op@box:990". Host and port must therefore be settled before they are
        // replaced by the proxy's own.
        r.m_strUser = prefix + unit.login + '@' + host + ':' + QString::number(port);
        r.m_strHost = QStringLiteral("127.0.0.1");
        r.m_nPort = settings.ftpsProxyPort;
        out.startProxy = true;
    }

    // The log lists FLAC recordings under the 8.3 extension ".FLA".
    QString path = rowPath;
    // "120000.FLA" becomes "120000.FLAC". A path that already ends in ".FLAC" stays as it is,
    // since the three characters tested are then "FLA".
    if (path.size() > 8 && path.mid(path.size() - 4, 3) == QLatin1String(".FL")) path += 'C';
    QStringList parts = path.split(QRegularExpression(QStringLiteral("[\\\\/]")));
    // The leading separator of "\CHANNEL1\..." yields an empty first part. An empty rowPath also
    // splits into one empty part, so it ends in the error below.
    if (!parts.isEmpty() && parts.front().isEmpty()) parts.removeFirst();
    if (parts.isEmpty()) {
        out.error = QStringLiteral("The row names no recording");
        return out;
    }
    for (const QString& p : parts) {
        if (!IsPlainName(p)) {
            out.error = QStringLiteral("Invalid recording path: ") + rowPath;
            return out;
        }
    }
    if (!IsPlainName(host)) {
        out.error = QStringLiteral("The unit's host cannot name an archive folder: ") + host;
        return out;
    }
    const QString relative = parts.join('/');

    if (unit.localSource) {
        const QString folder = trimRight(unit.localFolder, QStringLiteral(" /\\"));
        if (folder.isEmpty()) {
            out.error = QStringLiteral("The unit has no local folder");
            return out;
        }
        r.m_strRemoteFile = folder + '/' + relative;
    } else {
        r.m_strRemoteFile = storagePath ? storagePath('/' + relative, mp3 ? 5 : 4) : '/' + relative;
    }
    // The unit's own host names its folder, also when it is reached through the proxy.
    out.archiveFolder = trimRight(settings.archiveDir, QStringLiteral("/")) + '/' + host;
    r.m_strLocalPath = out.archiveFolder + '/' + relative;
    // Happens when the unit's local folder is its own archive folder, such as "/arc/box" with
    // archive "/arc" and host "box". Paths that differ only in case count as the same.
    if (!samePathAllowed && r.m_strRemoteFile.compare(r.m_strLocalPath, Qt::CaseInsensitive) == 0) {
        out.error = QStringLiteral("The recording is its own archive copy");
        return out;
    }
    r.m_strRemoteFolder.clear();
    r.m_nSize = int32_t(size);
    r.m_nTransferType = settings.transferType;
    r.m_nRetries = settings.retries;
    r.m_nRetryDelay = settings.retryDelay;
    r.m_bPassive = unit.passive;
    r.m_bForPlayback = play;
    r.m_bLocal = unit.localSource;
    r.m_bLocalLogRegen = false;
    r.m_bListItem = false;
    return out;
}

QString MakeCacheFileName(const QString& name, const QString& user, const QString& host, int port,
                          const QString& folder) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString& part : {user, host, QString::number(port), folder}) {
        // The zero byte closes each part; without it user "a" with host "bc" and user "ab" with
        // host "c" would give the same key. The length 1 is needed because "\0" read as a C string
        // is empty.
        hash.addData(part.toUtf8());
        hash.addData(QByteArrayView("\0", 1));
    }
    return name + QStringLiteral(".r") +
           QString::fromLatin1(hash.result().left(8).toHex().toUpper()) +
           QStringLiteral(".tmp.wav");
}

QString CacheFileFor(const FtpFileRequest& request, QString* name) {
    name->clear();
    const QString& remote = request.m_strRemoteFile;
    const qsizetype slash = remote.lastIndexOf('/');
    const QString file = slash >= 0 ? remote.mid(slash + 1) : remote;
    const QString folder = slash >= 0 ? withoutSlashes(remote.left(slash)) : QString();
    if (!IsPlainName(file)) return QStringLiteral("Invalid remote file name: ") + remote;
    // For a proxied request the host is the same loopback address for every unit, but the user
    // then carries the unit's host and port, so the keys still differ.
    const QString cacheFolder = trimRight(request.m_strRemoteFolder, QStringLiteral("/")) + '/' +
                                trimRight(folder, QStringLiteral("/"));
    *name = MakeCacheFileName(file, request.m_strUser, request.m_strHost, request.m_nPort,
                              cacheFolder);
    return {};
}

// ---- The row's log record and the archive copy.

void BuildRowLogRecord(const CallLogRow& row, int channel, uint8_t out[kTotalLogRecordBytes]) {
    // Bytes not written below stay zero, which also pads the short phone numbers.
    std::memset(out, 0, kTotalLogRecordBytes);
    out[0] = uint8_t(kTotalLogRecordingType);
    out[6] = uint8_t(channel);
    out[8] = '1';
    out[9] = ':';
    // Lays out "1:", 11 characters, "\", 11 characters, "\", 8 for the name, 3 for the extension
    // and ":", from byte 8 to 45. The parts are written over the spaces and cut to their width, so
    // the separators survive.
    std::memset(out + 10, ' ', 35);
    out[21] = '\\';
    out[33] = '\\';
    out[45] = ':';
    const QString path = QString::fromStdString(row.Path());
    QStringList parts = path.split('\\');
    if (!parts.isEmpty() && parts.front().isEmpty()) parts.removeFirst();
    auto put = [&](int at, const QString& text, int max) {
        const QByteArray b = text.toLatin1().left(max);
        std::memcpy(out + at, b.constData(), size_t(b.size()));
    };
    if (parts.size() > 0) put(10, parts[0], 11);
    if (parts.size() > 1) put(22, parts[1], 11);
    if (parts.size() > 2) {
        const QString& file = parts[2];
        const qsizetype dot = file.indexOf('.');
        if (dot < 0) {
            put(34, file, 11);
        } else {
            // The extension is cut to three characters, so "120000.FLAC" is stored with "FLA", the
            // form BuildFileRequest extends again.
            put(34, file.left(dot), 8);
            put(42, file.mid(dot + 1), 3);
        }
    }
    const int code = ActivationCodeOfImage(row.actImage);
    out[46] = out[47] = uint8_t(code);
    out[48] = out[49] = 0xFF;
    auto number = [&](int at, const char* field) {
        // At most 20 bytes: a full number at 50 ends right before 70, and one at 70 right before
        // the ring length at 90, with no terminator.
        const QByteArray b =
            QString::fromLatin1(FieldText(field, 20)).trimmed().toLatin1().left(20);
        std::memcpy(out + at, b.constData(), size_t(b.size()));
    };
    number(50, row.incoming);
    number(70, row.outgoing);
    talvo::putLe32(out + 90, row.ringMs);
    talvo::putLe32(out + 94, row.durationMs);
    talvo::putLe32(out + 98, row.fileSize);
}

QString AppendRowToLocalLog(const QString& logPath, const uint8_t record[kTotalLogRecordBytes]) {
    const std::string path = logPath.toStdString();
    TotalLogReader reader;
    // A log that cannot be opened is taken as not there yet and goes on to be created. A read
    // error midway stops instead, since the key might stand in the unread rest.
    if (reader.Open(path)) {
        uint8_t r[kTotalLogRecordBytes];
        while (reader.Next(r))
            if (std::memcmp(r + kTotalLogKeyOffset, record + kTotalLogKeyOffset,
                            kTotalLogKeyBytes) == 0)
                return {};  // logged already
        if (reader.Error() != 0) return QStringLiteral("Cannot read ") + logPath;
    }
    QFileInfo(logPath).dir().mkpath(QStringLiteral("."));
    QFile f(logPath);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return QStringLiteral("Cannot open ") + logPath + QStringLiteral(": ") + f.errorString();
    // A log whose length is not whole records gets the record at the next record boundary.
    const qint64 size = f.size();
    // The incomplete tail is cut off: with 128-byte records, 300 bytes leave a remainder of 44 and
    // the file shrinks to 256.
    if (size % kTotalLogRecordBytes != 0 && !f.resize(size - size % kTotalLogRecordBytes))
        return QStringLiteral("Cannot write ") + logPath;
    f.seek(f.size());
    if (f.write(reinterpret_cast<const char*>(record), kTotalLogRecordBytes) != kTotalLogRecordBytes ||
        !f.flush())
        return QStringLiteral("Cannot write ") + logPath + QStringLiteral(": ") + f.errorString();
    return {};
}

QString DeleteArchiveFile(const QString& path, const QString& archiveRoot) {
    const QString root = QDir::cleanPath(archiveRoot);
    // Cleaning resolves ".." before the prefix is compared, so "/arc/../x" is refused for root
    // "/arc". The added slash keeps out a neighbour such as "/arc2/x" and the root itself.
    const QString clean = QDir::cleanPath(path);
    if (root.isEmpty() || !clean.startsWith(root + '/'))
        return QStringLiteral("Not a file of the archive: ") + path;
    struct stat st {};
    const QByteArray native = QFile::encodeName(clean);
    // lstat looks at a link itself where stat would follow it, so a link fails the regular-file
    // test below.
    if (::lstat(native.constData(), &st) != 0)
        return QStringLiteral("Cannot find ") + path + QStringLiteral(": ") +
               QString::fromLocal8Bit(std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return QStringLiteral("Not a file: ") + path;
    // The archive's one way to delete a file; a read-only recording goes without a question.
    CDiskFileOps ops;
    if (!ops.DeleteFile(native.toStdString()))
        return QStringLiteral("Cannot delete ") + path + QStringLiteral(": ") + ops.GetErrorText();
    return {};
}

RowCommandState RowPopupState(bool recording, bool live, bool localArchiveRow, int selectedRows,
                              const RowMenuRules& menus) {
    RowCommandState st;
    const bool usable = recording && !live;
    st.play = usable && menus.play;
    st.playToFile = usable && menus.playTo;
    st.download = usable && menus.download;
    st.downloadTo = usable && menus.downloadTo;
    st.deleteArchiveFile = usable && localArchiveRow && menus.localOp;
    // Play is the default for up to two rows; from three on it is not. This does not depend on
    // menus.play.
    st.playIsDefault = usable && selectedRows <= 2;
    return st;
}
