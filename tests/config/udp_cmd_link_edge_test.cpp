// The configuration link against a unit played by the test itself, for replies that the simulator
// does not make: exact reply sizes, a second sender, and random datagrams.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <random>

#include "config/udp_cmd_link.h"
#include "link_test_support.h"
#include "platform/net.h"
#include "unitlink/cmd_frame.h"

using namespace talvo::config;
using talvo::config::test::FakeClock;
using talvo::config::test::RecordingHost;

namespace {

void Put16(std::vector<uint8_t>& f, size_t at, uint16_t v) {
    f[at] = static_cast<uint8_t>(v);
    f[at + 1] = static_cast<uint8_t>(v >> 8);
}

// A reply as the unit makes it: 28-byte header, payload, CRC over the whole frame.
std::vector<uint8_t> Reply(uint16_t seq, uint16_t status, uint16_t result,
                           std::vector<uint8_t> payload = {}) {
    std::vector<uint8_t> f(28, 0);
    std::memcpy(f.data(), "$CMD", 4);
    Put16(f, 4, static_cast<uint16_t>(28 + payload.size()));
    Put16(f, 8, seq);
    Put16(f, 10, status);
    Put16(f, 12, result);
    Put16(f, 18, static_cast<uint16_t>(payload.size()));
    f.insert(f.end(), payload.begin(), payload.end());
    Put16(f, 6, CmdFrameCrc(f.data(), f.size()));
    return f;
}

// A loopback UDP socket on a free port.
struct Socket {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in self{};
    Socket() {
        self.sin_family = AF_INET;
        self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof self);
        socklen_t n = sizeof self;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &n);
    }
    ~Socket() { ::close(fd); }
    uint16_t port() const { return ntohs(self.sin_port); }
};

// The unit: answers from the pump of the link's wait, on the test's own thread.
class FakeUnitTest : public ::testing::Test {
protected:
    void SetUp() override {
        CmdLinkSettings settings;
        settings.unitPort = unit_.port();
        settings.localPort = 0;
        link_ = std::make_unique<CUdpCmdLink>(&host_, settings, std::make_unique<FakeClock>());
        host_.onPump = [this] {
            uint8_t in[512];
            sockaddr_in from{};
            socklen_t n = sizeof from;
            for (;;) {
                const ssize_t got = ::recvfrom(unit_.fd, in, sizeof in, MSG_DONTWAIT,
                                               reinterpret_cast<sockaddr*>(&from), &n);
                if (got < 0) break;
                peer_ = from;
                if (got == 5) {
                    SendToLink(unit_, {'o', 'k'});
                } else if (got >= 28) {
                    uint16_t seq = static_cast<uint16_t>(in[8] | in[9] << 8);
                    uint16_t code = static_cast<uint16_t>(in[10] | in[11] << 8);
                    lastRequestLength_ = static_cast<size_t>(got);
                    if (answer_) answer_(seq, code);
                }
            }
            return false;
        };
    }

    void SendToLink(const Socket& from, const std::vector<uint8_t>& datagram) {
        ::sendto(from.fd, datagram.data(), datagram.size(), 0,
                 reinterpret_cast<const sockaddr*>(&peer_), sizeof peer_);
    }

    Socket unit_;
    RecordingHost host_;
    std::unique_ptr<CUdpCmdLink> link_;
    sockaddr_in peer_{};
    size_t lastRequestLength_ = 0;
    std::function<void(uint16_t seq, uint16_t code)> answer_;
};

