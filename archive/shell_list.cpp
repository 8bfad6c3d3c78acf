/*
 * Lists a folder, or a whole folder tree, in a table or an icon view that share one model and one
 * selection. Fill copies the host's settings, walks the disk with enumFolder, hands the rows over
 * in batches through flushBatch, then sorts them and may start a watcher on the folder. Pending
 * events run between batches, so user input arrives in the middle of a fill: static flags carry an
 * abort request, and m_bFilling turns away a second fill. Opening an item goes to the tree for
 * folders and to the host for files.
 */
#include "archive/shell_list.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QStyle>
#include <QTimer>

#include <dirent.h>
#include <fcntl.h>
#include <time.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "archive/cj_shell.h"
#include "archive/shell_tree.h"
#include "controls/file_type_index.h"

// Both flags are shared by all lists, so an abort asked of one list stops a fill running in
// another. Fill clears the abort flag when it starts and again when it ends.
bool CCJShellList::s_bFillRunning = false;
bool CCJShellList::s_bAbortFill = false;

namespace {

// A recursive fill shows what it has every so often, so that a large folder's first screen
// appears at once.
constexpr int kBatchRows = 2000;
constexpr qint64 kBatchMs = 50;

const char* const kHeaders[] = {"Name", "Size", "Type", "Modified"};

// The low byte is red and the third is blue: 0x800000 becomes red 0, green 0, blue 128.
QColor colorRef(uint32_t bgr) {
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

// Seconds since 1970 of a modification time; a local year from 2038 loses 100, and what then
// lies outside 1970..2037 gives 0 - so any year outside 1970..2037 gives 0. localtime_r reads
// the zone once; mktime and QDateTime would look at /etc/localtime for every file.
int64_t listTime(time_t t) {
    struct tm local {};
    if (!::localtime_r(&t, &local)) return 0;
    const int year = local.tm_year + 1900;
    return year >= 1970 && year < 2038 ? int64_t(t) : 0;
}

// "/a/b" gives "/a"; "/a", whose only slash is at 0, gives "/", and so does a path without a
// slash.
QString parentOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash > 0 ? QFile::decodeName(path.left(slash)) : QStringLiteral("/");
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Model

int CShellListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_items.size());
}

int CShellListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

// Null for a row out of range, -1 included, which callers use for "no row". The pointer leads into
// m_items and holds only until the rows are next appended, sorted or cleared.
const ShellItem* CShellListModel::item(int row) const {
    return row >= 0 && size_t(row) < m_items.size() ? &m_items[size_t(row)] : nullptr;
}

QString CShellListModel::typeText(const ShellItem& it) const {
    if (it.folder) return tr("Folder");
    // A dot in first place starts no extension: ".profile" has none, while "Take.WAV" gives "wav".
    const qsizetype dot = it.name.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot > 0 ? it.name.mid(dot + 1).toLower() : QString();
    auto found = m_typeNames.constFind(ext);
    if (found != m_typeNames.constEnd()) return *found;
    // MatchExtension goes by the name alone, so no file is opened while the list paints. The text
    // is then kept per extension, and later rows with the same one skip the lookup.
    static const QMimeDatabase db;
    QString text = db.mimeTypeForFile(it.name, QMimeDatabase::MatchExtension).comment();
    if (ext.isEmpty() || text.isEmpty()) text = ext.isEmpty() ? tr("File") : ext.toUpper() + tr(" File");
    m_typeNames.insert(ext, text);
    return text;
}

QVariant CShellListModel::data(const QModelIndex& index, int role) const {
    const ShellItem* it = item(index.row());
    if (!it) return {};
    const int column = index.column();
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            if (it->parent) return column == kName ? QStringLiteral("..") : QString();
            switch (column) {
                case kName: return it->name;
                case kSize: return it->folder && it->size == 0 ? QString() : CCJShell::FormatSize(it->size);
                case kType: return typeText(*it);
                case kModified: return CCJShell::FormatDate(it->modified);
            }
            return {};
        case Qt::DecorationRole:
            if (column != kName) return {};
            // The style loads an icon's images each time it is asked: keep the two.
            if (m_icons[0].isNull()) {
                m_icons[0] = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
                m_icons[1] = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
            }
            return m_icons[it->folder ? 1 : 0];
        case Qt::TextAlignmentRole:
            return column == kSize ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
        case Qt::ForegroundRole:
            // The grey of a hidden entry wins over the text colour of types 1 to 5; the background
            // colour below applies to hidden entries as well.
            if (it->hidden) return QColor(0x80, 0x80, 0x80);
            if (m_colours && it->type >= 1 && it->type <= 5) return colorRef(0x800000);
            return {};
        case Qt::BackgroundRole:
            if (m_colours && it->type >= 1 && it->type <= 5) return colorRef(0xF4EFED);
            return {};
    }
    return {};
}

QVariant CShellListModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o != Qt::Horizontal || section < 0 || section >= kColumnCount) return {};
    if (role == Qt::DisplayRole) return tr(kHeaders[section]);
    if (role == Qt::TextAlignmentRole && section == kSize)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

