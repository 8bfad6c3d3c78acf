#pragma once

// Base of the unit link's datagram sockets, and the sockets start-up of the application.
//
// A socket is created and connected to the unit's address and port (so the kernel hands over only
// datagrams from that peer), and lives on the thread that created it: a watch on that thread's
// event loop turns "readable" into one OnReceive per waiting datagram. The socket is
// named after the unit's host; its traces and error boxes begin with that name, and it never
// stacks its own error boxes. Built on the platform's connected UDP socket (POSIX, non-blocking).
// Readiness comes through the thread's shared socket watch, so a thread serving many units polls
// one descriptor for all of them. A socket may instead be received on the process's shared
// receive thread (ReceiveOnSharedThread): its datagrams then reach OnData on the creating thread
// in batches, and that thread neither wakes nor calls recv per datagram.

#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "unitlink/unit_link_services.h"

namespace talvo {
class DatagramWatch;
class SocketWatch;
class UdpSocket;
}  // namespace talvo

// Starts the sockets layer once for the application. On Linux there is nothing to negotiate:
// start-up always grants what the link asks for; the flag keeps the rule that no unit socket is
// created before it.
class CMySocketInit {
public:
    CMySocketInit() = default;
    virtual ~CMySocketInit();
    CMySocketInit(const CMySocketInit&) = delete;
    CMySocketInit& operator=(const CMySocketInit&) = delete;

    // 0 on success (also when already started).
    int Startup();
    bool IsStarted() const { return m_bStarted; }

    // True while any start-up object of the process is started.
    static bool AnyStarted();

private:
    bool m_bStarted = false;
};

class CMyTraficSocket {
public:
    // Which step of CreateAndConnect failed.
    enum class OpenStep { None, Create, Connect };

    CMyTraficSocket();
    virtual ~CMyTraficSocket();
    CMyTraficSocket(const CMyTraficSocket&) = delete;
    CMyTraficSocket& operator=(const CMyTraficSocket&) = delete;

    // Creates a datagram socket on any local port and connects it to host:port; receive
    // notifications start on the calling thread. Returns 0, or the socket error number with the
    // failing step in *failedStep (an address that does not resolve counts as a connect failure
    // with WSAEINVAL). The name is not changed here: see SetName.
    int CreateAndConnect(const QString& host, uint16_t port, OpenStep* failedStep = nullptr);
    // Stops receiving (notifications end; nothing more is read).
    void ShutdownReceive();
    // Closes the socket (nothing happens on a closed one).
    void Close();
    bool IsOpen() const;
    uint16_t LocalPort() const;
    // SO_RCVBUF in bytes; false when it could not be set.
    bool SetSocketReceiveBuffer(int bytes);

    // Bytes sent, or -1 with the error in GetLastError.
    long Send(const void* data, std::size_t size);
    // Takes the waiting datagram (bytes received, cut to capacity), or -1 with the error in
    // GetLastError. A refusal reported by the unit's host arrives as WSAECONNRESET, as the
    // Windows stack reports it for datagram sockets.
    long Receive(void* buffer, std::size_t capacity);
    int GetLastError() const { return m_nLastError; }

    bool IsConnected() const { return m_bConnected; }
    const QString& GetName() const { return m_strName; }
    void SetName(const QString& name) { m_strName = name; }

    // "<name>: <text>" through the application's trace functions; nothing when the host would
    // not show the level.
    void Trace(const QString& text);
    void TraceLevel(int level, const QString& text);
    // Whether a line of this level would be shown: callers that build a text test it first.
    static bool IsTraceShown(int level);
    // Error box "Time: hh:mm  d/mm/dd\n<name>: <text>", unless a box of this socket is up.
    void ShowError(const QString& text);
    void ShowErrorId(uint32_t stringId);
    // The application's socket-error report with "<name>: <text>"; -1 and nothing when a box of
    // this socket is up.
    int ReportSocketError(int wsaError, const QString& text);
    bool IsErrorBoxShown() const { return m_errorBoxUp->load(); }

    static bool IsWinsockReady();

    // Lower bound of the first receive-buffer allocation (512 by default).
    void SetBufferSize(int minimum) { m_nMinBufferSize = minimum; }
    int GetBufferSize() const { return static_cast<int>(m_receiveBuffer.size()); }

    // Runs one receive step as a notification would (also used by tests).
    void OnReceive(int errorCode);

protected:
    // Before CreateAndConnect: datagrams are taken by the shared receive thread and handed to
    // this thread in batches, for links that hear a little from very many units.
    void ReceiveOnSharedThread(bool on) { m_bSharedReceive = on; }

    // One waiting datagram of `length` bytes: the derived class takes it with one Receive into
    // ReceiveBuffer(). A datagram it leaves unread is dropped by the base after the call, so the
    // notifier never spins on it.
    virtual void OnData(int length) = 0;

    uint8_t* ReceiveBuffer() { return m_receiveBuffer.data(); }
    void SetConnected(bool connected) { m_bConnected = connected; }

private:
    talvo::IUnitLinkHost::BoxClosed ErrorBoxClosed() const;
    // One datagram already taken from the kernel (got: its length, or -1 with error) to OnData.
    void Deliver(const uint8_t* data, long got, int error);

    std::unique_ptr<talvo::UdpSocket> m_socket;
    std::unique_ptr<talvo::SocketWatch> m_notifier;
    std::unique_ptr<talvo::DatagramWatch> m_sharedWatch;
    bool m_bSharedReceive = false;
    std::vector<uint8_t> m_receiveBuffer;
    QString m_strName;
    bool m_bConnected = false;
    // Up from the moment a box of this socket is shown or posted until it is closed.
    std::shared_ptr<std::atomic<bool>> m_errorBoxUp = std::make_shared<std::atomic<bool>>(false);
    // The datagram OnReceive took, until OnData's Receive hands it over.
    static constexpr int kMaxDatagram = 65536;
    bool m_bHeld = false;
    long m_nHeldLength = 0;  // -1: an error, m_nHeldErrno
    int m_nHeldErrno = 0;
    int m_nMinBufferSize = 512;
    int m_nLastError = 0;
};
