/*
 * Shows folders as a lazily read tree, either below one archive root or below a "Computer" item
 * that holds the home folder, the file system's root and mounted volumes. An item starts with a
 * placeholder child; expanding it, or walking a path through it, reads the disk once and marks it
 * filled. Navigation ends in a change of the current item, whose signal checks that the folder
 * still exists and then fills the paired list. SetLocal has to come before Populate, and Populate
 * before RestoreState, which needs the root item. An item without a stored path is not a folder.
 */
#include "archive/shell_tree.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QSocketNotifier>
#include <QStorageInfo>
#include <QStyle>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "archive/cj_shell.h"
#include "archive/shell_list.h"
#include "archive/shell_list_host.h"
#include "platform/registry.h"

namespace {

// Subfolders of a folder, links left out, sorted as the file manager would.
std::vector<QByteArray> subfolders(const QByteArray& folder) {
    // A folder that cannot be opened gives an empty list, the same result as a folder without
    // subfolders; callers cannot tell the two apart.
    std::vector<QByteArray> out;
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return out;
    // From here the stream owns the descriptor and closedir closes it; only a failed fdopendir
    // leaves it to be closed by hand. The descriptor stays usable for fstatat during the loop.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return out;
    }
    // The slash is added only when absent, so "/" gives "/usr" rather than "//usr".
    QByteArray prefix = folder;
    if (!prefix.endsWith('/')) prefix += '/';
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;  // ".", ".." and hidden folders
        struct stat st {};
        // The type is read without following links, so a link to a folder is not a directory here.
        // This keeps a link loop from making the tree endless. An entry deleted since readdir
        // fails the call and is skipped.
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
            out.push_back(prefix + e->d_name);
    }
    ::closedir(dir);
    std::sort(out.begin(), out.end(), [](const QByteArray& a, const QByteArray& b) {
        return QFile::decodeName(a).compare(QFile::decodeName(b), Qt::CaseInsensitive) < 0;
    });
    return out;
}

// "/a/b/" gives "b" and a name without a slash comes back whole. "/" gives an empty string,
// because the last remaining slash is never chopped.
QString lastName(const QString& path) {
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
    return p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
}

// Follows links, unlike subfolders: an archive root or mount point reached through a link still
// counts as a folder.
bool folderExists(const QByteArray& path) {
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

CCJShellTree::CCJShellTree(QWidget* parent) : QTreeView(parent), m_model(new QStandardItemModel(this)) {
    setModel(m_model);
    setHeaderHidden(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformRowHeights(true);
    // The signal also comes when code calls expand on a collapsed item, so Populate and TunnelTree
    // fill items by the same route as a click on the expander.
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& i) { expandItem(i); });
    // Must follow setModel, which gives the view a new selection model; a connection made earlier
    // would be to the old one.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { onSelected(current); });
}

// Only stores the choice; an existing tree is not rebuilt. The two kinds use separate profile
// sections, so their saved folders and list settings do not overwrite each other.
void CCJShellTree::SetLocal(bool archive, const QString& archiveFolder) {
    m_bArchive = archive;
    m_archiveFolder = archiveFolder;
    m_strSection = archive ? QStringLiteral("SettingsLocal") : QStringLiteral("Settings");
}

// The path is kept as the file system's bytes, apart from the display text, so labels such as
// "Home (...)" never serve as paths. Nothing is read from disk here.
QStandardItem* CCJShellTree::addFolder(QStandardItem* parent, const QByteArray& path,
                                       const QString& text) {
    auto* item = new QStandardItem(QApplication::style()->standardIcon(QStyle::SP_DirIcon), text);
    item->setData(path, kPathRole);
    item->setData(false, kFilledRole);
    // A placeholder child gives the expander until the folder is enumerated.
    item->appendRow(new QStandardItem());
    parent->appendRow(item);
    return item;
}