void CShellListModel::clear() {
    beginResetModel();
    m_sortKeysMade = false;
    m_items.clear();
    // Clearing a vector keeps its capacity; this asks for the memory of a large listing to be
    // given back.
    m_items.shrink_to_fit();
    endResetModel();
}

void CShellListModel::append(std::vector<ShellItem>& items) {
    // An empty batch would give beginInsertRows a last row before the first, such as 10 and 9,
    // which the model interface does not allow.
    if (items.empty()) return;
    const int first = int(m_items.size());
    beginInsertRows({}, first, first + int(items.size()) - 1);
    // Ranks are places within the whole listing, so new rows make all of them stale.
    m_sortKeysMade = false;
    m_items.insert(m_items.end(), std::make_move_iterator(items.begin()),
                   std::make_move_iterator(items.end()));
    endInsertRows();
    // Drops the moved-from items, so that the caller can go on with the same vector as its next
    // batch.
    items.clear();
}

// Gives each item a number for its name, its type text and its containing folder. Sorting moves
// the items with their ranks, so another column or direction needs no new ranking; only append and
// clear call for one.
void CShellListModel::makeSortKeys() {
    if (m_sortKeysMade) return;
    const size_t n = m_items.size();
    // Each item's place among the names, equal names alike.
    std::vector<uint32_t> byName(n);
    for (size_t i = 0; i < n; ++i) byName[i] = uint32_t(i);
    std::sort(byName.begin(), byName.end(), [&](uint32_t a, uint32_t b) {
        return m_items[a].sortName.compare(m_items[b].sortName) < 0;
    });
    // The rank rises only where a name differs from the one before it: the names a, b, b, c get 0,
    // 1, 1, 2, and equal names tie.
    for (size_t k = 0, rank = 0; k < n; ++k) {
        if (k > 0 && m_items[byName[k]].sortName != m_items[byName[k - 1]].sortName) ++rank;
        m_items[byName[k]].nameRank = uint32_t(rank);
    }
    // The type texts: one per extension, ranked among themselves.
    QHash<QString, uint32_t> typeRanks;
    std::vector<QString> typeOfItem(n);
    for (size_t i = 0; i < n; ++i) {
        typeOfItem[i] = typeText(m_items[i]).toCaseFolded();
        typeRanks.insert(typeOfItem[i], 0);
    }
    // The keys of a hash are unique but in no useful order, hence the sort before numbering:
    // "file", "flac audio", "folder" get 0, 1, 2.
    QStringList types = typeRanks.keys();
    std::sort(types.begin(), types.end());
    for (qsizetype t = 0; t < types.size(); ++t) typeRanks[types[t]] = uint32_t(t);
    for (size_t i = 0; i < n; ++i) m_items[i].typeRank = typeRanks.value(typeOfItem[i]);
    // The containing folders (grouping), ranked likewise.
    QHash<QString, uint32_t> folderRanks;
    for (const ShellItem& it : m_items) folderRanks.insert(it.folderKey, 0);
    QStringList folders = folderRanks.keys();
    std::sort(folders.begin(), folders.end());
    for (qsizetype f = 0; f < folders.size(); ++f) folderRanks[folders[f]] = uint32_t(f);
    for (ShellItem& it : m_items) it.folderRank = folderRanks.value(it.folderKey);
    m_sortKeysMade = true;
}

void CShellListModel::sortItems(int column, bool ascending, bool grouping) {
    // The texts are ranked once per fill; the comparisons then only compare numbers.
    makeSortKeys();
    // Whole kilobytes, rounded up: 1 and 1024 bytes both give 1, 1025 gives 2. Files with the same
    // rounded size therefore tie and go by name. The sum is made in 64 bits because a size near
    // the 32-bit limit would wrap.
    const auto kb = [](uint32_t n) -> int64_t { return n == 0 ? 0 : (int64_t(n) + 1023) / 1024; };
    struct Key {
        int64_t column;     // the column's key (Name: 0)
        uint32_t name;      // place by name
        uint32_t group;     // containing folder's place, with grouping
        uint32_t index;     // place before the sort: equal items keep their order
        bool parent, folder;
    };
    std::vector<Key> keys(m_items.size());
    for (size_t i = 0; i < m_items.size(); ++i) {
        const ShellItem& it = m_items[i];
        Key& k = keys[i];
        switch (column) {
            case kSize: k.column = kb(it.size); break;
            case kType: k.column = it.typeRank; break;
            case kModified: k.column = it.modified / 60; break;  // the text keeps minutes only
            default: k.column = 0; break;
        }
        k.name = it.nameRank;
        k.group = grouping ? it.folderRank : 0;
        k.index = uint32_t(i);
        k.parent = it.parent;
        k.folder = it.folder;
    }
    // ".." first and folders before files whatever the direction; grouping by folder ascending;
    // then the column's key and the name in the direction asked.
    const auto before = [ascending](const Key& a, const Key& b) {
        // Tested ahead of the group, since the ".." row is given no folderKey and its group must
        // not decide where it stands.
        if (a.parent != b.parent && (a.folder || b.folder)) return a.parent;
        // With grouping, the containing folder is compared before the kind of entry, so folders
        // lead within their own group and not in the listing as a whole.
        if (a.group != b.group) return a.group < b.group;
        if (a.folder != b.folder) return a.folder;
        if (a.column != b.column) return ascending ? a.column < b.column : a.column > b.column;
        if (a.name != b.name) return ascending ? a.name < b.name : a.name > b.name;
        // Makes the order total, so std::sort, which is not stable by itself, gives the same
        // result each time. The direction does not turn this last step round.
        return a.index < b.index;
    };
    std::sort(keys.begin(), keys.end(), before);
    // The persistent indexes are not remapped here, so a selection stays on its row number and not
    // on its item; SortColumn selects the item again by name.
    emit layoutAboutToBeChanged();
    std::vector<ShellItem> sorted;
    sorted.reserve(m_items.size());
    // Each index occurs once among the keys, so no item is moved from twice.
    for (const Key& k : keys) sorted.push_back(std::move(m_items[k.index]));
    m_items = std::move(sorted);
    emit layoutChanged();
}

