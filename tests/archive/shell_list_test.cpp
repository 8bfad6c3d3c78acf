// The archive explorer's tree, list and views over a small archive made per test: filling,
// filters, sorting, links and odd names, double-click actions, folder watching and aborts.

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "archive/cj_shell.h"
#include "archive/sdi_explorer_view.h"
#include "archive/shell_list.h"
#include "archive/shell_tree.h"
#include "controls/file_type_index.h"
#include "platform/mounts.h"
#include "support/temp_dir.h"

namespace {

class FakeShellHost : public IShellListHost {
public:
    ShellListSettings GetShellListSettings() override { return settings; }
    void SetShellStatusText(const QString& text) override {
        statuses << text;
        if (onStatus) onStatus(text);
    }
    void PlayShellFile(const std::string& path, bool toFile) override {
        played.push_back(path);
        playedToFile = toFile;
    }
    bool OpenShellFile(const QString& path) override {
        opened << path;
        return true;
    }
    void ShellError(const QString& text, const QString& caption) override {
        errors << caption + ": " + text;
    }
    void AddShellListCommands(QMenu* menu) override { menu->addAction(QStringLiteral("&Refresh")); }
    ShellListSettings settings;
    QStringList statuses, opened, errors;
    std::function<void(const QString&)> onStatus;
    std::vector<std::string> played;
    bool playedToFile = false;
};

// Folder permissions bind root too while this lives: the thread's effective capabilities lose
// the two that bypass them (kept in the permitted set, so they come back).
class WithoutPermissionOverride {
public:
    WithoutPermissionOverride() {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        if (::syscall(SYS_capget, &header, m_saved) != 0) return;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_changed = ::syscall(SYS_capset, &header, reduced) == 0;
    }
    ~WithoutPermissionOverride() {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        if (m_changed) ::syscall(SYS_capset, &header, m_saved);
    }

private:
    __user_cap_data_struct m_saved[2] = {};
    bool m_changed = false;
};

void touch(const QString& path, qint64 size = 0) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    if (size) f.write(QByteArray(size, 'x'));
}

class ShellExplorer : public ::testing::Test {
protected:
    ShellExplorer() {
        root = QString::fromStdString(dir.path()) + "/Archive";
        day = root + "/CHANNEL1/20061215";
        touch(day + "/a.wav", 1025);
        touch(day + "/b.mp3", 2048 * 1024);
        touch(day + "/c.mid", 10);
        touch(day + "/notes.txt", 1);
        touch(day + "/12345678.01", 1);
        touch(day + "/.hidden.wav", 1);
        QDir().mkpath(day + "/sub");
        touch(root + "/CHANNEL2/20070101/d.flac", 5);
        // A link back up: a recursive fill must not walk into it.
        ::symlink("..", QFile::encodeName(day + "/loop").constData());
        view.GetShellList()->SetHost(&host);
        view.GetShellList()->SetTreeCtrl(&tree);
        tree.SetListCtrl(view.GetShellList());
        tree.SetHost(&host);
        tree.SetLocal(true, root);
        tree.Populate();
    }
    CCJShellList* list() { return view.GetShellList(); }
    QStringList names() {
        QStringList out;
        for (const ShellItem& it : list()->Model()->items()) out << (it.parent ? ".." : it.name);
        return out;
    }
    int row(const QString& name) { return int(names().indexOf(name)); }

    TempDir dir;
    QString root, day;
    FakeShellHost host;
    CCJShellTree tree;
    CArchiveView view;
};

TEST_F(ShellExplorer, ArchiveRootIsSelectedAndTheListFollowsTheTree) {
    EXPECT_EQ(tree.RootPath(), root);
    EXPECT_EQ(view.CaptionText(), "archive://");
    EXPECT_EQ(names().size(), 2);  // the two channel folders, no ".." at the root
    tree.TunnelTree(day);
    EXPECT_EQ(view.CaptionText(), "archive://CHANNEL1/20061215");
    EXPECT_EQ(names().first(), "..");
    for (const char* n : {"a.wav", "b.mp3", "c.mid", "notes.txt", "sub", "loop"})
        EXPECT_GE(row(n), 0) << n;
    EXPECT_LT(row(".hidden.wav"), 0);
    // A file that appears is listed by the next fill.
    touch(day + "/new.wav");
    list()->Refresh();
    EXPECT_GE(row("new.wav"), 0);
    // Outside the archive, or missing: a box, the tree stays.
    tree.TunnelTree(QString::fromStdString(dir.path()));
    tree.TunnelTree(root + "/nothing");
    EXPECT_EQ(host.errors.size(), 2);
    EXPECT_EQ(view.CaptionText(), "archive://CHANNEL1/20061215");
}

