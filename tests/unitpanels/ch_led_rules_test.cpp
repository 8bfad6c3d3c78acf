/*
 * Checks the pure rules behind the channel indicators: which picture a state gets, how channel
 * numbers and names become text, where a point falls in the matrix grid, and which channel
 * commands are enabled. Most cases call one function with plain values and compare the result, so
 * no bar or host is needed. The picture case feeds the icon numbers on into UnitIcon, directly and
 * through MatrixSubstitute, so a number without a drawing fails here. The menu case loads a real
 * menu, applies the rules to it and reads the actions back.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include "unitpanels/ch_led_rules.h"
#include "unitpanels/unit_icons.h"
#include "unitpanels/unit_menus.h"

using namespace talvo;

TEST(ChLedRules, IconsByStateListenAndWrite) {
    EXPECT_EQ(ChLedIcon(4, 0, false, false), ChLedIcon(5, 0, false, false));
    EXPECT_EQ(ChLedIcon(1, 0, true, false), ChLedIcon(4, 0, true, false));
    EXPECT_EQ(ChLedIcon(5, 2, true, true), 379);
    EXPECT_EQ(ChLedIcon(0, 1, false, false), 222);
    // A line state of 7 or a listen value of 3 gives no icon at all rather than a default, so
    // callers have to test the result before using it.
    EXPECT_FALSE(ChLedIcon(7, 0, false, false));
    EXPECT_FALSE(ChLedIcon(1, 3, false, false));
    // Only some icons have a matrix version: 222 becomes 403, while 144 comes back unchanged.
    EXPECT_EQ(MatrixSubstitute(222), 403);
    EXPECT_EQ(MatrixSubstitute(144), 144);
    EXPECT_FALSE(ChLedCtrlIcon(2, false));
    EXPECT_EQ(ChLedCtrlIcon(1, true), 378);
    // Every picture the indicators and the bar can ask for is drawn.
    for (int line = 0; line <= 5; ++line)
        for (int listen = 0; listen <= 2; ++listen)
            for (bool write : {false, true})
                for (bool monitor : {false, true}) {
                    // The dereference counts on a value for each of the 6 x 3 x 2 x 2 = 72
                    // combinations. Monitor pictures are 32 pixels wide, the others 16.
                    const int id = *ChLedIcon(line, listen, write, monitor);
                    EXPECT_EQ(UnitIcon(id).width(), monitor ? 32 : 16) << id;
                    EXPECT_FALSE(UnitIcon(MatrixSubstitute(id)).isNull()) << id;
                }
    for (int id : {158, 378, 147, 150, 215, 216, 217, 394, 395, 396, 397, 398, 258, 259, 388, 389})
        EXPECT_FALSE(UnitIcon(id).isNull()) << id;
}

TEST(ChLedRules, CaptionsTextsAndTooltips) {
    // Letters continue after the two-digit numbers, with "A" as 33, and an empty caption gives -1.
    // ChannelNumberText is the way back and must stay in step.
    EXPECT_EQ(ChannelNumberFromCaption("A"), 33);
    EXPECT_EQ(ChannelNumberFromCaption("12"), 12);
    EXPECT_EQ(ChannelNumberFromCaption(""), -1);
    EXPECT_EQ(ChannelNumberText(33), "A");
    EXPECT_EQ(ChannelNumberText(12), "12");
    // The limit counts characters before trimming: the "x" is the 21st and is cut off, and the 20
    // spaces left trim to nothing. In the next case the text ends at the null character, well
    // before the limit.
    EXPECT_EQ(ChannelTextFromUnit(QString(20, ' ') + "x", 20), "");
    EXPECT_EQ(ChannelTextFromUnit(QString("ab") + QChar(0) + "cd", 20), "ab");
    // The name falls back to the third argument and then to 'noname'. State 7 has no text, so the
    // line ends after "state: ".
    EXPECT_EQ(ChannelTooltip("A", "", "", 1, 2, true), "channelA 'noname'\nstate: Automatic Start, Write,speak");
    EXPECT_EQ(ChannelTooltip("3", "", "555", 7, 0, false), "channel3 '555'\nstate: ");
}

TEST(ChLedRules, MatrixGeometryAndCells) {
    EXPECT_EQ(MatrixColumns(10), 8);
    EXPECT_EQ(MatrixColumns(2), 4);
    EXPECT_EQ(MatrixColumns(0), 16);
    EXPECT_EQ(MatrixColumns(32), 16);
    EXPECT_EQ(MatrixColumns(17), 12);
    // Cells are 12 pixels square: point (13, 13) is column 1, row 1, so cell 1 * 8 + 1 = 9, the
    // last of ten.
    EXPECT_EQ(MatrixCellAt(13, 13, 8, 10), 9);
    EXPECT_EQ(MatrixCellAt(8 * 12 + 2, 3, 8, 10), -1);  // the margin right of the grid
    EXPECT_EQ(MatrixCellAt(2 * 12, 13, 8, 10), -1);     // cell 10 is not in use
}

TEST(ChLedRules, MenuMarkerIsWrittenOnce) {
    // The marker goes before the tab with the number padded to two places. Writing again replaces
    // the old marker, so a menu that is opened repeatedly for different channels does not collect
    // numbers.
    const QString once = RewriteMenuItemChannel("&Start record \t", 5);
    EXPECT_EQ(once, "&Start record -  5 -\t");
    EXPECT_EQ(RewriteMenuItemChannel(once, 5), once);
    EXPECT_EQ(RewriteMenuItemChannel(once, 12), "&Start record - 12 -\t");
}

TEST(ChLedRules, ChannelMenuRules) {
    // The rows show that examine needs both has and connected; start also needs write off, and
    // stop needs it on.
    struct Case {
        bool has, connected, write;
        bool examine, start, stop;
    } cases[] = {{true, true, false, true, true, false},
                 {true, true, true, true, false, true},
                 {true, false, false, false, false, false},
                 {false, true, false, false, false, false}};
    for (const Case& c : cases) {
        // Each case loads a fresh menu, so no enabled state is carried over from the row before.
        auto menu = LoadUnitMenu(IDR_CHANNEL, true);
        ApplyMenuRules(menu.get(), ChannelMenuRules(c.has, c.connected, c.write));
        EXPECT_EQ(FindCommand(menu.get(), ID_CH_EXAMINE)->isEnabled(), c.examine);
        EXPECT_EQ(FindCommand(menu.get(), ID_CH_RECORD_START)->isEnabled(), c.start);
        EXPECT_EQ(FindCommand(menu.get(), ID_CH_RECORD_STOP)->isEnabled(), c.stop);
    }
}