TEST_F(FakeUnitTest, ReplyBufferTakesOnlyRepliesShorterThanIt) {
    ASSERT_EQ(link_->Start("127.0.0.1"), 0);
    const std::vector<uint8_t> body(12, 0xAB);  // a 40-byte reply
    answer_ = [&](uint16_t seq, uint16_t) { SendToLink(unit_, Reply(seq, 4, 7, body)); };
    struct Case {
        int capacity;
        bool copied;
    };
    for (const Case& c : {Case{41, true}, Case{40, false}, Case{0, false}}) {
        SCOPED_TRACE(c.capacity);
        std::vector<uint8_t> buffer(64, 0xEE);
        int size = c.capacity;
        ASSERT_EQ(link_->Command(kCmdUnitInformation, nullptr, 0, buffer.data(), &size), 0);
        EXPECT_EQ(link_->ResultWord(), 7);
        if (c.copied) {
            EXPECT_EQ(size, 40);
            EXPECT_EQ(buffer[39], 0xAB);
            EXPECT_EQ(buffer[40], 0xEE);  // nothing past the datagram
        } else {
            EXPECT_EQ(size, c.capacity);
            EXPECT_EQ(buffer[0], 0xEE);
        }
    }
    // The payload never reaches past the datagram, whatever its length field says.
    answer_ = [&](uint16_t seq, uint16_t) {
        auto r = Reply(seq, 4, 0, body);
        r.resize(r.size() - 4);  // the field says 12, 8 arrived: refused as too short
        Put16(r, 4, static_cast<uint16_t>(r.size()));
        Put16(r, 6, 0);
        Put16(r, 6, CmdFrameCrc(r.data(), r.size()));
        SendToLink(unit_, r);
    };
    EXPECT_EQ(link_->Command(kCmdUnitInformation, nullptr, 0), -1);
    EXPECT_EQ(host_.errors.size(), 1u);
}

TEST_F(FakeUnitTest, RepliesFromAnotherSenderAreNotHeard) {
    ASSERT_EQ(link_->Start("127.0.0.1"), 0);
    Socket impostor;
    answer_ = [&](uint16_t seq, uint16_t) {
        SendToLink(impostor, Reply(seq, 4, 0xBAD));
        SendToLink(unit_, Reply(seq, 4, 0x600D));
    };
    ASSERT_EQ(link_->Command(kCmdFirmwareVersion, nullptr, 0), 0);
    EXPECT_EQ(link_->ResultWord(), 0x600D);
}

TEST_F(FakeUnitTest, RequestFrameLayout) {
    ASSERT_EQ(link_->Start("127.0.0.1"), 0);
    link_->SetSessionWords(0x11223344, 0x55667788);
    std::vector<uint8_t> request;
    answer_ = [&](uint16_t seq, uint16_t) { SendToLink(unit_, Reply(seq, 4, 0)); };
    // Capture the frame as it goes out by reading it in the pump before answering.
    host_.onPump = [&, inner = host_.onPump] {
        uint8_t in[512];
        const ssize_t got = ::recv(unit_.fd, in, sizeof in, MSG_DONTWAIT | MSG_PEEK);
        if (got > 5) request.assign(in, in + got);
        return inner();
    };
    const uint8_t payload[3] = {1, 2, 3};
    ASSERT_EQ(link_->Command(kCmdWriteField, payload, 3), 0);
    ASSERT_EQ(request.size(), 31u);
    const uint8_t head[28] = {'$',  'C',  'M',  'D',  31,   0,    0,    0,   1, 0,
                              56,   0,    0,    0,    0,    0,    0,    0,   3, 0,
                              0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55};
    std::vector<uint8_t> expected(head, head + 28);
    expected.insert(expected.end(), payload, payload + 3);
    const uint16_t crc = static_cast<uint16_t>(request[6] | request[7] << 8);
    EXPECT_EQ(crc, CmdFrameCrc(expected.data(), expected.size()));
    request[6] = request[7] = 0;
    EXPECT_EQ(request, expected);
}

