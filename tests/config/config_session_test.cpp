// Whole configuration sessions against the simulated unit: login, the description and help over
// HTTP, Apply writing what changed, the administrator's password, a lost unit, Exit during a
// write, and *.tvf files from the menu.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/config_dialogs.h"
#include "config/auto_edit.h"
#include "config/config_sheet.h"
#include "config/login_dlg.h"
#include "config/my_html_view.h"
#include "config/page_tree_controls.h"
#include "config/prop_admin_passw.h"
#include "controls/history_combo.h"
#include "link_test_support.h"
#include "platform/registry.h"
#include "session_fixture.h"
#include "support/child_process.h"
#include "temp_env.h"

namespace fs = std::filesystem;
using namespace talvo::config;
using talvo::config::test::FakeClock;
using talvo::config::test::TakeClock;
using talvo::config::test::TempEnv;

namespace {

using talvo::config::test::SessionTest;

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

// The first top-level widget of that type that is shown, or nullptr.
template <class W>
W* Shown() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<W*>(w); found && found->isVisible()) return found;
    return nullptr;
}

// A description that turns into junk after its channel line: every junk line waits its 100 ms,
// and Cancel ends the load within a second with no box after it. One that is no description
// from its first line is refused at once.
TEST_F(SessionTest, CancelStopsADescriptionLoadAndJunkIsRefusedAtOnce) {
    std::string junk = "$CHANELS:4:2:1:2\n";
    while (junk.size() < 200 * 1024) junk += "this line is no part of any description\n";
    std::ofstream(env_.dir() + "/web/setup.dat") << junk;
    StartUnit();
    std::istringstream in("pw\n");
    ASSERT_TRUE(app_.InitInstance({"/s", "/a", "127.0.0.1", "/w", "/pt", "-"}, in));
    ASSERT_TRUE(dialogs_.RunLogin(app_));
    QElapsedTimer clock;
    qint64 cancelledAt = -1;
    QTimer watcher;
    watcher.setInterval(5);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* connect = Shown<CConnectDlg>();
        if (cancelledAt >= 0 || !connect || app_.SetupParser().LineNumber() < 4) return;
        cancelledAt = clock.elapsed();
        connect->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    });
    watcher.start();
    clock.start();
    EXPECT_FALSE(dialogs_.RunConnection(app_));
    const qint64 returned = clock.elapsed();
    watcher.stop();
    ASSERT_GE(cancelledAt, 0);
    EXPECT_LT(returned - cancelledAt, 1000);
    EXPECT_LT(app_.SetupParser().LineNumber(), 20);
    EXPECT_TRUE(ui_.boxes.empty()) << Boxes();

    std::ofstream(env_.dir() + "/web/setup.dat") << junk.substr(junk.find('\n') + 1);
    ASSERT_TRUE(dialogs_.RunLogin(app_));
    EXPECT_FALSE(dialogs_.RunConnection(app_));
    EXPECT_EQ(app_.SetupParser().LineNumber(), 1);
    ASSERT_EQ(ui_.boxes.size(), 1u) << Boxes();
    EXPECT_TRUE(ui_.boxes[0].contains("Bad syntax in line#0001")) << Boxes();
}

// "Bad Password detected ... Try again": the login comes back, empty, and the right password
// opens the sheet.
TEST_F(SessionTest, ARefusedPasswordCanBeTypedAgain) {
    StartUnit();
    std::istringstream in("wrong\n");
    ASSERT_TRUE(app_.InitInstance({"/s", "/a", "127.0.0.1", "/w", "/pt", "-"}, in));
    app_.SetSetupPause([] {});
    int logins = 0;
    bool sheetShown = false;
    QTimer driver;
    driver.setInterval(5);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (auto* login = Shown<CLoginDlg>(); login && login->property("driven").isNull()) {
            login->setProperty("driven", true);
            // The first dialog confirms itself with the command line's password.
            if (!app_.m_bLoginRetry) return;
            ++logins;
            EXPECT_TRUE(login->PasswordEdit()->text().isEmpty());
            EXPECT_EQ(login->HostBox()->currentText(), "127.0.0.1");
            login->PasswordEdit()->setText(QStringLiteral("pw"));
            login->OnOK();
        } else if (auto* sheet = Shown<CConfigSheet>()) {
            sheetShown = true;
            sheet->findChild<QPushButton*>("exit")->click();
        }
    });
    driver.start();
    EXPECT_EQ(app_.Run(dialogs_), 0);
    driver.stop();
    EXPECT_EQ(logins, 1);  // the login came back once
    EXPECT_TRUE(sheetShown);
    ASSERT_FALSE(ui_.boxes.empty());
    EXPECT_TRUE(ui_.boxes[0].startsWith("ERROR : Bad Password detected")) << Boxes();
    EXPECT_EQ(std::count_if(ui_.boxes.begin(), ui_.boxes.end(),
                            [](const QString& b) { return b.contains("Bad Password"); }),
              1);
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

