#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "flasher/firmware_image.h"
#include "platform/udp_socket.h"
#include "unitlink/cmd_frame.h"
#include "unitlink/udp_link_support.h"

// The flasher's UDP link to one unit and the flashing sequence that runs over it:
// identification, image update (erase, write, verify) and reboot, one frame outstanding
// at a time.

namespace talvo::flasher {

// What the wizard (or the command-line front end) does for the link.
class IFlasherOwner {
public:
    virtual ~IFlasherOwner() = default;
    virtual void AppendLog(std::string_view text) = 0;
    virtual void SetProgress(int value) = 0;
    virtual void MarkFailed() = 0;
    // Shows an error and returns when the user has acknowledged it.
    virtual void ShowError(const std::string& text) = 0;
    // A short 1000 Hz beep before every error.
    virtual void Beep() {}
    // Dispatches pending window messages; false when the application was asked to quit.
    virtual bool PumpMessages() { return true; }
    // The wizard's Connect command: identifies the unit it has selected (calls Start).
    virtual void ConnectForOperation() {}
};

// Time source and waits; tests replace it to run time-outs without sleeping.
using FlasherClock = talvo::LinkClock;

// The most resends of one frame the settings accept.
inline constexpr int kMaxReplyResends = 100;

// Values that real units share with the maker's tools; placeholders by default.
struct FlasherSettings {
    uint16_t unitPort = 1001;
    uint16_t localPort = 1001;
    uint16_t handshakeAnswer = 0x5AA5;
    uint32_t imageCrcInit = 0x564C4154;
    // Resends of an unanswered frame before the link gives up; fewer make a unit that never
    // answers fail sooner.
    int replyResends = 5;
};

// The step of the flashing sequence under way. Identification runs Begin, DriverVersion,
// ManufacturerId, DeviceId, ProtectBits, End; the update runs Image (reading the file),
// EquipmentCode (when the image names one), Begin, Erase, Write, Verify, End.
enum class FlasherPhase : uint8_t {
    Idle,
    Connect,
    Begin,
    DriverVersion,
    ManufacturerId,
    DeviceId,
    ProtectBits,
    Image,
    EquipmentCode,
    Erase,
    Write,
    Verify,
    End,
    Reboot,
};
// A short lower-case name of the phase for the wizard ("erase", "verify", ...).
const char* FlasherPhaseName(FlasherPhase phase);

// What the unit's flash holds after an update that ended in `failed`: `touched` tells whether
// any ERASE or WRITE frame went out.
std::string DescribeFlashAfterUpdate(FlasherPhase failed, bool touched);

class CFlasherLink : private talvo::LinkReports {
public:
    enum Code : uint16_t {
        kRead = 1,
        kWrite = 2,
        kErase = 3,
        kManufacturerId = 5,
        kDeviceId = 6,
        kProtectBits = 7,
        kBegin = 9,
        kEnd = 10,
        kReboot = 11,
        kText = 12,
        kDriverVersion = 14,
        kNoticeSession = 15,
        kNoticeStart = 16,
        kEquipmentCode = 17,
    };
    static constexpr int kMaxPayload = 528;
    static constexpr int kHeaderSize = 20;
    static constexpr int kReceiveSize = 600;

    CFlasherLink(IFlasherOwner* owner, FlasherSettings settings = {},
                 std::unique_ptr<FlasherClock> clock = nullptr);
    virtual ~CFlasherLink();
    CFlasherLink(const CFlasherLink&) = delete;
    CFlasherLink& operator=(const CFlasherLink&) = delete;

    // Connects to the unit and identifies its flash chip. 0, or -1 when the link could
    // not be set up at all (connection failures are reported and leave it unidentified).
    int Start(const std::string& host);
    void Close();
    // Tells the unit goodbye and closes the link. Called during an operation, it cancels it
    // first: the operation ends failed, with nothing more sent.
    void Cleanup();
    // Ends the operation under way as failed (no box); nothing when none runs.
    void Cancel();

    // The update: parses the image, checks it against the unit, erases, writes and
    // verifies. True when everything, the verify included, succeeded.
    bool OpenImage(const std::string& imgPath);
    bool Reboot();

    bool IsConnected() const { return connected_; }
    const FlasherSettings& Settings() const { return settings_; }
    bool IsIdentified() const { return identified_; }
    bool HasError() const { return error_; }
    // An operation is under way (its polling loop runs).
    bool IsRunning() const { return runDepth_ > 0; }
    bool WasCancelled() const { return cancelled_; }
    // The last update sent an ERASE or WRITE frame: the unit's flash may have changed.
    bool FlashTouched() const { return flashTouched_; }
    FlasherPhase Phase() const { return phase_; }
    // The phase in which the last error was reported; Idle when none was.
    FlasherPhase FailedPhase() const { return failedPhase_; }
    // The answer word of the last reply to BEGIN or END that differed from the handshake
    // answer setting, or -1: a unit that needs another handshake value than the one set.
    int32_t UnmatchedHandshake() const { return unmatchedHandshake_; }
    uint16_t UnitEquipmentCode() const { return unitEquipmentCode_; }
    int BlockSize() const;
    int64_t TotalLength() const { return image_.totalLength; }
    int64_t TotalEraseUnits() const { return image_.totalEraseUnits; }
    // The local port actually bound (useful when the setting is 0).
    uint16_t LocalPort() const { return socket_.LocalPort(); }
    const talvo::UdpSocket& Socket() const { return socket_; }

