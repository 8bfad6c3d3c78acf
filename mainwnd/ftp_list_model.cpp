#include "mainwnd/ftp_list_model.h"

#include <QColor>
#include <QDateTime>
#include <QMimeDatabase>

#include <algorithm>
#include <chrono>

#include "controls/file_type_index.h"
#include "controls/message_pump.h"
#include "ftp/ftp_session_thread.h"
#include "mainwnd/ftp_browser_queue.h"
#include "platform/messages.h"

QString GetFileTypeName(const QString& name) {
    // The type depends only on the extension: looked up once per extension, as a listing of
    // tens of thousands of recordings has a handful of them.
    static QHash<QString, QString> cache;
    const int dot = name.lastIndexOf('.');
    const QString ext = dot >= 0 ? name.mid(dot + 1).toLower() : QString();
    const auto found = cache.constFind(ext);
    if (found != cache.constEnd()) return *found;
    static const QMimeDatabase db;
    QString text;
    if (!ext.isEmpty()) {
        const QMimeType t = db.mimeTypeForFile(QStringLiteral("x.") + ext, QMimeDatabase::MatchExtension);
        if (!t.isDefault()) text = t.comment();
    }
    if (text.isEmpty()) text = ext.isEmpty() ? QStringLiteral("File") : ext.toUpper() + QStringLiteral(" File");
    cache.insert(ext, text);
    return text;
}

int FtpTypeIndex(const QString& name) {
    return GetFileTypeIndex(name.toStdString(), kFramePlayableExtensions);
}

QString FtpModifiedText(const FtpListItem& item) {
    if ((item.m_bDirectory && item.m_strName.startsWith('.')) || item.m_ftModified <= 0) return {};
    const QDateTime t = QDateTime::fromSecsSinceEpoch(item.m_ftModified).toLocalTime();
    return QString::asprintf("%2.2d.%2.2d.%2.2d %2.2d:%2.2d", t.date().day(), t.date().month(),
                             t.date().year() % 100, t.time().hour(), t.time().minute());
}

const CFtpTypeMemo::Types& CFtpTypeMemo::Of(const QString& name) {
    // Found by hand from the end: this runs once or twice for every entry of a listing.
    const QChar* const d = name.constData();
    qsizetype dot = name.size() - 1;
    while (dot >= 0 && d[dot] != QLatin1Char('.')) --dot;
    const QStringView ext = dot >= 0 ? QStringView(d + dot, name.size() - dot) : QStringView();
    const qsizetype baseSize = dot >= 0 ? dot : name.size();
    // The class of "readme" and of month-numbered unit logs (".01" to ".12") depends on more
    // than the extension: those are always looked up.
    const bool byExtension =
        !(baseSize == 6 && QStringView(d, 6).compare(u"readme", Qt::CaseInsensitive) == 0) &&
        !(ext.size() == 3 && ext[1].isDigit() && ext[2].isDigit());
    if (m_valid && byExtension && ext.size() == m_ext.size() &&
        std::equal(ext.begin(), ext.end(), m_ext.constData()))
        return m_last;
    m_last = {GetFileTypeName(name), FtpTypeIndex(name)};
    m_ext = ext.toString();
    m_valid = byExtension;
    return m_last;
}

bool MatchesListFilterClass(const FtpListFilter& f, int k) {
    if (!f.on) return true;
    if (f.allSound) return k >= 1 && k <= 5;
    return (f.unitFiles && k == 1) || (f.wav && k == 2) || (f.mp3 && k == 3) || (f.midi && k == 4);
}

namespace {
bool DotFolder(const FtpListItem& i) {
    return i.m_bDirectory && i.m_strName.startsWith('.');
}
// QString's comparison without regard to case, with ASCII, what nearly every name is, folded
// here: a listing of tens of thousands of entries is compared entry by entry when it is sorted.
int CompareNames(const QString& a, const QString& b) {
    const ushort* p = a.utf16();
    const ushort* q = b.utf16();
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        ushort x = p[i], y = q[i];
        if ((x | y) >= 0x80)
            return QStringView(a).mid(i).compare(QStringView(b).mid(i), Qt::CaseInsensitive);
        if (x == y) continue;
        if (x >= 'A' && x <= 'Z') x += 32;
        if (y >= 'A' && y <= 'Z') y += 32;
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}
}  // namespace

