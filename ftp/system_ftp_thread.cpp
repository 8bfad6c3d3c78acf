/*
 * Logs on to an FTP server through the platform's inet facility on behalf of transfer workers, and
 * turns its errors into texts for the user. PrepareTransport has to run first, since each Attempt
 * opens its connection from the session made there. ConnectSystemFtp hands Attempt to the shared
 * retry loop, which gets one AttemptResult per try. Afterwards Logoff drops the connection alone,
 * and ReleaseTransport drops the session with it.
 */
#include "ftp/system_ftp_thread.h"

#include <QStringBuilder>

#include "ftp/ftp_client.h"
#include "ftp/ftp_settings.h"
#include "platform/debug_trace.h"

using namespace talvo::inet;

CSystemFtpTransferThread::CSystemFtpTransferThread(bool download, int timeoutMs)
    : CTransferThread(download, timeoutMs) {}

bool CSystemFtpTransferThread::PrepareTransport() {
    m_pSession = std::make_unique<InetSession>();
    // Zero leaves the session's own timeouts in force; any other value goes to all five options
    // alike.
    if (m_nTimeout != 0) {
        for (int option : {kOptConnectTimeout, kOptReceiveTimeout, kOptSendTimeout,
                           kOptDataReceiveTimeout, kOptDataSendTimeout})
            m_pSession->SetOption(option, m_nTimeout);
    }
    m_pSession->SetCancelObject(KillEvent().get());
    return true;
}

void CSystemFtpTransferThread::Logoff() {
    m_pConnection.reset();
}

void CSystemFtpTransferThread::ReleaseTransport() {
    // The connection goes before the session it was opened from.
    m_pConnection.reset();
    m_pSession.reset();
}

CTransferThread::AttemptResult CSystemFtpTransferThread::Attempt(bool refusalIsFinal) {
    AttemptResult r;
    InetError e;
    m_pConnection = m_pSession->OpenFtp(m_strHost.toStdString(), m_nPort, m_strUser.toStdString(),
                                        m_strPassword.toStdString(), m_bPassive, &e);
    if (m_pConnection) {
        r.ok = true;
        return r;
    }
    r.cancelled = e.code == kInetOperationCancelled;
    r.error = QString::fromStdString(e.message).left(1024).trimmed();
    talvo::debugTrace("ERROR: %s\n", r.error.toUtf8().constData());
    const bool refused = r.error.contains(QLatin1String("530")) ||
                         e.code == kInetIncorrectUserName || e.code == kInetIncorrectPassword ||
                         e.code == kInetLoginFailure;
    // Set even when refusalIsFinal is false, so the result still tells a refused logon from other
    // errors.
    if (refused) r.replyCode = 530;
    if (refused && refusalIsFinal) {
        m_strRetryError = ftptext::Text(ftptext::kIncorrectLogin);
        r.error = m_strRetryError;
        r.stopNow = true;
        if (m_pApp) m_pApp->SetBusy();
        m_progressDlg.SetStatus(r.error);
    }
    return r;
}

CTransferThread::Connect CSystemFtpTransferThread::ConnectSystemFtp(bool refusalIsFinal) {
    return ConnectWithRetries([this, refusalIsFinal] { return Attempt(refusalIsFinal); });
}

QString CSystemFtpTransferThread::ServerWords() const {
    QString words =
        m_pConnection ? QString::fromStdString(m_pConnection->LastResponse()).left(255) : QString();
    words.remove('\n');
    words.remove('\r');
    return words;
}

QString CSystemFtpTransferThread::ExceptionText(const InetError& e) const {
    QString text = QStringLiteral("Internet Exception Error %1").arg(e.code);
    if (e.code == kInetExtendedError) text += ' ' + ServerWords();
    return text;
}

void CSystemFtpTransferThread::ShowBlock(const QString& what, int64_t done, int64_t total,
                                         int* lastPercent) {
    // Once per block: built in one allocation rather than three passes of arg().
    SetMessage(QString(what % u" (" % QString::number(done) % u" of " % QString::number(total) %
                       u"  bytes transferred)"));
    m_progressDlg.SetStatus(m_szMessage);
    if (total == 0) {
        m_progressDlg.SetPos(0);
        return;
    }
    // Adding half the total rounds to the nearest percent: 2 of 3 bytes gives (200 + 1) / 3 = 67.
    // A zero total has returned above, so the division is defined.
    const int percent = int(std::clamp<int64_t>((done * 100 + total / 2) / total, 0, 100));
    // Blocks are small, so in a large file many in a row give the same percent and need no redraw.
    if (percent == *lastPercent) return;
    *lastPercent = percent;
    m_progressDlg.SetPos(percent);
    m_progressDlg.RedrawFileName();
}
