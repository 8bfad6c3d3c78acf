// The call-log grids: rows from live and TOTAL.LOG records, the chain of copies, closing marks,
// event rows, the row limit, sorting, filters, widths, and a view that asks only for what it
// shows.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include "archive/total_log_record.h"
#include "codecs/block_cipher.h"
#include "mainwnd/call_log_export.h"
#include "mainwnd/call_log_row_pool.h"
#include "mainwnd/child_view.h"
#include "mainwnd/comment_log.h"
#include "mainwnd/log_grid_view.h"
#include "mainwnd/my_find_dlg.h"
#include "mainwnd/call_log_requests.h"
#include "mainwnd/my_grid_ctrl.h"
#include "mainwnd/row_path_index.h"
#include "support/temp_dir.h"
#include "temp_profile.h"

namespace {

struct FakeCallLogHost : ICallLogHost {
    QDateTime time = QDateTime(QDate(2024, 5, 1), QTime(10, 0));
    std::map<std::pair<int, int>, QString> channelNames;
    bool monitored = true;
    bool flash = false;
    QDateTime GetUnitTime(int) override { return time; }
    QString GetUnitName(int unit) override { return QStringLiteral("unit%1").arg(unit); }
    bool GetChannelName(int unit, int channel, QString* name) override {
        const auto it = channelNames.find({unit, channel});
        if (it == channelNames.end()) return false;
        *name = it->second;
        return true;
    }
    bool IsUnitMonitored(int) override { return monitored; }
    bool HasFlashBuffer(int) override { return flash; }
    bool UseUnitLocalLog(int) override { return false; }
};

// The body of a live call record: state, activation, then the fields given, in mask order.
struct Body {
    uint8_t bytes[kLiveRecordBytes] = {};
    uint8_t* next = bytes + 9;
    explicit Body(int state, int activation = 1) {
        bytes[4] = static_cast<uint8_t>(state);
        bytes[6] = static_cast<uint8_t>(activation);
    }
    Body& text(uint8_t bit, const char* s, size_t width) {
        bytes[8] |= bit;
        std::memcpy(next, s, std::min(width, std::strlen(s)));
        next += width;
        return *this;
    }
    Body& u32(uint8_t bit, uint32_t v) {
        bytes[8] |= bit;
        std::memcpy(next, &v, 4);
        next += 4;
        return *this;
    }
    Body& incoming(const char* s) { return text(0x01, s, 20); }
    Body& outgoing(const char* s) { return text(0x02, s, 20); }
    Body& ring(uint32_t ms) { return u32(0x04, ms); }
    Body& duration(uint32_t ms) { return u32(0x08, ms); }
    Body& file(const char* name8, const char* ext3) {
        bytes[8] |= 0x10;
        std::memset(next, ' ', 11);
        std::memcpy(next, name8, std::strlen(name8));
        std::memcpy(next + 8, ext3, std::strlen(ext3));
        next += 11;
        return *this;
    }
    Body& size(uint32_t v) { return u32(0x20, v); }
    Body& location(const char* folder, const char* day, const char* name, const char* ext) {
        bytes[8] |= 0x40;
        std::memset(next, ' ', 35);
        std::memcpy(next, folder, std::strlen(folder));
        std::memcpy(next + 12, day, std::strlen(day));
        std::memcpy(next + 24, name, std::strlen(name));
        std::memcpy(next + 32, ext, std::strlen(ext));
        next += 35;
        return *this;
    }
    // The 35 location bytes as given (NUL padding, blanks, any byte).
    Body& rawLocation(const char (&names)[36]) {
        bytes[8] |= 0x40;
        std::memcpy(next, names, 35);
        next += 35;
        return *this;
    }
    Body& format(uint32_t value, uint8_t flags) {
        u32(0x80, value);
        bytes[8] |= 0x80;
        *next++ = flags;
        return *this;
    }
    const uint8_t* data() const { return bytes; }
};

// "All" <- unit 0 <- channel 2 (the channel grid visible unless asked otherwise).
struct GridChain : ::testing::Test {
    CallLogSettings settings;
    FakeCallLogHost host;
    CMyGridCtrl all{1, &settings, &host};
    CMyGridCtrl unit{2, &settings, &host};
    CMyGridCtrl channel{3, &settings, &host};
    std::vector<CMyGridCtrl*> grids{&channel, &unit, &all};

    GridChain() {
        LogFieldFormatTable() = {};
        unit.SetUnit(0);
        unit.SetParentGrid(&all);
        channel.SetChannel(2);
        channel.SetParentGrid(&unit);
        for (CMyGridCtrl* g : grids) g->InitColumns();
    }
    QString text(CMyGridCtrl& g, int row, LogColumn c) { return g.CellText(*g.RowAt(row), c); }
    std::vector<QString> column(CMyGridCtrl& g, LogColumn c) {
        std::vector<QString> out;
        for (int r = 0; r < g.Rows(); ++r) out.push_back(text(g, r, c));
        return out;
    }
};

}  // namespace

TEST(CallLogTexts, RingDurationAndChannelTexts) {
    const struct {
        uint32_t ms;
        const char* ring;
        const char* duration;
    } cases[] = {{999, "", " 0:00"},         {1000, "0:01", " 0:01"},
                 {59000, "0:59", " 0:59"},   {61000, "1:01", " 1:01"},
                 {3600000, "60:00", "1:00:00"}, {3725000, "62:05", "1:02:05"}};
    for (const auto& c : cases) {
        EXPECT_EQ(RingText(c.ms), c.ring) << c.ms;
        EXPECT_EQ(DurationText(c.ms), c.duration) << c.ms;
    }
    EXPECT_EQ(ChannelText(1), "1");
    EXPECT_EQ(ChannelText(32), "32");
    EXPECT_EQ(ChannelText(33), "A");
    EXPECT_EQ(ChannelText(34), "B");
    EXPECT_EQ(ActivationTip(-1), "");
    for (int none : {28, 35, 36, 37, 38, 39}) EXPECT_EQ(ActivationTip(none), "none") << none;
    EXPECT_EQ(ActivationTip(30), "incoming");
    EXPECT_EQ(ActivationTip(45), "fax/data");
}

TEST_F(GridChain, LiveCallOpensFillsAndClosesEveryCopy) {
    channel.UpdateLiveCall(Body(1).incoming("  5551234 ").location("CHANNEL2", "20240501",
                                                                    "100000", "WAV").data(),
                           1);
    ASSERT_EQ(channel.Rows(), 1);
    ASSERT_EQ(unit.Rows(), 1);
    ASSERT_EQ(all.Rows(), 1);
    for (CMyGridCtrl* g : grids) {
        const CallLogRow& r = *g->RowAt(0);
        EXPECT_EQ(r.nImage, kImageCallOpen);
        EXPECT_TRUE(r.openColours);
        EXPECT_TRUE(r.state & kNotesReadOnly);
        EXPECT_EQ(g->CellText(r, LogColumn::Incoming), "5551234");
        EXPECT_EQ(QString::fromStdString(r.Path()), "\\CHANNEL2\\20240501\\100000.WAV");
        EXPECT_EQ(g->CellText(r, LogColumn::FileName), "100000.WAV");
        EXPECT_EQ(g->CellText(r, LogColumn::Act), "");
        EXPECT_EQ(r.actImage, 30);
        EXPECT_FALSE(g->flags(g->index(0, g->ColumnOf(LogColumn::Notes))) & Qt::ItemIsEditable);
    }
    EXPECT_EQ(channel.OpenRowObject(), channel.RowAt(0));
    EXPECT_EQ(unit.OpenRowObject(), nullptr);  // copies follow through their links
    EXPECT_EQ(text(unit, 0, LogColumn::Ch), "2");
    EXPECT_EQ(text(all, 0, LogColumn::Ch), "2");
    EXPECT_EQ(text(all, 0, LogColumn::Unit), "unit0");
    EXPECT_EQ(all.GetRowUnit(all.RowAt(0)), 0);
    EXPECT_EQ(channel.GetRowUnit(channel.RowAt(0)), 0);  // through its parent unit grid
    int u = -1, ch = -1;
    EXPECT_TRUE(all.IsLiveCallRow(0, &u, &ch));
    EXPECT_EQ(u, 0);
    EXPECT_EQ(ch, 1);
    EXPECT_FALSE(unit.SetRowNotes(unit.RowAt(0), "x"));

    channel.UpdateLiveCall(Body(2).duration(5000).data(), 1);
    EXPECT_EQ(text(all, 0, LogColumn::Duration), " 0:05");
    channel.UpdateLiveCall(Body(3).ring(61000).duration(3600000).size(4096).data(), 1);
    for (CMyGridCtrl* g : grids) {
        const CallLogRow& r = *g->RowAt(0);
        EXPECT_EQ(r.nImage, -1);
        EXPECT_FALSE(r.openColours);
        EXPECT_FALSE(r.state & kNotesReadOnly);
        EXPECT_EQ(g->CellText(r, LogColumn::Duration), "1:00:00");
        EXPECT_EQ(g->CellText(r, LogColumn::Ring), "1:01");
        EXPECT_EQ(r.fileSize, 4096u);
        EXPECT_EQ(r.Notes(), "");
    }
    EXPECT_EQ(channel.OpenRowObject(), nullptr);
    EXPECT_FALSE(all.IsLiveCallRow(0, &u, &ch));
}

// A reset takes every row of its grid: the rows of the grids around it stay, their copies
// linked over the gap, and the grid fills again from a first row.
TEST_F(GridChain, AResetGridLeavesTheOtherGridsLinkedOverTheGap) {
    for (int i = 0; i < 3; ++i) {
        channel.UpdateLiveCall(Body(1).data(), 1);
        channel.UpdateLiveCall(Body(3).data(), 1);
    }
    ASSERT_EQ(unit.Rows(), 3);
    ASSERT_TRUE(all.SetRowNotes(all.RowAt(1), "before"));
    unit.ResetGrid();
    EXPECT_EQ(unit.Rows(), 0);
    ASSERT_EQ(channel.Rows(), 3);
    ASSERT_EQ(all.Rows(), 3);
    EXPECT_EQ(channel.RowAt(1)->Notes(), "before");
    ASSERT_TRUE(channel.SetRowNotes(channel.RowAt(1), "after"));
    EXPECT_EQ(all.RowAt(1)->Notes(), "after");
    channel.UpdateLiveCall(Body(1).data(), 1);
    ASSERT_EQ(unit.Rows(), 1);
    EXPECT_EQ(unit.RowAt(0)->number, 1);
    EXPECT_EQ(all.Rows(), 4);
    EXPECT_EQ(unit.RowAt(0)->Up(), all.RowAt(0));
}

TEST_F(GridChain, MissingBeginOrEndIsMarked) {
    // Two starts: the first is closed with "No end ", the second is the live call.
    channel.UpdateLiveCall(Body(1).incoming("1").data(), 1);
    channel.UpdateLiveCall(Body(1).incoming("2").data(), 1);
    ASSERT_EQ(all.Rows(), 2);
    EXPECT_EQ(all.RowAt(1)->Notes(), "No end ");
    EXPECT_EQ(all.RowAt(1)->notesImage, kImageNoteMark);
    EXPECT_FALSE(all.RowAt(1)->state & kNotesReadOnly);
    EXPECT_TRUE(all.RowAt(0)->state & kNotesReadOnly);
    EXPECT_EQ(channel.OpenRowObject(), channel.RowAt(0));
    channel.UpdateLiveCall(Body(3).data(), 1);

    // An end alone makes a row that is closed at once with "No begin ".
    channel.UpdateLiveCall(Body(3).incoming("3").data(), 1);
    ASSERT_EQ(all.Rows(), 3);
    EXPECT_EQ(all.RowAt(0)->Notes(), "No begin ");
    EXPECT_EQ(all.RowAt(0)->notesImage, kImageNoteMark);
    EXPECT_EQ(text(all, 0, LogColumn::Incoming), "3");
    EXPECT_EQ(channel.OpenRowObject(), nullptr);
    // A state-only record changes nothing.
    channel.UpdateLiveCall(Body(0).incoming("4").data(), 1);
    EXPECT_EQ(all.Rows(), 3);

    // Link loss closes the open call with its reason, up the chain.
    channel.UpdateLiveCall(Body(1).data(), 1);
    channel.CloseOpenCall(nullptr, kCloseLogAborted);
    EXPECT_EQ(all.RowAt(0)->Notes(), "Log aborted");
    channel.CloseOpenCall(nullptr, kCloseLogOff);  // nothing open any more
    EXPECT_EQ(all.RowAt(0)->Notes(), "Log aborted");
}