void CCJShellTree::Populate() {
    // Selection changes during the rebuild must not fill the list from a half-built tree, so
    // onSelected does nothing until the flag is cleared.
    m_bSuppressListUpdate = true;
    m_model->clear();
    QStandardItem* root = nullptr;
    if (m_bArchive) {
        root = addFolder(m_model->invisibleRootItem(), QFile::encodeName(m_archiveFolder),
                         lastName(m_archiveFolder));
    } else {
        // This root gets no path, which is how the other methods recognise that it is not a
        // folder.
        root = new QStandardItem(QApplication::style()->standardIcon(QStyle::SP_ComputerIcon),
                                 tr("Computer"));
        m_model->invisibleRootItem()->appendRow(root);
        const QString home = QDir::homePath();
        addFolder(root, QFile::encodeName(home), tr("Home (%1)").arg(home));
        addFolder(root, "/", tr("File System (/)"));
        for (const Volume& v : MountedVolumes()) addFolder(root, QFile::encodeName(v.first), v.second);
        watchMounts();
    }
    QFont bold = font();
    bold.setBold(true);
    root->setFont(bold);
    m_bSuppressListUpdate = false;
    const QModelIndex index = root->index();
    expand(index);
    // Runs after the flag is cleared, so selecting the archive root fills the list at once. The
    // local tree selects nothing here; RestoreState does that.
    if (m_bArchive) setCurrentIndex(index);
}

std::vector<CCJShellTree::Volume> CCJShellTree::MountedVolumes() {
    // Volumes: each mount below the usual mount folders, named by its label.
    std::vector<Volume> volumes;
    for (const QStorageInfo& s : QStorageInfo::mountedVolumes()) {
        const QString mp = s.rootPath();
        // The prefixes end in a slash, so a mount at "/mnt/data" is a volume but one at "/mnt"
        // itself is not.
        if (!mp.startsWith(QLatin1String("/media/")) && !mp.startsWith(QLatin1String("/run/media/")) &&
            !mp.startsWith(QLatin1String("/mnt/")))
            continue;
        QString label = s.displayName();
        CCJShell().GetVolumeName(mp, &label);
        // Both values go in with one arg call, so a "%2" inside a label is not taken for a
        // placeholder. A label "USB" at "/media/u/USB" gives "USB (/media/u/USB)".
        volumes.emplace_back(mp, QStringLiteral("%1 (%2)").arg(label, mp));
    }
    return volumes;
}

void CCJShellTree::watchMounts() {
    // Populate may run again; the watch set up the first time is kept.
    if (m_mountsFd >= 0) return;
    m_mountsFd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (m_mountsFd < 0) return;  // no mount table to watch: the volumes stay as read
    // The kernel reports a changed mount table as an exceptional condition on this descriptor. It
    // always counts as readable, so a Read notifier would fire without end.
    m_mountsNotifier = new QSocketNotifier(m_mountsFd, QSocketNotifier::Exception, this);
    connect(m_mountsNotifier, &QSocketNotifier::activated, this, [this] {
        // The change is acknowledged by reading the table again from its start.
        char buffer[4096];
        ::lseek(m_mountsFd, 0, SEEK_SET);
        while (::read(m_mountsFd, buffer, sizeof buffer) > 0) {
        }
        // The bytes read above are thrown away; the volumes come from a new query, and SyncVolumes
        // works out the difference.
        SyncVolumes(MountedVolumes());
    });
}

CCJShellTree::~CCJShellTree() {
    // Left to its parent, the notifier would be deleted only after this destructor's body, when
    // the descriptor is already closed.
    delete m_mountsNotifier;  // before its descriptor closes
    if (m_mountsFd >= 0) ::close(m_mountsFd);
}

// Brings the volume rows into line with the given list without rebuilding the tree, so volumes
// that stay keep their expanded branches and filled children.
void CCJShellTree::SyncVolumes(const std::vector<Volume>& volumes) {
    if (m_bArchive) return;
    QStandardItem* root = m_model->item(0);
    if (!root) return;
    // The home folder and the file system's root stand first; the volumes follow them.
    const QByteArray home = QFile::encodeName(QDir::homePath());
    auto isVolume = [&](const QStandardItem* item) {
        const QByteArray path = item->data(kPathRole).toByteArray();
        return path != "/" && path != home;
    };
    // Goes backwards because removing a row shifts those after it; the rows still to be visited
    // keep their numbers.
    for (int row = root->rowCount() - 1; row >= 0; --row) {
        QStandardItem* item = root->child(row);
        if (!isVolume(item)) continue;
        const QString mountPoint = QFile::decodeName(item->data(kPathRole).toByteArray());
        const bool mounted = std::any_of(volumes.begin(), volumes.end(),
                                         [&](const Volume& v) { return v.first == mountPoint; });
        if (mounted) continue;
        // Taken away: a selection inside it goes to the volume's parent and the list follows.
        bool selectedInside = false;
        // Climbs from the current item to the root. With "/media/u/USB/a" selected it passes "a"
        // and then "USB", which matches. This must come before removeRow, which deletes the item
        // and everything below it.
        for (QStandardItem* s = selectedItem(); s; s = s->parent()) selectedInside |= s == item;
        root->removeRow(row);
        if (selectedInside) {
            setCurrentIndex(root->index());
            if (m_pShellList) m_pShellList->Clear();
        }
    }
    // A volume already shown keeps its row and its old label. Each added row is seen by the next
    // search, so a mount point listed twice is added once.
    for (const Volume& v : volumes) {
        bool shown = false;
        for (int row = 0; row < root->rowCount() && !shown; ++row)
            shown = root->child(row)->data(kPathRole).toByteArray() == QFile::encodeName(v.first);
        if (!shown) addFolder(root, QFile::encodeName(v.first), v.second);
    }
}

