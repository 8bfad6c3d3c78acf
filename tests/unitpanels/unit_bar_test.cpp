/*
 * Drives real CUnitBar widgets against a fake host, covering commands, channel indicators, band
 * widths, the matrix, the clock and the menus. Input reaches a bar through its setters, button
 * clicks, OnCommand and messages to its target; output is read from the widgets or from the
 * messages the host recorded. Those messages are posted, so they arrive only when take() delivers
 * the queue. Time comes from the fixture's own clock and the blink and clock beats are called by
 * hand, so no case waits for a timer. Calls within a case build on each other, as the bar keeps
 * its state between them.
 */
#include <gtest/gtest.h>

#include <functional>

#include <QAction>
#include <QApplication>
#include <QMenu>

#include <map>
#include <vector>

#include "controls/st_button.h"
#include "playback/play_messages.h"
#include "unitpanels/ch_led.h"
#include "unitpanels/unit_bar.h"
#include "unitpanels/unit_bar_host.h"
#include "unitpanels/unit_icons.h"
#include "unitpanels/unit_menus.h"
#include "unitpanels/unit_panel_messages.h"

using namespace talvo;

namespace {

// The defaulted comparison lets a whole vector be compared at once, which checks the order and the
// number of messages as well as their values.
struct Posted {
    uint32_t id;
    uint64_t w;
    int64_t l;
    bool operator==(const Posted&) const = default;
};

// The main window as the bars see it: records what they post.
class FakeBarHost : public IUnitBarHost {
public:
    FakeBarHost() {
        // The fallback captures this, so a host has to stay at one address while its receiver can
        // still be called.
        m_receiver.setFallback([this](Message& m) {
            posted.push_back({m.id, m.wParam, m.lParam});
            return int64_t{0};
        });
    }
    MessageTarget MainWindow() override { return m_receiver.target(); }
    // operator[] adds a missing key with value 0, so a setting that is not listed below reads as
    // off.
    int GetSetting(std::string_view key) override { return settings[std::string(key)]; }
    UnitModelInfo GetUnitModel(int) override { return model; }
    // An entry without a colour comes back as a default QColor, which is invalid, so a test sets
    // only the entries it looks at.
    QColor GetAppBkColor(int entry) override { return background[entry]; }
    // Delivers what the bar has posted and empties the record. A leftover message would otherwise
    // turn up in the next comparison.
    std::vector<Posted> take() {
        QCoreApplication::sendPostedEvents();
        return std::exchange(posted, {});
    }

    // Both settings start switched on, so that menu items depending on them are not grey unless a
    // test asks for it.
    std::map<std::string, int> settings{{"MenuFTP", 1}, {"MenuLocalOp", 1}};
    UnitModelInfo model;
    std::map<int, QColor> background;
    std::vector<Posted> posted;

private:
    MessageReceiver m_receiver;
};

class UnitBarTest : public ::testing::Test {
protected:
    // May be called again within a test: the new bar replaces the old one and starts without its
    // connection, channel states or clock. The host stays, together with messages not yet taken.
    void make(UnitBarLayout layout, int channels, int unit = 3) {
        bar = std::make_unique<CUnitBar>(&host, layout, channels);
        // The lambda reads the fixture's member at each call, so a test moves the bar's time
        // simply by assigning to now.
        bar->SetClockForTest([this] { return now; });
        bar->SetUnit(unit, "north", "10.1.1.7");
        bar->SetVisibleChannels(channels);
        bar->UpdateBandSize(false);
    }
    // The host and now stand before bar so that they are destroyed after it; the bar holds a
    // pointer to the host and its clock reads now.
    FakeBarHost host;
    QDateTime now{QDate(2024, 3, 1), QTime(12, 0)};
    std::unique_ptr<CUnitBar> bar;
};

}  // namespace

