#include "unitlink/my_trafic_socket.h"

#include <QDateTime>

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/net.h"
#include "platform/socket_watch.h"
#include "platform/strings.h"
#include "platform/udp_socket.h"
#include "unitlink/unit_link_services.h"

using namespace talvo;

namespace {
std::atomic<int> g_startedCount{0};
}

// --- start-up ---

CMySocketInit::~CMySocketInit() {
    if (m_bStarted) {
        m_bStarted = false;
        g_startedCount.fetch_sub(1);
    }
}

int CMySocketInit::Startup() {
    if (!m_bStarted) {
        m_bStarted = true;
        g_startedCount.fetch_add(1);
    }
    return 0;
}

bool CMySocketInit::AnyStarted() {
    return g_startedCount.load() > 0;
}

// --- socket base ---

CMyTraficSocket::CMyTraficSocket() = default;

CMyTraficSocket::~CMyTraficSocket() {
    if (m_bConnected) ShutdownReceive();
    Close();
}

int CMyTraficSocket::CreateAndConnect(const QString& host, uint16_t port, OpenStep* failedStep) {
    Close();
    auto socket = std::make_unique<UdpSocket>();
    OpenStep step = OpenStep::None;
    int error = 0;
    if (!socket->Open(host.toStdString(), port, 0)) {
        switch (socket->FailedStep()) {
            case UdpSocket::Step::Resolve:
                // Like the Windows socket classes: a host that does not resolve is an invalid
                // argument of the connect.
                step = OpenStep::Connect;
                error = WSAEINVAL;
                break;
            case UdpSocket::Step::Connect:
                step = OpenStep::Connect;
                error = wsaErrorFromErrno(socket->Error());
                break;
            default:
                step = OpenStep::Create;
                error = wsaErrorFromErrno(socket->Error());
                break;
        }
        if (error == 0) error = WSAEINVAL;
    }
    if (failedStep) *failedStep = step;
    if (error != 0) {
        m_nLastError = error;
        return error;
    }
    m_socket = std::move(socket);
    if (m_bSharedReceive)
        m_sharedWatch = std::make_unique<DatagramWatch>(
            m_socket->fd(), [this](const uint8_t* data, long got, int error) {
                if (IsOpen()) Deliver(data, got, error);
            });
    else
        m_notifier = std::make_unique<SocketWatch>(m_socket->fd(), [this] { OnReceive(0); });
    return 0;
}

void CMyTraficSocket::ShutdownReceive() {
    if (m_notifier) m_notifier->setEnabled(false);
    if (m_sharedWatch) m_sharedWatch->setEnabled(false);
    if (m_socket && m_socket->IsOpen()) ::shutdown(m_socket->fd(), SHUT_RD);
}

void CMyTraficSocket::Close() {
    // The watches first: once they are gone nothing reads the descriptor any more.
    m_sharedWatch.reset();
    m_notifier.reset();
    m_socket.reset();
}

bool CMyTraficSocket::IsOpen() const {
    return m_socket && m_socket->IsOpen();
}

uint16_t CMyTraficSocket::LocalPort() const {
    return m_socket ? m_socket->LocalPort() : 0;
}

bool CMyTraficSocket::SetSocketReceiveBuffer(int bytes) {
    if (!IsOpen()) return false;
    return ::setsockopt(m_socket->fd(), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) == 0;
}

long CMyTraficSocket::Send(const void* data, std::size_t size) {
    if (!IsOpen()) {
        m_nLastError = WSAENOTSOCK;
        return -1;
    }
    ssize_t n = ::send(m_socket->fd(), data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
        m_nLastError = wsaErrorFromErrno(errno);
        return -1;
    }
    return static_cast<long>(n);
}

