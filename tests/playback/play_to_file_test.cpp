#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "playback/engine_fakes.h"
#include "playback/play_sound_to_file.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string fixture(const std::string& name) {
    return std::string(TALVO_FIXTURES) + "/playback/" + name;
}

// The frame as the file output sees it: answers the target request as told and records the
// errors and progress it gets.
class FakeFrame : public talvo::CMsgThread {
public:
    FakeFrame() {
        messages().on(WM_PLAYTOFILE_TARGET, [this](talvo::Message& m) {
            auto* req = m.payload.get<std::shared_ptr<PlayToFileRequest>>();
            if (!req) return;
            std::lock_guard lock(mutex);
            requests.push_back(**req);
            if (answer) answer(**req);
        });
        messages().on(WM_PLAYER_ERROR, [this](talvo::Message& m) {
            std::lock_guard lock(mutex);
            errors.push_back(*m.payload.get<std::string>());
        });
        messages().on(WM_PLAYTOFILE_PROGRESS, [this](talvo::Message& m) {
            std::lock_guard lock(mutex);
            progress.push_back(*m.payload.get<PlayToFileProgress>());
        });
        Start();
    }
    ~FakeFrame() override { StopThread(); }

    std::mutex mutex;
    std::function<void(PlayToFileRequest&)> answer;
    std::vector<PlayToFileRequest> requests;
    std::vector<std::string> errors;
    std::vector<PlayToFileProgress> progress;
};

WaveFormat pcm(uint16_t tag = kWaveFormatPcm) {
    WaveFormat f;
    f.wFormatTag = tag;
    f.nChannels = 1;
    f.nSamplesPerSec = 8000;
    f.wBitsPerSample = 16;
    f.nBlockAlign = 2;
    f.nAvgBytesPerSec = 16000;
    return f;
}

std::vector<uint8_t> played() {
    std::vector<uint8_t> out(300);
    for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t(i * 13 + 5);
    return out;
}

RecordingTag fixtureTag() {
    const auto wav = readFile(fixture("tagged.wav"));
    RecordingTag tag{};
    std::memcpy(&tag, wav.data() + 44, sizeof tag);  // behind RIFF, fmt and the talv header
    return tag;
}

class PlayToFile : public ::testing::Test {
public:
    void SetUp() override {
        out = std::make_unique<CPlaySoundToFile>();
        out->SetNotifyWnd(frame.target());
        out->settings.monitorMode = [this] { return monitor; };
        ASSERT_TRUE(out->Start());
        source = dir.file("call 0001.wav");
        std::ofstream(source) << "recording";
        target = dir.file("out.wav");
        std::lock_guard lock(frame.mutex);
        frame.requests.clear();
        frame.errors.clear();
        frame.progress.clear();
        frame.answer = [this](PlayToFileRequest& r) {
            r.accepted = true;
            r.name = target;
        };
    }
    void TearDown() override { out.reset(); }

