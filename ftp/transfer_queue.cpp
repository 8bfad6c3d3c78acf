/*
 * Runs downloads, uploads and archive tasks on worker threads and presents them as rows of a table
 * model. Each add call fills a TransferTask, and addTask gets a worker for it that waits until
 * StartQueuedTasks resumes it within the limit. Status texts come back through a locked mailbox
 * and ends as messages; a done message moves the row from m_rows to m_finishing, where it stays
 * until its thread has ended. m_rows is the live queue, while m_view is what the model has
 * announced to its views. FlushView brings the second in line with the first, so row numbers of
 * the two can differ in between.
 */
#include "ftp/transfer_queue.h"

#include <QApplication>
#include <QStyle>

#include <algorithm>
#include <mutex>
#include <utility>
#include <unordered_set>

#include "controls/message_pump.h"
#include "ftp/download_thread.h"
#include "ftp/ftp_download_thread.h"
#include "ftp/ftp_settings.h"
#include "ftp/ftp_upload_thread.h"
#include "ftp/transfer_messages.h"
#include "ftp/upload_thread.h"

namespace {
// The queue's own: status texts are waiting in its mailbox.
constexpr uint32_t kStatusWaiting = WM_APP + 0x3A0;

const QString kQueued = QStringLiteral("Queued");
const QString kFailed = QStringLiteral("Failed");

// The root folder "/" becomes empty, so that joining it with '/' and a name gives "/name" and not
// "//name".
QString withoutTrailingSlashes(QString s) {
    while (s.endsWith('/')) s.chop(1);
    return s;
}

// The remote file as the worker needs it: relative names are joined to their folder.
QString remotePath(const TransferTask& t) {
    // An absolute name already holds its folder. Otherwise folder "/logs/" and name "a.mp3" give
    // "/logs/a.mp3".
    if (t.folder.isEmpty() || t.remote.startsWith('/')) return t.remote;
    return withoutTrailingSlashes(t.folder) + '/' + t.remote;
}

template <class W>
void fillTransfer(W& w, const TransferTask& t, IFtpAppServices* app) {
    w.m_pApp = app;
    w.m_strHost = t.host;
    w.m_strUser = t.user;
    w.m_strPassword = t.password;
    // The system path's upload joins its folder and remote name itself (it creates or changes
    // into that folder); every other worker takes the whole path.
    const bool joinsItself = t.kind == TransferTask::Kind::Upload && !t.ownClient;
    w.m_strRemote = joinsItself ? t.remote : remotePath(t);
    w.m_strLocal = t.local;
    w.m_strFolder = t.folder;
    w.m_nRetries = t.retries;
    w.m_nRetryDelay = t.retryDelay;
    w.m_nPort = t.port;
    w.m_bPassive = t.passive;
    // Compiled in only for worker classes that have this field, so one template serves them all.
    if constexpr (requires { w.m_nTransferType; }) w.m_nTransferType = t.transferType;
}
}  // namespace

// ---- Worker factory.

int64_t ITransferWorkerFactory::CreatedSize(const CWorkerThread& worker) const {
    // The size the upload worker recorded for what it created; onUploadDone reads -1 as a folder.
    // Any other kind of worker gives 0.
    if (const auto* up = dynamic_cast<const CFtpUploadThread*>(&worker)) return up->m_nCreatedSize;
    if (const auto* up = dynamic_cast<const CUploadThread*>(&worker)) return up->m_nCreatedSize;
    return 0;
}

std::unique_ptr<CWorkerThread> CTransferWorkerFactory::CreateWorker(const TransferTask& task,
                                                                    int timeoutMs) {
    // With no maker set the result is null, and addTask then refuses the task without adding a
    // row.
    if (task.kind == TransferTask::Kind::Archive)
        return m_archiveMaker ? m_archiveMaker(task, timeoutMs) : nullptr;
    if (!task.ownClient) return CreateSystemWorker(task, timeoutMs);
    if (task.kind == TransferTask::Kind::Download) {
        auto w = std::make_unique<CFtpDownloadThread>();
        fillTransfer(*w, task, m_pApp);
        w->m_nTimeout = timeoutMs;
        w->m_bPlayback = task.playback;
        w->m_bMayBeMissing = task.mayBeMissing;
        w->m_nSize = task.size;
        return w;
    }
    auto w = std::make_unique<CFtpUploadThread>();
    fillTransfer(*w, task, m_pApp);
    w->m_nTimeout = timeoutMs;
    w->m_bAddToListing = task.addToListing;
    w->m_bAppend = task.append;
    // Stays 0 unless the worker records something else; it must not start at -1, which
    // onUploadDone takes for a folder.
    w->m_nCreatedSize = 0;
    return w;
}