// ---------------------------------------------------------------------------------------------
// List

CCJShellList::CCJShellList(QWidget* parent) : QTableView(parent), m_model(new CShellListModel(this)) {
    setModel(m_model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setShowGrid(false);
    setWordWrap(false);
    // Qt's own sorting would go through the model's sort(); here a header click calls SortColumn
    // instead. This call also switches the header's sort indicator off, so the indicator has to be
    // turned on after it.
    setSortingEnabled(false);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setMinimumSectionSize(20);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setStretchLastSection(true);
    const int widths[] = {180, 80, 90, 90};
    for (int c = 0; c < CShellListModel::kColumnCount; ++c) setColumnWidth(c, widths[c]);
    horizontalHeader()->setSortIndicator(m_sortColumn, m_ascending ? Qt::AscendingOrder
                                                                  : Qt::DescendingOrder);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        // A new column sorts ascending; the same column again toggles.
        SortColumn(column, column == m_sortColumn ? !m_ascending : true);
    });
}

CCJShellList::~CCJShellList() {
    StopWatching();
}

void CCJShellList::status(const QString& text) {
    if (m_host) m_host->SetShellStatusText(text);
}

// Only sets the flag, and only while a fill runs. The walk meets it at its next check, so the fill
// is still under way when this returns.
void CCJShellList::AbortFill() {
    if (s_bFillRunning) s_bAbortFill = true;
}

bool CCJShellList::abortRequested() {
    return s_bAbortFill || (m_host && m_host->IsAppClosing());
}

// Moves the batch into the model when forced, at 2000 rows, or once 50 ms have passed since this
// list's last flush; 300 rows after 20 ms stay where they are. False tells the walk to stop. The
// early return skips the abort test, which the next flush then makes.
bool CCJShellList::flushBatch(bool force, bool pump) {
    static QElapsedTimer clock;
    if (!clock.isValid()) clock.start();
    if (!force && int(m_batch.size()) < kBatchRows && clock.elapsed() - m_lastFlushMs < kBatchMs)
        return true;
    m_model->append(m_batch);
    m_lastFlushMs = clock.elapsed();
    // The list shows what it has, and Escape or Cancel can reach the fill.
    if (pump) QCoreApplication::processEvents();
    return !abortRequested();
}

void CCJShellList::Fill(const QString& folder, bool showParent) {
    // flushBatch processes events in mid-fill, so a key or click can lead back here. The second
    // call is dropped, since it would clear the model and the batch under the running walk.
    if (m_bFilling) return;
    s_bFillRunning = true;
    if (m_host) m_host->UpdateShellCommands();
    m_bFilling = true;
    s_bAbortFill = false;
    m_nMaxDepth = 0;
    ++m_nFills;
    // A copy taken once per fill: the walk, the sort and later the playing of an item go by the
    // same settings, even if the host's change meanwhile. Without a host the previous ones stay.
    if (m_host) m_settings = m_host->GetShellListSettings();
    m_model->setColours(m_settings.browserColor);
    horizontalHeader()->setSortIndicator(m_sortColumn, m_ascending ? Qt::AscendingOrder
                                                                  : Qt::DescendingOrder);
    status(tr("Clear..."));
    m_model->clear();
    m_batch.clear();
    status(tr("Fill..."));
    m_shownFolder = folder;
    status(folder + QStringLiteral("..."));
    // Sent before the walk, so that the caption names the new folder while its rows are still
    // arriving.
    emit folderChanged(folder);

    // The rows left in the batch must reach the model before the sort. Here pump is false, so no
    // input gets in between the last rows and the sorting.
    const bool ok = enumFolder(QFile::encodeName(folder), showParent, 0) && flushBatch(true, false);
    bool restartWatch = false;
    if (ok && !abortRequested()) {
        SortColumn(m_sortColumn, m_ascending);
        // m_nMaxDepth is 0 when only the folder itself was read and 1 when its direct subfolders
        // were entered. From 2 on, the listing reaches deeper than the watcher covers. A folder
        // already watched keeps the watcher it has.
        if (m_bWatchFolder && (!m_settings.recurseDir || m_nMaxDepth < 2) &&
            folder != m_strWatchedPath) {
            restartWatch = true;
            m_strWatchedPath = folder;
        }
    }
    // Only the flag counts here, unlike in abortRequested: a fill cut short because the
    // application is closing skips the sort but is neither cleared nor announced with a beep.
    const bool aborted = s_bAbortFill;
    if (aborted) {
        status(tr("Clear..."));
        m_batch.clear();
        m_model->clear();
        status(tr("Abort operation"));
        QApplication::beep();
    } else {
        status({});
    }
    m_bFilling = false;
    // Changes met during the fill are in this listing already.
    m_changePending = false;
    // Comes after the walk because StartWatching reads the subfolders to watch from the model's
    // rows.
    if (restartWatch) StartWatching();
    else if (m_bWatchFolder && m_settings.recurseDir && m_nMaxDepth > 1) StopWatching();
    s_bFillRunning = false;
    s_bAbortFill = false;
    if (m_host) m_host->UpdateShellCommands();
}

