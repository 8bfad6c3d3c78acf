/*
 * Turns command requests into checksummed byte frames and received datagrams back into headers and
 * payloads. A request goes through buildCmdRequest, which places the payload and lets sealCmdFrame
 * write the header and checksum around it. On receipt, parseCmdHeader tests size and magic, and
 * both checkCmdFrameCrc and decodeCmdFrame start from it. Decoding does not verify the checksum,
 * so a receiver has to call both. matchCmdReply then judges a reply from its sequence and status
 * alone; no state is kept between calls.
 */
#include "unitlink/cmd_frame.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_order.h"

namespace {

constexpr std::array<uint16_t, 256> makeCrcTable() {
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i << 8;
        // Bits above 15 pile up in the wider type but do no harm: the test looks at bit 15 only
        // and the final cast drops them. For i = 1 the value is 0x8000 after seven shifts, and the
        // eighth leaves 0x1021 in the low 16 bits.
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
        table[i] = static_cast<uint16_t>(crc);
    }
    return table;
}

constexpr std::array<uint16_t, 256> kCrcTable = makeCrcTable();
constexpr uint8_t kMagic[4] = {'$', 'C', 'M', 'D'};

}  // namespace

namespace {

// Takes the running value as a parameter, so a checksum can be continued over separate pieces.
// From 0, the first two bytes simply fill the register: '$' and 'C' give 0x2443, and the table
// starts to matter with the third byte.
uint16_t crcUpdate(uint16_t crc, const uint8_t* bytes, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i)
        crc = static_cast<uint16_t>(kCrcTable[crc >> 8] ^ (crc << 8) ^ bytes[i]);
    return crc;
}

}  // namespace

uint16_t CmdFrameCrc(const void* data, std::size_t length) {
    return crcUpdate(0, static_cast<const uint8_t*>(data), length);
}

