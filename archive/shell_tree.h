#pragma once

// The folder tree of the two explorers. In archive mode its only root is the archive folder;
// otherwise one root "Computer" holds the home folder, the file system's root and the mounted
// volumes (a Windows drive is a mount here). Folders are enumerated when first expanded;
// symbolic links to folders are not shown, so the tree never walks into a loop or out of the
// archive. Selecting a folder fills the paired list; a folder that has gone is removed when it
// is selected or expanded. The local tree follows the system's mount table: a medium mounted or
// taken away adds or removes its volume (a drive's media arrival and removal).

#include <QByteArray>
#include <QStandardItemModel>
#include <QTreeView>

#include <utility>
#include <vector>

class CCJShellList;
class QSocketNotifier;
class IShellListHost;

class CCJShellTree : public QTreeView {
    Q_OBJECT
public:
    static constexpr int kPathRole = Qt::UserRole + 1;     // QByteArray, the folder's bytes
    static constexpr int kFilledRole = Qt::UserRole + 2;   // children enumerated

    explicit CCJShellTree(QWidget* parent = nullptr);
    ~CCJShellTree() override;

    // Archive mode with the archive folder as root, profile section "SettingsLocal"; else
    // "Settings". Before Populate.
    void SetLocal(bool archive, const QString& archiveFolder = {});
    void SetListCtrl(CCJShellList* list) { m_pShellList = list; }
    void SetHost(IShellListHost* host) { m_host = host; }
    bool IsArchive() const { return m_bArchive; }
    QString Section() const { return m_strSection; }

    // Builds the roots; archive mode selects its root (which fills the list).
    void Populate();
    // The list's state string and the last folder and item from the profile section.
    void LoadListColumns();
    void RestoreState();
    void SaveState();

    // Selects the item of a path, expanding on the way; a box when the path does not exist.
    void TunnelTree(const QString& path);
    void SelectPath(const QString& path);
    void SelectChildFolder(const QString& path);
    bool GoUp();
    void RefreshSelectedNode();
    // Fills the list again from the selected folder.
    void RefillList();
    bool GetSelectedFolderPath(QString* path) const;
    QString SelectedItemText() const;
    QString RootPath() const;
    bool ShowParent() const { return m_bShowParent; }

    // A volume: its mount point and the text shown ("label (mount point)").
    using Volume = std::pair<QString, QString>;
    // The mounts below /media, /run/media and /mnt.
    static std::vector<Volume> MountedVolumes();
    // Brings the local tree's volumes in line with these: a volume gone leaves the tree (a
    // selection inside it moves to the volume's parent, the list follows), a new one is added.
    void SyncVolumes(const std::vector<Volume>& volumes);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    // The folder under the cursor is selected, then its menu opens.
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    QStandardItem* addFolder(QStandardItem* parent, const QByteArray& path, const QString& text);
    void expandItem(const QModelIndex& index);
    void fillChildren(QStandardItem* item);
    void onSelected(const QModelIndex& index);
    QStandardItem* selectedItem() const;
    QStandardItem* childNamed(QStandardItem* parent, const QString& name);
    void watchMounts();

    QStandardItemModel* m_model;
    CCJShellList* m_pShellList = nullptr;
    IShellListHost* m_host = nullptr;
    bool m_bArchive = false;
    bool m_bShowParent = false;
    bool m_bSuppressListUpdate = false;
    QString m_archiveFolder;
    QString m_strSection = QStringLiteral("Settings");
    int m_mountsFd = -1;  // the mount table, which signals a change as an exception
    QSocketNotifier* m_mountsNotifier = nullptr;
};
