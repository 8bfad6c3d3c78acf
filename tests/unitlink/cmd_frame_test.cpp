/*
 * Pins down the byte layout of command frames and the rules for accepting them, with no socket
 * involved. A frame is a 20-byte header of little-endian fields (magic at 0, length at 4, CRC at
 * 6, sequence at 8, code at 10, param1 at 12, param2 at 14, payload length at 18) followed by the
 * payload. Frames from the request builder serve as the good ones, which later cases damage, cut
 * short or pad before handing them to the checks. The last tests cover payload layouts, code names
 * and the pairing of a reply with the outstanding command.
 */
#include "unitlink/cmd_frame.h"

#include <gtest/gtest.h>

#include <string>

using namespace talvo;

namespace {

// Takes ints so that hex literals need no cast; each is narrowed to one byte.
std::vector<uint8_t> bytes(std::initializer_list<int> list) {
    std::vector<uint8_t> v;
    for (int b : list) v.push_back(static_cast<uint8_t>(b));
    return v;
}

}  // namespace

TEST(CmdFrameCrc, KnownAnswers) {
    const std::string digits = "123456789";
    EXPECT_EQ(CmdFrameCrc(digits.data(), digits.size()), 0xBEEF);
    // With no bytes to work on the result is 0, and a null pointer is accepted for that length.
    EXPECT_EQ(CmdFrameCrc(nullptr, 0), 0);
    const uint8_t one = 1;
    EXPECT_EQ(CmdFrameCrc(&one, 1), 1);  // table entry 0, byte mixed in after the look-up
}