TEST_F(ShellExplorer, FiltersPassTheChosenKinds) {
    struct Case {
        const char* what;
        void (*set)(ShellListSettings&);
        QStringList files;
    };
    const Case cases[] = {
        {"off", [](ShellListSettings&) {}, {"12345678.01", "a.wav", "b.mp3", "c.mid", "notes.txt"}},
        {"midi only", [](ShellListSettings& s) { s.filter = s.filterMidi = true; }, {"c.mid"}},
        {"any sound", [](ShellListSettings& s) { s.filter = s.filterAnySound = s.filterTel = true; },
         {"12345678.01", "a.wav", "b.mp3", "c.mid"}},
    };
    for (const Case& c : cases) {
        host.settings = {};
        host.settings.showFolder = false;
        host.settings.playable = ";wav;mp3;mid;flac;";
        c.set(host.settings);
        list()->Fill(day, true);
        QStringList got = names();
        got.sort();
        EXPECT_EQ(got, c.files) << c.what;
    }
    // With the filter off every playable file is a sound file, drawn in its colours.
    const QModelIndex wav = list()->Model()->index(row("a.wav"), 0);
    EXPECT_EQ(list()->Model()->data(wav, Qt::BackgroundRole).value<QColor>(), QColor(0xED, 0xEF, 0xF4));
}

TEST_F(ShellExplorer, SortingKeepsParentAndFoldersFirst) {
    list()->m_bShowHidden = true;
    tree.TunnelTree(day);
    for (bool ascending : {true, false}) {
        list()->SortColumn(CShellListModel::kName, ascending);
        const QStringList n = names();
        EXPECT_EQ(n[0], "..");
        EXPECT_TRUE(n[1] == "loop" || n[1] == "sub");
        EXPECT_TRUE(n[2] == "loop" || n[2] == "sub");
    }
    list()->SortColumn(CShellListModel::kSize, true);
    EXPECT_LT(row("a.wav"), row("b.mp3"));  // "2 KB" before "2,048 KB"
    const QModelIndex size = list()->Model()->index(row("b.mp3"), CShellListModel::kSize);
    EXPECT_EQ(list()->Model()->data(size, Qt::DisplayRole).toString(), "2,048 KB");
    EXPECT_GE(row(".hidden.wav"), 0);
}

// The sort works on keys made once per fill: by Type the folders stay first and the files go
// in type-text order (by name within a type), reversed when descending; a refill remakes the
// keys; with grouping a folder's items stay together in ascending folder order both ways.
TEST_F(ShellExplorer, SortByTypeAndByFolderGroups) {
    tree.TunnelTree(day);
    CShellListModel* model = list()->Model();
    const auto type = [&](const QString& name) {
        return model->data(model->index(row(name), CShellListModel::kType), Qt::DisplayRole)
            .toString()
            .toCaseFolded();
    };
    for (bool ascending : {true, false}) {
        list()->SortColumn(CShellListModel::kType, ascending);
        const QStringList n = names();
        ASSERT_GE(n.size(), 8);
        EXPECT_EQ(n[0], "..");
        EXPECT_TRUE(model->item(1)->folder && model->item(2)->folder);
        for (int i = 4; i < n.size(); ++i) {
            const int order = type(n[i - 1]).compare(type(n[i]));
            EXPECT_TRUE(ascending ? order <= 0 : order >= 0) << n[i - 1].toStdString() << " "
                                                            << n[i].toStdString();
        }
    }
    touch(day + "/aa.wav", 1);
    list()->Refresh();
    list()->SortColumn(CShellListModel::kType, true);
    ASSERT_GE(row("aa.wav"), 0);
    EXPECT_EQ(row("aa.wav"), row("a.wav") + 1);
    list()->SortColumn(CShellListModel::kType, false);
    EXPECT_EQ(row("aa.wav"), row("a.wav") - 1);

    host.settings.recurseDir = true;
    host.settings.showFolder = true;
    list()->Fill(root, false);
    for (bool ascending : {true, false}) {
        list()->SortColumn(CShellListModel::kName, ascending);
        EXPECT_LT(row("c.mid"), row("d.flac"));
        EXPECT_EQ(ascending, row("a.wav") < row("b.mp3"));
    }
}

