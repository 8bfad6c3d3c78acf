/*
 * Holds a command conversation with one unit over datagrams. Sequenced commands go through a
 * single slot and are resent until answered or given up, while status queries, logins and clock
 * syncs go out unsequenced beside it. Received datagrams enter at HandleDatagram and part into
 * event packets, which fill the status tables, and reply frames, which are matched to the pending
 * command. Results reach the main window as posted messages carrying the unit index. Connect has
 * to succeed before SendCmd starts the protocol; after that, periodic Poll and OnTick calls drive
 * queries, resends and reconnects.
 */
#include "unitlink/my_cmd_socket.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "controls/message_pump.h"
#include "platform/byte_order.h"
#include "platform/net.h"
#include "unitlink/unit_link_services.h"
#include "unitlink/unit_messages.h"

using namespace talvo;

namespace {

// HandleDatagram compares these leading bytes to tell an event packet from a reply frame.
constexpr uint8_t kPacketMark[3] = {0x40, 0x2B, 0x21};
// Bytes of a packet that any handler reads; a shorter datagram reads the rest as zero.
constexpr int kPacketReadSize = 128;

// Whole seconds cut off the fraction, so a limit can be met early: sent at 1900 ms (1) and checked
// at 3000 ms (3) counts as 2 seconds.
int64_t nowSeconds() {
    return static_cast<int64_t>(tickCount64() / 1000);
}

// Copies at most n characters, stopping after a zero, into a zeroed field.
void copyText(uint8_t* dst, const uint8_t* src, int n) {
    // Clearing the whole field first removes the tail of a longer text left by an earlier packet.
    std::memset(dst, 0, size_t(n));
    for (int i = 0; i < n && src[i] != 0; ++i) dst[i] = src[i];
}

// Local calendar time -> seconds since the epoch, daylight saving as the system decides. Every
// unit sends its clock once a second and mktime looks at the zone file each time: the start of
// the last local hour is kept (per thread), and times within that hour are counted from it.
int64_t localSeconds(std::tm tm) {
    // The -1 values match no packet time, since OnTimePacket gives years from 100 up, so the first
    // call on a thread goes through mktime.
    struct HourStart {
        int year = -1, mon = -1, mday = -1, hour = -1;
        int64_t seconds = 0;
    };
    thread_local HourStart last;
    const int min = tm.tm_min, sec = tm.tm_sec;
    if (tm.tm_year != last.year || tm.tm_mon != last.mon || tm.tm_mday != last.mday ||
        tm.tm_hour != last.hour || min < 0 || min > 59 || sec < 0 || sec > 59) {
        std::tm start = tm;
        start.tm_min = start.tm_sec = 0;
        start.tm_isdst = -1;
        // The key comes from tm, not start, because mktime may rewrite start's fields: hour 25
        // would turn into hour 1 of the next day.
        last = {tm.tm_year, tm.tm_mon, tm.tm_mday, tm.tm_hour,
                static_cast<int64_t>(std::mktime(&start))};
        // Minutes or seconds outside 0..59 can carry the time into another hour, perhaps across a
        // daylight saving change, so mktime works out the full time.
        if (min < 0 || min > 59 || sec < 0 || sec > 59) {
            tm.tm_isdst = -1;
            return static_cast<int64_t>(std::mktime(&tm));
        }
    }
    // For 14:25:10 this is the kept start of 14:00 plus 25 * 60 + 10 = 1510 seconds.
    return last.seconds + min * 60 + sec;
}

QString channelLabel(int channel) {
    // Channel 32 gives "32"; channel 33 gives character 65, "A".
    if (channel > 32) return QString(QChar(channel + 32));
    return QString::number(channel);
}

// Accepted model blocks: block length -> channels and model codes.
bool modelBlockAccepted(int length, int code) {
    // OnTimePacket reads length - 4 level bytes, so length 6 means 2 channels and 36 means 32. A
    // longer length accepted here would write past the 32 entries of m_dcLevel.
    switch (length) {
        case 6:
        case 12:
            return code >= 164 && code <= 166;
        case 8:
            return code >= 161 && code <= 166;
        case 10:
        case 16:
        case 20:
        case 28:
        case 36:
            return code == 164;
        default:
            return false;
    }
}

}  // namespace

CMyCmdSocket::CMyCmdSocket() {
    // Until the first time packet arrives, the unit clock reads as this computer's time.
    m_nUnitClock = QDateTime::currentSecsSinceEpoch();
    // Every monitored unit sends its clock once a second: received on the shared thread, the
    // GUI thread handles them in batches instead of waking and reading for each one.
    ReceiveOnSharedThread(true);
}

CMyCmdSocket::~CMyCmdSocket() {
    // Disconnect posts through UnitLinkHost(), so the host has to outlive a socket that is still
    // connected.
    Disconnect(true);
}

// --- connection ---

int CMyCmdSocket::Connect(int unit, const QString& host, uint16_t port, const QString& login,
                          const QString& password) {
    if (!IsWinsockReady()) {
        ShowErrorId(103);
        return -1;
    }
    // An open link is kept as it is: a new host, login or password passed here is ignored until
    // Disconnect.
    if (IsConnected()) return 0;
    m_nUnit = unit;
    SetName(host);
    // The credentials are kept as UTF-8 bytes because SendDirect builds a fresh AUTH payload from
    // them whenever the unit asks for a login.
    m_login = login.toUtf8();
    m_password = password.toUtf8();
    OpenStep step = OpenStep::None;
    int error = CreateAndConnect(host, port, &step);
    if (error != 0) {
        if (step == OpenStep::Create) {
            ReportSocketError(error, QStringLiteral("Create CmdSocket"));
        } else {
            ReportSocketError(error, error == WSAEINVAL
                                         ? QStringLiteral("Connect CmdSocket/Invalid Host Address")
                                         : QStringLiteral("Connect CmdSocket"));
        }
        Close();
        return error;
    }
    // The reset comes before the connected flag, so the send and poll methods, which test that
    // flag, start from clean counters and an empty slot.
    ResetState();
    SetConnected(true);
    return 0;
}

