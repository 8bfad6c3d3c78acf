// The FTP browser in the real main frame against pyftpdlib (the simulated unit's FTP side) and
// vsftpd: listings flat, with sub-folders and recursive; the tree following the list; the remote
// commands; cancel; hostile listings; and the FTP settings sheet with the settings it applies.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <filesystem>

#include "archive/sdi_explorer_view.h"
#include "archive/shell_list.h"
#include "frame_fakes.h"
#include "ftp/ftp_file_request.h"
#include "ftp/login_server_fixture.h"
#include "mainwnd/frame_commands.h"
#include "mainwnd/frame_panes.h"
#include "mainwnd/ftp_browser.h"
#include "mainwnd/ftp_list_model.h"
#include "mainwnd/ftp_list_view.h"
#include "mainwnd/ftp_options_sheet.h"
#include "mainwnd/ftp_tree_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/playback_part.h"
#include "mainwnd/transfer_part.h"
#include "mainwnd/trace_view.h"
#include "platform/inet.h"

#include <iostream>
#include "temp_profile.h"
#include "unitpanels/unit_panel_messages.h"

namespace fs = std::filesystem;
using namespace ftptest;

namespace {

class QueueSpy : public IFtpTransferQueue {
public:
    void QueueDownload(const FtpFileRequest& r) override { downloads.push_back(r); }
    void QueueUpload(const FtpFileRequest& r) override { uploads.push_back(r); }
    void QueueRefusedDownload(const FtpFileRequest& r, const QString& why) override {
        refused.emplace_back(r, why);
    }
    std::vector<FtpFileRequest> downloads, uploads;
    std::vector<std::pair<FtpFileRequest, QString>> refused;
};

using Server = ServerKind;

class FtpBrowserTest : public OnLoginServer<Server> {
protected:
    FtpBrowserTest() : host(&journal) {}
    void SetUp() override {
        StartServer();
        if (HasFatalFailure() || IsSkipped()) return;
        FrameUnitProfile unit;
        unit.name = "North";
        unit.address = "127.0.0.1";
        unit.login = QString::fromStdString(user);
        unit.password = QString::fromStdString(password);
        host.profiles = {unit};
        host.values["ShowFolder"] = 1;
        host.values["DefaultRetries"] = 1;
        host.values["ConnectionTimeout"] = 20;
        host.values["DeleteConfirmation"] = 1;
        host.values["ShowMessageBox"] = 1;
        host.values["BrowserColor"] = 1;
        host.texts["ArchiveDir"] = QString::fromStdString(profile.dir().path()) + "/Archive";
        frame = std::make_unique<CMainFrame>(&host, [this](int unit) {
            auto l = std::make_unique<FakeUnitLink>(unit, &journal, &host);
            l->ftpPort = port;
            return l;
        });
        ASSERT_EQ(frame->OnCreate(), 0);
        frame->Transfers().SetTransferQueue(&queue);
        browser = frame->Transfers().FtpBrowser();
        ASSERT_TRUE(browser);
        browser->showError = [this](const QString& text, const QString& caption) {
            errors.push_back(caption + ": " + text);
        };
        browser->askYesNo = [this](const QString& text, const QString&) {
            questions.push_back(text);
            return true;
        };
    }
    virtual void StartServer() { StartLoginServer(GetParam()); }
    void TearDown() override {
        // The FTP trace explains a failure.
        if (HasFailure() && frame)
            for (int i = 0; i < frame->GetTraceView()->LineCount(); ++i)
                std::cerr << frame->GetTraceView()->LineText(i).toStdString() << "\n";
        frame.reset();
    }

    // Waits (dispatching events) until the browser is idle: no connecting, no listing, no job,
    // and nothing a finished job handed back still waiting to be delivered.
    void settle() {
        const auto idle = [this] {
            return !browser->IsConnecting() && !browser->IsListing() && !browser->SessionBusy();
        };
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                if (!idle()) return false;
                QCoreApplication::sendPostedEvents();
                return idle();
            },
            60000));
    }
    QStringList names() const {
        QStringList out;
        for (int r = 0; r < list()->Model()->Count(); ++r) out << list()->Model()->Item(r)->m_strName;
        return out;
    }
    CFtpListView* list() const { return browser->List(); }
    QString traceText() const {
        QStringList lines;
        for (int i = 0; i < frame->GetTraceView()->LineCount(); ++i)
            lines << frame->GetTraceView()->LineText(i);
        return lines.join('\n');
    }
    void select(const QString& name) {
        const int row = list()->Model()->FindName(name);
        ASSERT_GE(row, 0) << name.toStdString();
        list()->SelectOnly(row);
    }
    // The home folder of the login on the server, on disk.
    fs::path home() const { return root.path(); }

    TempProfile profile;
    std::vector<std::string> journal;
    FakeFrameHost host;
    QueueSpy queue;
    std::unique_ptr<CMainFrame> frame;
    CFtpBrowser* browser = nullptr;
    std::vector<QString> errors, questions;
};