std::unique_ptr<CWorkerThread> CTransferWorkerFactory::CreateSystemWorker(const TransferTask& task,
                                                                          int timeoutMs) {
    if (task.kind == TransferTask::Kind::Download) {
        auto w = std::make_unique<CDownloadThread>();
        fillTransfer(*w, task, m_pApp);
        w->m_nTimeout = timeoutMs;
        w->m_bPlayback = task.playback;
        w->m_bMayBeMissing = task.mayBeMissing;
        w->m_nSize = task.size;
        w->m_bLocalSource = task.localSource;
        return w;
    }
    auto w = std::make_unique<CUploadThread>();
    fillTransfer(*w, task, m_pApp);
    w->m_nTimeout = timeoutMs;
    w->m_bAddToListing = task.addToListing;
    w->m_bAppend = false;  // appending exists on the own client only
    w->m_nCreatedSize = 0;
    return w;
}

// ---- Status mailbox.

// Filled by the workers' threads; the first text after each emptying wakes the queue once.
class CTransferQueue::StatusMailbox : public IWorkerStatusSink {
public:
    struct Line {
        uint32_t message;
        uint64_t workerId;
        QString text;
    };
    explicit StatusMailbox(talvo::MessageTarget owner) : m_owner(std::move(owner)) {}
    // Runs on the workers' threads, so it touches only the lines and the flag, both under the
    // lock.
    void Add(uint32_t message, uint64_t workerId, QString text) override {
        bool wake = false;
        {
            std::lock_guard g(m_lock);
            m_lines.push_back({message, workerId, std::move(text)});
            // The exchange gives back the old flag: the first text after an emptying finds false
            // and wakes the queue, later ones find true and just join the list.
            wake = !std::exchange(m_wakePosted, true);
        }
        // Posted after the lock is released, so the receiving side never waits for a lock held
        // during the post.
        if (wake) m_owner.post(kStatusWaiting);
    }
    std::vector<Line> Take() {
        // The flag is cleared under the same lock that empties the list. A text added right
        // afterwards therefore posts a new wake, and none is left lying unannounced.
        std::lock_guard g(m_lock);
        m_wakePosted = false;
        return std::exchange(m_lines, {});
    }

private:
    const talvo::MessageTarget m_owner;
    std::mutex m_lock;
    std::vector<Line> m_lines;
    bool m_wakePosted = false;
};

// ---- Rows.

// The texts of a row as the model shows them; kept by the model until its next refresh, also
// after the row itself has gone.
struct CTransferQueue::Shown {
    QString texts[kColumnCount];
    int iconIndex = -1;
    int progress = -1;
};

// One queue entry with the worker it owns. The texts here are the live ones; shown holds the
// copies the model paints, and its address identifies the row when m_view is compared with m_rows.
// A change of status or progress has to be made in both.
struct CTransferQueue::Row {
    std::shared_ptr<Shown> shown = std::make_shared<Shown>();
    TransferTask task;
    std::unique_ptr<CWorkerThread> worker;
    State state = State::Queued;
    int number = 0;  // shown in the trace lines in place of a thread identifier
    QString name, host, from, to, status;
    bool folderIcon = false;
    QString iconPath;
    int iconIndex = -1;
    int progress = -1;  // percent, -1 until the worker's window shows one
};

CTransferQueue::CTransferQueue(ITransferWorkerFactory* factory, ITransferManagerHost* host,
                               IFtpAppServices* app, QObject* parent)
    : QAbstractTableModel(parent),
      m_factory(factory),
      m_host(host),
      m_pApp(app),
      m_receiver(std::make_unique<talvo::MessageReceiver>()) {
    talvo::MessageMap& m = m_receiver->map();
    // Status texts can also arrive as messages of their own; they end in the same handler as those
    // from the mailbox.
    m.on(UM_TRANSFER_STATUS, [this](talvo::Message& msg) { onStatus(msg); });
    m.on(UM_TASK_STATUS, [this](talvo::Message& msg) { onStatus(msg); });
    m.on(UM_COPY_STATUS, [this](talvo::Message& msg) { onStatus(msg); });
    // With an interval the texts stay in the mailbox until the refresh timer fires, so a burst
    // from many workers is handled in one go.
    m.on(kStatusWaiting, [this](talvo::Message&) {
        if (m_refreshMs == 0)
            drainStatus();
        else if (!m_refresh.isActive())
            m_refresh.start();
    });
    // The flag says whether the download may have been a local copy, which only the system path
    // makes.
    m.on(UM_DOWNLOAD_DONE, [this](talvo::Message& msg) { onDownloadDone(msg, true); });
    m.on(UM_FTP_DOWNLOAD_DONE, [this](talvo::Message& msg) { onDownloadDone(msg, false); });
    m.on(UM_UPLOAD_DONE, [this](talvo::Message& msg) { onUploadDone(msg); });
    m.on(UM_FTP_UPLOAD_DONE, [this](talvo::Message& msg) { onUploadDone(msg); });
    m.on(UM_TASK_DONE, [this](talvo::Message& msg) { onTaskDone(msg); });
    m.on(UM_TASK_INFO, [this](talvo::Message& msg) { onTaskInfo(msg); });
    m_mailbox = std::make_shared<StatusMailbox>(m_receiver->target());

    // Single shot: a refresh happens only after something has changed, not at a steady pace.
    m_refresh.setSingleShot(true);
    m_refresh.setInterval(m_refreshMs);
    connect(&m_refresh, &QTimer::timeout, this, [this] { FlushView(); });
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, [this] { OnTimer(); });
    m_tick.start();
}