int CMyCmdSocket::SendCmd() {
    m_nUnitState = 0;
    Post(WM_UNIT_STATE, UNIT_STATE_CONNECTING);
    // Cleared first so that a failure can be told apart: non-zero afterwards is a socket error,
    // zero means the command was refused or only partly sent. A result of 0 means sent, not
    // answered; OnConnectReply reports the answer.
    m_nSendError = 0;
    int result = PostCommand(CMD_CONNECT, 0, 0);
    if (result != 0) {
        if (m_nSendError != 0)
            ReportSocketError(m_nSendError, QStringLiteral("Send CmdSocket"));
        else
            ShowError(QStringLiteral("SendCmd()"));
    }
    return result;
}

void CMyCmdSocket::Disconnect(bool sendDisconnect) {
    if (!IsConnected()) return;
    // Receiving stops first, so no reply is handled during the teardown. DISCONNECT must go out
    // before SetConnected(false), because SendFrame refuses to send once the flag is down.
    ShutdownReceive();
    if (sendDisconnect) SendDirect(CMD_DISCONNECT, 0);
    SetConnected(false);
    m_nUnitState = 0;
    m_bDevicePower = false;
    Post(WM_UNIT_CONNECTSTATE, 0);
    // Wakes a caller waiting in WaitIdleThenPost; its PostCommand then returns -1 because the link
    // is no longer connected.
    SetIdle(true);
    Close();
}

void CMyCmdSocket::ResetState() {
    m_nUnitState = 0;
    // The posting methods raise this before sending, so the first command of a connection carries
    // 1. Unsequenced frames are built with 0.
    m_nSequence = 0;
    m_nPendingCode = 0;
    m_nPendingParam1 = 0;
    m_nPendingParam2 = 0;
    m_pendingPayload.clear();
    m_bKeepReply = false;
    m_lastReply.clear();
    m_bSlotTaken = m_bOutstanding = m_bAwaitingReply = false;
    m_nSentAt = 0;
    m_nAttempts = 0;
    SetIdle(true);
    m_nIdlePolls = 0;
    m_nRepollSelect = 0;
    m_bReconnecting = false;
    m_nReconnectPolls = 0;
    m_bVersionRequested = m_bVersionKnown = false;
    m_nWebPort = 80;
    m_nFtpPort = 21;
    m_nTimeRefreshPolls = 0;
    m_bAuthRequested = false;
    m_bBusyWarningDue = m_bBusyWarningPosted = false;
    m_nBusyFreeReplies = 0;
    m_bAuthErrorShown = false;
    m_bDevicePower = false;
    m_bSyncArmed = false;
    m_nSyncsRemaining = 0;
    m_bMistimingWarned = false;
    ForgetReceived();
    m_nFreeSpaceKB = 0;
    m_bFlushActive = false;
    m_nBufferUsed = m_nBufferTotal = 0;
    m_nModelCode = m_nModelSubCode = m_nCpuLoad = 0;
    m_dcLevel.fill(0);
    m_bParamsValid = false;
    m_nParamsSequence = 0;
    m_nChannelCount = 0;
    m_nModelNumber = 0;
    m_bModelFlag = false;
    m_bBufferPresent = false;
    // Equal positions mean an empty ring, so the old records need no clearing.
    for (auto& ring : m_logRings) ring.read = ring.write = 0;
    m_nUnitClock = QDateTime::currentSecsSinceEpoch();
}

// Only the received flags fall; the tables keep their last values for readers while PollOnce asks
// for the status kinds again.
void CMyCmdSocket::ForgetReceived() {
    m_bTimeReceived = false;
    m_bAllInfoReceived = false;
    m_bAllStatesReceived = false;
    m_infoReceived.fill(false);
    m_stateReceived.fill(false);
}

// Flag and event must change together: WaitIdleThenPost tests the flag and then waits on the
// event.
void CMyCmdSocket::SetIdle(bool idle) {
    m_bIdle = idle;
    if (idle)
        m_idleEvent.set();
    else
        m_idleEvent.reset();
}

void CMyCmdSocket::Post(uint32_t id, int64_t lParam) {
    // The window is looked up for each message, and the message is dropped when the window is
    // gone.
    MessageTarget target = UnitLinkHost().MainWindow();
    if (target.isAlive()) target.post(id, static_cast<uint64_t>(m_nUnit), lParam);
}

// --- sending ---

int CMyCmdSocket::SendFrame(uint16_t code, const std::vector<uint8_t>& frame) {
    if (IsTraceShown(0)) Trace(QStringLiteral("send %1").arg(QLatin1String(cmdCodeName(code))));
    if (!IsConnected()) return -1;
    long sent = Send(frame.data(), frame.size());
    // A partly sent frame counts as a failure with error 0. Success leaves m_nSendError unchanged,
    // so callers that read it clear it beforehand.
    if (sent != static_cast<long>(frame.size())) {
        m_nSendError = sent < 0 ? GetLastError() : 0;
        return -1;
    }
    return 0;
}

