// The page tree's label tooltips and the caption banner's gradient.
#include <gtest/gtest.h>

#include "config/page_tree_controls.h"

using namespace talvo::config;

TEST(PageTreeControls, TooltipsOnLabelsOnlyAndCut) {
    CTipTreeCtrl tree;
    tree.resize(400, 200);
    auto* withHelp = new QTreeWidgetItem(&tree, {QStringLiteral("Unit")});
    // Longer than the 80 characters TipAt returns, so the cut is visible.
    withHelp->setData(0, CTipTreeCtrl::kHelpRole, QString(100, QLatin1Char('h')));
    auto* without = new QTreeWidgetItem(&tree, {QStringLiteral("Channels")});
    tree.show();
    const QRect first = tree.visualItemRect(withHelp);
    EXPECT_EQ(tree.TipAt(first.topLeft() + QPoint(3, 3)), QString(80, QLatin1Char('h')));
    // Still on the row of the item with help, but near its right edge and past the label, so there
    // is no tip.
    EXPECT_TRUE(tree.TipAt(QPoint(first.right() - 3, first.center().y())).isEmpty());
    EXPECT_TRUE(tree.TipAt(tree.visualItemRect(without).topLeft() + QPoint(3, 3)).isEmpty());
    EXPECT_TRUE(tree.TipAt(QPoint(5, 190)).isEmpty());
}

TEST(PageTreeControls, BannerGradientStrips) {
    const QColor face(200, 100, 40);
    const auto narrow = BannerStrips(200, face);
    // The last strip is left out because it is wider than the others.
    for (std::size_t i = 0; i + 1 < narrow.size(); ++i) EXPECT_EQ(narrow[i].width, 1);
    EXPECT_EQ(narrow.front().x, 199);
    EXPECT_EQ(narrow.front().colour, face);
    // Strips run from the right edge leftwards, so index 99 starts at 199 - 99 = 100.
    EXPECT_EQ(narrow[99].x, 100);
    // For red this is 200 - 10000 * 200 / 40000 = 150.
    EXPECT_EQ(narrow[99].colour, QColor(150, 75, 30));  // F - 100^2 * F / 200^2, per component
    EXPECT_EQ(narrow.back().colour, QColor(Qt::black));
    EXPECT_EQ(narrow.back().x, 0);
    EXPECT_EQ(narrow.back().width, 2);  // strips stop once the start is no longer above 1
    const auto wide = BannerStrips(1280, face);
    EXPECT_EQ(wide.front().width, 10);
    EXPECT_EQ(wide.front().x, 1270);
}
