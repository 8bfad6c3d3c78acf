/*
 * Exercises the live-channel and FTP sources against fakes of what lies beneath them, a set of
 * unit links and an FTP reader, so no network is involved. Both sources only stream forward and
 * refuse to seek. The fakes keep their records in shared objects, which the tests inspect after a
 * source is gone. That is how they check that closing, closing again and destroying a source
 * together produce a single end notice.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "playback/multimedia_ftp_io.h"
#include "playback/multimedia_real_time_io.h"

namespace {

// ---- live channel -----------------------------------------------------------------------------

class FakeUnits : public ILiveAudioForwarders {
public:
    // Only kUnit exists; the answers for other units let a test see what a source does with an
    // unknown one.
    bool IsUnitAudioConnected(int unit) override { return unit == kUnit && connected; }
    void ResetUnitAudio(int unit) override { resets.push_back(unit); }
    // Fills the whole request with a byte counter that runs on across calls and wraps after 255,
    // so lost or repeated audio would show. The channel is ignored.
    int64_t ReadUnitAudio(int unit, int, uint8_t* buffer, int64_t count) override {
        if (unit != kUnit) return -1;
        for (int64_t i = 0; i < count; ++i) buffer[i] = uint8_t(next++);
        return count;
    }
    int GetUnitAudioSampleRate(int unit) override { return unit == kUnit ? rate : 0; }
    int GetUnitAudioCoding(int unit) override { return unit == kUnit ? coding : 0; }
    void PostRealTimeClosed(int unit, int channel) override { closed.push_back({unit, channel}); }

    static constexpr int kUnit = 1;
    bool connected = true;
    int rate = 0;
    int coding = 0;
    uint8_t next = 0;
    std::vector<int> resets;
    // Unit and channel of each close notice, in order; a duplicate notice would appear as a second
    // entry.
    std::vector<std::pair<int, int>> closed;
};

TEST(LiveSource, OpensOnlyOnAConnectedLinkAndSaysItsCloseOnce) {
    auto units = std::make_shared<FakeUnits>();
    {
        // With no unit chosen there is no channel to report on: Close() still succeeds, and
        // neither it nor the destructor posts a notice.
        CMultimediaRealTimeIO never(units);  // no unit chosen
        EXPECT_FALSE(never.Open("", kRiffRead));
        EXPECT_TRUE(never.Close());
    }
    EXPECT_TRUE(units->closed.empty());

    units->connected = false;
    {
        CMultimediaRealTimeIO down(units);
        // Here a channel is chosen but the link is down. Open() fails, and the notice comes from
        // the destructor at the end of the block.
        down.SetChannel(FakeUnits::kUnit, 3);
        EXPECT_FALSE(down.Open("", kRiffRead));
    }
    // The source that was never open still ends its channel's playback when it goes.
    EXPECT_EQ(units->closed, (std::vector<std::pair<int, int>>{{1, 3}}));

    units->connected = true;
    units->closed.clear();
    {
        CMultimediaRealTimeIO live(units);
        live.SetChannel(FakeUnits::kUnit, 4);
        ASSERT_TRUE(live.Open("ignored", kRiffRead | kRiffAllocBuf));
        EXPECT_EQ(units->resets, std::vector<int>{1});  // fresh audio at the start
        EXPECT_TRUE(live.SetupBuffer());
        // More than 256 bytes, so the counter wraps inside a single read: the last byte is 299 -
        // 256 = 43.
        uint8_t b[300];
        EXPECT_EQ(live.Read(b, 300), 300);
        EXPECT_EQ(b[0], 0);
        EXPECT_EQ(b[299], uint8_t(299));
        EXPECT_EQ(live.Seek(0, 0), -1);
        EXPECT_EQ(live.GetSize(), -1);
        EXPECT_TRUE(live.IsRealTime());
        EXPECT_TRUE(live.Close());
        // The second Close() and the destructor after it must add nothing, so closed holds just
        // one entry below.
        EXPECT_TRUE(live.Close());
        // Closing also makes the source forget its unit.
        EXPECT_EQ(live.GetUnit(), -1);
    }
    EXPECT_EQ(units->closed, (std::vector<std::pair<int, int>>{{1, 4}}));
}

TEST(LiveSource, FormatFollowsTheUnitsRateAndKeepsTheLastOne) {
    auto units = std::make_shared<FakeUnits>();
    CMultimediaRealTimeIO live(units);
    live.SetChannel(FakeUnits::kUnit, 0);
    const struct {
        int rate;
        uint32_t expect;
    } steps[] = {{0, 8000}, {16000, 16000}, {0, 16000}, {11025, 11025}};
    for (const auto& s : steps) {
        units->rate = s.rate;
        const WaveFormat* f = live.GetFormat();
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->nSamplesPerSec, s.expect);
        // Two bytes per sample, so 11025 Hz must give 22050 bytes per second.
        EXPECT_EQ(f->nAvgBytesPerSec, s.expect * 2);
        EXPECT_EQ(f->wFormatTag, kWaveFormatPcm);
        EXPECT_EQ(f->nChannels, 1);
        EXPECT_EQ(f->wBitsPerSample, 16);
        EXPECT_EQ(f->nBlockAlign, 2);
    }
    units->coding = 2;
    EXPECT_EQ(live.GetCodecMode(), 2);
    // The coding is asked of the unit now chosen, so the 2 of the former unit does not linger.
    live.SetChannel(7, 0);  // a unit not in the list
    EXPECT_EQ(live.GetCodecMode(), 0);
}

// ---- FTP ----------------------------------------------------------------------------------------

struct ReaderLog {
    std::mutex lock;
    // Totals over all readers that share the log, not per reader.
    int closes = 0, aborts = 0, destroyed = 0;
    std::vector<int64_t> reads;
};

// Serves bytes from memory in place of an FTP transfer and counts what the source asks of it.
// RequestClose() and Abort() only count, so reading is not cut off by them.
class FakeReader : public IFtpPlayReader {
public:
    FakeReader(std::shared_ptr<ReaderLog> log, std::vector<uint8_t> data, bool opens)
        : log_(std::move(log)), data_(std::move(data)), opens_(opens) {}
    ~FakeReader() override { ++log_->destroyed; }
    bool WaitOpened() override { return opens_; }
    int64_t ReadBlock(uint8_t* buffer, int64_t count) override {
        log_->reads.push_back(count);
        // Gives what is left when that is less than the request, and 0 at the end of the data.
        const int64_t n = std::min<int64_t>(count, int64_t(data_.size() - at_));
        std::copy_n(data_.begin() + ptrdiff_t(at_), n, buffer);
        at_ += size_t(n);
        return n;
    }
    void RequestClose() override { ++log_->closes; }
    void Abort() override { ++log_->aborts; }

private:
    std::shared_ptr<ReaderLog> log_;
    std::vector<uint8_t> data_;
    bool opens_;
    size_t at_ = 0;
};

// Builds a factory whose readers each start at the beginning of their own copy of data but share
// one log. If seen is given it receives the latest connection parameters, so it must live as long
// as the factory may be called.
FtpPlayReaderFactory Factory(std::shared_ptr<ReaderLog> log, std::vector<uint8_t> data,
                             bool opens = true, FtpPlayConnect* seen = nullptr) {
    return [=](const FtpPlayConnect& p) -> std::unique_ptr<IFtpPlayReader> {
        if (seen) *seen = p;
        return std::make_unique<FakeReader>(log, data, opens);
    };
}

TEST(FtpSource, WithoutAReaderNothingOpens) {
    auto log = std::make_shared<ReaderLog>();
    // The factory could supply a reader, but Connect() is never called, so there is neither a
    // stream nor a size.
    CMultimediaFtpIO notConnected(Factory(log, {}));
    EXPECT_FALSE(notConnected.Open("", kRiffRead));
    EXPECT_EQ(notConnected.GetSize(), -1);

    // Here the factory itself yields nothing: Connect() reports it, and a later Open() fails too.
    CMultimediaFtpIO noReader([](const FtpPlayConnect&) { return nullptr; });
    EXPECT_FALSE(noReader.Connect({}));
    EXPECT_FALSE(noReader.Open("", kRiffRead));
}

TEST(FtpSource, ReadsThroughTheReaderAndAsksItToEndOnce) {
    std::vector<uint8_t> data(10000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
    const struct {
        bool open;   // the stream is opened
        bool close;  // and closed before the source goes
    } lives[] = {{true, true}, {true, false}, {false, false}};
    // Whether the stream is closed by hand, only destroyed, or never opened at all, the reader
    // must be asked to end exactly once.
    for (const auto& life : lives) {
        auto log = std::make_shared<ReaderLog>();
        FtpPlayConnect seen;
        {
            CMultimediaFtpIO ftp(Factory(log, data, true, &seen));
            FtpPlayConnect c;
            c.remotePath = "/SDC_DISK/CHANNEL02/rec.wav";
            c.fileSize = 10000;
            ASSERT_TRUE(ftp.Connect(c));
            EXPECT_EQ(seen.remotePath, c.remotePath);
            // The size is known before the file is open.
            EXPECT_EQ(ftp.GetSize(), 10000);
            if (life.open) {
                ASSERT_TRUE(ftp.Open("", kRiffRead));
                EXPECT_FALSE(ftp.CanSeek());
                std::vector<uint8_t> got(10000);
                EXPECT_EQ(ftp.Read(got.data(), 8192), 8192);
                EXPECT_EQ(ftp.Seek(0, 0), -1);
                EXPECT_EQ(ftp.Tell(), 8192);
                // 10000 - 8192 leaves 1808 bytes, so this read is short and the next returns 0,
                // leaving got as it was.
                EXPECT_EQ(ftp.Read(got.data() + 8192, 4096), 1808);
                EXPECT_EQ(ftp.Read(got.data(), 4096), 0);
                EXPECT_TRUE(got == data);
            }
            if (life.close) {
                EXPECT_TRUE(ftp.Close());
                EXPECT_TRUE(ftp.Close());
                // Two calls to Close(), one request to the reader.
                EXPECT_EQ(log->closes, 1);
            }
        }
        // Checked after the source is gone: its destructor makes the request if Close() did not,
        // and adds none if it did.
        EXPECT_EQ(log->closes, 1) << life.open << life.close;
        EXPECT_EQ(log->destroyed, 1);
    }
}

TEST(FtpSource, AFailedOpenAndAnAbortReachTheReader) {
    auto log = std::make_shared<ReaderLog>();
    // The reader exists but its WaitOpened() answers false, so Connect() succeeds and the failure
    // appears only in Open().
    CMultimediaFtpIO ftp(Factory(log, {}, false));
    ASSERT_TRUE(ftp.Connect({}));
    EXPECT_FALSE(ftp.Open("", kRiffRead));
    ftp.Abort();
    EXPECT_EQ(log->aborts, 1);
    // A reader made after the abort is aborted at once.
    ASSERT_TRUE(ftp.Connect({}));
    // The source remembers the abort: the first reader accounts for one count, the new one for the
    // second.
    EXPECT_EQ(log->aborts, 2);
    EXPECT_EQ(log->closes, 1);  // the first reader was asked to end when replaced
}

}  // namespace