// The slot stays taken until a reply completes the command, BUSY puts it back or the time-outs run
// out. A -1 caused by a failed send leaves the command in the slot, and OnTick sends it again
// after the time-out; a -1 from the first check queues nothing.
int CMyCmdSocket::PostCommand(uint16_t code, uint16_t param1, uint32_t param2) {
    // After BUSY the slot is free although the old command is still outstanding, so a command
    // posted then replaces it.
    if (!IsConnected() || m_bSlotTaken) return -1;
    m_bSlotTaken = true;
    m_nPendingCode = code;
    m_nPendingParam1 = param1;
    m_nPendingParam2 = param2;
    m_pendingPayload.clear();
    m_bKeepReply = false;
    m_bOutstanding = true;
    // With no reply awaited, SendPending skips the time-out check and sends at once.
    m_bAwaitingReply = false;
    m_nAttempts = 0;
    ++m_nSequence;
    SetIdle(false);
    return SendPending() < 0 ? -1 : 0;
}

int CMyCmdSocket::PostCommandData(uint16_t code, const uint8_t* payload, int payloadLength) {
    if (!IsConnected() || m_bSlotTaken) return -1;
    m_bSlotTaken = true;
    m_nPendingCode = code;
    m_nPendingParam1 = 0;
    m_nPendingParam2 = 0;
    const int kept = std::clamp(payloadLength, 0, int(CmdFrame::kMaxRequestPayload));
    // A null payload gives an empty range whatever the length says; Reconnect relies on this.
    m_pendingPayload.assign(payload, payload ? payload + kept : payload);
    m_bKeepReply = true;
    // Emptied here, so GetLastReply stays empty until the matching QUERY reply arrives.
    m_lastReply.clear();
    m_bOutstanding = true;
    m_bAwaitingReply = false;
    m_nAttempts = 0;
    ++m_nSequence;
    SetIdle(false);
    return SendPending() < 0 ? -1 : 0;
}

// Returns 1 when the command was given up, 0 when it was sent or is still within its time limit,
// and -1 when sending failed. A resend keeps the same sequence number, so a late answer to an
// earlier copy still matches.
int CMyCmdSocket::SendPending() {
    // On giving up, Reconnect has already put its own CONNECT in the slot, so nothing more may be
    // sent here.
    if (CheckReplyTimeout(m_bReconnecting ? kReconnectReplyTimeoutSec : kReplyTimeoutSec)) return 1;
    if (m_bAwaitingReply) return 0;
    const auto frame =
        buildCmdRequest(m_nSequence, m_nPendingCode, m_nPendingParam1, m_nPendingParam2,
                        m_pendingPayload.data(), m_pendingPayload.size());
    // Set before the send, so a failed send also waits for the time-out instead of being repeated
    // at the next tick.
    m_bAwaitingReply = true;
    m_nSentAt = nowSeconds();
    return SendFrame(m_nPendingCode, frame);
}

// False means either "still waiting" or "timed out, send again"; the caller tells them apart by
// m_bAwaitingReply, which a time-out clears.
bool CMyCmdSocket::CheckReplyTimeout(int limitSec) {
    if (!m_bAwaitingReply) return false;
    if (nowSeconds() - m_nSentAt < limitSec) return false;
    m_bAwaitingReply = false;
    TraceLevel(1, QStringLiteral("timeout %1/%2")
                      .arg(QLatin1String(cmdCodeName(m_nPendingCode)))
                      .arg(m_nAttempts));
    ++m_nAttempts;
    // With the 2 second limit a silent unit is sent the command at about 0, 2, 4 and 6 seconds and
    // given up at 8, when m_nAttempts reaches 4. After a DEVICE_POWER packet the first time-out is
    // enough, unless a reconnect is already running.
    if (m_nAttempts > kMaxAttempts || (m_bDevicePower && !m_bReconnecting)) {
        // The slot must be free before Reconnect, because PostCommandData refuses while it is
        // taken.
        m_bSlotTaken = m_bOutstanding = m_bAwaitingReply = false;
        SetIdle(true);
        TraceLevel(3, QStringLiteral("Trying Reconnect"));
        Post(WM_UNIT_STATE, UNIT_STATE_LINK_LOST);
        ForgetReceived();
        Reconnect();
        return true;
    }
    return false;
}

// Starts a CONNECT with the attempt count back at 0. If that one runs out too, CheckReplyTimeout
// comes back here, so the tries go on until a reply or Disconnect.
void CMyCmdSocket::Reconnect() {
    m_nIdlePolls = 0;
    Post(WM_UNIT_RECONNECT, 0);
    m_bReconnecting = true;
    m_nReconnectPolls = 0;
    // When LinkLost got here with a command still in the slot, this CONNECT is refused and the
    // older command goes on under the 5 second limit.
    PostCommandData(CMD_CONNECT, nullptr, 0);
}

void CMyCmdSocket::LinkLost() {
    TraceLevel(3, QStringLiteral("Connection Reseted. Trying Reconnect"));
    Post(WM_UNIT_STATE, UNIT_STATE_LINK_LOST);
    ForgetReceived();
    Reconnect();
}

// Bypasses the slot, so it can go out while a sequenced command awaits its reply. Nothing resends
// it; a lost status query is made good by a later poll.
int CMyCmdSocket::SendDirect(uint16_t code, uint16_t param1) {
    if (!IsConnected()) return -1;
    std::vector<uint8_t> frame;
    if (code == CMD_AUTH) {
        const auto auth =
            makeAuthPayload(std::string_view(m_login.constData(), m_login.size()),
                            std::string_view(m_password.constData(), m_password.size()));
        frame = buildCmdRequest(0, code, param1, 0, auth.data(), auth.size());
    } else {
        frame = buildCmdRequest(0, code, param1, 0);
    }
    m_nSendError = 0;
    return SendFrame(code, frame);
}