TEST(CmdFrame, RequestsMatchKnownFrames) {
    // Length 0x14 is the bare 20-byte header, 0x64 at offset 10 is code 100, and the two bytes
    // before the sequence are the CRC, low byte first.
    EXPECT_EQ(buildCmdRequest(1, CMD_CONNECT, 0, 0),
              bytes({0x24, 0x43, 0x4D, 0x44, 0x14, 0x00, 0x78, 0x9E, 0x01, 0x00,
                     0x64, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(buildCmdRequest(0, CMD_WDTRESET, 0, 0),
              bytes({0x24, 0x43, 0x4D, 0x44, 0x14, 0x00, 0x48, 0x39, 0x00, 0x00,
                     0x67, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
}

TEST(CmdFrame, FieldsAreLittleEndianAndPacked) {
    const uint8_t payload[3] = {7, 8, 9};
    // Every byte of the multi-byte arguments differs, so a swapped order or a shifted field shows
    // up. The three payload bytes make the length 20 + 3 = 23 and end at offset 22.
    auto f = buildCmdRequest(0x1234, CMD_CHANNELEXAM, 0x0102, 0xA1B2C3D4, payload, 3);
    ASSERT_EQ(f.size(), 23u);
    EXPECT_EQ(f[4], 23);
    EXPECT_EQ(f[8], 0x34);
    EXPECT_EQ(f[9], 0x12);
    EXPECT_EQ(f[12], 0x02);
    EXPECT_EQ(f[14], 0xD4);  // param2 at offset 14: no padding before it
    EXPECT_EQ(f[17], 0xA1);
    EXPECT_EQ(f[18], 3);
    EXPECT_EQ(f[22], 9);
    EXPECT_TRUE(checkCmdFrameCrc(f.data(), f.size()));

    auto decoded = decodeCmdFrame(f.data(), f.size());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->sequence, 0x1234);
    EXPECT_EQ(decoded->code, CMD_CHANNELEXAM);
    EXPECT_EQ(decoded->param1, 0x0102);
    EXPECT_EQ(decoded->param2, 0xA1B2C3D4u);
    EXPECT_EQ(decoded->payload, bytes({7, 8, 9}));
}

TEST(CmdFrame, LongPayloadIsCutTo108) {
    std::vector<uint8_t> payload(200, 0x5A);
    // An oversized payload is shortened, not refused, and both length fields must describe what is
    // really sent: 20 + 108 = 128.
    auto f = buildCmdRequest(3, CMD_CONNECT, 0, 0, payload.data(), payload.size());
    ASSERT_EQ(f.size(), 128u);
    EXPECT_EQ(f[4] | f[5] << 8, 128);
    EXPECT_EQ(f[18] | f[19] << 8, 108);
    EXPECT_TRUE(checkCmdFrameCrc(f.data(), f.size()));
}

TEST(CmdFrame, ReplyCheckRejectsDamagedAndTruncatedFrames) {
    const auto good = buildCmdRequest(5, CMD_STATUS_QUERY, 1, 2, bytes({1, 2, 3, 4}).data(), 4);
    ASSERT_TRUE(checkCmdFrameCrc(good.data(), good.size()));

    struct Case {
        const char* what;
        std::vector<uint8_t> frame;
    };
    // Rewrites only the length field: 1000 is 0x03E8, so 0xE8 goes to offset 4 and 0x03 to offset
    // 5. The frame itself keeps its 24 bytes.
    auto withLength = [&](int length) {
        auto f = good;
        f[4] = static_cast<uint8_t>(length);
        f[5] = static_cast<uint8_t>(length >> 8);
        return f;
    };
    auto flipped = good;
    flipped[21] ^= 0x01;
    auto badMagic = good;
    badMagic[0] = '#';
    const Case cases[] = {
        {"payload bit flipped", flipped},
        {"truncated datagram", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"shorter than a header", std::vector<uint8_t>(good.begin(), good.begin() + 19)},
        {"length below 20", withLength(19)},
        {"length beyond the bytes received", withLength(1000)},
        {"not $CMD", badMagic},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(checkCmdFrameCrc(c.frame.data(), c.frame.size()));
    }
    EXPECT_FALSE(decodeCmdFrame(withLength(1000).data(), good.size()));

    // Extra bytes after the frame are not part of the checksum.
    auto padded = good;
    padded.push_back(0xEE);
    EXPECT_TRUE(checkCmdFrameCrc(padded.data(), padded.size()));
}

TEST(CmdFrame, SealWritesTheHeaderBeforeWhatIsInPlace) {
    // A 28-byte frame: the header, two words the port adds, no payload of its own; the size a
    // request names may differ from what it carries.
    std::vector<uint8_t> frame(28, 0);
    // Each byte holds its own index, so a seal that wrote past the 20-byte header would change the
    // values compared below.
    for (int i = 20; i < 28; ++i) frame[i] = static_cast<uint8_t>(i);
    // The total length comes from the size of the buffer, 28, while payloadLength is stored as
    // given, 128, without being checked against the 8 bytes present.
    ASSERT_TRUE(sealCmdFrame(
        frame,
        {.sequence = 9, .code = 55, .param1 = 3, .param2 = 0x01020304, .payloadLength = 128}));
    EXPECT_TRUE(checkCmdFrameCrc(frame.data(), frame.size()));
    const auto header = parseCmdHeader(frame);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->length, 28);
    EXPECT_EQ(header->sequence, 9);
    EXPECT_EQ(header->code, 55);
    EXPECT_EQ(header->param1, 3);
    EXPECT_EQ(header->param2, 0x01020304u);
    EXPECT_EQ(header->payloadLength, 128);
    EXPECT_EQ(frame[20], 20);
    EXPECT_EQ(frame[27], 27);
    // The same request through the request builder comes out byte for byte alike.
    EXPECT_EQ(buildCmdRequest(1, CMD_CONNECT, 0, 0), [] {
        std::vector<uint8_t> f(20);
        sealCmdFrame(f, {.sequence = 1, .code = CMD_CONNECT});
        return f;
    }());
}

TEST(CmdFrame, SealAndParseStayInBounds) {
    std::vector<uint8_t> small(19, 0xAA);
    EXPECT_FALSE(sealCmdFrame(small, {}));
    EXPECT_EQ(small, std::vector<uint8_t>(19, 0xAA));  // nothing written
    // One byte more than the 16-bit length field can express: 65536 would be stored as 0.
    std::vector<uint8_t> huge(65536, 0);
    EXPECT_FALSE(sealCmdFrame(huge, {}));

    const auto good = buildCmdRequest(2, CMD_STATUS_QUERY, 0, 0);
    EXPECT_TRUE(parseCmdHeader(good));
    EXPECT_FALSE(parseCmdHeader(std::span(good).first(19)));
    EXPECT_FALSE(parseCmdHeader({}));
    auto badMagic = good;
    // The last magic byte this time; the CRC cases above damage the first.
    badMagic[3] = 'X';
    EXPECT_FALSE(parseCmdHeader(badMagic));
    // A header whose length field runs past the datagram is still read: the CRC check refuses it.
    auto overlong = good;
    overlong[4] = 200;
    ASSERT_TRUE(parseCmdHeader(overlong));
    EXPECT_EQ(parseCmdHeader(overlong)->length, 200);
    EXPECT_FALSE(checkCmdFrameCrc(overlong.data(), overlong.size()));
    EXPECT_FALSE(decodeCmdFrame(overlong.data(), overlong.size()));
}

TEST(CmdFrame, AuthPayload) {
    const std::string login25 = "ABCDEFGHIJKLMNOPQRSTUVWXY";
    // Login and password each take a fixed field of 20 bytes, padded with zeros. A login that
    // fills its field has no terminator, so Y and the four letters before it are lost and the
    // password still starts at offset 20.
    auto p = makeAuthPayload(login25, "");
    EXPECT_EQ(std::string(p.begin(), p.begin() + 20), login25.substr(0, 20));
    for (int i = 20; i < 40; ++i) EXPECT_EQ(p[i], 0) << i;

    p = makeAuthPayload("op", "secret");
    EXPECT_EQ(p[0], 'o');
    EXPECT_EQ(p[2], 0);
    EXPECT_EQ(std::string(p.begin() + 20, p.begin() + 26), "secret");
    EXPECT_EQ(p[26], 0);

    auto frame = buildCmdRequest(0, CMD_AUTH, 0, 0, p.data(), p.size());
    EXPECT_EQ(frame.size(), 60u);
}

TEST(CmdFrame, SyncTimePayload) {
    // Eight 16-bit words: year, month, weekday, day, hour, minute, second, millisecond. 16
    // December 2026 is a Wednesday, hence the 3 ahead of the 16. The 16 bytes and the header make
    // the 36-byte frame checked last.
    auto p = makeSyncTimePayload({2026, 12, 3, 16, 23, 59, 58});
    EXPECT_EQ(p[0] | p[1] << 8, 2026);
    EXPECT_EQ(p[2], 12);
    EXPECT_EQ(p[4], 3);
    EXPECT_EQ(p[6], 16);
    EXPECT_EQ(p[8], 23);
    EXPECT_EQ(p[10], 59);
    EXPECT_EQ(p[12], 58);
    EXPECT_EQ(p[14] | p[15], 0);  // milliseconds always 0
    EXPECT_EQ(buildCmdRequest(0, CMD_SYNCTIME, 0, 0, p.data(), p.size()).size(), 36u);
}

// Status codes and command codes share one look-up. Code 8 has the same text as the unlisted 0 and
// 111, so the name alone does not tell them apart.
TEST(CmdFrame, CodeNames) {
    const std::pair<uint16_t, const char*> table[] = {
        {4, "QUERY"},         {8, "UNKNOWN"},           {16, "BUSY"},
        {32, "AUTHREQ"},      {64, "AUTHERR"},          {100, "CONNECT"},
        {101, "DISCONNECT"},  {102, "CHECKVER"},        {103, "WDTRESET"},
        {104, "GETSTATUS"},   {105, "SETCHANNELSTATE"}, {106, "CHANNELRECORD"},
        {107, "CHANNELEXAM"}, {108, "SYNCTIME"},        {109, "FLASHBUFFER"},
        {110, "AUTH"},        {0, "UNKNOWN"},           {111, "UNKNOWN"},
    };
    for (const auto& [code, name] : table) EXPECT_STREQ(cmdCodeName(code), name) << code;
}

TEST(CmdFrame, ReplyMatching) {
    struct Case {
        uint16_t replySeq, status;
        std::optional<uint16_t> outstanding;
        CmdReplyMatch expected;
    };
    // An ordinary status must carry the outstanding sequence. BUSY counts for any sequence, but
    // only while a command is outstanding. AUTHREQ is taken with the outstanding sequence or with
    // 0, and AUTHERR with sequence 0 is taken even when nothing is outstanding. In the last case
    // the outstanding number is a real 0, which must not be confused with an empty optional.
    const Case cases[] = {
        {7, CMD_STATUS_QUERY, 7, CmdReplyMatch::Complete},
        {6, CMD_STATUS_QUERY, 7, CmdReplyMatch::Ignore},  // an earlier command's reply
        {6, CMD_STATUS_UNKNOWN, 7, CmdReplyMatch::Ignore},
        {7, CMD_STATUS_UNKNOWN, 7, CmdReplyMatch::Complete},
        {3, CMD_STATUS_BUSY, 7, CmdReplyMatch::Busy},  // whatever its sequence
        {7, CMD_STATUS_AUTHREQ, 7, CmdReplyMatch::AuthRequired},
        {0, CMD_STATUS_AUTHREQ, 7, CmdReplyMatch::AuthRequired},
        {5, CMD_STATUS_AUTHREQ, 7, CmdReplyMatch::Ignore},
        {0, CMD_STATUS_AUTHERR, std::nullopt, CmdReplyMatch::AuthRefused},
        {7, CMD_STATUS_QUERY, std::nullopt, CmdReplyMatch::Ignore},
        {0, CMD_STATUS_BUSY, std::nullopt, CmdReplyMatch::Ignore},
        // After 65535 commands the 16-bit counter wraps to 0 and still matches.
        {0, CMD_STATUS_QUERY, static_cast<uint16_t>(65536), CmdReplyMatch::Complete},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(matchCmdReply(c.replySeq, c.status, c.outstanding), c.expected)
            << "seq " << c.replySeq << " status " << c.status;
    }
}