// Lists one folder and then, in a recursive fill, its subfolders at depth + 1. False means that
// the fill was aborted, and it ends the callers' loops on every level. A folder that cannot be
// opened returns true, so its siblings are still listed.
bool CCJShellList::enumFolder(const QByteArray& folder, bool showParent, int depth) {
    if (abortRequested()) return false;
    if (depth > m_nMaxDepth) m_nMaxDepth = depth;
    const ShellListSettings& s = m_settings;
    if (showParent && s.showFolder && depth == 0) {
        ShellItem up;
        up.path = QFile::encodeName(parentOf(folder));
        up.name = QStringLiteral("..");
        up.folder = up.parent = true;
        m_batch.push_back(std::move(up));
    }
    // O_NOFOLLOW makes the open fail if the last part of the path is a link, so a subfolder
    // replaced by a link since it was noted is not entered.
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (dirFd < 0) return true;  // unreadable or gone: nothing listed from here
    // On success the stream owns dirFd and closedir closes both; on failure the descriptor has to
    // be closed here.
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return true;
    }
    const QString folderKey = QFile::decodeName(folder).toCaseFolded();
    QByteArray prefix = folder;
    if (!prefix.endsWith('/')) prefix += '/';
    const bool listFolders = s.showFolder || s.recurseDir;
    // Subfolders are only noted during the loop and entered after closedir. One directory is thus
    // open at a time however deep the tree goes, and a folder's own rows come before those from
    // below it.
    std::vector<QByteArray> subfolders;
    while (const dirent* e = ::readdir(dir)) {
        const char* n = e->d_name;
        if (!std::strcmp(n, ".") || !std::strcmp(n, "..")) continue;
        struct stat st {};
        if (::fstatat(dirFd, n, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // vanished meanwhile
        ShellItem it;
        it.path = prefix + n;
        it.link = S_ISLNK(st.st_mode);
        bool isDir = S_ISDIR(st.st_mode);
        if (it.link) {
            struct stat target {};
            // A link counts as what it points at; it is never entered by a recursive fill.
            if (::fstatat(dirFd, n, &target, 0) == 0) {
                isDir = S_ISDIR(target.st_mode);
                if (!isDir) st.st_size = target.st_size;
            }
        }
        it.hidden = n[0] == '.';
        // Hidden folders drop out before they are noted in subfolders, so a recursive fill lists
        // nothing from below them.
        if (it.hidden && !m_bShowHidden) continue;
        if (isDir) {
            if (!listFolders) continue;
            // Noted before the showFolder test: with folders not shown, a recursive fill still
            // goes into them but gives them no row.
            if (s.recurseDir && !it.link) subfolders.push_back(it.path);
            if (!s.showFolder) continue;
            it.folder = true;
        } else {
            const std::string path(it.path.constData(), size_t(it.path.size()));
            // Without the filter the exact type is not looked up: a playable file gets 5, which is
            // enough for the colours, and other files get 0.
            if (!s.filter) {
                it.type = IsPlayableFileType(path, s.playable) ? 5 : 0;
            } else {
                it.type = GetFileTypeIndex(path, s.playable);
                // filterAnySound accepts types 1 to 5 and makes the four single switches
                // irrelevant. Without it each switch lets through its own type, so type 5 does not
                // pass, and with no switch set no file does.
                const bool pass = s.filterAnySound ? it.type >= 1 && it.type <= 5
                                                   : (s.filterTel && it.type == 1) ||
                                                         (s.filterWav && it.type == 2) ||
                                                         (s.filterMp3 && it.type == 3) ||
                                                         (s.filterMidi && it.type == 4);
                if (!pass) continue;
            }
            it.size = uint32_t(uint64_t(st.st_size));
        }
        it.name = QFile::decodeName(n);
        // Folded once here, so that ranking by name ignores case without folding again in every
        // comparison.
        it.sortName = it.name.toCaseFolded();
        it.folderKey = folderKey;
        it.modified = listTime(st.st_mtime);
        it.depth = depth;
        m_batch.push_back(std::move(it));
        // Leaves the loop and not the method, so closedir still runs before the abort is reported.
        if (!flushBatch(false)) break;
    }
    ::closedir(dir);
    if (abortRequested()) return false;
    for (const QByteArray& sub : subfolders) {
        status(QFile::decodeName(sub));
        // Forced, so that the rows found so far are shown, and an abort is noticed, before the
        // next subfolder is opened.
        if (!flushBatch(true) || !enumFolder(sub, false, depth + 1)) return false;
    }
    return true;
}

// Serves header clicks and the end of a fill. A column out of range means the first one. The
// selection is kept by name, because the items change rows; folder grouping applies only to a
// recursive listing that shows folders.
void CCJShellList::SortColumn(int column, bool ascending) {
    if (column < 0 || column >= CShellListModel::kColumnCount) column = 0;
    m_sortColumn = column;
    m_ascending = ascending;
    horizontalHeader()->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    status(tr("Sorting..."));
    const QString selected = GetSelectedName();
    m_model->sortItems(column, ascending, m_settings.recurseDir && m_settings.showFolder);
    if (!selected.isEmpty()) SelectItemByName(selected);
    status({});
    QApplication::restoreOverrideCursor();
}

// The refill goes through the tree; a list that has no tree keeps its rows.
void CCJShellList::Refresh() {
    if (m_pShellTree) m_pShellTree->RefillList();
}

void CCJShellList::Clear() {
    m_model->clear();
}

QString CCJShellList::GetSelectedName() const {
    const QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    if (rows.isEmpty()) return {};
    // Read through the model, so the parent row answers "..", the same text that SelectItemByName
    // compares with.
    return m_model->data(rows.first().siblingAtColumn(0), Qt::DisplayRole).toString();
}

// Ignores case and takes the first match in row order; in a recursive listing, where a name can
// occur in several folders, that may be another folder's item. An empty or unknown text leaves the
// selection alone and gives false.
bool CCJShellList::SelectItemByName(const QString& text) {
    if (text.isEmpty()) return false;
    const auto& items = m_model->items();
    for (size_t i = 0; i < items.size(); ++i) {
        const QString name = items[i].parent ? QStringLiteral("..") : items[i].name;
        if (name.compare(text, Qt::CaseInsensitive) == 0) {
            const QModelIndex index = m_model->index(int(i), 0);
            setCurrentIndex(index);
            selectRow(int(i));
            scrollTo(index);
            if (m_iconView) m_iconView->scrollTo(index);
            return true;
        }
    }
    return false;
}

void CCJShellList::SelectFirstIfNone() {
    if (m_model->rowCount() == 0 || !GetSelectedName().isEmpty()) return;
    // After a sort, row 0 is ".." whenever the listing has one.
    setCurrentIndex(m_model->index(0, 0));
    selectRow(0);
}

void CCJShellList::ReselectRemembered() {
    // Taken and cleared at once, so that a name serves for one reselection only. An empty name
    // matches nothing and leads to the first row.
    const QString name = m_strReselectName;
    m_strReselectName.clear();
    if (!SelectItemByName(name)) SelectFirstIfNone();
}

void CCJShellList::RememberCurrentFolder() {
    // The remembered name is a folder's, which can be found again only in a list that shows
    // folders.
    if (m_settings.showFolder && m_pShellTree) m_strReselectName = m_pShellTree->SelectedItemText();
}

// Gives the paths of a file row; folders, ".." and rows out of range give false and leave the
// outputs untouched. Either output may be null.
bool CCJShellList::GetItemPaths(int row, QByteArray* resolved, QByteArray* own) const {
    const ShellItem* it = m_model->item(row);
    if (!it || it->folder) return false;
    if (own) *own = it->path;
    if (resolved) {
        *resolved = it->path;
        if (it->link) {
            // realpath needs room for PATH_MAX bytes, 4096 on Linux. If it fails, as for a link
            // without a target, the link's own path stays as the result.
            char buffer[4096];
            if (::realpath(it->path.constData(), buffer)) *resolved = QByteArray(buffer);
        }
    }
    return true;
}

// The type is judged by a link's target, not by the link's name. True means that the item is
// playable, even if there is no host to play it; false tells DoItemAction to open the file
// instead.
bool CCJShellList::PlayItem(int row, bool toFile) {
    QByteArray resolved;
    if (!GetItemPaths(row, &resolved, nullptr)) return false;
    const std::string path(resolved.constData(), size_t(resolved.size()));
    if (!IsPlayableFileType(path, m_settings.playable)) return false;
    if (m_host) m_host->PlayShellFile(path, toFile);
    return true;
}

void CCJShellList::DoItemAction(int row, bool toFile) {
    const ShellItem* it = m_model->item(row);
    // Without a tree there is nowhere to go for a folder, so only files act: played if possible,
    // else opened by the host.
    if (!it || !m_pShellTree) {
        if (it && !it->folder && !PlayItem(row, toFile) && m_host)
            m_host->OpenShellFile(QFile::decodeName(it->path));
        return;
    }
    // The ".." row is marked as a folder too, so it has to be caught before the folder case.
    if (it->parent) {
        m_pShellTree->GoUp();
        return;
    }
    // A recursive listing can hold folders from several levels down, which need not be children of
    // the tree's selected folder, so those are reached by their full path. In a plain listing the
    // row is a direct child and SelectChildFolder will do.
    if (it->folder) {
        const QString path = QFile::decodeName(it->path);
        if (it->link) {
            // Shown by its target, which must lie inside the tree's root.
            const QString target = QFileInfo(path).canonicalFilePath();
            m_pShellTree->TunnelTree(target.isEmpty() ? path : target);
        } else if (m_settings.recurseDir && m_settings.showFolder)
            m_pShellTree->TunnelTree(path);
        else
            m_pShellTree->SelectChildFolder(path);
        return;
    }
    viewport()->update();
    // PlayItem gives false only before it has called the host, so the rows are unchanged and the
    // item pointer still holds for the second half.
    if (!PlayItem(row, toFile) && m_host) m_host->OpenShellFile(QFile::decodeName(it->path));
}

// The list's own keys, from the table or the icon view; false: the view's usual handling.
bool CCJShellList::handleKey(QKeyEvent* e) {
    const int row = currentIndex().isValid() ? currentIndex().row() : -1;
    switch (e->key()) {
        case Qt::Key_Escape:
            AbortFill();
            return true;
        case Qt::Key_Tab:
            // With the tree hidden, Tab is left to the usual focus handling.
            if (m_pShellTree && m_pShellTree->isVisible()) {
                m_pShellTree->setFocus();
                return true;
            }
            return false;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Ctrl+Enter opens the menu at the middle of the current row's name, in whichever view
            // is shown. The key counts as handled even without a current row, so it never falls
            // through to the default action.
            if (e->modifiers() & Qt::ControlModifier) {
                if (row >= 0) {
                    QAbstractItemView* view = shownView();
                    const QRect r = view->visualRect(m_model->index(row, 0));
                    showContextMenu(row, view->viewport()->mapToGlobal(r.center()));
                }
                return true;
            }
            [[fallthrough]];
        case Qt::Key_Space:
            // Reached by Space and by Enter without Ctrl; Alt asks for playing to a file, as it
            // does with a double click.
            if (row >= 0) DoItemAction(row, e->modifiers() & Qt::AltModifier);
            return true;
        case Qt::Key_F5:
            Refresh();
            return true;
        case Qt::Key_Backspace:
            if (!m_pShellTree || !m_pShellTree->GoUp()) QApplication::beep();
            return true;
    }
    return false;
}

void CCJShellList::keyPressEvent(QKeyEvent* e) {
    if (!handleKey(e)) QTableView::keyPressEvent(e);
}

QAbstractItemView* CCJShellList::shownView() {
    // isHidden tells only whether the icon view itself was hidden, so the answer is right even
    // while the window around it is not yet on screen.
    if (m_iconView && !m_iconView->isHidden()) return m_iconView;
    return this;
}

// Switches between the table (59411) and the icon view lying over it: 59409 gives large icons,
// 59408 small icons in rows, 59410 small icons running top to bottom. Other commands are ignored.
// The icon view is made at first use and afterwards only hidden and shown.
void CCJShellList::SetViewStyle(int command) {
    if (command < 59408 || command > 59411) return;
    m_nViewStyle = command;
    // Read before anything is hidden or shown, since hiding a widget that has the focus takes the
    // focus from it.
    const bool focused = hasFocus() || (m_iconView && m_iconView->hasFocus());
    if (command == 59411) {
        if (!m_iconView) return;
        m_iconView->hide();
        // Must go before setFocus, which would otherwise hand the focus on to the hidden icon
        // view.
        setFocusProxy(nullptr);
        if (focused) setFocus();
        return;
    }
    if (!m_iconView) {
        // Same model and selection as the table: every reader of the selection stays as it is.
        m_iconView = new QListView(this);
        m_iconView->setObjectName(QStringLiteral("shellIcons"));
        m_iconView->setModel(m_model);
        m_iconView->setSelectionModel(selectionModel());
        m_iconView->setSelectionMode(selectionMode());
        m_iconView->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_iconView->setWordWrap(true);
        m_iconView->setLayoutMode(QListView::Batched);
        m_iconView->setMovement(QListView::Static);
        m_iconView->setResizeMode(QListView::Adjust);
        m_iconView->setWrapping(true);
        m_iconView->setContextMenuPolicy(Qt::CustomContextMenu);
        // Brings the icon view's key presses to handleKey through eventFilter, so both views obey
        // the same keys.
        m_iconView->installEventFilter(this);
        connect(m_iconView, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
            DoItemAction(index.row(), QGuiApplication::keyboardModifiers() & Qt::AltModifier);
        });
        connect(m_iconView, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
            const QModelIndex index = m_iconView->indexAt(pos);
            showContextMenu(index.isValid() ? index.row() : -1,
                            m_iconView->viewport()->mapToGlobal(pos));
        });
    }
    const bool large = command == 59409;
    m_iconView->setViewMode(large ? QListView::IconMode : QListView::ListMode);
    m_iconView->setFlow(command == 59410 ? QListView::TopToBottom : QListView::LeftToRight);
    m_iconView->setIconSize(large ? QSize(32, 32) : QSize(16, 16));
    // Wide enough for a recording's whole name under its icon.
    const int cell = std::max(96, fontMetrics().horizontalAdvance(QStringLiteral("88888888.FLAC")) + 16);
    m_iconView->setGridSize(large ? QSize(cell, 64) : QSize());
    // Covers the whole table, header included; resizeEvent keeps it so.
    m_iconView->setGeometry(rect());
    m_iconView->show();
    m_iconView->raise();
    setFocusProxy(m_iconView);
    if (focused) m_iconView->setFocus();
}