int CMyCmdSocket::SendSyncTime() {
    if (!IsConnected()) return -1;
    // Read once, so date and time cannot fall on different sides of midnight.
    const QDateTime now = QDateTime::currentDateTime();
    CmdSyncTime t;
    t.year = uint16_t(now.date().year());
    t.month = uint16_t(now.date().month());
    // Qt counts Monday as 1 to Sunday as 7; the remainder makes Sunday 0 and leaves Monday to
    // Saturday as 1 to 6.
    t.dayOfWeek = uint16_t(now.date().dayOfWeek() % 7);
    t.day = uint16_t(now.date().day());
    t.hour = uint16_t(now.time().hour());
    t.minute = uint16_t(now.time().minute());
    t.second = uint16_t(now.time().second());
    const auto payload = makeSyncTimePayload(t);
    m_nSendError = 0;
    return SendFrame(CMD_SYNCTIME,
                     buildCmdRequest(0, CMD_SYNCTIME, 0, 0, payload.data(), payload.size()));
}

// --- timers ---

void CMyCmdSocket::OnTick() {
    // For a command in flight this checks the time-out; for one put back by BUSY, which awaits no
    // reply, it sends it again.
    if (IsConnected() && m_bOutstanding) SendPending();
}

void CMyCmdSocket::Poll() {
    // Dropping the marker lets the next status packet ask for more even if the answer to the last
    // re-poll was lost.
    m_nRepollSelect = 0;
    PollOnce();
}

// Status packets that complete one kind of status ask for the next kind at once. A flood of
// "configuration changed" events keeps resetting what was received, which would turn every
// answer into another request: at most one such re-poll is outstanding per unit, until a packet
// of the kind it asked for arrives or the poll timer runs.
void CMyCmdSocket::RepollAfterPacket() {
    if (m_nRepollSelect != 0) return;
    m_nRepollSelect = PollOnce();
}

// Sends at most one request per call. The later tests override the earlier ones, so the order of
// need is login, channel states, time, info and last the plain WDTRESET.
uint16_t CMyCmdSocket::PollOnce() {
    if (!IsConnected()) return 0;
    if (m_bReconnecting) {
        // While reconnecting, four calls return here and the fifth goes on.
        if (++m_nReconnectPolls < kReconnectPollStep) return 0;
        m_nReconnectPolls = 0;
    }
    uint16_t code = CMD_WDTRESET;
    uint16_t param1 = 0;
    // Counted from 0, the value passes 50 on the 52nd poll, which then asks for the time again.
    if (m_nTimeRefreshPolls++ > kTimeRefreshPolls) m_bTimeReceived = false;
    if (!m_bAllInfoReceived) {
        code = CMD_GETSTATUS;
        param1 = CMD_SELECT_INFO;
    }
    if (!m_bTimeReceived) {
        code = CMD_GETSTATUS;
        param1 = CMD_SELECT_TIME;
        m_nTimeRefreshPolls = 0;
    }
    if (!m_bAllStatesReceived) {
        code = CMD_GETSTATUS;
        param1 = CMD_SELECT_CHANNELS;
    }
    const bool sendAuth = m_bAuthRequested;
    if (sendAuth) {
        // One AUTHREQ leads to one AUTH; another needs a new AUTHREQ.
        m_bAuthRequested = false;
        code = CMD_AUTH;
        param1 = 0;
    }
    // A unit that wants a login first gets it before the version query, which it would only
    // answer with another AUTHREQ.
    if ((m_nIdlePolls++ > kIdlePollsProbe || !m_bVersionRequested) && !sendAuth) {
        // The version counts as requested only when CHECKVER was really queued; a query refused
        // because another command is in flight is tried again by the next poll.
        if (!m_bSlotTaken) {
            // Also serves as a link probe: the 7th poll in a row without a datagram sends
            // CHECKVER, and since it is sequenced, silence ends in a reconnect.
            m_bVersionRequested = true;
            m_nIdlePolls = 0;
            PostCommand(CMD_CHECKVER, 0, 0);
        }
        return 0;
    }
    // A sync only takes the place of a WDTRESET, so it waits until the status kinds have arrived.
    // After one request the next such poll finds the count at 0, disarms and sends its WDTRESET as
    // usual.
    if (m_bSyncArmed && code == CMD_WDTRESET) {
        if (m_nSyncsRemaining > 0) {
            --m_nSyncsRemaining;
            SendSyncTime();
            return 0;
        }
        m_bSyncArmed = false;
    }
    if (SendDirect(code, param1) != 0) {
        // An unreachable host starts a reconnect at once; other errors are only traced, and the
        // next poll tries again.
        if (m_nSendError == WSAEHOSTUNREACH)
            LinkLost();
        else if (m_nSendError != 0)
            TraceLevel(3, QStringLiteral("Sending ERROR"));
        return 0;
    }
    // The selector tells RepollAfterPacket which status kind is now outstanding; WDTRESET and AUTH
    // give 0.
    return code == CMD_GETSTATUS ? param1 : 0;
}

// --- channel commands ---

int CMyCmdSocket::WaitIdleThenPost(uint16_t code, uint16_t param1, uint32_t param2) {
    // The wait's result is not needed: if the slot is still taken after it, or was taken again by
    // something the message loop ran, PostCommand returns -1.
    if (!m_bIdle) WaitWithMessageLoopEx(&m_idleEvent, kIdleWaitMs, nullptr, nullptr);
    return PostCommand(code, param1, param2);
}

