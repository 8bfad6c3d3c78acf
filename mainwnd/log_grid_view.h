#pragma once

// The view of one call-log grid: a table that asks only for the rows on screen, applies the
// grid's column widths and hidden rows, sorts on a header click and edits notes in place.
//
// Rows all have one height and the view keeps nothing per row: a row's place is its index times
// the height, so a call added to a grid of a million rows costs the same as to an empty one.
// (A table view's row header keeps a section per row and reallocates that list on the first
// insert after a load or a sort.) Only while the message-kind filter hides rows does the view
// keep the list of shown rows, built when it is next needed.

#include <QAbstractItemView>
#include <QPointer>

#include <vector>

#include "mainwnd/my_find_dlg.h"

class CMyGridCtrl;
class QAbstractButton;
class QHeaderView;
class QMenu;
class QToolButton;

class CLogGridView : public QAbstractItemView {
    Q_OBJECT
public:
    explicit CLogGridView(CMyGridCtrl* grid, QWidget* parent = nullptr);

    CMyGridCtrl* Grid() const { return m_grid; }
    QHeaderView* horizontalHeader() const { return m_header; }
    int RowHeight() const { return m_rowHeight; }
    // The row with the focus, -1 when none.
    int FocusRow() const;
    void ApplyColumnWidths();
    void SyncHiddenRows();
    void selectRow(int row);
    // Rows shown (not hidden by the filter) and the row shown at the top.
    int ShownRows() const;
    int TopRow() const;

    // ---- Selection helpers and the grid's commands. The view holds the focus row and the
    // selection; the grid does the work.
    // The selected rows, top first; the click beep when nothing is selected.
    std::vector<int> CollectSelectedRows() const;
    int GetSelectedRowCount() const;
    // Ends a notes edit in progress, keeping its text.
    void CommitNotesEdit();
    bool IsEditing() const { return state() == QAbstractItemView::EditingState; }
    // Runs a command of the grid (popup or routed from the Edit menu); false when it is not one.
    bool RunCommand(int id);
    // Whether RunCommand knows the id.
    static bool ServesCommand(int id);
    // Update rule of a command; false for one the grid does not have.
    bool IsCommandEnabled(int id) const;
    void OnCopyField();
    void OnCopy();
    void OnDeleteRows();
    void OnEditRow();
    // An export command: all rows or the selected ones, handed to the frame.
    void OnExport(int id);
    // Find (Ctrl+F) opens the find dialog; Find Next (F3) continues after it has closed.
    void OnFindCommand();
    void OnFindNext();
    CMyFindDlg* FindDialog() const { return m_findDlg; }
    int LastFindHit() const { return m_lastHit; }
    // Next and previous play (the player's Next and Prev outside a play list).
    void PlayNextRow();
    void PlayPrevRow();
    bool CanPlayNext() const;
    bool CanPlayPrev() const;
    // The row popup: one row's commands, or those of several rows when two or more are
    // selected; each item carries its command id in its data.
    void FillRowPopup(QMenu* menu);

    // Calls that came in above the rows on screen while the view held still, not yet seen;
    // the sign that says so (a button that shows them) is shown while there are any.
    int NewCallCount() const { return m_newCalls; }
    QAbstractButton* NewCallsButton() const;
    // The newest rows at the top again, and the view follows new calls.
    void ShowNewestCalls();

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    void doItemsLayout() override;
    void reset() override;

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void paintEvent(QPaintEvent* event) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void rowsInserted(const QModelIndex& parent, int first, int last) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void onHeaderClicked(int column);
    // The row popup: the recording commands of the focus row, enabled by its kind and settings.
    void showRowPopup(const QPoint& at);
    void addExportItems(QMenu* menu);
    // After rows went: the old focus row (clamped to the last row) selected and in view.
    void reselectAfterDelete(int oldFocus, int column);
    // Selects a row, focuses its first cell and scrolls so that `margin` rows past it show.
    void focusPlayRow(int row, int margin);
    // Shown position <-> model row; -1 when none (a hidden row has no shown position).
    int shownOf(int modelRow) const;
    int modelOf(int shown) const;
    const std::vector<int>* shownList() const;
    void rowsChanged();
    int rowsOnPage() const;
    // The mouse is over the rows, or the selected focus row is on screen: rows stay in place
    // while rows first..last come in.
    bool userHoldsRows(int first, int last) const;
    // The hold may have ended (the pointer left, the selection went): a view that followed the
    // newest calls before the hold follows them again.
    void holdMayHaveEnded();
    void updateNewCallsSign();

    // Find Next of the open dialog.
    void onFindReplace();
    void selectFindHit(int row);

    CMyGridCtrl* m_grid;
    QHeaderView* m_header;
    QPointer<CMyFindDlg> m_findDlg;
    bool m_searchRestart = true;
    int m_lastHit = -1;
    int m_rowHeight;
    bool m_applyingWidths = false;
    bool m_inGeometry = false;
    // The shown rows while the filter hides some; stale until built again.
    mutable std::vector<int> m_shown;
    mutable bool m_shownValid = false;
    // The pointer rests on the rows (the viewport's enter and leave).
    bool m_pointerInside = false;
    // The view shows the newest rows as they come: it was at the top when a hold began, and
    // the user has not scrolled away since. Rows moved by a hold are not the user's scrolling.
    bool m_following = true;
    bool m_shifting = false;
    int m_newCalls = 0;
    QToolButton* m_newCallsButton = nullptr;
};
