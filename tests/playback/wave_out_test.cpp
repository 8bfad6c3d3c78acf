/*
 * Checks wave output from the queue of blocks down to the samples a device takes. A typical test
 * opens a WaveOut on a CaptureDevice, prepares and writes blocks, waits until they have come back
 * through the done callback, and then compares the bytes the device recorded with those sent.
 * Blocks can come back on another thread, so the collector locks its list and tests wait for a
 * count instead of looking at once. The software volume is shared between outputs, so tests that
 * change it set it back to full.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "playback/capture_device.h"
#include "playback/engine_fakes.h"
#include "playback/wave_file.h"

using namespace talvo;

namespace {

// The last two fields follow from the others: 8000 Hz, mono, 16 bit gives 2 bytes a frame and
// 16000 bytes a second. With 4 bits the division gives a block size of 0, one of the formats
// refused further down.
WaveFormat Pcm(uint32_t rate = 8000, uint16_t channels = 1, uint16_t bits = 16) {
    WaveFormat f;
    f.wFormatTag = kWaveFormatPcm;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = uint16_t(channels * bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return f;
}

// Collects the blocks a device hands back.
struct Returned {
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> blocks;
    WaveOut::DoneFn fn() {
        // The callback keeps a pointer to this object, so it must outlive the output. The tests
        // declare it before the WaveOut, which is therefore destroyed first.
        return [this](std::unique_ptr<WaveHeader> h) {
            std::lock_guard lock(mutex);
            EXPECT_TRUE(h->dwFlags & WaveHeader::kDone);
            // The bytes are copied because the callback owns the header and frees it on return.
            blocks.emplace_back(h->data.get(), h->data.get() + h->dwBufferLength);
        };
    }
    size_t count() {
        std::lock_guard lock(mutex);
        return blocks.size();
    }
};

std::unique_ptr<WaveHeader> Block(const std::vector<uint8_t>& bytes) {
    auto h = WaveHeader::make(uint32_t(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), h->data.get());
    return h;
}

// Prepares and queues one block and gives back the first error, if there is one. A block that is
// refused still belongs to h and is freed here.
int Write(WaveOut& out, const std::vector<uint8_t>& bytes) {
    auto h = Block(bytes);
    if (int r = out.Prepare(*h)) return r;
    return out.Write(h);
}

TEST(WaveOut, DeviceListHasNullAndRegisteredCaptures) {
    CaptureDevice cap("test-list");
    const auto names = waveOutDeviceNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "null"), names.end());
    // This stops the test before the id is used as an index in the next check.
    ASSERT_LT(size_t(cap.id), names.size());
    EXPECT_EQ(names[size_t(cap.id)], "test-list");
    std::unique_ptr<WaveOut> out;
    // Ids count from 0, so the size of the list is the first id without a device.
    EXPECT_EQ(WaveOut::Open(out, int(names.size()), Pcm(), {}), kWaveErrBadDeviceId);
}

TEST(WaveOut, BlocksArriveInOrderAndComeBackOnceEach) {
    CaptureDevice cap("test-order");
    Returned ret;
    std::unique_ptr<WaveOut> out;
    ASSERT_EQ(WaveOut::Open(out, cap.id, Pcm(), ret.fn()), kWaveOk);
    // A block of only 6 bytes sits between two long ones, so one that overtook another or was
    // merged wrongly would show in the recorded bytes.
    const auto a = PcmPattern(4000, 1), b = PcmPattern(6, 2), c = PcmPattern(3000, 3);
    for (const auto* blk : {&a, &b, &c}) ASSERT_EQ(Write(*out, *blk), kWaveOk);
    ASSERT_TRUE(WaitFor([&] { return ret.count() == 3; }));
    std::vector<uint8_t> all = a;
    all.insert(all.end(), b.begin(), b.end());
    all.insert(all.end(), c.begin(), c.end());
    EXPECT_EQ(cap.device->Bytes(), all);
    uint64_t pos = 0;
    out->GetPosition(pos);
    EXPECT_EQ(pos, all.size());
    out.reset();
    // Closing the output must not hand back again any block that was already returned.
    EXPECT_EQ(ret.count(), 3u);
    EXPECT_FALSE(cap.device->IsOpen());
}

// A block that finds the device idle has its first chunk written on the writer's thread (no
// wait for the feeder to wake) unless the device would make the writer wait; the rest of it
// follows through the feeder, and the next block after it, in order.
TEST(WaveOut, FirstChunkOnAnIdleDeviceGoesFromTheWritersThread) {
    for (bool paced : {false, true}) {
        SCOPED_TRACE(paced ? "paced" : "at once");
        CaptureDevice cap("test-direct");
        cap.device->SetPaced(paced);
        std::mutex mutex;
        std::vector<std::thread::id> writers;
        cap.device->SetOnWrite([&](int64_t) {
            // Writes can come from the test's thread and from the feeder, so the list of thread
            // ids needs the lock.
            std::lock_guard lock(mutex);
            writers.push_back(std::this_thread::get_id());
        });
        Returned ret;
        std::unique_ptr<WaveOut> out;
        ASSERT_EQ(WaveOut::Open(out, cap.id, Pcm(), ret.fn()), kWaveOk);
        // 8000 Hz: chunks of 800 frames; the first block takes two.
        const auto a = PcmPattern(2400, 1), b = PcmPattern(200, 2);
        ASSERT_EQ(Write(*out, a), kWaveOk);
        ASSERT_EQ(Write(*out, b), kWaveOk);
        ASSERT_TRUE(WaitFor([&] { return ret.count() == 2; }, 5000));
        std::vector<uint8_t> all = a;
        all.insert(all.end(), b.begin(), b.end());
        EXPECT_EQ(cap.device->Bytes(), all);
        std::lock_guard lock(mutex);
        // A chunk of 800 mono 16-bit frames is 1600 bytes. The 2400 bytes of the first block make
        // two writes, 1600 and 800, and the 200 bytes of the second make the third.
        ASSERT_EQ(writers.size(), 3u);
        // Only the device that takes data at once is written from the calling thread. With pacing
        // on, even the first chunk goes through the feeder.
        EXPECT_EQ(writers[0] == std::this_thread::get_id(), !paced);
        EXPECT_NE(writers[1], std::this_thread::get_id());  // the rest of the first block
        out.reset();
        // The handler refers to the list and mutex of this pass, which are destroyed before the
        // device, so it is removed once the output is closed.
        cap.device->SetOnWrite({});
    }
}

TEST(WaveOut, UnpreparedOrEmptyBlocksAreRefused) {
    CaptureDevice cap("test-refuse");
    std::unique_ptr<WaveOut> out;
    ASSERT_EQ(WaveOut::Open(out, cap.id, Pcm(), {}), kWaveOk);
    auto h = Block(PcmPattern(100));
    EXPECT_EQ(out->Write(h), kWaveErrUnprepared);
    ASSERT_TRUE(h);  // handed back to the caller
    auto empty = WaveHeader::make(0);
    // An empty block is already turned away by Prepare and so never gets as far as the queue.
    EXPECT_EQ(out->Prepare(*empty), kWaveErrInvalidParam);
}

TEST(WaveOut, PauseHoldsBlocksAndResetHandsThemBack) {
    CaptureDevice cap("test-pause");
    Returned ret;
    std::unique_ptr<WaveOut> out;
    ASSERT_EQ(WaveOut::Open(out, cap.id, Pcm(), ret.fn()), kWaveOk);
    out->Pause();
    const auto a = PcmPattern(2000, 4);
    ASSERT_EQ(Write(*out, a), kWaveOk);
    ASSERT_EQ(Write(*out, a), kWaveOk);
    // Here the wait is expected to run out: 100 ms without a returned block shows that the pause
    // holds.
    EXPECT_FALSE(WaitFor([&] { return ret.count() > 0; }, 100));
    EXPECT_TRUE(cap.device->Bytes().empty());

    out->Restart();
    ASSERT_TRUE(WaitFor([&] { return ret.count() == 2; }));
    EXPECT_EQ(cap.device->Bytes().size(), 4000u);

    // Paused again, a reset hands back what waits and the position starts again at 0.
    out->Pause();
    ASSERT_EQ(Write(*out, a), kWaveOk);
    out->Reset();
    ASSERT_TRUE(WaitFor([&] { return ret.count() == 3; }));
    // The start value of 1 makes sure that the 0 below was written by GetPosition.
    uint64_t pos = 1;
    out->GetPosition(pos);
    EXPECT_EQ(pos, 0u);
    // Still the 4000 bytes of the first two blocks: the third came back from the reset without
    // being played.
    EXPECT_EQ(cap.device->Bytes().size(), 4000u);
}

TEST(WaveOut, VolumeScalesSamplesOfEachChannel) {
    CaptureDevice cap("test-volume");
    struct Case {
        uint32_t own;
        uint32_t softL, softR;
        int16_t left, right;  // of a full-scale 20000 pair
    };
    // The low word of an output's own volume is the left channel and the high word the right, so
    // 0x0000FFFF silences the right. The software volume is applied on top: half of half turns
    // 20000 into 5000.
    const Case cases[] = {
        {0xFFFFFFFF, 0xFFFF, 0xFFFF, 20000, 20000},
        {0x0000FFFF, 0xFFFF, 0xFFFF, 20000, 0},
        {0xFFFFFFFF, 0x8000, 0xFFFF, 10000, 20000},
        {0x80008000, 0x8000, 0x8000, 5000, 5000},
    };
    for (const auto& c : cases) {
        // The device is shared by all cases, so its record is emptied to leave just the one frame
        // of this case.
        cap.device->Clear();
        Returned ret;
        std::unique_ptr<WaveOut> out;
        ASSERT_EQ(WaveOut::Open(out, cap.id, Pcm(8000, 2), ret.fn()), kWaveOk);
        out->SetVolume(c.own);
        SetSoftwareVolume(c.softL, c.softR);
        ByteWriter w;
        w.u16(20000).u16(20000);
        ASSERT_EQ(Write(*out, w.out), kWaveOk);
        ASSERT_TRUE(WaitFor([&] { return ret.count() == 1; }));
        const auto got = cap.device->Bytes();
        ASSERT_EQ(got.size(), 4u);
        // Samples are stored low byte first. The tolerance of 2 allows for rounding, as 0x8000 is
        // not exactly half of 0xFFFF.
        EXPECT_NEAR(int16_t(got[0] | got[1] << 8), c.left, 2) << c.own << " " << c.softL;
        EXPECT_NEAR(int16_t(got[2] | got[3] << 8), c.right, 2) << c.own << " " << c.softR;
    }
    SetSoftwareVolume(0xFFFF, 0xFFFF);
}

TEST(WaveOut, OnlyPcmOfOneOrTwoChannelsIsPlayed) {
    CaptureDevice cap("test-query");
    WaveFormat gsm = Pcm();
    // Only the tag differs from a playable format, so it alone must be the reason for the refusal.
    gsm.wFormatTag = 0x31;
    const std::pair<WaveFormat, int> cases[] = {
        {Pcm(8000, 1, 16), kWaveOk},          {Pcm(44100, 2, 16), kWaveOk},
        {Pcm(8000, 1, 8), kWaveOk},           {Pcm(8000, 3, 16), kWaveErrBadFormat},
        {Pcm(8000, 1, 4), kWaveErrBadFormat}, {gsm, kWaveErrBadFormat},
    };
    for (const auto& [f, expect] : cases) {
        // Query and Open must give the same answer, so that asking first is a reliable test of a
        // format.
        EXPECT_EQ(WaveOut::Query(cap.id, f), expect) << f.wFormatTag << " " << f.nChannels;
        std::unique_ptr<WaveOut> out;
        EXPECT_EQ(WaveOut::Open(out, cap.id, f, {}), expect);
    }
}

TEST(WaveOut, NullDevicePlaysThroughAlsa) {
    const auto names = waveOutDeviceNames();
    // A device's id is its place in the list. If "null" were absent, this would be the list's
    // size, which Open refuses as a bad id.
    const int id = int(std::find(names.begin(), names.end(), "null") - names.begin());
    Returned ret;
    std::unique_ptr<WaveOut> out;
    ASSERT_EQ(WaveOut::Open(out, id, Pcm(44100, 2), ret.fn()), kWaveOk);
    // 8820 bytes are 2205 stereo frames of 16 bits, or 0.05 s at 44100 Hz.
    ASSERT_EQ(Write(*out, PcmPattern(8820)), kWaveOk);
    ASSERT_TRUE(WaitFor([&] { return ret.count() == 1; }));
}

// Without a sound card "null" swallows a file at once; "paced" takes the audio as long as it
// lasts, chosen like any device through TALVO_WAVE_DEVICE, by the mapper and by name.
TEST(WaveOut, PacedDeviceTakesAudioAtTheRealRate) {
    // Restoring in the destructor also covers the early return of a failed ASSERT, so later tests
    // see the variable as it was.
    struct Env {
        // Both members are set before the constructor body overwrites the variable. The flag tells
        // an unset variable from an empty one, and the string is a copy because the pointer from
        // getenv may not survive setenv.
        const bool had = std::getenv("TALVO_WAVE_DEVICE") != nullptr;
        const std::string saved = had ? std::getenv("TALVO_WAVE_DEVICE") : "";
        Env() { ::setenv("TALVO_WAVE_DEVICE", kPacedWaveDevice, 1); }
        ~Env() {
            if (had)
                ::setenv("TALVO_WAVE_DEVICE", saved.c_str(), 1);
            else
                ::unsetenv("TALVO_WAVE_DEVICE");
        }
    } env;
    const auto names = waveOutDeviceNames();
    EXPECT_NE(std::find(names.begin(), names.end(), kPacedWaveDevice), names.end());

    Returned ret;
    std::unique_ptr<WaveOut> out;
    ASSERT_EQ(WaveOut::Open(out, kWaveMapper, Pcm(8000, 1), ret.fn()), kWaveOk);
    EXPECT_EQ(out->name(), kPacedWaveDevice);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Write(*out, PcmPattern(1600, uint32_t(i))), kWaveOk);  // 0.1 s each
    ASSERT_TRUE(WaitFor([&] { return ret.count() == 3; }));
    // Three blocks of 0.1 s can't finish sooner than 300 ms. There is no tight upper limit, so a
    // busy machine does not fail the test.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    uint64_t pos = 0;
    out->GetPosition(pos);
    // The position counts bytes, not frames: three blocks of 1600 bytes give 4800.
    EXPECT_EQ(pos, 3u * 1600u);
    out.reset();

    WaveOut named;
    EXPECT_TRUE(named.open(kPacedWaveDevice, 8000, 1));
    named.close();
}

TEST(WaveMixer, DeviceWithoutMixerUsesTheSoftwareVolume) {
    CaptureDevice cap("test-mixer");
    auto mixer = WaveMixer::Open(cap.id);
    ASSERT_TRUE(mixer);
    EXPECT_FALSE(mixer->IsHardware());
    EXPECT_EQ(mixer->Channels(), 2);
    EXPECT_EQ(mixer->Maximum(), 0xFFFFu);
    // The counter is atomic so that the handler may run on a thread other than the test's.
    std::atomic<int> changes{0};
    mixer->SetChangeHandler([&](uint32_t id) {
        EXPECT_EQ(id, mixer->ControlId());
        ++changes;
    });
    ASSERT_TRUE(mixer->SetValues({1000, 3000}));
    std::vector<uint32_t> v;
    ASSERT_TRUE(mixer->GetValues(v));
    EXPECT_EQ(v, (std::vector<uint32_t>{1000, 3000}));
    uint32_t l, r;
    GetSoftwareVolume(l, r);
    EXPECT_EQ(l, 1000u);
    EXPECT_EQ(r, 3000u);
    // Setting both channels in one call counts as a single change.
    EXPECT_EQ(changes, 1);
    SetSoftwareVolume(0xFFFF, 0xFFFF);
}

}  // namespace
