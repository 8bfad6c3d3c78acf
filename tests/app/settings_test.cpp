#include <gtest/gtest.h>

#include <ctime>

#include "app/vornex_app.h"
#include "app_fixture.h"
#include "platform/registry.h"

using namespace talvo;

namespace {

class SettingsTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        m_app.SelectProfile(0);
    }
    CVornexApp m_app;
};

TEST_F(SettingsTest, EmptyStoreGivesTheDefaults) {
    m_app.LoadAppSettings();
    struct Case {
        const char* name;
        int value;
        int expected;
    } cases[] = {
        {"Language", m_app.m_Language, 0},
        {"Welcome", m_app.m_Welcome, 1},
        {"Splash", m_app.m_Splash, 1},
        {"Tree", m_app.m_Tree, 1},
        {"Panel1", m_app.m_Panel1, 1},
        {"NotTypSysLog", m_app.m_NotTypSysLog, 0},
        {"TraceTypeSoundStatus", m_app.m_TraceTypeSoundStatus, 1},
        {"MenuLocalOp", m_app.m_MenuLocalOp, 1},
        {"RefreshLimit", m_app.m_RefreshLimit, 10000},
        {"QueryClearLog", m_app.m_QueryClearLog, 1},
        {"nSyncPeriod", m_app.m_nSyncPeriod, 60},
        {"bSyncWarn", m_app.m_bSyncWarn, 1},
        {"bParamsAutoRefresh", m_app.m_bParamsAutoRefresh, 1},
        {"LocalLogRegen", m_app.m_LocalLogRegen, 1},
        {"SoundAPI", m_app.m_SoundAPI, 1},
        {"AbsTime", m_app.m_AbsTime, 1},
        {"PlayFTPBuff", m_app.m_PlayFTPBuff, 1},
        {"TimePitchBands", m_app.m_dsp.TimePitchBands, 256},
        {"GraphicEQ", m_app.m_dsp.GraphicEQ, 1},
        {"LimiterThreshHold", m_app.m_dsp.Get(DspSettings::LimiterThreshHold), 20},
        {"FileInfo", m_app.m_dsp.Get(DspSettings::FileInfo), 1},
        {"TransferType", m_app.m_TransferType, 2},
        {"ConnectionTimeout", m_app.m_ConnectionTimeout, 5},
        {"FTPSProxyPort", m_app.m_FTPSProxyPort, 7000},
        {"UseOwnFtp", m_app.m_bUseOwnFtp, 1},
        {"ShowFolder", m_app.m_ShowFolder, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value, c.expected) << c.name;
    EXPECT_EQ(m_app.m_SoundVolume.load(), 0x7fffffffu);
    EXPECT_EQ(m_app.m_PlayerBuff, "xdg-open %1");
    EXPECT_EQ(m_app.m_WaveDevice, "");
    EXPECT_EQ(m_app.GetAppBkColor(0), 0xF0E2C8u);
    EXPECT_EQ(m_app.GetAppFgColor(1), 0x000080u);
    EXPECT_EQ(m_app.m_customColours[15], 0xFFFFFFu);
    EXPECT_TRUE(m_app.GetLoadProblems().empty());
    // One default unit profile; few units: one table per channel.
    ASSERT_EQ(m_app.m_units.size(), 1u);
    EXPECT_EQ(m_app.m_units[0].m_strName, "talvolog-1");
    EXPECT_EQ(m_app.m_bTablesPerChannel, 1);
    EXPECT_TRUE(m_app.m_bDspActive);  // GraphicEQ and FiltrDC are on by default
}

// Stored values outside their range are clamped; booleans read as on when non-zero.
TEST_F(SettingsTest, LoadClampsStoredValues) {
    struct Case {
        const char* section;
        const char* name;
        int stored;
        AppInt CVornexApp::*member;
        int expected;
    } cases[] = {
        {"AppSetting", "RefreshLimit", 3, &CVornexApp::m_RefreshLimit, 10},
        {"AppSetting", "RefreshLimit", 0, &CVornexApp::m_RefreshLimit, 10},
        {"SoundSetting", "SoundBalance", 500, &CVornexApp::m_SoundBalance, 128},
        {"SoundSetting", "SoundBalance", -500, &CVornexApp::m_SoundBalance, -128},
        {"AppSetting", "TimePitchSlider", -30, &CVornexApp::m_TimePitchSlider, -10},
        {"AppSetting", "Welcome", 7, &CVornexApp::m_Welcome, 1},
        {"FTPSettings", "FTPSProxyPort", 70000, &CVornexApp::m_FTPSProxyPort, 65535},
        {"FTPSettings", "TransferMax", -4, &CVornexApp::m_TransferMax, 1},
        {"AppSetting", "nSyncPeriod", -5, &CVornexApp::m_nSyncPeriod, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + std::to_string(c.stored));
        ASSERT_TRUE(WriteProfileInt(c.section, c.name, c.stored));
        m_app.LoadAppSettings();
        EXPECT_EQ(m_app.*(c.member), c.expected);
    }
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
        EXPECT_EQ(m_app.m_dsp.Get(c.entry), c.expected) << c.name;
    }
    WriteProfileInt("SoundSetting", "TimePitchOrder", 40);
    WriteProfileInt("SoundSetting", "SoundVolume", 0);
    WriteProfileInt("ColourSetting", "AppBkClr0", int(0xFF123456));
    WriteProfileInt("AppSetting", "RecurceDir", 1);
    m_app.LoadAppSettings();
    EXPECT_EQ(m_app.m_SoundVolume.load(), 0x7fffffffu);
    EXPECT_EQ(m_app.m_dsp.TimePitchOrder, 12);
    EXPECT_EQ(m_app.GetAppBkColor(0), 0x123456u);
    EXPECT_EQ(m_app.m_RecurceDir, 0);
}