void CCJShellTree::expandItem(const QModelIndex& index) {
    QStandardItem* item = m_model->itemFromIndex(index);
    // Placeholders and "Computer" have no path and are left alone.
    if (!item || item->data(kPathRole).isNull()) return;
    const QByteArray path = item->data(kPathRole).toByteArray();
    // The root item is exempt from the check, so the tree keeps a root even when the archive
    // folder is missing.
    if (item->parent() && !folderExists(path)) {
        // Gone meanwhile: the item goes too.
        m_model->removeRow(item->row(), item->parent()->index());
        return;
    }
    // Collapsing and expanding again does not read the disk; RefreshSelectedNode clears the mark
    // to force a new reading.
    if (!item->data(kFilledRole).toBool()) fillChildren(item);
}

void CCJShellTree::fillChildren(QStandardItem* item) {
    // Removes the placeholder as well, so a folder without subfolders loses its expander once it
    // has been filled.
    item->removeRows(0, item->rowCount());
    // Set whatever the reading finds: an empty or unreadable folder also counts as filled and is
    // not read again until refreshed.
    item->setData(true, kFilledRole);
    for (const QByteArray& sub : subfolders(item->data(kPathRole).toByteArray()))
        addFolder(item, sub, lastName(QFile::decodeName(sub)));
}

QStandardItem* CCJShellTree::selectedItem() const {
    // Uses the current index rather than the selection; with no current item the result is null,
    // which callers must check.
    return m_model->itemFromIndex(currentIndex());
}

QString CCJShellTree::SelectedItemText() const {
    const QStandardItem* item = selectedItem();
    return item ? item->text() : QString();
}

bool CCJShellTree::GetSelectedFolderPath(QString* path) const {
    const QStandardItem* item = selectedItem();
    // On false, for no item or "Computer", the caller's string is left untouched.
    if (!item || item->data(kPathRole).isNull()) return false;
    *path = QFile::decodeName(item->data(kPathRole).toByteArray());
    return true;
}

QString CCJShellTree::RootPath() const {
    const QStandardItem* root = m_model->item(0);
    // Empty for the local tree, whose root has no path, and before Populate.
    return root ? QFile::decodeName(root->data(kPathRole).toByteArray()) : QString();
}

void CCJShellTree::onSelected(const QModelIndex& index) {
    QStandardItem* item = m_model->itemFromIndex(index);
    if (!item || m_bSuppressListUpdate) return;
    if (item->data(kPathRole).isNull()) {
        // The local tree's "Computer" lists nothing.
        if (m_pShellList) m_pShellList->Clear();
        return;
    }
    const QByteArray path = item->data(kPathRole).toByteArray();
    if (item->parent() && !folderExists(path)) {
        QStandardItem* parent = item->parent();
        // Removing the current row makes Qt choose another current item, and its signal comes back
        // here to fill the list. The item is deleted by this call and must not be used afterwards.
        m_model->removeRow(item->row(), parent->index());
        return;
    }
    const bool hasParentItem = item->parent() != nullptr;
    // Passed to the list for ".." and read later by GoUp. The archive root has no parent item and
    // "/" is one character long, so both give false; the home folder gives true and leads up to
    // "Computer".
    m_bShowParent = hasParentItem && path.size() > 1;
    if (m_pShellList && (hasParentItem || m_bArchive)) {
        m_pShellList->Fill(QFile::decodeName(path), m_bShowParent);
        // Needs the rows that Fill has just made; GoUp stores the name to be found before it
        // moves.
        m_pShellList->ReselectRemembered();
    }
}

void CCJShellTree::RefillList() {
    const QModelIndex index = currentIndex();
    // Calls the handler directly, since setting the same current index again sends no signal.
    if (index.isValid()) onSelected(index);
}

