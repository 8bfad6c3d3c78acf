#include "ftp/own_client_thread.h"

#include "controls/progress_dlg.h"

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
