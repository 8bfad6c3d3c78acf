/*
 * Checks the shading helpers with hand-computed colours, then drives a stack of dialog panels
 * through layout, collapsing, focus, scrolling and panning. panel() builds each dialog at 200 x
 * 80, and the expected sizes in the stack tests follow from that. A panel moves into the stack,
 * which owns it from then on, while the test keeps a raw pointer to it. A click on a compact
 * button takes effect through the event queue, so posted events are delivered before the page's
 * state is read.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "controls/shade_dialog.h"
#include "controls/stack_wnd.h"
#include "platform/debug_trace.h"

namespace {

TEST(ShadeDialog, PaletteAndRowProfile) {
    const QVector<QRgb> table =
        MakeShadePalette(QColor(128, 128, 128), QColor(192, 192, 192), QColor(255, 255, 255));
    // Fatal, because the lookups below would run past the end of a shorter table.
    ASSERT_EQ(table.size(), 256);
    // Each entry is blended 5 % toward RGB(55, 55, 55).
    EXPECT_EQ(qRed(table[0]), (128 * 95 + 55 * 5) / 100);
    // Integer division truncates at both steps: 24512 / 128 gives 191, then (18145 + 275) / 100
    // gives 184.
    EXPECT_EQ(qRed(table[127]), ((128 * 1 + 192 * 127) / 128 * 95 + 55 * 5) / 100);
    // Entry 128 is written twice and keeps the second value.
    EXPECT_EQ(qRed(table[128]), ((192 * 127 + 255 * 1) / 128 * 95 + 55 * 5) / 100);
    // The last entry is the light colour after the same blend: (24225 + 275) / 100 = 245.
    EXPECT_EQ(qRed(table[255]), (255 * 95 + 55 * 5) / 100);

    // The outer rows stop short of the palette's ends, 11 and 245 instead of 0 and 255, while the
    // middle row keeps its own index.
    EXPECT_EQ(ShadeRowIndex(0, 256, 8), 11);
    EXPECT_EQ(ShadeRowIndex(128, 256, 8), 128);
    EXPECT_EQ(ShadeRowIndex(255, 256, 8), 245);
    // Row 0 of the kit's image is the bottom one.
    const QImage image = MakeShadeImage(4, 256, table, [] { return 16383; });
    // QImage counts y from the top, so row 0 is found at y = 255. With the callback fixed at 16383
    // the pixels equal the plain ShadeRowIndex values.
    EXPECT_EQ(image.pixelIndex(0, 255), 11);
    EXPECT_EQ(image.pixelIndex(0, 0), 245);
}

// The caption, if wanted, is requested before OnInitDialog. The line edit gives the panel a child
// that can hold the focus.
std::unique_ptr<CShadeDialog> panel(bool caption = false) {
    auto p = std::make_unique<CShadeDialog>();
    auto* box = new QVBoxLayout(p.get());
    box->addWidget(new QLineEdit(p.get()));
    p->setFixedSize(200, 80);
    if (caption) p->ShowCaption();
    p->SetCaptionText("Limiter");
    p->OnInitDialog();
    return p;
}

TEST(ShadeDialog, CaptionOnlyWhenAskedAndCompactWithoutParentPostsNothing) {
    auto plain = panel();
    EXPECT_EQ(plain->CaptionButton(), nullptr);
    // Flush with the right edge: 200 - 16 = 184.
    EXPECT_EQ(plain->CompactButton()->geometry(), QRect(184, 1, 16, 14));
    EXPECT_EQ(plain->Background().size(), QSize(200, 80));
    plain->CompactButton()->click();  // no parent: nothing to tell, no crash
    // Delivers anything the click may have queued while the panel still exists, so trouble would
    // show up here.
    QCoreApplication::sendPostedEvents();
    auto captioned = panel(true);
    ASSERT_NE(captioned->CaptionButton(), nullptr);
    EXPECT_EQ(captioned->CaptionButton()->text(), "Limiter");
}

class StackTest : public ::testing::Test {
protected:
    // The raw pointer is read before the move empties p. Position -1 appends and 0 inserts at the
    // front. A fatal assertion is not possible in a function that returns a value.
    CShadeDialog* add(uint32_t id, int position, uint32_t flags = 5) {
        auto p = panel();
        CShadeDialog* raw = p.get();
        EXPECT_TRUE(stack.AddPage(std::move(p), id, QStringLiteral("Page %1").arg(id), flags,
                                  position));
        return raw;
    }
    CStackWnd stack;
};

TEST_F(StackTest, EmptyStackAnswersDefaultWidthAndNoHeight) {
    EXPECT_EQ(stack.QueryContentSize(), QSize(100, 0));
}

TEST_F(StackTest, InsertAtZeroGoesFirstWithTheFirstIds) {
    add(1, -1);
    add(2, -1);
    CShadeDialog* first = add(3, 0);
    QWidget* d = nullptr;
    // Starting from 0 hands out the first page through d and returns 1.
    EXPECT_EQ(stack.GetNextPage(0, &d), 1);
    EXPECT_EQ(d, first);
    // The name does not follow the id 3 passed to AddPage.
    EXPECT_EQ(first->objectName(), "page59649");
    EXPECT_EQ(stack.FindPage(0x10003), first);  // compared on 16 bits
    // Three expanded panels without caption bars: each 80 high plus the two gaps.
    EXPECT_EQ(stack.QueryContentSize(), QSize(200, 3 * (80 + 4)));
    // The first slot ends at 84 and the panel sits 2 below the top of its own slot, so y is 86.
    EXPECT_EQ(stack.PageAt(1)->dialog->pos(), QPoint(0, 84 + 2));
}

TEST_F(StackTest, CompactCollapsesToTheCaptionAndAClickOnItExpands) {
    add(1, -1);
    CShadeDialog* second = add(2, -1);
    // Exactly the content height of two expanded panels, 2 * 84, so a later change of height comes
    // from the collapse.
    stack.resize(200, 168);
    stack.show();
    second->CompactButton()->click();
    QCoreApplication::sendPostedEvents();
    StackPage* page = stack.PageOf(second);
    EXPECT_TRUE(page->flags & StackPage::kCollapsed);
    // These panels are built without a caption; one exists only while the page is collapsed, as
    // the place to click to expand it again.
    EXPECT_TRUE(page->HasCaption());
    EXPECT_FALSE(second->isVisible());
    // The open page keeps its 84; the collapsed one shrinks to an 18 high caption plus 4 of gaps,
    // 106 in all.
    EXPECT_EQ(stack.ContentSize().height(), 84 + 18 + 4);
    EXPECT_EQ(stack.height(), 84 + 18 + 4);  // the window follows the content

    // A release outside the pressed caption does not toggle.
    const QRect caption = stack.CaptionRect(*page);
    // The caption lies below the first slot, so y = 5 is well outside it.
    QTest::mousePress(&stack, Qt::LeftButton, {}, caption.center());
    QTest::mouseMove(&stack, QPoint(caption.center().x(), 5));
    QTest::mouseRelease(&stack, Qt::LeftButton, {}, QPoint(caption.center().x(), 5));
    EXPECT_TRUE(page->flags & StackPage::kCollapsed);
    // Other buttons leave the caption alone.
    for (Qt::MouseButton b : {Qt::RightButton, Qt::MiddleButton}) {
        QTest::mouseClick(&stack, b, {}, caption.center());
        EXPECT_TRUE(page->flags & StackPage::kCollapsed) << int(b);
    }
    // The rectangle read earlier is still right because nothing has toggled since.
    QTest::mouseClick(&stack, Qt::LeftButton, {}, caption.center());
    EXPECT_FALSE(page->flags & StackPage::kCollapsed);
    EXPECT_FALSE(page->HasCaption());
    EXPECT_TRUE(second->isVisible());
}

TEST_F(StackTest, CollapsingThePanelWithFocusGivesTheFocusAway) {
    CShadeDialog* only = add(1, -1);
    stack.show();
    stack.activateWindow();
    // A widget has the focus only in the active window; without this wait the final check could
    // pass for the wrong reason.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&stack));
    auto* edit = only->findChild<QLineEdit*>();
    edit->setFocus();
    ASSERT_TRUE(edit->hasFocus());
    stack.ShowPage(stack.PageOf(only), true, true, false);
    EXPECT_FALSE(edit->hasFocus());
}

// A failed insert is a developer's trace, silent unless debug tracing is on.
TEST_F(StackTest, FailedInsertTracesOnlyWhenDebugging) {
    // Being visible already is what makes AddPage refuse this panel; add() passes the same flags
    // with a hidden one and succeeds.
    auto shown = panel();
    shown->show();
    // Set explicitly so the result does not depend on what ran before.
    talvo::setDebugTraceEnabled(false);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(stack.AddPage(std::move(shown), 9, QStringLiteral("x"), 5, -1));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(StackScroll, DeltaKeepsTheSlotInViewAndTheOffsetAtMostZero) {
    const struct {
        QRect slot;
        QPoint scroll;
        QSize client, content;
        bool intoView;
        // The amount to add to the scroll offset. For the slot below the window, its bottom 384
        // less the client height 200 gives -184. For the tall slot, aligning the bottom would need
        // -200, but the top wins with -100.
        QPoint delta;
    } cases[] = {
        // Larger window than content: back to (0, 0).
        {QRect(), QPoint(-30, -40), QSize(300, 300), QSize(200, 200), false, QPoint(30, 40)},
        // A slot below the window scrolls up into view.
        {QRect(0, 300, 200, 84), QPoint(0, 0), QSize(200, 200), QSize(200, 400), true,
         QPoint(0, -184)},
        // A slot taller than the window shows its top.
        {QRect(0, 100, 200, 300), QPoint(0, 0), QSize(200, 200), QSize(200, 400), true,
         QPoint(0, -100)},
        // Already in view: nothing moves.
        {QRect(0, 0, 200, 84), QPoint(0, 0), QSize(200, 200), QSize(200, 400), true, QPoint()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StackScrollDelta(c.slot, c.scroll, c.client, c.content, c.intoView), c.delta);
}

TEST_F(StackTest, PanningFollowsTheMouseWithinTheContent) {
    add(1, -1);
    add(2, -1);
    stack.resize(120, 100);  // narrower and lower than the content (200 x 168)
    stack.show();
    ASSERT_TRUE(stack.Pannable());
    QWidget* first = stack.PageAt(0)->dialog.get();
    // The events go to the panel, not to the stack, which must still follow them. The offset is
    // the pointer's travel since the press: 10 - 50 = -40 on both axes.
    QTest::mousePress(first, Qt::LeftButton, {}, QPoint(50, 50));
    ASSERT_TRUE(stack.Panning());
    QTest::mouseMove(first, QPoint(10, 10));  // 40 left and up
    EXPECT_EQ(stack.ScrollOffset(), QPoint(-40, -40));
    QTest::mouseMove(first, QPoint(-300, -300));  // clamped to the content's edge
    // The offset is client size minus content size, (-80, -68), so the far edge of the content
    // meets the window's edge.
    EXPECT_EQ(stack.ScrollOffset(), QPoint(120 - 200, 100 - 168));
    QTest::mouseRelease(first, Qt::LeftButton, {}, QPoint(-300, -300));
    EXPECT_FALSE(stack.Panning());
}

}  // namespace
