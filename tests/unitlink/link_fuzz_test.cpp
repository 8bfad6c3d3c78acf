// Random datagrams at both sockets of a unit link, from peers that own the unit's command and
// audio ports: nothing crashes or reads out of bounds (the sanitizers watch), and the link's
// state stays consistent while its timers keep running.

#include <gtest/gtest.h>

#include <random>

#include "link_fixture.h"
#include "unitlink/unit_connection.h"

using namespace talvo;
using namespace talvo::test;

namespace {

// All draws come from one seeded generator, so the sequence of calls decides the data. Adding or
// reordering a draw changes every later datagram of a run.
class Fuzzer {
public:
    explicit Fuzzer(uint32_t seed) : rng_(seed) {}

    // Both ends are inclusive: pick(0, 3) has four outcomes, and lo must not exceed hi.
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    uint8_t byte() { return uint8_t(pick(0, 255)); }

    std::vector<uint8_t> bytes(int n) {
        std::vector<uint8_t> v(static_cast<size_t>(n));
        for (auto& b : v) b = byte();
        return v;
    }

    // A datagram for the command port: noise, event packets or reply frames near the link's
    // current sequence, with good or bad checksums and length fields.
    std::vector<uint8_t> command(uint16_t sequence) {
        // Values 2 and 3 both reach the default branch, so about half of the command datagrams are
        // replies and a quarter each are noise and events.
        switch (pick(0, 3)) {
            case 0:
                return bytes(pick(0, 300));
            case 1: {
                // At least 6 bytes, because the header is written by index up to v[5]. The size is
                // otherwise unrelated to the values put in v[4] and v[5].
                auto v = bytes(pick(6, 140));
                v[0] = 0x40, v[1] = 0x2B, v[2] = 0x21;
                v[3] = uint8_t(1 << pick(0, 6)) | (pick(0, 3) == 0 ? byte() : 0);
                v[4] = uint8_t(pick(0, 4));
                v[5] = uint8_t(pick(0, 40));
                return v;
            }
            default: {
                static const uint16_t statuses[] = {4, 8, 16, 32, 64, 0, 100, 0xFFFF};
                // The cast wraps around zero, so sequence 0 with an offset of -1 gives 65535. One
                // time in five the product forces 0, the number unsequenced replies carry.
                const uint16_t seq = uint16_t(sequence + pick(-2, 2)) * (pick(0, 4) != 0);
                auto v = buildCmdRequest(seq, statuses[pick(0, 7)], uint16_t(byte() | byte() << 8),
                                         uint32_t(rng_()), nullptr, 0);
                // These bytes are added after the frame was built, so neither its length fields
                // nor its checksum account for them.
                const auto extra = bytes(pick(0, 40));
                v.insert(v.end(), extra.begin(), extra.end());
                if (pick(0, 3) == 0) v[4] = byte(), v[5] = byte();    // length field
                if (pick(0, 3) == 0) v[18] = byte(), v[19] = byte();  // payload length
                // Truncation keeps at least the 20 bytes that hold both length fields, which may
                // now promise more than the datagram contains.
                if (pick(0, 1) == 0) v.resize(size_t(pick(20, int(v.size()))));
                return v;
            }
        }
    }

    // A datagram for the audio port: whole frames of each size with or without the magic,
    // random rates and codings, or noise.
    std::vector<uint8_t> audio() {
        static const int sizes[] = {35, 296, 1288};
        if (pick(0, 3) == 0) return bytes(pick(0, 1400));
        const int size = sizes[pick(0, 2)];
        // The large size is used singly and the others up to four at a time, so whole-frame
        // datagrams stay within 1288 bytes (4 * 296 is 1184).
        std::vector<uint8_t> v = bytes(size * pick(1, size == 1288 ? 1 : 4));
        for (size_t at = 0; at + 8 <= v.size(); at += size_t(size)) {
            // One frame in five keeps its random header, so valid and invalid frames can be mixed
            // within one datagram.
            if (pick(0, 4) == 0) continue;
            v[at] = 0x36, v[at + 1] = 0x67;
            static const uint16_t rates[] = {8000, 16000, 12000, 48000};
            const uint16_t rate = rates[pick(0, 3)];
            // Low byte first: 8000 is 0x1F40 and goes out as 0x40, 0x1F.
            v[at + 2] = uint8_t(rate), v[at + 3] = uint8_t(rate >> 8);
            static const uint16_t codings[] = {0, 1, 4, 7, 0xFFFF};
            const uint16_t coding = codings[pick(0, 4)];
            v[at + 4] = uint8_t(coding), v[at + 5] = uint8_t(coding >> 8);
        }
        return v;
    }

private:
    std::mt19937 rng_;
};

// Runs a whole CUnitConnection against two loopback peers. The single profile directs unit 0 to
// their ports, so it has to be in the host before the test calls Connect(0).
class LinkFuzzTest : public testing::Test {
protected:
    void SetUp() override {
        init.Startup();
        SetUnitLinkHost(&host);
        UnitLinkProfile profile;
        profile.host = "127.0.0.1";
        profile.cmdPort = cmdPeer.port();
        profile.audioPort = audioPeer.port();
        host.profiles = {profile};
    }
    void TearDown() override {
        // Destroyed while the host is still registered; as a member it would otherwise outlive the
        // registration.
        connection.reset();
        SetUnitLinkHost(nullptr);
    }