TEST_F(GridChain, EventRowsFollowTheirRules) {
    unit.AddEventRow(100, "Connect Error", 3);
    unit.AddEventRow(101, "Connect Error", 3);
    EXPECT_EQ(unit.Rows(), 1);
    unit.AddEventRow(102, "Connect ok", 2);
    unit.AddEventRow(103, "Connect ok", 2);
    EXPECT_EQ(unit.Rows(), 3);
    EXPECT_EQ(all.Rows(), 3);
    EXPECT_EQ(column(all, LogColumn::Notes),
              (std::vector<QString>{"Connect ok", "Connect ok", "Connect Error"}));
    EXPECT_EQ(all.RowAt(2)->nImage, kImageEventError);
    EXPECT_EQ(all.RowAt(0)->nImage, kImageEvent);
    EXPECT_TRUE(all.RowAt(0)->IsSystem());
    EXPECT_EQ(text(all, 0, LogColumn::Unit), "unit0");
    EXPECT_EQ(unit.ChannelRowCount(), 0);

    // While a record fills a row, a system message adds nothing.
    unit.InsertRow(nullptr, 104, false, false, false);
    unit.AddEventRow(105, "Disconnect", 2);
    EXPECT_EQ(unit.Rows(), 4);
    EXPECT_EQ(text(unit, 0, LogColumn::Notes), "");
}

TEST_F(GridChain, RowLimitDropsHalfTheLimitFromTheBottom) {
    settings.refreshLimit = 10;
    for (int i = 0; i < 10; ++i) unit.AddEventRow(i, QString::number(i), 2);
    EXPECT_EQ(unit.Rows(), 10);
    EXPECT_FALSE(unit.RowsRemoved());
    unit.AddEventRow(10, "10", 2);
    EXPECT_EQ(unit.Rows(), 6);
    EXPECT_EQ(unit.RowCount(), 6);
    EXPECT_TRUE(unit.RowsRemoved());
    EXPECT_EQ(column(unit, LogColumn::Notes),
              (std::vector<QString>{"10", "9", "8", "7", "6", "5"}));
    // The copies in "All" lost their links to the dropped rows but stay.
    EXPECT_EQ(all.Rows(), 6);
    for (int r = 0; r < unit.Rows(); ++r) EXPECT_EQ(unit.RowAt(r)->Up(), all.RowAt(r));

    unit.ApplyRowLimit(4);
    EXPECT_EQ(column(unit, LogColumn::Notes), (std::vector<QString>{"10", "9"}));
    EXPECT_EQ(unit.RowCount(), 2);
}

TEST_F(GridChain, RenumberCountsDownFromTheTop) {
    for (int i = 0; i < 5; ++i) unit.AddEventRow(i, "e", 2);
    EXPECT_EQ(text(unit, 0, LogColumn::N), " 000005");
    EXPECT_EQ(unit.HeaderText(0), "N [000005]");
    unit.DeleteRowAt(2);
    unit.OnRenumber();
    EXPECT_EQ(column(unit, LogColumn::N),
              (std::vector<QString>{" 000004", " 000003", " 000002", " 000001"}));
    EXPECT_EQ(unit.HeaderText(0), "N [000004]");
}

TEST_F(GridChain, NotesTravelAlongTheChainAndDeletionKeepsItConsistent) {
    channel.UpdateLiveCall(Body(3).incoming("1").data(), 1);
    ASSERT_TRUE(channel.setData(channel.index(0, channel.ColumnOf(LogColumn::Notes)),
                                "called back", Qt::EditRole));
    for (CMyGridCtrl* g : grids) {
        EXPECT_EQ(g->RowAt(0)->Notes(), "called back");
        EXPECT_TRUE(g->RowAt(0)->state & kNotesModified);
    }
    // One copy removed by other means: the chain closes over the gap.
    unit.DeleteRowAt(0);
    EXPECT_EQ(channel.RowAt(0)->Up(), all.RowAt(0));
    EXPECT_EQ(all.RowAt(0)->Down(), channel.RowAt(0));
    all.SetRowNotes(all.RowAt(0), "again");
    EXPECT_EQ(channel.RowAt(0)->Notes(), "again");

    // Deleting one copy with its linked rows deletes every copy.
    channel.UpdateLiveCall(Body(3).incoming("2").data(), 1);
    ASSERT_EQ(unit.Rows(), 1);
    unit.DeleteLinkedRows(unit.RowAt(0));
    EXPECT_EQ(unit.Rows(), 0);
    EXPECT_TRUE(unit.IsEmpty());
    EXPECT_EQ(all.Rows(), 1);
    EXPECT_EQ(channel.Rows(), 1);
    EXPECT_EQ(text(all, 0, LogColumn::Incoming), "1");
}

// Each grid knows at once whether it holds an unsent note (Clear Logs asks it every time): the
// answer follows edits on any copy, rows that leave, notes written and a reset.
TEST_F(GridChain, EditedNotesAreTrackedThroughEditsRemovalsWritesAndResets) {
    const auto call = [&](const char* file) {
        channel.UpdateLiveCall(
            Body(3).incoming("1").location("CHANNEL2", "20240501", file, "WAV").data(), 1);
    };
    const auto edit = [&](CMyGridCtrl& g, int row, const char* note) {
        ASSERT_TRUE(g.setData(g.index(row, g.ColumnOf(LogColumn::Notes)), note, Qt::EditRole));
    };
    const auto edited = [&](CMyGridCtrl& g) { return g.EditedNotes().size(); };
    call("10000000");
    call("10000100");
    for (CMyGridCtrl* g : grids) ASSERT_EQ(edited(*g), 0u);
    edit(all, 0, "newer");
    for (CMyGridCtrl* g : grids) EXPECT_EQ(edited(*g), 1u);
    // Rows that leave take their own marks along, and only theirs.
    unit.DeleteRowAt(1);
    for (CMyGridCtrl* g : grids) EXPECT_EQ(edited(*g), 1u);
    edit(channel, 1, "older");
    EXPECT_EQ(edited(unit), 1u);
    unit.DeleteRowAt(0);
    EXPECT_EQ(edited(unit), 0u);
    EXPECT_EQ(edited(all), 2u);
    EXPECT_EQ(edited(channel), 2u);
    // Written notes are no longer unsent, on every copy.
    all.CommitNotes(all.EditedNotes());
    for (CMyGridCtrl* g : grids) EXPECT_EQ(edited(*g), 0u);
    // An edit back to a stored text and a reset leave nothing behind.
    edit(channel, 0, "again");
    EXPECT_EQ(edited(all), 1u);
    channel.ResetGrid();
    EXPECT_EQ(edited(channel), 0u);
    EXPECT_EQ(edited(all), 1u);
    all.ResetGrid();
    unit.ResetGrid();
    call("10000200");
    edit(unit, 0, "after the reset");
    for (CMyGridCtrl* g : grids) EXPECT_EQ(edited(*g), 1u);
}

// Rows dropped by the row limit leave the chain of their copies closed: a note written in
// "All" still reaches the channel grid's copy, and nothing points at a dropped row.
TEST_F(GridChain, RowLimitUnlinksTheDroppedRowsFromTheirCopies) {
    for (const char* number : {"1", "2", "3", "4"})
        channel.UpdateLiveCall(Body(3).incoming(number).data(), 1);
    ASSERT_EQ(unit.Rows(), 4);
    unit.ApplyRowLimit(2);  // keeps the newest one
    ASSERT_EQ(unit.Rows(), 1);
    ASSERT_EQ(all.Rows(), 4);
    for (int r = 0; r < 4; ++r) {
        CallLogRow* top = all.RowAt(r);
        CallLogRow* bottom = channel.RowAt(r);
        if (r == 0) {
            EXPECT_EQ(top->Down(), unit.RowAt(0));
            EXPECT_EQ(bottom->Up(), unit.RowAt(0));
        } else {
            EXPECT_EQ(top->Down(), bottom) << r;
            EXPECT_EQ(bottom->Up(), top) << r;
        }
        all.SetRowNotes(top, QStringLiteral("note %1").arg(r));
        EXPECT_EQ(bottom->Notes(), QStringLiteral("note %1").arg(r));
    }
    // Clearing the rows that are not in the log keeps the rest of the chain whole too.
    channel.DeleteRowAt(3);
    EXPECT_EQ(all.RowAt(3)->Down(), nullptr);
    EXPECT_EQ(all.Rows(), 4);
}

TEST_F(GridChain, HiddenChannelPageKeepsNothingOnceACallEnds) {
    channel.SetHiddenPage(true);
    channel.UpdateLiveCall(Body(1).incoming("1").data(), 1);
    EXPECT_EQ(channel.Rows(), 1);
    channel.UpdateLiveCall(Body(3).duration(2000).data(), 1);
    EXPECT_EQ(channel.Rows(), 0);
    ASSERT_EQ(all.Rows(), 1);
    EXPECT_EQ(all.RowAt(0)->Down(), unit.RowAt(0));
    EXPECT_EQ(unit.RowAt(0)->Down(), nullptr);
    EXPECT_EQ(text(all, 0, LogColumn::Duration), " 0:02");
}

TEST_F(GridChain, FieldsAreReadByTheirMaskAndShownSafely) {
    settings.logPerUnit = true;
    unit.FillCallRow(nullptr, 5,
                     Body(2, 7).file("1234", "").location("CH\x01", "2024", "..", "").format(0x00080000, 0x03).data(),
                     false, 4);
    const CallLogRow& r = *unit.RowAt(0);
    EXPECT_EQ(text(unit, 0, LogColumn::FileName), "1234.");  // a dot even for no extension
    EXPECT_EQ(r.Path(), "");  // a location with unsafe names gives no path
    EXPECT_TRUE(r.struckOut);
    EXPECT_TRUE(r.IsMp3());
    EXPECT_EQ(r.fileFlags, 0x03);
    EXPECT_EQ(r.actImage, 40);
    EXPECT_EQ(text(unit, 0, LogColumn::Ch), "5");  // per-unit logs show the record's channel
    EXPECT_EQ(r.Notes(), "No begin ");
    unit.EndCall(5, false);

    // Texts that the unit sends are shown without control characters.
    unit.FillCallRow(nullptr, 6, Body(2).incoming("55\x07\x1b""1").outgoing("\x7f").data(), false,
                     -1);
    EXPECT_EQ(text(unit, 0, LogColumn::Incoming), "55??1");
    EXPECT_EQ(text(unit, 0, LogColumn::Outgoing), "?");

    // Clear Logs with Shift removes the struck-out rows.
    unit.ClearNonLogRows();
    ASSERT_EQ(unit.Rows(), 1);
    EXPECT_EQ(text(unit, 0, LogColumn::Incoming), "55??1");
}