TEST_F(UnitBarTest, CommandsPostTheirMessagesWithTheUnit) {
    make(UnitBarLayout::Normal8, 4);
    const std::pair<int, uint32_t> table[] = {
        {ID_UNIT_SELECT, UM_SELECT_UNIT},          {ID_UNIT_CONFIG, UM_UNIT_SETTINGS},
        {ID_UNIT_FTP, UM_UNIT_FTP},                {ID_UNIT_WWW, UM_UNIT_WWW},
        {ID_UNIT_DISK_FLUSH, UM_UNIT_DISK_FLUSH},  {ID_UNIT_PARAMS, UM_UNIT_PARAMETERS},
        {ID_LOCAL_PATH, UM_UNIT_LOCAL_PATH},       {ID_LOCAL_PROPERTIES, UM_UNIT_LOCAL_PROPERTIES},
        {ID_LOCAL_ERASE_ALL, UM_UNIT_ERASE_ALL},   {ID_LOCAL_DECRYPT_ALL, UM_UNIT_DECRYPT_ALL},
        {ID_LOCAL_LOG_RECREATE, UM_UNIT_LOG_RECREATE}};
    for (const auto& [command, message] : table) {
        bar->OnCommand(command);
        // Exactly one message per command, with unit 3 in wParam and nothing in lParam.
        EXPECT_EQ(host.take(), (std::vector<Posted>{{message, 3, 0}})) << command;
    }
    // The toggle posts two messages, and their order counts: the unit is selected first, then the
    // command itself goes to the main window, without a unit number of its own.
    bar->OnCommand(ID_UNIT_MONITOR_TOGGLE);
    EXPECT_EQ(host.take(), (std::vector<Posted>{{UM_SELECT_UNIT, 3, 0},
                                                {WM_COMMAND, uint64_t(ID_UNIT_MONITOR_TOGGLE), 0}}));
    // A bitrate change posts once; choosing the stored code again posts nothing.
    bar->OnCommand(ID_BITRATE_32);
    bar->OnCommand(ID_BITRATE_32);
    EXPECT_EQ(host.take(), (std::vector<Posted>{{UM_UNIT_BITRATE, 3, 0}}));
    // The limit is held as a code, 3 for the 32 item, and not as the rate.
    EXPECT_EQ(bar->GetBitrateLimit(), 3);
    // A command chosen in the operation button's menu arrives the same way.
    QMenu* ops = bar->OperationButton()->PrepareMenu();
    ASSERT_NE(ops, nullptr);
    // Emitting triggered stands in for a choice by the user, so the popup need not be opened,
    // which would block the test.
    emit ops->triggered(FindCommand(ops, ID_UNIT_WWW));
    EXPECT_EQ(host.take(), (std::vector<Posted>{{UM_UNIT_WWW, 3, 0}}));
}

TEST_F(UnitBarTest, OnOffClickAsksAndWaitsForTheFrame) {
    make(UnitBarLayout::Normal8, 4);
    bar->SetConnected(true, false);
    // The click only asks, with lParam 0 for off. The button stays checked until SetConnected
    // reports the real state, so it does not show a change that has not happened.
    bar->OnOffButton()->click();
    EXPECT_EQ(host.take(), (std::vector<Posted>{{UM_UNIT_MONITOR, 3, 0}}));
    EXPECT_TRUE(bar->OnOffButton()->isChecked());
    bar->SetConnected(false, false);
    EXPECT_FALSE(bar->OnOffButton()->isChecked());
    bar->OnOffButton()->click();
    // With the link down the same button asks for on, lParam 1.
    EXPECT_EQ(host.take(), (std::vector<Posted>{{UM_UNIT_MONITOR, 3, 1}}));
    bar->UnitButton()->click();
    EXPECT_EQ(host.take(), (std::vector<Posted>{{UM_UNIT_BUTTON, 3, 0}}));
}