void CCJShellList::resizeEvent(QResizeEvent* e) {
    QTableView::resizeEvent(e);
    if (m_iconView) m_iconView->setGeometry(rect());
}

bool CCJShellList::eventFilter(QObject* watched, QEvent* e) {
    // A handled key stops here; an unhandled one goes on to the icon view, which keeps its own
    // navigation.
    if (watched == m_iconView && e->type() == QEvent::KeyPress &&
        handleKey(static_cast<QKeyEvent*>(e)))
        return true;
    return QTableView::eventFilter(watched, e);
}

void CCJShellList::mouseDoubleClickEvent(QMouseEvent* e) {
    const QModelIndex index = indexAt(e->position().toPoint());
    if (!index.isValid()) return;
    DoItemAction(index.row(), QGuiApplication::keyboardModifiers() & Qt::AltModifier);
}

void CCJShellList::contextMenuEvent(QContextMenuEvent* e) {
    const QModelIndex index = indexAt(e->pos());  // the viewport's point
    showContextMenu(index.isValid() ? index.row() : -1, e->globalPos());
}

// An entry's menu: its default action first (bold), then what else fits it, then the frame's
// list commands; on the empty space (row -1) only the list commands.
void CCJShellList::showContextMenu(int row, const QPoint& global) {
    const ShellItem* it = m_model->item(row);
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("shellListMenu"));
    if (it && !it->parent) {
        selectRow(row);
        // A copy for the menu's actions: exec runs an event loop, and a refill in that time would
        // leave the pointer to the item dangling.
        const QString path = QFile::decodeName(it->path);
        const std::string raw(it->path.constData(), size_t(it->path.size()));
        QAction* first = nullptr;
        if (it->folder) {
            first = menu.addAction(tr("&Open"), this, [this, row] { DoItemAction(row, false); });
        } else {
            if (IsPlayableFileType(raw, m_settings.playable)) {
                first = menu.addAction(tr("&Play"), this, [this, row] { PlayItem(row, false); });
                menu.addAction(tr("Play &to File"), this, [this, row] { PlayItem(row, true); });
            }
            QAction* open = menu.addAction(tr("&Open"), this, [this, path] {
                if (m_host) m_host->OpenShellFile(path);
            });
            // Every entry thus has a default action: Play for a playable file, Open for the rest.
            if (!first) first = open;
        }
        QFont bold = first->font();
        bold.setBold(true);
        first->setFont(bold);
        menu.setDefaultAction(first);
        menu.addAction(tr("Open Containing &Folder"), this, [this, path] {
            if (m_host) m_host->OpenShellFile(QFileInfo(path).absolutePath());
        });
        menu.addSeparator();
    }
    if (m_host) m_host->AddShellListCommands(&menu);
    if (!menu.isEmpty()) menu.exec(global);
}