TEST_F(GridChain, SortingKeepsIdentityAndOrdersChannelsByUnit) {
    // Rows of two units on channels 3, 3, 33 and 1.
    CMyGridCtrl other(2, &settings, &host);
    other.SetUnit(1);
    other.SetParentGrid(&all);
    other.InitColumns();
    settings.logPerUnit = true;
    unit.FillCallRow(nullptr, 300, Body(2).data(), false, 2);
    unit.EndCall(300, false);
    other.FillCallRow(nullptr, 100, Body(2).data(), false, 2);
    other.EndCall(100, false);
    unit.FillCallRow(nullptr, 400, Body(2).data(), false, 32);
    unit.EndCall(400, false);
    other.UpdateLiveCall(Body(1).data(), 0);  // a live call, open
    CallLogRow* open = all.RowAt(0);
    ASSERT_EQ(all.Rows(), 4);

    const int ch = all.ColumnOf(LogColumn::Ch);
    all.SortByColumn(ch, false);  // descending
    auto order = [&] {
        std::vector<std::pair<int, int>> out;
        for (int r = 0; r < all.Rows(); ++r)
            out.emplace_back(all.RowAt(r)->channel, all.RowAt(r)->unitData);
        return out;
    };
    EXPECT_EQ(order(), (std::vector<std::pair<int, int>>{{33, 1}, {3, 2}, {3, 1}, {1, 2}}));
    all.SortByColumn(ch, false);  // the same header again: ascending
    EXPECT_EQ(order(), (std::vector<std::pair<int, int>>{{1, 2}, {3, 1}, {3, 2}, {33, 1}}));
    EXPECT_TRUE(all.SortAscending());

    // Description mode orders by the texts; Hi-Fi channels (no text) first when ascending.
    host.channelNames[{0, 2}] = "Sales";
    host.channelNames[{1, 2}] = "Desk";
    host.channelNames[{1, 0}] = "Reception";
    LogFieldFormatTable().table[4] = 2;
    all.AutoSizeColumns(-1);
    all.SortByColumn(ch, true);
    all.SortByColumn(ch, false);
    EXPECT_EQ(column(all, LogColumn::Ch), (std::vector<QString>{"", "Desk", "Reception", "Sales"}));
    EXPECT_EQ(all.CellTip(*all.RowAt(3), LogColumn::Ch), "ch3/unit0");

    // Newest first by date; the open call's copy is found by identity wherever it went.
    all.SortByDate();
    EXPECT_EQ(all.SortColumn(), -1);
    std::vector<int64_t> times;
    for (int r = 0; r < all.Rows(); ++r) times.push_back(all.RowAt(r)->time);
    EXPECT_TRUE(std::is_sorted(times.rbegin(), times.rend()));
    EXPECT_NE(all.FindRowOfObject(open), -1);
    EXPECT_EQ(all.RowAt(all.FindRowOfObject(open))->nImage, kImageCallOpen);
    other.UpdateLiveCall(Body(3).duration(1000).data(), 0);
    EXPECT_EQ(open->nImage, -1);
}

TEST_F(GridChain, MessageKindFilterHidesByRowKind) {
    unit.AddEventRow(1, "sys", 2);
    channel.UpdateLiveCall(Body(3).data(), 1);
    auto hidden = [&] {
        return std::make_pair(bool(all.RowAt(0)->hidden), bool(all.RowAt(1)->hidden));
    };
    settings.showSystem = false;
    all.ApplyMessageKindFilter();
    EXPECT_EQ(hidden(), std::make_pair(false, true));  // call row shown, system row hidden
    settings.showSystem = true;
    settings.showChannel = false;
    all.ApplyMessageKindFilter();
    EXPECT_EQ(hidden(), std::make_pair(true, false));
    EXPECT_EQ(all.HiddenRowCount(), 1);
    // New rows are filtered as they come.
    unit.AddEventRow(2, "sys", 2);
    channel.UpdateLiveCall(Body(3).data(), 1);
    EXPECT_TRUE(unit.RowAt(0)->hidden);
    EXPECT_FALSE(unit.RowAt(1)->hidden);
}

TEST_F(GridChain, ColumnWidthsFollowFormatsAndAreSavedByField) {
    unit.SetMeasure([](const QString& s) { return static_cast<int>(s.size()) * 10; });
    unit.AutoSizeColumns(-1);
    const int time = unit.ColumnOf(LogColumn::Time), date = unit.ColumnOf(LogColumn::Date);
    EXPECT_EQ(unit.ColumnWidth(time), 50);  // "00:00"
    EXPECT_EQ(unit.SaveColumnWidthsText(), "");  // an empty grid saves nothing
    unit.AddEventRow(1, "x", 2);
    unit.SetCurrentWidth(time, 44);
    unit.SetCurrentWidth(date, 60);
    const QString saved = unit.SaveColumnWidthsText();
    EXPECT_TRUE(saved.startsWith("1,0,44,2,0,60,")) << saved.toStdString();

    // Hidden: width 0 and left out; shown again: the remembered width of its variant.
    unit.LoadColumnWidthsText(saved);
    LogFieldFormatTable().table[1] = 1;
    unit.AutoSizeColumns(1);
    EXPECT_EQ(unit.ColumnWidth(time), 0);
    EXPECT_TRUE(unit.SaveColumnWidthsText().startsWith("2,0,60,"));
    LogFieldFormatTable().table[1] = 0;
    unit.AutoSizeColumns(1);
    EXPECT_EQ(unit.ColumnWidth(time), 44);
    EXPECT_FALSE(LogFieldFormatTable().timeSeconds);
    // The other variant, never set, is measured from its sample; its own width is kept apart.
    LogFieldFormatTable().table[1] = 2;
    unit.AutoSizeColumns(1);
    EXPECT_EQ(unit.ColumnWidth(time), 80);  // "00:00:00"
    EXPECT_TRUE(LogFieldFormatTable().timeSeconds);
    unit.LoadColumnWidthsText(" 1,1,70,9,0,x,2,0,61,");  // stops at the malformed entry
    unit.AutoSizeColumns(-1);
    EXPECT_EQ(unit.ColumnWidth(time), 70);
    EXPECT_EQ(unit.ColumnWidth(date), 60);  // 2,0,61 came after the bad entry: not read
    EXPECT_EQ(text(unit, 0, LogColumn::Time).size(), 8);
}

TEST(CallLogSettingsStore, FormatsAndWidthsRoundTripThroughTheProfile) {
    TempProfile profile;
    LogFieldFormatTable() = {};
    LogFieldFormatTable().table[2] = 1;
    LogFieldFormatTable().table[4] = 3;
    SaveLogFieldFormats("Column State");
    EXPECT_EQ(talvo::GetProfileString("Column State", "ColumnSetting", ""),
              "0,0,1,0,3,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,");
    LogFieldFormatTable() = {};
    LoadLogFieldFormats("Column State");
    EXPECT_EQ(LogFieldFormatTable().table[2], 1);
    EXPECT_EQ(LogFieldFormatTable().table[4], 3);
    talvo::WriteProfileString("Column State", "ColumnSetting", "5,x,7,8");
    LoadLogFieldFormats("Column State");
    EXPECT_EQ(LogFieldFormatTable().table[0], 5);
    EXPECT_EQ(LogFieldFormatTable().table[1], 0);  // did not parse
    EXPECT_EQ(LogFieldFormatTable().table[2], 7);
    EXPECT_EQ(LogFieldFormatTable().table[3], 8);
    EXPECT_EQ(LogFieldFormatTable().table[4], 0);  // no comma after 8: reading stopped
    LogFieldFormatTable() = {};

    CallLogSettings settings;
    CMyGridCtrl grid(2, &settings, nullptr);
    grid.SetGridName("unit0");
    grid.InitColumns();
    grid.AddEventRow(1, "x", 2);
    grid.SetCurrentWidth(grid.ColumnOf(LogColumn::Time), 44);
    grid.SaveColumnWidths();
    EXPECT_TRUE(QString::fromStdString(talvo::GetProfileString("Column Width", "unit0", ""))
                    .startsWith("1,0,44,"));
    CMyGridCtrl again(2, &settings, nullptr);
    again.SetGridName("unit0");
    again.InitColumns();
    again.LoadColumnWidths();
    again.AutoSizeColumns(-1);
    EXPECT_EQ(again.ColumnWidth(again.ColumnOf(LogColumn::Time)), 44);
}

TEST_F(GridChain, TotalLogRecordsBecomeClosedRowsOnlyWhenWellFormed) {
    settings.logPerUnit = true;
    TotalLogReader reader;
    ASSERT_TRUE(reader.Open(std::string(TALVO_FIXTURES) + "/calllog/cases.log"));
    uint8_t record[kTotalLogRecordBytes];
    int taken = 0;
    while (reader.Next(record)) taken += unit.AddLogRecord(record, record[6] - 1) ? 1 : 0;
    EXPECT_EQ(taken, 10);  // type 0 and the two broken keys are skipped
    ASSERT_EQ(unit.Rows(), 10);
    EXPECT_EQ(all.Rows(), 10);
    for (int r = 0; r < unit.Rows(); ++r) {
        const CallLogRow& row = *unit.RowAt(r);
        EXPECT_EQ(row.nImage, -1);
        EXPECT_FALSE(row.openColours);
        EXPECT_EQ(row.Notes(), "");
        for (int c = 0; c < unit.columnCount(); ++c) {
            for (QChar ch : unit.CellText(row, unit.ColumnKind(c))) EXPECT_GE(ch.unicode(), 0x20);
        }
    }
    // The newest row is the last record: numbers filling their field, trimmed.
    EXPECT_EQ(text(unit, 0, LogColumn::Incoming), "12345678901234567890");
    EXPECT_EQ(text(unit, 0, LogColumn::Outgoing), "0049 89");
    EXPECT_EQ(text(unit, 0, LogColumn::FileName), "12345600.WAV");
    EXPECT_EQ(text(unit, 0, LogColumn::Ring), "0:04");
    EXPECT_EQ(text(unit, 0, LogColumn::Duration), " 1:01");
    EXPECT_EQ(unit.RowAt(0)->fileFlags & kFileOnDevice1, kFileOnDevice1);
    EXPECT_EQ(text(unit, 1, LogColumn::FileName), "12345600.MP3");
    EXPECT_EQ(unit.RowAt(1)->fileFlags & kFileOnDevice1, 0);  // device 2
    EXPECT_TRUE(unit.RowAt(1)->IsMp3());
    EXPECT_EQ(unit.RowAt(1)->actImage, 31);
    EXPECT_EQ(unit.RowAt(2)->Path(), "");  // separators in the file name: no path
    EXPECT_EQ(unit.RowAt(3)->Path(), "");  // control character in the folder
    EXPECT_EQ(text(unit, 4, LogColumn::FileName), "12345600");  // no extension, no dot
    // Description mode names the channel by the recording's folder.
    LogFieldFormatTable().table[4] = 2;
    unit.AutoSizeColumns(-1);
    EXPECT_EQ(text(unit, 4, LogColumn::Ch), "CHANNEL1");
}