namespace talvo {

const char* cmdCodeName(uint16_t code) {
    // Statuses and command codes share one switch because their values do not overlap: statuses
    // lie below 100, commands start there.
    switch (code) {
        case CMD_STATUS_QUERY:
            return "QUERY";
        case CMD_STATUS_BUSY:
            return "BUSY";
        case CMD_STATUS_AUTHREQ:
            return "AUTHREQ";
        case CMD_STATUS_AUTHERR:
            return "AUTHERR";
        case CMD_CONNECT:
            return "CONNECT";
        case CMD_DISCONNECT:
            return "DISCONNECT";
        case CMD_CHECKVER:
            return "CHECKVER";
        case CMD_WDTRESET:
            return "WDTRESET";
        case CMD_GETSTATUS:
            return "GETSTATUS";
        case CMD_SETCHANNELSTATE:
            return "SETCHANNELSTATE";
        case CMD_CHANNELRECORD:
            return "CHANNELRECORD";
        case CMD_CHANNELEXAM:
            return "CHANNELEXAM";
        case CMD_SYNCTIME:
            return "SYNCTIME";
        case CMD_FLASHBUFFER:
            return "FLASHBUFFER";
        case CMD_AUTH:
            return "AUTH";
        default:
            return "UNKNOWN";
    }
}

bool sealCmdFrame(std::span<uint8_t> frame, const CmdHeader& header) {
    if (frame.size() < CmdHeader::kSize || frame.size() > UINT16_MAX) return false;
    uint8_t* out = frame.data();
    std::memcpy(out, kMagic, 4);
    putLe16(out + 4, static_cast<uint16_t>(frame.size()));
    // The field must be zero while the checksum is computed, since the receiver counts it as zero.
    // The real value goes in last, after every other byte is final.
    putLe16(out + 6, 0);
    putLe16(out + 8, header.sequence);
    putLe16(out + 10, header.code);
    putLe16(out + 12, header.param1);
    putLe32(out + 14, header.param2);
    putLe16(out + 18, header.payloadLength);
    putLe16(out + 6, CmdFrameCrc(out, frame.size()));
    return true;
}

// The offsets mirror those in sealCmdFrame and must change together with them. The fixed-size span
// makes a length check unnecessary here.
CmdHeader readCmdHeader(std::span<const uint8_t, CmdHeader::kSize> bytes) {
    const uint8_t* p = bytes.data();
    CmdHeader h;
    h.length = getLe16(p + 4);
    h.crc = getLe16(p + 6);
    h.sequence = getLe16(p + 8);
    h.code = getLe16(p + 10);
    h.param1 = getLe16(p + 12);
    h.param2 = getLe32(p + 14);
    h.payloadLength = getLe16(p + 18);
    return h;
}

std::optional<CmdHeader> parseCmdHeader(std::span<const uint8_t> datagram) {
    // This test must come first: taking the first 20 bytes of a shorter span is undefined.
    if (!isCmdFrameCandidate(datagram.data(), datagram.size())) return std::nullopt;
    return readCmdHeader(datagram.first<CmdHeader::kSize>());
}

std::vector<uint8_t> buildCmdRequest(uint16_t sequence, uint16_t code, uint16_t param1,
                                     uint32_t param2, const uint8_t* payload,
                                     std::size_t payloadSize) {
    // A null payload counts as empty whatever size was passed, so the header does not announce
    // bytes that were not given.
    if (!payload) payloadSize = 0;
    payloadSize = std::min(payloadSize, CmdFrame::kMaxRequestPayload);
    std::vector<uint8_t> out(CmdFrame::kHeaderSize + payloadSize, 0);
    // Guarded because with no payload the vector ends at the header and this index would be out of
    // range.
    if (payloadSize) std::memcpy(&out[CmdFrame::kHeaderSize], payload, payloadSize);
    // The result needs no check: the frame is between 20 and 128 bytes, within the limits
    // sealCmdFrame accepts.
    sealCmdFrame(out, {.sequence = sequence,
                       .code = code,
                       .param1 = param1,
                       .param2 = param2,
                       .payloadLength = static_cast<uint16_t>(payloadSize)});
    return out;
}

// The size is tested before the magic, so a short datagram is not read. The 5-byte probe fails
// here even though it begins with the magic.
bool isCmdFrameCandidate(const uint8_t* data, std::size_t size) {
    return data && size >= CmdFrame::kHeaderSize && std::memcmp(data, kMagic, 4) == 0;
}

bool checkCmdFrameCrc(const uint8_t* data, std::size_t size) {
    const auto header = parseCmdHeader({data, data ? size : 0});
    // Must precede the checksum, which trusts the length field for its range. Bytes after that
    // length are ignored: with 30 bytes received and a length of 24, the first 24 are summed.
    if (!header || header->length < CmdFrame::kHeaderSize || header->length > size) return false;
    // The checksum is taken with the crc field zero; the datagram itself stays intact.
    static constexpr uint8_t kZero[2] = {0, 0};
    uint16_t crc = crcUpdate(0, data, 6);
    crc = crcUpdate(crc, kZero, 2);
    crc = crcUpdate(crc, data + 8, header->length - 8u);
    return crc == header->crc;
}

std::optional<CmdFrame> decodeCmdFrame(const uint8_t* data, std::size_t size) {
    const auto header = parseCmdHeader({data, data ? size : 0});
    // Header plus payload must fit in the frame length: at length 30 a payload of 10 passes and 11
    // is refused. A request that names a payload larger than it carries is refused here too.
    if (!header || header->length < CmdFrame::kHeaderSize || header->length > size ||
        CmdFrame::kHeaderSize + std::size_t(header->payloadLength) > header->length)
        return std::nullopt;
    CmdFrame f;
    static_cast<CmdHeader&>(f) = *header;
    f.payload.assign(data + CmdFrame::kHeaderSize,
                     data + CmdFrame::kHeaderSize + header->payloadLength);
    return f;
}

std::array<uint8_t, kCmdAuthPayloadSize> makeAuthPayload(std::string_view login,
                                                         std::string_view password) {
    // Starts as all zeros, which supplies the padding behind short fields.
    std::array<uint8_t, kCmdAuthPayloadSize> out{};
    // Like a bounded string copy: stop at the first zero character, at most 20 characters.
    auto copyField = [&out](std::string_view text, std::size_t offset) {
        for (std::size_t i = 0; i < kCmdAuthFieldSize && i < text.size() && text[i] != '\0'; ++i)
            out[offset + i] = static_cast<uint8_t>(text[i]);
    };
    copyField(login, 0);
    copyField(password, kCmdAuthFieldSize);
    return out;
}

std::array<uint8_t, kCmdSyncTimePayloadSize> makeSyncTimePayload(const CmdSyncTime& t) {
    std::array<uint8_t, kCmdSyncTimePayloadSize> out{};
    const uint16_t fields[8] = {t.year, t.month, t.dayOfWeek, t.day, t.hour, t.minute, t.second, 0};
    // Each value goes out low byte first: the year 2024 becomes E8 07. Ranges are not checked.
    for (int i = 0; i < 8; ++i) putLe16(&out[2 * i], fields[i]);
    return out;
}

CmdReplyMatch matchCmdReply(uint16_t replySequence, uint16_t status,
                            std::optional<uint16_t> outstandingSequence) {
    // Statuses are compared as whole values, not as bits. The authentication ones come before the
    // test for an outstanding command, because they count even without one. With 7 outstanding,
    // sequences 7 and 0 are accepted and 6 is ignored.
    if (status == CMD_STATUS_AUTHREQ || status == CMD_STATUS_AUTHERR) {
        // AUTH itself goes unsequenced, so its answers may carry sequence 0.
        const bool current =
            replySequence == 0 || (outstandingSequence && replySequence == *outstandingSequence);
        if (!current) return CmdReplyMatch::Ignore;
        return status == CMD_STATUS_AUTHREQ ? CmdReplyMatch::AuthRequired
                                            : CmdReplyMatch::AuthRefused;
    }
    if (!outstandingSequence) return CmdReplyMatch::Ignore;
    // Tested before the sequence is compared, so a busy reply with sequence 3 still counts while 7
    // is outstanding.
    if (status == CMD_STATUS_BUSY) return CmdReplyMatch::Busy;
    return replySequence == *outstandingSequence ? CmdReplyMatch::Complete : CmdReplyMatch::Ignore;
}

}  // namespace talvo
