/*
 * Checks how the transfer queue starts, limits, requeues, cancels and shows its rows, using
 * workers that run a real thread but move no data. The factory makes a gate for each worker the
 * queue asks for; a test waits until the job behind the gate has started, then releases it with a
 * result of its choice. The queue reports that end to a host that records it, removes or requeues
 * the row and starts the next one. Worker messages reach the queue through the test's own thread,
 * so tests wait with QTest::qWaitFor, which runs the event loop.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QApplication>
#include <QProxyStyle>
#include <QHeaderView>
#include <QHelpEvent>
#include <QTableView>
#include <QTest>
#include <QToolTip>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <tuple>

#include "controls/worker_thread.h"
#include "ftp/ftp_file_request.h"
#include "ftp/transfer_manager_dlg.h"
#include "ftp/transfer_queue.h"
#include "ftp/transfer_thread.h"

namespace {

// What the test holds of a worker: it outlives the worker, which the queue deletes when done.
struct Gate {
    // The gate's own copy of the task, by which Worker() finds the gate even after the queue has
    // deleted the worker.
    TransferTask task;
    // Must stay set once it is set: Finish may come before the job waits, and RunJob asks isSet()
    // again after the wait.
    talvo::Event release{true, false};
    talvo::Event startedEvent{true, false};
    talvo::Event burstPosted{true, false};
    QString error;
    // What the factory reports as the size an upload created; -1 stands for a folder. Atomic
    // because the test sets it while the worker runs.
    std::atomic<int64_t> createdSize{0};
    int statusBurst = 0;  // statuses posted before the job waits
    QString report;       // a last status posted before the job waits
    int progressUpper = 0;  // when set, the job shows progressPos of it before it waits
    int progressPos = 0;
    // The error is stored before the event is set, since the job reads it as soon as it wakes. An
    // empty text means success.
    void Finish(const QString& e = {}) {
        error = e;
        release.set();
    }
    bool started() const { return startedEvent.isSet(); }
};

// A worker whose job waits until the test lets it end (or it is killed), then ends with the
// result the test chose. It posts the messages of its task's kind.
class GateWorker : public CWorkerThread {
public:
    // The log and its lock belong to the factory, so the factory must outlive every worker it
    // made.
    GateWorker(std::shared_ptr<Gate> gate, std::vector<QString>* startLog, std::mutex* lock)
        : m_gate(std::move(gate)), m_startLog(startLog), m_lock(lock) {}
    // Called here and not left to the base class: once this destructor is through, the overrides
    // and members that a running job uses are gone.
    ~GateWorker() override { StopBeforeDestruction(); }
    int64_t CreatedSize() const { return m_gate->createdSize; }

protected:
    uint32_t StatusMessage() const override {
        return m_gate->task.kind == TransferTask::Kind::Archive ? UM_TASK_STATUS
                                                                : UM_TRANSFER_STATUS;
    }
    // Downloads and uploads each have a done message of their own; an archive task takes the
    // default.
    uint32_t DoneMessage() const override {
        switch (m_gate->task.kind) {
            case TransferTask::Kind::Download: return UM_FTP_DOWNLOAD_DONE;
            case TransferTask::Kind::Upload: return UM_FTP_UPLOAD_DONE;
            default:
                return UM_TASK_DONE;
        }
    }
    // A killed job returns no error text, so the cancel has to be tested as well to keep it from
    // counting as a success.
    int64_t DoneLParam() const override { return !Failed() && !Cancelled() ? 1 : 0; }
    int AnimationId() const override { return 247; }
    // Runs on the worker's thread. The order of the steps is what the tests rely on: the start is
    // logged and the progress is set before startedEvent, so both can be checked as soon as
    // WaitStarted returns, and burstPosted is set once every status has been posted.
    QString RunJob() override {
        {
            // Without a limit several workers start at once and share this log.
            std::lock_guard g(*m_lock);
            m_startLog->push_back(m_gate->task.remote + m_gate->task.title);
        }
        // With an upper end of 0 no bar is shown, which the queue must report as "no progress" and
        // not as 0%.
        if (m_gate->progressUpper > 0) {
            ShowJob(QStringLiteral("Receiving ") + m_gate->task.remote);
            m_progressDlg.SetRange(m_gate->progressUpper);
            m_progressDlg.SetPos(m_gate->progressPos);
        }
        m_gate->startedEvent.set();
        for (int i = 0; i < m_gate->statusBurst; ++i) PostStatus(QStringLiteral("Tick %1").arg(i));
        if (!m_gate->report.isEmpty()) PostStatus(m_gate->report);
        m_gate->burstPosted.set();
        // Posted while the job still waits, so a test can see the information of a task that has
        // not ended.
        if (m_gate->task.kind == TransferTask::Kind::Archive)
            Owner().post(UM_TASK_INFO, Id(), 0, talvo::Payload::of(QStringLiteral("3 files")));
        // Sleeps without a time-out until the test releases the job or the queue kills it.
        talvo::waitAny({&m_gate->release, KillEvent().get()}, talvo::kInfinite);
        // If both events are set, the result the test chose wins. A kill alone gives an empty
        // error, and the cancel is then reported through Cancelled().
        return m_gate->release.isSet() ? m_gate->error : QString();
    }
    QString CancelledText() const override {
        return m_gate->task.remote + QStringLiteral(" cancelled.");
    }
    QString SuccessText() const override { return m_gate->task.remote + QStringLiteral(" done."); }

private:
    std::shared_ptr<Gate> m_gate;
    std::vector<QString>* m_startLog;
    std::mutex* m_lock;
};

// Holds the gates in the order the workers were made. The queue asks for a worker when a row is
// added, not when it starts, so made[i] is available right after the call that added the row.
struct GateFactory : ITransferWorkerFactory {
    std::vector<std::shared_ptr<Gate>> made;
    std::vector<QString> startLog;
    std::mutex lock;
    // This value and the two maps are copied into the gate when the worker is made, so a test must
    // set them before it adds the transfer.
    int statusBurst = 0;
    std::map<QString, QString> reports;               // remote -> last status
    std::map<QString, std::pair<int, int>> progress;  // remote -> upper, position shown
    std::unique_ptr<CWorkerThread> CreateWorker(const TransferTask& task, int) override {
        auto gate = std::make_shared<Gate>();
        gate->task = task;
        gate->statusBurst = statusBurst;
        // Looked up with find so that a remote name without an entry keeps the gate's defaults and
        // adds nothing to the map.
        if (const auto it = reports.find(task.remote); it != reports.end()) gate->report = it->second;
        if (const auto it = progress.find(task.remote); it != progress.end())
            std::tie(gate->progressUpper, gate->progressPos) = it->second;
        made.push_back(gate);
        return std::make_unique<GateWorker>(gate, &startLog, &lock);
    }
    int64_t CreatedSize(const CWorkerThread& w) const override {
        // The cast holds because CreateWorker makes no other type of worker.
        return static_cast<const GateWorker&>(w).CreatedSize();
    }
    std::vector<QString> starts() {
        // Returns a copy, since workers may still append to the log.
        std::lock_guard g(lock);
        return startLog;
    }
};

// Records what the queue reports. The trace keeps status and done lines in one list, so a test can
// check their order against each other, which the separate lists cannot show.
struct Host : ITransferManagerHost {
    std::vector<QString> statusLines, doneLines, listing;
    std::vector<QString> trace;  // status and done lines as they came
    std::vector<std::pair<QString, QString>> downloadEnds;  // result, path
    // The flag is true for a failed upload; the text is the second argument as it came.
    std::vector<std::pair<bool, QString>> uploadEnds;
    std::vector<int> doneLevels;
    QString info;
    void OnTransferStatusText(const QString& l) override {
        statusLines.push_back(l);
        trace.push_back(l);
    }
    void OnTransferDoneTrace(int level, const QString& l) override {
        trace.push_back(l);
        doneLevels.push_back(level);
        doneLines.push_back(l);
    }
    // Upload ends go into the same lists as download ends, so doneLevels and doneLines cover both.
    void OnUploadDoneTrace(int level, const QString& l) override { OnTransferDoneTrace(level, l); }
    void OnFtpDownloadFinished(const QString& r, const QString& p) override {
        downloadEnds.emplace_back(r, p);
    }
    void OnFtpUploadFinished(const QString& r, const QString& p) override {
        uploadEnds.emplace_back(!r.isEmpty(), p);
    }
    void OnTaskInfoText(const QString& title, const QString& text) override {
        info = title + ": " + text;
    }
    void AddFileToListing(const QString& n, int64_t size, const QString& f) override {
        listing.push_back(QStringLiteral("file %1 %2 in %3").arg(n).arg(size).arg(f));
    }
    void AddFolderToListing(const QString& n, const QString& f) override {
        listing.push_back(QStringLiteral("folder %1 in %2").arg(n, f));
    }
};

class TransferQueueTest : public ::testing::Test {
protected:
    // With the timer off, a test decides by its own OnTimer calls when the scheduler runs.
    void SetUp() override { queue.SetTimerEnabled(false); }
    // Gates of workers that ended long ago are released again, which does no harm because the
    // shared pointer keeps them alive.
    void TearDown() override {
        // Let every worker end so the queue's destructor has nothing slow to wait for.
        for (auto& w : factory.made) w->Finish();
    }
    // The local path is built from the name alone, so two calls with the same name aim at one
    // target file, whatever their folders.
    bool AddDownload(const QString& name, bool playback = false, const QString& folder = "/CH1") {
        return queue.AddDownloadTask("unit", "u", "p", name, "/arch/" + name, folder, 10, 2, 1, 1,
                                     21, true, false, true, playback);
    }
    // Returns the first gate with this remote name, or null. After a failure the requeued row has
    // a second gate of the same name, which must be reached through factory.made.
    Gate* Worker(const QString& remote) {
        for (auto& w : factory.made)
            if (w->task.remote == remote) return w.get();
        return nullptr;
    }
    // A true result means that the job is running on its thread, not just that the queue counts
    // the row as running.
    bool WaitStarted(const QString& remote) {
        return QTest::qWaitFor([&] { return Worker(remote) && Worker(remote)->started(); }, 10000);
    }
    bool WaitRows(int n) {
        return QTest::qWaitFor([&] { return queue.Rows() == n; }, 10000);
    }
    std::vector<QString> Column(int column) {
        std::vector<QString> out;
        for (int r = 0; r < queue.Rows(); ++r) out.push_back(queue.RowText(r, column));
        return out;
    }
    // The order of these members matters: the queue is declared last and so destroyed first, while
    // the factory and the host it points to still exist.
    GateFactory factory;
    Host host;
    CTransferQueue queue{&factory, &host};
};

// Covers the basic cycle: one place, three rows, and each end frees the place for the row added
// next.
TEST_F(TransferQueueTest, LimitOfOneStartsTheOldestQueuedAfterEachEnd) {
    queue.m_nTransferMax = 1;
    for (const char* n : {"a.wav", "b.wav", "c.wav"}) ASSERT_TRUE(AddDownload(n));
    ASSERT_TRUE(WaitStarted("a.wav"));
    EXPECT_EQ(queue.Running(), 1);
    EXPECT_EQ(queue.RowState(1), CTransferQueue::State::Queued);
    EXPECT_EQ(queue.RowText(2, CTransferQueue::kStatus), "Queued");

    Worker("a.wav")->Finish();
    ASSERT_TRUE(WaitStarted("b.wav"));
    // The row of a.wav is gone, so b.wav is now row 0 and the queued c.wav row 1.
    EXPECT_EQ(queue.Rows(), 2);
    EXPECT_EQ(queue.RowState(1), CTransferQueue::State::Queued);
    Worker("b.wav")->Finish();
    ASSERT_TRUE(WaitStarted("c.wav"));
    Worker("c.wav")->Finish();
    ASSERT_TRUE(WaitRows(0));

    EXPECT_EQ(factory.starts(), (std::vector<QString>{"a.wav", "b.wav", "c.wav"}));
    EXPECT_EQ(queue.Running(), 0);
    ASSERT_EQ(host.downloadEnds.size(), 3u);
    EXPECT_EQ(host.downloadEnds[0], std::make_pair(QString(), QString("/arch/a.wav")));
    // Level 1 is a normal end; a failure is traced with level 3, as the tests below expect.
    EXPECT_EQ(host.doneLevels, (std::vector<int>{1, 1, 1}));
    // The number in brackets tells the transfers of a queue apart: the first one added has 1, and
    // in the burst test b.wav, added second, has 2.
    EXPECT_EQ(host.doneLines[0], "ftp [1] a.wav done.");
}

TEST_F(TransferQueueTest, NoLimitStartsAllAndHoldStartsNothingUntilTheNextTick) {
    struct Case {
        bool hold;
        int max;
    };
    // A limit of 0 means no limit. The case with 5 has room for all four rows, so there it is the
    // hold alone that keeps them back.
    for (const Case c : {Case{false, 0}, Case{true, 0}, Case{true, 5}}) {
        SCOPED_TRACE(testing::Message() << "hold " << c.hold << " max " << c.max);
        // Each case gets a fresh queue, with its factory declared first so that it outlives the
        // queue's workers.
        GateFactory f;
        CTransferQueue q(&f, &host);
        q.SetTimerEnabled(false);
        q.m_nTransferMax = c.max;
        q.m_bHold = c.hold;
        for (int i = 0; i < 4; ++i)
            q.AddDownloadTask("h", "u", "p", QString("f%1").arg(i), QString("/l/f%1").arg(i), "",
                              0, 2, 1, 1, 21, true, false, true, false);
        EXPECT_EQ(q.Running(), c.hold ? 0 : 4);
        if (c.hold) {
            q.m_bHold = false;
            EXPECT_EQ(q.Running(), 0);  // clearing the flag starts nothing by itself
            // One tick fills all the free places, not just one.
            q.OnTimer();
            EXPECT_EQ(q.Running(), 4);
        }
        for (auto& w : f.made) w->Finish();
        ASSERT_TRUE(QTest::qWaitFor([&] { return q.Rows() == 0; }, 10000));
    }
}

// A failed transfer is put back as a failed row unless failed rows are to be removed or the
// download was for playback.
TEST_F(TransferQueueTest, AFailedTransferComesBackAsAFailedRowByTheRules) {
    struct Case {
        bool upload, removeFailed, playback, kept;
    };
    // The columns are upload, removeFailed, playback and kept. For example, {false, false, true,
    // false} is a playback download that fails and must vanish although removeFailed is off.
    for (const Case c : {Case{false, false, false, true}, Case{false, true, false, false},
                         Case{false, false, true, false}, Case{true, false, false, true},
                         Case{true, true, false, false}}) {
        SCOPED_TRACE(testing::Message() << "upload " << c.upload << " removeFailed "
                                        << c.removeFailed << " playback " << c.playback);
        GateFactory f;
        Host h;
        CTransferQueue q(&f, &h);
        q.SetTimerEnabled(false);
        q.m_bRemoveFailed = c.removeFailed;
        if (c.upload)
            q.AddUploadTask("h", "u", "p", "/l/x.wav", "x.wav", "/up//", 2, 1, 1, 21, true, false,
                            true, true, true);
        else
            q.AddDownloadTask("h", "u", "p", "x.wav", "/l/x.wav", "/dn//", 5, 2, 1, 1, 21, true,
                              false, true, c.playback);
        // Taken before the failure and compared with the new row afterwards. The doubled slashes
        // in the folders would show a path that is built differently the second time.
        const std::vector<QString> before{q.RowText(0, 0), q.RowText(0, 1), q.RowText(0, 2),
                                          q.RowText(0, 3)};
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.made[0]->started(); }, 10000));
        f.made[0]->Finish("Connection refused");
        ASSERT_TRUE(QTest::qWaitFor([&] { return h.doneLines.size() == 1; }, 10000));
        EXPECT_EQ(h.doneLevels, std::vector<int>{3});
        EXPECT_EQ(q.Running(), 0);
        if (c.upload) {
            ASSERT_EQ(h.uploadEnds.size(), 1u);
            EXPECT_TRUE(h.uploadEnds[0].first);
            EXPECT_TRUE(h.listing.empty());  // nothing to list after a failure
        } else {
            ASSERT_EQ(h.downloadEnds.size(), 1u);
            // The host gets the error with the transfer's prefix in front, not the bare text the
            // worker returned.
            EXPECT_EQ(h.downloadEnds[0].first, "ftp [1] Connection refused");
        }
        // The copy is in place by the time the done line has been traced, so no further wait is
        // needed here.
        ASSERT_EQ(q.Rows(), c.kept ? 1 : 0);
        if (!c.kept) continue;
        EXPECT_EQ(q.RowState(0), CTransferQueue::State::Failed);
        EXPECT_EQ(q.RowText(0, CTransferQueue::kStatus), "Failed");
        EXPECT_EQ((std::vector<QString>{q.RowText(0, 0), q.RowText(0, 1), q.RowText(0, 2),
                                        q.RowText(0, 3)}),
                  before);
        // In this table the uploads were added with append set and the downloads were not, so the
        // flag must equal c.upload.
        EXPECT_EQ(q.RowTask(0)->append, c.upload);  // the copy keeps its arguments
        q.OnTimer();
        EXPECT_EQ(q.Running(), 0);  // the scheduler passes failed rows over
    }
}

TEST_F(TransferQueueTest, ResubmitStartsFailedDownloadsBeyondTheLimit) {
    queue.m_nTransferMax = 1;
    ASSERT_TRUE(AddDownload("bad.wav"));
    ASSERT_TRUE(WaitStarted("bad.wav"));
    Worker("bad.wav")->Finish("421 Service not available");
    // The second gate belongs to the failed row: requeueing makes a new worker at once, but does
    // not start it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return factory.made.size() == 2; }, 10000));
    // The failed row takes no place, so this download starts although the limit is 1 and an older
    // row stands above it.
    ASSERT_TRUE(AddDownload("long.wav"));
    ASSERT_TRUE(WaitStarted("long.wav"));
    ASSERT_EQ(queue.RowState(0), CTransferQueue::State::Failed);

    queue.Resubmit({0, 1});  // the running row is left alone
    // A resubmit by hand goes past the limit of 1, so both rows now run.
    EXPECT_EQ(queue.Running(), 2);
    // Worker("bad.wav") would return the gate that has already ended, so the second one is taken
    // by its index.
    Gate* again = factory.made[1].get();
    ASSERT_TRUE(QTest::qWaitFor([&] { return again->started(); }, 10000));
    again->Finish();
    Worker("long.wav")->Finish();
    ASSERT_TRUE(WaitRows(0));
    EXPECT_EQ(queue.Running(), 0);
}

TEST_F(TransferQueueTest, CancelOfAQueuedRowRemovesItAndKeepsTheRunningCount) {
    queue.m_nTransferMax = 1;
    ASSERT_TRUE(AddDownload("run.wav"));
    ASSERT_TRUE(AddDownload("wait.wav"));
    ASSERT_TRUE(WaitStarted("run.wav"));
    // Row 1 has never started, so its end must not free a place that it never held.
    queue.CancelTasks({1});
    ASSERT_TRUE(WaitRows(1));
    EXPECT_EQ(queue.Running(), 1);
    EXPECT_EQ(queue.RowText(0, CTransferQueue::kName), "run.wav");
    ASSERT_EQ(host.downloadEnds.size(), 1u);
    EXPECT_EQ(host.downloadEnds[0].second, "/arch/wait.wav");
    EXPECT_FALSE(host.downloadEnds[0].first.isEmpty());  // a cancel is no success
    EXPECT_EQ(host.doneLevels, std::vector<int>{1});      // nor a failure to queue again

    // The running job is killed here, not released: it wakes through its kill event and ends as
    // cancelled.
    queue.CancelAll();
    ASSERT_TRUE(WaitRows(0));
    EXPECT_EQ(queue.Running(), 0);
    // Still one worker per added row: neither cancel made a copy to try again.
    EXPECT_EQ(factory.made.size(), 2u);
}

TEST_F(TransferQueueTest, RowTextsOfDownloadsUploadsAndTasks) {
    // On hold no row starts, so the texts stay as they were when the rows were added.
    queue.m_bHold = true;
    // An empty name stands for a whole folder: the name reads "<Folder>", and the two slashes at
    // the end of the path become one.
    AddDownload("", false, "/CH1/20260101//");
    AddDownload("rec.wav", false, "/CH1//");
    // With an empty folder the name is itself the full path; the Name column keeps its last part,
    // 120000.WAV, and From shows all of it.
    AddDownload("/TALVOLOG/CHANNEL1/20260101/120000.WAV", false, "");
    queue.AddUploadTask("h", "u", "p", "/l/notes.txt", "notes.txt", "/up/", 2, 1, 1, 21, true,
                        false, true, false, false);
    queue.AddArchiveTask(3, "Info", "/arch/unit");
    EXPECT_EQ(Column(CTransferQueue::kName),
              (std::vector<QString>{"<Folder>", "rec.wav", "120000.WAV", "/l/notes.txt", "Info"}));
    EXPECT_EQ(Column(CTransferQueue::kFrom),
              (std::vector<QString>{"/CH1/20260101/", "/CH1/rec.wav",
                                    "/TALVOLOG/CHANNEL1/20260101/120000.WAV", "/l/notes.txt",
                                    "/arch/unit"}));
    EXPECT_EQ(Column(CTransferQueue::kTo)[3], "/up/notes.txt");
    // An archive task works on a local folder and has no host, so the column shows a dash.
    EXPECT_EQ(Column(CTransferQueue::kHost)[4], "-");
    EXPECT_TRUE(Column(CTransferQueue::kProgress)[0].isEmpty());

    // A folder a folder download could not list is a failed row that names it and why; a
    // request for a unit's local copy goes to the worker that copies files.
    FtpFileRequest r;
    r.m_strHost = "h";
    r.m_strRemoteFile = "LOCKED1";
    r.m_strRemoteFolder = "/DL/";
    r.m_strLocalPath = "/arch/DL/LOCKED1";
    queue.QueueRefusedDownload(r, "550 Permission denied.");
    // Row 5 follows the five rows added above. It fails without ever having run, and unlike a row
    // that came back from a worker its status gives the reason.
    EXPECT_EQ(queue.RowState(5), CTransferQueue::State::Failed);
    EXPECT_EQ(queue.RowText(5, CTransferQueue::kStatus), "Failed: 550 Permission denied.");
    EXPECT_EQ(queue.RowText(5, CTransferQueue::kFrom), "/DL/LOCKED1");
    EXPECT_EQ(queue.RowText(5, CTransferQueue::kTo), "/arch/DL/LOCKED1");
    r.m_bLocal = true;
    r.m_strRemoteFile = "/units/Far/CHANNEL1/R1.WAV";
    queue.QueueDownload(r);
    // Five rows, the refused one and this one: even a row that starts as failed has its worker
    // made.
    ASSERT_EQ(factory.made.size(), 7u);
    EXPECT_TRUE(factory.made.back()->task.localSource);
    EXPECT_FALSE(factory.made.back()->task.ownClient);
    // Clears failed rows as well as queued ones.
    queue.CancelAll();
    ASSERT_TRUE(WaitRows(0));
}

TEST_F(TransferQueueTest, UploadThatAskedForItIsAddedToTheListing) {
    // No limit, so all three uploads run and made[2] can start without waiting for the others.
    queue.m_nTransferMax = 0;
    queue.AddUploadTask("h", "u", "p", "/l/a.wav", "a.wav", "/up", 2, 1, 1, 21, true, false, true,
                        true, false);
    queue.AddUploadTask("h", "u", "p", "/l/dir", "dir//", "/up", 2, 1, 1, 21, true, false, true,
                        true, false);
    queue.AddUploadTask("h", "u", "p", "/l/b.wav", "sub/b.wav", "/up", 2, 1, 1, 21, true, false,
                        true, true, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return factory.made[2]->started(); }, 10000));
    // Set before the jobs are released, because the queue asks for the size when an upload ends.
    // The -1 makes "dir//" a folder entry, listed as "dir".
    factory.made[0]->createdSize = 1234;
    factory.made[1]->createdSize = -1;
    factory.made[2]->createdSize = 99;
    for (auto& w : factory.made) w->Finish();
    ASSERT_TRUE(WaitRows(0));
    // The three workers end in no fixed order, so the entries are sorted before they are compared.
    std::sort(host.listing.begin(), host.listing.end());
    // A name with a folder in it is not in the shown folder: nothing is added for it.
    EXPECT_EQ(host.listing, (std::vector<QString>{"file a.wav 1234 in /up", "folder dir in /up"}));
}

// An archive task fails like a transfer, with level 3, but no second worker is made for it and its
// row goes.
TEST_F(TransferQueueTest, ArchiveTaskReportsItsInfoAndIsNeverQueuedAgain) {
    queue.AddArchiveTask(3, "Info", "/arch/unit");
    Gate* w = factory.made[0].get();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !host.info.isEmpty(); }, 10000));
    EXPECT_EQ(host.info, "Info: 3 files");
    w->Finish("Cannot read folder");
    ASSERT_TRUE(WaitRows(0));
    EXPECT_EQ(host.doneLevels, std::vector<int>{3});
    EXPECT_EQ(factory.made.size(), 1u);
}

TEST_F(TransferQueueTest, StatusBurstsReachTheTraceAndTheListInBatchesEachInOrder) {
    // Each worker posts 200 statuses at once, to check that the queue takes them in batches
    // without losing or reordering any.
    factory.statusBurst = 200;
    // Longer than the test: nothing is taken until the view is brought up to date or a worker
    // ends.
    queue.SetRefreshInterval(600000);
    // The spies count the model's signals, which are what costs a view its repaints. They are
    // attached before any row is added, so none is missed.
    QSignalSpy changed(&queue, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&queue, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&queue, &QAbstractItemModel::rowsRemoved);
    queue.m_nTransferMax = 1;
    for (const char* n : {"busy.wav", "b.wav", "c.wav", "d.wav"}) ASSERT_TRUE(AddDownload(n));
    ASSERT_TRUE(WaitStarted("busy.wav"));
    // Makes sure that all 200 are posted before the checks; otherwise an empty trace could just
    // mean that the worker had not got that far.
    ASSERT_TRUE(Worker("busy.wav")->burstPosted.wait(10000));
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(host.statusLines.empty());
    EXPECT_EQ(queue.RowText(0, CTransferQueue::kStatus), "Queued");
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_TRUE(inserted.isEmpty());
    // rowCount() is what the view knows and Rows() what the queue holds. The queue has four rows
    // by now, the model none until the next flush.
    EXPECT_EQ(queue.rowCount(), 0);

    // One batch: "Initializing", then the burst, every line in its order.
    queue.FlushView();
    // One "Initializing" and 200 ticks make 201 lines.
    ASSERT_EQ(host.statusLines.size(), 201u);
    EXPECT_EQ(host.statusLines.front(), "ftp [1] \"busy.wav\" transfer status: Initializing");
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(host.statusLines[size_t(i) + 1],
                  QStringLiteral("ftp [1] \"busy.wav\" transfer status: Tick %1").arg(i));
    EXPECT_EQ(queue.RowText(0, CTransferQueue::kStatus), "Tick 199");
    // A second flush with nothing new in between must not insert the rows again.
    queue.FlushView();
    EXPECT_EQ(inserted.size(), 1);  // four rows, one insert
    ASSERT_EQ(queue.rowCount(), 4);
    EXPECT_EQ(queue.data(queue.index(0, CTransferQueue::kStatus), Qt::DisplayRole), "Tick 199");
    // A status the column cuts reads whole in its tooltip.
    EXPECT_EQ(queue.data(queue.index(0, CTransferQueue::kStatus), Qt::ToolTipRole), "Tick 199");

    // Two ends in a row leave the model in one removal; the model's rows map to the queue's.
    Worker("busy.wav")->Finish();
    // The next worker starts as soon as the queue learns of the end; it does not wait for the view
    // to be refreshed.
    ASSERT_TRUE(WaitStarted("b.wav"));
    Worker("b.wav")->Finish();
    ASSERT_TRUE(WaitStarted("c.wav"));
    // The queue has dropped busy.wav and b.wav, while the model still shows all four.
    EXPECT_EQ(queue.Rows(), 2);
    EXPECT_EQ(queue.rowCount(), 4);
    // Model rows 0 and 1 have ended and map to nothing. Model row 3 is d.wav, which is row 1 of
    // the queue, so a command on an old selection still reaches the right transfer.
    EXPECT_EQ(queue.RowsOfModelRows({0, 1, 3}), std::vector<int>{1});
    // Without any batch in between, b.wav's end still came after all of its texts.
    const auto done = std::find(host.trace.begin(), host.trace.end(), "ftp [2] b.wav done.");
    ASSERT_NE(done, host.trace.end());
    // The end of a worker has to take its waiting statuses along first, so the line right before
    // it is the last tick.
    EXPECT_EQ(*(done - 1), "ftp [2] \"b.wav\" transfer status: Tick 199");
    // The range stops before the done line, so it holds "Initializing" and the 200 ticks of
    // transfer 2.
    EXPECT_EQ(std::count_if(host.trace.begin(), done,
                            [](const QString& l) { return l.startsWith("ftp [2] "); }),
              201);
    queue.FlushView();
    // The ended rows 0 and 1 are next to each other and leave with a single signal.
    EXPECT_EQ(removed.size(), 1);
    ASSERT_EQ(queue.rowCount(), 2);
    EXPECT_EQ(queue.data(queue.index(1, CTransferQueue::kName), Qt::DisplayRole), "d.wav");
    // After the flush the model and the queue agree again, so row 1 maps to itself.
    EXPECT_EQ(queue.RowsOfModelRows({1}), std::vector<int>{1});
}

TEST_F(TransferQueueTest, ProgressColumnShowsThePercentOfRunningWorkers) {
    queue.SetRefreshInterval(0);
    queue.m_nTransferMax = 2;
    // 50 of 200 must show as 25%; further down, 1000 of 1000 shows as 100%.
    factory.progress["a.wav"] = {200, 50};
    factory.progress["b.wav"] = {0, 0};  // running, no bar shown yet
    factory.progress["c.wav"] = {1000, 1000};
    // Watched from the start: a status message meanwhile flushes the view, which may take the
    // percentages before the tick below does.
    QSignalSpy changed(&queue, &QAbstractItemModel::dataChanged);
    for (const char* n : {"a.wav", "b.wav", "c.wav"}) ASSERT_TRUE(AddDownload(n));
    ASSERT_TRUE(WaitStarted("a.wav"));
    ASSERT_TRUE(WaitStarted("b.wav"));
    // The tick reads the percentages from the running workers; no message announces them.
    queue.OnTimer();

    struct Case {
        int row;
        QString text;
        int percent;
    };
    // c.wav waits for a free place: a queued row has no progress.
    for (const Case& c : {Case{0, "25%", 25}, Case{1, "", -1}, Case{2, "", -1}}) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(queue.RowText(c.row, CTransferQueue::kProgress), c.text);
        // -1 marks a row without progress, so that it differs from a transfer that stands at 0%.
        EXPECT_EQ(queue.RowProgress(c.row), c.percent);
        const QModelIndex i = queue.index(c.row, CTransferQueue::kProgress);
        EXPECT_EQ(queue.data(i, Qt::DisplayRole).toString(), c.text);
        // A role the model did not know would give an empty value, which reads as 0, so the -1
        // also proves that the role is answered.
        EXPECT_EQ(queue.data(i, CTransferQueue::kProgressRole).toInt(), c.percent);
    }
    // The view was told that the column changed.
    ASSERT_FALSE(changed.isEmpty());
    const auto last = changed.last();
    // The signal carries a block of cells, so the Progress column only has to lie between its
    // first and last column.
    EXPECT_LE(last[0].toModelIndex().column(), int(CTransferQueue::kProgress));
    EXPECT_GE(last[1].toModelIndex().column(), int(CTransferQueue::kProgress));

    // The next running worker shows its own; nothing changed gives no repaint.
    Worker("a.wav")->Finish();
    ASSERT_TRUE(WaitStarted("c.wav"));
    ASSERT_TRUE(WaitRows(2));
    queue.OnTimer();
    // With a.wav gone, b.wav is row 0 and c.wav, now running, row 1.
    EXPECT_EQ(queue.RowText(1, CTransferQueue::kProgress), "100%");
    // The tick before has already taken the current percentages, so another one finds no
    // difference and must stay silent.
    changed.clear();
    queue.OnTimer();
    EXPECT_TRUE(changed.isEmpty());
}

TEST_F(TransferQueueTest, ACutCellShowsItsWholeTextAsItsTooltip) {
    queue.SetRefreshInterval(0);
    queue.m_bHold = true;
    const QString longName = QStringLiteral("2024-05-14_094112_front_desk_channel_12.wav");
    ASSERT_TRUE(AddDownload(longName));
    CTransferManagerDlg dlg(&queue);
    dlg.m_bSavePosition = false;
    dlg.ShowManager(true);
    QTableView* list = dlg.List();
    // At 90 pixels the long name does not fit, while "Queued" does and the Progress cell is empty.
    // Only the first of the three should get a tooltip.
    for (int c = 0; c < CTransferQueue::kColumnCount; ++c) list->setColumnWidth(c, 90);

    struct Case {
        int column;
        QString tip;  // empty: no tooltip
    };
    for (const Case& c : {Case{CTransferQueue::kName, longName}, Case{CTransferQueue::kStatus, ""},
                          Case{CTransferQueue::kProgress, ""}}) {
        SCOPED_TRACE(c.column);
        QToolTip::hideText();  // a tip goes on a short timer
        // The tip of the previous case has to be gone first, or its text would be taken for this
        // cell's.
        ASSERT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 10000));
        const QPoint at = list->visualRect(queue.index(0, c.column)).center();
        // The event is built by hand, so the test needs no mouse at rest. It goes to the viewport,
        // whose coordinates visualRect() uses.
        QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &help);
        EXPECT_EQ(QToolTip::isVisible() ? QToolTip::text() : QString(), c.tip);
    }
    QToolTip::hideText();
}

// An archive task's report comes after the columns were sized: the Status column grows for it,
// out of the path columns, until the user sizes a column by hand.
TEST_F(TransferQueueTest, TheStatusColumnGrowsForALongReportUntilTheUserSizesColumns) {
    queue.SetRefreshInterval(0);
    const QString report = QStringLiteral("Dirs: 14    Files: 1203    (Audio: 1187)    Log: 2");
    queue.m_nTransferMax = 2;
    factory.reports["long.wav"] = report;
    // Starts with the first report and goes on, so it asks for still more room than the column got
    // for the first.
    factory.reports["longer.wav"] = report + QStringLiteral("    Used Space: 1203 MB of 4096 MB");
    CTransferManagerDlg dlg(&queue);
    dlg.m_bSavePosition = false;
    dlg.resize(720, 260);
    dlg.ShowManager(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    QTableView* list = dlg.List();
    auto widths = [&] {
        std::vector<int> w;
        for (int c = 0; c < CTransferQueue::kColumnCount; ++c) w.push_back(list->columnWidth(c));
        return w;
    };
    // The columns get their first widths some time after the window is shown; widths read earlier
    // would be no use for the comparison.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->columnWidth(CTransferQueue::kName) > 0; }, 10000));
    const std::vector<int> first = widths();
    // The width of the text alone, in pixels, so the column must reach at least this to show the
    // report whole.
    const int needed = list->fontMetrics().horizontalAdvance(report);
    ASSERT_LT(first[CTransferQueue::kStatus], needed);  // the first sizing cannot know the report

    ASSERT_TRUE(AddDownload("long.wav"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue.RowText(0, CTransferQueue::kStatus) == report; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->columnWidth(CTransferQueue::kStatus) >= needed; }, 10000));
    // The room came out of the path columns, as far as they could give it.
    const std::vector<int> grown = widths();
    for (int c : {CTransferQueue::kHost, CTransferQueue::kProgress}) EXPECT_EQ(grown[c], first[c]);
    // Each of the three path columns gives up some room, but none may fall below 60 pixels.
    for (int c : {CTransferQueue::kName, CTransferQueue::kFrom, CTransferQueue::kTo}) {
        EXPECT_LT(grown[c], first[c]);
        EXPECT_GE(grown[c], 60);
    }

    // Widths the user set stay his.
    list->horizontalHeader()->resizeSection(CTransferQueue::kName, 150);
    const std::vector<int> own = widths();
    ASSERT_TRUE(AddDownload("longer.wav"));
    ASSERT_TRUE(WaitStarted("longer.wav"));
    // Waits for the longer report itself, since the check that nothing moved means something only
    // after the row has changed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue.RowText(1, CTransferQueue::kStatus).startsWith(report); }, 10000));
    // The report's row change queued any fit it asks for as a posted call: run it now.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(widths(), own);
}

TEST_F(TransferQueueTest, WindowCommandsActOnTheSelectedRows) {
    queue.SetRefreshInterval(0);
    queue.m_bHold = true;
    for (const char* n : {"a.wav", "b.wav", "c.wav"}) ASSERT_TRUE(AddDownload(n));
    CTransferManagerDlg dlg(&queue);
    dlg.m_bSavePosition = false;
    int hidden = 0;
    // Counts the calls so that the test can tell one notice from several.
    dlg.onHidden = [&] { ++hidden; };
    dlg.ShowManager(true);

    // With row 1 selected, inverting gives rows 0 and 2. Cancelling those leaves b.wav alone.
    dlg.List()->selectRow(1);
    dlg.OnCommand(CTransferManagerDlg::ID_EDIT_INVERT);
    EXPECT_EQ(dlg.SelectedRows(), (std::vector<int>{0, 2}));
    dlg.OnCommand(CTransferManagerDlg::ID_PROCESS_CANCEL);
    ASSERT_TRUE(WaitRows(1));
    EXPECT_EQ(queue.RowText(0, CTransferQueue::kName), "b.wav");
    EXPECT_EQ(queue.rowCount(), 1);

    dlg.OnCommand(CTransferManagerDlg::ID_EDIT_SELECT_ALL);
    dlg.OnCommand(CTransferManagerDlg::ID_PROCESS_RESUBMIT);  // starts it, hold or not
    ASSERT_TRUE(WaitStarted("b.wav"));
    dlg.OnCommand(CTransferManagerDlg::ID_PROCESS_EXIT);
    // Exit only hides the window. The transfer goes on in the queue and is finished below.
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(hidden, 1);
    Worker("b.wav")->Finish();
    ASSERT_TRUE(WaitRows(0));
}

// A click selects, whatever the style says about activating on one click; Enter starts the
// selected rows again.
TEST_F(TransferQueueTest, OnlyEnterResubmitsFromTheList) {
    class SingleClickStyle : public QProxyStyle {
    public:
        int styleHint(StyleHint hint, const QStyleOption* o, const QWidget* w,
                      QStyleHintReturn* r) const override {
            // Makes item views treat one click as an activation, as some desktop styles do. If the
            // window started rows on any activation, the click below would start a.wav.
            if (hint == SH_ItemView_ActivateItemOnSingleClick) return 1;
            return QProxyStyle::styleHint(hint, o, w, r);
        }
    };
    queue.SetRefreshInterval(0);
    queue.m_bHold = true;
    ASSERT_TRUE(AddDownload("a.wav"));
    CTransferManagerDlg dlg(&queue);
    dlg.m_bSavePosition = false;
    SingleClickStyle style;
    dlg.List()->setStyle(&style);
    dlg.ShowManager(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    const QRect cell = dlg.List()->visualRect(queue.index(0, 0));
    QTest::mouseClick(dlg.List()->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(dlg.SelectedRows(), (std::vector<int>{0}));
    // On hold nothing starts by itself either, so a running row here could only come from the
    // click.
    EXPECT_EQ(queue.Running(), 0);
    // The key press is meant for the list, which therefore takes the focus first.
    dlg.List()->setFocus();
    QTest::keyClick(dlg.List(), Qt::Key_Return);
    ASSERT_TRUE(WaitStarted("a.wav"));
    // Enter acts like the resubmit command and starts the row in spite of the hold.
    EXPECT_EQ(queue.Running(), 1);
    Worker("a.wav")->Finish();
    ASSERT_TRUE(WaitRows(0));
}

// A transfer into a file another running transfer writes waits for it, also when resubmitted.
TEST_F(TransferQueueTest, SecondTransferToOneTargetWaitsForTheFirst) {
    // No limit, so a row that waits here can only be waiting for its target file.
    queue.m_nTransferMax = 0;
    ASSERT_TRUE(AddDownload("a.wav"));
    // Another remote folder but the same local path: the target decides, not the source.
    ASSERT_TRUE(queue.AddDownloadTask("unit", "u", "p", "a.wav", "/arch/a.wav", "/CH2", 10, 2, 1,
                                      1, 21, true, true, true, false));
    ASSERT_TRUE(AddDownload("b.wav"));
    ASSERT_TRUE(WaitStarted("b.wav"));
    // a.wav and b.wav run. The row between them is passed over without holding up the one behind
    // it.
    EXPECT_EQ(queue.Running(), 2);
    // A resubmit goes past the limit and the hold, but not past this rule, since two workers would
    // then write one file.
    queue.Resubmit({1});
    EXPECT_EQ(queue.RowState(1), CTransferQueue::State::Queued);
    EXPECT_EQ(queue.Running(), 2);
    factory.made[0]->Finish();
    // Both rows have the remote name a.wav, so the second worker is reached by its index and not
    // through Worker().
    ASSERT_TRUE(QTest::qWaitFor([&] { return factory.made[1]->started(); }, 10000));
    factory.made[1]->Finish();
    Worker("b.wav")->Finish();
    ASSERT_TRUE(WaitRows(0));
}

}  // namespace
