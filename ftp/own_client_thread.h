#pragma once

// Transfer workers that move files on the own FTP client share how they set it up and tear it down.

#include <memory>

#include "ftp/ftp_client.h"
#include "ftp/transfer_thread.h"

class CProgressDlg;

// The client's progress reports shown in a progress window; on the client's thread, whose
// events the window's SetPos also serves.
FtpProgressFn ProgressOnDialog(CProgressDlg& dlg);

class COwnClientTransferThread : public CTransferThread {
protected:
    using CTransferThread::CTransferThread;

    bool PrepareTransport() override;
    void Logoff() override;
    void ReleaseTransport() override;

    std::unique_ptr<CFTPclient> m_pFtp;
};
