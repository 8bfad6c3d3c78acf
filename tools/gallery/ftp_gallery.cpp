#include <QCoreApplication>
#include <QElapsedTimer>

#include <map>

#include "controls/common_dialogs.h"
#include "controls/worker_thread.h"
#include "ftp/transfer_manager_dlg.h"
#include "ftp/transfer_queue.h"
#include "ftp/transfer_thread.h"
#include "gallery_sections.h"

#include <QTableView>

namespace {

// A worker that reports one status, shows its progress when it has one, and then waits until it
// is stopped.
class SampleWorker : public CWorkerThread {
public:
    // A negative percentage means that the worker shows no progress.
    SampleWorker(QString status, int percent) : m_status(std::move(status)), m_percent(percent) {}
    // The thread runs RunJob() and reads the members of this class, so it has to be stopped here,
    // before they are destroyed; the base destructor would be too late.
    ~SampleWorker() override { StopBeforeDestruction(); }

protected:
    uint32_t StatusMessage() const override { return UM_TRANSFER_STATUS; }
    uint32_t DoneMessage() const override { return UM_FTP_DOWNLOAD_DONE; }
    int AnimationId() const override { return 247; }
    QString RunJob() override {
        if (m_percent >= 0) {
            ShowJob(QStringLiteral("Receiving"));
            m_progressDlg.SetRange(100);
            m_progressDlg.SetPos(m_percent);
        }
        PostStatus(m_status);
        // Blocks until the worker is told to stop. Without it the job would end at once and its
        // row would not stay in the running state.
        KillEvent()->wait();
        return {};
    }
    QString CancelledText() const override { return QStringLiteral("cancelled"); }
    QString SuccessText() const override { return QStringLiteral("done"); }

private:
    QString m_status;
    int m_percent;
};

// Archive tasks are looked up by title and the others by remote name, but progress is looked up by
// remote name for all. A task with no entry gets an empty status and -1, so it shows no progress.
struct SampleFactory : ITransferWorkerFactory {
    std::map<QString, QString> statuses;  // remote or title -> status once started
    std::map<QString, int> percents;      // remote -> progress shown once started
    std::unique_ptr<CWorkerThread> CreateWorker(const TransferTask& t, int) override {
        const auto it = statuses.find(t.kind == TransferTask::Kind::Archive ? t.title : t.remote);
        const auto percent = percents.find(t.remote);
        return std::make_unique<SampleWorker>(it == statuses.end() ? QString() : it->second,
                                              percent == percents.end() ? -1 : percent->second);
    }
};

// The order matters on destruction: the dialog goes first, then the queue it displays, then the
// factory the queue calls.
struct SampleManager {
    SampleFactory factory;
    std::unique_ptr<CTransferQueue> queue;
    std::unique_ptr<CTransferManagerDlg> dlg;
};

GallerySample transferManager() {
    auto s = std::make_shared<SampleManager>();
    s->queue = std::make_unique<CTransferQueue>(&s->factory, nullptr);
    CTransferQueue& q = *s->queue;
    // With the timer off, the queue ticks only when OnTimer() is called below, so the picture does
    // not depend on timing.
    q.SetTimerEnabled(false);
    q.SetRefreshInterval(0);
    q.m_nTransferMax = 0;
    const QString unit = QStringLiteral("10.0.0.21");
    const QString archive = QStringLiteral("/home/op/.local/share/talvolog/Archive/10.0.0.21");
    const QString day = QStringLiteral("/TALVOLOG/CHANNEL1/20240514/");
    // The status and progress are stored under the full remote path before the task is added,
    // because the worker may be created as soon as the queue has it. For 094112.WAV that gives
    // Downloading at 64 percent.
    auto download = [&](const QString& name, const QString& status, bool failed = false,
                        int percent = -1) {
        s->factory.statuses[day + name] = status;
        if (percent >= 0) s->factory.percents[day + name] = percent;
        q.AddDownloadTask(unit, "op", "", day + name, archive + "/CHANNEL1/20240514/" + name, {},
                          48000, 2, 3, 5, 21, true, failed, true, false);
    };
    download(QStringLiteral("094112.WAV"), QStringLiteral("Downloading"), false, 64);
    download(QStringLiteral("094530.WAV"), QStringLiteral("Connecting"));
    download(QStringLiteral("095002.MP3"), QStringLiteral("Logging on"));
    download(QStringLiteral("095917.FLAC"), QStringLiteral("Retrying after 4 seconds..."));
    s->factory.statuses[QStringLiteral("COMMENT.LOG")] = QStringLiteral("Uploading");
    s->factory.percents[QStringLiteral("COMMENT.LOG")] = 100;
    q.AddUploadTask(unit, "op", "", "/tmp/talvolog/COMMENTD1.tmp", "COMMENT.LOG", "/TALVOLOG/COMMENT",
                    2, 3, 5, 21, true, false, true, false, false);
    s->factory.statuses[QStringLiteral("Info")] =
        QStringLiteral("Dirs: 14    Files: 1203    (Audio: 1187)    Log: 2");
    q.AddArchiveTask(3, QStringLiteral("Info"), archive);
    // The four downloads, the upload and the archive task above are free to start and fill rows 0
    // to 5. The tasks that follow are held, two of them entered as failed.
    q.m_bHold = true;
    download(QStringLiteral("101544.WAV"), {});
    download(QStringLiteral("102200.WAV"), {});
    download(QStringLiteral("103015.MP3"), {});
    download(QStringLiteral("103948.WAV"), {}, true);
    download(QStringLiteral("104410.WAV"), {}, true);
    // A whole folder is queued here: the file name is empty, the remote folder is given instead,
    // and the size is 0.
    q.AddDownloadTask(QStringLiteral("10.0.0.22"), "op", "", "", archive + "/CHANNEL2/20240514/",
                      "/TALVOLOG/CHANNEL2/20240514/", 0, 2, 3, 5, 21, true, false, true, false);

    s->dlg = std::make_unique<CTransferManagerDlg>(&q);
    // Turned off before the resize, so that the sample's size is not kept as the user's own.
    s->dlg->m_bSavePosition = false;
    s->dlg->resize(900, 330);
    GallerySample sample;
    sample.window = s->dlg.get();
    sample.owner = s;
    sample.shown = [s] {
        // The started workers report their first status (then their own).
        QElapsedTimer t;
        t.start();
        // True once none of the first six rows reads Initializing or Queued, which means that each
        // started worker has replaced the queue's own text.
        auto reported = [&] {
            for (int r = 0; r < 6; ++r)
                if (s->queue->RowText(r, CTransferQueue::kStatus) == QLatin1String("Initializing") ||
                    s->queue->RowText(r, CTransferQueue::kStatus) == QLatin1String("Queued"))
                    return false;
            return true;
        };
        // The workers' messages arrive through the event loop, so it has to be run while waiting.
        // The limit of 10 seconds keeps a worker that never reports from hanging the gallery.
        while (!reported() && t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        s->queue->OnTimer();  // the tick that takes the workers' progress
        // Counting from 0 in the order of adding, row 7 is the second held download, 102200.WAV.
        s->dlg->List()->selectRow(7);
    };
    return sample;
}

// The FTP play reader's countdown between two connection attempts, a refused log-on.
GallerySample ftpRetryCountdown() {
    auto dlg = std::make_unique<CWaitMessageDlg>();
    dlg->m_strHeadline = QStringLiteral("Failed to connect to 192.168.10.21 (Attempt 1 of 3)");
    dlg->m_strError = QStringLiteral("ERROR: Incorrect Login Name");
    dlg->m_nSeconds = 5;
    GallerySample sample = GallerySample::Own(std::move(dlg));
    // The unique pointer has been moved into the sample, so the dialog is reached through the
    // sample's window from here on.
    auto* raw = static_cast<CWaitMessageDlg*>(sample.window);
    // One tick is made by hand as soon as the window is shown, so the countdown text does not wait
    // for the first second to pass.
    sample.shown = [raw] { raw->OnTimer(); };
    return sample;
}

}  // namespace

void RegisterFtpGallery(GalleryRegistry& registry) {
    registry.Add(QStringLiteral("TransferManager"), transferManager);
    registry.Add(QStringLiteral("FtpRetryCountdown"), ftpRetryCountdown);
}
