// The main frame's play and sound bars against the playback panel over a fake engine: every
// control reaches the panel's player commands, and every report shows.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QFontMetrics>
#include <QImage>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>

#include "archive/sound_file_dlg.h"
#include "controls/sound_tool_bar.h"
#include "frame_fakes.h"
#include "mainwnd/frame_commands.h"
#include "mainwnd/frame_controls.h"
#include "mainwnd/frame_menu_rules.h"
#include "mainwnd/frame_messages.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/playback_part.h"
#include "mainwnd/units_part.h"
#include "playback/capture_device.h"
#include "playback/fake_panel_host.h"
#include "playback/play_sound_to_file.h"
#include "playback/play_status_wnd.h"
#include "playback/pre_listen_wnd.h"
#include "playback/win_amp.h"
#include "playback/win_amp_sliders.h"
#include "temp_profile.h"

namespace {

class PlayFrameHost : public FakeFrameHost {
public:
    using FakeFrameHost::FakeFrameHost;
    CWinAmp* GetWinAmp() override { return &panel; }
    void SetPlaySpeed(int32_t f) override { engine.log.push_back("Speed " + std::to_string(f)); }
    void SetPlayReverse(bool r) override { engine.log.push_back(r ? "Reverse" : "Forward"); }
    int GetSoundSetting(int i) override { return sound[i]; }
    void SetSoundSetting(int i, int v) override { sound[i] = v; }
    bool UpdateDspActive() override { return true; }
    bool IsMenuRestricted() override { return restricted; }