TEST_P(FtpBrowserTest, ListsFlatWithSubFoldersAndRecursivelyAndTheTreeFollows) {
    fs::create_directories(home() / "CHANNEL1" / "20260101");
    WriteFile(home() / "TOTAL.LOG", "log");
    WriteFile(home() / "CHANNEL1" / "20260101" / "R0001.WAV", std::string(3000, 'a'));
    WriteFile(home() / "CHANNEL1" / "20260101" / "notes.txt", "n");
    WriteFile(home() / "CHANNEL1" / "top.mp3", "m");

    // The unit bar's FTP item opens the session in the "&FTP" tab.
    frame->SendMessage(UM_UNIT_FTP, 0, 0);
    EXPECT_EQ(frame->Panes()->tabView()->tabs()->currentIndex(), 1);
    settle();
    ASSERT_TRUE(browser->IsFtpConnected());
    EXPECT_EQ(names(), (QStringList{"CHANNEL1", "TOTAL.LOG"}));
    EXPECT_TRUE(browser->Tree()->Child(browser->Tree()->Root(), "CHANNEL1").isValid());
    EXPECT_TRUE(list()->CaptionText().startsWith("ftp://127.0.0.1"));
    // The session is the program's own: its connections' status lines reach the trace.
    EXPECT_TRUE(traceText().contains(QRegularExpression("ftp \\[\\d+\\] Connecting to server\\.\\.\\.")))
        << traceText().toStdString();
    EXPECT_TRUE(traceText().contains(QRegularExpression("ftp \\[\\d+\\] Connected to server!")));

    // Entering a folder by double click moves the tree; ".." leads back up.
    select("CHANNEL1");
    browser->OnListDoubleClick(list()->FirstSelected());
    settle();
    EXPECT_EQ(names(), (QStringList{"..", "20260101", "top.mp3"}));
    EXPECT_EQ(browser->Tree()->Selected().data().toString(), "CHANNEL1");
    EXPECT_EQ(list()->Model()->index(2, 1).data().toString(), "1 KB");

    // Without sub-folders the folders leave the list but stay in the tree.
    host.values["ShowFolder"] = 0;
    ASSERT_TRUE(frame->OnCommand(ID_FILE_LIST_REFRESH));
    settle();
    EXPECT_EQ(names(), (QStringList{"top.mp3"}));
    EXPECT_TRUE(browser->Tree()->Child(browser->Tree()->Selected(), "20260101").isValid());

    // Recursive, shown at once: the files below come with the folder they lie in, and a
    // download of one of them asks for its real remote path.
    host.values["ShowFolder"] = 1;
    ASSERT_TRUE(frame->OnCommand(ID_RECURSIVE_FOLDERS));
    settle();
    EXPECT_TRUE(names().contains("R0001.WAV")) << names().join(",").toStdString();
    EXPECT_TRUE(names().contains("notes.txt"));
    select("R0001.WAV");
    ASSERT_TRUE(frame->OnCommand(ID_FTP_DOWNLOAD));
    ASSERT_EQ(queue.downloads.size(), 1u);
    EXPECT_TRUE(queue.downloads[0].m_strRemoteFile.endsWith("/CHANNEL1/20260101/R0001.WAV"))
        << queue.downloads[0].m_strRemoteFile.toStdString();
    EXPECT_EQ(queue.downloads[0].m_strLocalPath, host.texts["ArchiveDir"] + "/R0001.WAV");
    ASSERT_TRUE(frame->OnCommand(ID_RECURSIVE_FOLDERS));
    settle();
    EXPECT_EQ(names(), (QStringList{"..", "20260101", "top.mp3"}));

    // A kind chosen while "All Files" is ticked starts the filter with that kind alone, and the
    // list shows it at once: only that kind (folders stay).
    host.values["FiltrMP3"] = 1;  // ticked before, not shown while all files show
    ASSERT_TRUE(frame->OnCommand(ID_FILTER_WAV));
    EXPECT_EQ(host.values["Filtr"], 1);
    EXPECT_EQ(host.values["FiltrMP3"], 0);
    settle();
    EXPECT_EQ(names(), (QStringList{"..", "20260101"}));
    ASSERT_TRUE(frame->OnCommand(ID_FILTER_MP3));
    settle();
    EXPECT_EQ(names(), (QStringList{"..", "20260101", "top.mp3"}));
    ASSERT_TRUE(frame->OnCommand(ID_FILTER_MP3));
    settle();
    select("20260101");
    browser->OnListDoubleClick(list()->FirstSelected());
    settle();
    EXPECT_EQ(names(), (QStringList{"..", "R0001.WAV"}));
    // Recordings stand out in their colours (the setting is on by default).
    EXPECT_EQ(list()->Model()->index(1, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(0, 0, 128));
    // Play of a recording in the list, buffered: it is fetched into the cache first.
    host.values["PlayFTPBuff"] = 1;
    host.texts["TMPDir"] = QString::fromStdString(profile.dir().path());
    select("R0001.WAV");
    const size_t before = queue.downloads.size();
    ASSERT_TRUE(frame->OnCommand(ID_FTP_PLAY));
    ASSERT_EQ(queue.downloads.size(), before + 1);
    EXPECT_TRUE(queue.downloads.back().m_strRemoteFile.endsWith("/CHANNEL1/20260101/R0001.WAV"));
    EXPECT_TRUE(queue.downloads.back().m_bForPlayback);
    EXPECT_TRUE(frame->Playback().IsBufferedPlayPending());
    ASSERT_TRUE(frame->OnCommand(ID_FILTER_ALL_FILES));
    EXPECT_EQ(host.values["Filtr"], 0);
    settle();
    EXPECT_EQ(names(), (QStringList{"..", "notes.txt", "R0001.WAV"}));
    // The last kind unticked is all files again.
    ASSERT_TRUE(frame->OnCommand(ID_FILTER_WAV));
    EXPECT_EQ(host.values["Filtr"], 1);
    ASSERT_TRUE(frame->OnCommand(ID_FILTER_WAV));
    EXPECT_EQ(host.values["Filtr"], 0);
    settle();

    // Go To takes "\" as "/" and a relative path below the current folder; a missing folder
    // reports the server's words.
    const QString channel = QString(browser->InitialFolder() + "/CHANNEL1").replace('/', '\\');
    browser->askGoToFolder = [&] { return channel; };
    ASSERT_TRUE(frame->OnCommand(ID_FTP_GO_TO));
    settle();
    EXPECT_TRUE(browser->CurrentFolder().endsWith("/CHANNEL1")) << browser->CurrentFolder().toStdString();
    EXPECT_TRUE(names().contains("top.mp3"));
    browser->askGoToFolder = [] { return QStringLiteral("NOWHERE"); };
    ASSERT_TRUE(frame->OnCommand(ID_FTP_GO_TO));
    settle();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].startsWith("FTP Folder Error: An error occurred opening the folder: "));
    EXPECT_TRUE(errors[0].contains("550"));

    // An upload's end adds it to the listing of the folder it went to.
    frame->Transfers().AddFileToListing("up.wav", 5000, browser->CurrentFolder());
    frame->Transfers().AddFileToListing("other.wav", 5000, "/elsewhere");
    EXPECT_TRUE(names().contains("up.wav"));
    EXPECT_FALSE(names().contains("other.wav"));
    ASSERT_TRUE(frame->OnCommand(ID_FTP_DISCONNECT));
    EXPECT_FALSE(browser->IsFtpConnected());
    EXPECT_EQ(list()->Model()->Count(), 0);
}

