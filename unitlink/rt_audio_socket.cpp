#include "unitlink/rt_audio_socket.h"

#include <QtGlobal>

#include "platform/debug_trace.h"
#include "platform/net.h"
#include "platform/sync.h"
#include "unitlink/unit_link_services.h"

using namespace talvo;

CMyRTAudioSocket::CMyRTAudioSocket(MessageTarget owner)
    : owner_(std::move(owner)), stream_(ring_, this) {
    SetBufferSize(kMinBufferSize);
}

CMyRTAudioSocket::~CMyRTAudioSocket() {
    closing_ = true;
    CSharedTimer::Stop();
    Disconnect();
}

bool CMyRTAudioSocket::Connect(int unit, const QString& host, int port) {
    if (!IsWinsockReady()) {
        ShowErrorId(103);
        return false;
    }
    if (connected_) return true;
    unit_ = unit;
    stream_.SetUnit(unit);
    SetName(host);
    OpenStep step = OpenStep::None;
    const int error = CreateAndConnect(host, static_cast<uint16_t>(port), &step);
    if (error != 0) {
        if (step == OpenStep::Create) {
            ReportSocketError(error, QStringLiteral("Create RTAudioSocket"));
        } else {
            QString text = QStringLiteral("Connect RTAudioSocket");
            if (error == WSAEINVAL) text += QStringLiteral("/Invalid Host Address");
            ReportSocketError(error, text);
        }
        Close();
        return false;
    }
    localPort_ = LocalPort();
    // Windows counts the frames' bytes against SO_RCVBUF; Linux counts each datagram's whole
    // kernel buffer (about 4 KiB for a 1.3 KB frame on loopback), so the plain size held only
    // four or five frames and a busy moment lost audio. Scaled so that the frames surely fit.
    SetSocketReceiveBuffer(kKernelChargeFactor * kSocketBufferFrames *
                           static_cast<int>(RTAudioFrame::kPcmSize));
    SetInterval(kKeepAlivePeriodMs);
    CSharedTimer::Start();
    SetConnected(true);
    connected_ = true;
    return true;
}

void CMyRTAudioSocket::Disconnect() {
    if (!connected_) return;
    talvo::debugTrace("AudioSocket Closed");
    ShutdownReceive();
    SetConnected(false);
    connected_ = false;
    Close();
    // The timer keeps running; its keep-alives send nothing while disconnected.
}

void CMyRTAudioSocket::SetListening(bool on) {
    listening_ = on;
    if (on) OnTimer();
}

void CMyRTAudioSocket::OnTimer() {
    // SendKeepAlive sends nothing otherwise; checked here too so that idle links stay quiet.
    if (connected_ && listening_) owner_.post(WM_RTAUDIO_KEEPALIVE);
}

void CMyRTAudioSocket::SendKeepAlive() {
    if (!connected_ || !listening_) return;
    if (Send(kRTAudioKeepAlive, sizeof kRTAudioKeepAlive) == sizeof kRTAudioKeepAlive)
        ++keepAlivesSent_;
}

void CMyRTAudioSocket::OnData(int /*length*/) {
    if (!connected_ || closing_) return;  // the base drops what is left unread
    const long n = Receive(ReceiveBuffer(), static_cast<std::size_t>(GetBufferSize()));
    if (n < 0) {
        if (GetLastError() == WSAECONNRESET)
            Disconnect();  // the unit's port refused our datagrams
        else
            TraceLevel(3, QStringLiteral("Receive ERROR"));
        return;
    }
    switch (stream_.Process(ReceiveBuffer(), n)) {
        case CRTAudioStream::Result::OutOfMemory:
            TraceLevel(3, QStringLiteral("Out of memory"));
            break;
        case CRTAudioStream::Result::BadLength:
            // Counted by the stream; a flood of bad datagrams traces once a second.
            if (uint64_t heldBack = 0; badDatagramTrace_.Allow(&heldBack))
                talvo::debugTrace("!!! Unhandled RTAudio Condition len=%ld (%llu more not shown)",
                                  n, static_cast<unsigned long long>(heldBack));
            break;
        case CRTAudioStream::Result::Handled:
            break;
    }
}

void CMyRTAudioSocket::SetRealTimeRate(int unit, int rate) {
    UnitLinkHost().SetRealTimeRate(unit, rate);
}

void CMyRTAudioSocket::QueryRealTimeCodec(int unit) {
    UnitLinkHost().QueryRealTimeCodec(unit);
}
