/*
 * Drives the shared dialogs without a blocking exec and checks the code they end with, the texts
 * they show and which buttons are visible. A test sets the dialog's members first, shows it, then
 * looks up child widgets by object name and reads or clicks them. Timed dialogs are moved on by
 * calling their timer handler directly, so no real seconds pass. Messages posted to a dialog are
 * delivered by flushing the Qt queue, and a later tick acts on them.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>

#include "controls/common_dialogs.h"

namespace {

// Shows a dialog without blocking, presses one of its buttons and returns the code it ended with.
int press(CCodeDialog& dlg, const char* button) {
    dlg.show();
    auto* b = dlg.findChild<QPushButton*>(button);
    // A wrong object name gives -100, which no case expects, so the comparison fails instead of a
    // null pointer being clicked.
    if (!b) return -100;
    b->click();
    return dlg.result();
}

TEST(CommonDialogs, ButtonsEndWithTheirResultCodes) {
    const struct {
        // A factory, since widgets cannot be copied into a table; the dialog is built when its
        // case runs and destroyed before the next.
        std::function<std::unique_ptr<CCodeDialog>()> make;
        const char* button;
        int code;
    } cases[] = {
        {[] { return std::make_unique<CReplaceFileDlg>(); }, "yes", 6},
        {[] { return std::make_unique<CReplaceFileDlg>(); }, "yesToAll", 14},
        {[] { return std::make_unique<CReplaceFileDlg>(); }, "no", 7},
        {[] { return std::make_unique<CReplaceFileDlg>(); }, "cancel", 2},
        {[] { return std::make_unique<CReplaceFolderDlg>(); }, "yesToAll", 14},
        {[] { return std::make_unique<CReplaceFolderDlg>(); }, "no", 7},
        {[] { return std::make_unique<CWaitMessageDlg>(); }, "cancel", 2},
        {[] { return std::make_unique<CWaitToFileDlg>(); }, "cancel", 2},
        {[] { return std::make_unique<CConfirmLoadLog>(); }, "ok", 1},
        {[] { return std::make_unique<CConfirmLoadLog>(); }, "cancel", 2},
        {[] { return std::make_unique<CDialogError>("x", "talvoView"); }, "ok", 1},
    };
    for (const auto& c : cases) {
        auto dlg = c.make();
        EXPECT_EQ(press(*dlg, c.button), c.code) << c.button;
    }
    // Escape gives Cancel.
    CReplaceFileDlg dlg;
    dlg.show();
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_EQ(dlg.result(), 2);
}

TEST(CommonDialogs, ReplaceDialogsNameTheItemAndOfferYesAndNoForOneFile) {
    CReplaceFileDlg file;
    // Set before show() because the checks below read the shown state: isVisible() is false for a
    // child while its dialog is hidden.
    file.m_nMode = 1;
    file.m_strFileName = "R1.WAV";
    file.show();
    EXPECT_EQ(file.findChild<QLabel*>("first")->text(),
              "This folder already contains a file named 'R1.WAV'");
    EXPECT_TRUE(file.findChild<QPushButton*>("yes")->isVisible());
    EXPECT_TRUE(file.findChild<QPushButton*>("no")->isVisible());
    EXPECT_FALSE(file.findChild<QPushButton*>("yesToAll")->isVisible());
    EXPECT_FALSE(file.findChild<QPushButton*>("cancel")->isVisible());

    CReplaceFolderDlg folder;
    folder.m_strFolderName = "20240514";
    folder.show();
    // Only the opening sentence is compared, as the label's text may go on after it.
    EXPECT_TRUE(folder.findChild<QLabel*>("first")->text().startsWith(
        "This folder already contains a folder named '20240514'."));
    EXPECT_TRUE(folder.findChild<QPushButton*>("cancel")->isVisible());
}

TEST(CommonDialogs, CountdownEndsForEveryLength) {
    WaitCountdown zero(0);
    EXPECT_TRUE(zero.Tick());
    // Longer than the 16-bit range of a progress bar: it still ends, and only at its time.
    WaitCountdown longWait(70000);
    // Ticks 1 to 69999 must return false and tick 70000 true. A count cut to 16 bits would be
    // 70000 - 65536 = 4464 and end far too early. ASSERT stops at the first wrong tick.
    for (int i = 1; i < 70000; ++i) ASSERT_FALSE(longWait.Tick());
    EXPECT_TRUE(longWait.Tick());
    EXPECT_EQ(longWait.Remaining(), 0);
}

TEST(CommonDialogs, WaitMessageCountsDownAndEndsWithOk) {
    CWaitMessageDlg dlg;
    dlg.m_nSeconds = 2;
    dlg.m_strError = "550 No such file";
    dlg.show();
    auto* line = dlg.findChild<QLabel*>("countdown");
    EXPECT_EQ(line->text(), "Retrying after 2 seconds...");
    dlg.OnTimer();
    EXPECT_EQ(line->text(), "Retrying after 1 seconds...");
    EXPECT_TRUE(dlg.isVisible());
    dlg.OnTimer();
    EXPECT_EQ(dlg.result(), 1);
    EXPECT_FALSE(dlg.isVisible());

    CWaitMessageDlg immediate;
    immediate.show();
    // With m_nSeconds left as constructed, the first tick already ends the wait.
    immediate.OnTimer();
    EXPECT_EQ(immediate.result(), 1);
}

TEST(CommonDialogs, WaitToFileFollowsPostedPercentAndDone) {
    CWaitToFileDlg dlg;
    dlg.show();
    // Percent above 100 is held at 100; the display follows at the next tick.
    ASSERT_TRUE(dlg.Target().post(UM_PLAY_POSITION, 250));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(dlg.BarPosition(), 0);
    dlg.OnTimer();
    EXPECT_EQ(dlg.BarPosition(), 100);
    EXPECT_EQ(dlg.findChild<QLabel*>("status")->text(), "Ready: 100%..");

    CWaitToFileDlg early;
    early.show();
    // Done arrives before any percent: the message alone must not close the dialog, the next tick
    // does, with code 1 and the bar still at 0.
    ASSERT_TRUE(early.Target().post(WM_PLAYER_STOPPED));
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(early.isVisible());
    early.OnTimer();
    EXPECT_EQ(early.result(), 1);
    EXPECT_EQ(early.BarPosition(), 0);
}

TEST(CommonDialogs, ConfirmLoadLogHidesTheCountWithoutActiveUnits) {
    CConfirmLoadLog none;
    none.SetUnitCounts(3, 0);
    // Asks for active units only, but the second count is 0, so the box must end up disabled and
    // unchecked despite the true.
    none.Preset(true);
    none.show();
    EXPECT_EQ(none.findChild<QLabel*>("question")->text(),
              "Are you sure you want to load Log for All  3 unit(s)?");
    EXPECT_FALSE(none.findChild<QLabel*>("count")->isVisible());
    auto* box = none.findChild<QCheckBox*>("onlyActive");
    EXPECT_FALSE(box->isEnabled());
    EXPECT_FALSE(box->isChecked());

    CConfirmLoadLog some;
    some.SetUnitCounts(3, 2);
    some.Preset(true);
    some.show();
    EXPECT_EQ(some.findChild<QLabel*>("count")->text(), "2  unit(s) ");
    some.findChild<QCheckBox*>("onlyActive")->setChecked(false);
    EXPECT_EQ(press(some, "ok"), 1);
    // The choice made in the box before OK wins over the true passed to Preset.
    EXPECT_FALSE(some.m_bLoadOnlyActive);
}

TEST(CommonDialogs, ErrorDialogTitleAndPlainText) {
    CDialogError dlg("<b>ER10061</b>\r\nrefused", "talvoView_2");
    EXPECT_EQ(dlg.windowTitle(), "talvoView_2 - ERROR");
    auto* message = dlg.findChild<QLabel*>("message");
    // QLabel's default format would detect the tags and render them as rich text; plain text keeps
    // them literal. The CR of the line break is dropped.
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    EXPECT_EQ(message->text(), "<b>ER10061</b>\nrefused");
}

}  // namespace
