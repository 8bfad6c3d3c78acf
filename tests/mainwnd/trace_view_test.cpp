/*
 * Checks the trace pane from two sides: through the view's own accessors for line count, text,
 * colour and current row, and through the list widget and its model for what stands on screen.
 * Lines go in by AddTrace, which folds a repeat into the last line, drops empty text and keeps at
 * most 256 lines. The shown list takes its lines in batches, so the test that reads its model
 * waits for them, while tests that use the accessors read straight after adding. Each test builds
 * its own view; only the active window and the shut-down flag belong to the whole application.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QListView>
#include <QMenu>
#include <QPalette>
#include <QStyledItemDelegate>
#include <QTest>

#include <memory>

#include "controls/message_pump.h"
#include "mainwnd/trace_view.h"
#include "support/app_closing_guard.h"

namespace {

TEST(TraceView, KeepsTheLast256Lines) {
    CTraceView view;
    for (int i = 1; i <= 300; ++i) view.AddTrace(0, QString("line %1").arg(i));
    ASSERT_EQ(view.LineCount(), 256);
    EXPECT_EQ(view.LineText(0), "line 45");
    EXPECT_EQ(view.LineText(255), "line 300");
}

// Five equal texts in a row make one row: the first adds it and the other four append an asterisk
// each.
TEST(TraceView, RepeatedLineCollectsAsterisks) {
    CTraceView view;
    view.AddTrace(0, "first");
    for (int i = 0; i < 5; ++i) view.AddTrace(1, "again");
    ASSERT_EQ(view.LineCount(), 2);
    EXPECT_EQ(view.LineText(1), "again****");
    // The line before the last one is not a repeat.
    view.AddTrace(0, "first");
    ASSERT_EQ(view.LineCount(), 3);
    EXPECT_EQ(view.LineText(2), "first");
}

// Without the clear the second "x" would turn the first into "x*". Once the rows are gone there is
// none to carry an asterisk, so the same text has to open a plain row.
TEST(TraceView, ClearKeepsLastTextButNextLineIsNew) {
    CTraceView view;
    view.AddTrace(0, "x");
    view.Clear();
    view.AddTrace(0, "x");
    ASSERT_EQ(view.LineCount(), 1);
    EXPECT_EQ(view.LineText(0), "x");
}

// A pair of percent signs shrinks to one and a lone sign stays, so "%%%" is a pair and a single
// and gives "%%". The "%d" comes through untouched, as no argument fills it.
TEST(TraceView, PercentsAndEmptyLines) {
    struct Case {
        const char* in;
        const char* shown;  // null: dropped
    } cases[] = {{"rate %d done", "rate %d done"},
                 {"100%% ok", "100% ok"},
                 {"%%%", "%%"},
                 {"", nullptr},
                 {"%", "%"}};
    for (const Case& c : cases) {
        // A fresh view for each case keeps the expected count at 0 or 1 and rules out a repeat of
        // the case before.
        CTraceView view;
        view.AddTrace(0, c.in);
        if (!c.shown) {
            EXPECT_EQ(view.LineCount(), 0) << c.in;
        } else {
            ASSERT_EQ(view.LineCount(), 1) << c.in;
            EXPECT_EQ(view.LineText(0), c.shown) << c.in;
        }
    }
}

TEST(TraceView, ColoursByLevelUnlessColourIsOff) {
    CTraceView view;
    const QColor expected[] = {QColor(0, 0, 0), QColor(0, 0x82, 0), QColor(0, 0, 255),
                               QColor(255, 0, 0), QColor(0, 0, 0)};
    // The texts differ, so no line folds into another and the row number equals the level. Level 4
    // lies past the coloured ones and comes out black like level 0.
    for (int level = 0; level < 5; ++level) {
        view.AddTrace(level, QString("level %1").arg(level));
        EXPECT_EQ(view.LineColor(level), expected[level]) << level;
    }
    view.SetTraceColor(false);
    view.AddTrace(3, "alarm");
    // Row 5 follows the five rows above; with colour on, level 3 would have made it red.
    EXPECT_EQ(view.LineColor(5), QColor(0, 0, 0));
    // The lines stand on the button-face colour.
    const QPalette app = QApplication::palette();
    // If the theme gave both roles one colour, the next check would pass whatever the view does.
    ASSERT_NE(app.color(QPalette::Base), app.color(QPalette::Button));
    EXPECT_EQ(view.list()->palette().color(QPalette::Base), app.color(QPalette::Button));
}

TEST(TraceView, NewLineIsSelectedUnlessUserReadsOlderLine) {
    CTraceView view;
    view.show();
    for (int i = 0; i < 5; ++i) view.AddTrace(0, QString::number(i));
    EXPECT_EQ(view.CurrentRow(), 4);
    // The list can hold the focus only in an active window. With the focus on it and an older row
    // current, the view takes the user to be reading and leaves the selection alone.
    QApplication::setActiveWindow(&view);
    view.list()->setFocus();
    ASSERT_TRUE(view.list()->hasFocus());
    view.list()->setCurrentIndex(view.list()->model()->index(3, 0));
    view.AddTrace(0, "later");
    EXPECT_EQ(view.CurrentRow(), 3);
    // The line being read moves up with its text when older lines go.
    for (int i = 0; i < 252; ++i) view.AddTrace(0, QString("more %1").arg(i));
    // Five lines, "later" and 252 more make 258, so "0" and "1" are dropped. The line "3" moves
    // from row 3 to row 1 and stays current.
    ASSERT_EQ(view.LineCount(), 256);
    EXPECT_EQ(view.LineText(0), "2");
    EXPECT_EQ(view.CurrentRow(), 1);
    EXPECT_EQ(view.list()->currentIndex().data().toString(), "3");
}

// What is on screen: the lines reach the list by themselves, trimmed to the last 256, with the
// newest selected and scrolled into view, without anything reading them. A hidden pane collects
// lines and shows them when it is shown.
TEST(TraceView, ShownListTakesTheLinesByItself) {
    CTraceView view;
    view.resize(300, 200);
    const auto* shown = view.findChild<QListView*>("traceList");
    ASSERT_NE(shown, nullptr);
    const QAbstractItemModel* lines = shown->model();
    // Reads the model behind the widget, not the view's accessors, so the checks see just what has
    // reached the list.
    const auto text = [&](int row) { return lines->index(row, 0).data().toString(); };
    for (int i = 1; i <= 300; ++i) view.AddTrace(i % 4, QString("line %1").arg(i));
    view.AddTrace(0, "line 300");
    view.show();
    // The wait spans several batches plus two seconds for a slow machine, and ends as soon as the
    // count fits.
    EXPECT_TRUE(QTest::qWaitFor([&] { return lines->rowCount() == 256; }, 3 * CTraceView::kBatchMs + 2000));
    ASSERT_EQ(lines->rowCount(), 256);
    EXPECT_EQ(text(0), "line 45");
    EXPECT_EQ(text(255), "line 300*");
    EXPECT_EQ(lines->index(255, 0).data(Qt::ForegroundRole).value<QBrush>().color(),
              CTraceView::LevelColor(0));
    EXPECT_EQ(lines->index(254, 0).data(Qt::ForegroundRole).value<QBrush>().color(),
              CTraceView::LevelColor(3));
    EXPECT_EQ(shown->currentIndex().row(), 255);
    EXPECT_TRUE(shown->viewport()->rect().intersects(shown->visualRect(lines->index(255, 0))));
    // A second batch trims what the first left.
    view.AddTrace(3, "alarm");
    // The text is awaited here, since the row count is 256 both before and after this batch.
    EXPECT_TRUE(QTest::qWaitFor([&] { return text(255) == "alarm"; }, 3 * CTraceView::kBatchMs + 2000));
    EXPECT_EQ(lines->rowCount(), 256);
    EXPECT_EQ(text(0), "line 46");
    EXPECT_EQ(shown->currentIndex().row(), 255);
}

// The list draws its lines exactly as the standard item delegate would: the selected line with
// its highlight and text colour, coloured lines, a line grown by asterisks, a line too long for
// the list, with and without the keyboard focus, in each colour group.
TEST(TraceView, LinesLookAsTheStandardListDrawsThem) {
    CTraceView view;
    view.resize(260, 150);
    for (int i = 0; i < 4; ++i) view.AddTrace(i, QString("127.0.0.%1: recv PACKETTIME").arg(i));
    view.AddTrace(0, "127.0.0.9: a line far too long to be shown whole in a list this narrow");
    view.AddTrace(2, "again");
    view.AddTrace(2, "again");
    view.show();
    QListView* list = view.list();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Grabs the viewport twice in the same state, first with the view's delegate and then with
    // Qt's standard one. The view's delegate must be put back before the lambda ends, because the
    // list does not own a delegate and the standard one lives on the stack.
    const auto differs = [list](const char* what) {
        const QImage ours = list->viewport()->grab().toImage();
        QAbstractItemDelegate* mine = list->itemDelegate();
        QStyledItemDelegate standard;
        list->setItemDelegate(&standard);
        const QImage theirs = list->viewport()->grab().toImage();
        list->setItemDelegate(mine);
        EXPECT_EQ(ours, theirs) << what;
        return ours != theirs;
    };
    // Seven calls give six rows, as the second "again" only adds an asterisk; the newest, row 5,
    // is selected.
    EXPECT_EQ(view.CurrentRow(), 5);
    differs("last line selected");
    list->setCurrentIndex(list->model()->index(4, 0));
    differs("the long line selected");
    QApplication::setActiveWindow(&view);
    list->setFocus();
    differs("with the focus");
    list->setEnabled(false);
    differs("disabled");
    list->setEnabled(true);
    view.AddTrace(1, "later");
    EXPECT_EQ(view.LineCount(), 7);
    differs("after a batch");
}

TEST(TraceView, ClearMenuEnabledOnlyWithLines) {
    CTraceView view;
    std::unique_ptr<QMenu> empty(view.CreatePopupMenu(nullptr));
    EXPECT_FALSE(empty->actions().at(0)->isEnabled());
    view.AddTrace(0, "x");
    // The menu is built anew because its first item is enabled or greyed at creation, by the lines
    // present then.
    std::unique_ptr<QMenu> full(view.CreatePopupMenu(nullptr));
    EXPECT_TRUE(full->actions().at(0)->isEnabled());
    full->actions().at(0)->trigger();
    EXPECT_EQ(view.LineCount(), 0);
}

TEST(TraceView, NothingAfterShutDownBegan) {
    CTraceView view;
    view.AddTrace(0, "before");
    {
        const talvo::test::AppClosingGuard closing(true);
        view.AddTrace(0, "after");
        // Outside shut-down this would repeat the last line and make it "before*". The plain text
        // below shows that repeats are dropped as well as new lines.
        view.AddTrace(0, "before");
    }
    ASSERT_EQ(view.LineCount(), 1);
    EXPECT_EQ(view.LineText(0), "before");
}

}  // namespace