CTransferQueue::~CTransferQueue() {
    m_tick.stop();
    // Queued and failed workers start only to end at once; running ones end at their next look
    // at the kill event. Their done messages go nowhere: the receiver goes first.
    m_receiver.reset();
    // Rows already finishing are not in m_rows; the waiting reap below ends those.
    for (auto& row : m_rows)
        if (row->worker) row->worker->KillThread();
    reapFinished(true);
}

// Zero, or a negative value taken as zero, means that each change reaches the model at once
// without the timer.
void CTransferQueue::SetRefreshInterval(int ms) {
    m_refreshMs = std::max(0, ms);
    m_refresh.setInterval(m_refreshMs);
}

// The tick polls progress, removes ended workers and starts waiting rows. While it is off, that
// happens only when other events cause it.
void CTransferQueue::SetTimerEnabled(bool on) {
    if (on)
        m_tick.start();
    else
        m_tick.stop();
}

namespace {

// What downloads and uploads share: the server, the login and how to reach it.
TransferTask ServerTask(TransferTask::Kind kind, const QString& host, const QString& user,
                        const QString& password, const QString& folder, int transferType,
                        int retries, int retryDelay, int port, bool passive, bool ownClient) {
    TransferTask t;
    t.kind = kind;
    t.host = host;
    t.user = user;
    t.password = password;
    t.folder = folder;
    t.transferType = transferType;
    t.retries = retries;
    t.retryDelay = retryDelay;
    t.port = port;
    t.passive = passive;
    t.ownClient = ownClient;
    return t;
}

}  // namespace

bool CTransferQueue::AddDownloadTask(const QString& host, const QString& user,
                                     const QString& password, const QString& remote,
                                     const QString& local, const QString& folder, int64_t size,
                                     int transferType, int retries, int retryDelay, int port,
                                     bool passive, bool failed, bool ownClient, bool playback,
                                     bool mayBeMissing, bool localSource) {
    TransferTask t = ServerTask(TransferTask::Kind::Download, host, user, password, folder,
                                transferType, retries, retryDelay, port, passive, ownClient);
    t.remote = remote;
    t.local = local;
    t.size = size;
    t.playback = playback;
    t.mayBeMissing = mayBeMissing;
    // A local copy is made by the system path's worker, which copies files.
    t.localSource = localSource;
    // The factory picks the worker by this flag, so it must be cleared whatever the caller asked
    // for.
    if (localSource) t.ownClient = false;
    return addTask(std::move(t), failed);
}

bool CTransferQueue::AddUploadTask(const QString& host, const QString& user,
                                   const QString& password, const QString& local,
                                   const QString& remote, const QString& folder, int transferType,
                                   int retries, int retryDelay, int port, bool passive,
                                   bool failed, bool ownClient, bool addToListing, bool append) {
    TransferTask t = ServerTask(TransferTask::Kind::Upload, host, user, password, folder,
                                transferType, retries, retryDelay, port, passive, ownClient);
    t.local = local;
    t.remote = remote;
    t.addToListing = addToListing;
    // Appending exists on the own client only.
    t.append = append && ownClient;
    return addTask(std::move(t), failed);
}

bool CTransferQueue::AddArchiveTask(int mode, const QString& title, const QString& root) {
    TransferTask t;
    t.kind = TransferTask::Kind::Archive;
    t.mode = mode;
    t.title = title;
    t.root = root;
    return addTask(std::move(t), false);
}

void CTransferQueue::QueueDownload(const FtpFileRequest& r) {
    // Without application services there is no setting to ask, and the own client is used.
    const bool own = m_pApp ? m_pApp->GetFtpSettings().useOwnClient : true;
    AddDownloadTask(r.m_strHost, r.m_strUser, r.m_strPassword, r.m_strRemoteFile, r.m_strLocalPath,
                    r.m_strRemoteFolder, r.m_nSize, r.m_nTransferType, r.m_nRetries,
                    r.m_nRetryDelay, r.m_nPort, r.m_bPassive, false, own, r.m_bForPlayback,
                    r.m_bMayBeMissing, r.m_bLocal);
}

void CTransferQueue::QueueUpload(const FtpFileRequest& r) {
    // An append has to choose the own client whatever the setting says, because AddUploadTask
    // drops the append flag for the system path.
    const bool own = r.m_bAppend || (m_pApp ? m_pApp->GetFtpSettings().useOwnClient : true);
    AddUploadTask(r.m_strHost, r.m_strUser, r.m_strPassword, r.m_strLocalPath, r.m_strRemoteFile,
                  r.m_strRemoteFolder, r.m_nTransferType, r.m_nRetries, r.m_nRetryDelay, r.m_nPort,
                  r.m_bPassive, false, own, r.m_bAddToListing, r.m_bAppend);
}

