// The flasher's wizard offscreen: its start from the registry, its enabling rules, the whole
// road against the simulated flash driver, and closing while an operation runs.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <csignal>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "flash_sim.h"
#include "flasher/flasher_app.h"
#include "flasher/flasher_dlg.h"
#include "flasher/log_edit.h"
#include "flasher/pie_progress.h"
#include "controls/history_combo.h"
#include "controls/static_text.h"
#include "mainwnd/temp_profile.h"
#include "platform/registry.h"
#include "platform/terminate_signal.h"

namespace fs = std::filesystem;
using namespace talvo::flasher;
using namespace talvo::flasher::test;

namespace {

// Drives the real dialog through its buttons and slots, and checks the window, the stored
// settings, the simulator's trace and the flash contents. MakeDlg joins a dialog to the simulator
// and replaces its message boxes with recorders, so nothing waits for a user. Operations run
// inside the click or slot call that starts them and pump Qt events meanwhile. Zero-interval
// timers use those pumps to look at the dialog, or press something, in the middle of an operation.
// Where a test reads the flash file or restarts the simulator, it destroys the dialog first and
// then stops the simulator.
constexpr const char* kSection = CFlasherDlg::kSection;

QStringList Items(const CFlasherDlg& dlg) {
    QStringList items;
    for (int i = 0; i < dlg.HostCombo()->count(); ++i) items << dlg.HostCombo()->itemText(i);
    return items;
}

// The default "<unset>" lets a test tell an entry that was never written from one that holds text.
std::string Stored(const char* entry) {
    return talvo::GetProfileString(kSection, entry, "<unset>");
}

// Reads HostHistory0, HostHistory1 and so on up to the first missing or empty entry, so a gap in
// the numbering ends the list.
std::vector<std::string> StoredHistory() {
    std::vector<std::string> values;
    for (int i = 0;; ++i) {
        const std::string v =
            talvo::GetProfileString("HostHistory", "HostHistory" + std::to_string(i), "");
        if (v.empty()) return values;
        values.push_back(v);
    }
}

// Each test gets its own profile, directory and simulator object. The recorders capture this
// fixture, so a dialog from MakeDlg must not outlive it; the tests hold theirs in local variables.
class WizardTest : public ::testing::Test {
protected:
    WizardTest() { talvo::SetProfileName("Flasher"); }

    // A wizard on the simulated unit (options for the simulator), or on no unit at all.
    std::unique_ptr<CFlasherDlg> MakeDlg(const std::vector<std::string>* simOptions = nullptr) {
        FlasherSettings settings;
        auto clock = std::make_unique<FakeClock>();
        // The dialog takes over the clock, but the clock must be attached to the dialog's link,
        // which exists only once the dialog is built. The raw pointer bridges that gap.
        FakeClock* raw = clock.get();
        if (simOptions) {
            // Start fills in settings, so it must come before the dialog is constructed from them.
            // EXPECT is used because ASSERT can only leave a function that returns void.
            EXPECT_TRUE(sim_.Start(*simOptions, &settings));
        }
        auto dlg = std::make_unique<CFlasherDlg>(settings, std::move(clock), 0x00010000, 9);
        if (simOptions) raw->Attach(&sim_.Process(), &dlg->Link());
        // Changes only the text in the edit field: the selected index stays as the constructor set
        // it, and the first test relies on that.
        dlg->HostCombo()->setEditText(QStringLiteral("127.0.0.1"));
        dlg->m_errorPresenter = [this](const QString& text) { errors_ << text; };
        // answer_ is read when the question comes, so a test can set it after the dialog is made.
        dlg->m_questionPresenter = [this](const QString& text) {
            questions_ << text;
            return answer_;
        };
        return dlg;
    }

    // The header must end with a newline, since the entry line is appended directly to it. Every
    // call overwrites the same two files, so an earlier path then leads to the new image.
    std::string Img(const std::string& header, size_t bytes) {
        WriteFile(fs::path(dir_) / "fw.bin", Pattern(bytes, 3));
        const fs::path path = fs::path(dir_) / "fw.img";
        WriteFile(path, header + "0 FFFF 0 0 fw.bin\n");
        return path.string();
    }

