/*
 * Checks how a media source opens, reads, seeks and closes, using fixture files, a fake live
 * stream and an in-memory proc. Closing is observed from outside: a shared log counts closes, and
 * a proc sets a flag in its destructor. The log and the flag outlive the sources, so they can
 * still be read afterwards.
 */
#include "playback/base_io.h"

#include <gtest/gtest.h>

#include "playback/engine_fakes.h"

namespace {

// Reports its own destruction through gone, which must therefore outlive the source that owns the
// proc.
class ProcWithFlag : public MemoryIoProc {
public:
    ProcWithFlag(std::shared_ptr<std::vector<uint8_t>> d, bool* gone)
        : MemoryIoProc(std::move(d), true), gone_(gone) {}
    ~ProcWithFlag() override { *gone_ = true; }

private:
    bool* gone_;
};

class FlaggedSource : public CMultimediaIO {
public:
    bool OpenWithFlag(bool* gone) {
        // Ownership of the proc moves into the source, so the flag rises only when the source lets
        // go of it.
        return OpenProc(std::make_unique<ProcWithFlag>(Bytes(std::vector<uint8_t>(10)), gone), 0);
    }
};

TEST(FileSource, OpenAgainClosesFirstAndAFailedOpenLeavesItClosed) {
    auto log = std::make_shared<SourceLog>();
    TrackedFile f(log);
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(f.Tell(), 0);
    EXPECT_EQ(f.Read(nullptr, 0), -1);
    ASSERT_TRUE(f.Open(FixturePath("tagged.wav"), kRiffAllocBuf));
    uint8_t b[4];
    ASSERT_EQ(f.Read(b, 4), 4);
    ASSERT_TRUE(f.Open(FixturePath("tagged.wav"), kRiffAllocBuf));
    // Opening again closed the first file, and the position starts from 0 instead of staying at 4.
    EXPECT_EQ(log->closes, 1);
    EXPECT_EQ(f.Tell(), 0);
    EXPECT_FALSE(f.Open(FixturePath("missing.wav"), 0));
    // The old file is closed before the new one is tried, so a failed open does not bring it back.
    EXPECT_EQ(log->closes, 2);
    EXPECT_FALSE(f.IsOpen());
    EXPECT_TRUE(f.Close());  // closed already: still TRUE
}

TEST(FileSource, SizeLeavesThePositionAndSeekMoves) {
    CMultimediaIO f;
    ASSERT_TRUE(f.Open(FixturePath("tagged.wav"), kRiffAllocBuf));
    EXPECT_EQ(f.Seek(100, 0), 100);
    EXPECT_EQ(f.GetSize(), int64_t(ReadFixture("tagged.wav").size()));
    EXPECT_EQ(f.Tell(), 100);
    // Origin 1 counts from the current position, 100 - 10 = 90; origin 0 counts from the start and
    // 2 from the end.
    EXPECT_EQ(f.Seek(-10, 1), 90);
    EXPECT_EQ(f.Seek(-4, 2), f.GetSize() - 4);
    EXPECT_TRUE(f.CanSeek());
    EXPECT_FALSE(f.IsRealTime());
    EXPECT_EQ(f.GetFormat(), nullptr);
    EXPECT_EQ(f.GetCodecMode(), 0);
    RiffChunk riff;
    riff.fccType = MakeFourCC('W', 'A', 'V', 'E');
    // Descend searches from the current position, which the last seek left 4 bytes before the end.
    f.Seek(0, 0);
    EXPECT_EQ(f.Descend(riff, nullptr, kRiffFindRiff), kRiffOk);
}

TEST(FileSource, StreamSourcesCannotSeekAndDeletingAnOpenSourceClosesIt) {
    auto log = std::make_shared<SourceLog>();
    FakeLive live(log, 0, 1);
    ASSERT_TRUE(live.Open("", kRiffAllocBuf));
    uint8_t b[8];
    ASSERT_EQ(live.Read(b, 8), 8);
    EXPECT_EQ(live.Seek(0, 0), -1);
    // The 8 bytes read still count: the refused seek left the position alone.
    EXPECT_EQ(live.Tell(), 8);

    bool gone = false;
    {
        FlaggedSource s;
        ASSERT_TRUE(s.OpenWithFlag(&gone));
        EXPECT_FALSE(gone);
    }
    // No Close call was made, so the destructor of the source must have released the proc.
    EXPECT_TRUE(gone);
}

}  // namespace
