#pragma once

// The desktop end of one unit's command link: sends "$CMD" requests with one sequenced command
// outstanding at a time, matches replies, and parses the unit's event packets into its state
// tables. It owns no timer and no thread: the main frame calls Poll (timer 1) and OnTick (every
// 500 ms) on the GUI thread. Time-outs count whole seconds of the process clock (tickCount64),
// so tests drive them with an injected clock.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/sync.h"
#include "unitlink/cmd_frame.h"
#include "unitlink/my_trafic_socket.h"

// One call-log record as the unit sends it (the first 117 bytes of a log packet).
constexpr int kUnitLogRecordSize = 117;
struct UnitLogRecord {
    std::array<uint8_t, kUnitLogRecordSize> bytes{};
};

constexpr int kUnitMaxChannels = 32;
constexpr int kUnitLogRingSize = 32;
constexpr int kUnitInfoSize = 40;
constexpr int kChannelInfoSize = 31;

// Event packet flags (also the GETSTATUS selector bits).
enum UnitPacketFlag : uint8_t {
    PACKET_TIME = 0x01,
    PACKET_CONFIG_CHANGED = 0x02,
    PACKET_INFO = 0x04,
    PACKET_CHANNEL_STATE = 0x08,
    PACKET_LOG = 0x10,
    PACKET_DEVICE_POWER = 0x20,
};

class CMyCmdSocket : public CMyTraficSocket {
public:
    static constexpr int kReplyTimeoutSec = 2;
    static constexpr int kReconnectReplyTimeoutSec = 5;
    static constexpr int kMaxAttempts = 3;        // a 4th time-out gives the link up
    static constexpr int kIdlePollsProbe = 5;     // more idle polls than this probe with CHECKVER
    static constexpr int kTimeRefreshPolls = 50;  // more polls than this ask the time again
    static constexpr int kReconnectPollStep = 5;  // while reconnecting every 5th poll runs
    // Bound of the channel commands' wait for the link to become idle.
    static constexpr uint32_t kIdleWaitMs = 60000;

    CMyCmdSocket();
    ~CMyCmdSocket() override;

    // 0 on success or when already connected; non-zero (after the error was reported) otherwise.
    int Connect(int unit, const QString& host, uint16_t port, const QString& login,
                const QString& password);
    // Starts the protocol: posts WM_UNIT_STATE connecting and queues CONNECT. 0 or -1.
    int SendCmd();
    void Disconnect(bool sendDisconnect = true);
    void Poll();
    void OnTick();

    // Make a sequenced command the outstanding one and send it. 0, or -1 when refused (not
    // connected, another command outstanding) or when the send failed.
    int PostCommand(uint16_t code, uint16_t param1, uint32_t param2);
    // The payload (at most 108 bytes) is copied now; the matching QUERY reply frame is kept and
    // read with GetLastReply.
    int PostCommandData(uint16_t code, const uint8_t* payload, int payloadLength);
    // An unsequenced command (AUTH carries the login and password). 0 or -1.
    int SendDirect(uint16_t code, uint16_t param1);
    int SendSyncTime();

    // Channel commands: wait (pumping the thread's events, bounded) until no sequenced command is
    // in flight, then queue the command. Channels 0-based.
    int SetChannelState(int channel, bool on);
    int SetChannelRecord(int channel, bool on);
    int SetChannelExam(int channel, int localPort, bool on, int bitrateCode);
    int FlashBuffer();
    void RequestTime();
    void RequestTimeSync();
    void SetChannelCount(int n);

    // Log ring of a channel (0-based): the oldest unread record, or false when none.
    bool GetNextLogRecord(int channel, uint8_t* destination);

    // --- link state ---
    int GetUnitIndex() const { return m_nUnit; }
    int GetUnitState() const { return m_nUnitState; }
    bool IsIdle() const { return m_bIdle; }
    bool IsReconnecting() const { return m_bReconnecting; }
    bool IsCommandOutstanding() const { return m_bSlotTaken; }
    uint16_t GetSequence() const { return m_nSequence; }
    int GetAttempts() const { return m_nAttempts; }
    bool IsVersionRequested() const { return m_bVersionRequested; }
    bool IsVersionKnown() const { return m_bVersionKnown; }
    uint16_t GetFirmwareVersion() const { return m_nFirmwareVersion; }
    uint16_t GetWebPort() const { return m_nWebPort; }
    uint16_t GetFtpPort() const { return m_nFtpPort; }
    int GetChannelCount() const { return m_nChannelCount; }
    int GetModelNumber() const { return m_nModelNumber; }
    bool GetModelFlag() const { return m_bModelFlag; }
    bool IsBufferPresent() const { return m_bBufferPresent; }
    bool IsMistimingWarned() const { return m_bMistimingWarned; }
    void SetMistimingWarned(bool warned) { m_bMistimingWarned = warned; }
    const std::vector<uint8_t>& GetLastReply() const { return m_lastReply; }

    // --- unit state tables ---
    uint16_t GetChannelState(int channel) const;
    // 31-byte record: number text (11) at 0, description (20) at 11; not terminated when full.
    const uint8_t* GetChannelInfo(int channel) const;
    // 40-byte record: identification (11), description (20), key (8), storage type (1).
    const uint8_t* GetUnitInfo() const { return m_unitInfo.data(); }
    bool IsUnitInfoValid() const { return m_bUnitInfoValid; }
    bool IsTimeReceived() const { return m_bTimeReceived; }
    bool IsAllInfoReceived() const { return m_bAllInfoReceived; }
    bool IsAllStatesReceived() const { return m_bAllStatesReceived; }
    QDateTime GetUnitClock() const;
    int64_t GetUnitClockSecs() const { return m_nUnitClock; }
    uint32_t GetFreeSpaceKB() const { return m_nFreeSpaceKB; }
    bool IsFlushActive() const { return m_bFlushActive; }
    uint16_t GetBufferUsed() const { return m_nBufferUsed; }
    uint16_t GetBufferTotal() const { return m_nBufferTotal; }
    uint16_t GetModelCode() const { return m_nModelCode; }
    uint16_t GetModelSubCode() const { return m_nModelSubCode; }
    uint16_t GetCpuLoad() const { return m_nCpuLoad; }
    uint16_t GetDcLevel(int channel) const;
    uint32_t GetParamsSequence() const { return m_nParamsSequence; }
    bool IsParamsValid() const { return m_bParamsValid; }
    bool CanLimitBitrate() const { return m_bParamsValid; }

