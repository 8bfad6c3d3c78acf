// The running program's transfers: the worker factory, queue and window the application makes,
// driven through the main frame's queueing against vsftpd and the simulated unit's storage.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTableView>
#include <QTest>

#include <filesystem>

#include "app/app_settings.h"
#include "app/app_transfers.h"
#include "app/vornex_app.h"
#include "app_fixture.h"
#include "fake_play_engine.h"
#include "ftp/download_thread.h"
#include "ftp/ftp_download_thread.h"
#include "ftp/test_servers.h"
#include "ftp/transfer_manager_dlg.h"
#include "ftp/transfer_queue.h"
#include "ftp/upload_thread.h"
#include "mainwnd/archive_part.h"
#include "mainwnd/frame_commands.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/transfer_part.h"
#include "support/unitsim_process.h"

namespace fs = std::filesystem;
using namespace ftptest;

namespace {

class AppTransfersTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        m_app.SetMessageBoxHook([](const QString&, uint32_t) { return IDOK; });
        m_app.m_listWaveDevices = [] { return std::vector<std::string>{"null"}; };
        m_app.SetPlayEngineFactory([](CVornexApp&) { return std::make_unique<FakePlayEngine>(); });
        ASSERT_TRUE(m_app.InitInstance({"-4", "-N"}));
        ASSERT_NE(m_app.Transfers(), nullptr);
        // A loaded machine must not turn a slow reply into a failed transfer.
        m_app.Settings().Set("ConnectionTimeout", 60);
        m_app.Transfers()->ReloadSettings();
    }
    void TearDown() override { m_app.ExitInstance(); }
    CTransferQueue& Queue() { return m_app.Transfers()->Queue(); }
    CMainFrame& Frame() { return *m_app.GetMainFrame(); }
    // Waits until the queue has no rows left (each transfer ended and nothing came back).
    bool Drained(int ms = 30000) {
        return QTest::qWaitFor([&] { return Queue().Rows() == 0; }, ms);
    }

    CVornexApp m_app;
};

// "UseMFCFTP" chooses the engine of the call log's transfers, and the engine's own worker runs.
TEST_F(AppTransfersTest, UseMfcFtpPicksTheWorker) {
    Queue().m_bHold = true;
    FtpFileRequest r;
    r.m_strHost = "127.0.0.1";
    r.m_strRemoteFile = "/TALVOLOG/TOTAL.LOG";
    r.m_strLocalPath = QString::fromStdString(m_dir.file("TOTAL.LOG"));
    for (const int useMfc : {0, 1}) {
        m_app.Settings().Set("UseMFCFTP", useMfc);
        Frame().Transfers().QueueDownload(r);
        Frame().Transfers().QueueUpload(r);
        const TransferTask* down = Queue().RowTask(Queue().Rows() - 2);
        const TransferTask* up = Queue().RowTask(Queue().Rows() - 1);
        ASSERT_TRUE(down && up);
        EXPECT_EQ(down->ownClient, !useMfc);
        EXPECT_EQ(up->ownClient, !useMfc);
        const auto worker = m_app.Transfers()->Factory().CreateWorker(*down, 1000);
        EXPECT_EQ(dynamic_cast<CDownloadThread*>(worker.get()) != nullptr, bool(useMfc));
        EXPECT_EQ(dynamic_cast<CFtpDownloadThread*>(worker.get()) != nullptr, !useMfc);
        const auto upWorker = m_app.Transfers()->Factory().CreateWorker(*up, 1000);
        EXPECT_EQ(dynamic_cast<CUploadThread*>(upWorker.get()) != nullptr, bool(useMfc));
    }
    Queue().CancelAll();
    Queue().m_bHold = false;
    EXPECT_TRUE(Drained());
}

// The browser's dropped folder goes to the system path, which makes the folder on the server and
// sends the files into it; the folder download comes back the same way.
TEST_F(AppTransfersTest, FolderUploadAndDownloadReachTheServers) {
    TempDir vsRoot;
    VsftpdServer vs(vsRoot.path());
    talvo::test::UnitSimProcess sim;
    ASSERT_TRUE(sim.Start(TALVO_SOURCE_DIR, {"--ftp-listen", "0"}));
    ASSERT_FALSE(sim.units.empty());
    ASSERT_NE(sim.units[0].ftp, 0);

    struct Server {
        const char* name;
        int port;
        std::string user, password, folder, disk;
    };
    std::vector<Server> servers = {
        {"unit", sim.units[0].ftp, "unit", "pw", "/", sim.units[0].ftpDir}};
    if (vs.running())
        servers.push_back({"vsftpd", vs.port(), "anonymous", "test@", vsRoot.path(), vsRoot.path()});
    else
        ADD_FAILURE() << "vsftpd cannot run here: " << vs.error();

    const fs::path local = m_dir.file("up/rec.wav");
    fs::create_directories(local.parent_path());
    WriteFile(local, Pattern(20000, 7));
    for (const Server& s : servers) {
        SCOPED_TRACE(s.name);
        FtpBrowserSession session;
        session.host = "127.0.0.1";
        session.user = QString::fromStdString(s.user);
        session.password = QString::fromStdString(s.password);
        session.port = s.port;
        session.passive = true;
        session.currentFolder = QString::fromStdString(s.folder);
        Frame().Transfers().QueueUploadFile(session, QString(), "DROPPED/");
        ASSERT_TRUE(Drained());
        Frame().Transfers().QueueUploadFile(session, QString::fromStdString(local.string()), "DROPPED/rec.wav");
        ASSERT_TRUE(Drained());
        EXPECT_TRUE(fs::is_directory(fs::path(s.disk) / "DROPPED"));
        EXPECT_TRUE(ReadFile(fs::path(s.disk) / "DROPPED" / "rec.wav") == Pattern(20000, 7));

        const QString dropped =
            (session.currentFolder == "/" ? QString() : session.currentFolder) + "/DROPPED";
        const fs::path back = m_dir.file(std::string("back-") + s.name);
        Frame().Transfers().QueueFolderDownload(session, dropped, QString::fromStdString(back.string()),
                                    {QStringLiteral("rec.wav|%1|20000").arg(dropped)});
        ASSERT_TRUE(Drained());
        EXPECT_TRUE(ReadFile(back / "rec.wav") == Pattern(20000, 7));
    }
}

