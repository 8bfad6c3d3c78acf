#pragma once

// The one queue of background work: every FTP download and upload and every archive task is one
// row and one idle worker. The queue starts the oldest queued workers while fewer than
// m_nTransferMax run (0: no limit), shows each worker's last status in its row, hands status and
// result lines and the ends of transfers to its host (the main frame), and keeps a failed
// transfer as a "Failed" row that waits for Resubmit. It is the model of the transfer manager's
// window and works without one. Everything here runs on the GUI thread; workers only post.

#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ftp/ftp_file_request.h"
#include "platform/messages.h"

class CWorkerThread;
class IFtpAppServices;

// One job as it was queued; a failed transfer is queued again from the same record.
struct TransferTask {
    enum class Kind { Download, Upload, Archive };
    Kind kind = Kind::Download;
    bool ownClient = true;  // the own FTP client, else the system FTP path
    QString host, user, password;
    QString remote;  // file name or path on the server (download source, upload target)
    QString local;   // local file (download target, upload source)
    QString folder;  // remote folder `remote` is relative to; empty for a full path
    int64_t size = 0;
    int transferType = 2;
    int retries = 0;
    int retryDelay = 0;  // seconds
    int port = 21;
    bool passive = false;
    bool playback = false;      // downloads: made only to be played
    bool mayBeMissing = false;  // downloads: a file the server does not have is no failure
    bool localSource = false;   // downloads: `remote` is a local file (a unit's local copy)
    bool addToListing = false;  // uploads: add the entry to the remote listing afterwards
    bool append = false;        // uploads: append (own client only)
    int mode = 0;               // archive task: 0 Clear, 1 Log Recreate, 2 Decrypt, 3 Info
    QString title, root;        // archive task
};

// Makes the worker of a task: the one place that chooses the worker class, so that other
// engines plug in here.
class ITransferWorkerFactory {
public:
    virtual ~ITransferWorkerFactory() = default;
    // An idle worker with its fields filled (timeout in milliseconds); null when none can be
    // made for the task.
    virtual std::unique_ptr<CWorkerThread> CreateWorker(const TransferTask& task,
                                                        int timeoutMs) = 0;
    // After a finished upload: the size it created, -1 when it created a folder.
    virtual int64_t CreatedSize(const CWorkerThread& worker) const;
};

// Transfers on the own FTP client or on the system FTP path, as the task says; archive tasks
// through the given maker (their worker lives above this folder).
class CTransferWorkerFactory : public ITransferWorkerFactory {
public:
    using Maker = std::function<std::unique_ptr<CWorkerThread>(const TransferTask&, int timeoutMs)>;
    explicit CTransferWorkerFactory(IFtpAppServices* app = nullptr) : m_pApp(app) {}
    void SetArchiveTaskMaker(Maker maker) { m_archiveMaker = std::move(maker); }

    std::unique_ptr<CWorkerThread> CreateWorker(const TransferTask& task, int timeoutMs) override;

private:
    std::unique_ptr<CWorkerThread> CreateSystemWorker(const TransferTask& task, int timeoutMs);
    IFtpAppServices* m_pApp;
    Maker m_archiveMaker;
};

// What the queue reports to its host. Every call is made on the GUI thread while the queue
// waits; the texts are valid during the call only.
class ITransferManagerHost {
public:
    virtual ~ITransferManagerHost() = default;
    // A worker's status as a trace line ("ftp [%d] \"%s\" transfer status: %s" and kin).
    virtual void OnTransferStatusText(const QString& line) = 0;
    // The result line of a finished download or archive task; level 3 failed, 1 done.
    virtual void OnTransferDoneTrace(int level, const QString& line) = 0;
    virtual void OnUploadDoneTrace(int level, const QString& line) = 0;
    // The end of a download: the result line when it failed or was cancelled, else empty.
    virtual void OnFtpDownloadFinished(const QString& result, const QString& localPath) = 0;
    // result: the transfer's line when it failed or was cancelled, else empty.
    virtual void OnFtpUploadFinished(const QString& result, const QString& localPath) = 0;
    virtual void OnTaskInfoText(const QString& title, const QString& text) = 0;
    // An archive task ended (mode 0 Clear .. 3 Info, titled, on the folder root), failed or not;
    // a cancelled one is not told. Its result line.
    virtual void OnArchiveTaskDone(int mode, const QString& title, const QString& root,
                                   const QString& result, bool failed) {
        (void)mode;
        (void)title;
        (void)root;
        (void)result;
        (void)failed;
    }
    // After an upload that asked for it, when the listing shows `folder`.
    virtual void AddFileToListing(const QString& name, int64_t size, const QString& folder) = 0;
    virtual void AddFolderToListing(const QString& name, const QString& folder) = 0;
    // After an upload that asked for a listing entry failed or was cancelled: the listing of
    // `folder` is read again, so that it shows what the server now holds.
    virtual void RefreshListing(const QString& folder) { (void)folder; }
};

class CTransferQueue : public QAbstractTableModel, public IFtpTransferQueue {
    Q_OBJECT
public:
    enum Column { kName, kHost, kFrom, kTo, kStatus, kProgress, kColumnCount };
    enum class State { Queued, Failed, Running, Finishing };
    // The Progress column's percentage as a number (0..100), -1 while there is none; its
    // display text is "<n>%".
    static constexpr int kProgressRole = Qt::UserRole + 1;

