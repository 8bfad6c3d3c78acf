#pragma once

// The "$CMD" command frame of the unit command link: byte layout, checksum, request building,
// reply checks and the code-name table. Standard library only: the configuration program and the
// flasher speak the same frames.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// Checksum of the command frames (table of the polynomial 0x1021, byte mixed in after the table
// look-up, no reflection, no final inversion). "123456789" gives 0xBEEF.
uint16_t CmdFrameCrc(const void* data, std::size_t length);

// The header of every frame, decoded. On the wire every field is little-endian and the header is
// packed: magic(4) length(2) crc(2) sequence(2) code(2) param1(2) param2(4) payloadLength(2).
struct CmdHeader {
    static constexpr std::size_t kSize = 20;

    uint16_t length = kSize;  // bytes the frame covers, header included
    uint16_t crc = 0;
    uint16_t sequence = 0;  // 0 for an unsequenced command
    uint16_t code = 0;      // command code in a request, status in a reply
    uint16_t param1 = 0;
    uint32_t param2 = 0;
    uint16_t payloadLength = 0;
};

// One frame in decoded form: the header and the payload it names.
struct CmdFrame : CmdHeader {
    static constexpr std::size_t kHeaderSize = CmdHeader::kSize;
    static constexpr std::size_t kMaxRequestPayload = 108;
    static constexpr std::size_t kMaxRequestSize = kHeaderSize + kMaxRequestPayload;

    std::vector<uint8_t> payload;
};

namespace talvo {

// Command codes of requests.
enum CmdCode : uint16_t {
    CMD_CONNECT = 100,
    CMD_DISCONNECT = 101,
    CMD_CHECKVER = 102,
    CMD_WDTRESET = 103,
    CMD_GETSTATUS = 104,
    CMD_SETCHANNELSTATE = 105,
    CMD_CHANNELRECORD = 106,
    CMD_CHANNELEXAM = 107,
    CMD_SYNCTIME = 108,
    CMD_FLASHBUFFER = 109,
    CMD_AUTH = 110,
};

// Statuses in the code field of replies.
enum CmdStatus : uint16_t {
    CMD_STATUS_QUERY = 4,
    CMD_STATUS_UNKNOWN = 8,  // command unknown to the unit
    CMD_STATUS_BUSY = 16,
    CMD_STATUS_AUTHREQ = 32,
    CMD_STATUS_AUTHERR = 64,
};

// GETSTATUS selector bits (param1).
enum CmdStatusSelect : uint16_t {
    CMD_SELECT_TIME = 1,
    CMD_SELECT_INFO = 4,
    CMD_SELECT_CHANNELS = 8,
};

constexpr std::size_t kCmdAuthFieldSize = 20;
constexpr std::size_t kCmdAuthPayloadSize = 2 * kCmdAuthFieldSize;
constexpr std::size_t kCmdSyncTimePayloadSize = 16;

// Name of a command code or reply status for traces; "UNKNOWN" for every other value (8 too).
const char* cmdCodeName(uint16_t code);

// A complete request frame, ready to send in one datagram: a payload longer than 108 bytes is
// cut to 108, the CRC is computed over the frame with the crc field zero.
std::vector<uint8_t> buildCmdRequest(uint16_t sequence, uint16_t code, uint16_t param1,
                                     uint32_t param2, const uint8_t* payload = nullptr,
                                     std::size_t payloadSize = 0);

// What the flasher and the configuration program send to wake a unit's port: the magic and a zero.
inline constexpr std::array<uint8_t, 5> kCmdProbe = {'$', 'C', 'M', 'D', 0};

// Seals a frame in place. `frame` is the whole frame, with the payload (and any words a port adds
// after the header) already behind the first 20 bytes: writes the magic, the header with the
// length field set to frame.size(), and the checksum over the frame with the crc field zero.
// header.length and header.crc are not used; payloadLength is written as given, since some
// requests name a size they do not carry. False, and nothing written, when the frame is shorter
// than a header or longer than a length field can say.
bool sealCmdFrame(std::span<uint8_t> frame, const CmdHeader& header);

// The header fields of 20 bytes as they stand, magic unchecked.
CmdHeader readCmdHeader(std::span<const uint8_t, CmdHeader::kSize> bytes);

// The header of a candidate datagram; nothing when it is not one. The length fields are not
// checked against the bytes received: checkCmdFrameCrc and decodeCmdFrame do that.
std::optional<CmdHeader> parseCmdHeader(std::span<const uint8_t> datagram);

// A datagram that may be a reply: at least 20 bytes and beginning with "$CMD".
bool isCmdFrameCandidate(const uint8_t* data, std::size_t size);

// CRC check of a received candidate. Never reads past `size`: a length field smaller than 20 or
// larger than the bytes received counts as a bad CRC.
bool checkCmdFrameCrc(const uint8_t* data, std::size_t size);

// Decodes the header and payload of a candidate (no CRC check). Nothing when the datagram is not
// a candidate or its length fields do not fit in the bytes received.
std::optional<CmdFrame> decodeCmdFrame(const uint8_t* data, std::size_t size);

// AUTH payload: login in bytes 0-19, password in bytes 20-39, each at most 20 characters in a
// zero-filled field (no terminator when it fills all 20).
std::array<uint8_t, kCmdAuthPayloadSize> makeAuthPayload(std::string_view login,
                                                         std::string_view password);

// Local time as eight little-endian u16 (year, month, day of week 0 = Sunday, day, hour, minute,
// second, milliseconds); the milliseconds are always sent as 0.
struct CmdSyncTime {
    uint16_t year = 0, month = 0, dayOfWeek = 0, day = 0, hour = 0, minute = 0, second = 0;
};
std::array<uint8_t, kCmdSyncTimePayloadSize> makeSyncTimePayload(const CmdSyncTime& time);

// What a good reply means for the link. `outstandingSequence` is the sequence of the one
// outstanding sequenced command (the counter's low 16 bits), or nothing when none is outstanding;
// then only the authentication statuses are acted on.
enum class CmdReplyMatch {
    Ignore,        // belongs to an earlier command (or nothing is outstanding)
    Complete,      // answers the outstanding command (status 4, 8 or any other status)
    Busy,          // status 16: acted on whatever its sequence; the command stays outstanding
    AuthRequired,  // status 32 with the current sequence or 0
    AuthRefused,   // status 64 with the current sequence or 0
};
CmdReplyMatch matchCmdReply(uint16_t replySequence, uint16_t status,
                            std::optional<uint16_t> outstandingSequence);

}  // namespace talvo
