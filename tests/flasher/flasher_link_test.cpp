// The flasher against the simulated flash driver (tools/unitsim/flashsim.py).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>

#include "flash_sim.h"
#include "flasher/flasher_link.h"
#include "platform/net.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using talvo::flasher::CFlasherLink;
using talvo::flasher::FlasherClock;
using talvo::flasher::FlasherPhase;
using talvo::flasher::FlasherSettings;
using talvo::flasher::IFlasherOwner;
using namespace talvo::flasher::test;

namespace {

// Stands in for the wizard and records what the link reports, so that a test can compare logs,
// progress and error boxes afterwards. Assigning a new Owner wipes link and onPump along with the
// records, which is why the tests do it before StartSim, where link is set again.
struct Owner : IFlasherOwner {
    std::string log;
    std::vector<int> progress;
    std::vector<std::string> errors;
    bool failed = false;
    // Not owned. The fixture's link_ owns the object, and ConnectForOperation needs this pointer
    // set before an operation that connects by itself, such as Reboot.
    CFlasherLink* link = nullptr;
    std::string host = "127.0.0.1";

    void AppendLog(std::string_view text) override { log.append(text); }
    void SetProgress(int value) override { progress.push_back(value); }
    void MarkFailed() override { failed = true; }
    void ShowError(const std::string& text) override { errors.push_back(text); }
    void ConnectForOperation() override { link->Start(host); }
    // Runs inside every pump of the polling loop, as the wizard's commands do.
    std::function<void()> onPump;
    // Returning true lets the polling loop go on. The hook runs first and may call back into the
    // link, which is how the cancel test closes it from inside its own OpenImage.
    bool PumpMessages() override {
        if (onPump) onPump();
        return true;
    }
};

// Runs a simulator process and a link against it in one temporary folder, which holds the images,
// the block files, the trace and the flash contents. Tests that need several chips call StartSim
// repeatedly, after dropping the previous link and stopping the previous simulator.
class FlasherTest : public ::testing::Test {
protected:
    // The link goes first because its clock is attached to the simulator's process; stopping the
    // simulator first would leave a live link with no peer.
    void TearDown() override {
        link_.reset();
        sim_.Stop();
    }

    // Starts the simulator with extra options and a link bound to a free local port.
    void StartSim(std::vector<std::string> options) {
        // Start fills in the settings, so it has to run before the link is built from them.
        FlasherSettings settings;
        ASSERT_TRUE(sim_.Start(options, &settings));
        auto clock = std::make_unique<FakeClock>();
        // The clock and the link need each other: the link takes ownership of the clock, and the
        // clock must know the link. The raw pointer is kept before the move so that Attach can be
        // called once the link exists.
        FakeClock* raw = clock.get();
        link_ = std::make_unique<CFlasherLink>(&owner_, settings, std::move(clock));
        raw->Attach(&sim_.Process(), link_.get());
        owner_.link = link_.get();
    }

    // Ends the simulator so that it writes its flash contents, and returns them.
    std::string StopAndDump() {
        // The order matters: the link may still have something to tell the unit when it is
        // destroyed, and flash.bin is read only after the simulator has ended.
        link_.reset();
        sim_.Stop();
        return ReadFile(fs::path(dir_) / "flash.bin");
    }

    std::vector<std::pair<int, int>> TraceCodes() { return sim_.TraceCodes(); }

    // Writes to the same fw.img on each call, so a later image replaces the earlier one. Block
    // names inside the text refer to files beside it in the folder.
    fs::path Img(const std::string& text) {
        fs::path path = fs::path(dir_) / "fw.img";
        WriteFile(path, text);
        return path;
    }