    // The order of these members matters: dir_ is taken from profile_, and sim_ is built on dir_.
    // A test that opens another TempProfile still writes its images to this directory.
    TempProfile profile_;
    std::string dir_ = profile_.dir().path();
    FlashSim sim_{dir_};
    QStringList errors_;
    QStringList questions_;
    bool answer_ = true;
};

TEST_F(WizardTest, StartsFromWhatTheRegistryHolds) {
    {
        // First start: the default host, no image.
        auto dlg = MakeDlg();
        EXPECT_EQ(Items(*dlg),
                  QStringList({"10.0.0.100", "172.16.0.100", "192.168.0.100", "talvolog"}));
        // Index 3 is "talvolog", the last of the four presets.
        EXPECT_EQ(dlg->HostCombo()->currentIndex(), 3);
        EXPECT_EQ(dlg->PathLabel()->text(), "none ");
        EXPECT_EQ(dlg->windowTitle(), "TalvoLog Firmware Upgrade Wizard - [ none ]");
        // Without an image Update cannot run; Connect and Reboot need only a host (Reboot
        // connects first), which the default entry gives.
        for (int id : {CFlasherDlg::IDC_CONNECT, CFlasherDlg::IDC_SELECT, CFlasherDlg::IDC_REBOOT,
                       CFlasherDlg::IDOK, CFlasherDlg::IDC_ABOUT})
            EXPECT_TRUE(dlg->StepButton(id)->isEnabled()) << id;
        EXPECT_FALSE(dlg->StepButton(CFlasherDlg::IDC_UPDATE)->isEnabled());
        // Setting a path is enough to enable Update; this file does not exist.
        dlg->SetImagePath("/fw/a.img");
        EXPECT_TRUE(dlg->StepButton(CFlasherDlg::IDC_UPDATE)->isEnabled());
        // A host of blanks counts as no host and disables all three steps that need one, although
        // an image is now set.
        dlg->HostCombo()->setEditText(QStringLiteral("  "));
        for (int id : {CFlasherDlg::IDC_CONNECT, CFlasherDlg::IDC_UPDATE, CFlasherDlg::IDC_REBOOT})
            EXPECT_FALSE(dlg->StepButton(id)->isEnabled()) << id;
    }
    talvo::WriteProfileString(kSection, "HostName", "unit-7.lan");
    talvo::WriteProfileString(kSection, "FileName", "/srv/fw/v2/unit.img");
    const char* stored[] = {"b.host|x", "10.0.0.100", "A.host", "a.HOST"};
    for (int i = 0; i < 4; ++i)
        talvo::WriteProfileString("HostHistory", "HostHistory" + std::to_string(i), stored[i]);
    auto dlg = MakeDlg();
    // A host not in the history goes to the top and is selected; repeats are left out.
    EXPECT_EQ(Items(*dlg), QStringList({"unit-7.lan", "10.0.0.100", "172.16.0.100", "192.168.0.100",
                                        "A.host", "b.host", "talvolog"}));
    EXPECT_EQ(dlg->HostCombo()->currentIndex(), 0);
    // The title carries the bare file name, the tooltip the full path.
    EXPECT_EQ(dlg->windowTitle(), "TalvoLog Firmware Upgrade Wizard - [ unit.img ]");
    EXPECT_EQ(dlg->PathLabel()->toolTip(), "FLASH image:\"/srv/fw/v2/unit.img\"");
}

TEST_F(WizardTest, ExitSavesTheHostAndImageClosingSavesNothing) {
    struct Case {
        const char* name;
        const char* host;
        bool exit;  // else the close box
        const char* hostName;
        const char* fileName;
        bool historyChanged;
    };
    // Exit trims the host before it stores it. A blank host leaves the old name in place, but the
    // image is still saved.
    const Case cases[] = {
        {"exit", "  new-unit  ", true, "new-unit", "/fw/a.img", true},
        {"exit, blank host", "   ", true, "old-unit", "/fw/a.img", false},
        {"close box", "new-unit", false, "old-unit", "<unset>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new profile for each case keeps one case's saved values out of the next, which matters
        // for the "<unset>" expected last.
        TempProfile profile;
        talvo::SetProfileName("Flasher");
        talvo::WriteProfileString(kSection, "HostName", "old-unit");
        // The history must be stored before MakeDlg, because the dialog loads it while it is
        // built.
        talvo::WriteProfileString("HostHistory", "HostHistory0", "old-unit");
        auto dlg = MakeDlg();
        // Shown first, so that the later check for an invisible window proves it was closed.
        dlg->show();
        dlg->SetImagePath("/fw/a.img");
        dlg->HostCombo()->setEditText(QString::fromLatin1(c.host));
        if (c.exit)
            dlg->StepButton(CFlasherDlg::IDOK)->click();
        else
            dlg->close();
        EXPECT_FALSE(dlg->isVisible());
        EXPECT_EQ(Stored("HostName"), c.hostName);
        EXPECT_EQ(Stored("FileName"), c.fileName);
        const auto history = StoredHistory();
        EXPECT_EQ(std::find(history.begin(), history.end(), "new-unit") != history.end(),
                  c.historyChanged);
        if (c.historyChanged) {
            EXPECT_EQ(history.size(), 6u);  // the presets and both hosts, sorted
            // This compares bytes, which agrees with an order that ignores case only because these
            // names have no capitals.
            EXPECT_TRUE(std::is_sorted(history.begin(), history.end()));
        }
    }
}

TEST(HostHistoryRules, FullListLosesItsFirstEntryAndRepeatsAreIgnored) {
    // Ten hosts, host-a to host-j, are a full list.
    QStringList ten;
    for (char c = 'a'; c < 'a' + 10; ++c) ten << QString("host-%1").arg(c);
    struct Case {
        QStringList list;
        QString host;
        QStringList expected;
    };
    // "C" lands between "b" and "d", so the order ignores case; by bytes it would come first. A
    // repeat keeps the spelling already listed. In the full list "host-0" pushes out "host-a" and
    // then sorts to the front, while "HOST-C" is a repeat and pushes out nothing.
    const Case cases[] = {
        {{"b", "d"}, "C", {"b", "C", "d"}},
        {{"b", "d"}, "B", {"b", "d"}},
        {ten, "host-0", QStringList({"host-0"}) + ten.mid(1)},
        {ten, "HOST-C", ten},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HostHistory::Add(c.list, c.host), c.expected) << c.host.toStdString();
    // Loading adds at most ten stored entries beside the presets.
    QStringList stored;
    // Makes s00 to s13. The first ten, s00 to s09, join the one preset for 11 entries, and s10 is
    // the first left out.
    for (int i = 0; i < 14; ++i) stored << QString("s%1|data").arg(i, 2, 10, QChar('0'));
    const QStringList loaded = HostHistory::Load({"p"}, stored);
    EXPECT_EQ(loaded.size(), 11);
    EXPECT_FALSE(loaded.contains("s10"));
}

TEST_F(WizardTest, StepsAreDisabledWhileAnOperationRuns) {
    const std::vector<std::string> options = {"--chip", "AM29LV160DB"};
    auto dlg = MakeDlg(&options);
    dlg->SetImagePath(QString::fromStdString(Img("TALVOLOG 100 0 1 0\n", 300)));
    using Step = void (CFlasherDlg::*)();
    // The three steps run one after the other on the same dialog, so each also shows that the one
    // before it gave the controls back.
    const std::pair<const char*, Step> steps[] = {{"connect", &CFlasherDlg::OnConnect},
                                                  {"update", &CFlasherDlg::OnUpdate},
                                                  {"reboot", &CFlasherDlg::OnReboot}};
    for (const auto& [name, step] : steps) {
        SCOPED_TRACE(name);
        // Stays empty if the timer does not fire during the step, and the comparison below then
        // fails.
        std::vector<bool> during;
        // Runs inside the link's first pump of the operation.
        QTimer::singleShot(0, dlg.get(), [&] {
            EXPECT_TRUE(dlg->Busy());
            for (int id :
                 {CFlasherDlg::IDC_CONNECT, CFlasherDlg::IDC_UPDATE, CFlasherDlg::IDC_REBOOT,
                  CFlasherDlg::IDC_SELECT, CFlasherDlg::IDOK, CFlasherDlg::IDC_ABOUT})
                during.push_back(dlg->StepButton(id)->isEnabled());
            // The host field is recorded last, so it is the seventh value of the expected list,
            // after the six buttons.
            during.push_back(dlg->HostCombo()->isEnabled());
        });
        ((*dlg).*step)();
        // Nothing that changes the image, the host or the step; Exit and About stay.
        EXPECT_EQ(during, std::vector<bool>({false, false, false, false, true, true, false}));
        EXPECT_FALSE(dlg->Busy());
        for (int id : {CFlasherDlg::IDC_CONNECT, CFlasherDlg::IDC_UPDATE, CFlasherDlg::IDC_REBOOT,
                       CFlasherDlg::IDC_SELECT})
            EXPECT_TRUE(dlg->StepButton(id)->isEnabled());
        EXPECT_TRUE(dlg->HostCombo()->isEnabled());
    }
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join("|").toStdString();
}

// Select.. pressed half-way through an update changes nothing: the name shown, in the title
// and remembered at Exit is the image the unit got.
TEST_F(WizardTest, TheImageNamedIsTheImageWritten) {
    const std::vector<std::string> options = {"--chip", "AM29LV160DB"};
    auto dlg = MakeDlg(&options);
    dlg->show();
    const QString img = QString::fromStdString(Img("TALVOLOG 100 0 1 0\n", 3000));
    dlg->SetImagePath(img);
    // Counts the runs of the file chooser; its path differs from the real image, so a choice that
    // got through would also show in the title and the label.
    int chooserRuns = 0;
    dlg->m_fileChooser = [&] {
        ++chooserRuns;
        return QStringLiteral("/elsewhere/other.img");
    };
    // The flags start with the values the test does not want, so only the watcher can make the
    // checks pass.
    bool tried = false, selectEnabled = true, hostEnabled = true;
    QTimer watcher;
    // With interval 0 the timer fires whenever events are processed, so it sees the phases of the
    // running update go by.
    watcher.setInterval(0);
    QObject::connect(&watcher, &QTimer::timeout, dlg.get(), [&] {
        // Acts once, and only in the write phase. The flag is set before the presses, so events
        // they may cause do not start the block again.
        if (tried || dlg->Link().Phase() != FlasherPhase::Write) return;
        tried = true;
        selectEnabled = dlg->StepButton(CFlasherDlg::IDC_SELECT)->isEnabled();
        hostEnabled = dlg->HostCombo()->isEnabled();
        // Qt ignores click() on a disabled button. The direct OnSelect call goes past that, so it
        // checks that the slot itself refuses during an update.
        dlg->StepButton(CFlasherDlg::IDC_SELECT)->click();
        dlg->OnSelect();  // as a shortcut or a late click would
    });
    watcher.start();
    dlg->StepButton(CFlasherDlg::IDC_UPDATE)->click();
    watcher.stop();
    // Without this the test could pass although the write phase was never seen.
    ASSERT_TRUE(tried);
    EXPECT_FALSE(selectEnabled);
    EXPECT_FALSE(hostEnabled);
    EXPECT_EQ(chooserRuns, 0);
    EXPECT_EQ(dlg->Pie()->TextShown(), "OK");
    EXPECT_EQ(dlg->ImagePath(), img);
    EXPECT_EQ(dlg->windowTitle(), "TalvoLog Firmware Upgrade Wizard - [ fw.img ]");
    EXPECT_EQ(dlg->PathLabel()->text(), img + " ");
    dlg->StepButton(CFlasherDlg::IDOK)->click();
    EXPECT_EQ(Stored("FileName"), img.toStdString());
}

TEST_F(WizardTest, UpdatesAndRebootsTheUnit) {
    const std::vector<std::string> options = {"--chip", "AM29LV160DB"};
    auto dlg = MakeDlg(&options);
    // The unit reports 5A3C, the image asks for 5A00 with mask FF00: under that mask both give
    // 5A00, so the update goes ahead. The same pair with mask FFFF is refused in the failed-update
    // test.
    const std::string img = Img("TALVOLOG 100 0 1 0 5A00 FF00\n", 3000);
    dlg->m_fileChooser = [&] { return QString::fromStdString(img); };
    dlg->StepButton(CFlasherDlg::IDC_SELECT)->click();
    EXPECT_EQ(dlg->windowTitle(), "TalvoLog Firmware Upgrade Wizard - [ fw.img ]");
    // Not connected yet: Update connects first.
    dlg->StepButton(CFlasherDlg::IDC_UPDATE)->click();
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join("|").toStdString();
    const QString log = dlg->LogConsole()->Text();
    EXPECT_LT(log.indexOf("Connect PC:"), log.indexOf("Erase."));
    EXPECT_TRUE(log.contains(" equipment code\t\t: 5A3Ch"));
    EXPECT_EQ(dlg->Pie()->Pos(), 100);
    EXPECT_EQ(dlg->Pie()->TextShown(), "OK");
    EXPECT_NE(dlg->Pie()->FillShown(), QColor(Qt::red));  // "OK" is not drawn as "Error"

    dlg->StepButton(CFlasherDlg::IDC_REBOOT)->click();
    // A reboot also ends the connection.
    EXPECT_FALSE(dlg->Link().IsConnected());
    EXPECT_TRUE(dlg->LogConsole()->Text().endsWith(QString(77, '-') + "\n"));
    // The dialog goes first and the simulator second; only then is the flash file compared with
    // the pattern that Img wrote.
    dlg.reset();
    sim_.Stop();
    EXPECT_EQ(ReadFile(fs::path(dir_) / "flash.bin").substr(0, 3000), Pattern(3000, 3));
    const auto codes = sim_.TraceCodes();
    EXPECT_NE(std::find(codes.begin(), codes.end(), std::make_pair(int(CFlasherLink::kReboot), 0)),
              codes.end());
}

TEST_F(WizardTest, AFailedUpdateSaysWhichPhaseFailedAndWhatTheFlashHolds) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        const char* header;
        QString error;
    };
    // The first case fails before the erase and the second in the middle of writing, so the texts
    // differ in what they say the flash still holds.
    const Case cases[] = {
        {"refused",
         {"--equipment-code", "0x5A3C"},
         "TALVOLOG 100 0 1 0 5A00 FFFF\n",
         "Incompatible Device Firmware\nEquipment\t: 5A3C\nFirmware\t: 5A00\nMask\t\t: FFFF\n\n"
         "The update failed in the equipment code phase.\nThe unit's flash was not changed: it "
         "still holds its previous firmware."},
        {"third write unanswered",
         {"--ignore", "2:6@2"},
         "TALVOLOG 100 0 1 0\n",
         "Access timeout assigment\n\nThe update failed in the write phase.\nThe unit's flash is "
         "erased and partly written and holds no complete firmware: run Update again before the "
         "unit is rebooted."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One fixture serves all cases, so the errors of the last case must go before exactly one
        // is expected.
        errors_.clear();
        std::vector<std::string> options = {"--chip", "AM29LV160DB"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        auto dlg = MakeDlg(&options);
        dlg->SetImagePath(QString::fromStdString(Img(c.header, 1000)));
        dlg->OnUpdate();
        // An ASSERT, because the next line reads errors_[0].
        ASSERT_EQ(errors_.size(), 1);
        EXPECT_EQ(errors_[0], c.error);
        EXPECT_EQ(dlg->Pie()->TextShown(), "Error");
        // section("\n\n", 1) drops the part before the first blank line, so the reason is left out
        // and the sentences on the phase and the flash must be in the log.
        EXPECT_TRUE(dlg->LogConsole()->Text().contains(c.error.section("\n\n", 1)));
        // The simulator must be stopped before the next case starts it with other options.
        dlg.reset();
        sim_.Stop();
    }
}

TEST_F(WizardTest, StoppingAnUpdateIsAskedFirstAndNoLetsItFinish) {
    const std::vector<std::string> options = {"--chip", "AM29LV160DB"};
    auto dlg = MakeDlg(&options);
    dlg->show();
    dlg->SetImagePath(QString::fromStdString(Img("TALVOLOG 100 0 1 0\n", 3000)));
    // The recorder now answers No to each question.
    answer_ = false;
    bool asked = false;
    QTimer watcher;
    watcher.setInterval(0);
    QObject::connect(&watcher, &QTimer::timeout, dlg.get(), [&] {
        if (asked || dlg->Link().Phase() != FlasherPhase::Write) return;
        asked = true;
        // Exit and the close box are tried in the same pass, so each must ask for itself; the
        // first No does not cover the second.
        dlg->StepButton(CFlasherDlg::IDOK)->click();
        dlg->close();
    });
    watcher.start();
    dlg->OnUpdate();
    watcher.stop();
    ASSERT_TRUE(asked);
    // Both asked, both answered No: the update ran to its end and the window stays.
    ASSERT_EQ(questions_.size(), 2);
    EXPECT_TRUE(questions_[0].startsWith("An update is running. Stop it now?"));
    EXPECT_TRUE(questions_[0].contains("The unit's flash is erased and partly written"));
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->Pie()->TextShown(), "OK");
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join("|").toStdString();
    // Without an update running Exit asks nothing.
    dlg->StepButton(CFlasherDlg::IDOK)->click();
    EXPECT_EQ(questions_.size(), 2);
    EXPECT_FALSE(dlg->isVisible());
}

// An update that stops half-way through writing leaves the unit marked in the settings: Reboot
// and Exit ask first, in this run and in the next one, and "Write Image Again" writes the image
// and clears the mark. A later step that succeeds no longer shows the earlier "Error".
TEST_F(WizardTest, AUnitLeftHalfWrittenIsRememberedAcrossRuns) {
    using Choice = CFlasherDlg::IncompleteChoice;
    const QString img = QString::fromStdString(Img("TALVOLOG 100 0 1 0\n", 1000));
    // The presenters capture choice by reference, so changing it here sets the answer to the next
    // question in either run.
    Choice choice = Choice::Cancel;
    QStringList asked;
    // Counts the reboot frames the simulator has traced so far, while it is still running.
    auto rebootsSent = [this] {
        const auto codes = sim_.TraceCodes();
        return std::count_if(codes.begin(), codes.end(),
                             [](auto p) { return p.first == CFlasherLink::kReboot; });
    };
    {
        // Uses the same ignored write as the failed-update test, so the update stops with the
        // flash partly written.
        std::vector<std::string> options = {"--chip", "AM29LV160DB", "--ignore", "2:6@2"};
        auto dlg = MakeDlg(&options);
        dlg->show();
        dlg->m_incompletePresenter = [&](const QString& text) {
            asked << text;
            return choice;
        };
        dlg->SetImagePath(img);
        dlg->OnUpdate();
        ASSERT_EQ(errors_.size(), 1);
        // The mark is kept by host and holds the path of the image that was being written.
        EXPECT_EQ(CFlasherDlg::IncompleteImage("127.0.0.1"), img);
        EXPECT_EQ(dlg->Pie()->TextShown(), "Error");

        dlg->StepButton(CFlasherDlg::IDC_REBOOT)->click();
        ASSERT_EQ(asked.size(), 1);
        EXPECT_TRUE(asked[0].startsWith("The last update of 127.0.0.1 did not complete (image " +
                                        img + ")"));
        EXPECT_TRUE(asked[0].endsWith("Write the image again now, or reboot anyway?"));
        // Cancel sends nothing to the unit.
        EXPECT_EQ(rebootsSent(), 0);
        choice = Choice::Proceed;
        dlg->StepButton(CFlasherDlg::IDC_REBOOT)->click();
        EXPECT_EQ(rebootsSent(), 1);
        // The reboot succeeded, so the pie drops the "Error" of the earlier update.
        EXPECT_NE(dlg->Pie()->TextShown(), "Error");

        // Rebooted or not, the flash is still incomplete: Exit asks too.
        choice = Choice::Cancel;
        dlg->StepButton(CFlasherDlg::IDOK)->click();
        // Two questions came from Reboot and one from Exit.
        ASSERT_EQ(asked.size(), 3);
        EXPECT_TRUE(asked[2].endsWith("or exit anyway?"));
        EXPECT_TRUE(dlg->isVisible());
        choice = Choice::Proceed;
        dlg->StepButton(CFlasherDlg::IDOK)->click();
        EXPECT_EQ(asked.size(), 4);
        EXPECT_FALSE(dlg->isVisible());
        // The mark survives because profile_ lives as long as the test, not the dialog.
        dlg.reset();
        sim_.Stop();
    }
    // The next run remembers it.
    const std::vector<std::string> options = {"--chip", "AM29LV160DB"};
    auto dlg = MakeDlg(&options);
    dlg->m_incompletePresenter = [&](const QString& text) {
        asked << text;
        return choice;
    };
    EXPECT_TRUE(
        dlg->LogConsole()->Text().contains("The last update of 127.0.0.1 did not complete"));
    // A different image is selected on purpose: "Write Image Again" must take the remembered one,
    // not this.
    dlg->SetImagePath(QStringLiteral("/elsewhere/other.img"));
    errors_.clear();
    choice = Choice::WriteAgain;
    dlg->StepButton(CFlasherDlg::IDC_REBOOT)->click();
    ASSERT_EQ(asked.size(), 5);
    // The remembered image was written again, then the unit rebooted as asked.
    EXPECT_EQ(dlg->ImagePath(), img);
    EXPECT_TRUE(CFlasherDlg::IncompleteImage("127.0.0.1").isEmpty());
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join("|").toStdString();
    const QString log = dlg->LogConsole()->Text();
    // lastIndexOf picks the latest run of each step, and the verify must come before the reboot.
    EXPECT_LT(log.lastIndexOf("Verify."), log.lastIndexOf("Reboot.."));
    // The count is 1 and not 2, because the trace began afresh when the simulator was started
    // again.
    EXPECT_EQ(rebootsSent(), 1);
    // With the mark cleared, Reboot asks nothing and goes straight ahead.
    dlg->StepButton(CFlasherDlg::IDC_REBOOT)->click();
    EXPECT_EQ(asked.size(), 5);
    EXPECT_EQ(rebootsSent(), 2);
}

TEST_F(WizardTest, AUnitThatDoesNotAnswerIsSaidPlainly) {
    // Silent from the probe on: no greeting, no answer to BEGIN.
    const std::vector<std::string> options = {"--chip", "AM29LV160DB", "--ignore",
                                              "9:99",   "--banner",    ""};
    auto dlg = MakeDlg(&options);
    // Returns although nothing answers: the time-outs end the attempt.
    dlg->OnConnect();
    const QString log = dlg->LogConsole()->Text();
    // The marks of the unanswered frames stand on their own line, and the ports are each
    // beside their own side.
    EXPECT_FALSE(log.contains("==?")) << log.toStdString();
    EXPECT_TRUE(log.contains(" the unit did not answer")) << log.toStdString();
    // Nothing answered the probe either: no " ok" behind the connect line.
    EXPECT_FALSE(log.contains(" ok")) << log.toStdString();
    EXPECT_TRUE(log.contains(" no answer yet")) << log.toStdString();
    // "Any free port" (0) is logged as the port it bound.
    ASSERT_EQ(dlg->Link().Settings().localPort, 0);
    // The first group is the PC's port, the second the unit's, each read from its own side of the
    // arrow.
    const QRegularExpressionMatch ports =
        QRegularExpression(QStringLiteral("port:(\\d+)  -->  127\\.0\\.0\\.1:(\\d+)")).match(log);
    ASSERT_TRUE(ports.hasMatch()) << log.toStdString();
    // The setting is still 0, so a number above 0 shows that the log took the port really bound.
    EXPECT_GT(ports.captured(1).toInt(), 0);
    EXPECT_EQ(ports.captured(2).toInt(), dlg->Link().Settings().unitPort);
}

TEST_F(WizardTest, ClosingDuringAnUpdateStopsItBeforeTheWindowCloses) {
    // answer_ keeps its default of true, so the question about stopping the update is answered Yes
    // in both rounds.
    for (bool exitButton : {true, false}) {
        SCOPED_TRACE(exitButton ? "exit" : "close box");
        // A fresh profile in each round, or the image saved by Exit in the first would still be
        // there when the close box must leave it unset.
        TempProfile profile;
        talvo::SetProfileName("Flasher");
        const std::vector<std::string> options = {"--chip", "AM29LV160DB"};
        auto dlg = MakeDlg(&options);
        dlg->show();
        dlg->SetImagePath(QString::fromStdString(Img("TALVOLOG 100 0 1 0\n", 3000)));
        bool asked = false, openAfterAsking = false;
        QTimer watcher;
        watcher.setInterval(0);
        QObject::connect(&watcher, &QTimer::timeout, dlg.get(), [&] {
            if (asked || dlg->Link().Phase() != FlasherPhase::Write) return;
            // Set before the press, so that the block cannot run again from events handled during
            // it.
            asked = true;
            if (exitButton)
                dlg->StepButton(CFlasherDlg::IDOK)->click();
            else
                dlg->close();
            // Read straight after the press: the update is still on the call stack below this
            // timer, so the window must be open and busy.
            openAfterAsking = dlg->isVisible() && dlg->Busy();
        });
        watcher.start();
        dlg->OnUpdate();
        watcher.stop();
        ASSERT_TRUE(asked);
        EXPECT_TRUE(openAfterAsking);  // the window waited for the update to return
        EXPECT_FALSE(dlg->isVisible());
        EXPECT_EQ(dlg->result(), exitButton ? QDialog::Accepted : QDialog::Rejected);
        // A cancelled update is logged but is not reported as an error.
        EXPECT_TRUE(errors_.isEmpty()) << errors_.join("|").toStdString();
        EXPECT_TRUE(dlg->LogConsole()->Text().contains(
            "The update was cancelled in the write phase.\nThe unit's flash is erased and partly "
            "written"));
        // Comparing with exitButton covers both rounds: Exit stores the image, the close box
        // leaves the entry unset.
        EXPECT_EQ(Stored("FileName") != "<unset>", exitButton);
        dlg.reset();
        sim_.Stop();
        const auto codes = sim_.TraceCodes();
        ASSERT_FALSE(codes.empty());
        // The unit was told the session ended, and nothing was read back after it.
        EXPECT_EQ(codes.back(), std::make_pair(int(CFlasherLink::kNoticeSession), 0));
        // The count covers the whole trace: the update was cancelled while writing, so the verify
        // did not begin.
        EXPECT_EQ(std::count_if(codes.begin(), codes.end(),
                                [](auto p) { return p.first == CFlasherLink::kRead; }),
                  0);
    }
}

// The program as it runs: SIGTERM in the middle of an update runs Exit (the unit is told) and
// the program ends with 128 + the signal, as flasher_cli does.
TEST_F(WizardTest, TerminateSignalDuringAnUpdateEndsTheProgramWith143) {
    // CFlasherApp builds its own dialog, so MakeDlg cannot be used and the simulator's port has to
    // reach the program through the profile.
    FlasherSettings settings;
    ASSERT_TRUE(sim_.Start({"--chip", "AM29LV160DB"}, &settings));
    talvo::WriteProfileInt(kSection, "UnitPort", settings.unitPort);
    talvo::WriteProfileInt(kSection, "LocalPort", 0);
    talvo::WriteProfileString(kSection, "HostName", "127.0.0.1");
    // Ten times the size used in the other cancel tests, which leaves more writing for the signal
    // to interrupt.
    talvo::WriteProfileString(kSection, "FileName", Img("TALVOLOG 100 0 1 0\n", 30000));
    CFlasherDlg* dlg = nullptr;
    // Queued now, but it fires only when Run processes events, and by then the wizard must be a
    // top-level widget.
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<CFlasherDlg*>(w)) dlg = found;
        ASSERT_NE(dlg, nullptr);
        // This click does not return until the update ends, so the signal is raised while the
        // timer's function is still running.
        dlg->StepButton(CFlasherDlg::IDC_UPDATE)->click();
    });
    bool signalled = false;
    QTimer watcher;
    watcher.setInterval(0);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        // dlg is null until the timer above has found the wizard. The flag also keeps the watcher
        // off the pointer once the signal has been raised.
        if (signalled || !dlg || dlg->Link().Phase() != FlasherPhase::Write) return;
        signalled = true;
        std::raise(SIGTERM);
    });
    watcher.start();
    CFlasherApp app;
    const int rc = app.Run();
    watcher.stop();
    talvo::clearTerminateSignal();
    EXPECT_TRUE(signalled);
    // 128 + 15, the number of SIGTERM.
    EXPECT_EQ(rc, 143);
    sim_.Stop();
    const auto codes = sim_.TraceCodes();
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.back(), std::make_pair(int(CFlasherLink::kNoticeSession), 0));
}

