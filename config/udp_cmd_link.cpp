/*
 * Carries one command at a time to a unit over UDP and holds the caller until an answer, a final
 * time-out or the end of the program. Start() leads to Connect(), which sends the probe; Command()
 * stores its request in members. Both then run WaitLoop(), which alternates sending, receiving and
 * pumping the host until replied_ or error_ is set. An error sticks: later commands fail until a
 * new connection, except for a password check after an authentication request. The reply accessors
 * read the receive buffer, which the next datagram overwrites.
 */
#include "config/udp_cmd_link.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/byte_order.h"
#include "platform/net.h"
#include "unitlink/cmd_frame.h"

namespace talvo::config {

namespace {

constexpr int kPollMs = 50;  // longest spell blocked on the socket between two pumps

}  // namespace

// Field 100 with length 4 on channel 3 gives 100 + 2 * 4 = 108 as the effective number; channels 0
// and 1 leave it at 100.
std::array<uint8_t, kFieldHeaderSize> MakeFieldHeader(int fieldNumber, int length, int channel) {
    const int effective = channel > 1 ? fieldNumber + (channel - 1) * length : fieldNumber;
    std::array<uint8_t, kFieldHeaderSize> header{};
    talvo::putLe16(header.data() + 0, static_cast<uint16_t>(fieldNumber));
    talvo::putLe16(header.data() + 2, static_cast<uint16_t>(effective));
    talvo::putLe16(header.data() + 4, static_cast<uint16_t>(length));
    talvo::putLe16(header.data() + 6, static_cast<uint16_t>(channel));
    return header;
}

// A password of 20 bytes or more fills the field and leaves no terminating zero.
std::array<uint8_t, kPasswordFieldSize> MakePasswordField(const std::string& password) {
    std::array<uint8_t, kPasswordFieldSize> field{};
    std::memcpy(field.data(), password.data(), std::min(password.size(), field.size()));
    return field;
}

CUdpCmdLink::CUdpCmdLink(ICmdLinkHost* host, CmdLinkSettings settings,
                         std::unique_ptr<LinkClock> clock)
    : LinkReports({.maxText = 1023, .socketNoteLead = " ", .socketNoteTail = ""}),
      host_(host),
      settings_(settings),
      clock_(clock ? std::move(clock) : std::make_unique<LinkClock>()) {}

CUdpCmdLink::~CUdpCmdLink() {
    // The owner may already be gone: close quietly.
    socket_.Close();
}

// ---- reports ------------------------------------------------------------------------------

void CUdpCmdLink::NoteText(const std::string& text) {
    if (host_) host_->ShowStatus(text);
}

void CUdpCmdLink::ShowFailure(const std::string& text) {
    // Set even without a host, so a reported failure ends the wait whether or not anybody sees it.
    error_ = true;
    if (host_) {
        host_->Beep();
        host_->ShowErrorDialog(text);
    }
}

// ---- opening and closing ------------------------------------------------------------------

int CUdpCmdLink::Start(const std::string& host) {
    if (connected_) Close();
    if (!started_) {
        Note(" socket startup..");
        started_ = true;
        Note("%s", "");
    }
    hostName_ = host;
    return Connect();
}

int CUdpCmdLink::Connect() {
    // One byte more than gethostname() may fill, so the name stays terminated even if it is cut.
    char localName[257] = {};
    if (::gethostname(localName, 256) != 0)
        return ReportSocketError("PC Host name failed", wsaErrorFromErrno(errno));
    Note(" socket port:%d -> %s", settings_.unitPort, hostName_.c_str());
    if (connected_) Close();

    clock_->SleepMs(500);
    if (!socket_.Open(hostName_, settings_.unitPort, settings_.localPort))
        return ReportOpenFailure(socket_, "PC Host name failed", settings_.localPort);
    const uint8_t* a = socket_.PeerAddress();
    Note(" socket port:%d -> %d:%d:%d:%d", settings_.unitPort, a[0], a[1], a[2], a[3]);

    const auto sendProbe = [this] {
        return socket_.Send(kCmdProbe.data(), kCmdProbe.size()) ==
               static_cast<long>(kCmdProbe.size());
    };
    // The probe goes out twice, half a second apart, so losing one datagram need not fail the
    // connection. A send error on either one does.
    bool sent = sendProbe();
    if (sent) {
        clock_->SleepMs(500);
        sent = sendProbe();
    }
    if (!sent) {
        // errno is saved first because closing the socket may change it.
        const int err = errno;
        socket_.Close();
        return ReportSocketError("sendto()", wsaErrorFromErrno(err));
    }
    sendTime_ = clock_->NowSeconds();
    Note(" waiting response..");
    // ReceiveStep() ignores the socket until connected_ is set, and the reset must clear an old
    // error_ or the wait would end at once.
    connected_ = true;
    ResetExchange();
    WaitLoop();
    return error_ ? -1 : 0;
}

// Session words go back to zero here, so SetSessionWords() has to follow the connection. The first
// command after it carries sequence 1.
void CUdpCmdLink::ResetExchange() {
    probeWait_ = true;
    pending_ = busy_ = error_ = lossy_ = false;
    resendCount_ = 0;
    sequence_ = 0;
    awaiting_ = replied_ = false;
    session_[0] = session_[1] = 0;
    replyStatus_ = lastStatus_ = 0;
}

void CUdpCmdLink::Close() {
    socket_.Close();
    connected_ = false;
    probeWait_ = true;
    Note(" socket close");
}

void CUdpCmdLink::Cleanup() {
    if (!started_) return;
    if (connected_) {
        socket_.Close();
        connected_ = false;
    }
    Note(" socket cleanup..");
    // Either flag ends a WaitLoop() still running further up the stack, when this is called from
    // an event it pumped.
    error_ = replied_ = true;
    clock_->SleepMs(500);
    started_ = false;
    Note("%s", "");
}

void CUdpCmdLink::SetSessionWords(uint32_t first, uint32_t second) {
    session_[0] = first;
    session_[1] = second;
}

// ---- one exchange -------------------------------------------------------------------------

int CUdpCmdLink::Command(int code, const void* payload, int length, uint8_t* replyBuffer,
                         int* replySize) {
    // Events pumped during a wait can lead back here; a second command would overwrite the members
    // the first one is using.
    if (!connected_ || busy_) return -1;
    // A new login after the unit asked for one may run.
    if (code == kCmdCheckPassword && error_ && lastStatus_ == kStatusAuthRequest) error_ = false;

    code_ = code;
    // A null payload counts as empty, and a negative length becomes 0.
    const int n = payload ? std::clamp(length, 0, kMaxPayload) : 0;
    const auto* bytes = static_cast<const uint8_t*>(payload);
    payload_.assign(bytes, bytes + n);
    replyBuffer_ = replyBuffer;
    replySize_ = replySize;
    ++sequence_;
    pending_ = busy_ = true;
    sendingShown_ = awaiting_ = replied_ = false;
    resendCount_ = 0;
    replyStatus_ = 0;

    WaitLoop();

    int result = 0;
    // ReportErrorF() puts the link in the error state through ShowFailure(), hence the reset after
    // it. For an authentication request the error stays, so only a password check can go on.
    if (replyStatus_ == kStatusUnknownCommand) {
        ReportErrorF("Unknown cmdcode(%d)", code);
        error_ = false;  // only this command fails
        result = -1;
    } else if (replyStatus_ == kStatusAuthRequest) {
        ReportError(
            "Authentication Procedure Request.\n(Remote Host Restarted or  another User Lock "
            "Resource).");
        result = -1;
    }
    // Released only after the error boxes have closed, so a command started while one is open is
    // refused.
    pending_ = busy_ = false;
    replyBuffer_ = nullptr;
    replySize_ = nullptr;
    return error_ ? -1 : result;
}

// Probe and command phases share this loop: while probeWait_ is set only the probe's time-out is
// checked and nothing is sent.
void CUdpCmdLink::WaitLoop() {
    while (!replied_ && !error_) {
        bool sent = false;
        if (probeWait_)
            ProbeTimeoutStep();
        else if (!error_ && pending_)
            sent = SendStep();
        // A frame just sent has no answer yet: pump, then block until one comes. The wait sees
        // a reply that came meanwhile at once, so one pump and one receive per exchange.
        const bool active = !sent && ReceiveStep();
        if (replied_ || error_) break;
        if (!host_ || host_->PumpStatusWindow()) {
            error_ = true;  // the program is quitting (or nobody shows the wait)
            break;
        }
        // Nothing to do until a datagram arrives or a time-out falls due.
        if (!active) clock_->WaitReadable(connected_ ? socket_.fd() : -1, kPollMs);
    }
}

void CUdpCmdLink::ProbeTimeoutStep() {
    if (clock_->NowSeconds() - sendTime_ < kProbeTimeoutSeconds) return;
    probeWait_ = false;
    if (!error_) ReportError("Remote host not answered\nTimeout assigment");
}

bool CUdpCmdLink::SendStep() {
    if (!sendingShown_) {
        Note(" sending...");
        sendingShown_ = true;
    }
    // Each time-out up to the fifth falls through to a resend, and the sixth gives up: six rounds
    // of 5 seconds, about 30 seconds in all.
    if (awaiting_ && clock_->NowSeconds() - sendTime_ >= kReplyTimeoutSeconds) {
        // Stays set until the next connection, so later field reads and writes are sent twice from
        // the start.
        lossy_ = true;
        awaiting_ = false;
        Note(" waiting(cmd%d): ?%s", code_, std::string(resendCount_, '?').c_str());
        if (++resendCount_ > kMaxResends) {
            ReportError("Remote host not answered\nTimeout assigment");
            return false;
        }
    }
    if (awaiting_) return false;

    const std::size_t n = payload_.size();
    if (n) std::memcpy(send_ + kHeaderSize, payload_.data(), n);
    // This port's frames carry the two session words between the header and the payload.
    talvo::putLe32(send_ + kSessionOffset, session_[0]);
    talvo::putLe32(send_ + kSessionOffset + 4, session_[1]);
    // Session words and payload are in place before the frame is sealed. A resend keeps the same
    // sequence, so a late answer to an earlier copy still counts.
    sendLength_ = n + kHeaderSize;
    sealCmdFrame({send_, sendLength_}, {.sequence = sequence_,
                                        .code = static_cast<uint16_t>(code_),
                                        .payloadLength = static_cast<uint16_t>(n)});
    awaiting_ = true;
    sendTime_ = clock_->NowSeconds();
    // A frame that fails to go out shows up as a time-out and is sent again.
    if (connected_) socket_.Send(send_, sendLength_);
    // Both copies carry one sequence number. The first answer ends the exchange, and a second one
    // arriving during the next command fails the sequence check.
    if (lossy_ && (code_ == kCmdReadField || code_ == kCmdWriteField)) {
        clock_->SleepMs(2);
        if (connected_) socket_.Send(send_, sendLength_);
    }
    return true;
}

// True means a datagram was taken, even a useless one, so the loop looks for another before it
// blocks.
bool CUdpCmdLink::ReceiveStep() {
    if (!connected_ || error_) return false;
    // The connected socket hands over datagrams from the unit's address and port only.
    const long n = socket_.Receive(receive_, kMaxDatagram);
    // -1 means nothing is waiting; lower values are socket errors.
    if (n == -1) return false;
    if (n < 0) {
        ReportSocketError("Receive error", wsaErrorFromErrno(errno));
        return false;
    }
    if (n == 0) return true;
    receiveLength_ = static_cast<std::size_t>(n);
    // Clears what a longer earlier datagram left behind, so the header accessors never mix two
    // replies.
    std::memset(receive_ + n, 0, kReceiveSize - receiveLength_);
    // Any datagram that is not empty answers the probe; its contents are not checked.
    if (probeWait_) {
        probeWait_ = false;
        replied_ = true;
    }

    const auto reply = parseCmdHeader({receive_, receiveLength_});
    // The CRC never covers bytes that did not arrive (a length field past the datagram fails).
    if (awaiting_ && reply && !checkCmdFrameCrc(receive_, receiveLength_)) {
        // awaiting_ stays set, so a damaged reply is treated like a lost one and the time-out
        // sends the command again.
        Note(" warning: bad CRC");
        return true;
    }
    if (!(pending_ && awaiting_ && reply && reply->sequence == sequence_)) return true;

    const uint16_t status = reply->code;
    if (status == kStatusAuthRequest || status == kStatusUnknownCommand) {
        awaiting_ = false;
        replied_ = true;
        replyStatus_ = lastStatus_ = status;
    } else if (status == kStatusReply) {
        awaiting_ = false;
        replied_ = true;
        replyStatus_ = lastStatus_ = status;
        // A reply without its session words or its whole payload carries no data to use.
        const std::size_t payloadLength = reply->payloadLength;
        // A payload length of 40 needs a datagram of at least 28 + 40 = 68 bytes. The exchange is
        // already marked as answered, so a short reply is reported and not requested again.
        if (receiveLength_ < static_cast<std::size_t>(kHeaderSize) ||
            kHeaderSize + payloadLength > receiveLength_) {
            ReportErrorF("Bad reply length(cmd%d): %d bytes", code_, static_cast<int>(n));
            return true;
        }
        // A 100-byte reply needs *replySize_ to be at least 101. Otherwise the buffer and size
        // stay untouched, the command still succeeds, and the data can be read through
        // ReplyPayload().
        if (replyBuffer_ && replySize_ && n < *replySize_) {
            std::memcpy(replyBuffer_, receive_, receiveLength_);
            *replySize_ = static_cast<int>(n);
        }
    } else {
        return true;  // another status: not an answer, the wait goes on
    }
    if (!error_) Note("%s", "");
    return true;
}

// ---- reply fields -------------------------------------------------------------------------

CmdHeader CUdpCmdLink::LastHeader() const {
    // Reads the buffer without checks: all zeros before the first datagram, and possibly an
    // unmatched one after a failed command.
    return readCmdHeader(std::span<const uint8_t, CmdHeader::kSize>(receive_, CmdHeader::kSize));
}

uint16_t CUdpCmdLink::ResultWord() const {
    return LastHeader().param1;
}

uint32_t CUdpCmdLink::Value() const {
    return LastHeader().param2;
}

uint32_t CUdpCmdLink::ReplySessionWord1() const {
    return talvo::getLe32(receive_ + kSessionOffset);
}

uint32_t CUdpCmdLink::ReplySessionWord2() const {
    return talvo::getLe32(receive_ + kSessionOffset + 4);
}

std::span<const uint8_t> CUdpCmdLink::ReplyPayload() const {
    // Without this test the unsigned subtraction below would wrap to a huge length.
    if (receiveLength_ < static_cast<std::size_t>(kHeaderSize)) return {};
    const std::size_t n =
        std::min<std::size_t>(LastHeader().payloadLength, receiveLength_ - kHeaderSize);
    // The view points into the receive buffer, so copy the data before the next command.
    return {receive_ + kHeaderSize, n};
}

}  // namespace talvo::config
