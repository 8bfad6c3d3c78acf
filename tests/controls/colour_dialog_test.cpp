#include <gtest/gtest.h>

#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTest>

#include "controls/color_list_box.h"
#include "controls/dlg_color.h"

namespace {

// Entry 0 has both colours, 1 only a text colour, 2 only a background.
AppColourTable sampleTable() {
    AppColourTable t{};
    for (int i = 0; i < kAppColourCount; ++i) {
        auto& e = t[size_t(i)];
        e.hasForeground = i != 2;
        e.hasBackground = i != 1;
        e.foreground = e.defaultForeground = 0x000010u + uint32_t(i);
        e.background = e.defaultBackground = 0x100000u + uint32_t(i);
        e.nameId = 33840u + uint32_t(i);
    }
    return t;
}

TEST(ColourEditState, RadiosFollowTheColoursTheEntryHas) {
    AppColourTable t = sampleTable();
    ColourEditState s(&t);
    s.Init();
    EXPECT_EQ(s.Radio(), 1);
    EXPECT_EQ(s.Picker().mode, ColourPickerState::kBackground);
    struct Step {
        int select;
        int radioBefore;  // -1: leave as it is
        bool textEnabled, backEnabled;
        int radio, mode;
    } steps[] = {
        // Only a background: the text radio goes, editing stays on the background.
        {2, 0, false, true, 1, ColourPickerState::kBackground},
        // Both again: both radios, the checked one unchanged.
        {0, -1, true, true, 1, ColourPickerState::kBackground},
        // Only a text colour: editing switches to the text.
        {1, 1, true, false, 0, ColourPickerState::kText},
        {0, 0, true, true, 0, ColourPickerState::kText},
    };
    for (const auto& st : steps) {
        SCOPED_TRACE(st.select);
        if (st.radioBefore >= 0) s.SetRadio(st.radioBefore);
        s.Select(st.select);
        EXPECT_EQ(s.TextRadioEnabled(), st.textEnabled);
        EXPECT_EQ(s.BackgroundRadioEnabled(), st.backEnabled);
        EXPECT_EQ(s.Radio(), st.radio);
        EXPECT_EQ(s.Picker().mode, st.mode);
        EXPECT_EQ(s.Picker().background, t[size_t(st.select)].background);
    }
}

TEST(ColourEditState, PickerStoresOnlyTheColoursAnEntryHas) {
    AppColourTable t = sampleTable();
    ColourEditState s(&t);
    s.Init();
    s.Select(1);  // text only
    s.PickerEnded(0xAAAAAA, 0xBBBBBB, false);
    EXPECT_EQ(t[1].foreground, 0xAAAAAAu);
    EXPECT_EQ(t[1].background, t[1].defaultBackground);
    s.Select(2);  // background only
    s.PickerEnded(0xCCCCCC, 0xDDDDDD, false);
    EXPECT_EQ(t[2].background, 0xDDDDDDu);
    EXPECT_EQ(t[2].foreground, t[2].defaultForeground);
    // The default choice puts the selected entry back.
    s.PickerEnded(0, 0, true);
    EXPECT_EQ(t[2].background, t[2].defaultBackground);
    EXPECT_EQ(s.Picker().background, t[2].defaultBackground);
    // Deselected: the picker is off and its ending changes nothing; a new selection turns it on.
    s.Select(1);
    s.Deselect(1);
    EXPECT_FALSE(s.Picker().enabled);
    s.PickerEnded(0x123456, 0x123456, false);
    EXPECT_EQ(t[1].foreground, 0xAAAAAAu);
    s.Select(0);
    EXPECT_TRUE(s.Picker().enabled);
    s.AllDefault();
    EXPECT_EQ(t, sampleTable());
}

TEST(ColourDialog, ListSelectionDrivesThePicker) {
    AppColourTable t = sampleTable();
    CustomColourTable custom{};
    CDlgColor dlg(&t, &custom);
    auto* text = dlg.findChild<QRadioButton*>(QStringLiteral("textRadio"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(dlg.List()->count(), kAppColourCount);
    dlg.List()->setCurrentRow(2);
    EXPECT_FALSE(text->isEnabled());
    EXPECT_EQ(dlg.State().Selected(), 2);
    dlg.List()->clearSelection();
    EXPECT_FALSE(dlg.Picker()->isEnabled());
    dlg.List()->setCurrentRow(0);
    EXPECT_TRUE(dlg.Picker()->isEnabled());
    EXPECT_TRUE(text->isEnabled());
    // A colour chosen in the picker lands in the working copy.
    dlg.Picker()->SetChooser([](uint32_t, uint32_t* chosen) {
        *chosen = 0x0000FF;
        return true;
    });
    dlg.Picker()->menu()->actions().at(1)->trigger();
    EXPECT_EQ(t[0].background, 0x0000FFu);
}

TEST(ExListBox, TooltipNamesTheTotalOrTheUnit) {
    const auto describe = [](int unit) {
        return unit == 0 ? QStringLiteral("   Front desk") : QString(100, QLatin1Char('x'));
    };
    EXPECT_EQ(ExListTooltip(0, describe), QStringLiteral("Total"));
    EXPECT_EQ(ExListTooltip(1, describe), QStringLiteral("Front desk"));
    EXPECT_EQ(ExListTooltip(2, describe).size(), 79);
    EXPECT_EQ(ExListTooltip(3, {}), QString());
}

}  // namespace
