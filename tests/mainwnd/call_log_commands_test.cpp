// The call-log grid's commands on a view: next and previous play, copy, delete with the copies
// in the other grids, edit notes, the row popup, and the commands over the selected rows.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <cstring>
#include <map>
#include <set>

#include "archive/total_log_record.h"
#include "mainwnd/call_log_requests.h"
#include "mainwnd/child_view.h"
#include "mainwnd/log_grid_view.h"
#include "mainwnd/my_grid_ctrl.h"

namespace {

struct CommandHost : ICallLogHost {
    std::vector<std::pair<int, int>> commands;  // (row, id) of the recording commands
    std::vector<std::pair<std::vector<int>, int>> rowCommands;
    int stops = 0;
    std::map<std::string, bool> menus;
    bool monitored = true;
    QDateTime GetUnitTime(int) override { return QDateTime(QDate(2024, 5, 1), QTime(10, 0)); }
    QString GetUnitName(int unit) override { return QStringLiteral("unit%1").arg(unit); }
    bool GetChannelName(int, int, QString*) override { return false; }
    bool IsUnitMonitored(int) override { return monitored; }
    bool HasFlashBuffer(int) override { return false; }
    bool UseUnitLocalLog(int) override { return true; }
    void OnRecordingCommand(CMyGridCtrl*, int row, int id) override {
        commands.push_back({row, id});
    }
    bool MenuAllowed(const char* key) override {
        const auto it = menus.find(key);
        return it == menus.end() || it->second;
    }
    void StopPlay() override { ++stops; }
    std::vector<std::pair<int, int>> examined;
    void ExamineChannel(int unit, int channel) override { examined.push_back({unit, channel}); }
    void OnRowsCommand(CMyGridCtrl*, const QList<QPersistentModelIndex>& rows, int id) override {
        std::vector<int> r;
        for (const QPersistentModelIndex& i : rows) r.push_back(i.row());
        rowCommands.push_back({r, id});
    }
};

// A live call record's body: state 1 opens, 3 ends; a call with a name has a recording.
QByteArray CallBody(int state, const char* incoming, const char* name = nullptr) {
    uint8_t b[kLiveRecordBytes] = {};
    b[4] = uint8_t(state);
    b[6] = 1;
    b[8] = 0x01;
    std::memcpy(b + 9, incoming, std::strlen(incoming));
    if (name) {
        b[8] |= 0x40;
        std::memset(b + 29, ' ', 35);
        std::memcpy(b + 29, "CHANNEL1", 8);
        std::memcpy(b + 41, "20240501", 8);
        std::memcpy(b + 53, name, std::strlen(name));
        std::memcpy(b + 61, "WAV", 3);
    }
    return QByteArray(reinterpret_cast<const char*>(b), sizeof b);
}

// Two units: the "All" page and one page per unit; unit 0 has two channel grids.
struct Pane : ::testing::Test {
    CommandHost host;
    CallLogSettings settings;
    std::unique_ptr<CChildView> pane;
    CMyGridCtrl* all = nullptr;
    CMyGridCtrl* unit = nullptr;
    CLogGridView* view = nullptr;  // unit 0's page

    void SetUp() override {
        LogFieldFormatTable() = {};
        pane = std::make_unique<CChildView>(2, false, &host, settings);
        pane->UpdateUnitChannels(0, 2);
        all = pane->PageGrid(0);
        unit = pane->PageGrid(1);
        pane->SelectPage(1, -1);
        view = pane->CurrentGridView();
        ASSERT_EQ(view->Grid(), unit);
        pane->resize(900, 400);
        pane->show();
        QApplication::processEvents();
    }
    void call(int channel, const char* incoming, const char* name) {
        pane->UpdateLiveCall(0, channel, CallBody(3, incoming, name));
    }
    int rowOf(CMyGridCtrl* g, const char* incoming) {
        for (int r = 0; r < g->Rows(); ++r)
            if (g->CellText(*g->RowAt(r), LogColumn::Incoming) == incoming) return r;
        return -1;
    }
    void select(std::initializer_list<int> rows) {
        view->clearSelection();
        for (int r : rows)
            view->selectionModel()->select(unit->index(r, 0), QItemSelectionModel::Select |
                                                                  QItemSelectionModel::Rows);
        view->selectionModel()->setCurrentIndex(unit->index(*rows.begin(), 1),
                                                QItemSelectionModel::NoUpdate);
    }
    std::vector<std::pair<int, int>> plays() const { return host.commands; }
};

}  // namespace

