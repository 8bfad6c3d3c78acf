// The call-log grid's commands as the view runs them: the row popup, copy, delete, edit notes,
// the commands over the selected rows, and next and previous play. The view owns the focus row
// and the selection; the grid and the frame (through the grid's host) do the work.

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>

#include <algorithm>

#include "mainwnd/call_log_export.h"
#include "mainwnd/call_log_requests.h"
#include "mainwnd/grid_images.h"
#include "mainwnd/log_grid_view.h"
#include "mainwnd/my_find_dlg.h"
#include "mainwnd/my_grid_ctrl.h"
#include "platform/setting_keys.h"

namespace {

// What each command of the grid does; RunCommand serves exactly the ids of this table.
enum class GridAction {
    Deselect,
    CopyField,
    Copy,
    DeleteRows,
    EditRow,
    // Acts on the focus row alone. The host is given the row and the command id, so the five ids
    // that share this action stay distinguishable there.
    RowRecording,
    // Acts on the selected rows as one batch; here too the host tells the commands apart by the id
    // it is handed.
    Rows,
    Find,
    FindNext,
    Renumber,
    Export,
};

// Looks the id up by a linear scan and answers with a pointer into the static table, so the result
// stays valid after the call. A null result means the id is not one of the grid's commands, which
// ServesCommand and RunCommand both rely on.
const GridAction* gridAction(int id) {
    // Several ids may share an action: ID_EDIT_COPY and ID_GRID_COPY_ROW both lead to Copy. An
    // entry here makes an id runnable; whether it is enabled is decided separately in
    // IsCommandEnabled, so a new command needs a place in both.
    static const std::pair<int, GridAction> table[] = {
        {ID_GRID_DESELECT, GridAction::Deselect},
        {ID_GRID_COPY_FIELD, GridAction::CopyField},
        {ID_GRID_COPY_ROW, GridAction::Copy},
        {ID_EDIT_COPY, GridAction::Copy},
        {ID_GRID_DELETE_ROW, GridAction::DeleteRows},
        {ID_GRID_DELETE_ROWS, GridAction::DeleteRows},
        {ID_EDIT_DELETE_ROW, GridAction::DeleteRows},
        {ID_GRID_EDIT_NOTES, GridAction::EditRow},
        {ID_EDIT_ROW, GridAction::EditRow},
        {ID_GRID_PLAY, GridAction::RowRecording},
        {ID_GRID_PLAY_TO_FILE, GridAction::RowRecording},
        {ID_GRID_DOWNLOAD, GridAction::RowRecording},
        {ID_GRID_DOWNLOAD_TO, GridAction::RowRecording},
        {ID_GRID_DELETE_ARCHIVE_FILE, GridAction::RowRecording},
        {ID_GRID_PLAY_SELECTED, GridAction::Rows},
        {ID_GRID_DOWNLOADS_TO_ARCHIVE, GridAction::Rows},
        {ID_GRID_DOWNLOAD_SELECTED_TO, GridAction::Rows},
        {ID_GRID_DELETE_ARCHIVE_FILES, GridAction::Rows},
        {ID_EDIT_FIND, GridAction::Find},
        {ID_EDIT_FIND_NEXT, GridAction::FindNext},
        {ID_GRID_RENUMBER, GridAction::Renumber},
        {ID_GRID_EXPORT_EXCEL, GridAction::Export},
        {ID_GRID_EXPORT_ACCESS, GridAction::Export},
        {ID_GRID_EXPORT_XML, GridAction::Export},
        {ID_GRID_EXPORT_SELECTED_EXCEL, GridAction::Export},
        {ID_GRID_EXPORT_SELECTED_ACCESS, GridAction::Export},
        {ID_GRID_EXPORT_SELECTED_XML, GridAction::Export},
    };
    // The binding has to be a reference: the address returned below must be that of the table's
    // entry, not of a copy that ends with the loop.
    for (const auto& [command, action] : table)
        if (command == id) return &action;
    return nullptr;
}

// Without a host the answer is no, so every command that depends on a menu setting is off until
// the grid has one.
bool allowed(const CMyGridCtrl* grid, const char* key) {
    ICallLogHost* host = grid->Host();
    return host && host->MenuAllowed(key);
}

// Selected rows that have a line (rows hidden by the filter are not acted on), top first.
std::vector<int> selectedRows(const QItemSelectionModel* model, const CMyGridCtrl* grid) {
    std::vector<int> rows;
    if (!model) return rows;
    for (const QItemSelectionRange& range : model->selection()) {
        // The log is a flat table, so ranges below some parent item are not rows of it.
        if (!range.isValid() || range.parent().isValid()) continue;
        for (int r = range.top(); r <= range.bottom(); ++r) {
            // The null test lets callers use RowAt on the returned rows without testing again.
            const CallLogRow* row = grid->RowAt(r);
            if (row && !row->hidden) rows.push_back(r);
        }
    }
    // The selection holds its ranges in no fixed order and one row can lie in several of them.
    // Sorting comes first because unique drops only neighbouring duplicates: ranges 5-6 and 2-5
    // give 5, 6, 2, 3, 4, 5, then 2, 3, 4, 5, 6.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

}  // namespace

// Beeps on an empty result, so callers just return without a signal of their own. Code that merely
// wants to know the number uses GetSelectedRowCount, which stays silent.
std::vector<int> CLogGridView::CollectSelectedRows() const {
    std::vector<int> rows = selectedRows(selectionModel(), m_grid);
    if (rows.empty()) QApplication::beep();
    return rows;
}

// Hidden rows are left out here as well, so this can be less than the number of rows the selection
// model holds. Each call walks the whole selection again.
int CLogGridView::GetSelectedRowCount() const {
    return static_cast<int>(selectedRows(selectionModel(), m_grid).size());
}

// Called before anything that removes rows, hands them to the host or opens the popup, so that a
// note still being typed reaches the grid first. Does nothing when no editor is open.
void CLogGridView::CommitNotesEdit() {
    if (state() != QAbstractItemView::EditingState) return;
    // The in-place editor is the viewport's child; its text is kept, then it closes.
    const auto editors = viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* editor : editors) {
        // The text must be committed before the editor closes, since closing alone does not write
        // it to the model. NoHint keeps the view from opening an editor on a neighbouring cell.
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

// ---------------------------------------------------------------------------------------------
// Copy, delete and edit

void CLogGridView::OnCopyField() {
    // Takes the cell of the current index, whatever rows are selected, and copies its text as
    // displayed.
    const QModelIndex current = currentIndex();
    if (!current.isValid()) {
        QApplication::beep();
        return;
    }
    QApplication::clipboard()->setText(m_grid->data(current, Qt::DisplayRole).toString());
}

void CLogGridView::OnCopy() {
    const std::vector<int> rows = CollectSelectedRows();
    if (rows.empty()) return;
    // The shown columns in their on-screen order, one line per row, cells apart by tabs.
    std::vector<int> columns;
    // The loop runs over visual positions and stores logical columns, which is what the model's
    // index takes. With a header order of 2, 0, 1 and column 1 hidden, the list becomes 2, 0.
    for (int v = 0; v < m_header->count(); ++v) {
        const int c = m_header->logicalIndex(v);
        if (!m_header->isSectionHidden(c)) columns.push_back(c);
    }
    QString text;
    for (int r : rows) {
        for (size_t i = 0; i < columns.size(); ++i) {
            // The tab goes in front of every cell but the first, so a line has no trailing tab.
            // The line break, in contrast, follows every row, the last one included.
            if (i) text += QLatin1Char('\t');
            text += m_grid->data(m_grid->index(r, columns[i]), Qt::DisplayRole).toString();
        }
        text += QLatin1Char('\n');
    }
    QApplication::clipboard()->setText(text);
}

void CLogGridView::OnDeleteRows() {
    // The edit triggers double as the view's read-only switch: with none set, rows may not be
    // deleted either. IsCommandEnabled reads the same switch.
    if (editTriggers() == QAbstractItemView::NoEditTriggers) {
        QApplication::beep();
        return;
    }
    const std::vector<int> rows = CollectSelectedRows();
    if (rows.empty()) return;
    // The note is written while its row still exists and the collected row numbers still hold.
    CommitNotesEdit();
    // Focus row and column are read before the deletion, because removing rows moves or
    // invalidates the current index. With no current index the column is -1, which becomes 0.
    const int oldFocus = FocusRow();
    const int column = std::max(0, currentIndex().column());
    clearSelection();
    m_grid->DeleteRows(rows);
    reselectAfterDelete(oldFocus, column);
}

// Puts the focus on the row that moved into the old place, or on the last row if the old place is
// gone. With 6 rows left, an old focus of 3 gives row 3 and an old focus of 7 gives row 5.
void CLogGridView::reselectAfterDelete(int oldFocus, int column) {
    const int rows = m_grid->Rows();
    // With an empty table, or no focus row before the deletion, nothing is selected again.
    if (rows == 0 || oldFocus < 0) return;
    const QModelIndex index = m_grid->index(std::min(oldFocus, rows - 1), column);
    selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(index);
}

void CLogGridView::OnEditRow() {
    // This test covers the read-only switch, the selection and the menu setting, so F2 and the
    // menu command obey the same rules.
    if (!IsCommandEnabled(ID_EDIT_ROW)) return;
    const int notes = m_grid->ColumnOf(LogColumn::Notes);
    const int row = FocusRow();
    // Gives up when there is no Notes column, no focus row or more than two selected rows. With
    // two selected, the note of the focus row is the one edited.
    if (notes < 0 || row < 0 || GetSelectedRowCount() > 2) return;
    edit(m_grid->index(row, notes));
}

// ---------------------------------------------------------------------------------------------
// Next and previous play

bool CLogGridView::CanPlayNext() const {
    return m_grid->CanPlayNext(FocusRow());
}

bool CLogGridView::CanPlayPrev() const {
    return m_grid->CanPlayPrev(FocusRow());
}

// A negative answer from the grid means there is no further row to play, and focus and selection
// then stay as they are. Otherwise the row is focused before playing starts. PlayPrevRow mirrors
// this.
void CLogGridView::PlayNextRow() {
    const int next = m_grid->NextPlayRow(FocusRow());
    if (next < 0) return;
    focusPlayRow(next, 2);
    m_grid->PlayRowAt(next);
}

void CLogGridView::PlayPrevRow() {
    const int prev = m_grid->PrevPlayRow(FocusRow());
    if (prev < 0) return;
    // The negative margin brings the two rows above into view, since playing moves upwards.
    focusPlayRow(prev, -2);
    m_grid->PlayRowAt(prev);
}

void CLogGridView::focusPlayRow(int row, int margin) {
    setFocus();
    const QModelIndex index = m_grid->index(row, 0);
    // The index names column 0, but the Rows flag widens the selection to the whole row and
    // replaces what was selected before.
    selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The rows that will be played next are in view too.
    const int shown = shownOf(row);
    // Works in shown positions, so hidden rows do not use up the margin. Position 10 with margin 2
    // asks for 12; with 12 shown rows the clamp makes it 11. The inner max keeps the clamp's
    // bounds in order when nothing is shown.
    const int ahead = modelOf(std::clamp(shown + margin, 0, std::max(0, ShownRows() - 1)));
    if (ahead >= 0) scrollTo(m_grid->index(ahead, 0));
    // The row itself is scrolled to last, so it wins if the page is too small for both rows.
    scrollTo(index);
}

// ---------------------------------------------------------------------------------------------
// Commands and their rules

bool CLogGridView::IsCommandEnabled(int id) const {
    const bool editing = editTriggers() != QAbstractItemView::NoEditTriggers;
    const bool anySelected = selectionModel() && selectionModel()->hasSelection();
    switch (id) {
        case ID_EDIT_DELETE_ROW:
        case ID_GRID_DELETE_ROW:
        case ID_GRID_DELETE_ROWS: return editing && anySelected;
        case ID_EDIT_ROW:
            return editing && anySelected && allowed(m_grid, SettingKey::MenuEditComment);
        case ID_EDIT_COPY:
        case ID_GRID_COPY_ROW: return anySelected;
        case ID_GRID_COPY_FIELD: return currentIndex().isValid();
        case ID_GRID_DESELECT: return true;
        case ID_GRID_RENUMBER: return !m_grid->IsEmpty();
        // Find is off while its dialog is open, because the view keeps track of a single dialog.
        case ID_EDIT_FIND: return m_grid->Rows() >= 2 && !m_findDlg;
        case ID_EDIT_FIND_NEXT:
            // Needs an earlier hit to continue from. Opening the dialog or missing a match sets
            // m_searchRestart and resets m_lastHit, which turns the command off until the next
            // hit.
            return m_grid->Rows() >= 2 && !m_searchRestart && !m_findDlg && m_lastHit != -1;
        // Commands over the selection follow the same settings as their one-row forms.
        case ID_GRID_PLAY_SELECTED:
            // The selection is not looked at here; RunCommand beeps if it turns out to hold no
            // suitable row.
            return allowed(m_grid, SettingKey::MenuPlay);
        case ID_GRID_DOWNLOADS_TO_ARCHIVE:
            return allowed(m_grid, SettingKey::MenuDownload);
        case ID_GRID_DOWNLOAD_SELECTED_TO:
            return allowed(m_grid, SettingKey::MenuDownloadTo);
        case ID_GRID_DELETE_ARCHIVE_FILES:
            return editing && allowed(m_grid, SettingKey::MenuLocalOp);
        // These export the whole log, so unlike the three below they need no selection.
        case ID_GRID_EXPORT_EXCEL:
        case ID_GRID_EXPORT_ACCESS:
        case ID_GRID_EXPORT_XML: return HasExportableRow(*m_grid);
        case ID_GRID_EXPORT_SELECTED_EXCEL:
        case ID_GRID_EXPORT_SELECTED_ACCESS:
        case ID_GRID_EXPORT_SELECTED_XML: return anySelected && HasExportableRow(*m_grid);
        default: break;
    }
    // The row popup's rules for the focus row.
    const int row = FocusRow();
    const CallLogRow* r = m_grid->RowAt(row);
    // Everything from here on is about one row, so without a focus row the remaining commands are
    // off.
    if (!r) return false;
    // A file name counts as a recording only while the grid has the file name column; the popup's
    // bold item uses the same pair of tests.
    const bool recording = r->HasFile() && m_grid->ColumnOf(LogColumn::FileName) >= 0;
    const bool live = m_grid->IsLiveCallRow(row, nullptr, nullptr);
    RowMenuRules rules;
    rules.play = allowed(m_grid, SettingKey::MenuPlay);
    rules.playTo = allowed(m_grid, SettingKey::MenuPlayTo);
    rules.download = allowed(m_grid, SettingKey::MenuDownload);
    rules.downloadTo = allowed(m_grid, SettingKey::MenuDownloadTo);
    rules.localOp = allowed(m_grid, SettingKey::MenuLocalOp);
    // Combines what the row is, how many rows are selected and what the settings permit into one
    // state, so the five recording commands below are judged from the same facts.
    const RowCommandState st = RowPopupState(recording, live, m_grid->IsLocalArchiveRow(row),
                                             GetSelectedRowCount(), rules);
    switch (id) {
        case ID_GRID_PLAY: return st.play;
        case ID_GRID_PLAY_TO_FILE: return st.playToFile;
        case ID_GRID_DOWNLOAD: return st.download;
        case ID_GRID_DOWNLOAD_TO: return st.downloadTo;
        case ID_GRID_DELETE_ARCHIVE_FILE: return st.deleteArchiveFile;
        case ID_GRID_EDIT_NOTES:
            // A call in progress cannot have its notes edited from the popup. When the command is
            // run, OnEditRow applies the ID_EDIT_ROW test as well.
            return !live && allowed(m_grid, SettingKey::MenuEditComment);
        default: return false;
    }
}

// Tells whether the id belongs to the grid at all, not whether it can run now.
bool CLogGridView::ServesCommand(int id) {
    return gridAction(id) != nullptr;
}

// The result says whether the id was the grid's, not whether anything was done: a command refused
// with a beep still returns true, so the caller does not look for another handler.
bool CLogGridView::RunCommand(int id) {
    ICallLogHost* host = m_grid->Host();
    const GridAction* action = gridAction(id);
    if (!action) return false;
    switch (*action) {
        case GridAction::Deselect: clearSelection(); return true;
        case GridAction::CopyField: OnCopyField(); return true;
        case GridAction::Copy: OnCopy(); return true;
        case GridAction::DeleteRows: OnDeleteRows(); return true;
        case GridAction::EditRow: OnEditRow(); return true;
        case GridAction::Find: OnFindCommand(); return true;
        case GridAction::FindNext: OnFindNext(); return true;
        case GridAction::Renumber:
            // The only action that is dropped silently here when it is disabled.
            if (IsCommandEnabled(id)) m_grid->OnRenumber();
            return true;
        case GridAction::Export: OnExport(id); return true;
        case GridAction::RowRecording: {
            const int row = FocusRow();
            // The enabled state is tested again at this point, because a command can arrive
            // without a menu or key handler having asked first.
            if (row < 0 || !host || !IsCommandEnabled(id)) {
                QApplication::beep();
                return true;
            }
            // Comes before the host is called, so the host finds the finished note in the grid.
            CommitNotesEdit();
            host->OnRecordingCommand(m_grid, row, id);
            return true;
        }
        // Leaves the switch for the batch code below; the other actions have returned by now.
        case GridAction::Rows: break;
    }

    // A command over the selected rows: calls of the tables with a recording, never the open
    // call or a call in progress.
    CommitNotesEdit();
    if (!host || !IsCommandEnabled(id)) {
        QApplication::beep();
        return true;
    }
    const std::vector<int> selected = CollectSelectedRows();
    if (selected.empty()) return true;
    // Persistent indexes follow their rows when the host's work moves or removes others, and
    // become invalid when their own row goes. Plain row numbers would point at the wrong calls
    // after the first change.
    QList<QPersistentModelIndex> rows;
    for (int r : selected) {
        // Unsuitable rows are skipped rather than stopping the batch: of selected rows 3, 4 and 5,
        // where 4 has no file, the host gets 3 and 5. RowAt needs no null test, as
        // CollectSelectedRows returns only rows that have a line.
        if (!m_grid->IsCommandRow(r) || !m_grid->RowAt(r)->HasFile()) continue;
        if (id == ID_GRID_DELETE_ARCHIVE_FILES && !m_grid->IsLocalArchiveRow(r)) continue;
        rows.push_back(QPersistentModelIndex(m_grid->index(r, 0)));
    }
    // Rows were selected, but none of them suits the command; CollectSelectedRows has not beeped
    // in this case.
    if (rows.isEmpty()) {
        QApplication::beep();
        return true;
    }
    // Focus is kept in two forms: the persistent index finds the same call again after a download
    // or play, while the plain row number serves to pick a neighbour once rows have been deleted.
    const QPersistentModelIndex focus(currentIndex());
    const int oldFocus = FocusRow();
    const int column = std::max(0, currentIndex().column());
    // As in OnDeleteRows, the selection is emptied before the rows go, and a single row is
    // selected again afterwards.
    if (id == ID_GRID_DELETE_ARCHIVE_FILES) clearSelection();
    host->OnRowsCommand(m_grid, rows, id);
    if (id == ID_GRID_DELETE_ARCHIVE_FILES) {
        reselectAfterDelete(oldFocus, column);
    } else if (focus.isValid()) {
        scrollTo(focus);
    }
    viewport()->update();
    return true;
}

void CLogGridView::OnExport(int id) {
    ICallLogHost* host = m_grid->Host();
    // Tells the three whole-log exports from the three for selected rows; the format is left to
    // the id passed to the host.
    const bool all = id == ID_GRID_EXPORT_EXCEL || id == ID_GRID_EXPORT_ACCESS ||
                     id == ID_GRID_EXPORT_XML;
    if (!host || !HasExportableRow(*m_grid)) {
        QApplication::beep();
        return;
    }
    // Text still in the Notes editor has to reach the grid before its rows are exported.
    CommitNotesEdit();
    std::vector<int> rows;
    // For a whole-log export the list stays empty and the flag passed with it speaks for all rows.
    // An empty list without the flag never reaches the host.
    if (!all) {
        rows = CollectSelectedRows();
        if (rows.empty()) return;
    }
    host->OnExportCommand(m_grid, rows, all, id);
    viewport()->update();
}

// ---------------------------------------------------------------------------------------------
// Find

void CLogGridView::OnFindCommand() {
    if (m_findDlg) return;
    auto* dlg = new CMyFindDlg(this);
    // The dialog starts from the shared find settings, and onFindReplace stores them back there,
    // so the last search text is offered again.
    dlg->SetState(CallLogFind());
    connect(dlg, &CMyFindDlg::findNext, this, &CLogGridView::onFindReplace);
    // Closing (Cancel, a hit, another window activated) ends the grid's hold on it.
    connect(dlg, &QDialog::finished, this, [this, dlg] {
        // The comparison keeps a late signal from an earlier dialog from clearing the pointer to a
        // newer one.
        if (m_findDlg == dlg) m_findDlg = nullptr;
    });
    m_findDlg = dlg;
    dlg->show();
    dlg->raise();
    dlg->activateWindow();
    // Any earlier hit is forgotten, so Find Next stays off until this dialog has found something.
    m_searchRestart = true;
    m_lastHit = -1;
}

void CLogGridView::onFindReplace() {
    // A local copy is needed because closing the dialog below clears m_findDlg through the
    // finished signal.
    CMyFindDlg* dlg = m_findDlg;
    if (!dlg) return;
    // Stored before the search, even if it misses, as OnFindNext searches with these settings once
    // the dialog is gone.
    CallLogFind() = dlg->State();
    // An empty text counts as a miss without searching. Otherwise the search is given the focus
    // row to continue from, or -1 when there is none.
    const int hit = CallLogFind().text.isEmpty()
                        ? -1
                        : m_grid->FindNextMatch(currentIndex().isValid() ? FocusRow() : -1,
                                                CallLogFind());
    if (hit >= 0) {
        selectFindHit(hit);
        m_searchRestart = false;
        dlg->close();
        // The keys typed next (F2, a note) belong to the row found, whichever pane had the
        // focus before.
        activateWindow();
        setFocus(Qt::OtherFocusReason);
        return;
    }
    // A miss leaves the dialog open for another try, but removes the selection so that no row
    // looks like a hit.
    clearSelection();
    m_searchRestart = true;
    m_lastHit = -1;
    QApplication::beep();
}

void CLogGridView::OnFindNext() {
    // Continues from the focus row rather than from m_lastHit, so a user who has moved on since
    // the hit searches from the new place.
    if (!m_findDlg && m_lastHit >= 0 && currentIndex().isValid()) {
        const int hit = m_grid->FindNextMatch(FocusRow(), CallLogFind());
        if (hit >= 0) {
            selectFindHit(hit);
            m_searchRestart = false;
            return;
        }
    }
    // After a miss the search state is reset, which also disables the command: after a hit at row
    // 12 and then a miss, m_lastHit is -1 and the next F3 only beeps.
    if (!m_findDlg && m_lastHit != -1) {
        m_searchRestart = true;
        m_lastHit = -1;
    }
    QApplication::beep();
}

// Records the hit as well as selecting it; m_lastHit other than -1 is what enables Find Next.
void CLogGridView::selectFindHit(int row) {
    m_lastHit = row;
    const QModelIndex index = m_grid->index(row, 0);
    selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(index);
}

namespace {

// What a popup item does, for the status bar while the item is under the pointer.
QString PopupPrompt(int id) {
    switch (id) {
    case ID_GRID_DESELECT: return CLogGridView::tr("Clear the selection");
    case ID_GRID_PLAY: return CLogGridView::tr("Play the recording of this call");
    case ID_GRID_PLAY_TO_FILE: return CLogGridView::tr("Play the recording of this call into a WAVE file");
    case ID_GRID_DOWNLOAD: return CLogGridView::tr("Download the recording into the local archive");
    case ID_GRID_DOWNLOAD_TO: return CLogGridView::tr("Download the recording to a file you choose");
    case ID_GRID_COPY_FIELD: return CLogGridView::tr("Copy the text of this cell");
    case ID_GRID_COPY_ROW: return CLogGridView::tr("Copy the selected rows");
    case ID_GRID_DELETE_ROW: return CLogGridView::tr("Remove this row from the table (the log file keeps it)");
    case ID_GRID_DELETE_ARCHIVE_FILE:
        return CLogGridView::tr("Delete the recording and its log entry from the local archive");
    case ID_GRID_EDIT_NOTES: return CLogGridView::tr("Edit the notes of this call");
    case ID_GRID_PLAY_SELECTED: return CLogGridView::tr("Play the recordings of the selected calls in turn");
    case ID_GRID_DOWNLOADS_TO_ARCHIVE:
        return CLogGridView::tr("Download the selected recordings into the local archive");
    case ID_GRID_DOWNLOAD_SELECTED_TO:
        return CLogGridView::tr("Download the selected recordings to a folder you choose");
    case ID_GRID_DELETE_ROWS: return CLogGridView::tr("Remove the selected rows from the table (the log file keeps them)");
    case ID_GRID_DELETE_ARCHIVE_FILES:
        return CLogGridView::tr("Delete the selected recordings and their log entries from the local archive");
    case ID_GRID_EXPORT_SELECTED_EXCEL:
    case ID_GRID_EXPORT_SELECTED_ACCESS:
    case ID_GRID_EXPORT_SELECTED_XML: return CLogGridView::tr("Export the selected rows to a file");
    default: return {};
    }
}

// A popup item as the unit bars' menus have them: its command, its picture, its prompt.
QAction* AddPopupItem(QMenu* menu, const QString& text, int id, bool enabled) {
    QAction* a = menu->addAction(text);
    // showRowPopup reads the id back from here and gives it to RunCommand; an item without it
    // would do nothing when chosen.
    a->setData(id);
    a->setEnabled(enabled);
    a->setIcon(GridCommandIcon(id));
    a->setStatusTip(PopupPrompt(id));
    return a;
}

}  // namespace

// Both forms of the popup end with these items, and the separator is part of the group.
void CLogGridView::addExportItems(QMenu* menu) {
    menu->addSeparator();
    for (const auto& [text, id] :
         {std::pair{tr("Export selected entry's to Excel format"), ID_GRID_EXPORT_SELECTED_EXCEL},
          std::pair{tr("Export selected entry's to MS Access format"),
                    ID_GRID_EXPORT_SELECTED_ACCESS},
          std::pair{tr("Export selected entry's to XML format"), ID_GRID_EXPORT_SELECTED_XML}}) {
        AddPopupItem(menu, text, id, IsCommandEnabled(id));
    }
}

// Builds one of two menus by the number of selected rows. Enabled states are worked out once,
// while filling, so the menu has to be filled afresh each time it opens.
void CLogGridView::FillRowPopup(QMenu* menu) {
    auto add = [&](const QString& text, int id) {
        return AddPopupItem(menu, text, id, IsCommandEnabled(id));
    };
    QAction* first = add(tr("De&select"), ID_GRID_DESELECT);
    menu->addSeparator();
    // From two rows on, the items carry the batch ids, which RunCommand applies to the selection
    // instead of the focus row.
    if (GetSelectedRowCount() >= 2) {
        add(tr("Play Selected"), ID_GRID_PLAY_SELECTED);
        add(tr("Do&wnloads to Archive"), ID_GRID_DOWNLOADS_TO_ARCHIVE);
        add(tr("Download &To..."), ID_GRID_DOWNLOAD_SELECTED_TO);
        menu->addSeparator();
        add(tr("&Delete\tF8"), ID_GRID_DELETE_ROWS);
        add(tr("Delete Archive &File\tCtrl+F8"), ID_GRID_DELETE_ARCHIVE_FILES);
        addExportItems(menu);
        menu->setDefaultAction(first);
        return;
    }
    QAction* play = add(tr("&Play"), ID_GRID_PLAY);
    add(tr("P&lay to File..."), ID_GRID_PLAY_TO_FILE);
    menu->addSeparator();
    add(tr("Do&wnload to Archive"), ID_GRID_DOWNLOAD);
    add(tr("Download &To..."), ID_GRID_DOWNLOAD_TO);
    menu->addSeparator();
    add(tr("Copy &Field"), ID_GRID_COPY_FIELD);
    add(tr("&Copy Row"), ID_GRID_COPY_ROW);
    add(tr("&Delete Row\tF8"), ID_GRID_DELETE_ROW);
    add(tr("Delete Archive &File\tCtrl+F8"), ID_GRID_DELETE_ARCHIVE_FILE);
    add(tr("&Edit Notes\tF2"), ID_GRID_EDIT_NOTES);
    addExportItems(menu);
    // Play is the bold item for a playable row when at most two rows are selected.
    const CallLogRow* r = m_grid->RowAt(FocusRow());
    // The row pointer is tested first, since there may be no focus row; the popup then falls back
    // to the first item as the bold one.
    const bool playable = r && r->HasFile() && m_grid->ColumnOf(LogColumn::FileName) >= 0 &&
                          !m_grid->IsLiveCallRow(FocusRow(), nullptr, nullptr);
    menu->setDefaultAction(playable && GetSelectedRowCount() <= 2 ? play : first);
}

void CLogGridView::keyPressEvent(QKeyEvent* event) {
    // The grid's own keys, also when no frame's menu carries them.
    if (event->matches(QKeySequence::Copy)) {
        OnCopy();
        return;
    }
    // While a note is being edited, the keys below are left to the base class, so F8 cannot remove
    // the row under the editor.
    if (state() != QAbstractItemView::EditingState) {
        const bool ctrl = event->modifiers() & Qt::ControlModifier;
        if (event->key() == Qt::Key_F8) {
            // Plain F8 removes rows from the table. Ctrl+F8 goes to the archive: with three rows
            // selected it becomes the batch command, with one the focus row's command. The key
            // counts as handled even if the command is off.
            const int id = !ctrl                        ? ID_EDIT_DELETE_ROW
                           : GetSelectedRowCount() >= 2 ? ID_GRID_DELETE_ARCHIVE_FILES
                                                        : ID_GRID_DELETE_ARCHIVE_FILE;
            if (IsCommandEnabled(id)) RunCommand(id);
            return;
        }
        if (event->key() == Qt::Key_F3 && !ctrl) {
            if (IsCommandEnabled(ID_EDIT_FIND_NEXT)) OnFindNext();
            else QApplication::beep();
            return;
        }
        if (event->key() == Qt::Key_F && ctrl) {
            if (IsCommandEnabled(ID_EDIT_FIND)) OnFindCommand();
            return;
        }
        if (event->key() == Qt::Key_F2 && !ctrl) {
            // Taken here because the base class would open its editor on the current cell, whereas
            // F2 is to edit the Notes column whichever cell is current.
            OnEditRow();
            return;
        }
    }
    QAbstractItemView::keyPressEvent(event);
}