// A record is read straight into its row: the row must be the one its converted body makes.
TEST_F(GridChain, RecordsFillRowsAsTheirConvertedBodiesDo) {
    std::vector<std::array<uint8_t, kTotalLogRecordBytes>> records;
    TotalLogReader reader;
    ASSERT_TRUE(reader.Open(std::string(TALVO_FIXTURES) + "/calllog/cases.log"));
    std::array<uint8_t, kTotalLogRecordBytes> record{};
    while (reader.Next(record.data())) records.push_back(record);
    ASSERT_FALSE(records.empty());
    const std::array<uint8_t, kTotalLogRecordBytes> good = records.back();
    // A NUL inside the names ends them (the body holds them only up to it), in the folder, the
    // day, the file name and its extension; numbers without padding; a blank day folder.
    for (int at : {12, 25, 37, 43}) {
        record = good;
        record[static_cast<size_t>(at)] = 0;
        records.push_back(record);
    }
    record = good;
    std::memset(record.data() + 50, '7', 40);
    std::memset(record.data() + 22, ' ', 8);
    records.push_back(record);

    for (size_t i = 0; i < records.size(); ++i) {
        const uint8_t* r = records[i].data();
        CMyGridCtrl straight(3, &settings, &host), converted(3, &settings, &host);
        for (CMyGridCtrl* g : {&straight, &converted}) g->InitColumns();
        const bool taken = straight.AddLogRecord(r, 0);
        EXPECT_EQ(taken, IsWellFormed(r)) << i;
        if (!taken) continue;
        const int64_t t = straight.RowAt(0)->time;
        EXPECT_EQ(t, RecordTime(r)) << i;
        uint8_t body[kLiveRecordBytes];
        ToLiveRecord(r, body);
        ASSERT_TRUE(converted.InsertRow(nullptr, t, false, false, false));
        converted.FillCallRow(converted.OpenRow(), t, body, false, 0);
        converted.EndCall(t, false);
        const CallLogRow& a = *straight.RowAt(0);
        const CallLogRow& b = *converted.RowAt(0);
        for (int c = 0; c < straight.columnCount(); ++c) {
            const LogColumn column = straight.ColumnKind(c);
            EXPECT_EQ(straight.CellText(a, column), converted.CellText(b, column)) << i << " " << c;
        }
        EXPECT_EQ(a.Path(), b.Path()) << i;
        EXPECT_EQ(a.HasFile(), b.HasFile()) << i;
        EXPECT_EQ(a.fileSize, b.fileSize) << i;
        EXPECT_EQ(a.formatValue, b.formatValue) << i;
        EXPECT_EQ(a.fileFlags, b.fileFlags) << i;
        EXPECT_EQ(a.actImage, b.actImage) << i;
        EXPECT_EQ(a.nImage, b.nImage) << i;
        EXPECT_EQ(a.Notes(), b.Notes()) << i;
    }
}

namespace {

// A log of n records as a unit writes them, with the kinds of damage a log can hold mixed in:
// other record types, broken keys, impossible dates, unsafe and NUL-cut names, odd channels.
std::vector<std::array<uint8_t, kTotalLogRecordBytes>> MixedLog(int n) {
    std::vector<std::array<uint8_t, kTotalLogRecordBytes>> log(static_cast<size_t>(n));
    std::mt19937 random(11);
    for (int i = 0; i < n; ++i) {
        uint8_t* r = log[static_cast<size_t>(i)].data();
        char text[64];
        const int day = 1 + i / 500 % 28, channel = 1 + i % 16;
        r[0] = 6;
        r[6] = static_cast<uint8_t>(channel);
        std::snprintf(text, sizeof text, "1:CHANNEL%-2d  \\2024%02d%02d   \\%06d%02dWAV:", channel,
                      1 + i / 14000 % 12, day, i % 240000, i % 100);
        std::memcpy(r + 8, text, 38);
        r[46] = r[47] = static_cast<uint8_t>(1 + random() % 20);
        std::snprintf(text, sizeof text, "  555%07d", i);
        std::memcpy(r + 50, text, std::strlen(text));
        std::snprintf(text, sizeof text, "+44 %d", i * 7);
        std::memcpy(r + 70, text, std::strlen(text));
        for (int at : {90, 94, 98, 104}) {
            const uint32_t v = static_cast<uint32_t>(random());
            std::memcpy(r + at, &v, 4);
        }
        switch (i % 101) {
        case 3: r[0] = 0; break;                      // not a call
        case 7: r[9] = '-'; break;                    // broken key
        case 11: r[45] = 0; break;
        case 13: std::memcpy(r + 22, "99991399", 8); break;  // impossible date
        case 17: r[36] = '/'; break;                  // separator in the file name
        case 19: r[12] = 0x07; break;                 // control character in the folder
        case 23: r[37] = 0; break;                    // NUL ends the names
        case 29: r[6] = 0; break;                     // no channel
        case 31: r[6] = 200; break;
        case 37: r[8] = '2'; break;                   // the other device
        default: break;
        }
    }
    return log;
}

// Everything a row shows or keeps, as text.
std::string RowSignature(CMyGridCtrl& g, const CallLogRow& row) {
    std::string s;
    for (int c = 0; c < g.columnCount(); ++c) s += g.CellText(row, g.ColumnKind(c)).toStdString() + "|";
    char fields[256];
    std::snprintf(fields, sizeof fields, "%lld %d %u %u %u %u %d %d %d %d %d %d %d %d %d %d %d %d %d",
                  static_cast<long long>(row.time), row.number, row.ringMs, row.durationMs, row.fileSize,
                  row.formatValue, row.fileFlags, row.channel, row.unitData, row.actImage, row.nImage,
                  row.notesImage, row.state, row.hidden, row.openColours, row.highlighted, row.edited,
                  row.chFileRef, row.grid == &g);
    return s + fields + row.Path() + row.Notes().toStdString();
}

}  // namespace

// A run of records taken at once (on worker threads, when long) leaves a grid exactly as taking
// them one by one does: rows, numbers, counters, the row limit and every cell.
// The index is filled on several threads at once: where rows share a path, the first in order
// must be the one found, however the threads met them; rows without a file are never found.
TEST(CallLogBulkLoad, ThePathIndexFindsTheFirstRowOfEachPath) {
    constexpr size_t kRows = 30000, kPaths = 7001;
    std::vector<std::unique_ptr<CallLogRow>> rows;
    const auto location = [](size_t path) {
        std::array<uint8_t, 35> names{};
        char name[9];
        std::snprintf(name, sizeof name, "%06zu", path);
        std::memcpy(names.data(), "CH1", 3);
        std::memcpy(names.data() + 12, "20240501", 8);
        std::memcpy(names.data() + 24, name, 6);
        std::memcpy(names.data() + 32, "WAV", 3);
        return names;
    };
    for (size_t i = 0; i < kRows; ++i) {
        rows.push_back(std::make_unique<CallLogRow>());
        if (i % 13 != 5) rows.back()->SetLocation(location(i % kPaths).data());  // else no file
    }
    std::vector<const CallLogRow*> first(kPaths, nullptr);
    for (size_t i = 0; i < kRows; ++i)
        if (i % 13 != 5 && !first[i % kPaths]) first[i % kPaths] = rows[i].get();
    RowPathIndex index;
    for (int round = 0; round < 3; ++round) {  // memory kept from one build to the next
        index.Build(kRows, [&](size_t i) { return rows[i].get(); });
        ASSERT_FALSE(index.Empty());
        for (size_t path = 0; path < kPaths; ++path) {
            PathText text;
            const std::string_view p = LocationPath(location(path).data(), text);
            ASSERT_EQ(index.Find(p, RowPathIndex::Hash(p)), first[path]) << "round " << round << ", path " << path;
        }
    }
    // A row forgotten is not found again, and the others still are.
    const CallLogRow* gone = first[42];
    index.Erase(gone);
    EXPECT_EQ(index.Erasures(), 1u);
    PathText text;
    std::string_view p = LocationPath(location(42).data(), text);
    EXPECT_EQ(index.Find(p, RowPathIndex::Hash(p)), nullptr);
    p = LocationPath(location(43).data(), text);
    EXPECT_EQ(index.Find(p, RowPathIndex::Hash(p)), first[43]);
    index.Clear();
    EXPECT_TRUE(index.Empty());
    EXPECT_EQ(index.Find(p, RowPathIndex::Hash(p)), nullptr);
}

TEST(CallLogBulkLoad, ARunOfRecordsMakesTheRowsOneByOneWould) {
    struct Case {
        const char* what;
        int kind;
        bool logPerUnit, showChannel;
        int limit;
    };
    const Case cases[] = {
        {"All", 1, false, true, 100000000},
        {"All per unit, channel rows hidden", 1, true, false, 100000000},
        {"row limit reached within runs", 1, false, true, 3000},
        {"unit grid of its own", 2, true, true, 100000000},
        {"channel grid of its own", 3, true, false, 5000},
    };
    const auto log = MixedLog(30011);
    std::vector<const uint8_t*> records;
    for (const auto& r : log) records.push_back(r.data());
    for (const Case& c : cases) {
        CallLogSettings settings;
        settings.logPerUnit = c.logPerUnit;
        settings.showChannel = c.showChannel;
        settings.refreshLimit = c.limit;
        FakeCallLogHost host;
        host.monitored = false;  // no flash-buffer marks
        CMyGridCtrl one(c.kind, &settings, &host), run(c.kind, &settings, &host);
        for (CMyGridCtrl* g : {&one, &run}) {
            g->SetUnit(0);
            g->InitColumns();
            // A call before the load: the numbers go on from it.
            g->UpdateLiveCall(Body(1).incoming("100").data(), 0);
            g->UpdateLiveCall(Body(3).duration(1000).data(), 0);
            g->SetRedraw(false);
        }
        int taken = 0;
        for (const uint8_t* r : records) taken += one.AddLogRecord(r, r[6] - 1) ? 1 : 0;
        int added = 0;
        for (size_t at = 0; at < records.size(); at += 9000)
            added += run.AddLogRecords(records.data() + at, std::min<size_t>(9000, records.size() - at));
        for (CMyGridCtrl* g : {&one, &run}) g->SetRedraw(true);
        EXPECT_EQ(added, taken) << c.what;
        ASSERT_EQ(run.Rows(), one.Rows()) << c.what;
        EXPECT_EQ(run.RowCount(), one.RowCount()) << c.what;
        EXPECT_EQ(run.ChannelRowCount(), one.ChannelRowCount()) << c.what;
        EXPECT_EQ(run.RunningNumber(), one.RunningNumber()) << c.what;
        EXPECT_EQ(run.HiddenRowCount(), one.HiddenRowCount()) << c.what;
        EXPECT_EQ(run.RowsRemoved(), one.RowsRemoved()) << c.what;
        EXPECT_EQ(run.OpenRow(), nullptr) << c.what;
        for (int i = 0; i < one.Rows(); ++i)
            ASSERT_EQ(RowSignature(run, *run.RowAt(i)), RowSignature(one, *one.RowAt(i))) << c.what << " row " << i;
        // And the grid goes on as any other: a live call after the run.
        for (CMyGridCtrl* g : {&one, &run}) g->UpdateLiveCall(Body(1).incoming("200").data(), 0);
        EXPECT_EQ(run.RowAt(0)->number, one.RowAt(0)->number) << c.what;
    }
}

