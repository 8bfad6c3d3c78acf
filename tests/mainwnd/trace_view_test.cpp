#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QMenu>
#include <QPalette>
#include <QTest>

#include <memory>

#include "controls/message_pump.h"
#include "mainwnd/trace_view.h"

namespace {

TEST(TraceView, KeepsTheLast256Lines) {
    CTraceView view;
    for (int i = 1; i <= 300; ++i) view.AddTrace(0, QString("line %1").arg(i));
    ASSERT_EQ(view.LineCount(), 256);
    EXPECT_EQ(view.LineText(0), "line 45");
    EXPECT_EQ(view.LineText(255), "line 300");
}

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

TEST(TraceView, ClearKeepsLastTextButNextLineIsNew) {
    CTraceView view;
    view.AddTrace(0, "x");
    view.Clear();
    view.AddTrace(0, "x");
    ASSERT_EQ(view.LineCount(), 1);
    EXPECT_EQ(view.LineText(0), "x");
}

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
    for (int level = 0; level < 5; ++level) {
        view.AddTrace(level, QString("level %1").arg(level));
        EXPECT_EQ(view.LineColor(level), expected[level]) << level;
    }
    view.SetTraceColor(false);
    view.AddTrace(3, "alarm");
    EXPECT_EQ(view.LineColor(5), QColor(0, 0, 0));
    // The lines stand on the button-face colour.
    const QPalette app = QApplication::palette();
    ASSERT_NE(app.color(QPalette::Base), app.color(QPalette::Button));
    EXPECT_EQ(view.list()->palette().color(QPalette::Base), app.color(QPalette::Button));
}

TEST(TraceView, NewLineIsSelectedUnlessUserReadsOlderLine) {
    CTraceView view;
    view.show();
    for (int i = 0; i < 5; ++i) view.AddTrace(0, QString::number(i));
    EXPECT_EQ(view.list()->currentRow(), 4);
    QApplication::setActiveWindow(&view);
    view.list()->setFocus();
    ASSERT_TRUE(view.list()->hasFocus());
    view.list()->setCurrentRow(1);
    view.AddTrace(0, "later");
    EXPECT_EQ(view.list()->currentRow(), 1);
}

// What is on screen: the lines reach the list by themselves, trimmed to the last 256, with the
// newest selected and scrolled into view, without anything reading them.
TEST(TraceView, ShownListTakesTheLinesByItself) {
    CTraceView view;
    view.resize(300, 200);
    view.show();
    const auto* shown = view.findChild<QListWidget*>("traceList");
    ASSERT_NE(shown, nullptr);
    for (int i = 1; i <= 300; ++i) view.AddTrace(i % 4, QString("line %1").arg(i));
    view.AddTrace(0, "line 300");
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown->count() == 256; }, 3 * CTraceView::kBatchMs + 2000));
    ASSERT_EQ(shown->count(), 256);
    EXPECT_EQ(shown->item(0)->text(), "line 45");
    EXPECT_EQ(shown->item(255)->text(), "line 300*");
    EXPECT_EQ(shown->item(255)->foreground().color(), CTraceView::LevelColor(0));
    EXPECT_EQ(shown->currentRow(), 255);
    EXPECT_TRUE(shown->viewport()->rect().intersects(shown->visualItemRect(shown->item(255))));
    // A second batch trims what the first left.
    view.AddTrace(3, "alarm");
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown->item(255)->text() == "alarm"; }, 2000));
    EXPECT_EQ(shown->count(), 256);
    EXPECT_EQ(shown->item(0)->text(), "line 46");
}

TEST(TraceView, ClearMenuEnabledOnlyWithLines) {
    CTraceView view;
    std::unique_ptr<QMenu> empty(view.CreatePopupMenu(nullptr));
    EXPECT_FALSE(empty->actions().at(0)->isEnabled());
    view.AddTrace(0, "x");
    std::unique_ptr<QMenu> full(view.CreatePopupMenu(nullptr));
    EXPECT_TRUE(full->actions().at(0)->isEnabled());
    full->actions().at(0)->trigger();
    EXPECT_EQ(view.LineCount(), 0);
}

TEST(TraceView, NothingAfterShutDownBegan) {
    CTraceView view;
    view.AddTrace(0, "before");
    g_bAppClosing.store(1);
    view.AddTrace(0, "after");
    view.AddTrace(0, "before");
    g_bAppClosing.store(0);
    ASSERT_EQ(view.LineCount(), 1);
    EXPECT_EQ(view.LineText(0), "before");
}

}  // namespace
