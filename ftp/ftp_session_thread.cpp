/*
 * Runs jobs one after another on a single thread that keeps one FTP connection. Post queues a job
 * under m_lock and wakes Run, which hands every job the same Context, so a connection opened by
 * one job is there for the next. Cancel comes from other threads and reaches that connection
 * through m_live, guarded by m_connLock. Where both locks are held, m_lock is taken first.
 */
#include "ftp/ftp_session_thread.h"

using namespace talvo::inet;

CFtpSessionThread::CFtpSessionThread(talvo::MessageTarget notify, const QString& agent)
    : m_notify(std::move(notify)), m_agent(agent) {
    // Started in the body, not in the initializer list: m_thread is declared before the lock, the
    // queue and the flags that Run uses at once.
    m_thread = std::thread([this] { Run(); });
}

CFtpSessionThread::Context::Context(CFtpSessionThread* owner)
    : m_owner(owner), m_session(owner->m_agent) {
    if (!owner->m_notify.isAlive()) return;
    m_session.m_hWndNotify = owner->m_notify;
    // The window may wait on this thread (a folder walk, its own end): lines never block.
    m_session.m_bPostLines = true;
    m_session.EnableStatusCallback();
}

CFtpSessionThread::~CFtpSessionThread() {
    {
        std::lock_guard lock(m_lock);
        m_quit = true;
    }
    Cancel();
    m_wake.notify_all();
    m_thread.join();
}

void CFtpSessionThread::Post(Job job) {
    {
        std::lock_guard lock(m_lock);
        m_jobs.push_back(std::move(job));
        ++m_pending;
    }
    m_wake.notify_one();
}

void CFtpSessionThread::Cancel() {
    // Decided and done under one lock: the next job cannot begin in between, and a cut meant
    // for the job running now never lands on the one after it.
    std::lock_guard lock(m_lock);
    if (m_quit) {
        m_pending -= int(m_jobs.size());
        m_jobs.clear();
    }
    // m_pending counts the running job as well as the waiting ones: 3 pending with 2 queued means
    // one runs, while 2 with 2 leaves nothing to cut.
    if (m_pending.load() <= int(m_jobs.size())) return;
    m_cancel = true;
    std::lock_guard connLock(m_connLock);
    if (m_live) m_live->Abort();
}

void CFtpSessionThread::Run() {
    Context ctx(this);
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [this] { return m_quit || !m_jobs.empty(); });
            if (m_quit) break;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            m_cancel = false;
        }
        job(ctx);
        job = nullptr;
        --m_pending;
    }
    // ctx and its connection are destroyed after this lock is released; clearing m_live first
    // keeps a late Cancel from aborting a dead object.
    std::lock_guard lock(m_connLock);
    m_live = nullptr;
}

FtpConnection* CFtpSessionThread::Context::Open(const Login& login, InetError* error) {
    Close();
    m_login = login;
    m_session.SetOption(kOptConnectTimeout, login.timeoutMs);
    m_session.SetOption(kOptReceiveTimeout, login.timeoutMs);
    m_session.SetOption(kOptSendTimeout, login.timeoutMs);
    m_session.SetOption(kOptDataReceiveTimeout, login.timeoutMs);
    m_session.SetOption(kOptDataSendTimeout, login.timeoutMs);
    auto conn =
        m_session.OpenFtp(login.host, login.port, login.user, login.password, login.passive, error);
    std::lock_guard lock(m_owner->m_connLock);
    m_conn = std::move(conn);
    m_owner->m_live = m_conn.get();
    return m_conn.get();
}

void CFtpSessionThread::Context::Close() {
    std::unique_ptr<FtpConnection> gone;
    {
        std::lock_guard lock(m_owner->m_connLock);
        // Only the hand-over needs the lock; the connection is destroyed when gone leaves scope,
        // so Cancel does not wait for that.
        gone = std::move(m_conn);
        m_owner->m_live = nullptr;
    }
    m_login = {};
}

FtpConnection* CFtpSessionThread::Context::Connection(InetError* error) {
    if (!m_conn) return nullptr;
    if (!m_conn->Aborted()) return m_conn.get();
    // A cancel cut the old link; the session goes on where it was.
    const std::string folder = m_conn->GetCurrentDirectory();
    // A copy is needed because Open calls Close, which empties m_login before Open reads its
    // argument.
    const Login login = m_login;
    if (!Open(login, error)) return nullptr;
    m_conn->SetCurrentDirectory(folder);
    return m_conn.get();
}

QString FtpTrimmedResponse(const std::string& reply) {
    QString t = QString::fromUtf8(reply.data(), qsizetype(reply.size()));
    while (t.endsWith('\n') || t.endsWith('\r')) t.chop(1);
    return t;
}

std::string FtpFailureWords(const InetError& e, const FtpConnection* c) {
    if (e.code == kInetExtendedError && c) return c->LastResponse();
    return e.message;
}
