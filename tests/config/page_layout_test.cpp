// Page layout arithmetic: the layout values per screen density, the rectangles each item kind
// takes on the rows, and dialog units mapped to pixels.
#include <gtest/gtest.h>

#include "config/dyn_layout.h"
#include "config/setup_item.h"

using namespace talvo::config;

TEST(PageLayout, LayoutValuesShrinkAbove96Dpi) {
    struct Case {
        int dpi;
        LayoutValues v;
    };
    const Case cases[] = {
        {72, {12, 10, 120, 150, 30, 80, 60, 22, 20, 15, 6}},
        {96, {12, 10, 120, 150, 30, 80, 60, 22, 20, 15, 6}},
        {120, {9, 7, 95, 119, 23, 63, 47, 17, 15, 11, 4}},
        {144, {7, 6, 79, 99, 19, 53, 39, 14, 13, 9, 3}},
    };
    for (const Case& c : cases) EXPECT_EQ(ScaledLayout(c.dpi), c.v) << c.dpi;
}

TEST(PageLayout, DialogUnitsMapToPixelsAtEachDensity) {
    // The first label of a page, in dialog units and in pixels for a font of that density.
    struct Case {
        int dpi;
        int alphabetWidth, fontHeight;
        DlgRect units, pixels;
    };
    const Case cases[] = {
        {96, 312, 13, {10, 12, 84, 24}, {15, 20, 126, 39}},
        {120, 416, 16, {7, 12, 65, 21}, {14, 24, 130, 42}},
        {144, 468, 20, {6, 12, 55, 19}, {14, 30, 124, 48}},
    };
    for (const Case& c : cases) {
        RowLayout rows(ScaledLayout(c.dpi));
        const DlgRect label = rows.PlaceItem(IK_LABEL, kPlaceLabel);
        EXPECT_EQ(label, c.units) << c.dpi;
        EXPECT_EQ(MapDialogRect(label, DialogBaseUnits(c.alphabetWidth, c.fontHeight)), c.pixels)
            << c.dpi;
    }
}

TEST(PageLayout, RowsAdvanceByKind) {
    RowLayout rows;
    // Two default rows touch.
    EXPECT_EQ(rows.Add(IK_TEXT, nullptr), (DlgRect{10, 10, 270, 22}));
    EXPECT_EQ(rows.Add(IK_TEXT, nullptr), (DlgRect{10, 22, 270, 34}));
    // A label with a combo box takes one row; the combo's rectangle holds its drop-down.
    EXPECT_EQ(rows.PlaceItem(IK_LABEL, kPlaceLabel), (DlgRect{10, 36, 84, 48}));
    EXPECT_EQ(rows.PlaceItem(IK_COMBOBOX, kPlaceControl), (DlgRect{90, 34, 195, 146}));
    EXPECT_EQ(rows.Row(), 46);
    // A list box takes 112 units.
    rows.PlaceItem(IK_LISTBOX, kPlaceControl);
    EXPECT_EQ(rows.Row(), 158);
    // Spin: value box beside, the spin in its column; wide spins shift by 3.
    EXPECT_EQ(rows.PlaceItem(IK_VALUE, kPlaceValue), (DlgRect{90, 158, 110, 170}));
    EXPECT_EQ(rows.PlaceItem(IK_SPIN, kPlaceAfterValue), (DlgRect{112, 158, 127, 170}));
    EXPECT_EQ(rows.PlaceItem(IK_VALUE_WIDE, kPlaceValue), (DlgRect{90, 170, 114, 182}));
    EXPECT_EQ(rows.PlaceItem(IK_SPIN_WIDE, kPlaceAfterValue), (DlgRect{115, 170, 130, 182}));
    // Radio choices advance by H + 2; pickers are cut; buttons are half a row taller.
    EXPECT_EQ(rows.PlaceItem(IK_RADIO_FIRST, kPlaceControl), (DlgRect{90, 182, 220, 196}));
    EXPECT_EQ(rows.PlaceItem(IK_DATE, kPlaceControl), (DlgRect{90, 196, 165, 208}));
    EXPECT_EQ(rows.PlaceItem(IK_BUTTON, kPlaceControl), (DlgRect{90, 208, 195, 226}));
    EXPECT_EQ(rows.PlaceItem(IK_SLIDER, kPlaceAfterValue), (DlgRect{112, 226, 270, 238}));
    // The template ends 5 units right of and below the outermost controls.
    EXPECT_EQ(rows.TemplateRect(), (DlgRect{0, 0, 275, 243}));
}

TEST(PageLayout, GroupColumnsFollowOffsetAndWidth) {
    RowLayout rows;
    rows.AddGroupOffset(10);  // OFFG before SIZEG on the same line: SIZEG clears it
    rows.SetGroupWidth(40);
    EXPECT_EQ(rows.GroupOffset(), 0);
    rows.AddGroupOffset(10);
    EXPECT_EQ(rows.PlaceItem(IK_LABEL, kPlaceGroup), (DlgRect{100, 12, 140, 24}));
    EXPECT_EQ(rows.PlaceItem(IK_EDIT, kPlaceGroup), (DlgRect{110, 10, 150, 22}));
    EXPECT_EQ(rows.GroupOffset(), 20);
    EXPECT_EQ(rows.PlaceItem(IK_SPIN, kPlaceGroupSpin), (DlgRect{132, 22, 147, 34}));
    // Without a group width the column falls back to the default row.
    RowLayout plain;
    EXPECT_EQ(plain.PlaceItem(IK_EDIT, kPlaceGroup), (DlgRect{10, 10, 270, 22}));
}

TEST(PageLayout, CentredTextUsesTheMeasuredWidth) {
    RowLayout rows;
    EXPECT_EQ(rows.PlaceItem(IK_TEXT, kPlaceCentred, [](int) { return 30; }).left, 80);
    EXPECT_EQ(rows.PlaceItem(IK_TEXT, kPlaceCentred, [](int) { return -1; }).left, 0);
}

TEST(PageLayout, KindsOfClassNames) {
    EXPECT_EQ(KindForClassName("EDIT"), 129);
    EXPECT_EQ(KindForClassName("msctls_updown32"), 134);
    EXPECT_EQ(KindForClassName("SysDateTimePick32"), 144);
    EXPECT_EQ(KindForClassName("Unknown"), 0);
}