int CMyCmdSocket::SetChannelState(int channel, bool on) {
    return WaitIdleThenPost(CMD_SETCHANNELSTATE, on ? 1 : 0, uint32_t(channel));
}

int CMyCmdSocket::SetChannelRecord(int channel, bool on) {
    return WaitIdleThenPost(CMD_CHANNELRECORD, on ? 1 : 0, uint32_t(channel));
}

int CMyCmdSocket::SetChannelExam(int channel, int localPort, bool on, int bitrateCode) {
    // Packs channel in bits 0-7, bitrate code in 8-15 and port in 16-31: channel 2, code 3 and
    // port 5000 (0x1388) give 0x13880302.
    const uint32_t param2 = (uint32_t(channel) & 0xFF) | ((uint32_t(bitrateCode) & 0xFF) << 8) |
                            ((uint32_t(localPort) & 0xFFFF) << 16);
    return WaitIdleThenPost(CMD_CHANNELEXAM, on ? 1 : 0, param2);
}

int CMyCmdSocket::FlashBuffer() {
    return WaitIdleThenPost(CMD_FLASHBUFFER, 1, 0);
}

void CMyCmdSocket::RequestTime() {
    SendDirect(CMD_GETSTATUS, CMD_SELECT_TIME);
    // The periodic refresh counts from this request, so it does not ask again shortly after.
    m_nTimeRefreshPolls = 0;
}

void CMyCmdSocket::RequestTimeSync() {
    m_bSyncArmed = true;
    m_nSyncsRemaining = 1;
}

void CMyCmdSocket::SetChannelCount(int n) {
    // The count is used as an offset into 32-entry arrays by the UpdateAll methods, so it must
    // stay within 0..32.
    m_nChannelCount = std::clamp(n, 0, kUnitMaxChannels);
}

// --- receiving ---

void CMyCmdSocket::OnData(int length) {
    (void)length;
    if (!IsConnected() || GetBufferSize() == 0) return;
    long n = Receive(ReceiveBuffer(), static_cast<size_t>(GetBufferSize()));
    if (n < 0) {
        // On a datagram socket this error means an earlier send was turned back by the other host,
        // so the link is treated as lost without waiting for time-outs.
        if (GetLastError() == WSAECONNRESET)
            LinkLost();
        else
            TraceLevel(3, QStringLiteral("Receive ERROR"));
        return;
    }
    HandleDatagram(ReceiveBuffer(), static_cast<int>(n));
}

void CMyCmdSocket::HandleDatagram(const uint8_t* data, int size) {
    if (!IsConnected() || !data || size < 0) return;
    ++m_nDatagramsReceived;
    // A datagram puts off the CHECKVER probe even if it is dropped further down.
    m_nIdlePolls = 0;
    // Six bytes cover the mark, the flags at 3, the type at 4 and the channel at 5.
    if (size >= 6 && std::memcmp(data, kPacketMark, 3) == 0) {
        OnEventPacket(data, size);
        return;
    }
    const auto reply = parseCmdHeader({data, size_t(size)});
    if (!reply) return;
    const bool authStatus = reply->code == CMD_STATUS_AUTHREQ || reply->code == CMD_STATUS_AUTHERR;
    // A frame that fails its CRC goes no further, awaited or not: a forged or damaged AUTHERR
    // must not open the authorisation box.
    if (!checkCmdFrameCrc(data, size_t(size))) {
        TraceLevel(3, QStringLiteral("recv BADCRC"));
        return;
    }
    // Authentication statuses pass without an awaited reply because unsequenced requests can draw
    // them too.
    if (m_bAwaitingReply || authStatus) OnReply(*reply, data, size);
}

void CMyCmdSocket::CompleteCommand() {
    // The pending code and sequence stay readable: TurnAwayCommand looks at the code afterwards,
    // and OnReply still matches late authentication statuses against the sequence.
    m_bSlotTaken = m_bOutstanding = m_bAwaitingReply = false;
    SetIdle(true);
}

void CMyCmdSocket::OnReply(const CmdHeader& reply, const uint8_t* data, int length) {
    const bool hadTimeouts = m_nAttempts > 0;
    // A frame with a good CRC shows that the unit answers, so both flags fall before the sequence
    // is compared, even if the match is then Ignore.
    m_bDevicePower = false;
    m_bReconnecting = false;
    if (hadTimeouts) TraceLevel(1, QStringLiteral("ok"));

    // An authentication status counts with the current sequence even when no reply is awaited
    // (after BUSY, or once the command has completed); every other status needs the awaited one.
    const bool authStatus = reply.code == CMD_STATUS_AUTHREQ || reply.code == CMD_STATUS_AUTHERR;
    const std::optional<uint16_t> outstanding =
        m_bAwaitingReply || authStatus ? std::optional<uint16_t>(m_nSequence) : std::nullopt;
    switch (matchCmdReply(reply.sequence, reply.code, outstanding)) {
        case CmdReplyMatch::Ignore:
            // The awaited command is left untouched, and its time-out keeps running.
            return;
        case CmdReplyMatch::Complete:
            if (reply.code == CMD_STATUS_QUERY) {
                OnQueryReply(reply, data, length, hadTimeouts);
            } else if (reply.code == CMD_STATUS_UNKNOWN) {
                // The command ends here without a resend and without a message to the window.
                CompleteCommand();
                TraceLevel(3, QStringLiteral("recv UNKNOWN"));
            }
            return;
        case CmdReplyMatch::Busy:
            return OnBusyReply();
        case CmdReplyMatch::AuthRequired:
            return OnAuthRequired();
        case CmdReplyMatch::AuthRefused:
            return OnAuthRefused();
    }
}

