#include "ftp/own_client_thread.h"

bool COwnClientTransferThread::PrepareTransport() {
    m_pFtp = std::make_unique<CFTPclient>();
    if (m_nTimeout != 0) m_pFtp->SetTimeout(m_nTimeout);
    m_pFtp->SetProgressDlg(&m_progressDlg);
    const auto kill = m_hKillEvent;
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
