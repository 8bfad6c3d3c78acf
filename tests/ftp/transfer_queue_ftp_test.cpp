// The transfer queue with the real download workers against a loopback FTP server that serves
// a unit's storage layout: many queued downloads within the limit, a server that goes away in
// the middle and comes back, and targets that must never hold a partial file.

#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <map>

#include "controls/worker_thread.h"
#include "ftp/ftp_settings.h"
#include "ftp/test_servers.h"
#include "ftp/transfer_queue.h"

using namespace ftptest;
namespace fs = std::filesystem;

namespace {

struct Host : ITransferManagerHost {
    CTransferQueue* queue = nullptr;
    int maxRunning = 0;
    std::map<QString, QString> ends;  // local path -> last result (empty: success)
    std::vector<QString> results;     // every download's result, in the order they ended
    std::vector<std::pair<QString, int64_t>> listed;  // entries added to the listing (-1: folder)
    std::vector<bool> uploadFailed;
    int failures = 0;
    void note() {
        if (queue) maxRunning = std::max(maxRunning, queue->Running());
    }
    std::vector<QString> statuses;
    void OnTransferStatusText(const QString& line) override {
        statuses.push_back(line);
        note();
    }
    void OnTransferDoneTrace(int, const QString&) override { note(); }
    void OnUploadDoneTrace(int, const QString&) override {}
    void OnFtpDownloadFinished(const QString& result, const QString& path) override {
        ends[path] = result;
        results.push_back(result);
        if (!result.isEmpty()) ++failures;
    }
    void OnFtpUploadFinished(const QString& result, const QString&) override {
        uploadFailed.push_back(!result.isEmpty());
    }
    void OnTaskInfoText(const QString&, const QString&) override {}
    void AddFileToListing(const QString& name, int64_t size, const QString&) override {
        listed.emplace_back(name, size);
    }
    void AddFolderToListing(const QString& name, const QString&) override {
        listed.emplace_back(name, -1);
    }
    int succeeded() const {
        return int(std::count_if(ends.begin(), ends.end(),
                                 [](const auto& e) { return e.second.isEmpty(); }));
    }
};

void Put(const fs::path& p, const std::string& data) {
    fs::create_directories(p.parent_path());
    WriteFile(p, data);
}

struct App : IFtpAppServices {
    FtpSettings GetFtpSettings() const override { return {}; }
    void SetBusy() override {}
};

class QueueOnServer : public ::testing::Test {
protected:
    // count recordings of the given size in the unit layout below /TALVOLOG.
    void Serve(int count, size_t size) {
        for (int i = 0; i < count; ++i) {
            const std::string name = Name(i);
            data[name] = Pattern(size, unsigned(i + 1));
            Put(root / "TALVOLOG" / "CHANNEL1" / "20260101" / name, data[name]);
        }
    }
    static std::string Name(int i) {
        char b[16];
        std::snprintf(b, sizeof b, "%06d.WAV", 100000 + i);
        return b;
    }
    fs::path Target(int i) const { return archive / "10.0.0.9" / "CHANNEL1" / Name(i); }
    void Queue(int i, int port) {
        queue.AddDownloadTask("127.0.0.1", "unit", "secret",
                              QString::fromStdString("/TALVOLOG/CHANNEL1/20260101/" + Name(i)),
                              QString::fromStdString(Target(i).string()), QString(), 0, 2, 1, 0,
                              port, true, false, true, false);
    }
    bool NoPartFiles() const {
        for (const auto& e : fs::recursive_directory_iterator(archive.path()))
            if (e.path().extension() == ".part") return false;
        return true;
    }
    std::vector<int> AllRows() const {
        std::vector<int> rows(size_t(queue.Rows()));
        for (int i = 0; i < queue.Rows(); ++i) rows[size_t(i)] = i;
        return rows;
    }