QString CCJShellList::ColumnInfo() const {
    QString s;
    for (int c = 0; c < CShellListModel::kColumnCount; ++c)
        s += QString::number(columnWidth(c)) + ',';
    return s;
}

// Reads what ColumnInfo writes; the trailing comma there gives an empty part, which is skipped. A
// width that is missing, not a number or outside 20 to 3999 falls back to that column's default:
// "200,5,x" gives 200, 80, 90, 90.
void CCJShellList::SetColumnInfo(const QString& info) {
    const QStringList parts = info.split(QLatin1Char(','), Qt::SkipEmptyParts);
    static const int defaults[] = {180, 80, 90, 90};
    for (int c = 0; c < CShellListModel::kColumnCount; ++c) {
        bool ok = false;
        const int w = c < parts.size() ? parts[c].trimmed().toInt(&ok) : 0;
        setColumnWidth(c, ok && w >= 20 && w < 4000 ? w : defaults[c]);
    }
}

// ---------------------------------------------------------------------------------------------
// State string

namespace {
// The style's view bits in the state string: 0 icons, 1 details, 2 small icons, 3 list.
int StyleBits(int command) {
    switch (command) {
        case 59408: return 2;
        case 59409: return 0;
        case 59410: return 3;
        default: return 1;
    }
}
}  // namespace