TEST_F(ShellExplorer, RecursiveFillSkipsLinksAndShowsOddNames) {
    const QByteArray odd = QFile::encodeName(day) + "/bad\xff\xfename.wav";
    const int fd = ::open(odd.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    host.settings.recurseDir = true;
    host.settings.showFolder = false;
    list()->Fill(root, false);
    QStringList n = names();
    n.sort();
    EXPECT_EQ(n.size(), 7) << n.join(',').toStdString();  // every file once, none via the loop
    EXPECT_EQ(list()->MaxDepth(), 3);
    int oddRow = -1;
    for (int r = 0; r < list()->Model()->rowCount(); ++r)
        if (list()->Model()->item(r)->path == odd) oddRow = r;
    ASSERT_GE(oddRow, 0);
    // Played by its own bytes.
    list()->DoItemAction(oddRow, false);
    ASSERT_EQ(host.played.size(), 1u);
    EXPECT_EQ(host.played[0], odd.toStdString());
}

TEST_F(ShellExplorer, DoubleClickPlaysOpensOrMovesTheTree) {
    tree.TunnelTree(day);
    list()->DoItemAction(row("a.wav"), true);
    ASSERT_EQ(host.played.size(), 1u);
    EXPECT_EQ(QString::fromStdString(host.played[0]), day + "/a.wav");
    EXPECT_TRUE(host.playedToFile);
    list()->DoItemAction(row("notes.txt"), false);
    EXPECT_EQ(host.opened, QStringList{day + "/notes.txt"});
    list()->DoItemAction(row("sub"), false);
    EXPECT_EQ(view.CaptionText(), "archive://CHANNEL1/20061215/sub");
    list()->DoItemAction(row(".."), false);
    EXPECT_EQ(view.CaptionText(), "archive://CHANNEL1/20061215");
    EXPECT_EQ(list()->GetSelectedName(), "sub");  // the folder it came from
    // The link to ".." is not walked by the tree: it would leave nothing new to show.
    list()->DoItemAction(row("loop"), false);
    EXPECT_EQ(view.CaptionText(), "archive://CHANNEL1");
}

// The right button gives an entry's menu, its default action first; the folder tree's menu opens
// the folder in the file manager. Items are chosen by their keys.
TEST_F(ShellExplorer, ContextMenusOfferTheEntrysActions) {
    tree.TunnelTree(day);
    view.resize(500, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Opens the menu at a point of widget, records it and presses key in it.
    const auto menuAt = [](QWidget* widget, QPoint at, Qt::Key key) {
        QStringList items;
        QString bold;
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            for (QAction* a : menu->actions()) items << a->text();
            if (menu->defaultAction()) bold = menu->defaultAction()->text();
            QTest::keyClick(menu, key);
        });
        QContextMenuEvent e(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
        QCoreApplication::sendEvent(widget, &e);
        return std::pair{items, bold};
    };
    const auto cell = [&](const char* name) {
        return list()->visualRect(list()->Model()->index(row(name), 0)).center();
    };
    auto [items, bold] = menuAt(list()->viewport(), cell("a.wav"), Qt::Key_T);
    EXPECT_EQ(bold, "&Play");
    EXPECT_EQ(items, (QStringList{"&Play", "Play &to File", "&Open", "Open Containing &Folder", "",
                                  "&Refresh"}));
    ASSERT_EQ(host.played.size(), 1u);
    EXPECT_EQ(QString::fromStdString(host.played[0]), day + "/a.wav");
    EXPECT_TRUE(host.playedToFile);

    std::tie(items, bold) = menuAt(list()->viewport(), cell("notes.txt"), Qt::Key_O);
    EXPECT_EQ(bold, "&Open");
    EXPECT_EQ(host.opened, QStringList{day + "/notes.txt"});
    std::tie(items, bold) = menuAt(list()->viewport(), cell("sub"), Qt::Key_Escape);
    EXPECT_EQ(bold, "&Open");
    // Below the last entry: the list's commands alone.
    std::tie(items, bold) =
        menuAt(list()->viewport(), QPoint(5, list()->viewport()->height() - 3), Qt::Key_Escape);
    EXPECT_EQ(items, QStringList{"&Refresh"});

    tree.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    const QModelIndex current = tree.currentIndex();
    std::tie(items, bold) = menuAt(tree.viewport(), tree.visualRect(current).center(), Qt::Key_M);
    EXPECT_EQ(bold, "Open in File &Manager");
    EXPECT_EQ(host.opened.last(), day);
}

// The icon styles show the list's own rows: a click there is the list's selection, its keys
// and double click act as the table's, and the stored state names the style.
TEST_F(ShellExplorer, IconStylesShowTheSameRowsAndActOnThem) {
    tree.TunnelTree(day);
    view.resize(500, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const struct {
        int command;
        QListView::ViewMode mode;
        QListView::Flow flow;
        const char* stateBits;  // the style in the stored state
    } cases[] = {{59408, QListView::ListMode, QListView::LeftToRight, "2"},
                 {59410, QListView::ListMode, QListView::TopToBottom, "3"},
                 {59409, QListView::IconMode, QListView::LeftToRight, "0"}};
    for (const auto& c : cases) {
        list()->SetViewStyle(c.command);
        QListView* icons = list()->IconView();
        ASSERT_TRUE(icons);
        EXPECT_TRUE(icons->isVisible()) << c.command;
        EXPECT_EQ(icons->geometry(), list()->rect()) << c.command;
        EXPECT_EQ(icons->viewMode(), c.mode) << c.command;
        EXPECT_EQ(icons->flow(), c.flow) << c.command;
        EXPECT_EQ(icons->model()->rowCount(), int(names().size()));
        EXPECT_EQ(list()->GetStateString().section(',', 11, 11), c.stateBits) << c.command;
    }
    QListView* icons = list()->IconView();
    const QModelIndex notes = list()->Model()->index(row("notes.txt"), 0);
    QTest::mouseClick(icons->viewport(), Qt::LeftButton, {}, icons->visualRect(notes).center());
    EXPECT_EQ(list()->GetSelectedName(), "notes.txt");
    QTest::keyClick(icons, Qt::Key_Return);
    EXPECT_EQ(host.opened, QStringList{day + "/notes.txt"});
    const QModelIndex wav = list()->Model()->index(row("a.wav"), 0);
    // A double click as the window system gives it: a click, then the double-click event.
    QTest::mouseClick(icons->viewport(), Qt::LeftButton, {}, icons->visualRect(wav).center());
    QTest::mouseDClick(icons->viewport(), Qt::LeftButton, {}, icons->visualRect(wav).center());
    ASSERT_EQ(host.played.size(), 1u);
    EXPECT_EQ(QString::fromStdString(host.played[0]), day + "/a.wav");
    // Back to details: the table shows with the same selection.
    list()->SetViewStyle(59411);
    EXPECT_FALSE(icons->isVisible());
    EXPECT_EQ(list()->GetSelectedName(), "a.wav");
    EXPECT_EQ(list()->GetStateString().section(',', 11, 11), "1");
}

TEST_F(ShellExplorer, ABurstOfChangesGivesOneRefill) {
    tree.TunnelTree(day);
    const int fills = list()->FillCount();
    for (int i = 0; i < 10; ++i) list()->OnFolderChanged();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(list()->FillCount(), fills + 1);
    // The real watcher: a file copied in appears without a refresh.
    list()->m_bWatchFolder = true;
    list()->Fill(day, true);
    ASSERT_EQ(list()->WatchedPath(), day);
    touch(day + "/fresh.wav");
    // Waits for the watcher's notice (bounded, so a lost notice fails instead of hanging).
    for (int i = 0; i < 1000 && row("fresh.wav") < 0; ++i) QTest::qWait(10);
    EXPECT_GE(row("fresh.wav"), 0);
    // Ten files copied in before the list hears of it: one refill shows all ten.
    const int before = list()->FillCount();
    for (int i = 0; i < 10; ++i) touch(day + QStringLiteral("/copy%1.wav").arg(i));
    for (int i = 0; i < 1000 && row("copy9.wav") < 0; ++i) QTest::qWait(10);
    QTest::qWait(50);
    for (int i = 0; i < 10; ++i) EXPECT_GE(row(QStringLiteral("copy%1.wav").arg(i)), 0) << i;
    EXPECT_EQ(list()->FillCount(), before + 1);
}

TEST_F(ShellExplorer, AbortEmptiesTheListAndSaysSo) {
    for (int i = 0; i < 300; ++i) touch(root + QStringLiteral("/many/f%1/x.wav").arg(i));
    host.settings.recurseDir = true;
    QTimer::singleShot(0, [] { CCJShellList::AbortFill(); });
    list()->Fill(root, false);
    EXPECT_EQ(list()->Model()->rowCount(), 0);
    EXPECT_EQ(host.statuses.last(), "Abort operation");
    EXPECT_FALSE(CCJShellList::IsFillRunning());
}

TEST_F(ShellExplorer, AFolderRemovedMeanwhileLeavesTheTree) {
    tree.TunnelTree(day + "/sub");
    tree.TunnelTree(day);
    QDir(day + "/sub").removeRecursively();
    tree.TunnelTree(day);
    list()->DoItemAction(row("sub"), false);  // gone: "Folder not found"
    EXPECT_EQ(host.errors.size(), 1);
}

TEST_F(ShellExplorer, AFolderRemovedWhileItIsListedIsSkipped) {
    host.settings.recurseDir = true;
    host.settings.showFolder = false;
    // The fill names each folder before it enters it: the day folder vanishes just then.
    bool removed = false;
    host.onStatus = [&](const QString& text) {
        if (text == day && !removed) removed = QDir(day).removeRecursively();
    };
    list()->Fill(root, false);
    ASSERT_TRUE(removed);
    EXPECT_EQ(names(), QStringList{"d.flac"});
    EXPECT_NE(host.statuses.last(), "Abort operation");
    EXPECT_FALSE(CCJShellList::IsFillRunning());
}

TEST_F(ShellExplorer, UnreadableFoldersAreListedButNotEntered) {
    const QString locked = root + "/CHANNEL3";
    touch(locked + "/secret.wav");
    tree.RefreshSelectedNode();  // the root, selected: it learns of the new folder
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0), 0);
    WithoutPermissionOverride guard;
    const QByteArray lockedPath = QFile::encodeName(locked);
    const int probe = ::open(lockedPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (probe >= 0) {
        ::close(probe);
        GTEST_SKIP() << "folder permissions not enforced here";
    }
    host.settings.recurseDir = true;
    list()->Fill(root, false);
    EXPECT_GE(row("CHANNEL3"), 0);
    EXPECT_GE(row("d.flac"), 0);
    EXPECT_LT(row("secret.wav"), 0);
    host.settings.recurseDir = false;
    tree.TunnelTree(locked);  // shown empty, no box
    EXPECT_EQ(names(), QStringList{".."});
    EXPECT_TRUE(host.errors.isEmpty()) << host.errors.join(',').toStdString();
    ::chmod(QFile::encodeName(locked).constData(), 0700);
}

// A medium mounted or taken away: the local tree adds or drops its volume; a selection inside
// a volume that goes moves up to the computer and the list empties.
TEST(ShellVolumes, TheLocalTreeFollowsTheMountTable) {
    TempDir dir;
    const QString media = QString::fromStdString(dir.path()) + "/USB";
    QDir().mkpath(media + "/REC");
    FakeShellHost host;
    CCJShellTree tree;
    CArchiveView view;
    view.GetShellList()->SetHost(&host);
    view.GetShellList()->SetTreeCtrl(&tree);
    tree.SetListCtrl(view.GetShellList());
    tree.SetHost(&host);
    tree.SetLocal(false);
    tree.Populate();
    QAbstractItemModel* model = tree.model();
    const QModelIndex computer = model->index(0, 0);
    auto volumeRow = [&]() -> int {
        for (int r = 0; r < model->rowCount(computer); ++r)
            if (model->index(r, 0, computer).data(CCJShellTree::kPathRole).toByteArray() == QFile::encodeName(media))
                return r;
        return -1;
    };
    const std::vector<CCJShellTree::Volume> before = CCJShellTree::MountedVolumes();
    const int rows = model->rowCount(computer);
    ASSERT_EQ(volumeRow(), -1);

    std::vector<CCJShellTree::Volume> with = before;
    with.emplace_back(media, QStringLiteral("USB (%1)").arg(media));
    tree.SyncVolumes(with);
    ASSERT_EQ(model->rowCount(computer), rows + 1);
    const QModelIndex usb = model->index(volumeRow(), 0, computer);
    EXPECT_EQ(usb.data().toString(), QStringLiteral("USB (%1)").arg(media));
    tree.SyncVolumes(with);  // nothing changed: nothing added twice
    EXPECT_EQ(model->rowCount(computer), rows + 1);
    tree.setCurrentIndex(usb);
    ASSERT_EQ(view.GetShellList()->Model()->items().size(), 2u);  // "..", REC

    tree.SyncVolumes(before);
    EXPECT_EQ(volumeRow(), -1);
    EXPECT_EQ(model->rowCount(computer), rows);
    EXPECT_EQ(tree.currentIndex(), computer);
    EXPECT_TRUE(view.GetShellList()->Model()->items().empty());
}

TEST(ShellTexts, SizesDatesAndTypes) {
    struct Size {
        uint32_t in;
        const char* out;
    };
    for (const Size& c : {Size{0, "0 KB"}, Size{1, "1 KB"}, Size{1024, "1 KB"}, Size{1025, "2 KB"},
                          Size{1023999, "1,000 KB"}, Size{1048576, "1,024 KB"},
                          Size{1073741824, "1048,576 KB"}, Size{0xFFFFFFFF, "4194,304 KB"}})
        EXPECT_EQ(CCJShell::FormatSize(c.in), c.out) << c.in;
    EXPECT_EQ(CCJShell::FormatDate(std::nullopt), "");
    const QDateTime t(QDate(2010, 3, 31), QTime(23, 59));
    EXPECT_EQ(CCJShell::FormatDate(t.toSecsSinceEpoch()), "31.03.10 23:59");
    const QDateTime old(QDate(1999, 1, 1), QTime(9, 5));
    EXPECT_EQ(CCJShell::FormatDate(old.toSecsSinceEpoch()), "01.01.99 09:05");

    struct Type {
        const char* path;
        int type;
    };
    for (const Type& c : {Type{"/CHANNEL1/12345678.01", 1}, Type{"12345678.01", 0},
                          Type{"/CHANNEL1/A2345678.01", 0}, Type{"x.GZ", 7}, Type{"12345678.13", 0},
                          Type{"a.WAV", 2}, Type{"b.flac", 5}, Type{"readme", 8}})
        EXPECT_EQ(GetFileTypeIndex(c.path, ";wav;mp3;flac;"), c.type) << c.path;
}

TEST(ShellMounts, NetworkAndUserSpaceFileSystemsCountAsRemote) {
    for (long type : {0x6969L, 0xFF534D42L, 0x65735546L}) EXPECT_TRUE(talvo::IsRemoteFileSystemType(type));
    for (long type : {0xEF53L, 0x01021994L, 0x9123683EL}) EXPECT_FALSE(talvo::IsRemoteFileSystemType(type));
    TempDir dir;
    EXPECT_FALSE(talvo::IsRemoteOrOfflinePath(dir.path()));
    EXPECT_TRUE(talvo::IsRemoteOrOfflinePath("/run/user/1000/gvfs/smb-share:server=x/a.wav"));
}

TEST(ShellListState, TheStoredStringKeepsHiddenSortAndWatching) {
    CCJShellList list;
    list.LoadStateString("1,1,0,0,0,0,0,0,0,2,5,1,1,");
    EXPECT_TRUE(list.m_bShowHidden);
    EXPECT_EQ(list.SortColumnIndex(), 2);
    EXPECT_TRUE(list.SortAscending());  // any non-zero value
    EXPECT_TRUE(list.m_bWatchFolder);
    list.LoadStateString(CCJShellList::GetDefaultStateString());
    EXPECT_FALSE(list.SortAscending());
    EXPECT_FALSE(list.m_bWatchFolder);
    EXPECT_TRUE(list.GetStateString().endsWith(",0,0,1,0,"));
}

}  // namespace