void CMyCmdSocket::OnQueryReply(const CmdHeader& reply, const uint8_t* data, int length,
                                bool hadTimeouts) {
    // Copied before the slot is released, because a handler below may post a new command over it.
    const uint16_t command = m_nPendingCode;
    if (m_bBusyWarningPosted) {
        // After a warning, three QUERY replies raise the count to 3 and the fourth re-arms the
        // warning. A BUSY in between sets the count back to 0.
        if (m_nBusyFreeReplies >= 3) {
            m_bBusyWarningDue = m_bBusyWarningPosted = false;
            m_nBusyFreeReplies = 0;
        } else {
            ++m_nBusyFreeReplies;
        }
    }
    if (m_bKeepReply) {
        // The frame's stated length is capped by the datagram's, and surplus bytes after the frame
        // are left out.
        const int frameLength = std::min<int>(reply.length, length);
        m_lastReply.assign(data, data + std::max(frameLength, int(CmdFrame::kHeaderSize)));
    }
    // Must come before the handlers: the poll in OnConnectReply may post CHECKVER, which needs a
    // free slot.
    CompleteCommand();
    TraceLevel(2, QStringLiteral("recv QUERY"));
    if (command == CMD_CHECKVER)
        OnVersionReply(reply);
    else if (command == CMD_CONNECT)
        OnConnectReply(reply, hadTimeouts);
}

void CMyCmdSocket::OnVersionReply(const CmdHeader& reply) {
    m_bVersionKnown = true;
    m_nFirmwareVersion = reply.param1;
    // Two ports share one value: 0x00500015 gives web port 80 and FTP port 21.
    m_nWebPort = uint16_t(reply.param2 >> 16);
    m_nFtpPort = uint16_t(reply.param2 & 0xFFFF);
}

void CMyCmdSocket::OnConnectReply(const CmdHeader& reply, bool hadTimeouts) {
    if (!hadTimeouts) TraceLevel(0, QStringLiteral("ok"));
    // Bits 0-7 hold the channel count, 8-14 the model number and 15 the flag: 0x8410 gives 16
    // channels, model number 4 and the flag set.
    m_nChannelCount = std::min(reply.param1 & 0xFF, kUnitMaxChannels);
    m_nModelNumber = std::min((reply.param1 >> 8) & 0x7F, kUnitMaxChannels);
    m_bModelFlag = (reply.param1 & 0x8000) != 0;
    m_bBufferPresent = reply.param2 == 0x10000;
    m_nUnitState = 1;
    // A version query lost with the link is asked again on the new session.
    if (!m_bVersionKnown) m_bVersionRequested = false;
    Post(WM_UNIT_CONNECTSTATE, 1);
    Post(WM_UNIT_STATE, UNIT_STATE_CONNECTED);
    // Starts the queries without waiting for the timer; on a new connection this poll posts
    // CHECKVER.
    Poll();
    const UnitLinkSettings settings = UnitLinkHost().GetLinkSettings();
    if (settings.bSyncStart && settings.bSyncEn) RequestTimeSync();
}

void CMyCmdSocket::OnBusyReply() {
    // Frees the slot but keeps the command outstanding, so OnTick sends it again with the same
    // sequence. Going idle also lets a waiting channel command in, which then takes its place.
    m_bSlotTaken = false;
    m_bOutstanding = true;
    SetIdle(true);
    m_bAwaitingReply = false;
    TraceLevel(3, QStringLiteral("recv BUSY"));
    m_nBusyFreeReplies = 0;
    if (!m_bBusyWarningPosted) m_bBusyWarningDue = true;
    if (!m_bBusyWarningDue) return;
    IUnitLinkHost& host = UnitLinkHost();
    MessageTarget target = host.MainWindow();
    // If the host already shows a busy warning, nothing is posted and the warning stays due, so a
    // later BUSY can still raise it.
    if (target.isAlive() && !host.IsBusyWarningShown()) {
        target.post(WM_UNIT_BUSY, uint64_t(m_nUnit), 0);
        m_bBusyWarningDue = false;
        m_bBusyWarningPosted = true;
    }
}

// With nothing pending it must return early: m_nPendingCode may still name a CHECKVER that was
// answered long ago, and that one must not be asked again.
void CMyCmdSocket::TurnAwayCommand() {
    // A command put back by BUSY is turned away as well: it is not sent again.
    if (!m_bSlotTaken && !m_bOutstanding) return;
    CompleteCommand();
    // A version query the unit turned away for want of a login is asked again.
    if (m_nPendingCode == CMD_CHECKVER) m_bVersionRequested = false;
}

void CMyCmdSocket::OnAuthRequired() {
    TurnAwayCommand();
    TraceLevel(1, QStringLiteral("recv AUTHREQ"));
    // Set before Poll, which then sends AUTH ahead of the other requests instead of leaving it to
    // the timer.
    m_bAuthRequested = true;
    Poll();
}

void CMyCmdSocket::OnAuthRefused() {
    TurnAwayCommand();
    TraceLevel(3, QStringLiteral("recv AUTHERR"));
    IUnitLinkHost& host = UnitLinkHost();
    MessageTarget target = host.MainWindow();
    // ResetState clears the flag, so a refused login is announced once per connection. If the
    // window is gone or the host already shows such a warning, the flag stays down and a later
    // AUTHERR tries again.
    if (!m_bAuthErrorShown && target.isAlive() && !host.IsAuthWarningShown()) {
        m_bAuthErrorShown = true;
        target.post(WM_UNIT_AUTHERROR, uint64_t(m_nUnit), 0);
    }
}

