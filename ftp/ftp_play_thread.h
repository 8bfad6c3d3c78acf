#pragma once

// The FTP play reader: a thread that opens one recording on a unit over the system FTP path and
// hands its bytes, block by block on request, to the playback engine's FTP source, so that a
// recording plays while it is being read from the unit.
//
// The requester (the engine's worker) and the reader meet only in a shared state: the four words
// the requester looks at (opened, error, read pending, last read), the block just read, and an
// event that is set whenever the reader answers. A block travels as the reader's own buffer and
// is copied out by the requester, so a requester that gave up never leaves the reader writing
// into freed memory.

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/inet.h"
#include "platform/messages.h"
#include "platform/sync.h"

constexpr uint32_t WM_FTPPLAY_OPEN = WM_USER + 0x320;
constexpr uint32_t WM_FTPPLAY_CLOSE = WM_USER + 0x321;
constexpr uint32_t WM_FTPPLAY_READ = WM_USER + 0x322;  // wParam byte count

class CFtpPlayThread : public talvo::CMsgThread {
public:
    CFtpPlayThread();
    ~CFtpPlayThread() override;

    // Parameters, filled before Start.
    QString m_strHost, m_strUser, m_strPassword;
    QString m_strRemote;
    QString m_strFolder;
    int m_nFileSize = 0;
    int m_nTransferType = 2;
    int m_nRetries = 1;
    int m_nRetryDelay = 10;  // seconds
    int m_nPort = 21;
    bool m_bPassive = false;
    int m_nTimeout = 3000;  // ms
    // Where the status texts go (UM_TRANSFER_STATUS, wParam 1, a QString "ftpPlay <remote>
    // <word>"); nothing is posted when it is empty.
    talvo::MessageTarget m_pOwner;
    // Shows a failure to the user (the GUI thread's box); none when empty.
    std::function<void(const QString&)> m_errorBox;
    // Shows the countdown between two connection attempts to the user (title line, the failure,
    // seconds) and later calls `answer` once: true when the countdown ran out, false when the
    // user cancelled. It must not block; the reader waits for the answer. Empty: a silent wait.
    using RetryPrompt = std::function<void(const QString& title, const QString& text, int seconds,
                                           std::function<void(bool)> answer)>;
    RetryPrompt m_retryPrompt;

    // ---- requester side (any one thread) ----
    // Posts the open request.
    bool RequestOpen();
    // Waits until the recording is open (true) or the reader failed or was aborted (false);
    // bounded by boundMs.
    bool WaitOpened(uint32_t boundMs);
    // One read: marks it pending, posts it and waits for the answer (bounded). The bytes now in
    // buffer, 0 at the end of the recording, -1 when nothing was delivered.
    int64_t ReadBlock(uint8_t* buffer, int64_t count, uint32_t boundMs);
    // Posts the close request: the reader closes everything and its loop ends.
    void RequestClose();
    // Ends every wait of the reader and of its requester at once (any thread); the reader fails
    // from then on.
    void Abort();
    // Read-ahead of the remote file, in units of 10 bytes (0: the default).
    void SetBufferFactor(int factor);

    // The four words.
    bool IsOpened() const { return m_bOpened.load(std::memory_order_acquire) != 0; }
    bool HasError() const { return m_bError.load(std::memory_order_acquire) != 0; }
    bool IsReadPending() const { return m_bReadPending.load(std::memory_order_acquire) != 0; }
    int GetLastRead() const { return m_nLastRead.load(std::memory_order_acquire); }
    void SetReadPending();
    bool IsStopped() const { return m_hStopEvent.isSet(); }

protected:
    bool InitInstance() override;
    int ExitInstance(int loopExitCode) override;

private:
    void OnOpenRemoteFile();
    void OnCloseRemoteFile();
    void OnReadBlock(int64_t count);
    // Raises (returns) an error text; empty on success.
    QString OpenRemoteFile();
    QString ReadBlockInto(int64_t count);
    void CloseRemoteFile();
    void Fail(const QString& text);
    void PostStatus(const QString& word);
    // Waits out the retry delay; false when the reader was aborted meanwhile.
    bool RetryCountdown(int attempt, int errorCode);
    // The failure as the countdown shows it.
    QString RetryText(int errorCode) const;

    talvo::inet::InetSession m_session;
    std::unique_ptr<talvo::inet::FtpConnection> m_pConnection;
    std::unique_ptr<talvo::inet::InetFile> m_pFile;
    std::atomic<int> m_bReadPending{0};
    std::atomic<int> m_nLastRead{0};
    std::atomic<int> m_bOpened{0};
    std::atomic<int> m_bError{0};
    std::atomic<int> m_nBufferFactor{0};
    talvo::Event m_hStopEvent{true, false};
    // Set by Abort: cancels the session's waits and the requester's.
    talvo::Event m_hCancelEvent{true, false};
    // Set after every answer (open done, read done, failure).
    talvo::Event m_hAnswered{false, false};
    std::mutex m_blockLock;
    std::vector<uint8_t> m_block;
    QString m_szMessage;
};