TEST_F(SettingsTest, MonitorModeForcesLogLoadModeZero) {
    WriteProfileInt("AppSetting", "LogLoadMode", 2);
    m_app.LoadAppSettings();
    EXPECT_EQ(m_app.m_LogLoadMode, 2);
    WriteProfileInt("AppSetting", "MenuMonitor", 1);
    m_app.LoadAppSettings();
    EXPECT_EQ(m_app.m_bMonitorMode, 1);
    EXPECT_EQ(m_app.m_LogLoadMode, 0);
}

// A hand-edited store: values of the wrong type read as their defaults, are reported, and the
// values after them still load.
TEST_F(SettingsTest, WrongTypesAreDefaultedAndReported) {
    setRaw("AppSetting", "Language", REG_SZ, std::string("2\0", 2));
    setRaw("AppSetting", "Splash", REG_BINARY, "\x01\x02");
    setRaw("SoundSetting", "PlayerRT", REG_DWORD, std::string("\x01\0\0\0", 4));
    WriteProfileInt("AppSetting", "NoDataWarn", 0);
    WriteProfileString("SoundSetting", "WaveDevice", "null");
    m_app.LoadAppSettings();
    EXPECT_EQ(m_app.m_Language, 0);
    EXPECT_EQ(m_app.m_Splash, 1);
    EXPECT_EQ(m_app.m_PlayerRT, "xdg-open %1");
    EXPECT_EQ(m_app.m_NoDataWarn, 0);
    EXPECT_EQ(m_app.m_WaveDevice, "null");
    const auto& p = m_app.GetLoadProblems();
    EXPECT_EQ(p, (std::vector<std::string>{"AppSetting\\Language", "AppSetting\\Splash",
                                           "SoundSetting\\PlayerRT"}));
}

