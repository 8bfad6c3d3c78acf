/*
 * Drives a progress dialog through its setters and reads the result back from the real window:
 * title, bar, cancel button and file name line. Changes to position and file name are read only
 * after settle() has delivered the posted events.
 */
#include <gtest/gtest.h>

#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include "controls/progress_dlg.h"
#include "controls/static_text.h"

namespace {

class ProgressDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running with a null window.
        ASSERT_TRUE(dlg.Create(nullptr, [this] { ++cancels; }));
        window = dlg.Window();
        ASSERT_NE(window, nullptr);
        dlg.SetCaption("Receiving R1.WAV");
    }
    void settle() { QCoreApplication::sendPostedEvents(); }
    int bar() { return window->findChild<QProgressBar*>()->value(); }

    CProgressDlg dlg;
    QWidget* window = nullptr;
    int cancels = 0;
};

TEST_F(ProgressDlgTest, PercentIsClampedNotWrapped) {
    dlg.SetRange(200);
    dlg.SetPos(300);  // 150 %
    settle();
    EXPECT_EQ(window->windowTitle(), "100% Receiving R1.WAV");
    // 300 of 200 is 150 %, and both the bar and the title stop at 100.
    EXPECT_EQ(bar(), 100);
    dlg.SetPos(100);
    settle();
    EXPECT_EQ(window->windowTitle(), "50% Receiving R1.WAV");
    EXPECT_EQ(bar(), 50);
}

TEST_F(ProgressDlgTest, UpperBoundZeroLeavesBarAndTitle) {
    // With no range set, 30 reads as 30 %, so the upper bound starts at 100.
    dlg.SetPos(30);
    settle();
    // A percentage of zero cannot be computed, so the later position 80 must leave the 30
    // standing.
    dlg.SetRange(0);
    dlg.SetPos(80);
    settle();
    EXPECT_EQ(window->windowTitle(), "30% Receiving R1.WAV");
    EXPECT_EQ(bar(), 30);
}

TEST_F(ProgressDlgTest, CancelTwiceCallsTwiceAndStaysOpen) {
    auto* cancel = window->findChild<QPushButton*>("cancel");
    cancel->click();
    cancel->click();
    // The callback runs inside click(), so no settling is needed.
    EXPECT_EQ(cancels, 2);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(dlg.IsWindow());
}

TEST_F(ProgressDlgTest, FileNameKeepsItsNameWhenShortened) {
    dlg.SetFileName("/home/operator/.local/share/talvolog/Archive/Front desk/USB_DISK/CHANNEL3/"
                    "20240514/0941_5550142.wav");
    settle();
    auto* line = window->findChild<CStaticFilespec*>("fileName");
    ASSERT_NE(line, nullptr);
    // Narrow enough to force shortening.
    line->resize(260, line->height());
    const QString shown = line->ShownText();
    EXPECT_TRUE(shown.startsWith("/home/")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(".../0941_5550142.wav")) << shown.toStdString();
}

}  // namespace
