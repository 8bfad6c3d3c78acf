#pragma once

// The pattern every transfer worker follows: created idle by its owner (the transfer manager),
// filled with its parameters, started, and stopped through its kill event. It shows a progress
// window of its own, posts its status texts and exactly one done message to the owner, and retries
// a failed connection after a visible countdown.

#include <QString>

#include <cstdint>
#include <memory>

#include "controls/progress_dlg.h"
#include "platform/messages.h"
#include "platform/sync.h"

class IFtpAppServices;

// Messages to the owner; wParam is the worker's id (CTransferThread::Id), the payload of a status
// message is its text as a QString.
constexpr uint32_t UM_TRANSFER_STATUS = WM_USER + 0x82;
constexpr uint32_t UM_DOWNLOAD_DONE = WM_USER + 0x83;
constexpr uint32_t UM_UPLOAD_DONE = WM_USER + 0x84;
constexpr uint32_t UM_FTP_DOWNLOAD_DONE = WM_USER + 0x8C;
constexpr uint32_t UM_FTP_UPLOAD_DONE = WM_USER + 0x8D;
constexpr uint32_t UM_COPY_STATUS = WM_USER + 0x92;
// Posted by a worker to its own queue during the retry countdown; it only wakes the wait.
constexpr uint32_t WM_RETRY_TICK = 0x7F2;

class CTransferThread : public talvo::CMsgThread {
public:
    ~CTransferThread() override;

    // Owner side. ResumeThread starts the job once; KillThread sets the kill event, lets a worker
    // that never ran post its cancelled done, and returns when the thread has ended. The owner
    // deletes the object afterwards.
    bool ResumeThread();
    void KillThread();
    QString GetResultText() const { return m_strResult; }
    uint64_t Id() const { return reinterpret_cast<uintptr_t>(this); }
    void PostStatus(const QString& text);

    // Parameters, filled by the owner before ResumeThread.
    talvo::MessageTarget m_pOwner;
    IFtpAppServices* m_pApp = nullptr;  // not owned; may be null
    QString m_strHost, m_strUser, m_strPassword;
    QString m_strRemote, m_strLocal, m_strFolder;
    int m_nRetries = 1;
    int m_nRetryDelay = 10;  // seconds
    int m_nPort = 21;
    bool m_bPassive = false;
    int m_nTimeout;  // milliseconds, 0: none

    // Results, read by the owner after the done message.
    QString m_strResult;
    bool m_bFailed = false;
    bool m_bCancelled = false;

    // Shared with the progress window's Cancel button, which may outlive the worker.
    const std::shared_ptr<talvo::Event> m_hKillEvent = std::make_shared<talvo::Event>(true, false);
    talvo::Event m_hDeadEvent{true, false};
    CProgressDlg m_progressDlg;

    // The host to show: for the proxied user names "<x>@<digit...>:<port>" the address inside.
    static QString DisplayHost(const QString& host, const QString& user);
    // Creates every folder along a path, up to and including its last '/'.
    static void CreateFolderPath(const QString& path);

protected:
    CTransferThread(bool download, int timeoutMs);

    bool InitInstance() final;
    int ExitInstance(int loopExitCode) final;

    virtual QString CancelledText() const = 0;
    virtual QString SuccessText() const = 0;
    virtual uint32_t DoneMessage() const = 0;
    virtual int64_t DoneLParam() const { return 0; }
    // Creates the client; false when it cannot.
    virtual bool PrepareTransport() = 0;
    // Runs the job; returns its error text, empty on success or when stopped by the kill event.
    virtual QString RunJob() = 0;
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

    bool KillRequested() const { return m_hKillEvent->isSet(); }
    void SetMessage(const QString& text) { m_szMessage = text.left(1023); }

    QString m_szMessage;
    QString m_strRetryError;
    int m_nLastSecond = -1;
    // The transfer itself has completed: a kill that comes later no longer changes the result.
    bool m_bWorkDone = false;

private:
    static void RetryCountdownCallback(void* context, uint32_t elapsedMs);
    void PostDone();
    const bool m_bDownload;
    bool m_bStarted = false;
};

template <class F>
CTransferThread::Connect CTransferThread::ConnectWithRetries(F&& attempt) {
    return ConnectLoop([](void* c) { return (*static_cast<F*>(c))(); }, &attempt);
}

// A name from a server or a listing that may become one local path component: not empty, not
// "." or "..", without separators, ':' or control characters.
bool IsPlainName(const QString& name);
// A local path that cannot climb out of its folder: no "." or ".." component, no empty component
// inside, no control characters.
bool IsPlainLocalPath(const QString& path);