TEST_F(UnitBarTest, ChannelsShowStateListenAndWriteWhileConnected) {
    make(UnitBarLayout::Normal16, 12);
    CChLed* led = bar->Led(2);
    ASSERT_NE(led, nullptr);
    EXPECT_EQ(bar->Led(13), nullptr);
    // The state is stored even though the bar is not connected; only the picture stays idle.
    // Connecting below then shows it without a second call.
    bar->SetChannelState(2, 1, true);
    EXPECT_EQ(led->NormalIcon().toImage(), UnitIcon(203).toImage());  // idle while off
    bar->SetConnected(true, false);
    EXPECT_EQ(led->NormalIcon().toImage(), UnitIcon(218).toImage());
    bar->SetChannelListen(2, 1);
    EXPECT_EQ(led->NormalIcon().toImage(), UnitIcon(221).toImage());
    EXPECT_TRUE(led->toolTip().contains(",speak"));
    bar->SetChannelState(40, 1, true);  // outside the channels: ignored
    // The name is trimmed, and it is used although a number, "201", is given too. Channel index 2
    // is shown to the user as channel 3.
    bar->SetChannelText(2, "  desk  ", "201");
    EXPECT_TRUE(led->toolTip().startsWith("channel3 'desk'"));
    // An error resets the indicators and starts the blink once.
    bar->SetUnitState(3);
    bar->SetUnitState(3);
    EXPECT_TRUE(bar->IsBlinking());
    EXPECT_EQ(led->NormalIcon().toImage(), UnitIcon(203).toImage());
    // The beat is called directly: the first one shows picture 216 on the on/off button, the
    // second 217.
    bar->OnBlinkTimer();
    EXPECT_EQ(bar->OnOffButton()->NormalIcon().toImage(), UnitIcon(216).toImage());
    bar->OnBlinkTimer();
    EXPECT_EQ(bar->OnOffButton()->NormalIcon().toImage(), UnitIcon(217).toImage());
    bar->SetUnitState(0);
    EXPECT_FALSE(bar->IsBlinking());
    // The error above reset the indicators, so the listen state is set again before the commands
    // are tried.
    bar->SetChannelListen(2, 1);
    // Channel commands carry unit << 16 | channel.
    led->OnCommand(ID_CH_EXAMINE);
    led->OnCommand(ID_CH_RECORD_STOP);
    led->OnCommand(ID_CH_SELECT);
    // For unit 3 and channel 2 this is 196608 + 2 = 196610.
    const uint64_t w = (3u << 16) | 2u;
    EXPECT_EQ(host.take(), (std::vector<Posted>{{UM_CHANNEL_EXAMINE, w, 1},
                                                {UM_CHANNEL_RECORD, w, 1},
                                                {UM_SELECT_CHANNEL, w, 0}}));
}

TEST_F(UnitBarTest, BandWidthsFollowVisibleChannelsAndConnection) {
    make(UnitBarLayout::Normal16, 12);
    const int compact = bar->CompactBandWidth();
    const int full = bar->FullBandWidth();
    // QRect::right() is the last pixel inside, hence the + 1 before the 7 pixel margin. The full
    // width below has the same form with a second 7.
    EXPECT_EQ(compact, bar->OnOffButton()->geometry().right() + 1 + 7);
    EXPECT_EQ(full, bar->Led(11)->geometry().right() + 1 + 7 + 7);
    bar->SetVisibleChannels(4);
    // With fewer channels than the layout has buttons, the width is taken from the left edge of
    // the first unused one, index 4.
    EXPECT_EQ(bar->FullBandWidth(), bar->Led(4)->geometry().left() + 6 + 7);
    bar->SetConnected(true, false);
    // The bar itself is never shown here, so isVisible would be false for each button. isVisibleTo
    // asks whether the button would appear if the bar did.
    EXPECT_TRUE(bar->Led(3)->isVisibleTo(bar.get()));
    EXPECT_FALSE(bar->Led(4)->isVisibleTo(bar.get()));
    bar->SetConnected(false, false);
    EXPECT_FALSE(bar->Led(3)->isVisibleTo(bar.get()));

    make(UnitBarLayout::Matrix, 10);
    EXPECT_EQ(bar->Matrix()->GetColumnCount(), 8);
    // Eight columns of 12 pixels are 96; the other 12 leave 6 on each side of the centred grid.
    EXPECT_EQ(bar->Matrix()->width(), 108);
    const int left = bar->Matrix()->geometry().left();
    bar->SetVisibleChannels(0);
    EXPECT_EQ(bar->FullBandWidth(), left + 6);
}

TEST_F(UnitBarTest, MatrixCommandsNeedAHotCell) {
    make(UnitBarLayout::Matrix, 10);
    bar->SetConnected(true, false);
    CChLedM* m = bar->Matrix();
    // No cell is under the pointer yet, so the command has no channel to name and nothing may be
    // posted.
    m->OnCommand(ID_CH_RECORD_START);
    EXPECT_TRUE(host.take().empty());
    bar->SetChannelState(4, 1, false);
    bar->SetChannelListen(4, 2);
    EXPECT_EQ(m->CellIcon(4), 399);
    m->grab();  // a paint gives the grid its origin
    m->TrackPoint(m->grab().rect().topLeft());  // outside the grid's origin: nothing hot
    // The grid is centred in the widget: 8 columns of 12 across and 2 rows of 12 down, as 10
    // channels take two rows. This must match the origin the paint computed, otherwise the points
    // below hit other cells.
    const QPoint origin((m->width() - 8 * 12) / 2, (m->height() - 24) / 2);
    // 4 * 12 + 3 = 51 lies in column 4 of row 0, so cell 4, which the user sees as channel 5.
    m->TrackPoint(origin + QPoint(4 * 12 + 3, 3));
    EXPECT_EQ(m->HotCell(), 4);
    EXPECT_TRUE(m->toolTip().startsWith("channel5 "));
    QMenu* menu = m->PrepareMenu();
    ASSERT_NE(menu, nullptr);
    m->PrepareMenu();  // opened twice: the marker stays single
    EXPECT_EQ(FindCommand(menu, ID_CH_RECORD_START)->text(), "&Start record -  5 -\t");
    m->OnCommand(ID_CH_EXAMINE);
    EXPECT_EQ(host.take(), (std::vector<Posted>{{UM_CHANNEL_EXAMINE, (3u << 16) | 4u, 1}}));
    m->TrackPoint(origin + QPoint(8 * 12 + 2, 3));  // the margin right of the grid
    // Leaving the cells clears the hot cell and its tooltip, so a later command cannot go to the
    // channel the pointer was on before.
    EXPECT_EQ(m->HotCell(), -1);
    EXPECT_TRUE(m->toolTip().isEmpty());
}