// Inside a refresh's load pass too: the period, the newer-than-last-pass rule, rows found again
// (only marked) and the row limit come out of a run as out of records taken one by one, in file
// order, shuffled and after a first pass.
TEST(CallLogBulkLoad, ALoadPassOverRunsKeepsWhatRecordByRecordKeeps) {
    auto log = MixedLog(12011);
    for (int i = 0; i < 120; ++i) log.push_back(log[static_cast<size_t>(i) * 97]);  // met twice
    auto shuffled = log;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));
    const auto pointers = [](const std::vector<std::array<uint8_t, kTotalLogRecordBytes>>& l) {
        std::vector<const uint8_t*> p;
        for (const auto& r : l) p.push_back(r.data());
        return p;
    };
    const std::vector<const uint8_t*> inOrder = pointers(log), mixed = pointers(shuffled);
    LogLoadPeriod all;
    all.refreshType = 5;
    all.now = QDateTime(QDate(2025, 1, 1), QTime(0, 0)).toSecsSinceEpoch();
    LogLoadPeriod spring = all;
    spring.refreshType = 4;
    spring.from = QDateTime(QDate(2024, 3, 1), QTime(0, 0)).toSecsSinceEpoch();
    spring.to = QDateTime(QDate(2024, 6, 30), QTime(23, 59, 59)).toSecsSinceEpoch();
    LogLoadPeriod newYearsDay = spring;
    newYearsDay.from = QDateTime(QDate(2024, 1, 1), QTime(0, 0)).toSecsSinceEpoch();
    newYearsDay.to = QDateTime(QDate(2024, 1, 1), QTime(23, 59, 59)).toSecsSinceEpoch();
    struct Pass {
        LogLoadPeriod period;
        const std::vector<const uint8_t*>* records;
    };
    struct Case {
        const char* what;
        int limit;
        std::vector<Pass> passes;
    };
    const Case cases[] = {
        {"whole log, then again shuffled", 100000000, {{all, &inOrder}, {all, &mixed}}},
        {"shuffled, then again in order", 100000000, {{all, &mixed}, {all, &inOrder}}},
        {"a query period, then the whole log", 100000000, {{spring, &mixed}, {all, &mixed}}},
        {"row limit reached", 3000, {{all, &mixed}, {all, &inOrder}}},
        {"row limit reached over rows shown", 3000, {{newYearsDay, &mixed}, {all, &mixed}}},
    };
    for (const Case& c : cases) {
        CallLogSettings settings;
        settings.logPerUnit = true;
        settings.refreshLimit = c.limit;
        FakeCallLogHost host;
        host.monitored = false;
        // `shown` keeps redraw on: its rows go in one by one, as InsertRow makes them.
        CMyGridCtrl one(2, &settings, &host), run(2, &settings, &host), shown(2, &settings, &host);
        for (CMyGridCtrl* g : {&one, &run, &shown}) {
            g->SetUnit(0);
            g->InitColumns();
            if (g != &shown) g->SetRedraw(false);
        }
        for (size_t pass = 0; pass < c.passes.size(); ++pass) {
            const std::vector<const uint8_t*>& records = *c.passes[pass].records;
            for (CMyGridCtrl* g : {&one, &run, &shown}) g->BeginLoadPass(c.passes[pass].period, false);
            int taken = 0;
            for (const uint8_t* r : records) taken += one.AddLogRecord(r, r[6] - 1) ? 1 : 0;
            for (const uint8_t* r : records) shown.AddLogRecord(r, r[6] - 1);
            int added = 0;
            for (size_t at = 0; at < records.size(); at += 9000)
                added += run.AddLogRecords(records.data() + at, std::min<size_t>(9000, records.size() - at));
            const std::string where = std::string(c.what) + ", pass " + std::to_string(pass + 1);
            EXPECT_EQ(added, taken) << where;
            EXPECT_EQ(run.LoadPassAddedRows(), one.LoadPassAddedRows()) << where;
            for (CMyGridCtrl* g : {&one, &run, &shown}) g->EndLoadPass();
            for (CMyGridCtrl* g : {&run, &shown}) {
                const std::string which = where + (g == &run ? ", in runs" : ", one by one");
                ASSERT_EQ(g->Rows(), one.Rows()) << which;
                EXPECT_EQ(g->RowCount(), one.RowCount()) << which;
                EXPECT_EQ(g->ChannelRowCount(), one.ChannelRowCount()) << which;
                EXPECT_EQ(g->RunningNumber(), one.RunningNumber()) << which;
                EXPECT_EQ(g->RowsRemoved(), one.RowsRemoved()) << which;
                for (int i = 0; i < one.Rows(); ++i)
                    ASSERT_EQ(RowSignature(*g, *g->RowAt(i)), RowSignature(one, *one.RowAt(i))) << which << " row " << i;
            }
        }
    }
}

// The File Name text is set once: by a file name field, or else by the first location.
TEST_F(GridChain, FileNameTextStaysWhileTheLocationMoves) {
    struct Case {
        const char* what;
        std::vector<Body> bodies;
        const char* fileText;
        const char* path;
    };
    const Case cases[] = {
        {"second location", {Body(1).location("CH1", "20240501", "100000", "WAV"),
                             Body(3).location("CH2", "20240502", "110000", "MP3")},
         "100000.WAV", "\\CH2\\20240502\\110000.MP3"},
        {"file field after a location", {Body(1).location("CH1", "20240501", "100000", "WAV"),
                                         Body(3).file("REC1", "")},
         "REC1.", "\\CH1\\20240501\\100000.WAV"},
        {"location after a file field", {Body(1).file("REC1", "FLA"),
                                         Body(3).location("CH1", "20240501", "100000", "WAV")},
         "REC1.FLA", "\\CH1\\20240501\\100000.WAV"},
        {"blank name, then a location", {Body(1).location("CH1", "20240501", "", ""),
                                         Body(3).location("CH1", "20240501", "100000", "WAV")},
         "100000.WAV", "\\CH1\\20240501\\100000.WAV"},
    };
    for (const Case& c : cases) {
        for (const Body& b : c.bodies) channel.UpdateLiveCall(b.data(), 1);
        for (CMyGridCtrl* g : grids) {
            EXPECT_EQ(text(*g, 0, LogColumn::FileName), c.fileText) << c.what;
            EXPECT_EQ(g->RowAt(0)->Path(), c.path) << c.what;
        }
    }
}

// Notes, copies and texts of their own live beside the rows; a row that reuses the place of a
// deleted one starts without any of them.
TEST_F(GridChain, ARowInThePlaceOfADeletedOneInheritsNothing) {
    channel.UpdateLiveCall(Body(1).file("REC1", "WAV").data(), 1);
    channel.CloseOpenCall(nullptr, kCloseLogOff);
    const CallLogRow* gone = unit.RowAt(0);
    ASSERT_EQ(gone->Notes(), "Log off");
    ASSERT_NE(gone->Up(), nullptr);
    unit.DeleteRowAt(0);
    EXPECT_EQ(channel.RowAt(0)->Up(), all.RowAt(0));
    unit.AddEventRow(9, QString(), 2);
    ASSERT_EQ(unit.Rows(), 1);
    const CallLogRow& fresh = *unit.RowAt(0);
    EXPECT_EQ(&fresh, gone);  // the freed place is taken again
    EXPECT_EQ(fresh.Notes(), "");
    EXPECT_EQ(fresh.Down(), nullptr);
    EXPECT_EQ(text(unit, 0, LogColumn::FileName), "");
    EXPECT_EQ(fresh.Up(), all.RowAt(0));
}

TEST_F(GridChain, RandomRecordBodiesNeverBreakTheChain) {
    settings.refreshLimit = 40;
    std::mt19937 random(7);
    for (int i = 0; i < 3000; ++i) {
        uint8_t body[kLiveRecordBytes];
        for (uint8_t& b : body) b = static_cast<uint8_t>(random());
        body[4] = static_cast<uint8_t>(random() % 5);
        if (i % 50 == 0) unit.AddEventRow(i, "e", static_cast<int>(2 + random() % 2));
        if (i % 97 == 0) channel.CloseOpenCall(nullptr, static_cast<int>(random() % 9));
        channel.UpdateLiveCall(body, static_cast<int>(random() % 40) - 4);
    }
    for (CMyGridCtrl* g : grids) {
        ASSERT_LE(g->Rows(), 41);
        for (int r = 0; r < g->Rows(); ++r) {
            const CallLogRow& row = *g->RowAt(r);
            if (row.Up()) {
                ASSERT_EQ(row.Up()->Down(), &row);
            }
            if (row.Down()) {
                ASSERT_EQ(row.Down()->Up(), &row);
            }
            const std::string path = row.Path();
            ASSERT_EQ(path.find('/'), std::string::npos);
            for (int c = 0; c < g->columnCount(); ++c) {
                for (QChar ch : g->CellText(row, g->ColumnKind(c))) ASSERT_GE(ch.unicode(), 0x20);
            }
        }
    }
}

namespace {
// A grid that records which rows a view asked for.
class CountingGrid : public CMyGridCtrl {
public:
    using CMyGridCtrl::CMyGridCtrl;
    mutable std::set<int> asked;
    QVariant data(const QModelIndex& index, int role) const override {
        asked.insert(index.row());
        return CMyGridCtrl::data(index, role);
    }
};
}  // namespace

TEST(CallLogView, AsksOnlyForTheRowsOnScreen) {
    CallLogSettings settings;
    settings.refreshLimit = 1000000;
    FakeCallLogHost host;
    CountingGrid grid(1, &settings, &host);
    grid.InitColumns();
    grid.SetRedraw(false);
    for (int i = 0; i < 100000; ++i) grid.AddEventRow(i, QString::number(i), 2);
    grid.SetRedraw(true);
    CLogGridView view(&grid);
    view.resize(900, 400);
    view.show();
    QApplication::processEvents();
    const int perPage = 400 / view.RowHeight() + 2;
    EXPECT_GT(grid.asked.size(), 0u);
    EXPECT_LE(static_cast<int>(grid.asked.size()), perPage);
    grid.asked.clear();
    view.verticalScrollBar()->setValue(50000);
    QApplication::processEvents();
    EXPECT_LE(static_cast<int>(grid.asked.size()), perPage);
    EXPECT_GE(*grid.asked.begin(), 49000);

    // A live row at the top while the selection stays on its row.
    view.selectRow(50000);
    const CallLogRow* selected = grid.RowAt(50000);
    grid.AddEventRow(100001, "new", 2);
    EXPECT_EQ(grid.RowAt(view.currentIndex().row()), selected);
    // A header click sorts; the focus row is kept.
    view.horizontalHeader()->sectionClicked(grid.ColumnOf(LogColumn::Notes));
    EXPECT_EQ(grid.RowAt(view.currentIndex().row()), selected);
}