// A recursive listing: each folder's entry comes just before its contents; listed again from
// the tree (its nodes kept), every folder still has one node.
TEST_P(FtpBrowserTest, RecursiveListingKeepsOneNodePerFolder) {
    fs::create_directories(home() / "A" / "B");
    fs::create_directories(home() / "C");
    WriteFile(home() / "A" / "a.wav", "a");
    WriteFile(home() / "A" / "B" / "b.wav", "b");
    WriteFile(home() / "C" / "c.wav", "c");
    frame->SendMessage(UM_UNIT_FTP, 0, 0);
    settle();
    ASSERT_TRUE(browser->IsFtpConnected());
    // The option lists the folder again at once.
    ASSERT_TRUE(frame->OnCommand(ID_RECURSIVE_FOLDERS));
    settle();
    CFtpTreeView* tree = browser->Tree();
    const QModelIndex top = tree->Selected();
    const auto check = [&] {
        const QStringList n = names();
        ASSERT_TRUE(n.contains("A") && n.contains("B") && n.contains("C")) << n.join(',').toStdString();
        EXPECT_LT(n.indexOf("A"), n.indexOf("a.wav"));
        EXPECT_EQ(n.indexOf("B") + 1, n.indexOf("b.wav"));
        EXPECT_EQ(n.indexOf("C") + 1, n.indexOf("c.wav"));
        EXPECT_EQ(tree->Model()->rowCount(top), 2);
        EXPECT_EQ(tree->Model()->rowCount(tree->Child(top, "A")), 1);
    };
    check();
    tree->Select(tree->Child(top, "C"));
    settle();
    EXPECT_EQ(names(), (QStringList{"c.wav"}));
    tree->Select(top);
    settle();
    check();
    ASSERT_TRUE(frame->OnCommand(ID_RECURSIVE_FOLDERS));
}

TEST_P(FtpBrowserTest, NewFolderRenameAndRecursiveDeleteWorkOnTheServer) {
    fs::create_directories(home() / "KEEP");
    frame->Transfers().OpenFtpSession(0);
    settle();
    ASSERT_TRUE(browser->IsFtpConnected());

    ASSERT_TRUE(frame->OnCommand(ID_FTP_NEW_FOLDER));
    const int row = list()->Model()->FindName("New Folder");
    ASSERT_GE(row, 0);
    list()->Model()->setData(list()->Model()->index(row, 0), "MADE", Qt::EditRole);
    settle();
    EXPECT_TRUE(fs::is_directory(home() / "MADE"));
    EXPECT_TRUE(names().contains("MADE"));
    EXPECT_TRUE(browser->Tree()->Child(browser->Tree()->Root(), "MADE").isValid());

    // A rename right after is a rename; a name that would reach another folder is refused.
    select("MADE");
    ASSERT_TRUE(frame->OnCommand(ID_FTP_RENAME));
    list()->Model()->setData(list()->Model()->index(list()->FirstSelected(), 0), "../OUT", Qt::EditRole);
    settle();
    EXPECT_TRUE(fs::is_directory(home() / "MADE"));
    ASSERT_EQ(errors.size(), 1u);
    select("MADE");
    ASSERT_TRUE(frame->OnCommand(ID_FTP_RENAME));
    list()->Model()->setData(list()->Model()->index(list()->FirstSelected(), 0), "NAMED", Qt::EditRole);
    settle();
    EXPECT_TRUE(fs::is_directory(home() / "NAMED"));
    EXPECT_FALSE(fs::exists(home() / "MADE"));
    EXPECT_TRUE(names().contains("NAMED"));

    // A folder with contents goes whole, after the folder question.
    fs::create_directories(home() / "NAMED" / "deep" / "deeper");
    WriteFile(home() / "NAMED" / "a.wav", "a");
    WriteFile(home() / "NAMED" / "deep" / "deeper" / "b.wav", "b");
    select("NAMED");
    ASSERT_TRUE(frame->OnCommand(ID_FTP_DELETE));
    settle();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "Are you sure you want to remove the folder 'NAMED' and all its contents?");
    EXPECT_FALSE(fs::exists(home() / "NAMED"));
    EXPECT_FALSE(names().contains("NAMED"));
    EXPECT_TRUE(fs::is_directory(home() / "KEEP"));

    // Dropped local files and folders become uploads named as the Part says: the folder, its
    // files, then its sub-folders.
    TempDir local;
    fs::create_directories(local / "A" / "B");
    WriteFile(local / "A" / "x.wav", "x");
    WriteFile(local / "A" / "B" / "y.wav", "y");
    WriteFile(local / "single.wav", "s");
    emit list()->localPathsDropped({QString::fromStdString((local / "single.wav").string()),
                                    QString::fromStdString((local / "A").string())});
    QStringList remote;
    for (const FtpFileRequest& r : queue.uploads) remote << r.m_strRemoteFile;
    EXPECT_EQ(remote, (QStringList{"single.wav", "A/", "A/x.wav", "A/B/", "A/B/y.wav"}));
    for (const FtpFileRequest& r : queue.uploads) {
        EXPECT_TRUE(r.m_bAddToListing);
        EXPECT_EQ(r.m_strRemoteFolder, browser->CurrentFolder());
    }

    // Without the confirmation setting nothing is asked.
    host.values["DeleteConfirmation"] = 0;
    select("KEEP");
    ASSERT_TRUE(frame->OnCommand(ID_FTP_DELETE));
    settle();
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_FALSE(fs::exists(home() / "KEEP"));
}

