/*
 * Checks how an application object reads its settings from the profile store, brings them into
 * range and writes them back. Load tests put values into the store, call LoadAppSettings and
 * compare what Settings() returns; save tests change values in the object, save, and read the
 * store directly. The fixture selects profile 0 before each body, so the store helpers and m_app
 * work on the same profile. Where GetProfileInt is given a default of -1, a result of -1 means
 * that nothing is stored under that name. The last tests compare the key constants with the
 * settings table that the lookups by name depend on.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <ctime>
#include <set>

#include "app/app_frame_host.h"
#include "app/app_hosts.h"
#include "app/vornex_app.h"
#include "app_fixture.h"
#include "controls/message_pump.h"
#include "platform/registry.h"
#include "platform/setting_keys.h"
#include "support/file_size_limit.h"
#include "support/app_closing_guard.h"

using namespace talvo;

namespace {

// m_app is a member and so is constructed before SetUp runs. Choosing the profile therefore waits
// until AppFixture::SetUp has finished, not until construction.
class SettingsTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        m_app.SelectProfile(0);
    }
    CVornexApp m_app;
};

// Nothing is written before the load, so the expected values are the defaults. A changed default
// has to be changed here too.
TEST_F(SettingsTest, EmptyStoreGivesTheDefaults) {
    m_app.LoadAppSettings();
    const CAppSettings& set = m_app.Settings();
    struct Case {
        const char* name;
        int expected;
    } cases[] = {
        {"Language", 0},
        {"Welcome", 1},
        {"Splash", 1},
        {"Tree", 1},
        {"Panel1", 1},
        {"NotTypSysLog", 0},
        {"TraceTypeSoundStatus", 1},
        {"MenuLocalOp", 1},
        {"RefreshLimit", 10000},
        {"QueryClearLog", 1},
        {"nSyncPeriod", 60},
        {"bSyncWarn", 1},
        {"bParamsAutoRefresh", 1},
        {"LocalLogRegen", 1},
        {"SoundAPI", 1},
        {"AbsTime", 1},
        {"PlayFTPBuff", 1},
        {"TimePitchBands", 256},
        {"GraphicEQ", 1},
        {"LimiterThreshHold", 20},
        {"FileInfo", 1},
        {"TransferType", 2},
        {"ConnectionTimeout", 5},
        {"FTPSProxyPort", 7000},
        {"UseMFCFTP", 0},
        {"ShowFolder", 1},
    };
    // EXPECT keeps the loop going after a mismatch, and the printed key tells which row failed.
    for (const auto& c : cases) EXPECT_EQ(set.Int(c.name), c.expected) << c.name;
    // The DSP rows are the chain's own block.
    EXPECT_EQ(set.Dsp().TimePitchBands, 256);
    // The same value was read by its text key in the table above; here it is read by entry number
    // from the DSP block, so both routes have to agree.
    EXPECT_EQ(set.Dsp().Get(DspSettings::LimiterThreshHold), 20);
    // This is the value after a plain load. InitInstance later fits a default volume to the sound
    // control, as the start-up tests check, so the two expectations differ on purpose.
    EXPECT_EQ(uint32_t(set.Int("SoundVolume")), 0x7fffffffu);
    EXPECT_EQ(set.Str("PlayerBuff"), "xdg-open %1");
    EXPECT_EQ(set.Str("WaveDevice"), "");
    EXPECT_EQ(m_app.GetAppBkColor(0), 0xF0E2C8u);
    EXPECT_EQ(m_app.GetAppFgColor(1), 0x000080u);
    EXPECT_EQ(m_app.m_customColours[15], 0xFFFFFFu);
    // An absent value takes its default silently; a stored value of the wrong type is what gets
    // reported.
    EXPECT_TRUE(m_app.GetLoadProblems().empty());
    // One default unit profile; few units: one table per channel.
    ASSERT_EQ(m_app.m_units.size(), 1u);
    EXPECT_EQ(m_app.m_units[0].m_strName, "talvolog-1");
    EXPECT_EQ(m_app.m_bTablesPerChannel, 1);
    EXPECT_TRUE(set.On("DspActive"));  // GraphicEQ and FiltrDC are on by default
}

// Stored values outside their range are clamped; booleans read as on when non-zero.
TEST_F(SettingsTest, LoadClampsStoredValues) {
    struct Case {
        const char* section;
        const char* name;
        int stored;
        int expected;
    } cases[] = {
        {"AppSetting", "RefreshLimit", 3, 10},
        {"AppSetting", "RefreshLimit", 0, 10},
        {"SoundSetting", "SoundBalance", 500, 128},
        {"SoundSetting", "SoundBalance", -500, -128},
        {"AppSetting", "TimePitchSlider", -30, -10},
        {"AppSetting", "Welcome", 7, 1},
        {"FTPSettings", "FTPSProxyPort", 70000, 65535},
        {"FTPSettings", "TransferMax", -4, 1},
        {"AppSetting", "nSyncPeriod", -5, 1},
        {"AppSetting", "nSyncPeriod", 10000, 9999},
        {"AppSetting", "RefreshLimit", 2000000, 1000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + std::to_string(c.stored));
        // A failed write would leave the previous row's value in the store and make the comparison
        // meaningless, so the test stops here.
        ASSERT_TRUE(WriteProfileInt(c.section, c.name, c.stored));
        m_app.LoadAppSettings();
        EXPECT_EQ(m_app.Settings().Int(c.name), c.expected);
    }
    // DSP values are checked by entry number. Band 3 is reached as GraphicEQBand0 + 3, which needs
    // the band entries to stay consecutive. Its stored 99 is cut to 14, while the switches turn
    // any of the non-zero values here, even -1 and -2, into 1.
    struct DspCase {
        const char* name;
        int stored;
        int entry;
        int expected;
    } dspCases[] = {
        {"GraphicEQBand3", 99, DspSettings::GraphicEQBand0 + 3, 14},
        {"Dither", 9, DspSettings::Dither, 5},
        {"CompressorRatio", 1, DspSettings::CompressorRatio, 10},
        {"LimiterThreshHold", -3, DspSettings::LimiterThreshHold, 0},
        {"FiltrDC", 5, DspSettings::FiltrDC, 1},
        {"Filtration", -1, DspSettings::Filtration, 1},
        {"StripWAV", -2, DspSettings::StripWAV, 1},
    };
    for (const auto& c : dspCases) {
        WriteProfileInt("SoundSetting", c.name, c.stored);
        m_app.LoadAppSettings();
        EXPECT_EQ(m_app.Settings().Dsp().Get(c.entry), c.expected) << c.name;
    }
    WriteProfileInt("SoundSetting", "TimePitchOrder", 40);
    WriteProfileInt("SoundSetting", "SoundVolume", 0);
    // The top byte is dropped on load: 0xFF123456 comes back as 0x123456. The cast is there
    // because the helper stores an int.
    WriteProfileInt("ColourSetting", "AppBkClr0", int(0xFF123456));
    // RecurceDir reads as 0 after the load although 1 is stored, so the stored value has no effect
    // on it.
    WriteProfileInt("AppSetting", "RecurceDir", 1);
    m_app.LoadAppSettings();
    EXPECT_EQ(m_app.Settings().Int("SoundVolume"), 0) << "a muted volume is kept";
    // Opening the device is the step that may replace the volume, so the mute is checked before
    // and after it. Zero must not be mistaken for a volume that was never set.
    ASSERT_EQ(m_app.InitSoundDevice(), 0);
    EXPECT_EQ(m_app.Settings().Int("SoundVolume"), 0) << "the sound device keeps the mute";
    EXPECT_EQ(m_app.Settings().Dsp().TimePitchOrder, 12);
    EXPECT_EQ(m_app.GetAppBkColor(0), 0x123456u);
    EXPECT_EQ(m_app.Settings().Int("RecurceDir"), 0);
}

// The first load shows that mode 2 is accepted by itself, so the later 0 can come only from
// monitor mode. The stored name is MenuMonitor while the key in Settings() is MonitorMode; the two
// must not be mixed up.
TEST_F(SettingsTest, MonitorModeForcesLogLoadModeZero) {
    WriteProfileInt("AppSetting", "LogLoadMode", 2);
    m_app.LoadAppSettings();
    EXPECT_EQ(m_app.GetLogLoadMode(), 2);
    WriteProfileInt("AppSetting", "MenuMonitor", 1);
    m_app.LoadAppSettings();
    EXPECT_EQ(m_app.Settings().Int("MonitorMode"), 1);
    EXPECT_EQ(m_app.GetLogLoadMode(), 0);
    // Forcing the mode at load is no change of the user's: the exit save leaves it stored.
    m_app.SaveAllSettings();
    EXPECT_EQ(GetProfileInt("AppSetting", "LogLoadMode", -1), 2);
}

// A hand-edited store: values of the wrong type read as their defaults, are reported, and the
// values after them still load.
TEST_F(SettingsTest, WrongTypesAreDefaultedAndReported) {
    // The length is passed so that the terminating zero becomes part of the data; a string built
    // from the literal alone would stop before it. The text holds a digit, yet it is not
    // converted: Language falls back to 0.
    setRaw("AppSetting", "Language", REG_SZ, std::string("2\0", 2));
    setRaw("AppSetting", "Splash", REG_BINARY, "\x01\x02");
    setRaw("SoundSetting", "PlayerRT", REG_DWORD, std::string("\x01\0\0\0", 4));
    WriteProfileInt("AppSetting", "NoDataWarn", 0);
    WriteProfileString("SoundSetting", "WaveDevice", "null");
    m_app.LoadAppSettings();
    const CAppSettings& set = m_app.Settings();
    EXPECT_EQ(set.Int("Language"), 0);
    EXPECT_EQ(set.Int("Splash"), 1);
    EXPECT_EQ(set.Str("PlayerRT"), "xdg-open %1");
    EXPECT_EQ(set.Int("NoDataWarn"), 0);
    EXPECT_EQ(set.Str("WaveDevice"), "null");
    const auto& p = m_app.GetLoadProblems();
    // The comparison is exact, so the order of the entries counts and the two well-formed values
    // must not appear in the list.
    EXPECT_EQ(p, (std::vector<std::string>{"AppSetting\\Language", "AppSetting\\Splash",
                                           "SoundSetting\\PlayerRT"}));
}

// Sets values in one object, saves them, and reads them with a second object that has no memory of
// the first. A value that is set but not saved, or saved under another name than it is loaded
// from, fails here.
TEST_F(SettingsTest, EverySectionRoundTrips) {
    m_app.LoadAppSettings();
    CAppSettings& set = m_app.Settings();
    // Loading moves QueryDatFrom to the start of its day. A time within the day would come back
    // changed, so the test starts from a value that is already rounded.
    const int64_t from = SetTimeToDayStart(time(nullptr) - 5 * 86400);
    const struct {
        const char* key;
        int64_t value;
    } numbers[] = {
        {"Language", 3},           {"ShowMainWin", 1},       {"Trace", 1},
        {"Panel2", 1},             {"NotChLogEnd", 0},       {"FiltrMP3", 1},
        {"LocalLogRegen", 0},      {"TraceTypeSoundDTMF", 1}, {"TimePitchSlider", -4},
        {"MenuPlay", 0},           {"RefreshType", 2},       {"RefreshLimit", 500},
        {"QueryPostSorting", 0},   {"QueryDatFrom", from},   {"bSyncEn", 1},
        {"nSyncPeriod", 15},       {"bParamsAutoRefresh", 0}, {"SoundVolume", 1234},
        {"SoundBalance", -20},     {"LevelPeak", 0},         {"TimePitchOrder", 10},
        {"AudioByPass", 1},        {"GraphicEQBand9", -6},   {"StripWAV", 1},
        {"TransferType", 1},       {"FTPSProxyPort", 7100},  {"UseMFCFTP", 1},
    };
    const struct {
        const char* key;
        const char* value;
    } texts[] = {
        {"PlugDir", "/p"},         {"ArchiveDir", "/a"}, {"TMPDir", "/t"},
        {"ToolsDir", "/tools"},    {"RecreateLogPath", "/r"}, {"DectyptPath", "/d"},
        {"PlayerBuff", "vlc %1"},
    };
    for (const auto& n : numbers) set.Set(n.key, n.value);
    for (const auto& t : texts) set.SetStr(t.key, t.value);
    m_app.SetLogLoadMode(3);
    m_app.m_colours[4].background = 0x010203;
    m_app.m_customColours[3] = 0x445566;
    m_app.SaveAllSettings();
    // The exit save leaves values of the FTP page alone, so the section is saved separately; the
    // rows TransferType, FTPSProxyPort and UseMFCFTP depend on this call.
    set.SaveSection("FTPSettings");

    CVornexApp back;
    back.SelectProfile(0);
    back.LoadAppSettings();
    for (const auto& n : numbers) EXPECT_EQ(back.Settings().Int64(n.key), n.value) << n.key;
    for (const auto& t : texts) EXPECT_EQ(back.Settings().Str(t.key), t.value) << t.key;
    EXPECT_EQ(back.GetLogLoadMode(), 3);
    EXPECT_EQ(back.Settings().Dsp().TimePitchOrder, 10);
    EXPECT_EQ(back.Settings().Dsp().Get(DspSettings::GraphicEQBand0 + 9), -6);
    EXPECT_FALSE(back.Settings().On("DspActive"));  // bypassed
    // The sense is reversed between the two names: UseMFCFTP stored as 1 gives useOwnClient false.
    EXPECT_FALSE(back.Hosts().GetFtpSettings().useOwnClient);
    EXPECT_EQ(back.GetAppBkColor(4), 0x010203u);
    EXPECT_EQ(back.m_customColours[3], 0x445566u);
}

// The exit save leaves the FTP page's values and an unchanged load mode alone; a single value
// is written on its own.
TEST_F(SettingsTest, SavesWriteOnlyTheirValues) {
    m_app.LoadAppSettings();
    CAppSettings& set = m_app.Settings();
    set.Set("Trace", 1);
    set.Set("Tree", 0);
    set.Set("ShowFolder", 0);
    set.Set("TransferMax", 9);
    // Four values have changed in memory, but only the named one may reach the store; Tree and
    // ShowFolder must still be absent.
    set.Save({"Trace"});
    EXPECT_EQ(GetProfileInt("AppSetting", "Trace", -1), 1);
    EXPECT_EQ(GetProfileInt("AppSetting", "Tree", -1), -1);
    EXPECT_EQ(GetProfileInt("FTPSettings", "ShowFolder", -1), -1);
    m_app.SaveAllSettings();
    EXPECT_EQ(GetProfileInt("AppSetting", "Tree", -1), 0);
    // ShowFolder lies in the FTP section and is still written by the exit save, while TransferMax
    // from the same section is not.
    EXPECT_EQ(GetProfileInt("FTPSettings", "ShowFolder", -1), 0);
    EXPECT_EQ(GetProfileInt("FTPSettings", "TransferMax", -1), -1);
    EXPECT_EQ(GetProfileInt("AppSetting", "RecurceDir", -1), 0);
    EXPECT_EQ(GetProfileInt("LogMsg State", "Tables", -1), 0);  // saved with the others
    // The load mode is written only after it changed.
    EXPECT_EQ(GetProfileInt("AppSetting", "LogLoadMode", -1), -1);
    m_app.SetLogLoadMode(1);
    m_app.SaveAllSettings();
    EXPECT_EQ(GetProfileInt("AppSetting", "LogLoadMode", -1), 1);
    // The store is changed to 2 behind the object, which still holds 1. The next save must leave
    // the 2 alone, so a successful save has to end the state in which the load mode counts as
    // changed.
    WriteProfileInt("AppSetting", "LogLoadMode", 2);
    m_app.SaveAllSettings();
    EXPECT_EQ(GetProfileInt("AppSetting", "LogLoadMode", -1), 2);
    set.SaveSection("FTPSettings");
    EXPECT_EQ(GetProfileInt("FTPSettings", "TransferMax", -1), 9);
}

// Makes the save fail at exit and follows the result through three places: a message box, the
// error stream and the exit code. The marker is written first, so that there is earlier content
// whose survival can be checked.
TEST_F(SettingsTest, FailedExitSaveIsReportedAndTheExitCodeSaysSo) {
    const talvo::test::AppClosingGuard closing;  // the exit sets it
    m_app.LoadAppSettings();
    ASSERT_TRUE(WriteProfileString("AppSetting", "Marker", "before"));
    std::vector<QString> boxes;
    m_app.SetMessageBoxHook([&](const QString& text, uint32_t) {
        boxes.push_back(text);
        return IDOK;
    });
    m_app.Settings().Set("Tree", 0);
    // A full disk: the store's temporary file cannot be written.
    std::string err;
    {
        // The limit is confined to this block, so that the checks after it run without it.
        const FileSizeLimit full(512);
        ASSERT_TRUE(full.ok());
        testing::internal::CaptureStderr();
        m_app.OnAppExit();
        err = testing::internal::GetCapturedStderr();
    }

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].startsWith("The settings could not be saved")) << boxes[0].toStdString();
    EXPECT_NE(err.find("settings could not be saved"), std::string::npos) << err;
    // The new Tree value is absent and the marker is still there: the failed save left the earlier
    // store contents as they were.
    EXPECT_EQ(GetProfileInt("AppSetting", "Tree", -1), -1);
    EXPECT_EQ(GetProfileString("AppSetting", "Marker"), "before");
    // The save failed in OnAppExit, but the code is returned by ExitInstance, so the failure has
    // to be remembered between the two calls.
    EXPECT_EQ(m_app.ExitInstance(), 1);
}

// Without the flags the stored day is kept and widened to its full length, from its first to its
// last moment. With both flags on, the stored day of ten days ago is ignored and both ends move to
// today.
TEST_F(SettingsTest, QueryDatesFollowTheDayFlags) {
    const int64_t now = time(nullptr);
    const int64_t old = now - 10 * 86400;
    WriteProfileInt("AppSetting", "QueryDatFrom", int(old));
    WriteProfileInt("AppSetting", "QueryDatTo", int(old));
    m_app.LoadAppSettings();
    EXPECT_EQ(m_app.Settings().Int64("QueryDatFrom"), SetTimeToDayStart(old));
    EXPECT_EQ(m_app.Settings().Int64("QueryDatTo"), SetTimeToDayEnd(old));
    WriteProfileInt("AppSetting", "QueryThisDay", 1);
    WriteProfileInt("AppSetting", "QueryOneDay", 1);
    m_app.LoadAppSettings();
    EXPECT_EQ(m_app.Settings().Int64("QueryDatTo"), SetTimeToDayEnd(now));
    EXPECT_EQ(m_app.Settings().Int64("QueryDatFrom"), SetTimeToDayStart(now));
    // A day usually spans 86399 seconds from start to end. When the clocks go forward it has 23
    // hours, which gives 23 * 3600 - 1 = 82799, so that is the lower bound.
    EXPECT_EQ(SetTimeToDayEnd(now) - SetTimeToDayStart(now) >= 82799, true);
}

TEST_F(SettingsTest, DspActiveFollowsTheSwitches) {
    // A reference into the settings of m_app: changes made through d are what UpdateDspActive
    // sees.
    auto& d = m_app.Settings().Dsp();
    // Gives the rows a common base with nothing switched on. It is needed even for the first row,
    // because GraphicEQ and FiltrDC are on by default.
    auto allOff = [&] {
        d.GraphicEQ = 0;
        d.AudioByPass = 0;
        d.TimePitch = 0;
        for (int e :
             {DspSettings::FiltrDC, DspSettings::Filtration, DspSettings::Filtr100,
              DspSettings::FiltrPE, DspSettings::Limiter, DspSettings::DynamicProc,
              DspSettings::CompressorProc, DspSettings::GainBurst20, DspSettings::GainBurst40})
            d.Set(e, 0);
        m_app.Settings().Set("TimePitchSlider", 0);
    };
    allOff();
    EXPECT_FALSE(m_app.UpdateDspActive());
    // The rows come in pairs where a switch needs a partner: time pitch counts only with a slider
    // other than 0, and Filtr100 only together with Filtration. The last row turns on the
    // equaliser and the bypass together to show which one decides.
    struct Case {
        const char* what;
        std::function<void()> set;
        bool active;
    } cases[] = {
        {"time pitch without slider", [&] { d.TimePitch = 1; }, false},
        {"time pitch with slider",
         [&] {
             d.TimePitch = 1;
             m_app.Settings().Set("TimePitchSlider", 3);
         },
         true},
        {"filtr100 without filtration", [&] { d.Set(DspSettings::Filtr100, 1); }, false},
        {"filtr100 with filtration",
         [&] {
             d.Set(DspSettings::Filtr100, 1);
             d.Set(DspSettings::Filtration, 1);
         },
         true},
        {"limiter", [&] { d.Set(DspSettings::Limiter, 1); }, true},
        {"gain burst", [&] { d.Set(DspSettings::GainBurst40, 1); }, true},
        {"bypass wins",
         [&] {
             d.GraphicEQ = 1;
             d.AudioByPass = 1;
         },
         false},
    };
    for (const auto& c : cases) {
        allOff();
        c.set();
        EXPECT_EQ(m_app.UpdateDspActive(), c.active) << c.what;
    }
}

// Every key constant names a row and every row has its constant: a reader that names a key
// through SettingKey reaches the table.
TEST_F(SettingsTest, KeyConstantsAndTableAgree) {
    // The set holds string_view, so constants are compared by text and not by address. A text
    // listed twice is stored once, which makes the set smaller than the array.
    std::set<std::string_view> constants(std::begin(SettingKey::kAll), std::end(SettingKey::kAll));
    EXPECT_EQ(constants.size(), std::size(SettingKey::kAll)) << "a key named twice";
    for (const char* key : SettingKey::kAll) EXPECT_NE(FindSetting(key), nullptr) << key;
    // The DSP block's entries are named by its own table (dsp/dsp_settings.h).
    for (const auto& d : AppSettingTable())
        if (d.dspEntry < 0 || d.dspMember) EXPECT_TRUE(constants.count(d.key)) << d.key;
}

// The frame reads and writes by key through its host: every key it names is a row, keys are
// unique, and a write through the host is what the exit save stores.
TEST_F(SettingsTest, FrameKeysReachTheTable) {
    std::set<std::string_view> keys;
    // insert reports false in second when the key is already present, which is how a duplicate row
    // is found.
    for (const auto& d : AppSettingTable()) EXPECT_TRUE(keys.insert(d.key).second) << d.key;
    for (const char* key :
         {SettingKey::Trace,        SettingKey::Tree,           SettingKey::Panel1,
          SettingKey::Panel2,       SettingKey::TraceColor,     SettingKey::TraceTypeLog,
          SettingKey::TraceTypeFTP, SettingKey::TraceTypeSound, SettingKey::TraceTypeSoundStatus,
          SettingKey::NotEnabel,    SettingKey::NotActIcon,     SettingKey::NotActPopup,
          SettingKey::NotTypSysLog, SettingKey::NotTypUnitEr,   SettingKey::NotTypChannelLog,
          SettingKey::NotChLogAll,  SettingKey::NotChLogBegin,  SettingKey::NotChLogEnd,
          SettingKey::bSyncEn,      SettingKey::bSyncWarn,      SettingKey::bSyncStart,
          SettingKey::MonitorMode,  SettingKey::LogLoadMode,    SettingKey::ShowTransferManager,
          SettingKey::AbsTime})
        EXPECT_NE(FindSetting(key), nullptr) << key;

    WriteProfileInt("AppSetting", "MenuMonitor", 1);
    m_app.LoadAppSettings();
    CAppFrameHost host(m_app);
    EXPECT_EQ(host.GetSetting(SettingKey::MonitorMode), 1);
    EXPECT_EQ(host.GetSetting(SettingKey::Panel1), 1);
    host.SetSetting(SettingKey::Panel1, 0);
    // Monitor mode forced the load mode to 0 at load. Setting it through the host counts as a
    // change, so the full save below stores 2, while the save of Panel1 alone must not.
    host.SetSetting(SettingKey::LogLoadMode, 2);
    host.SaveSettings({SettingKey::Panel1});
    EXPECT_EQ(GetProfileInt("AppSetting", "Panel1", -1), 0);
    EXPECT_EQ(GetProfileInt("AppSetting", "LogLoadMode", -1), -1);
    host.SaveAllSettings();
    EXPECT_EQ(GetProfileInt("AppSetting", "LogLoadMode", -1), 2);
}

}  // namespace