TEST_F(Pane, NextAndPrevMoveTheFocusAndPlayTheRow) {
    // Newest first: c3 (no recording), event, c2, c1.
    call(0, "c1", "100001");
    call(1, "c2", "100002");
    pane->AddEventRow(1, "Connect ok", QDateTime(), 2);
    call(0, "c3", nullptr);
    ASSERT_EQ(unit->Rows(), 4);
    EXPECT_EQ(view->FocusRow(), -1);
    EXPECT_TRUE(pane->CanPlayNext());
    EXPECT_TRUE(pane->CanPlayPrev());

    // Without a focus row Next starts at the top; a row without a recording stops the player.
    pane->PlayNextRow();
    EXPECT_EQ(view->FocusRow(), 0);
    EXPECT_EQ(host.stops, 1);
    EXPECT_TRUE(view->selectionModel()->isRowSelected(0, {}));
    pane->PlayNextRow();  // the event row
    EXPECT_EQ(host.stops, 2);
    pane->PlayNextRow();
    EXPECT_EQ(plays(), (std::vector<std::pair<int, int>>{{2, ID_GRID_PLAY}}));
    pane->PlayNextRow();
    EXPECT_EQ(view->FocusRow(), 3);
    EXPECT_FALSE(pane->CanPlayNext());
    pane->PlayNextRow();  // the last row: nothing
    EXPECT_EQ(view->FocusRow(), 3);
    EXPECT_EQ(plays().size(), 2u);

    // Rows hidden by the filter are stepped over both ways.
    pane->Settings().showSystem = false;
    pane->ApplyMessageKindFilter();
    pane->PlayPrevRow();
    EXPECT_EQ(view->FocusRow(), 2);
    pane->PlayPrevRow();
    EXPECT_EQ(view->FocusRow(), 0);
    EXPECT_FALSE(pane->CanPlayPrev());
    pane->PlayPrevRow();
    EXPECT_EQ(view->FocusRow(), 0);
    EXPECT_EQ(plays().back(), std::make_pair(2, int(ID_GRID_PLAY)));

    // Without a focus row, Prev starts at the bottom.
    view->setCurrentIndex({});
    pane->PlayPrevRow();
    EXPECT_EQ(view->FocusRow(), 3);
}

TEST_F(Pane, NextAndPrevNeedTwoCallRowsAndAGrid) {
    pane->AddEventRow(1, "Connect ok", QDateTime(), 2);
    call(0, "c1", "100001");
    pane->AddEventRow(1, "Connect lost", QDateTime(), 3);
    EXPECT_FALSE(pane->CanPlayNext());
    EXPECT_FALSE(pane->CanPlayPrev());
    call(0, "c2", "100002");
    EXPECT_TRUE(pane->CanPlayNext());

    // A pane without grids offers nothing and does nothing.
    CChildView monitor(2, true, &host, settings);
    EXPECT_FALSE(monitor.CanPlayNext());
    EXPECT_FALSE(monitor.ActivateCurrentGrid());
    monitor.PlayNextRow();
    EXPECT_TRUE(pane->ActivateCurrentGrid());
}

TEST_F(Pane, DeleteRowsTakesTheCopiesAndLeavesLiveCalls) {
    call(0, "c1", "100001");
    call(1, "c2", "100002");
    call(0, "c3", "100003");
    pane->UpdateLiveCall(0, 1, CallBody(1, "live"));
    pane->UpdateLiveCall(1, 0, CallBody(3, "other unit", "100009"));
    ASSERT_EQ(unit->Rows(), 4);
    ASSERT_EQ(all->Rows(), 5);
    const int live = rowOf(unit, "live");
    select({live, rowOf(unit, "c3"), rowOf(unit, "c1")});
    pane->OnGridCommand(ID_EDIT_DELETE_ROW);

    auto texts = [&](CMyGridCtrl* g) {
        std::set<QString> out;
        for (int r = 0; r < g->Rows(); ++r) out.insert(g->CellText(*g->RowAt(r), LogColumn::Incoming));
        return out;
    };
    EXPECT_EQ(texts(unit), (std::set<QString>{"live", "c2"}));
    EXPECT_EQ(texts(all), (std::set<QString>{"live", "c2", "other unit"}));
    EXPECT_EQ(pane->ChannelGrid(0, 0)->Rows(), 0);  // hidden channel pages keep no ended call
    EXPECT_EQ(pane->ChannelGrid(0, 1)->Rows(), 1);  // the live call
    EXPECT_EQ(unit->RowCount(), 2);
    EXPECT_EQ(unit->ChannelRowCount(), 2);
    // The old focus row index is selected again.
    EXPECT_EQ(view->FocusRow(), std::min(live, unit->Rows() - 1));
    // The live call still closes through its copies.
    pane->UpdateLiveCall(0, 1, CallBody(3, "live", "100004"));
    EXPECT_FALSE(all->RowAt(rowOf(all, "live"))->state & kNotesReadOnly);

    // Everything deleted (F8 on the grid): the grid is empty again; nothing selected: only the
    // beep.
    view->selectAll();
    QTest::keyClick(view, Qt::Key_F8);
    EXPECT_EQ(unit->Rows(), 0);
    EXPECT_TRUE(unit->IsEmpty());
    EXPECT_EQ(texts(all), (std::set<QString>{"other unit"}));
    EXPECT_FALSE(pane->IsGridCommandEnabled(ID_EDIT_DELETE_ROW));
    view->OnDeleteRows();
}