// --- event packets ---

void CMyCmdSocket::OnEventPacket(const uint8_t* data, int length) {
    // Handlers read fixed offsets; bytes the datagram does not hold read as zero.
    std::array<uint8_t, kPacketReadSize> packet{};
    std::memcpy(packet.data(), data, size_t(std::min(length, kPacketReadSize)));
    const uint8_t flags = packet[3];
    if (flags == 0) return;
    // The first test that holds decides, so a packet with several flags is handled as one kind.
    // The 16 bytes are the 6 byte header, the clock and the free space; later fields may be absent
    // and then read as zero.
    if ((flags & PACKET_TIME) && length >= 16) {
        OnTimePacket(packet.data());
    } else if ((flags & PACKET_CHANNEL_STATE) && length >= 8) {
        OnChannelStatePacket(packet.data());
    } else if ((flags & PACKET_INFO) && length >= 37) {
        // 37 is the 6 byte header plus 11 and 20 bytes of text.
        OnInfoPacket(packet.data());
    } else if (flags & PACKET_CONFIG_CHANGED) {
        ForgetReceived();
        TraceLevel(2, QStringLiteral("recv PACKETCMOSCHANGE"));
    } else if (flags & PACKET_DEVICE_POWER) {
        TraceLevel(2, QStringLiteral("recv DEVICEPOWER"));
        // Lifts the count past the probe limit, so the next poll sends CHECKVER, unless a login is
        // due or the slot is taken.
        m_nIdlePolls = kIdlePollsProbe + 1;
        m_bDevicePower = true;
    } else if ((flags & PACKET_LOG) && length >= 9) {
        OnLogPacket(packet.data());
    }
}

void CMyCmdSocket::OnTimePacket(const uint8_t* packet) {
    const uint8_t* p = packet + 6;
    const int day = p[3], month = p[4];
    // A bad date drops the whole packet, and m_bTimeReceived is left as it was.
    if (day < 1 || day > 31 || month < 1 || month > 12) return;
    std::tm tm{};
    tm.tm_sec = p[0];
    tm.tm_min = p[1];
    tm.tm_hour = p[2];
    tm.tm_mday = day;
    tm.tm_mon = month - 1;
    // tm counts years from 1900, so 24 becomes 124, the year 2024. The cap of 37 keeps the result
    // before 2038, where 32-bit time runs out.
    tm.tm_year = 100 + std::min<int>(p[5], 37);
    m_nUnitClock = localSeconds(tm);
    m_nFreeSpaceKB = getLe32(p + 6);
    m_bFlushActive = p[10] != 0;
    m_nBufferUsed = getLe16(p + 11);
    m_nBufferTotal = getLe16(p + 13);
    const int blockLength = p[15];
    const int code = p[16];
    // A block that is not accepted, or is absent and reads as length 0, leaves the earlier model
    // values and their sequence number in place.
    if (modelBlockAccepted(blockLength, code)) {
        m_bParamsValid = true;
        m_nModelCode = uint16_t(code);
        m_nModelSubCode = p[17];
        m_nCpuLoad = p[18];
        for (int ch = 0; ch < blockLength - 4; ++ch) m_dcLevel[size_t(ch)] = p[19 + ch];
        // Lets a reader notice a fresh set even when its values are unchanged.
        ++m_nParamsSequence;
    }
    m_bTimeReceived = true;
    Post(WM_UNIT_STATUS, 0);
    TraceLevel(2, QStringLiteral("recv PACKETTIME"));
    // The marker must be released first, or RepollAfterPacket would return without asking for
    // anything.
    if (m_nRepollSelect == CMD_SELECT_TIME) m_nRepollSelect = 0;
    if (!m_bAllInfoReceived) RepollAfterPacket();
}

void CMyCmdSocket::UpdateAllStatesReceived() {
    // Only the unit's own channels count. With a channel count of 0 the range is empty and passes
    // as complete.
    m_bAllStatesReceived =
        std::all_of(m_stateReceived.begin(), m_stateReceived.begin() + m_nChannelCount,
                    [](bool b) { return b; });
}

void CMyCmdSocket::UpdateAllInfoReceived() {
    // One entry more than the channels, since index 0 is the unit's own record and channel n sits
    // at index n.
    m_bAllInfoReceived =
        std::all_of(m_infoReceived.begin(), m_infoReceived.begin() + 1 + m_nChannelCount,
                    [](bool b) { return b; });
}

void CMyCmdSocket::OnChannelStatePacket(const uint8_t* packet) {
    // Channels are numbered from 1 in the packet but from 0 in the tables and the posted message.
    const int channel = packet[5];
    if (channel >= 1 && channel <= kUnitMaxChannels) {
        m_stateReceived[size_t(channel - 1)] = true;
        m_channelState[size_t(channel - 1)] = getLe16(packet + 6);
        Post(WM_UNIT_CHANNELSTATE, channel - 1);
    }
    UpdateAllStatesReceived();
    if (IsTraceShown(2))
        TraceLevel(2, QStringLiteral("recv PACKETCHANELSTATE%1").arg(channelLabel(channel)));
    // States come one channel per packet, so the re-poll counts as answered only when the last one
    // is in.
    if (m_bAllStatesReceived && m_nRepollSelect == CMD_SELECT_CHANNELS) m_nRepollSelect = 0;
    if (m_bAllStatesReceived && (!m_bAllInfoReceived || !m_bTimeReceived)) RepollAfterPacket();
}

