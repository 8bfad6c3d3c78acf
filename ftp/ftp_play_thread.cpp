/*
 * Lets one thread read a remote file block by block while this thread does the blocking FTP work.
 * The requester posts open, read and close messages; the handlers answer through atomic flags, one
 * shared block under a lock, and an event that wakes the waiter. The order is RequestOpen,
 * WaitOpened, ReadBlock as often as needed, then RequestClose, with one read outstanding at a
 * time. A failure sets the error flag, after which ReadBlock returns -1 at once. The cancel event
 * cuts short the waits on both sides.
 */
#include "ftp/ftp_play_thread.h"

#include <algorithm>
#include <cstring>

#include "ftp/ftp_client.h"
#include "ftp/ftp_settings.h"
#include "ftp/transfer_thread.h"
#include "platform/debug_trace.h"

using namespace talvo::inet;

namespace {
// Beyond the countdown itself: how long the reader waits for a countdown the GUI never shows.
constexpr uint32_t kPromptSlackMs = 60000;

// The text of an internet error: its message, and for an extended error the server's words.
QString ErrorText(const InetError& e, const FtpConnection* conn) {
    // Each part is cut to 1024 characters, so the text holds at most 2048. Passing a null
    // connection leaves out the server's words.
    QString text = QString::fromStdString(e.message).left(1024);
    if (e.code == kInetExtendedError && conn)
        text += QString::fromStdString(conn->LastResponse()).left(1024);
    return text;
}

// Makes a single status line of a multi-line reply: "530-a\r\n530 b\r\n" becomes "530-a 530 b".
QString Cleaned(QString text) {
    text.replace('\n', ' ');
    text.remove('\r');
    return text.trimmed();
}
}  // namespace

CFtpPlayThread::CFtpPlayThread() {
    messages().on(WM_FTPPLAY_OPEN, [this](talvo::Message&) { OnOpenRemoteFile(); });
    messages().on(WM_FTPPLAY_CLOSE, [this](talvo::Message&) { OnCloseRemoteFile(); });
    messages().on(WM_FTPPLAY_READ,
                  [this](talvo::Message& m) { OnReadBlock(static_cast<int64_t>(m.wParam)); });
    // The session shares the cancel event, so Abort reaches FTP calls as well as the waits in this
    // class.
    m_session.SetCancelObject(&m_hCancelEvent);
}

// Abort comes first so that a reader busy with the network or a countdown gives up; only then can
// its loop reach the close message and quit, which StopThread relies on.
CFtpPlayThread::~CFtpPlayThread() {
    Abort();
    RequestClose();
    StopThread();
}

// ---- requester side ---------------------------------------------------------------------------

bool CFtpPlayThread::RequestOpen() {
    return PostThreadMessage(WM_FTPPLAY_OPEN);
}

// The result is reset before the flag is raised with release order, so a thread that sees the flag
// also sees -1 and not the count of the previous block.
void CFtpPlayThread::SetReadPending() {
    m_nLastRead.store(-1, std::memory_order_relaxed);
    m_bReadPending.store(1, std::memory_order_release);
}

// The event does not say what was answered, so the flags are tested again after each wake-up. Only
// the rest of the bound is waited for: with 5000 ms and a wake-up after 1200, the next wait lasts
// 3800. Testing for the end first keeps the unsigned subtraction from wrapping.
bool CFtpPlayThread::WaitOpened(uint32_t boundMs) {
    const uint64_t end = talvo::tickCount64() + boundMs;
    while (!IsOpened() && !HasError()) {
        if (m_hCancelEvent.isSet()) return false;
        const uint64_t now = talvo::tickCount64();
        if (now >= end) return false;
        talvo::waitAny({&m_hAnswered, &m_hCancelEvent}, uint32_t(end - now));
    }
    return IsOpened() && !HasError();
}

