#include "flasher/flasher_link.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "flasher/flash_chip.h"
#include "platform/byte_order.h"
#include "platform/net.h"
#include "unitlink/cmd_frame.h"

namespace talvo::flasher {
namespace {

constexpr int kShortLimit = 2;  // seconds for most replies
constexpr int kLongLimit = 7;   // seconds for WRITE and ERASE
constexpr int kMaxResends = 5;

}  // namespace

CFlasherLink::CFlasherLink(IFlasherOwner* owner, FlasherSettings settings,
                           std::unique_ptr<FlasherClock> clock)
    : owner_(owner),
      settings_(settings),
      clock_(clock ? std::move(clock) : std::make_unique<FlasherClock>()) {}

CFlasherLink::~CFlasherLink() {
    CloseImage();
    Cleanup();
    CloseSocket();
}

int CFlasherLink::BlockSize() const {
    return dataFlash_ ? 528 : (m25p32_ ? 256 : 128);
}

int64_t CFlasherLink::EraseUnitSize() const {
    if (dataFlash_) return at45db321d_ ? 67584 : 135168;
    return 65536;
}

// ---- logging and errors -------------------------------------------------------------------

void CFlasherLink::LogText(std::string_view text) {
    if (owner_) owner_->AppendLog(text);
}

void CFlasherLink::Log(const char* format, ...) {
    if (!owner_) return;
    va_list args;
    va_start(args, format);
    std::string text = talvo::FormatTextV(511, format, args);
    va_end(args);
    owner_->AppendLog(text);
}

int CFlasherLink::ReportError(const std::string& text) {
    error_ = true;
    if (owner_) {
        owner_->Beep();
        owner_->MarkFailed();
        owner_->ShowError(text);
    }
    return -1;
}

int CFlasherLink::ReportErrorF(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = talvo::FormatTextV(511, format, args);
    va_end(args);
    return ReportError(text);
}

int CFlasherLink::ReportSocketError(int code, const char* operation) {
    const talvo::SocketErrorReport report = talvo::FormatSocketError(operation, code);
    Log("\r\nER%d:%s\r\n", code, report.shortText.c_str());
    return ReportError(report.message);
}

// ---- link ---------------------------------------------------------------------------------

int CFlasherLink::Start(const std::string& host) {
    if (connected_) Close();
    if (!started_) {
        LogText("Socket Startup..");
        started_ = true;
        LogText("ok\r\n");
        LogText("Description: POSIX sockets");
        LogText("\r\n");
    }
    host_ = host;
    Connect();
    return 0;
}

void CFlasherLink::CloseSocket() {
    socket_.Close();
}

void CFlasherLink::Connect() {
    char localName[257] = {};
    if (::gethostname(localName, 256) != 0)
        return void(ReportSocketError(talvo::wsaErrorFromErrno(errno), "PC Host name failed"));
    Log("Connect PC: %s   port:%d  -->  %s ", localName, settings_.unitPort, host_.c_str());
    if (connected_) Close();

    if (!socket_.Open(host_, settings_.unitPort, settings_.localPort)) {
        const talvo::LinkOpenFailure failure =
            talvo::DescribeOpenFailure(socket_, "Host name failed");
        if (failure.needsPrivilege)
            return void(ReportError(talvo::PrivilegedPortMessage(settings_.localPort)));
        return void(ReportSocketError(failure.wsaCode, failure.operation));
    }
    static const uint8_t kProbe[5] = {'$', 'C', 'M', 'D', 0};
    if (socket_.Send(kProbe, sizeof kProbe) < 0) {
        int err = errno;
        CloseSocket();
        return void(ReportSocketError(talvo::wsaErrorFromErrno(err), "sendto()"));
    }
    sendTime_ = clock_->NowSeconds();
    LogText(" ok\r\n");
    connected_ = true;

    ResetState();
    pending_.begin = pending_.driverVersion = pending_.manufacturerId = pending_.deviceId =
        pending_.protectBits = true;
    RunUntilDone();
}

void CFlasherLink::Close() {
    SendText("\r\nDisconnect");
    CloseSocket();
    connected_ = false;
    identified_ = false;
    waitingFirst_ = quiet_ = true;
    LogText("Socket Close\r\n");
}

void CFlasherLink::Cleanup() {
    if (!started_) return;
    if (connected_) {
        SendText("\r\nDisconnect");
        SendNotice(kNoticeSession, 0);
        CloseSocket();
        connected_ = false;
    }
    started_ = false;
    LogText("\r\nSocket Cleanup..");
    done_ = true;
    clock_->SleepMs(500);
    LogText("ok\r\n");
}

void CFlasherLink::SendFrame() {
    talvo::putLe16(send_ + 6, 0);
    talvo::putLe16(send_ + 6, CmdFrameCrc(send_, sendLength_));
    if (connected_) socket_.Send(send_, sendLength_);  // a lost frame shows as a time-out
}

void CFlasherLink::BuildFrame(uint16_t sequence, uint16_t code, uint16_t param1, uint32_t param2,
                              uint16_t payloadLength, size_t frameLength) {
    std::memcpy(send_, "$CMD", 4);
    talvo::putLe16(send_ + 4, static_cast<uint16_t>(frameLength));
    talvo::putLe16(send_ + 6, 0);
    talvo::putLe16(send_ + 8, sequence);
    talvo::putLe16(send_ + 10, code);
    talvo::putLe16(send_ + 12, param1);
    talvo::putLe32(send_ + 14, param2);
    talvo::putLe16(send_ + 18, payloadLength);
    sendLength_ = frameLength;
}

void CFlasherLink::SendText(std::string_view text) {
    if (text.empty()) return;
    size_t n = std::min<size_t>(text.size(), kMaxPayload);
    BuildFrame(0, kText, 0, 0, static_cast<uint16_t>(n), kHeaderSize + n);
    std::memcpy(send_ + kHeaderSize, text.data(), n);
    SendFrame();
    clock_->SleepMs(50);
}

void CFlasherLink::SendNotice(uint16_t code, uint16_t param1) {
    BuildFrame(0, code, param1, 0, 0, kHeaderSize);
    SendFrame();
    clock_->SleepMs(50);
}

bool CFlasherLink::Receive() {
    if (!connected_ || error_) return false;
    const long n = socket_.Receive(receive_, kReceiveSize - 1);
    if (n == -1) return false;
    if (n < 0) {
        ReportSocketError(talvo::wsaErrorFromErrno(errno), "Receive error");
        return false;
    }
    if (n == 0) return false;
    std::memset(receive_ + n, 0, kReceiveSize - n);
    if (waitingFirst_) waitingFirst_ = quiet_ = false;

    // The CRC never covers bytes that did not arrive.
    if (awaiting_ && talvo::isCmdFrameCandidate(receive_, static_cast<size_t>(n)) &&
        !talvo::checkCmdFrameCrc(receive_, static_cast<size_t>(n))) {
        LogText("\r\nWarning: bad CRC");
        return true;
    }
    MatchReply(static_cast<size_t>(n));
    return true;
}

bool CFlasherLink::CheckTimeout(int limitSeconds) {
    if (!awaiting_) return false;
    if (clock_->NowSeconds() - sendTime_ < limitSeconds) return false;
    awaiting_ = false;
    LogText("?");
    ++resendCount_;
    if (resendCount_ > kMaxResends) {
        ReportError("Access timeout assigment");
        return true;
    }
    return false;
}

void CFlasherLink::RunUntilDone() {
    for (;;) {
        bool received = Receive();
        // A reply that ended the phase must not let one more frame go out.
        bool sent = !done_ && !error_ && Step();
        if (owner_ && !owner_->PumpMessages()) {
            error_ = true;
            break;
        }
        if (error_ || done_) break;
        // Nothing to do until a datagram arrives or a time-out falls due.
        if (!received && !sent) clock_->WaitReadable(connected_ ? socket_.fd() : -1, 50);
    }
}

// ---- sequence -----------------------------------------------------------------------------

void CFlasherLink::ResetState() {
    error_ = false;
    waitingFirst_ = quiet_ = true;
    pending_ = {};
    announced_ = {};
    identified_ = false;
    done_ = false;
    awaiting_ = false;
    resendCount_ = 0;
    flashAddress_ = endAddress_ = 0;
    eraseUnit_ = eraseEndUnit_ = 0;
    fileOffset_ = 0;
    sequence_ = 0;
    verifyFailed_ = false;
}

bool CFlasherLink::Step() {
    if (waitingFirst_) {
        if (clock_->NowSeconds() - sendTime_ >= 2) waitingFirst_ = quiet_ = false;
        return false;
    }
    if (error_) return false;
    bool wasAwaiting = awaiting_;
    if (pending_.begin || pending_.end) {
        SendBeginEnd();
    } else if (pending_.driverVersion) {
        SendSimple(kDriverVersion);
    } else if (pending_.manufacturerId) {
        SendSimple(kManufacturerId);
    } else if (pending_.deviceId) {
        SendSimple(kDeviceId);
    } else if (pending_.protectBits) {
        SendSimple(kProtectBits);
    } else if (pending_.equipmentCode) {
        uint32_t x = unitEquipmentCode_;
        SendSimple(kEquipmentCode, x | ((~x & 0xFFFFu) << 16));
    } else if (pending_.write) {
        if (pending_.erase)
            SendErase();
        else
            SendWrite();
    } else if (pending_.erase) {
        SendErase();
    } else if (pending_.verify) {
        SendRead();
    } else if (pending_.reboot) {
        SendReboot();
    }
    return !wasAwaiting && awaiting_;
}

bool CFlasherLink::BeginSender(const char* announcement, bool& announced, int limitSeconds) {
    if (announcement && !announced) {
        LogText(announcement);
        SendText(std::string("\r\n") + announcement);
        announced = true;
    }
    if (CheckTimeout(limitSeconds)) return false;
    return !awaiting_;
}

void CFlasherLink::SendBeginEnd() {
    if (pending_.begin && !announced_.beginBanner) {
        LogText("=================begin==================");
        SendNotice(kNoticeSession, 1);
        SendNotice(kNoticeStart, 0);
        SendText("Connect");
        announced_.beginBanner = true;
    }
    bool unused = true;
    if (!BeginSender(nullptr, unused, kShortLimit)) return;
    uint16_t seq = static_cast<uint16_t>(sequence_);
    if (pending_.begin) {
        BuildFrame(seq, kBegin, 0, 0, 128, kHeaderSize + 128);
        std::memset(send_ + kHeaderSize, 0, 128);
        // The two unlock cycles of the JEDEC flash command set: address, data, address, data.
        talvo::putLe16(send_ + kHeaderSize + 0, 0x0555);
        talvo::putLe16(send_ + kHeaderSize + 2, 0x00AA);
        talvo::putLe16(send_ + kHeaderSize + 4, 0x02AA);
        talvo::putLe16(send_ + kHeaderSize + 6, 0x0055);
    } else {
        BuildFrame(seq, kEnd, 0, 0, 128, kHeaderSize);
    }
    awaiting_ = true;
    sendTime_ = clock_->NowSeconds();
    SendFrame();
}

void CFlasherLink::SendSimple(uint16_t code, uint32_t param2) {
    bool unused = true;
    if (!BeginSender(nullptr, unused, kShortLimit)) return;
    BuildFrame(0, code, 0, param2, 0, kHeaderSize);
    awaiting_ = true;
    sendTime_ = clock_->NowSeconds();
    SendFrame();
}

void CFlasherLink::SendErase() {
    if (!BeginSender("Erase.", announced_.erase, kLongLimit)) return;
    BuildFrame(static_cast<uint16_t>(sequence_), kErase, 0, static_cast<uint32_t>(eraseUnit_), 0,
               kHeaderSize);
    awaiting_ = true;
    sendTime_ = clock_->NowSeconds();
    SendFrame();
}

void CFlasherLink::SendWrite() {
    if (!BeginSender("Writing.", announced_.write, kLongLimit)) return;
    const int blockSize = BlockSize();
    const size_t n = static_cast<size_t>(std::clamp<int64_t>(remaining_, 0, blockSize));
    std::FILE* file = blocks_[writeBlock_].file.get();
    if (::fseeko(file, fileOffset_, SEEK_SET) != 0) return void(ReportError("Wrong seek file"));
    if (std::fread(send_ + kHeaderSize, 1, n, file) != n)
        return void(ReportError("Wrong read file"));
    size_t padded = n;
    if (dataFlash_)
        padded = 528;
    else if (m25p32_)
        padded = 256;
    std::memset(send_ + kHeaderSize + n, 0xFF, padded - n);
    BuildFrame(static_cast<uint16_t>(sequence_), kWrite, 0, static_cast<uint32_t>(flashAddress_),
               static_cast<uint16_t>(padded), kHeaderSize + padded);
    awaiting_ = true;
    sendTime_ = clock_->NowSeconds();
    SendFrame();
}

void CFlasherLink::SendRead() {
    if (!announced_.verify && !PrepareVerify()) return;
    if (!BeginSender("Verify.", announced_.verify, kShortLimit)) return;
    BuildFrame(static_cast<uint16_t>(sequence_), kRead, 0, static_cast<uint32_t>(flashAddress_),
               static_cast<uint16_t>(BlockSize()), kHeaderSize);
    awaiting_ = true;
    sendTime_ = clock_->NowSeconds();
    SendFrame();
}

void CFlasherLink::SendReboot() {
    if (!BeginSender("Reboot..", announced_.reboot, kShortLimit)) return;
    BuildFrame(static_cast<uint16_t>(sequence_), kReboot, 0, 0, 0, kHeaderSize);
    awaiting_ = true;
    sendTime_ = clock_->NowSeconds();
    SendFrame();
}

void CFlasherLink::MatchReply(size_t received) {
    const uint8_t* r = receive_;
    const bool common = awaiting_ && received >= static_cast<size_t>(kHeaderSize) &&
                        std::memcmp(r, "$CMD", 4) == 0 && talvo::getLe16(r + 10) == 4;
    const uint16_t seq = talvo::getLe16(r + 8);
    const uint16_t param1 = talvo::getLe16(r + 12);
    const uint32_t param2 = talvo::getLe32(r + 14);
    const uint16_t payloadLength = talvo::getLe16(r + 18);
    const uint16_t current = static_cast<uint16_t>(sequence_);
    auto accept = [this] {
        resendCount_ = 0;
        awaiting_ = false;
    };
    auto unsolicited = [&] {
        if ((pending_.begin || pending_.end) && quiet_) return;
        // The unit's own messages: shown as text, never used as a format.
        LogText(std::string_view(reinterpret_cast<const char*>(r),
                                 strnlen(reinterpret_cast<const char*>(r), 511)));
    };

    if (pending_.begin || pending_.end) {
        if (!(common && seq == current && param2 == 0 && param1 == settings_.handshakeAnswer))
            return unsolicited();
        accept();
        if (pending_.end) done_ = true;
        if (!error_ && pending_.begin) LogText("\r\n");
        pending_.begin = pending_.end = false;
        return;
    }
    if (pending_.driverVersion) {
        if (!(common && seq == 0 && param2 == 0)) return unsolicited();
        accept();
        if (param1 < 0x101) ReportError("Incorrect remote driver version");
        pending_.driverVersion = false;
        return;
    }
    if (pending_.manufacturerId || pending_.deviceId || pending_.protectBits) {
        if (pending_.manufacturerId) {
            if (!(common && seq == 0 && param2 == 0)) return unsolicited();
            accept();
            const uint8_t id = static_cast<uint8_t>(param1);
            const char* name = ManufacturerName(id);
            Log(" manufacturer ID    \t\t: %2.2lXh (%s)\r\n", static_cast<unsigned long>(id),
                name ? name : "unknown");
            if (!name) ReportError("unknown manufacture code");
            pending_.manufacturerId = false;
        } else if (pending_.deviceId) {
            if (!(common && seq == 0 && param2 == 0)) return unsolicited();
            accept();
            Log(" device ID          \t\t: %2.2lXh (%s)\r\n", static_cast<unsigned long>(param1),
                FlashChipName(param1));
            dataFlash_ = param1 == 0x26 || param1 == 0x27;
            at45db321d_ = param1 == 0x27;
            m25p32_ = param1 == 0x16;
            deviceId_ = param1;
            const FlashChipInfo* chip = FindFlashChip(param1);
            if (!chip || !chip->accepted) ReportError("unknown device code");
            pending_.deviceId = false;
        } else {
            if (!(common && seq == 0)) return unsolicited();
            accept();
            Log(" masked secbits 0-31 \t: %8.8lXh\r\n", static_cast<unsigned long>(param2));
            pending_.protectBits = false;
            identified_ = true;
            pending_.end = true;
        }
        return;
    }
    if (pending_.equipmentCode) {
        if (!(common && seq == 0)) return unsolicited();
        accept();
        unitEquipmentCode_ = param1;
        pending_.equipmentCode = false;
        done_ = true;
        return;
    }
    if ((pending_.write && !pending_.erase) || pending_.erase) {
        if (pending_.erase) {
            if (!(common && seq == current && param2 == static_cast<uint32_t>(eraseUnit_)))
                return unsolicited();
            accept();
            EraseStep(param1);
        } else {
            if (!(common && seq == current && param2 == static_cast<uint32_t>(flashAddress_)))
                return unsolicited();
            accept();
            WriteStep(param1);
        }
        if (done_ && !error_ && pending_.verify) done_ = false;
        return;
    }
    if (pending_.verify) {
        const int blockSize = BlockSize();
        if (!(common && seq == current && param2 == static_cast<uint32_t>(flashAddress_) &&
              payloadLength == blockSize &&
              received >= static_cast<size_t>(kHeaderSize + blockSize)))
            return unsolicited();
        accept();
        VerifyStep(r + kHeaderSize);
        if (done_) {
            // END goes out after every verify phase, also one that a compare error stopped.
            error_ = false;
            done_ = false;
            pending_.end = true;
        }
        return;
    }
    if (pending_.reboot) {
        if (!(common && seq == current)) return unsolicited();
        accept();
        LogText(".ok\r\n");
        done_ = true;
        pending_.reboot = false;
        return;
    }
    unsolicited();
}

bool CFlasherLink::DotRule(int64_t& sinceDot, int64_t threshold, int64_t amount, bool skip) {
    bool dot = !skip && sinceDot > threshold;
    if (dot) {
        LogText(".");
        SendText(".");
        sinceDot = 0;
    }
    sinceDot += amount;
    return dot;
}

void CFlasherLink::SetProgress(int value) {
    value = std::clamp(value, 0, 100);
    if (value == lastProgress_) return;
    lastProgress_ = value;
    if (owner_) owner_->SetProgress(value);
}

void CFlasherLink::EraseStep(uint16_t result) {
    ++sequence_;
    ++eraseUnit_;
    ++unitsDone_;
    DotRule(unitsSinceDot_, eraseDotThreshold_, 1, false);
    SetProgress(
        static_cast<int>(unitsDone_ * 100 / std::max<int64_t>(totalEraseUnits_, 1) * 33 / 100));
    if (result != 0) {
        LogText("Error\r\n");
        ReportError("Erase FLASH");
        done_ = true;
        return;
    }
    if (eraseUnit_ < eraseEndUnit_) return;
    if (++eraseBlock_ >= blocks_.size()) {
        done_ = true;
        pending_.erase = false;
        if (!error_) {
            LogText(".ok\r\n");
            SendText("ok");
        }
    } else {
        LoadEraseBlock();
    }
}

void CFlasherLink::WriteStep(uint16_t result) {
    const int blockSize = BlockSize();
    const int64_t before = remaining_;
    SetProgress(
        static_cast<int>(bytesDone_ * 100 / std::max<int64_t>(totalLength_, 1) * 33 / 100 + 33));
    remaining_ = std::max<int64_t>(remaining_ - blockSize, 0);
    fileOffset_ += blockSize;
    bytesDone_ += blockSize;
    ++sequence_;
    flashAddress_ += blockSize;
    DotRule(bytesSinceDot_, dataDotThreshold_, blockSize, before == blockSize);
    if (result != 0) {
        LogText("Error\r\n");
        ReportError("Write FLASH");
        done_ = true;
        return;
    }
    if (remaining_ >= 1 && flashAddress_ < endAddress_) return;
    if (++writeBlock_ >= blocks_.size()) {
        done_ = true;
        pending_.write = false;
        if (!error_) {
            LogText(".ok\r\n");
            SendText("ok");
        }
    } else {
        LoadDataBlock(writeBlock_);
    }
}

void CFlasherLink::VerifyStep(const uint8_t* payload) {
    const int blockSize = BlockSize();
    DotRule(bytesSinceDot_, dataDotThreshold_, blockSize, remaining_ <= 0);
    const size_t n = static_cast<size_t>(std::clamp<int64_t>(remaining_, 0, blockSize));
    std::FILE* file = blocks_[verifyBlock_].file.get();
    uint8_t expected[kMaxPayload];
    const char* failure = nullptr;
    if (::fseeko(file, fileOffset_, SEEK_SET) != 0)
        failure = "Wrong seek file";
    else if (std::fread(expected, 1, n, file) != n)
        failure = "Wrong read file";
    if (failure) {
        LogText("Error\r\n");
        ReportError(failure);
        verifyFailed_ = true;
        done_ = true;
        return;
    }
    if (std::memcmp(expected, payload, n) != 0) {
        LogText("Error\r\n");
        ReportErrorF("Bad compare at file pos:%5.5lXh-%5.5lXh\n",
                     static_cast<unsigned long>(fileOffset_),
                     static_cast<unsigned long>(fileOffset_ + 127));
        verifyFailed_ = true;
        done_ = true;
        return;
    }
    SetProgress(
        static_cast<int>(bytesDone_ * 100 / std::max<int64_t>(totalLength_, 1) * 33 / 100 + 67));
    ++sequence_;
    flashAddress_ += blockSize;
    remaining_ = std::max<int64_t>(remaining_ - blockSize, 0);
    fileOffset_ += blockSize;
    bytesDone_ += blockSize;
    if (remaining_ >= 1 && flashAddress_ < endAddress_) return;
    if (++verifyBlock_ >= blocks_.size()) {
        done_ = true;
        pending_.verify = false;
        if (!error_) {
            LogText(".ok\r\n");
            SendText("ok");
        }
    } else {
        LoadDataBlock(verifyBlock_);
    }
}

void CFlasherLink::LoadEraseBlock() {
    const Block& block = blocks_[eraseBlock_];
    const int64_t unitSize = EraseUnitSize();
    eraseUnit_ = block.flashAddress / unitSize;
    eraseEndUnit_ = eraseUnit_ + (block.length + unitSize - 1) / unitSize;
    if (eraseEndUnit_ > 63) eraseEndUnit_ = 64;
}

void CFlasherLink::LoadDataBlock(size_t index) {
    const Block& block = blocks_[index];
    flashAddress_ = block.flashAddress;
    remaining_ = block.length;
    fileOffset_ = block.fileOffset;
    endAddress_ = std::min<int64_t>(block.flashAddress + block.length, kFlashAddressLimit);
}

void CFlasherLink::PrepareErase() {
    eraseBlock_ = 0;
    LoadEraseBlock();
    unitsDone_ = unitsSinceDot_ = 0;
    eraseDotThreshold_ = totalEraseUnits_ * 3 / 16;
    sequence_ = 0;
    resendCount_ = 0;
    awaiting_ = false;
}

void CFlasherLink::PrepareWrite() {
    writeBlock_ = 0;
    LoadDataBlock(0);
    bytesDone_ = bytesSinceDot_ = 0;
    dataDotThreshold_ = totalLength_ * 3 / 16;
    sequence_ = 0;
    resendCount_ = 0;
    awaiting_ = false;
}

bool CFlasherLink::PrepareVerify() {
    verifyBlock_ = 0;
    LoadDataBlock(0);
    bytesDone_ = bytesSinceDot_ = 0;
    if (::fseeko(blocks_[0].file.get(), blocks_[0].fileOffset, SEEK_SET) != 0) {
        ReportError("Wrong file seek");
        verifyFailed_ = true;
        return false;
    }
    dataDotThreshold_ = totalLength_ * 3 / 16;
    sequence_ = 0;
    resendCount_ = 0;
    awaiting_ = false;
    return true;
}

void CFlasherLink::CloseImage() {
    image_.reset();
    blocks_.clear();
}

bool CFlasherLink::OpenImage(const std::string& imgPath) {
    const std::string path = imgPath;  // the wizard may change its copy while this runs
    CloseImage();
    if (!identified_) {
        if (owner_) owner_->ConnectForOperation();
        if (!identified_) return false;
    }
    image_.reset(std::fopen(path.c_str(), "r"));
    if (!image_) return ReportErrorF("Can't open file %s", path.c_str()), false;
    if (!ParseImage(path)) return false;

    if (imageHasEquipment_) {
        unitEquipmentCode_ = 0;
        error_ = false;
        pending_.equipmentCode = true;
        done_ = pending_.begin = pending_.end = false;
        RunUntilDone();
        if (error_) return false;
        const uint32_t unit = unitEquipmentCode_;
        if (unit == 0 ||
            (unit & imageEquipmentMask_) != (imageEquipmentCode_ & imageEquipmentMask_)) {
            ReportErrorF(
                "Incompatible Device Firmware\nEquipment\t: %4.4X\nFirmware\t: %4.4X\nMask\t\t: "
                "%4.4X",
                unit, imageEquipmentCode_, imageEquipmentMask_);
            return false;
        }
        Log(" equipment code\t\t: %4.4Xh\r\n", unit);
        // The first exchange left done set; the loop would end before sending anything.
        pending_.equipmentCode = true;
        done_ = false;
        RunUntilDone();
        done_ = false;
        // A failed second exchange has been shown; the update must not go on as if it passed.
        if (error_) return false;
    }

    ResetState();
    waitingFirst_ = false;
    identified_ = true;
    announced_.beginBanner = true;
    pending_.begin = pending_.erase = pending_.write = pending_.verify = true;
    PrepareErase();
    PrepareWrite();
    lastProgress_ = -1;
    SendNotice(kNoticeSession, 1);
    RunUntilDone();
    return !error_ && !verifyFailed_;
}

bool CFlasherLink::Reboot() {
    CloseImage();
    if (!identified_) {
        if (owner_) owner_->ConnectForOperation();
        if (!identified_) return false;
    }
    ResetState();
    waitingFirst_ = false;
    identified_ = true;
    pending_.reboot = true;
    RunUntilDone();
    if (error_) return false;
    Cleanup();
    ResetState();
    LogText(std::string(77, '-') + "\r\n");
    return true;
}

}  // namespace talvo::flasher
