#include <gtest/gtest.h>

#include <algorithm>

#include "playback/fake_panel_host.h"
#include "playback/play_status_wnd.h"
#include "playback/win_amp.h"

namespace {

bool contains(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

TEST(PanelFormat, TimesAsThePanelShowsThem) {
    struct Case {
        int mode;
        int64_t ms;
        uint32_t base;
        bool absTime, timeBase;
        const char* text;
    } cases[] = {
        {1, 0, 0, true, true, " 0:00"},
        {1, 1, 0, true, true, " 0:01"},  // under a second shows one second
        {1, 999, 0, false, false, " 0:01"},
        {1, 83000, 0, true, true, " 1:23"},
        {1, 3723000, 0, false, false, "1:02:03"},
        // The time of day is the recording's start (23:59:30) plus the position: it wraps.
        {0, 45000, 86370 + 45, true, true, "00:00:15  -  0:45"},
        {0, 45000, 86370 + 45, false, true, " 0:45"},
        {0, 45000, 86370 + 45, true, false, " 0:45"},
        {0, 3600000 * 2 + 5000, 3600, true, true, "01:00:00 - 2:00:05"},
        {0, 3600000LL * 12, 0, true, true, "00:00:00-12:00:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, WinAmpFormatTime(c.mode, c.ms, c.base, c.absTime, c.timeBase))
            << c.ms << " " << c.base;
}

TEST(PanelFormat, FormatLines) {
    struct Case {
        int rate;
        int64_t bitRate;
        bool compressed;
        int channels, codec, bits;
        const char* line;
    } cases[] = {
        {8000, 128000, true, 1, 0, 16, "8kHz 128kbps mono"},
        {8000, 128000, true, 1, 0, 1, "8kHz 2.4kbps mono"},
        {8000, 128000, true, 1, 0, 4, "8kHz 32kbps mono"},
        {8000, 128000, true, 1, 85, 16, "8kHz 128kbps mono85"},
        {44100, 1411200, true, 2, 0, 16, "44kHz 1411kbps stereo"},
        {16000, 0, false, 4, 0, 16, "16kHz mult4."},
        {48000, 2304000, true, 2, 0, 24, "48kHz 2304kbps stereo"},  // wide samples: undivided
        {8000, 100, true, 1, 0, 16, "8kHz 1kbps mono"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.line,
                  WinAmpFormatLine(c.rate, c.bitRate, c.compressed, c.channels, c.codec, c.bits));
}

TEST(PanelFormat, StatusNamesAndSliderValues) {
    EXPECT_EQ("call 7.wav", WinAmpStatusName("/data/ch1/call 7.wav"));
    EXPECT_EQ("call 7", WinAmpStatusName("/tmp/call 7.wav.tmp123"));
    EXPECT_EQ(".tmpfile", WinAmpStatusName("/x/.tmpfile"));
    EXPECT_EQ(0, WinAmpSliderValue(100, 0));
    EXPECT_EQ(256, WinAmpSliderValue(2500, 5000));
    EXPECT_EQ(512, WinAmpSliderValue(9000, 5000));
    EXPECT_EQ(0, WinAmpSliderValue(-5, 5000));
}

TEST(PanelFormat, ExternalPlayerCommands) {
    struct Case {
        const char* setting;
        int type;
        const char* program;
        QStringList args;
    } cases[] = {
        {"   myplayer -q %1", 0, "myplayer", {"/rec/a b.wav"}},
        {"myplayer", 0, "myplayer", {"/Play", "a b.wav"}},
        {"", 0, "xdg-open", {"/rec/a b.wav"}},
        {"C:\\WINDOWS\\SndRec32.exe /Play %1", 0, "xdg-open", {"/rec/a b.wav"}},
        {"vlc --intf dummy %1", 2, "vlc", {"--intf", "dummy", "ftp://op@10.0.0.21/USB_DISK/a.wav"}},
        {"vlc --url=%1 --x", 2, "vlc", {"--url=ftp://op@10.0.0.21/USB_DISK/a.wav"}},
        {"vlc", 2, "vlc", {"/Play", "ftp://op@10.0.0.21/USB_DISK/a.wav"}},
    };
    for (const Case& c : cases) {
        const PlayerCommandLine cmd = BuildPlayerCommand(c.setting, "/rec/a b.wav", c.type,
                                                         "10.0.0.21", "op", "/USB_DISK/a.wav");
        EXPECT_EQ(QString::fromLatin1(c.program), cmd.program) << c.setting;
        EXPECT_EQ(c.args, cmd.args) << c.setting;
        EXPECT_EQ(c.type == 2 ? QString() : QStringLiteral("/rec/"), cmd.folder);
    }
}

TEST(PanelMeter, SegmentsAndTheirLevels) {
    struct Case {
        int level, segments;
    } cases[] = {{0, 0},    {44, 0},   {45, 0},   {46, 1},   {124, 40},
                 {125, 41}, {126, 42}, {127, 43}, {200, 43}, {1, 0}};
    for (const Case& c : cases) EXPECT_EQ(c.segments, MeterSegments(c.level)) << c.level;
    EXPECT_EQ(3, MeterSegmentDb(42));
    EXPECT_EQ(1, MeterSegmentDb(40));
    EXPECT_EQ(-2, MeterSegmentDb(38));
    EXPECT_EQ(-78, MeterSegmentDb(0));
}

class Panel : public ::testing::Test {
protected:
    FakePanelHost host;
    CWinAmp panel{host};

    void startPlaying(const std::string& path = "/rec/call 7.wav") {
        ASSERT_TRUE(panel.Play(path, "", 0, false, false, false));
        panel.StopUpdates();  // the test drives the refresh itself
        host.log.clear();
        host.reports();  // delivers the start's reports before they are dropped
        host.posted.clear();
    }
};

// A start runs the engine through the player commands, then shows the recording's texts and
// reports the start; a stop undoes it in order.
TEST_F(Panel, PlayAndStop) {
    host.length = 83000;
    ASSERT_TRUE(panel.Play("/rec/call 7.wav", "[2/5]", 0, false, true, false));
    panel.StopUpdates();
    EXPECT_EQ((std::vector<std::string>{"PlayFile /rec/call 7.wav 0 both"}), host.log);
    EXPECT_TRUE(panel.IsPlaying());
    EXPECT_EQ(QStringLiteral("call 7.wav"), panel.StatusText());
    EXPECT_EQ(QStringLiteral("/ 1:23"), panel.LengthText());
    EXPECT_EQ(QStringLiteral("8kHz 128kbps mono"), panel.FormatText());
    ASSERT_FALSE(host.texts.empty());
    EXPECT_EQ("call 7.wav| 0:00/ 1:23|8kHz 128kbps mono|[2/5]", host.texts.back());
    ASSERT_EQ(2u, host.texts.size());
    EXPECT_EQ("load..|||[2/5]", host.texts.front());  // while the engine starts
    EXPECT_TRUE(contains(host.traces, "1 play: /rec/call 7.wav"));
    EXPECT_TRUE(contains(host.traces, "0 play: START"));
    const auto started = host.reports();
    const auto state = std::find_if(started.begin(), started.end(),
                                    [](const auto& p) { return p.id == UM_PLAY_STATE; });
    ASSERT_NE(state, started.end());
    EXPECT_EQ(0u, state->wParam);

    host.log.clear();
    host.posted.clear();
    EXPECT_TRUE(panel.Stop());
    EXPECT_EQ((std::vector<std::string>{"StopPlay", "SignalPlayStop", "ResetPlayLevels"}),
              host.log);
    EXPECT_FALSE(panel.IsPlaying());
    const auto reports = host.reports();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(UM_PLAY_STATE, reports.back().id);
    EXPECT_EQ(1u, reports.back().wParam);
    ASSERT_GE(host.texts.size(), 2u);
    EXPECT_EQ("stop..|||[2/5]", host.texts[host.texts.size() - 2]);
    EXPECT_EQ("(call 7.wav)|||[2/5]", host.texts.back());  // the idle text names it
    EXPECT_EQ(-1, panel.GetRequestSourceType());
}

// A start that never shows as playing (refused, or a play to file already over) takes the
// panel back to its idle text: "load.." does not stay.
TEST_F(Panel, EngineThatDoesNotStartLeavesNoLoadingText) {
    host.starts = false;
    for (const bool toFile : {false, true}) {
        host.texts.clear();
        EXPECT_FALSE(panel.Play("/rec/x.wav", "", 0, toFile, false, false));
        EXPECT_FALSE(panel.IsPlaying());
        EXPECT_EQ(QString(), panel.StatusText());
        ASSERT_FALSE(host.texts.empty());
        EXPECT_EQ("load..|||", host.texts.front());
        EXPECT_EQ("(none)|||", host.texts.back());
    }
    EXPECT_TRUE(contains(host.debug, "Error: play not started\n"));
}

// With the own sound output switched off, files and FTP recordings go to the external player
// with an argument vector; play to file, live channels and the generator stay in the engine.
TEST_F(Panel, ExternalPlayers) {
    host.soundApi = 0;
    host.playerBuff = "  aplay -q %1";
    EXPECT_TRUE(panel.Play("/rec/a.wav", "", 0, false, false, false));
    EXPECT_EQ((std::vector<std::string>{"aplay [/rec/a.wav] /rec/"}), host.started);
    EXPECT_TRUE(host.log.empty());
    EXPECT_FALSE(panel.IsPlaying());

    host.startOk = false;
    EXPECT_TRUE(panel.Play("/rec/a.wav", "", 0, false, false, false));
    ASSERT_EQ(1u, host.errors.size());
    EXPECT_EQ("Exec player aplay\nNo such program", host.errors[0]);

    host.length = 0;  // a live channel has no length: the running time shows alone
    host.position = 12400;
    for (int type : {3, 4}) {
        ASSERT_TRUE(panel.Play("live", "", type, false, false, false));
        EXPECT_TRUE(panel.IsPlaying());
        EXPECT_EQ(QString(), panel.LengthText());
        EXPECT_EQ("live| 0:12|8kHz 128kbps mono|", host.texts.back());
        panel.Stop();
    }
    host.length = 5000;
    ASSERT_TRUE(panel.Play("/rec/a.wav", "", 0, true, false, false));
    EXPECT_TRUE(contains(host.log, "PlayFile /rec/a.wav 0 file"));
    EXPECT_EQ(2u, host.started.size());
    panel.Stop();
}

TEST_F(Panel, TransportCommandsOnlyWhilePlaying) {
    panel.Pause();
    panel.Resume();
    panel.SkipToNextSpeech();
    EXPECT_TRUE(host.log.empty());
    startPlaying();
    panel.Pause();
    EXPECT_TRUE(panel.IsPaused());
    panel.ClearPauseMark();  // the engine is not told
    EXPECT_FALSE(panel.IsPaused());
    panel.Pause();
    panel.Resume();
    panel.SkipToNextSpeech();
    EXPECT_EQ(
        (std::vector<std::string>{"PausePlay", "PausePlay", "ResumePlay", "SkipToNextSpeech"}),
        host.log);
}

// The position slider: a release seeks to its share of the length; while the engine catches up
// the thumb stays where it was let go; refused values only end the drag.
TEST_F(Panel, PositionSlider) {
    startPlaying();
    host.position = 1000;
    panel.DragSlider(256);
    EXPECT_EQ(256, panel.GetSliderPosition());  // dragging shows the drag position
    EXPECT_TRUE(panel.SeekFromSlider(256));
    EXPECT_TRUE(contains(host.log, "SeekPlay 2500"));
    host.position = 1010;  // not caught up yet
    EXPECT_EQ(256, panel.GetSliderPosition());
    EXPECT_EQ(WinAmpSliderValue(1010, 5000), panel.GetSliderPosition());  // settled
    host.log.clear();
    for (int bad : {-1, 513}) EXPECT_FALSE(panel.SeekFromSlider(bad));
    EXPECT_TRUE(host.log.empty());

    // A live channel cannot seek: the release resumes a paused playback instead.
    panel.Stop();
    host.seekable = false;
    startPlaying();
    EXPECT_TRUE(host.realTime);
    panel.Pause();
    host.log.clear();
    EXPECT_FALSE(panel.SeekFromSlider(100));
    EXPECT_EQ((std::vector<std::string>{"ResumePlay"}), host.log);
}

TEST_F(Panel, ReleasingThePositionSliderWhileIdleReplaysTheLastItem) {
    EXPECT_FALSE(panel.SeekFromSlider(100));  // nothing played before
    EXPECT_TRUE(host.log.empty());
    startPlaying("/rec/b.wav");
    panel.Stop();
    host.log.clear();
    EXPECT_TRUE(panel.SeekFromSlider(128));
    panel.StopUpdates();
    EXPECT_EQ((std::vector<std::string>{"PlayFile /rec/b.wav 0", "SeekPlay 1250"}), host.log);
}

// The periodic refresh posts the slider position and the position text (an owned copy).
TEST_F(Panel, RefreshPostsPositionAndText) {
    host.absTime = true;
    startPlaying();
    panel.SetTimeBase(true, 23 * 3600 + 59 * 60 + 30, 5);
    host.position = 45000;
    host.length = 5000;
    panel.RefreshTick();
    auto reports = host.reports();
    ASSERT_EQ(2u, reports.size());
    EXPECT_EQ(UM_PLAY_POSITION, reports[0].id);
    EXPECT_EQ(UM_PLAY_STATUS_TEXT, reports[1].id);
    EXPECT_EQ("00:00:15  -  0:45/ 0:05", reports[1].text);
    panel.RefreshTick();  // unchanged position: nothing
    EXPECT_EQ(2u, host.reports().size());
}

TEST_F(Panel, VolumeAndBalanceInMixerUnits) {
    panel.SetVolume(256);
    EXPECT_EQ(65280u, host.volume);
    EXPECT_EQ(255, panel.GetVolume());
    host.log.clear();
    panel.SetVolume(256);  // unchanged: the mixer is not asked again
    EXPECT_TRUE(host.log.empty());
    panel.SetBalance(20);
    EXPECT_EQ(20, panel.GetBalance());
    host.volumeMin = host.volumeMax = 7;
    EXPECT_EQ(0, panel.GetVolume());
    host.mixer = false;
    host.log.clear();
    panel.SetVolume(10);
    panel.SetBalance(-3);
    EXPECT_TRUE(host.log.empty());
    EXPECT_EQ(0, panel.GetVolume());
    EXPECT_EQ(0, panel.GetBalance());
}

}  // namespace
