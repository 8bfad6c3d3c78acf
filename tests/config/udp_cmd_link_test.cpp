// The configuration link against the simulated configuration port (tools/unitsim/configsim.py).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <tuple>

#include "config/udp_cmd_link.h"
#include "platform/udp_socket.h"
#include "link_test_support.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace talvo::config;
using talvo::config::test::FakeClock;
using talvo::config::test::RecordingHost;

namespace {

const char kTimeout[] = "Remote host not answered\nTimeout assigment";
const char kAuthRequest[] =
    "Authentication Procedure Request.\n(Remote Host Restarted or  another User Lock Resource).";
// The simulator's default guard bytes of command 54.
const uint8_t kGuard[8] = {0x54, 0x4C, 0x56, 0x47, 0x4F, 0x43, 0x46, 0x47};

struct Frame {
    int code, seq, payloadLength;
    uint32_t s1, s2;
};

class ConfigLinkTest : public ::testing::Test {
protected:
    void TearDown() override {
        link_.reset();
        sim_.Stop();
    }

    void StartSim(std::vector<std::string> options) {
        std::vector<std::string> argv = {
            "/usr/bin/python3", TALVO_SOURCE_DIR "/tools/unitsim/configsim.py",
            "--port",           "0",
            "--trace",          TracePath(), "--report"};
        argv.insert(argv.end(), options.begin(), options.end());
        ASSERT_TRUE(sim_.Start(argv));
        std::string line = sim_.ReadLine();
        ASSERT_EQ(line.rfind("configsim port ", 0), 0u) << line;
        CmdLinkSettings settings;
        settings.unitPort = static_cast<uint16_t>(std::stoi(line.substr(15)));
        settings.localPort = 0;
        auto clock = std::make_unique<FakeClock>();
        clock->Attach(&sim_, [this] { return &link_->Socket(); });
        link_ = std::make_unique<CUdpCmdLink>(&host_, settings, std::move(clock));
    }

    std::string TracePath() const { return (fs::path(dir_) / "trace.txt").string(); }
    std::vector<Frame> Trace() const {
        std::ifstream in(TracePath());
        std::vector<Frame> frames;
        // Each line: code, sequence, payload length, the session words, the payload.
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            Frame f{};
            if (words >> f.code >> f.seq >> f.payloadLength >> f.s1 >> f.s2) frames.push_back(f);
        }
        return frames;
    }
    std::vector<int> SequencesOf(int code) const {
        std::vector<int> seqs;
        for (const Frame& f : Trace())
            if (f.code == code) seqs.push_back(f.seq);
        return seqs;
    }

    int Send(int code, const void* payload = nullptr, int length = 0) {
        return link_->Command(code, payload, length);
    }
    // Logs in with password and adopts the session words, as the program does.
    void Login(const std::string& password = "") {
        auto field = MakePasswordField(password);
        ASSERT_EQ(Send(kCmdCheckPassword, field.data(), static_cast<int>(field.size())), 0);
        ASSERT_EQ(link_->ResultWord(), 0);
        link_->SetSessionWords(link_->ReplySessionWord1(), link_->ReplySessionWord2());
    }

    TempDir tmp_;
    std::string dir_ = tmp_.path();
    RecordingHost host_;
    talvo::test::ChildProcess sim_;
    std::unique_ptr<CUdpCmdLink> link_;
};

