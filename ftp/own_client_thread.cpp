/*
 * Holds the steps that transfers on a CFTPclient share: building the client, logging on with
 * retries, showing progress and wording the end. PrepareTransport must come first, since the logon
 * and TransferError use m_pFtp unchecked; Logoff and ReleaseTransport accept a null one.
 */
#include "ftp/own_client_thread.h"

#include "controls/progress_dlg.h"
#include "ftp/ftp_settings.h"

// The dialog is captured by reference, so it must outlive the client's use of this function. With
// the range at 100, percent serves directly as the position: 40 puts the bar at 40 of 100.
FtpProgressFn ProgressOnDialog(CProgressDlg& dlg) {
    return [&dlg](const FtpProgress& p) {
        if (p.starting)
            dlg.SetRange(100);
        else
            dlg.SetStatus(p.line);
        dlg.SetPos(p.percent);
    };
}

bool COwnClientTransferThread::PrepareTransport() {
    m_pFtp = std::make_unique<CFTPclient>();
    if (m_nTimeout != 0) m_pFtp->SetTimeout(m_nTimeout);
    m_pFtp->SetProgressCallback(ProgressOnDialog(m_progressDlg));
    const auto kill = KillEvent();
    m_pFtp->SetCancelCheck([kill] { return kill->isSet(); });
    return true;
}

void COwnClientTransferThread::Logoff() {
    if (m_pFtp) m_pFtp->Logoff();
}

void COwnClientTransferThread::ReleaseTransport() {
    if (m_pFtp) m_pFtp->Logoff();
    m_pFtp.reset();
}

CTransferThread::AttemptResult COwnClientTransferThread::LogonAttempt(bool refusalIsFinal) {
    AttemptResult r;
    r.ok = m_pFtp->Logon(m_strHost, m_nPort, m_strUser, m_strPassword, QString(), QString(),
                         QString(), QString(), 0, 0);
    if (r.ok) return r;
    r.cancelled = m_pFtp->WasCancelled();
    r.replyCode = m_pFtp->GetReplyCode();
    // Reply 530 sets stopNow only when the caller asks for it; with refusalIsFinal false, as in an
    // upload, it is reported like other failures.
    if (refusalIsFinal && r.replyCode == 530) {
        // A refused logon will not change on retry; the call-log refresh reads the mark.
        m_strRetryError = ftptext::Text(ftptext::kIncorrectLogin);
        r.error = m_strRetryError;
        r.stopNow = true;
        if (m_pApp) m_pApp->SetBusy();
        m_progressDlg.SetStatus(r.error);
    } else {
        m_pFtp->Logoff();
        r.error = m_pFtp->m_strReply;
    }
    return r;
}

CTransferThread::Connect COwnClientTransferThread::ConnectOwnClient(bool refusalIsFinal) {
    return ConnectWithRetries([this, refusalIsFinal] { return LogonAttempt(refusalIsFinal); });
}

void COwnClientTransferThread::ShowTransfer(const QString& what, const QString& to) {
    SetMessage(what);
    m_progressDlg.SetStatus(m_szMessage);
    m_progressDlg.SetFileName(QStringLiteral("to: ") + to);
}

QString COwnClientTransferThread::TransferError() {
    // A cancel returns an empty text, as TransferDone does, so emptiness alone does not prove that
    // the file went through.
    if (m_pFtp->WasCancelled()) return QString();
    SetMessage(m_pFtp->m_strReply);
    return m_szMessage;
}

QString COwnClientTransferThread::TransferDone() {
    m_bWorkDone = true;
    SetMessage(QStringLiteral("Closing connection to %1").arg(m_strHost));
    m_progressDlg.SetStatus(m_szMessage);
    PostStatus(QStringLiteral("Finished"));
    return QString();
}
