#include "unitlink/unit_connection.h"

#include <QtDebug>

#include <cstring>

#include "unitlink/unit_link_services.h"

using namespace talvo;

// The real-time audio thread joins here; until then the link runs without real-time audio.
class CRTAudioThead {};

CUnitConnection::CUnitConnection() = default;

CUnitConnection::~CUnitConnection() {
    Disconnect();
    if (m_audioThread) PostAudio(WM_RTAUDIO_STOP, false);
    m_audioThread.reset();
}

int CUnitConnection::Connect(int unit) {
    m_nUnit = unit;
    UnitLinkProfile profile;
    if (!UnitLinkHost().GetUnitLinkProfile(unit, &profile)) return -1;
    const int result =
        m_cmdSocket.Connect(unit, profile.host, profile.cmdPort, profile.login, profile.password);
    if (result == 0 && !m_audioThread) CreateAudioThread();
    if (result == 0 && m_audioThread) {
        m_audioTarget = RTAudioTarget{unit, profile.audioPort, profile.host};
        PostAudio(WM_RTAUDIO_CONNECT, true);
    }
    return result;
}

void CUnitConnection::Disconnect() {
    if (m_audioThread) PostAudio(WM_RTAUDIO_DISCONNECT, false);
    m_cmdSocket.Disconnect(true);
}

void CUnitConnection::RestartAudio() {
    if (m_audioThread) {
        PostAudio(WM_RTAUDIO_RECONNECT, true);
    } else if (CreateAudioThread()) {
        PostAudio(WM_RTAUDIO_CONNECT, true);
    }
}

bool CUnitConnection::HasAudioThread() const {
    return m_audioThread != nullptr;
}

bool CUnitConnection::CreateAudioThread() {
    return false;
}

void CUnitConnection::PostAudio(uint32_t id, bool withTarget) {
    (void)id;
    (void)withTarget;
}

bool CUnitConnection::IsAudioConnected() const {
    return false;
}
int CUnitConnection::GetAudioLocalPort() const {
    return 0;
}
void CUnitConnection::SetAudioListening(bool on) {
    (void)on;
}
void CUnitConnection::ResetAudio() {}
void CUnitConnection::ReadAudio(int sourceValue, uint8_t* destination, int length) {
    (void)sourceValue;
    if (destination && length > 0) std::memset(destination, 0, size_t(length));
}
int CUnitConnection::GetAudioSampleRate() const {
    return 0;
}
int CUnitConnection::GetAudioCoding() const {
    return 0;
}