bool FtpListLess(const FtpListItem& a, const FtpListItem& b, int column, bool ascending) {
    // Folders named with a leading "." stay on top in both directions.
    if (DotFolder(a) != DotFolder(b)) return DotFolder(a);
    int r = 0;
    switch (column) {
        case 0:
        case 1:
            if (a.m_bDirectory != b.m_bDirectory) {
                r = a.m_bDirectory ? -1 : 1;
            } else if (column == 0 || a.m_bDirectory) {
                r = column == 0 ? CompareNames(a.m_strName, b.m_strName) : 0;
            } else {
                r = a.m_nSize < b.m_nSize ? -1 : a.m_nSize > b.m_nSize ? 1 : 0;
            }
            break;
        case 2:
            // Folders first whatever the direction.
            if (a.m_bDirectory != b.m_bDirectory) return a.m_bDirectory;
            r = CompareNames(a.m_strType, b.m_strType);
            break;
        default:
            r = a.m_ftModified < b.m_ftModified ? -1 : a.m_ftModified > b.m_ftModified ? 1 : 0;
            break;
    }
    return ascending ? r < 0 : r > 0;
}

// ---- Listing ----------------------------------------------------------------------------------

// A batch of entries of one folder, or (depth > 0) the news that a sub-folder's listing begins.
struct CFtpListModel::Batch {
    int generation = 0;
    QString rel;  // the folder below the listed one ("" the listed one)
    int depth = 0;
    bool enters = false;  // the first news of a sub-folder
    std::vector<FtpFoundEntry> found;
};

struct CFtpListModel::End {
    int generation = 0;
    bool folderFailed = false;  // the listed folder could not be entered
    FtpListingResult result;
};