INSTANTIATE_TEST_SUITE_P(Ftp, FtpBrowserTest, ::testing::Values(Server::Py, Server::Vsftpd),
                         [](const auto& info) {
                             return std::string(info.param == Server::Py ? "pyftpdlib" : "vsftpd");
                         });

// A big folder fills piece by piece, and Cancel ends the listing at once: nothing of it arrives
// afterwards, and the next listing works on the same session.
class FtpBrowserBigTest : public FtpBrowserTest {
protected:
    void StartServer() override {
        fs::create_directories(home() / "BIG");
        for (int i = 0; i < 20000; ++i) WriteFile(home() / "BIG" / ("R" + std::to_string(100000 + i) + ".WAV"), "");
        PyOptions o;
        o.throttle = 200000;  // the listing takes seconds
        StartLoginServer(Server::Py, o);
    }
};

TEST_P(FtpBrowserBigTest, ListingFillsAsItArrivesAndCancelStopsIt) {
    frame->Transfers().OpenFtpSession(0);
    settle();
    select("BIG");
    browser->OnListDoubleClick(list()->FirstSelected());
    ASSERT_TRUE(browser->IsListing());
    ASSERT_TRUE(QTest::qWaitFor([this] { return list()->Model()->Count() > 1; }, 60000));
    EXPECT_TRUE(browser->IsListing());
    EXPECT_TRUE(frame->Commands().isEnabled(ID_FILE_LIST_CANCEL));
    ASSERT_TRUE(frame->OnCommand(ID_FILE_LIST_CANCEL));
    EXPECT_FALSE(browser->IsListing());
    const int shown = list()->Model()->Count();
    settle();
    EXPECT_EQ(list()->Model()->Count(), shown);
    EXPECT_LT(shown, 20001);
    // The session goes on: the parent lists again.
    ASSERT_TRUE(frame->OnCommand(ID_FTP_UP_ONE_LEVEL));
    settle();
    EXPECT_EQ(names(), (QStringList{"BIG"}));
}

INSTANTIATE_TEST_SUITE_P(Ftp, FtpBrowserBigTest, ::testing::Values(Server::Py),
                         [](const auto&) { return std::string("pyftpdlib"); });

// A listing of names that could climb out, lines that do not parse, a name that is not UTF-8,
// names that would show as another name (a bare CR, a right-to-left override, a C1 control, a
// zero-width space) and names longer than any file system allows: shown as they are or left out
// with a trace line, and a download of everything shown stays inside the target folder.
class FtpBrowserHostileTest : public FtpBrowserTest {
protected:
    void StartServer() override {
        PyOptions o;
        o.fault = "hostile-list";
        StartLoginServer(Server::Py, o);
    }
};