QString CCJShellList::GetDefaultStateString() {
    return QStringLiteral("0,0,0,0,0,0,0,0,0,0,0,1,0,");
}

// Thirteen fields, each followed by a comma, in fixed places that LoadStateString reads by index:
// 0 hidden files, 1 to 8 the list settings of the last fill, 9 the sort column, 10 the direction,
// 11 the view style, 12 watching.
QString CCJShellList::GetStateString() const {
    const ShellListSettings& s = m_settings;
    return QStringLiteral("%1,%2,%3,%4,%5,%6,%7,%8,%9,")
               .arg(int(m_bShowHidden))
               .arg(int(s.showFolder))
               .arg(int(s.recurseDir))
               .arg(int(s.filter))
               .arg(int(s.filterTel))
               .arg(int(s.filterWav))
               .arg(int(s.filterMp3))
               .arg(int(s.filterMidi))
               .arg(int(s.filterAnySound)) +
           QStringLiteral("%1,%2,%3,%4,")
               .arg(m_sortColumn)
               .arg(int(m_ascending))
               .arg(StyleBits(m_nViewStyle))
               .arg(int(m_bWatchFolder));
}

// Takes over only fields 0, 9, 10 and 12; the list settings come from the host at the next fill,
// and the view style is not applied here. A string with fewer than thirteen fields changes
// nothing, and a field that is not a number counts as 0.
void CCJShellList::LoadStateString(const QString& state) {
    const QStringList v = state.split(QLatin1Char(','));
    const auto at = [&](int i) { return i < v.size() ? v[i].trimmed().toInt() : 0; };
    if (v.size() < 13) return;
    m_bShowHidden = at(0) != 0;
    // The column later indexes the header, so a stored value such as 7 is brought down to the last
    // column.
    m_sortColumn = std::clamp(at(9), 0, int(CShellListModel::kColumnCount) - 1);
    m_ascending = at(10) != 0;
    m_bWatchFolder = at(12) != 0;
}