namespace {

using talvo::inet::FtpConnection;
using talvo::inet::FtpFindData;
using talvo::inet::InetError;

enum : uint32_t { kListingBatch = 1, kListingEnd };

// The listing's entries go to the window at once for the first piece, so the first rows show
// while the rest still arrives, and then at this pace: each hand-over has the view lay out and
// paint its rows again, which costs more than taking in thousands of entries. A server that sends
// faster than that hands over pieces of a bounded size, so that the window takes each in a
// short stretch.
constexpr auto kBatchInterval = std::chrono::milliseconds(100);
constexpr size_t kBatchEntries = 8192;
constexpr int kMaxDepth = 10;

QString Q(const std::string& s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// The listing on the session's thread: the folder, and in recursive mode its sub-folders depth
// first, each folder's entries handed to the model in batches.
class ListingWalk {
public:
    ListingWalk(CFtpSessionThread::Context& ctx, talvo::MessageTarget model, int generation,
                bool recursive)
        : m_ctx(ctx), m_model(std::move(model)), m_generation(generation), m_recursive(recursive) {}

    void Run(const std::string& folder);

private:
    void Walk(FtpConnection& c, const std::string& abs, const QString& rel, int depth);
    void Send(const QString& rel, int depth, bool enters, std::vector<FtpFoundEntry> found);

    CFtpSessionThread::Context& m_ctx;
    const talvo::MessageTarget m_model;
    const int m_generation;
    const bool m_recursive;
    int64_t m_total = 0;
    int64_t m_skipped = 0;
    bool m_firstOk = true;
    InetError m_first;
    QStringList m_unlisted;
};

void ListingWalk::Send(const QString& rel, int depth, bool enters,
                       std::vector<FtpFoundEntry> found) {
    m_model.post(kListingBatch, 0, 0,
                 talvo::Payload::of(
                     CFtpListModel::Batch{m_generation, rel, depth, enters, std::move(found)}));
}

void ListingWalk::Run(const std::string& folder) {
    CFtpListModel::End end;
    end.generation = m_generation;
    InetError e;
    FtpConnection* c = m_ctx.Connection(&e);
    if (!c) {
        end.result.ok = false;
        end.result.errorCode = talvo::inet::kInetFtpDropped;
    } else if (!c->SetCurrentDirectory(folder, &e)) {
        end.folderFailed = true;
        end.result.ok = false;
        end.result.response = FtpTrimmedResponse(FtpFailureWords(e, c));
    } else {
        Walk(*c, folder, QString(), 0);
        end.result.ok = m_firstOk;
        end.result.cancelled = m_ctx.Cancelled();
        if (!m_firstOk) {
            end.result.errorCode = m_first.code;
            end.result.response = FtpTrimmedResponse(FtpFailureWords(m_first, c));
        }
        end.result.skipped = m_total >= CFtpListModel::kMaxListingEntries ? -1 : m_skipped;
        end.result.unlisted = m_unlisted;
    }
    m_model.post(kListingEnd, 0, 0, talvo::Payload::of(std::move(end)));
}

void ListingWalk::Walk(FtpConnection& c, const std::string& abs, const QString& rel, int depth) {
    // A sub-folder's first news tells the model where its entries begin.
    bool entered = depth == 0;
    if (!entered && !c.SetCurrentDirectory(abs)) {
        Send(rel, depth, true, {});
        if (!m_ctx.Cancelled()) m_unlisted << Q(abs);
        return;
    }
    std::vector<FtpFoundEntry> pending;
    std::vector<std::string> subs;
    auto last = std::chrono::steady_clock::now();
    bool sent = false;
    const auto flush = [&] {
        if (pending.empty()) return;
        Send(rel, depth, !entered, std::move(pending));
        entered = true;
        pending = {};
        last = std::chrono::steady_clock::now();
        sent = true;
    };
    int64_t skipped = 0;
    InetError le;
    const bool ok = c.ListEach(
        abs,
        [&](std::vector<FtpFindData>& entries) {
            if (m_ctx.Cancelled() || m_total >= CFtpListModel::kMaxListingEntries) return false;
            for (FtpFindData& d : entries) {
                if (m_recursive && d.isFolder) subs.push_back(d.name);
                pending.push_back({std::move(d.name), d.size, d.modified, d.isFolder});
            }
            m_total += int64_t(entries.size());
            if (!sent || pending.size() >= kBatchEntries ||
                std::chrono::steady_clock::now() - last >= kBatchInterval)
                flush();
            return true;
        },
        &skipped, &le);
    flush();
    if (!entered) Send(rel, depth, true, {});
    m_skipped += skipped;
    if (!ok && depth == 0) {
        m_firstOk = false;
        m_first = le;
    }
    if (!ok && depth > 0 && !m_ctx.Cancelled() && m_total < CFtpListModel::kMaxListingEntries)
        m_unlisted << Q(abs);
    if (!ok || !m_recursive || depth + 1 >= kMaxDepth) return;
    for (const std::string& sub : subs) {
        if (m_ctx.Cancelled()) return;
        Walk(c, abs == "/" ? "/" + sub : abs + "/" + sub, rel + '/' + Q(sub), depth + 1);
    }
}

}  // namespace

CFtpListModel::CFtpListModel(QObject* parent) : QAbstractTableModel(parent) {}

// The receiver goes with the model: what the session's thread still hands over is dropped.
CFtpListModel::~CFtpListModel() = default;

void CFtpListModel::StartListing(CFtpSessionThread& session, FtpListingJob job) {
    CancelListing();
    if (!m_receiver) {
        m_receiver = std::make_unique<talvo::MessageReceiver>();
        m_receiver->map().on(kListingBatch, [this](talvo::Message& m) {
            if (Batch* b = m.payload.get<Batch>()) onBatch(*b);
        });
        m_receiver->map().on(kListingEnd, [this](talvo::Message& m) {
            if (End* e = m.payload.get<End>()) onEnd(*e);
        });
    }
    m_session = &session;
    m_job = std::move(job);
    m_listing = true;
    m_received = 0;
    m_kept.clear();
    m_keptAt.clear();
    const int generation = ++m_generation;
    session.Post([model = m_receiver->target(), generation, folder = m_job.folder.toStdString(),
                  recursive = m_job.recursive](CFtpSessionThread::Context& ctx) {
        ListingWalk(ctx, model, generation, recursive).Run(folder);
    });
}

bool CFtpListModel::CancelListing() {
    if (!m_listing) return false;
    m_listing = false;
    ++m_generation;  // what still arrives of it is dropped
    if (m_session) m_session->Cancel();
    m_kept.clear();
    m_keptAt.clear();
    return true;
}

void CFtpListModel::onBatch(Batch& b) {
    if (b.generation != m_generation || !m_listing) return;
    if (b.enters) {
        emit listingEntered(b.rel, b.depth);
        // The folder's own row goes just before its contents.
        if (const auto at = m_keptAt.constFind(b.rel); at != m_keptAt.constEnd()) {
            KeptFolder& kept = m_kept[*at];
            if (!kept.taken) {
                std::vector<FtpListItem> one{std::move(kept.item)};
                kept.taken = true;
                Append(one);
            }
        }
        if (b.found.empty()) return;
    }
    appendRows(b);
    emit listingProgress(m_received);
}

void CFtpListModel::appendRows(Batch& b) {
    std::vector<QString> names(b.found.size());
    QStringList folders;
    for (size_t i = 0; i < b.found.size(); ++i) {
        names[i] = Q(b.found[i].name);
        if (b.found[i].folder) folders << names[i];
    }
    // One persistent index shared by the batch's rows: each made from the node would look it up.
    const QPersistentModelIndex node =
        m_job.linkFolder ? m_job.linkFolder(b.rel, b.depth, folders) : QPersistentModelIndex();
    const bool keepFolders = m_job.showFolders && m_job.recursive;
    CFtpTypeMemo types;
    // The rows are counted first and then made where they stay: a listing has tens of
    // thousands of them.
    size_t count = 0;
    for (size_t i = 0; i < b.found.size(); ++i) {
        if (b.found[i].folder ? m_job.showFolders && !keepFolders
                              : MatchesListFilterClass(m_job.filter, types.Of(names[i]).index))
            ++count;
    }
    const int first = int(m_items.size());
    if (count > 0) {
        beginInsertRows({}, first, first + int(count) - 1);
        if (m_items.capacity() < m_items.size() + count)
            m_items.reserve(m_items.size() + std::max(count, m_items.size()));
    }
    const QString folderType = QStringLiteral("Folder");
    for (size_t i = 0; i < b.found.size(); ++i) {
        const FtpFoundEntry& e = b.found[i];
        const bool kept = e.folder && keepFolders;
        const CFtpTypeMemo::Types* t = e.folder ? nullptr : &types.Of(names[i]);
        if (t ? !MatchesListFilterClass(m_job.filter, t->index) : !kept && !m_job.showFolders)
            continue;
        FtpListItem it;
        FtpListItem& row = kept ? it : m_items.emplace_back();
        row.m_strName = std::move(names[i]);
        row.m_nSize = e.folder ? 0 : e.size;
        row.m_bDirectory = e.folder;
        row.m_ftModified = e.modified;
        row.m_strType = t ? t->name : folderType;
        row.m_nTypeIndex = t ? uint8_t(t->index) : 0;
        row.m_hTreeItem = node;
        row.m_nIndent = keepFolders ? b.depth : 0;
        if (kept) {
            const QString key = b.rel + '/' + it.m_strName;
            m_keptAt.insert(key, m_kept.size());
            m_kept.push_back({std::move(it), false});
        }
    }
    if (count > 0) endInsertRows();
    m_received += int64_t(b.found.size());
}

void CFtpListModel::onEnd(End& e) {
    if (e.generation != m_generation || !m_listing) return;
    m_listing = false;
    if (e.folderFailed) {
        m_kept.clear();
        m_keptAt.clear();
        emit listingFolderFailed(m_job.folder, e.result.response);
        return;
    }
    // Folders of a recursive listing whose contents never came (deeper than the walk goes, or
    // cut by a cancel) still show.
    std::vector<FtpListItem> left;
    for (KeptFolder& kept : m_kept)
        if (!kept.taken) left.push_back(std::move(kept.item));
    m_kept.clear();
    m_keptAt.clear();
    Append(left);
    emit listingDone(e.result);
}

int CFtpListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_items.size());
}

int CFtpListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

const FtpListItem* CFtpListModel::Item(int row) const {
    return row >= 0 && row < int(m_items.size()) ? &m_items[size_t(row)] : nullptr;
}

QVariant CFtpListModel::data(const QModelIndex& index, int role) const {
    const FtpListItem* it = Item(index.row());
    if (!it) return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
        case Qt::ToolTipRole:
            switch (index.column()) {
                case kName:
                    // Entries of sub-folders in a recursive listing stand indented by depth.
                    if (role == Qt::DisplayRole && it->m_nIndent > 0)
                        return QString(it->m_nIndent * 4, QLatin1Char(' ')) + it->m_strName;
                    return it->m_strName;
                case kSize:
                    return it->m_bDirectory ? QString() : FormatSizeKB(it->m_nSize);
                case kType:
                    return it->m_strType;
                default:
                    return FtpModifiedText(*it);
            }
        case Qt::DecorationRole:
            if (index.column() != kName) return {};
            if (it->m_nIcon < 0)
                it->m_nIcon = GetShellIconIndex(DotFolder(*it) ? QStringLiteral(".") : it->m_strName,
                                                it->m_bDirectory, false);
            if (size_t(it->m_nIcon) >= m_icons.size()) m_icons.resize(size_t(it->m_nIcon) + 1);
            if (m_icons[size_t(it->m_nIcon)].isNull())
                m_icons[size_t(it->m_nIcon)] = talvo::shellIcon(it->m_nIcon);
            return m_icons[size_t(it->m_nIcon)];
        case Qt::TextAlignmentRole:
            return index.column() == kSize ? int(Qt::AlignRight | Qt::AlignVCenter)
                                           : int(Qt::AlignLeft | Qt::AlignVCenter);
        case Qt::ForegroundRole:
            if (m_colours && it->m_nTypeIndex >= 1 && it->m_nTypeIndex <= 5) return QColor(0, 0, 128);
            return {};
        case Qt::BackgroundRole:
            if (m_colours && it->m_nTypeIndex >= 1 && it->m_nTypeIndex <= 5) return QColor(237, 239, 244);
            return {};
        default:
            return {};
    }
}