TEST_P(FtpBrowserHostileTest, HostileNamesAreShownSafelyOrLeftOut) {
    frame->Transfers().OpenFtpSession(0);
    settle();
    ASSERT_TRUE(browser->IsFtpConnected());
    const QStringList shown = names();
    EXPECT_TRUE(shown.contains("good.wav"));
    EXPECT_TRUE(shown.contains("folder"));
    for (const QString& n : shown) {
        EXPECT_FALSE(n.contains('/') || n.contains('\\') || n == "..") << n.toStdString();
        // What is shown is the name itself: nothing hidden, nothing turned round.
        for (const char32_t cp : n.toUcs4())
            EXPECT_FALSE(cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0xFFFD ||
                         QChar::category(cp) == QChar::Other_Format)
                << n.toStdString();
    }
    // The CR splits no line: no phantom entry "cr", and "inside.wav" is no line of its own.
    EXPECT_FALSE(shown.contains("cr"));
    EXPECT_EQ(browser->SkippedEntries(), 11);
    EXPECT_TRUE(traceText().contains("11 lines of the listing")) << traceText().toStdString();
    list()->Table()->selectAll();
    host.values["UseMFCFTP"] = 0;
    ASSERT_TRUE(frame->OnCommand(ID_FTP_DOWNLOAD));
    const QString archive = host.texts["ArchiveDir"];
    ASSERT_FALSE(queue.downloads.empty());
    for (const FtpFileRequest& r : queue.downloads) {
        const QString local = QDir::cleanPath(r.m_strLocalPath);
        EXPECT_TRUE(local.startsWith(archive + "/")) << local.toStdString();
        EXPECT_FALSE(local.mid(archive.size() + 1).contains('/')) << local.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Ftp, FtpBrowserHostileTest, ::testing::Values(Server::Py),
                         [](const auto&) { return std::string("pyftpdlib"); });

// The list's keys, typed as a person types them: F5 lists the folder again, Backspace goes up.
// A right click beside the entries opens the list's own menu, not the selected entry's.
TEST_P(FtpBrowserTest, KeysAndTheEmptySpaceMenuOfTheList) {
    fs::create_directories(home() / "CHANNEL1");
    WriteFile(home() / "CHANNEL1" / "R1.WAV", "r");
    frame->resize(1000, 700);
    frame->show();
    frame->Transfers().OpenFtpSession(0);
    settle();
    select("CHANNEL1");
    browser->OnListDoubleClick(list()->FirstSelected());
    settle();
    ASSERT_TRUE(names().contains("R1.WAV"));
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    list()->Table()->setFocus();

    WriteFile(home() / "CHANNEL1" / "R2.WAV", "r");
    QTest::keyClick(list()->Table(), Qt::Key_F5);
    settle();
    EXPECT_TRUE(names().contains("R2.WAV")) << names().join(",").toStdString();

    select("R1.WAV");
    QString opened;
    QStringList items;
    QTimer::singleShot(0, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            opened = menu->objectName();
            for (QAction* a : menu->actions()) items << a->text();
            menu->close();
        }
    });
    QWidget* viewport = list()->Table()->viewport();
    const QPoint below(10, viewport->height() - 5);
    ASSERT_FALSE(list()->Table()->indexAt(below).isValid());
    QContextMenuEvent click(QContextMenuEvent::Mouse, below, viewport->mapToGlobal(below));
    QApplication::sendEvent(viewport, &click);
    EXPECT_EQ(opened, "ListPopup");
    EXPECT_FALSE(items.contains("&Delete"));

    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    list()->Table()->setFocus();
    QTest::keyClick(list()->Table(), Qt::Key_Backspace);
    settle();
    EXPECT_EQ(browser->CurrentFolder(), browser->InitialFolder());
    EXPECT_TRUE(names().contains("CHANNEL1"));
}

// The folder tree takes the list's keys, typed as a person types them: F5 lists the shown
// folder again, once, also after a pause longer than the reply time-out (it once failed there
// with the earlier listing's "226" as the server's answer); Backspace goes up. Neither key is
// taken while a listing runs.
TEST_P(FtpBrowserTest, KeysOfTheFolderTree) {
    fs::create_directories(home() / "CHANNEL1" / "20260101");
    WriteFile(home() / "CHANNEL1" / "R1.WAV", "r");
    host.values["ConnectionTimeout"] = 2;
    frame->resize(1000, 700);
    frame->show();
    frame->Transfers().OpenFtpSession(0);
    settle();
    CFtpTreeView* tree = browser->Tree();
    const QModelIndex channel = tree->Child(tree->Root(), "CHANNEL1");
    ASSERT_TRUE(channel.isValid());
    tree->Select(channel);
    settle();
    ASSERT_TRUE(names().contains("R1.WAV"));
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    int mark = frame->GetTraceView()->LineCount();
    const auto listings = [&] {
        int n = 0;
        for (int i = mark; i < frame->GetTraceView()->LineCount(); ++i)
            n += frame->GetTraceView()->LineText(i).contains("Receiving listing of") ? 1 : 0;
        mark = frame->GetTraceView()->LineCount();
        return n;
    };

    WriteFile(home() / "CHANNEL1" / "R2.WAV", "r");
    // Longer than the reply time-out of the session since its last command.
    QTest::qWait(2200);
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_F5);
    settle();
    EXPECT_EQ(listings(), 1);
    EXPECT_TRUE(names().contains("R2.WAV")) << names().join(",").toStdString();
    EXPECT_EQ(tree->Selected(), channel);
    EXPECT_TRUE(tree->Child(channel, "20260101").isValid());

    // A second F5 while the first listing runs is not taken.
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_F5);
    ASSERT_TRUE(browser->IsListing());
    QTest::keyClick(tree, Qt::Key_F5);
    QTest::keyClick(tree, Qt::Key_Backspace);
    settle();
    EXPECT_EQ(listings(), 1);
    EXPECT_EQ(browser->CurrentFolder(),
              QString(browser->InitialFolder() + "/CHANNEL1").replace("//", "/"));

    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_Backspace);
    settle();
    EXPECT_EQ(listings(), 1);
    EXPECT_EQ(browser->CurrentFolder(), browser->InitialFolder());
    EXPECT_EQ(tree->Selected(), tree->Root());
    // The folder left is selected in its parent's list.
    ASSERT_GE(list()->FirstSelected(), 0);
    EXPECT_EQ(list()->Model()->Item(list()->FirstSelected())->m_strName, "CHANNEL1");
    EXPECT_TRUE(errors.empty()) << errors[0].toStdString();
    EXPECT_FALSE(traceText().contains("226")) << traceText().toStdString();
    EXPECT_TRUE(frame->statusBar()->currentMessage().isEmpty())
        << frame->statusBar()->currentMessage().toStdString();
}

