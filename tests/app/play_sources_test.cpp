// The engine's network sources end to end: a recording on a unit's FTP storage played through
// the system FTP path, and a listened channel of the simulated unit played live, both through the
// playback engine, its pipeline and an output that keeps what it gets.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "app/app_sources.h"
#include "dsp/audio_dsp.h"
#include "dsp/dsp_settings.h"
#include "ftp/test_servers.h"
#include "platform/udp_socket.h"
#include "playback/engine_rig.h"
#include "playback/ftp_play_params.h"
#include "playback/play_pipeline.h"
#include "playback/play_sound_base.h"
#include "playback/wave_file.h"
#include "support/child_process.h"
#include "unitlink/cmd_frame.h"
#include "unitlink/rt_audio_mp3.h"
#include "unitlink/rt_audio_thread.h"

namespace {

// An output that keeps every block and frees its slot at once.
class KeepingOutput : public talvo::CMsgThread, public IPlaybackOutput {
public:
    // Handlers are registered before Start, so the thread cannot meet a block it has no handler
    // for. The handler runs apart from the test's thread, which is why the totals sit behind the
    // mutex.
    KeepingOutput() {
        messages().on(WM_OUTPUT_DATA, [this](talvo::Message& m) {
            auto b = m.payload.take<WaveBlock>();
            const uint8_t* p = (*b)->data.get();
            const size_t n = (*b)->dwBufferLength;
            std::lock_guard lock(mutex);
            if (keep) bytes.insert(bytes.end(), p, p + n);
            // Reads the block as 16-bit samples. The bound i + 1 < n leaves out an odd last byte,
            // memcpy needs no alignment, and widening to int lets -32768 count as 32768.
            for (size_t i = 0; i + 1 < n; i += 2) {
                int16_t v;
                std::memcpy(&v, p + i, 2);
                peak = std::max(peak, std::abs(int(v)));
            }
            total += n;
            ++blocks;
            // The slot goes back only once the block is counted, and without waiting for any
            // playing time, so a test runs as fast as its source delivers.
            freeSlots.release();
        });
        messages().on(kSync, [](talvo::Message&) {});
        Start();
    }
    // Stops the thread while the members its handler uses still exist; the base destructor runs
    // only after they are gone.
    ~KeepingOutput() override { StopThread(2000); }
    talvo::MessageTarget OutputTarget() const override { return target(); }
    void SetNotifyWnd(const talvo::MessageTarget&) override {}
    uint64_t GetPlayedBytes() const override { return 0; }
    bool IsDeviceOpen() const override { return true; }
    talvo::Semaphore& BlockSlots() override { return freeSlots; }

    // Returns a copy made under the lock, since the handler may be appending to the original.
    std::vector<uint8_t> Bytes() {
        std::lock_guard lock(mutex);
        return bytes;
    }
    size_t Blocks() {
        std::lock_guard lock(mutex);
        return blocks;
    }
    size_t Total() {
        std::lock_guard lock(mutex);
        return total;
    }
    int Peak() {
        std::lock_guard lock(mutex);
        return peak;
    }

    std::mutex mutex;
    std::vector<uint8_t> bytes;
    // Atomic because a test may switch it off while the output thread is already handling blocks.
    std::atomic<bool> keep{true};  // keep the bytes, or only count them and their peak
    size_t blocks = 0, total = 0;
    int peak = 0;
    talvo::Semaphore freeSlots{3, 3};
};

// The engine with the real pipeline over the given sources.
struct Player : RealPipeline {
    // The pipeline comes from the base class, so it is ready before the engine is built on it. The
    // sources are held by the caller and must outlive the player.
    explicit Player(ISourceFactory& sources) : engine(services, sources, pipeline, 10000) {
        EXPECT_TRUE(engine.Start(frame.target()));
    }
    // sync: returns once the engine has started (or failed) the play.
    void Play(int type, bool sync = true) {
        // The file name is a dummy: the FTP source takes its file from the stored request, the
        // live source from its unit and channel.
        PostPlayFile(*engine, out, nullptr, "unused", type, false, false, true);
        if (sync) engine.Sync();
    }
    // Waits for both the stopped state and the worker's end, so the output and messages can be
    // judged afterwards. A play that failed to open also ends this way.
    bool Finished(int ms = 10000) {
        return WaitFor([&] { return engine->IsStopped() && engine->IsWorkerDone(); }, ms);
    }