    // The queue owns every worker it makes; the factory and host are not owned (both may be
    // null: without a factory nothing can be queued, without a host nothing is reported).
    CTransferQueue(ITransferWorkerFactory* factory, ITransferManagerHost* host,
                   IFtpAppServices* app = nullptr, QObject* parent = nullptr);
    ~CTransferQueue() override;

    // Settings, written by the frame.
    int m_nConnectionTimeout = 5;  // seconds
    int m_nTransferMax = 1;        // 0: no limit
    bool m_bRemoveFailed = false;
    // While set nothing starts (a folder being queued). Clearing it starts nothing by itself:
    // the next tick or event does.
    bool m_bHold = false;

    void SetHost(ITransferManagerHost* host) { m_host = host; }

    // ---- Queueing. False when no worker could be made (no row then).
    bool AddDownloadTask(const QString& host, const QString& user, const QString& password,
                         const QString& remote, const QString& local, const QString& folder,
                         int64_t size, int transferType, int retries, int retryDelay, int port,
                         bool passive, bool failed, bool ownClient, bool playback,
                         bool mayBeMissing = false, bool localSource = false);
    bool AddUploadTask(const QString& host, const QString& user, const QString& password,
                       const QString& local, const QString& remote, const QString& folder,
                       int transferType, int retries, int retryDelay, int port, bool passive,
                       bool failed, bool ownClient, bool addToListing, bool append);
    bool AddArchiveTask(int mode, const QString& title, const QString& root) override;
    // IFtpTransferQueue: a request's download or upload on the engine the settings choose.
    void QueueDownload(const FtpFileRequest& request) override;
    void QueueUpload(const FtpFileRequest& request) override;
    void QueueDownloadOn(const FtpFileRequest& request, int64_t size, bool ownClient) override;
    void QueueUploadOn(const FtpFileRequest& request, bool ownClient) override;
    void QueueRefusedDownload(const FtpFileRequest& request, const QString& why) override;
    void SetHold(bool hold) override { m_bHold = hold; }
    int NextTaskNumber() const override { return m_nextNumber; }

    // ---- Scheduling and commands.
    void StartQueuedTasks();
    // The one-second tick: reaps ended workers, takes the running workers' progress and runs
    // the scheduler.
    void OnTimer();
    // Kills the workers of the given rows (all rows for Clear All); their done messages remove
    // the rows.
    void CancelTasks(const std::vector<int>& rows);
    void CancelAll();
    // Starts the given download rows that wait ("Queued" or "Failed"), whatever the limit; one
    // whose target another running transfer writes becomes "Queued" and starts after it.
    void Resubmit(const std::vector<int>& rows);

    // ---- State, for the window and for tests. Rows are the queue's own; the model shows a
    // copy brought up to date at most every refresh interval (inserts, removals and statuses
    // alike), so a busy queue repaints its list a few times a second only. The workers' status
    // texts are taken in the same batches (and always before a worker's end is handled), so
    // they wake the GUI thread about once per interval, not once per text.
    int Rows() const { return int(m_rows.size()); }
    // The queue's rows behind rows of the model (as a view's selection gives them).
    std::vector<int> RowsOfModelRows(const std::vector<int>& modelRows) const;
    // Takes the waiting status texts and brings the model up to date now.
    void FlushView();
    int Running() const { return m_nRunning; }
    State RowState(int row) const;
    QString RowText(int row, int column) const;
    // The percentage a running worker's progress window shows; -1 before it shows one.
    int RowProgress(int row) const;
    const TransferTask* RowTask(int row) const;
    // Status changes are taken and shown at most this often (coalesced); 0 handles each at once.
    void SetRefreshInterval(int ms);
    // The queue's own one-second timer; tests drive OnTimer themselves.
    void SetTimerEnabled(bool on);

    // QAbstractTableModel.
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct Row;
    class StatusMailbox;

    bool addTask(TransferTask task, bool failed);
    Row* findRow(uint64_t workerId, int* index = nullptr) const;
    void resume(Row& row);
    bool targetBusy(const Row& row) const;
    void onStatus(talvo::Message& msg);
    void onStatusLine(uint32_t message, uint64_t workerId, const QString& text);
    // Takes the status texts the workers have left since the last time, in their order.
    void drainStatus();
    void onDownloadDone(talvo::Message& msg, bool localCopy);
    void onUploadDone(talvo::Message& msg);
    void onTaskDone(talvo::Message& msg);
    void onTaskInfo(talvo::Message& msg);
    // Takes a finished worker's row out; the worker waits in m_finishing until its thread ends.
    std::unique_ptr<Row> takeRow(int index);
    void reapFinished(bool wait);
    // Takes the percentage of every running worker from its progress window; true when one
    // changed.
    bool pollProgress();
    void markDirty();

    ITransferWorkerFactory* m_factory;
    ITransferManagerHost* m_host;
    IFtpAppServices* m_pApp;
    std::vector<std::unique_ptr<Row>> m_rows;
    std::vector<std::unique_ptr<Row>> m_finishing;
    int m_nRunning = 0;
    int m_nextNumber = 1;
    struct Shown;
    std::vector<std::shared_ptr<Shown>> m_view;  // what the model shows
    bool m_statusChanged = false;
    bool m_progressChanged = false;
    int m_refreshMs = 250;
    // Icons by their index: loading one reads the icon theme, far too slow for every paint.
    mutable QHash<int, QIcon> m_icons;
    QTimer m_refresh;
    QTimer m_tick;
    std::unique_ptr<talvo::MessageReceiver> m_receiver;
    std::shared_ptr<StatusMailbox> m_mailbox;
};