    FakePanelHost engine;
    CWinAmp panel{engine};
    std::map<int, int> sound;
    bool restricted = false;
};

// The tuning window's thread as the frame sees it: a queue that keeps what arrives.
struct FakeTuningThread {
    FakeTuningThread() {
        receiver.setFallback([this](talvo::Message& m) {
            got.push_back({m.id - WM_USER, m.wParam, m.lParam});
            return int64_t{0};
        });
    }
    struct Got {
        uint32_t id;  // from WM_USER
        uint64_t w;
        int64_t l;
        bool operator==(const Got&) const = default;
    };
    talvo::MessageReceiver receiver;
    std::vector<Got> got;
};

bool has(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

class FramePlay : public ::testing::Test {
protected:
    FramePlay() : host(&journal) {}
    void SetUp() override {
        frame = std::make_unique<CMainFrame>(&host, [this](int unit) {
            return std::make_unique<FakeUnitLink>(unit, &journal, &host);
        });
        ASSERT_EQ(frame->OnCreate(), 0);
        host.engine.frameTexts = [this](const QString& s, const QString& p, const QString& f,
                                        const QString& l) {
            frame->Playback().SetPlayTexts(s, p, f, l);
        };
        frame->show();
        log().clear();
    }
    void TearDown() override {
        host.panel.StopUpdates();
        frame.reset();
        g_bAppClosing.store(0);
    }
    std::vector<std::string>& log() { return host.engine.log; }
    // Lets posted commands and reports run.
    void pump() {
        for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents();
    }
    // "Play Selected" over rows of local copies: the list the call log hands over.
    void playList(std::initializer_list<const char*> paths) {
        FtpFileRequestList list;
        for (const char* path : paths) {
            FtpFileRequest item;
            item.m_strRemoteFile = QString::fromLatin1(path);
            item.m_bLocal = true;
            item.m_bListItem = true;
            list.push_back(item);
        }
        frame->target().post(UM_GRID_FTP_PLAY, 2, 0, talvo::Payload::of(std::move(list)));
        pump();
    }
    void playFile(const std::string& path) {
        frame->target().post(UM_PLAY_FILE, 0, 0, talvo::Payload::of(path));
        pump();
        host.panel.StopUpdates();  // the test drives the refresh
    }
    QAction* barAction(QToolBar* bar, int id) {
        for (QAction* a : bar->actions())
            if (talvo::ActionCommandId(a) == id) return a;
        return nullptr;
    }
    void drag(QWidget* w, int fromX, int toX) {
        const int y = w->height() / 2;
        QTest::mousePress(w, Qt::LeftButton, {}, QPoint(fromX, y));
        QMouseEvent move(QEvent::MouseMove, QPointF(toX, y), w->mapToGlobal(QPointF(toX, y)),
                         Qt::LeftButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(w, &move);
        QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(toX, y));
        pump();
    }

    TempProfile profile;
    std::vector<std::string> journal;
    PlayFrameHost host;
    std::unique_ptr<CMainFrame> frame;
};

// The transport controls reach the engine through the panel's player commands.
TEST_F(FramePlay, TransportCommands) {
    playFile("/rec/call 7.wav");
    EXPECT_EQ((std::vector<std::string>{"StopPlay", "PlayFile /rec/call 7.wav 0"}), log());
    EXPECT_EQ(QStringLiteral("call 7.wav"), frame->Playback().PlayStatusWnd()->Status());
    EXPECT_EQ(QStringLiteral("8kHz 128kbps mono"), frame->Playback().PlayStatusWnd()->Format());

    struct Case {
        int command;
        std::vector<std::string> calls;
    } cases[] = {
        {32887, {"PausePlay"}},
        {32887, {"ResumePlay"}},
        {33817, {"SkipToNextSpeech"}},
        {32929, {"Speed 262144", "Speed 65536"}},  // the button is already up: ends at once
        {32930, {"Speed 262144", "Reverse"}},
        {32927, {"Speed 65536", "Forward"}},
        {32928, {"Speed 65536"}},
        {32886, {"StopPlay", "SignalPlayStop", "ResetPlayLevels"}},
        // The play status window's command replays the current item.
        {143, {"StopPlay", "PlayFile /rec/call 7.wav 0"}},
    };
    for (const Case& c : cases) {
        log().clear();
        EXPECT_TRUE(frame->OnCommand(c.command)) << c.command;
        host.panel.StopUpdates();
        EXPECT_EQ(c.calls, log()) << c.command;
    }
}

// While paused the Pause button shows pressed and the meter falls silent; Resume brings both
// back, and a stop leaves a plain Play button.
TEST_F(FramePlay, PauseShowsOnTheButtonAndTheMeter) {
    CPlayStatusWnd* status = frame->Playback().PlayStatusWnd();
    playFile("/rec/a.wav");
    frame->target().post(UM_PLAY_STATE, 0);  // the panel's start: Play becomes Pause
    pump();
    QAction* button = barAction(frame->Playback().PlayBar(), ID_PLAY_PAUSE);
    ASSERT_NE(nullptr, button);
    host.engine.level = 0x4080;
    status->RefreshMeter();
    EXPECT_EQ(0x4080, status->ShownLevel());
    EXPECT_FALSE(button->isChecked());

    frame->OnCommand(ID_PLAY_PAUSE);
    pump();
    host.panel.StopUpdates();
    ASSERT_TRUE(host.panel.IsPaused());
    EXPECT_TRUE(button->isCheckable() && button->isChecked());
    status->RefreshMeter();
    EXPECT_EQ(0, status->ShownLevel());  // nothing is heard

    frame->OnCommand(ID_PLAY_PAUSE);
    pump();
    host.panel.StopUpdates();
    EXPECT_FALSE(button->isChecked());
    status->RefreshMeter();
    EXPECT_EQ(0x4080, status->ShownLevel());

    frame->OnCommand(ID_PLAY_PAUSE);  // paused again, then stopped
    frame->OnCommand(ID_STOP_PLAY);
    frame->target().post(UM_PLAY_STATE, 1);
    pump();
    host.panel.StopUpdates();
    QAction* play = barAction(frame->Playback().PlayBar(), ID_PLAY);
    ASSERT_EQ(button, play);
    EXPECT_FALSE(play->isChecked());
}

// The meter carries its dB scale ("-70" .. "+0", "dB") in a strip of its own below the
// segments: figures, not only the ticks, are drawn there, and lit segments never cover them.
TEST_F(FramePlay, MeterShowsItsDbScaleBelowTheSegments) {
    CPlayStatusWnd* status = frame->Playback().PlayStatusWnd();
    EXPECT_EQ(CPlayStatusWnd::kMeterRefreshMs, 32);
    auto scaleInk = [status] {
        const QImage image = status->grab().toImage();
        const QColor back = image.pixelColor(image.width() - 4, image.height() - 4);
        // The strip: the meter's lower part, below the segments.
        const int top = status->height() - 2 - QFontMetrics([] {
                                                   QFont f;
                                                   f.setPointSize(8);
                                                   return f;
                                               }())
                                                   .height();
        int ink = 0;
        for (int y = top; y < image.height() - 2; ++y)
            for (int x = image.width() - 2 - CPlayStatusWnd::kMeterWidth; x < image.width() - 2; ++x)
                if (image.pixelColor(x, y) != back) ++ink;
        return ink;
    };
    const int idleInk = scaleInk();
    // Nine ticks alone would leave a few dozen pixels; eight figures and "dB" leave far more.
    EXPECT_GT(idleInk, 150);
    playFile("/rec/a.wav");
    frame->target().post(UM_PLAY_STATE, 0);
    pump();
    host.engine.level = 0x7F7F;  // full scale: every segment lit
    status->RefreshMeter();
    host.panel.StopUpdates();
    EXPECT_GT(scaleInk(), 150);
}

// A short Play to File ends while the start is still pumping its queue: the end is reported
// before the start has posted its own "started", and the Play button must come back.
TEST_F(FramePlay, APlayThatEndsDuringItsStartLeavesPlay) {
    host.engine.onPump = [this] {
        host.engine.onPump = {};
        frame->target().post(WM_PLAYER_STOPPED);
        QCoreApplication::sendPostedEvents();
    };
    frame->target().post(UM_PLAY_FILE, 1, 0, talvo::Payload::of(std::string("/rec/short.wav")));
    pump();
    EXPECT_FALSE(host.panel.IsPlaying());
    QAction* play = barAction(frame->Playback().PlayBar(), ID_PLAY);
    ASSERT_NE(nullptr, play) << "the button still shows Pause";
    EXPECT_TRUE(play->isEnabled());
    // Play plays again.
    log().clear();
    frame->OnCommand(ID_PLAY);
    pump();
    host.panel.StopUpdates();
    EXPECT_TRUE(host.panel.IsPlaying());
    EXPECT_TRUE(std::any_of(log().begin(), log().end(), [](const std::string& l) {
        return l.rfind("PlayFile /rec/short.wav", 0) == 0;
    }));
}

// A click on the status window plays; the sliders write the mixer, seek and set the speed.
TEST_F(FramePlay, ClicksAndSliders) {
    playFile("/rec/a.wav");
    log().clear();
    QTest::mouseClick(frame->Playback().PlayStatusWnd(), Qt::LeftButton, {}, QPoint(30, 10));
    pump();
    host.panel.StopUpdates();
    EXPECT_TRUE(has(log(), "PlayFile /rec/a.wav 0"));

    log().clear();
    CWinAmpVolume* volume = frame->Playback().VolumeSlider();
    drag(volume, 5, volume->width() - 1);  // to the far end: full volume
    ASSERT_FALSE(log().empty());
    EXPECT_EQ("SetVolume 65280", log().back());

    log().clear();
    CWinAmpPos* pos = frame->Playback().PositionSlider();
    drag(pos, 10, pos->width() / 2);
    ASSERT_GE(log().size(), 2u);
    EXPECT_EQ("PausePlay", log().front());  // pressed: paused while dragged
    // The release seeks (and the panel then plays on: what follows the seek is the engine's).
    const auto seek = std::find_if(log().begin(), log().end(),
                                   [](const std::string& e) { return e.rfind("SeekPlay ", 0) == 0; });
    ASSERT_NE(seek, log().end());
    const int64_t ms = std::stoll(seek->substr(9));
    EXPECT_NEAR(double(ms), 2500.0, 150.0);  // the middle of 5 s

    log().clear();
    CWinAmpTimePitch* pitch = frame->Playback().PitchSlider();
    drag(pitch, pitch->width() / 2, pitch->width() - 1);
    EXPECT_EQ((std::vector<std::string>{"SetTimePitch 10"}), log());
}

// At the usual window widths the position slider stands in the sound bar, not in its overflow,
// and seeks; a bar too short for its buttons lists them from its chevron in a popup instead of
// opening a strip over the unit bars below.
TEST_F(FramePlay, PositionSliderHasTheSoundBarsRoom) {
    playFile("/rec/a.wav");
    QToolBar* bar = frame->Playback().SoundBar();
    CWinAmpPos* pos = frame->Playback().PositionSlider();
    for (int width : {1024, 1280, 1920}) {
        frame->resize(width, 700);
        QCoreApplication::processEvents();
        EXPECT_TRUE(pos->isVisible()) << width;
        EXPECT_LE(pos->geometry().right(), bar->width()) << width;
        EXPECT_GE(pos->geometry().right(), bar->width() - 40) << width;  // the row's room
        log().clear();
        drag(pos, 10, pos->width() / 2);
        const auto seek = std::find_if(log().begin(), log().end(), [](const std::string& e) {
            return e.rfind("SeekPlay ", 0) == 0;
        });
        ASSERT_NE(seek, log().end()) << width;
        EXPECT_NEAR(double(std::stoll(seek->substr(9))), 2500.0, 150.0) << width;
    }
    bar->setFixedWidth(160);  // a bar squeezed by another in its row
    QCoreApplication::processEvents();
    auto* chevron = bar->findChild<QToolButton*>("qt_toolbar_ext_button");
    ASSERT_TRUE(chevron && chevron->isVisible());
    QStringList hidden;
    frame->Units().ReBar()->showChevronMenu = [&](QMenu* menu, const QPoint&) {
        for (QAction* a : menu->actions()) hidden << a->text();
    };
    QTest::mouseClick(chevron, Qt::LeftButton);
    EXPECT_FALSE(hidden.isEmpty());
    EXPECT_FALSE(chevron->isChecked());  // the bar did not open its strip
}

// Every report of the panel and the engine shows in the bars.
TEST_F(FramePlay, ReportsShow) {
    CPlayStatusWnd* status = frame->Playback().PlayStatusWnd();
    playFile("/rec/a.wav");
    frame->target().post(UM_PLAY_STATUS_TEXT, 0, 0, talvo::Payload::of(std::string(" 0:03/ 0:05")));
    frame->target().post(WM_PLAYER_FILE_INFO, 0, 0, talvo::Payload::of(std::string("<b>info</b>")));
    pump();
    EXPECT_EQ(QStringLiteral(" 0:03/ 0:05"), status->Position());
    EXPECT_EQ(QStringLiteral("<b>info</b>"), status->FileInfo());
    EXPECT_EQ(QStringLiteral("<b>info</b>"), status->TipAt(QPoint(10, 10)));
    host.panel.Stop();
    frame->target().post(UM_PLAY_STATUS_TEXT, 0, 0, talvo::Payload::of(std::string(" 0:04/ 0:05")));
    frame->target().post(WM_PLAYER_FILE_INFO);
    frame->target().post(UM_PLAY_FILE_NAME, 0, 0, talvo::Payload::of(std::string("(a.wav)")));
    pump();
    EXPECT_NE(QStringLiteral("<b>info</b>"), status->FileInfo());
    EXPECT_EQ(QStringLiteral("(a.wav)"), status->Status());
    EXPECT_EQ(QString(), status->Position());

    frame->SendMessage(WM_PLAYER_ERROR, 0x30, 0);  // no text: nothing to show
    frame->target().send(talvo::makeMessage(WM_PLAYER_ERROR, 0x30, 0,
                                            talvo::Payload::of(std::string("Can't play itself"))));
    ASSERT_EQ(1u, host.boxes.size());
    EXPECT_EQ(QStringLiteral("Can't play itself"), host.boxes[0]);

    // Started: the Play button becomes Pause; stopped: Play again.
    QAction* button = barAction(frame->Playback().PlayBar(), 32888);
    ASSERT_TRUE(button);
    frame->SendMessage(UM_PLAY_STATE, 0);
    EXPECT_EQ(32887, talvo::ActionCommandId(button));
    frame->SendMessage(UM_PLAY_STATE, 1);
    EXPECT_EQ(32888, talvo::ActionCommandId(button));

    // The meter follows the panel's level while it plays.
    playFile("/rec/a.wav");
    host.engine.level = uint16_t(100 << 8 | 127);
    status->RefreshMeter();
    EXPECT_EQ(uint16_t(100 << 8 | 127), status->ShownLevel());
    const int repaints = status->MeterRepaints();
    status->RefreshMeter();  // unchanged level: nothing drawn
    EXPECT_EQ(repaints, status->MeterRepaints());
}

// An idle meter does not keep the program awake: its refresh stops once it shows idle, and the
// next playback's texts start it again before any level is heard; a stop dims it first.
TEST_F(FramePlay, IdleMeterSleepsUntilTheNextPlay) {
    CPlayStatusWnd* status = frame->Playback().PlayStatusWnd();
    frame->Playback().ClearPlayStatus();
    status->RefreshMeter();
    EXPECT_FALSE(status->MeterRunning());

    playFile("/rec/a.wav");
    EXPECT_TRUE(status->MeterRunning());
    host.engine.level = 0x4080;
    status->RefreshMeter();
    EXPECT_EQ(0x4080, status->ShownLevel());
    status->RefreshMeter();  // playing with an unchanged level: it stays awake
    EXPECT_TRUE(status->MeterRunning());

    host.panel.Stop();
    pump();
    EXPECT_TRUE(status->MeterRunning());
    const int repaints = status->MeterRepaints();
    status->RefreshMeter();
    EXPECT_EQ(0, status->ShownLevel());
    EXPECT_EQ(repaints + 1, status->MeterRepaints());  // dimmed
    status->RefreshMeter();
    EXPECT_FALSE(status->MeterRunning());
}

// The play-to-file target: named without asking only in the monitoring layout for a recorded
// live channel once a folder is known; otherwise the save dialog decides. It opens in the
// user's music folder (never the folder of the source, often a temporary copy) and refuses the
// program's temporary folder, which every start empties.
TEST_F(FramePlay, PlayToFileTarget) {
    QTemporaryDir home, temp;
    const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    ASSERT_TRUE(QDir().mkpath(home.path() + "/Music"));
    host.texts["TMPDir"] = temp.path();
    QString askedTitle, proposed;
    std::vector<QString> answers = {temp.path() + "/call.WAV", QStringLiteral("/out/chosen.wav")};
    QString answer;
    frame->askSaveFileName = [&](const QString& t, const QString& p) {
        askedTitle = t;
        proposed = p;
        if (answers.empty()) return answer;
        answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    };
    host.boxes.clear();
    auto ask = [&](const std::string& name, bool feedBoth, bool noPrompt) {
        auto req = std::make_shared<PlayToFileRequest>();
        req->name = name;
        req->feedBoth = feedBoth;
        req->noPrompt = noPrompt;
        frame->target().send(
            talvo::makeMessage(WM_PLAYTOFILE_TARGET, 0, 0, talvo::Payload::of(req)));
        return *req;
    };
    PlayToFileRequest r = ask("/rec/call.flac", false, false);
    EXPECT_TRUE(r.accepted);
    EXPECT_TRUE(r.overwrite);
    EXPECT_EQ("/out/chosen.wav", r.name);
    EXPECT_EQ(QStringLiteral("Save Play to File"), askedTitle);
    EXPECT_EQ(home.path() + "/Music/call.WAV", proposed);
    ASSERT_EQ(host.boxes.size(), 1u)
        << "the temporary folder is refused, and the dialog asks again";
    EXPECT_TRUE(host.boxes[0].contains("temporary folder")) << host.boxes[0].toStdString();
    qputenv("HOME", oldHome);
    if (oldConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldConfig);

    // The folder of the last choice is known now; monitoring with both flags names it unasked.
    host.values[SettingKey::MonitorMode] = 1;
    askedTitle.clear();
    r = ask("/x/2024-05-14 09-41-00 ch 03", true, true);
    EXPECT_TRUE(r.accepted);
    EXPECT_FALSE(r.overwrite);
    EXPECT_EQ("/out/2024-05-14 09-41-00 ch 03.wav", r.name);
    EXPECT_TRUE(askedTitle.isEmpty());

    answer.clear();  // cancelled
    r = ask("/rec/b", true, false);
    EXPECT_FALSE(r.accepted);
    EXPECT_EQ(QStringLiteral("Save to Audio File"), askedTitle);
}

TEST_F(FramePlay, GainSwitchesExcludeEachOther) {
    host.sound[25] = 1;  // the compressor is on
    frame->OnCommand(32946);
    EXPECT_EQ(1, host.sound[61]);
    EXPECT_EQ(0, host.sound[25]);
    frame->OnCommand(32947);
    EXPECT_EQ(0, host.sound[61]);
    EXPECT_EQ(1, host.sound[62]);
    frame->OnCommand(32947);  // off again: the others stay as they are
    EXPECT_EQ(0, host.sound[62]);
}

// While a play list runs, the play commands' tips and prompts give the place in it.
TEST_F(FramePlay, PlayCommandTextsCarryThePlaceInThePlayList) {
    auto tip = [this](int id) {
        for (QAction* a : frame->Playback().PlayBar()->actions())
            if (a->objectName() == QStringLiteral("cmd%1").arg(id)) return a->toolTip();
        return QString("missing");
    };
    const QString prev = tip(32980), next = tip(32889);
    playList({"/a.wav", "/b.wav", "/c.wav", "/d.wav", "/e.wav"});
    frame->UpdateCommandUI();
    EXPECT_EQ(prev, tip(32980));
    EXPECT_EQ(next + " [ 2/5 ]", tip(32889));
    EXPECT_TRUE(tip(32886).endsWith(" [ 1..5 ]"));
    EXPECT_TRUE(tip(32888).endsWith(" [ 1/5 ]"));
    frame->OnCommand(32889);
    pump();
    EXPECT_EQ(prev + " [ 1/5 ]", tip(32980));
    EXPECT_EQ(next + " [ 3/5 ]", tip(32889));
    frame->OnCommand(32886);  // Stop ends the list
    EXPECT_EQ(prev, tip(32980));
    EXPECT_EQ(next, tip(32889));
    for (const auto& [id, index, count, suffix] :
         {std::tuple{32889, 4, 5, ""}, std::tuple{32980, 0, 5, ""},
          std::tuple{32887, 2, 5, " [ 3/5 ]"}, std::tuple{32980, 3, 5, " [ 3/5 ]"}})
        EXPECT_EQ(QString(suffix), PlayCommandSuffix(id, index, count)) << id << " " << index;
}

// A play list advances on the end of the item it started; an item left by Next ends without
// advancing a second time; the last item's end starts nothing.
TEST_F(FramePlay, PlayListAdvancesOncePerEnd) {
    playList({"/a.wav", "/b.wav", "/c.wav"});
    host.panel.StopUpdates();
    EXPECT_EQ(QStringLiteral("[1/3]"), host.panel.ListText());
    EXPECT_TRUE(frame->OnCommand(32889));  // Next
    pump();
    host.panel.StopUpdates();
    EXPECT_EQ(1, frame->Playback().ListIndex());
    log().clear();
    frame->SendMessage(WM_PLAYER_STOPPED);  // the end of the item Next left
    pump();
    host.panel.StopUpdates();
    EXPECT_FALSE(has(log(), "PlayFile /c.wav 0"));
    frame->target().post(UM_PLAY_FILE, 0, 0, talvo::Payload::of(std::string()));  // ignored
    pump();
    host.panel.Play("/b.wav", "", 0, false, false, false);
    host.panel.StopUpdates();
    frame->SendMessage(WM_PLAYER_STOPPED);  // the end of the current item
    pump();
    host.panel.StopUpdates();
    EXPECT_EQ(2, frame->Playback().ListIndex());
    EXPECT_TRUE(has(log(), "PlayFile /c.wav 0"));
    EXPECT_FALSE(frame->Commands().isEnabled(32889));
    log().clear();
    frame->SendMessage(WM_PLAYER_STOPPED);
    pump();
    EXPECT_FALSE(has(log(), "PlayFile /c.wav 0"));
    EXPECT_TRUE(frame->Commands().isEnabled(32980));
}

// The tuning thread plugs in later: until then Sound Tuning is disabled and the forwarders post
// nothing; once it runs, every command and reading reaches it as the thread message it expects.
TEST_F(FramePlay, TuningThreadMessages) {
    FakeTuningThread tuning;
    frame->Playback().PostDspCpuLoad(12);
    EXPECT_FALSE(frame->Commands().isEnabled(32931));
    EXPECT_FALSE(frame->OnCommand(32931));
    frame->Playback().SetTuningThread(tuning.receiver.target());
    EXPECT_TRUE(frame->Commands().isEnabled(32931));
    host.restricted = true;  // restricted user mode without settings access
    EXPECT_FALSE(frame->Commands().isEnabled(32931));
    host.restricted = false;
    EXPECT_TRUE(frame->OnCommand(32931));
    frame->Playback().PostDspCpuLoad(140);  // a percentage stays within 0..100
    frame->Playback().PostLimiterLevel(3);
    frame->Playback().PostEqBandCount(7, true);
    frame->Playback().PostCompressorState(0x101);  // only the low byte travels
    playFile("/rec/a.wav");
    frame->SendMessage(WM_PLAYER_STOPPED);  // every band usable again
    pump();
    using G = FakeTuningThread::Got;
    EXPECT_EQ((std::vector<G>{{903, 0, 0},
                              {900, 0, 0},
                              {904, 100, 0},
                              {905, 3, 0},
                              {906, 7, 1},
                              {907, 1, 0},
                              {906, 1000, 0}}),
              tuning.got);
}

// The gain switches tell the compressor panel when its Enable box changes: the compressor's own
// switch always, a burst only when it switched the compressor off.
TEST_F(FramePlay, GainSwitchesTellTheCompressorPanel) {
    FakeTuningThread tuning;
    frame->Playback().SetTuningThread(tuning.receiver.target());
    pump();
    tuning.got.clear();
    const struct {
        int command;
        std::vector<uint64_t> posted;  // wParams of WM_TUNE_COMPRESSOR
    } steps[] = {
        {33837, {1}},  // compressor on
        {32946, {0}},  // +20 dB on: the compressor goes off
        {32946, {}},   // +20 dB off: nothing else changes
        {32947, {}},   // +40 dB on alone
        {33837, {1}},  // compressor on: +40 dB goes off
        {33837, {0}},  // compressor off
    };
    for (const auto& step : steps) {
        tuning.got.clear();
        frame->OnCommand(step.command);
        pump();
        std::vector<uint64_t> posted;
        for (const auto& g : tuning.got) {
            EXPECT_EQ(907u, g.id);
            posted.push_back(g.w);
        }
        EXPECT_EQ(step.posted, posted) << step.command;
    }
    EXPECT_EQ(0, host.sound[62]);
}

// Signal Generation runs the generator's dialog over the frame once one is plugged in.
TEST_F(FramePlay, SignalGenerationNeedsItsDialog) {
    EXPECT_FALSE(frame->Commands().isEnabled(32945));
    QWidget* parent = nullptr;
    frame->Playback().runSignalGenDialog = [&](QWidget* p) { parent = p; };
    EXPECT_TRUE(frame->OnCommand(32945));
    EXPECT_EQ(frame.get(), parent);
}

// The dialog's Play starts a generator playback (source 4) and Stop ends it.
TEST_F(FramePlay, SignalGeneratorPlayAndStop) {
    frame->SendMessage(WM_USER + 0x8F, 0);
    pump();
    EXPECT_TRUE(has(log(), "PlayFile Signal Generator 4"));
    log().clear();
    frame->SendMessage(WM_USER + 0x8F, 1);
    pump();
    for (const std::string& line : log()) EXPECT_EQ(line.rfind("PlayFile ", 0), std::string::npos);
}

// A shortcut plays its target, and the panel names the target.
TEST_F(FramePlay, ShortcutPlaysItsTarget) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = QDir(dir.path()).canonicalPath();
    const QString target = root + QStringLiteral("/call 9.wav");
    QFile(target).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(target, root + QStringLiteral("/Call.lnk")));
    playFile((root + QStringLiteral("/Call.lnk")).toStdString());
    EXPECT_EQ(target.toStdString(), frame->Playback().CurrentPath());
    EXPECT_TRUE(has(log(), "PlayFile " + target.toStdString() + " 0"));
    EXPECT_EQ(QStringLiteral("call 9.wav"), frame->Playback().PlayStatusWnd()->Status());
    // One that does not resolve is played under its own name.
    playFile((root + QStringLiteral("/gone.lnk")).toStdString());
    EXPECT_EQ((root + QStringLiteral("/gone.lnk")).toStdString(), frame->Playback().CurrentPath());
}

