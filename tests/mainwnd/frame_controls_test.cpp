/*
 * Checks the smaller controls of the main window: tool bar bands, the info bar, the history combo
 * and the menu bar title. Layout rules are tested through static functions with plain numbers, and
 * widgets are built where behaviour depends on them. The history tests open a TempProfile first,
 * because the combo reads and writes the profile store; a second combo on the same section then
 * shows what was really stored.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMainWindow>

#include "mainwnd/frame_controls.h"
#include "mainwnd/frame_messages.h"
#include "temp_profile.h"

namespace {

TEST(ChevBar, BandOrderRowByRowAndMoveNotice) {
    // Sorted by row, then from left to right: 106 at y 0, then 390 (x 0) before 391 (x 200) at y
    // 30, then 392 at y 55.
    EXPECT_EQ(CChevBar::OrderByPosition({{391, QRect(200, 30, 100, 25)},
                                         {390, QRect(0, 30, 100, 25)},
                                         {106, QRect(0, 0, 300, 25)},
                                         {392, QRect(0, 55, 100, 25)}}),
              (std::vector<int>{106, 390, 391, 392}));

    talvo::MessageReceiver receiver;
    int moved = 0;
    receiver.map().on(UM_REBAR_BANDS_MOVED, [&](talvo::Message&) { ++moved; });
    QMainWindow frame;
    CChevBar rebar(&frame, receiver.target());
    auto* a = new QToolBar("a");
    auto* b = new QToolBar("b");
    ASSERT_TRUE(rebar.AddBar(a, "Mode: ", 0x82, 0));
    ASSERT_TRUE(rebar.AddBar(b, {}, RBBS_BREAK, 390));
    EXPECT_EQ(rebar.BandIndex(390), 1);
    EXPECT_EQ(rebar.BandIndex(7), -1);
    EXPECT_EQ(frame.toolBarBreak(b), true);
    frame.resize(600, 400);
    frame.show();
    QCoreApplication::processEvents();
    // Showing the window lays out the bars and may send notices of its own, so counting starts
    // again here.
    moved = 0;
    b->move(b->x() + 10, b->y());
    b->move(b->x() + 10, b->y());
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // Two moves may be reported by one notice, so at least one is asked for.
    EXPECT_GE(moved, 1);
}

TEST(InfobarCtrl, TextRectAndMiddleEllipsis) {
    // The text width 100 plus margins of 5 and 17 gives 122; the height loses 1 at the top and the
    // bottom.
    EXPECT_EQ(CInfobarCtrl::ComputeTextRect(100, 20), QRect(1, 1, 122, 18));
    // Cut at the client's edge, then 5 in on the left and 17 on the right.
    EXPECT_EQ(CInfobarCtrl::DrawRect(QRect(1, 1, 122, 18), 80), QRect(6, 1, 56, 18));
    CInfobarCtrl bar;
    bar.resize(600, 20);
    bar.SetText("short");
    EXPECT_EQ(bar.ShownText(), "short");
    bar.resize(90, 20);
    bar.SetText("a rather long connection description text");
    const QString shown = bar.ShownText();
    EXPECT_NE(shown, bar.Text());
    EXPECT_TRUE(shown.startsWith("a")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
}

TEST(HistoryCombo, TenEntriesKeptAndRepeatsStayInPlace) {
    TempProfile profile;
    CHistoryCombo combo;
    combo.LoadHistory("GoToFolder");
    for (int i = 0; i < 10; ++i) {
        const QString e = QString("/dir%1").arg(i);
        combo.AddToHistory(&e);
    }
    // The part before the bar matches "/dir3" regardless of case, so that entry keeps its place
    // and spelling and takes "x" as its data.
    const QString again = "/DIR3|x";
    combo.AddToHistory(&again);
    EXPECT_EQ(combo.count(), 10);
    EXPECT_EQ(combo.itemText(3), "/dir3");
    EXPECT_EQ(combo.DataText(3), "x");
    // A full list drops its oldest entry, "/dir0", and the others move up by one, "/dir3" from 3
    // to 2.
    const QString eleventh = "/new";
    combo.AddToHistory(&eleventh);
    ASSERT_EQ(combo.count(), 10);
    EXPECT_EQ(combo.itemText(0), "/dir1");
    EXPECT_EQ(combo.itemText(9), "/new");
    EXPECT_EQ(talvo::GetProfileString("GoToFolder", "GoToFolder9", ""), "/new|");

    CHistoryCombo reloaded;
    reloaded.LoadHistory("GoToFolder");
    ASSERT_EQ(reloaded.count(), 10);
    EXPECT_EQ(reloaded.itemText(2), "/dir3");
    EXPECT_EQ(reloaded.DataText(2), "x");

    reloaded.ClearHistory();
    EXPECT_EQ(reloaded.count(), 0);
    // Finds nothing, so clearing has emptied the store as well as the list.
    CHistoryCombo empty;
    empty.LoadHistory("GoToFolder");
    EXPECT_EQ(empty.count(), 0);
}

// Hist2 is absent, so reading ends after two entries and Hist3 is not reached.
TEST(HistoryCombo, LoadingStopsAtAGap) {
    TempProfile profile;
    talvo::WriteProfileString("Hist", "Hist0", "a");
    talvo::WriteProfileString("Hist", "Hist1", "b|data");
    talvo::WriteProfileString("Hist", "Hist3", "d");
    CHistoryCombo combo;
    combo.LoadHistory("Hist");
    ASSERT_EQ(combo.count(), 2);
    EXPECT_EQ(combo.DataText(1), "data");
}

TEST(FrameControls, MenuBarTitle) {
    EXPECT_EQ(MenuBarTitle("talvoView"), QString::fromUtf8("talvoView Меню"));
}

}  // namespace
