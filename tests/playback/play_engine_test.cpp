/*
 * Drives the playback engine on its own thread with fake services, sources, pipeline and outputs,
 * and checks what it reports, sends on and stores. A test posts a player command, waits for the
 * engine thread to catch up, and then reads the messages that reached the frame, the application
 * or the primary output. Worker threads run beside the engine thread, so the closing of a source
 * after a stop is waited for separately. State shared with those threads is read under the fakes'
 * mutexes where they have one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "playback/engine_rig.h"

namespace {

// The fixture owns the fakes and one engine thread that is started anew for each test. Helpers
// that filter recorded messages count from the last clear, so a test clears the recorder before
// the step it wants to look at alone.
class Engine : public ::testing::Test {
protected:
    void SetUp() override {
        // The sleep and the application target are set before the thread starts, so the engine has
        // them from its first command. Recording the sleeps instead of waiting lets a test check
        // the requested delay without spending it.
        engine->SetSleep([this](uint32_t ms) { sleeps.push_back(ms); });
        engine->SetAppTarget(app.target());
        ASSERT_TRUE(engine.Start(frame.target()));
        // No sync is needed here: a later play command goes through the same target and finds the
        // outputs already set.
        engine->target().post(WM_PLAYER_SET_OUTPUTS, 0, 0,
                              talvo::Payload::of(OutputPair{primary, secondary}));
    }
    // Returns only after the engine has handled the command, so the caller may check its effects
    // at once. It does not wait for a worker that the command told to end.
    void post(uint32_t id, uint64_t w = 0, int64_t l = 0) {
        engine->target().post(id, w, l);
        sync();
    }
    void sync() { engine.Sync(); }
    // Clears the stopped flag first, as a stop left from an earlier recording would otherwise
    // still show. The result is false when the open was refused, because the engine has handled
    // the whole request by the time of the sync.
    bool play(const std::string& path, int type = kSourceFile, bool feedBoth = false) {
        engine->ClearStopped();
        engine->target().post(WM_PLAYER_PLAY, PlayRequestWord(type, false, feedBoth, false), 0,
                              talvo::Payload::of(std::string(path)));
        sync();
        return engine->IsPlaying();
    }
    // Besides collecting the texts, this checks the wParam of every error report, so a wrong one
    // fails the calling test.
    std::vector<std::string> errors() {
        std::vector<std::string> out;
        for (auto& r : frame.withId(WM_PLAYER_ERROR)) {
            EXPECT_EQ(r.wParam, 0x30u);
            out.push_back(r.text);
        }
        return out;
    }
    // The level travels in wParam; reports of other levels are skipped, so their number and order
    // do not matter to the caller.
    std::vector<std::string> statuses(int level) {
        std::vector<std::string> out;
        for (auto& r : frame.withId(WM_PLAYER_STATUS))
            if (int(r.wParam) == level) out.push_back(r.text);
        return out;
    }
    // Looks at the primary output only and counts since its queue was last cleared.
    int outputCount(uint32_t id) { return int(primary->queue.withId(id).size()); }

    FakeServices services;
    FakeSources sources;
    FakePipeline pipeline;
    Recorder frame;
    Recorder app;
    std::shared_ptr<FakeOutput> primary = std::make_shared<FakeOutput>();
    std::shared_ptr<FakeOutput> secondary = std::make_shared<FakeOutput>();
    std::vector<uint32_t> sleeps;
    // Declared last so that it is destroyed first: it was given references to the fakes above, and
    // its sleep callback writes into the fixture.
    EngineThread engine{services, sources, pipeline};
};

TEST_F(Engine, PlaysATaggedRecordingReportsFileInfoAndClosesOnStop) {
    const std::string path = FixturePath("tagged.wav");
    ASSERT_TRUE(play(path));
    EXPECT_TRUE(primary->notifySet);
    EXPECT_FALSE(secondary->notifySet);  // only fed when both outputs are asked for

    const auto log = frame.all();
    std::vector<uint32_t> ids;
    for (auto& r : log) ids.push_back(r.id);
    // The first report empties the display, the two busy reports bracket the opening, and the
    // file's text comes last.
    const std::vector<uint32_t> expectIds = {WM_PLAYER_FILE_INFO, WM_PLAYER_BUSY, WM_PLAYER_BUSY,
                                             WM_PLAYER_FILE_INFO};
    EXPECT_EQ(ids, expectIds);
    EXPECT_FALSE(log[0].hasText);  // clears the display
    EXPECT_EQ(log[1].wParam, 1u);
    EXPECT_EQ(log[2].wParam, 0u);
    const auto wav = ReadFixture("tagged.wav");
    RecordingTag tag;
    // The expected text is made from the tag as it lies in the fixture, independently of the
    // engine. Copying avoids reading the structure through a pointer that may not be aligned for
    // it.
    std::memcpy(&tag, wav.data() + 44, sizeof tag);
    EXPECT_EQ(log[3].text, FormatRecordingInfo(tag));
    {
        std::lock_guard lock(services.mutex);
        // Starting a recording first invalidates the time base and then sets it from the tag:
        // 14:22:01 is 51721 seconds into the day.
        ASSERT_EQ(services.timeBase.size(), 2u);
        EXPECT_FALSE(services.timeBase[0].valid);
        EXPECT_TRUE(services.timeBase[1].valid);
        EXPECT_EQ(services.timeBase[1].sod, 14 * 3600 + 22 * 60 + 1);
    }
    EXPECT_EQ(engine->GetLengthMs(), 100);  // 1600 bytes of 8 kHz 16-bit mono

    // The stop reports the mean of the summed loads: (20 + 30 + 40) / 3 = 30%.
    for (int load : {20, 30, 40}) engine->AddCpuLoad(load);  // as a worker sums its DSP load
    post(WM_PLAYER_STOP);
    EXPECT_TRUE(engine->IsStopped());
    EXPECT_EQ(frame.withId(WM_PLAYER_STOPPED).size(), 1u);
    EXPECT_EQ(statuses(kStatusPlain),
              std::vector<std::string>{"play: SoundTuning average CPU usage: 30%"});
    // The worker ends on the stop; its end closes the source on the engine thread.
    ASSERT_TRUE(WaitFor([&] { return sources.log(0)->destroyed.load(); }));
    EXPECT_EQ(sources.log(0)->closes, 1);
    // The source's destruction can be seen before the engine thread has finished the handler that
    // dropped it; the sync makes the check of Source() below dependable.
    sync();
    EXPECT_EQ(engine->Source(), nullptr);
}

TEST_F(Engine, FileInfoComesFromTheTagOfEachRecordingKind) {
    const auto flac = ReadFixture("tagged.flac");
    FlacHead head;
    ASSERT_TRUE(ParseFlacHead(flac.data(), int64_t(flac.size()), head));
    const auto mp3 = ReadFixture("tagged.mp3");
    RecordingTag mp3Tag;
    ASSERT_EQ(ParseMp3RecordingHeader(mp3.data(), nullptr, nullptr, &mp3Tag, int64_t(mp3.size()),
                                      nullptr),
              0);
    const std::pair<const char*, std::string> cases[] = {
        {"tagged.flac", FormatRecordingInfo(head.tag)},
        {"tagged.mp3", FormatRecordingInfo(mp3Tag)},
    };
    // The recordings follow each other without a stop between them, so this also covers replacing
    // one that is playing.
    for (const auto& [fixture, text] : cases) {
        frame.clear();
        ASSERT_TRUE(play(FixturePath(fixture))) << fixture;
        const auto info = frame.withId(WM_PLAYER_FILE_INFO);
        ASSERT_EQ(info.size(), 2u) << fixture;
        EXPECT_FALSE(info[0].hasText);
        EXPECT_EQ(info[1].text, text) << fixture;
        EXPECT_EQ(engine->Rec().fileInfo, text);
    }
    // The MP3 case ran last, and the record describes the latest recording.
    EXPECT_TRUE(engine->Rec().mp3);
}

TEST_F(Engine, OpenFailuresReportTheSourceAndStop) {
    struct Case {
        std::string path;
        int type;
        std::string text;
        size_t busy;
    };
    const std::string missing = FixturePath("no-such-file.wav");
    const Case cases[] = {
        {"x.wav", 7, "Unable to open Sound File:\n\"x.wav\"", 1},  // no source: idle report only
        {missing, kSourceFile, "Unable to open Sound File:\n\"" + missing + "\"", 2},
    };
    // A recording that never began still sends one stopped report, so the frame can reset itself
    // the same way as after a normal end.
    for (const auto& c : cases) {
        frame.clear();
        EXPECT_FALSE(play(c.path, c.type));
        EXPECT_TRUE(engine->IsStopped());
        EXPECT_EQ(errors(), std::vector<std::string>{c.text});
        EXPECT_EQ(frame.withId(WM_PLAYER_BUSY).size(), c.busy) << c.path;
        EXPECT_EQ(frame.withId(WM_PLAYER_STOPPED).size(), 1u);
    }
    // Neither failure may get as far as preparing the pipeline.
    EXPECT_EQ(pipeline.prepares, 0);
}

TEST_F(Engine, LiveChannelIsReopenedOnceAfterTheLinkRestarts) {
    // The first open fails, the engine asks the frame to restart channel 5, sleeps 100 ms and
    // opens the same source again, hence two opens on one log.
    sources.liveFailures = 1;
    EXPECT_TRUE(play("live", kSourceLive));
    auto reopen = frame.withId(WM_PLAYER_RT_REOPEN);
    ASSERT_EQ(reopen.size(), 1u);
    EXPECT_EQ(reopen[0].wParam, 5u);
    EXPECT_EQ(sleeps, std::vector<uint32_t>{100});
    EXPECT_EQ(sources.log(0)->opens, 2);
    EXPECT_EQ(engine->GetLengthMs(), 0);

    frame.clear();
    sleeps.clear();
    // With two failures the second open fails as well. The engine gives up there: still one reopen
    // request, then the error.
    sources.liveFailures = 2;
    EXPECT_FALSE(play("live", kSourceLive));
    EXPECT_EQ(frame.withId(WM_PLAYER_RT_REOPEN).size(), 1u);
    EXPECT_EQ(sources.log(1)->opens, 2);
    EXPECT_EQ(errors(), std::vector<std::string>{"Unable to open audio:\nchannel: 5"});
}

TEST_F(Engine, RefusedHeadsAndPasswordsStopAndCloseTheSource) {
    struct Case {
        const char* fixture;
        const char* password;
        std::string text;
        bool asksPassword;
    };
    const Case cases[] = {
        {"protected_plain.raw", "", "Error WAVE header in file:\n", false},
        {"protected.flac", "", "Error. Crypto FLAC not support:\n", false},
        {"protected.wav", "", "WARNING: WAV Password Not Defined", true},
        {"protected.wav", "wrong", "WARNING: Incorrect WAV Password", true},
    };
    // Each case creates one source, so n is also the index of its log.
    size_t n = 0;
    for (const auto& c : cases) {
        frame.clear();
        services.password = c.password;
        const std::string path = FixturePath(c.fixture);
        EXPECT_FALSE(play(path)) << c.fixture;
        EXPECT_TRUE(engine->IsStopped());
        // Texts that end in a line break are completed with the path; the password warnings stand
        // alone.
        const std::string expect = c.text.back() == '\n' ? c.text + path : c.text;
        EXPECT_EQ(errors(), std::vector<std::string>{expect});
        EXPECT_EQ(statuses(kStatusError).size(), 1u) << c.fixture;
        const auto cmd = frame.withId(WM_COMMAND);
        // Only the password cases send the frame a command, the one that opens the way to entering
        // a password.
        EXPECT_EQ(cmd.size(), c.asksPassword ? 1u : 0u);
        if (!cmd.empty()) {
            EXPECT_EQ(cmd[0].wParam, uint64_t(ID_WAV_PROTECT_PASSWORD));
        }
        EXPECT_EQ(sources.log(n)->closes, 1) << c.fixture;
        ++n;
    }
    EXPECT_EQ(statuses(kStatusError).size(), 1u);
    frame.clear();
    EXPECT_FALSE(play(FixturePath("protected_plain.raw")));
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    // Rate and channels are zero because the refused head supplied no format.
    EXPECT_EQ(statuses(kStatusError)[0].rfind("rate=0 channels=0  parent:", 0), 0u);
}

TEST_F(Engine, ProtectedRecordingPlaysWithItsPasswordAndNothingSecretIsTraced) {
    services.password = "secret";
    ASSERT_TRUE(play(FixturePath("protected.wav")));
    const std::array<uint8_t, 8> key = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    EXPECT_EQ(engine->Rec().key, key);
    EXPECT_TRUE(errors().empty());
    // Stopping first brings the traces written during the stop into the search as well.
    post(WM_PLAYER_STOP);
    std::lock_guard lock(services.mutex);
    for (const auto& t : services.traces) {
        EXPECT_EQ(t.find("secret"), std::string::npos);
        EXPECT_EQ(t.find("\x11\x22\x33"), std::string::npos);
    }
}

TEST_F(Engine, TransportCommandsReachThePrimaryOutput) {
    ASSERT_TRUE(play(FixturePath("tagged.wav")));
    // Drops what starting the recording sent to the output, so the counts below belong to the
    // seeks.
    primary->queue.clear();
    const int64_t dataPos = engine->Rec().dataPos;

    post(WM_PLAYER_SEEK, 0, 40);
    // 8 kHz 16-bit mono is 16 bytes per millisecond, so 40 ms lie 640 bytes after the start of the
    // data, not of the file.
    EXPECT_EQ(engine->Source()->Tell(), dataPos + 40 * 16);
    EXPECT_EQ(engine->GetLastSeekMs(), 40);
    post(WM_PLAYER_SEEK, 0, 5000);  // beyond the end: the end
    EXPECT_EQ(engine->Source()->Tell(), dataPos + 1600);
    EXPECT_EQ(engine->GetLastSeekMs(), 100);
    // Two seeks give four resets and two position requests, so a seek resets the output twice and
    // asks for its position once.
    EXPECT_EQ(outputCount(WM_OUTPUT_RESET), 4);
    EXPECT_EQ(outputCount(WM_OUTPUT_GET_POS), 2);

    primary->queue.clear();
    post(WM_PLAYER_PAUSE);
    post(WM_PLAYER_RESUME);
    post(WM_PLAYER_GET_POS);
    const std::vector<uint32_t> transport = {WM_OUTPUT_PAUSE, WM_OUTPUT_RESTART, WM_OUTPUT_GET_POS};
    EXPECT_EQ(primary->queue.ids(), transport);

    post(WM_PLAYER_SPEED, 0, 0x20000);
    EXPECT_EQ(engine->GetSpeed(), 0x20000);
    ASSERT_EQ(primary->queue.withId(WM_OUTPUT_SPEED).size(), 1u);
    EXPECT_EQ(primary->queue.withId(WM_OUTPUT_SPEED)[0].lParam, 0x20000);

    post(WM_PLAYER_TEMPO, 0, 0);  // ignored
    EXPECT_EQ(services.dspSpeed, 0.0f);
    EXPECT_EQ(outputCount(WM_OUTPUT_TEMPO), 0);
    post(WM_PLAYER_TEMPO, 0, 0x10000);
    EXPECT_EQ(services.dspSpeed, 1.0f);
    // The tempo is a 16.16 fixed-point value and the DSP gets its reciprocal: 0x10000 / 0x8000 =
    // 2.0.
    post(WM_PLAYER_TEMPO, 0, 0x8000);
    EXPECT_EQ(services.dspSpeed, 2.0f);
    post(WM_PLAYER_TEMPO, 0, 0x10200);  // 0.992: taken as exactly 1.0
    EXPECT_EQ(services.dspSpeed, 1.0f);
    EXPECT_EQ(outputCount(WM_OUTPUT_TEMPO), 3);
    // Only the DSP factor is rounded to 1.0; the engine keeps the tempo as it was asked for.
    EXPECT_EQ(engine->GetTempo(), 0x10200);

    post(WM_PLAYER_REVERSE, 1);
    EXPECT_TRUE(engine->IsReverse());
    primary->queue.clear();
    post(WM_PLAYER_NEXT_SPEECH);
    EXPECT_TRUE(engine->IsNextSpeechAsked());
    EXPECT_EQ(outputCount(WM_OUTPUT_RESET), 1);
}

TEST_F(Engine, PositionIsSixtyFourBitAndNeverNegativeInReverse) {
    ASSERT_TRUE(play(FixturePath("tagged.wav")));
    // At 16 bytes per millisecond this is 187500000 ms.
    primary->played = 3000000000ull;  // beyond 32-bit arithmetic once scaled by 8000
    EXPECT_EQ(engine->GetPositionMs(), 187500000);
    post(WM_PLAYER_SEEK, 0, 50);
    primary->played = 320;  // 20 ms of 8 kHz 16-bit mono
    EXPECT_EQ(engine->GetPositionMs(), 70);
    // In reverse the played time is taken off the seek position: 50 - 20 = 30 ms, where forward
    // play gave 50 + 20 = 70. The 16000 bytes below are 1000 ms, which would give -950 and is held
    // at 0.
    post(WM_PLAYER_REVERSE, 1);
    EXPECT_EQ(engine->GetPositionMs(), 30);
    primary->played = 16000;
    EXPECT_EQ(engine->GetPositionMs(), 0);
    post(WM_PLAYER_STOP);
    EXPECT_EQ(engine->GetPositionMs(), 0);
}

TEST_F(Engine, LiveSourceRateCodecAndTimePitch) {
    // A live source sets the slider to 0 and disables it; the value 4 must survive until a file is
    // played at the end of this test.
    services.slider = 4;
    sources.liveCodec = 16;
    ASSERT_TRUE(play("live", kSourceLive));
    EXPECT_EQ(services.slider, 0);
    EXPECT_FALSE(services.sliderEnabled);

    post(WM_PLAYER_CODEC_MODE);
    EXPECT_EQ(statuses(kStatusInfo), std::vector<std::string>{"play: PCM mode"});
    EXPECT_EQ(app.withId(WM_PLAYER_FORMAT_CHANGED).size(), 1u);

    // With the output closed, the new rate is kept as pending and already reported as the sample
    // rate, but nothing is sent to the output.
    primary->open = false;
    post(WM_PLAYER_RATE, 0, 16000);
    EXPECT_EQ(engine->GetPendingRate(), 16000);
    EXPECT_EQ(outputCount(WM_OUTPUT_RATE), 0);
    EXPECT_EQ(engine->GetSampleRate(), 16000);
    primary->open = true;
    post(WM_PLAYER_RATE, 0, 11025);
    ASSERT_EQ(outputCount(WM_OUTPUT_RATE), 1);
    EXPECT_EQ(primary->queue.withId(WM_OUTPUT_RATE)[0].lParam, 11025);
    EXPECT_EQ(pipeline.playRate, 11025);
    EXPECT_EQ(services.dspRate, 11025);
    const auto info = statuses(kStatusInfo);
    EXPECT_EQ(info.back(), "play: change rate 11,025 kHz");
    // One change from the codec mode and one from each of the two rates, including the one that
    // stayed pending.
    EXPECT_EQ(app.withId(WM_PLAYER_FORMAT_CHANGED).size(), 3u);

    // A recording from a file afterwards gets the saved slider back.
    ASSERT_TRUE(play(FixturePath("tagged.wav")));
    EXPECT_EQ(services.slider, 4);
    EXPECT_TRUE(services.sliderEnabled);
}

TEST_F(Engine, LateWorkerOfAnEarlierRecordingNeverClosesTheNextSource) {
    // The pipeline holds only a pointer to this event, so the worker has to be released and gone
    // before the test returns.
    talvo::Event release(true, false);
    pipeline.holdNextWorker = &release;  // this worker is stuck, e.g. in a read
    ASSERT_TRUE(play(FixturePath("tagged.wav")));
    ASSERT_TRUE(play(FixturePath("tagged.wav")));  // waits its bounded second, then goes on
    auto first = sources.log(0), second = sources.log(1);
    EXPECT_EQ(first->closes, 0);  // the stuck worker still holds its own source
    frame.clear();
    release.set();  // it reaches the end of its data: that stops its own recording only
    ASSERT_TRUE(WaitFor([&] { return first->destroyed.load(); }));
    sync();
    EXPECT_EQ(first->closes, 1);
    EXPECT_EQ(second->closes, 0);
    EXPECT_TRUE(engine->IsPlaying());
    EXPECT_TRUE(frame.withId(WM_PLAYER_STOPPED).empty());
    ASSERT_NE(engine->Source(), nullptr);
    EXPECT_TRUE(engine->Source()->IsOpen());
    std::lock_guard lock(pipeline.mutex);
    ASSERT_EQ(pipeline.contexts.size(), 2u);
    // Each recording has its own id and its own stop event. The late end of the first worker is
    // matched against these, so it cannot stop or close what plays now.
    EXPECT_NE(pipeline.contexts[0].id, pipeline.contexts[1].id);
    EXPECT_TRUE(pipeline.contexts[0].stop->isSet());
    EXPECT_FALSE(pipeline.contexts[1].stop->isSet());
}

TEST_F(Engine, RefusedSeekAndFailedCloseAreReported) {
    ASSERT_TRUE(play(FixturePath("tagged.wav")));
    auto log = sources.log(0);
    log->failSeeks = true;
    // The refused position is reported as -1, yet the requested 40 ms is still stored as the last
    // seek.
    post(WM_PLAYER_SEEK, 0, 40);
    EXPECT_EQ(statuses(kStatusError), std::vector<std::string>{"play: pos=-1 bytes"});
    EXPECT_EQ(engine->GetLastSeekMs(), 40);

    // A failed close leaves only a trace; the engine lets go of the source all the same.
    log->failClose = true;
    post(WM_PLAYER_STOP);
    ASSERT_TRUE(WaitFor([&] { return log->destroyed.load(); }));
    sync();
    EXPECT_EQ(engine->Source(), nullptr);
    std::lock_guard lock(services.mutex);
    EXPECT_NE(std::find(services.traces.begin(), services.traces.end(),
                        "play: closing the source failed\n"),
              services.traces.end());
}

TEST_F(Engine, QuitStopsTheWorkerAndEndsTheThread) {
    ASSERT_TRUE(play(FixturePath("tagged.wav"), kSourceFile, true));
    EXPECT_TRUE(secondary->notifySet);
    // Quitting without a stop beforehand must end the worker and close the source too, all before
    // the thread can be joined.
    engine->target().post(WM_PLAYER_QUIT);
    EXPECT_TRUE(engine->Join(3000));
    EXPECT_EQ(sources.log(0)->closes, 1);
}

TEST_F(Engine, PlayRequestOrdersTheOutputsForPlayingIntoAFile) {
    auto sound = std::make_shared<FakeOutput>(), file = std::make_shared<FakeOutput>();
    // When playing into a file, the file output becomes the primary one and the sound output is
    // left alone, although both are passed in and feeding both is asked for.
    PostPlayFile(*engine, sound, file, FixturePath("tagged.wav"), kSourceFile, true, true, true);
    sync();
    ASSERT_TRUE(engine->IsPlaying());
    EXPECT_TRUE(engine->Request().toFile);
    EXPECT_FALSE(engine->Request().feedBoth);  // dropped when playing into a file
    EXPECT_FALSE(engine->Request().noPrompt);
    EXPECT_TRUE(file->notifySet);
    EXPECT_FALSE(sound->notifySet);

    auto sound2 = std::make_shared<FakeOutput>(), file2 = std::make_shared<FakeOutput>();
    PostPlayFile(*engine, sound2, file2, FixturePath("tagged.wav"), kSourceFile, false, true,
                 false);
    sync();
    ASSERT_TRUE(engine->IsPlaying());
    EXPECT_TRUE(sound2->notifySet);
    EXPECT_TRUE(file2->notifySet);  // both fed
    std::lock_guard lock(pipeline.mutex);
    // Without the file option the order is as passed: sound first, file second.
    EXPECT_EQ(pipeline.contexts.back().primary, sound2);
    EXPECT_EQ(pipeline.contexts.back().secondary, file2);
    EXPECT_TRUE(pipeline.contexts.back().feedBoth);
}

TEST_F(Engine, TransportWithoutASourceDoesNothing) {
    post(WM_PLAYER_SPEED, 0, 0x20000);
    post(WM_PLAYER_REVERSE, 1);
    post(WM_PLAYER_NEXT_SPEECH);
    post(WM_PLAYER_CODEC_MODE);
    post(WM_PLAYER_RATE, 0, 8000);
    // The commands are dropped, not kept for the next recording: speed, direction and pending rate
    // hold their defaults, and neither the output nor the frame hears of them.
    EXPECT_EQ(engine->GetSpeed(), 0x10000);
    EXPECT_FALSE(engine->IsReverse());
    EXPECT_FALSE(engine->IsNextSpeechAsked());
    EXPECT_EQ(engine->GetPendingRate(), 0);
    EXPECT_TRUE(primary->queue.all().empty());
    EXPECT_TRUE(frame.all().empty());
    post(WM_PLAYER_SEEK, 0, 10);  // records the position, SeekTo has no source
    EXPECT_EQ(engine->GetLastSeekMs(), 10);
}

}  // namespace
