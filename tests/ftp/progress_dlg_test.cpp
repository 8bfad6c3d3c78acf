/*
 * Checks the progress dialog's title text and its use from a worker thread. The worker asks for
 * the window and sends updates while the GUI thread runs its event loop, makes the window and
 * applies them; the test then reads the result from the widgets.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <thread>

#include "controls/progress_dlg.h"

namespace {

TEST(ProgressDlg, TitleIsThePercentThenTheCaption) {
    // The percent is the place within the range, held to 0..100: 5 of 0..10 gives 50%, 150 of
    // 0..100 gives 100%, and an empty range gives 0% instead of a division by zero.
    const struct {
        int pos, lower, upper;
        const char* title;
    } cases[] = {{0, 0, 100, "0% Receiving a.wav"},  {37, 0, 100, "37% Receiving a.wav"},
                 {5, 0, 10, "50% Receiving a.wav"},  {150, 0, 100, "100% Receiving a.wav"},
                 {-3, 0, 100, "0% Receiving a.wav"}, {7, 0, 0, "0% Receiving a.wav"}};
    for (const auto& c : cases)
        EXPECT_EQ(
            CProgressDlg::FormatTitle(c.pos, c.lower, c.upper, "Receiving a.wav").toStdString(),
            c.title);
}

TEST(ProgressDlg, WorkerThreadUpdatesReachTheWindowAndCancelCallsBack) {
    CProgressDlg dlg;
    std::atomic<int> cancels{0};
    std::thread worker([&] {
        ASSERT_TRUE(dlg.Create(nullptr, [&] { ++cancels; }));
        ASSERT_TRUE(dlg.WaitForWindow(5000));
        dlg.SetCaption("Receiving /CHANNEL1/R1.WAV");
        dlg.SetRange(100);
        for (int i = 0; i <= 42; ++i) dlg.SetPos(i);
        dlg.SetStatus("R1.WAV (420 of 1000  bytes transferred)");
        dlg.SetFileName("to: /home/a/Archive/R1.WAV");
    });
    // The window is made by this (the GUI) thread while the worker waits for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.IsWindow(); }, 5000));
    worker.join();
    QWidget* w = dlg.Window();
    ASSERT_NE(w, nullptr);
    // Updates may still be on their way after the join, so the title is awaited rather than read
    // once.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return w->windowTitle() == "42% Receiving /CHANNEL1/R1.WAV"; }));
    EXPECT_EQ(w->findChild<QLabel*>("status")->text(), "R1.WAV (420 of 1000  bytes transferred)");
    EXPECT_EQ(w->findChild<QProgressBar*>()->value(), 42);
    w->findChild<QPushButton*>("cancel")->click();
    EXPECT_EQ(cancels, 1);

    dlg.DestroyWindow();
    EXPECT_FALSE(dlg.IsWindow());
    EXPECT_EQ(dlg.Window(), nullptr);
}

}  // namespace
