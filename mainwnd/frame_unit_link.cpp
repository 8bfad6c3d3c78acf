#include "mainwnd/frame_unit_link.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "unitlink/unit_connection.h"

namespace {
// A fixed-width text field: up to the first zero byte, trimmed.
QString fieldText(const uint8_t* p, int size) {
    int n = 0;
    while (n < size && p[n] != 0) ++n;
    return QString::fromLatin1(reinterpret_cast<const char*>(p), n).trimmed();
}
}  // namespace

namespace {
std::mutex& AudioLock() {
    static std::mutex m;
    return m;
}
std::map<int, CUnitConnection*>& AudioLinks() {
    static std::map<int, CUnitConnection*> links;
    return links;
}
// The link of a unit whose audio socket exists (called with the lock held).
CUnitConnection* AudioLink(int unit) {
    auto& links = AudioLinks();
    const auto it = links.find(unit);
    return it != links.end() && it->second->GetAudioThread() ? it->second : nullptr;
}
}  // namespace

CUnitLink::CUnitLink() : m_conn(std::make_unique<CUnitConnection>()) {}

CUnitLink::~CUnitLink() {
    std::lock_guard lock(AudioLock());
    auto& links = AudioLinks();
    if (auto it = links.find(m_nUnit); it != links.end() && it->second == m_conn.get())
        links.erase(it);
}

int CUnitLink::Connect(int unit) {
    // The audio thread may be created now: no live read runs meanwhile.
    std::lock_guard lock(AudioLock());
    m_nUnit = unit;
    AudioLinks()[unit] = m_conn.get();
    return m_conn->Connect(unit);
}

bool LiveUnitAudio::IsConnected(int unit) {
    std::lock_guard lock(AudioLock());
    CUnitConnection* c = AudioLink(unit);
    return c && c->IsAudioConnected();
}

void LiveUnitAudio::Reset(int unit) {
    std::lock_guard lock(AudioLock());
    if (CUnitConnection* c = AudioLink(unit)) c->ResetAudio();
}

int64_t LiveUnitAudio::Read(int unit, uint8_t* buffer, int64_t count) {
    std::lock_guard lock(AudioLock());
    CUnitConnection* c = AudioLink(unit);
    if (!c || !buffer || count < 0) return -1;
    c->ReadAudio(0, buffer, count);
    return count;
}

int LiveUnitAudio::SampleRate(int unit) {
    std::lock_guard lock(AudioLock());
    CUnitConnection* c = AudioLink(unit);
    return c ? c->GetAudioSampleRate() : 0;
}

int LiveUnitAudio::Coding(int unit) {
    std::lock_guard lock(AudioLock());
    CUnitConnection* c = AudioLink(unit);
    return c ? c->GetAudioCoding() : 0;
}
void CUnitLink::Disconnect() {
    m_conn->Disconnect();
}
int CUnitLink::SendCmd() {
    return m_conn->SendCmd();
}
void CUnitLink::Poll() {
    m_conn->Poll();
}
void CUnitLink::OnTick() {
    m_conn->OnTick();
}
void CUnitLink::RequestTimeSync() {
    m_conn->RequestTimeSync();
}
int CUnitLink::GetChannelCount() const {
    return m_conn->GetChannelCount();
}
uint16_t CUnitLink::GetChannelState(int channel) const {
    return m_conn->GetChannelState(channel);
}

void CUnitLink::GetChannelInfo(int channel, QString* description, QString* number) const {
    const uint8_t* info = m_conn->GetChannelInfo(channel);
    if (!info) {
        if (description) description->clear();
        if (number) number->clear();
        return;
    }
    if (number) *number = fieldText(info, 11);
    if (description) *description = fieldText(info + 11, 20);
}

bool CUnitLink::GetNextLogRecord(int channel, QByteArray* record) {
    UnitLogRecord r;
    if (!m_conn->GetNextLogRecord(channel, r.bytes.data())) return false;
    if (record)
        *record = QByteArray(reinterpret_cast<const char*>(r.bytes.data()),
                             static_cast<qsizetype>(r.bytes.size()));
    return true;
}

