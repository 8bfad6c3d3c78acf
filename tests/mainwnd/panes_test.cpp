/*
 * Checks the main window's panes without a main frame around them: first the arithmetic of the
 * sizes, then the nested splitters, the tabs with their list panes and the show and hide commands.
 * The fixture owns the settings, which the panes read and change in place, and counts the save
 * requests made through two callbacks. A test sets the settings first and then calls make(), which
 * builds the panes and applies the visibility.
 */
#include <gtest/gtest.h>

#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>

#include <memory>

#include "mainwnd/frame_panes.h"
#include "mainwnd/child_view.h"
#include "mainwnd/trace_view.h"

namespace {

TEST(FramePanes, InitialSizesForClientHeight) {
    // The trace gets an eighth of the height, the upper part seven eighths, and log and browser
    // half of that each. Each share is rounded down by itself: for 100 that gives 12, 87 and 43,
    // so a pixel can be left over. Zero height must give zeros and nothing negative.
    struct Case {
        int h, trace, upper, row;
    } cases[] = {{800, 100, 700, 350}, {801, 100, 700, 350}, {100, 12, 87, 43}, {0, 0, 0, 0}};
    for (const Case& c : cases) {
        const PaneSizes s = ComputePaneSizes(c.h);
        EXPECT_EQ(s.traceRow, c.trace) << c.h;
        EXPECT_EQ(s.upperRow, c.upper) << c.h;
        EXPECT_EQ(s.logRow, c.row) << c.h;
        EXPECT_EQ(s.browserRow, c.row) << c.h;
    }
    const PaneSizes s = ComputePaneSizes(800);
    EXPECT_EQ(s.traceRowMin, 20);
    EXPECT_EQ(s.upperRowMin, 70);
    EXPECT_EQ(s.treeColumn, 230);
    EXPECT_EQ(s.treeColumnMin, 10);
}

struct PanesFixture : ::testing::Test {
    PaneSettings settings;
    QWidget frame;
    std::unique_ptr<CChildView> log =
        std::make_unique<CChildView>(2, false, nullptr, CallLogSettings{});
    // Declared after the settings and the frame widget, both of which it was given by pointer, so
    // it is destroyed before them.
    std::unique_ptr<CFramePanes> panes;
    int traceSaves = 0, panelSaves = 0;

    void make() {
        // release() gives the log view away, so make() can be used only once per test; a second
        // call would pass a null view.
        panes = std::make_unique<CFramePanes>(&frame, log.release(), &settings);
        panes->saveTrace = [this] { ++traceSaves; };
        panes->savePanels = [this] { ++panelSaves; };
        panes->root()->resize(1000, 800);
        // Runs after both callbacks are set, so a save requested from here on would be counted.
        panes->ApplyVisibility();
    }
};

TEST_F(PanesFixture, LayoutHoldsTabsAndViews) {
    make();
    QTabWidget* tabs = panes->tabView()->tabs();
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(0), "&Local");
    EXPECT_EQ(tabs->tabText(1), "&FTP");
    EXPECT_EQ(tabs->tabText(2), "&Archive");
    EXPECT_EQ(panes->splitterA()->widget(1), panes->traceView());
    EXPECT_EQ(panes->splitterB()->widget(0), panes->splitterC());
    EXPECT_EQ(panes->splitterB()->widget(1), panes->splitterD());
    EXPECT_TRUE(panes->splitterC()->widget(0)->isHidden());  // spare trace
    EXPECT_EQ(panes->splitterD()->widget(1), panes->listView());

    // Tab choice shows the matching list pane.
    EXPECT_EQ(panes->listView()->CurrentPane(), 1);
    // Views count from 0 and list panes from 1, so view 1 brings up pane 2.
    panes->tabView()->SetActiveView(1);
    EXPECT_EQ(panes->listView()->CurrentPane(), 2);
    EXPECT_TRUE(panes->listView()->Pane(1)->isHidden());
    EXPECT_FALSE(panes->listView()->Pane(2)->isHidden());
    panes->tabView()->SetActiveView(0);
    EXPECT_EQ(panes->listView()->CurrentPane(), 1);
    // An unknown pane hides the current one but keeps it current.
    panes->listView()->ShowPane(9);
    EXPECT_EQ(panes->listView()->CurrentPane(), 1);
    EXPECT_TRUE(panes->listView()->Pane(1)->isHidden());
}

TEST_F(PanesFixture, VisibilityFollowsSettingsAndHiddenTraceStillCollects) {
    settings.Trace = 0;
    settings.Tree = 0;
    settings.Panel2 = 0;
    make();
    EXPECT_FALSE(panes->TraceShown());
    EXPECT_FALSE(panes->TreeShown());
    EXPECT_FALSE(panes->BrowserShown());
    // The line is added while the pane is hidden and has to be there once it is shown: hiding
    // affects the widget and not the collecting.
    panes->traceView()->AddTrace(1, "while hidden");
    panes->OnToggleTrace();
    EXPECT_TRUE(panes->TraceShown());
    EXPECT_EQ(settings.Trace, 1);
    EXPECT_EQ(traceSaves, 1);
    EXPECT_EQ(panes->traceView()->LineText(0), "while hidden");
    panes->OnToggleTree();
    EXPECT_TRUE(panes->TreeShown());
    EXPECT_EQ(settings.Tree, 1);
}

TEST_F(PanesFixture, BrowserPaneToggleRestoresOnceAndSaves) {
    settings.Panel1 = 0;
    settings.Panel2 = 1;
    make();
    panes->OnToggleFileBrowserPane();
    EXPECT_FALSE(panes->BrowserShown());
    // One toggle changes both values, Panel1 to 1 and Panel2 to 0, and asks for a single save that
    // covers the two.
    EXPECT_EQ(settings.Panel1, 1);
    EXPECT_EQ(settings.Panel2, 0);
    EXPECT_EQ(panelSaves, 1);
    // The browser command shows the row and the tree when the tree was off.
    settings.Tree = 0;
    // The toggle goes by the setting, which was just changed behind the pane's back. Two calls
    // bring the setting and the pane into step again, both off.
    panes->OnToggleTree();  // Tree 0 -> shows
    panes->OnToggleTree();  // back to hidden, Tree 0
    ASSERT_EQ(settings.Tree, 0);
    panes->OnToggleFileBrowser();
    EXPECT_TRUE(panes->BrowserShown());
    EXPECT_TRUE(panes->TreeShown());
    EXPECT_EQ(settings.Panel2, 1);
}

TEST(FramePanes, CaptionButtonHidesWhenTabsReachIt) {
    // The second value has to exceed the first by more than 20: 121 against 100 fits, 120 does
    // not.
    EXPECT_TRUE(CaptionButtonFits(100, 121));
    EXPECT_FALSE(CaptionButtonFits(100, 120));
    CMyTabView view;
    view.tabs()->addTab(new QWidget, "&Local");
    view.tabs()->addTab(new QWidget, "&FTP");
    view.tabs()->addTab(new QWidget, "&Archive");
    view.resize(400, 200);
    view.show();
    EXPECT_FALSE(view.captionButton()->isHidden());
    // Too narrow for three tabs, so they reach the button and it has to give way.
    view.resize(60, 200);
    EXPECT_TRUE(view.captionButton()->isHidden());
}

}  // namespace
