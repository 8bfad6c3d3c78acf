#include "mainwnd/frame_unit_link.h"

#include "unitlink/unit_connection.h"

namespace {
// A fixed-width text field: up to the first zero byte, trimmed.
QString fieldText(const uint8_t* p, int size) {
    int n = 0;
    while (n < size && p[n] != 0) ++n;
    return QString::fromLatin1(reinterpret_cast<const char*>(p), n).trimmed();
}
}  // namespace

CUnitLink::CUnitLink() : m_conn(std::make_unique<CUnitConnection>()) {}
CUnitLink::~CUnitLink() = default;

int CUnitLink::Connect(int unit) {
    return m_conn->Connect(unit);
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
