#pragma once

// Transfer workers on the system FTP path (the inet facility) share how they log on and what
// they do with an internet error. The kill event aborts any wait on the unit at once, and the
// block loops look at it between blocks.

#include <memory>

#include "ftp/transfer_thread.h"
#include "platform/inet.h"

class CSystemFtpTransferThread : public CTransferThread {
protected:
    CSystemFtpTransferThread(bool download, int timeoutMs);

    bool PrepareTransport() override;
    void Logoff() override;
    void ReleaseTransport() override;

    // Logs on with retries. With refusalIsFinal a refused logon ends the attempts at once and
    // marks the application busy.
    Connect ConnectSystemFtp(bool refusalIsFinal);
    // The server's last reply (at most 255 characters, without line ends), for folder errors.
    QString ServerWords() const;
    // "Internet Exception Error %d" (with the server's words for an extended error).
    QString ExceptionText(const talvo::inet::InetError& e) const;
    // The progress line of a block loop and the bar (only when the percent changed).
    void ShowBlock(const QString& what, int64_t done, int64_t total, int* lastPercent);

    std::unique_ptr<talvo::inet::InetSession> m_pSession;
    std::unique_ptr<talvo::inet::FtpConnection> m_pConnection;

    static constexpr int64_t kBlock = 4096;

private:
    AttemptResult Attempt(bool refusalIsFinal);
};