// A download that takes a while shows its row, its status and its progress in the manager's
// window the user opened from the View menu.
TEST_F(AppTransfersTest, ARunningDownloadShowsItsRowAndProgress) {
    TempDir root;
    WriteFile(fs::path(root.path()) / "rec.wav", Pattern(1000000, 3));
    PyOptions slow;
    slow.throttle = 100000;
    PyFtpServer server(root.path(), slow);
    ASSERT_TRUE(server.running()) << server.error();
    ASSERT_TRUE(Frame().OnCommand(ID_VIEW_TRANSFER_MANAGER));
    CTransferManagerDlg& window = m_app.Transfers()->Window();
    ASSERT_TRUE(window.isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    FtpFileRequest r;
    r.m_strHost = "127.0.0.1";
    r.m_strUser = "unit";
    r.m_strPassword = "secret";
    r.m_nPort = server.port();
    r.m_bPassive = true;
    r.m_nRetries = 1;
    r.m_strRemoteFile = "/rec.wav";
    r.m_strLocalPath = QString::fromStdString(m_dir.file("rec.wav"));
    Frame().Transfers().QueueDownload(r);
    QAbstractItemModel* model = window.List()->model();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return model->rowCount() == 1 &&
                   model->index(0, CTransferQueue::kStatus).data().toString().startsWith(
                       "Downloading") &&
                   !model->index(0, CTransferQueue::kProgress).data().toString().isEmpty();
        },
        20000));
    EXPECT_EQ(model->index(0, CTransferQueue::kName).data().toString(), "rec.wav");
    for (int c = 0; c < CTransferQueue::kColumnCount; ++c)
        EXPECT_GT(window.List()->columnWidth(c), 20) << c;
    EXPECT_GT(window.List()->visualRect(model->index(0, 0)).height(), 5);
    Queue().CancelAll();
    EXPECT_TRUE(Drained());
}

// Log Recreate from File, Utils ends with a box of its result: on an archive of recordings what
// was found, put in the log and left out; on a folder without any, that none was found, and no
// log is written.
TEST_F(AppTransfersTest, LogRecreateEndsWithABoxOfItsResult) {
    const fs::path archive = fs::path(m_dir.path()) / "archive";
    const fs::path empty = fs::path(m_dir.path()) / "empty";
    fs::copy(fs::path(TALVO_FIXTURES) / "archive/unit", archive, fs::copy_options::recursive);
    fs::create_directories(empty / "CHANNEL1/20240131");
    QString picked;
    Frame().Archive().askFolder = [&](const QString&, const QString&, bool) { return picked; };
    Frame().Archive().askYesNo = [](const QString&, const QString&) { return true; };
    m_app.Settings().Set("MenuLocalOp", 1);
    // The frame's boxes do not block: the one that ends the task is found among the windows.
    const auto endBox = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w);
                box && box->isVisible() && box->text().startsWith("Recreate Log"))
                return box;
        return static_cast<QMessageBox*>(nullptr);
    };
    const struct {
        fs::path folder;
        std::string text;
        QMessageBox::Icon icon;
    } cases[] = {
        {archive,
         "Recreate Log: Successful. 9 recording(s) found: 6 in the log, 3 left out (1 not named "
         "by a time of 6 or 8 figures, 2 unreadable or without a tag). The previous log is " +
             (archive / "TOTAL.LOG.bak").string() + ".",
         QMessageBox::Information},
        {empty,
         "Recreate Log: No recordings were found in " + empty.string() +
             "; TOTAL.LOG was not written.",
         QMessageBox::Critical},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.string());
        picked = QString::fromStdString(c.folder.string());
        ASSERT_TRUE(Frame().OnCommand(ID_UTILS_LOG_RECREATE));
        ASSERT_TRUE(QTest::qWaitFor([&] { return endBox() != nullptr; }, 30000));
        QMessageBox* box = endBox();
        EXPECT_EQ(box->text().toStdString(), c.text);
        EXPECT_EQ(box->windowTitle(), "Recreate Log");
        EXPECT_EQ(box->icon(), c.icon);
        box->accept();
        ASSERT_TRUE(QTest::qWaitFor([&] { return endBox() == nullptr; }, 5000));
        EXPECT_TRUE(Drained());
    }
    EXPECT_FALSE(fs::exists(empty / "TOTAL.LOG"));
}

}  // namespace
