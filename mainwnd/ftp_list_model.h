#pragma once

// The entries of one remote folder as the FTP browser's list shows them: one record per entry,
// the four columns "Name", "Size", "Type" and "Modified" with their display texts, the sort
// order of the browser (folders named with a leading "." first, folders and files grouped by
// column), and the colours of recordings and unit log files.

#include <QAbstractTableModel>
#include <QIcon>
#include <QHash>
#include <QPersistentModelIndex>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CFtpSessionThread;
namespace talvo {
class MessageReceiver;
}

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
// Whether a name of the given file class (FtpTypeIndex) passes the filter.
bool MatchesListFilterClass(const FtpListFilter& filter, int typeIndex);

// Whether a sorts before b (column 0..3); the browser's comparison.
bool FtpListLess(const FtpListItem& a, const FtpListItem& b, int column, bool ascending);

// One entry of a listing as the session's thread hands it over. The name stays in the server's
// UTF-8 until the window's thread takes it: its text is then made and later freed on one thread.
struct FtpFoundEntry {
    std::string name;
    int64_t size = 0;
    int64_t modified = 0;
    bool folder = false;
};

// A folder listing the model runs on the browser's session.
struct FtpListingJob {
    QString folder;             // absolute on the server
    bool recursive = false;     // sub-folders too, ten levels deep at most
    bool showFolders = false;   // folders are rows ("Show SubFolders")
    FtpListFilter filter;       // which files are rows
    // The tree node of a folder met by the listing (rel: its path below the listed folder, ""
    // for the listed folder), told the names of the folders just found in it; the rows of that
    // folder link to it.
    std::function<QPersistentModelIndex(const QString& rel, int depth, const QStringList& folders)>
        linkFolder;
};

// How a listing ended.
struct FtpListingResult {
    bool ok = true;
    int errorCode = 0;        // the internet error of a failed listing
    QString response;         // what explains a failure
    int64_t skipped = 0;      // lines that named no plain entry; -1: cut at kMaxListingEntries
    bool cancelled = false;   // the session's job was cancelled under it
    QStringList unlisted;     // sub-folders of a recursive listing that could not be listed
};

class CFtpListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { kName, kSize, kType, kModified, kColumnCount };
    explicit CFtpListModel(QObject* parent = nullptr);
    ~CFtpListModel() override;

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

    // ---- Listing: the model loads a folder on the session's thread and fills itself with the
    // batches as they come. The list is not emptied here (the browser may put a ".." first).
    static constexpr int64_t kMaxListingEntries = 2'000'000;
    void StartListing(CFtpSessionThread& session, FtpListingJob job);
    // Stops the listing that runs; what still arrives of it is dropped. False when none ran.
    bool CancelListing();
    bool IsListing() const { return m_listing; }
    // Entries received by the listing (all of them, before the filter).
    int64_t Received() const { return m_received; }

signals:
    void renameRequested(int row, const QString& name);
    // A sub-folder of a recursive listing is being listed.
    void listingEntered(const QString& rel, int depth);
    // Rows came; received counts every entry so far.
    void listingProgress(int64_t received);
    // The listed folder could not be entered.
    void listingFolderFailed(const QString& folder, const QString& response);
    void listingDone(const FtpListingResult& result);

public:
    // What the session's thread hands over.
    struct Batch;
    struct End;

private:
    void onBatch(Batch& batch);
    void onEnd(End& end);
    void appendRows(Batch& batch);

    std::vector<FtpListItem> m_items;
    // The listing that runs.
    CFtpSessionThread* m_session = nullptr;
    std::unique_ptr<talvo::MessageReceiver> m_receiver;
    FtpListingJob m_job;
    bool m_listing = false;
    int m_generation = 0;
    int64_t m_received = 0;
    // Recursive listings with folders shown: each folder's row waits for its contents. Found by
    // its path below the listed folder; a taken row stays, emptied, so places hold.
    struct KeptFolder {
        FtpListItem item;
        bool taken = false;
    };
    std::vector<KeptFolder> m_kept;
    QHash<QString, size_t> m_keptAt;
    bool m_colours = true;
    // Icons by shell icon index: making one reads its image files.
    mutable std::vector<QIcon> m_icons;
};