// Size and client come from the caller here; the size in the request and the application's client
// setting are not looked at.
void CTransferQueue::QueueDownloadOn(const FtpFileRequest& r, int64_t size, bool ownClient) {
    AddDownloadTask(r.m_strHost, r.m_strUser, r.m_strPassword, r.m_strRemoteFile, r.m_strLocalPath,
                    r.m_strRemoteFolder, size, r.m_nTransferType, r.m_nRetries, r.m_nRetryDelay,
                    r.m_nPort, r.m_bPassive, false, ownClient, r.m_bForPlayback);
}

void CTransferQueue::QueueRefusedDownload(const FtpFileRequest& r, const QString& why) {
    // Added as failed, so the scheduler leaves it alone and only a Resubmit or a cancel sets its
    // worker going.
    if (!AddDownloadTask(r.m_strHost, r.m_strUser, r.m_strPassword, r.m_strRemoteFile,
                         r.m_strLocalPath, r.m_strRemoteFolder, 0, r.m_nTransferType, r.m_nRetries,
                         r.m_nRetryDelay, r.m_nPort, r.m_bPassive, true, false, false))
        return;
    // The row says why nothing was downloaded.
    Row& row = *m_rows.back();
    // addTask appends, so the last row is the new one. The painted copy below has to follow the
    // live text.
    row.status = kFailed + QStringLiteral(": ") + why;
    row.shown->texts[kStatus] = row.status;
    markDirty();
}

void CTransferQueue::QueueUploadOn(const FtpFileRequest& r, bool ownClient) {
    // As in QueueUpload, an append overrules the choice of client, here the caller's.
    AddUploadTask(r.m_strHost, r.m_strUser, r.m_strPassword, r.m_strLocalPath, r.m_strRemoteFile,
                  r.m_strRemoteFolder, r.m_nTransferType, r.m_nRetries, r.m_nRetryDelay, r.m_nPort,
                  r.m_bPassive, false, ownClient || r.m_bAppend, r.m_bAddToListing, r.m_bAppend);
}

// Returns false with the queue unchanged when there is no factory or it makes no worker. With
// failed set the row starts out as Failed and waits for the user.
bool CTransferQueue::addTask(TransferTask task, bool failed) {
    if (!m_factory) return false;
    // The queue keeps its timeout in seconds and the workers take milliseconds: 30 becomes 30000.
    std::unique_ptr<CWorkerThread> worker =
        m_factory->CreateWorker(task, m_nConnectionTimeout * 1000);
    if (!worker) return false;
    // Owner and sink have to be in place before the worker can run, or its first reports would
    // have nowhere to go.
    worker->SetOwner(m_receiver->target());
    worker->SetStatusSink(m_mailbox);

    auto row = std::make_unique<Row>();
    // Each row gets a fresh number, also the one that takes the place of a failed transfer, so
    // trace lines of the two attempts can be told apart.
    row->number = m_nextNumber++;
    const QString folder = withoutTrailingSlashes(task.folder);
    switch (task.kind) {
        case TransferTask::Kind::Download:
            // A full path (the call log's requests) shows its file name.
            row->name = task.remote.section('/', -1);
            // A name ending in a slash has nothing after it: "/logs/a.mp3" shows "a.mp3", while
            // "new/" shows "<Folder>" with a folder icon.
            row->folderIcon = row->name.isEmpty();
            if (row->folderIcon) row->name = QStringLiteral("<Folder>");
            row->iconPath = task.remote;
            row->host = task.host;
            row->from = folder.isEmpty() && task.remote.startsWith('/')
                            ? task.remote
                            : folder + '/' + task.remote;
            row->to = task.local;
            break;
        case TransferTask::Kind::Upload:
            row->name = task.local;
            row->iconPath = task.local;
            row->host = task.host;
            row->from = task.local;
            row->to = folder.isEmpty() && task.remote.startsWith('/') ? task.remote
                                                                      : folder + '/' + task.remote;
            break;
        case TransferTask::Kind::Archive:
            row->name = task.title;
            row->folderIcon = true;
            row->host = QStringLiteral("-");
            row->from = row->to = task.root;
            break;
    }
    row->iconIndex = GetShellIconIndex(row->folderIcon ? QString() : row->iconPath, row->folderIcon,
                                       false);
    row->state = failed ? State::Failed : State::Queued;
    row->status = failed ? kFailed : kQueued;
    // Moved only now, as the lines above still read the task; from here on it is reached through
    // the row.
    row->task = std::move(task);
    row->worker = std::move(worker);

    Shown& shown = *row->shown;
    shown.texts[kName] = row->name;
    shown.texts[kHost] = row->host;
    shown.texts[kFrom] = row->from;
    shown.texts[kTo] = row->to;
    shown.texts[kStatus] = row->status;
    shown.iconIndex = row->iconIndex;
    // New rows go to the end only. FlushView relies on this when it takes the rows already shown
    // as the first ones of the queue.
    m_rows.push_back(std::move(row));
    markDirty();
    // The worker's fields are complete before anything may start it.
    StartQueuedTasks();
    return true;
}