// Returns the bytes delivered, 0 when the read gave none, or -1 on failure, cancel or time-out.
// The buffer must have room for count bytes; when it is null the count is still returned but
// nothing is copied.
int64_t CFtpPlayThread::ReadBlock(uint8_t* buffer, int64_t count, uint32_t boundMs) {
    if (HasError() || m_hCancelEvent.isSet()) return -1;
    // Must precede the post: the reader could otherwise clear the flag before it is raised, and
    // the loop below would wait for an answer already given.
    SetReadPending();
    // A negative count becomes 0 rather than a huge unsigned number; the reader then refuses it as
    // a bad parameter.
    if (!PostThreadMessage(WM_FTPPLAY_READ, uint64_t(std::max<int64_t>(count, 0)))) return -1;
    const uint64_t end = talvo::tickCount64() + boundMs;
    while (IsReadPending() && !HasError()) {
        if (m_hCancelEvent.isSet()) return -1;
        const uint64_t now = talvo::tickCount64();
        if (now >= end) return -1;
        talvo::waitAny({&m_hAnswered, &m_hCancelEvent}, uint32_t(end - now));
    }
    // Failed (nothing was delivered), or aborted meanwhile: the reader fails from then on.
    if (IsReadPending() || m_hCancelEvent.isSet()) return -1;
    const int got = GetLastRead();
    if (got <= 0) return got;
    std::lock_guard lock(m_blockLock);
    const size_t n = std::min<size_t>(size_t(got), m_block.size());
    if (buffer) std::memcpy(buffer, m_block.data(), n);
    return int64_t(n);
}

void CFtpPlayThread::RequestClose() {
    PostThreadMessage(WM_FTPPLAY_CLOSE);
}

void CFtpPlayThread::Abort() {
    m_hCancelEvent.set();
}

void CFtpPlayThread::SetBufferFactor(int factor) {
    m_nBufferFactor = factor;
    // The reader applies it on its own thread before its next read.
}

// ---- reader side ------------------------------------------------------------------------------

void CFtpPlayThread::PostStatus(const QString& word) {
    if (!m_pOwner.isAlive()) return;
    m_pOwner.post(UM_TRANSFER_STATUS, 1, 0,
                  talvo::Payload::of(QStringLiteral("ftpPlay %1 %2").arg(m_strRemote, word)));
}

bool CFtpPlayThread::InitInstance() {
    // A stop requested before the thread got going ends it here, before any connection is tried.
    if (m_hStopEvent.isSet()) {
        PostStatus(QStringLiteral("Cancelled"));
        return false;
    }
    m_bOpened = 0;
    m_bError = 0;
    PostStatus(QStringLiteral("Initializing"));
    // A time-out of 0 leaves all session options, including the connect retries, at their
    // defaults. These retries lie beneath the attempts counted in OpenRemoteFile.
    if (m_nTimeout != 0) {
        for (int option : {kOptConnectTimeout, kOptReceiveTimeout, kOptSendTimeout,
                           kOptDataReceiveTimeout, kOptDataSendTimeout})
            m_session.SetOption(option, m_nTimeout);
        m_session.SetOption(kOptConnectRetries, 3);
    }
    return true;
}

int CFtpPlayThread::ExitInstance(int loopExitCode) {
    if (m_hStopEvent.isSet()) PostStatus(QStringLiteral("Cancelled"));
    // Covers a loop that ended without a close message. After OnCloseRemoteFile both pointers are
    // already null, so "Close" is not posted twice.
    CloseRemoteFile();
    PostStatus(QStringLiteral("Finished"));
    return loopExitCode;
}

// The waiter is released last, after the status and the error box. The flag is stored before the
// event is set, so whoever wakes finds the error in place.
void CFtpPlayThread::Fail(const QString& raised) {
    const QString text = Cleaned(raised);
    PostStatus(text);
    if (m_errorBox) m_errorBox(text);
    m_bError.store(1, std::memory_order_release);
    m_hAnswered.set();
}