QVariant CFtpListModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* names[] = {"Name", "Size", "Type", "Modified"};
    return section >= 0 && section < kColumnCount ? tr(names[section]) : QVariant();
}

Qt::ItemFlags CFtpListModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    const FtpListItem* it = Item(index.row());
    if (it && index.column() == kName && !DotFolder(*it)) f |= Qt::ItemIsEditable;
    return f;
}

bool CFtpListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !Item(index.row())) return false;
    emit renameRequested(index.row(), value.toString());
    return false;
}

void CFtpListModel::Clear() {
    beginResetModel();
    m_items.clear();
    endResetModel();
}

int CFtpListModel::Insert(int row, FtpListItem item) {
    row = std::clamp(row, 0, int(m_items.size()));
    beginInsertRows({}, row, row);
    m_items.insert(m_items.begin() + row, std::move(item));
    endInsertRows();
    return row;
}

void CFtpListModel::Append(std::vector<FtpListItem>& items) {
    if (items.empty()) return;
    const int first = int(m_items.size());
    beginInsertRows({}, first, first + int(items.size()) - 1);
    m_items.insert(m_items.end(), std::make_move_iterator(items.begin()),
                   std::make_move_iterator(items.end()));
    endInsertRows();
    items.clear();
}

void CFtpListModel::Remove(int row) {
    if (!Item(row)) return;
    beginRemoveRows({}, row, row);
    m_items.erase(m_items.begin() + row);
    endRemoveRows();
}

void CFtpListModel::RenameItem(int row, const QString& name) {
    if (!Item(row)) return;
    FtpListItem& it = m_items[size_t(row)];
    it.m_strName = name;
    it.m_nIcon = -1;
    if (!it.m_bDirectory) {
        it.m_strType = GetFileTypeName(name);
        it.m_nTypeIndex = uint8_t(FtpTypeIndex(name));
    }
    emit dataChanged(index(row, 0), index(row, kColumnCount - 1));
}

int CFtpListModel::FindName(const QString& name) const {
    for (size_t i = 0; i < m_items.size(); ++i)
        if (CompareNames(m_items[i].m_strName, name) == 0) return int(i);
    return -1;
}

void CFtpListModel::Sort(int column, bool ascending) {
    const auto less = [column, ascending](const FtpListItem& a, const FtpListItem& b) {
        return FtpListLess(a, b, column, ascending);
    };
    // Servers mostly list in name order: a listing already in order stays as it is, and one in
    // strictly the opposite order (no two entries equal, so a stable sort would reverse it
    // exactly) is reversed, without a sort.
    if (std::is_sorted(m_items.begin(), m_items.end(), less)) return;
    emit layoutAboutToBeChanged();
    const bool strictlyReversed =
        std::adjacent_find(m_items.begin(), m_items.end(), [&](const FtpListItem& a, const FtpListItem& b) {
            return !less(b, a);
        }) == m_items.end();
    if (strictlyReversed) std::reverse(m_items.begin(), m_items.end());
    else std::stable_sort(m_items.begin(), m_items.end(), less);
    emit layoutChanged();
}