    // One received datagram, exactly `size` bytes (the receive step calls it; tests may too).
    void HandleDatagram(const uint8_t* data, int size);

    // Counters for benchmarks and traces.
    uint64_t GetDatagramsReceived() const { return m_nDatagramsReceived; }

protected:
    void OnData(int length) override;

private:
    int SendPending();
    bool CheckReplyTimeout(int limitSec);
    void Reconnect();
    void LinkLost();
    int SendFrame(uint16_t code, const std::vector<uint8_t>& frame);
    void SetIdle(bool idle);
    void CompleteCommand();
    void ResetState();
    void ForgetReceived();
    // One poll step; the status kind a GETSTATUS asked for, or 0 when none went out.
    uint16_t PollOnce();
    void RepollAfterPacket();
    void Post(uint32_t id, int64_t lParam);
    int WaitIdleThenPost(uint16_t code, uint16_t param1, uint32_t param2);

    // A reply, split by what it means for the outstanding command.
    void OnReply(const CmdHeader& reply, const uint8_t* data, int length);
    void OnQueryReply(const CmdHeader& reply, const uint8_t* data, int length, bool hadTimeouts);
    void OnVersionReply(const CmdHeader& reply);
    void OnConnectReply(const CmdHeader& reply, bool hadTimeouts);
    void OnBusyReply();
    void OnAuthRequired();
    void OnAuthRefused();
    void TurnAwayCommand();
    void OnEventPacket(const uint8_t* data, int length);
    void OnTimePacket(const uint8_t* packet);
    void OnChannelStatePacket(const uint8_t* packet);
    void OnInfoPacket(const uint8_t* packet);
    void OnLogPacket(uint8_t* packet);
    void UpdateAllStatesReceived();
    void UpdateAllInfoReceived();

    // Protocol state.
    int m_nUnit = -1;
    QByteArray m_login, m_password;
    int m_nUnitState = 0;
    uint16_t m_nSequence = 0;
    uint16_t m_nPendingCode = 0;
    uint16_t m_nPendingParam1 = 0;
    uint32_t m_nPendingParam2 = 0;
    std::vector<uint8_t> m_pendingPayload;
    bool m_bKeepReply = false;
    std::vector<uint8_t> m_lastReply;
    bool m_bSlotTaken = false;
    bool m_bOutstanding = false;
    bool m_bAwaitingReply = false;
    int64_t m_nSentAt = 0;
    int m_nAttempts = 0;
    bool m_bIdle = true;
    talvo::Event m_idleEvent{true, true};
    int m_nIdlePolls = 0;
    uint16_t m_nRepollSelect = 0;  // the status kind an outstanding re-poll asked for
    bool m_bReconnecting = false;
    int m_nReconnectPolls = 0;
    bool m_bVersionRequested = false;
    bool m_bVersionKnown = false;
    uint16_t m_nFirmwareVersion = 0;
    uint16_t m_nWebPort = 80;
    uint16_t m_nFtpPort = 21;
    int m_nTimeRefreshPolls = 0;
    bool m_bAuthRequested = false;
    bool m_bBusyWarningDue = false;
    bool m_bBusyWarningPosted = false;
    int m_nBusyFreeReplies = 0;
    bool m_bAuthErrorShown = false;
    bool m_bDevicePower = false;
    bool m_bSyncArmed = false;
    int m_nSyncsRemaining = 0;
    bool m_bMistimingWarned = false;
    int m_nSendError = 0;

    // Unit state tables.
    std::array<uint16_t, kUnitMaxChannels> m_channelState{};
    std::array<bool, kUnitMaxChannels> m_stateReceived{};
    bool m_bAllStatesReceived = false;
    std::array<std::array<uint8_t, kChannelInfoSize>, kUnitMaxChannels> m_channelInfo{};
    std::array<uint8_t, kUnitInfoSize> m_unitInfo{};
    bool m_bUnitInfoValid = false;
    std::array<bool, kUnitMaxChannels + 1> m_infoReceived{};
    bool m_bAllInfoReceived = false;
    struct LogRing {
        std::array<UnitLogRecord, kUnitLogRingSize> records;
        int read = 0;
        int write = 0;
    };
    std::array<LogRing, kUnitMaxChannels> m_logRings{};
    int64_t m_nUnitClock = 0;  // seconds since the epoch
    uint32_t m_nFreeSpaceKB = 0;
    bool m_bFlushActive = false;
    uint16_t m_nBufferUsed = 0;
    uint16_t m_nBufferTotal = 0;
    bool m_bTimeReceived = false;
    uint16_t m_nModelCode = 0;
    uint16_t m_nModelSubCode = 0;
    uint16_t m_nCpuLoad = 0;
    std::array<uint16_t, kUnitMaxChannels> m_dcLevel{};
    bool m_bParamsValid = false;
    uint32_t m_nParamsSequence = 0;
    int m_nChannelCount = 0;
    int m_nModelNumber = 0;
    bool m_bModelFlag = false;
    bool m_bBufferPresent = false;

    uint64_t m_nDatagramsReceived = 0;
};