// Cells of one state stay apart (a frame between them) and carry their numbers, at every
// channel count.
TEST_F(UnitBarTest, MatrixCellsAreDrawnApartAtEveryChannelCount) {
    for (int channels : {8, 12, 16, 32}) {
        SCOPED_TRACE(channels);
        make(UnitBarLayout::Matrix, channels);
        bar->SetConnected(true, false);
        // All cells get the same state, and with it the same fill, so only the frame can keep
        // neighbours apart.
        for (int c = 0; c < channels; ++c) bar->SetChannelState(c, 1, false);
        const QImage& picture = bar->Matrix()->Picture();
        const int columns = bar->Matrix()->GetColumnCount();
        ASSERT_EQ(picture.width(), columns * 12);
        // Pixel (1, 6) is inside the left edge of cell 0, beside the area of the number, and
        // serves as the reference colour for each cell.
        const QColor fill = picture.pixelColor(1, 6);
        for (int cell = 0; cell < channels; ++cell) {
            const int x = (cell % columns) * 12, y = (cell / columns) * 12;
            // x + 11 is the last pixel column of a 12 pixel cell, where the frame has to be.
            EXPECT_NE(picture.pixelColor(x + 11, y + 6), fill) << "cell " << cell << " right edge";
            EXPECT_EQ(picture.pixelColor(x + 1, y + 6), fill) << "cell " << cell;
            // The number: pixels of another colour inside the cell.
            int marked = 0;
            for (int py = y + 3; py < y + 9; ++py)
                for (int px = x + 3; px < x + 9; ++px) marked += picture.pixelColor(px, py) != fill;
            // The scan covers the inner 6 x 6 pixels. More than 3 differing pixels is enough to
            // show that something is drawn, without tying the test to a font.
            EXPECT_GT(marked, 3) << "cell " << cell;
        }
    }
}

// The operation button's menu shows the same icons as the bar's own menu.
TEST_F(UnitBarTest, OperationMenuHasTheUnitMenusIcons) {
    make(UnitBarLayout::Normal8, 8);
    QMenu* ops = bar->OperationButton()->Menu();
    ASSERT_NE(ops, nullptr);
    for (int id : {ID_UNIT_FTP, ID_UNIT_WWW, ID_UNIT_CONFIG}) {
        QAction* mine = FindCommand(ops, id);
        QAction* theirs = FindCommand(bar->BarMenu(), id);
        ASSERT_TRUE(mine && theirs) << id;
        // Checked before the comparison, because two missing icons would compare equal.
        EXPECT_FALSE(theirs->icon().isNull()) << id;
        // QIcon has no comparison of its own, so both are rendered at 16 pixels and compared as
        // images.
        EXPECT_EQ(mine->icon().pixmap(16).toImage(), theirs->icon().pixmap(16).toImage()) << id;
    }
}