// Searches by the worker's id, because a message may arrive after its row has left the queue. The
// result is then null and callers drop the message.
CTransferQueue::Row* CTransferQueue::findRow(uint64_t workerId, int* index) const {
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i]->worker && m_rows[i]->worker->Id() == workerId) {
            if (index) *index = int(i);
            return m_rows[i].get();
        }
    }
    return nullptr;
}

void CTransferQueue::resume(Row& row) {
    // Makes a second call harmless: a row is counted and its thread resumed just once.
    if (row.state == State::Running || row.state == State::Finishing) return;
    row.state = State::Running;
    // takeRow takes one off again for each row that leaves as Running, so state and count must
    // change together.
    ++m_nRunning;
    row.worker->ResumeThread();
}

namespace {
// What a transfer writes: a download its local file, an upload its remote file on its server.
// Archive tasks have none that the queue keeps apart.
QString targetKey(const TransferTask& t) {
    // The prefix keeps local and remote names apart. An upload of "a.mp3" into "/logs" on port 21
    // gives "R:host:21:/logs/a.mp3". The user is left out, so two logins writing the same path
    // count as one target.
    switch (t.kind) {
        case TransferTask::Kind::Download: return QLatin1String("L:") + t.local;
        case TransferTask::Kind::Upload:
            return QLatin1String("R:") + t.host + ':' + QString::number(t.port) + ':' +
                   remotePath(t);
        case TransferTask::Kind::Archive: break;
    }
    return {};
}
}  // namespace

// Two transfers to one target never run at once: the later one waits for the earlier one's end.
bool CTransferQueue::targetBusy(const Row& row) const {
    const QString key = targetKey(row.task);
    // An archive task has no key and so never waits for another row here.
    if (key.isEmpty()) return false;
    // Only running rows block. A row whose done message has been handled is no longer in m_rows,
    // so its target is free again.
    for (const auto& other : m_rows)
        if (other.get() != &row && other->state == State::Running && targetKey(other->task) == key)
            return true;
    return false;
}

void CTransferQueue::StartQueuedTasks() {
    // A limit of 0 means no limit. The test is >= because cancelling and resubmitting resume rows
    // without asking, which can take the count above the limit.
    auto full = [this] { return m_nTransferMax != 0 && m_nRunning >= m_nTransferMax; };
    // A hold stops new starts from here only; running transfers go on.
    if (m_bHold || full()) return;
    for (auto& row : m_rows) {
        // Oldest first. A row whose target is busy keeps its place while later ones may overtake
        // it, and it is looked at again on the next pass.
        if (row->state == State::Queued && !targetBusy(*row)) resume(*row);
        if (full()) break;
    }
}

// Once a second. It picks up what no message announces, such as a finished thread that has since
// ended or a hold that was lifted.
void CTransferQueue::OnTimer() {
    reapFinished(false);
    if (pollProgress()) markDirty();
    StartQueuedTasks();
}

// The workers already keep their percentage for their own windows; reading it here costs the
// workers nothing and needs no message of its own.
bool CTransferQueue::pollProgress() {
    bool changed = false;
    for (auto& row : m_rows) {
        // A row that is not running keeps its -1 and shows an empty Progress cell.
        if (row->state != State::Running || !row->worker) continue;
        const ProgressState s = row->worker->ProgressDlg().State();
        // The title is set with the first position: until then the job has shown no bar.
        const int percent = s.title.isEmpty() ? -1 : s.percent;
        // Without this each tick would mark the view for repainting although nothing moved.
        if (percent == row->progress) continue;
        row->progress = percent;
        row->shown->progress = percent;
        row->shown->texts[kProgress] =
            percent < 0 ? QString() : QString::number(percent) + QLatin1Char('%');
        changed = true;
    }
    // Added to the old value, not assigned: the model may be refreshed only later, and a poll
    // without news in between must not lose an earlier change.
    m_progressChanged = m_progressChanged || changed;
    return changed;
}

void CTransferQueue::CancelTasks(const std::vector<int>& rows) {
    // Collected first: a cancelled worker that never ran posts its done at once, but that is
    // handled later, on the event loop, so the indexes stay valid here.
    std::vector<Row*> targets;
    for (int i : rows)
        if (i >= 0 && i < Rows()) targets.push_back(m_rows[size_t(i)].get());
    for (Row* row : targets) {
        if (!row->worker) continue;
        // The event is set before the resume, so a worker that was still waiting finds it at its
        // first look and ends with the usual done message. This way cancelled rows leave by the
        // same path as all others. For a running worker the resume does nothing.
        row->worker->KillEvent()->set();
        resume(*row);
    }
}

