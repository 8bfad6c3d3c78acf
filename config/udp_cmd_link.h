#pragma once

// The configuration program's UDP link to one unit: a probe, then one "$CMD" command at a time
// with a 28-byte header (the frame header plus two session words), reply time-outs, resends and a
// CRC check. Runs on the user-interface thread; while it waits it blocks on the socket for short
// spells and pumps the status window between them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/udp_socket.h"
#include "unitlink/cmd_frame.h"
#include "unitlink/udp_link_support.h"

namespace talvo::config {

// What the link needs of the program around it.
class ICmdLinkHost {
public:
    virtual ~ICmdLinkHost() = default;
    // Puts text into the registered status window's status line ("" clears it); nothing when
    // no status window is registered.
    virtual void ShowStatus(const std::string& text) = 0;
    // Dispatches the pending user-interface events. True when the program is quitting or no
    // status window is registered: the wait then ends in the error state.
    virtual bool PumpStatusWindow() = 0;
    // 1000 Hz for 100 ms, before each error box.
    virtual void Beep() = 0;
    // The error dialog, modal; returns when the user has closed it.
    virtual void ShowErrorDialog(const std::string& text) = 0;
};

struct CmdLinkSettings {
    uint16_t unitPort = 1002;   // where the unit listens
    uint16_t localPort = 1002;  // the port this side binds (0: any free port)
};

// Command codes of the configuration port.
enum ConfigCmd : int {
    kCmdCheckPassword = 51,
    kCmdSetPassword = 52,
    kCmdCheckCrc = 53,
    kCmdUpdateCrc = 54,
    kCmdReadField = 55,
    kCmdWriteField = 56,
    kCmdRestartUnit = 57,
    kCmdFirmwareVersion = 59,
    kCmdUnitOperation60 = 60,
    kCmdUnitOperation61 = 61,
    kCmdUnitInformation = 62,
    kCmdFormatDisk = 63,
    kCmdFormatFlash = 64,
    kCmdUpgradeMode = 65,
    kCmdSyncLogFile = 66,
};

constexpr std::size_t kPasswordFieldSize = 20;
constexpr std::size_t kFieldHeaderSize = 8;

// The 8-byte header of a field read or write: field number, effective field number (number +
// (channel - 1) * length for channel 2 upward), length, channel (0 counts like 1).
std::array<uint8_t, kFieldHeaderSize> MakeFieldHeader(int fieldNumber, int length, int channel);
// A password cut to 20 bytes, zero-filled.
std::array<uint8_t, kPasswordFieldSize> MakePasswordField(const std::string& password);

class CUdpCmdLink : private LinkReports {
public:
    static constexpr int kHeaderSize = 28;
    static constexpr std::size_t kSessionOffset =
        20;  // the two session words, after the frame header
    static constexpr int kMaxPayload = 236;
    static constexpr int kReceiveSize = 256;
    static constexpr int kMaxDatagram = kReceiveSize - 1;
    static constexpr int kReplyTimeoutSeconds = 5;
    static constexpr int kProbeTimeoutSeconds = 2;
    static constexpr int kMaxResends = 5;
    enum Status : uint16_t { kStatusReply = 4, kStatusUnknownCommand = 8, kStatusAuthRequest = 50 };

    explicit CUdpCmdLink(ICmdLinkHost* host, CmdLinkSettings settings = {},
                         std::unique_ptr<LinkClock> clock = nullptr);
    virtual ~CUdpCmdLink();
    CUdpCmdLink(const CUdpCmdLink&) = delete;
    CUdpCmdLink& operator=(const CUdpCmdLink&) = delete;

    // Opens the link to host (name or dotted address) and waits for the unit to answer the
    // probe. 0 when it answered, -1 otherwise (the reason has been reported).
    int Start(const std::string& host);
    int Connect();
    // One exchange. The payload is cut to 236 bytes and copied. When replyBuffer and replySize
    // are given and the reply datagram is strictly shorter than *replySize, the whole datagram
    // is copied there and *replySize set to its length. 0 when a reply with status 4 arrived;
    // -1 when not connected, during another Command, after the sixth time-out, on status 8 or
    // 50, on a reply too short for its header and payload, or in the error state.
    int Command(int code, const void* payload, int length, uint8_t* replyBuffer = nullptr,
                int* replySize = nullptr);
    void Close();
    void Cleanup();

    // Fields of the last datagram received (after a 0 result: the reply).
    uint16_t ResultWord() const;
    uint32_t Value() const;
    uint32_t ReplySessionWord1() const;
    uint32_t ReplySessionWord2() const;
    // The reply's payload, never past the datagram: empty for a datagram without a full header.
    std::span<const uint8_t> ReplyPayload() const;

    // The session words that go out in every frame (0 when the link is opened).
    void SetSessionWords(uint32_t first, uint32_t second);
    uint32_t SessionWord1() const { return session_[0]; }
    uint32_t SessionWord2() const { return session_[1]; }

    bool IsStarted() const { return started_; }
    bool IsConnected() const { return connected_; }
    bool HasError() const { return error_; }
    bool IsLossy() const { return lossy_; }
    bool IsBusy() const { return busy_; }
    // The sequence of the last command; the next one carries this plus one (wrapping at 16 bits).
    uint16_t Sequence() const { return sequence_; }
    void SetSequence(uint16_t sequence) { sequence_ = sequence; }
    const std::string& Host() const { return hostName_; }
    uint16_t LocalPort() const { return socket_.LocalPort(); }
    const talvo::UdpSocket& Socket() const { return socket_; }

private:
    void WaitLoop();
    void ProbeTimeoutStep();
    bool SendStep();
    bool ReceiveStep();
    void ResetExchange();
    // The frame header of the last datagram received, as its bytes stand.
    CmdHeader LastHeader() const;
    void NoteText(const std::string& text) override;
    void ShowFailure(const std::string& text) override;

    ICmdLinkHost* host_;
    CmdLinkSettings settings_;
    std::unique_ptr<LinkClock> clock_;
    UdpSocket socket_;

    bool connected_ = false;
    std::string hostName_;
    bool error_ = false;
    bool started_ = false;
    bool probeWait_ = true;
    bool lossy_ = false;
    int resendCount_ = 0;
    uint16_t sequence_ = 0;
    bool awaiting_ = false;
    int64_t sendTime_ = 0;
    std::size_t sendLength_ = 0;
    bool replied_ = false;
    uint8_t receive_[kReceiveSize] = {};
    std::size_t receiveLength_ = 0;
    uint8_t send_[kHeaderSize + kMaxPayload] = {};
    bool pending_ = false;
    bool busy_ = false;
    bool sendingShown_ = false;
    int code_ = 0;
    std::vector<uint8_t> payload_;
    uint8_t* replyBuffer_ = nullptr;
    int* replySize_ = nullptr;
    uint32_t session_[2] = {0, 0};
    uint16_t replyStatus_ = 0;  // status of the current command's matched reply, 0 for none
    uint16_t lastStatus_ = 0;   // status of the last matched reply since the link was opened
};

}  // namespace talvo::config