    void sync() { out->target().send(WM_USER + 0x7FF0); }
    void start(std::optional<RecordingTag> tag = std::nullopt, WaveFormat f = pcm(),
               bool feedBoth = false) {
        OutputStartRecord r;
        r.format = f;
        r.path = source;
        r.tag = tag;
        r.feedBoth = feedBoth;
        r.fromEngine = true;
        r.engine = engine.target();
        out->target().post(WM_OUTPUT_START, 1, 0, talvo::Payload::of(std::move(r)));
        sync();
    }
    void data(const uint8_t* p, size_t n) {
        auto h = talvo::WaveHeader::make(uint32_t(n));
        std::memcpy(h->data.get(), p, n);
        out->target().post(WM_OUTPUT_DATA, 0, 0, talvo::Payload::of(WaveBlock(std::move(h))));
        sync();
    }
    void data(const std::vector<uint8_t>& bytes) { data(bytes.data(), bytes.size()); }
    void end() {
        out->target().post(WM_OUTPUT_END);
        sync();
    }
    std::vector<std::string> files() {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(dir.path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    bool stopPosted() { return !engine.withId(WM_PLAYER_STOP).empty(); }

    TempDir dir;
    FakeFrame frame;
    Recorder engine;
    std::unique_ptr<CPlaySoundToFile> out;
    std::string source, target;
    bool monitor = false;
};

// The written bytes follow the layout: the tag's chunk moves the data from offset 48 to 184, and
// the sample count replaces the 0xFFFFFFFF placeholder only when the file is completed.
TEST_F(PlayToFile, WritesTheGoldenFiles) {
    struct Case {
        bool tagged;
        const char* golden;
    } cases[] = {{true, "played_tagged.wav"}, {false, "played_plain.wav"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        fs::remove(target);
        start(c.tagged ? std::optional(fixtureTag()) : std::nullopt);
        const auto bytes = played();
        data(bytes.data(), 100);
        data(bytes.data() + 100, 200);
        EXPECT_FALSE(fs::exists(target));  // only complete files carry the chosen name
        const auto partial = readFile(target + ".part");
        ASSERT_GE(partial.size(), 48u);
        EXPECT_EQ(0xFFFFFFFFu, talvo::getLe32(partial.data() + 44));
        end();
        EXPECT_EQ(readFile(fixture(c.golden)), readFile(target));
        EXPECT_FALSE(fs::exists(target + ".part"));
    }
    // The output posts its progress: the frame's queue must have run up to here.
    frame.target().send(WM_USER + 0x7FF0);
    std::lock_guard lock(frame.mutex);
    ASSERT_EQ(2u, frame.progress.size());
    EXPECT_EQ(source, frame.progress[0].source);
    EXPECT_EQ(target, frame.progress[0].target);
    EXPECT_EQ(dir.file("call 0001"), frame.requests[0].name);
    EXPECT_TRUE(frame.errors.empty());
}

// Every refused start says why (or nothing, when the user cancelled), writes nothing and stops
// the playback.
TEST_F(PlayToFile, RefusedStartsWriteNothing) {
    struct Case {
        const char* name;
        std::function<void(PlayToFile&)> arrange;
        uint16_t formatTag;
        std::string error;  // empty: silent
    } cases[] = {
        {"non PCM", {}, 0x11, "Non PCM File Format"},
        {"cancelled", [](PlayToFile& t) { t.frame.answer = [](PlayToFileRequest&) {}; },
         kWaveFormatPcm, ""},
        // A second name of the same file: the identity counts, not the path text.
        {"source itself",
         [](PlayToFile& t) {
             ASSERT_EQ(0, ::link(t.source.c_str(), t.dir.file("alias.wav").c_str()));
             t.target = t.dir.file("alias.wav");
         },
         kWaveFormatPcm, "Can't play itself"},
        {"no folder", [](PlayToFile& t) { t.target = t.dir.file("missing/out.wav"); },
         kWaveFormatPcm, "Error create file\nThe directory specification is incorrect"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        if (c.arrange) c.arrange(*this);
        const auto before = files();
        start(fixtureTag(), pcm(c.formatTag));
        data(played());
        end();
        EXPECT_EQ(before, files());
        const auto kept = readFile(source);
        EXPECT_EQ("recording", std::string(kept.begin(), kept.end()));
        if (c.error.empty()) {
            EXPECT_TRUE(frame.errors.empty());
        } else {
            ASSERT_EQ(1u, frame.errors.size());
            EXPECT_EQ(c.error, frame.errors[0]);
        }
        EXPECT_TRUE(stopPosted());
        engine.clear();
    }
}

// A write that fails part-way is reported, and neither the half file nor its temporary stays.
TEST_F(PlayToFile, FailedWriteLeavesNoHalfFile) {
    start(fixtureTag());
    {
        const FileSizeLimit full(64 * 1024);
        ASSERT_TRUE(full.ok());
        const std::vector<uint8_t> block(48 * 1024, 0x5A);
        for (int i = 0; i < 4; ++i) data(block);
    }
    end();
    ASSERT_EQ(1u, frame.errors.size());
    EXPECT_EQ("Error create file", frame.errors[0]);
    EXPECT_EQ(std::vector<std::string>{"call 0001.wav"}, files());
    EXPECT_FALSE(stopPosted());  // the sound device, when fed, plays on
}

// A file system that refuses hard links (vfat, network mounts) still gets the finished file under
// its name, or the next free one; a name that cannot be given keeps the temporary file and says so.
TEST_F(PlayToFile, FinishedFileKeepsANameWithoutHardLinks) {
    out->settings.link = [](const char*, const char*) {
        errno = EPERM;
        return -1;
    };
    for (int i = 0; i < 2; ++i) {
        start();
        data(played());
        end();
    }
    EXPECT_TRUE(frame.errors.empty());
    EXPECT_EQ((std::vector<std::string>{"call 0001.wav", "out (2).wav", "out.wav"}), files());
    EXPECT_EQ(48u + 8 + 300, readFile(target).size());

    // A name that cannot be given (a folder is not replaced by a file): the file stays.
    target = dir.file("taken");
    fs::create_directory(target);
    frame.answer = [this](PlayToFileRequest& r) {
        r.accepted = true;
        r.name = target;
        r.overwrite = true;  // rename over a folder fails
    };
    start();
    data(played());
    end();
    ASSERT_EQ(1u, frame.errors.size());
    EXPECT_NE(std::string::npos, frame.errors[0].find("taken.part")) << frame.errors[0];
    EXPECT_EQ(48u + 8 + 300, readFile(target + ".part").size());
}

// A head that cannot be written right after the file was made leaves no temporary file behind.
TEST_F(PlayToFile, FailedHeadLeavesNoTemporaryFile) {
    {
        const FileSizeLimit full(8);
        ASSERT_TRUE(full.ok());
        start(fixtureTag());
    }
    end();
    ASSERT_EQ(1u, frame.errors.size());
    EXPECT_EQ(std::vector<std::string>{"call 0001.wav"}, files());
}

// A file continues into a new one before its 32-bit sizes overflow (every layout), and in the
// monitoring layout past the unit's file size, where the frame names the next file unasked.
TEST_F(PlayToFile, LongRecordingsContinueIntoNewFiles) {
    out->settings.maxDataBytes = 400;
    start();
    for (int i = 0; i < 3; ++i) data(played());  // over the limit after the second block
    end();
    EXPECT_EQ((std::vector<std::string>{"call 0001.wav", "out (2).wav", "out.wav"}), files());
    struct Case {
        const char* name;
        uint32_t bytes;
    } cases[] = {{"out.wav", 600}, {"out (2).wav", 300}};
    for (const Case& c : cases) {
        const auto bytes = readFile(dir.file(c.name));
        ASSERT_EQ(56u + c.bytes, bytes.size()) << c.name;
        EXPECT_EQ(c.bytes / 2, talvo::getLe32(bytes.data() + 44)) << c.name;
        EXPECT_EQ(c.bytes, talvo::getLe32(bytes.data() + 52)) << c.name;
    }

    monitor = true;
    out->settings.maxDataBytes = int64_t(1) << 40;
    out->settings.monitorSplitBytes = 400;
    target = dir.file("live.wav");
    start(std::nullopt, pcm(), true);
    for (int i = 0; i < 2; ++i) data(played());
    target = dir.file("live2.wav");
    data(played());
    end();
    ASSERT_EQ(3u, frame.requests.size());
    EXPECT_FALSE(frame.requests[1].noPrompt);
    EXPECT_TRUE(frame.requests[2].noPrompt);
    EXPECT_TRUE(frame.requests[2].feedBoth);
    EXPECT_EQ(600u + 56, readFile(dir.file("live.wav")).size());
    EXPECT_EQ(300u + 56, readFile(dir.file("live2.wav")).size());
    EXPECT_TRUE(frame.errors.empty());
}

// A name given without asking never replaces a file; one the user confirmed does.
TEST_F(PlayToFile, OnlyAConfirmedTargetIsReplaced) {
    for (bool confirmed : {false, true}) {
        SCOPED_TRACE(confirmed);
        std::ofstream(target) << "older";
        frame.answer = [this, confirmed](PlayToFileRequest& r) {
            r.accepted = true;
            r.name = target;
            r.overwrite = confirmed;
        };
        start();
        data(played());
        end();
        const std::string kept = confirmed ? "" : "older";
        const auto now = readFile(target);
        EXPECT_EQ(confirmed, now.size() == 48u + 8 + 300);
        if (!confirmed) {
            EXPECT_EQ(kept, std::string(now.begin(), now.end()));
            EXPECT_EQ(48u + 8 + 300, readFile(dir.file("out (2).wav")).size());
            fs::remove(dir.file("out (2).wav"));
        }
    }
}

}  // namespace