void CFtpPlayThread::OnOpenRemoteFile() {
    m_bOpened = 0;
    const QString error = OpenRemoteFile();
    if (error.isEmpty()) {
        m_bOpened.store(1, std::memory_order_release);
        m_hAnswered.set();
        return;
    }
    Fail(error);
}

// Builds the reason shown in the countdown. A message containing "530" gives the fixed login text,
// while "Timed out\r\n" gives "ERROR: Timed out".
QString CFtpPlayThread::RetryText(int errorCode) const {
    QString text = m_szMessage;
    while (text.endsWith('\n') || text.endsWith('\r')) text.chop(1);
    // A refused log-on, by the server's reply or by the error number the refusal becomes.
    if (text.contains(QLatin1String("530")) || errorCode == kInetIncorrectUserName ||
        errorCode == kInetIncorrectPassword || errorCode == kInetLoginFailure)
        return ftptext::Text(ftptext::kIncorrectLogin);
    return QStringLiteral("ERROR: ") + text;
}

// Returns true when another attempt should be made. Without a prompt it simply sleeps out the
// delay on the cancel event, so an abort ends the pause early.
bool CFtpPlayThread::RetryCountdown(int attempt, int errorCode) {
    const int seconds = std::max(m_nRetryDelay, 0);
    const uint32_t delay = uint32_t(seconds) * 1000u;
    if (!m_retryPrompt) return !m_hCancelEvent.wait(delay) && !m_hStopEvent.isSet();
    struct Answer {
        talvo::Event given{true, false};
        std::atomic<bool> goOn{true};
    };
    // Shared ownership keeps the answer alive for a callback that arrives after this function has
    // stopped waiting.
    auto answer = std::make_shared<Answer>();
    m_retryPrompt(QStringLiteral("Failed to connect to %1 (Attempt %2 of %3)")
                      .arg(m_strHost)
                      .arg(attempt)
                      .arg(std::max(m_nRetries, 1)),
                  RetryText(errorCode), seconds, [answer](bool goOn) {
                      // The choice is stored before the event is set, so the woken reader sees it.
                      answer->goOn = goOn;
                      answer->given.set();
                  });
    // The countdown ends the dialog by itself; the bound only covers a GUI that never shows it.
    const int which = talvo::waitAny({&answer->given, &m_hCancelEvent}, delay + kPromptSlackMs);
    if (which == 1 || m_hStopEvent.isSet()) return false;
    // Index 0 is an answer and is obeyed; a wait that ran out counts as consent to retry. With a
    // delay of 10 seconds that happens after 70000 ms.
    return which != 0 || answer->goOn.load();
}

