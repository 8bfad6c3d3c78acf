#pragma once

// The file pane of the FTP browser: a caption strip with the current FTP location and a close
// button over the list of one remote folder, in one of four styles (details, list, small and
// large icons). The view sorts on header clicks, shows the progress of a listing in its
// caption, guards in-place renaming and hands double clicks, context menus, renames and drops of
// local files to the browser.

#include <QWidget>

#include <functional>
#include <vector>

#include "mainwnd/ftp_list_model.h"

class QAbstractItemView;
class QLabel;
class QListView;
class QStackedWidget;
class QTableView;
class QToolButton;

class CFtpListView : public QWidget {
    Q_OBJECT
public:
    explicit CFtpListView(QWidget* parent = nullptr);

    CFtpListModel* Model() const { return m_model; }
    QTableView* Table() const { return m_table; }
    QListView* Icons() const { return m_icons; }
    // The view that shows the entries now.
    QAbstractItemView* CurrentView() const;

    // Rows selected, in list order; the first selected row or -1.
    std::vector<int> SelectedRows() const;
    int FirstSelected() const;
    void SelectOnly(int row);

    void SetCaptionText(const QString& text);
    QString CaptionText() const;
    // The busy strip: a text of the listing's progress; empty hides it.
    void ShowBusy(bool on, const QString& text = {});
    bool IsBusy() const { return m_bBusy; }
    // Sorts by the column (-1: the last one) in the present direction.
    void SortByColumn(int column);
    // A header click: the column of the last sort flips the direction, another sorts ascending.
    void OnHeaderClicked(int column);
    int SortColumn() const { return m_nSortColumn; }
    bool SortAscending() const { return m_bSortAscending; }
    // 59408 small icons, 59409 large icons, 59410 list, 59411 details, 59412 arrange.
    void SetViewStyle(int command);
    int ViewStyle() const { return m_nViewStyle; }
    // Starts the in-place edit of a row's name.
    void EditName(int row);
    bool IsEditing() const { return m_bEditing; }
    // Column widths as "180,80,90,90," and back.
    QString ColumnInfo() const;
    void SetColumnInfo(const QString& info);

    // Status-line hooks of sorting ("Sorting..." then the idle text).
    std::function<void(const QString&)> statusText;

signals:
    void doubleClicked(int row);
    void contextMenuAt(const QPoint& global);
    void renameRequested(int row, const QString& name);
    void editCancelled(int row);
    void localPathsDropped(const QStringList& paths);
    void closeClicked();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void keepSelectionInView();
    CFtpListModel* m_model;
    QLabel* m_caption;
    QLabel* m_busy;
    QToolButton* m_btnClose;
    QStackedWidget* m_stack;
    QTableView* m_table;
    QListView* m_icons;
    int m_nSortColumn = 0;
    bool m_bSortAscending = true;
    bool m_bBusy = false;
    bool m_bEditing = false;
    int m_nViewStyle = 59411;
};