TEST_F(Pane, DoubleClickPlaysARecordingOrListensToACallInProgress) {
    call(0, "c1", "100001");
    call(0, "c2", nullptr);
    pane->UpdateLiveCall(0, 1, CallBody(1, "live"));
    const int notes = unit->ColumnOf(LogColumn::Notes);
    for (int column : {1, notes}) {
        emit view->doubleClicked(unit->index(rowOf(unit, "live"), column));
        emit view->doubleClicked(unit->index(rowOf(unit, "c1"), 1));
        emit view->doubleClicked(unit->index(rowOf(unit, "c2"), 1));  // nothing to play
    }
    // The Notes cell of a finished call is edited, not activated.
    emit view->doubleClicked(unit->index(rowOf(unit, "c1"), notes));
    EXPECT_EQ(host.examined, (std::vector<std::pair<int, int>>{{0, 1}, {0, 1}}));
    EXPECT_EQ(plays(), (std::vector<std::pair<int, int>>{{rowOf(unit, "c1"), ID_GRID_PLAY},
                                                         {rowOf(unit, "c1"), ID_GRID_PLAY}}));
    host.menus["MenuPlay"] = false;
    emit view->doubleClicked(unit->index(rowOf(unit, "c1"), 1));
    EXPECT_EQ(plays().size(), 2u);
}

TEST_F(Pane, CopyFieldAndCopyRowsUseTheShownTexts) {
    call(0, "5551234", "100001");
    call(1, "5550000", "100002");
    select({0, 1});
    view->setCurrentIndex(unit->index(1, unit->ColumnOf(LogColumn::Incoming)));
    view->RunCommand(ID_GRID_COPY_FIELD);
    EXPECT_EQ(QApplication::clipboard()->text(), "5551234");

    LogFieldFormatTable().table[5] = 1;  // Act hidden: not copied
    unit->AutoSizeColumns(-1);
    select({0, 1});
    pane->OnGridCommand(ID_EDIT_COPY);
    const QStringList lines = QApplication::clipboard()->text().split('\n');
    ASSERT_EQ(lines.size(), 3);  // two rows and the end of the last line
    const QStringList cells = lines[1].split('\t');
    EXPECT_EQ(cells.size(), unit->columnCount() - 1);
    EXPECT_TRUE(cells.contains("5551234"));
    EXPECT_TRUE(cells.contains("100001.WAV"));
    EXPECT_TRUE(lines[0].contains("5550000"));
    // Ctrl+C on the grid copies the same.
    QApplication::clipboard()->clear();
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), lines.join('\n'));
    LogFieldFormatTable() = {};
}

TEST_F(Pane, EditRowOpensTheNotesOfTheFocusRowOnly) {
    call(0, "c1", "100001");
    call(0, "c2", "100002");
    call(0, "c3", "100003");
    select({1});
    ASSERT_TRUE(pane->IsGridCommandEnabled(ID_EDIT_ROW));
    QTest::keyClick(view, Qt::Key_F2);
    ASSERT_TRUE(view->IsEditing());
    auto* editor = view->viewport()->findChild<QLineEdit*>();
    ASSERT_TRUE(editor);
    editor->setText("call back");
    // Ending the edit (as any command does first) keeps the text in every copy.
    view->CommitNotesEdit();
    EXPECT_FALSE(view->IsEditing());
    EXPECT_EQ(all->RowAt(rowOf(all, "c2"))->Notes(), "call back");

    select({0, 1, 2});  // more than two rows: no edit
    pane->OnGridCommand(ID_EDIT_ROW);
    EXPECT_FALSE(view->IsEditing());
    host.menus["MenuEditComment"] = false;
    select({0});
    EXPECT_FALSE(pane->IsGridCommandEnabled(ID_EDIT_ROW));
    view->OnEditRow();
    EXPECT_FALSE(view->IsEditing());
}