QStandardItem* CCJShellTree::childNamed(QStandardItem* parent, const QString& name) {
    if (!parent) return nullptr;
    // Reads the folder if no expansion has done so, so the search does not depend on the expanded
    // signal having come.
    if (!parent->data(kFilledRole).toBool()) fillChildren(parent);
    for (int r = 0; r < parent->rowCount(); ++r) {
        QStandardItem* c = parent->child(r);
        // Compares the last part of the stored path, not the item's text, which may be a label.
        if (lastName(QFile::decodeName(c->data(kPathRole).toByteArray()))
                .compare(name, Qt::CaseInsensitive) == 0)
            return c;
    }
    return nullptr;
}

void CCJShellTree::TunnelTree(const QString& path) {
    m_bSuppressListUpdate = false;
    const QString clean = QDir::cleanPath(path);
    if (!CCJShell().FileExists(clean)) {
        if (m_host) m_host->ShellError(path, tr("Path not found"));
        return;
    }
    // The start: the root (archive), or the local root's child that holds the longest part of
    // the path.
    QStandardItem* start = nullptr;
    QString base;
    if (m_bArchive) {
        start = m_model->item(0);
        base = RootPath();
    } else if (QStandardItem* computer = m_model->item(0)) {
        for (int r = 0; r < computer->rowCount(); ++r) {
            const QString p = QFile::decodeName(computer->child(r)->data(kPathRole).toByteArray());
            const bool inside = clean == p || clean.startsWith(p.endsWith('/') ? p : p + '/');
            // The longest match wins. For "/home/u/Music", both "/" and "/home/u" contain the
            // path, so the walk starts at the home item with "Music" left. The slash added in the
            // test keeps "/home/u2" from matching "/home/u".
            if (inside && p.size() > base.size()) {
                start = computer->child(r);
                base = p;
            }
        }
    }
    if (!start) return;
    const auto inside = [](const QString& path, const QString& folder) {
        return path == folder || path.startsWith(folder.endsWith('/') ? folder : folder + '/');
    };
    QString target = clean;
    // A link's target is named by its real path; the root may lie behind a link itself.
    const QString realBase = QFileInfo(base).canonicalFilePath();
    // With base "/arch" and real path "/data/arch", the target "/data/arch/x" becomes "/arch/x",
    // which can be walked through the tree's items.
    if (!inside(target, base) && !realBase.isEmpty() && inside(target, realBase))
        target = base + target.mid(realBase.size());
    if (!inside(target, base)) {
        // Outside the archive: the tree stays where it is.
        if (m_host) m_host->ShellError(path, tr("Path not found"));
        return;
    }
    QStandardItem* current = start;
    // A target equal to the base leaves no parts, and the start item itself is selected.
    const QStringList parts = target.mid(base.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        expand(current->index());
        QStandardItem* next = childNamed(current, part);
        // Hidden folders, links and files have no items, so a path leading through one stops here.
        if (!next) {
            // The first child of the deepest level found.
            if (current->rowCount() > 0) current = current->child(0);
            break;
        }
        current = next;
    }
    scrollTo(current->index());
    // The resulting signal fills the list. If the item was already current there is no signal and
    // the list stays as it was.
    setCurrentIndex(current->index());
}

// Unlike TunnelTree called directly, a missing path brings no error box for itself: with "/a/b/c"
// and "/a/b" gone, "/a" is shown.
void CCJShellTree::SelectPath(const QString& path) {
    if (QFileInfo::exists(path)) {
        TunnelTree(path);
        return;
    }
    // A saved folder that has gone: the nearest folder above it that still exists.
    QString p = QDir::cleanPath(path);
    while (p.size() > 1 && !QFileInfo::exists(p)) p = QFileInfo(p).path();
    TunnelTree(p);
}

void CCJShellTree::SelectChildFolder(const QString& path) {
    m_bSuppressListUpdate = false;
    if (!CCJShell().FileExists(path)) {
        if (m_host) m_host->ShellError(path, tr("Folder not found"));
        return;
    }
    QStandardItem* item = selectedItem();
    if (!item) return;
    expand(item->index());
    // Only the last part of the path is used and it is looked up below the current item, so the
    // path must name a direct subfolder of it. Without a match the selection stays.
    if (QStandardItem* child = childNamed(item, lastName(path))) setCurrentIndex(child->index());
}

bool CCJShellTree::GoUp() {
    if (!m_bShowParent) return false;
    QStandardItem* item = selectedItem();
    if (!item || !item->parent()) return false;
    // Must precede the move: changing the current item refills the list, and that refill selects
    // the remembered folder's row.
    if (m_pShellList) m_pShellList->RememberCurrentFolder();
    setCurrentIndex(item->parent()->index());
    return true;
}