TEST_F(SettingsTest, EverySectionRoundTrips) {
    m_app.LoadAppSettings();
    m_app.m_Language = 3;
    m_app.m_ShowMainWin = 1;
    m_app.m_Trace = 1;
    m_app.m_Panel2 = 1;
    m_app.m_NotChLogEnd = 0;
    m_app.m_FiltrMP3 = 1;
    m_app.m_PlugDir = "/p";
    m_app.m_ArchiveDir = "/a";
    m_app.m_TMPDir = "/t";
    m_app.m_ToolsDir = "/tools";
    m_app.m_LocalLogRegen = 0;
    m_app.m_TraceTypeSoundDTMF = 1;
    m_app.m_TimePitchSlider = -4;
    m_app.SetLogLoadMode(3);
    m_app.m_MenuPlay = 0;
    m_app.m_RefreshType = 2;
    m_app.m_RefreshLimit = 500;
    m_app.m_QueryPostSorting = 0;
    m_app.m_bSyncEn = 1;
    m_app.m_nSyncPeriod = 15;
    m_app.m_bParamsAutoRefresh = 0;
    m_app.m_RecreateLogPath = "/r";
    m_app.m_DectyptPath = "/d";
    m_app.m_SoundVolume = 1234;
    m_app.m_SoundBalance = -20;
    m_app.m_LevelPeak = 0;
    m_app.m_dsp.TimePitchOrder = 10;
    m_app.m_dsp.AudioByPass = 1;
    m_app.m_dsp.Set(DspSettings::GraphicEQBand0 + 9, -6);
    m_app.m_dsp.Set(DspSettings::StripWAV, 1);
    m_app.m_PlayerBuff = "vlc %1";
    m_app.m_TransferType = 1;
    m_app.m_FTPSProxyPort = 7100;
    m_app.m_bUseOwnFtp = 0;
    m_app.m_colours[4].background = 0x010203;
    m_app.m_customColours[3] = 0x445566;
    const int64_t from = SetTimeToDayStart(time(nullptr) - 5 * 86400);
    m_app.m_QueryDatFrom = from;
    m_app.SaveAllSettings();
    m_app.SaveFtpSettings();

    CVornexApp back;
    back.SelectProfile(0);
    back.LoadAppSettings();
    EXPECT_EQ(back.m_Language, 3);
    EXPECT_EQ(back.m_ShowMainWin, 1);
    EXPECT_EQ(back.m_Trace, 1);
    EXPECT_EQ(back.m_Panel2, 1);
    EXPECT_EQ(back.m_NotChLogEnd, 0);
    EXPECT_EQ(back.m_FiltrMP3, 1);
    EXPECT_EQ(back.m_PlugDir, "/p");
    EXPECT_EQ(back.m_ArchiveDir, "/a");
    EXPECT_EQ(back.m_TMPDir, "/t");
    EXPECT_EQ(back.m_ToolsDir, "/tools");
    EXPECT_EQ(back.m_LocalLogRegen, 0);
    EXPECT_EQ(back.m_TraceTypeSoundDTMF, 1);
    EXPECT_EQ(back.m_TimePitchSlider, -4);
    EXPECT_EQ(back.m_LogLoadMode, 3);
    EXPECT_EQ(back.m_MenuPlay, 0);
    EXPECT_EQ(back.m_RefreshType, 2);
    EXPECT_EQ(back.m_RefreshLimit, 500);
    EXPECT_EQ(back.m_QueryPostSorting, 0);
    EXPECT_EQ(back.m_QueryDatFrom.load(), from);
    EXPECT_EQ(back.m_bSyncEn, 1);
    EXPECT_EQ(back.m_nSyncPeriod, 15);
    EXPECT_EQ(back.m_bParamsAutoRefresh, 0);
    EXPECT_EQ(back.m_RecreateLogPath, "/r");
    EXPECT_EQ(back.m_DectyptPath, "/d");
    EXPECT_EQ(back.m_SoundVolume.load(), 1234u);
    EXPECT_EQ(back.m_SoundBalance, -20);
    EXPECT_EQ(back.m_LevelPeak, 0);
    EXPECT_EQ(back.m_dsp.TimePitchOrder, 10);
    EXPECT_EQ(back.m_dsp.AudioByPass, 1);
    EXPECT_FALSE(back.m_bDspActive);
    EXPECT_EQ(back.m_dsp.Get(DspSettings::GraphicEQBand0 + 9), -6);
    EXPECT_EQ(back.m_dsp.Get(DspSettings::StripWAV), 1);
    EXPECT_EQ(back.m_PlayerBuff, "vlc %1");
    EXPECT_EQ(back.m_TransferType, 1);
    EXPECT_EQ(back.m_FTPSProxyPort, 7100);
    EXPECT_EQ(back.m_bUseOwnFtp, 0);
    EXPECT_EQ(GetProfileInt("FTPSettings", "UseMFCFTP", 0), 1);
    EXPECT_EQ(back.GetAppBkColor(4), 0x010203u);
    EXPECT_EQ(back.m_customColours[3], 0x445566u);
}