    // The engine is declared last and so destroyed first, before the services, the message
    // recorder and the output it works with.
    FakeServices services;
    Recorder frame;
    std::shared_ptr<KeepingOutput> out = std::make_shared<KeepingOutput>();
    EngineThread engine;
};

// One retry with the smallest whole delay keeps failing plays short. The lambda holds its own copy
// of the timeout because it is called after this function has returned.
AppSourceHooks Hooks(int timeoutSeconds) {
    AppSourceHooks h;
    h.ftpSettings = [timeoutSeconds] {
        FtpSettings s;
        s.defaultRetries = 1;
        s.defaultRetryDelay = 1;
        s.connectionTimeout = timeoutSeconds;
        return s;
    };
    return h;
}

// Leaves the request in a static store instead of passing it to the player, so it must be called
// before Play.
void StoreRequest(int port, const std::string& remote, int32_t size) {
    FtpPlayParams p;
    p.host = "127.0.0.1";
    p.port = uint16_t(port);
    p.user = "unit";
    p.password = "secret";
    p.remoteFile = remote;
    p.passive = true;
    p.size = size;
    FtpPlayParamsStore::Set(p);
}

TEST(FtpPlay, ARecordingOnTheUnitPlaysBlockByBlockThroughTheEngine) {
    TempDir root;
    WaveShape s;
    // 48006 bytes: the six beyond three whole seconds show whether a short tail is lost.
    s.data = PcmPattern(3 * 16000 + 6, 5);  // three seconds and a bit
    const auto wav = BuildWave(s);
    std::filesystem::create_directories(root / "SDC_DISK" / "CHANNEL02");
    ftptest::WriteFile(root / "SDC_DISK" / "CHANNEL02" / "R0001.WAV",
                       std::string(wav.begin(), wav.end()));
    ftptest::PyFtpServer server(root.path());
    ASSERT_TRUE(server.running()) << server.error();

    CAppSources sources(Hooks(5));
    Player player(sources);
    StoreRequest(server.port(), "/SDC_DISK/CHANNEL02/R0001.WAV", int32_t(wav.size()));
    const auto start = std::chrono::steady_clock::now();
    player.Play(kSourceFtp);
    // Also ends when the engine stops, so a failed play is noticed without waiting the full ten
    // seconds.
    ASSERT_TRUE(
        WaitFor([&] { return player.out->Blocks() > 0 || player.engine->IsStopped(); }, 10000));
    const auto firstBlockMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - start)
                                  .count();
    // The delay is only recorded in the test report; no limit is set on it.
    RecordProperty("first_block_ms", int(firstBlockMs));
    ASSERT_TRUE(player.Finished());
    const auto got = player.out->Bytes();
    // The output may hold more than the recording, so only its first 48006 bytes are compared.
    // This size check must come first, or std::equal could read past the end.
    ASSERT_GE(got.size(), s.data.size());
    EXPECT_TRUE(std::equal(s.data.begin(), s.data.end(), got.begin()));
    EXPECT_TRUE(player.frame.withId(WM_PLAYER_ERROR).empty());
}

TEST(FtpPlay, AMissingRecordingIsAnOpenFailure) {
    TempDir root;
    ftptest::PyFtpServer server(root.path());
    ASSERT_TRUE(server.running());
    CAppSources sources(Hooks(5));
    Player player(sources);
    StoreRequest(server.port(), "/SDC_DISK/CHANNEL02/NONE.WAV", 1000);
    player.Play(kSourceFtp);
    ASSERT_TRUE(player.Finished());
    // The failure must be reported exactly once, and no block may reach the output.
    const auto errors = player.frame.withId(WM_PLAYER_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text.rfind("Unable to open Sound File:", 0), 0u);
    EXPECT_EQ(player.out->Blocks(), 0u);
}

// The server stops sending in mid-recording and its time-out is far away: Stop ends the play at
// once, and so does the application's abort while the engine still opens.
TEST(FtpPlay, AStalledServerHoldsUpNeitherStopNorExit) {
    TempDir root;
    WaveShape s;
    s.data = PcmPattern(4 << 20, 6);
    const auto wav = BuildWave(s);
    ftptest::WriteFile(root / "R.WAV", std::string(wav.begin(), wav.end()));
    ftptest::PyOptions o;
    o.fault = "stall-data";
    ftptest::PyFtpServer server(root.path(), o);
    ASSERT_TRUE(server.running());

    // A 600 second timeout against waits of 10 seconds: the test cannot pass merely because the
    // connection timed out.
    CAppSources sources(Hooks(600));
    Player player(sources);
    StoreRequest(server.port(), "/R.WAV", int32_t(wav.size()));
    player.Play(kSourceFtp);
    // Playing from the half that came; then the reads wait on the stalled server.
    ASSERT_TRUE(WaitFor([&] { return player.out->Blocks() > 0; }, 10000));
    player.engine->target().post(WM_PLAYER_STOP);
    EXPECT_TRUE(player.Finished(10000));

    // A server whose greeting never ends: the open waits on it.
    ftptest::EndlessReplyPeer silent(100);
    StoreRequest(silent.port(), "/R.WAV", 1000);
    // Counts the busy messages with wParam 1. The recorder still holds those of the first play, so
    // the count is compared with one taken before the second Play.
    const auto busyStarts = [&] {
        size_t n = 0;
        for (const auto& r : player.frame.withId(WM_PLAYER_BUSY)) n += r.wParam == 1;
        return n;
    };
    const size_t before = busyStarts();
    // Without sync, because Sync would wait for an open that is held up by the server, and the
    // abort below would never be reached.
    player.Play(kSourceFtp, false);
    // The source exists (the engine says it is busy opening it) ...
    ASSERT_TRUE(WaitFor([&] { return busyStarts() > before; }, 10000));
    sources.AbortFtpWaits();  // ... when Stop or Exit comes, before they wait for the engine
    EXPECT_TRUE(player.Finished(10000));
}