// The folder edits find the sheet's own buttons: leaving a duplicate name for Page Default or
// Exit asks nothing (those buttons undo it), and Enter in the last folder edit presses
// Apply && Exit.
TEST_F(SessionTest, FolderEditsPassToTheSheetsButtons) {
    StartUnit();
    Login();
    sheet_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet_));
    auto folder = [this](int channel) {
        return qobject_cast<CAutoEdit*>(FieldControl(QStringLiteral("Recording"), 1170, channel));
    };
    CAutoEdit* first = folder(1);
    ASSERT_NE(first, nullptr);
    auto* pageDefault = sheet_->findChild<QPushButton*>("pageDefault");
    auto* exit = sheet_->findChild<QPushButton*>("exit");
    auto* applyExit = sheet_->findChild<QPushButton*>("applyExit");
    for (QPushButton* button : {pageDefault, exit}) {
        SCOPED_TRACE(button->text().toStdString());
        first->setFocus();
        Type(first, folder(2)->text());
        ASSERT_FALSE(first->InfoShown());
        button->setFocus();
        EXPECT_FALSE(first->InfoShown());
        EXPECT_FALSE(first->InfoWindow()->isVisible());
        EXPECT_EQ(QApplication::focusWidget(), button);
        QTest::mouseClick(pageDefault, Qt::LeftButton);
        EXPECT_EQ(first->text(), QStringLiteral("CHAN01"));
        EXPECT_FALSE(first->InfoWindow()->isVisible());
    }

    QSignalSpy pressed(applyExit, &QPushButton::clicked);
    CAutoEdit* last = folder(4);
    last->setFocus();
    Type(last, QStringLiteral("ARCHIVE"));
    NewPayloads();
    QTest::keyClick(last, Qt::Key_Return);
    ASSERT_TRUE(pressed.count() > 0 || pressed.wait(5000));
    EXPECT_FALSE(sheet_->isVisible());
    EXPECT_EQ(sheet_->result(), QDialog::Accepted);
    // The name went to the unit (space-padded to the field's 8 bytes) before the sheet closed.
    const std::vector<std::string> writes = NewFieldWrites();
    EXPECT_TRUE(std::any_of(writes.begin(), writes.end(), [](const std::string& w) {
        return w.size() >= 16 && w.substr(w.size() - 16) == "4152434849564520";
    }));
}

// The help page of the sample description, shown and loaded to its end.
CMyHtmlView* ShownHelpPage(CConfigSheet* sheet, PageEntry* entry) {
    sheet->Tree()->setCurrentItem(sheet->ItemOf(entry->Key()));
    auto* help = dynamic_cast<CMyHtmlView*>(entry->page.get());
    if (help && help->Loading()) {
        EXPECT_EQ(sheet->StatusText(), QStringLiteral(" load: http://../help.htm"));
        QSignalSpy done(help, &CMyHtmlView::DocumentComplete);
        EXPECT_TRUE(done.wait(20000));
    }
    return help;
}

TEST_F(SessionTest, HelpPageLoadsFromTheUnit) {
    StartUnit();
    Login();
    CMyHtmlView* help = ShownHelpPage(sheet_, Entry(QStringLiteral("Help")));
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->toPlainText().contains(QStringLiteral("Set the address first.")));
    EXPECT_EQ(sheet_->StatusText(), QString());
    EXPECT_EQ(sheet_->BusyCount(), 0);
}

// Control lines after an HTML page belong to no page: the description still loads whole, and
// one warning after the load names the lines that were skipped.
TEST_F(SessionTest, ControlLinesAfterAHelpPageAreSkippedWithOneWarning) {
    std::ifstream sample(TALVO_SOURCE_DIR "/resources/setup.dat");
    std::string text, line;
    int lineNo = 0, helpLine = 0;
    while (std::getline(sample, line)) {
        ++lineNo;
        if (line == "$END") {
            text += "$50:EDIT:1400:8:NAME:Stray:DEFAULT:\"\":HELP:\"\"\n$51:SPACE:\n"
                    "$GROUP:1:FLAG:0:NAME:After:HELP:Still loaded\n"
                    "$52:EDIT:1410:8:NAME:Kept:DEFAULT:\"k\":HELP:\"\"\n";
        }
        text += line + "\n";
        if (line.find("HTML:help.htm") != std::string::npos) helpLine = lineNo;
    }
    ASSERT_GT(helpLine, 0);
    std::ofstream(env_.dir() + "/web/setup.dat") << text;
    StartUnit();
    Login();
    int warnings = 0;
    for (const QString& b : ui_.boxes) warnings += b.startsWith(QStringLiteral("WARN:"));
    EXPECT_EQ(warnings, 1) << Boxes();
    char expected[160];
    std::snprintf(expected, sizeof expected,
                  "WARN:Control lines after an HTML page belong to no page and were skipped: "
                  "line#%4.4d, %4.4d\nFile: http://../setup.dat",
                  helpLine + 1, helpLine + 2);
    EXPECT_TRUE(ui_.Saw(QString::fromUtf8(expected))) << Boxes();
    // The pages after it are there, with their controls.
    ASSERT_NE(DynPage(QStringLiteral("After")), nullptr);
    EXPECT_NE(FieldControl(QStringLiteral("After"), 1410), nullptr);
}

