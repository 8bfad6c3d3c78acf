#pragma once

// The entries of one remote folder as the FTP browser's list shows them: one record per entry,
// the four columns "Name", "Size", "Type" and "Modified" with their display texts, the sort
// order of the browser (folders named with a leading "." first, folders and files grouped by
// column), and the colours of recordings and unit log files.

#include <QAbstractTableModel>
#include <QIcon>
#include <QHash>
#include <QPersistentModelIndex>

#include <cstdint>
#include <string>
#include <vector>

struct FtpListItem {
    QString m_strName;
    int64_t m_nSize = 0;
    QString m_strType;
    int64_t m_ftModified = 0;  // seconds since 1970 UTC; 0: not known
    bool m_bDirectory = false;
    QPersistentModelIndex m_hTreeItem;  // the folder's node in the remote tree, if linked
    uint8_t m_nTypeIndex = 0;
    int m_nIndent = 0;
    mutable int m_nIcon = -1;  // icon list index, found when first shown
};

// "Folder", or the type the desktop knows for the name, else "<EXT> File" or "File".
QString GetFileTypeName(const QString& name);
// The list's file class of a name (0 for folders).
int FtpTypeIndex(const QString& name);

// The type name and file class of the names of one listing step. Recordings share a handful of
// extensions, so a run of names with the same extension is looked up once; the results are
// those of GetFileTypeName and FtpTypeIndex.
class CFtpTypeMemo {
public:
    struct Types {
        QString name;
        int index = 0;
    };
    const Types& Of(const QString& name);

private:
    QString m_ext;  // the extension, as written, of the last name looked up
    Types m_last;
    bool m_valid = false;
};

// The "Modified" text: "dd.mm.yy hh:mm" in local time; empty for a "." folder or no time.
QString FtpModifiedText(const FtpListItem& item);

// The list filter of the browser (and of the local lists).
struct FtpListFilter {
    bool on = false;
    bool unitFiles = false, wav = false, mp3 = false, midi = false, allSound = false;
};
bool MatchesListFilter(const FtpListFilter& filter, const QString& name);
// The same for a name of the given file class (FtpTypeIndex).
bool MatchesListFilterClass(const FtpListFilter& filter, int typeIndex);

// Whether a sorts before b (column 0..3); the browser's comparison.
bool FtpListLess(const FtpListItem& a, const FtpListItem& b, int column, bool ascending);

class CFtpListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { kName, kSize, kType, kModified, kColumnCount };
    explicit CFtpListModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // An in-place rename does not change the entry: it asks for the rename, which the browser
    // carries out on the server and then shows with RenameItem.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    const FtpListItem* Item(int row) const;
    int Count() const { return int(m_items.size()); }
    void Clear();
    // Inserts at row (clamped); returns the row.
    int Insert(int row, FtpListItem item);
    // Appends a batch in one step.
    void Append(std::vector<FtpListItem>& items);
    void Remove(int row);
    void RenameItem(int row, const QString& name);
    // The first entry of that name, compared without regard to case; -1 when none.
    int FindName(const QString& name) const;
    void Sort(int column, bool ascending);
    void SetColours(bool on) { m_colours = on; }

signals:
    void renameRequested(int row, const QString& name);

private:
    std::vector<FtpListItem> m_items;
    bool m_colours = true;
    // Icons by shell icon index: making one reads its image files.
    mutable std::vector<QIcon> m_icons;
};
