// Whole configuration sessions against the simulated unit: login, the description and help over
// HTTP, Apply writing what changed, the administrator's password, a lost unit, Exit during a
// write, and *.tvf files from the menu.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/config_dialogs.h"
#include "config/config_sheet.h"
#include "config/my_html_view.h"
#include "config/page_tree_controls.h"
#include "config/prop_admin_passw.h"
#include "link_test_support.h"
#include "platform/registry.h"
#include "support/child_process.h"
#include "temp_env.h"

namespace fs = std::filesystem;
using namespace talvo::config;
using talvo::config::test::FakeClock;
using talvo::config::test::TakeClock;
using talvo::config::test::TempEnv;

namespace {

struct Ui : IConfigUi {
    std::vector<QString> boxes;
    int MessageBox(Box kind, const QString& text) override {
        boxes.push_back(text);
        if (kind == Box::AskError || kind == Box::Question) return IDYES;
        return IDOK;
    }
    void ErrorDialog(const QString& text) override { boxes.push_back(text); }
    void Beep() override {}
    bool Saw(const QString& part) const {
        for (const QString& b : boxes)
            if (b.contains(part)) return true;
        return false;
    }
};

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        talvo::SetRegistryKey("Omrax\\Talvolog");
        talvo::SetProfileName("talvoConfig");
        fs::create_directories(env_.dir() + "/web");
        fs::copy_file(TALVO_SOURCE_DIR "/resources/setup.dat", env_.dir() + "/web/setup.dat");
        std::ofstream(env_.dir() + "/web/help.htm")
            << "<html><body><h1>Unit help</h1><p>Set the address first.</p></body></html>";
    }
    void TearDown() override {
        app_.ExitInstance();
        sim_.Stop();
    }
    void StartUnit(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {"/usr/bin/python3",
                                         TALVO_SOURCE_DIR "/tools/unitsim/configsim.py",
                                         "--port", "0", "--http-port", "0", "--setup-dir",
                                         env_.dir() + "/web", "--password", "pw", "--trace",
                                         trace_, "--report"};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(sim_.Start(args));
        const std::string web = sim_.ReadLine(), cmd = sim_.ReadLine();
        ASSERT_EQ(cmd.rfind("configsim port ", 0), 0u) << cmd;
        talvo::WriteProfileInt("talvoConfig", "UnitPort", std::stoi(cmd.substr(15)));
        talvo::WriteProfileInt("talvoConfig", "LocalPort", 0);
        clock_->Attach(&sim_, [this] { return &app_.Link().Socket(); });
    }
    // As talvoView starts the program: address and password on the command line, the
    // password itself on standard input.
    void Login() {
        std::istringstream in("pw\n");
        ASSERT_TRUE(app_.InitInstance({"/s", "/a", "127.0.0.1", "/w", "/pt", "-"}, in));
        app_.SetSetupPause([] {});
        ASSERT_TRUE(dialogs_.RunLogin(app_));
        ASSERT_TRUE(dialogs_.RunConnection(app_)) << Boxes();
        sheet_ = dialogs_.Sheet();
        sheet_->askRebootWarning = [this](bool) {
            ++warnings_;
            return false;
        };
        sheet_->show();
    }
    std::string Boxes() const {
        std::string all;
        for (const QString& b : ui_.boxes) all += b.toStdString() + " | ";
        return all;
    }
    // "code payload-length" of every frame the unit received since the last call.
    std::vector<std::string> NewFrames() {
        std::ifstream in(trace_);
        in.seekg(traceMark_);
        std::vector<std::string> frames;
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string code, seq, length;
            words >> code >> seq >> length;
            frames.push_back(code + " " + length);
        }
        in.clear();
        in.seekg(0, std::ios::end);
        traceMark_ = in.tellg();
        return frames;
    }
    PageEntry* Entry(const QString& caption) const {
        for (const auto& e : sheet_->Entries())
            if (e->caption == caption) return e.get();
        return nullptr;
    }
    void Select(const QString& caption) {
        sheet_->Tree()->setCurrentItem(sheet_->ItemOf(Entry(caption)->page.get()));
    }
    // The edit of the field at cmosField on the shown page "Unit".
    QLineEdit* UnitEdit(int cmosField) {
        auto* page = dynamic_cast<CMyDynDialog*>(Entry(QStringLiteral("Unit"))->page.get());
        for (int i = 0; i < page->ItemCount(); ++i)
            if (page->Item(i).cmosField == cmosField) return qobject_cast<QLineEdit*>(page->Control(i));
        return nullptr;
    }
    // As the user types it (only typing marks a field changed).
    static void Type(QLineEdit* edit, const QString& text) {
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    std::string UnitText(int field, int length) {
        std::vector<char> bytes(length + 1, 0);
        int size = length;
        EXPECT_TRUE(app_.ReadField({field, length, 1}, bytes.data(), &size, false));
        return std::string(bytes.data());
    }
    CPropAdminPassw* Admin() const {
        return dynamic_cast<CPropAdminPassw*>(sheet_->Entries()[1]->page.get());
    }

    TempEnv env_;
    std::string trace_ = env_.dir() + "/trace.txt";
    std::streamoff traceMark_ = 0;
    talvo::test::ChildProcess sim_;
    Ui ui_;
    FakeClock* clock_ = nullptr;
    CTalvoConfigApp app_{&ui_, TakeClock(&clock_)};
    CWidgetDialogs dialogs_;
    CConfigSheet* sheet_ = nullptr;
    int warnings_ = 0;
};

