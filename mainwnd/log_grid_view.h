#pragma once

// The view of one call-log grid: a table that asks only for the rows on screen, applies the
// grid's column widths and hidden rows, sorts on a header click and edits notes in place.

#include <QTableView>

class CMyGridCtrl;

class CLogGridView : public QTableView {
    Q_OBJECT
public:
    explicit CLogGridView(CMyGridCtrl* grid, QWidget* parent = nullptr);

    CMyGridCtrl* Grid() const { return m_grid; }
    // The row with the focus, -1 when none.
    int FocusRow() const;
    void ApplyColumnWidths();
    void SyncHiddenRows();

private:
    void onHeaderClicked(int column);
    // The row popup: the recording commands of the focus row, enabled by its kind and settings.
    void showRowPopup(const QPoint& at);

    CMyGridCtrl* m_grid;
    bool m_anyHidden = false;
    bool m_applyingWidths = false;
};
