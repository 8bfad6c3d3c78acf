// The GUI thread's share of a core while a long queue runs: `tasks` queued transfers, `limit`
// at a time, each worker busy for `ms` milliseconds and posting a status tick every `tick` ms
// (much more often than real workers report). The manager's window is shown, as it would be.
// Prints the GUI thread's and the whole process's CPU time over the wall time of the run.
//
//   bench_transfer_queue [tasks 1000] [limit 8] [ms 200] [tick 10]

#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include "controls/worker_thread.h"
#include "ftp/transfer_manager_dlg.h"
#include "ftp/transfer_queue.h"
#include "ftp/transfer_thread.h"

namespace {

double cpuSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}
// This clock counts the calling thread alone, so main must read it on the GUI thread; the workers'
// time shows only in the process clock below.
double threadCpuSeconds() { return cpuSeconds(CLOCK_THREAD_CPUTIME_ID); }
double processCpuSeconds() { return cpuSeconds(CLOCK_PROCESS_CPUTIME_ID); }

class TickWorker : public CWorkerThread {
public:
    TickWorker(int ms, int tick) : m_ms(ms), m_tick(tick) {}
    // The worker must stop here, while this class's overrides still exist: once this destructor
    // ends, virtual calls no longer reach them and m_ms and m_tick are gone.
    ~TickWorker() override { StopBeforeDestruction(); }

protected:
    uint32_t StatusMessage() const override { return UM_TRANSFER_STATUS; }
    uint32_t DoneMessage() const override { return UM_FTP_DOWNLOAD_DONE; }
    int AnimationId() const override { return 247; }
    // Sleeps instead of transferring, so a worker costs little beyond its posts. With ms 200 and
    // tick 10 it posts 20 times, from 0% to 95%. The tick must be above zero, or t would never
    // advance.
    QString RunJob() override {
        for (int t = 0; t < m_ms; t += m_tick) {
            PostStatus(QStringLiteral("Downloading %1%").arg(t * 100 / m_ms));
            // The wait is both the pause between ticks and the stop check, so a kill ends the job
            // without sitting out the rest of the tick.
            if (KillEvent()->wait(uint32_t(m_tick))) break;
        }
        return {};
    }
    QString CancelledText() const override { return QStringLiteral("cancelled"); }
    QString SuccessText() const override { return QStringLiteral("done"); }

private:
    int m_ms, m_tick;
};

// Both fields start without a value, so main fills them in before the queue can ask for a worker.
struct Factory : ITransferWorkerFactory {
    int ms, tick;
    std::unique_ptr<CWorkerThread> CreateWorker(const TransferTask&, int) override {
        return std::make_unique<TickWorker>(ms, tick);
    }
};

struct Host : ITransferManagerHost {
    int ended = 0;
    int expected = 0;
    void OnTransferStatusText(const QString&) override {}
    void OnTransferDoneTrace(int, const QString&) override {}
    void OnUploadDoneTrace(int, const QString&) override {}
    // Ends the event loop at exactly the expected count, so expected has to be set before the
    // first task ends. Only downloads count, since main queues nothing else.
    void OnFtpDownloadFinished(const QString&, const QString&) override {
        if (++ended == expected) QCoreApplication::exit(0);
    }
    void OnFtpUploadFinished(const QString&, const QString&) override {}
    void OnTaskInfoText(const QString&, const QString&) override {}
    void AddFileToListing(const QString&, int64_t, const QString&) override {}
    void AddFolderToListing(const QString&, const QString&) override {}
};

}  // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, which picks its platform plugin on construction; a platform
    // already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int tasks = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int limit = argc > 2 ? std::atoi(argv[2]) : 8;
    Factory factory;
    factory.ms = argc > 3 ? std::atoi(argv[3]) : 200;
    factory.tick = argc > 4 ? std::atoi(argv[4]) : 10;
    Host host;
    host.expected = tasks;
    // The queue is given pointers to the factory and host, which are declared earlier and so
    // outlive it.
    CTransferQueue queue(&factory, &host);
    queue.m_nTransferMax = limit;
    CTransferManagerDlg dlg(&queue);
    dlg.m_bSavePosition = false;
    dlg.ShowManager(!qEnvironmentVariableIsSet("BENCH_HIDDEN"));

    QElapsedTimer wall;
    wall.start();
    // Read after the window is up, so its creation is not charged to the run.
    const double cpu0 = threadCpuSeconds();
    const double all0 = processCpuSeconds();
    for (int i = 0; i < tasks; ++i)
        queue.AddDownloadTask("10.0.0.1", "op", "", QStringLiteral("/TALVOLOG/CHANNEL1/D/%1.WAV").arg(i),
                              QStringLiteral("/tmp/none/%1.WAV").arg(i), {}, 0, 2, 1, 0, 21, true,
                              false, true, false);
    // This share is also part of the run's figure, which counts from the same cpu0.
    const double queued = threadCpuSeconds() - cpu0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        std::fprintf(stderr, "ended %d rows %d running %d\n", host.ended, queue.Rows(), queue.Running());
    });
    watch.start(2000);
    QApplication::exec();
    const double cpu = threadCpuSeconds() - cpu0;
    const double all = processCpuSeconds() - all0;
    const double seconds = double(wall.elapsed()) / 1000.0;
    std::printf("%d tasks, %d at a time, %d ms each, a tick every %d ms\n", tasks, limit, factory.ms,
                factory.tick);
    std::printf("queueing: %.3f s of GUI CPU\n", queued);
    // With the defaults the waits alone take 1000 / 8 * 200 ms = 25 s; 0.5 s of GUI CPU over that
    // would print 2.00%.
    std::printf("run: %.1f s wall, %.3f s GUI CPU: %.2f%% of a core\n", seconds, cpu,
                100.0 * cpu / seconds);
    // Sums all threads, so it can pass 100%.
    std::printf("whole process: %.3f s CPU: %.2f%% of a core\n", all, 100.0 * all / seconds);
    return 0;
}