TEST_F(SessionTest, ApplyWritesOnlyWhatChangedThenTheCrc) {
    StartUnit();
    Login();
    // About and administrator first, then the description's pages.
    ASSERT_GE(sheet_->Entries().size(), 8u);
    EXPECT_EQ(sheet_->Entries()[0]->caption, QStringLiteral("About"));
    EXPECT_EQ(sheet_->Entries()[1]->caption, QStringLiteral("Administrator"));
    EXPECT_EQ(sheet_->Entries()[2]->caption, QStringLiteral("Unit"));
    EXPECT_EQ(sheet_->windowTitle(), QStringLiteral("talvoConfig - [ 127.0.0.1 ]"));

    // A blank unit holds values out of range: they were defaulted, so the first Apply writes
    // every page, and the settings with REQ: ask for a reboot.
    EXPECT_TRUE(sheet_->ApplyButton()->isEnabled());
    NewFrames();
    sheet_->Apply(false);
    ASSERT_FALSE(sheet_->ApplyFailed()) << Boxes();
    std::vector<std::string> frames = NewFrames();
    ASSERT_FALSE(frames.empty());
    EXPECT_GT(std::count(frames.begin(), frames.end(), "56 28"), 0);
    EXPECT_EQ(frames.back(), "54 8");
    EXPECT_EQ(warnings_, 1);
    EXPECT_FALSE(sheet_->ApplyButton()->isEnabled());

    // One edit: one field write, then the CRC update, then the reboot warning again.
    Select(QStringLiteral("Unit"));
    QLineEdit* name = UnitEdit(210);
    ASSERT_NE(name, nullptr);
    Type(name, QStringLiteral("Desk 4"));
    EXPECT_TRUE(sheet_->ApplyButton()->isEnabled());
    sheet_->Apply(false);
    EXPECT_EQ(NewFrames(), (std::vector<std::string>{"56 28", "54 8"}));
    EXPECT_EQ(warnings_, 2);
    EXPECT_EQ(UnitText(210, 20), "Desk 4");

    // Nothing changed: Apply sends nothing.
    NewFrames();
    sheet_->Apply(false);
    EXPECT_TRUE(NewFrames().empty());
}

TEST_F(SessionTest, AdministratorChangesThePasswordAndLogsInWithIt) {
    StartUnit();
    Login();
    sheet_->Apply(false);  // the blank unit's defaults
    Select(QStringLiteral("Administrator"));
    Admin()->NewPassword()->setText(QStringLiteral("new1"));
    Admin()->ConfirmPassword()->setText(QStringLiteral("new1"));
    NewFrames();
    sheet_->Apply(false);
    EXPECT_EQ(NewFrames(), (std::vector<std::string>{"52 20", "54 8"}));
    EXPECT_EQ(app_.m_strPassword, "new1");
    EXPECT_FALSE(Admin()->PasswordChanged());
    // New Authentication uses it: the unit accepts, every page is read again.
    const size_t boxes = ui_.boxes.size();
    sheet_->OnSysCommand(kCmdNewAuthentication);
    const std::vector<std::string> frames = NewFrames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front(), "51 20");
    EXPECT_GT(std::count(frames.begin(), frames.end(), "55 8"), 0);
    EXPECT_FALSE(ui_.Saw(QStringLiteral("Bad Password")));
    EXPECT_EQ(ui_.boxes.size(), boxes + 1);  // only the question
}