// Tests that stop the server under an open session: only pyftpdlib, since stopping vsftpd leaves
// the session's own process serving the connection.
class FtpBrowserCutOffTest : public FtpBrowserTest {};

INSTANTIATE_TEST_SUITE_P(Ftp, FtpBrowserCutOffTest, ::testing::Values(Server::Py),
                         [](const auto&) { return std::string("pyftpdlib"); });

// A failure that came with no reply of the server is explained by its own words, never by the
// reply to an earlier command (the last listing's "226").
TEST_P(FtpBrowserCutOffTest, AFailureWithoutAReplyIsNotExplainedByAnEarlierOne) {
    fs::create_directories(home() / "CHANNEL1");
    frame->Transfers().OpenFtpSession(0);
    settle();
    ASSERT_TRUE(names().contains("CHANNEL1"));
    py.reset();
    ASSERT_TRUE(frame->OnCommand(ID_FILE_LIST_REFRESH));
    settle();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].startsWith("FTP Folder Error: An error occurred opening the folder: "))
        << errors[0].toStdString();
    EXPECT_FALSE(errors[0].contains("226")) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains(
        QString::fromStdString(talvo::inet::InetErrorText(talvo::inet::kInetCannotConnect))
            .trimmed()))
        << errors[0].toStdString();
}

// A download or a play first asks the connection for its folder: a connection that has gone
// says so in the trace.
TEST_P(FtpBrowserCutOffTest, DownloadPingsTheSessionFirst) {
    WriteFile(home() / "TOTAL.LOG", "log");
    frame->Transfers().OpenFtpSession(0);
    settle();
    select("TOTAL.LOG");
    py.reset();
    ASSERT_TRUE(frame->OnCommand(ID_FTP_DOWNLOAD));
    settle();
    bool told = false;
    for (int i = 0; i < frame->GetTraceView()->LineCount(); ++i)
        told |=
            frame->GetTraceView()->LineText(i).contains("FTP status: Connection has been closed.");
    EXPECT_TRUE(told);
}

// Folders the server refuses to list: a folder download names them and queues the rest, a
// recursive listing reports them; neither calls itself whole.
class FtpBrowserLockedTest : public FtpBrowserTest {
protected:
    void StartServer() override {
        PyOptions o;
        o.fault = "locked-folders";
        StartLoginServer(Server::Py, o);
    }
    bool traced(const QString& text) const {
        for (int i = 0; i < frame->GetTraceView()->LineCount(); ++i)
            if (frame->GetTraceView()->LineText(i).contains(text)) return true;
        return false;
    }
};

TEST_P(FtpBrowserLockedTest, FoldersThatCannotBeListedAreNamedNotHidden) {
    fs::create_directories(home() / "DL" / "LOCKED1");
    fs::create_directories(home() / "DL" / "SUB");
    WriteFile(home() / "DL" / "a.wav", "a");
    WriteFile(home() / "DL" / "LOCKED1" / "b.wav", "b");
    WriteFile(home() / "DL" / "SUB" / "c.wav", "c");
    frame->Transfers().OpenFtpSession(0);
    settle();
    select("DL");
    ASSERT_TRUE(frame->OnCommand(ID_FTP_DOWNLOAD));
    settle();
    QStringList files;
    for (const FtpFileRequest& r : queue.downloads) files << r.m_strRemoteFile;
    EXPECT_TRUE(files.contains("a.wav")) << files.join(",").toStdString();
    EXPECT_TRUE(files.contains("c.wav"));
    EXPECT_FALSE(files.contains("b.wav"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].startsWith("FTP Folder Error: The download of "))
        << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains("/DL/LOCKED1 (550 Permission denied.)"))
        << errors[0].toStdString();
    EXPECT_FALSE(traced("/DL\" successfully received"));
    EXPECT_TRUE(traced("is incomplete: 1 folder(s) could not be listed."));
    // The refused folder is a failed row of the transfer manager, and the folder's download
    // says it is not whole.
    ASSERT_EQ(queue.refused.size(), 1u);
    const FtpFileRequest& refused = queue.refused[0].first;
    EXPECT_EQ(refused.m_strRemoteFile, "LOCKED1");
    EXPECT_TRUE(refused.m_strRemoteFolder.endsWith("/DL/")) << refused.m_strRemoteFolder.toStdString();
    EXPECT_EQ(refused.m_strLocalPath, host.texts["ArchiveDir"] + "/DL/LOCKED1");
    EXPECT_EQ(queue.refused[0].second, "550 Permission denied.");
    EXPECT_TRUE(traced("is incomplete: 1 item(s) not downloaded."));

    // The recursive listing of the same folder.
    ASSERT_TRUE(frame->OnCommand(ID_RECURSIVE_FOLDERS));
    browser->OnListDoubleClick(list()->FirstSelected());
    settle();
    EXPECT_TRUE(names().contains("c.wav")) << names().join(",").toStdString();
    EXPECT_TRUE(traced("Failed to receive recurse listing of"));
    EXPECT_FALSE(traced("/DL\" succesfully received"));
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_TRUE(errors[1].contains("LOCKED1")) << errors[1].toStdString();
}

INSTANTIATE_TEST_SUITE_P(Ftp, FtpBrowserLockedTest, ::testing::Values(Server::Py),
                         [](const auto&) { return std::string("pyftpdlib"); });