void CMyCmdSocket::OnInfoPacket(const uint8_t* packet) {
    const int channel = packet[5];
    const uint8_t* p = packet + 6;
    // Channel 0 carries the unit's own record.
    if (channel == 0) {
        copyText(m_unitInfo.data(), p, 11);
        copyText(m_unitInfo.data() + 11, p + 11, 20);
        // Copied as raw bytes because a zero may occur inside them, where copyText would stop. A
        // packet shorter than 46 bytes leaves the missing ones zero.
        std::memcpy(m_unitInfo.data() + 31, p + 31, 9);  // key and storage type
        m_infoReceived[0] = true;
        m_bUnitInfoValid = true;
        TraceLevel(2, QStringLiteral("recv PACKETCHANNELINFO"));
    } else {
        // The channel byte can reach 255; numbers above 32 are traced but not stored.
        if (channel <= kUnitMaxChannels) {
            auto& record = m_channelInfo[size_t(channel - 1)];
            copyText(record.data(), p, 11);
            copyText(record.data() + 11, p + 11, 20);
            m_infoReceived[size_t(channel)] = true;
            Post(WM_UNIT_CHANNELINFO, channel - 1);
        }
        if (IsTraceShown(2))
            TraceLevel(2, QStringLiteral("recv PACKETCHANNELINFO%1").arg(channelLabel(channel)));
    }
    UpdateAllInfoReceived();
    // No further poll is needed here, since info is the last status kind PollOnce asks for.
    if (m_bAllInfoReceived && m_nRepollSelect == CMD_SELECT_INFO) m_nRepollSelect = 0;
}

void CMyCmdSocket::OnLogPacket(uint8_t* packet) {
    const int type = packet[4];
    const int channel = packet[5];
    if (IsTraceShown(2)) {
        if (type == 0)
            TraceLevel(2, QStringLiteral("recv LOG%1").arg(channelLabel(channel)));
        else
            TraceLevel(2, QStringLiteral("recv LOG%1 %2")
                              .arg(channelLabel(channel), type == 1   ? QStringLiteral("start")
                                                          : type == 2 ? QStringLiteral("continue")
                                                                      : QStringLiteral("end")));
    }
    if (channel < 1 || channel > kUnitMaxChannels) return;
    const size_t ch = size_t(channel - 1);
    // The upper half of byte 6 is the line state and is stripped before the record is stored: 0x35
    // gives state 3 and leaves 0x05.
    const int lineState = packet[6] >> 4;
    packet[6] &= 0x0F;
    const int writeFlag = packet[7];
    const uint16_t stored = m_channelState[ch];
    // The state word holds the line state in its low byte and the write flag in its high byte, so
    // state 3 with flag 1 is 0x0103. The window is told only about a change.
    if (lineState != (stored & 0xFF) || writeFlag != (stored >> 8)) {
        m_channelState[ch] = uint16_t(lineState | (writeFlag << 8));
        Post(WM_UNIT_CHANNELSTATE, channel - 1);
    }
    // Type 0 only updates the channel state and leaves no record.
    if (type == 0) return;
    LogRing& ring = m_logRings[ch];
    std::memcpy(ring.records[size_t(ring.write)].bytes.data(), packet, kUnitLogRecordSize);
    // Equal positions mean empty, so the ring holds at most 31 unread records. With read 0 and
    // write 31, a new record moves write to 0 and read to 1.
    ring.write = (ring.write + 1) % kUnitLogRingSize;
    // A full ring drops its oldest unread record rather than losing all of them.
    if (ring.write == ring.read) ring.read = (ring.read + 1) % kUnitLogRingSize;
    // Type in the upper bits, 0-based channel below: type 2 on channel 5 gives 0x20004.
    Post(WM_UNIT_LOGRECORD, (int64_t(type) << 16) + channel - 1);
}

// The destination must hold 117 bytes and is left untouched on false. The ring has no lock, so
// call this on the thread that handles the datagrams.
bool CMyCmdSocket::GetNextLogRecord(int channel, uint8_t* destination) {
    if (channel < 0 || channel >= kUnitMaxChannels || !destination) return false;
    LogRing& ring = m_logRings[size_t(channel)];
    if (ring.read == ring.write) return false;
    std::memcpy(destination, ring.records[size_t(ring.read)].bytes.data(), kUnitLogRecordSize);
    ring.read = (ring.read + 1) % kUnitLogRingSize;
    return true;
}

// --- accessors ---

uint16_t CMyCmdSocket::GetChannelState(int channel) const {
    return channel >= 0 && channel < kUnitMaxChannels ? m_channelState[size_t(channel)] : 0;
}

const uint8_t* CMyCmdSocket::GetChannelInfo(int channel) const {
    // A bad channel gets this all-zero record, so the result is never null. For a valid channel
    // the pointer leads into the live table, which the next info packet overwrites.
    static const std::array<uint8_t, kChannelInfoSize> kEmpty{};
    return channel >= 0 && channel < kUnitMaxChannels ? m_channelInfo[size_t(channel)].data()
                                                      : kEmpty.data();
}

uint16_t CMyCmdSocket::GetDcLevel(int channel) const {
    return channel >= 0 && channel < kUnitMaxChannels ? m_dcLevel[size_t(channel)] : 0;
}

QDateTime CMyCmdSocket::GetUnitClock() const {
    return QDateTime::fromSecsSinceEpoch(m_nUnitClock);
}