TEST_F(SessionTest, LostUnitIsReportedAndTheSessionComesBack) {
    // The unit stops answering field writes for as long as the link keeps resending one (a
    // lossy link sends field frames twice).
    StartUnit({"--drop-code", "56:11"});
    Login();
    sheet_->Apply(false);
    EXPECT_TRUE(sheet_->ApplyFailed());
    EXPECT_TRUE(ui_.Saw(QStringLiteral("Remote host not answered")));
    EXPECT_TRUE(ui_.Saw(QStringLiteral("While write CMOS for page: \"Unit\"")));
    EXPECT_TRUE(sheet_->ApplyButton()->isEnabled());
    EXPECT_EQ(sheet_->CurrentEntry()->caption, QStringLiteral("Unit"));

    sheet_->OnSysCommand(kCmdNewAuthentication);
    EXPECT_TRUE(app_.Link().IsConnected());
    EXPECT_FALSE(app_.Link().HasError());
    NewFrames();
    sheet_->Apply(false);
    EXPECT_FALSE(sheet_->ApplyFailed()) << Boxes();
    const std::vector<std::string> frames = NewFrames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back(), "54 8");
}

TEST_F(SessionTest, ExitDuringAWriteLetsTheWriteFinish) {
    StartUnit({"--delay-ms", "20"});
    Login();
    NewFrames();
    // Exit is pressed while the first field write waits for its answer.
    QTimer::singleShot(0, sheet_, [this] { sheet_->findChild<QPushButton*>("exit")->click(); });
    sheet_->Apply(false);
    EXPECT_FALSE(sheet_->ApplyFailed()) << Boxes();
    const std::vector<std::string> frames = NewFrames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back(), "54 8");  // every page, then the CRC
    EXPECT_FALSE(sheet_->isVisible());
    EXPECT_EQ(sheet_->result(), QDialog::Rejected);
    EXPECT_FALSE(app_.Link().IsConnected());
}

TEST_F(SessionTest, HelpPageLoadsFromTheUnit) {
    StartUnit();
    Login();
    Select(QStringLiteral("Help"));
    auto* help = dynamic_cast<CMyHtmlView*>(Entry(QStringLiteral("Help"))->page.get());
    ASSERT_NE(help, nullptr);
    if (help->Loading()) {
        EXPECT_EQ(sheet_->StatusText(), QStringLiteral(" load: http://../help.htm"));
        QSignalSpy done(help, &CMyHtmlView::DocumentComplete);
        ASSERT_TRUE(done.wait(20000));
    }
    EXPECT_TRUE(help->toPlainText().contains(QStringLiteral("Set the address first.")));
    EXPECT_EQ(sheet_->StatusText(), QString());
    EXPECT_EQ(sheet_->BusyCount(), 0);
}

TEST_F(SessionTest, ConfigFileSavedAndLoadedFromTheMenu) {
    StartUnit();
    Login();
    sheet_->Apply(false);
    Select(QStringLiteral("Unit"));
    // The FTP port (two figures: its edit takes as many as the field has bytes); the image
    // holds it, while the unit name is write-only there.
    Type(UnitEdit(1040), QStringLiteral("99"));
    const std::string path = env_.dir() + "/unit.tvf";
    sheet_->chooseFile = [&](bool) { return QString::fromStdString(path); };
    sheet_->OnSysCommand(kCmdSaveFile);
    ASSERT_TRUE(fs::exists(path)) << Boxes();
    EXPECT_TRUE(ui_.Saw(QStringLiteral("Config File Saved Success.")));

    Type(UnitEdit(1040), QStringLiteral("21"));
    sheet_->Apply(false);
    EXPECT_FALSE(sheet_->ApplyButton()->isEnabled());
    sheet_->OnSysCommand(kCmdLoadFile);
    EXPECT_EQ(UnitEdit(1040)->text(), QStringLiteral("99")) << Boxes();
    EXPECT_TRUE(sheet_->ApplyButton()->isEnabled());
    sheet_->Apply(false);
    uint8_t port[2] = {};
    int size = 2;
    ASSERT_TRUE(app_.ReadField({1040, 2, 1}, port, &size, false));
    EXPECT_EQ(port[0] | port[1] << 8, 99);
    // A cancelled chooser does nothing.
    sheet_->chooseFile = [](bool) { return QString(); };
    const size_t boxes = ui_.boxes.size();
    sheet_->OnSysCommand(kCmdLoadFile);
    EXPECT_EQ(ui_.boxes.size(), boxes);
}

}  // namespace
