#pragma once

// The file list of the archive explorer and of the local-disk explorer: the folder selected in
// the paired tree in four columns (Name, Size, Type, Modified), optionally with subfolders, "..",
// the files of every subfolder, hidden files and a sound-file filter; sorted by any column;
// refilled when the folder changes on disk (a burst of changes gives one refill); a running fill
// stops on Escape or the frame's Cancel command. Double click plays a recording, opens another
// file in its program, or moves the tree. Symbolic links are listed but never followed by a
// recursive fill.

#include <QAbstractTableModel>
#include <QByteArray>
#include <QFileSystemWatcher>
#include <QHash>
#include <QIcon>
#include <QTableView>

class QListView;

#include <cstdint>
#include <memory>
#include <vector>

#include "archive/shell_list_host.h"

class CCJShellTree;

struct ShellItem {
    QByteArray path;  // the file system's bytes (names need not be valid UTF-8)
    QString name;     // display text of the Name column
    QString sortName;  // case-folded name
    QString folderKey;  // grouping: the containing folder, case-folded
    int64_t modified = 0;  // seconds since 1970; 0 outside 1970..2037
    uint32_t size = 0;     // low 32 bits of the length
    int type = 0;          // file-browser class (0 folders and unclassified)
    int depth = 0;
    bool folder = false, parent = false, hidden = false, link = false;
    // Sort keys, made once per fill by the first sort: places among the names, the type texts
    // and the containing folders.
    uint32_t nameRank = 0, typeRank = 0, folderRank = 0;
};

class CShellListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { kName, kSize, kType, kModified, kColumnCount };
    explicit CShellListModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

    void clear();
    void append(std::vector<ShellItem>& items);
    const ShellItem* item(int row) const;
    const std::vector<ShellItem>& items() const { return m_items; }
    // Sorts by the column's rules: ".." first, grouped by folder when asked, folders before
    // files, then the column's key, then the name.
    void sortItems(int column, bool ascending, bool grouping);
    void setColours(bool on) { m_colours = on; }
    QString typeText(const ShellItem& item) const;

private:
    void makeSortKeys();

    std::vector<ShellItem> m_items;
    bool m_sortKeysMade = false;
    bool m_colours = true;
    mutable QHash<QString, QString> m_typeNames;  // by extension
    mutable QIcon m_icons[2];                     // file, folder
};

class CCJShellList : public QTableView {
    Q_OBJECT
public:
    explicit CCJShellList(QWidget* parent = nullptr);
    ~CCJShellList() override;

    void SetHost(IShellListHost* host) { m_host = host; }
    void SetTreeCtrl(CCJShellTree* tree) { m_pShellTree = tree; }
    CCJShellTree* Tree() const { return m_pShellTree; }
    CShellListModel* Model() const { return m_model; }

    // Fills the list with the folder's entries; showParent: ".." may be listed.
    void Fill(const QString& folder, bool showParent);
    // Fills again from the tree's selected folder.
    void Refresh();
    void Clear();
    QString GetSelectedName() const;
    bool SelectItemByName(const QString& text);
    void SelectFirstIfNone();
    void ReselectRemembered();
    void RememberCurrentFolder();
    // The path of a file row (not a folder), its link's target as the resolved path.
    bool GetItemPaths(int row, QByteArray* resolved, QByteArray* own) const;
    // Double click (or Enter) on a row; toFile plays into a WAV file.
    void DoItemAction(int row, bool toFile);
    bool PlayItem(int row, bool toFile);
    void SortColumn(int column, bool ascending);
    // The list style command: 59408 small icons, 59409 large icons, 59410 list, 59411 details.
    // The icon styles show the same rows and selection in a view over the table.
    void SetViewStyle(int command);
    int ViewStyle() const { return m_nViewStyle; }
    QListView* IconView() const { return m_iconView; }  // null until an icon style was chosen

    // Column widths as "180,80,90,90," and back (a missing or odd width keeps its default).
    QString ColumnInfo() const;
    void SetColumnInfo(const QString& info);

    // "show hidden, ShowFolder, RecurceDir, filters x6, sort column, ascending, style, watch,".
    QString GetStateString() const;
    void LoadStateString(const QString& state);
    static QString GetDefaultStateString();

    // The one running fill (of any list) stops at its next step.
    static void AbortFill();
    static bool IsFillRunning() { return s_bFillRunning; }

    bool m_bShowHidden = false;
    bool m_bWatchFolder = true;
    int SortColumnIndex() const { return m_sortColumn; }
    bool SortAscending() const { return m_ascending; }
    int MaxDepth() const { return m_nMaxDepth; }
    QString ShownFolder() const { return m_shownFolder; }
    QString WatchedPath() const { return m_strWatchedPath; }
    // Fills run so far (tests count the refills a burst of changes causes).
    int FillCount() const { return m_nFills; }
    // The watched folder changed (the watcher's notice; a burst gives one refill).
    void OnFolderChanged();

signals:
    // The folder the list has just been filled with (the view's caption follows it).
    void folderChanged(const QString& path);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    bool enumFolder(const QByteArray& folder, bool showParent, int depth);
    bool flushBatch(bool force, bool pump = true);
    bool abortRequested();
    bool handleKey(QKeyEvent* e);
    QAbstractItemView* shownView();
    void status(const QString& text);
    void showContextMenu(int row, const QPoint& global);
    void StartWatching();
    void StopWatching();
    QStringList subfolderNames() const;

    IShellListHost* m_host = nullptr;
    CCJShellTree* m_pShellTree = nullptr;
    CShellListModel* m_model;
    QListView* m_iconView = nullptr;
    int m_nViewStyle = 59411;
    QFileSystemWatcher* m_watcher = nullptr;
    ShellListSettings m_settings;
    std::vector<ShellItem> m_batch;
    qint64 m_lastFlushMs = 0;
    bool m_bFilling = false;
    bool m_changePending = false;
    bool m_refreshQueued = false;
    int m_nMaxDepth = 0;
    int m_nFills = 0;
    int m_sortColumn = 0;
    bool m_ascending = false;
    QString m_shownFolder;
    QString m_strWatchedPath;
    QString m_strReselectName;
    static bool s_bFillRunning;
    static bool s_bAbortFill;
};