    // The order of declaration is the order of construction: dir_ reads tmp_, and sim_ reads dir_.
    // link_ comes last so that it is destroyed first, before the owner and the simulator it refers
    // to.
    TempDir tmp_;
    std::string dir_ = tmp_.path();
    Owner owner_;
    FlashSim sim_{dir_};
    std::unique_ptr<CFlasherLink> link_;
};

// The block size depends on the chip and decides how later data is split. A refused chip is still
// named in the log, so the log check applies to both outcomes, while the refusal must give one
// error in the DeviceId phase.
TEST_F(FlasherTest, IdentifiesEachChipOrRefusesIt) {
    struct Case {
        const char* chip;
        bool accepted;
        int blockSize;
        const char* error;
    };
    const Case cases[] = {
        {"AM29LV160DB", true, 128, nullptr}, {"AM29LV160DT", true, 128, nullptr},
        {"M25P32", true, 256, nullptr},      {"AT45DB161D", true, 528, nullptr},
        {"AT45DB321D", true, 528, nullptr},  {"AM29LV040", false, 0, "unknown device code"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chip);
        // Without a fresh owner, the previous chip's name or errors would count towards this one.
        owner_ = Owner{};
        StartSim({"--chip", c.chip});
        link_->Start("127.0.0.1");
        EXPECT_EQ(link_->IsIdentified(), c.accepted);
        EXPECT_NE(owner_.log.find(c.chip), std::string::npos) << owner_.log;
        if (c.accepted) {
            EXPECT_EQ(link_->BlockSize(), c.blockSize);
            EXPECT_TRUE(owner_.errors.empty());
        } else {
            ASSERT_EQ(owner_.errors.size(), 1u);
            EXPECT_EQ(owner_.errors[0], c.error);
            EXPECT_EQ(link_->FailedPhase(), FlasherPhase::DeviceId);
        }
        link_.reset();
        sim_.Stop();
    }
}

// Covers the parallel chip and both serial block sizes, 256 and 528, with an image that takes one
// block from a separate file and one from itself.
TEST_F(FlasherTest, UpdateWritesEveryBlockAndVerifies) {
    for (const char* chip : {"AM29LV160DB", "M25P32", "AT45DB321D"}) {
        SCOPED_TRACE(chip);
        owner_ = Owner{};
        // The third header field must match the kind of chip: 1 for the serial ones, 0 for the
        // parallel one. A mismatch is refused as an incompatible device.
        const bool serial = std::string(chip) != "AM29LV160DB";
        const std::string first = Pattern(3000, 1), second = Pattern(700, 2);
        WriteFile(fs::path(dir_) / "fw.bin", first);
        // The second block lies inside the image file itself, after its text lines.
        std::string head = std::string("TALVOLOG 100 ") + (serial ? "1" : "0") +
                           " 2 0 5A00 FF00\n0 FFFF 0 0 fw.bin\n20000 2BC 100 0 *\n";
        // Numbers in the image are hexadecimal. The second block line reads flash address 20000,
        // length 2BC (700 bytes, the size of the second pattern), file offset 100, and "*" for the
        // image file itself. Padding the text with spaces to 0x100 puts the pattern at exactly
        // that offset. The first block's length FFFF exceeds its 3000-byte file, so the block ends
        // with the file.
        head.resize(0x100, ' ');
        Img(head + second);
        StartSim({"--chip", chip});
        link_->Start("127.0.0.1");
        ASSERT_TRUE(link_->IsIdentified());
        EXPECT_TRUE(link_->OpenImage((fs::path(dir_) / "fw.img").string()));
        EXPECT_TRUE(owner_.errors.empty()) << owner_.errors[0];
        // The unit's code 5A3C passes the header's 5A00 because the mask FF00 keeps only the upper
        // byte: 5A3C & FF00 = 5A00.
        EXPECT_NE(owner_.log.find(" equipment code\t\t: 5A3Ch"), std::string::npos);
        ASSERT_FALSE(owner_.progress.empty());
        // Progress may repeat a value but must not go backwards between erasing, writing and
        // reading.
        EXPECT_TRUE(std::is_sorted(owner_.progress.begin(), owner_.progress.end()));
        EXPECT_GE(owner_.progress.back(), 67);
        EXPECT_EQ(link_->Phase(), FlasherPhase::Idle);
        EXPECT_EQ(link_->FailedPhase(), FlasherPhase::Idle);
        // StopAndDump destroys the link, so the phase checks have to come before it.
        std::string flash = StopAndDump();
        // This guards the substr calls below: a start past the end throws, and a short dump would
        // give a truncated comparison.
        ASSERT_GE(flash.size(), 0x20000u + second.size());
        EXPECT_EQ(flash.substr(0, first.size()), first);
        EXPECT_EQ(flash.substr(0x20000, second.size()), second);
    }
}

// Pins the whole exchange, frame by frame. The 300 bytes split into 128 + 128 + 44, hence three
// writes and three reads. Writes are numbered from 1 and reads from 0, and the closing END carries
// 3, while the END of the identification carries 0.
TEST_F(FlasherTest, SequenceNumbersFollowThePhases) {
    // Parallel chip, 128-byte blocks: 300 bytes need one erase unit, three writes, three reads.
    WriteFile(fs::path(dir_) / "fw.bin", Pattern(300, 3));
    // The header stops after the checksum field, with no equipment code and mask, so the expected
    // list has no equipment frame.
    Img("TALVOLOG 100 0 1 0\n0 FFFF 0 0 fw.bin\n");
    StartSim({"--chip", "AM29LV160DB"});
    link_->Start("127.0.0.1");
    ASSERT_TRUE(link_->OpenImage((fs::path(dir_) / "fw.img").string()));
    using L = CFlasherLink;
    const std::vector<std::pair<int, int>> expected = {
        // identification: BEGIN, driver, manufacturer, device, protection bits, END
        {L::kNoticeSession, 0},
        {L::kNoticeStart, 0},
        {L::kBegin, 0},
        {L::kDriverVersion, 0},
        {L::kManufacturerId, 0},
        {L::kDeviceId, 0},
        {L::kProtectBits, 0},
        {L::kEnd, 0},
        // update: no equipment check for a five-field header
        {L::kNoticeSession, 0},
        {L::kBegin, 0},
        {L::kErase, 0},
        {L::kWrite, 1},
        {L::kWrite, 2},
        {L::kWrite, 3},
        {L::kRead, 0},
        {L::kRead, 1},
        {L::kRead, 2},
        {L::kEnd, 3}};
    // Comparing the complete list also catches extra frames: a single resend or a repeated erase
    // would fail the test.
    EXPECT_EQ(TraceCodes(), expected);
}

// A tenth of the datagrams is lost, and the fixed seed makes the choice repeatable. The 8000 bytes
// take 16 blocks of 528, the last one partly filled, so writing and reading give enough traffic
// for losses to occur. The flash must still match byte for byte, which shows that resending
// neither skips nor shifts a block.
TEST_F(FlasherTest, CompletesWithDatagramsDropped) {
    const std::string data = Pattern(8000, 4);
    WriteFile(fs::path(dir_) / "fw.bin", data);
    Img("TALVOLOG 100 1 1 0\n0 FFFF 0 0 fw.bin\n");
    StartSim({"--chip", "AT45DB161D", "--drop", "0.1", "--seed", "7"});
    link_->Start("127.0.0.1");
    ASSERT_TRUE(link_->IsIdentified());
    EXPECT_TRUE(link_->OpenImage((fs::path(dir_) / "fw.img").string()));
    EXPECT_NE(owner_.log.find('?'), std::string::npos);  // something was resent
    EXPECT_EQ(StopAndDump().substr(0, data.size()), data);
}

// The reported range is a position in the block file, not in flash. The block starts at file
// offset 0x1000 and flash address 0, so a wrong byte at flash 0x80 maps to 0x1000 + 0x80 = 0x1080,
// and the 128-byte block holding it ends at 0x10FF.
TEST_F(FlasherTest, ReadBackMismatchIsAFailure) {
    WriteFile(fs::path(dir_) / "fw.bin", Pattern(5000, 5));
    Img("TALVOLOG 100 0 1 0\n0 FFFF 1000 0 fw.bin\n");
    StartSim({"--chip", "AM29LV160DB", "--corrupt-read-at", "0x80"});
    link_->Start("127.0.0.1");
    EXPECT_FALSE(link_->OpenImage((fs::path(dir_) / "fw.img").string()));
    ASSERT_EQ(owner_.errors.size(), 1u);
    EXPECT_EQ(owner_.errors[0], "Bad compare at file pos:01080h-010FFh\n");
    EXPECT_TRUE(owner_.failed);
    EXPECT_EQ(link_->FailedPhase(), FlasherPhase::Verify);
    EXPECT_EQ(TraceCodes().back().first, CFlasherLink::kEnd)
        << owner_.log;  // END still closes the exchange
}

// With the mask FFFF all 16 bits count. 5A3C and 5A00 differ in 003C, so the image is refused;
// under FF00 the same pair would match.
TEST_F(FlasherTest, EquipmentCodeMustMatchUnderTheMask) {
    WriteFile(fs::path(dir_) / "fw.bin", Pattern(100, 6));
    Img("TALVOLOG 100 0 1 0 5A00 FFFF\n0 FFFF 0 0 fw.bin\n");
    StartSim({"--chip", "AM29LV160DB", "--equipment-code", "0x5A3C"});
    link_->Start("127.0.0.1");
    EXPECT_FALSE(link_->OpenImage((fs::path(dir_) / "fw.img").string()));
    ASSERT_EQ(owner_.errors.size(), 1u);
    EXPECT_EQ(owner_.errors[0],
              "Incompatible Device Firmware\nEquipment\t: 5A3C\nFirmware\t: 5A00\nMask\t\t: FFFF");
    EXPECT_EQ(link_->FailedPhase(), FlasherPhase::EquipmentCode);
    // The refusal has to come before the first erase, or the unit would lose its firmware to an
    // image that was never going to be written.
    for (auto [code, seq] : TraceCodes()) EXPECT_NE(code, CFlasherLink::kErase);
}

// The second parameter of an equipment frame holds a code in its low half and the complement in
// its high half. The first exchange carries code 0000, giving FFFF0000. The second carries 5A3C,
// whose complement is A5C3, giving A5C35A3C.
TEST_F(FlasherTest, SecondEquipmentExchangeCarriesTheUnitCode) {
    WriteFile(fs::path(dir_) / "fw.bin", Pattern(100, 8));
    Img("TALVOLOG 100 0 1 0 5A00 FF00\n0 FFFF 0 0 fw.bin\n");
    struct Case {
        const char* name;
        std::vector<std::string> options;
        bool updated;
    };
    const Case cases[] = {
        {"answered", {}, true},
        // the first exchange is answered, the second never
        {"second unanswered", {"--ignore", "17:6@1"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        owner_ = Owner{};
        std::vector<std::string> options = {"--chip", "AM29LV160DB", "--equipment-code", "0x5A3C"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        StartSim(options);
        link_->Start("127.0.0.1");
        EXPECT_EQ(link_->OpenImage((fs::path(dir_) / "fw.img").string()), c.updated);
        EXPECT_EQ(link_->FailedPhase(),
                  c.updated ? FlasherPhase::Idle : FlasherPhase::EquipmentCode);
        // Called only to end the simulator before its trace is read; the flash contents are not
        // used here.
        StopAndDump();
        std::ifstream in(fs::path(dir_) / "trace.txt");
        std::vector<long> equipment;  // param2 of every EQUIPMENT_CODE frame
        bool erased = false;
        int code, seq;
        // long has to be 64 bits wide here, because FFFF0000 does not fit a signed 32-bit value
        // and the read would fail.
        long p1, p2;
        while (in >> code >> seq >> p1 >> p2) {
            if (code == CFlasherLink::kEquipmentCode) equipment.push_back(p2);
            erased = erased || code == CFlasherLink::kErase;
        }
        // Stops the test before the two elements are indexed if the exchange ended early.
        ASSERT_GE(equipment.size(), 2u);
        EXPECT_EQ(equipment[0], 0xFFFF0000L);
        EXPECT_EQ(equipment[1], 0xA5C35A3CL);  // the unit's code and its complement
        EXPECT_EQ(erased, c.updated);
        if (!c.updated) {
            // One answered first exchange plus six unanswered sends of the second makes 7. The
            // erase must not have started by then.
            EXPECT_EQ(equipment.size(), 7u);  // sent once and resent five times
            ASSERT_EQ(owner_.errors.size(), 1u);
            EXPECT_EQ(owner_.errors[0], "Access timeout assigment");
        }
    }
}

// One identified link serves all the cases, so each refusal must also leave it able to open the
// next image. The Image phase is reported each time, whatever the reason.
TEST_F(FlasherTest, BadImagesAreRefusedBeforeAnythingIsErased) {
    struct Case {
        const char* name;
        std::string img;
        const char* error;
    };
    // Fields are hexadecimal, so B is eleven blocks and FF is below version 100. Offset 400 equals
    // the size of fw.bin and leaves nothing to write. In "too large" the block is cut to the
    // file's 400 bytes, and 1FFF00 + 400 = 200300 passes the chip's end at 200000. In
    // "overlapping" the blocks cover 0 to FF, 10000 to 101FF and 100FF to 101FE, so the second and
    // third collide, although neither the first block nor the gap before the second is at fault.
    const Case cases[] = {
        {"short magic", "TALVOLO 100 0 1 0\n0 FF 0 0 fw.bin\n",
         "Incorrect Version Firmware IMG file"},
        {"old version", "TALVOLOG FF 0 1 0\n0 FF 0 0 fw.bin\n",
         "Incorrect Version Firmware IMG file"},
        {"few fields", "TALVOLOG 100 0\n", "Firmware IMG file corrupt (line #1)"},
        {"empty file", "", "Firmware IMG file corrupt"},
        {"no blocks", "TALVOLOG 100 0 0 0\n", "Blk files limit"},
        {"eleven blocks", "TALVOLOG 100 0 B 0\n", "Blk files limit"},
        {"missing line", "TALVOLOG 100 0 2 0\n0 FF 0 0 fw.bin\n",
         "Firmware IMG file corrupt (line #3)"},
        {"serial image", "TALVOLOG 100 1 1 0\n0 FF 0 0 fw.bin\n", "incompatible device for image"},
        {"bad checksum", "TALVOLOG 100 0 1 1234\n0 FF 0 0 fw.bin\n", "BAD control summ IMG file"},
        {"offset at end", "TALVOLOG 100 0 1 0\n0 FF 400 0 fw.bin\n",
         "Incorrect offset params (line #2)"},
        {"missing file", "TALVOLOG 100 0 1 0\n0 FF 0 0 none.bin\n", "Can't open file none.bin"},
        {"outside folder", "TALVOLOG 100 0 1 0\n0 FF 0 0 ../fw.bin\n",
         "Incorrect block file name (line #2)"},
        // a folder "seeks" to a huge end on ext4 and would pass the offset check
        {"folder", "TALVOLOG 100 0 1 0\n0 FF 0 0 blocks\n", "Can't open file blocks"},
        {"too large", "TALVOLOG 100 0 1 0\n1FFF00 FFFF 0 0 fw.bin\n",
         "Firmware image too large for the flash chip (line #2)"},
        {"past the chip", "TALVOLOG 100 0 2 0\n0 100 0 0 fw.bin\n200000 100 0 0 fw.bin\n",
         "Firmware image too large for the flash chip (line #3)"},
        {"overlapping", "TALVOLOG 100 0 3 0\n0 100 0 0 fw.bin\n10000 200 0 0 fw.bin\n"
                        "100FF 100 0 0 fw.bin\n",
         "Firmware IMG blocks overlap (line #3 and line #4)"},
    };
    // The length 0x400 is what the offset and size cases above are worked out from.
    WriteFile(fs::path(dir_) / "fw.bin", Pattern(0x400, 7));
    fs::create_directory(fs::path(dir_) / "blocks");
    StartSim({"--chip", "AM29LV160DB"});
    link_->Start("127.0.0.1");
    ASSERT_TRUE(link_->IsIdentified());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case must add exactly one error, so those of the case before are dropped.
        owner_.errors.clear();
        EXPECT_FALSE(link_->OpenImage(Img(c.img).string()));
        ASSERT_EQ(owner_.errors.size(), 1u);
        EXPECT_EQ(owner_.errors[0], c.error);
        EXPECT_EQ(link_->FailedPhase(), FlasherPhase::Image);
    }
    // Checked once after the loop, since the trace covers all the refused images together.
    for (auto [code, seq] : TraceCodes()) EXPECT_NE(code, CFlasherLink::kErase);
}

// The log gets one question mark for each resend. With five requests ignored, the first send and
// four resends are lost and the fifth resend is answered: five marks, not six. Ignoring a sixth
// uses up the last resend, and the link gives up in the DriverVersion phase.
TEST_F(FlasherTest, ResendsFiveTimesThenGivesUp) {
    StartSim({"--chip", "AM29LV160DB", "--ignore", "14:5"});
    link_->Start("127.0.0.1");
    EXPECT_TRUE(link_->IsIdentified());
    EXPECT_NE(owner_.log.find("?????"), std::string::npos);
    EXPECT_EQ(owner_.log.find("??????"), std::string::npos);
    link_.reset();
    sim_.Stop();

    owner_ = Owner{};
    StartSim({"--chip", "AM29LV160DB", "--ignore", "14:6"});
    link_->Start("127.0.0.1");
    EXPECT_FALSE(link_->IsIdentified());
    ASSERT_EQ(owner_.errors.size(), 1u);
    EXPECT_EQ(owner_.errors[0], "Access timeout assigment");
    EXPECT_EQ(link_->FailedPhase(), FlasherPhase::DriverVersion);
}

// No simulator is needed, since the failure comes before there is an address to send to. The
// expected texts are built with the same conversion functions from EAI_NONAME, so the test checks
// the reporting and the phase, not the wording of the system's message.
TEST_F(FlasherTest, UnresolvableHostIsASocketErrorOfTheConnectPhase) {
    link_ =
        std::make_unique<CFlasherLink>(&owner_, FlasherSettings{}, std::make_unique<FakeClock>());
    link_->Start("");
    const int code = talvo::wsaErrorFromGai(EAI_NONAME);
    const auto report = talvo::FormatSocketError("Host name failed", code);
    ASSERT_EQ(owner_.errors.size(), 1u);
    EXPECT_EQ(owner_.errors[0], report.message);
    EXPECT_NE(owner_.log.find("\r\nER" + std::to_string(code) + ":" + report.shortText + "\r\n"),
              std::string::npos)
        << owner_.log;
    EXPECT_EQ(link_->FailedPhase(), FlasherPhase::Connect);
}

// Two faulty replies in a row must be treated like lost ones: each is logged as a warning and
// answered by a resend, and the third reply is accepted. That gives two warnings and two question
// marks, with no error box.
TEST_F(FlasherTest, RepliesFailingTheCrcCheckAreDroppedAndResent) {
    // A broken CRC, and a length field past the datagram with a CRC right over what arrived.
    for (const char* fault : {"--bad-crc", "--overlong"}) {
        SCOPED_TRACE(fault);
        owner_ = Owner{};
        StartSim({"--chip", "AM29LV160DB", fault, "14:2"});
        link_->Start("127.0.0.1");
        EXPECT_TRUE(link_->IsIdentified());
        EXPECT_TRUE(owner_.errors.empty());
        const std::string warning = "\r\nWarning: bad CRC";
        const size_t first = owner_.log.find(warning);
        ASSERT_NE(first, std::string::npos) << owner_.log;
        // The search restarts one character after the first hit, so that only a second warning can
        // satisfy it.
        EXPECT_NE(owner_.log.find(warning, first + 1), std::string::npos);
        EXPECT_EQ(std::count(owner_.log.begin(), owner_.log.end(), '?'), 2);  // both resent
        link_.reset();
        sim_.Stop();
    }
}

TEST_F(FlasherTest, NobodyListeningIsATimeOutNotASocketError) {
    // A port that was free a moment ago: the probe comes back refused.
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    // The zeroed port lets the kernel pick a free one; getsockname then reads it back before the
    // socket is closed.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t n = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &n);
    ::close(fd);
    // The settings are filled in by hand because StartSim, which gets them from the simulator, is
    // not used here.
    FlasherSettings settings;
    settings.unitPort = ntohs(addr.sin_port);
    settings.localPort = 0;
    link_ = std::make_unique<CFlasherLink>(&owner_, settings, std::make_unique<FakeClock>());
    owner_.link = link_.get();
    link_->Start("127.0.0.1");
    EXPECT_FALSE(link_->IsIdentified());
    ASSERT_EQ(owner_.errors.size(), 1u);
    // On loopback a closed UDP port can be reported back as a refused connection. The link must go
    // on resending and end with the same time-out text as for a silent unit.
    EXPECT_EQ(owner_.errors[0], "Access timeout assigment");
}

// The doubled backslashes send escape sequences as text, which the simulator turns into bytes. In
// the log, control bytes appear as \x and two upper-case digits, a backslash is doubled and a lone
// carriage return becomes \x0D, while the closing line break stays. The "%s" must come through
// unchanged, which shows that the text is not used as a format.
TEST_F(FlasherTest, UnitTextIsLoggedWithControlBytesEscaped) {
    StartSim({"--chip", "AM29LV160DB", "--banner", "\\x1b[2J\\x9b0m\\\\ok 100%s\\x07\\rX\\r\\n"});
    link_->Start("127.0.0.1");
    EXPECT_TRUE(link_->IsIdentified());
    EXPECT_NE(owner_.log.find("\\x1B[2J\\x9B0m\\\\ok 100%s\\x07\\x0DX\r\n"), std::string::npos)
        << owner_.log;
    for (char c : {'\x1b', '\x07', '\x9b'}) EXPECT_EQ(owner_.log.find(c), std::string::npos);
}

TEST_F(FlasherTest, CleanupDuringAnUpdateCancelsItAndTellsTheUnit) {
    WriteFile(fs::path(dir_) / "fw.bin", Pattern(3000, 9));
    Img("TALVOLOG 100 0 1 0\n0 FFFF 0 0 fw.bin\n");
    StartSim({"--chip", "AM29LV160DB"});
    link_->Start("127.0.0.1");
    ASSERT_TRUE(link_->IsIdentified());
    // The 3000 bytes take 24 blocks of 128, so the third pump in the Write phase falls well before
    // the end. The counter moves only in that phase and equals 3 once, so Cleanup is called a
    // single time.
    int writes = 0;
    owner_.onPump = [&] {
        // Exit pressed while the third block goes out.
        if (link_->Phase() == FlasherPhase::Write && ++writes == 3) link_->Cleanup();
    };
    EXPECT_FALSE(link_->OpenImage((fs::path(dir_) / "fw.img").string()));
    EXPECT_TRUE(link_->WasCancelled());
    EXPECT_TRUE(owner_.errors.empty());  // no time-out box after the link was closed
    EXPECT_FALSE(link_->IsConnected());
    EXPECT_EQ(link_->FailedPhase(), FlasherPhase::Write);
    EXPECT_TRUE(link_->FlashTouched());
    // The trace is read after the simulator has ended, so that a late frame behind the session
    // notice would be seen.
    StopAndDump();
    const auto codes = TraceCodes();
    ASSERT_FALSE(codes.empty());
    // The unit is told the session ended, and nothing follows.
    EXPECT_EQ(codes.back(), std::make_pair(int(CFlasherLink::kNoticeSession), 0));
    // No read frame means that verification never began after the cancel.
    EXPECT_EQ(std::count_if(codes.begin(), codes.end(),
                            [](auto c) { return c.first == CFlasherLink::kRead; }),
              0);
}

// Start is not called here, so this also covers the way from Reboot through the owner back into
// Start. The reboot command has to be in the trace, and the session notice has to be its last
// entry.
TEST_F(FlasherTest, RebootClosesTheLink) {
    StartSim({"--chip", "M25P32"});
    EXPECT_TRUE(link_->Reboot());  // identifies first through the owner's Connect
    EXPECT_FALSE(link_->IsConnected());
    EXPECT_NE(owner_.log.find(std::string(77, '-') + "\r\n"), std::string::npos);
    StopAndDump();
    auto codes = TraceCodes();
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.back(), std::make_pair(int(CFlasherLink::kNoticeSession), 0));
    EXPECT_NE(std::find(codes.begin(), codes.end(), std::make_pair(int(CFlasherLink::kReboot), 0)),
              codes.end());
}

}  // namespace
