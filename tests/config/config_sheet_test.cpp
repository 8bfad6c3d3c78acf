// The page tree, the login dialog, the help address and the sheet's own rules without a unit.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTreeWidgetItem>

#include <filesystem>
#include <sstream>

#include "config/config_sheet.h"
#include "config/login_dlg.h"
#include "config/my_dyn_dialog.h"
#include "config/my_html_view.h"
#include "config/page_tree_controls.h"
#include "config/prop_admin_passw.h"
#include "controls/animate_ctrl.h"
#include "controls/history_combo.h"
#include "platform/registry.h"
#include "platform/strings.h"
#include "temp_env.h"

using namespace talvo::config;
using talvo::config::test::TempEnv;

namespace {

// Stands in for the program's message boxes. It records each text and returns at once, so no test
// blocks on a modal box. The answer starts as IDNO, so a question is declined unless the test sets
// IDYES first.
struct Ui : IConfigUi {
    std::vector<QString> boxes;
    int answer = IDNO;
    int MessageBox(Box, const QString& text) override {
        boxes.push_back(text);
        return answer;
    }
    // Errors go into the same list as ordinary boxes, so an empty list proves that neither kind
    // came up.
    void ErrorDialog(const QString& text) override { boxes.push_back(text); }
    void Beep() override {}
};

// The rows pin down which rule wins. For a nested page without children, marks 1 to 6 give mark +
// 5 (1 gives 6, 6 gives 11), 7, 9 and 10 have images of their own, and the unknown mark 42 falls
// back to the same image as no mark. The first two pages get theirs from their index, even where a
// mark of 3 is set.
TEST(PageTreeImage, FollowsPlaceInListAndTree) {
    struct Case {
        PageImageInput in;
        int image;
    };
    // The rows are positional and hold four bools side by side, so changing the order of those
    // fields would still compile and quietly test other cases.
    const Case cases[] = {
        {{0, true, false, false, true, 3}, 4},    // About, whatever else
        {{1, false, false, false, true, 0}, 5},   // administrator
        {{2, true, false, false, true, 0}, 1},    // open folder
        {{2, true, true, false, true, 0}, 0},     // kept closed
        {{3, true, false, true, false, 0}, 0},    // folder below a closed one
        {{3, false, false, false, true, 4}, 0},   // top-level leaf ignores its mark
        {{3, false, false, false, false, 1}, 6},  // marks 1..6 -> 6..11
        {{3, false, false, false, false, 6}, 11},
        {{3, false, false, false, false, 7}, 3},
        {{3, false, false, false, false, 9}, 13},
        {{3, false, false, false, false, 10}, 4},
        {{3, false, false, false, false, 0}, 2},  // no mark
        {{3, false, false, false, false, 42}, 2},
    };
    for (const Case& c : cases) {
        // Index and mark do not identify every row: two rows share index 2 with mark 0, and two
        // share index 3 with mark 0. Tell those apart by the expected image, 1 against 0 and 0
        // against 2.
        SCOPED_TRACE(testing::Message() << "index " << c.in.index << " mark " << c.in.iconMark);
        EXPECT_EQ(PageImage(c.in), c.image);
    }
}

// All pages go in before show(), because the open dialog takes no more. Entries keep the order of
// adding: About 0, Administrator 1, Channels 2, Recording 3, Orphan 4, Mixer 5.
TEST(PageTree, NestingLookupCollapseAndEscape) {
    CPageTreeDlg dialog;
    // The dialog takes ownership of the page. The returned raw pointer serves as the key for
    // ItemOf() and as the parent of later pages, and is good only while the dialog lives.
    auto add = [&](const char* caption, QWidget* parent, bool close) {
        return dialog.AddPage(std::make_unique<QWidget>(), QString::fromLatin1(caption), {}, 1,
                              parent, 0, close);
    };
    QWidget* about = add("About", nullptr, false);
    add("Administrator", nullptr, false);
    QWidget* channels = add("Channels", nullptr, true);
    QWidget* recording = add("Recording", channels, false);
    // A parent caption that matches no page must not lose the page: it lands at the top level,
    // checked below through entry 4.
    dialog.AddPageUnder(std::make_unique<QWidget>(), QStringLiteral("Orphan"), {}, 1,
                        QStringLiteral("No such page"), false);
    // The lower-case caption has to find "About", since the lookup ignores case.
    dialog.AddPageUnder(std::make_unique<QWidget>(), QStringLiteral("Mixer"), {}, 1,
                        QStringLiteral("about"), false);
    dialog.show();
    ASSERT_TRUE(dialog.IsOpen());
    // Adding to an open dialog is refused with nullptr, so callers have to check the result.
    EXPECT_EQ(dialog.AddPage(std::make_unique<QWidget>(), QStringLiteral("Late"), {}, 1, nullptr,
                             0, false),
              nullptr);

    EXPECT_EQ(dialog.ItemOf(recording)->parent(), dialog.ItemOf(channels));
    EXPECT_EQ(dialog.ItemOf(dialog.Entries()[4]->page.get())->parent(), nullptr);
    EXPECT_EQ(dialog.ItemOf(dialog.Entries()[5]->page.get())->parent(), dialog.ItemOf(about));
    EXPECT_EQ(dialog.FindItemByCaption(QStringLiteral("RECORDING")), dialog.ItemOf(recording));
    EXPECT_EQ(dialog.FindItemByCaption(QStringLiteral("Nothing")), nullptr);
    // A page kept closed stays collapsed; its child is still there to expand to.
    EXPECT_FALSE(dialog.ItemOf(channels)->isExpanded());
    // About has a child, Mixer, and was added without the close flag, so it starts expanded,
    // unlike Channels.
    EXPECT_TRUE(dialog.ItemOf(about)->isExpanded());

    // The first page shows; a new selection hides it and creates the next page on demand.
    EXPECT_TRUE(about->isVisible());
    // Changing the tree's current item is enough to switch pages. The new page must also become a
    // descendant of the dialog, as it was created without a parent.
    dialog.Tree()->setCurrentItem(dialog.ItemOf(recording));
    EXPECT_FALSE(about->isVisible());
    EXPECT_TRUE(recording->isVisible());
    EXPECT_TRUE(dialog.isAncestorOf(recording));
    EXPECT_EQ(dialog.Caption()->Text(), QStringLiteral("Recording"));

    // A QDialog closes on Escape by default. The key is sent straight to the dialog, so the result
    // does not depend on which child has the focus.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &escape);
    EXPECT_TRUE(dialog.isVisible());
}

// Port 80 and port 0 are both left out of the address, while 8080 is written after the host. A
// local source uses only the folder and ignores host and port. The display name replaces host or
// folder with "..", so it is the same for all three unit addresses.
TEST(HelpPage, AddressFromFolderOrUnit) {
    struct Case {
        HelpSource source;
        std::string address, display;
    };
    const Case cases[] = {
        {{false, "/opt/tc", "10.0.0.5", 80}, "http://10.0.0.5/help.htm", "http://../help.htm"},
        {{false, "/opt/tc", "10.0.0.5", 0}, "http://10.0.0.5/help.htm", "http://../help.htm"},
        {{false, "/opt/tc", "unit", 8080}, "http://unit:8080/help.htm", "http://../help.htm"},
        {{true, "/opt/tc", "unit", 8080}, "file:///opt/tc/help.htm", "file://../help.htm"},
    };
    for (const Case& c : cases) {
        const HelpAddress a = MakeHelpAddress(c.source, "help.htm");
        EXPECT_EQ(a.address, c.address);
        EXPECT_EQ(a.displayName, c.display);
    }
}

TEST(HelpPage, LocalDocumentShownAndForeignNameRefused) {
    TempEnv env;
    env.Write("help.htm", "<html><body><p>Channel settings explained</p></body></html>");
    // This file has to exist, otherwise the second half of the test would pass merely because
    // nothing was found.
    env.Write("secret.txt", "not for the help page");
    HelpSource source{true, env.dir(), "unit", 80};
    CMyHtmlView page(nullptr);
    page.SetDocument(source, "help.htm");
    // The document must be set before InitPage(). The text is checked right after it without
    // running an event loop, so a local document has to be loaded by the time InitPage() returns.
    page.InitPage();
    EXPECT_TRUE(page.toPlainText().contains(QStringLiteral("Channel settings explained")));
    CMyHtmlView bad(nullptr);
    // The name climbs out of the folder and back in: for a folder /tmp/x it becomes
    // "../x/secret.txt", which does lead to the file just written. A refusal therefore comes from
    // the form of the name, not from a missing file.
    bad.SetDocument(source, "../" + env.dir().substr(env.dir().rfind('/') + 1) + "/secret.txt");
    bad.InitPage();
    EXPECT_FALSE(bad.toPlainText().contains(QStringLiteral("not for the help page")));
}

// A help document that is not there is said so, in the interface's language.
TEST(HelpPage, AMissingDocumentIsSaidInTheUsersLanguage) {
    TempEnv env;
    HelpSource source{true, env.dir(), "unit", 80};
    // English has to come first: the second round loads the bundle, which stays loaded until the
    // end of the test.
    for (const bool russian : {false, true}) {
        SCOPED_TRACE(russian ? "Russian" : "English");
        if (russian) {
            ASSERT_EQ(talvo::loadLanguageBundle(TALVO_CONFIG_RU_BUNDLE),
                      talvo::BundleStatus::Loaded);
        }
        // Each round needs a new page, so that no text from the previous language can satisfy the
        // check.
        CMyHtmlView page(nullptr);
        page.SetDocument(source, "help.htm");
        page.InitPage();
        EXPECT_TRUE(page.toPlainText().contains(
            russian ? QString::fromUtf8("У этого регистратора нет страницы справки")
                    : QStringLiteral("This unit has no help page")))
            << page.toPlainText().toStdString();
        EXPECT_TRUE(page.toPlainText().contains(QStringLiteral("help.htm")));
    }
    // The bundle belongs to the whole process, not to this test. Left loaded, it would turn the
    // texts expected by later tests into Russian.
    talvo::unloadLanguageBundle();
}

// The member order matters. The environment is built before the application and outlives it, and
// ui_ must exist before app_ because app_ is given its address.
class LoginTest : public ::testing::Test {
protected:
    // The key and profile name are set here, not left to Start(), because several tests write
    // profile values before the application starts.
    void SetUp() override {
        talvo::SetRegistryKey("Omrax\\Talvolog");
        talvo::SetProfileName("talvoConfig");
    }
    // The input string takes the place of standard input, from which "/pt -" reads the password.
    // The stream ends with this call, so InitInstance() has to read all it needs before returning.
    bool Start(const std::vector<std::string>& args, const std::string& input = {}) {
        std::istringstream in(input);
        return app_.InitInstance(args, in);
    }
    TempEnv env_;
    Ui ui_;
    CTalvoConfigApp app_{&ui_};
};

TEST_F(LoginTest, AddressFromCommandLineIsNotRemembered) {
    ASSERT_TRUE(talvo::WriteProfileString("talvoConfig", "HostName", "10.1.1.1"));
    // The address carries literal quotes, which must be gone by the time it reaches the host box.
    ASSERT_TRUE(Start({"/s", "/a", "\"10.9.9.9\""}));
    CLoginDlg login(app_);
    EXPECT_EQ(login.HostBox()->currentText(), QStringLiteral("10.9.9.9"));
    // The blanks on both sides are deliberate: OK has to trim them before the host is stored.
    login.HostBox()->setEditText(QStringLiteral(" 10.2.2.2 "));
    login.OnOK();
    EXPECT_EQ(login.result(), QDialog::Accepted);
    EXPECT_EQ(app_.m_strHost, "10.2.2.2");
    EXPECT_EQ(talvo::GetProfileString("talvoConfig", "HostName", ""), "10.1.1.1");
}

TEST_F(LoginTest, RememberedHostGoesOnTopAndTypedHostIsKept) {
    ASSERT_TRUE(talvo::WriteProfileString("talvoConfig", "HostName", "unit-7.lan"));
    ASSERT_TRUE(Start({}));
    {
        // The inner scope destroys the first dialog before the second is built, as happens between
        // two runs.
        CLoginDlg login(app_);
        EXPECT_EQ(login.HostBox()->itemText(0), QStringLiteral("unit-7.lan"));
        EXPECT_EQ(login.HostBox()->currentIndex(), 0);
        login.HostBox()->setEditText(QStringLiteral("unit-8.lan"));
        login.PasswordEdit()->setText(QStringLiteral("pw"));
        login.OnOK();
        EXPECT_EQ(app_.m_strPassword, "pw");
    }
    EXPECT_EQ(talvo::GetProfileString("talvoConfig", "HostName", ""), "unit-8.lan");
    // Reloading the settings makes the next dialog see what was saved, not what is still in
    // memory.
    app_.Settings().Load();
    CLoginDlg again(app_);
    EXPECT_EQ(again.HostBox()->currentText(), QStringLiteral("unit-8.lan"));
    // findText() returns the first match, so the equality shows that the selected entry is the
    // first one with that host.
    EXPECT_EQ(again.HostBox()->findText(QStringLiteral("unit-8.lan")), again.HostBox()->currentIndex());
    // An empty host is refused with a message, the dialog stays.
    again.HostBox()->setEditText(QStringLiteral("  "));
    again.OnOK();
    // An untouched dialog also has a result other than Accepted, so this check alone proves
    // little. The recorded box below shows that the refusal took place.
    EXPECT_NE(again.result(), QDialog::Accepted);
    ASSERT_FALSE(ui_.boxes.empty());
}

// Each run saves the whole list, presets included: three runs later every host is there once.
TEST_F(LoginTest, HostListHoldsEachHostOnceAfterThreeRuns) {
    ASSERT_TRUE(Start({}));
    QStringList first;
    // With N presets the list has N entries in the first run and N + 1 in the second, after
    // unit-9.lan was saved. The third run must again have N + 1, not N + 2, although the same host
    // was confirmed twice.
    for (int run = 0; run < 3; ++run) {
        app_.Settings().Load();
        CLoginDlg login(app_);
        QStringList items;
        for (int i = 0; i < login.HostBox()->count(); ++i) items << login.HostBox()->itemText(i);
        if (run == 0) first = items;
        // removeDuplicates() returns how many entries it removed and shortens the list in place,
        // so the size compared next counts distinct hosts.
        EXPECT_EQ(items.removeDuplicates(), 0) << items.join(',').toStdString();
        EXPECT_EQ(items.size(), first.size() + (run > 0 ? 1 : 0)) << items.join(',').toStdString();
        login.HostBox()->setEditText(QStringLiteral("unit-9.lan"));
        login.OnOK();
        ASSERT_EQ(login.result(), QDialog::Accepted);
    }
}

// Nothing presses OK here. exec() returns only because the dialog confirms itself; without that
// the test would hang instead of failing.
TEST_F(LoginTest, PasswordFromCommandLineConfirmsItself) {
    ASSERT_TRUE(Start({"/s", "/a", "10.3.3.3", "/w", "/pt", "-"}, "secret\n"));
    CLoginDlg login(app_);
    EXPECT_EQ(login.exec(), QDialog::Accepted);
    EXPECT_EQ(app_.m_strHost, "10.3.3.3");
    EXPECT_EQ(app_.m_strPassword, "secret");
}

// A sheet with its two start pages, no unit behind it.
class SheetTest : public LoginTest {
protected:
    // The start pages have to be added before show(), since an open tree refuses new ones. Calling
    // Open() again replaces the previous sheet.
    void Open(const std::vector<std::string>& args = {"/s"}) {
        ASSERT_TRUE(Start(args));
        sheet_ = std::make_unique<CConfigSheet>(app_);
        sheet_->AddStartPages();
        sheet_->show();
    }
    // Relies on AddStartPages() putting the administrator second, after About, so it may be called
    // only once those pages exist.
    CPropAdminPassw* Admin() const {
        return dynamic_cast<CPropAdminPassw*>(sheet_->Entries()[1]->page.get());
    }
    // Declared in the derived fixture, so it is destroyed before app_, which the sheet was built
    // on.
    std::unique_ptr<CConfigSheet> sheet_;
};

TEST_F(SheetTest, StatusLineEmptiesOnTheBusyTimerAfterTheLastSection) {
    // The arguments choose the timer period: 100 with "/s", 600 without it. Everything after that
    // must behave the same for both.
    for (const auto& [args, period] : {std::pair{std::vector<std::string>{"/s"}, 100},
                                       std::pair{std::vector<std::string>{}, 600}}) {
        Open(args);
        sheet_->BeginBusy();
        sheet_->BeginBusy();
        EXPECT_TRUE(sheet_->Animation()->IsPlaying());
        EXPECT_EQ(sheet_->BusyTimer().interval(), period);
        sheet_->SetStatus(QStringLiteral(" write for:\"Unit\""));
        sheet_->EndBusy(false);
        // The tick is called by hand, so the test does not wait for the real period. Two sections
        // were begun and one ended, so the text has to survive this tick.
        sheet_->OnBusyTimer();  // one section still runs
        EXPECT_EQ(sheet_->StatusText(), QStringLiteral(" write for:\"Unit\""));
        sheet_->EndBusy(false);
        // This is one EndBusy() more than there were BeginBusy() calls. The count must stop at 0,
        // because a negative one would swallow the next section.
        sheet_->EndBusy(false);
        EXPECT_EQ(sheet_->BusyCount(), 0);
        EXPECT_EQ(sheet_->StatusText(), QStringLiteral(" write for:\"Unit\""));  // not at once
        // Ending the last section leaves the timer running. The next tick clears the text, stops
        // the animation and then stops the timer itself.
        EXPECT_TRUE(sheet_->BusyTimer().isActive());
        sheet_->OnBusyTimer();
        EXPECT_EQ(sheet_->StatusText(), QString());
        EXPECT_FALSE(sheet_->Animation()->IsPlaying());
        EXPECT_FALSE(sheet_->BusyTimer().isActive());
    }
}

TEST_F(SheetTest, DiskUtilitiesFollowTheAdministratorPage) {
    // Walks the menu and its submenus with an explicit stack and picks actions by command id, so
    // moving an item to another submenu or renaming it does not break the test.
    auto diskItems = [](QMenu* menu) {
        std::vector<QAction*> found;
        std::vector<QMenu*> menus{menu};
        while (!menus.empty()) {
            QMenu* m = menus.back();
            menus.pop_back();
            for (QAction* a : m->actions()) {
                if (a->menu()) menus.push_back(a->menu());
                const int id = a->data().toInt();
                if (id == kCmdHdFormat || id == kCmdFlashFormat || id == kCmdSyncLog)
                    found.push_back(a);
            }
        }
        return found;
    };
    auto allEnabled = [&](QMenu* menu, bool enabled) {
        const auto items = diskItems(menu);
        // The count is checked first, because the loop below would pass without testing anything
        // if no item were found.
        EXPECT_EQ(items.size(), 3u);
        for (QAction* a : items) EXPECT_EQ(a->isEnabled(), enabled) << a->text().toStdString();
    };
    Open();
    app_.m_bDiskUtilityPermitted = true;
    sheet_->Tree()->setCurrentItem(sheet_->ItemOf(Admin()));
    allEnabled(sheet_->AdvancedMenu(), false);
    // isHidden() looks at the box's own flag, so hidden parents do not affect the answer as they
    // would with isVisible().
    EXPECT_FALSE(Admin()->DiskUtilities()->isHidden());
    Admin()->DiskUtilities()->setChecked(true);
    allEnabled(sheet_->AdvancedMenu(), true);
    // The context menu is built anew for each call and owned by the temporary, which lives until
    // the end of the statement, long enough for its actions to be examined.
    allEnabled(sheet_->MakeContextMenu().get(), true);
    Admin()->DiskUtilities()->setChecked(false);
    allEnabled(sheet_->MakeContextMenu().get(), false);

    // Without the unit's permission the box is not offered at all.
    sheet_.reset();
    // The permission is withdrawn while no sheet exists, so the new sheet sees the refusal from
    // its construction on.
    app_.m_bDiskUtilityPermitted = false;
    sheet_ = std::make_unique<CConfigSheet>(app_);
    sheet_->AddStartPages();
    sheet_->show();
    sheet_->Tree()->setCurrentItem(sheet_->ItemOf(Admin()));
    EXPECT_TRUE(Admin()->DiskUtilities()->isHidden());
    allEnabled(sheet_->AdvancedMenu(), false);
}

TEST_F(SheetTest, AdministratorPageRevealsAndRefusesMismatch) {
    Open();
    app_.m_strPassword = "old";
    sheet_->Tree()->setCurrentItem(sheet_->ItemOf(Admin()));
    EXPECT_FALSE(sheet_->ApplyButton()->isEnabled());
    Admin()->NewPassword()->setText(QStringLiteral("abc"));
    EXPECT_TRUE(sheet_->ApplyButton()->isEnabled());
    EXPECT_TRUE(Admin()->PasswordChanged());
    Admin()->ShowPasswords()->setChecked(true);
    // A password character of 0 stands for readable text. The setting lives in the application, so
    // it has to change together with the edit's echo mode.
    EXPECT_EQ(app_.m_passwordChar, 0);
    EXPECT_EQ(Admin()->NewPassword()->echoMode(), QLineEdit::Normal);
    Admin()->Reload();  // Page Reload hides them again
    EXPECT_EQ(app_.m_passwordChar, '*');
    EXPECT_FALSE(Admin()->ShowPasswords()->isChecked());
    EXPECT_EQ(Admin()->NewPassword()->echoMode(), QLineEdit::Password);

    Admin()->ConfirmPassword()->setText(QStringLiteral("abd"));
    // With no unit to log frames, the link's sequence number serves as the witness: it is taken
    // before the refused Write() and must be unchanged after it.
    const uint16_t sequence = app_.Link().Sequence();
    EXPECT_FALSE(Admin()->Write());
    EXPECT_EQ(ui_.boxes.back(), QStringLiteral("ERROR : Authentication Password not conformed\nTry again"));
    EXPECT_EQ(app_.Link().Sequence(), sequence);  // nothing went to the unit
    EXPECT_EQ(app_.m_strPassword, "old");
}

// Open() cannot be used here, because it shows the sheet, and the described pages have to be added
// before that. They become entries 2 (A) and 3 (B), behind the two start pages.
TEST_F(SheetTest, PageCommandsActOnTheShownPageAllPagesOnEvery) {
    ASSERT_TRUE(Start({"/s"}));
    sheet_ = std::make_unique<CConfigSheet>(app_);
    sheet_->AddStartPages();
    // The sheet is the parser's builder only during the load: pages are created in it as lines are
    // parsed. It is detached after EndLoad(), so the parser keeps no pointer to a sheet that is
    // destroyed before the application.
    app_.SetupParser().SetBuilder(sheet_.get());
    app_.SetSetupPause([] {});
    app_.SetupParser().BeginLoad("pages");
    for (const char* line : {"$CHANELS:1:0:0:0", "$GROUP:1:FLAG:0:NAME:A",
                             "$1:EDIT:1000:8:NAME:Name:DEFAULT:\"first\":HELP:\"h\"",
                             "$GROUP:1:FLAG:0:NAME:B",
                             "$2:EDIT:1010:8:NAME:Other:DEFAULT:\"second\":HELP:\"h\"", "$END"})
        app_.ParseSetupLine(line);
    app_.SetupParser().EndLoad();
    app_.SetupParser().SetBuilder(nullptr);
    sheet_->show();
    auto page = [&](int n) { return dynamic_cast<CMyDynDialog*>(sheet_->Entries()[n]->dyn.get()); };
    // A page holds other items beside its edit, so this returns the first control that is a
    // QLineEdit, or nullptr if there is none.
    auto editOf = [](CMyDynDialog* p) -> QLineEdit* {
        for (int i = 0; i < p->ItemCount(); ++i)
            if (auto* e = qobject_cast<QLineEdit*>(p->Control(i))) return e;
        return nullptr;
    };
    ASSERT_EQ(sheet_->Entries().size(), 4u);
    sheet_->Tree()->setCurrentItem(sheet_->ItemOf(page(2)));
    QLineEdit* edit = editOf(page(2));
    ASSERT_NE(edit, nullptr);
    edit->setText(QStringLiteral("typed"));
    // Going back to the default still counts as a modification, so Apply becomes available even
    // though nobody typed the value.
    sheet_->PageDefaults(false);
    EXPECT_EQ(edit->text(), QStringLiteral("first"));
    EXPECT_TRUE(page(2)->IsModified());
    EXPECT_FALSE(page(3)->IsCreated());  // the hidden page is left alone
    EXPECT_TRUE(sheet_->ApplyButton()->isEnabled());

    // The command for all pages has to create page B's controls in order to fill them, yet must
    // neither show that page nor leave the shown one.
    sheet_->OnSysCommand(kCmdDefaultAll);
    ASSERT_TRUE(page(3)->IsCreated());
    EXPECT_FALSE(page(3)->Window()->isVisible());
    EXPECT_TRUE(page(3)->IsModified());
    ASSERT_NE(editOf(page(3)), nullptr);
    EXPECT_EQ(editOf(page(3))->text(), QStringLiteral("second"));
    EXPECT_TRUE(page(2)->Window()->isVisible());
}

TEST_F(SheetTest, LanguageSwitch) {
    Open();
    int restarts = 0;
    // The starter is replaced so that no second process is launched. It counts the calls and
    // checks that the restart flag is the last argument.
    app_.SetStarter([&](const QStringList& args, const QByteArray&) {
        ++restarts;
        EXPECT_EQ(args.back(), QStringLiteral("--Restart"));
        return talvo::StartResult{true, 1, {}};
    });
    sheet_->OnSysCommand(kCmdEnglish);  // already English: not even a question
    EXPECT_TRUE(ui_.boxes.empty());
    // Declining the restart still saves the language. Only the restart and the closing of the
    // sheet are skipped.
    ui_.answer = IDNO;
    sheet_->OnSysCommand(kCmdRussian);
    EXPECT_EQ(ui_.boxes.size(), 1u);
    EXPECT_EQ(restarts, 0);
    EXPECT_EQ(talvo::GetProfileInt("talvoConfig", "Language", 0), 1);  // for the next start
    EXPECT_TRUE(sheet_->isVisible());
    ui_.answer = IDYES;
    // This time English does lead to a restart, although the running interface never left it: the
    // Russian choice saved above makes it a change again.
    sheet_->OnSysCommand(kCmdEnglish);
    EXPECT_EQ(restarts, 1);
    // The fallback is 1 so that a missing value cannot pass for the expected 0. The check for
    // Russian above uses the opposite fallback for the same reason.
    EXPECT_EQ(talvo::GetProfileInt("talvoConfig", "Language", 1), 0);
    EXPECT_FALSE(sheet_->isVisible());  // "Apply && Exit" followed
    EXPECT_EQ(sheet_->result(), QDialog::Accepted);
}

// Started with Language = Russian and the built bundle beside the program: the login, the
// sheet's buttons and menus, the About page and the restart question come in Russian; English
// from the Language menu takes the same way back.
TEST_F(SheetTest, RussianFromTheBundleAndBack) {
    // The bundle and the Language value both have to be in place before Open(), which starts the
    // application.
    std::filesystem::copy_file(TALVO_CONFIG_RU_BUNDLE, env_.dir() + "/talvoConfigRus.lang");
    ASSERT_TRUE(talvo::WriteProfileInt("talvoConfig", "Language", 1));
    // Built before the application starts but shown after it, so the Russian title proves that the
    // dialog's texts are not fixed at construction.
    CLoginDlg login(app_);
    Open();
    // front() on an empty list would be invalid, but the streamed message is evaluated only when
    // the check fails, and then there is at least one box.
    EXPECT_TRUE(ui_.boxes.empty()) << ui_.boxes.front().toStdString();
    ASSERT_TRUE(talvo::languageBundleLoaded());
    login.show();
    EXPECT_EQ(login.windowTitle(), QString::fromUtf8("Вход в talvoConfig"));
    login.hide();
    EXPECT_EQ(sheet_->ApplyButton()->text(), QString::fromUtf8("Применить"));
    EXPECT_EQ(sheet_->LanguageMenu()->title(), QString::fromUtf8("Язык"));
    const auto languages = sheet_->LanguageMenu()->actions();
    // Action 0 is English and action 1 Russian.
    EXPECT_EQ(languages[1]->text(), QString::fromUtf8("Русский"));
    EXPECT_TRUE(languages[1]->isChecked());
    EXPECT_TRUE(languages[1]->isEnabled());
    auto* about = sheet_->Entries()[0]->page.get();
    bool aboutLabel = false;
    // The label is searched for by its text among all labels of the page, so its position in the
    // layout does not matter.
    for (QLabel* l : about->findChildren<QLabel*>())
        aboutLabel |= l->text() == QString::fromUtf8("Язык интерфейса:");
    EXPECT_TRUE(aboutLabel);

    app_.SetStarter([&](const QStringList&, const QByteArray&) {
        return talvo::StartResult{true, 1, {}};
    });
    ui_.answer = IDYES;
    sheet_->OnSysCommand(kCmdEnglish);
    // The question is still in Russian although English was chosen, because the bundle stays
    // loaded until the program restarts.
    ASSERT_EQ(ui_.boxes.size(), 1u);
    EXPECT_EQ(ui_.boxes[0], QString::fromUtf8("Чтобы сменить язык, нужно перезапустить "
                                              "программу.\nПерезапустить сейчас?"));
    EXPECT_EQ(talvo::GetProfileInt("talvoConfig", "Language", 1), 0);
    // Unloaded by hand, since the restart is only simulated and the process goes on to other
    // tests.
    talvo::unloadLanguageBundle();
}

// Without its bundle Russian is offered nowhere: not in the Language menu, not on the About page.
TEST_F(SheetTest, RussianNotOfferedWithoutItsBundle) {
    // No bundle was copied into this test's folder, which is the only preparation the case needs.
    Open();
    EXPECT_FALSE(sheet_->LanguageMenu()->actions()[1]->isEnabled());
    auto* combo = sheet_->Entries()[0]->page->findChild<QComboBox*>(QStringLiteral("language"));
    ASSERT_NE(combo, nullptr);
    // A QComboBox cannot disable single entries itself. They are reached through its
    // QStandardItemModel, where row 0 is English and row 1 Russian.
    auto* items = qobject_cast<QStandardItemModel*>(combo->model());
    ASSERT_NE(items, nullptr);
    EXPECT_FALSE(items->item(1)->isEnabled());
    EXPECT_TRUE(items->item(0)->isEnabled());
}

}  // namespace
