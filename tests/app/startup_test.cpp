/*
 * Takes application objects through start-up and exit and checks what is left behind: message
 * boxes, stored values, threads, the main window and the exit code. A typical start-up test
 * selects a profile, prepares its store, calls InitInstance with a command line and then looks at
 * the recorded boxes and the object's state. OnAppExit saves the settings and ExitInstance ends
 * the engine and the outputs, in that order where a test uses both. Other tests exercise the
 * command line, error texts, access password and player commands without a full start-up. The
 * closing flag and the FTP play parameters are shared by the whole process, so tests that change
 * them put them back.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QMessageBox>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

#include <filesystem>
#include <fstream>

#include "app/app_hosts.h"
#include "app/app_player.h"
#include "app/app_services.h"
#include "app/cj_instance_check.h"
#include "app/unit_connections.h"
#include "app/vornex_app.h"
#include "app_fixture.h"
#include "controls/message_pump.h"
#include "fake_play_engine.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/units_part.h"
#include "platform/gui_session.h"
#include "platform/registry.h"
#include "platform/version.h"
#include "playback/ftp_play_params.h"
#include "playback/play_sound.h"
#include "playback/play_sound_to_file.h"
#include "playback/recording_tag.h"
#include "playback/win_amp.h"
#include "support/app_closing_guard.h"
#include "support/unitsim_process.h"
#include "unitpanels/unit_bar.h"
#include "unitpanels/unit_panel_messages.h"

using namespace talvo;

namespace {

// One message box as the hook received it. type carries buttons and icon together; the tests mask
// it with 0xF0 to compare the icon alone.
struct Box {
    QString prompt;
    uint32_t type;
};

// Start-up runs on a local application object; the services that reach theApp answer through
// its hook too, so no dialog ever waits.
class StartupTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        // The hook records the box and answers at once. It captures this, so it must not stay
        // installed in an object that outlives the fixture.
        auto hook = [this](const QString& prompt, uint32_t type) {
            m_boxes.push_back({prompt, type});
            return IDOK;
        };
        m_app.SetMessageBoxHook(hook);
        theApp.SetMessageBoxHook(hook);
        // A fixed device list keeps the index checks independent of the sound hardware of the
        // machine.
        m_app.m_listWaveDevices = [] { return std::vector<std::string>{"null"}; };
    }
    void TearDown() override {
        // Many tests have already called ExitInstance themselves, so a second call on the same
        // object has to be harmless.
        m_app.ExitInstance();
        // theApp lives on after the fixture; without this reset its hook would point to a
        // destroyed test object.
        theApp.SetMessageBoxHook(nullptr);
    }
    // Runs this thread's event loop in slices of at most 20 ms until the condition holds or the
    // time is up. The condition is evaluated once more for the result, so it may be called again
    // after it was true and should not change anything.
    static bool waitFor(const std::function<bool()>& done, int ms = 3000) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }

    CVornexApp m_app;
    std::vector<Box> m_boxes;
};

// Only the first digit of a profile switch counts: "-12" selects profile 1. Switches may begin
// with a dash or a slash, and their case does not matter, as "/N" and "--Restart" show. A plain
// file name sets none of the flags.
TEST(CommandLine, FlagsAndProfiles) {
    struct Case {
        std::vector<std::string> args;
        int profile;
        bool clear, full, exitNow, restart;
    } cases[] = {
        {{}, 0, false, false, false, false},
        {{"-3"}, 3, false, false, false, false},
        {{"-12"}, 1, false, false, false, false},
        {{"/n"}, 0, false, true, false, false},
        {{"-r", "-2"}, 2, true, false, false, false},
        {{"-?"}, 0, false, false, true, false},
        {{"/N", "--Restart", "-2"}, 2, false, true, false, true},
        {{"file.wav", "-0"}, 0, false, false, false, false},
    };
    for (const auto& c : cases) {
        CVornexCommandLineInfo info;
        info.ParseCommandLine(c.args);
        SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args[0]);
        EXPECT_EQ(info.m_nProfile, c.profile);
        EXPECT_EQ(info.m_bClearProfile, c.clear);
        EXPECT_EQ(info.m_bShowFullWindow, c.full);
        EXPECT_EQ(info.m_bExitNow, c.exitNow);
        EXPECT_EQ(info.m_bRestart, c.restart);
        // Empty means no arguments at all; a lone file name already makes it false.
        EXPECT_EQ(info.m_bEmpty, c.args.empty());
        // This function works on the raw arguments without a parsed object, so it has to agree
        // with the parser for the same input.
        EXPECT_EQ(IsRestartCommandLine(c.args), c.restart);
    }
}

// The number is attached in three ways: directly in the title, after an underscore in the registry
// key and after a dash in the suffix. Profile 0 adds nothing in any of them.
TEST(CommandLine, ProfileNames) {
    CVornexApp app;
    app.SelectProfile(0);
    EXPECT_EQ(app.GetAppTitle(), "TalvoView");
    EXPECT_EQ(app.GetRegistryKey(), "Omrax\\Talvolog\\talvoView");
    EXPECT_EQ(app.GetProfileSuffix(), "");
    app.SelectProfile(3);
    EXPECT_EQ(app.GetAppTitle(), "TalvoView3");
    EXPECT_EQ(app.GetRegistryKey(), "Omrax\\Talvolog\\talvoView_3");
    EXPECT_EQ(app.GetProfileSuffix(), "-3");
    // The free function takes no application object; it follows the profile that was selected
    // last.
    EXPECT_EQ(GetRegistryKeyName(), "Omrax\\Talvolog\\talvoView_3");
}

TEST_F(StartupTest, HelpEndsBeforeAnyWindow) {
    // False tells the caller not to enter the event loop. It is no error here, as ExitInstance
    // still returns 0.
    EXPECT_FALSE(m_app.InitInstance({"-?"}));
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].prompt, QString::fromLatin1(kCommandLineHelp));
    EXPECT_EQ(m_boxes[0].type & 0xF0, uint32_t(MB_ICONINFORMATION));
    EXPECT_EQ(m_app.GetMainWnd(), nullptr);
    EXPECT_EQ(m_app.ExitInstance(), 0);
}

// Settings and a unit list are stored first, so that there is something to remove. The switch is
// given in upper case here and in lower case in the parser test.
TEST_F(StartupTest, ClearDefaultProfileRemovesEverySection) {
    m_app.SelectProfile(0);
    WriteProfileInt("AppSetting", "Trace", 1);
    auto list = std::vector<CMyDataConnection>(2);
    SerializeUnitConnections(true, list, false, false, nullptr, &m_app);
    EXPECT_FALSE(m_app.InitInstance({"-R"}));
    ASSERT_FALSE(m_boxes.empty());
    EXPECT_EQ(m_boxes.back().prompt, "Registry Entryes Cleared");
    EXPECT_FALSE(RegistryStore::instance().keyExists(
        HKEY_CURRENT_USER, "Software\\Omrax\\Talvolog\\talvoView\\TalvoView"));
}

// Below the profile's key the unit list lies under TalvoView2 and the settings under TalvoView,
// and clearing removes the first. For profile 0 both names are TalvoView, which is why there the
// same switch removes the settings as well.
TEST_F(StartupTest, ClearProfileNRemovesOnlyItsUnitList) {
    m_app.SelectProfile(2);
    WriteProfileInt("AppSetting", "Trace", 1);
    auto list = std::vector<CMyDataConnection>(2);
    SerializeUnitConnections(true, list, false, false, nullptr, &m_app);
    EXPECT_FALSE(m_app.InitInstance({"-R", "-2"}));
    EXPECT_EQ(m_boxes.back().prompt, "Registry Entryes Cleared");
    RegistryStore& reg = RegistryStore::instance();
    EXPECT_FALSE(
        reg.keyExists(HKEY_CURRENT_USER, "Software\\Omrax\\Talvolog\\talvoView_2\\TalvoView2"));
    EXPECT_TRUE(reg.keyExists(HKEY_CURRENT_USER,
                              "Software\\Omrax\\Talvolog\\talvoView_2\\TalvoView\\AppSetting"));
}

TEST_F(StartupTest, MissingSoundDeviceAbortsStartUp) {
    // The device named here does not exist. Unlike a bad choice in the stored settings, which the
    // next test covers, this ends start-up and leaves no output object.
    setenv("TALVO_WAVE_DEVICE", "no-such-talvo-device", 1);
    EXPECT_FALSE(m_app.InitInstance({"-4"}));
    ASSERT_FALSE(m_boxes.empty());
    EXPECT_EQ(m_boxes.back().prompt, "ERROR: Sound Device not Found.\nProgramm Load Aborted. ");
    EXPECT_EQ(m_boxes.back().type & 0xF0, uint32_t(MB_ICONSTOP));
    EXPECT_EQ(m_app.GetSoundOutput(), nullptr);
}

// A chosen output device that cannot be opened is reported, and start-up goes on.
TEST_F(StartupTest, ChosenDeviceThatCannotOpenIsReportedOnly) {
    // The name is in the list, so looking it up succeeds with index 0; the failure comes only when
    // the device is opened.
    m_app.m_listWaveDevices = [] { return std::vector<std::string>{"no-such-talvo-device"}; };
    // The profile must be selected before the write, so that the value lands in the profile that
    // "-4" then starts.
    m_app.SelectProfile(4);
    WriteProfileString("SoundSetting", "WaveDevice", "no-such-talvo-device");
    ASSERT_TRUE(m_app.InitInstance({"-4"}));
    EXPECT_EQ(m_app.GetWaveDeviceIndex(), 0);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].prompt, "ERROR: Unable init volume wave setting.");
    EXPECT_EQ(m_boxes[0].type & 0xF0, uint32_t(MB_ICONSTOP));
    EXPECT_NE(m_app.GetMainWnd(), nullptr);
    EXPECT_NE(m_app.GetSoundOutput(), nullptr);
}

// Threads are created outputs first, then the engine; Exit quits the engine while the outputs
// still run, then the outputs, each with a bounded wait; the settings are saved at quit.
TEST_F(StartupTest, StartAndExitInOrder) {
    const talvo::test::AppClosingGuard closing;  // the exit sets it
    FakePlayEngine* engine = nullptr;
    bool outputsRanAtQuit = false;
    bool outputsBeforeEngine = false;
    // The factory is called within InitInstance, so what it sees of the outputs shows whether they
    // were already running when the engine was made.
    m_app.SetPlayEngineFactory([&](CVornexApp& app) {
        outputsBeforeEngine = app.GetSoundOutput() && app.GetSoundOutput()->IsRunning() &&
                              app.GetFileOutput() && app.GetFileOutput()->IsRunning();
        auto e = std::make_unique<FakePlayEngine>();
        // The application takes ownership of the engine on return; this pointer only lets the test
        // look at it afterwards.
        engine = e.get();
        // Runs when the engine quits, inside ExitInstance, and records whether both outputs were
        // still running at that moment.
        e->onQuit = [&app, &outputsRanAtQuit] {
            outputsRanAtQuit =
                app.GetSoundOutput()->IsRunning() && app.GetFileOutput()->IsRunning();
        };
        return e;
    });
    ASSERT_TRUE(m_app.InitInstance({"-4", "-N"}));
    // The text after the check is evaluated only if the check fails, and then there is at least
    // one box to read.
    EXPECT_TRUE(m_boxes.empty()) << m_boxes[0].prompt.toStdString();
    EXPECT_TRUE(outputsBeforeEngine);
    ASSERT_NE(engine, nullptr);
    ASSERT_NE(m_app.GetMainWnd(), nullptr);
    EXPECT_TRUE(m_app.GetMainWnd()->isVisible());
    EXPECT_EQ(m_app.GetMainWnd()->windowTitle(), "Not Connected - TalvoView4");
    EXPECT_NE(m_app.GetAudioDsp(), nullptr);
    EXPECT_TRUE(m_app.IsSocketReady());
    // The default volume becomes two thirds of the control's range.
    EXPECT_EQ(uint32_t(m_app.Settings().Int("SoundVolume")), m_app.GetVolumeMaximum() / 3 * 2);
    // The chain's volume hook gets the volume in percent of the range.
    for (const auto& [volume, percent] : {std::pair<uint32_t, int>{0, 0},
                                          {m_app.GetVolumeMaximum() / 2, 50},
                                          {m_app.GetVolumeMaximum(), 100}}) {
        m_app.Settings().Set("SoundVolume", int32_t(volume));
        m_app.PassVolumeToDsp();
        EXPECT_EQ(m_app.GetAudioDsp()->GetVolume(), percent) << volume;
    }
    // The loop ended at full volume; the value from start-up is put back before the rest of the
    // run.
    m_app.Settings().Set("SoundVolume", int32_t(m_app.GetVolumeMaximum() / 3 * 2));
    EXPECT_EQ(m_app.GetWaveDeviceName(0), "Default Sound Device");
    // The list has the default device as entry 0, and the index counts from the entry after it.
    // Entry 0 is therefore index -1 and entry 1 is index 0.
    EXPECT_EQ(m_app.GetWaveDeviceIndex(), -1);

    m_app.Settings().Set("Trace", 1);
    m_app.Settings().Set("ShowFolder", 0);
    // What the FTP page stored during the run stays: the member is not newer than the store.
    WriteProfileInt("FTPSettings", "TransferMax", 4);
    m_app.OnAppExit();
    EXPECT_EQ(GetProfileInt("AppSetting", "Trace", 0), 1);
    EXPECT_EQ(GetProfileInt("FTPSettings", "ShowFolder", 1), 0);
    EXPECT_EQ(GetProfileInt("FTPSettings", "TransferMax", 0), 4);
    EXPECT_TRUE(g_bAppClosing);
    // Cleared by hand, since the guard acts only at the end of the test and ExitInstance below
    // should run with the flag off.
    g_bAppClosing = 0;

    CPlaySound* sound = m_app.GetSoundOutput();
    // The save at exit succeeded, so the code is 0; a failed save gives 1, as the settings tests
    // check.
    EXPECT_EQ(m_app.ExitInstance(), 0);
    EXPECT_TRUE(outputsRanAtQuit);
    EXPECT_EQ(m_app.GetSoundOutput(), nullptr);
    EXPECT_EQ(m_app.GetFileOutput(), nullptr);
    EXPECT_EQ(m_app.GetPlayEngine(), nullptr);
    EXPECT_EQ(m_app.GetMainWnd(), nullptr);
    (void)sound;
}

// SIGTERM while the running program waits in a modal box: the box goes, the Exit command runs
// (settings saved) and the event loop ends as after Exit.
TEST_F(StartupTest, SigtermDuringAModalBoxRunsExit) {
    const talvo::test::AppClosingGuard closing;  // the exit sets it
    ASSERT_TRUE(m_app.InitInstance({"-4", "-N"}));
    m_app.Settings().Set("Trace", 1);  // changed during the run; only Exit stores it
    bool boxReturned = false;
    // A zero timer waits until Run has started the event loop, so the box opens inside the running
    // program. The inner timer is queued before exec and fires in the box's own nested loop, which
    // is the case under test.
    QTimer::singleShot(0, [&] {
        QMessageBox box(QMessageBox::Question, "TalvoView4", "Restart Now?",
                        QMessageBox::Yes | QMessageBox::No);
        QTimer::singleShot(0, [] { std::raise(SIGTERM); });
        box.exec();
        boxReturned = true;
    });
    // Run can return only after box.exec has returned, because the box's loop is nested inside it.
    // A box that stayed open would hang the test here.
    EXPECT_EQ(m_app.Run(), 0);
    EXPECT_TRUE(boxReturned);
    EXPECT_TRUE(g_bAppClosing);
    EXPECT_EQ(GetProfileInt("AppSetting", "Trace", 0), 1);
    // The window is hidden but still exists after Run; ExitInstance in TearDown is what lets it
    // go.
    EXPECT_FALSE(m_app.GetMainWnd()->isVisible());
    resetTerminateForTest();
}

// An engine that does not end holds Exit up only for the bounded wait.
TEST_F(StartupTest, ExitWaitIsBounded) {
    FakePlayEngine* engine = nullptr;
    m_app.SetPlayEngineFactory([&](CVornexApp&) {
        auto e = std::make_unique<FakePlayEngine>();
        e->ignoreQuit = true;
        engine = e.get();
        return e;
    });
    ASSERT_TRUE(m_app.InitInstance({"-4"}));
    // Shortened so that the test does not sit through the usual wait. The limit of 2000 ms below
    // leaves ample room for a slow machine.
    m_app.m_nQuitWaitMs = 100;
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(m_app.ExitInstance(), 0);
    EXPECT_LT(t.elapsed(), 2000);
    EXPECT_EQ(m_app.GetPlayEngine(), nullptr);
    EXPECT_EQ(m_app.GetSoundOutput(), nullptr);
    // The abandoned engine still ends with the process.
    engine->ignoreQuit = false;
    // The application has dropped its pointer, but the engine object and its thread still exist.
    // It is now told to quit again and joined, so that the thread does not run on into later
    // tests.
    engine->PostThreadMessage(WM_PLAYER_QUIT, 0, 0);
    EXPECT_TRUE(engine->Join(5000));
}

TEST_F(StartupTest, StoredWaveDeviceIsSelectedByName) {
    // The stored name is in second place, so a match by name gives index 1, while taking the first
    // device would give 0.
    m_app.m_listWaveDevices = [] { return std::vector<std::string>{"hw:9,9", "null"}; };
    m_app.SelectProfile(5);
    WriteProfileString("SoundSetting", "WaveDevice", "null");
    ASSERT_TRUE(m_app.InitInstance({"-5"}));
    EXPECT_EQ(m_app.GetWaveDeviceIndex(), 1);  // list entry 2
    m_app.SelectWaveDevice(0);
    m_app.Settings().Save({"WaveDevice"});
    // Choosing the default device stores an empty name. The fallback "-" distinguishes that from a
    // name that is not stored at all.
    EXPECT_EQ(GetProfileString("SoundSetting", "WaveDevice", "-"), "");
}

// A channel heard live holds the output device: choosing another device ends the listening
// (the unit is told, the channel button and the player let go) before the device changes.
TEST_F(StartupTest, ChangingTheOutputDeviceEndsLiveListeningFirst) {
    talvo::test::UnitSimProcess sim;
    ASSERT_TRUE(sim.Start(TALVO_SOURCE_DIR, {"--channels", "4"}));
    // Sets the port variables when constructed and removes them when destroyed, so they are also
    // removed when an ASSERT leaves the test early. The variables must be in place before start-up
    // opens the connection.
    struct Ports {
        Ports(const talvo::test::UnitSimProcess::UnitPorts& u) {
            setenv("TALVO_UNIT_CMD_PORT", std::to_string(u.cmd).c_str(), 1);
            setenv("TALVO_UNIT_AUDIO_PORT", std::to_string(u.audio).c_str(), 1);
        }
        ~Ports() {
            unsetenv("TALVO_UNIT_CMD_PORT");
            unsetenv("TALVO_UNIT_AUDIO_PORT");
        }
    } ports(sim.units[0]);
    m_app.SelectProfile(4);
    std::vector<CMyDataConnection> units(1);
    units[0].m_strName = "Sim";
    units[0].m_strAddress = sim.units[0].addr;
    // The unit is stored in profile 4 before InitInstance, which then loads it as unit 0 of the
    // frame.
    ASSERT_TRUE(SerializeUnitConnections(true, units, false, false, nullptr, &m_app));
    FakePlayEngine* engine = nullptr;
    m_app.SetPlayEngineFactory([&](CVornexApp&) {
        auto e = std::make_unique<FakePlayEngine>();
        e->playing = true;  // every play starts
        engine = e.get();
        return e;
    });
    ASSERT_TRUE(m_app.InitInstance({"-4"}));
    CMainFrame* frame = m_app.GetMainFrame();
    frame->Units().SetUnitMonitoring(0, true);
    // The unit answers over the loopback; a loaded machine may take its time.
    ASSERT_TRUE(waitFor([&] { return frame->Units().IsUnitMonitored(0); }, 30000));
    ASSERT_TRUE(waitFor([&] { return frame->Units().GetUnitConnection(0)->IsConnected(); }, 30000));

    frame->SendMessage(UM_CHANNEL_EXAMINE, 2, 0);
    ASSERT_TRUE(waitFor([&] { return m_app.GetWinAmp()->IsPlaying(); }));
    ASSERT_EQ(frame->Units().GetUnitBar(0)->GetChannelListen(2), 1);
    // The counter comes from the simulated unit, so this proves that the request arrived there and
    // not merely that the frame changed its own state.
    ASSERT_TRUE(waitFor([&] { return sim.Stats()["exam_on"] == 1; }, 10000));
    // Remembers how many messages the engine has received so far, so that the search below looks
    // only at those caused by the change of device.
    const size_t postedBefore = engine->posted().size();
    ASSERT_EQ(m_app.GetWaveDeviceIndex(), -1);

    m_app.SelectWaveDevice(1);
    EXPECT_EQ(m_app.GetWaveDeviceIndex(), 0);
    // No events are processed between the change and these checks: the player and the channel
    // button must have let go before SelectWaveDevice returns. Only the unit's confirmation below
    // is waited for.
    EXPECT_FALSE(m_app.GetWinAmp()->IsPlaying());
    EXPECT_EQ(frame->Units().GetUnitBar(0)->GetChannelListen(2), 0);
    const auto posted = engine->posted();
    EXPECT_TRUE(std::any_of(posted.begin() + long(postedBefore), posted.end(),
                            [](const auto& p) { return p.id == WM_PLAYER_STOP; }));
    EXPECT_TRUE(waitFor([&] { return sim.Stats()["exam_off"] == 1; }, 10000));
    // Exits while the simulated unit still runs. The local objects are destroyed before TearDown,
    // so leaving the exit to TearDown would let the unit disappear first.
    m_app.ExitInstance();
}

TEST_F(StartupTest, SecondStartOfAProfileBringsTheFirstForward) {
    ASSERT_TRUE(m_app.InitInstance({"-6"}));
    // Hidden on purpose, so that its being visible later can only come from the second start.
    m_app.GetMainWnd()->hide();

    // The second start is a second object in this process. It needs its own hook, because the
    // fixture's hook is set only on m_app and theApp.
    CVornexApp second;
    second.SetMessageBoxHook([](const QString&, uint32_t) { return IDOK; });
    second.m_listWaveDevices = m_app.m_listWaveDevices;
    EXPECT_FALSE(second.InitInstance({"-6"}));
    EXPECT_EQ(second.GetMainWnd(), nullptr);
    second.ExitInstance();
    // The request crosses a local socket; a loaded machine may take its time.
    EXPECT_TRUE(waitFor([&] { return m_app.GetMainWnd()->isVisible(); }, 30000));

    CVornexApp other;
    other.SetMessageBoxHook([](const QString&, uint32_t) { return IDOK; });
    other.m_listWaveDevices = m_app.m_listWaveDevices;
    // A different profile starts normally while the first is running, so the check for a running
    // instance is made per profile.
    EXPECT_TRUE(other.InitInstance({"-7"}));
    other.ExitInstance();
}

// A second start while the window is shown maximised keeps it maximised (the state it has now,
// not the one stored at start-up).
TEST_F(StartupTest, SecondStartKeepsAMaximisedWindowMaximised) {
    ASSERT_TRUE(m_app.InitInstance({"-6", "-N"}));
    m_app.GetMainWnd()->showMaximized();
    ASSERT_TRUE(waitFor([&] { return m_app.GetMainWnd()->isMaximized(); }));
    ASSERT_FALSE(m_app.WasMaximised());  // nothing stored: not maximised at start-up

    CVornexApp second;
    second.SetMessageBoxHook([](const QString&, uint32_t) { return IDOK; });
    second.m_listWaveDevices = m_app.m_listWaveDevices;
    EXPECT_FALSE(second.InitInstance({"-6"}));
    second.ExitInstance();
    // The request crosses a local socket; the first instance then takes the window's state.
    EXPECT_TRUE(waitFor([&] { return m_app.WasMaximised(); }, 30000));
    // Handles events that are still queued, so that a late restore to normal size would show in
    // the check that follows.
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_app.GetMainWnd()->isMaximized());
}

// A socket file left by an instance that died does not stop the next start.
TEST_F(StartupTest, StaleInstanceSocketIsReplaced) {
    std::filesystem::create_directories(m_dir.file("run"));
    const QString path = CCJInstanceCheck::SocketPath("TalvoView6");
    // An ordinary empty file takes the place of the leftover socket: the path exists, but nothing
    // answers on it. The folder is created first because no instance has made it yet.
    writeFile(path.toStdString(), "");
    CCJInstanceCheck first;
    EXPECT_TRUE(first.Check("TalvoView6", true));
    int activated = 0;
    first.SetActivateHandler([&] { ++activated; });
    CCJInstanceCheck second;
    // False means that another instance holds the name. The attempt also notifies that instance,
    // whose handler runs when the event loop is processed in waitFor.
    EXPECT_FALSE(second.Check("TalvoView6", true));
    EXPECT_TRUE(waitFor([&] { return activated == 1; }));
}

// Only regular *.tmp and *.tmp.wav files of the profile's own folder go; links, other files and
// other folders stay.
TEST_F(StartupTest, TemporaryFilesAreCleanedInTheProfileFolderOnly) {
    namespace fs = std::filesystem;
    const std::string own = m_dir.file("cache/profile-8");
    const std::string other = m_dir.file("elsewhere");
    fs::create_directories(own);
    fs::create_directories(other);
    writeFile(own + "/a.tmp", "x");
    writeFile(own + "/b.tmp.wav", "x");
    writeFile(own + "/keep.wav", "x");
    writeFile(other + "/c.tmp", "x");
    // The link's name matches *.tmp and its target lies in the other folder. Both must survive:
    // the link because it is not a regular file, the target because of where it is.
    fs::create_symlink(other + "/c.tmp", own + "/link.tmp");
    m_app.SelectProfile(8);
    // The user's temporary folder points elsewhere. It is the one GetTempDir returns, yet cleaning
    // keeps to the profile's own folder, so c.tmp stays.
    WriteProfileString("AppSetting", "TMPDir", other);
    ASSERT_TRUE(m_app.InitInstance({"-8"}));
    EXPECT_FALSE(fs::exists(own + "/a.tmp"));
    EXPECT_FALSE(fs::exists(own + "/b.tmp.wav"));
    EXPECT_TRUE(fs::exists(own + "/keep.wav"));
    // is_symlink looks at the link itself, whereas exists would follow it and report on the
    // target.
    EXPECT_TRUE(fs::is_symlink(own + "/link.tmp"));
    EXPECT_TRUE(fs::exists(other + "/c.tmp"));
    EXPECT_EQ(m_app.GetTempDir(), other);
}

TEST_F(StartupTest, LanguageBundleOnlyOfTheSameVersion) {
    namespace fs = std::filesystem;
    fs::create_directories(m_dir.file("prog"));
    // The three outcomes differ in what happens to the chosen language: a missing bundle is
    // reported and the choice kept, one of another version is reported and the choice reset to 0,
    // and a matching one loads silently.
    struct Case {
        int language;
        const char* file;
        const char* version;  // null: no file
        const char* message;  // null: none
        int languageAfter;
    } cases[] = {
        {7, "TVnn.lang", nullptr,
         "ERROR : Language support TVnn.lang not found.\nUse Default English Library.", 7},
        {3, "TVfr.lang", "0.0.1", "ERROR : Incorrect Language DLL version: ", 0},
        {1, "TVru.lang", programVersion(), nullptr, 1},
    };
    // Each row uses a profile of its own, so a language stored by one row does not affect the
    // next.
    int profile = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        if (c.version)
            writeFile(m_dir.file("prog/") + c.file, std::string("{\"version\":\"") + c.version +
                                                        "\",\"strings\":{\"1036\":\"E: \"}}");
        CVornexApp app;
        app.SetMessageBoxHook([this](const QString& p, uint32_t t) {
            m_boxes.push_back({p, t});
            return IDOK;
        });
        app.m_listWaveDevices = m_app.m_listWaveDevices;
        app.SelectProfile(profile);
        WriteProfileInt("AppSetting", "Language", c.language);
        m_boxes.clear();
        ASSERT_TRUE(app.InitInstance({"-" + std::to_string(profile)}));
        if (c.message) {
            ASSERT_EQ(m_boxes.size(), 1u);
            // Only the beginning is compared, because the version message goes on after the text
            // given in the table.
            EXPECT_TRUE(m_boxes[0].prompt.startsWith(c.message)) << m_boxes[0].prompt.toStdString();
        } else {
            EXPECT_TRUE(m_boxes.empty());
            EXPECT_FALSE(app.GetLanguageDll().isEmpty());
        }
        EXPECT_EQ(app.GetLanguage(), c.languageAfter);
        // Read before ExitInstance, so the reset to 0 must have been stored during start-up and
        // not by a save at exit.
        EXPECT_EQ(GetProfileInt("AppSetting", "Language", -1), c.languageAfter);
        app.ExitInstance();
        ++profile;
    }
}

TEST_F(StartupTest, UnreadableSettingsAreReported) {
    m_app.SelectProfile(9);
    // Welcome is expected to be a number; stored as text it falls back to its default of 1. The
    // box names section and value, and start-up goes on.
    setRaw("AppSetting", "Welcome", REG_SZ, std::string("yes\0", 4));
    ASSERT_TRUE(m_app.InitInstance({"-9"}));
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_TRUE(m_boxes[0].prompt.contains("AppSetting\\Welcome"));
    EXPECT_EQ(m_app.Settings().Int("Welcome"), 1);
}

TEST_F(StartupTest, UnparsableStoreIsReported) {
    std::filesystem::create_directories(m_dir.file("cfg"));
    writeFile(m_dir.file("cfg/registry.dat"), "not a store\n");
    // The store is a single shared object, so it has to be opened again to read the file that was
    // just written.
    RegistryStore::reopenInstance();
    ASSERT_TRUE(m_app.InitInstance({"-9"}));
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_TRUE(m_boxes[0].prompt.startsWith("Some settings could not be read"));
    EXPECT_EQ(m_app.Settings().Int("Welcome"), 1);
}

// An answer given with "don't show again" holds for the run; the next start asks again.
TEST_F(StartupTest, RememberedAnswersLastOneRun) {
    ASSERT_TRUE(m_app.InitInstance({"-1"}));
    int shown = 0;
    m_app.SetMessageBoxHook([&](const QString&, uint32_t) {
        ++shown;
        return IDYES;
    });
    const uint32_t type = MB_YESNO | MB_DONOTASKAGAIN;
    EXPECT_EQ(m_app.DoMessageBox("Delete?", type), IDYES);
    EXPECT_EQ(m_app.DoMessageBox("Delete?", type), IDYES);
    EXPECT_EQ(m_app.DoMessageBox("Other?", type), IDYES);
    EXPECT_EQ(m_app.DoMessageBox("Plain", MB_OK), IDYES);
    EXPECT_EQ(m_app.DoMessageBox("Plain", MB_OK), IDYES);
    EXPECT_EQ(shown, 4);
    m_app.ExitInstance();
    // The counting hook is taken out during the second start, so a box shown by start-up would not
    // change the count.
    m_app.SetMessageBoxHook([](const QString&, uint32_t) { return IDOK; });
    ASSERT_TRUE(m_app.InitInstance({"-1"}));
    m_app.SetMessageBoxHook([&](const QString&, uint32_t) {
        ++shown;
        return IDNO;
    });
    // The answer differs from the first run's, so IDNO shows that it was asked for again and not
    // remembered.
    EXPECT_EQ(m_app.DoMessageBox("Delete?", type), IDNO);
    EXPECT_EQ(shown, 5);
}

// ---- Services.

TEST_F(StartupTest, ErrorBoxTextAndCut) {
    RegisterAppStrings();
    ErrorMessageBox("File %s", "a.wav");
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].prompt, "ERROR : File a.wav");
    EXPECT_EQ(m_boxes[0].type & 0xF0, uint32_t(MB_ICONSTOP));
    // The limit applies to the whole text with its prefix: the 8 characters of "ERROR : " and 1015
    // of the 3000 letters make 1023.
    ErrorMessageBox("%s", std::string(3000, 'x').c_str());
    EXPECT_EQ(m_boxes[1].prompt.size(), 1023);
    // This variant shows the formatted text without the prefix and returns -1.
    EXPECT_EQ(ErrorDialogFormat("n=%d", 5), -1);
    EXPECT_EQ(m_boxes[2].prompt, "n=5");
}

// The text has fixed lines even when parts are missing: a null operation and code 0 leave their
// places empty, and a number that is not known reads as Unknown. SocketErrorText only builds the
// text; SocketErrorCode shows it and returns -1, hence exactly one box.
TEST_F(StartupTest, SocketErrorReport) {
    RegisterAppStrings();
    EXPECT_EQ(
        SocketErrorText(10061, "Connect"),
        "Microsoft Socket Error\r\nConnect - ER10061\r\nWSAECONNREFUSED: Connection refused\r\n");
    EXPECT_EQ(SocketErrorText(0, nullptr), "Microsoft Socket Error\r\n - ER0\r\n\r\n");
    EXPECT_EQ(SocketErrorText(12345, "x"), "Microsoft Socket Error\r\nx - ER12345\r\nUnknown\r\n");
    EXPECT_EQ(SocketErrorCode(10061, "Connect"), -1);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_TRUE(m_boxes[0].prompt.contains("ER10061"));
}

TEST(AccessPassword, VerifierAndOlderForm) {
    const std::string a = MakeAccessPasswordVerifier("secret");
    const std::string b = MakeAccessPasswordVerifier("secret");
    // Two verifiers of the same password differ, so they cannot be compared with each other; a
    // password has to be tested with CheckAccessPassword.
    EXPECT_NE(a, b);
    EXPECT_TRUE(IsAccessPasswordVerifier(a));
    EXPECT_EQ(a.find("secret"), std::string::npos);
    EXPECT_TRUE(CheckAccessPassword("secret", a));
    EXPECT_TRUE(CheckAccessPassword("secret", b));
    EXPECT_FALSE(CheckAccessPassword("Secret", a));
    // An empty stored value accepts nothing, not even an empty password.
    EXPECT_FALSE(CheckAccessPassword("", ""));
    EXPECT_FALSE(CheckAccessPassword("x", ""));

    // In the older form two hex digits make one character, in either case of letters. A digit left
    // over at the end is dropped, so "9E9" gives the same as "9E". The result replaces the input
    // string.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"9E9D9C", "abc"}, {"", ""}, {"9E9", "a"}, {"9e9d", "ab"}};
    for (const auto& c : cases) {
        std::string s = c.in;
        DecodeAccessPassword(s);
        EXPECT_EQ(s, c.out) << c.in;
    }
    EXPECT_TRUE(CheckAccessPassword("abc", "9E9D9C"));
    EXPECT_FALSE(CheckAccessPassword("abd", "9E9D9C"));
}

TEST_F(StartupTest, AccessPasswordIsSavedAsVerifierOnly) {
    m_app.SelectProfile(0);
    // Switching the password on with an empty text is refused, and the switch stays off.
    EXPECT_FALSE(m_app.SetAccessPassword(true, ""));
    EXPECT_EQ(m_app.Settings().Int("bPropPass"), 0);
    // A value in the older form becomes a verifier at the next save.
    WriteProfileInt("AppSetting", "bPropPass", 1);
    WriteProfileString("AppSetting", "sPropPass", "9E9D9C");
    m_app.LoadAppSettings();
    // The older form is accepted as it is after loading; the conversion happens in the save that
    // follows.
    EXPECT_TRUE(m_app.CheckAccessPasswordInput("abc"));
    m_app.SaveAllSettings();
    const std::string stored = GetProfileString("AppSetting", "sPropPass", "");
    EXPECT_TRUE(IsAccessPasswordVerifier(stored));
    EXPECT_TRUE(CheckAccessPassword("abc", stored));

    ASSERT_TRUE(m_app.SetAccessPassword(true, "new one"));
    m_app.SaveAllSettings();
    CVornexApp back;
    back.SelectProfile(0);
    back.LoadAppSettings();
    EXPECT_EQ(back.Settings().Int("bPropPass"), 1);
    EXPECT_TRUE(back.CheckAccessPasswordInput("new one"));
    EXPECT_FALSE(back.CheckAccessPasswordInput("abc"));
}

// ---- Player commands.

TEST(PlayerCommands, TempoOfTheSlider) {
    struct Case {
        int slider;
        int32_t tempo;
    } cases[] = {{-10, 0xC000}, {0, 0x10000},  {10, 0x18000},
                 {-20, 0x8000}, {20, 0x20000}, {1, 0x10CCD}};
    for (const auto& c : cases) EXPECT_EQ(TempoFromSlider(c.slider), c.tempo) << c.slider;
}

// The panel pumps while a play starts: the player's pump runs what is queued and returns.
TEST(PlayerCommands, PumpRunsQueuedWorkAndReturns) {
    CVornexApp app;
    CAppPlayer player(app);
    bool ran = false;
    // A queued call does not run at once, so ran can become true only if PumpMessages really
    // processes waiting events.
    QMetaObject::invokeMethod(qApp, [&ran] { ran = true; }, Qt::QueuedConnection);
    player.PumpMessages();
    EXPECT_TRUE(ran);
}

// The external player of an FTP recording gets the parameters the frame stored for the play.
TEST(PlayerCommands, FtpPlayParamsReachTheExternalPlayer) {
    CVornexApp app;
    CAppPlayer player(app);
    FtpPlayParams params;
    params.host = "10.0.0.21";
    params.user = "op";
    params.password = "secret";
    params.remoteFile = "/USB_DISK/a.wav";
    FtpPlayParamsStore::Set(params);
    std::string host, user, path;
    player.GetFtpPlayParams(&host, &user, &path);
    EXPECT_EQ(host, "10.0.0.21");
    EXPECT_EQ(user, "op");
    EXPECT_EQ(path, "/USB_DISK/a.wav");
    // The parameters are kept for the whole process; they are emptied so that later tests do not
    // see them.
    FtpPlayParamsStore::Set({});
}

// Makes a series of calls, some of which do not fit the current state, and compares the complete
// list of messages the engine received. A call that should be ignored has to leave no message.
TEST(PlayerCommands, PostsOnlyWhatTheStateAllows) {
    CVornexApp app;
    // Without an engine nothing happens.
    EXPECT_FALSE(app.PlayFile("x.wav", 0, false, false, false));
    EXPECT_EQ(app.GetPlayPosition(), 0);
    EXPECT_FALSE(app.WaitPlayEngineIdle());

    FakePlayEngine* engine = nullptr;
    app.SetPlayEngineFactory([&](CVornexApp&) {
        auto e = std::make_unique<FakePlayEngine>();
        engine = e.get();
        return e;
    });
    // The engine is created directly, without InitInstance, so no window or sound output is
    // involved.
    app.CreatePlayEngine();
    ASSERT_NE(engine, nullptr);

    app.StopPlay();  // nothing plays: nothing posted
    app.m_nLiveUnit = 2;
    app.m_nCurrentSourceKind = 3;
    app.SetRealTimeRate(1, 16000);  // not the live unit
    app.SetRealTimeRate(2, 16000);
    app.QueryRealTimeCodec(2);
    app.SetSignalGenRate(11025);  // the source is not the generator
    app.SeekPlay(2500);
    app.SetPlayReverse(true);
    app.SetTimePitch(-10, false, true);
    engine->playing = true;
    // The same call as at the beginning, but now something plays, so this time WM_PLAYER_STOP is
    // posted.
    app.StopPlay();
    EXPECT_EQ(app.GetPlayPosition(), 1500);
    const auto posted = engine->posted();
    std::vector<std::pair<uint32_t, int64_t>> got;
    // Reverse carries its value in wParam and the other messages in lParam, so the matching one is
    // picked for the comparison.
    for (const auto& p : posted)
        got.push_back({p.id, p.id == WM_PLAYER_REVERSE ? int64_t(p.wParam) : p.lParam});
    // Seven messages in the order of the calls. The first StopPlay, the rate for unit 1 and the
    // generator rate are absent. Slider -10 arrives as the tempo 0xC000, and asking for the
    // position posts a message of its own.
    const std::vector<std::pair<uint32_t, int64_t>> expected = {
        {WM_PLAYER_RATE, 16000}, {WM_PLAYER_CODEC_MODE, 0}, {WM_PLAYER_SEEK, 2500},
        {WM_PLAYER_REVERSE, 1},  {WM_PLAYER_TEMPO, 0xC000}, {WM_PLAYER_STOP, 0},
        {WM_PLAYER_GET_POS, 0}};
    EXPECT_EQ(got, expected);
    EXPECT_EQ(app.GetTimePitchSlider(), -10);

    // Play to file drops the two pass-through options; the stopped flag is cleared first.
    engine->stopped = true;
    // Both options are requested here and must arrive switched off because the play goes to a
    // file; the second play, not to a file, keeps its option.
    EXPECT_TRUE(app.PlayFile("a.wav", 2, true, true, true));
    EXPECT_FALSE(engine->stopped);
    ASSERT_EQ(engine->plays.size(), 1u);
    EXPECT_TRUE(engine->plays[0].toFile);
    EXPECT_FALSE(engine->plays[0].option14);
    EXPECT_FALSE(engine->plays[0].option13);
    EXPECT_TRUE(app.PlayFile("b.wav", 0, false, true, false));
    EXPECT_TRUE(engine->plays[1].option14);

    // The wait ends at once on a refused recording and on a started one.
    engine->playing = false;
    engine->stopped = true;
    EXPECT_FALSE(app.WaitPlayEngineIdle());
    engine->stopped = false;
    engine->playing = true;
    EXPECT_TRUE(app.WaitPlayEngineIdle());
    app.SetPlayEngineFlag();
    EXPECT_TRUE(engine->resizeRequested);
    // These tests have no fixture whose TearDown would end the engine, so it is done here.
    app.ExitInstance();
}

}  // namespace

namespace {

// Without a factory the application runs the playback engine itself; until sources exist a play
// request ends as stopped, and Exit quits the engine.
TEST_F(StartupTest, RealEngineRefusesWithoutSources) {
    ASSERT_TRUE(m_app.InitInstance({"-4"}));
    ASSERT_NE(m_app.GetPlayEngine(), nullptr);
    // True means only that the request was passed on. That the file cannot be played shows
    // afterwards, when the wait returns false and the engine is marked as stopped.
    EXPECT_TRUE(m_app.PlayFile(m_dir.file("none.wav"), 0, false, false, false));
    EXPECT_FALSE(m_app.WaitPlayEngineIdle());
    EXPECT_TRUE(m_app.GetPlayEngine()->IsStopped());
    m_app.StopPlay();
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(m_app.ExitInstance(), 0);
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_EQ(m_app.GetPlayEngine(), nullptr);
}

TEST_F(StartupTest, HostsGiveCopiesOfTheSettings) {
    m_app.SelectProfile(0);
    WriteProfileInt("FTPSettings", "TransferMax", 4);
    WriteProfileInt("FTPSettings", "UseMFCFTP", 1);
    WriteProfileString("SoundSetting", "WavCheckBlock", "1 2 ABCD ffff");
    m_app.LoadAppSettings();
    CAppHosts& h = m_app.Hosts();
    const FtpSettings ftp = h.GetFtpSettings();
    EXPECT_EQ(ftp.transferMax, 4);
    EXPECT_FALSE(ftp.useOwnClient);
    EXPECT_EQ(ftp.port, 21);
    // The text is read as four hexadecimal numbers, in either case of letters.
    EXPECT_EQ(h.GetWavCheckBlock(), (std::array<uint16_t, 4>{1, 2, 0xABCD, 0xFFFF}));
    // Three numbers instead of four: the value is rejected as a whole and the default block used,
    // rather than filling up the missing part, and the entry is listed as a problem.
    WriteProfileString("SoundSetting", "WavCheckBlock", "1 2 3");
    m_app.LoadAppSettings();
    EXPECT_EQ(h.GetWavCheckBlock(), kDefaultWavCheckBlock);
    EXPECT_EQ(m_app.GetLoadProblems(), std::vector<std::string>{"SoundSetting\\WavCheckBlock"});

    talvo::UnitLinkProfile p;
    ASSERT_EQ(m_app.m_units.size(), 1u);
    // Changed after loading and found again in the profile below, so the host reads the
    // application's current unit list when asked.
    m_app.m_units[0].m_strLogin = "op";
    EXPECT_TRUE(h.GetUnitLinkProfile(0, &p));
    EXPECT_EQ(p.host.toStdString(), m_app.m_units[0].m_strAddress);
    EXPECT_EQ(p.login, "op");
    // There is one unit, so index 1 is past the end and the call reports false.
    EXPECT_FALSE(h.GetUnitLinkProfile(1, &p));
    h.SetBusy();
    EXPECT_TRUE(m_app.IsBusy());
}

}  // namespace