// Random datagrams before every real reply: nothing crashes or reads past a datagram (the
// sanitizers watch), and a command succeeds only on its own well-formed reply.
TEST_F(FakeUnitTest, RandomDatagramsOnTheLink) {
    std::mt19937 rng(20261216);
    auto byte = [&] { return static_cast<uint8_t>(rng()); };
    ASSERT_EQ(link_->Start("127.0.0.1"), 0);
    uint16_t expected = 0;
    answer_ = [&](uint16_t seq, uint16_t) {
        for (int k = 0, n = static_cast<int>(rng() % 4); k < n; ++k) {
            std::vector<uint8_t> d;
            switch (rng() % 5) {
                case 0:  // noise of any size, the empty datagram included
                    d.resize(rng() % 300);
                    for (auto& b : d) b = byte();
                    break;
                case 1:  // a good frame cut short, CRC and length field left as they were
                    d = Reply(seq, 4, 0xF00D, std::vector<uint8_t>(rng() % 60, 1));
                    d.resize(rng() % (d.size() + 1));
                    break;
                case 2:  // random length fields over a frame that starts right
                    d = Reply(seq, 4, 0xF00D, std::vector<uint8_t>(rng() % 240, 2));
                    Put16(d, 4, static_cast<uint16_t>(rng()));
                    Put16(d, 18, static_cast<uint16_t>(rng()));
                    break;
                case 3:  // well-formed but for another sequence or an odd status
                    d = Reply(static_cast<uint16_t>(seq + 1 + rng() % 100),
                              static_cast<uint16_t>(rng() % 3 == 0 ? 4 : rng() % 64), 0xF00D);
                    break;
                default:  // good CRC, payload length field past the datagram
                    d = Reply(seq, 4, 0xF00D, std::vector<uint8_t>(rng() % 40, 3));
                    Put16(d, 18, static_cast<uint16_t>(d.size()));
                    Put16(d, 6, 0);
                    Put16(d, 6, CmdFrameCrc(d.data(), d.size()));
                    break;
            }
            SendToLink(unit_, d);
        }
        expected = static_cast<uint16_t>(rng() & 0x7FFF);
        SendToLink(unit_, Reply(seq, 4, expected, std::vector<uint8_t>(rng() % 200, 9)));
    };
    int ok = 0, failed = 0;
    for (int i = 0; i < 400; ++i) {
        std::vector<uint8_t> buffer(300);
        int size = static_cast<int>(rng() % 300);
        const int before = size;
        const int rc = link_->Command(kCmdUnitInformation, nullptr, 0, buffer.data(), &size);
        if (rc == 0) {
            ++ok;
            // A frame cut at its full length is a good reply too.
            EXPECT_TRUE(link_->ResultWord() == expected || link_->ResultWord() == 0xF00D);
            EXPECT_LE(link_->ReplyPayload().size(), 227u);
            EXPECT_TRUE(size == before || size < before);
        } else {
            ++failed;  // a random frame taken for a short reply: reported, then reopen
            EXPECT_FALSE(host_.errors.empty());
            ASSERT_EQ(link_->Start("127.0.0.1"), 0);
        }
    }
    EXPECT_GT(ok, 150);
    EXPECT_GT(failed, 0);
}

TEST(SocketErrorReport, TableTextOrUnknown) {
    struct Case {
        int code;
        const char* shortText;
        const char* message;
    };
    const Case cases[] = {
        {10061, " Connection refused",
         "Microsoft Socket Error\r\nsendto() - ER10061\r\nWSAECONNREFUSED: Connection refused\r\n"},
        // no text of its own: the table's "Unknown", never a system text
        {12, "Unknown", "Microsoft Socket Error\r\nsendto() - ER12\r\nUnknown\r\n"},
        {10999, "Unknown", "Microsoft Socket Error\r\nsendto() - ER10999\r\nUnknown\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const talvo::SocketErrorReport report = talvo::FormatSocketError("sendto()", c.code);
        EXPECT_EQ(report.shortText, c.shortText);
        EXPECT_EQ(report.message, c.message);
    }
}

TEST(ConfigLinkReports, UnresolvableHostIsReportedWithTheResolverStep) {
    talvo::config::test::RecordingHost host;
    CUdpCmdLink link(&host, {}, std::make_unique<talvo::config::test::FakeClock>());
    EXPECT_EQ(link.Start(""), -1);
    const int code = talvo::wsaErrorFromGai(EAI_NONAME);
    const auto report = talvo::FormatSocketError("PC Host name failed", code);
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0], report.message);
    EXPECT_TRUE(host.SawStatus(" ER" + std::to_string(code) + ":" + report.shortText));
    EXPECT_EQ(host.beeps, 1);
}

}  // namespace
