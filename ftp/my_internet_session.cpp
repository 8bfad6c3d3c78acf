/*
 * Turns each status code that a connection reports into one readable line and hands it to a
 * window. EnableStatusCallback installs the callback, which runs OnStatusCallback on the thread
 * driving the connection; that gets its text from StatusLine and then posts or sends it to
 * m_hWndNotify. The target and m_bPostLines are read there without a lock, so set them before
 * connections open.
 */
#include "ftp/my_internet_session.h"

#include <unistd.h>

#include "ftp/transfer_thread.h"

using namespace talvo::inet;

namespace {
// The line is sent and waited for; a window that cannot take it this long (its thread busy in a
// wait of its own) gets it later, and the connection goes on.
constexpr uint32_t kSendTimeoutMs = 2000;
}  // namespace

MyInternetSession::MyInternetSession(const QString& agent, uint32_t context)
    : m_strAgent(agent.isEmpty() ? QStringLiteral("AppUnknown") : agent), m_nContext(context) {}

void MyInternetSession::EnableStatusCallback(bool enable) {
    if (!enable) {
        SetStatusCallback(nullptr);
        return;
    }
    // The session outlives its connections, as the caller of a status callback requires.
    SetStatusCallback([this](int status, const std::string& info) {
        OnStatusCallback(m_nContext, status, info);
    });
}

// Builds the text only, so it needs no session or window: thread 42 resolving "unit1" gives "ftp
// [42] resolving name for unit1". info appears in the two name steps only; an unlisted code shows
// its number instead.
QString MyInternetSession::StatusLine(uint64_t threadId, int status, const std::string& info) {
    const QString id = QString::number(threadId);
    const QString text = QString::fromStdString(info);
    switch (status) {
        case kStatusResolvingName:
            // Both values go in with one arg call, so a percent sign in the name is not taken for
            // a place marker.
            return QStringLiteral("ftp [%1] resolving name for %2").arg(id, text);
        case kStatusNameResolved:
            return QStringLiteral("ftp [%1] resolved name for %2!").arg(id, text);
        case kStatusConnectingToServer:
            return QStringLiteral("ftp [%1] Connecting to server...").arg(id);
        case kStatusConnectedToServer:
            return QStringLiteral("ftp [%1] Connected to server!").arg(id);
        case kStatusSendingRequest:
            return QStringLiteral("ftp [%1] Sending request...").arg(id);
        case kStatusRequestSent:
            return QStringLiteral("ftp [%1] Request sent").arg(id);
        case kStatusReceivingResponse:
            return QStringLiteral("ftp [%1] Receiving response...").arg(id);
        case kStatusResponseReceived:
            return QStringLiteral("ftp [%1] Response received!").arg(id);
        case kStatusClosingConnection:
            return QStringLiteral("ftp [%1] Closing connection...").arg(id);
        case kStatusConnectionClosed:
            return QStringLiteral("ftp [%1] Connection close!").arg(id);
        case kStatusHandleCreated:
            return QStringLiteral("ftp [%1] Connection created!").arg(id);
        case kStatusHandleClosing:
            return QStringLiteral("ftp [%1] Closing Connection...").arg(id);
        case kStatusRequestComplete:
            return QStringLiteral("ftp [%1] request complete").arg(id);
        case kStatusRedirect:
            return QStringLiteral("ftp [%1] Redirected to URL").arg(id);
        case kStatusStateChange:
            return QStringLiteral("ftp [%1] Busy").arg(id);
        default:
            return QStringLiteral("ftp [%1] Unknown status: %2").arg(id).arg(status);
    }
}

void MyInternetSession::OnStatusCallback(uint32_t, int status, const std::string& info) {
    // gettid must be called here, on the thread that drives the connection, for the line to carry
    // that thread's number.
    const QString line = StatusLine(uint64_t(::gettid()), status, info);
    if (!m_hWndNotify.isAlive()) return;
    if (m_bPostLines) {
        m_hWndNotify.post(UM_TRANSFER_STATUS, 0, 0, talvo::Payload::of(line));
        return;
    }
    // The outcome is not checked, so a line that times out after 2000 ms does not fail the FTP
    // step it reports.
    m_hWndNotify.send(talvo::makeMessage(UM_TRANSFER_STATUS, 0, 0, talvo::Payload::of(line)),
                      nullptr, kSendTimeoutMs);
}