    TempDir root, archive;
    std::map<std::string, std::string> data;
    App app;
    Host host;
    CTransferWorkerFactory factory{&app};
    CTransferQueue queue{&factory, &host, &app};
};

TEST_F(QueueOnServer, HundredDownloadsCompleteWithinTheLimit) {
    Serve(100, 3000);
    PyFtpServer server(root.path());
    ASSERT_TRUE(server.running()) << server.error();
    host.queue = &queue;
    queue.m_nTransferMax = 3;
    queue.m_nConnectionTimeout = 5;
    for (int i = 0; i < 100; ++i) Queue(i, server.port());
    EXPECT_EQ(queue.Running(), 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.ends.size() == 100; }, 120000))
        << host.ends.size() << " ended";
    EXPECT_EQ(host.succeeded(), 100) << host.ends.begin()->second.toStdString();
    EXPECT_LE(host.maxRunning, 3);
    EXPECT_EQ(queue.Rows(), 0);
    EXPECT_EQ(queue.Running(), 0);
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(ReadFile(Target(i)) == data[Name(i)]) << Name(i);
    EXPECT_TRUE(NoPartFiles());
}

TEST_F(QueueOnServer, ServerGoneFailsAndRequeuesThenAllCompleteWhenItReturns) {
    // Larger than what the loopback buffers hold, and slow: the first downloads are running
    // when the server stops.
    Serve(12, 3000000);
    PyOptions slow;
    slow.throttle = 200000;  // bytes per second
    auto server = std::make_unique<PyFtpServer>(root.path(), slow);
    ASSERT_TRUE(server->running()) << server->error();
    const int port = server->port();
    // An old copy of one recording: a failed download must leave it as it was.
    Put(Target(0), "old copy");
    host.queue = &queue;
    queue.m_nTransferMax = 3;
    queue.m_nConnectionTimeout = 3;
    for (int i = 0; i < 12; ++i) Queue(i, port);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (int r = 0; r < queue.Rows(); ++r)
                if (queue.RowText(r, CTransferQueue::kStatus) == "Downloading") return true;
            return false;
        },
        20000));

    server.reset();  // gone in the middle of the transfers
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.ends.size() == 12; }, 120000));
    EXPECT_EQ(host.succeeded(), 0);
    EXPECT_LE(host.maxRunning, 3);
    // Every one came back as a failed row that waits.
    ASSERT_EQ(queue.Rows(), 12);
    for (int r = 0; r < 12; ++r) EXPECT_EQ(queue.RowState(r), CTransferQueue::State::Failed);
    EXPECT_EQ(ReadFile(Target(0)), "old copy");
    for (int i = 1; i < 12; ++i) EXPECT_FALSE(fs::exists(Target(i))) << Name(i);
    queue.OnTimer();
    EXPECT_EQ(queue.Running(), 0);  // failed rows do not start by themselves

    PyOptions same;
    same.port = port;
    PyFtpServer back(root.path(), same);
    ASSERT_TRUE(back.running()) << back.error();
    host.ends.clear();
    host.maxRunning = 0;
    queue.Resubmit(AllRows());
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.ends.size() == 12; }, 120000));
    EXPECT_EQ(host.succeeded(), 12);
    EXPECT_EQ(queue.Rows(), 0);
    for (int i = 0; i < 12; ++i) EXPECT_TRUE(ReadFile(Target(i)) == data[Name(i)]) << Name(i);
    EXPECT_TRUE(NoPartFiles());
}

