#pragma once

// The link object of one recorder unit: its command socket, and the real-time audio thread that
// runs its audio socket. Everything else in the program reaches a unit's link and live data
// through it. GUI thread only (the audio ring is read through the audio forwarders).

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <memory>

#include "unitlink/my_cmd_socket.h"
#include "unitlink/rt_audio_thread.h"
#include "unitlink/unit_messages.h"
#include "unitlink/unit_storage_path.h"

class CUnitConnection {
public:
    CUnitConnection();
    virtual ~CUnitConnection();
    CUnitConnection(const CUnitConnection&) = delete;
    CUnitConnection& operator=(const CUnitConnection&) = delete;

    // Connects the command socket to the unit's host (from the link host's profile) and tells the
    // audio thread (created on the first success) to connect. 0 on success; -1 for an unknown
    // unit, else the command socket's result. The protocol starts with SendCmd.
    int Connect(int unit);
    void Disconnect();
    // Reconnects the audio link (creating the audio thread when it is missing).
    void RestartAudio();

    int GetUnitIndex() const { return m_nUnit; }
    CMyCmdSocket& GetCmdSocket() { return m_cmdSocket; }
    const CMyCmdSocket& GetCmdSocket() const { return m_cmdSocket; }
    bool HasAudioThread() const { return m_audioThread != nullptr; }
    const RTAudioTarget& GetAudioTarget() const { return m_audioTarget; }

    // --- command socket ---
    int SendCmd() { return m_cmdSocket.SendCmd(); }
    void Poll() { m_cmdSocket.Poll(); }
    void OnTick() { m_cmdSocket.OnTick(); }
    void RequestTimeSync() { m_cmdSocket.RequestTimeSync(); }
    void RequestTime() { m_cmdSocket.RequestTime(); }
    int FlashBuffer() { return m_cmdSocket.FlashBuffer(); }
    void SetChannelCount(int n) { m_cmdSocket.SetChannelCount(n); }
    int SetChannelState(int channel, bool on) { return m_cmdSocket.SetChannelState(channel, on); }
    int SetChannelRecord(int channel, bool on) { return m_cmdSocket.SetChannelRecord(channel, on); }
    int SetChannelExam(int channel, int localPort, bool on, int bitrateCode) {
        return m_cmdSocket.SetChannelExam(channel, localPort, on, bitrateCode);
    }
    bool GetNextLogRecord(int channel, uint8_t* destination) {
        return m_cmdSocket.GetNextLogRecord(channel, destination);
    }

    int GetChannelCount() const { return m_cmdSocket.GetChannelCount(); }
    // True from the answer to CONNECT until the link is reset, disconnected or started again.
    bool IsConnected() const { return m_cmdSocket.GetUnitState() == 1; }
    int GetUnitState() const { return m_cmdSocket.GetUnitState(); }
    bool IsVersionKnown() const { return m_cmdSocket.IsVersionKnown(); }
    uint16_t GetFirmwareVersion() const { return m_cmdSocket.GetFirmwareVersion(); }
    uint16_t GetWebPort() const { return m_cmdSocket.GetWebPort(); }
    uint16_t GetFtpPort() const { return m_cmdSocket.GetFtpPort(); }
    uint16_t GetUnitModel() const { return m_cmdSocket.GetModelCode(); }
    uint16_t GetModelSubCode() const { return m_cmdSocket.GetModelSubCode(); }
    int GetModelNumber() const { return m_cmdSocket.GetModelNumber(); }
    bool GetModelAFlag() const { return m_cmdSocket.GetModelFlag(); }
    uint16_t GetCpuLoad() const { return m_cmdSocket.GetCpuLoad(); }
    uint16_t GetDcLevel(int channel) const { return m_cmdSocket.GetDcLevel(channel); }
    uint32_t GetParamsSequence() const { return m_cmdSocket.GetParamsSequence(); }
    bool IsParamsValid() const { return m_cmdSocket.IsParamsValid(); }
    bool CanLimitBitrate() const { return m_cmdSocket.CanLimitBitrate(); }
    uint16_t GetChannelState(int channel) const { return m_cmdSocket.GetChannelState(channel); }
    const uint8_t* GetChannelInfo(int channel) const { return m_cmdSocket.GetChannelInfo(channel); }
    const uint8_t* GetUnitInfo() const { return m_cmdSocket.GetUnitInfo(); }
    // Identification and storage byte of the unit information, for its storage paths.
    talvo::UnitStorageInfo GetStorageInfo() const;
    QDateTime GetUnitClock() const { return m_cmdSocket.GetUnitClock(); }
    int64_t GetUnitClockSecs() const { return m_cmdSocket.GetUnitClockSecs(); }
    uint32_t GetFreeSpaceKB() const { return m_cmdSocket.GetFreeSpaceKB(); }
    uint16_t GetBufferUsed() const { return m_cmdSocket.GetBufferUsed(); }
    uint16_t GetBufferTotal() const { return m_cmdSocket.GetBufferTotal(); }
    bool IsFlushActive() const { return m_cmdSocket.IsFlushActive(); }
    bool IsBufferPresent() const { return m_cmdSocket.IsBufferPresent(); }
    bool IsMistimingWarned() const { return m_cmdSocket.IsMistimingWarned(); }
    void SetMistimingWarned(bool warned) { m_cmdSocket.SetMistimingWarned(warned); }

    // --- audio socket (nothing, 0 or false without an audio thread) ---
    bool IsAudioConnected() const;
    int GetAudioLocalPort() const;
    void SetAudioListening(bool on);
    void ResetAudio();
    // Fills exactly `length` bytes of 16-bit PCM from the ring (gain 1.0); any thread.
    void ReadAudio(int64_t sourceValue, uint8_t* destination, int64_t length);
    // The audio thread, or null before the first connect (tests and the live source).
    CRTAudioThead* GetAudioThread() { return m_audioThread.get(); }
    int GetAudioSampleRate() const;
    int GetAudioCoding() const;

private:
    bool CreateAudioThread();

    CMyCmdSocket m_cmdSocket;
    std::unique_ptr<CRTAudioThead> m_audioThread;
    RTAudioTarget m_audioTarget;
    int m_nUnit = -1;
};