// Open: the dialog starts with the stored choices and hands them back whatever its end; OK plays
// the chosen file. Its pre-listen window plays apart from the program's player, and its first
// play stops what the program plays.
TEST_F(FramePlay, OpenSoundFile) {
    CaptureDevice cap("frame-pre-listen");
    const QString tagged = QString::fromLatin1(TALVO_FIXTURES) + QStringLiteral("/playback/tagged.wav");
    host.sound[33] = 0;  // AutoPlay
    host.sound[34] = 1;  // FileInfo
    QString shownInfo;
    frame->Playback().runSoundFileDlg = [&](CSoundFileDlg& dlg) {
        dlg.PreListen().SetDeviceSelector([&] { return cap.id; });
        EXPECT_FALSE(dlg.AutoPlay());
        EXPECT_TRUE(dlg.Info());
        dlg.selectFile(tagged);
        dlg.OnFileNameChange(tagged);
        shownInfo = dlg.InfoText();
        dlg.findChild<QCheckBox*>(QStringLiteral("autoPlay"))->setChecked(true);
        dlg.findChild<QCheckBox*>(QStringLiteral("info"))->setChecked(false);
        return int(QDialog::Accepted);
    };
    frame->OnCommand(57601);
    pump();
    host.panel.StopUpdates();
    EXPECT_TRUE(shownInfo.startsWith(QStringLiteral("<left>Channel: <b>3</b>"))) << shownInfo.toStdString();
    EXPECT_EQ(1, host.sound[33]);
    EXPECT_EQ(0, host.sound[34]);
    EXPECT_EQ(tagged.toStdString(), frame->Playback().CurrentPath());
    EXPECT_EQ(1, std::count(log().begin(), log().end(), "PlayFile " + tagged.toStdString() + " 0"));
    EXPECT_TRUE(cap.device->Bytes().empty());  // nothing was pre-listened

    // AutoPlay on: the selected file plays in the dialog, and the program's playback stops.
    log().clear();
    bool preListened = false;
    frame->Playback().runSoundFileDlg = [&](CSoundFileDlg& dlg) {
        dlg.PreListen().SetDeviceSelector([&] { return cap.id; });
        dlg.OnFileNameChange(tagged);
        preListened = dlg.PreListen().GetMode() == MCI_MODE_PLAY;
        pump();  // the dialog's own events: its first play tells the frame
        EXPECT_TRUE(dlg.StartedPlaying());
        return int(QDialog::Rejected);
    };
    frame->OnCommand(57601);
    pump();
    host.panel.StopUpdates();
    EXPECT_TRUE(preListened);
    EXPECT_FALSE(has(log(), "PlayFile " + tagged.toStdString() + " 0"));
    EXPECT_TRUE(has(log(), "StopPlay"));
    EXPECT_EQ("ResetPlayLevels", log().back());  // the frame's "Stop Play"
    EXPECT_FALSE(cap.device->IsOpen());  // the dialog's end stopped the pre-listening
}

}  // namespace