TEST_F(QueueOnServer, BadRemoteNamesAndCutTransfersFailAndLeaveTheOldFile) {
    Serve(1, 50000);
    PyOptions cut;
    cut.fault = "drop-data";
    PyFtpServer server(root.path(), cut);
    ASSERT_TRUE(server.running()) << server.error();
    Put(Target(0), "old copy");
    queue.m_nTransferMax = 0;
    queue.m_bRemoveFailed = true;
    // The server closes the data connection half-way and claims success.
    queue.AddDownloadTask("127.0.0.1", "unit", "secret",
                          QString::fromStdString("/TALVOLOG/CHANNEL1/20260101/" + Name(0)),
                          QString::fromStdString(Target(0).string()), QString(), 50000, 2, 1, 0,
                          server.port(), true, false, true, false);
    // A local target that climbs out of its folder.
    const QString climbing = QString::fromStdString((archive / "a" / ".." / ".." / "x.wav").string());
    queue.AddDownloadTask("127.0.0.1", "unit", "secret", "/TALVOLOG/x.wav", climbing, QString(), 0,
                          2, 1, 0, server.port(), true, false, true, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.ends.size() == 2; }, 30000));
    EXPECT_EQ(host.failures, 2);
    EXPECT_EQ(ReadFile(Target(0)), "old copy");
    EXPECT_FALSE(fs::exists(fs::path(archive.path()).parent_path() / "x.wav"));
    EXPECT_EQ(queue.Rows(), 0);  // RemoveFailed: nothing kept
    EXPECT_TRUE(NoPartFiles());
}

// A file the server does not have: with "may be missing" (a unit without notes) the download
// ends without failure on either engine and leaves no file; without it, it fails.
TEST_F(QueueOnServer, AMissingFileThatMayBeMissingIsNoFailure) {
    PyFtpServer server(root.path());
    ASSERT_TRUE(server.running()) << server.error();
    queue.m_bRemoveFailed = true;
    for (const bool own : {true, false}) {
        for (const bool mayBeMissing : {true, false}) {
            SCOPED_TRACE(std::string(own ? "own" : "system") + (mayBeMissing ? " may" : " must"));
            host.results.clear();
            const fs::path target = archive / "COMMENTD1.tmp";
            queue.AddDownloadTask("127.0.0.1", "unit", "secret", "/COMMENT/COMMENT.LOG",
                                  QString::fromStdString(target.string()), QString(), 0, 2, 1, 0,
                                  server.port(), true, false, own, false, mayBeMissing);
            ASSERT_TRUE(QTest::qWaitFor([&] { return host.results.size() == 1; }, 30000));
            EXPECT_EQ(host.results[0].isEmpty(), mayBeMissing) << host.results[0].toStdString();
            EXPECT_FALSE(fs::exists(target));
        }
    }
}

// Two downloads into one file at once, on either engine: the second waits for the first, each
// writes its own temporary file, and the target ends complete, also when the first is cancelled.
TEST_F(QueueOnServer, TwoDownloadsToOneTargetNeverShareTheirFile) {
    // Long enough that the first is still receiving when it is cancelled.
    Serve(1, 1500000);
    PyOptions slow;
    slow.throttle = 500000;
    PyFtpServer server(root.path(), slow);
    ASSERT_TRUE(server.running()) << server.error();
    const QString remote = QString::fromStdString("/TALVOLOG/CHANNEL1/20260101/" + Name(0));
    const QString target = QString::fromStdString(Target(0).string());
    for (const bool own : {true, false}) {
        for (const bool cancelFirst : {false, true}) {
            SCOPED_TRACE(testing::Message() << "own " << own << " cancel " << cancelFirst);
            Put(Target(0), "old copy");
            host.results.clear();
            host.statuses.clear();
            queue.m_nTransferMax = 0;
            queue.m_nConnectionTimeout = 60;
            for (int i = 0; i < 2; ++i)
                ASSERT_TRUE(queue.AddDownloadTask("127.0.0.1", "unit", "secret", remote, target,
                                                  QString(), 0, 2, 1, 0, server.port(), true,
                                                  false, own, false));
            EXPECT_EQ(queue.Running(), 1);
            EXPECT_EQ(queue.RowState(1), CTransferQueue::State::Queued);
            if (cancelFirst) {
                ASSERT_TRUE(QTest::qWaitFor(
                    [&] {
                        return std::any_of(host.statuses.begin(), host.statuses.end(),
                                           [](const QString& l) {
                                               return l.endsWith("status: Downloading");
                                           });
                    },
                    20000));
                queue.CancelTasks({0});
            }
            ASSERT_TRUE(QTest::qWaitFor([&] { return host.results.size() == 2; }, 60000));
            EXPECT_EQ(host.results[0].isEmpty(), !cancelFirst) << host.results[0].toStdString();
            EXPECT_TRUE(host.results[1].isEmpty()) << host.results[1].toStdString();
            EXPECT_TRUE(ReadFile(Target(0)) == data[Name(0)]);
            EXPECT_TRUE(NoPartFiles());
            queue.CancelAll();
            ASSERT_TRUE(QTest::qWaitFor([&] { return queue.Rows() == 0; }, 20000));
        }
    }
}