TEST(CallLogView, FilteredRowsTakeNoPlaceAndNewRowsKeepAScrolledPlace) {
    CallLogSettings settings;
    FakeCallLogHost host;
    CMyGridCtrl grid(1, &settings, &host);
    grid.InitColumns();
    // Calls (even numbers) and events (odd), newest first: row r holds number 400 - r.
    for (int i = 1; i <= 400; ++i) {
        if (i % 2) grid.AddEventRow(i, QString::number(i), 2);
        else grid.UpdateLiveCall(Body(3).incoming(std::to_string(i).c_str()).data(), 0);
    }
    CLogGridView view(&grid);
    view.resize(900, 400);
    view.show();
    QApplication::processEvents();
    const int h = view.RowHeight();
    const int col = grid.ColumnOf(LogColumn::Notes);
    ASSERT_EQ(view.ShownRows(), 400);

    settings.showSystem = false;
    grid.ApplyMessageKindFilter();
    ASSERT_EQ(view.ShownRows(), 200);
    // The third line shows the third call; a hidden row has no place and the cursor skips it.
    const QModelIndex third = view.indexAt(QPoint(5, 2 * h + h / 2));
    ASSERT_TRUE(third.isValid());
    EXPECT_EQ(grid.RowAt(third.row())->number, 396);
    EXPECT_EQ(view.visualRect(third).top(), 2 * h);
    EXPECT_TRUE(view.visualRect(grid.index(third.row() + 1, col)).isEmpty());
    view.setCurrentIndex(third);
    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_EQ(grid.RowAt(view.currentIndex().row())->number, 394);
    QTest::keyClick(&view, Qt::Key_End);
    EXPECT_EQ(grid.RowAt(view.currentIndex().row())->number, 2);
    // A drag over the first three lines selects those calls (and the events between them).
    view.verticalScrollBar()->setValue(0);
    view.clearSelection();
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, QPoint(5, h / 2));
    QTest::mouseMove(view.viewport(), QPoint(5, 2 * h + h / 2));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, QPoint(5, 2 * h + h / 2));
    const QModelIndexList picked = view.selectionModel()->selectedRows();
    ASSERT_FALSE(picked.isEmpty());
    std::set<int> numbers;
    for (const QModelIndex& i : picked) numbers.insert(grid.RowAt(i.row())->number);
    EXPECT_EQ(*numbers.begin(), 396);
    EXPECT_EQ(*numbers.rbegin(), 400);

    // Scrolled down, the rows on screen stay where they are when calls and events come on top;
    // at the top the new call is seen, unless a selected row is on screen.
    view.clearSelection();
    view.verticalScrollBar()->setValue(50);
    const int seen = grid.RowAt(view.indexAt(QPoint(5, h / 2)).row())->number;
    grid.UpdateLiveCall(Body(3).incoming("401").data(), 0);
    grid.AddEventRow(402, "402", 2);
    EXPECT_EQ(grid.RowAt(view.indexAt(QPoint(5, h / 2)).row())->number, seen);
    EXPECT_EQ(view.ShownRows(), 201);
    view.verticalScrollBar()->setValue(0);
    EXPECT_EQ(grid.RowAt(view.indexAt(QPoint(5, h / 2)).row())->number, 401);
    grid.AddEventRow(403, "403", 2);
    grid.UpdateLiveCall(Body(3).incoming("404").data(), 0);
    EXPECT_EQ(grid.RowAt(view.indexAt(QPoint(5, h / 2)).row())->number, 404);
    // A click on the third line: new calls do not push the clicked row away from the mouse.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(5, 2 * h + h / 2));
    const int clicked = grid.RowAt(view.indexAt(QPoint(5, 2 * h + h / 2)).row())->number;
    grid.UpdateLiveCall(Body(3).incoming("405").data(), 0);
    grid.UpdateLiveCall(Body(3).incoming("406").data(), 0);
    EXPECT_EQ(grid.RowAt(view.indexAt(QPoint(5, 2 * h + h / 2)).row())->number, clicked);
    EXPECT_EQ(grid.RowAt(view.currentIndex().row())->number, clicked);
    view.verticalScrollBar()->setValue(0);
    EXPECT_EQ(grid.RowAt(view.indexAt(QPoint(5, h / 2)).row())->number, 406);

    // Back without the filter every row has its line again, the removed ones none.
    settings.showSystem = true;
    grid.ApplyMessageKindFilter();
    EXPECT_EQ(view.ShownRows(), grid.Rows());
    grid.DeleteRowAt(0);
    EXPECT_EQ(view.ShownRows(), grid.Rows());
    EXPECT_EQ(grid.RowAt(view.indexAt(QPoint(5, h / 2)).row())->number, 405);
    EXPECT_FALSE(view.indexAt(QPoint(5, grid.Rows() * h + h / 2)).isValid());
}

TEST(CallLogPane, PagesByUnitCountAndForwarders) {
    FakeCallLogHost host;
    CallLogSettings settings;
    CChildView one(1, false, &host, settings);
    EXPECT_EQ(one.PageGrid(0), one.PageGrid(1));  // no "All" grid: every page is the unit's
    EXPECT_EQ(one.PageGrid(0)->Kind(), 2);
    EXPECT_EQ(one.PageGrid(0)->GetParentGrid(), nullptr);
    one.AddEventRow(0, "start", QDateTime::currentDateTime(), 2);
    EXPECT_EQ(one.RowCount(1), 1);

    CChildView monitor(3, true, &host, settings);
    EXPECT_EQ(monitor.PageGrid(0), nullptr);
    monitor.AddEventRow(0, "x", QDateTime(), 2);  // nothing to do, nothing breaks
    monitor.UpdateLiveCall(0, 0, QByteArray(117, '\x01'));

    CChildView two(2, false, &host, settings);
    ASSERT_EQ(two.PageGrid(0)->Kind(), 1);
    two.UpdateUnitChannels(1, 4);
    ASSERT_NE(two.ChannelGrid(1, 3), nullptr);
    EXPECT_EQ(two.ChannelGrid(1, 4), nullptr);
    EXPECT_EQ(two.ChannelGrid(1, 3)->GridName(), "unit1-ch4");
    two.UpdateLiveCall(1, 3, QByteArray(reinterpret_cast<const char*>(Body(1).data()), 117));
    EXPECT_EQ(two.RowCount(0), 1);
    EXPECT_EQ(two.RowCount(2), 1);
    EXPECT_EQ(two.RowText(0, 0, LogColumn::Ch), "4");
    two.CloseOpenCalls(2, kCloseLogOff);
    EXPECT_EQ(two.RowText(0, 0, LogColumn::Notes), "Log off");
    EXPECT_EQ(two.ChannelGrid(1, 3)->Rows(), 0);
    two.AddEventRow(1, "Connect ok", QDateTime::currentDateTime(), 2);
    EXPECT_EQ(two.RowCount(0), 2);
    EXPECT_EQ(two.RowCount(2), 1);
    two.SelectPage(2, -1);
    EXPECT_EQ(two.GetSelectionCaption(), "unit1 /   (ch 1..4)");
    two.ResetGrids();
    EXPECT_EQ(two.RowCount(0), 0);
}

// A unit that now has fewer channels keeps no grids for the ones it lost: their open call is
// closed in every copy, and a call reported on such a channel lands in the unit grid.
TEST(CallLogPane, ChannelGridsGoWhenTheUnitHasFewerChannels) {
    FakeCallLogHost host;
    CallLogSettings settings;
    CChildView two(2, false, &host, settings);
    two.UpdateUnitChannels(1, 4);
    two.UpdateLiveCall(1, 3, QByteArray(reinterpret_cast<const char*>(Body(1).data()), 117));
    ASSERT_EQ(two.ChannelGrid(1, 3)->Rows(), 1);
    two.UpdateUnitChannels(1, 2);
    EXPECT_NE(two.ChannelGrid(1, 1), nullptr);
    EXPECT_EQ(two.ChannelGrid(1, 2), nullptr);
    EXPECT_EQ(two.ChannelGrid(1, 3), nullptr);
    ASSERT_EQ(two.RowCount(2), 1);
    EXPECT_EQ(two.RowText(2, 0, LogColumn::Notes), "Log off") << "the call is closed";
    two.UpdateLiveCall(1, 3, QByteArray(reinterpret_cast<const char*>(Body(2).data()), 117));
    EXPECT_EQ(two.ChannelGrid(1, 3), nullptr);
    EXPECT_EQ(two.RowCount(2), 2);
    // More channels again: their grids come back, empty.
    two.UpdateUnitChannels(1, 4);
    ASSERT_NE(two.ChannelGrid(1, 3), nullptr);
    EXPECT_EQ(two.ChannelGrid(1, 3)->Rows(), 0);
}

TEST(CallLogRowPool, RowsKeepTheirPlaceAndFreedCellsAreReused) {
    CallLogRowPool pool;
    std::vector<CallLogRow*> rows;
    for (int i = 0; i < 40000; ++i) {  // several blocks, up to ones of megabytes
        rows.push_back(pool.New());
        rows.back()->number = i;
    }
    std::set<CallLogRow*> distinct(rows.begin(), rows.end());
    ASSERT_EQ(distinct.size(), rows.size());
    CallLogRow* const first = rows[0];
    std::set<CallLogRow*> freed;
    for (size_t i = 0; i < rows.size(); i += 2) {
        freed.insert(rows[i]);
        pool.Delete(rows[i]);
    }
    for (size_t i = 1; i < rows.size(); i += 2) EXPECT_EQ(rows[i]->number, static_cast<int>(i));
    for (size_t i = 0; i < rows.size(); i += 2) {
        CallLogRow* row = pool.New();
        EXPECT_EQ(freed.count(row), 1u);
        EXPECT_EQ(row->number, 0);  // a reused cell is a new row
        EXPECT_TRUE(row->Notes().isEmpty());
        rows[i] = row;
    }
    for (CallLogRow* row : rows) pool.Delete(row);
    // An empty pool hands its blocks out again in order, from the first cell on.
    std::vector<CallLogRow*> run(30000);
    pool.AllocateRun(run.data(), run.size());
    EXPECT_EQ(run[0], first);
    EXPECT_EQ(std::set<CallLogRow*>(run.begin(), run.end()).size(), run.size());
    for (CallLogRow* cell : run) pool.Delete(new (cell) CallLogRow());
}

// Rows in chunks behave as a deque of them: random adds on top, removals anywhere (the bottom
// too, across chunk ends) and sorts, checked against a deque; every element freed exactly once.
TEST(NewestFirstList, AgreesWithADequeAndFreesEachElementOnce) {
    static int alive = 0;
    struct Counted {
        int value;
        explicit Counted(int v) : value(v) { ++alive; }
        ~Counted() { --alive; }
    };
    using Ptr = std::unique_ptr<Counted>;
    {
        NewestFirstList<Ptr> list;
        std::deque<int> want;
        std::mt19937 random(1812);
        auto check = [&] {
            ASSERT_EQ(list.size(), want.size());
            ASSERT_EQ(alive, static_cast<int>(want.size()));
            for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(list[i]->value, want[i]) << i;
        };
        int next = 0;
        for (int step = 0; step < 400; ++step) {
            const int adds = static_cast<int>(random() % 3000);
            for (int i = 0; i < adds; ++i) {
                list.push_front(std::make_unique<Counted>(next));
                want.push_front(next++);
            }
            if (want.empty()) continue;
            const size_t n = want.size();
            switch (random() % 4) {
            case 0: {  // the oldest, often more than a chunk
                const size_t count = std::min(n, static_cast<size_t>(random() % 2500));
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(n - count), list.end());
                want.erase(want.begin() + static_cast<std::ptrdiff_t>(n - count), want.end());
                break;
            }
            case 1: {  // one row anywhere
                const auto at = static_cast<std::ptrdiff_t>(random() % n);
                list.erase(list.begin() + at, list.begin() + at + 1);
                want.erase(want.begin() + at, want.begin() + at + 1);
                break;
            }
            case 2: {  // a run in the middle
                const size_t from = random() % n;
                const size_t count = std::min(n - from, static_cast<size_t>(random() % 1500));
                const auto f = static_cast<std::ptrdiff_t>(from), c = static_cast<std::ptrdiff_t>(count);
                list.erase(list.begin() + f, list.begin() + f + c);
                want.erase(want.begin() + f, want.begin() + f + c);
                break;
            }
            default: {  // a sort on a key that ties often
                auto key = [](int v) { return (static_cast<int64_t>(v) * 7919) % 97; };
                std::stable_sort(list.begin(), list.end(),
                                 [&](const Ptr& a, const Ptr& b) { return key(a->value) < key(b->value); });
                std::stable_sort(want.begin(), want.end(),
                                 [&](int a, int b) { return key(a) < key(b); });
                break;
            }
            }
            check();
        }
        list.erase(list.begin(), list.end());
        EXPECT_TRUE(list.empty());
        EXPECT_EQ(alive, 0);
        for (int i = 0; i < 5000; ++i) list.push_front(std::make_unique<Counted>(i));
        list.clear();
        EXPECT_EQ(alive, 0);
        for (int i = 0; i < 3000; ++i) list.push_front(std::make_unique<Counted>(i));
    }
    EXPECT_EQ(alive, 0);  // the list's end frees what it holds
}

// ---------------------------------------------------------------------------------------------
// Exports

namespace {

std::string ReadFile(const std::string& path) {
    std::string data;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) data.append(buffer, n);
        std::fclose(f);
    }
    return data;
}