TEST_F(ConfigLinkTest, EveryConfigurationCommand) {
    StartSim({"--password", "secret", "--firmware", "0x0107", "--unit-flags", "0x4001",
              "--http-port", "8080", "--second-port", "2121"});
    ASSERT_EQ(link_->Start("127.0.0.1"), 0);
    EXPECT_TRUE(link_->IsConnected());
    EXPECT_TRUE(host_.SawStatus(" waiting response.."));

    ASSERT_EQ(Send(kCmdFirmwareVersion), 0);
    EXPECT_EQ(link_->ResultWord(), 0x0107);
    ASSERT_EQ(Send(kCmdUnitInformation), 0);
    EXPECT_EQ(link_->ResultWord(), 0x4001);
    EXPECT_EQ(link_->Value() >> 16, 8080u);
    EXPECT_EQ(link_->Value() & 0xFFFF, 2121u);

    // A wrong password is an answer (result word non-zero) without a session.
    auto wrong = MakePasswordField("guess");
    ASSERT_EQ(Send(kCmdCheckPassword, wrong.data(), 20), 0);
    EXPECT_NE(link_->ResultWord(), 0);
    EXPECT_EQ(link_->ReplySessionWord1(), 0u);
    // Without a session the unit asks for a login.
    EXPECT_EQ(Send(kCmdUnitOperation60), -1);
    ASSERT_EQ(host_.errors.size(), 1u);
    EXPECT_EQ(host_.errors[0], kAuthRequest);

    Login("secret");
    EXPECT_NE(link_->SessionWord1(), 0u);
    ASSERT_EQ(Send(kCmdCheckCrc), 0);
    EXPECT_EQ(link_->ResultWord(), 0);

    // A field written to channel 2 lies one length after channel 1's copy and reads back.
    std::vector<uint8_t> write(8 + 120);
    auto header = MakeFieldHeader(1000, 120, 2);
    std::copy(header.begin(), header.end(), write.begin());
    for (int i = 0; i < 120; ++i) write[8 + i] = static_cast<uint8_t>(i * 7 + 3);
    ASSERT_EQ(Send(kCmdWriteField, write.data(), static_cast<int>(write.size())), 0);
    EXPECT_EQ(link_->ResultWord(), 0);
    ASSERT_EQ(Send(kCmdReadField, header.data(), 8), 0);
    EXPECT_EQ(link_->ResultWord(), 0);
    auto payload = link_->ReplyPayload();
    ASSERT_EQ(payload.size(), write.size());
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), write.begin()));
    EXPECT_EQ(header[2] | header[3] << 8, 1120);

    // The CRC update needs the guard; the CRC check then reports the block intact.
    const uint8_t badGuard[8] = {};
    ASSERT_EQ(Send(kCmdUpdateCrc, badGuard, 8), 0);
    EXPECT_NE(link_->ResultWord(), 0);
    ASSERT_EQ(Send(kCmdCheckCrc), 0);
    EXPECT_NE(link_->ResultWord(), 0);
    ASSERT_EQ(Send(kCmdUpdateCrc, kGuard, 8), 0);
    EXPECT_EQ(link_->ResultWord(), 0);
    ASSERT_EQ(Send(kCmdCheckCrc), 0);
    EXPECT_EQ(link_->ResultWord(), 0);

    for (int code : {kCmdUnitOperation60, kCmdUnitOperation61, kCmdFormatDisk, kCmdFormatFlash,
                     kCmdUpgradeMode, kCmdSyncLogFile}) {
        SCOPED_TRACE(code);
        ASSERT_EQ(Send(code), 0);
        EXPECT_EQ(link_->ResultWord(), 0);
    }
    auto next = MakePasswordField("renewed");
    ASSERT_EQ(Send(kCmdSetPassword, next.data(), 20), 0);
    EXPECT_EQ(link_->ResultWord(), 0);
    Login("renewed");
    // An oversized payload is cut to 236 bytes.
    std::vector<uint8_t> big(300, 0x11);
    ASSERT_EQ(Send(kCmdUnitInformation, big.data(), 300), 0);
    ASSERT_EQ(Send(kCmdRestartUnit), 0);

    // Sequences count from 1; every frame after the first login carries its session words.
    std::vector<Frame> frames = Trace();
    ASSERT_FALSE(frames.empty());
    for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].seq, static_cast<int>(i + 1));
    bool loggedIn = false;
    for (const Frame& f : frames) {
        if (loggedIn) {
            EXPECT_TRUE(f.s1 != 0 && f.s2 != 0) << f.code;
        }
        if (f.code == kCmdCheckPassword && f.seq > 3) loggedIn = true;
    }
    EXPECT_EQ(frames[frames.size() - 2].payloadLength, 236);
    EXPECT_EQ(host_.errors.size(), 1u);
}