// Exit asked for while a folder download waits for its listing: the wait ends, nothing is
// queued, the exit is carried out, and the walk's late answer touches nothing that is gone.
class FtpBrowserSlowTest : public FtpBrowserTest {
protected:
    void StartServer() override {
        PyOptions o;
        o.fault = "slow-226";
        StartLoginServer(Server::Py, o);
    }
};

TEST_P(FtpBrowserSlowTest, ExitDuringAFolderListingEndsTheWait) {
    fs::create_directories(home() / "DL" / "SUB");
    WriteFile(home() / "DL" / "SUB" / "c.wav", "c");
    frame->Transfers().OpenFtpSession(0);
    settle();
    select("DL");
    bool insideWait = false;
    // Posted before the command: it runs at the first dispatch, inside the wait.
    QTimer::singleShot(0, frame.get(), [&] {
        insideWait = frame->IsRefreshRunning();
        frame->OnExit();
    });
    ASSERT_TRUE(frame->OnCommand(ID_FTP_DOWNLOAD));
    EXPECT_TRUE(insideWait);
    EXPECT_TRUE(queue.downloads.empty());
    EXPECT_TRUE(frame->IsQuitting());
    QTest::qWait(0);
    settle();
}

INSTANTIATE_TEST_SUITE_P(Ftp, FtpBrowserSlowTest, ::testing::Values(Server::Py),
                         [](const auto&) { return std::string("pyftpdlib"); });

// The "FTP Settings" sheet: a page writes only when it has been shown, a bad number keeps the
// page open and writes nothing, "ShowMessageBox" is shown inverted, and OK reaches the
// transfer manager.
// A listing already in order, or in strictly the opposite order, is not sorted again: the
// result must still be the stable sort's, also where equal entries keep their order.
TEST(FtpListModel, SortGivesTheStableOrderForEveryInput) {
    const auto item = [](const char* name, int64_t size, bool folder = false) {
        FtpListItem it;
        it.m_strName = QString::fromLatin1(name);
        it.m_nSize = size;
        it.m_bDirectory = folder;
        return it;
    };
    const struct {
        std::vector<FtpListItem> items;
        int column;
        bool ascending;
    } cases[] = {
        {{item("..", 0, true), item("a", 3), item("B", 1), item("c", 2)}, 0, true},   // in order
        {{item("..", 0, true), item("z", 3), item("X", 1), item("a", 2)}, 0, true},   // reversed
        {{item("z", 1), item("X", 2), item("x", 3), item("a", 4)}, 0, true},  // X = x: stable
        {{item("a", 1), item("b", 5), item("c", 5), item("d", 9)}, 1, false},  // equal sizes
        {{item("a", 9), item("b", 5), item("c", 1), item("D", 0, true)}, 1, true},
        {{item("b", 2), item("a", 1), item("c", 3)}, 3, true},  // no times: all equal
        {{}, 0, true},
    };
    for (const auto& c : cases) {
        std::vector<FtpListItem> want = c.items;
        std::stable_sort(want.begin(), want.end(), [&](const FtpListItem& a, const FtpListItem& b) {
            return FtpListLess(a, b, c.column, c.ascending);
        });
        CFtpListModel model;
        std::vector<FtpListItem> in = c.items;
        model.Append(in);
        model.Sort(c.column, c.ascending);
        QStringList got, expected;
        for (int i = 0; i < model.Count(); ++i) got << model.Item(i)->m_strName;
        for (const FtpListItem& it : want) expected << it.m_strName;
        EXPECT_EQ(got, expected) << c.column << c.ascending;
    }
}

// Names sort as QString compares them without regard to case, with ASCII folded inline and
// the rest (accents, other scripts) left to Qt from the first such letter on.
TEST(FtpListModel, NamesCompareAsQtComparesThemWithoutCase) {
    const struct {
        const char* a;
        const char* b;
    } pairs[] = {
        {"R0000001.WAV", "r0000002.wav"}, {"A", "["}, {"_x", "Ax"}, {"abc", "ABCD"},
        {"ÉTÉ.wav", "été.WAV"}, {"Über", "uber"}, {"a\u00e9b", "A\u00c9c"}, {"жук", "ЖУК"},
        {"Zebra", "zebra"}, {"x1", "X10"}, {"", "a"},
    };
    for (const auto& p : pairs) {
        for (const bool swap : {false, true}) {
            FtpListItem a, b;
            a.m_strName = QString::fromUtf8(swap ? p.b : p.a);
            b.m_strName = QString::fromUtf8(swap ? p.a : p.b);
            const int want = a.m_strName.compare(b.m_strName, Qt::CaseInsensitive);
            EXPECT_EQ(FtpListLess(a, b, 0, true), want < 0) << p.a << " " << p.b << swap;
            EXPECT_EQ(FtpListLess(a, b, 0, false), want > 0) << p.a << " " << p.b << swap;
        }
    }
}

// The batch's type lookups by extension give what the direct lookups give, also for the names
// whose class depends on more than the extension.
TEST(FtpListModel, TypeMemoGivesTheDirectLookups) {
    CFtpTypeMemo memo;
    for (const char* n : {"a.wav", "b.wav", "B.WAV", "c.Wav", "readme", "x", "README", "y",
                          "1.01", "12345678.01", "a.01", "a.13", "e.mp3", "f.mid", ".wav",
                          "noext", "z.txt", "readme.txt", "readme.TXT", "g.wav"}) {
        const QString name = QString::fromLatin1(n);
        const CFtpTypeMemo::Types& t = memo.Of(name);
        EXPECT_EQ(t.name, GetFileTypeName(name)) << n;
        EXPECT_EQ(t.index, FtpTypeIndex(name)) << n;
    }
}

