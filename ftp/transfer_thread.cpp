/*
 * Runs the connection attempts of a transfer worker and settles what surrounds a transfer: which
 * local names and paths are acceptable, and whether an uploaded file has the right size.
 * ConnectLoop calls the worker's attempt, waits out a countdown after a failure and tries again.
 * Its texts pass through m_szMessage, which feeds the progress dialog and holds the error when the
 * loop returns Failed. SettleLocalTarget belongs before the loop, since it can end a download
 * without a connection.
 */
#include "ftp/transfer_thread.h"

#include <sys/stat.h>

#include <QStringList>

#include <thread>

#include "controls/message_pump.h"
#include "ftp/ftp_client.h"

CTransferThread::CTransferThread(bool download, int timeoutMs)
    : m_nTimeout(timeoutMs), m_bDownload(download) {}

// For the user "bob@7:21" the '@' is at 3 and the first ':' at 5, so mid(4, 1) gives "7". A ':'
// before the '@', or a letter right after it, falls back to host.
QString CTransferThread::DisplayHost(const QString& host, const QString& user) {
    const qsizetype at = user.indexOf('@');
    if (at < 1 || at + 1 >= user.size() || !user[at + 1].isDigit()) return host;
    const qsizetype colon = user.indexOf(':');
    if (colon <= at) return host;
    return user.mid(at + 1, colon - at - 1);
}

void CTransferThread::CreateFolderPath(const QString& path) {
    // "a/b/c.txt" makes "a/" and then "a/b/": parents come first because mkdir creates one level
    // only, and what follows the last '/' is left alone.
    for (qsizetype i = path.indexOf('/'); i >= 0; i = path.indexOf('/', i + 1)) {
        const QByteArray folder = path.left(i + 1).toUtf8();
        ::mkdir(folder.constData(), 0777);  // an existing folder is fine
    }
}

bool IsNameTooLong(const QString& name) {
    // Counted in UTF-8 bytes, not characters: 128 letters of two bytes each make 256 and are too
    // long.
    return name.toUtf8().size() > 255;
}

QString LocalNameRefusal(const QString& name) {
    if (IsNameTooLong(name))
        return QStringLiteral("Remote name of %1 bytes is too long for a local file")
            .arg(name.toUtf8().size());
    return QStringLiteral("Unsafe remote name");
}

bool IsPlainName(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
    if (IsNameTooLong(name)) return false;
    for (const QChar c : name)
        if (c == '/' || c == '\\' || c == ':') return false;
    // A local file shows under its real name: nothing invisible, nothing that reorders it, and
    // no stand-in for bytes that were not UTF-8.
    for (const char32_t cp : name.toUcs4()) {
        // Refuses control characters, the Unicode line and paragraph separators, and format
        // characters such as the right-to-left override. toUcs4 has joined surrogate pairs, so a
        // character made of two units is judged whole.
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 ||
            cp == 0xFFFD || QChar::category(cp) == QChar::Other_Format ||
            QChar::category(cp) == QChar::Other_Surrogate)
            return false;
    }
    return true;
}

bool IsPlainLocalPath(const QString& path) {
    if (path.isEmpty()) return false;
    for (const QChar c : path)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
    // "/a/b/" splits into "", "a", "b", "" and passes; "a//b" has its empty part in the middle and
    // fails.
    const QStringList parts = path.split('/');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& p = parts[i];
        if (p == QLatin1String("..") || p == QLatin1String(".")) return false;
        // Empty only as the root before a leading '/' or after a trailing '/'.
        if (p.isEmpty() && i != 0 && i != parts.size() - 1) return false;
    }
    return true;
}

void CTransferThread::PostCopyStatus(const QString& text) {
    // StatusMessage() returns this field, so it is put back right after the post; otherwise later
    // transfer statuses would carry the copy id.
    m_nStatusMessage = UM_COPY_STATUS;
    PostStatus(text);
    m_nStatusMessage = UM_TRANSFER_STATUS;
}

QString CTransferThread::Prepare() {
    return PrepareTransport() ? QString() : QStringLiteral("Unable to create socket");
}

