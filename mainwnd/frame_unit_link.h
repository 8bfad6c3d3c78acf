#pragma once

// The frame's handle on one unit link: what the frame calls on it. CUnitLink wraps the real
// link object; tests use fakes.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <memory>

class CUnitConnection;

class IFrameUnitLink {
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
    virtual uint32_t GetFreeSpaceKB() const = 0;
    virtual int GetBufferUsed() const = 0;
    virtual int GetBufferTotal() const = 0;
    virtual bool IsFlushActive() const = 0;
    virtual bool IsBufferPresent() const = 0;
    virtual bool IsMistimingWarned() const = 0;
    virtual void SetMistimingWarned(bool warned) = 0;
    // The model code of the unit's last parameter block (0 before one), and whether it was a
    // known model (the bitrate limits depend on it).
    virtual int GetUnitModel() const { return 0; }
    virtual bool CanLimitBitrate() const { return false; }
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
    uint32_t GetFreeSpaceKB() const override;
    int GetBufferUsed() const override;
    int GetBufferTotal() const override;
    bool IsFlushActive() const override;
    bool IsBufferPresent() const override;
    bool IsMistimingWarned() const override;
    void SetMistimingWarned(bool warned) override;
    int GetUnitModel() const override;
    bool CanLimitBitrate() const override;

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