void CTransferQueue::CancelAll() {
    std::vector<int> all(m_rows.size());
    // Rows of the live queue, including those the list does not show yet.
    for (size_t i = 0; i < all.size(); ++i) all[i] = int(i);
    CancelTasks(all);
}

// Starts waiting or failed downloads at once, without regard to the hold or the limit. Uploads and
// archive tasks are passed over, as are rows already running.
void CTransferQueue::Resubmit(const std::vector<int>& rows) {
    for (int i : rows) {
        if (i < 0 || i >= Rows()) continue;
        Row& row = *m_rows[size_t(i)];
        if (row.task.kind != TransferTask::Kind::Download) continue;
        if (row.state != State::Queued && row.state != State::Failed) continue;
        if (targetBusy(row)) {
            // It waits for the transfer that writes the same file; the scheduler starts it.
            row.state = State::Queued;
            row.status = kQueued;
            row.shown->texts[kStatus] = kQueued;
            m_statusChanged = true;
            markDirty();
            continue;
        }
        resume(row);
    }
}

void CTransferQueue::onStatus(talvo::Message& msg) {
    // Texts waiting in the mailbox are handled first, so that an older one does not replace this
    // one.
    drainStatus();
    if (const QString* text = msg.payload.get<QString>()) onStatusLine(msg.id, msg.wParam, *text);
}

void CTransferQueue::drainStatus() {
    // The lines are taken out in one step, and the mailbox is unlocked again before the host is
    // called. Workers can go on reporting meanwhile.
    const std::vector<StatusMailbox::Line> lines = m_mailbox->Take();
    for (const StatusMailbox::Line& line : lines) onStatusLine(line.message, line.workerId, line.text);
}

void CTransferQueue::onStatusLine(uint32_t message, uint64_t workerId, const QString& text) {
    Row* row = findRow(workerId);
    // A text that comes after the row has left the queue is dropped.
    if (!row || row->state == State::Finishing) return;
    row->status = text;
    row->shown->texts[kStatus] = text;
    m_statusChanged = true;
    markDirty();
    if (!m_host) return;
    // Built by joining, not by arg(): a busy queue makes many of these, and a status text is
    // never a format.
    const QString number = QString::number(row->number);
    QString line;
    if (message == UM_TASK_STATUS)
        line = QLatin1String("task [") + number + QLatin1String("] ") + row->name +
               QLatin1String(": ") + text;
    else if (message == UM_COPY_STATUS)
        line = QLatin1String("local [") + number + QLatin1String("] \"") + row->name +
               QLatin1String("\" copying status: ") + text;
    else
        line = QLatin1String("ftp [") + number + QLatin1String("] \"") + row->name +
               QLatin1String("\" transfer status: ") + text;
    m_host->OnTransferStatusText(line);
}

std::unique_ptr<CTransferQueue::Row> CTransferQueue::takeRow(int index) {
    // The moved-from slot is null and has to be erased before markDirty, which may walk all rows
    // at once.
    std::unique_ptr<Row> row = std::move(m_rows[size_t(index)]);
    m_rows.erase(m_rows.begin() + index);
    markDirty();
    // A row that was never resumed was never counted either.
    if (row->state == State::Running) --m_nRunning;
    row->state = State::Finishing;
    return row;
}

void CTransferQueue::onDownloadDone(talvo::Message& msg, bool localCopy) {
    // The worker's last texts come before its end.
    drainStatus();
    int index = -1;
    // A second done message for the same worker finds no row and is ignored.
    if (!findRow(msg.wParam, &index)) return;
    std::unique_ptr<Row> row = takeRow(index);
    CWorkerThread& w = *row->worker;
    // A system-path download that copied a local file says so.
    const auto* system = dynamic_cast<const CDownloadThread*>(&w);
    // Both the message and the worker have to agree: only a system-path worker that reports a
    // local copy gets the "local" prefix.
    localCopy = localCopy && system && system->IsLocalCopy();
    const QString line = (localCopy ? QStringLiteral("local [%1] %2")
                                    : QStringLiteral("ftp [%1] %2"))
                             .arg(row->number)
                             .arg(w.GetResultText());
    const bool failed = w.Failed();
    if (m_host) {
        m_host->OnTransferDoneTrace(failed ? 3 : 1, line);
        // The host takes an empty text as success, so a failure or a cancel passes the result line
        // instead.
        m_host->OnFtpDownloadFinished(failed || w.Cancelled() ? line : QString(), row->task.local);
    }
    // A copy, because reapFinished may destroy the row before the handler ends.
    const TransferTask task = row->task;
    m_finishing.push_back(std::move(row));
    // A failed download comes back as a new row at the end, with a new worker, where the user can
    // resubmit it. One meant for playback does not.
    if (failed && !m_bRemoveFailed && !task.playback) {
        TransferTask again = task;
        again.playback = false;
        addTask(std::move(again), true);
    }
    // A worker still logging off stays in m_finishing, and a later tick removes it. Its place in
    // the limit was given up by takeRow already, so the next row can start now.
    reapFinished(false);
    StartQueuedTasks();
}