TEST_F(ConfigLinkTest, SixTimeOutsEndTheCommandAndTheErrorSticks) {
    StartSim({"--drop-code", "59:99"});
    ASSERT_EQ(link_->Start("127.0.0.1"), 0);
    EXPECT_EQ(Send(kCmdFirmwareVersion), -1);
    EXPECT_TRUE(link_->HasError());
    ASSERT_EQ(host_.errors.size(), 1u);
    EXPECT_EQ(host_.errors[0], kTimeout);
    EXPECT_EQ(host_.beeps, 1);
    // Sent once and resent five times, all with the same sequence.
    EXPECT_EQ(SequencesOf(kCmdFirmwareVersion), std::vector<int>(6, 1));
    EXPECT_TRUE(host_.SawStatus(" waiting(cmd59): ???"));
    EXPECT_TRUE(host_.SawStatus(" waiting(cmd59): ??????"));

    // Sticky: the next command fails without going out, until the link is opened again.
    EXPECT_EQ(Send(kCmdUnitInformation), -1);
    EXPECT_TRUE(SequencesOf(kCmdUnitInformation).empty());
    ASSERT_EQ(link_->Start("127.0.0.1"), 0);
    EXPECT_FALSE(link_->HasError());
    EXPECT_EQ(Send(kCmdUnitInformation), 0);
    EXPECT_EQ(SequencesOf(kCmdUnitInformation), std::vector<int>{1});
}

TEST_F(ConfigLinkTest, AfterALossFieldFramesGoOutTwice) {
    StartSim({"--drop-code", "55:1"});
    ASSERT_EQ(link_->Start("127.0.0.1"), 0);
    Login();
    auto header = MakeFieldHeader(120, 4, 1);
    ASSERT_EQ(Send(kCmdReadField, header.data(), 8), 0);  // sent, lost, resent as two frames
    EXPECT_TRUE(link_->IsLossy());
    ASSERT_EQ(Send(kCmdReadField, header.data(), 8), 0);  // two identical frames
    // The answer to the second copy arrives late and must not end the next command.
    ASSERT_EQ(Send(kCmdFirmwareVersion), 0);
    EXPECT_EQ(link_->ResultWord(), 0x0105);
    ASSERT_EQ(Send(kCmdFirmwareVersion), 0);  // not doubled
    EXPECT_EQ(SequencesOf(kCmdReadField), (std::vector<int>{2, 2, 2, 3, 3}));
    EXPECT_EQ(SequencesOf(kCmdFirmwareVersion), (std::vector<int>{4, 5}));

    // Opening the link again forgets the loss.
    ASSERT_EQ(link_->Start("127.0.0.1"), 0);
    EXPECT_FALSE(link_->IsLossy());
    Login();
    ASSERT_EQ(Send(kCmdReadField, header.data(), 8), 0);
    EXPECT_EQ(SequencesOf(kCmdReadField).size(), 6u);
    EXPECT_TRUE(host_.errors.empty());
}

TEST_F(ConfigLinkTest, BadCrcAndStaleRepliesAreNotTaken) {
    StartSim({"--bad-crc", "59:1", "--stale", "62:1", "--unit-flags", "0x1234"});
    ASSERT_EQ(link_->Start("127.0.0.1"), 0);
    ASSERT_EQ(Send(kCmdFirmwareVersion), 0);  // the good reply comes after a resend
    EXPECT_EQ(link_->ResultWord(), 0x0105);
    EXPECT_TRUE(host_.SawStatus(" warning: bad CRC"));
    EXPECT_EQ(SequencesOf(kCmdFirmwareVersion), (std::vector<int>{1, 1}));

    ASSERT_EQ(Send(kCmdUnitInformation), 0);  // the stale one before it is ignored
    EXPECT_EQ(link_->ResultWord(), 0x1234);
    EXPECT_EQ(SequencesOf(kCmdUnitInformation), std::vector<int>{2});
    EXPECT_TRUE(host_.errors.empty());
}

TEST_F(ConfigLinkTest, UnknownCommandAndLoginRequest) {
    StartSim({"--status50", "53:1"});
    ASSERT_EQ(link_->Start("127.0.0.1"), 0);
    // Status 8 fails that command alone.
    EXPECT_EQ(Send(58), -1);
    ASSERT_EQ(host_.errors.size(), 1u);
    EXPECT_EQ(host_.errors[0], "Unknown cmdcode(58)");
    EXPECT_FALSE(link_->HasError());
    EXPECT_EQ(Send(kCmdFirmwareVersion), 0);

    // Status 50 leaves every command failing until a new login.
    Login();
    EXPECT_EQ(Send(kCmdCheckCrc), -1);
    ASSERT_EQ(host_.errors.size(), 2u);
    EXPECT_EQ(host_.errors[1], kAuthRequest);
    EXPECT_TRUE(link_->HasError());
    const size_t sent = Trace().size();
    EXPECT_EQ(Send(kCmdFirmwareVersion), -1);
    EXPECT_EQ(Trace().size(), sent);
    Login();
    EXPECT_EQ(Send(kCmdCheckCrc), 0);
    EXPECT_EQ(link_->ResultWord(), 0);
}

