/*
 * Drives a unit over a datagram socket as a state machine without threads of its own. An operation
 * queues its phases with RunPhases, and RunUntilDone then polls: Receive takes a datagram,
 * MatchReply passes an awaited answer to OnAnswer, which moves the position or phase on, and Step
 * sends what the current phase needs next. One request is outstanding at a time, marked by
 * awaiting_, and is sent again after a time-out. error_ is sticky and stops both directions until
 * it is cleared. OpenImage and Reboot need an identified unit and ask the owner to connect when
 * there is none.
 */
#include "flasher/flasher_link.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <iterator>

#include "flasher/flash_chip.h"
#include "platform/byte_order.h"
#include "platform/net.h"
#include "unitlink/cmd_frame.h"

namespace talvo::flasher {
namespace {

constexpr int kShortLimit = 2;  // seconds for most replies
constexpr int kLongLimit = 7;   // seconds for WRITE and ERASE

// The request of each identification phase.
uint16_t IdentificationCode(FlasherPhase phase) {
    switch (phase) {
        case FlasherPhase::DriverVersion:
            return CFlasherLink::kDriverVersion;
        case FlasherPhase::ManufacturerId:
            return CFlasherLink::kManufacturerId;
        case FlasherPhase::DeviceId:
            return CFlasherLink::kDeviceId;
        // Reached for ProtectBits: Step calls this for the four identification phases and no
        // others.
        default:
            return CFlasherLink::kProtectBits;
    }
}

}  // namespace

const char* FlasherPhaseName(FlasherPhase phase) {
    // In the order of the enum.
    static constexpr const char* kNames[] = {
        "idle",      "connect",         "begin", "driver version", "manufacturer id",
        "device id", "protection bits", "image", "equipment code", "erase",
        "write",     "verify",          "end",   "reboot"};
    // Breaks the build when a phase is added before Reboot without a name here. It can't notice
    // names in the wrong order.
    static_assert(std::size(kNames) == static_cast<size_t>(FlasherPhase::Reboot) + 1);
    const auto index = static_cast<size_t>(phase);
    return index < std::size(kNames) ? kNames[index] : "idle";
}

std::string DescribeFlashAfterUpdate(FlasherPhase failed, bool touched) {
    // Tested before the phase: with an untouched flash it makes no difference where the update
    // stopped. The default text below takes the cautious view for phases without a text of their
    // own.
    if (!touched) return "The unit's flash was not changed: it still holds its previous firmware.";
    switch (failed) {
        case FlasherPhase::Erase:
            return "The unit's flash is partly erased and holds no complete firmware: run Update "
                   "again before the unit is rebooted.";
        case FlasherPhase::Write:
            return "The unit's flash is erased and partly written and holds no complete firmware: "
                   "run Update again before the unit is rebooted.";
        case FlasherPhase::Verify:
            return "The new firmware is written, but reading it back did not confirm it: run "
                   "Update again before the unit is rebooted.";
        case FlasherPhase::End:
            return "The new firmware is written and verified; the unit did not confirm the end of "
                   "the update.";
        default:
            return "The unit's flash may hold an incomplete firmware: run Update again before the "
                   "unit is rebooted.";
    }
}

// A null clock is replaced by a default one, so clock_ is used without a test. owner_ may be null
// and is tested before each use.
CFlasherLink::CFlasherLink(IFlasherOwner* owner, FlasherSettings settings,
                           std::unique_ptr<FlasherClock> clock)
    : LinkReports({.maxText = 511, .socketNoteLead = "\r\n", .socketNoteTail = "\r\n"}),
      owner_(owner),
      settings_(settings),
      clock_(clock ? std::move(clock) : std::make_unique<FlasherClock>()) {}

// Cleanup goes before CloseSocket because its farewell frames need the open socket; CloseSocket
// then covers the case where Cleanup returned early. Cleanup also logs through the owner, so the
// owner must still be able to take text at this point.
CFlasherLink::~CFlasherLink() {
    CloseImage();
    Cleanup();
    CloseSocket();
}

// The payload size of a full WRITE or READ block. It rests on the chip flags that the device ID
// answer sets, and is 128 until then.
int CFlasherLink::BlockSize() const {
    return dataFlash_ ? 528 : (m25p32_ ? 256 : 128);
}

// The sizes are whole numbers of blocks: 67584 is 128 blocks of 528 bytes and 135168 is 256 of
// them, while 65536 divides evenly by 256 and by 128.
int64_t CFlasherLink::EraseUnitSize() const {
    if (dataFlash_) return at45db321d_ ? 67584 : 135168;
    return 65536;
}

// ---- logging and errors -------------------------------------------------------------------

void CFlasherLink::LogText(std::string_view text) {
    if (owner_) owner_->AppendLog(text);
}

void CFlasherLink::NoteText(const std::string& text) {
    LogText(text);
}

// The state is set before the owner is told, so an owner that looks at the link from inside
// ShowError already sees the failure. The phase is copied because phase_ may move on, as it does
// to End after a failed verify.
void CFlasherLink::ShowFailure(const std::string& text) {
    error_ = true;
    failedPhase_ = phase_;
    if (owner_) {
        owner_->Beep();
        owner_->MarkFailed();
        owner_->ShowError(text);
    }
}

// ---- link ---------------------------------------------------------------------------------

int CFlasherLink::Start(const std::string& host) {
    // The startup lines appear once until Cleanup clears started_. The result is 0 whatever
    // Connect did, so success has to be read from the link's state.
    if (connected_) Close();
    if (!started_) {
        LogText("Socket Startup..");
        started_ = true;
        LogText("ok\r\n");
        LogText("Description: POSIX sockets");
        LogText("\r\n");
    }
    host_ = host;
    Connect();
    return 0;
}

void CFlasherLink::CloseSocket() {
    socket_.Close();
}

void CFlasherLink::Connect() {
    phase_ = FlasherPhase::Connect;
    // One byte more than gethostname may fill, and zeroed, so a name cut short still ends in a
    // zero.
    char localName[257] = {};
    if (::gethostname(localName, 256) != 0)
        return void(ReportSocketError("PC Host name failed", talvo::wsaErrorFromErrno(errno)));
    if (connected_) Close();
    const bool opened = socket_.Open(host_, settings_.unitPort, settings_.localPort);
    // This computer's port beside its name (the one bound, which "any free port" only knows
    // now), the unit's beside the unit's address.
    Note("Connect PC: %s   port:%d  -->  %s:%d ", localName,
         opened ? int{socket_.LocalPort()} : int{settings_.localPort}, host_.c_str(),
         settings_.unitPort);
    if (!opened) return void(ReportOpenFailure(socket_, "Host name failed", settings_.localPort));
    if (socket_.Send(talvo::kCmdProbe.data(), talvo::kCmdProbe.size()) < 0) {
        // errno is saved first, since closing the socket may overwrite it.
        int err = errno;
        CloseSocket();
        return void(ReportSocketError("sendto()", talvo::wsaErrorFromErrno(err)));
    }
    // The probe's time also starts the two-second wait for a first datagram in Step. ResetState
    // leaves it alone.
    sendTime_ = clock_->NowSeconds();
    connected_ = true;

    ResetState();
    // " ok" waits for the unit's first datagram: a probe sent to nobody is no connection.
    probeAnswerPending_ = true;
    // Has to follow ResetState, which empties the phase queue. End closes this exchange; an update
    // opens its own with another Begin.
    RunPhases({FlasherPhase::Begin, FlasherPhase::DriverVersion, FlasherPhase::ManufacturerId,
               FlasherPhase::DeviceId, FlasherPhase::ProtectBits, FlasherPhase::End});
    RunUntilDone();
}

// The farewell text must precede the closing, because SendFrame sends only while connected_ is
// set. Dropping identified_ makes the next update or reboot connect again.
void CFlasherLink::Close() {
    probeAnswerPending_ = false;
    SendText("\r\nDisconnect");
    CloseSocket();
    connected_ = false;
    identified_ = false;
    waitingFirst_ = quiet_ = true;
    LogText("Socket Close\r\n");
}

void CFlasherLink::Cancel() {
    // Without a running loop there is nothing to stop, and setting error_ would leave a stale
    // failure behind. A phase already recorded as failed is kept.
    if (runDepth_ == 0) return;
    cancelled_ = true;
    if (failedPhase_ == FlasherPhase::Idle) failedPhase_ = phase_;
    // The sticky error state ends the polling loop and stops every sender.
    error_ = true;
}

// Ends a session with a farewell and a notice, then closes the socket. A second call returns at
// the started_ test, so the destructor may run it again after Reboot. done_ also ends a polling
// loop from within which this was called.
void CFlasherLink::Cleanup() {
    Cancel();
    probeAnswerPending_ = false;
    identified_ = false;
    if (!started_) return;
    if (connected_) {
        SendText("\r\nDisconnect");
        SendNotice(kNoticeSession, 0);
        CloseSocket();
        connected_ = false;
    }
    started_ = false;
    LogText("\r\nSocket Cleanup..");
    done_ = true;
    clock_->SleepMs(500);
    LogText("ok\r\n");
}

void CFlasherLink::SendFrame(const CmdHeader& header, size_t frameLength) {
    // The payload must already lie in send_ behind the header, as the frame is sealed and sent
    // here.
    talvo::sealCmdFrame({send_, frameLength}, header);
    if (connected_) socket_.Send(send_, frameLength);  // a lost frame shows as a time-out
}

void CFlasherLink::SendRequest(const CmdHeader& header, size_t frameLength) {
    // This is what sets a request apart from texts and notices: those leave awaiting_ alone, so
    // they are neither waited for nor repeated.
    awaiting_ = true;
    sendTime_ = clock_->NowSeconds();
    SendFrame(header, frameLength);
}

// Cuts the text at kMaxPayload and builds it in send_, the buffer the requests use too. It must
// therefore not be called between filling a request's payload and sending it. No answer is
// awaited, so the 50 ms sleep is the only pacing after the frame.
void CFlasherLink::SendText(std::string_view text) {
    if (text.empty()) return;
    size_t n = std::min<size_t>(text.size(), kMaxPayload);
    std::memcpy(send_ + kHeaderSize, text.data(), n);
    SendFrame({.code = kText, .payloadLength = static_cast<uint16_t>(n)}, kHeaderSize + n);
    clock_->SleepMs(50);
}

void CFlasherLink::SendNotice(uint16_t code, uint16_t param1) {
    SendFrame({.code = code, .param1 = param1}, kHeaderSize);
    clock_->SleepMs(50);
}

// True means that a datagram was taken, even a damaged or unexpected one, and the polling loop
// then skips its wait. A result of -1 is taken as nothing waiting, and lower values are reported
// as errors.
bool CFlasherLink::Receive() {
    if (!connected_ || error_) return false;
    const long n = socket_.Receive(receive_, kReceiveSize - 1);
    if (n == -1) return false;
    if (n < 0) {
        ReportSocketError("Receive error", talvo::wsaErrorFromErrno(errno));
        return false;
    }
    if (n == 0) return false;
    // Clears the rest of the buffer so that no bytes of an earlier, longer datagram follow a short
    // one. The byte kept free in the read guarantees a closing zero when the content is shown as
    // text.
    std::memset(receive_ + n, 0, kReceiveSize - n);
    if (waitingFirst_) waitingFirst_ = quiet_ = false;
    if (probeAnswerPending_) {
        probeAnswerPending_ = false;
        LogText(" ok\r\n");
    }

    // The CRC never covers bytes that did not arrive.
    if (awaiting_ && talvo::isCmdFrameCandidate(receive_, static_cast<size_t>(n)) &&
        !talvo::checkCmdFrameCrc(receive_, static_cast<size_t>(n))) {
        // awaiting_ stays set, so a damaged answer is handled like a lost one: the request goes
        // out again when its time limit has passed.
        LogText("\r\nWarning: bad CRC");
        return true;
    }
    MatchReply(static_cast<size_t>(n));
    return true;
}

// True only when the operation is given up. An earlier time-out just clears awaiting_, which lets
// the phase's sender repeat the request. With replyResends at 3 a frame goes out four times and
// the fourth time-out fails, for WRITE after about 28 seconds.
bool CFlasherLink::CheckTimeout(int limitSeconds) {
    if (!awaiting_) return false;
    if (clock_->NowSeconds() - sendTime_ < limitSeconds) return false;
    awaiting_ = false;
    LogText("?");  // one mark for every unanswered frame
    ++resendCount_;
    if (resendCount_ > settings_.replyResends) {
        LogText(" the unit did not answer\r\n");
        ReportError("Access timeout assigment");
        return true;
    }
    return false;
}

void CFlasherLink::RunUntilDone() {
    // Lets Cancel see that a loop is running. It is a counter, not a flag, so an inner loop that
    // ends does not hide an outer one.
    ++runDepth_;
    for (;;) {
        // Receiving comes before sending: an answer clears awaiting_, and the next request can
        // leave in the same turn without a wait between blocks.
        bool received = Receive();
        // A reply that ended the phase must not let one more frame go out.
        bool sent = !done_ && !error_ && Step();
        // The owner's commands run here and may cancel the operation (Exit, closing).
        if (owner_ && !owner_->PumpMessages()) Cancel();
        if (error_ || done_) break;
        // Nothing to do until a datagram arrives or a time-out falls due.
        if (!received && !sent) clock_->WaitReadable(connected_ ? socket_.fd() : -1, 50);
    }
    --runDepth_;
}

// ---- sequence -----------------------------------------------------------------------------

void CFlasherLink::ResetState() {
    // Also drops identified_ and restores the wait for a first datagram, so OpenImage and Reboot,
    // which work on a unit already identified, set both back right afterwards. Call it before the
    // Prepare methods, since it zeroes the addresses they load. flashTouched_ and lastProgress_
    // are not reset here.
    error_ = false;
    waitingFirst_ = quiet_ = true;
    phase_ = failedPhase_ = FlasherPhase::Idle;
    nextPhases_.clear();
    announced_ = {};
    identified_ = false;
    done_ = false;
    awaiting_ = false;
    resendCount_ = 0;
    flashAddress_ = endAddress_ = 0;
    eraseUnit_ = eraseEndUnit_ = 0;
    fileOffset_ = 0;
    sequence_ = 0;
    verifyFailed_ = false;
    cancelled_ = false;
}

// Replaces what is left of the queue and enters the first phase. Nothing is sent yet; that happens
// in Step.
void CFlasherLink::RunPhases(std::initializer_list<FlasherPhase> phases) {
    nextPhases_.assign(phases.begin(), phases.end());
    done_ = false;
    NextPhase();
}

void CFlasherLink::NextPhase() {
    if (nextPhases_.empty()) {
        phase_ = FlasherPhase::Idle;
        done_ = true;
        return;
    }
    phase_ = nextPhases_.front();
    nextPhases_.erase(nextPhases_.begin());
}

bool CFlasherLink::Step() {
    // Holds back the first request until the unit has been heard or two seconds have passed since
    // the probe. After that the phases start anyway, and their own time-outs decide whether the
    // unit is there.
    if (waitingFirst_) {
        if (clock_->NowSeconds() - sendTime_ >= 2) {
            waitingFirst_ = quiet_ = false;
            if (probeAnswerPending_) {
                probeAnswerPending_ = false;
                LogText(" no answer yet\r\n");
            }
        }
        return false;
    }
    if (error_) return false;
    bool wasAwaiting = awaiting_;
    switch (phase_) {
        case FlasherPhase::Begin:
        case FlasherPhase::End:
            SendBeginEnd();
            break;
        case FlasherPhase::DriverVersion:
        case FlasherPhase::ManufacturerId:
        case FlasherPhase::DeviceId:
        case FlasherPhase::ProtectBits:
            SendSimple(IdentificationCode(phase_));
            break;
        case FlasherPhase::EquipmentCode: {
            // The unit's code and its complement: zero in the first exchange.
            const uint32_t x = unitEquipmentCode_;
            // A code of 0x1234 goes out as 0xEDCB1234, and the zero of the first exchange as
            // 0xFFFF0000.
            SendSimple(kEquipmentCode, x | ((~x & 0xFFFFu) << 16));
            break;
        }
        case FlasherPhase::Erase:
            SendErase();
            break;
        case FlasherPhase::Write:
            SendWrite();
            break;
        case FlasherPhase::Verify:
            SendRead();
            break;
        case FlasherPhase::Reboot:
            SendReboot();
            break;
        case FlasherPhase::Idle:
        case FlasherPhase::Connect:
        case FlasherPhase::Image:
            break;
    }
    // True when a request went out that was not pending before. A repeat after a time-out gives
    // false, which merely lets the loop wait for its answer.
    return !wasAwaiting && awaiting_;
}

// The gate in front of the request senders: true means the caller may build and send now. The
// announcement goes to the log and the unit once, until ResetState clears the flags. It uses
// send_, so the caller fills its payload only after this has returned.
bool CFlasherLink::BeginSender(const char* announcement, bool& announced, int limitSeconds) {
    if (announcement && !announced) {
        LogText(announcement);
        SendText(std::string("\r\n") + announcement);
        announced = true;
    }
    if (CheckTimeout(limitSeconds)) return false;
    return !awaiting_;
}

void CFlasherLink::SendBeginEnd() {
    const bool begin = phase_ == FlasherPhase::Begin;
    // Runs on the first pass only, so a repeated BEGIN does not bring the banner and notices
    // again. OpenImage sets the flag beforehand and sends its session notice itself.
    if (begin && !announced_.beginBanner) {
        // Its own line: the marks of unanswered frames follow it, not run into it.
        LogText("=================begin==================\r\n");
        SendNotice(kNoticeSession, 1);
        SendNotice(kNoticeStart, 0);
        SendText("Connect");
        announced_.beginBanner = true;
    }
    bool unused = true;
    if (!BeginSender(nullptr, unused, kShortLimit)) return;
    const auto seq = static_cast<uint16_t>(sequence_);
    if (begin) {
        // Leaves the 120 bytes after the unlock words zero instead of holding remains of an
        // earlier frame.
        std::memset(send_ + kHeaderSize, 0, 128);
        // The two unlock cycles of the JEDEC flash command set: address, data, address, data.
        talvo::putLe16(send_ + kHeaderSize + 0, 0x0555);
        talvo::putLe16(send_ + kHeaderSize + 2, 0x00AA);
        talvo::putLe16(send_ + kHeaderSize + 4, 0x02AA);
        talvo::putLe16(send_ + kHeaderSize + 6, 0x0055);
        SendRequest({.sequence = seq, .code = kBegin, .payloadLength = 128}, kHeaderSize + 128);
    } else {
        // END names the BEGIN payload's size without carrying it.
        SendRequest({.sequence = seq, .code = kEnd, .payloadLength = 128}, kHeaderSize);
    }
}

// No sequence number is given here, and Answers correspondingly expects 0 in the reply to these
// requests.
void CFlasherLink::SendSimple(uint16_t code, uint32_t param2) {
    bool unused = true;
    if (!BeginSender(nullptr, unused, kShortLimit)) return;
    SendRequest({.code = code, .param2 = param2}, kHeaderSize);
}

void CFlasherLink::SendErase() {
    if (!BeginSender("Erase.", announced_.erase, kLongLimit)) return;
    // Set before sending: if the answer gets lost, the unit may still have erased, so the flash
    // can no longer count as unchanged.
    flashTouched_ = true;
    SendRequest({.sequence = static_cast<uint16_t>(sequence_),
                 .code = kErase,
                 .param2 = static_cast<uint32_t>(eraseUnit_)},
                kHeaderSize);
}

void CFlasherLink::SendWrite() {
    if (!BeginSender("Writing.", announced_.write, kLongLimit)) return;
    const int blockSize = BlockSize();
    const size_t n = static_cast<size_t>(std::clamp<int64_t>(remaining_, 0, blockSize));
    std::FILE* file = image_.blocks[writeBlock_].file.get();
    // Seeks on each call, because fileOffset_ moves on only when WriteStep gets the answer. A
    // repeated request thus reads and sends the same bytes again.
    if (::fseeko(file, fileOffset_, SEEK_SET) != 0) return void(ReportError("Wrong seek file"));
    if (std::fread(send_ + kHeaderSize, 1, n, file) != n)
        return void(ReportError("Wrong read file"));
    // The two page-based kinds get a full page, filled up with 0xFF, the value of erased flash.
    // With 100 bytes left, an m25p32_ chip is sent 256 bytes, 156 of them filler; a chip of
    // neither kind is sent just the 100.
    size_t padded = n;
    if (dataFlash_)
        padded = 528;
    else if (m25p32_)
        padded = 256;
    std::memset(send_ + kHeaderSize + n, 0xFF, padded - n);
    flashTouched_ = true;
    SendRequest({.sequence = static_cast<uint16_t>(sequence_),
                 .code = kWrite,
                 .param2 = static_cast<uint32_t>(flashAddress_),
                 .payloadLength = static_cast<uint16_t>(padded)},
                kHeaderSize + padded);
}

void CFlasherLink::SendRead() {
    // Must run before BeginSender, which sets announced_.verify: that flag limits the preparation
    // to the first pass, so repeats do not start the verify over.
    if (!announced_.verify && !PrepareVerify()) return;
    if (!BeginSender("Verify.", announced_.verify, kShortLimit)) return;
    // READ names the size it asks for; the reply carries it.
    SendRequest({.sequence = static_cast<uint16_t>(sequence_),
                 .code = kRead,
                 .param2 = static_cast<uint32_t>(flashAddress_),
                 .payloadLength = static_cast<uint16_t>(BlockSize())},
                kHeaderSize);
}

void CFlasherLink::SendReboot() {
    if (!BeginSender("Reboot..", announced_.reboot, kShortLimit)) return;
    SendRequest({.sequence = static_cast<uint16_t>(sequence_), .code = kReboot}, kHeaderSize);
}

// ---- replies ------------------------------------------------------------------------------

void CFlasherLink::MatchReply(size_t received) {
    // A datagram that is not the awaited answer is logged and leaves awaiting_ set, so a late or
    // foreign reply cannot move the phase on and the time limit keeps running.
    const auto reply = talvo::parseCmdHeader({receive_, received});
    // Only a QUERY status can answer the request awaited.
    if (!(awaiting_ && reply && reply->code == talvo::CMD_STATUS_QUERY &&
          Answers(*reply, received))) {
        // A handshake reply that fits in all but param1. Its value is kept because it shows that
        // the unit answers with something other than settings_.handshakeAnswer.
        if (awaiting_ && reply && reply->code == talvo::CMD_STATUS_QUERY &&
            (phase_ == FlasherPhase::Begin || phase_ == FlasherPhase::End) &&
            reply->sequence == static_cast<uint16_t>(sequence_) && reply->param2 == 0)
            unmatchedHandshake_ = reply->param1;
        return LogUnsolicited();
    }
    // Starting the count again makes the resend allowance hold for each request, not for the whole
    // operation.
    resendCount_ = 0;
    awaiting_ = false;
    OnAnswer(*reply);
}

bool CFlasherLink::Answers(const CmdHeader& reply, size_t received) const {
    // Both sides are cut to 16 bits, so the comparison still holds after the sequence number has
    // passed 65535.
    const bool current = reply.sequence == static_cast<uint16_t>(sequence_);
    switch (phase_) {
        case FlasherPhase::Begin:
        case FlasherPhase::End:
            return current && reply.param2 == 0 && reply.param1 == settings_.handshakeAnswer;
        case FlasherPhase::DriverVersion:
        case FlasherPhase::ManufacturerId:
        case FlasherPhase::DeviceId:
            return reply.sequence == 0 && reply.param2 == 0;
        case FlasherPhase::ProtectBits:  // the bits come in param2
        case FlasherPhase::EquipmentCode:
            return reply.sequence == 0;
        case FlasherPhase::Erase:
            // The reply has to echo the unit or address asked for, which keeps a delayed answer to
            // an earlier step from being counted for the current one.
            return current && reply.param2 == static_cast<uint32_t>(eraseUnit_);
        case FlasherPhase::Write:
            return current && reply.param2 == static_cast<uint32_t>(flashAddress_);
        case FlasherPhase::Verify:
            // The reply must really hold a full block, since VerifyStep compares the payload
            // without checking its length again.
            return current && reply.param2 == static_cast<uint32_t>(flashAddress_) &&
                   reply.payloadLength == BlockSize() &&
                   received >= static_cast<size_t>(kHeaderSize + BlockSize());
        case FlasherPhase::Reboot:
            return current;
        case FlasherPhase::Idle:
        case FlasherPhase::Connect:
        case FlasherPhase::Image:
            return false;
    }
    return false;
}

void CFlasherLink::OnAnswer(const CmdHeader& reply) {
    switch (phase_) {
        case FlasherPhase::Begin:
            if (!error_) LogText("\r\n");
            return NextPhase();
        case FlasherPhase::DriverVersion:
        case FlasherPhase::ManufacturerId:
        case FlasherPhase::DeviceId:
        case FlasherPhase::ProtectBits:
            return IdentificationStep(reply);
        case FlasherPhase::EquipmentCode:
            // Kept for CheckEquipment to compare, and for Step to send back in the second
            // exchange.
            unitEquipmentCode_ = reply.param1;
            return NextPhase();
        case FlasherPhase::Erase:
            return EraseStep(reply.param1);
        case FlasherPhase::Write:
            return WriteStep(reply.param1);
        case FlasherPhase::Verify:
            return VerifyStep(receive_ + kHeaderSize);
        case FlasherPhase::Reboot:
            LogText(".ok\r\n");
            return NextPhase();
        case FlasherPhase::End:
            return NextPhase();
        case FlasherPhase::Idle:
        case FlasherPhase::Connect:
        case FlasherPhase::Image:
            return;
    }
}

void CFlasherLink::LogUnsolicited() {
    if ((phase_ == FlasherPhase::Begin || phase_ == FlasherPhase::End) && quiet_) return;
    // The unit's own messages: shown as text, never used as a format, and escaped so that
    // control bytes never reach the console or a terminal.
    const char* text = reinterpret_cast<const char*>(receive_);
    LogText(talvo::EscapeOutsideBytes(std::string_view(text, strnlen(text, 511))));
}

void CFlasherLink::IdentificationStep(const CmdHeader& reply) {
    // A check that fails reports its error and the phase stays where it is; the test at the end
    // moves on only when error_ is clear.
    const uint16_t value = reply.param1;
    if (phase_ == FlasherPhase::DriverVersion) {
        if (value < 0x101) ReportError("Incorrect remote driver version");
    } else if (phase_ == FlasherPhase::ManufacturerId) {
        // Only the low byte is the ID: a value of 0x011F is looked up and shown as 1F.
        const uint8_t id = static_cast<uint8_t>(value);
        const char* name = ManufacturerName(id);
        Note(" manufacturer ID    \t\t: %2.2lXh (%s)\r\n", static_cast<unsigned long>(id),
             name ? name : "unknown");
        if (!name) ReportError("unknown manufacture code");
    } else if (phase_ == FlasherPhase::DeviceId) {
        Note(" device ID          \t\t: %2.2lXh (%s)\r\n", static_cast<unsigned long>(value),
             FlashChipName(value));
        // These flags choose the block size, the erase unit and the padding, so they must be known
        // before an image is parsed or written.
        dataFlash_ = value == 0x26 || value == 0x27;
        at45db321d_ = value == 0x27;
        m25p32_ = value == 0x16;
        deviceId_ = value;
        const FlashChipInfo* chip = FindFlashChip(value);
        if (!chip || !chip->accepted) ReportError("unknown device code");
    } else {
        Note(" masked secbits 0-31\t\t: %8.8lXh\r\n", static_cast<unsigned long>(reply.param2));
        // Set with the last identification answer, not earlier: OpenImage and Reboot take it as
        // proof that the chip is known.
        identified_ = true;
    }
    if (!error_) NextPhase();
}

// Tests before adding, so the current step counts towards the next dot. With 32 erase units the
// threshold is 6: seven steps bring the sum to 7, the eighth logs a dot and restarts at 1, and
// further dots follow at steps 15, 22 and 29. The unit gets each dot as text too.
bool CFlasherLink::DotRule(int64_t& sinceDot, int64_t threshold, int64_t amount, bool skip) {
    bool dot = !skip && sinceDot > threshold;
    if (dot) {
        LogText(".");
        SendText(".");
        sinceDot = 0;
    }
    sinceDot += amount;
    return dot;
}

void CFlasherLink::SetProgress(int value) {
    value = std::clamp(value, 0, 100);
    // Drops repeats of the same value. OpenImage sets lastProgress_ to -1, outside the range, so
    // the first value of an update gets through.
    if (value == lastProgress_) return;
    lastProgress_ = value;
    if (owner_) owner_->SetProgress(value);
}

void CFlasherLink::EraseStep(uint16_t result) {
    ++sequence_;
    ++eraseUnit_;
    ++unitsDone_;
    DotRule(unitsSinceDot_, eraseDotThreshold_, 1, false);
    // Erasing fills the first third of the scale: 16 of 32 units is 50 percent, shown as 16. The
    // lower bound of 1 avoids a division by zero.
    SetProgress(static_cast<int>(unitsDone_ * 100 / std::max<int64_t>(image_.totalEraseUnits, 1) *
                                 33 / 100));
    if (result != 0) {
        LogText("Error\r\n");
        ReportError("Erase FLASH");
        done_ = true;
        return;
    }
    // The end unit is exclusive. When a block's units are done the next block's range is loaded,
    // and after the last block the phase ends.
    if (eraseUnit_ < eraseEndUnit_) return;
    if (++eraseBlock_ < image_.blocks.size()) return LoadEraseBlock();
    PhaseCompleted();
}

void CFlasherLink::WriteStep(uint16_t result) {
    const int blockSize = BlockSize();
    const int64_t before = remaining_;
    // Writing covers 33 to 66, counted before the current block is added: with half the bytes done
    // it shows 25 / 100 parts rounded down from 50 * 33 / 100 = 16, plus 33, that is 49.
    SetProgress(static_cast<int>(
        bytesDone_ * 100 / std::max<int64_t>(image_.totalLength, 1) * 33 / 100 + 33));
    // The positions advance by full blocks and only the remainder stops at zero. For 300 bytes in
    // blocks of 128 it goes 172, 44, 0 after three writes, while fileOffset_ has moved by 384.
    remaining_ = std::max<int64_t>(remaining_ - blockSize, 0);
    fileOffset_ += blockSize;
    bytesDone_ += blockSize;
    ++sequence_;
    flashAddress_ += blockSize;
    // No dot when a full block completes the data, as the closing ".ok" follows.
    DotRule(bytesSinceDot_, dataDotThreshold_, blockSize, before == blockSize);
    if (result != 0) {
        LogText("Error\r\n");
        ReportError("Write FLASH");
        done_ = true;
        return;
    }
    if (remaining_ >= 1 && flashAddress_ < endAddress_) return;
    if (++writeBlock_ < image_.blocks.size()) return LoadDataBlock(writeBlock_);
    PhaseCompleted();
}

void CFlasherLink::VerifyStep(const uint8_t* payload) {
    const int blockSize = BlockSize();
    DotRule(bytesSinceDot_, dataDotThreshold_, blockSize, remaining_ <= 0);
    // Only the bytes that come from the file are compared, so the 0xFF filler behind a short last
    // block plays no part. kMaxPayload must stay at least as large as BlockSize() for the buffer
    // below.
    const size_t n = static_cast<size_t>(std::clamp<int64_t>(remaining_, 0, blockSize));
    std::FILE* file = image_.blocks[verifyBlock_].file.get();
    uint8_t expected[kMaxPayload];
    const char* failure = nullptr;
    if (::fseeko(file, fileOffset_, SEEK_SET) != 0)
        failure = "Wrong seek file";
    else if (std::fread(expected, 1, n, file) != n)
        failure = "Wrong read file";
    if (failure) return VerifyFailed(failure);
    if (std::memcmp(expected, payload, n) != 0)
        return VerifyFailed(talvo::FormatText<511>("Bad compare at file pos:%5.5lXh-%5.5lXh\n",
                                                   static_cast<unsigned long>(fileOffset_),
                                                   static_cast<unsigned long>(fileOffset_ + 127)));
    SetProgress(static_cast<int>(
        bytesDone_ * 100 / std::max<int64_t>(image_.totalLength, 1) * 33 / 100 + 67));
    ++sequence_;
    flashAddress_ += blockSize;
    remaining_ = std::max<int64_t>(remaining_ - blockSize, 0);
    fileOffset_ += blockSize;
    bytesDone_ += blockSize;
    if (remaining_ >= 1 && flashAddress_ < endAddress_) return;
    if (++verifyBlock_ < image_.blocks.size()) return LoadDataBlock(verifyBlock_);
    PhaseCompleted();
}

// The common end of erase, write and verify; the unit is told as well as the log.
void CFlasherLink::PhaseCompleted() {
    LogText(".ok\r\n");
    SendText("ok");
    NextPhase();
}

void CFlasherLink::VerifyFailed(const std::string& text) {
    LogText("Error\r\n");
    ReportError(text);
    // Keeps the failure on record: error_ is cleared next so that END can be sent, and OpenImage
    // returns false on this flag.
    verifyFailed_ = true;
    // END goes out after every verify phase, also one that a compare error stopped.
    error_ = false;
    RunPhases({FlasherPhase::End});
}

void CFlasherLink::LoadEraseBlock() {
    const FirmwareBlock& block = image_.blocks[eraseBlock_];
    const int64_t unitSize = EraseUnitSize();
    eraseUnit_ = block.flashAddress / unitSize;
    // Rounds the length up to whole units. With 65536-byte units, a block at 0x20000 of 100000
    // bytes gives units 2 and 3, with 4 as the exclusive end.
    eraseEndUnit_ = eraseUnit_ + (block.length + unitSize - 1) / unitSize;
    // Unit 63 is the highest that gets erased, however long the block is.
    if (eraseEndUnit_ > 63) eraseEndUnit_ = 64;
}

// Write and verify share these position fields, so a block may be loaded for one only when the
// other has finished with them.
void CFlasherLink::LoadDataBlock(size_t index) {
    const FirmwareBlock& block = image_.blocks[index];
    flashAddress_ = block.flashAddress;
    remaining_ = block.length;
    fileOffset_ = block.fileOffset;
    endAddress_ = std::min<int64_t>(block.flashAddress + block.length, kFlashAddressLimit);
}

void CFlasherLink::PrepareErase() {
    eraseBlock_ = 0;
    LoadEraseBlock();
    unitsDone_ = unitsSinceDot_ = 0;
    // Integer division: 32 units give 6, and fewer than 6 units give 0, which means a dot on each
    // unit after the first.
    eraseDotThreshold_ = image_.totalEraseUnits * 3 / 16;
    sequence_ = 0;
    resendCount_ = 0;
    awaiting_ = false;
}

void CFlasherLink::PrepareWrite() {
    writeBlock_ = 0;
    LoadDataBlock(0);
    bytesDone_ = bytesSinceDot_ = 0;
    dataDotThreshold_ = image_.totalLength * 3 / 16;
    sequence_ = 0;
    resendCount_ = 0;
    awaiting_ = false;
}

bool CFlasherLink::PrepareVerify() {
    // Done when the verify phase starts, not beforehand like the write, because writing has used
    // up the shared positions. The sequence restarts at 0 here, whereas it runs on from erase to
    // write: after three erased units the first WRITE carries 3.
    verifyBlock_ = 0;
    LoadDataBlock(0);
    bytesDone_ = bytesSinceDot_ = 0;
    if (::fseeko(image_.blocks[0].file.get(), image_.blocks[0].fileOffset, SEEK_SET) != 0) {
        ReportError("Wrong file seek");
        verifyFailed_ = true;
        return false;
    }
    dataDotThreshold_ = image_.totalLength * 3 / 16;
    sequence_ = 0;
    resendCount_ = 0;
    awaiting_ = false;
    return true;
}

void CFlasherLink::CloseImage() {
    // Assigning an empty image drops the blocks together with the file handles they hold.
    image_ = {};
}

ImageTarget CFlasherLink::Target() const {
    // Describes the chip to the image parser. The values mean something only after identification
    // has set the chip flags and deviceId_.
    return {.dataFlash = dataFlash_,
            .m25p32 = m25p32_,
            .chip = FindFlashChip(static_cast<uint16_t>(deviceId_)),
            .eraseUnitSize = EraseUnitSize(),
            .crcInit = settings_.imageCrcInit};
}

bool CFlasherLink::CheckEquipment() {
    // Zero marks the code as unknown for the first exchange, and a unit that reports zero is
    // refused below.
    unitEquipmentCode_ = 0;
    error_ = false;
    RunPhases({FlasherPhase::EquipmentCode});
    RunUntilDone();
    if (error_) return false;
    const uint32_t unit = unitEquipmentCode_;
    const uint32_t code = image_.equipmentCode, mask = image_.equipmentMask;
    // Only the bits in the mask have to agree. With code 0x1200 and mask 0xFF00, unit 0x1234
    // passes and 0x1334 does not. This happens before the erase phase, so a refusal leaves the
    // flash as it was.
    if (unit == 0 || (unit & mask) != (code & mask)) {
        phase_ = FlasherPhase::EquipmentCode;  // the exchange passed, the check did not
        ReportErrorF(
            "Incompatible Device Firmware\nEquipment\t: %4.4X\nFirmware\t: %4.4X\nMask\t\t: "
            "%4.4X",
            unit, code, mask);
        return false;
    }
    Note(" equipment code\t\t: %4.4Xh\r\n", unit);
    // The second exchange hands the unit its own code back.
    RunPhases({FlasherPhase::EquipmentCode});
    RunUntilDone();
    // A failed second exchange has been shown; the update must not go on as if it passed.
    return !error_;
}

bool CFlasherLink::OpenImage(const std::string& imgPath) {
    const std::string path = imgPath;  // the wizard may change its copy while this runs
    CloseImage();
    // Cleared before anything can fail, so that the failed phase and the touched flag describe
    // this run and not the previous one.
    failedPhase_ = FlasherPhase::Idle;
    flashTouched_ = false;
    cancelled_ = false;
    // Identification has to come first, because the parser needs the chip's data from Target().
    // Whether the owner's connect worked is read from identified_.
    if (!identified_) {
        if (owner_) owner_->ConnectForOperation();
        if (!identified_) return false;
    }
    phase_ = FlasherPhase::Image;
    FileHandle text(std::fopen(path.c_str(), "r"), &std::fclose);
    if (!text) return ReportErrorF("Can't open file %s", path.c_str()), false;
    FirmwareImageResult parsed = ParseFirmwareImage(text.get(), path, Target());
    if (!parsed.ok()) return ReportError(parsed.error), false;
    image_ = std::move(parsed.image);
    if (image_.hasEquipment && !CheckEquipment()) return false;

    ResetState();
    // Puts back what ResetState dropped: the connection is already up, so there is no probe to
    // wait for, and the begin banner with its notices is not repeated.
    waitingFirst_ = false;
    identified_ = true;
    announced_.beginBanner = true;
    RunPhases({FlasherPhase::Begin, FlasherPhase::Erase, FlasherPhase::Write, FlasherPhase::Verify,
               FlasherPhase::End});
    // Both follow ResetState, which would zero their positions. The write can be prepared this
    // early because the erase steps do not touch the data positions.
    PrepareErase();
    PrepareWrite();
    lastProgress_ = -1;
    SendNotice(kNoticeSession, 1);
    RunUntilDone();
    // A failed verify clears error_ to send END, hence the second flag.
    return !error_ && !verifyFailed_;
}

bool CFlasherLink::Reboot() {
    CloseImage();
    failedPhase_ = FlasherPhase::Idle;
    cancelled_ = false;
    if (!identified_) {
        if (owner_) owner_->ConnectForOperation();
        if (!identified_) return false;
    }
    ResetState();
    waitingFirst_ = false;
    identified_ = true;
    RunPhases({FlasherPhase::Reboot});
    RunUntilDone();
    if (error_) return false;
    // The session is ended here after a confirmed reboot, so the next operation has to connect and
    // identify the unit again. After a failure the connection is left open.
    Cleanup();
    ResetState();
    LogText(std::string(77, '-') + "\r\n");
    return true;
}

}  // namespace talvo::flasher