QString CFtpPlayThread::OpenRemoteFile() {
    PostStatus(QStringLiteral("Connecting"));
    // With m_nRetries at 3 there are three attempts and a countdown after the first two; 0 or less
    // still gives one attempt.
    int attemptsLeft = std::max(m_nRetries, 1);
    const std::string host = m_strHost.toStdString();
    for (int attempt = 1;; ++attempt) {
        --attemptsLeft;
        InetError e;
        m_pConnection = m_session.OpenFtp(host, m_nPort, m_strUser.toStdString(),
                                          m_strPassword.toStdString(), m_bPassive, &e);
        if (m_pConnection) break;
        m_szMessage = QString::fromStdString(e.message).left(1024);
        talvo::debugTrace("CInternetException: %s\n", m_szMessage.toUtf8().constData());
        if (attemptsLeft <= 0 || e.code == kInetOperationCancelled) return m_szMessage;
        PostStatus(QStringLiteral("Retrying"));
        if (!RetryCountdown(attempt, e.code)) return m_szMessage;
    }

    // "/log/a/x.bck" splits into folder "/log/a/" and name "x.bck". Without a slash m_strFolder
    // keeps the value it had.
    QString name = m_strRemote;
    const qsizetype slash = name.lastIndexOf('/');
    if (slash >= 0) {
        m_strFolder = name.left(slash + 1);
        name = name.mid(slash + 1);
    }
    InetError e;
    if (!m_strFolder.isEmpty() &&
        !m_pConnection->SetCurrentDirectory(m_strFolder.toStdString(), &e)) {
        // Only an extended error has a server reply worth showing, which is put on one line; other
        // errors carry their own text.
        if (e.code != kInetExtendedError) return ErrorText(e, nullptr);
        QString reply = QString::fromStdString(m_pConnection->LastResponse()).left(255);
        reply.remove('\n');
        reply.remove('\r');
        return reply;
    }
    // The name comes from the call log: it must stay one plain name inside that folder.
    if (!IsPlainName(name)) return QStringLiteral("Unable to open remote file %1").arg(name);
    PostStatus(QStringLiteral("Opening"));
    m_pFile = m_pConnection->OpenFile(name.toStdString(), false, &e);
    if (!m_pFile) {
        if (e.code == kInetOperationCancelled) return ErrorText(e, nullptr);
        return QStringLiteral("Unable to open remote file %1").arg(name);
    }
    // A factor of 0 keeps the engine's buffer size. ReadBlockInto applies the factor again, so a
    // change made during playback takes effect at the next read.
    if (const int factor = m_nBufferFactor.load(); factor != 0)
        m_pFile->SetReadBufferSize(int64_t(factor) * 10);
    return QString();
}

// Returns an empty text on success, including a read of 0 bytes. A request above 4194304 bytes is
// cut to that, so the requester must go by the returned count.
QString CFtpPlayThread::ReadBlockInto(int64_t count) {
    if (count <= 0) return QStringLiteral("Bad Param Calling");
    if (!m_pFile) return QStringLiteral("File not Open");
    if (const int factor = m_nBufferFactor.load(); factor != 0)
        m_pFile->SetReadBufferSize(int64_t(factor) * 10);
    // At most the buffer's size of the engine's reads: a count is never trusted blindly.
    count = std::min<int64_t>(count, 1 << 22);
    std::vector<uint8_t> block(static_cast<size_t>(count));
    InetError e;
    const int64_t got = m_pFile->Read(block.data(), count, &e);
    if (got < 0) return ErrorText(e, m_pConnection.get());
    block.resize(size_t(got));
    {
        std::lock_guard lock(m_blockLock);
        m_block = std::move(block);
    }
    // The block is stored first, then its length, and OnReadBlock clears the pending flag last.
    // ReadBlock waits for that flag, so it never picks up a length without its block.
    m_nLastRead.store(int(got), std::memory_order_release);
    return QString();
}

void CFtpPlayThread::OnReadBlock(int64_t count) {
    // An abort sets the error flag directly instead of calling Fail, so no status text or error
    // box appears for it.
    if (m_hStopEvent.isSet() || m_hCancelEvent.isSet()) {
        m_bError.store(1, std::memory_order_release);
        m_hAnswered.set();
        return;
    }
    const QString error = ReadBlockInto(count);
    if (!error.isEmpty()) {
        Fail(error);
        return;
    }
    m_bReadPending.store(0, std::memory_order_release);  // after the last-read word
    m_hAnswered.set();
}

void CFtpPlayThread::OnCloseRemoteFile() {
    CloseRemoteFile();
    PostQuit();
}

// Releases from the inside out: the file while its connection still exists, then the connection,
// then the session. Setting the stop event makes reads still in the queue be refused, and the
// answer event wakes a waiting requester to look at the flags again.
void CFtpPlayThread::CloseRemoteFile() {
    if (m_pFile) {
        m_pFile->Close();
        m_pFile.reset();
    }
    if (m_pConnection) {
        m_pConnection.reset();
        m_bOpened = 0;
        PostStatus(QStringLiteral("Close"));
    }
    m_session.Close();
    m_hStopEvent.set();
    m_hAnswered.set();
}