TEST_F(UnitBarTest, ClockRunsFromTheUnitTimeOnceStatusArrived) {
    make(UnitBarLayout::Normal8, 4);
    EXPECT_EQ(bar->GetUnitTime(), now);  // valid before any report
    bar->SetConnected(true, false);
    bar->SetUnitTime(QDateTime(QDate(2009, 7, 3), QTime(9, 5)));
    bar->UpdateClockText();
    // A unit time alone is not enough: the text stays "none" until the free space has been
    // reported as well. SetFreeSpace then updates the text itself, without a beat.
    EXPECT_EQ(bar->ClockButtonText(), "none");
    bar->SetFreeSpace(1234567);
    EXPECT_EQ(bar->ClockButtonText(), "09:05  03.07.09\n1.2 GB    ");
    now = now.addSecs(60);
    // The unit's clock is its last reported time plus what has passed on the local clock since:
    // 09:05 and 60 seconds give 09:06.
    EXPECT_EQ(bar->GetUnitTime(), QDateTime(QDate(2009, 7, 3), QTime(9, 6)));
    bar->ResetUnitClock();
    bar->UpdateClockText();
    EXPECT_EQ(bar->ClockButtonText(), "none");
}

// Texts are reused from one beat to the next within a minute: every input still shows at once.
TEST_F(UnitBarTest, ClockTextFollowsEveryChangeWithinAMinute) {
    make(UnitBarLayout::Normal8, 4);
    bar->SetConnected(true, false);
    bar->SetUnitTime(QDateTime(QDate(2009, 7, 3), QTime(9, 5)));
    bar->SetFreeSpace(1234567);
    EXPECT_EQ(bar->ClockButtonText(), "09:05  03.07.09\n1.2 GB    ");
    // The steps run in order and each starts from the state the one before left. Each beat flips
    // the colon, so the texts alternate between "09 05" and "09:05". During a flush the "W"
    // follows the same rhythm: it is blank when the colon is.
    const struct {
        std::function<void()> change;
        const char* text;
    } steps[] = {
        {[] {}, "09 05  03.07.09\n1.2 GB    "},
        {[] {}, "09:05  03.07.09\n1.2 GB    "},
        {[&] { bar->SetFreeSpace(500, false); }, "09 05  03.07.09\n500.0 KB  "},
        {[&] {
             bar->SetBufferPresent(true);
             bar->SetBufferUsage(45, 100);
         },
         "09:05  03.07.09\n500.0 KB  [45%]"},
        {[&] { bar->SetBufferUsage(46, 100); }, "09 05  03.07.09\n500.0 KB  [46%]"},
        {[&] { bar->SetFlushActive(true); }, "09:05  03.07.09\n500.0 KB    [W..]"},
        {[&] { now = now.addSecs(60); }, "09 06  03.07.09\n500.0 KB    [   ..]"},
        {[] {}, "09:06  03.07.09\n500.0 KB    [W..]"},
    };
    for (const auto& step : steps) {
        step.change();
        bar->UpdateClockText();
        EXPECT_EQ(bar->ClockButtonText(), step.text);
    }
}

TEST_F(UnitBarTest, ABarOutOfViewCatchesUpOnComingBack) {
    make(UnitBarLayout::Normal8, 4);
    // Entries 7 and 8: the unit button's face; 9 and 10: while the unit flushes its buffer.
    host.background = {{7, QColor(10, 10, 10)}, {9, QColor(200, 0, 0)}};
    bar->SetConnected(true, false);
    bar->SetUnitTime(QDateTime(QDate(2009, 7, 3), QTime(9, 5)));
    bar->SetFreeSpace(1234567);
    const QString before = bar->ClockButtonText();
    EXPECT_EQ(before, "09:05  03.07.09\n1.2 GB    ");
    EXPECT_EQ(bar->UnitButton()->FaceNormal(), QColor(10, 10, 10));
    bar->SetInView(false);
    // Two minutes pass while the bar is hidden. Neither the beat nor the flush may change the text
    // or the face until the bar is back in view; then 09:05 has become 09:07 and the flush colour
    // appears.
    now = now.addSecs(120);
    bar->UpdateClockText();
    bar->SetBufferPresent(true);
    bar->SetFlushActive(true);
    EXPECT_EQ(bar->ClockButtonText(), before);
    EXPECT_EQ(bar->UnitButton()->FaceNormal(), QColor(10, 10, 10));
    bar->SetInView(true);  // the beat went on meanwhile: the colon is off on this tick
    EXPECT_EQ(bar->ClockButtonText(), "09 07  03.07.09\n1.2 GB      [   ..]");
    EXPECT_EQ(bar->UnitButton()->FaceNormal(), QColor(200, 0, 0));
    // In view, each status report takes the colours anew (the options may change them).
    host.background[9] = QColor(0, 200, 0);
    bar->SetFlushActive(true);
    EXPECT_EQ(bar->UnitButton()->FaceNormal(), QColor(0, 200, 0));
    // The unit's clock in seconds, as the frame passes it.
    bar->SetUnitTimeSecs(QDateTime(QDate(2010, 1, 2), QTime(3, 4)).toSecsSinceEpoch());
    EXPECT_TRUE(bar->ClockButtonText().startsWith("03:04  02.01.10"))
        << bar->ClockButtonText().toStdString();
}