TEST_F(WizardTest, ExitClosesABoxThatIsOpen) {
    // Exit can come from a signal while the About box (or an error box) is open.
    auto dlg = MakeDlg();
    dlg->show();
    bool boxClosedByExit = false;
    // Must be queued before OnAbout, which does not return while the box is open.
    QTimer::singleShot(0, dlg.get(), [&] {
        auto* box = dlg->findChild<CAboutDlg*>();
        ASSERT_NE(box, nullptr);
        dlg->OnOK();
        // Checked before OnAbout returns, so it shows that Exit itself closed the box.
        boxClosedByExit = !box->isVisible();
        if (box->isVisible()) box->reject();  // so that a failure does not hang the test
    });
    dlg->OnAbout();
    EXPECT_TRUE(boxClosedByExit);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
}

TEST(WizardControls, PieShowsTheWholePercentOkOrError) {
    struct Case {
        int pos;
        bool failed;
        QString text;
    };
    // Positions outside the range are held to its ends: 140 shows as "OK" and -5 as "0%". At 100
    // the failed flag wins over "OK".
    const Case cases[] = {{0, false, "0%"},   {29, false, "28%"}, {57, false, "56%"},
                          {58, false, "57%"}, {100, false, "OK"}, {100, true, "Error"},
                          {140, false, "OK"}, {-5, false, "0%"}};
    CPieProgress pie;
    pie.SetRange(100, 0);
    pie.SetFillColour(Qt::red);
    pie.SetDoneColour(Qt::green);
    for (const auto& c : cases) {
        // One pie serves all cases, so both the position and the flag are set anew each time.
        pie.SetPos(c.pos);
        pie.m_failed = c.failed;
        EXPECT_EQ(pie.TextShown(), c.text) << c.pos;
        // Only "OK" takes the colour of a finished update.
        EXPECT_EQ(pie.FillShown(), QColor(c.text == "OK" ? Qt::green : Qt::red)) << c.pos;
    }
}

TEST(WizardControls, LogConsoleStartsAgainPastAThousandLines) {
    CLogEdit log;
    // Appends one line more than kMaxLines. That last line empties the console and stays as its
    // only content, and its "\r\n" is kept as "\n".
    for (int i = 0; i <= CLogEdit::kMaxLines; ++i) log.Append(QString("line %1\r\n").arg(i));
    EXPECT_EQ(log.Text(), "line 1000\n");
    // The text must not be taken as a format string, and no newline is added to it.
    log.Append("100% %s %n");
    EXPECT_EQ(log.Text(), "line 1000\n100% %s %n");
}

TEST(WizardControls, AboutBoxShowsTheVersion) {
    TempProfile profile;
    // The same two version numbers that MakeDlg passes to the wizard.
    CAboutDlg about(0x00010000, 0x00000009);
    EXPECT_EQ(about.VersionText(), "TalvoLog Firmware Upgrade Version 1.09.001");
}

}  // namespace