// The single-value savers write their own values only.
TEST_F(SettingsTest, SaversWriteOnlyTheirValues) {
    m_app.LoadAppSettings();
    m_app.m_Trace = 1;
    m_app.m_Tree = 0;
    m_app.m_ShowFolder = 0;
    m_app.SaveTraceSetting();
    EXPECT_EQ(GetProfileInt("AppSetting", "Trace", -1), 1);
    EXPECT_EQ(GetProfileInt("AppSetting", "Tree", -1), -1);
    EXPECT_EQ(GetProfileInt("FTPSettings", "ShowFolder", -1), -1);
    m_app.SaveAppSettings();
    EXPECT_EQ(GetProfileInt("AppSetting", "Tree", -1), 0);
    // SaveAppSettings leaves the folders, FTP values and the load mode to their savers.
    EXPECT_EQ(GetProfileString("AppSetting", "PlugDir", "-"), "-");
    EXPECT_EQ(GetProfileInt("FTPSettings", "ShowFolder", -1), -1);
    EXPECT_EQ(GetProfileInt("AppSetting", "LogLoadMode", -1), -1);
    // The load mode is written only after it changed.
    m_app.SaveLogLoadMode();
    EXPECT_EQ(GetProfileInt("AppSetting", "LogLoadMode", -1), -1);
    m_app.SetLogLoadMode(1);
    m_app.SaveLogLoadMode();
    EXPECT_EQ(GetProfileInt("AppSetting", "LogLoadMode", -1), 1);
}

TEST_F(SettingsTest, QueryDatesFollowTheDayFlags) {
    const int64_t now = time(nullptr);
    const int64_t old = now - 10 * 86400;
    WriteProfileInt("AppSetting", "QueryDatFrom", int(old));
    WriteProfileInt("AppSetting", "QueryDatTo", int(old));
    m_app.LoadAppSettings();
    EXPECT_EQ(m_app.m_QueryDatFrom.load(), SetTimeToDayStart(old));
    EXPECT_EQ(m_app.m_QueryDatTo.load(), SetTimeToDayEnd(old));
    WriteProfileInt("AppSetting", "QueryThisDay", 1);
    WriteProfileInt("AppSetting", "QueryOneDay", 1);
    m_app.LoadAppSettings();
    EXPECT_EQ(m_app.m_QueryDatTo.load(), SetTimeToDayEnd(now));
    EXPECT_EQ(m_app.m_QueryDatFrom.load(), SetTimeToDayStart(now));
    EXPECT_EQ(SetTimeToDayEnd(now) - SetTimeToDayStart(now) >= 82799, true);
}

TEST_F(SettingsTest, DspActiveFollowsTheSwitches) {
    auto& d = m_app.m_dsp;
    auto allOff = [&] {
        d.GraphicEQ = 0;
        d.AudioByPass = 0;
        d.TimePitch = 0;
        for (int e :
             {DspSettings::FiltrDC, DspSettings::Filtration, DspSettings::Filtr100,
              DspSettings::FiltrPE, DspSettings::Limiter, DspSettings::DynamicProc,
              DspSettings::CompressorProc, DspSettings::GainBurst20, DspSettings::GainBurst40})
            d.Set(e, 0);
        m_app.m_TimePitchSlider = 0;
    };
    allOff();
    EXPECT_FALSE(m_app.UpdateDspActive());
    struct Case {
        const char* what;
        std::function<void()> set;
        bool active;
    } cases[] = {
        {"time pitch without slider", [&] { d.TimePitch = 1; }, false},
        {"time pitch with slider",
         [&] {
             d.TimePitch = 1;
             m_app.m_TimePitchSlider = 3;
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

}  // namespace
