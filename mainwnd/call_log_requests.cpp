#include "mainwnd/call_log_requests.h"

#include <QCryptographicHash>
#include <QStringList>
#include <QRegularExpression>
#include <QUrl>

#include "ftp/transfer_thread.h"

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

BuiltRequest BuildFileRequest(const RequestUnit& unit, const RequestSettings& settings,
                              const QString& rowPath, bool mp3, uint32_t size, bool play,
                              bool samePathAllowed, const StoragePathFn& storagePath) {
    BuiltRequest out;
    FtpFileRequest& r = out.request;

    // The address as a URL, else as a host with "ftp://" put in front.
    QUrl url(unit.address.trimmed(), QUrl::StrictMode);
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
        r.m_strUser = prefix + unit.login + '@' + host + ':' + QString::number(port);
        r.m_strHost = QStringLiteral("127.0.0.1");
        r.m_nPort = settings.ftpsProxyPort;
        out.startProxy = true;
    }

    // The log lists FLAC recordings under the 8.3 extension ".FLA".
    QString path = rowPath;
    if (path.size() > 8 && path.mid(path.size() - 4, 3) == QLatin1String(".FL")) path += 'C';
    QStringList parts = path.split(QRegularExpression(QStringLiteral("[\\\\/]")));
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
    r.m_strLocalPath = trimRight(settings.archiveDir, QStringLiteral("/")) + '/' + host + '/' + relative;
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
    const QString cacheFolder = trimRight(request.m_strRemoteFolder, QStringLiteral("/")) + '/' +
                                trimRight(folder, QStringLiteral("/"));
    *name = MakeCacheFileName(file, request.m_strUser, request.m_strHost, request.m_nPort,
                              cacheFolder);
    return {};
}

QString RemoveTempExtension(const QString& name) {
    QString out = name;
    const qsizetype tmp = out.indexOf(QLatin1String(".tmp"));
    if (tmp > 0) out.truncate(tmp);
    const qsizetype dot = out.lastIndexOf('.');
    if (dot > 0) out.truncate(dot);
    return out;
}