// ---- live channel ---------------------------------------------------------------------------

struct Sim {
    talvo::test::ChildProcess process;
    uint16_t cmdPort = 0, audioPort = 0;
    // Port 0 lets the system choose free ports, which the simulator then prints. Succeeds only if
    // both ports were read before the ready line; an empty line counts as failure.
    bool start(const std::vector<std::string>& extra) {
        std::vector<std::string> argv = {
            "/usr/bin/python3", TALVO_SOURCE_DIR "/tools/unitsim/unitsim.py",
            "--cmd-port",       "0",
            "--audio-port",     "0"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        if (!process.Start(argv)) return false;
        for (;;) {
            const std::string line = process.ReadLine();
            if (line.empty()) return false;
            if (line.rfind("UNITSIM ready", 0) == 0) return cmdPort && audioPort;
            // Skips the five characters of "port=", so "port=40001" gives 40001. A line before the
            // ready line is therefore expected to carry a port.
            const auto port = uint16_t(std::stoi(line.substr(line.find("port=") + 5)));
            if (line.rfind("UNITSIM cmd ", 0) == 0) cmdPort = port;
            if (line.rfind("UNITSIM audio ", 0) == 0) audioPort = port;
        }
    }
};

// Sends one command and waits for the status frame with the same sequence number. Sequence 0 means
// no answer is awaited: true then says only that the frame was sent.
bool Request(talvo::UdpSocket& cmd, uint16_t seq, uint16_t code, uint16_t p1, uint32_t p2,
             const uint8_t* payload = nullptr, size_t size = 0) {
    const auto frame = talvo::buildCmdRequest(seq, code, p1, p2, payload, size);
    if (cmd.Send(frame.data(), frame.size()) != long(frame.size())) return false;
    if (seq == 0) return true;
    uint8_t buf[2048];
    // Gives up after 50 rounds. An empty read, an undecodable frame or one with another sequence
    // or code uses up a round, and the command is not sent again.
    for (int tries = 0; tries < 50; ++tries) {
        cmd.WaitReadable(100);
        const long n = cmd.Receive(buf, sizeof buf);
        if (n <= 0) continue;
        auto reply = talvo::decodeCmdFrame(buf, size_t(n));
        if (reply && reply->sequence == seq && reply->code == talvo::CMD_STATUS_QUERY) return true;
    }
    return false;
}

// The unit link's live audio of one unit, as the application forwards it.
class OneUnit : public ILiveAudioForwarders {
public:
    // Keeps only a reference, so the audio thread object must outlive this one.
    OneUnit(CRTAudioThead& audio, int unit) : audio_(audio), unit_(unit) {}
    bool IsUnitAudioConnected(int unit) override {
        return unit == unit_ && audio_.Socket().IsConnected();
    }
    void ResetUnitAudio(int unit) override {
        if (unit == unit_) audio_.Socket().ResetBuffer();
    }
    // The channel argument is ignored, which suffices while a single channel is listened to.
    // Another unit gets -1, not 0, so it differs from a read that found no data.
    int64_t ReadUnitAudio(int unit, int, uint8_t* buffer, int64_t count) override {
        return unit == unit_ ? audio_.Socket().ReadAudio(0, buffer, count) : -1;
    }
    int GetUnitAudioSampleRate(int unit) override {
        return unit == unit_ ? audio_.Socket().GetSampleRate() : 0;
    }
    int GetUnitAudioCoding(int unit) override {
        return unit == unit_ ? audio_.Socket().GetCoding() : 0;
    }
    void PostRealTimeClosed(int unit, int channel) override {
        // The closing notice may come from a playback thread while the test reads the list, so
        // both sides lock.
        std::lock_guard lock(mutex);
        closed.push_back({unit, channel});
    }
    std::vector<std::pair<int, int>> Closed() {
        std::lock_guard lock(mutex);
        return closed;
    }

private:
    CRTAudioThead& audio_;
    int unit_;
    std::mutex mutex;
    std::vector<std::pair<int, int>> closed;
};

class LiveSources : public ISourceFactory {
public:
    LiveSources(std::shared_ptr<ILiveAudioForwarders> units, int unit, int channel)
        : units_(std::move(units)), unit_(unit), channel_(channel) {}
    // Any type but live gives no source. Unit and channel are set before the engine receives the
    // source, as the play message carries neither.
    std::unique_ptr<CBaseIO> CreateSource(int type) override {
        if (type != kSourceLive) return nullptr;
        auto s = std::make_unique<CMultimediaRealTimeIO>(units_);
        s->SetChannel(unit_, channel_);
        return s;
    }

private:
    std::shared_ptr<ILiveAudioForwarders> units_;
    int unit_, channel_;
};

TEST(LivePlay, AListenedChannelPlaysThroughTheEngineInEveryCoding) {
    struct Case {
        const char* coding;
        int codingValue;
        // Lowest peak that proves the signal came through: 4000 is half the tone's amplitude of
        // 8000. MELP models speech and does not keep the waveform, so 500 is enough there.
        int16_t minPeak;
        std::vector<std::string> extra;
    };
    // MP3 frames are a second of speech at 16 kHz (peaks near 24500), decoded as the program
    // does.
    InstallRTAudioMp3Decoder();
    const Case cases[] = {
        {"pcm", 0, 4000, {}},
        {"melp", 1, 500, {}},
        {"mp3",
         4,
         4000,
         {"--mp3-file", std::string(TALVO_FIXTURES) + "/formats/live16k.mp3", "--audio-rate",
          "16000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.coding);
        Sim sim;
        std::vector<std::string> args = {
            "--firmware", "259", "--audio-coding", c.coding, "--frames-per-datagram", "2",
            "--tone-amp", "8000"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        ASSERT_TRUE(sim.start(args));
        CMySocketInit init;
        init.Startup();
        CRTAudioThead audio;
        ASSERT_TRUE(audio.StartThread());
        const RTAudioTarget target{0, sim.audioPort, QStringLiteral("127.0.0.1")};
        audio.PostConnect(&target);
        // The audio link must be up before the commands below ask the unit to send a channel.
        ASSERT_TRUE(WaitFor([&] { return audio.Socket().IsConnected(); }, 5000));
        talvo::UdpSocket cmd;
        ASSERT_TRUE(cmd.Open("127.0.0.1", sim.cmdPort, 0));
        ASSERT_TRUE(Request(cmd, 1, talvo::CMD_CONNECT, 0, 0));
        const auto auth = talvo::makeAuthPayload("", "");
        // Sent with sequence 0, so Request returns without an answer; the next command, with
        // sequence 2, is the one that waits again.
        ASSERT_TRUE(Request(cmd, 0, talvo::CMD_AUTH, 0, 0, auth.data(), auth.size()));
        ASSERT_TRUE(Request(cmd, 2, talvo::CMD_CHANNELEXAM, 1, 1));
        audio.Socket().SetListening(true);
        // Playing starts only after audio has arrived, so a failure to receive shows here and not
        // as a playback fault.
        ASSERT_TRUE(WaitFor([&] { return audio.Socket().GetBufferedBytes() > 0; }, 5000));

        // The number 5 exists only on this side; it must match the one given to LiveSources, or
        // reads would return -1.
        auto unit = std::make_shared<OneUnit>(audio, 5);
        LiveSources sources(unit, 5, 1);
        {
            // The inner scope destroys the player, and its engine with it, before the audio thread
            // is stopped.
            Player player(sources);
            player.Play(kSourceLive);
            // Play has waited for the engine to start, so the codec mode already belongs to this
            // case.
            EXPECT_EQ(player.engine->GetCodecMode(), c.codingValue);
            // The output takes blocks faster than the unit sends them: the ring covers the gaps
            // with silence, and the channel's tone shows whenever its frames come.
            player.out->keep = false;
            EXPECT_TRUE(WaitFor([&] { return player.out->Peak() >= c.minPeak; }, 10000));
            player.engine->target().post(WM_PLAYER_STOP);
            ASSERT_TRUE(player.Finished());
        }
        // The channel's playback ended, said once.
        EXPECT_EQ(unit->Closed(), (std::vector<std::pair<int, int>>{{5, 1}}));
        audio.PostStop();
        EXPECT_TRUE(audio.Join(3000));
    }
    // The decoder factory is shared beyond this test, so it is taken out again after the last
    // case.
    SetRTAudioMp3DecoderFactory(nullptr);
}

}  // namespace