long CMyTraficSocket::Receive(void* buffer, std::size_t capacity) {
    if (m_bHeld) {
        // The datagram OnReceive already took from the kernel, handed over as recv would.
        m_bHeld = false;
        if (m_nHeldLength < 0) {
            m_nLastError = m_nHeldErrno == ECONNREFUSED ? WSAECONNRESET : wsaErrorFromErrno(m_nHeldErrno);
            return -1;
        }
        const std::size_t n = std::min(static_cast<std::size_t>(m_nHeldLength), capacity);
        if (n > 0 && buffer != m_receiveBuffer.data()) std::memmove(buffer, m_receiveBuffer.data(), n);
        return static_cast<long>(n);
    }
    if (!IsOpen()) {
        m_nLastError = WSAENOTSOCK;
        return -1;
    }
    ssize_t n = ::recv(m_socket->fd(), buffer, capacity, MSG_DONTWAIT);
    if (n < 0) {
        int err = errno;
        m_nLastError = err == ECONNREFUSED ? WSAECONNRESET : wsaErrorFromErrno(err);
        return -1;
    }
    return static_cast<long>(n);
}

void CMyTraficSocket::OnReceive(int errorCode) {
    (void)errorCode;
    if (!IsOpen()) return;
    // One system call per datagram: it is taken into a buffer of the thread that holds any
    // datagram (MSG_TRUNC tells its whole length), and the derived class's Receive is served
    // from there. An empty datagram, or an error the kernel queued for this socket (a refused
    // earlier datagram), reaches the derived class as a receive of 0 bytes or an error.
    thread_local std::vector<uint8_t> scratch(kMaxDatagram);
    const ssize_t got =
        ::recv(m_socket->fd(), scratch.data(), scratch.size(), MSG_DONTWAIT | MSG_TRUNC);
    Deliver(scratch.data(), long(got), got < 0 ? errno : 0);
}

void CMyTraficSocket::Deliver(const uint8_t* data, long got, int error) {
    m_nHeldErrno = got < 0 ? error : 0;
    const int waiting = got > 0 ? static_cast<int>(std::min<ssize_t>(got, kMaxDatagram)) : 0;
    const std::size_t need = static_cast<std::size_t>(waiting) + 1;
    if (m_receiveBuffer.empty())
        m_receiveBuffer.resize(std::max<std::size_t>(need, std::size_t(m_nMinBufferSize)));
    else if (waiting > 0 && m_receiveBuffer.size() < static_cast<std::size_t>(waiting))
        m_receiveBuffer.resize(need);
    if (waiting > 0) std::memcpy(m_receiveBuffer.data(), data, std::size_t(waiting));
    m_nHeldLength = got < 0 ? -1 : waiting;
    m_bHeld = true;
    OnData(waiting);
    // What the derived class left unread is gone already: it was taken above.
    m_bHeld = false;
}

void CMyTraficSocket::Trace(const QString& text) {
    TraceLevel(0, text);
}

void CMyTraficSocket::TraceLevel(int level, const QString& text) {
    IUnitLinkHost& host = UnitLinkHost();
    if (host.IsTraceShown(level))
        host.TraceLevelMessage(level, m_strName + QLatin1String(": ") + text);
}

bool CMyTraficSocket::IsTraceShown(int level) {
    return UnitLinkHost().IsTraceShown(level);
}

void CMyTraficSocket::ShowError(const QString& text) {
    if (m_errorBoxUp->exchange(true)) return;
    const QDateTime now = QDateTime::currentDateTime();
    const QString header = QString::asprintf("Time: %2.2d:%2.2d  %d/%2.2d/%2.2d", now.time().hour(),
                                             now.time().minute(), now.date().day(),
                                             now.date().month(), now.date().year());
    UnitLinkHost().ErrorDialog(QStringLiteral("%1\n%2: %3").arg(header, m_strName, text),
                               ErrorBoxClosed());
}

// The box may be posted and outlive this socket: the flag it clears is shared with it.
talvo::IUnitLinkHost::BoxClosed CMyTraficSocket::ErrorBoxClosed() const {
    return [up = m_errorBoxUp] { up->store(false); };
}

void CMyTraficSocket::ShowErrorId(uint32_t stringId) {
    ShowError(loadString(stringId));
}

int CMyTraficSocket::ReportSocketError(int wsaError, const QString& text) {
    if (m_errorBoxUp->exchange(true)) return -1;
    return UnitLinkHost().SocketErrorCode(wsaError, QStringLiteral("%1: %2").arg(m_strName, text),
                                          ErrorBoxClosed());
}

bool CMyTraficSocket::IsWinsockReady() {
    return CMySocketInit::AnyStarted();
}