    // What the identified chip asks of an image.
    ImageTarget Target() const;

private:
    struct Announced {
        bool erase = false, write = false, verify = false, reboot = false, beginBanner = false;
    };

    void Connect();
    void SendText(std::string_view text);
    void SendNotice(uint16_t code, uint16_t param1);
    bool Receive();
    bool CheckTimeout(int limitSeconds);
    void RunUntilDone();
    void NoteText(const std::string& text) override;
    void ShowFailure(const std::string& text) override;
    void LogText(std::string_view text);
    void CloseSocket();

    void ResetState();
    // The exchange runs `phases` in order; done once the last one has completed.
    void RunPhases(std::initializer_list<FlasherPhase> phases);
    void NextPhase();
    bool Step();
    void MatchReply(size_t received);
    // Whether a QUERY reply answers the current phase's request, and what the phase makes of it.
    bool Answers(const CmdHeader& reply, size_t received) const;
    void OnAnswer(const CmdHeader& reply);
    void IdentificationStep(const CmdHeader& reply);
    void LogUnsolicited();
    bool BeginSender(const char* announcement, bool& announced, int limitSeconds);
    // Seals the first frameLength bytes of the send buffer (payload in place) and sends them.
    void SendFrame(const CmdHeader& header, size_t frameLength);
    void SendRequest(const CmdHeader& header, size_t frameLength);
    void SendBeginEnd();
    void SendSimple(uint16_t code, uint32_t param2 = 0);
    void SendErase();
    void SendWrite();
    void SendRead();
    void SendReboot();
    void EraseStep(uint16_t result);
    void WriteStep(uint16_t result);
    void VerifyStep(const uint8_t* payload);
    void PhaseCompleted();
    void VerifyFailed(const std::string& text);
    bool DotRule(int64_t& sinceDot, int64_t threshold, int64_t amount, bool skip);
    void SetProgress(int value);
    void LoadEraseBlock();
    void LoadDataBlock(size_t index);
    void PrepareErase();
    void PrepareWrite();
    bool PrepareVerify();
    bool CheckEquipment();
    void CloseImage();
    int64_t EraseUnitSize() const;

    IFlasherOwner* owner_;
    FlasherSettings settings_;
    std::unique_ptr<FlasherClock> clock_;

    // link
    talvo::UdpSocket socket_;
    bool connected_ = false;
    std::string host_;
    bool error_ = false;
    bool started_ = false;
    bool waitingFirst_ = false;
    bool probeAnswerPending_ = false;  // the connect line waits for the unit's first datagram
    bool quiet_ = false;
    bool awaiting_ = false;
    int resendCount_ = 0;
    int64_t sendTime_ = 0;
    uint32_t sequence_ = 0;
    bool done_ = false;
    int runDepth_ = 0;
    bool cancelled_ = false;
    uint8_t receive_[kReceiveSize] = {};
    uint8_t send_[kHeaderSize + kMaxPayload] = {};

    // sequence
    FlasherPhase phase_ = FlasherPhase::Idle;
    std::vector<FlasherPhase> nextPhases_;  // the phases after the current one, in order
    FlasherPhase failedPhase_ = FlasherPhase::Idle;
    int32_t unmatchedHandshake_ = -1;
    Announced announced_;
    bool identified_ = false;
    bool dataFlash_ = false;
    bool at45db321d_ = false;
    bool m25p32_ = false;
    uint32_t deviceId_ = 0;
    bool verifyFailed_ = false;
    bool flashTouched_ = false;
    uint16_t unitEquipmentCode_ = 0;
    size_t eraseBlock_ = 0;
    int64_t eraseUnit_ = 0;
    int64_t eraseEndUnit_ = 0;
    int64_t unitsDone_ = 0;
    int64_t unitsSinceDot_ = 0;
    int64_t eraseDotThreshold_ = 0;
    size_t writeBlock_ = 0;
    size_t verifyBlock_ = 0;
    int64_t flashAddress_ = 0;
    int64_t endAddress_ = 0;
    int64_t remaining_ = 0;
    int64_t fileOffset_ = 0;
    int64_t bytesDone_ = 0;
    int64_t bytesSinceDot_ = 0;
    int64_t dataDotThreshold_ = 0;
    int lastProgress_ = -1;

    // image
    FirmwareImage image_;
};

}  // namespace talvo::flasher
