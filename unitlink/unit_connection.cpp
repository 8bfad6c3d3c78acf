/*
 * Ties a unit's command link to its audio link: the command socket is called directly, while audio
 * connects and disconnects are posted to the audio thread. The command link comes first, and the
 * target stored on its success serves later audio restarts.
 */
#include "unitlink/unit_connection.h"


#include <cstring>

#include "platform/debug_trace.h"
#include "unitlink/unit_link_services.h"

using namespace talvo;

CUnitConnection::CUnitConnection() = default;

CUnitConnection::~CUnitConnection() {
    Disconnect();
    if (m_audioThread) {
        // Queued behind the disconnect that Disconnect() has just posted.
        m_audioThread->PostStop();
        m_audioThread.reset();  // waits for the thread to leave its loop
    }
}

int CUnitConnection::Connect(int unit) {
    // Stored before anything can fail, so GetUnitIndex names the requested unit even after a
    // failed connect.
    m_nUnit = unit;
    UnitLinkProfile profile;
    if (!UnitLinkHost().GetUnitLinkProfile(unit, &profile)) return -1;
    const int result =
        m_cmdSocket.Connect(unit, profile.host, profile.cmdPort, profile.login, profile.password);
    if (result != 0) return result;
    // The target is kept even without a thread, so that a later audio restart finds the host.
    m_audioTarget = RTAudioTarget{unit, profile.audioPort, profile.host};
    if (!m_audioThread) CreateAudioThread();
    // The message carries a copy, so m_audioTarget may change while it waits. A missing audio
    // thread does not fail the connect.
    if (m_audioThread) m_audioThread->PostConnect(&m_audioTarget);
    return result;
}

void CUnitConnection::Disconnect() {
    if (m_audioThread) m_audioThread->PostDisconnect();
    m_cmdSocket.Disconnect(true);
}

void CUnitConnection::RestartAudio() {
    if (m_audioThread) {
        // A running thread must drop its old link first; a new one has none, so a plain connect is
        // enough there.
        m_audioThread->PostReconnect(&m_audioTarget);
    } else if (CreateAudioThread()) {
        m_audioThread->PostConnect(&m_audioTarget);
    }
}

bool CUnitConnection::CreateAudioThread() {
    auto thread = std::make_unique<CRTAudioThead>();
    if (!thread->StartThread()) {
        talvo::debugTrace("ERROR Create RtAudioThread");
        return false;
    }
    // Stored only once started: after a failed start the member stays null and the next Connect or
    // RestartAudio tries again.
    m_audioThread = std::move(thread);
    return true;
}

bool CUnitConnection::IsAudioConnected() const {
    return m_audioThread && m_audioThread->Socket().IsConnected();
}

int CUnitConnection::GetAudioLocalPort() const {
    return m_audioThread ? m_audioThread->Socket().GetLocalPort() : 0;
}

void CUnitConnection::SetAudioListening(bool on) {
    if (m_audioThread) m_audioThread->Socket().SetListening(on);
}

void CUnitConnection::ResetAudio() {
    if (m_audioThread) m_audioThread->Socket().ResetBuffer();
}

void CUnitConnection::ReadAudio(int64_t sourceValue, uint8_t* destination, int64_t length) {
    if (m_audioThread) {
        m_audioThread->Socket().ReadAudio(sourceValue, destination, length, 1.0);
    } else if (destination && length > 0) {
        // Zero bytes are silence in 16-bit PCM.
        std::memset(destination, 0, size_t(length));
    }
}

int CUnitConnection::GetAudioSampleRate() const {
    return m_audioThread ? m_audioThread->Socket().GetSampleRate() : 0;
}

int CUnitConnection::GetAudioCoding() const {
    return m_audioThread ? m_audioThread->Socket().GetCoding() : 0;
}

talvo::UnitStorageInfo CUnitConnection::GetStorageInfo() const {
    talvo::UnitStorageInfo info;
    info.valid = m_cmdSocket.IsUnitInfoValid();
    if (!info.valid) return info;
    const uint8_t* p = m_cmdSocket.GetUnitInfo();
    // Stops at the first zero byte or after 11 bytes, so a full-length text needs no terminator.
    int n = 0;
    while (n < 11 && p[n] != 0) ++n;
    info.ident = QString::fromLatin1(reinterpret_cast<const char*>(p), n);
    info.storage = p[39];
    return info;
}
