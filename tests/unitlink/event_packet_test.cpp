/*
 * Feeds hand-built event packets to a link brought up for four channels, then checks the state the
 * link keeps and the messages it posts to its host. A packet is a six-byte head, ending in flags,
 * type and channel, and a payload whose layout depends on the flags. Channels count from 1 in
 * packets but from 0 in the getters and in posted messages. Taking the host's messages also
 * empties its list, so each check sees just what came since the last one.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "link_fixture.h"

using namespace talvo;
using namespace talvo::test;

namespace {

// The PACKET_ constant goes into the flags byte; type stays 0 except for log packets, where it
// tells the kinds of record apart.
std::vector<uint8_t> packet(uint8_t flags, uint8_t type, uint8_t channel,
                            std::vector<uint8_t> payload = {}) {
    std::vector<uint8_t> p{0x40, 0x2B, 0x21, flags, type, channel};
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

// Time packet payload: date and time, free space, flush, buffer, and an optional model block.
std::vector<uint8_t> timePayload(uint8_t day, uint8_t month, uint8_t year, uint8_t blockLength = 0,
                                 uint8_t modelCode = 0) {
    // Time comes first, seconds before hours, so 5, 4, 3 is 03:04:05. Numbers are little-endian:
    // 0x10 0x27 0 0 is 10000 KB free, 0x20 0 is 32 used and 0x00 0x04 is 1024 in total. That makes
    // 15 bytes, so an optional block starts at index 15.
    std::vector<uint8_t> p{5, 4, 3, day, month, year, 0x10, 0x27, 0, 0, 1, 0x20, 0, 0x00, 0x04};
    if (blockLength) {
        p.push_back(blockLength);
        p.push_back(modelCode);
        p.push_back(9);   // sub-code
        p.push_back(42);  // CPU load
        // The block length counts its own byte and the three after it, so a length of 8 leaves
        // four channel levels, 100 to 103.
        for (int ch = 0; ch < blockLength - 4; ++ch) p.push_back(uint8_t(100 + ch));
    }
    return p;
}

// Cutting a time payload to 10 bytes keeps the time, date and free space and drops the flush flag
// and both buffer sizes.
std::vector<uint8_t> head(std::vector<uint8_t> v, size_t n) {
    v.resize(n);
    return v;
}

class EventTest : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        bringUp(4);
        // The answer must carry the sequence of the link's own request, or it would be ignored as
        // the reply to another command. Draining both sides afterwards leaves each test with just
        // the traffic it causes itself.
        feed(replyFrame(request().sequence, CMD_STATUS_QUERY, 261));
        unit.drain();
        host.take();
    }
};

TEST_F(EventTest, TimePackets) {
    struct Case {
        const char* what;
        std::vector<uint8_t> payload;
        bool taken;
        int year;
        bool model;
    };
    const Case cases[] = {
        {"month 13", timePayload(1, 13, 26), false, 0, false},
        {"day 0", timePayload(0, 1, 26), false, 0, false},
        {"year byte 50 is held at 2037", timePayload(2, 3, 50), true, 2037, false},
        {"ten payload bytes", head(timePayload(2, 3, 26), 10), true, 2026, false},
        {"model block of 4 channels", timePayload(2, 3, 26, 8, 161), true, 2026, true},
        {"model code not for that length", timePayload(2, 3, 26, 10, 165), true, 2026, false},
        {"model block of 32 channels", timePayload(2, 3, 26, 36, 164), true, 2026, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases run on one socket, so a refused packet is judged by what it leaves unchanged
        // and an accepted one by the difference it makes.
        const uint32_t seqBefore = socket.GetParamsSequence();
        const int64_t clockBefore = socket.GetUnitClockSecs();
        feed(packet(PACKET_TIME, 0, 0, c.payload));
        auto posted = host.take();
        unit.drain();
        if (!c.taken) {
            EXPECT_TRUE(posted.empty());
            EXPECT_EQ(socket.GetUnitClockSecs(), clockBefore);
            continue;
        }
        ASSERT_FALSE(posted.empty());
        EXPECT_EQ(posted[0], (Posted{WM_UNIT_STATUS, 0, 0}));
        const QDateTime clock = socket.GetUnitClock();
        // Every accepted case uses day 2 and month 3. The year byte counts from 2000, so 26 gives
        // 2026, while 50 would give 2050 and is held at 2037.
        EXPECT_EQ(clock.date(), QDate(c.year, 3, 2));
        EXPECT_EQ(clock.time(), QTime(3, 4, 5));
        EXPECT_TRUE(socket.IsTimeReceived());
        if (c.payload.size() >= 15) {
            EXPECT_EQ(socket.GetFreeSpaceKB(), 10000u);
            EXPECT_TRUE(socket.IsFlushActive());
            EXPECT_EQ(socket.GetBufferUsed(), 32);
            EXPECT_EQ(socket.GetBufferTotal(), 1024);
        } else {
            // Bytes past the datagram read as zero.
            EXPECT_FALSE(socket.IsFlushActive());
            // The case before this one set the total to 1024, so 0 shows that a short packet
            // overwrites the old value instead of leaving it.
            EXPECT_EQ(socket.GetBufferTotal(), 0);
        }
        // The sequence moves by one only when the model block is accepted. A code that does not
        // fit the block length drops the block, yet the clock in the same packet still counts.
        EXPECT_EQ(socket.GetParamsSequence(), seqBefore + (c.model ? 1 : 0));
        if (c.model) {
            const int channels = c.payload[15] - 4;
            EXPECT_EQ(socket.GetModelCode(), c.payload[16]);
            EXPECT_EQ(socket.GetModelSubCode(), 9);
            EXPECT_EQ(socket.GetCpuLoad(), 42);
            // The last level proves that the whole block was read: 103 for 4 channels, 131 for 32.
            EXPECT_EQ(socket.GetDcLevel(channels - 1), 100 + channels - 1);
            EXPECT_TRUE(socket.CanLimitBitrate());
        }
    }
}

TEST_F(EventTest, ChannelStatesAndInformationCompleteForTheChannelCount) {
    for (int ch = 1; ch <= 4; ++ch) {
        // Checked before each packet, so completion can come only with the fourth.
        EXPECT_FALSE(socket.IsAllStatesReceived());
        feed(packet(PACKET_CHANNEL_STATE, 0, uint8_t(ch), {uint8_t(ch), 1}));
    }
    EXPECT_TRUE(socket.IsAllStatesReceived());
    // Index 2 is channel 3: the first payload byte, 3, is the low half and the second, 1, the high
    // half.
    EXPECT_EQ(socket.GetChannelState(2), 0x0103);
    std::vector<uint8_t> info(40, 0);
    std::memcpy(info.data(), "SIMU0001XYZW", 12);  // 12 characters: only 11 are kept
    // This text starts at offset 11, on top of the W.
    std::memcpy(info.data() + 11, "Simulated unit 0", 16);
    info[39] = 3;
    // Channel 0 addresses the unit itself; the loop below sends the same kind of packet for
    // channels 1 to 4, with 31 payload bytes instead of 40.
    feed(packet(PACKET_INFO, 0, 0, info));
    EXPECT_TRUE(socket.IsUnitInfoValid());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(socket.GetUnitInfo()), 11), "SIMU0001XYZ");
    EXPECT_EQ(socket.GetUnitInfo()[39], 3);
    for (int ch = 1; ch <= 4; ++ch) {
        EXPECT_FALSE(socket.IsAllInfoReceived());
        std::vector<uint8_t> ci(31, 0);
        ci[0] = uint8_t('0' + ch);
        std::memcpy(ci.data() + 11, "Line", 4);
        feed(packet(PACKET_INFO, 0, uint8_t(ch), ci));
    }
    EXPECT_TRUE(socket.IsAllInfoReceived());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(socket.GetChannelInfo(3) + 11)), "Line");
    auto posted = host.take();
    EXPECT_EQ(std::count(posted.begin(), posted.end(), Posted{WM_UNIT_CHANNELSTATE, 0, 2}), 1);
    EXPECT_EQ(std::count(posted.begin(), posted.end(), Posted{WM_UNIT_CHANNELINFO, 0, 3}), 1);
    // A configuration change makes the link ask for everything again.
    feed(packet(PACKET_CONFIG_CHANGED, 0, 0));
    EXPECT_FALSE(socket.IsAllStatesReceived());
    EXPECT_FALSE(socket.IsAllInfoReceived());
    EXPECT_FALSE(socket.IsTimeReceived());
}

// Every answer to a re-poll would otherwise ask again while the unit keeps saying its
// configuration changed: at most one re-poll is outstanding until the poll timer runs.
TEST_F(EventTest, AFloodOfConfigurationChangesMakesAtMostOneOutstandingRepoll) {
    size_t requests = 0;
    for (int i = 0; i < 200; ++i) {
        feed(packet(PACKET_CONFIG_CHANGED, 0, 0));
        for (int ch = 1; ch <= 4; ++ch) feed(packet(PACKET_CHANNEL_STATE, 0, uint8_t(ch), {0, 0}));
        feed(packet(PACKET_TIME, 0, 0, timePayload(2, 3, 26)));
        requests += requestCodes().size();
    }
    // Two requests for all 200 rounds together, not for each round.
    EXPECT_LE(requests, 2u);
    // The timer's poll asks as before, and a re-poll may follow its answer.
    socket.Poll();
    auto codes = requestCodes();
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0], CMD_GETSTATUS);
    feed(packet(PACKET_TIME, 0, 0, timePayload(2, 3, 26)));
    // The time packet answers the poll, and the one request seen now is the re-poll that the poll
    // has made possible again.
    EXPECT_EQ(requestCodes().size(), 1u);
}

TEST_F(EventTest, NoChannelsMeansTheFirstStatePacketCompletesTheStates) {
    socket.SetChannelCount(0);
    // Channel 7 lies beyond a count of 0, yet its packet still completes the states.
    feed(packet(PACKET_CHANNEL_STATE, 0, 7, {1, 0}));
    EXPECT_TRUE(socket.IsAllStatesReceived());
}

TEST_F(EventTest, LogRecordsQueueInArrivalOrderAndUpdateTheChannelState) {
    // Type 0: line state 5 from the high nibble, write flag 1; nothing stored.
    feed(packet(PACKET_LOG, 0, 2, {0x51, 1, 0}));
    EXPECT_EQ(socket.GetChannelState(1), 0x0105);
    EXPECT_EQ(host.take(), (std::vector<Posted>{{WM_UNIT_CHANNELSTATE, 0, 1}}));
    uint8_t record[kUnitLogRecordSize];
    EXPECT_FALSE(socket.GetNextLogRecord(1, record));

    for (uint8_t type : {1, 2, 3}) feed(packet(PACKET_LOG, type, 2, {0x51, 1, 0x08, type}));
    // The last field packs the record type above the channel index: type 1 on channel 2 gives (1
    // << 16) + 1.
    EXPECT_EQ(host.take(), (std::vector<Posted>{{WM_UNIT_LOGRECORD, 0, (1 << 16) + 1},
                                                {WM_UNIT_LOGRECORD, 0, (2 << 16) + 1},
                                                {WM_UNIT_LOGRECORD, 0, (3 << 16) + 1}}));
    for (uint8_t type : {1, 2, 3}) {
        ASSERT_TRUE(socket.GetNextLogRecord(1, record));
        EXPECT_EQ(record[4], type);
        // From offset 4 on, a record keeps the packet's offsets: type at 4, payload from 6. The
        // 0x51 sent there comes back as 0x01, its high nibble having gone into the channel state.
        EXPECT_EQ(record[6], 0x01);  // line state moved out, activation code kept
        EXPECT_EQ(record[9], type);
    }
    EXPECT_FALSE(socket.GetNextLogRecord(1, record));
    EXPECT_TRUE(host.traced("recv LOG2 end"));

    // Channel 33 is traced with its letter and otherwise ignored.
    feed(packet(PACKET_LOG, 1, 33, {0x11, 0, 0}));
    EXPECT_TRUE(host.traced("recv LOGA start"));
    EXPECT_TRUE(host.take().empty());
}

TEST_F(EventTest, AFullLogRingDropsItsOldestRecord) {
    for (int i = 0; i < 40; ++i) feed(packet(PACKET_LOG, 2, 1, {0, 0, 0x08, uint8_t(i)}));
    uint8_t record[kUnitLogRecordSize];
    std::vector<int> seen;
    while (socket.GetNextLogRecord(0, record)) seen.push_back(record[9]);
    // Of the records numbered 0 to 39 the ring keeps 31, so the first nine, 0 to 8, are gone and
    // reading starts at 9.
    ASSERT_EQ(seen.size(), 31u);
    EXPECT_EQ(seen.front(), 9);
    EXPECT_EQ(seen.back(), 39);
}

TEST_F(EventTest, ShortPacketsReadMissingBytesAsZeroNotAsEarlierData) {
    // A long datagram first fills the receive buffer with non-zero bytes.
    std::vector<uint8_t> filler(300, 0xEE);
    ASSERT_TRUE(unit.sendTo(socket.LocalPort(), filler));
    const uint64_t before = socket.GetDatagramsReceived();
    // The test waits on the datagram counter because a run of 0xEE bytes has no packet head and so
    // gives no event to look for.
    ASSERT_TRUE(pumpUntil([&] { return socket.GetDatagramsReceived() > before; }));
    // Six head bytes and three of payload end at offset 8, so anything from record[9] on that is
    // not zero would be left over from the filler.
    ASSERT_TRUE(unit.sendTo(socket.LocalPort(), packet(PACKET_LOG, 1, 3, {0x21, 1, 0x01})));
    ASSERT_TRUE(pumpUntil([&] { return socket.GetDatagramsReceived() > before + 1; }));
    uint8_t record[kUnitLogRecordSize];
    ASSERT_TRUE(socket.GetNextLogRecord(2, record));
    EXPECT_EQ(record[8], 0x01);
    for (int i = 9; i < kUnitLogRecordSize; ++i) ASSERT_EQ(record[i], 0) << i;
    // Exactly-sized datagrams of every kind, too short for their handler: nothing read past them
    // (the sanitizers watch), nothing taken.
    const uint16_t stateBefore = socket.GetChannelState(0);
    feed(packet(PACKET_CHANNEL_STATE, 0, 1, {9}));  // 7 bytes: below the minimum of 8
    EXPECT_EQ(socket.GetChannelState(0), stateBefore);
    // One byte short of the 31 that channel information carries.
    feed(packet(PACKET_INFO, 0, 1, std::vector<uint8_t>(30, 'x')));  // 36 bytes
    EXPECT_FALSE(socket.IsAllInfoReceived());
}

}  // namespace
