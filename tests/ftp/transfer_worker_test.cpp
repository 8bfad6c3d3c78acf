/*
 * Runs the download and upload workers against local FTP servers and checks the messages they
 * post, the texts they give and the files they leave behind. A test creates a worker for one of
 * two client paths, fills its public fields, starts it with ResumeThread and pumps the Qt event
 * loop until the done message reaches the Owner struct. KillThread comes before the flags and
 * files are judged. Cancelling is done through the worker's kill event or the progress window, and
 * retry countdowns are driven by a manual clock. The workers' owner is declared before the worker,
 * so the worker is destroyed first.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <atomic>

#include "ftp/download_thread.h"
#include "ftp/ftp_download_thread.h"
#include "ftp/ftp_settings.h"
#include "ftp/ftp_upload_thread.h"
#include "ftp/login_server_fixture.h"
#include "ftp/upload_thread.h"
#include "platform/atomic_file.h"

using namespace ftptest;
namespace fs = std::filesystem;

namespace {

// Gives gtest a type it can print and compare with plain literals.
std::string S(const QString& s) {
    return s.toStdString();
}

// The transfer manager's side: collects what the worker posts.
struct Owner {
    // The receiver's target goes to the worker in Fill; messages sent there end up in the handlers
    // set below.
    talvo::MessageReceiver rx;
    std::vector<std::string> statuses;
    std::vector<std::string> copies;  // the statuses of a local copy
    int doneCount = 0;
    uint32_t doneId = 0;
    uint64_t doneWorker = 0;
    // Starts at -1 because 0 and 1 both carry meaning in an upload's done message. A test that
    // expects 0 therefore can't pass on a value that was never delivered.
    int64_t doneLParam = -1;
    // The handlers capture this, so an Owner must stay where it was built: a copy or a move would
    // leave them writing to the old object.
    Owner() {
        rx.map().on(UM_TRANSFER_STATUS, [this](talvo::Message& m) {
            if (auto* t = m.payload.get<QString>()) statuses.push_back(S(*t));
        });
        rx.map().on(UM_COPY_STATUS, [this](talvo::Message& m) {
            if (auto* t = m.payload.get<QString>()) copies.push_back(S(*t));
        });
        // One handler body serves four message ids. The id is captured by value, so doneId tells
        // which kind of worker finished, and wParam is kept as the worker's identity.
        for (uint32_t id :
             {UM_FTP_DOWNLOAD_DONE, UM_FTP_UPLOAD_DONE, UM_DOWNLOAD_DONE, UM_UPLOAD_DONE})
            rx.map().on(id, [this, id](talvo::Message& m) {
                ++doneCount;
                doneId = id;
                doneWorker = m.wParam;
                doneLParam = m.lParam;
            });
    }
    // Waits by running the event loop, which also lets queued messages through. It returns at once
    // if a done message has already come. The count is not reset, so use a new Owner for each
    // worker, or the second wait ends on the first worker's message.
    bool WaitDone(int ms = 10000) {
        return QTest::qWaitFor([this] { return doneCount > 0; }, ms);
    }
    // Searches the whole history rather than the last entry, so a status that was quickly followed
    // by another still counts. The match is on the exact text.
    bool WaitStatus(const std::string& s, int ms = 10000) {
        return QTest::qWaitFor(
            [&] { return std::find(statuses.begin(), statuses.end(), s) != statuses.end(); }, ms);
    }
};

// Stands in for the application. The counter is atomic so that a call from another thread can be
// counted while the test reads it. The settings returned are the defaults.
struct FakeApp : IFtpAppServices {
    std::atomic<int> busy{0};
    FtpSettings GetFtpSettings() const override { return {}; }
    void SetBusy() override { ++busy; }
};

// Sets what the tests have in common; a test changes single values after this call, since calling
// it later would overwrite them. W may be the base class or a concrete worker. The retry delay
// counts seconds: a value of 5 shows up as "Retrying after 5 seconds...". The number of attempts,
// the passive flag and the application pointer are left alone here.
template <class W>
void Fill(W& w, Owner& owner, int port, const std::string& user, const std::string& password) {
    w.SetOwner(owner.rx.target());
    w.m_strHost = "127.0.0.1";
    w.m_nPort = port;
    w.m_strUser = QString::fromStdString(user);
    w.m_strPassword = QString::fromStdString(password);
    w.m_nTimeout = 3000;
    w.m_nRetryDelay = 1;
}

QString Q(const fs::path& p) {
    return QString::fromStdString(p.string());
}

// The two ways to the unit: the own client and the system FTP path. Both workers pass the same
// cases; where their words differ, the case says both.
enum class Path { Own, System };

const char* PathName(Path p) {
    return p == Path::Own ? "own" : "system";
}

// The size is set while the concrete type is at hand, because the caller gets only a base pointer.
// It is the byte count the own client measures a transfer against: with 10000 given and the data
// cut halfway, its error reads "5000 of 10000 bytes received".
std::unique_ptr<CTransferThread> NewDownload(Path p, int64_t size = 0) {
    if (p == Path::Own) {
        auto w = std::make_unique<CFtpDownloadThread>();
        w->m_nSize = size;
        return w;
    }
    auto w = std::make_unique<CDownloadThread>();
    w->m_nSize = size;
    return w;
}

// With append false the upload replaces the remote file, with true it adds to its end. The flag is
// set on the concrete worker before it is handed back as the base type.
std::unique_ptr<CTransferThread> NewUpload(Path p, bool append = false) {
    if (p == Path::Own) {
        auto w = std::make_unique<CFtpUploadThread>();
        w->m_bAppend = append;
        return w;
    }
    auto w = std::make_unique<CUploadThread>();
    w->m_bAppend = append;
    return w;
}

// The two paths post different done ids, so comparing with this value also proves that the message
// came from the intended kind of worker.
uint32_t DownloadDone(Path p) {
    return p == Path::Own ? UM_FTP_DOWNLOAD_DONE : UM_DOWNLOAD_DONE;
}

uint32_t UploadDone(Path p) {
    return p == Path::Own ? UM_FTP_UPLOAD_DONE : UM_UPLOAD_DONE;
}

// ---------------------------------------------------------------------------------------------

using Kind = ServerKind;

// Each test of this fixture runs once for every pair of server and client path. The root folder,
// port and account used in the tests come from the base fixture, while local is a second folder
// for the worker's side, so a file can't be found on the wrong side by accident.
class WorkerOnServer : public OnLoginServer<std::tuple<Kind, Path>> {
protected:
    Kind kind() const { return std::get<0>(GetParam()); }
    Path path() const { return std::get<1>(GetParam()); }
    // The server has to be up before the test body runs, since the bodies read its port straight
    // away.
    void SetUp() override { StartLoginServer(kind()); }
    TempDir local;
};

TEST_P(WorkerOnServer, DownloadReplacesTheTargetIntoNewFolders) {
    const std::string data = Pattern(200000, 5);
    WriteFile(root / "rec.wav", data);
    // Neither CHANNEL1 nor the date folder exists yet, so the download succeeds only if the worker
    // creates both levels itself.
    const fs::path target = local / "CHANNEL1" / "20260101" / "rec.wav";
    Owner owner;
    FakeApp app;
    auto w = NewDownload(path());
    Fill(*w, owner, port, user, password);
    // Handed over only to show that a normal download leaves SetBusy uncalled: the counter is
    // checked to be 0 at the end. A refused logon is the case that raises it.
    w->m_pApp = &app;
    w->m_strRemote = "rec.wav";
    w->m_strLocal = Q(target);
    w->m_bPassive = true;
    ASSERT_TRUE(w->ResumeThread());
    ASSERT_TRUE(owner.WaitDone());
    EXPECT_EQ(owner.doneId, DownloadDone(path()));
    // wParam carries the worker's id, which lets an owner with several workers tell whose end it
    // is hearing of.
    EXPECT_EQ(owner.doneWorker, w->Id());
    EXPECT_EQ(S(w->GetResultText()), "\"rec.wav\" successfully downloaded.");
    EXPECT_FALSE(w->Failed());
    EXPECT_FALSE(w->Cancelled());
    w->KillThread();
    EXPECT_EQ(owner.statuses,
              (std::vector<std::string>{"Initializing", "Connecting", "Downloading", "Finished"}));
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print 200000 bytes of content.
    EXPECT_TRUE(ReadFile(target) == data);
    EXPECT_FALSE(fs::exists(target.string() + ".part"));
    EXPECT_EQ(app.busy, 0);
}

TEST_P(WorkerOnServer, UploadAppendsAndReportsSuccessInLParam) {
    // Different lengths and seeds make the order visible: the remote file must end as the 30000
    // old bytes followed by the 777 new ones, 30777 in all.
    const std::string first = Pattern(30000, 6), more = Pattern(777, 7);
    WriteFile(root / "COMMENT.LOG", first);
    WriteFile(local / "note.txt", more);
    Owner owner;
    auto w = NewUpload(path(), true);
    Fill(*w, owner, port, user, password);
    w->m_strLocal = Q(local / "note.txt");
    w->m_strRemote = "COMMENT.LOG";
    ASSERT_TRUE(w->ResumeThread());
    ASSERT_TRUE(owner.WaitDone());
    w->KillThread();
    EXPECT_EQ(S(w->GetResultText()), "\"COMMENT.LOG\" successfully uploaded.");
    EXPECT_EQ(owner.doneId, UploadDone(path()));
    // For an upload lParam is the verdict: 1 for success, 0 for both a failure and a cancel. Only
    // Failed and Cancelled tell those two apart.
    EXPECT_EQ(owner.doneLParam, 1);
    EXPECT_EQ(owner.statuses,
              (std::vector<std::string>{"Initializing", "Connecting", "Uploading", "Finished"}));
    EXPECT_TRUE(ReadFile(root / "COMMENT.LOG") == first + more);
    // The client's progress reached the window.
    EXPECT_EQ(w->ProgressDlg().State().title, "100% Sending " + w->m_strLocal);
}

// STOR has already cut the remote file when Cancel comes: the cut copy on the server is
// removed (nobody wants half a recording), and the status list says so. An append is never
// removed: what it added to stays.
TEST_P(WorkerOnServer, CancelledUploadLeavesNoPartialRemoteFile) {
    // A separate throttled server is used, because the cancel has to arrive while data is still
    // flowing. The folder is declared before the two server pointers, so whichever server was
    // started is gone before its folder is removed.
    TempDir slowRoot;
    std::unique_ptr<PyFtpServer> slowPy;
    std::unique_ptr<VsftpdServer> slowVs;
    int slowPort = 0;
    if (kind() == Kind::Py) {
        PyOptions o;
        o.throttle = 64 * 1024;
        slowPy = std::make_unique<PyFtpServer>(slowRoot.path(), o);
        ASSERT_TRUE(slowPy->running()) << slowPy->error();
        slowPort = slowPy->port();
    } else {
        slowVs = std::make_unique<VsftpdServer>(slowRoot.path(), 64 * 1024);
        ASSERT_TRUE(slowVs->running()) << slowVs->error();
        slowPort = slowVs->port();
    }
    WriteFile(slowRoot / "rec.wav", Pattern(100000, 3));
    // 4 MiB is 64 times the throttle value of 64 KiB, which leaves plenty still to send when the
    // cancel comes.
    WriteFile(local / "rec.wav", Pattern(4 * 1024 * 1024, 4));
    Owner owner;
    auto w = NewUpload(path());
    // The fixture's account is used, but with the port of the slow server.
    Fill(*w, owner, slowPort, user, password);
    w->m_strLocal = Q(local / "rec.wav");
    w->m_strRemote = "rec.wav";
    w->m_bPassive = true;
    ASSERT_TRUE(w->ResumeThread());
    ASSERT_TRUE(owner.WaitStatus("Uploading"));
    // The size tells the stages apart: 100000 is the untouched old file, 0 the file just cut by
    // STOR, and another value means new bytes have arrived. If the growing upload happens to be
    // exactly 100000 bytes long at one look, the next poll settles it. The error code covers
    // moments when the size can't be read.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        std::error_code ec;
        const auto size = fs::file_size(slowRoot / "rec.wav", ec);
        return !ec && size > 0 && size != 100000;
    }, 20000));  // a hang guard: a loaded machine forks the server's session slowly
    // Setting this event is how a cancel reaches the worker; the progress window's button does the
    // same.
    w->KillEvent()->set();
    ASSERT_TRUE(owner.WaitDone());
    w->KillThread();
    EXPECT_TRUE(w->Cancelled());
    EXPECT_EQ(owner.doneLParam, 0);
    EXPECT_EQ(S(w->GetResultText()), "\"rec.wav\" upload cancelled.");
    // Checked as the last entry, since the removal is reported after the transfer's own statuses.
    EXPECT_EQ(owner.statuses.back(), "Partial remote file removed");
    EXPECT_FALSE(fs::exists(slowRoot / "rec.wav"));
}

TEST_P(WorkerOnServer, FailedDownloadLeavesTheOldFile) {
    const fs::path target = local / "rec.wav";
    // The old content must outlive the failure, which shows that the target is not opened for
    // writing before the transfer has succeeded.
    WriteFile(target, "old content");
    Owner owner;
    auto w = NewDownload(path());
    Fill(*w, owner, port, user, password);
    w->m_strRemote = "missing.wav";
    w->m_strLocal = Q(target);
    ASSERT_TRUE(w->ResumeThread());
    ASSERT_TRUE(owner.WaitDone());
    w->KillThread();
    EXPECT_TRUE(w->Failed());
    // The own client passes on the server's reply, whose wording after the code differs between
    // servers, so only "550" is compared. The system path has a fixed sentence with the remote
    // name in it.
    if (path() == Path::Own)
        EXPECT_EQ(S(w->GetResultText()).substr(0, 3), "550");
    else
        EXPECT_EQ(S(w->GetResultText()), "Unable to open remote file missing.wav");
    EXPECT_EQ(ReadFile(target), "old content");
    EXPECT_FALSE(fs::exists(target.string() + ".part"));
}

// Two servers times two paths give four runs of each fixture test, with names such as
// "pyftpdlib_own". The generator uses letters and an underscore only, because gtest accepts no
// other characters than letters, digits and underscores in these names.
INSTANTIATE_TEST_SUITE_P(Worker, WorkerOnServer,
                         ::testing::Combine(::testing::Values(Kind::Py, Kind::Vsftpd),
                                            ::testing::Values(Path::Own, Path::System)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) == Kind::Py ? "pyftpdlib"
                                                                                    : "vsftpd") +
                                    "_" + PathName(std::get<1>(info.param));
                         });

// ---------------------------------------------------------------------------------------------

TEST(Worker, BrokenServersFailAndKeepTheOldFile) {
    // One row per way of breaking the data connection. The size is what the worker is told to
    // expect: the first row gives 10000, the real length of the file, so the own client can say
    // how much is lacking. The other rows give 0 and end through a time limit or a network error.
    struct Case {
        const char* fault;
        bool passive;
        int64_t size;
        const char* own;     // the own client's words
        const char* system;  // the system path's
    } cases[] = {
        {"drop-data", true, 10000, "Transfer incomplete (5000 of 10000 bytes received)",
         "The FTP operation was not completed because the session was aborted."},
        {"stall-data", true, 0, "Network error", "The operation timed out"},
        {"no-data", false, 0, "Network error", "The operation timed out"},
    };
    TempDir root, local;
    WriteFile(root / "r.wav", Pattern(10000));
    const fs::path target = local / "r.wav";
    for (const auto& c : cases) {
        // A new server per fault, shared by both client paths, so each path meets the same
        // behaviour.
        PyOptions o;
        o.fault = c.fault;
        PyFtpServer server(root.path(), o);
        ASSERT_TRUE(server.running());
        for (Path path : {Path::Own, Path::System}) {
            // Written anew for every path, so a target damaged by one path can't decide the check
            // of the other.
            WriteFile(target, "old");
            Owner owner;
            auto w = NewDownload(path, c.size);
            Fill(*w, owner, server.port(), "unit", "secret");
            // Shortens the 3000 set by Fill, so that stalled transfers give up well within the
            // 5000 ms the wait below allows.
            w->m_nTimeout = 1000;
            w->m_strRemote = "r.wav";
            w->m_strLocal = Q(target);
            w->m_bPassive = c.passive;
            ASSERT_TRUE(w->ResumeThread());
            ASSERT_TRUE(owner.WaitDone(5000)) << c.fault;
            w->KillThread();
            const std::string what = std::string(c.fault) + "/" + PathName(path);
            EXPECT_TRUE(w->Failed()) << what;
            EXPECT_EQ(S(w->GetResultText()), path == Path::Own ? c.own : c.system) << what;
            EXPECT_EQ(ReadFile(target), "old") << what;
            EXPECT_FALSE(fs::exists(target.string() + ".part")) << what;
        }
    }
}

// The server gives up after 64 KiB of an upload (as one whose disk filled would): a failure on
// either path, never a success or a cancel, and the words say the unit now holds a cut file.
TEST(Worker, UploadCutByTheServerFailsAndSaysTheRemoteFileIsIncomplete) {
    TempDir root, local;
    PyOptions o;
    o.fault = "drop-upload";
    PyFtpServer server(root.path(), o);
    ASSERT_TRUE(server.running());
    // 16 MiB is 256 times the 64 KiB the server takes, so the break comes long before the worker
    // has sent everything.
    WriteFile(local / "rec.wav", Pattern(16 * 1024 * 1024, 12));
    for (Path path : {Path::Own, Path::System}) {
        Owner owner;
        auto w = NewUpload(path);
        Fill(*w, owner, server.port(), "unit", "secret");
        w->m_strLocal = Q(local / "rec.wav");
        w->m_strRemote = "rec.wav";
        ASSERT_TRUE(w->ResumeThread());
        ASSERT_TRUE(owner.WaitDone()) << PathName(path);
        w->KillThread();
        EXPECT_TRUE(w->Failed()) << PathName(path);
        EXPECT_FALSE(w->Cancelled()) << PathName(path);
        EXPECT_EQ(owner.doneLParam, 0) << PathName(path);
        // The text has two parts: the path's own words for the broken connection, then the same
        // sentence about the remote file for both. The own client thus gives "Network error The
        // file on the unit is now incomplete."
        EXPECT_EQ(S(w->GetResultText()),
                  std::string(path == Path::Own ? "Network error"
                                                : "The connection with the server was reset") +
                      " The file on the unit is now incomplete.")
            << PathName(path);
        EXPECT_EQ(owner.statuses.back(), "Remote file incomplete") << PathName(path);
    }
}

// A unit that reads a whole upload, keeps only 64 KiB and still answers 226: both paths check
// what the unit holds (SIZE, or the listing where SIZE is refused) and fail, saying how much it
// holds. A file the unit keeps whole is still a success.
TEST(Worker, UploadTheUnitKeptOnlyInPartFailsSayingWhatItHolds) {
    TempDir local;
    WriteFile(local / "big.wav", Pattern(4 * 1024 * 1024, 13));
    WriteFile(local / "small.wav", Pattern(1000, 14));
    for (const char* fault : {"short-upload", "short-upload-nosize"}) {
        // Each fault gets an empty server folder, so no file from the previous round can satisfy
        // the size check.
        TempDir root;
        PyOptions o;
        o.fault = fault;
        PyFtpServer server(root.path(), o);
        ASSERT_TRUE(server.running()) << server.error();
        for (Path path : {Path::Own, Path::System}) {
            const std::string what = std::string(fault) + "/" + PathName(path);
            // The two files lie on either side of the 65536 bytes the unit keeps. The big one has
            // 4 * 1024 * 1024 = 4194304 bytes and is cut; the small one has 1000 and is kept
            // whole, which proves that the check doesn't reject good uploads.
            for (const char* name : {"big.wav", "small.wav"}) {
                Owner owner;
                auto w = NewUpload(path);
                Fill(*w, owner, server.port(), "unit", "secret");
                w->m_bPassive = true;
                w->m_strLocal = Q(local / name);
                w->m_strRemote = name;
                ASSERT_TRUE(w->ResumeThread());
                ASSERT_TRUE(owner.WaitDone(20000)) << what;
                w->KillThread();
                if (std::string(name) == "small.wav") {
                    EXPECT_FALSE(w->Failed()) << what << ": " << S(w->GetResultText());
                    EXPECT_EQ(owner.doneLParam, 1) << what;
                    EXPECT_EQ(S(w->GetResultText()), "\"small.wav\" successfully uploaded.");
                    // The checks below are for the cut file only.
                    continue;
                }
                EXPECT_TRUE(w->Failed()) << what;
                EXPECT_EQ(owner.doneLParam, 0) << what;
                EXPECT_EQ(S(w->GetResultText()),
                          "Upload incomplete: the unit holds 65536 bytes of \"big.wav\", "
                          "4194304 were sent.")
                    << what;
                EXPECT_EQ(owner.statuses.back(), "Remote file incomplete") << what;
            }
        }
    }
}

// A full disk needs a small file system of its own. Mounting one needs no rights inside a user
// and mount namespace, so the test runs itself again in one, with a 64 KB tmpfs at the path it
// hands over in TALVO_SMALL_DISK.
constexpr char kSmallDiskVariable[] = "TALVO_SMALL_DISK";

// Runs `sh -c script dir exe filter` in a new user and mount namespace; the exit code, or -1.
int RunInMountNamespace(const QString& script, const QStringList& args, QString* output) {
    // The second "sh" becomes $0 of the script, so the first entry of args is $1. The option -r
    // maps the user to root inside the namespace and -m gives it mounts of its own, which vanish
    // with its last process. Both output channels are merged, so an error from mount is readable
    // in output.
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("unshare", QStringList{"-rm", "sh", "-c", script, "sh"} + args);
    // The wait has no time limit, since a whole test may run inside. If the process can't be
    // started, output keeps what it held before.
    if (!p.waitForStarted() || !p.waitForFinished(-1)) return -1;
    *output = QString::fromLocal8Bit(p.readAll());
    // A process that crashed has no meaningful exit code, so it is turned into -1 and fails a
    // comparison with 0.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

TEST(Worker, FullDiskFailsSayingWhyAndWhereAndKeepsTheOldFile) {
    // The variable decides which role this process has: empty means the outer run, which sets up
    // the disk and starts the inner one; otherwise this is the inner run and the value is the
    // folder of the small disk.
    const QByteArray smallDisk = qgetenv(kSmallDiskVariable);
    if (smallDisk.isEmpty()) {
        TempDir mountPoint;
        const QString dir = Q(mountPoint.path());
        const QString mount = "mount -t tmpfs -o size=64k none \"$1\"";
        QString output;
        // A trial that only mounts. Where the system forbids it the test is skipped, so a later
        // non-zero code can be blamed on the inner run. The trial's mount is gone when its shell
        // ends.
        if (RunInMountNamespace(mount, {dir}, &output) != 0)
            GTEST_SKIP() << "no user and mount namespace here (unshare -rm, then mount tmpfs): "
                         << S(output);
        // Resolves the link to the running test binary. It has to happen here, because the link
        // would name another program if the shell read it.
        const QString self = QFileInfo("/proc/self/exe").symLinkTarget();
        // Limits the inner run to this very test, taking the name from gtest so that renaming the
        // test needs no change here.
        const QString filter = QStringLiteral("--gtest_filter=Worker.") +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The script becomes a mount on $1, then, if that worked, the binary $2 with the filter $3
        // and the variable set to $1. Passing the values as quoted arguments keeps paths with
        // spaces whole.
        const int code = RunInMountNamespace(
            mount + " && " + kSmallDiskVariable + "=\"$1\" \"$2\" \"$3\"",
            {dir, self, filter}, &output);
        EXPECT_EQ(code, 0) << S(output);
        // Exit code 0 alone is not enough, because a run in which the test was skipped also ends
        // with 0. This line shows that one test really passed.
        EXPECT_NE(output.indexOf("[  PASSED  ] 1 test"), -1) << S(output);
        return;
    }

    // Inside: the target lies on the small disk, the server's file is four times its size.
    TempDir root;
    WriteFile(root / "big.wav", Pattern(256 * 1024));
    PyFtpServer server(root.path());
    ASSERT_TRUE(server.running()) << server.error();
    const fs::path target = fs::path(smallDisk.toStdString()) / "CHANNEL1" / "big.wav";
    fs::create_directories(target.parent_path());
    for (Path path : {Path::Own, Path::System}) {
        WriteFile(target, "old");
        // Measured after the old file is written, so its space is already counted and the figure
        // can be compared exactly with the one after the failure.
        const auto freeBefore = fs::space(target.parent_path()).available;
        Owner owner;
        auto w = NewDownload(path);
        Fill(*w, owner, server.port(), "unit", "secret");
        w->m_strRemote = "big.wav";
        w->m_strLocal = Q(target);
        w->m_bPassive = true;
        ASSERT_TRUE(w->ResumeThread());
        ASSERT_TRUE(owner.WaitDone(10000)) << PathName(path);
        w->KillThread();
        const std::string result = S(w->GetResultText());
        EXPECT_TRUE(w->Failed()) << PathName(path) << ": " << result;
        // The message has to name both the system's reason and the target, so that a user knows
        // which disk to clear.
        EXPECT_NE(result.find("No space left on device"), std::string::npos)
            << PathName(path) << ": " << result;
        EXPECT_NE(result.find(target.string()), std::string::npos)
            << PathName(path) << ": " << result;
        // The target by its own name, not the temporary file the bytes went to.
        EXPECT_EQ(result.find(".part"), std::string::npos) << PathName(path) << ": " << result;
        EXPECT_EQ(ReadFile(target), "old") << PathName(path);
        EXPECT_FALSE(fs::exists(target.string() + ".part")) << PathName(path);
        // Nothing of the failed download is left taking the space.
        EXPECT_EQ(fs::space(target.parent_path()).available, freeBefore) << PathName(path);
    }
}

TEST(Worker, RefusedLogonStopsTheDownloadButNotTheUpload) {
    TempDir root, local;
    PyFtpServer server(root.path());
    ASSERT_TRUE(server.running());
    // With a manual clock the five-second countdown takes no real time. The scoped object is
    // declared after the clock it uses, so it is destroyed first.
    talvo::ManualClock clock(1000);
    talvo::ScopedClock useClock(clock);
    WriteFile(local / "n.txt", "n");
    for (Path path : {Path::Own, Path::System}) {
        Owner down;
        FakeApp app;
        auto d = NewDownload(path);
        Fill(*d, down, server.port(), "unit", "wrong");
        d->m_pApp = &app;
        // Three attempts are allowed, yet the status list below holds no "Retrying": a refused
        // logon ends the download at the first attempt, and SetBusy is called once.
        d->m_nRetries = 3;
        d->m_strRemote = "x.wav";
        d->m_strLocal = Q(local / "x.wav");
        ASSERT_TRUE(d->ResumeThread());
        ASSERT_TRUE(down.WaitDone());
        d->KillThread();
        EXPECT_TRUE(d->Failed());
        EXPECT_EQ(S(d->GetResultText()), "ERROR: Incorrect Login Name");
        EXPECT_EQ(app.busy, 1);
        EXPECT_EQ(down.statuses, (std::vector<std::string>{"Initializing", "Connecting"}));

        // The upload retries; each countdown names the refusal, the end is the path's own text.
        Owner up;
        auto u = NewUpload(path);
        Fill(*u, up, server.port(), "unit", "wrong");
        // Two attempts mean one countdown between them, which is why "Retrying" appears once in
        // the expected list.
        u->m_nRetries = 2;
        u->m_nRetryDelay = 5;
        u->m_strLocal = Q(local / "n.txt");
        u->m_strRemote = "n.txt";
        ASSERT_TRUE(u->ResumeThread());
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return S(u->ProgressDlg().State().fileName) ==
                   "ERROR: Incorrect Login Name. Retrying after 5 seconds...";
        }));
        // Moves the clock over the whole delay of 5 seconds, which releases the second and last
        // attempt.
        clock.advance(5000);
        ASSERT_TRUE(up.WaitDone());
        u->KillThread();
        EXPECT_TRUE(u->Failed());
        // The final text differs from that of the countdown. The system path's sentence is taken
        // from the error table and trimmed rather than written out here.
        EXPECT_EQ(S(u->GetResultText()),
                  path == Path::Own
                      ? std::string("Logon failed")
                      : S(QString::fromStdString(
                              talvo::inet::InetErrorText(talvo::inet::kInetIncorrectPassword))
                              .trimmed()));
        EXPECT_EQ(up.doneLParam, 0);
        EXPECT_EQ(up.statuses,
                  (std::vector<std::string>{"Initializing", "Connecting", "Retrying"}));
    }
}

// The worker's texts follow the injected clock, but its thread may wait long for the processor on
// a loaded machine: the waits end on the text, with a deadline far beyond it.
constexpr int kLoadedWaitMs = 30000;

TEST(Worker, CountdownRunsOnTheInjectedClockAndCancelEndsItAsFailed) {
    talvo::ManualClock clock(5000);
    talvo::ScopedClock useClock(clock);
    Owner owner;
    auto w = std::make_unique<CFtpDownloadThread>();
    Fill(*w, owner, FreePort(), "u", "p");  // nobody listens there
    w->m_strUser = "%op@192.168.0.9:21";
    w->m_nRetries = 3;
    w->m_nRetryDelay = 10;
    w->m_strRemote = "x.wav";
    w->m_strLocal = "/nonexistent-folder-for-test/x.wav";
    // Reads the line of the progress window where a countdown is shown; it is polled because the
    // worker updates it in its own time.
    const auto fileName = [&] { return S(w->ProgressDlg().State().fileName); };
    ASSERT_TRUE(w->ResumeThread());
    const std::string first = "ERROR: Unable to connect to server. Retrying after 10 seconds...";
    ASSERT_TRUE(QTest::qWaitFor([&] { return fileName() == first; }, kLoadedWaitMs));
    EXPECT_EQ(S(w->ProgressDlg().State().status),
              "Failed to connect to 192.168.0.9 (Attempt 1 of 3)");
    // 4 of the 10 seconds pass, so the countdown must show 6. The remaining 6000 ms further down
    // complete the delay and start the second attempt.
    clock.advance(4000);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return fileName() == "ERROR: Unable to connect to server. Retrying after 6 seconds...";
    }, kLoadedWaitMs));
    clock.advance(6000);
    ASSERT_TRUE(owner.WaitStatus("Retrying", kLoadedWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return S(w->ProgressDlg().State().status) ==
               "Failed to connect to 192.168.0.9 (Attempt 2 of 3)";
    }, kLoadedWaitMs));
    // Two of three attempts have failed, so the worker must still be waiting and not have reported
    // its end.
    EXPECT_EQ(owner.doneCount, 0);
    w->KillEvent()->set();  // Cancel during the second countdown
    ASSERT_TRUE(owner.WaitDone(kLoadedWaitMs));
    w->KillThread();
    // Cancelling a countdown is no cancelled transfer: the connection had already failed, so the
    // worker ends as failed and keeps the error.
    EXPECT_TRUE(w->Failed());
    EXPECT_FALSE(w->Cancelled());
    // The second countdown also starts at 10 seconds and the clock has not moved since, so its
    // text equals the first one, including the words about retrying.
    EXPECT_EQ(S(w->GetResultText()), first);
}

TEST(Worker, AllAttemptsFailWithTheLastError) {
    talvo::ManualClock clock(0);
    talvo::ScopedClock useClock(clock);
    for (Path path : {Path::Own, Path::System}) {
        Owner owner;
        auto w = NewUpload(path);
        Fill(*w, owner, FreePort(), "u", "p");
        w->m_nRetries = 2;
        // A file expected on a Linux system; no connection comes about, so its content is not
        // sent.
        w->m_strLocal = "/etc/hostname";
        w->m_strRemote = "x";
        ASSERT_TRUE(w->ResumeThread());
        ASSERT_TRUE(owner.WaitStatus("Connecting"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w->ProgressDlg().State().fileName.isEmpty(); }));
        // The countdown shows before its wait reads the clock: a busy machine may start the wait
        // after a first step, so the clock steps on until the worker ends.
        for (int step = 0; step < 20 && owner.doneCount == 0; ++step) {
            // Each step passes one second, the retry delay from Fill, and then gives the worker up
            // to half a second to react. The limit of 20 steps keeps a stuck worker from hanging
            // the test; the assertion after the loop reports it.
            clock.advance(1000);
            owner.WaitDone(500);
        }
        ASSERT_GT(owner.doneCount, 0);
        w->KillThread();
        EXPECT_TRUE(w->Failed());
        // When the attempts are used up the text is the bare error, without the countdown words
        // that a cancelled countdown leaves behind.
        EXPECT_EQ(S(w->GetResultText()),
                  path == Path::Own ? "Unable to connect to server"
                                    : "A connection with the server could not be established");
        EXPECT_EQ(owner.statuses,
                  (std::vector<std::string>{"Initializing", "Connecting", "Retrying"}));
    }
}

TEST(Worker, CancelledBeforeItRunsPostsACancelledDone) {
    // The four runs combine two choices: runs 0 and 1 take the own client, 2 and 3 the system
    // path; the odd ones call KillThread on a worker that was never started, the even ones start
    // it with the kill event already set.
    for (int run = 0; run < 4; ++run) {
        const bool killFirst = run & 1;
        Owner owner;
        auto w = NewDownload(run < 2 ? Path::Own : Path::System);
        Fill(*w, owner, 21, "u", "p");
        w->m_strRemote = "/CHANNEL1/a.wav";
        w->m_strLocal = "/tmp/never-written.wav";
        if (killFirst) {
            w->KillThread();  // the owner's shut-down: a worker that never ran
        } else {
            w->KillEvent()->set();
            ASSERT_TRUE(w->ResumeThread());
        }
        ASSERT_TRUE(owner.WaitDone());
        // In the odd runs this is the second call, so KillThread has to bear being repeated.
        w->KillThread();
        EXPECT_TRUE(w->Cancelled());
        EXPECT_FALSE(w->Failed());
        EXPECT_EQ(S(w->GetResultText()), "\"/CHANNEL1/a.wav\" download cancelled.");
        // Not even "Initializing" may be posted, and no progress window may have been opened: the
        // cancel is noticed before any work begins.
        EXPECT_TRUE(owner.statuses.empty());
        EXPECT_FALSE(w->ProgressDlg().IsWindow());
    }
}

TEST(Worker, CancelInMidTransferKeepsTheOldFile) {
    TempDir root, local;
    PyOptions o;
    o.throttle = 64 * 1024;
    PyFtpServer server(root.path(), o);
    ASSERT_TRUE(server.running());
    // 2 MiB is 32 times the throttle value, so the file is far from complete when the button is
    // clicked.
    WriteFile(root / "big.wav", Pattern(2 * 1024 * 1024));
    const fs::path target = local / "big.wav";
    for (Path path : {Path::Own, Path::System}) {
        WriteFile(target, "old");
        Owner owner;
        auto w = NewDownload(path);
        Fill(*w, owner, server.port(), "unit", "secret");
        w->m_strRemote = "big.wav";
        w->m_strLocal = Q(target);
        w->m_bPassive = true;
        ASSERT_TRUE(w->ResumeThread());
        ASSERT_TRUE(owner.WaitStatus("Downloading"));
        // Each download writes a temporary file of its own beside the target ("big.wav.*.part").
        const auto partial = [&] {
            for (const auto& e : fs::directory_iterator(local.path())) {
                const std::string name = e.path().filename().string();
                // The prefix has 8 characters and the suffix 5, so a length above 13 demands at
                // least one character between them. "big.wav.part", with 12, doesn't match.
                if (name.rfind("big.wav.", 0) == 0 && name.size() > 13 &&
                    name.compare(name.size() - 5, 5, ".part") == 0)
                    return e.path();
            }
            // An empty path means that no temporary file was found, which both the wait and the
            // final check rely on.
            return fs::path();
        };
        ASSERT_TRUE(QTest::qWaitFor([&] {
            const fs::path part = partial();
            std::error_code ec;
            // On an error file_size returns the largest value of its type, which would pass as
            // greater than 0. The error code, tested after the call, rules that out when the file
            // disappears between the listing and the look at its size.
            return !part.empty() && fs::file_size(part, ec) > 0 && !ec;
        }));
        // The progress window's Cancel button sets the kill event.
        auto* cancel = w->ProgressDlg().Window()->findChild<QPushButton*>("cancel");
        // Without this stop a missing button would crash the test on the next line.
        ASSERT_NE(cancel, nullptr);
        cancel->click();
        // Only 3 seconds are granted, so the cancel has to break into the running transfer instead
        // of waiting for its end.
        ASSERT_TRUE(owner.WaitDone(3000));
        w->KillThread();
        EXPECT_TRUE(w->Cancelled());
        EXPECT_FALSE(w->Failed());
        EXPECT_EQ(S(w->GetResultText()), "\"big.wav\" download cancelled.");
        EXPECT_EQ(ReadFile(target), "old");
        EXPECT_TRUE(partial().empty());
    }
}

// A download killed with the program leaves its ".part" file; the next download of that target
// removes it, on either path. One that a running download holds stays.
TEST(Worker, StalePartFileOfAKilledDownloadGoesWithTheNextDownload) {
    TempDir root, local;
    PyFtpServer server(root.path());
    ASSERT_TRUE(server.running());
    WriteFile(root / "rec.wav", Pattern(10000, 3));
    const fs::path target = local / "rec.wav";
    for (Path path : {Path::Own, Path::System}) {
        const fs::path stale = local / "rec.wav.Ab3xYz.part";
        WriteFile(stale, "cut short");
        // Plays a second download of the same target that is still running: its temporary file is
        // made by the same class and stays held during the test, while the stale file beside it is
        // an ordinary file that nobody holds.
        talvo::PartFile held;
        ASSERT_TRUE(held.create(target.string()));
        Owner owner;
        auto w = NewDownload(path);
        Fill(*w, owner, server.port(), "unit", "secret");
        w->m_strRemote = "rec.wav";
        w->m_strLocal = Q(target);
        w->m_bPassive = true;
        ASSERT_TRUE(w->ResumeThread());
        ASSERT_TRUE(owner.WaitDone()) << PathName(path);
        w->KillThread();
        EXPECT_FALSE(w->Failed()) << S(w->GetResultText());
        EXPECT_FALSE(fs::exists(stale)) << PathName(path);
        EXPECT_TRUE(fs::exists(held.path())) << PathName(path);
        // Removed before the other path has its turn, so that each round starts with one stale and
        // one held file.
        held.remove();
        EXPECT_EQ(ReadFile(target), Pattern(10000, 3));
    }
}

// A unit read from its local copy: its recording is copied, not fetched over FTP, with the
// copy's own statuses, and the worker says it made a local copy.
TEST(Worker, LocalSourceIsCopiedWithItsOwnStatuses) {
    TempDir unitCopy, local;
    const std::string data = Pattern(9000, 4);
    fs::create_directories(unitCopy / "CHANNEL1");
    WriteFile(unitCopy / "CHANNEL1" / "R1.WAV", data);
    const fs::path target = local / "Far" / "CHANNEL1" / "R1.WAV";
    Owner owner;
    // The concrete class is used directly, because the test needs its local source flag and
    // IsLocalCopy.
    CDownloadThread w;
    Fill(w, owner, FreePort(), "u", "p");  // no connection is made
    w.m_bLocalSource = true;
    // With the local source flag set, the remote name is a path in the local file system and not
    // one on a server.
    w.m_strRemote = Q(unitCopy / "CHANNEL1" / "R1.WAV");
    w.m_strLocal = Q(target);
    ASSERT_TRUE(w.ResumeThread());
    ASSERT_TRUE(owner.WaitDone());
    w.KillThread();
    EXPECT_FALSE(w.Failed()) << S(w.GetResultText());
    EXPECT_TRUE(w.IsLocalCopy());
    EXPECT_EQ(S(w.GetResultText()), "\"" + S(w.m_strRemote) + "\" successfully downloaded.");
    // The steps of the copy arrive through a message of their own and are collected apart. The
    // ordinary list stops at "Initializing", which shows that no connection was attempted.
    EXPECT_EQ(owner.copies, (std::vector<std::string>{"Start", "Copying", "Finished"}));
    EXPECT_EQ(owner.statuses, std::vector<std::string>{"Initializing"});
    EXPECT_TRUE(ReadFile(target) == data);

    // A source that is no regular file is refused.
    Owner second;
    CDownloadThread missing;
    Fill(missing, second, FreePort(), "u", "p");
    missing.m_bLocalSource = true;
    // The source is the folder itself, which exists, so the refusal comes from its kind and not
    // from a missing entry.
    missing.m_strRemote = Q(unitCopy / "CHANNEL1");
    missing.m_strLocal = Q(local / "x.wav");
    ASSERT_TRUE(missing.ResumeThread());
    ASSERT_TRUE(second.WaitDone());
    missing.KillThread();
    EXPECT_TRUE(missing.Failed());
    EXPECT_EQ(S(missing.GetResultText()), "Unable to open local file " + S(missing.m_strRemote));
    EXPECT_FALSE(fs::exists(local / "x.wav"));
}

TEST(Worker, UploadThatCompletedStaysCompletedWhenCancelComesLate) {
    TempDir root, local;
    PyOptions o;
    // This server holds back its final confirmation, which opens a gap between the last byte and
    // the reply in which the cancel can be placed.
    o.fault = "slow-226";
    PyFtpServer server(root.path(), o);
    ASSERT_TRUE(server.running());
    const std::string data = Pattern(50000, 9);
    WriteFile(local / "up.bin", data);
    for (Path path : {Path::Own, Path::System}) {
        SCOPED_TRACE(path == Path::Own ? "own client" : "system path");
        // The next wait looks at the size of this file. A full copy left by the previous path
        // would satisfy it before the new upload had begun.
        fs::remove(root / "up.bin");
        Owner owner;
        auto w = NewUpload(path);
        Fill(*w, owner, server.port(), "unit", "secret");
        w->m_strLocal = Q(local / "up.bin");
        w->m_strRemote = "up.bin";
        ASSERT_TRUE(w->ResumeThread());
        // Every byte is at the server, which has not confirmed yet: now Cancel.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            std::error_code ec;
            // A file that doesn't exist yet yields the largest possible value, not 50000, so the
            // comparison is simply false until the upload is complete.
            return fs::file_size(root / "up.bin", ec) == data.size();
        }));
        w->KillEvent()->set();
        ASSERT_TRUE(owner.WaitDone());
        w->KillThread();
        // The kill event is set, yet the result counts as a success: the unit has the whole file,
        // and calling it cancelled would misinform the user.
        EXPECT_FALSE(w->Cancelled());
        EXPECT_FALSE(w->Failed());
        EXPECT_EQ(owner.doneLParam, 1);
        EXPECT_EQ(S(w->GetResultText()), "\"up.bin\" successfully uploaded.");
    }
}

TEST(Worker, LocalFolderRequestsAndUnsafeLocalPaths) {
    TempDir local;
    // A local path that ends in a slash asks for a folder and not for a file. The second row has
    // ".." parts and is refused with the path quoted as given.
    struct Case {
        std::string localPath;
        std::string result;
        bool failed;
    } cases[] = {
        {local.path() + "/Rec/Line5/",
         "\"" + local.path() + "/Rec/Line5/\" folder successfully created.", false},
        {local.path() + "/Rec/../../escape.wav",
         "Invalid local path: " + local.path() + "/Rec/../../escape.wav", true},
    };
    // Both paths use the same folder, so the second one finds Rec/Line5 already there and must
    // still report success.
    for (const auto& c : cases)
        for (Path path : {Path::Own, Path::System}) {
            Owner owner;
            auto w = NewDownload(path);
            Fill(*w, owner, FreePort(), "u", "p");  // no connection is made
            w->m_strRemote = "x.wav";
            w->m_strLocal = QString::fromStdString(c.localPath);
            ASSERT_TRUE(w->ResumeThread());
            ASSERT_TRUE(owner.WaitDone());
            w->KillThread();
            EXPECT_EQ(S(w->GetResultText()), c.result);
            EXPECT_EQ(w->Failed(), c.failed);
            // Both outcomes are settled before "Connecting", so a folder request or a refused path
            // costs no connection.
            EXPECT_EQ(owner.statuses, std::vector<std::string>{"Initializing"});
        }
    EXPECT_TRUE(fs::is_directory(local / "Rec" / "Line5"));
}

TEST(WorkerHelpers, DisplayHostAndPathRules) {
    const struct {
        const char* user;
        const char* shown;
    } hosts[] = {{"%op@192.168.0.9:21", "192.168.0.9"},
                 {"rec@unit.local:21", "unit"},
                 {"@1.2.3.4:21", "unit"},
                 {"rec@10.0.0.1", "unit"},
                 {"plain", "unit"}};
    for (const auto& h : hosts)
        EXPECT_EQ(S(CTransferThread::DisplayHost("unit", h.user)), h.shown) << h.user;

    // A plain path may be relative, may end in a slash and may hold a colon. Parts that are "." or
    // "..", an empty part in the middle, a line break and an empty path are refused.
    const struct {
        const char* path;
        bool ok;
    } paths[] = {{"/home/a/Archive/CHANNEL1/20260101/R1.WAV", true},
                 {"/home/a/Archive/CHANNEL1/", true},
                 {"rel/file.wav", true},
                 {"/a/../b", false},
                 {"/a/./b", false},
                 {"/a//b", false},
                 {"/a/b\nc", false},
                 {"/a/c:d", true},
                 {"", false}};
    for (const auto& p : paths) EXPECT_EQ(IsPlainLocalPath(p.path), p.ok) << p.path;

    // The rule for a single name is stricter than for a path: slashes of either direction and a
    // colon are refused as well, so "C:" fails here although "/a/c:d" passes above.
    const struct {
        const char* name;
        bool ok;
    } names[] = {{"R0001.WAV", true}, {"..", false},   {".", false},  {"", false},
                 {"a/b", false},      {"a\\b", false}, {"C:", false}, {"a\tb", false}};
    for (const auto& n : names) EXPECT_EQ(IsPlainName(n.name), n.ok) << n.name;
}

}  // namespace