void CTransferQueue::onUploadDone(talvo::Message& msg) {
    // The worker's last texts come before its end.
    drainStatus();
    int index = -1;
    if (!findRow(msg.wParam, &index)) return;
    std::unique_ptr<Row> row = takeRow(index);
    CWorkerThread& w = *row->worker;
    const QString line = QStringLiteral("ftp [%1] %2").arg(row->number).arg(w.GetResultText());
    const bool failed = w.Failed();
    if (m_host) {
        m_host->OnUploadDoneTrace(failed ? 3 : 1, line);
        m_host->OnFtpUploadFinished(failed || w.Cancelled() ? line : QString(), row->task.local);
    }
    // Points into the row, which stays where it is when its pointer is moved, but must not be used
    // after reapFinished.
    const TransferTask& task = row->task;
    // When lParam is 1 the listing gets just the one new entry below; any other value has the
    // whole folder listed again.
    if (msg.lParam != 1 && task.addToListing && m_host) m_host->RefreshListing(task.folder);
    if (msg.lParam == 1 && task.addToListing && m_host) {
        const int64_t created = m_factory ? m_factory->CreatedSize(w) : 0;
        // -1 marks a created folder. Its name loses the closing slash first: "new/" is listed as
        // "new". A name that still holds a slash belongs to another folder and is not added to
        // this one.
        if (created != -1) {
            if (!task.remote.contains('/')) m_host->AddFileToListing(task.remote, created, task.folder);
        } else {
            const QString name = withoutTrailingSlashes(task.remote);
            if (!name.contains('/')) m_host->AddFolderToListing(name, task.folder);
        }
    }
    const TransferTask again = task;
    m_finishing.push_back(std::move(row));
    // Unlike downloads there is no playback case: each failed upload returns as a failed row
    // unless failed rows are to be removed.
    if (failed && !m_bRemoveFailed) addTask(again, true);
    reapFinished(false);
    StartQueuedTasks();
}

void CTransferQueue::onTaskDone(talvo::Message& msg) {
    // The worker's last texts come before its end.
    drainStatus();
    int index = -1;
    if (!findRow(msg.wParam, &index)) return;
    std::unique_ptr<Row> row = takeRow(index);
    const CWorkerThread& w = *row->worker;
    // An archive task is never queued again.
    if (m_host)
        m_host->OnTransferDoneTrace(
            w.Failed() ? 3 : 1, QStringLiteral("task [%1] %2").arg(row->number).arg(w.GetResultText()));
    // Everything the last call needs is copied here, since the row and its worker may be gone
    // after reapFinished.
    const bool ended = !w.Cancelled(), failed = w.Failed();
    const int mode = row->task.mode;
    const QString title = row->name, root = row->task.root, result = w.GetResultText();
    m_finishing.push_back(std::move(row));
    reapFinished(false);
    StartQueuedTasks();
    // Last: the host may ask the operator (a rebuilt log set aside) or show the result.
    if (ended && m_host) m_host->OnArchiveTaskDone(mode, title, root, result, failed);
}

void CTransferQueue::onTaskInfo(talvo::Message& msg) {
    drainStatus();
    const QString* text = msg.payload.get<QString>();
    const Row* row = findRow(msg.wParam);
    // The row stays in the queue; this text is extra and does not replace its status.
    if (row && text && m_host) m_host->OnTaskInfoText(row->name, *text);
}

// A worker has posted its done message but may still be logging off: its thread is waited for
// only once it has ended, so the GUI thread never blocks on a slow server.
void CTransferQueue::reapFinished(bool wait) {
    for (auto it = m_finishing.begin(); it != m_finishing.end();) {
        CWorkerThread& w = *(*it)->worker;
        // With wait set, running workers are ended as well and the call blocks until they have;
        // only the destructor asks for that.
        if (wait || !w.IsRunning()) {
            w.KillThread();
            it = m_finishing.erase(it);
        } else {
            ++it;
        }
    }
}

// The first change starts the timer and later ones join it. It is not restarted, or a steady
// stream of changes would put the refresh off for good.
void CTransferQueue::markDirty() {
    if (m_refreshMs == 0)
        FlushView();
    else if (!m_refresh.isActive())
        m_refresh.start();
}