void CCJShellTree::RefreshSelectedNode() {
    QStandardItem* item = selectedItem();
    if (!item || item->data(kPathRole).isNull()) return;
    // Collapsed first, so the next expansion sends its signal and reads the folder again. The item
    // returns to the state addFolder gives it: one placeholder, not filled. The list is not
    // touched; RefillList does that.
    collapse(item->index());
    item->removeRows(0, item->rowCount());
    item->appendRow(new QStandardItem());
    item->setData(false, kFilledRole);
}

void CCJShellTree::contextMenuEvent(QContextMenuEvent* e) {
    const QModelIndex index = indexAt(e->pos());
    QStandardItem* item = m_model->itemFromIndex(index);
    if (!item) return;
    // A right click moves the selection too, because Refresh works on the current item.
    setCurrentIndex(index);
    if (item->data(kPathRole).isNull()) return;  // "Computer" is no folder
    const QString path = QFile::decodeName(item->data(kPathRole).toByteArray());
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("shellTreeMenu"));
    QAction* open = menu.addAction(tr("Open in File &Manager"), this, [this, path] {
        if (m_host) m_host->OpenShellFile(path);
    });
    QFont bold = open->font();
    bold.setBold(true);
    open->setFont(bold);
    menu.setDefaultAction(open);
    menu.addSeparator();
    // Forgets the folder's children and lists it again, as after a change made elsewhere.
    menu.addAction(tr("&Refresh"), this, [this] {
        RefreshSelectedNode();
        RefillList();
    });
    menu.exec(e->globalPos());
}

void CCJShellTree::keyPressEvent(QKeyEvent* e) {
    // Returning without ignoring the event counts as handling it, so neither Escape nor the Tab
    // below goes on to the parent widget.
    if (e->key() == Qt::Key_Escape) return;
    if (e->key() == Qt::Key_Tab && m_pShellList) {
        m_pShellList->setFocus();
        return;
    }
    QTreeView::keyPressEvent(e);
}

void CCJShellTree::LoadListColumns() {
    if (!m_pShellList) return;
    QString fallback = CCJShellList::GetDefaultStateString();
    // The archive list is watched from the start, so that a recording downloaded into the
    // shown folder appears without a refresh.
    if (m_bArchive) fallback = QStringLiteral("0,0,0,0,0,0,0,0,0,0,0,1,1,");
    // The fallback applies only until SaveState has written this entry. In the archive's fallback
    // the last of the thirteen fields is 1, which turns folder watching on.
    const std::string state = talvo::GetProfileString(m_strSection.toStdString(), "ListView Info",
                                                      fallback.toStdString());
    m_pShellList->LoadStateString(QString::fromStdString(state));
}

void CCJShellTree::RestoreState() {
    const std::string section = m_strSection.toStdString();
    const QString folder =
        QString::fromStdString(talvo::GetProfileString(section, "TreeView Info", ""));
    if (m_bArchive) {
        // The folder of the last run while it is still a folder below the archive's root;
        // else the root.
        const QString root = QDir::cleanPath(RootPath());
        const QString clean = QDir::cleanPath(folder);
        // The added slash rejects a sibling such as "/arch2" for root "/arch", and also the root
        // itself. In these cases the root selected by Populate stays, and the saved row name is
        // not applied.
        if (folder.isEmpty() || !clean.startsWith(root + '/') || !QFileInfo(clean).isDir()) {
            RefillList();
            return;
        }
        SelectPath(clean);
    } else {
        SelectPath(folder.isEmpty() ? QDir::homePath() : folder);
    }
    if (m_pShellList) {
        const QString item =
            QString::fromStdString(talvo::GetProfileString(section, "ListView Info2", ""));
        // Comes after SelectPath, whose selection change has filled the list; a saved name no
        // longer present falls back to the first row.
        if (!m_pShellList->SelectItemByName(item)) m_pShellList->SelectFirstIfNone();
    }
}

void CCJShellTree::SaveState() {
    const std::string section = m_strSection.toStdString();
    QString folder;
    // With "Computer" or nothing selected, the folder saved earlier is kept.
    if (GetSelectedFolderPath(&folder) && !folder.isEmpty())
        talvo::WriteProfileString(section, "TreeView Info", folder.toStdString());
    if (m_pShellList) {
        talvo::WriteProfileString(section, "ListView Info", m_pShellList->GetStateString().toStdString());
        talvo::WriteProfileString(section, "ListView Info2",
                                  m_pShellList->GetSelectedName().toStdString());
    }
}