// Compares an export with its golden file; a mismatch leaves the output beside the test's
// temporary folder for a look.
void ExpectGolden(const std::string& path, const char* golden) {
    const std::string want = ReadFile(std::string(TALVO_FIXTURES) + "/calllog/" + golden);
    const std::string got = ReadFile(path);
    // TALVO_GOLDEN_OUT=<folder> writes the outputs there, to be looked at and committed.
    if (const char* keep = std::getenv("TALVO_GOLDEN_OUT")) {
        std::ofstream(std::string(keep) + "/" + golden, std::ios::binary) << got;
    }
    EXPECT_FALSE(want.empty()) << golden;
    EXPECT_EQ(got, want) << golden << " (output in " << path << ")";
}

}  // namespace

// Rows of every kind in a unit grid, newest first: a call in progress, a call with a note that
// a spreadsheet would take for a formula and that spans lines, a system message, and a call
// with numbers and a note that need quoting and escaping.
struct ExportGrid : GridChain {
    TempDir tmp;
    ExportGrid() {
        settings.logPerUnit = false;
        unit.SetGridName(QStringLiteral("Site;A"));
        channel.UpdateLiveCall(Body(3)
                                   .incoming("0012345")
                                   .outgoing("=HYPERLINK(1)")
                                   .ring(1499)
                                   .duration(1500)
                                   .location("CHANNEL2", "20240501", "100000", "WAV")
                                   .data(),
                               1);
        channel.SetRowNotes(channel.RowAt(0), QStringLiteral("a;b \"q\" <&> \u00e9"));
        unit.AddEventRow(host.time.toSecsSinceEpoch(), QStringLiteral("Connect ok"), 2);
        host.time = host.time.addSecs(75);
        channel.UpdateLiveCall(Body(3)
                                   .outgoing("555")
                                   .duration(61000)
                                   .location("CHANNEL2", "20240501", "100115", "MP3")
                                   .data(),
                               1);
        channel.SetRowNotes(channel.RowAt(0), QStringLiteral("-2+3\nsecond line"));
        channel.UpdateLiveCall(Body(1).incoming("777").data(), 1);
    }
    std::string out(const char* name) { return tmp.path() + "/" + name; }
};

TEST_F(ExportGrid, AllRowsMatchTheGoldenFiles) {
    ASSERT_EQ(unit.Rows(), 4);
    const struct {
        CallLogExportFormat format;
        CMyGridCtrl* grid;
        const char* golden;
    } cases[] = {
        {CallLogExportFormat::Excel, &unit, "export_unit_excel.csv"},
        {CallLogExportFormat::Access, &unit, "export_unit_access.csv"},
        {CallLogExportFormat::Xml, &unit, "export_unit.xml"},
        {CallLogExportFormat::Excel, &all, "export_all_excel.csv"},
        {CallLogExportFormat::Xml, &channel, "export_channel.xml"},
    };
    for (const auto& c : cases) {
        const std::string path = out(c.golden);
        const CallLogExportResult r = ExportCallLog(*c.grid, {}, true, c.format, path);
        EXPECT_EQ(r.status, CallLogExportResult::Done) << c.golden;
        EXPECT_EQ(r.rowsWritten, 2) << c.golden;
        ExpectGolden(path, c.golden);
    }
}

TEST_F(ExportGrid, SelectedRowsCountSkippedRowsAndEmptyGridsGiveEmptyFiles) {
    // Rows 2 (the system message) and 3 (a call): one row, numbered 2 in the XML.
    const std::string csv = out("sel.csv"), xml = out("sel.xml");
    EXPECT_EQ(ExportCallLog(unit, {2, 3}, false, CallLogExportFormat::Access, csv).rowsWritten, 1);
    const std::string text = ReadFile(csv);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    ExportCallLog(unit, {2, 3}, false, CallLogExportFormat::Xml, xml);
    EXPECT_NE(ReadFile(xml).find("<row-2>"), std::string::npos);
    EXPECT_EQ(ReadFile(xml).find("<row-1>"), std::string::npos);

    // Only a system message and a call in progress: an empty file, no header, no root.
    const std::string empty = out("empty.xml");
    EXPECT_EQ(ExportCallLog(unit, {0, 2}, false, CallLogExportFormat::Xml, empty).rowsWritten, 0);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(empty)));
    EXPECT_EQ(ReadFile(empty), "");
}

TEST_F(ExportGrid, ATargetThatCannotBeMadeIsSaidAndAnOldFileStaysWhole) {
    const std::string missing = out("no/such/folder/x.csv");
    const CallLogExportResult r =
        ExportCallLog(unit, {}, true, CallLogExportFormat::Excel, missing);
    EXPECT_EQ(r.status, CallLogExportResult::CannotCreate);
    EXPECT_NE(r.error, 0);
    // An export over an old file replaces it whole; no temporary file stays.
    const std::string old = out("old.csv");
    { std::ofstream(old) << "old"; }
    ASSERT_EQ(ExportCallLog(unit, {}, true, CallLogExportFormat::Excel, old).status,
              CallLogExportResult::Done);
    EXPECT_EQ(ReadFile(old).rfind("N;Date;", 0), 0u);
    EXPECT_EQ(QDir(QString::fromStdString(tmp.path())).entryList(QDir::Hidden | QDir::Files).filter(".tmp").size(), 0);
}

TEST(CallLogCsv, FreeTextIsQuotedAndFormulasNeutralised) {
    const struct {
        const char* text;
        const char* field;
    } cases[] = {
        {"plain", "plain"},
        {"a;b", "\"a;b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\r\nlines", "\"two\r\nlines\""},
        {"=1+1", "'=1+1"},
        {"+49", "'+49"},
        {"-x", "'-x"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"=a;b", "\"'=a;b\""},
    };
    for (const auto& c : cases) {
        CallLogExportValues v;
        v.notes = c.text;
        std::string line;
        AppendCallLogCsvLine(line, v, false);
        // The notes field ends the line, after the empty and zero fields before it.
        const size_t start = line.find(";;;0;0;;") + 8;
        EXPECT_EQ(line.substr(start, line.size() - start - 2), c.field) << c.text;
    }
    CallLogExportValues v;
    v.notes = "a<b>&c\x01\td";
    std::string xml;
    AppendCallLogXmlRow(xml, 1, v);
    EXPECT_NE(xml.find(">a&lt;b&gt;&amp;c\td<"), std::string::npos) << xml;
    EXPECT_EQ(xml.find('\x01'), std::string::npos) << xml;
}

TEST(CommentLog, LinesAreReadByTheirFirstThreeSeparators) {
    const struct {
        const char* line;
        bool ok;
        int channel;
        const char* path;
        bool enciphered;
        const char* note;
    } cases[] = {
        {"12:\\C\\D\\F.WAV:0:call back", true, 11, "\\C\\D\\F.WAV", false, "call back"},
        {"3:\\C\\D\\F.WAV:1:ABCD\r", true, 2, "\\C\\D\\F.WAV", true, "ABCD"},
        {"1:\\p:0:a:b:c", true, 0, "\\p", false, "a:b:c"},
        {"1:\\p:0:", true, 0, "\\p", false, ""},
        {"123:\\p:0:x", false, 0, "", false, ""},
        {"0:\\p:0:x", false, 0, "", false, ""},
        {"x:\\p:0:x", false, 0, "", false, ""},
        {"1:\\p:2:x", false, 0, "", false, ""},
        {"1:\\p:0", false, 0, "", false, ""},
        {"1:\\p:0x", false, 0, "", false, ""},
        {"1::0:x", false, 0, "", false, ""},
        {"", false, 0, "", false, ""},
    };
    for (const auto& c : cases) {
        CommentLine line;
        ASSERT_EQ(ParseCommentLine(c.line, &line), c.ok) << c.line;
        if (!c.ok) continue;
        EXPECT_EQ(line.channel, c.channel) << c.line;
        EXPECT_EQ(line.path, c.path) << c.line;
        EXPECT_EQ(line.enciphered, c.enciphered) << c.line;
        EXPECT_EQ(line.note, c.note) << c.line;
    }
    EXPECT_EQ(CommentLineText(4, "\\p", false, "a\r\nb"), "4:\\p:0:a  b\r\n");
}