// A size the server announces is held to: more or fewer bytes fail and keep the old file; an
// answer that is no size is no announcement.
TEST_F(QueueOnServer, AnnouncedSizeMustMatchTheBytesReceived) {
    Serve(1, 5000);
    const struct {
        const char* fault;
        bool ok;
    } cases[] = {{"size-small", false}, {"size-negative", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        PyOptions o;
        o.fault = c.fault;
        PyFtpServer server(root.path(), o);
        ASSERT_TRUE(server.running()) << server.error();
        Put(Target(0), "old copy");
        host.results.clear();
        queue.m_bRemoveFailed = true;
        queue.m_nConnectionTimeout = 60;  // a loaded machine must not turn this into a time-out
        Queue(0, server.port());
        ASSERT_TRUE(QTest::qWaitFor([&] { return host.results.size() == 1; }, 30000));
        EXPECT_EQ(host.results[0].isEmpty(), c.ok) << host.results[0].toStdString();
        EXPECT_TRUE(ReadFile(Target(0)) == (c.ok ? data[Name(0)] : std::string("old copy")));
        EXPECT_TRUE(NoPartFiles());
    }
}

// Uploads on the system FTP path, as the browser queues a dropped folder and its files: the
// folder is made on the server, and the listing learns the folder and the file's size.
TEST_F(QueueOnServer, SystemPathUploadsMakeFoldersAndReportTheirSizes) {
    VsftpdServer server(root.path());
    if (!server.running()) GTEST_SKIP() << server.error();
    const fs::path local = fs::path(archive.path()) / "note.wav";
    Put(local, Pattern(9000));
    const QString folder = QString::fromStdString(fs::path(root.path()).string());
    queue.m_nTransferMax = 0;
    queue.m_nConnectionTimeout = 60;
    for (const QString& remote : {QStringLiteral("DROP/"), QStringLiteral("DROP/note.wav"),
                                  QStringLiteral("note.wav")}) {
        ASSERT_TRUE(queue.AddUploadTask("127.0.0.1", "anonymous", "test@", QString::fromStdString(
                                            remote.endsWith('/') ? std::string() : local.string()),
                                        remote, folder, 2, 1, 0, server.port(), true, false, false,
                                        true, false));
        ASSERT_TRUE(QTest::qWaitFor([&] { return queue.Rows() == 0; }, 30000));
    }
    ASSERT_EQ(host.uploadFailed, (std::vector<bool>{false, false, false}));
    EXPECT_TRUE(fs::is_directory(fs::path(root.path()) / "DROP"));
    EXPECT_TRUE(ReadFile(fs::path(root.path()) / "DROP" / "note.wav") == Pattern(9000));
    EXPECT_TRUE(ReadFile(fs::path(root.path()) / "note.wav") == Pattern(9000));
    // A file inside a sub-folder is not one of the listing's entries.
    EXPECT_EQ(host.listed, (std::vector<std::pair<QString, int64_t>>{{"DROP", -1},
                                                                     {"note.wav", 9000}}));
}

}  // namespace