QDateTime CUnitLink::GetUnitClock() const {
    return m_conn->GetUnitClock();
}
int64_t CUnitLink::GetUnitClockSecs() const {
    return m_conn->GetUnitClockSecs();
}
uint32_t CUnitLink::GetFreeSpaceKB() const {
    return m_conn->GetFreeSpaceKB();
}
int CUnitLink::GetBufferUsed() const {
    return m_conn->GetBufferUsed();
}
int CUnitLink::GetBufferTotal() const {
    return m_conn->GetBufferTotal();
}
bool CUnitLink::IsFlushActive() const {
    return m_conn->IsFlushActive();
}
bool CUnitLink::IsBufferPresent() const {
    return m_conn->IsBufferPresent();
}
bool CUnitLink::IsMistimingWarned() const {
    return m_conn->IsMistimingWarned();
}
void CUnitLink::SetMistimingWarned(bool warned) {
    m_conn->SetMistimingWarned(warned);
}

int CUnitLink::GetUnitModel() const {
    return m_conn->GetUnitModel();
}

bool CUnitLink::CanLimitBitrate() const {
    return m_conn->CanLimitBitrate();
}

bool CUnitLink::IsConnected() const {
    return m_conn->IsConnected();
}
talvo::UnitStorageInfo CUnitLink::GetStorageInfo() const {
    return m_conn->GetStorageInfo();
}
bool CUnitLink::GetNoteKey(std::array<uint8_t, 8>* key) const {
    const CMyCmdSocket& socket = m_conn->GetCmdSocket();
    if (!socket.IsUnitInfoValid()) return false;
    // The 8 bytes after the unit's 11-byte id and 20-byte text.
    std::copy(socket.GetUnitInfo() + 31, socket.GetUnitInfo() + 39, key->begin());
    return true;
}

bool CUnitLink::IsVersionKnown() const {
    return m_conn->IsVersionKnown();
}
int CUnitLink::GetFirmwareVersion() const {
    return m_conn->GetFirmwareVersion();
}
int CUnitLink::GetFtpPort() const {
    return m_conn->GetFtpPort();
}
int CUnitLink::GetWebPort() const {
    return m_conn->GetWebPort();
}
int CUnitLink::GetModelSubCode() const {
    return m_conn->GetModelSubCode();
}
int CUnitLink::GetModelNumber() const {
    return m_conn->GetModelNumber();
}
bool CUnitLink::GetModelAFlag() const {
    return m_conn->GetModelAFlag();
}
int CUnitLink::GetCpuLoad() const {
    return m_conn->GetCpuLoad();
}
int CUnitLink::GetDcLevel(int channel) const {
    return m_conn->GetDcLevel(channel);
}
uint32_t CUnitLink::GetParamsSequence() const {
    return m_conn->GetParamsSequence();
}
int CUnitLink::SetChannelExam(int channel, int localPort, bool on, int bitrateCode) {
    return m_conn->SetChannelExam(channel, localPort, on, bitrateCode);
}
int CUnitLink::SetChannelRecord(int channel, bool on) {
    return m_conn->SetChannelRecord(channel, on);
}
int CUnitLink::SetChannelState(int channel, bool on) {
    return m_conn->SetChannelState(channel, on);
}
int CUnitLink::FlashBuffer() {
    return m_conn->FlashBuffer();
}
void CUnitLink::RequestTime() {
    m_conn->RequestTime();
}
void CUnitLink::SetChannelCount(int count) {
    m_conn->SetChannelCount(count);
}
int CUnitLink::GetAudioLocalPort() const {
    return m_conn->GetAudioLocalPort();
}
void CUnitLink::SetAudioListening(bool on) {
    m_conn->SetAudioListening(on);
}
void CUnitLink::RestartAudio() {
    m_conn->RestartAudio();
}