CTransferThread::Connect CTransferThread::ConnectLoop(AttemptResult (*fn)(void*), void* ctx) {
    PostStatus(QStringLiteral("Connecting"));
    // Failed promises an error in m_szMessage, and with a count of zero or less the loop below
    // would never set one.
    if (m_nRetries <= 0) {
        SetMessage(QStringLiteral("No connection attempt was made (retries: %1)").arg(m_nRetries));
        return Connect::Failed;
    }
    int left = m_nRetries;
    while (left > 0) {
        --left;
        const int attempt = m_nRetries - left;
        const QString host = DisplayHost(m_strHost, m_strUser);
        SetMessage(QStringLiteral("Connecting to %1 (Attempt %2 of %3)")
                       .arg(host)
                       .arg(attempt)
                       .arg(m_nRetries));
        m_progressDlg.SetStatus(m_szMessage);
        PumpMessages();

        const AttemptResult r = fn(ctx);
        // Success wins over a kill that came during the attempt, but a kill wins over the
        // attempt's error.
        if (r.ok) return Connect::Ok;
        if (r.cancelled || KillRequested()) return Connect::Cancelled;
        SetMessage(r.error);
        if (r.stopNow) return Connect::Failed;
        if (left == 0) return Connect::Failed;

        QString retry = r.error;
        while (retry.endsWith('\n')) retry.chop(1);
        while (retry.endsWith('\r')) retry.chop(1);
        // The refusal is the reply code, not three figures found somewhere in a text.
        retry = r.replyCode == 530 ? ftptext::Text(ftptext::kIncorrectLogin)
                                   : QStringLiteral("ERROR: ") + retry;
        SetMessage(QStringLiteral("Failed to connect to %1 (Attempt %2 of %3)")
                       .arg(host)
                       .arg(attempt)
                       .arg(m_nRetries));
        m_progressDlg.SetStatus(m_szMessage);
        SetMessage(
            QStringLiteral("%1. Retrying after %2 seconds...").arg(retry).arg(m_nRetryDelay));
        m_progressDlg.SetFileName(m_szMessage);
        // No elapsed second equals -1, so the first callback redraws the line even at second 0.
        m_nLastSecond = -1;
        m_strRetryError = retry;

        // The first tick starts the chain that keeps the countdown moving.
        PostThreadMessage(WM_RETRY_TICK);
        const uint32_t delayMs = static_cast<uint32_t>(std::max(0, m_nRetryDelay)) * 1000u;
        if (WaitWithMessageLoopEx(KillEvent().get(), delayMs, &RetryCountdownCallback, this) == 1)
            return Connect::Failed;  // ends with the countdown line as its error
        PostStatus(QStringLiteral("Retrying"));
        m_progressDlg.SetFileName(QString());
    }
    return Connect::Failed;
}

void CTransferThread::RetryCountdownCallback(void* context, uint32_t elapsedMs) {
    auto* self = static_cast<CTransferThread*>(context);
    const int second = static_cast<int>(elapsedMs / 1000);
    // Ticks come up to ten times a second but the text changes once: with a delay of 10, 3400 ms
    // gives second 3 and shows 7.
    if (second != self->m_nLastSecond) {
        self->m_nLastSecond = second;
        if (!self->m_strRetryError.isEmpty())
            self->m_progressDlg.SetFileName(QStringLiteral("%1. Retrying after %2 seconds...")
                                                .arg(self->m_strRetryError)
                                                .arg(self->m_nRetryDelay - second));
    }
    // Each tick posts the next, so this pause sets the pace; without it the wait would spin.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    self->PostThreadMessage(WM_RETRY_TICK);
}

QString CTransferThread::StoredSizeError(int64_t held, bool missing, int64_t expected,
                                         const QString& remote) {
    // The server's 226 alone is no proof: a unit whose storage filled may keep part of a file.
    if (missing)
        return QStringLiteral("Upload failed: the unit holds no file \"%1\" after the transfer.")
            .arg(remote);
    if (held < 0) {
        PostStatus(QStringLiteral("Size not verified: the server tells no size"));
        return QString();
    }
    // A surplus fails as well as a shortfall. For an append, expected includes the old length: 100
    // bytes before plus 50 sent must give 150.
    if (held == expected) return QString();
    return QStringLiteral("Upload incomplete: the unit holds %1 bytes of \"%2\", %3 were sent.")
        .arg(held)
        .arg(remote)
        .arg(expected);
}

// On false neither *result nor *folder is written, so the caller must set both beforehand.
bool CTransferThread::SettleLocalTarget(const QString& local, QString* result, bool* folder) {
    // The local path is built from names the unit lists; it must not climb out of its folder.
    if (!IsPlainLocalPath(local)) {
        *result = QStringLiteral("Invalid local path: ") + local;
        return true;
    }
    if (!local.endsWith('/')) return false;
    CreateFolderPath(local);
    *folder = true;
    m_bWorkDone = true;
    result->clear();
    return true;
}