TEST_F(SessionTest, AUnitWithoutItsHelpPageSaysSo) {
    fs::remove(env_.dir() + "/web/help.htm");
    StartUnit();
    Login();
    CMyHtmlView* help = ShownHelpPage(sheet_, Entry(QStringLiteral("Help")));
    ASSERT_NE(help, nullptr);
    // The unit's own 404 text is not shown; the program says what is missing.
    EXPECT_TRUE(help->toPlainText().contains(QStringLiteral("This unit has no help page")));
    EXPECT_TRUE(help->toPlainText().contains(QStringLiteral("help.htm")));
    EXPECT_FALSE(help->toPlainText().contains(QStringLiteral("Can't find")));
}

// Types text into an edit as a keyboard with that layout would, one character at a time.
void TypeText(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// A text field keeps what was typed: a character the unit's code page lacks (Western for
// English, Cyrillic for Russian) is marked and named, never dropped, and Apply sends nothing.
// A *.tvf keeps the code page its texts were written in: the other language reads them as
// written, and says when this unit cannot hold them.
TEST_F(SessionTest, TextsKeepTheirCharactersInBothCodePages) {
    std::ofstream(env_.dir() + "/web/setup.dat")
        << "$CHANELS:1:0:0:0\n$GROUP:1:FLAG:0:NAME:Site\n"
           "$1:EDIT:1400:20:NAME:Place:DEFAULT:\"\":HELP:\"\"\n$END\n";
    StartUnit();
    Login();
    sheet_->Apply(false);
    Select(QStringLiteral("Site"));
    auto* place = qobject_cast<QLineEdit*>(FieldControl(QStringLiteral("Site"), 1400));
    ASSERT_NE(place, nullptr);
    struct Case {
        int language;
        QString typed, refused;
        std::string bytes;  // hex the unit gets; empty when refused
    };
    const Case cases[] = {
        {0, QString::fromUtf8("Москва café"), QString::fromUtf8("М о с к в а"), ""},
        {1, QString::fromUtf8("café"), QString::fromUtf8("é"), ""},
        {0, QString::fromUtf8("café"), "", "636166e9"},
        {1, QString::fromUtf8("Москва"), "", "cceef1eae2e0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString() + (c.language ? " in Russian" : " in English"));
        app_.m_nLanguage = c.language;
        TypeText(place, c.typed);
        EXPECT_EQ(place->text(), c.typed);
        EXPECT_EQ(place->property("outOfRange").toBool(), !c.refused.isEmpty());
        ui_.boxes.clear();
        NewPayloads();
        sheet_->Apply(false);
        const std::vector<std::string> writes = NewFieldWrites();
        if (c.refused.isEmpty()) {
            ASSERT_EQ(writes.size(), 1u) << Boxes();
            EXPECT_EQ(writes[0].substr(16, c.bytes.size()), c.bytes);
        } else {
            EXPECT_TRUE(writes.empty());
            EXPECT_TRUE(ui_.Saw(QStringLiteral("\"Place\": the unit cannot store the characters ") +
                                c.refused))
                << Boxes();
            EXPECT_EQ(place->text(), c.typed);
        }
    }

    // Saved in each language, loaded in the other.
    struct File {
        int language;
        QString text;
        std::string path;
    };
    const File files[] = {{0, QString::fromUtf8("café"), env_.dir() + "/english.tvf"},
                          {1, QString::fromUtf8("Москва"), env_.dir() + "/russian.tvf"}};
    for (const File& f : files) {
        app_.m_nLanguage = f.language;
        TypeText(place, f.text);
        sheet_->chooseFile = [&](bool) { return QString::fromStdString(f.path); };
        sheet_->OnSysCommand(kCmdSaveFile);
        ASSERT_TRUE(fs::exists(f.path)) << Boxes();
    }
    for (const File& f : files) {
        for (const int language : {0, 1}) {
            SCOPED_TRACE(f.path + (language ? " in Russian" : " in English"));
            app_.m_nLanguage = language;
            ui_.boxes.clear();
            sheet_->chooseFile = [&](bool) { return QString::fromStdString(f.path); };
            sheet_->OnSysCommand(kCmdLoadFile);
            EXPECT_EQ(place->text(), f.text);
            const bool fits = language == f.language;
            EXPECT_EQ(place->property("outOfRange").toBool(), !fits);
            EXPECT_EQ(ui_.Saw(QStringLiteral("Config File Load Success.")), fits) << Boxes();
            EXPECT_EQ(ui_.Saw(QStringLiteral("cannot be stored by this unit")), !fits) << Boxes();
        }
    }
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