TEST(FtpSettingsSheet, WritesWhatItShowedAndReachesTheTransferManager) {
    TempProfile profile;
    std::vector<std::string> journal;
    FakeFrameHost host(&journal);
    host.values = {{"ConnectionTimeout", 5}, {"TransferMax", 1}, {"DefaultRetries", 3},
                   {"DefaultRetryDelay", 10}, {"DefaultUsePASVMode", 1}, {"FTPSProxyPort", 7000},
                   {"ShowMessageBox", 0}, {"DeleteConfirmation", 1}};
    FrameUnitProfile unit;
    unit.name = "North";
    unit.address = "127.0.0.1";
    host.profiles = {unit};
    auto frame = std::make_unique<CMainFrame>(&host, [&](int unit) {
        return std::make_unique<FakeUnitLink>(unit, &journal, &host);
    });
    ASSERT_EQ(frame->OnCreate(), 0);

    // General only: the inverted box setting, nothing of the Connection page.
    frame->Transfers().runOptionsSheet = [](COptionsSheet& sheet) {
        sheet.show();
        EXPECT_TRUE(sheet.findChild<QCheckBox*>("check1009")->isChecked());
        sheet.findChild<QCheckBox*>("check1009")->click();
        sheet.OnOK();
        return sheet.result();
    };
    journal.clear();
    ASSERT_TRUE(frame->OnCommand(ID_FTP_SETTINGS));
    EXPECT_EQ(host.values["ShowMessageBox"], 1);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "host: save TransferMax"), 0);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "host: reload transfers"), 1);

    // A bad number: refused with a message, nothing written, Cancel then leaves all as it was.
    QString refused;
    frame->Transfers().runOptionsSheet = [&](COptionsSheet& sheet) {
        sheet.showError = [&](const QString& e) { refused = e; };
        sheet.show();
        sheet.Tabs()->setCurrentIndex(1);
        CConnectionOptions& c = sheet.ConnectionPage();
        EXPECT_EQ(c.Edit(1017)->text(), "5");
        EXPECT_EQ(c.Edit(1020)->text(), "10");
        EXPECT_EQ(c.Edit(1052)->text(), "7000");
        c.Edit(1051)->setText("4");
        c.Edit(1033)->setText("three");
        sheet.OnOK();
        EXPECT_TRUE(sheet.isVisible());
        sheet.reject();
        return sheet.result();
    };
    journal.clear();
    ASSERT_TRUE(frame->OnCommand(ID_FTP_SETTINGS));
    EXPECT_FALSE(refused.isEmpty());
    EXPECT_EQ(host.values["TransferMax"], 1);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "host: reload transfers"), 0);

    frame->Transfers().runOptionsSheet = [&](COptionsSheet& sheet) {
        sheet.show();
        sheet.Tabs()->setCurrentIndex(1);
        CConnectionOptions& c = sheet.ConnectionPage();
        c.Edit(1051)->setText("4");
        c.Edit(1098)->setText("/tmp/downloads");
        sheet.OnOK();
        return sheet.result();
    };
    ASSERT_TRUE(frame->OnCommand(ID_FTP_SETTINGS));
    EXPECT_EQ(host.values["TransferMax"], 4);
    EXPECT_EQ(host.texts["DefaultLocalPath"], "/tmp/downloads");
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "host: reload transfers"), 1);
    // The browser's downloads of a unit without its own folder go there.
    frame->Transfers().FtpBrowser()->waitRetry = [](const QString&, int) { return false; };
    frame->Transfers().OpenFtpSession(0);
    EXPECT_EQ(frame->Transfers().FtpBrowser()->Session().localFolder, "/tmp/downloads");
}

// The list styles are one for the FTP, disk and archive lists: the stored one at start, each
// style command on all three and into the store; arranging leaves the stored style.
TEST(FtpBrowserStyles, ListStylesReachTheDiskAndArchiveLists) {
    TempProfile profile;
    std::vector<std::string> journal;
    FakeFrameHost host(&journal);
    host.values["ViewStyle"] = 59410;
    auto frame = std::make_unique<CMainFrame>(&host, [&](int unit) {
        return std::make_unique<FakeUnitLink>(unit, &journal, &host);
    });
    ASSERT_EQ(frame->OnCreate(), 0);
    CMyListView* lists = frame->Panes()->listView();
    CCJShellList* shell[] = {lists->DiskView()->GetShellList(),
                             lists->ArchiveView()->GetShellList()};
    const auto styles = [&] {
        return std::vector<int>{lists->FtpView()->ViewStyle(), shell[0]->ViewStyle(),
                                shell[1]->ViewStyle()};
    };
    EXPECT_EQ(styles(), (std::vector<int>{59410, 59410, 59410}));
    const std::pair<int, int> cases[] = {{59409, 59409}, {59412, 59409}, {59408, 59408},
                                         {59411, 59411}};
    for (auto [command, want] : cases) {
        ASSERT_TRUE(frame->OnCommand(command)) << command;
        EXPECT_EQ(styles(), (std::vector<int>{want, want, want})) << command;
        EXPECT_EQ(host.values["ViewStyle"], want) << command;
        for (CCJShellList* l : shell)
            EXPECT_EQ(l->IconView() && !l->IconView()->isHidden(), want != 59411) << command;
    }
}

}  // namespace
