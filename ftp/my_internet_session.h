#pragma once

// The internet session of the FTP browser: every status change of its connections becomes a trace
// line "ftp [<thread>] ..." sent to the window that asked for them.

#include <QString>

#include <cstdint>
#include <string>

#include "platform/inet.h"
#include "platform/messages.h"

class MyInternetSession : public talvo::inet::InetSession {
public:
    // agent: the application's title ("AppUnknown" when empty); kept for the trace, FTP sends none.
    explicit MyInternetSession(const QString& agent = QString(), uint32_t context = 1);

    // The window that receives the lines (UM_TRANSFER_STATUS, wParam 0, the line as payload).
    talvo::MessageTarget m_hWndNotify;
    // The lines are posted rather than sent and waited for: for a window that itself waits on
    // the thread that drives the connections (the FTP browser's).
    bool m_bPostLines = false;

    // Connections opened afterwards report to OnStatusCallback (or stop reporting).
    void EnableStatusCallback(bool enable = true);

    // The line for one status change on thread `threadId`.
    static QString StatusLine(uint64_t threadId, int status, const std::string& info);

    const QString& Agent() const { return m_strAgent; }
    uint32_t Context() const { return m_nContext; }

protected:
    // Runs on the thread that drives the connection.
    virtual void OnStatusCallback(uint32_t context, int status, const std::string& info);

private:
    QString m_strAgent;
    uint32_t m_nContext;
};
