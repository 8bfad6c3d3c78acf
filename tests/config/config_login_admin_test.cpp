// The password and CRC check with each answer, the 100-byte limit of a field write in the
// frame's bytes, the administrator page, the clock page's button, and *.tvf files that are no
// configuration file, all against the simulated unit.
#include <QCheckBox>
#include <QDateEdit>
#include <QPushButton>
#include <QTimeEdit>

#include "config/login_dlg.h"
#include "controls/animate_ctrl.h"
#include "session_fixture.h"

using namespace talvo::config;
using talvo::config::test::SessionTest;

namespace {

class LoginAdminTest : public SessionTest {
protected:
    // Logged in as far as the password check: the link is up and identified.
    void Connect(const std::string& password, std::vector<std::string> extra = {}) {
        StartUnit(extra);
        std::istringstream in(password + "\n");
        ASSERT_TRUE(app_.InitInstance({"/s", "/a", "127.0.0.1", "/w", "/pt", "-"}, in));
        app_.m_strHost = "127.0.0.1";
        app_.m_strPassword = password;
        // The connection dialog is the status window the link pumps while it waits.
        status_ = std::make_unique<CConnectDlg>(app_);
        status_->StopSteps();
        ASSERT_TRUE(app_.ConnectAndIdentify()) << Boxes();
    }
    void TearDown() override {
        status_.reset();
        SessionTest::TearDown();
    }
    std::unique_ptr<CConnectDlg> status_;
};

struct PasswordCase {
    const char* what;
    bool rightPassword, crcBad;
    std::vector<int> answers;
    bool result, defaults;
    const char* box;  // part of the one box shown, or "" for none
};

class CheckPasswordTest : public LoginAdminTest,
                          public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(CheckPasswordTest, FourCasesWithEveryAnswer) {
    const PasswordCase& c = GetParam();
    std::vector<std::string> extra;
    if (c.crcBad) extra.push_back("--corrupt-crc");
    Connect(c.rightPassword ? "pw" : "nope", extra);
    ui_.boxes.clear();
    ui_.answers = c.answers;
    EXPECT_EQ(app_.CheckPassword(false), c.result);
    EXPECT_EQ(app_.m_bDefaultsRequested, c.defaults);
    if (*c.box) {
        ASSERT_EQ(ui_.boxes.size(), 1u) << Boxes();
        EXPECT_TRUE(ui_.boxes[0].contains(QString::fromLatin1(c.box))) << Boxes();
    } else {
        EXPECT_TRUE(ui_.boxes.empty()) << Boxes();
    }
    // A refusal the user did not go on from ends the program with the login code.
    EXPECT_EQ(app_.m_bLoginRefused, !c.rightPassword && !c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, CheckPasswordTest,
    ::testing::Values(
        PasswordCase{"AcceptedCrcGood", true, false, {}, true, false, ""},
        PasswordCase{"AcceptedCrcBadYes", true, true, {IDYES}, true, true, "CRC summ corrupted"},
        PasswordCase{"AcceptedCrcBadNo", true, true, {IDNO}, true, false, "CRC summ corrupted"},
        PasswordCase{"RefusedCrcGood", false, false, {}, false, false, "Bad Password detected"},
        PasswordCase{"RefusedCrcBadOk", false, true, {IDOK}, true, true, "CRC summ corrupted"},
        PasswordCase{"RefusedCrcBadCancel", false, true, {IDCANCEL}, false, false,
                     "CRC summ corrupted"}),
    [](const ::testing::TestParamInfo<PasswordCase>& info) { return std::string(info.param.what); });

TEST_F(LoginAdminTest, AFieldWriteCarriesAtMostHundredBytesOfItsSource) {
    StartUnit();
    Login();
    NewPayloads();
    const std::string source(120, '\xAA');
    ASSERT_TRUE(app_.WriteField(2000, 120, 1, source.data(), 120, false));
    const std::vector<std::string> writes = NewFieldWrites();
    ASSERT_EQ(writes.size(), 1u);
    // The 8-byte header, then 128 payload bytes less the header: 100 of the source, 20 zeros.
    EXPECT_EQ(writes[0], "d007d00778000100" + std::string(200, 'a') + std::string(40, '0'));
    // Field records the frame cannot carry are refused before anything is sent.
    EXPECT_FALSE(app_.WriteField(70000, 2, 1, source.data(), 2, false));
    EXPECT_FALSE(app_.WriteField(2000, 220, 1, source.data(), 120, false));
    EXPECT_FALSE(app_.WriteField(65000, 200, 4, source.data(), 120, false));
    EXPECT_TRUE(NewFieldWrites().empty());
    EXPECT_TRUE(ui_.Saw(QStringLiteral("Bad item cmos field(70000:2)")));
}

TEST_F(LoginAdminTest, AdministratorPageStartsEmptyAndAMismatchSendsNothing) {
    StartUnit();
    Login();
    sheet_->Apply(false);  // the blank unit's defaults
    Select(QStringLiteral("Administrator"));
    // The login password is never put into the page, so "Show All Passwords" cannot show it.
    EXPECT_EQ(Admin()->NewPassword()->text(), QString());
    EXPECT_EQ(Admin()->ConfirmPassword()->text(), QString());
    Admin()->ShowPasswords()->click();
    EXPECT_EQ(Admin()->NewPassword()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(Admin()->NewPassword()->text(), QString());

    Type(Admin()->NewPassword(), QStringLiteral("one"));
    Type(Admin()->ConfirmPassword(), QStringLiteral("two"));
    ui_.boxes.clear();
    NewPayloads();
    sheet_->Apply(false);
    EXPECT_TRUE(sheet_->ApplyFailed());
    EXPECT_TRUE(NewPayloads().empty());  // no password, no CRC update
    ASSERT_EQ(ui_.boxes.size(), 1u) << Boxes();
    EXPECT_TRUE(ui_.boxes[0].contains(QStringLiteral("Authentication Password not conformed")));

    // Page Reload empties both edits and hides the passwords again.
    sheet_->PageReload();
    EXPECT_EQ(Admin()->NewPassword()->text(), QString());
    EXPECT_EQ(Admin()->ConfirmPassword()->text(), QString());
    EXPECT_EQ(Admin()->NewPassword()->echoMode(), QLineEdit::Password);
    NewPayloads();
    sheet_->Apply(false);
    EXPECT_FALSE(sheet_->ApplyFailed()) << Boxes();
    for (const Frame& f : NewPayloads()) EXPECT_NE(f.code, 52);
}

// Defaults never touch the unit's password: Page Default and All pages Default on the
// administrator page leave nothing pending, even after a password was typed. Emptying both
// edits on purpose asks first; No sends nothing.
TEST_F(LoginAdminTest, AdministratorDefaultsKeepTheUnitsPassword) {
    StartUnit();
    Login();
    sheet_->Apply(false);  // the blank unit's defaults
    Select(QStringLiteral("Administrator"));
    auto passwordCommands = [this] {
        int n = 0;
        for (const Frame& f : NewPayloads()) n += f.code == 52;
        return n;
    };
    for (const bool allPages : {false, true}) {
        SCOPED_TRACE(allPages ? "All pages Default" : "Page Default");
        Type(Admin()->NewPassword(), QStringLiteral("half"));
        if (allPages)
            sheet_->OnSysCommand(kCmdDefaultAll);
        else
            sheet_->PageDefaults(false);
        EXPECT_EQ(Admin()->NewPassword()->text(), QString());
        EXPECT_FALSE(Admin()->PasswordChanged());
        NewPayloads();
        sheet_->Apply(false);
        EXPECT_FALSE(sheet_->ApplyFailed()) << Boxes();
        EXPECT_EQ(passwordCommands(), 0);
        EXPECT_EQ(app_.m_strPassword, "pw");
    }

    const QString question = QStringLiteral("Remove the unit's access password?");
    for (const int answer : {int{IDNO}, int{IDYES}}) {
        SCOPED_TRACE(answer == IDYES ? "Yes" : "No");
        Type(Admin()->NewPassword(), QStringLiteral("x"));
        QTest::keyClick(Admin()->NewPassword(), Qt::Key_Backspace);
        ASSERT_TRUE(Admin()->PasswordChanged());
        ui_.boxes.clear();
        ui_.answers = {answer};
        NewPayloads();
        sheet_->Apply(false);
        ASSERT_EQ(ui_.boxes.size(), 1u) << Boxes();
        EXPECT_TRUE(ui_.boxes[0].startsWith(question)) << Boxes();
        EXPECT_EQ(passwordCommands(), answer == IDYES ? 1 : 0);
        EXPECT_EQ(sheet_->ApplyFailed(), answer == IDNO);
        EXPECT_EQ(app_.m_strPassword, answer == IDYES ? "" : "pw");
    }
}

TEST_F(LoginAdminTest, SyncClockAndPageDefaultWriteThisComputersDateAndTime) {
    StartUnit();
    Login();
    sheet_->Apply(false);
    Select(QStringLiteral("Unit"));
    auto* date = qobject_cast<QDateEdit*>(FieldControl(QStringLiteral("Unit"), 1030));
    auto* time = qobject_cast<QTimeEdit*>(FieldControl(QStringLiteral("Unit"), 1034));
    ASSERT_TRUE(date && time);
    // The unit's clock shows what the blank unit holds: 1 January 2000.
    EXPECT_EQ(date->date(), QDate(2000, 1, 1));
    QPushButton* sync = nullptr;
    for (auto* b : DynPage(QStringLiteral("Unit"))->Window()->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Sync clock")) sync = b;
    ASSERT_NE(sync, nullptr);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "Sync clock" : "Page Default");
        const QDate today = QDate::currentDate();
        if (round == 0)
            sync->click();
        else
            sheet_->PageDefaults(false);
        EXPECT_EQ(date->date(), today);
        const std::vector<std::string> writes = [&] {
            NewPayloads();
            sheet_->Apply(false);
            return NewFieldWrites();
        }();
        bool dateWritten = false, timeWritten = false;
        for (const std::string& w : writes) {
            if (w.rfind("0604060404000100", 0) == 0) {
                dateWritten = true;
                char expect[16];
                std::snprintf(expect, sizeof expect, "%02x%02x%02x%02x", today.day(),
                              today.month(), today.year() & 0xFF, today.year() >> 8);
                EXPECT_EQ(w.substr(16), expect);
            }
            if (w.rfind("0a040a0404000100", 0) == 0) timeWritten = true;
        }
        EXPECT_TRUE(dateWritten && timeWritten) << Boxes();
    }
}

TEST_F(LoginAdminTest, TheConnectionSwitchesToTheReceivingAnimationOnceConnected) {
    StartUnit();
    std::istringstream in("pw\n");
    ASSERT_TRUE(app_.InitInstance({"/s", "/a", "127.0.0.1", "/w", "/pt", "-"}, in));
    app_.SetSetupPause([] {});
    ASSERT_TRUE(dialogs_.RunLogin(app_));
    CConnectDlg connect(app_);
    connect.StopSteps();
    EXPECT_EQ(connect.Animation()->AnimationId(), 169);
    connect.OnTimer();  // connect and the description
    EXPECT_EQ(connect.Animation()->AnimationId(), CAnimateCtrl::kReceiveAnimation);
}

TEST_F(LoginAdminTest, FilesThatAreNoConfigurationFileSaySo) {
    StartUnit();
    Login();
    struct Case {
        const char* what;
        std::string path;
        const char* box;
    };
    env_.Write("short.tvf", "TVF");
    std::filesystem::create_directories(env_.dir() + "/folder.tvf");
    const Case cases[] = {
        {"shorter than its header", env_.dir() + "/short.tvf", "Incorrect File Header"},
        {"a folder", env_.dir() + "/folder.tvf", "Can't open file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui_.boxes.clear();
        EXPECT_FALSE(app_.OpenConfigFile(c.path));
        ASSERT_EQ(ui_.boxes.size(), 1u) << Boxes();
        EXPECT_TRUE(ui_.boxes[0].contains(QString::fromLatin1(c.box))) << Boxes();
    }
}

}  // namespace
