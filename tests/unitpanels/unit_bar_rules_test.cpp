/*
 * Checks the rules that decide what a unit bar shows, without creating a bar. For the menus,
 * UnitMenuRules turns a set of inputs into rules, ApplyMenuRules puts them on a freshly loaded
 * menu, and the tests read presence, enabled state and check mark back from the actions. The
 * remaining cases compare the clock text, the tooltips, the layout choice and the icon numbers
 * with fixed results. The expected strings include their padding spaces, so a change of spacing
 * fails here too.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include "unitpanels/unit_bar_rules.h"
#include "unitpanels/unit_menus.h"

using namespace talvo;

namespace {

struct ItemView {
    bool present;
    bool enabled;
    bool checked;
};

// A missing item comes back as all false instead of a null pointer, so callers can read the fields
// without testing first. Where absent and grey must differ, look at present.
ItemView view(QMenu* menu, int id) {
    QAction* a = FindCommand(menu, id);
    return a ? ItemView{true, a->isEnabled(), a->isChecked()} : ItemView{false, false, false};
}

// Bitrate popup after the rules: for each item 'x' absent, 'g' grey, 'e' enabled, upper case
// when checked. Order: none, 2.4, 32, 64, 128.
std::string bitratePopup(const UnitMenuInputs& in) {
    // The menu is loaded anew on each call, because rules may remove items and a second pass over
    // the same menu would start from what the first one left.
    auto menu = LoadUnitMenu(IDR_UNIT_OPS, false);
    ApplyMenuRules(menu.get(), UnitMenuRules(in, false));
    std::string out;
    for (int id : {ID_BITRATE_NONE, ID_BITRATE_2_4, ID_BITRATE_32, ID_BITRATE_64, ID_BITRATE_128}) {
        const ItemView v = view(menu.get(), id);
        char c = !v.present ? 'x' : v.enabled ? 'e' : 'g';
        // An absent item has checked false, so 'x' is never turned into upper case.
        if (v.checked) c = static_cast<char>(std::toupper(c));
        out += c;
    }
    return out;
}

}  // namespace

TEST(UnitMenuRules, BitrateItemsFollowTheModel) {
    // The code picks the checked item, for example 3 for 32 and 2 for 2.4. Where the model does
    // not take a limit, or is not known, "no limit" is checked whatever the code says: model 161
    // with code 4 still gives a leading 'E'.
    struct Case {
        bool known;
        int model;
        bool connected;
        int code;
        const char* popup;
    } cases[] = {
        {true, 163, true, 3, "eeEex"},   // 32 checked, no 128
        {true, 165, true, 3, "exEex"},   // no 2.4 on models 165 and 166
        {true, 162, false, 2, "eEeex"},  // the limited models do not need the link
        {true, 161, true, 4, "Exxxx"},   // another model: only "no limit", checked
        {true, 161, false, 4, "Eggge"},  // not connected: grey, 128 stays
        {false, 0, true, 4, "Egggx"},    // model not known yet: no limit at all
        {true, 164, true, 0, "Eeeex"},
    };
    for (const Case& c : cases) {
        UnitMenuInputs in;
        in.modelKnown = c.known;
        in.model = c.model;
        in.connected = c.connected;
        in.bitrateCode = c.code;
        EXPECT_EQ(bitratePopup(in), c.popup) << c.model << " code " << c.code;
    }
}

TEST(UnitMenuRules, SettingsAndLinkStateGreyItems) {
    // The first five fields are inputs, the last four the expected enabled states. A flush needs
    // the link, a buffer, no flush already running and the FTP setting, so turning that setting
    // off greys two items. The row without a link leaves FTP enabled but greys the flush.
    struct Case {
        bool connected, buffer, flushing, ftp, localOp;
        bool ftpOn, flushOn, paramsOn, localOn;
    } cases[] = {
        {true, true, false, true, true, true, true, true, true},
        {true, true, true, true, true, true, false, true, true},   // a flush runs
        {true, true, false, false, true, false, false, true, true},  // MenuFTP off
        {false, true, false, true, false, true, false, false, false},
        {true, false, false, true, true, true, false, true, true},  // no buffer
    };
    for (const Case& c : cases) {
        // Filled by position: the last three values are modelKnown, model and bitrateCode, so a
        // change in the order of the struct's fields has to be followed here.
        UnitMenuInputs in{c.connected, c.buffer, c.flushing, c.ftp, c.localOp, true, 161, 0};
        auto ops = LoadUnitMenu(IDR_UNIT_OPS, false);
        ApplyMenuRules(ops.get(), UnitMenuRules(in, false));
        EXPECT_EQ(view(ops.get(), ID_UNIT_FTP).enabled, c.ftpOn);
        EXPECT_EQ(view(ops.get(), ID_UNIT_DISK_FLUSH).enabled, c.flushOn);
        EXPECT_EQ(view(ops.get(), ID_UNIT_PARAMS).enabled, c.paramsOn);
        EXPECT_EQ(view(ops.get(), ID_LOCAL_PATH).enabled, c.localOn);
        auto unit = LoadUnitMenu(IDR_UNIT, true);
        // The same inputs go through the unit's own menu, where the whole group of local data
        // items has to follow the one local flag together.
        ApplyMenuRules(unit.get(), UnitMenuRules(in, true));
        for (int id : {ID_LOCAL_PROPERTIES, ID_LOCAL_PATH, ID_LOCAL_LOG_RECREATE,
                       ID_LOCAL_DECRYPT_ALL, ID_LOCAL_ERASE_ALL})
            EXPECT_EQ(view(unit.get(), id).enabled, c.localOn) << id;
    }
}

TEST(UnitMenus, RestrictedMenusLeaveOutConfigurationAndLocalDataChanges) {
    auto full = LoadUnitMenu(IDR_UNIT, true);
    auto restricted = LoadUnitMenu(IDR_UNIT_RESTRICTED, true);
    // These items must be missing from the restricted menu, not just grey; hence the comparison
    // with null instead of a look at isEnabled.
    for (int id : {ID_UNIT_CONFIG, ID_LOCAL_PATH, ID_LOCAL_ERASE_ALL, ID_LOCAL_DECRYPT_ALL,
                   ID_LOCAL_LOG_RECREATE}) {
        EXPECT_NE(FindCommand(full.get(), id), nullptr) << id;
        EXPECT_EQ(FindCommand(restricted.get(), id), nullptr) << id;
    }
    EXPECT_NE(FindCommand(restricted.get(), ID_UNIT_FTP), nullptr);
    // The temporary menu lives until the end of this statement, which is enough because the found
    // pointer is only compared and not kept.
    EXPECT_EQ(FindCommand(LoadUnitMenu(IDR_UNIT_OPS_RESTRICTED, false).get(), ID_UNIT_CONFIG),
              nullptr);
}

TEST(UnitBarTexts, ClockTextScalesFreeSpaceAndShowsTheBuffer) {
    const QDateTime t(QDate(2009, 7, 3), QTime(9, 5));
    // Sizes step by 1000, and only when the value is above 1000: 1000000 KB stays "1000.0 MB"
    // while 1000001 KB becomes "1.0 GB". The colon is blank on tick 2. The buffer's share is cut
    // to whole percent and held at 99, so 300 of 100 gives 99%, and a total of 0 leaves the figure
    // blank instead of dividing by it.
    struct Case {
        uint32_t kb;
        bool buffer, flush;
        uint32_t used, total;
        int tick;
        const char* text;
    } cases[] = {
        {1234567, true, false, 45, 100, 1, "09:05  03.07.09\n1.2 GB    [45%]"},
        {1000, false, false, 0, 0, 1, "09:05  03.07.09\n1000.0 KB  "},
        {1000000, false, false, 0, 0, 2, "09 05  03.07.09\n1000.0 MB  "},
        {1000001, true, false, 5, 0, 1, "09:05  03.07.09\n1.0 GB    [  ]"},
        {50, true, false, 300, 100, 1, "09:05  03.07.09\n50.0 KB    [99%]"},
        {50, true, true, 0, 0, 1, "09:05  03.07.09\n50.0 KB      [W..]"},
        // 64 bits: 4e9 x 100 overflows 32 bits.
        {50, true, false, 4000000000u, 4100000000u, 1, "09:05  03.07.09\n50.0 KB    [97%]"},
    };
    for (const Case& c : cases) {
        ClockInputs in;
        in.unitTime = t;
        in.freeKB = c.kb;
        in.bufferPresent = c.buffer;
        in.flushActive = c.flush;
        in.bufferUsed = c.used;
        in.bufferTotal = c.total;
        in.tick = c.tick;
        EXPECT_EQ(ClockText(in).toStdString(), c.text);
    }
}

TEST(UnitBarTexts, LayoutTooltipsAndIcons) {
    EXPECT_EQ(ChooseUnitBarLayout(false, 3, 12), UnitBarLayout::Normal16);
    EXPECT_EQ(UnitBarTemplateId(ChooseUnitBarLayout(false, 3, 12)), 20662);
    // With the same second argument, 13, the result is Matrix when the first argument is false and
    // Monitor when it is true.
    EXPECT_EQ(ChooseUnitBarLayout(false, 13, 4), UnitBarLayout::Matrix);
    EXPECT_EQ(ChooseUnitBarLayout(true, 13, 32), UnitBarLayout::Monitor);
    // The state adds its word after a comma, 2 as Writing and 3 as Error; state 0 adds nothing.
    // The off-line note goes in brackets after "Off" instead.
    EXPECT_EQ(OnOffTooltip("10.0.0.5", true, 2, false), "'10.0.0.5' on/off\nstate: On, Writing");
    EXPECT_EQ(OnOffTooltip("a", false, 3, false), "'a' on/off\nstate: Off, Error");
    EXPECT_EQ(OnOffTooltip("a", false, 0, true), "'a' on/off\nstate: Off (off-line)");
    EXPECT_EQ(OnOffTooltip("a", false, 0, false), "'a' on/off\nstate: Off");
    EXPECT_EQ(OnOffIconsFor(2, true, false).checked, 216);
    EXPECT_EQ(OnOffIconsFor(2, false, false).checked, 147);
    EXPECT_EQ(OnOffIconsFor(1, true, true).unchecked, 397);
}