TEST_F(Pane, PopupOffersOneRowOrSeveralRowsCommands) {
    call(0, "c1", "100001");
    call(0, "c2", nullptr);
    pane->UpdateLiveCall(0, 1, CallBody(1, "live", "100003"));
    auto items = [&](int focus, std::initializer_list<int> rows) {
        select(rows);
        view->selectionModel()->setCurrentIndex(unit->index(focus, 0), QItemSelectionModel::NoUpdate);
        QMenu menu;
        view->FillRowPopup(&menu);
        std::map<QString, bool> out;
        for (QAction* a : menu.actions())
            if (!a->isSeparator()) out[a->text()] = a->isEnabled();
        out["default: " + (menu.defaultAction() ? menu.defaultAction()->text() : QString())] = true;
        return out;
    };
    const int c1 = rowOf(unit, "c1"), c2 = rowOf(unit, "c2"), live = rowOf(unit, "live");
    const std::map<QString, bool> one = items(c1, {c1});
    EXPECT_EQ(one.size(), 14u);
    EXPECT_TRUE(one.at("&Play"));
    EXPECT_TRUE(one.at("Export selected entry's to Excel format"));
    EXPECT_TRUE(one.at("Export selected entry's to XML format"));
    EXPECT_TRUE(one.at("default: &Play"));
    EXPECT_FALSE(one.at("Delete Archive &File\tCtrl+F8"));  // the unit is monitored
    EXPECT_TRUE(one.at("&Edit Notes\tF2"));
    // No recording: nothing to play or fetch, De&select is the default item.
    const std::map<QString, bool> none = items(c2, {c2});
    EXPECT_FALSE(none.at("&Play"));
    EXPECT_FALSE(none.at("Do&wnload to Archive"));
    EXPECT_TRUE(none.at("default: De&select"));
    EXPECT_TRUE(none.at("Copy &Field"));
    // A live call: not played from the log, its notes not edited.
    const std::map<QString, bool> running = items(live, {live});
    EXPECT_FALSE(running.at("&Play"));
    EXPECT_FALSE(running.at("&Edit Notes\tF2"));
    EXPECT_TRUE(running.at("&Delete Row\tF8"));

    const std::map<QString, bool> several = items(c1, {c1, c2, live});
    EXPECT_EQ(several.size(), 10u);
    EXPECT_TRUE(several.at("Export selected entry's to MS Access format"));
    EXPECT_TRUE(several.at("Play Selected"));
    EXPECT_TRUE(several.at("&Delete\tF8"));
    EXPECT_TRUE(several.at("default: De&select"));
    host.menus["MenuLocalOp"] = false;
    host.menus["MenuPlay"] = false;
    const std::map<QString, bool> restricted = items(c1, {c1, c2});
    EXPECT_FALSE(restricted.at("Delete Archive &File\tCtrl+F8"));
    EXPECT_FALSE(restricted.at("Play Selected"));
    EXPECT_TRUE(restricted.at("Do&wnloads to Archive"));
}

TEST_F(Pane, CommandsOverTheSelectionSkipLiveSystemAndEmptyRows) {
    call(0, "c1", "100001");
    pane->AddEventRow(1, "Connect ok", QDateTime(), 2);
    call(0, "c2", nullptr);
    call(1, "c3", "100003");
    pane->UpdateLiveCall(0, 1, CallBody(1, "live", "100004"));
    ASSERT_EQ(unit->Rows(), 5);
    const int c1 = rowOf(unit, "c1"), c3 = rowOf(unit, "c3");
    const std::vector<int> calls{std::min(c1, c3), std::max(c1, c3)};
    for (int id : {ID_GRID_PLAY_SELECTED, ID_GRID_DOWNLOADS_TO_ARCHIVE,
                   ID_GRID_DOWNLOAD_SELECTED_TO}) {
        SCOPED_TRACE(id);
        host.rowCommands.clear();
        view->selectAll();
        ASSERT_TRUE(view->RunCommand(id));
        ASSERT_EQ(host.rowCommands.size(), 1u);
        EXPECT_EQ(host.rowCommands[0].second, id);
        EXPECT_EQ(host.rowCommands[0].first, calls);
    }
    // Delete Archive File only for rows read from the local copy of an unmonitored unit.
    host.rowCommands.clear();
    view->selectAll();
    view->RunCommand(ID_GRID_DELETE_ARCHIVE_FILES);
    EXPECT_TRUE(host.rowCommands.empty());
    host.monitored = false;
    view->selectAll();
    view->RunCommand(ID_GRID_DELETE_ARCHIVE_FILES);
    ASSERT_EQ(host.rowCommands.size(), 1u);
    EXPECT_EQ(host.rowCommands[0].first, calls);
    EXPECT_FALSE(view->selectionModel()->hasSelection());
    EXPECT_FALSE(view->RunCommand(12345));  // not a grid command
}
