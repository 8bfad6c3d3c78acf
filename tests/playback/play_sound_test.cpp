/*
 * Tests the sound output from outside, by posting messages to its thread and looking at a capture
 * device in place of real hardware. The fixture wires a CPlaySound to that device and to two
 * recorders, one standing in for the frame that receives errors and one for the engine that is
 * told to stop. A test starts the output, posts blocks and control messages, then checks the bytes
 * heard, the device rate and the free block slots. Its helpers follow a post with a synchronous
 * send, so that state can be read once the message is handled.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "playback/capture_device.h"
#include "playback/engine_fakes.h"
#include "playback/play_sound.h"
#include "playback/wave_file.h"

namespace {

constexpr uint32_t kSync = WM_USER + 0x7FF0;

class SoundOutput : public ::testing::Test {
protected:
    void SetUp() override {
        out = std::make_shared<CPlaySound>(8000, [this] { return cap.id; });
        // Waits inside the output are replaced by nothing, so they cost the tests no time. The
        // hooks are set before Start() so that the thread finds them in place.
        out->sleepMs = [](uint32_t) {};
        out->traceDebug = [this](const std::string& line) {
            std::lock_guard lock(traceLock);
            traces.push_back(line);
        };
        out->SetNotifyWnd(frame.target());
        ASSERT_TRUE(out->Start());
    }
    void TearDown() override { out.reset(); }
    // A send returns only when the output thread has got to it, so messages posted earlier are
    // handled by then. Playing a block may still go on after that.
    void sync() { out->target().send(kSync); }
    void post(uint32_t id, uint64_t w = 0, int64_t l = 0, talvo::Payload p = {}) {
        out->target().post(id, w, l, std::move(p));
        sync();
    }
    // The tempo is 16.16 fixed point: 0x10000 is 1.0 and 0x14000 is 1.25.
    void start(uint32_t rate = 8000, int32_t tempo = 0x10000) {
        OutputStartRecord r;
        WaveFormat f;
        f.wFormatTag = kWaveFormatPcm;
        f.nChannels = 1;
        f.nSamplesPerSec = rate;
        f.wBitsPerSample = 16;
        f.nBlockAlign = 2;
        f.nAvgBytesPerSec = rate * 2;
        r.format = f;
        r.fromEngine = true;
        r.engine = engine.target();
        r.tempo = tempo;
        post(WM_OUTPUT_START, 1, 0, talvo::Payload::of(std::move(r)));
    }
    // Takes no slot itself: a test that counts slots must take one with tryWait() before each
    // block.
    void data(const std::vector<uint8_t>& bytes) {
        auto h = talvo::WaveHeader::make(uint32_t(bytes.size()));
        std::copy(bytes.begin(), bytes.end(), h->data.get());
        post(WM_OUTPUT_DATA, 0, 0, talvo::Payload::of(WaveBlock(std::move(h))));
    }
    uint32_t deviceRate() { return cap.device->Format().nSamplesPerSec; }

    // Copies under the lock, so the caller can read the lines while the output goes on tracing.
    std::vector<std::string> traced() {
        std::lock_guard lock(traceLock);
        return traces;
    }

    std::mutex traceLock;
    std::vector<std::string> traces;
    CaptureDevice cap{"output-test"};
    Recorder frame;
    Recorder engine;
    std::shared_ptr<CPlaySound> out;
};

TEST_F(SoundOutput, PlaysBlocksAndGivesEverySlotBack) {
    auto& freeSlots = out->BlockSlots();
    ASSERT_TRUE(freeSlots.tryWait());
    ASSERT_TRUE(freeSlots.tryWait());
    start();
    EXPECT_TRUE(out->IsDeviceOpen());
    // Two of the three slots were taken above, which leaves one.
    EXPECT_EQ(freeSlots.count(), 1);  // a start leaves the slots as they are
    const auto a = PcmPattern(3200, 7);
    data(a);
    data({});  // empty: freed at once with its slot
    ASSERT_TRUE(WaitFor([&] { return freeSlots.count() == 3; }));  // one per block
    EXPECT_EQ(cap.device->Bytes(), a);
    // The position is asked for by message first; GetPlayedBytes() then gives the answer.
    post(WM_OUTPUT_GET_POS);
    EXPECT_EQ(out->GetPlayedBytes(), a.size());

    post(WM_OUTPUT_END);
    EXPECT_FALSE(out->IsDeviceOpen());
    EXPECT_FALSE(cap.device->IsOpen());
    post(WM_OUTPUT_GET_POS);
    EXPECT_EQ(out->GetPlayedBytes(), 0u);
    // Closed: a block is freed unplayed and its slot comes back.
    ASSERT_TRUE(freeSlots.tryWait());
    data(a);
    EXPECT_EQ(freeSlots.count(), 3);
    EXPECT_EQ(cap.device->Bytes().size(), a.size());
}

TEST_F(SoundOutput, SecondStartWhileOpenKeepsTheDevice) {
    const int opens = cap.device->Opens();
    start(8000);
    start(16000);
    EXPECT_EQ(cap.device->Opens(), opens + 1);
    EXPECT_EQ(deviceRate(), 8000u);
    // The second format is recorded although the device stays at the first rate.
    EXPECT_EQ(out->GetFormat().nSamplesPerSec, 16000u);
}

TEST_F(SoundOutput, RatesFollowTempoSpeedAndRate) {
    struct Case {
        uint32_t msg;
        int64_t lParam;
        uint32_t rate;
    };
    const Case cases[] = {
        {WM_OUTPUT_SPEED, 0x18000, 12000},   // 1.5 x 8000
        {WM_OUTPUT_SPEED, 0x200000, 96000},  // capped
        {WM_OUTPUT_TEMPO, 0x8000, 4000},     // the base rate times the tempo
        {WM_OUTPUT_RATE, 220000, 110000},    // no cap; the tempo of 0.5 stays
        {WM_OUTPUT_TEMPO, 0x20000, 96000},   // 220000 x 2, capped as a speed change is
    };
    start(8000);
    // The cases build on each other within one start, so their order matters. The 0x8000 tempo
    // gives 8000 x 0.5 = 4000, not half of the speed set before it.
    for (const auto& c : cases) {
        post(c.msg, 0, c.lParam);
        EXPECT_EQ(deviceRate(), c.rate) << c.msg << " " << c.lParam;
        EXPECT_TRUE(out->IsDeviceOpen());
    }
    post(WM_OUTPUT_END);
    // A start from the engine applies its tempo to the new format.
    start(8000, 0x14000);
    EXPECT_EQ(deviceRate(), 10000u);
}

TEST_F(SoundOutput, PauseHoldsTheQueueUntilRestart) {
    start();
    post(WM_OUTPUT_RESTART);  // not paused: nothing happens
    EXPECT_FALSE(out->IsPaused());
    post(WM_OUTPUT_PAUSE);
    EXPECT_TRUE(out->IsPaused());
    const auto a = PcmPattern(1600, 9);
    data(a);
    // This wait is meant to run out: 100 ms without a byte shows the block is held.
    EXPECT_FALSE(WaitFor([&] { return !cap.device->Bytes().empty(); }, 100));
    post(WM_OUTPUT_RESTART);
    EXPECT_FALSE(out->IsPaused());
    ASSERT_TRUE(WaitFor([&] { return cap.device->Bytes() == a; }));
}

TEST_F(SoundOutput, DeviceThatCannotOpenReportsAndStopsTheEngine) {
    cap.device->SetRefuseOpen(true);
    auto& freeSlots = out->BlockSlots();
    ASSERT_TRUE(freeSlots.tryWait());
    start();
    EXPECT_FALSE(out->IsDeviceOpen());
    // The slot taken before the start is back, so a failed open frees it without any block.
    EXPECT_EQ(freeSlots.count(), 3);
    const auto errors = frame.withId(WM_PLAYER_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].wParam, kErrorBoxFlags);
    EXPECT_EQ(errors[0].text.rfind("WAVEOUT:2:", 0), 0u) << errors[0].text;
    EXPECT_EQ(engine.withId(WM_PLAYER_STOP).size(), 1u);
}

TEST_F(SoundOutput, FailedReopenFreesBlocksWithTheirSlots) {
    start();
    cap.device->SetRefuseOpen(true);
    post(WM_OUTPUT_SPEED, 0, 0x10000);  // the device does not come back
    // The output still counts as open after the refusal, so the next block goes down the prepare
    // path and fails there with er=5.
    EXPECT_TRUE(out->IsDeviceOpen());
    auto& freeSlots = out->BlockSlots();
    ASSERT_TRUE(freeSlots.tryWait());
    data(PcmPattern(800));
    EXPECT_EQ(freeSlots.count(), 3);
    EXPECT_TRUE(cap.device->Bytes().empty());
    const auto lines = traced();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("error from waveoutprepareheader er=5  ptr=", 0), 0u)
        << lines.back();
    EXPECT_NE(lines.back().find(" ptrdata="), std::string::npos);
    cap.device->SetRefuseOpen(false);
}

TEST_F(SoundOutput, VolumeMessageScalesTheDevice) {
    start();
    post(WM_OUTPUT_VOLUME, 0, 0x40004000);  // a quarter on both sides
    // Full volume is 0xFFFF, so 20000 x 0x4000 / 0xFFFF is about 5000; the tolerance of 2 allows
    // for rounding.
    ByteWriter w;
    w.u16(20000).u16(uint16_t(-20000));
    data(w.out);
    ASSERT_TRUE(WaitFor([&] { return cap.device->Bytes().size() == 4; }));
    const auto got = cap.device->Bytes();
    EXPECT_NEAR(int16_t(got[0] | got[1] << 8), 5000, 2);
    EXPECT_NEAR(int16_t(got[2] | got[3] << 8), -5000, 2);
}

TEST_F(SoundOutput, QuitWhilePlayingClosesTheDevice) {
    start();
    data(PcmPattern(800));
    // Posted without the helper's sync, since this message ends the thread; Join() does the
    // waiting.
    out->target().post(WM_OUTPUT_QUIT);
    ASSERT_TRUE(out->Join(3000));
    EXPECT_FALSE(cap.device->IsOpen());
    EXPECT_FALSE(out->IsDeviceOpen());
}

}  // namespace