TEST_F(ConfigLinkTest, ShortAndOverlongRepliesAreNeverTakenAsData) {
    StartSim({"--short", "59:1", "--overlong", "62:1", "--unit-flags", "0x4321"});
    ASSERT_EQ(link_->Start("127.0.0.1"), 0);
    EXPECT_EQ(Send(kCmdFirmwareVersion), -1);
    ASSERT_EQ(host_.errors.size(), 1u);
    EXPECT_EQ(host_.errors[0].rfind("Bad reply length(cmd59)", 0), 0u) << host_.errors[0];

    // A length field past the datagram counts as a bad CRC: dropped, and the resend answered.
    ASSERT_EQ(link_->Start("127.0.0.1"), 0);
    ASSERT_EQ(Send(kCmdUnitInformation), 0);
    EXPECT_EQ(link_->ResultWord(), 0x4321);
    EXPECT_TRUE(host_.SawStatus(" warning: bad CRC"));
    EXPECT_EQ(host_.errors.size(), 1u);
}

TEST_F(ConfigLinkTest, UnitThatNeverAnswersTheProbe) {
    StartSim({"--mute-probe"});
    EXPECT_EQ(link_->Start("127.0.0.1"), -1);
    ASSERT_EQ(host_.errors.size(), 1u);
    EXPECT_EQ(host_.errors[0], kTimeout);
    EXPECT_EQ(Send(kCmdFirmwareVersion), -1);
}

// The unit answers the probe with "port unreachable": no socket error box, the same time-out
// as a unit that does not answer (and as the flasher reports it).
TEST_F(ConfigLinkTest, ClosedConfigurationPortIsATimeOut) {
    talvo::UdpSocket probe;
    ASSERT_TRUE(probe.Open("127.0.0.1", 9, 0));
    const uint16_t closedPort = probe.LocalPort();
    probe.Close();
    CmdLinkSettings settings;
    settings.unitPort = closedPort;
    settings.localPort = 0;
    link_ = std::make_unique<CUdpCmdLink>(&host_, settings, std::make_unique<FakeClock>());
    EXPECT_EQ(link_->Start("127.0.0.1"), -1);
    ASSERT_EQ(host_.errors.size(), 1u);
    EXPECT_EQ(host_.errors[0], kTimeout);
}

TEST_F(ConfigLinkTest, NestedCallsQuitAndNoStatusWindow) {
    StartSim({"--delay-ms", "20"});
    ASSERT_EQ(link_->Start("127.0.0.1"), 0);
    // A command started from an event handled during a wait is refused.
    int nested = 0;
    host_.onPump = [&] {
        if (nested == 0) nested = Send(kCmdUnitInformation) == -1 ? 1 : 2;
        return false;
    };
    ASSERT_EQ(Send(kCmdFirmwareVersion), 0);
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(link_->ResultWord(), 0x0105);
    EXPECT_TRUE(SequencesOf(kCmdUnitInformation).empty());

    // Shut-down during a wait ends it at once, without a box.
    host_.onPump = [] { return true; };
    EXPECT_EQ(Send(kCmdFirmwareVersion), -1);
    EXPECT_TRUE(link_->HasError());
    EXPECT_TRUE(host_.errors.empty());

    host_.onPump = nullptr;
    ASSERT_EQ(link_->Start("127.0.0.1"), 0);
    host_.registered = false;
    EXPECT_EQ(Send(kCmdFirmwareVersion), -1);
    EXPECT_TRUE(host_.errors.empty());
}

TEST_F(ConfigLinkTest, SequenceWrapsToZero) {
    StartSim({});
    ASSERT_EQ(link_->Start("127.0.0.1"), 0);
    link_->SetSequence(65535);
    ASSERT_EQ(Send(kCmdFirmwareVersion), 0);
    EXPECT_EQ(link_->Sequence(), 0);
    ASSERT_EQ(Send(kCmdFirmwareVersion), 0);
    EXPECT_EQ(SequencesOf(kCmdFirmwareVersion), (std::vector<int>{0, 1}));
}

}  // namespace
