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

    // Logs on with retries. With refusalIsFinal a refused logon (530) ends the attempts at once
    // and marks the application busy.
    Connect ConnectOwnClient(bool refusalIsFinal);
    // The lines of the window while a file moves.
    void ShowTransfer(const QString& what, const QString& to);
    // The job's result after a failed transfer: empty when it was cancelled.
    QString TransferError();
    // The job's end once the file has moved: a Cancel that comes now no longer undoes it.
    QString TransferDone();

    std::unique_ptr<CFTPclient> m_pFtp;

private:
    AttemptResult LogonAttempt(bool refusalIsFinal);
};
