#pragma once

// The FTP browser's connection lives on a thread of its own, so that a listing of tens of
// thousands of entries, a slow server or a stalled one never holds the window. Jobs run there one
// at a time, in the order posted; each hands its results back to the window itself (a queued
// call on a receiver that may be gone by then). Its internet session is the program's own: the
// status of every connection becomes an "ftp [<thread>] ..." line for the window's trace.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ftp/my_internet_session.h"
#include "platform/inet.h"
#include "platform/messages.h"

class CFtpSessionThread {
public:
    struct Login {
        std::string host;
        int port = 21;
        std::string user, password;
        bool passive = true;
        int timeoutMs = 5000;
    };

    // What a job works with, on the session's thread.
    class Context {
    public:
        // The connection; after a cancel aborted it, a new one is opened (same login and
        // folder) first. Null when there is no session or the new one could not be opened.
        talvo::inet::FtpConnection* Connection(talvo::inet::InetError* error = nullptr);
        // Opens the session's connection (closing one that exists); null with *error on failure.
        talvo::inet::FtpConnection* Open(const Login& login, talvo::inet::InetError* error);
        void Close();
        // Set by Cancel until the next job starts.
        bool Cancelled() const { return m_owner->m_cancel.load(); }

    private:
        friend class CFtpSessionThread;
        explicit Context(CFtpSessionThread* owner);
        CFtpSessionThread* m_owner;
        MyInternetSession m_session;
        std::unique_ptr<talvo::inet::FtpConnection> m_conn;
        Login m_login;
    };
    using Job = std::function<void(Context&)>;

    // notify: the window that receives the session's status lines (none: no lines); agent: the
    // application's title.
    explicit CFtpSessionThread(talvo::MessageTarget notify = {}, const QString& agent = {});
    // Cancels what runs, drops what waits, and joins the thread.
    ~CFtpSessionThread();
    CFtpSessionThread(const CFtpSessionThread&) = delete;
    CFtpSessionThread& operator=(const CFtpSessionThread&) = delete;

    void Post(Job job);
    // Stops the running job at once (its listing ends as cancelled, a wait on the server is
    // aborted); the jobs that wait still run. The session itself stays.
    void Cancel();
    // A job runs or waits.
    bool Busy() const { return m_pending.load() > 0; }

private:
    void Run();

    const talvo::MessageTarget m_notify;
    const QString m_agent;
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_quit = false;
    std::atomic<int> m_pending{0};
    std::atomic<bool> m_cancel{false};
    // The connection a cancel aborts; changed only on the session's thread, under m_connLock.
    std::mutex m_connLock;
    talvo::inet::FtpConnection* m_live = nullptr;
};

// A server reply as the window shows it: without its trailing line ends.
QString FtpTrimmedResponse(const std::string& reply);
// What explains a failure: the server's reply when the server refused, else the failure's own
// text. A command that got no reply (a time-out, a lost connection, a cancel) would otherwise be
// explained by the reply to an earlier one, such as the last listing's "226".
std::string FtpFailureWords(const talvo::inet::InetError& e, const talvo::inet::FtpConnection* c);
