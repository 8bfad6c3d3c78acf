#pragma once

// A transfer worker: the worker lifecycle, plus the connection attempts that retry a failed
// connection after a visible countdown.

#include <QString>

#include <cstdint>

#include "controls/worker_thread.h"
#include "ftp/transfer_messages.h"

class IFtpAppServices;

// Posted by a worker to its own queue during the retry countdown; it only wakes the wait.
constexpr uint32_t WM_RETRY_TICK = 0x7F2;

class CTransferThread : public CWorkerThread {
public:
    // Parameters, filled by the owner before ResumeThread.
    IFtpAppServices* m_pApp = nullptr;  // not owned; may be null
    QString m_strHost, m_strUser, m_strPassword;
    QString m_strRemote, m_strLocal, m_strFolder;
    int m_nRetries = 1;
    int m_nRetryDelay = 10;  // seconds
    int m_nPort = 21;
    bool m_bPassive = false;
    int m_nTimeout;  // milliseconds, 0: none

    // The host to show: for the proxied user names "<x>@<digit...>:<port>" the address inside.
    static QString DisplayHost(const QString& host, const QString& user);
    // Creates every folder along a path, up to and including its last '/'.
    static void CreateFolderPath(const QString& path);

protected:
    // A download's local target, checked before any connection: a path that climbs out of its
    // folder is refused; one ending in '/' names a folder, which is created and is the whole
    // job. True when that settled the download, with its result (empty on success) in *result.
    bool SettleLocalTarget(const QString& local, QString* result, bool* folder);
    CTransferThread(bool download, int timeoutMs);

    uint32_t StatusMessage() const final { return m_nStatusMessage; }
    // A status of a local copy (UM_COPY_STATUS) rather than of a transfer.
    void PostCopyStatus(const QString& text);
    int AnimationId() const final { return m_bDownload ? 247 : 248; }
    QString Prepare() final;
    void AfterDone() final { Logoff(); }
    void Release() final { ReleaseTransport(); }

    // Creates the client; false when it cannot.
    virtual bool PrepareTransport() = 0;
    virtual void Logoff() = 0;
    virtual void ReleaseTransport() = 0;

    enum class Connect { Ok, Failed, Cancelled };
    struct AttemptResult {
        bool ok = false;
        QString error;
        int replyCode = -1;
        bool stopNow = false;  // a refusal that no retry will change
        bool cancelled = false;
    };
    // The connection attempts with countdowns between them. Failed leaves the error in m_szMessage.
    template <class F>
    Connect ConnectWithRetries(F&& attempt);
    Connect ConnectLoop(AttemptResult (*fn)(void*), void* ctx);

    void SetMessage(const QString& text) { m_szMessage = text.left(1023); }
    // After the server has confirmed an upload: the size the unit reports (-1: none told;
    // missing: no such file) against the bytes it should hold. Empty when they agree or nothing
    // tells (a status says so); else the failure, naming what the unit holds.
    QString StoredSizeError(int64_t held, bool missing, int64_t expected, const QString& remote);

    QString m_szMessage;
    QString m_strRetryError;
    int m_nLastSecond = -1;

private:
    static void RetryCountdownCallback(void* context, uint32_t elapsedMs);
    const bool m_bDownload;
    uint32_t m_nStatusMessage = UM_TRANSFER_STATUS;
};

template <class F>
CTransferThread::Connect CTransferThread::ConnectWithRetries(F&& attempt) {
    return ConnectLoop([](void* c) { return (*static_cast<F*>(c))(); }, &attempt);
}

// A name from a server or a listing that may become one local path component: not empty, not
// "." or "..", without separators, ':' or control characters, and not longer than a local
// file system allows.
bool IsPlainName(const QString& name);
// Longer than the 255 bytes a local file name may have.
bool IsNameTooLong(const QString& name);
// Why a name cannot become a local name, for the trace: "Unsafe remote name" or, for a long
// one, how long it is.
QString LocalNameRefusal(const QString& name);
// A local path that cannot climb out of its folder: no "." or ".." component, no empty component
// inside, no control characters.
bool IsPlainLocalPath(const QString& path);