// ---------------------------------------------------------------------------------------------
// Watching

void CCJShellList::StartWatching() {
    // Copied first, because StopWatching clears the member along with the old watcher.
    const QString path = m_strWatchedPath;
    StopWatching();
    m_strWatchedPath = path;
    if (path.isEmpty()) return;
    m_watcher = new QFileSystemWatcher(this);
    QStringList paths{path};
    // One level of subfolders belongs to a recursive listing that is still watched.
    if (m_settings.recurseDir) {
        // QFileSystemWatcher does not look below a folder it is given, so each direct subfolder is
        // added by its own path. Links are left out, as the walk did not enter them either.
        for (const ShellItem& it : m_model->items())
            if (it.folder && !it.parent && !it.link && it.depth == 0)
                paths << QFile::decodeName(it.path);
    }
    m_watcher->addPaths(paths);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { OnFolderChanged(); });
}

// Forgetting the path matters as much as deleting the watcher: Fill compares the two folders and
// would otherwise take this one as still watched.
void CCJShellList::StopWatching() {
    m_strWatchedPath.clear();
    delete m_watcher;
    m_watcher = nullptr;
}

void CCJShellList::OnFolderChanged() {
    // A burst of changes gives one refill: the first queues it, the rest find it queued, and
    // those that come while it runs are in its listing.
    if (m_bFilling) {
        m_changePending = true;
        return;
    }
    if (m_refreshQueued) return;
    m_refreshQueued = true;
    // Runs from the event loop and not inside the watcher's signal, since the refill may delete
    // that very watcher. With this as its context, the call is dropped if the list is destroyed
    // first.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the refill, so that a change from here on can queue or mark another.
        m_refreshQueued = false;
        // Both are read before Refresh replaces the rows: the names to tell whether the tree is
        // out of date, the selection to restore it afterwards.
        const QStringList before = subfolderNames();
        const QString selected = GetSelectedName();
        Refresh();
        if (!selected.isEmpty()) SelectItemByName(selected);
        // Folder names changed: the tree enumerates the selected folder's children afresh.
        if (m_pShellTree && subfolderNames() != before) m_pShellTree->RefreshSelectedNode();
    });
}

// Sorted, so that two listings with the same folders compare equal whatever column the rows are
// ordered by.
QStringList CCJShellList::subfolderNames() const {
    QStringList out;
    for (const ShellItem& it : m_model->items())
        if (it.folder && !it.parent) out << it.name;
    out.sort();
    return out;
}
