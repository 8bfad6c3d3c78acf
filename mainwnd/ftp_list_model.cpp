#include "mainwnd/ftp_list_model.h"

#include <QColor>
#include <QDateTime>
#include <QMimeDatabase>

#include <algorithm>

#include "controls/file_type_index.h"
#include "controls/message_pump.h"
#include "mainwnd/ftp_browser_queue.h"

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
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QStringView ext = dot >= 0 ? QStringView(name).mid(dot) : QStringView();
    const QStringView base = QStringView(name).left(dot >= 0 ? dot : name.size());
    // The class of "readme" and of month-numbered unit logs (".01" to ".12") depends on more
    // than the extension: those are always looked up.
    const bool byExtension =
        base.compare(u"readme", Qt::CaseInsensitive) != 0 &&
        !(ext.size() == 3 && ext[1].isDigit() && ext[2].isDigit());
    if (m_valid && byExtension && ext == QStringView(m_ext)) return m_last;
    m_last = {GetFileTypeName(name), FtpTypeIndex(name)};
    m_ext = ext.toString();
    m_valid = byExtension;
    return m_last;
}

bool MatchesListFilter(const FtpListFilter& f, const QString& name) {
    return !f.on || MatchesListFilterClass(f, FtpTypeIndex(name));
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
int CompareNames(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive);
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
        if (m_items[i].m_strName.compare(name, Qt::CaseInsensitive) == 0) return int(i);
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