// Rows leave the model in runs (finished rows are mostly the oldest, at the top), new rows are
// appended in one go, and changed statuses are told once.
void CTransferQueue::FlushView() {
    // Waiting texts come in first, so that this refresh shows them. With an interval of 0 each
    // text calls FlushView again from inside; the mailbox has been emptied by then, so the nesting
    // ends.
    drainStatus();
    pollProgress();
    // After drainStatus, which may have started the timer for changes that are shown right here.
    m_refresh.stop();
    std::unordered_set<const Shown*> live;
    // Addresses are enough to compare by: m_view shares ownership of its entries, so none can be
    // freed and used again for a new row meanwhile.
    for (const auto& row : m_rows) live.insert(row->shown.get());
    // From the end, so that removing a run does not shift the rows still to be checked. With A B C
    // D E shown and B and C gone, E and D are kept, rows 1 to 2 are removed as one run and the
    // search goes on at A.
    for (int last = int(m_view.size()) - 1; last >= 0;) {
        if (live.count(m_view[size_t(last)].get())) {
            --last;
            continue;
        }
        int first = last;
        while (first > 0 && !live.count(m_view[size_t(first - 1)].get())) --first;
        beginRemoveRows({}, first, last);
        m_view.erase(m_view.begin() + first, m_view.begin() + last + 1);
        endRemoveRows();
        last = first - 1;
    }
    // The rows still shown are the oldest of the queue, in its order; the rest are new.
    const size_t shown = m_view.size();
    // With 3 rows left in the view and 5 in the queue, rows 3 to 4 are announced and then added,
    // in the order Qt requires.
    if (m_rows.size() > shown) {
        beginInsertRows({}, int(shown), Rows() - 1);
        for (size_t i = shown; i < m_rows.size(); ++i) m_view.push_back(m_rows[i]->shown);
        endInsertRows();
    }
    // Only rows that were there before need this; views read the inserted ones anyway.
    if ((m_statusChanged || m_progressChanged) && shown > 0)
        emit dataChanged(index(0, kStatus), index(int(shown) - 1, kProgress));
    m_statusChanged = false;
    m_progressChanged = false;
}

// Translates by identity, not by number. With A B C shown and A already finished, model row 2 is
// queue row 1. Rows that have left the queue are dropped, so the result can be shorter than the
// input.
std::vector<int> CTransferQueue::RowsOfModelRows(const std::vector<int>& modelRows) const {
    std::vector<int> out;
    for (int m : modelRows) {
        if (m < 0 || m >= int(m_view.size())) continue;
        for (size_t i = 0; i < m_rows.size(); ++i)
            if (m_rows[i]->shown == m_view[size_t(m)]) out.push_back(int(i));
    }
    return out;
}

int CTransferQueue::RowProgress(int row) const {
    return row >= 0 && row < Rows() ? m_rows[size_t(row)]->progress : -1;
}

// The row must lie between 0 and Rows() - 1; unlike the other accessors this one has no value for
// a missing row.
CTransferQueue::State CTransferQueue::RowState(int row) const {
    return m_rows[size_t(row)]->state;
}

// The pointer is valid only while the row is in the queue. Added rows do not move it, as each row
// is allocated on its own.
const TransferTask* CTransferQueue::RowTask(int row) const {
    return row >= 0 && row < Rows() ? &m_rows[size_t(row)]->task : nullptr;
}

// Reads the live row, so it can be ahead of what data() gives until the next refresh.
QString CTransferQueue::RowText(int row, int column) const {
    if (row < 0 || row >= Rows()) return {};
    const Row& r = *m_rows[size_t(row)];
    switch (column) {
        case kName: return r.name;
        case kHost: return r.host;
        case kFrom: return r.from;
        case kTo: return r.to;
        case kStatus: return r.status;
        case kProgress: return r.progress < 0 ? QString() : QString::number(r.progress) + '%';
        default: return {};
    }
}

int CTransferQueue::rowCount(const QModelIndex& parent) const {
    // Counts the announced rows, not the queue's: Qt must not see a row before its insertion has
    // been signalled. A valid parent has no children, since the table is flat.
    return parent.isValid() ? 0 : int(m_view.size());
}

int CTransferQueue::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant CTransferQueue::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(m_view.size())) return {};
    const Shown& shown = *m_view[size_t(index.row())];
    if (role == Qt::DisplayRole) return shown.texts[index.column()];
    // A text the column cuts (a long archive report, a path) reads whole in its tooltip.
    if (role == Qt::ToolTipRole && index.column() != kProgress && !shown.texts[index.column()].isEmpty())
        return shown.texts[index.column()];
    // The bare percent for the delegate, -1 while there is no bar to draw.
    if (role == kProgressRole && index.column() == kProgress) return shown.progress;
    if (role == Qt::DecorationRole && index.column() == kName) {
        const int icon = shown.iconIndex;
        // Each icon index is looked up once and then kept, as views ask for it on every repaint.
        auto it = m_icons.find(icon);
        if (it == m_icons.end()) it = m_icons.insert(icon, talvo::shellIcon(icon));
        return *it;
    }
    return {};
}

QVariant CTransferQueue::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // The order has to match the column numbers, which serve as indexes here.
    static const char* const kNames[kColumnCount] = {"Name", "Host", "From", "To", "Status",
                                                     "Progress"};
    return section >= 0 && section < kColumnCount ? QString::fromLatin1(kNames[section])
                                                  : QVariant();
}