TEST_F(UnitBarTest, MenuAccessSwitchKeepsTheMonitorLayoutMenus) {
    make(UnitBarLayout::Monitor, 8);
    // Access 0 asks for the restricted menus. The monitor layout has to keep its own, still opened
    // with the right button, so that a plain click stays free for recording and speaking.
    bar->target().post(UM_MENU_ACCESS, 0);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(bar->OperationButton()->MenuButtonUsed(), CButtonST::MenuButton::Right);
    EXPECT_NE(FindCommand(bar->OperationButton()->Menu(), ID_UNIT_DISK_FLUSH), nullptr);
    EXPECT_EQ(bar->Led(0)->MenuButtonUsed(), CButtonST::MenuButton::Right);
    // The operation button's click records; a channel button's click speaks.
    bar->OperationButton()->click();
    bar->SetChannelListen(1, 1);
    bar->Led(1)->click();
    // The two clicks arrive in order, first the unit's audio message with unit 3, then the channel
    // message with unit 3 and channel 1 packed into wParam.
    EXPECT_EQ(host.take(), (std::vector<Posted>{{UM_UNIT_RTAUDIO, 3, 0},
                                                {UM_CHANNEL_EXAMINE, (3u << 16) | 1u, 1}}));

    make(UnitBarLayout::Normal8, 4);
    bar->target().post(UM_MENU_ACCESS, 0);
    QCoreApplication::sendPostedEvents();
    // The menu is asked from the button again after each switch, not kept in a variable, so the
    // check sees the one the button has now.
    EXPECT_EQ(FindCommand(bar->UnitButton()->Menu(), ID_LOCAL_ERASE_ALL), nullptr);
    bar->target().post(UM_MENU_ACCESS, 1);
    QCoreApplication::sendPostedEvents();
    EXPECT_NE(FindCommand(bar->UnitButton()->Menu(), ID_LOCAL_ERASE_ALL), nullptr);
}

// Connected bars of each layout: every shown control lies inside the band. With TALVO_GRAB_DIR
// set, each bar is also saved as a picture there (to look at).
TEST_F(UnitBarTest, ConnectedBarsKeepEveryControlInsideTheBand) {
    const std::pair<UnitBarLayout, int> cases[] = {{UnitBarLayout::Normal8, 4},
                                                   {UnitBarLayout::Normal16, 16},
                                                   {UnitBarLayout::Normal32, 32},
                                                   {UnitBarLayout::Matrix, 32},
                                                   {UnitBarLayout::Monitor, 8}};
    for (const auto& [layout, channels] : cases) {
        make(layout, channels);
        bar->SetConnected(true, false);
        bar->SetUnitTime(QDateTime(QDate(2024, 3, 1), QTime(11, 58)));
        bar->SetBufferPresent(true);
        bar->SetBufferUsage(45, 100);
        bar->SetFreeSpace(1234567);
        for (int ch = 0; ch < channels; ++ch) {
            // The remainders spread the states over the channels: with 8 or more, line states 0 to
            // 5 all occur, and writing and speaking fall on different channels.
            bar->SetChannelState(ch, ch % 6, ch % 3 == 0);
            bar->SetChannelListen(ch, ch % 5 == 0 ? 1 : 0);
        }
        bar->adjustSize();
        // The controls' geometry is relative to their parent, so they are compared with the
        // rectangle of the panel that holds them and not with that of the bar.
        const QWidget* panel = bar->OnOffButton()->parentWidget();
        for (const QWidget* w : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // isHidden is true only for controls hidden explicitly. isVisible would be false for
            // all of them, as the bar is not shown, and the loop would then check nothing.
            if (w->isHidden()) continue;
            EXPECT_TRUE(panel->rect().contains(w->geometry()))
                << channels << " channels: " << w->metaObject()->className();
        }
        const QString dir = qEnvironmentVariable("TALVO_GRAB_DIR");
        if (!dir.isEmpty())
            bar->grab().save(QStringLiteral("%1/unitbar-%2-%3.png")
                                 .arg(dir)
                                 .arg(static_cast<int>(layout))
                                 .arg(channels));
    }
}
