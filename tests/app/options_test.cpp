/*
 * Checks the application's options sheet at three levels. Settings are copied into an
 * OptionsValues struct, changed there and written back through StoreOptions, which reaches the
 * application through an IOptionsEffects object that a recording fake replaces here. The page
 * helpers for FTP, sync, field formats, enabling, input checks and the password gate are then
 * called directly. The last group drives real CMyProps widgets, in part through
 * ProgramSettingsCommand, with the dialog loop, password prompt and restart replaced by lambdas.
 * The fixture loads the settings before each test, and table-driven tests reload them between
 * cases so that one case does not feed the next.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>

#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/my_props.h"
#include "app/options_command.h"
#include "app/options_pages.h"
#include "app/options_values.h"
#include "app/vornex_app.h"
#include "app_fixture.h"
#include "platform/registry.h"

using namespace talvo;

namespace {

// Records what the sheet's store asks of the application; answers questions from a script.
class FakeEffects : public IOptionsEffects {
public:
    explicit FakeEffects(CAppSettings& s) : m_s(s) {}
    // Keeps the text of each question in order and gives the same scripted answer to all of them,
    // so a test that expects two questions gets one answer for both.
    int Ask(const QString& text, uint32_t) override {
        questions.push_back(text);
        return answer;
    }
    void SaveFolderSettings() override { ++folderSaves; }
    // Keeps the last table passed in and ignores the custom colours.
    void ApplyColours(const AppColourTable& c, const CustomColourTable&) override { colours = c; }
    QString SetAutostart(bool enabled, bool user) override {
        autostart.push_back({enabled, user});
        return {};
    }
    void ApplyLogMsgFilter() override { ++filters; }
    // Writes the setting itself, so a test can read the new limit back from the settings as it
    // does for plain values.
    void SetRefreshLimit(int limit) override { m_s.Set("RefreshLimit", limit); }
    void RecalcLogColumns() override { ++recalcs; }
    // The leading :: is needed: inside the class the bare name finds this member, which takes one
    // argument, and hides the free function that fills the table.
    void StoreFieldFormats(const OptionsValues& v) override { ::StoreFieldFormats(v, &formats); }
    // Flips the setting without being told a target value, so a caller must call it only when the
    // page and the setting differ. Calling it with both already on would switch the trace off.
    void ToggleTrace() override { m_s.Set("Trace", !m_s.On("Trace")); }
    void SelectWaveDevice(int index) override { devices.push_back(index); }
    // Refuses to enable with an empty password and then leaves both the setting and the stored
    // password alone. Disabling clears the setting but keeps the stored password, so
    // HasAccessPassword still returns true afterwards.
    bool SetAccessPassword(bool enabled, const std::string& password) override {
        if (enabled && password.empty()) return false;
        if (enabled) stored = password;
        m_s.Set("bPropPass", enabled);
        return true;
    }
    bool HasAccessPassword() override { return !stored.empty(); }
    void RegisterShellExtensions(bool enable) override { shell.push_back(enable); }
    // Counts the save without doing it, so nothing is written to the profile store through this
    // call.
    void SaveAppSettings() override { ++saves; }
    void LoadTransferSettings() override {}

    // Tests that need a Yes set this to 6 before the store runs.
    int answer = 7;  // No
    std::vector<QString> questions;
    int folderSaves = 0, filters = 0, recalcs = 0, saves = 0;
    AppColourTable colours{};
    std::vector<std::pair<bool, bool>> autostart;
    std::vector<int> devices;
    std::vector<bool> shell;
    std::array<int, 20> formats{};
    std::string stored;

private:
    // Held by reference, so the settings must outlive the fake; the tests pass those of m_app,
    // which lives as long as the fixture.
    CAppSettings& m_s;
};

class OptionsTest : public AppFixture {
protected:
    // The base fixture is set up first, then the profile is selected, and the settings are loaded
    // last. Tests may therefore change settings straight away and call LoadAppSettings again to
    // drop those changes.
    void SetUp() override {
        AppFixture::SetUp();
        RegisterAppStrings();
        m_app.SelectProfile(0);
        m_app.LoadAppSettings();
    }
    // The sheet's values as copied in, and the baseline it compares against.
    OptionsValues copyIn() {
        // The colours belong to the application object and not to CAppSettings, so CopySettingsIn
        // cannot supply them and they are added by hand. Without that step the colours would
        // differ from the baseline in a sheet nobody touched.
        OptionsValues v;
        CopySettingsIn(m_app.Settings(), &v);
        v.colours = m_app.m_colours;
        return v;
    }
    OptionsBaseline baseline() {
        // Reads the application as it is at the moment of the call. Passed as an argument to
        // StoreOptions it is evaluated before the store begins, so it holds the state from before
        // the change. Fields other than these two keep their defaults.
        OptionsBaseline b;
        b.colours = m_app.m_colours;
        b.MonitorMode = m_app.Settings().Int("MonitorMode");
        return b;
    }
    CVornexApp m_app;
};

// Every plain value goes out exactly as the page holds it, the radios shown inverted included.
TEST_F(OptionsTest, CopiesEveryValueInAndOutExactly) {
    // The reference stays in use across the LoadAppSettings calls below, so each read through it
    // sees the reloaded values.
    CAppSettings& s = m_app.Settings();
    // PlayFTPBuff, AbsTime and ShowLevelBefore are shown negated: a setting of 1 gives 0 on the
    // page and 0 gives 1. The rows for PackHardWare, RMSLevel and SoundAPI are the contrast, with
    // the same number on both sides.
    struct Inverted {
        const char* key;
        int setting, page;
    } shown[] = {
        {"PlayFTPBuff", 1, 0}, {"PlayFTPBuff", 0, 1},     {"AbsTime", 1, 0},
        {"AbsTime", 0, 1},     {"ShowLevelBefore", 1, 0}, {"ShowLevelBefore", 0, 1},
        {"PackHardWare", 1, 1}, {"RMSLevel", 1, 1},       {"SoundAPI", 0, 0},
    };
    for (const auto& c : shown) {
        s.Set(c.key, c.setting);
        const OptionsValues v = copyIn();
        // Each binding pairs a setting's key with a pointer to an OptionsValues member, so
        // v.*b.member reads the page value that belongs to the key.
        for (const auto& b : SheetBindings()) {
            if (std::string_view(b.key) == c.key) {
                EXPECT_EQ(v.*b.member, c.page) << c.key;
            }
        }
    }
    // Drops the values the loop above left in the settings.
    m_app.LoadAppSettings();

    // Flipping each page value changes exactly its setting.
    for (const auto& b : SheetBindings()) {
        SCOPED_TRACE(b.key);
        if (std::string_view(b.key) == "bPropPass") continue;  // its own rules, below
        m_app.LoadAppSettings();
        OptionsValues v = copyIn();
        const int before = s.Int(b.key);
        const SettingDescriptor* d = FindSetting(b.key);
        ASSERT_NE(d, nullptr);
        // An on/off value flips. An integer moves up by one, or returns to its lowest value when
        // it is already at the top, so the new value differs and stays in range: with a range of 0
        // to 3, 2 becomes 3 and 3 becomes 0.
        int next = v.*b.member == 0 ? 1 : 0;
        if (d->type == SettingType::Int) next = v.*b.member < d->hi ? v.*b.member + 1 : d->lo;
        v.*b.member = next;
        FakeEffects fx(s);
        StoreOptions(v, baseline(), s, fx);
        EXPECT_NE(s.Int(b.key), before);
        // The new value is in page terms, so a binding shown inverted must store its negation: a
        // page value going from 0 to 1 has to leave the setting at 0.
        EXPECT_EQ(s.Int(b.key), b.inverted ? !next : next);
        // Nothing else moved.
        for (const auto& other : SheetBindings()) {
            // Apart from the one changed member, v still holds what was copied in before the
            // store. Comparing it with a fresh copy shows whether another setting moved.
            if (other.key != b.key && std::string_view(other.key) != "bPropPass") {
                EXPECT_EQ(v.*other.member, copyIn().*other.member) << other.key;
            }
        }
    }
}

TEST_F(OptionsTest, UnchangedSheetChangesNothingAndAsksNothing) {
    CAppSettings& s = m_app.Settings();
    // Zero is the telling value for these two: the page shows them as 1, so a store that forgot to
    // invert them back would write 1 and fail the checks below.
    s.Set("AbsTime", 0);
    s.Set("PlayFTPBuff", 0);
    s.SetStr("ArchiveDir", "/srv/archive");
    const OptionsValues v = copyIn();
    FakeEffects fx(s);
    // The result says whether a restart was agreed to, which is false when no question was asked.
    EXPECT_FALSE(StoreOptions(v, baseline(), s, fx));
    EXPECT_TRUE(fx.questions.empty());
    EXPECT_EQ(fx.folderSaves, 0);
    EXPECT_TRUE(fx.autostart.empty());
    EXPECT_EQ(fx.filters, 0);
    EXPECT_EQ(s.Int("AbsTime"), 0);
    EXPECT_EQ(s.Int("PlayFTPBuff"), 0);
    EXPECT_EQ(s.Str("ArchiveDir"), "/srv/archive");
    // The settings are saved once even when nothing changed; only the side effects checked above
    // are skipped.
    EXPECT_EQ(fx.saves, 1);
}

// The restart question is asked at most once, and No leaves every change applied.
TEST_F(OptionsTest, RestartQuestionIsAskedOnce) {
    // The last field is the expected result of StoreOptions. The rows without a question still
    // script a Yes, so their false result cannot come from a No. In the second row two changes
    // that each could need a restart must share one question.
    struct Case {
        const char* what;
        std::function<void(OptionsValues&)> change;
        int answer;
        size_t questions;
        bool agreed;
    } cases[] = {
        {"folders, No", [](OptionsValues& v) { v.TMPDir = "/tmp/other"; }, 7, 1, false},
        {"language and interface",
         [](OptionsValues& v) {
             v.Language = 1;
             v.MenuMonitor = 1;
         },
         6, 1, true},
        {"interface only", [](OptionsValues& v) { v.MenuMonitor = 1; }, 6, 1, true},
        {"colours", [](OptionsValues& v) { v.colours[3].background = 0x123456; }, 6, 1, true},
        {"display time", [](OptionsValues& v) { v.AbsTime = 1; }, 7, 1, false},
        {"layout per unit",
         [](OptionsValues& v) {
             // The layout value and its changed flag are set together, as a changed tables page
             // would deliver them. The next row differs by manyUnits alone, and that is enough to
             // drop the question.
             v.tablesOnUnit = 1;
             v.tablesChanged = true;
         },
         6, 1, true},
        {"layout with many units",
         [](OptionsValues& v) {
             v.manyUnits = true;
             v.tablesOnUnit = 1;
             v.tablesChanged = true;
         },
         6, 0, false},
        {"notify only", [](OptionsValues& v) { v.NotEnabel = 0; }, 6, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The fake never performs the save, so a reload takes the settings back to their stored
        // values before the next case is applied.
        m_app.LoadAppSettings();
        CAppSettings& s = m_app.Settings();
        OptionsValues v = copyIn();
        c.change(v);
        FakeEffects fx(s);
        fx.answer = c.answer;
        EXPECT_EQ(StoreOptions(v, baseline(), s, fx), c.agreed);
        // Stops the test on a wrong count, since the text check below reads the first element and
        // must not run on an empty list.
        ASSERT_EQ(fx.questions.size(), c.questions);
        if (c.questions) {
            EXPECT_EQ(fx.questions[0], RestartQuestionText());
        }
    }
    // After No the new folders are stored and saved all the same.
    m_app.LoadAppSettings();
    OptionsValues v = copyIn();
    v.TMPDir = "/tmp/after-no";
    FakeEffects fx(m_app.Settings());
    StoreOptions(v, baseline(), m_app.Settings(), fx);
    EXPECT_EQ(m_app.Settings().Str("TMPDir"), "/tmp/after-no");
    EXPECT_EQ(fx.folderSaves, 1);

    // A new access password together with a change that needs a restart: the password is
    // confirmed first, the restart asked last.
    m_app.LoadAppSettings();
    OptionsValues both = copyIn();
    both.Language = 1;
    both.bPropPass = 1;
    both.newPassword = "pw";
    FakeEffects order(m_app.Settings());
    // This one Yes serves both questions: it accepts the new password first and the restart
    // afterwards.
    order.answer = 6;
    EXPECT_TRUE(StoreOptions(both, baseline(), m_app.Settings(), order));
    ASSERT_EQ(order.questions.size(), 2u);
    EXPECT_TRUE(order.questions[0].contains("Settings Access Password"))
        << order.questions[0].toStdString();
    EXPECT_EQ(order.questions[1], RestartQuestionText());
}

TEST_F(OptionsTest, AccessPasswordNeedsConfirmationAndAPassword) {
    // Turning access off while typing a new password still replaces the old one. The fake takes a
    // password only in an enabling call, so ending with "xy" and access off means an enabling call
    // came first and access was turned off after it. In the last row the Yes is given, but the
    // fake refuses the empty password and access stays off.
    struct Case {
        const char* what;
        bool storedBefore;  // a password is set and in use
        int page;
        const char* typed;
        int answer;
        bool asked;
        const char* words;  // in the question
        bool onAfter;
        const char* passwordAfter;
    } cases[] = {
        {"enable with a password, Yes", false, 1, "abc", 6, true, "\"***\"", true, "abc"},
        {"enable with a password, No", false, 1, "abc", 7, true, "use Settings", false, ""},
        {"off with the field empty", true, 0, "", 6, false, "", false, "old"},
        {"off with a new password", true, 0, "xy", 6, true, "NOT use", false, "xy"},
        {"new password, No keeps the old", true, 1, "new", 7, true, "", true, "old"},
        {"enable without any password", false, 1, "", 6, true, "", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_app.LoadAppSettings();
        CAppSettings& s = m_app.Settings();
        FakeEffects fx(s);
        // Goes through the fake so that the stored password and bPropPass are both set. This must
        // precede copyIn and baseline, which read the settings.
        if (c.storedBefore) fx.SetAccessPassword(true, "old");
        OptionsValues v = copyIn();
        v.bPropPass = c.page;
        v.newPassword = c.typed;
        fx.answer = c.answer;
        StoreOptions(v, baseline(), s, fx);
        ASSERT_EQ(fx.questions.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_TRUE(fx.questions[0].contains(QString::fromLatin1(c.words)));
        }
        EXPECT_EQ(s.On("bPropPass"), c.onAfter);
        EXPECT_EQ(fx.stored, c.passwordAfter);
    }
    // The page refuses to turn it on without a password to use.
    OptionsValues v;
    // The flag passed as second argument or a password typed on the page is enough for the choice
    // to be accepted; with neither, an error text comes back.
    v.bPropPass = 1;
    EXPECT_FALSE(CheckAccessPasswordChoice(v, false).isEmpty());
    EXPECT_TRUE(CheckAccessPasswordChoice(v, true).isEmpty());
    v.newPassword = "p";
    EXPECT_TRUE(CheckAccessPasswordChoice(v, false).isEmpty());
}

// Changes that need more than a plain settings write are made in one pass, and each must reach its
// own effect once.
TEST_F(OptionsTest, StoresStartupWaveDeviceTraceAndTables) {
    CAppSettings& s = m_app.Settings();
    OptionsValues v = copyIn();
    v.Startup = 1;
    v.StartupUser = 1;
    v.waveDevice = 2;
    // Set to the opposite of the current state because the effect is a toggle: the store has to
    // notice the difference and call it once for the setting to match the page.
    v.Trace = !s.On("Trace");
    v.Sys = 0;
    v.RefreshLimit = 500;
    v.tablesChanged = true;
    v.fieldShown[1] = 1;
    v.fieldSecondForm[1] = 1;
    v.shellExtensions = 1;
    FakeEffects fx(s);
    StoreOptions(v, baseline(), s, fx);
    ASSERT_EQ(fx.autostart.size(), 1u);
    EXPECT_EQ(fx.autostart[0], std::make_pair(true, true));
    EXPECT_EQ(fx.devices, std::vector<int>{2});
    EXPECT_EQ(s.Int("Trace"), v.Trace);
    EXPECT_EQ(s.Int("Sys"), 0);
    EXPECT_EQ(fx.filters, 1);
    EXPECT_EQ(s.Int("RefreshLimit"), 500);
    // Field 1 is shown in its second form, which the format table encodes as 2.
    EXPECT_EQ(fx.formats[1], 2);
    EXPECT_EQ(fx.recalcs, 1);
    EXPECT_EQ(fx.shell, std::vector<bool>{true});
}

TEST(OptionsFieldFormats, LoadAndStoreFollowTheFieldKinds) {
    // For fields 1 and 2 an entry of 0 means shown, 1 hidden and 2 shown in the second form. Field
    // 3 does not take the second form: its entry of 2 loads as hidden and is written back as 1, so
    // loading and storing can normalise an entry.
    struct Case {
        int index, entry;
        int shown, second;  // page after load
        int stored;         // entry after store of the loaded page
    } cases[] = {
        {1, 0, 1, 0, 0}, {1, 1, 0, 0, 1}, {1, 2, 1, 1, 2}, {2, 2, 1, 1, 2},
        {4, 1, 0, 0, 1}, {3, 0, 1, 0, 0}, {3, 2, 0, 0, 1}, {11, 1, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + "=" + std::to_string(c.entry));
        // Only the entry under test is set; the other nineteen stay 0.
        std::array<int, 20> table{};
        table[size_t(c.index)] = c.entry;
        OptionsValues v;
        LoadFieldFormats(table, &v);
        EXPECT_EQ(v.fieldShown[size_t(c.index)], c.shown);
        EXPECT_EQ(v.fieldSecondForm[size_t(c.index)], c.second);
        StoreFieldFormats(v, &table);
        EXPECT_EQ(table[size_t(c.index)], c.stored);
    }
    // Unchecking Time stores 1 whatever form was chosen.
    OptionsValues v;
    v.fieldShown[1] = 0;
    v.fieldSecondForm[1] = 1;
    std::array<int, 20> table{};
    StoreFieldFormats(v, &table);
    EXPECT_EQ(table[1], 1);
}

TEST(OptionsEnabling, NotifyAndTraceRules) {
    // The types follow the main switch alone, while the channel kinds need both values: in the
    // last row the channel log is on, yet the main switch disables everything.
    struct Notify {
        int enabled, channel;
        bool types, kinds;
    } notify[] = {{1, 1, true, true}, {1, 0, true, false}, {0, 1, false, false}};
    for (const auto& c : notify) {
        OptionsValues v;
        v.NotEnabel = c.enabled;
        v.NotTypChannelLog = c.channel;
        EXPECT_EQ(NotifyEnabling(v).types, c.types);
        EXPECT_EQ(NotifyEnabling(v).channelKinds, c.kinds);
    }
    // Same pattern as above, with the play status depending on both the trace and its sound type.
    // The scans stay disabled and the colours enabled in all three rows, even with the trace off.
    struct Trace {
        int trace, sound;
        bool kinds, status;
    } trace[] = {{1, 1, true, true}, {1, 0, true, false}, {0, 1, false, false}};
    for (const auto& c : trace) {
        OptionsValues v;
        v.Trace = c.trace;
        v.TraceTypeSound = c.sound;
        const TraceEnables e = TraceEnabling(v);
        EXPECT_EQ(e.kinds, c.kinds);
        EXPECT_EQ(e.statusPlay, c.status);
        EXPECT_FALSE(e.scans);
        EXPECT_TRUE(e.colours);
    }
}

TEST_F(OptionsTest, TypedValuesAreCheckedAgainstTheirSettings) {
    // The rows sit on or just outside the limits: a sync period of 1 or 9999 is accepted, while 0
    // and 10000 are refused.
    struct Range {
        const char* key;
        int64_t value;
        bool ok;
    } ranges[] = {
        {"nSyncPeriod", 0, false},     {"nSyncPeriod", 1, true},    {"nSyncPeriod", 9999, true},
        {"nSyncPeriod", 10000, false}, {"RefreshLimit", 9, false},  {"RefreshLimit", 1000000, true},
        {"FTPSProxyPort", 0, false},   {"FTPSProxyPort", 65536, false},
        {"TransferMax", 0, false},
    };
    for (const auto& c : ranges)
        EXPECT_EQ(CheckRange(c.key, c.value).isEmpty(), c.ok) << c.key << "=" << c.value;

    const std::string dir = m_dir.file("folder");
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    const std::string file = m_dir.file("plain");
    // Opening for writing creates an empty file, and the temporary QFile closes it at the end of
    // the statement. It stands for a path that exists but is not a folder.
    QFile(QString::fromStdString(file)).open(QIODevice::WriteOnly);
    const std::string locked = m_dir.file("locked");
    // Mode 0500 lets the owner list and enter the folder but not write in it.
    ASSERT_EQ(::mkdir(locked.c_str(), 0500), 0);
    // The second field tells CheckFolder whether the folder must be writable. The locked folder
    // passes when it need not be. Root bypasses the permission bits, so under root the writable
    // check is expected to accept it too.
    struct Folder {
        std::string path;
        bool writable;
        const char* says;  // empty: accepted
    } folders[] = {
        {dir, true, ""},
        {"", false, "empty"},
        {"relative/path", false, "full path"},
        {m_dir.file("missing"), false, "does not exist"},
        {file, false, "not a folder"},
        {locked, false, ""},
        {locked, true, geteuid() == 0 ? "" : "cannot be written"},
    };
    for (const auto& c : folders) {
        const QString error = CheckFolder(QStringLiteral("Temp Path"), c.path, c.writable);
        SCOPED_TRACE(c.path);
        if (*c.says == 0)
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        else
            EXPECT_TRUE(error.contains(QLatin1String(c.says))) << error.toStdString();
    }
}

TEST_F(OptionsTest, FtpPageReadsTheStoreWithItsDefaultsAndWritesItBack) {
    OptionsValues v;
    // The fixture's store supplies no FTP values here, so the numbers below are the defaults.
    LoadFtpPage(&v);
    EXPECT_EQ(v.DefaultRetries, 3);
    EXPECT_EQ(v.DefaultRetryDelay, 10);
    EXPECT_EQ(v.FTPSProxyPort, 7000);
    EXPECT_EQ(v.ConnectionTimeout, 5);
    EXPECT_EQ(v.TransferMax, 1);
    EXPECT_EQ(v.DefaultUsePASVMode, 1);
    EXPECT_EQ(v.ShowMessageBox, 0) << "shown unchecked";

    // The message box option is stored negated: checking it on the page must write 0, as the first
    // expectation after the store shows.
    v.ShowMessageBox = 1;
    v.FTPSProxyPort = 7100;
    v.DefaultLocalPath = "/srv/downloads";
    StoreFtpPage(v, m_app.Settings());
    // The fallback of -1 separates a key that was never written from one stored as 0.
    EXPECT_EQ(GetProfileInt("FTPSettings", "ShowMessageBox", -1), 0);
    EXPECT_EQ(GetProfileInt("FTPSettings", "FTPSProxyPort", -1), 7100);
    EXPECT_EQ(m_app.Settings().Int("FTPSProxyPort"), 7100) << "the running program takes it";
    EXPECT_EQ(GetProfileString("FTPSettings", "DefaultLocalPath", ""), "/srv/downloads");

    // A hand-edited store is clamped to the setting's range.
    WriteProfileInt("FTPSettings", "FTPSProxyPort", 70000);
    // Too large a port of 70000 comes back as 65535, and a transfer count of -3 comes back as 1,
    // so loading never hands the page a number it would itself refuse.
    WriteProfileInt("FTPSettings", "TransferMax", -3);
    LoadFtpPage(&v);
    EXPECT_EQ(v.FTPSProxyPort, 65535);
    EXPECT_EQ(v.TransferMax, 1);
}

TEST_F(OptionsTest, SyncPageStoresItsValuesAndReportsAPeriodChange) {
    OptionsValues v = copyIn();
    v.bSyncEn = 1;
    // The result reports a change of the period only; switching the sync on is stored but still
    // gives false.
    EXPECT_FALSE(StoreSyncPage(v, m_app.Settings()));
    EXPECT_EQ(GetProfileInt("AppSetting", "bSyncEn", -1), 1);
    v.nSyncPeriod = 15;
    EXPECT_TRUE(StoreSyncPage(v, m_app.Settings()));
    EXPECT_EQ(GetProfileInt("AppSetting", "nSyncPeriod", -1), 15);
}

TEST(OptionsAccessGate, FourthFailureRefusesAccessForTheRun) {
    AccessGate gate;
    std::vector<QString> boxes;
    std::vector<std::string> typed = {"a", "b", "c", "d"};
    // Serves as position in the script and as count of the passwords handed out. Past the end of
    // the script the prompt returns no value, which the gate takes as Cancel.
    size_t asked = 0;
    auto ask = [&]() -> std::optional<std::string> {
        if (asked >= typed.size()) return std::nullopt;
        return typed[asked++];
    };
    auto check = [](const std::string& t) { return t == "right"; };
    auto box = [&](const QString& text) { boxes.push_back(text); };
    // Three wrong passwords each bring the try-again box, and the fourth brings the refusal, after
    // which the gate stays closed.
    EXPECT_FALSE(gate.Pass(ask, check, box));
    EXPECT_EQ(asked, 4u);
    ASSERT_EQ(boxes.size(), 4u) << "one box per attempt";
    EXPECT_EQ(boxes[0], AccessTryAgainText());
    EXPECT_EQ(boxes[1], AccessTryAgainText());
    EXPECT_EQ(boxes[2], AccessTryAgainText());
    EXPECT_EQ(boxes[3], AccessRefusedText());
    EXPECT_TRUE(gate.Refused());

    // Later tries are refused at once, even with the right password.
    typed = {"right"};
    // The lambdas capture by reference, so resetting the script, the position and the boxes rearms
    // them. If the gate did prompt, the position would become 1.
    asked = 0;
    boxes.clear();
    EXPECT_FALSE(gate.Pass(ask, check, box));
    EXPECT_EQ(asked, 0u);
    EXPECT_EQ(boxes, std::vector<QString>{AccessRefusedText()});

    // A right password after a failure resets the count; Cancel ends without a box.
    AccessGate fresh;
    // One wrong password gives one box, then the right one passes and returns the failure count to
    // 0.
    typed = {"wrong", "right"};
    asked = 0;
    boxes.clear();
    EXPECT_TRUE(fresh.Pass(ask, check, box));
    EXPECT_EQ(fresh.Failures(), 0);
    EXPECT_EQ(boxes.size(), 1u);
    // An empty script makes the first prompt a Cancel, so the box count stays at 1 from the
    // previous pass.
    typed.clear();
    asked = 0;
    EXPECT_FALSE(fresh.Pass(ask, check, box));
    EXPECT_EQ(boxes.size(), 1u);
}

// ---- The sheet through the frame's command.

class OptionsSheetTest : public OptionsTest {
protected:
    // Points the configuration folders into the test's own directory, so the autostart entry
    // written by the real effects lands there.
    void SetUp() override {
        OptionsTest::SetUp();
        setenv("XDG_CONFIG_HOME", m_dir.file("xdg").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", m_dir.file("etc-xdg").c_str(), 1);  // never the machine's
        // The answer is read when the question is asked, so a test may change m_answer at any
        // point before running the command.
        m_app.SetMessageBoxHook([this](const QString& prompt, uint32_t) {
            m_boxes.push_back(prompt);
            return m_answer;
        });
        // Gives each folder setting an existing directory, so the checks on the Directories page
        // start from acceptable values.
        for (const char* key : {"ArchiveDir", "PlugDir", "ToolsDir", "TMPDir"}) {
            const std::string dir = m_dir.file(std::string("folders/") + key);
            std::filesystem::create_directories(dir);
            m_app.Settings().SetStr(key, dir);
        }
    }
    void TearDown() override {
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_CONFIG_DIRS");
    }

    // Looks a widget up by its object name. ASSERT_NE cannot be used in a function that returns a
    // value, so a missing name records a failure and null is returned.
    template <class W>
    W* child(CMyProps& sheet, const char* name) {
        W* w = sheet.findChild<W*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    std::vector<QString> m_boxes;
    int m_answer = 7;
    // Google Test builds a new fixture for each test, so failures counted by the gate in one test
    // do not carry over to the next.
    AccessGate m_gate;
};

TEST_F(OptionsSheetTest, CancelLeavesEverySettingUnchanged) {
    ProgramSettingsCommand command(m_app, m_gate);
    const std::string archive = m_app.Settings().Str("ArchiveDir");
    // Takes the place of showing the dialog: it edits the widgets as a user would and returns the
    // dialog's result code.
    command.runSheet = [this](CMyProps& sheet) {
        child<QCheckBox>(sheet, "notEnabel")->click();
        child<QLineEdit>(sheet, "archiveDir")->setText(QStringLiteral("/elsewhere"));
        child<QRadioButton>(sheet, "russian")->click();
        return int(QDialog::Rejected);
    };
    // Read before Run, since the edits happen inside it.
    const int notify = m_app.Settings().Int("NotEnabel");
    EXPECT_FALSE(command.Run(nullptr, nullptr));
    EXPECT_EQ(m_app.Settings().Int("NotEnabel"), notify);
    EXPECT_EQ(m_app.Settings().Str("ArchiveDir"), archive);
    EXPECT_EQ(m_app.Settings().Int("Language"), 0);
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(OptionsSheetTest, OkAppliesWritesTheAutostartEntryAndRestartsOnYes) {
    // Russian is offered with its bundle beside the program.
    std::filesystem::create_directories(m_dir.file("prog"));
    // An empty file is enough for the language to be chosen; its content is not needed here.
    QFile(QString::fromStdString(m_dir.file("prog/TVru.lang"))).open(QIODevice::WriteOnly);
    ProgramSettingsCommand command(m_app, m_gate);
    QString restartedWith;
    // Records the arguments and reports success in place of starting the program again.
    command.restart = [&](const QString& args) {
        restartedWith = args;
        return true;
    };
    command.runSheet = [this](CMyProps& sheet) {
        child<QCheckBox>(sheet, "startup")->click();  // for this user, the default
        child<QRadioButton>(sheet, "russian")->click();
        child<QRadioButton>(sheet, "realTime")->click();
        return int(QDialog::Accepted);
    };
    // The command works on the real application here, not on FakeEffects, so the answer comes
    // through the message box hook and the save reaches the profile store.
    m_answer = 6;
    EXPECT_TRUE(command.Run(nullptr, nullptr));
    EXPECT_EQ(m_boxes, std::vector<QString>{RestartQuestionText()});
    EXPECT_EQ(restartedWith, m_app.GetProfileSuffix());
    EXPECT_EQ(m_app.Settings().Int("Language"), 1);
    EXPECT_EQ(m_app.Settings().Int("PlayFTPBuff"), 0) << "\"Real Time\" clears it";
    EXPECT_EQ(GetProfileInt("AppSetting", "Language", -1), 1) << "saved";
    EXPECT_TRUE(QFile::exists(QString::fromStdString(m_dir.file("xdg/autostart/")) +
                              m_app.GetAppTitle() + ".desktop"));
}

TEST_F(OptionsSheetTest, AccessPasswordGuardsTheSheet) {
    ASSERT_TRUE(m_app.SetAccessPassword(true, "Secret"));
    ProgramSettingsCommand command(m_app, m_gate);
    int sheets = 0;
    command.runSheet = [&](CMyProps&) {
        ++sheets;
        return int(QDialog::Rejected);
    };
    // The first entry differs from the stored password only in case. It must cost one try-again
    // box before the second entry opens the sheet.
    std::vector<std::string> typed = {"secret", "Secret"};
    size_t asked = 0;
    command.askPassword = [&]() -> std::optional<std::string> {
        if (asked >= typed.size()) return std::nullopt;
        return typed[asked++];
    };
    command.Run(nullptr, nullptr);
    EXPECT_EQ(sheets, 1) << "the comparison is case-sensitive, then the right one opens it";
    EXPECT_EQ(m_boxes, std::vector<QString>{AccessTryAgainText()});
}

TEST_F(OptionsSheetTest, BadInputKeepsTheSheetOpenOnItsPage) {
    // A default folder not made yet is left alone; only typed folders are checked.
    m_app.Settings().SetStr("PlugDir", m_dir.file("not-made-yet"));
    CMyProps sheet;
    sheet.LoadFromApp(m_app);
    EXPECT_TRUE(sheet.ValidatePages());
    // Each row breaks one field and names the page that must come to the front with an error text.
    // The values fail in different ways: a missing folder, a number that is too large or too
    // small, and text that is no number.
    struct Case {
        const char* field;
        const char* text;
        const char* page;
    } cases[] = {
        {"tmpDir", "/no/such/folder", "Directories"},
        {"proxyPort", "70000", "FTP"},
        {"retries", "three", "FTP"},
        {"syncPeriod", "0", "SyncTime"},
        {"refreshLimit", "5", "Monitor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        QLineEdit* edit = child<QLineEdit>(sheet, c.field);
        // The good text is put back at the end of each round; otherwise the next validation could
        // stop at this field's page instead of its own.
        const QString good = edit->text();
        edit->setText(QString::fromLatin1(c.text));
        EXPECT_FALSE(sheet.ValidatePages());
        EXPECT_EQ(sheet.Tabs()->currentWidget(), sheet.Page(QString::fromLatin1(c.page)));
        EXPECT_FALSE(sheet.Page(QString::fromLatin1(c.page))->ErrorText().isEmpty());
        edit->setText(good);
    }
    // All the fields are good again by now, so a refusal can come only from the password choice.
    child<QCheckBox>(sheet, "usePassword")->setChecked(true);
    EXPECT_FALSE(sheet.ValidatePages()) << "no password to use";
    child<QLineEdit>(sheet, "newPassword")->setText(QStringLiteral("pw"));
    EXPECT_TRUE(sheet.ValidatePages());
}

// Leaving a page takes its fields, as OK does: a refused value keeps the user on the page.
TEST_F(OptionsSheetTest, ARefusedValueKeepsItsPageWhenLeft) {
    CMyProps sheet;
    sheet.LoadFromApp(m_app);
    COptionsPage* ftp = sheet.Page(QStringLiteral("FTP"));
    sheet.Tabs()->setCurrentWidget(ftp);
    ASSERT_EQ(sheet.Tabs()->currentWidget(), ftp);
    QLineEdit* port = child<QLineEdit>(sheet, "proxyPort");
    const QString good = port->text();
    port->setText(QStringLiteral("70000"));
    // The tab change is attempted but the refused port brings the FTP page back, so the current
    // widget is still the one being left.
    sheet.Tabs()->setCurrentWidget(sheet.Page(QStringLiteral("Monitor")));
    EXPECT_EQ(sheet.Tabs()->currentWidget(), ftp);
    EXPECT_FALSE(ftp->ErrorText().isEmpty());
    port->setText(good);
    // With the good value restored the same tab change goes through and also clears the page's
    // error text.
    sheet.Tabs()->setCurrentWidget(sheet.Page(QStringLiteral("Monitor")));
    EXPECT_EQ(sheet.Tabs()->currentWidget(), sheet.Page(QStringLiteral("Monitor")));
    EXPECT_TRUE(ftp->ErrorText().isEmpty());
}

TEST_F(OptionsSheetTest, PagesFollowTheirEnablingRules) {
    // Set before LoadFromApp, so the widgets start with the switches on and each click below turns
    // one off.
    m_app.Settings().Set("NotEnabel", 1);
    m_app.Settings().Set("NotTypChannelLog", 1);
    m_app.Settings().Set("LevelEx", 1);
    CMyProps sheet;
    sheet.LoadFromApp(m_app);
    QCheckBox* any = child<QCheckBox>(sheet, "chLogAll");
    EXPECT_TRUE(any->isEnabled());
    // Unchecking the main switch disables the channel kinds although NotTypChannelLog is still on,
    // the same rule NotifyEnabling is tested for above.
    child<QCheckBox>(sheet, "notEnabel")->click();
    EXPECT_FALSE(any->isEnabled());
    EXPECT_FALSE(child<QCheckBox>(sheet, "unitError")->isEnabled());
    QRadioButton* rms = child<QRadioButton>(sheet, "rms");
    EXPECT_TRUE(rms->isEnabled());
    const bool rmsChosen = rms->isChecked();
    child<QCheckBox>(sheet, "extended")->click();
    EXPECT_FALSE(rms->isEnabled());
    EXPECT_EQ(rms->isChecked(), rmsChosen) << "disabled, value kept";
    // The time form follows its field's check.
    QCheckBox* time = child<QCheckBox>(sheet, "field1");
    time->setChecked(true);
    // Qt's setChecked does not emit clicked, so the enabling is refreshed by hand here. The real
    // click further down needs no such call.
    sheet.Find<CPropProgTables>()->UpdateEnabling();
    EXPECT_TRUE(child<QRadioButton>(sheet, "secondForm1")->isEnabled());
    time->click();
    EXPECT_FALSE(child<QRadioButton>(sheet, "secondForm1")->isEnabled());
    EXPECT_TRUE(sheet.Find<CPropProgTables>()->Changed());
}

TEST_F(OptionsSheetTest, ColourDialogChangesAreDroppedUnlessOk) {
    CMyProps sheet;
    sheet.LoadFromApp(m_app);
    auto* general = sheet.Find<CPropProgSart>();
    // Writes to the table and then reports Cancel. The change must not show in the sheet's values,
    // so the dialog has to work on a copy that is kept only when it returns true.
    general->m_runColourDialog = [](AppColourTable* t, CustomColourTable*) {
        (*t)[0].background = 0x010203;
        return false;
    };
    general->OnAdjustColors();
    EXPECT_EQ(sheet.Values().colours, m_app.m_colours);
    general->m_runColourDialog = [](AppColourTable* t, CustomColourTable*) {
        (*t)[0].background = 0x010203;
        return true;
    };
    general->OnAdjustColors();
    EXPECT_EQ(sheet.Values().colours[0].background, 0x010203u);
}

TEST_F(OptionsSheetTest, LogQueryDaysAreWidenedToWholeDays) {
    // 5 March 14:20 to 7 March 09:00 (local time).
    const int64_t from = QDateTime(QDate(2024, 3, 5), QTime(14, 20)).toSecsSinceEpoch();
    const int64_t to = QDateTime(QDate(2024, 3, 7), QTime(9, 0)).toSecsSinceEpoch();
    OptionsValues v;
    // The start moves back to 00:00:00 of its day and the end forward to 23:59:59 of its own, so 5
    // March 14:20 to 7 March 09:00 covers three whole days. Both sides are computed in local time,
    // so the result does not depend on the machine's time zone.
    ApplyLogQuery({1, 0, 0, 1, from, to}, &v);
    EXPECT_EQ(v.QueryDatFrom, QDateTime(QDate(2024, 3, 5), QTime(0, 0)).toSecsSinceEpoch());
    EXPECT_EQ(v.QueryDatTo, QDateTime(QDate(2024, 3, 7), QTime(23, 59, 59)).toSecsSinceEpoch());
    EXPECT_EQ(v.QueryPostSorting, 0);
    EXPECT_EQ(v.QueryThisDay, 1);
}

}  // namespace