    // The assertions return from this helper alone, so the caller wraps it in
    // ASSERT_NO_FATAL_FAILURE to stop the test.
    void checkConsistent() {
        const CMyCmdSocket& link = connection->GetCmdSocket();
        ASSERT_TRUE(link.IsConnected());
        ASSERT_EQ(link.IsIdle(), !link.IsCommandOutstanding());
        ASSERT_LE(link.GetChannelCount(), 32);
        ASSERT_LE(link.GetModelNumber(), 32);
        ASSERT_TRUE(link.GetUnitState() == 0 || link.GetUnitState() == 1);
    }

    ManualClock clock{7000000};
    ScopedClock useClock{clock};
    CMySocketInit init;
    FakeLinkHost host;
    UdpPeer cmdPeer, audioPeer;
    std::unique_ptr<CUnitConnection> connection = std::make_unique<CUnitConnection>();
};

TEST_F(LinkFuzzTest, RandomDatagramsOnBothPortsKeepTheLinkConsistent) {
    ASSERT_EQ(connection->Connect(0), 0);
    ASSERT_EQ(connection->SendCmd(), 0);
    ASSERT_TRUE(pumpUntil([&] { return connection->IsAudioConnected(); }));
    CMyCmdSocket& link = connection->GetCmdSocket();
    const uint16_t cmdPort = link.LocalPort();
    const uint16_t audioPort = uint16_t(connection->GetAudioLocalPort());
    ASSERT_NE(audioPort, 0);
    connection->SetAudioListening(true);

    Fuzzer fuzz(20261216);
    constexpr int kDatagrams = 20000;
    constexpr int kBurst = 40;
    std::vector<uint8_t> pcm(2000);
    uint8_t record[kUnitLogRecordSize];
    for (int sent = 0; sent < kDatagrams; sent += kBurst) {
        const uint64_t before = link.GetDatagramsReceived();
        for (int i = 0; i < kBurst; ++i) {
            if (i % 4 == 3)
                audioPeer.sendTo(audioPort, fuzz.audio());
            else
                cmdPeer.sendTo(cmdPort, fuzz.command(link.GetSequence()));
        }
        // Three of every four datagrams go to the command port, 30 per burst, which is the count
        // awaited here. The result is ignored because UDP may drop some; the total is checked
        // after the loop.
        pumpUntil([&] { return link.GetDatagramsReceived() >= before + kBurst * 3 / 4; }, 500);
        // The frame's timers go on meanwhile.
        clock.advance(500);
        connection->OnTick();
        // Every sixth burst, or once per 3 seconds of injected time.
        if (sent % (kBurst * 6) == 0) connection->Poll();
        connection->ReadAudio(0, pcm.data(), int64_t(pcm.size()));
        // Empties the log of each channel. The assertion fails on a 32nd record in one pass, which
        // also bounds the loop.
        for (int ch = 0; ch < 32; ++ch)
            for (int n = 0; connection->GetNextLogRecord(ch, record); ++n) ASSERT_LT(n, 31);
        ASSERT_NO_FATAL_FAILURE(checkConsistent());
        cmdPeer.drain();
        audioPeer.drain();
    }
    EXPECT_GT(link.GetDatagramsReceived(), uint64_t(kDatagrams / 2));
    // The link still speaks: a poll or tick sends a well-formed request.
    cmdPeer.drain();
    // Longer than both the 2-second and the 5-second reply limit, so a command still outstanding
    // is resent by the tick, while an idle link is made to speak by the poll.
    clock.advance(6000);
    connection->OnTick();
    connection->Poll();
    bool got = false;
    auto request = cmdPeer.receive(2000, &got);
    ASSERT_TRUE(got);
    EXPECT_TRUE(checkCmdFrameCrc(request.data(), request.size()));
}

}  // namespace
