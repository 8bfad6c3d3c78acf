/*
 * Plays recordings through the real playback pipeline and compares the bytes that come out with
 * the samples that went in. A test writes or picks a recording, hands it to an engine thread and
 * steers it with WM_PLAYER_ messages. The blocks end in a capture device behind a CPlaySound or in
 * a HoldingOutput, whose semaphore lets a test allow one block at a time and so see which part of
 * the recording a seek, reversal or speed change reaches. Errors, status lines and stop notices
 * come back through a recorder that is emptied before each play of the fixture. Engine, worker and
 * output run on their own threads, so tests poll with WaitFor before they look at results.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "codecs/block_cipher.h"
#include "codecs/g722_decoder.h"
#include "codecs/g726_decoder.h"
#include "codecs/melp_decoder.h"
#include "playback/capture_device.h"
#include "playback/engine_rig.h"
#include "playback/play_pipeline.h"
#include "playback/play_sound.h"
#include "playback/wave_file.h"
#include "support/format_fixtures.h"

namespace {

// Declared ahead because RefusedRecordingsSayWhy needs it before its definition; the unnamed
// namespace further down is the same one, so both name one function.
std::vector<uint8_t> ReadAll(const std::string& path);

// Speech is any sample above the noise floor.
class LevelDetector : public IDspVoiceDetector {
public:
    void Reset(int) override {}
    void Clear() override {}
    // The limit is exclusive and applies to either sign, so an all-zero block is silence and one
    // sample of -0.02 makes a block speech. A count of 0 gives false.
    bool Process(const float* samples, int count) override {
        return std::any_of(samples, samples + count, [](float v) { return std::fabs(v) > 0.01f; });
    }
    void Close() override {}
};

// Makes the cache setting adjustable. It is atomic because tests change it while the engine thread
// is running.
class Services : public FakeServices {
public:
    int GetAudioCache() const override { return audioCache; }
    std::atomic<int> audioCache{1};
};

// An output that keeps every block and gives freeSlots back only when told (or always).
class HoldingOutput : public talvo::CMsgThread, public IPlaybackOutput {
public:
    // The handlers are registered before Start(), so the thread never runs without them. They
    // execute on this output's own thread, while the test reads the results from another.
    HoldingOutput() {
        messages().on(WM_OUTPUT_START, [this](talvo::Message&) { ++starts; });
        messages().on(WM_OUTPUT_DATA, [this](talvo::Message& m) {
            auto b = m.payload.take<WaveBlock>();
            std::lock_guard lock(mutex);
            // The bytes are copied out, since the block itself goes away with b at the end of the
            // handler.
            blocks.emplace_back((*b)->data.get(), (*b)->data.get() + (*b)->dwBufferLength);
            senders.push_back(m.wParam);
            // The slot is given back only after the block is stored, so a sender that gets it
            // can't have its next block recorded ahead of this one.
            if (autoRelease) freeSlots.release();
        });
        messages().on(WM_OUTPUT_END, [this](talvo::Message&) { ++ends; });
        messages().on(WM_OUTPUT_RESET, [this](talvo::Message&) { ++resets; });
        messages().on(kSync, [](talvo::Message&) {});
        Start();
    }
    // The thread must end here: its handlers use the members below, which are destroyed before the
    // base class destructor runs.
    ~HoldingOutput() override { StopThread(2000); }
    talvo::MessageTarget OutputTarget() const override { return target(); }
    void SetNotifyWnd(const talvo::MessageTarget&) override {}
    // No progress is reported, so tests of position and level need the capture device instead.
    uint64_t GetPlayedBytes() const override { return 0; }
    bool IsDeviceOpen() const override { return true; }
    talvo::Semaphore& BlockSlots() override { return freeSlots; }

    size_t count() {
        std::lock_guard lock(mutex);
        return blocks.size();
    }
    // Returns a copy made under the lock, so the caller can compare it while more blocks arrive.
    // An index past the end throws from at().
    std::vector<uint8_t> block(size_t i) {
        std::lock_guard lock(mutex);
        return blocks.at(i);
    }

    std::mutex mutex;
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<uint64_t> senders;  // the thread that handed each block over
    std::atomic<bool> autoRelease{false};
    // Counted on the output thread and polled by the test, hence atomic. They add up over several
    // plays to the same output.
    std::atomic<int> starts{0}, ends{0}, resets{0};
    // All three slots are free at first, so a play stalls after its third block. From then on each
    // released slot lets one more through: release(2) takes count() from 3 to 5.
    talvo::Semaphore freeSlots{3, 3};
};

// The engine over the real pipeline, playing to the capture device.
class Pipeline : public ::testing::Test, protected RealPipeline {
protected:
    // The device id is set before anything can play. The sound gets it through a callback that
    // loads host.device when called, and its sleeps are replaced by nothing so that they cost the
    // tests no time.
    void SetUp() override {
        host.device = cap.id;
        ASSERT_TRUE(engine.Start(frame.target()));
        sound = std::make_shared<CPlaySound>(8000, [this] { return host.device.load(); });
        sound->sleepMs = [](uint32_t) {};
        ASSERT_TRUE(sound->Start());
    }
    // Tests call this between posting a command and freeing a slot, so that the block let through
    // by the slot already shows the command's effect.
    void sync() { engine.Sync(); }
    // Without an output the recording goes to the sound and so to the capture device. A second
    // output also sets the flag that announces it.
    void play(const std::string& path, std::shared_ptr<IPlaybackOutput> out = nullptr,
              std::shared_ptr<IPlaybackOutput> second = nullptr, int type = kSourceFile) {
        // Cleared before the request is posted, so that errors() and the status checks see this
        // play only.
        frame.clear();
        PostPlayFile(*engine, out ? out : sound, second, path, type, false, second != nullptr,
                     false);
        sync();
    }
    // Waits until the recording has stopped and its worker has ended.
    bool finished() {
        // A stalled play gives false at the time limit instead of hanging the test. With a
        // HoldingOutput that doesn't release by itself, a long recording has to be stopped or
        // given slots first.
        return WaitFor([&] { return engine->IsStopped() && engine->IsWorkerDone(); }, 5000);
    }
    // Returns the texts in the order the recorder holds them, so a test can compare the complete
    // list and catch a repeated error too.
    std::vector<std::string> errors() {
        std::vector<std::string> out;
        for (auto& r : frame.withId(WM_PLAYER_ERROR)) out.push_back(r.text);
        return out;
    }
    // The captured bytes are the expected ones followed only by silence.
    void expectPlayed(const std::vector<uint8_t>& expect, const std::string& what,
                      uint8_t silence = 0) {
        // The device is closed only after the last block, so waiting for that includes the silent
        // tail. A failed ASSERT leaves just this helper; the calling test goes on.
        ASSERT_TRUE(WaitFor([&] { return !cap.device->IsOpen(); }));
        const auto got = cap.device->Bytes();
        // This has to come before std::equal, which reads as many bytes from got as expect holds.
        ASSERT_GE(got.size(), expect.size()) << what;
        EXPECT_TRUE(std::equal(expect.begin(), expect.end(), got.begin())) << what;
        EXPECT_TRUE(std::all_of(got.begin() + ptrdiff_t(expect.size()), got.end(), [&](uint8_t b) {
            return b == silence;
        })) << what;
    }

    CaptureDevice cap{"pipeline-test"};
    Services services;
    FakeSources sources;
    Recorder frame;
    TempFiles files;
    std::shared_ptr<CPlaySound> sound;
    // Declared last so that it is destroyed first: the engine holds references to services and
    // sources, and posts to frame, which must outlive its thread.
    EngineThread engine{services, sources, pipeline};
};

// The second case is three seconds of 176400 bytes plus one 4-byte stereo frame, so the data
// doesn't end on a whole second. The third is a mere 1000 bytes, 1/16 s.
TEST_F(Pipeline, PcmRecordingReachesTheDeviceUnchanged) {
    struct Case {
        uint32_t rate;
        uint16_t channels;
        int64_t bytes;
        uint16_t bits = 16;
    };
    // 8-bit samples are unsigned: their silent tail is 0x80, not 0x00 (a click at the end).
    const Case cases[] = {
        {8000, 1, 40000}, {44100, 2, 3 * 176400 + 4}, {8000, 1, 1000}, {8000, 1, 5000, 8}};
    for (const auto& c : cases) {
        // The device collects bytes across plays, so without this the next case would be compared
        // with the previous recording.
        cap.device->Clear();
        WaveShape s;
        s.rate = c.rate;
        s.channels = c.channels;
        s.bits = c.bits;
        // Bytes per sample frame: 16 / 8 * 2 = 4 for the stereo case, which makes the average
        // 44100 * 4 = 176400 bytes per second.
        s.align = uint16_t(c.bits / 8 * c.channels);
        s.avg = c.rate * s.align;
        s.data = PcmPattern(c.bytes, c.rate);
        const std::string path = files.write("pcm.wav", BuildWave(s));
        play(path);
        EXPECT_TRUE(errors().empty());
        ASSERT_TRUE(finished()) << c.rate;
        expectPlayed(s.data, std::to_string(c.rate) + "/" + std::to_string(c.bits),
                     c.bits == 8 ? 0x80 : 0);
        EXPECT_EQ(cap.device->Format().nSamplesPerSec, c.rate);
        EXPECT_EQ(cap.device->Format().nChannels, c.channels);
        EXPECT_EQ(frame.withId(WM_PLAYER_STOPPED).size(), 1u);
        // The play line names the format, size and duration.
        bool line = false;
        // rfind with position 0 can match only at the start, so this tests for a prefix. One such
        // line among the status lines is enough.
        for (auto& r : frame.withId(WM_PLAYER_STATUS))
            line = line || r.text.rfind("play:  PCM  ", 0) == 0;
        EXPECT_TRUE(line);
    }
}

TEST_F(Pipeline, EncipheredRecordingIsDeciphered) {
    services.password = "secret";
    play(FixturePath("protected.wav"));
    ASSERT_TRUE(finished());
    auto plain = ReadFixture("protected_plain.raw");
    plain.resize(plain.size() & ~size_t(1));  // the device takes whole samples
    expectPlayed(plain, "protected");
}

// Enciphered GSM 6.10 is read by its 65-byte records (their first 64 bytes enciphered), never
// cut to the cipher's 8-byte blocks: it plays as its plain copy does, from the start, after a
// seek to 1 s (record 25 at byte 1625, no multiple of 8) and backwards from there.
TEST_F(Pipeline, EncipheredGsmIsReadByItsRecords) {
    const auto gsm = format_fixtures::readWave(ReadFixture("../formats/speech_gsm-full-rate.wav"));
    // A record of 65 bytes holds 320 samples, so 25 of them are 8000 samples or one second at 8
    // kHz. The loop below needs that many to copy.
    ASSERT_GE(gsm.data.size(), 25u * 65);
    std::vector<uint8_t> plain;
    for (int i = 0; i < 4; ++i)  // four seconds of records
        plain.insert(plain.end(), gsm.data.begin(), gsm.data.begin() + 25 * 65);
    // protected.wav's cipher tag, which the password "secret" opens with this key.
    const auto prot = ReadFixture("protected.wav");
    // The tag is expected straight after a 16-byte fmt chunk: 12 + 8 + 16 = 36. Its size field
    // says 0x20, so its 32 bytes start at 44. If the fixture changes layout, this stops the test
    // before a wrong tag is used.
    ASSERT_EQ(std::memcmp(prot.data() + 36, "crwv\x20\0\0\0", 8), 0);
    const std::vector<uint8_t> tag(prot.begin() + 44, prot.begin() + 44 + 32);
    const uint8_t key[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    std::vector<uint8_t> enciphered = plain;
    // Works in place, record by record: 64 bytes are eight cipher blocks, and the 65th byte stays
    // as it is. The step of 65 keeps each record's cipher blocks aligned to its own start.
    for (size_t r = 0; r + 65 <= enciphered.size(); r += 65)
        CryptoEncrypt(key, &enciphered[r], &enciphered[r], 64);
    // Builds the same file with or without the tag, so the two recordings differ only in the tag
    // and the enciphered data. The RIFF size counts the "WAVE" word as well, because that is part
    // of body.
    const auto wave = [&](const std::vector<uint8_t>& data, bool withTag) {
        ByteWriter body;
        body.str("WAVE").chunk("fmt ", gsm.fmt);
        if (withTag) body.chunk("crwv", tag);
        body.chunk("data", data);
        return ByteWriter().str("RIFF").u32(uint32_t(body.out.size())).raw(body.out).out;
    };
    services.password = "secret";
    // Runs one fixed script and returns all blocks heard: three from the start, one after the
    // seek, one backwards. Running it on both files lets whole lists be compared, without working
    // out what the blocks should hold.
    const auto played = [&](const std::string& name, const std::vector<uint8_t>& file) {
        auto out = std::make_shared<HoldingOutput>();
        play(files.write(name, file), out);
        EXPECT_TRUE(errors().empty()) << name;
        EXPECT_TRUE(WaitFor([&] { return out->count() == 3; })) << name;
        engine->target().post(WM_PLAYER_SEEK, 0, 1000);
        sync();
        // The reset shows that the seek has been carried out. Only then is a slot freed, or the
        // fourth block could still come from the old position.
        EXPECT_TRUE(WaitFor([&] { return out->resets >= 1; })) << name;
        out->freeSlots.release(1);
        EXPECT_TRUE(WaitFor([&] { return out->count() == 4; })) << name;
        engine->target().post(WM_PLAYER_REVERSE, 1);
        sync();
        out->freeSlots.release(1);
        EXPECT_TRUE(WaitFor([&] { return out->count() == 5; })) << name;
        engine->target().post(WM_PLAYER_STOP);
        EXPECT_TRUE(finished()) << name;
        // The returned copy is made before the lock is released, so the output thread can't change
        // the list meanwhile.
        std::lock_guard lock(out->mutex);
        return out->blocks;
    };
    const auto expected = played("plain-gsm.wav", wave(plain, false));
    // Checked first, so that two equally short or empty lists can't pass as a match.
    ASSERT_EQ(expected.size(), 5u);
    EXPECT_EQ(played("enciphered-gsm.wav", wave(enciphered, true)), expected);
}

TEST_F(Pipeline, OwnDecodersPlayTheCodedFormats) {
    // Arbitrary bytes will do, since the expected samples come from running the same decoders
    // directly over the same data.
    const auto g726Data = RandomBytes(1200, 11);
    const auto g722Data = RandomBytes(1200, 12);
    const auto melpData = RandomBytes(27 * 12, 13);
    std::vector<int16_t> g726(2400), g722(2400), melp(720 * 12);
    talvo::G726DecoderState s726;
    talvo::G726InitState(&s726);
    // Each byte holds two 4-bit codes, so 1200 bytes give 2400 samples. The pipeline reads them as
    // ten blocks of 120 bytes, and its result must equal this single pass.
    talvo::G726DecodeBlock(g726Data.data(), g726.data(), 1200, &s726);
    talvo::G722DecoderState s722;
    talvo::G722InitDecoder(&s722);
    talvo::G722DecodeBlock(g722Data.data(), g722.data(), talvo::kG722Mode64k, 1200, &s722);
    MelpDecoderState sm;
    MelpInitDecoder(&sm);
    // Each 27-byte frame gives 720 samples. The state carries over from one frame to the next, so
    // the frames have to be decoded in order.
    for (int i = 0; i < 12; ++i) MelpDecode(&sm, melpData.data() + 27 * i, melp.data() + 720 * i);

    struct Case {
        const char* name;
        WaveShape shape;
        const std::vector<int16_t>* expect;
    };
    // The two extra bytes are the samples per block, low byte first: {240, 0} is 240 and {0xD0,
    // 0x02} is 720. For MELP, 27 bytes per 720 samples at 8000 Hz make the 300 bytes per second.
    const Case cases[] = {
        {"g726", {0x40, 1, 8000, 4000, 120, 4, {240, 0}, 2400, g726Data}, &g726},
        {"g722", {0x65, 1, 16000, 8000, 120, 4, {240, 0}, -1, g722Data}, &g722},
        {"melp", {0x53, 1, 8000, 300, 27, 0, {0xD0, 0x02}, 720 * 12, melpData}, &melp},
    };
    for (const auto& c : cases) {
        cap.device->Clear();
        play(files.write(std::string(c.name) + ".wav", BuildWave(c.shape)));
        EXPECT_TRUE(errors().empty()) << c.name;
        ASSERT_TRUE(finished()) << c.name;
        std::vector<uint8_t> bytes(c.expect->size() * 2);
        // Copies the samples in the host's byte order, which matches the device's bytes on a
        // little-endian machine.
        std::memcpy(bytes.data(), c.expect->data(), bytes.size());
        expectPlayed(bytes, c.name);
        // Decoded to PCM (the engine's own flag may already be gone with the recording).
        EXPECT_EQ(cap.device->Format().wFormatTag, kWaveFormatPcm);
        EXPECT_EQ(cap.device->Format().nSamplesPerSec, c.shape.rate);
        EXPECT_EQ(cap.device->Format().wBitsPerSample, 16);
    }
}

TEST_F(Pipeline, RefusedRecordingsSayWhy) {
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        std::string text;   // a trailing newline is followed by the path
        size_t errorLines;  // level-3 status lines: only header and length refusals have one
    };
    // Consistent in itself for two channels, 130 = 2 * 65 bytes per block and 3250 = 2 * 1625 per
    // second, so the channel count is what gets it refused.
    WaveShape gsmStereo{0x31, 2, 8000, 3250, 130, 0, {0x40, 0x01}, -1, RandomBytes(650, 1)};
    WaveShape mpeg{0x50, 1, 8000, 2000, 1, 0, {}, -1, RandomBytes(650, 6)};
    // The same block layout as the G.726 recording that plays in OwnDecodersPlayTheCodedFormats,
    // but with two channels.
    WaveShape g72xStereo{0x40, 2, 8000, 8000, 120, 4, {240, 0}, -1, RandomBytes(240, 2)};
    // One byte less per block than the 27 that a MELP frame takes.
    WaveShape melpBad{0x53, 1, 8000, 300, 26, 0, {0xD0, 0x02}, -1, RandomBytes(270, 3)};
    WaveShape empty;
    WaveShape noChannels;
    noChannels.channels = 0;
    noChannels.data = RandomBytes(100, 4);
    WaveShape bigData;  // the data chunk claims more than its RIFF chunk holds
    bigData.data = RandomBytes(100, 5);
    bigData.dataSize = 100000;
    // The mono 16-bit FLAC fixture with its stream info saying otherwise (channels - 1 in bits
    // 3..1 of byte 20, bits per sample - 1 in bit 0 of byte 20 and the top of byte 21).
    const auto flacAs = [](int channels, int bits) {
        // The high half of byte 20 belongs to the sample rate and the low half of byte 21 to the
        // sample count, so both are kept. For 24 bits, 23 is 10111 in binary: its top bit goes to
        // bit 0 of byte 20 and the remaining 0111 to the top of byte 21.
        auto file = ReadAll(std::string(TALVO_FIXTURES) + "/formats/speech.flac");
        file[20] = uint8_t((file[20] & 0xF0) | (channels - 1) << 1 | (bits - 1) >> 4);
        file[21] = uint8_t((file[21] & 0x0F) | ((bits - 1) & 0x0F) << 4);
        return file;
    };
    const Case cases[] = {
        {"stereo.flac", flacAs(2, 16), "Incorrect FLAC Format", 0},
        {"8bit.flac", flacAs(1, 8), "Incorrect FLAC Format", 0},
        {"24bit.flac", flacAs(1, 24), "Incorrect FLAC Format", 0},
        {"gsm.wav", BuildWave(gsmStereo), "Incorrect GSM 6.10 Format", 0},
        {"mpeg.wav", BuildWave(mpeg), "ACM driver not found", 0},
        {"g72x.wav", BuildWave(g72xStereo), "Incorrect G.72x Format", 0},
        {"melp.wav", BuildWave(melpBad), "INTERNALDRIVERERROR", 0},
        {"empty.wav", BuildWave(empty), "Empty audio data in file:\n", 1},
        {"nochannels.wav", BuildWave(noChannels), "Error empty WAVE header in file:\n", 1},
        {"bigdata.wav", BuildWave(bigData), "Error WAVE header in file:\n", 1},
    };
    for (const auto& c : cases) {
        const std::string path = files.write(c.name, c.file);
        play(path);
        // A refused recording must reach the same stopped state as one that has played, so that
        // the next can start.
        ASSERT_TRUE(finished()) << c.name;
        const std::string expect = c.text.back() == '\n' ? c.text + path : c.text;
        // Compares the entire list, so a second message for the same refusal fails too.
        EXPECT_EQ(errors(), std::vector<std::string>{expect}) << c.name;
        size_t errorLines = 0;
        for (auto& r : frame.withId(WM_PLAYER_STATUS)) errorLines += r.wParam == kStatusError;
        EXPECT_EQ(errorLines, c.errorLines) << c.name;
        EXPECT_FALSE(engine->IsPlaying());
        EXPECT_EQ(engine->Source(), nullptr);
        EXPECT_EQ(frame.withId(WM_PLAYER_STOPPED).size(), 1u) << c.name;
    }
    // Checked once after all the refusals: none of them may leave the device open.
    EXPECT_FALSE(cap.device->IsOpen());
}

TEST_F(Pipeline, BlockSizeFollowsAudioCacheAndShortRecordings) {
    struct Case {
        int cache;
        int64_t seconds;
        int64_t block;
        int tail;
    };
    // At 16000 bytes per second, the cache settings 0, 1 and 2 give blocks of 1/16 s, 1 s and 5 s.
    // The last row has setting 1 but a recording of only one second, which gets the small block.
    const Case cases[] = {
        {0, 100, 1000, 2},
        {1, 100, 16000, 2},
        {2, 100, 80000, 2},
        {1, 1, 1000, 2},
    };
    auto out = std::make_shared<HoldingOutput>();
    for (const auto& c : cases) {
        services.audioCache = c.cache;
        WaveShape s;
        s.data.assign(size_t(c.seconds * 16000), 0);
        play(files.write("size.wav", BuildWave(s)), out);
        ASSERT_TRUE(engine->IsPlaying());
        EXPECT_EQ(engine->Rec().blockBytes, c.block) << c.cache << " " << c.seconds;
        EXPECT_EQ(engine->Rec().tailBlocks, c.tail);
        EXPECT_EQ(engine->Rec().secondBytes, 16000);
        // No slots are given back here, so a 100-second recording would never end by itself.
        engine->target().post(WM_PLAYER_STOP);
        ASSERT_TRUE(finished());
    }
}

TEST_F(Pipeline, LiveSourceReadsFixedBlocksWithoutLength) {
    auto out = std::make_shared<HoldingOutput>();
    play("live", out, nullptr, kSourceLive);
    ASSERT_TRUE(engine->IsPlaying());
    // The cache setting is 1 here too, which gives a long file 16000 bytes; a live source has its
    // own size.
    EXPECT_EQ(engine->Rec().blockBytes, 4000);
    EXPECT_EQ(engine->GetLengthMs(), 0);
    EXPECT_FALSE(engine->IsSeekable());
    engine->target().post(WM_PLAYER_STOP);
    ASSERT_TRUE(finished());
}

TEST_F(Pipeline, BothOutputsGetEveryBlock) {
    auto first = std::make_shared<HoldingOutput>();
    auto second = std::make_shared<HoldingOutput>();
    // Both outputs must give their slots back, or the play would stall after three blocks.
    first->autoRelease = second->autoRelease = true;
    WaveShape s;
    s.data = PcmPattern(16000 * 3, 31);
    play(files.write("both.wav", BuildWave(s)), first, second);
    ASSERT_TRUE(finished());
    // finished() covers the engine and its worker only. The end messages are handled on the
    // outputs' own threads and may come later.
    ASSERT_TRUE(WaitFor([&] { return first->ends == 1 && second->ends == 1; }));
    EXPECT_EQ(first->starts, 1);
    EXPECT_EQ(second->starts, 1);
    std::vector<std::vector<uint8_t>> heard;
    // Empty blocks go to the first output alone, so they are left out before the two lists are
    // compared.
    for (size_t i = 0; i < first->count(); ++i)
        if (!first->block(i).empty()) heard.push_back(first->block(i));
    ASSERT_EQ(second->count(), heard.size());
    for (size_t i = 0; i < heard.size(); ++i) EXPECT_EQ(second->block(i), heard[i]) << i;
    // Three seconds count as a short recording, hence a first block of 1000 bytes.
    EXPECT_EQ(heard.front(), std::vector<uint8_t>(s.data.begin(), s.data.begin() + 1000));
}

TEST_F(Pipeline, DspRunsOnlyAtNormalSpeed) {
    host.dspActive = true;  // the DC filter is on by default
    auto out = std::make_shared<HoldingOutput>();
    WaveShape s;
    s.data = PcmPattern(16000 * 20, 32);
    // What the first block would be without processing: one second, the block size for a recording
    // of this length.
    const std::vector<uint8_t> first(s.data.begin(), s.data.begin() + 16000);
    play(files.write("dsp.wav", BuildWave(s)), out);
    ASSERT_TRUE(WaitFor([&] { return out->count() == 3; }));
    // The DC filter has changed the samples, which proves that the chain ran at normal speed.
    EXPECT_NE(out->block(0), first);
    // At 1.5 times the speed the chain is passed by; the speed change repositions at 0.
    engine->target().post(WM_PLAYER_SPEED, 0, 0x18000);
    sync();
    out->freeSlots.release();
    ASSERT_TRUE(WaitFor([&] { return out->count() == 4; }));
    EXPECT_EQ(out->block(3), first);
    engine->target().post(WM_PLAYER_STOP);
    ASSERT_TRUE(finished());
}

TEST_F(Pipeline, SkipToNextSpeech) {
    dsp.SetVoiceDetector(std::make_unique<LevelDetector>());
    struct Case {
        int64_t speechFromSecond;  // -1: none
        std::vector<int64_t> seeks;
    };
    // Speech from second 10 makes the panel seek to 9000 ms. Without speech there must be no seek
    // at all.
    const Case cases[] = {{10, {9000}}, {-1, {}}};
    for (const auto& c : cases) {
        // The recorded seeks would otherwise carry over into the next case.
        host.seeks.clear();
        auto out = std::make_shared<HoldingOutput>();
        WaveShape s;
        s.data.assign(16000 * 20, 0);
        if (c.speechFromSecond >= 0) {
            // Fills from the given second to the end: for 10 that is 16000 * 10 = 160000 bytes,
            // and the rest stays zero.
            const auto speech = PcmPattern(16000 * (20 - c.speechFromSecond), 33);
            std::copy(speech.begin(), speech.end(), s.data.begin() + c.speechFromSecond * 16000);
        }
        play(files.write("speech.wav", BuildWave(s)), out);
        ASSERT_TRUE(WaitFor([&] { return out->count() == 3; }));
        engine->target().post(WM_PLAYER_NEXT_SPEECH);
        sync();
        // With speech the slots stay under the test's control, so block 3 is certain to be the
        // first one after the skip. Without speech the recording has to run out by itself, so
        // slots must come back without the test.
        out->autoRelease = c.speechFromSecond < 0;
        out->freeSlots.release();
        if (c.speechFromSecond >= 0) {
            // The first block with speech goes on; the panel jumps a second before it.
            ASSERT_TRUE(WaitFor([&] { return out->count() == 4; }));
            const auto at = s.data.begin() + c.speechFromSecond * 16000;
            // Blocks 0 to 2 were the silent seconds 0 to 2. Seconds 3 to 9 are read but never
            // handed over, so second 10 comes next.
            EXPECT_EQ(out->block(3), std::vector<uint8_t>(at, at + 16000));
            engine->target().post(WM_PLAYER_STOP);
        }
        // The silent case gets here without a stop command: the search reaches the end of the
        // recording and the play ends normally.
        ASSERT_TRUE(finished());
        EXPECT_EQ(host.panelSeeks(), c.seeks);
        EXPECT_TRUE(errors().empty());
    }
}

// A local recording's first block leaves from the engine, the rest from the worker; the worker
// runs on the same waiting thread play after play.
TEST_F(Pipeline, PlaysReuseOneWorkerThreadAndTheEngineHandsOverTheFirstBlock) {
    auto out = std::make_shared<HoldingOutput>();
    out->autoRelease = true;
    WaveShape s;
    s.data = PcmPattern(16000 * 3, 7);
    const std::string path = files.write("again.wav", BuildWave(s));
    uint64_t firstSender = 0, workerSender = 0;
    for (int play = 0; play < 3; ++play) {
        SCOPED_TRACE(play);
        {
            // Locked in a scope of its own, because the output thread needs the mutex to store the
            // blocks of the next play.
            std::lock_guard lock(out->mutex);
            out->blocks.clear();
            out->senders.clear();
        }
        // The loop variable hides the method of the same name, hence this->.
        this->play(path, out);
        ASSERT_TRUE(finished());
        // The end count isn't reset between plays, so after round 0 it is 1, after round 1 it is
        // 2.
        ASSERT_TRUE(WaitFor([&] { return out->ends == play + 1; }));
        // Held to the end of the round while the lists are read directly. count() and block()
        // would lock the same mutex again, so they can't be used here.
        std::lock_guard lock(out->mutex);
        ASSERT_GE(out->senders.size(), 3u);
        const auto& head = out->blocks[0];
        ASSERT_FALSE(head.empty());
        EXPECT_TRUE(std::equal(head.begin(), head.end(), s.data.begin()));
        // The first round records the two threads and the later rounds must show the same ones,
        // which makes the test about reuse and not only about the split.
        if (play == 0) {
            firstSender = out->senders[0];
            workerSender = out->senders[1];
        }
        EXPECT_NE(firstSender, workerSender);
        EXPECT_EQ(out->senders[0], firstSender);
        for (size_t i = 1; i < out->senders.size(); ++i)
            EXPECT_EQ(out->senders[i], workerSender) << i;
    }
    EXPECT_EQ(pipeline.workerThreads().ThreadCount(), 1);
}

TEST_F(Pipeline, AtMostThreeBlocksInFlightAndStopEndsTheWait) {
    auto out = std::make_shared<HoldingOutput>();
    WaveShape s;
    s.data = PcmPattern(16000 * 20);  // long enough for blocks of one second
    play(files.write("twenty.wav", BuildWave(s)), out);
    ASSERT_TRUE(WaitFor([&] { return out->count() == 3; }));
    // Gives a fourth block a short time to appear. This wait normally runs its full length, so it
    // is kept brief.
    EXPECT_FALSE(WaitFor([&] { return out->count() > 3; }, 100));
    EXPECT_EQ(out->starts, 1);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(out->block(i), std::vector<uint8_t>(s.data.begin() + ptrdiff_t(16000 * i),
                                                      s.data.begin() + ptrdiff_t(16000 * (i + 1))));
    // The worker is waiting for a slot that nobody frees, so the stop itself has to end that wait.
    // The output must still be told of the end.
    engine->target().post(WM_PLAYER_STOP);
    ASSERT_TRUE(finished());
    EXPECT_TRUE(WaitFor([&] { return out->ends == 1; }));
}

TEST_F(Pipeline, ReverseAndSeekMoveTheReadPosition) {
    auto out = std::make_shared<HoldingOutput>();
    WaveShape s;
    s.data = PcmPattern(16000 * 20);
    // 8000 samples of 2 bytes make 16 bytes per millisecond: 4500 ms is byte 72000.
    const auto second = [&](int64_t fromMs) {
        const auto at = s.data.begin() + ptrdiff_t(fromMs * 16);
        return std::vector<uint8_t>(at, at + 16000);
    };
    play(files.write("reverse.wav", BuildWave(s)), out);
    ASSERT_TRUE(WaitFor([&] { return out->count() == 3; }));  // 0-1, 1-2, 2-3 s

    // Backwards from 3 s: 2-3 s, then 1-2 s, each in forward sample order.
    engine->target().post(WM_PLAYER_REVERSE, 1);
    sync();
    // Two slots, two blocks. The read position stood at 3 s after the first three, so going
    // backwards first repeats the block heard last.
    out->freeSlots.release(2);
    ASSERT_TRUE(WaitFor([&] { return out->count() == 5; }));
    EXPECT_EQ(out->block(3), second(2000));
    EXPECT_EQ(out->block(4), second(1000));

    // Forwards again from a seek to 4.5 s: the output drops its queue first.
    engine->target().post(WM_PLAYER_REVERSE, 0);
    // Posted after the reversal is switched off, so that the block after the seek runs from 4.5 to
    // 5.5 s and not the second before it.
    engine->target().post(WM_PLAYER_SEEK, 0, 4500);
    sync();
    EXPECT_TRUE(WaitFor([&] { return out->resets >= 1; }));
    out->freeSlots.release(1);
    ASSERT_TRUE(WaitFor([&] { return out->count() == 6; }));
    EXPECT_EQ(out->block(5), second(4500));
    engine->target().post(WM_PLAYER_STOP);
    ASSERT_TRUE(finished());
}

TEST_F(Pipeline, ReverseThroughTheDecoderFillsWholeBlocks) {
    // Blocks of five seconds (AudioCache 2) take five conversions of a second each.
    services.audioCache = 2;
    auto out = std::make_shared<HoldingOutput>();
    // 4000 coded bytes per second for 100 seconds. A block of five seconds is 20000 coded bytes
    // and 80000 decoded ones.
    WaveShape s{0x40, 1, 8000, 4000, 120, 4, {240, 0}, -1, RandomBytes(4000 * 100, 14)};
    play(files.write("g726-long.wav", BuildWave(s)), out);
    ASSERT_TRUE(WaitFor([&] { return out->count() == 3; }));  // 0-5, 5-10, 10-15 s
    ASSERT_EQ(out->block(2).size(), 80000u);
    engine->target().post(WM_PLAYER_REVERSE, 1);
    sync();
    out->freeSlots.release();
    ASSERT_TRUE(WaitFor([&] { return out->count() == 4; }));
    EXPECT_EQ(out->block(3).size(), 80000u);  // 10-15 s again, all five seconds of it
    engine->target().post(WM_PLAYER_STOP);
    ASSERT_TRUE(finished());
}

TEST_F(Pipeline, PauseResumeAndSpeedOnTheDevice) {
    cap.device->SetPaced(true);  // a device that takes as long as the audio lasts
    WaveShape s;
    s.data = PcmPattern(16000 * 2);
    play(files.write("two.wav", BuildWave(s)));
    // 1600 bytes are a tenth of a second, so the pause comes while the recording is well under
    // way.
    ASSERT_TRUE(WaitFor([&] { return cap.device->Bytes().size() >= 1600; }));
    engine->target().post(WM_PLAYER_PAUSE);
    sync();
    ASSERT_TRUE(WaitFor([&] { return sound->IsPaused(); }));
    const size_t held = cap.device->Bytes().size();
    // A little may still arrive after the pause, so 400 bytes are allowed. Playing on for 150 ms
    // would add about 2400 and fail.
    EXPECT_FALSE(WaitFor([&] { return cap.device->Bytes().size() > held + 400; }, 150));
    // Position and level meter follow what the device has played.
    ASSERT_TRUE(WaitFor([&] {
        // The request is posted again on each try, because the position is brought up to date by
        // the engine when it handles the message.
        engine->target().post(WM_PLAYER_GET_POS);
        return engine->GetPositionMs() > 0;
    }));
    EXPECT_LE(engine->GetPositionMs(), 2000);
    EXPECT_GT(pipeline.GetCurrentLevel(*engine), 0);
    engine->target().post(WM_PLAYER_RESUME);
    // The speed is 16.16 fixed point: 0x20000 is 2.0, as 0x18000 elsewhere is 1.5. Double speed
    // shows as a device format of 16000 Hz for an 8000 Hz recording.
    engine->target().post(WM_PLAYER_SPEED, 0, 0x20000);
    sync();
    ASSERT_TRUE(WaitFor([&] { return cap.device->Format().nSamplesPerSec == 16000; }));
    ASSERT_TRUE(finished());
    EXPECT_FALSE(sound->IsPaused());
    EXPECT_EQ(pipeline.GetCurrentLevel(*engine), 0);
}

TEST_F(Pipeline, BadFilesStopCleanly) {
    struct Case {
        const char* name;
        WaveShape shape;
        size_t played;
    };
    WaveShape lies;  // RIFF and data sizes both claim 100000 bytes; 3201 are there
    lies.data = PcmPattern(3201, 21);
    lies.dataSize = 100000;
    // "WAVE" takes 4 bytes, the fmt chunk 26 and the data chunk's head 8. As the two sizes agree,
    // the header is accepted, unlike bigdata.wav in RefusedRecordingsSayWhy, whose data chunk is
    // larger than its RIFF chunk.
    lies.riffSize = 4 + 26 + 8 + 100000;
    for (const auto& c : {Case{"lies.wav", lies, 3200}}) {
        cap.device->Clear();
        play(files.write(c.name, BuildWave(c.shape)));
        EXPECT_TRUE(errors().empty());
        ASSERT_TRUE(finished()) << c.name;
        // 3200 of the 3201 bytes are expected: the last one is only half of a 16-bit sample.
        expectPlayed(
            std::vector<uint8_t>(c.shape.data.begin(), c.shape.data.begin() + ptrdiff_t(c.played)),
            c.name);
    }

    // A file removed while it plays: what was opened plays to its end.
    cap.device->Clear();
    auto out = std::make_shared<HoldingOutput>();
    WaveShape s;
    s.data = PcmPattern(16000 * 5, 22);
    const std::string path = files.write("removed.wav", BuildWave(s));
    play(path, out);
    ASSERT_TRUE(WaitFor([&] { return out->count() == 3; }));
    // On a POSIX system an open file keeps its contents after its name is removed, so the reads
    // can go on.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    // Set before the three slots are freed. The other way round, blocks arriving in between would
    // keep their slots and the play could stall.
    out->autoRelease = true;
    out->freeSlots.release(3);
    ASSERT_TRUE(finished());
    std::vector<uint8_t> all;
    for (size_t i = 0; i < out->count(); ++i) {
        const auto b = out->block(i);
        all.insert(all.end(), b.begin(), b.end());
    }
    // The output may get more than the recording, such as the silent tail, so only the beginning
    // is compared.
    ASSERT_GE(all.size(), s.data.size());
    EXPECT_TRUE(std::equal(s.data.begin(), s.data.end(), all.begin()));
    EXPECT_TRUE(errors().empty());
}

// A file whose reads fail once the audio begins.
class FailingReads : public ISourceFactory {
public:
    class Source : public CMultimediaIO {
    public:
        // Loads the whole file into memory and opens it through Proc, so the failure comes from
        // the reads and not from opening.
        bool Open(const std::string& path, uint32_t flags) override {
            auto bytes = Bytes(ReadFile(path));
            return OpenProc(std::make_unique<Proc>(bytes), flags);
        }
        // A fixed 1 MB, whatever the real file holds, so the size gives no hint of the failure to
        // come.
        int64_t GetSize() override { return 1 << 20; }

    private:
        // A file that can't be opened gives an empty vector.
        static std::vector<uint8_t> ReadFile(const std::string& path) {
            std::vector<uint8_t> out;
            if (FILE* f = std::fopen(path.c_str(), "rb")) {
                uint8_t buf[4096];
                size_t n;
                while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
                    out.insert(out.end(), buf, buf + n);
                std::fclose(f);
            }
            return out;
        }
        struct Proc : MemoryIoProc {
            explicit Proc(std::shared_ptr<std::vector<uint8_t>> b)
                : MemoryIoProc(std::move(b), true) {}
            // The head (46 bytes) reads, the audio behind it fails.
            int64_t ioRead(uint8_t* buf, int64_t count) override {
                // 46 bytes are the RIFF head (12), an 18-byte fmt chunk with its head (26) and the
                // data chunk's head (8). A read that crosses this limit is shortened: with 40
                // given, a request for 100 gets 6, and the next one fails.
                if (given >= 46) return -1;
                const int64_t n = MemoryIoProc::ioRead(buf, std::min<int64_t>(count, 46 - given));
                given += n;
                return n;
            }
            // Counts the bytes handed out, not the position, so reading the head twice would use
            // up the allowance as well.
            int64_t given = 0;
        };
    };
    std::unique_ptr<CBaseIO> CreateSource(int) override { return std::make_unique<Source>(); }
};

// Built by hand instead of on the Pipeline fixture, because the engine needs FailingReads as its
// sources. The engine again comes after everything it refers to.
TEST(PipelineReadError, ReadFailureReportsAndStops) {
    CaptureDevice cap("pipeline-readerror");
    RealPipeline real(false);
    real.host.device = cap.id;
    Services services;
    FailingReads sources;
    Recorder frame;
    TempFiles files;
    auto out = std::make_shared<HoldingOutput>();
    EngineThread engine(services, sources, real.pipeline);
    ASSERT_TRUE(engine.Start(frame.target()));
    WaveShape s;
    s.data = PcmPattern(16000);
    PostPlayFile(*engine, out, nullptr, files.write("r.wav", BuildWave(s)), kSourceFile, false,
                 false, false);
    // The engine has to get to the stopped state by itself after the failed read; no stop is
    // posted.
    ASSERT_TRUE(WaitFor([&] { return engine->IsStopped() && engine->IsWorkerDone(); }, 5000));
    std::vector<std::string> texts;
    for (auto& r : frame.withId(WM_PLAYER_ERROR)) texts.push_back(r.text);
    EXPECT_EQ(texts, std::vector<std::string>{"Error reading WAVE file\n"});
    // The output must hear of the end after an error too, or it would wait for more blocks.
    EXPECT_TRUE(WaitFor([&] { return out->ends == 1; }));
}

}  // namespace

namespace {

std::string FormatFixture(const std::string& name) {
    return std::string(TALVO_FIXTURES) + "/formats/" + name;
}

// Joins little-endian byte pairs, so 0x34 0x12 becomes 0x1234. Both from and count are in samples,
// not bytes. An odd last byte is dropped, and a start past the end gives an empty vector.
std::vector<int16_t> Samples(const std::vector<uint8_t>& bytes, size_t from = 0,
                             size_t count = SIZE_MAX) {
    std::vector<int16_t> out;
    for (size_t i = 2 * from; i + 1 < bytes.size() && out.size() < count; i += 2)
        out.push_back(int16_t(bytes[i] | (bytes[i + 1] << 8)));
    return out;
}

// A missing file gives an empty vector and no error, so a size check in the test is what shows
// that a fixture is absent.
std::vector<uint8_t> ReadAll(const std::string& path) {
    std::vector<uint8_t> out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
        std::fclose(f);
    }
    return out;
}

// Compares only the length both have, and gives 0 if either is empty, so callers must check the
// sizes themselves. Widening to int keeps the largest difference, 65535, from overflowing.
int MaxDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    int worst = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

}  // namespace

// Every recording format the units write plays from its file through the converter; MP3 within
// the dither's few steps of mpg123, the others exactly as their reference decoders.
TEST_F(Pipeline, RecordingFormatsPlayFromFiles) {
    struct Case {
        const char* file;
        const char* reference;
        uint32_t rate;
        size_t samples;  // what the recording's own counts make its length
        int tolerance;
    };
    // An MP3 frame holds 576 samples at 16 kHz and 1152 at 32 kHz, so 58 and 29 frames both make
    // 33408 samples.
    const Case cases[] = {
        {"speech16k.mp3", "speech16k_mp3.s16", 16000, 58 * 576, 4},
        {"speech32k.mp3", "speech32k_mp3.s16", 32000, 29 * 1152, 4},
        {"speech.flac", "speech_flac.s16", 16000, 32000, 0},
        {"speech_a-law.wav", "speech_a-law.s16", 8000, 8000, 0},
        {"speech_u-law.wav", "speech_u-law.s16", 8000, 8000, 0},
        {"speech_ima-adpcm.wav", "speech_ima-adpcm.s16", 8000, 8000, 0},
        {"speech_ms-adpcm.wav", "speech_ms-adpcm.s16", 8000, 8000, 0},
        {"speech_gsm-full-rate.wav", "speech_gsm-full-rate.s16", 8000, 8000, 0},
    };
    for (const auto& c : cases) {
        cap.device->Clear();
        play(FormatFixture(c.file));
        ASSERT_TRUE(finished()) << c.file;
        EXPECT_TRUE(errors().empty()) << c.file;
        ASSERT_TRUE(WaitFor([&] { return !cap.device->IsOpen(); })) << c.file;
        const auto got = Samples(cap.device->Bytes());
        const auto ref = Samples(ReadAll(FormatFixture(c.reference)), 0, c.samples);
        // Makes sure that the reference is there and long enough; MaxDifference would quietly pass
        // an empty one.
        ASSERT_EQ(ref.size(), c.samples) << c.file;
        ASSERT_GE(got.size(), c.samples) << c.file;
        EXPECT_LE(MaxDifference(got, ref), c.tolerance) << c.file;
        // Then only the silent tail.
        EXPECT_TRUE(std::all_of(got.begin() + ptrdiff_t(c.samples), got.end(),
                                [](int16_t v) { return v == 0; }))
            << c.file;
        EXPECT_EQ(cap.device->Format().wFormatTag, kWaveFormatPcm) << c.file;
        EXPECT_EQ(cap.device->Format().nSamplesPerSec, c.rate) << c.file;
    }
}

// A damaged ADPCM block costs only its own samples, heard as silence in their place; a last
// block cut short plays the samples it holds.
TEST_F(Pipeline, DamagedAdpcmBlockCostsOnlyItself) {
    struct Case {
        const char* file;
        const char* reference;
        size_t damageAt;      // the byte of the block head that is made impossible
        // The head takes 4 bytes in IMA and 7 in MS ADPCM and supplies 1 or 2 samples itself; each
        // later byte gives two. So 256 bytes make 1 + 252 * 2 = 505 or 2 + 249 * 2 = 500.
        size_t blockSamples;  // 256-byte blocks
        size_t partialSamples;  // of a last block of 100 bytes
    } cases[] = {
        {"speech_ima-adpcm.wav", "speech_ima-adpcm.s16", 2, 505, 1 + 96 / 4 * 8},  // step index
        {"speech_ms-adpcm.wav", "speech_ms-adpcm.s16", 0, 500, 2 + (100 - 7) * 2},  // predictor
    };
    for (const auto& c : cases) {
        auto file = ReadAll(FormatFixture(c.file));
        // The fixtures hold fmt, fact and data chunks in this order.
        const auto find = [&](const char* id) {
            // Walks the chunks from behind the 12-byte RIFF head, adding a pad byte after an odd
            // size. Only three of the four size bytes are read, enough below 16 MB. As the walk
            // starts at 12, a result of 0 can only mean not found.
            for (size_t i = 12; i + 8 <= file.size();) {
                const size_t size = file[i + 4] | file[i + 5] << 8 | file[i + 6] << 16;
                if (std::memcmp(&file[i], id, 4) == 0) return i;
                i += 8 + size + (size & 1);
            }
            return size_t(0);
        };
        const size_t fmt = find("fmt "), data = find("data");
        ASSERT_TRUE(fmt && data) << c.file;
        WaveShape shape;
        shape.tag = uint16_t(file[fmt + 8] | file[fmt + 9] << 8);
        shape.avg = uint32_t(file[fmt + 16] | file[fmt + 17] << 8);
        shape.align = 256;
        shape.bits = 4;
        // The fmt chunk's own 8-byte head puts this size field at 8 + 16 = 24, and the extra bytes
        // follow at 26.
        const size_t extraSize = file[fmt + 24] | file[fmt + 25] << 8;
        shape.extra.assign(file.begin() + ptrdiff_t(fmt + 26),
                           file.begin() + ptrdiff_t(fmt + 26 + extraSize));
        // Nine whole blocks and the first 100 bytes of a tenth, to have a damaged block and a
        // shortened last one in the same recording.
        shape.data.assign(file.begin() + ptrdiff_t(data + 8),
                          file.begin() + ptrdiff_t(data + 8 + 9 * 256 + 100));
        // Hits the fourth block. 200 is beyond the highest IMA step index, 88, and beyond the
        // seven standard MS predictors.
        shape.data[3 * 256 + c.damageAt] = 200;
        // An even count: the length rules count ADPCM samples in whole bytes of 4 bits.
        const size_t samples = 9 * c.blockSamples + c.partialSamples;
        shape.factSamples = int64_t(samples);
        cap.device->Clear();
        play(files.write(std::string("damaged_") + c.file, BuildWave(shape)));
        ASSERT_TRUE(finished()) << c.file;
        EXPECT_TRUE(errors().empty()) << c.file;
        ASSERT_TRUE(WaitFor([&] { return !cap.device->IsOpen(); })) << c.file;
        const auto got = Samples(cap.device->Bytes());
        auto expected = Samples(ReadAll(FormatFixture(c.reference)), 0, samples);
        // Only the fourth block turns silent, for IMA samples 1515 to 2019. Each block's head
        // carries its own starting state, so the fifth must be exact again.
        std::fill_n(expected.begin() + ptrdiff_t(3 * c.blockSamples), c.blockSamples, int16_t(0));
        ASSERT_GE(got.size(), samples) << c.file;
        // This form of std::mismatch reads got as far as expected goes, which the size check
        // before it makes possible.
        const auto differ = std::mismatch(expected.begin(), expected.end(), got.begin());
        // The message is evaluated only on failure, when both iterators point at real samples.
        EXPECT_EQ(differ.first, expected.end())
            << c.file << ": sample " << (differ.first - expected.begin()) << " is "
            << *differ.second << ", not " << *differ.first;
    }
}

// A FLAC recording cut short or with damaged frames plays what it can and says so once, with
// where; a whole one says nothing (RecordingFormatsPlayFromFiles).
TEST_F(Pipeline, DamagedOrCutFlacSaysSoOnce) {
    const auto whole = ReadAll(FormatFixture("speech.flac"));
    ASSERT_GT(whole.size(), 4000u);
    auto cut = whole;
    // The header still states the full length, so the decoder can tell that half of the audio is
    // absent.
    cut.resize(whole.size() / 2);
    auto damaged = whole;
    // XOR with a value other than 0 changes each of the 64 bytes, whatever it was.
    for (size_t i = whole.size() / 2; i < whole.size() / 2 + 64; ++i) damaged[i] ^= 0x5A;
    for (const auto& [name, file] : {std::pair{"cut.flac", cut}, std::pair{"damaged.flac", damaged}}) {
        cap.device->Clear();
        play(files.write(name, file));
        ASSERT_TRUE(finished()) << name;
        ASSERT_TRUE(WaitFor([&] { return !cap.device->IsOpen(); })) << name;
        const auto said = errors();
        ASSERT_EQ(said.size(), 1u) << name;
        // The prefix stops after the first digit of the seconds, because the exact place depends
        // on where the frames begin.
        EXPECT_EQ(0u, said[0].rfind("FLAC data damaged or cut short at 0:0", 0)) << said[0];
        // The total is the recording's stated length, 32000 samples at 16000 Hz, even for the file
        // that was cut in half.
        EXPECT_NE(std::string::npos, said[0].find(" of 0:02.0")) << said[0];
    }
}

// MP3 in a WAVE file as other programs write it (format 0x55, no recording tag) plays through
// the codec registry, as the unit's MP3 recordings do through the own decoder.
TEST_F(Pipeline, Mp3InsideWaveWithoutTagPlays) {
    const auto mp3 = ReadAll(FormatFixture("speech16k.mp3"));
    ASSERT_GT(mp3.size(), 512u);
    WaveShape shape;
    shape.tag = 0x55;
    shape.rate = 16000;
    // 4000 bytes per second for 576 / 16000 = 0.036 s give the 144 bytes per frame stated in the
    // extra data.
    shape.avg = 4000;  // 32 kbit/s
    shape.align = 1;
    shape.bits = 0;
    // wID 1, padding off, 144-byte frames, one per block, the usual codec delay.
    shape.extra = {1, 0, 2, 0, 0, 0, 144, 0, 1, 0, 0x71, 0x05};
    // Skips the first 512 bytes of the file, so that the data chunk begins with the MP3 frames.
    shape.data.assign(mp3.begin() + 512, mp3.end());
    const std::string path = files.write("other.wav", BuildWave(shape));
    play(path);
    ASSERT_TRUE(finished());
    EXPECT_TRUE(errors().empty());
    ASSERT_TRUE(WaitFor([&] { return !cap.device->IsOpen(); }));
    const auto got = Samples(cap.device->Bytes());
    // The same reference as for the bare MP3 file, so both ways of decoding are held to the same
    // samples and tolerance.
    const auto ref = Samples(ReadAll(FormatFixture("speech16k_mp3.s16")), 0, 58 * 576);
    ASSERT_GE(got.size(), ref.size());
    EXPECT_LE(MaxDifference(got, ref), 4);
    EXPECT_EQ(cap.device->Format().nSamplesPerSec, 16000u);
}

// FLAC goes backwards and seeks to the exact sample; MP3 seeks to the frame the time falls in.
TEST_F(Pipeline, FlacAndMp3SeekAndPlayBackwards) {
    auto out = std::make_shared<HoldingOutput>();
    const auto flac = Samples(ReadAll(FormatFixture("speech_flac.s16")));
    // 1000 samples, the size of one block here, starting at the given sample.
    const auto slice = [&](size_t from) {
        return std::vector<int16_t>(flac.begin() + ptrdiff_t(from),
                                    flac.begin() + ptrdiff_t(from + 1000));
    };
    play(FormatFixture("speech.flac"), out);
    // Short recordings take blocks of 1/16 s: 1000 samples.
    ASSERT_TRUE(WaitFor([&] { return out->count() == 3; }));
    EXPECT_EQ(Samples(out->block(2)), slice(2000));
    engine->target().post(WM_PLAYER_REVERSE, 1);
    sync();
    out->freeSlots.release(2);
    ASSERT_TRUE(WaitFor([&] { return out->count() == 5; }));
    // The position was at sample 3000, so the first block backwards is 2000 to 3000 again and the
    // next 1000 to 2000.
    EXPECT_EQ(Samples(out->block(3)), slice(2000));
    EXPECT_EQ(Samples(out->block(4)), slice(1000));
    engine->target().post(WM_PLAYER_REVERSE, 0);
    engine->target().post(WM_PLAYER_SEEK, 0, 1500);
    sync();
    out->freeSlots.release(1);
    ASSERT_TRUE(WaitFor([&] { return out->count() == 6; }));
    // 1.5 s at 16000 Hz is sample 24000, which is not rounded to a frame or block.
    EXPECT_EQ(Samples(out->block(5)), slice(24000));
    engine->target().post(WM_PLAYER_STOP);
    ASSERT_TRUE(finished());

    // 1 s into the 16 kHz MP3 is inside frame 27: playing goes on from its start, with the
    // frames before it decoded unheard so that it has its bit reservoir and filter history.
    auto mp3Out = std::make_shared<HoldingOutput>();
    const auto mp3 = Samples(ReadAll(FormatFixture("speech16k_mp3.s16")));
    play(FormatFixture("speech16k.mp3"), mp3Out);
    ASSERT_TRUE(WaitFor([&] { return mp3Out->count() == 3; }));
    engine->target().post(WM_PLAYER_SEEK, 0, 1000);
    sync();
    mp3Out->freeSlots.release(1);
    ASSERT_TRUE(WaitFor([&] { return mp3Out->count() == 4; }));
    const auto block = Samples(mp3Out->block(3));
    // Needed because MaxDifference would compare just part of a shorter block.
    ASSERT_EQ(block.size(), 1000u);
    // 16000 / 576 is 27.8, so the second falls in frame 27, which starts at sample 15552, or 0.972
    // s.
    const auto from = mp3.begin() + 27 * 576;
    EXPECT_LE(MaxDifference(block, std::vector<int16_t>(from, from + 1000)), 4);
    engine->target().post(WM_PLAYER_STOP);
    ASSERT_TRUE(finished());
}
