#pragma once

// The frame's handle on one unit link: what the frame calls on it, and what the Unit Parameters
// dialog reads of it. CUnitLink wraps the real link object; tests use fakes.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <array>

#include <cstdint>
#include <memory>

#include "unitlink/unit_storage_path.h"
#include "unitpanels/unit_params_source.h"

class CUnitConnection;

class IFrameUnitLink : public talvo::IUnitParams {
public:
    virtual ~IFrameUnitLink() = default;
    // 0 on success.
    virtual int Connect(int unit) = 0;
    virtual void Disconnect() = 0;
    virtual int SendCmd() = 0;
    virtual void Poll() = 0;
    virtual void OnTick() = 0;
    virtual void RequestTimeSync() = 0;
    virtual int GetChannelCount() const = 0;
    virtual uint16_t GetChannelState(int channel) const = 0;
    // Description (20) and number (11) texts of a channel, trimmed.
    virtual void GetChannelInfo(int channel, QString* description, QString* number) const = 0;
    virtual bool GetNextLogRecord(int channel, QByteArray* record) = 0;
    virtual QDateTime GetUnitClock() const = 0;
    // The same in seconds since 1970 (UTC), without a zone look-up.
    virtual int64_t GetUnitClockSecs() const { return GetUnitClock().toSecsSinceEpoch(); }
    virtual uint32_t GetFreeSpaceKB() const = 0;
    virtual int GetBufferUsed() const = 0;
    virtual int GetBufferTotal() const = 0;
    virtual bool IsFlushActive() const = 0;
    virtual bool IsBufferPresent() const = 0;
    virtual bool IsMistimingWarned() const = 0;
    virtual void SetMistimingWarned(bool warned) = 0;
    // The model, its parameter block and IsConnected: talvo::IUnitParams.
    // Identification and storage byte of the unit information (storage paths).
    virtual talvo::UnitStorageInfo GetStorageInfo() const { return {}; }
    virtual bool IsVersionKnown() const { return false; }
    // The key that enciphers the unit's notes (from its unit-information record); false while
    // the unit has not told it.
    virtual bool GetNoteKey(std::array<uint8_t, 8>* key) const {
        (void)key;
        return false;
    }
    virtual int GetFirmwareVersion() const { return 0; }
    // The ports the unit reported in its version answer (21 and 80 before).
    virtual int GetFtpPort() const { return 21; }
    virtual int GetWebPort() const { return 80; }
    // Channel commands; 0 when the command went out.
    virtual int SetChannelExam(int channel, int localPort, bool on, int bitrateCode) {
        (void)channel, (void)localPort, (void)on, (void)bitrateCode;
        return -1;
    }
    virtual int SetChannelRecord(int channel, bool on) {
        (void)channel, (void)on;
        return -1;
    }
    virtual int SetChannelState(int channel, bool on) {
        (void)channel, (void)on;
        return -1;
    }
    virtual int FlashBuffer() { return -1; }
    virtual void SetChannelCount(int count) { (void)count; }
    // The real-time audio link: its local UDP port, keep-alive listening, restart.
    virtual int GetAudioLocalPort() const { return 0; }
    virtual void SetAudioListening(bool on) { (void)on; }
    virtual void RestartAudio() {}
};

class CUnitLink : public IFrameUnitLink {
public:
    CUnitLink();
    ~CUnitLink() override;
    int Connect(int unit) override;
    void Disconnect() override;
    int SendCmd() override;
    void Poll() override;
    void OnTick() override;
    void RequestTimeSync() override;
    int GetChannelCount() const override;
    uint16_t GetChannelState(int channel) const override;
    void GetChannelInfo(int channel, QString* description, QString* number) const override;
    bool GetNextLogRecord(int channel, QByteArray* record) override;
    QDateTime GetUnitClock() const override;
    int64_t GetUnitClockSecs() const override;
    uint32_t GetFreeSpaceKB() const override;
    int GetBufferUsed() const override;
    int GetBufferTotal() const override;
    bool IsFlushActive() const override;
    bool IsBufferPresent() const override;
    bool IsMistimingWarned() const override;
    void SetMistimingWarned(bool warned) override;
    int GetUnitModel() const override;
    bool CanLimitBitrate() const override;
    bool IsConnected() const override;
    talvo::UnitStorageInfo GetStorageInfo() const override;
    bool IsVersionKnown() const override;
    bool GetNoteKey(std::array<uint8_t, 8>* key) const override;
    int GetFirmwareVersion() const override;
    int GetFtpPort() const override;
    int GetWebPort() const override;
    int GetModelSubCode() const override;
    int GetModelNumber() const override;
    bool GetModelAFlag() const override;
    int GetCpuLoad() const override;
    int GetDcLevel(int channel) const override;
    uint32_t GetParamsSequence() const override;
    int SetChannelExam(int channel, int localPort, bool on, int bitrateCode) override;
    int SetChannelRecord(int channel, bool on) override;
    int SetChannelState(int channel, bool on) override;
    int FlashBuffer() override;
    void RequestTime() override;
    void SetChannelCount(int count) override;
    int GetAudioLocalPort() const override;
    void SetAudioListening(bool on) override;
    void RestartAudio() override;

    CUnitConnection& Connection() { return *m_conn; }

private:
    std::unique_ptr<CUnitConnection> m_conn;
    int m_nUnit = -1;
};

// The units' live audio for the playback engine's live source, which reads it on the engine's
// worker thread: a link is found here by its unit index from its first connect until it is
// destroyed, and a read in progress ends before the link goes. Any thread. A unit without a link
// or without an audio socket reads -1, is not connected and has rate and coding 0.
namespace LiveUnitAudio {
bool IsConnected(int unit);
void Reset(int unit);
int64_t Read(int unit, uint8_t* buffer, int64_t count);
int SampleRate(int unit);
int Coding(int unit);
}  // namespace LiveUnitAudio