TEST(CommentLog, LetterFormRoundTripsAndDamagedFormsAreRefused) {
    const NoteKey key{9, 8, 7, 6, 5, 4, 3, 2};
    for (const std::string note : {"", "x", "exactly8", "a longer note: with colons"}) {
        const std::string letters = EncodeComment(key, note);
        EXPECT_EQ(letters.size() % 16, 0u);
        EXPECT_EQ(letters.find_first_not_of("ABCDEFGHIJKLMNOP"), std::string::npos);
        std::string back;
        ASSERT_TRUE(DecodeComment(key, letters, &back)) << note;
        EXPECT_EQ(back, note);
    }
    // Another writer's form: whole blocks enciphered, a tail of less than a block as it stands,
    // any multiple of 8 letters.
    const auto letters = [](std::string bytes) {
        std::string out;
        for (unsigned char b : bytes) out += {char('A' + (b & 15)), char('A' + (b >> 4))};
        return out;
    };
    std::string blocks = "abcdefgh12345678";
    auto* p = reinterpret_cast<uint8_t*>(blocks.data());
    CryptoEncrypt(key.data(), p, p, 16);
    const struct {
        std::string letters;
        bool ok;
        std::string note;
    } cases[] = {
        {letters(blocks + "tail"), true, "abcdefgh12345678tail"},
        {letters("hi  "), true, "hi"},  // a tail alone
        {letters(blocks + "tail").substr(0, 39), false, ""},
        {"", false, ""},
        {"ABCDEFGHIJKLMNOZ", false, ""},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(DecodeComment(key, c.letters, &out), c.ok) << c.letters;
        if (c.ok) {
            EXPECT_EQ(out, c.note);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Find

// Newest first: 0 a call from 5551234, 1 a hidden system message naming the same number, 2 a
// call to 0049 89 with a note, 3 a call from 5551234 again.
struct FindGrid : GridChain {
    FindGrid() {
        channel.UpdateLiveCall(Body(3).incoming("5551234").data(), 1);
        channel.UpdateLiveCall(Body(3).outgoing("0049 89").data(), 1);
        unit.SetRowNotes(unit.RowAt(0), QStringLiteral("Call Back tomorrow"));
        unit.AddEventRow(host.time.toSecsSinceEpoch(), QStringLiteral("x"), 2);
        unit.RowAt(0)->SetNotes(QStringLiteral("5551234"));
        settings.showSystem = false;
        unit.ApplyMessageKindFilter();
        channel.UpdateLiveCall(Body(3).incoming("5551234").data(), 1);
    }
};

TEST_F(FindGrid, RowsAreSearchedByFieldDirectionAndWrap) {
    ASSERT_EQ(unit.Rows(), 4);
    ASSERT_TRUE(unit.RowAt(1)->hidden);
    struct Case {
        const char* text;
        int current;
        bool down, wrap;
        int hit;
        bool incoming = true, notes = true, outgoing = true, matchCase = false, regex = false;
    };
    const Case cases[] = {
        {"555", -1, true, true, 0},     // no selection: from the first row down
        {"555", -1, false, true, 3},    // no selection, up: from the last row
        {"555", 0, true, true, 3},      // the hidden system row never matches
        {"555", 3, true, false, 3},     // the last row going down is tried again
        {"555", 3, false, false, 0},
        {"555", 0, false, false, -1},   // above the first row nothing is left without wrap
        {"555", 0, false, true, 3},
        {"call back", -1, true, true, 2},
        {"call back", -1, true, true, -1, true, true, true, true},  // match case
        {"0049", -1, true, true, -1, true, true, false},            // outgoing off
        {"0049", -1, true, true, -1, false, false, false},          // every field off
        {"^00\\d+ 8", -1, true, true, 2, true, true, true, false, true},
        {"(", -1, true, true, -1, true, true, true, false, true},   // does not compile
        {"", -1, true, true, -1},
    };
    for (const Case& c : cases) {
        CallLogFindState f;
        f.text = QString::fromUtf8(c.text);
        f.down = c.down;
        f.wrap = c.wrap;
        f.incoming = c.incoming;
        f.notes = c.notes;
        f.outgoing = c.outgoing;
        f.matchCase = c.matchCase;
        f.regex = c.regex;
        EXPECT_EQ(unit.FindNextMatch(c.current, f), c.hit)
            << c.text << " from " << c.current << (c.down ? " down" : " up");
    }
}

TEST_F(FindGrid, FindDialogSelectsAHitAndCloses_F3GoesOn) {
    CLogGridView view(&unit);
    view.resize(600, 300);
    CallLogFind() = CallLogFindState{};
    EXPECT_TRUE(view.IsCommandEnabled(ID_EDIT_FIND));
    EXPECT_FALSE(view.IsCommandEnabled(ID_EDIT_FIND_NEXT));
    ASSERT_TRUE(view.RunCommand(ID_EDIT_FIND));
    CMyFindDlg* dlg = view.FindDialog();
    ASSERT_NE(dlg, nullptr);
    dlg->SetCloseOnDeactivate(false);
    EXPECT_FALSE(view.IsCommandEnabled(ID_EDIT_FIND)) << "one find window at a time";
    CallLogFindState s = dlg->State();
    s.text = QStringLiteral("5551234");
    dlg->SetState(s);
    emit dlg->findNext();
    QCoreApplication::processEvents();
    EXPECT_EQ(view.FocusRow(), 0);
    EXPECT_EQ(view.FindDialog(), nullptr) << "a hit closes the dialog";
    EXPECT_EQ(CallLogFind().text, "5551234") << "remembered for every grid";
    ASSERT_TRUE(view.IsCommandEnabled(ID_EDIT_FIND_NEXT));
    view.RunCommand(ID_EDIT_FIND_NEXT);
    EXPECT_EQ(view.FocusRow(), 3);
    // From the last row going down the last row is tried first again.
    view.RunCommand(ID_EDIT_FIND_NEXT);
    EXPECT_EQ(view.FocusRow(), 3);
    CallLogFind().down = false;  // up from there: the first hit again
    view.RunCommand(ID_EDIT_FIND_NEXT);
    EXPECT_EQ(view.FocusRow(), 0);

    // No match: the dialog stays, the selection goes, the search starts again.
    view.RunCommand(ID_EDIT_FIND);
    dlg = view.FindDialog();
    ASSERT_NE(dlg, nullptr);
    dlg->SetCloseOnDeactivate(false);
    s.text = QStringLiteral("nowhere");
    dlg->SetState(s);
    emit dlg->findNext();
    EXPECT_EQ(view.FindDialog(), dlg);
    EXPECT_FALSE(view.selectionModel()->hasSelection());
    EXPECT_EQ(view.LastFindHit(), -1);
    dlg->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(view.FindDialog(), nullptr);
}

// A long export is formatted by several threads: the file is the same as row by row, in order.
TEST_F(ExportGrid, ALongExportKeepsItsRowsInOrder) {
    std::vector<int> rows;
    for (int i = 0; i < 40000; ++i) rows.push_back(i % 2 ? 2 : 1);  // a call, a system message
    const std::string one = out("one.csv"), many = out("many.csv");
    ASSERT_EQ(ExportCallLog(unit, {1}, false, CallLogExportFormat::Excel, one).rowsWritten, 1);
    const std::string single = ReadFile(one);
    const size_t headerEnd = single.find('\n') + 1;
    const std::string line = single.substr(headerEnd);
    const CallLogExportResult r = ExportCallLog(unit, rows, false, CallLogExportFormat::Excel, many);
    EXPECT_EQ(r.rowsWritten, 20000);
    std::string want = single.substr(0, headerEnd);
    for (int i = 0; i < 20000; ++i) want += line;
    EXPECT_TRUE(ReadFile(many) == want);

    const std::string xml = out("many.xml");
    ASSERT_EQ(ExportCallLog(unit, rows, false, CallLogExportFormat::Xml, xml).rowsWritten, 20000);
    const std::string text = ReadFile(xml);
    size_t at = 0;
    for (int counter = 1; counter < 40000; counter += 2) {
        const std::string tag = "<row-" + std::to_string(counter) + ">";
        const size_t found = text.find(tag, at);
        ASSERT_NE(found, std::string::npos) << tag;
        at = found + tag.size();
    }
    EXPECT_EQ(text.rfind("</root>\r\n"), text.size() - 9);
}

namespace {

// The local zone of a test, restored after it.
class ZoneRule {
public:
    explicit ZoneRule(const char* rule) {
        if (const char* old = std::getenv("TZ")) m_old = old;
        m_had = std::getenv("TZ") != nullptr;
        ::setenv("TZ", rule, 1);
        ::tzset();
    }
    ~ZoneRule() {
        if (m_had) ::setenv("TZ", m_old.c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::string m_old;
    bool m_had = false;
};

// The text of an element of the first row of an XML export.
std::string XmlField(const std::string& xml, const std::string& tag) {
    const size_t from = xml.find("<" + tag + ">");
    const size_t to = xml.find("</" + tag + ">");
    if (from == std::string::npos || to == std::string::npos) return "(none)";
    return xml.substr(from + tag.size() + 2, to - from - tag.size() - 2);
}

}  // namespace

// Date and Time are made once an hour for runs of rows: across daylight-saving changes, a day
// and a year's end, and a zone that changes at a minute past the hour, they must still be the
// grid's own texts, row by row, in both directions and every format.
TEST_F(ExportGrid, ExportedDatesAndTimesAreTheGridsAcrossClockChanges) {
    const struct {
        const char* zone;
        std::vector<int64_t> times;
    } cases[] = {
        // CET/CEST: summer time ends 2024-10-27 03:00 and begins 2024-03-31 02:00; New Year.
        {"CET-1CEST,M3.5.0,M10.5.0/3",
         {1729990799, 1729990800, 1729994399, 1729994400, 1711846799, 1711846800, 1735685999,
          1735686000}},
        // Changes at 00:01: 00:00:30 NST then 01:02:00 NDT; 00:00:30 NDT then 23:02:00 NST on
        // the day before.
        {"NST3:30NDT,M3.2.0/0:01,M11.1.0/0:01", {1268537430, 1268537520, 1289097030, 1289097120}},
    };
    for (const auto& c : cases) {
        ZoneRule zone(c.zone);
        for (int format = 0; format < 4; ++format) {
            LogFieldFormatTable().longDate = format & 1;
            LogFieldFormatTable().timeSeconds = format & 2;
            CMyGridCtrl grid(2, &settings, &host);
            grid.SetUnit(0);
            grid.InitColumns();
            // Both orders: each time after its neighbour and before it.
            std::vector<int64_t> times = c.times;
            times.insert(times.end(), c.times.rbegin(), c.times.rend());
            for (int64_t t : times) {
                host.time = QDateTime::fromSecsSinceEpoch(t);
                grid.UpdateLiveCall(Body(3).data(), 0);
            }
            ASSERT_EQ(grid.Rows(), int(times.size()));
            const std::string path = tmp.path() + "/times.csv";
            ASSERT_EQ(ExportCallLog(grid, {}, true, CallLogExportFormat::Access, path).rowsWritten,
                      grid.Rows());
            std::istringstream lines(ReadFile(path));
            std::string line;
            std::getline(lines, line);  // the header
            for (int i = 0; i < grid.Rows() && std::getline(lines, line); ++i) {
                const CallLogRow& row = *grid.RowAt(i);
                const std::string want = grid.CellText(row, LogColumn::Date).toStdString() + ";" +
                                         grid.CellText(row, LogColumn::Time).toStdString() + ";";
                EXPECT_EQ(line.substr(line.find(';') + 1, want.size()), want)
                    << c.zone << " format " << format << " time " << row.time;
            }
        }
    }
    LogFieldFormatTable() = {};
    // The zone rule took: the grid itself shows the change at a minute past midnight.
    ZoneRule zone(cases[1].zone);
    CMyGridCtrl grid(2, &settings, &host);
    grid.InitColumns();
    LogFieldFormatTable().timeSeconds = true;
    host.time = QDateTime::fromSecsSinceEpoch(1268537520);
    grid.UpdateLiveCall(Body(3).data(), 0);
    EXPECT_EQ(text(grid, 0, LogColumn::Time), "01:02:00");
    LogFieldFormatTable() = {};
}

// Usual texts are written straight and others converted: both must give what the grid gives
// (the File Name path) or shows (numbers: trimmed, Latin-1 as UTF-8, control characters as '?').
TEST_F(ExportGrid, ExportedPathsAndNumbersOfUnusualBytesAreTheGrids) {
    const struct {
        const char location[36];
        const char* outgoing;
        const char* shown;
        const char* path;  // the path the grid gives, where the case is about it
    } cases[] = {
        {"CHANNEL2    20240501    100000  WAV", "  12 34  ", "12 34",
         "\\CHANNEL2\\20240501\\100000.WAV"},
        {"CH2\0\0\0\0\0\0\0\0\0D\0\0\0\0\0\0\0\0\0\0\0F\0\0\0\0\0\0\0WAV", "\xe9t\xe9",
         "\u00e9t\u00e9", "\\CH2\\D\\F.WAV"},
        {"ch_2-x      day         f-1_a   mp3", "a\x01" "b\x7f", "a?b?", "\\ch_2-x\\day\\f-1_a.mp3"},
        {"CHANNEL2    20240501    ABCDEFGHWAV", "12345678901234567890", "12345678901234567890",
         "\\CHANNEL2\\20240501\\ABCDEFGH.WAV"},
        {"CHANNEL2    20240501    100000     ", "    ", "", "\\CHANNEL2\\20240501\\100000"},
        {" CHANNEL2   20240501    100000  WAV", "-1", "-1", "\\CHANNEL.2\\20240501\\100000.WAV"},
        {"CHANNEL2    20240501    A B     WAV", "0", "0", "\\CHANNEL2\\20240501\\A B.WAV"},
        {"CHANNEL2    20240501    100000  WAV", " 1;2&<3>\"", "1;2&amp;&lt;3&gt;\"", nullptr},
        {"CHANNEL2    20240501    A.B     WAV", "0", "0", nullptr},
        {"CHANNEL2    20240501    ..      WAV", "0", "0", ""},
        {"CHANNEL2    2024:501    100000  WAV", "0", "0", ""},
        {"CHANNEL2    20240501    100000  W/V", "0", "0", ""},
        {"CHANNEL2    20240501    A\0B     WAV", "0", "0", ""},
        {"            20240501    100000  WAV", "0", "0", ""},
    };
    for (const auto& c : cases) {
        const std::string what(c.location, 35);
        CMyGridCtrl grid(2, &settings, &host);
        grid.SetUnit(0);
        grid.InitColumns();
        grid.UpdateLiveCall(Body(3).outgoing(c.outgoing).rawLocation(c.location).data(), 0);
        ASSERT_EQ(grid.Rows(), 1);
        const std::string path = tmp.path() + "/fields.xml";
        ASSERT_EQ(ExportCallLog(grid, {}, true, CallLogExportFormat::Xml, path).rowsWritten, 1);
        const std::string xml = ReadFile(path);
        EXPECT_EQ(XmlField(xml, "FileName"), grid.RowAt(0)->Path()) << what;
        if (c.path) {
            EXPECT_EQ(grid.RowAt(0)->Path(), c.path) << what;
        }
        EXPECT_EQ(XmlField(xml, "Outgoing"), c.shown) << what;
    }
}
