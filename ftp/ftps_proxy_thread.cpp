#include "ftp/ftps_proxy_thread.h"

CFTPSProxyThread::CFTPSProxyThread() = default;

CFTPSProxyThread::~CFTPSProxyThread() {
    if (m_bStarted) KillThread();
}

bool CFTPSProxyThread::ResumeThread() {
    if (m_bStarted) return false;
    m_bStarted = true;
    return Start(QThread::HighPriority);
}

void CFTPSProxyThread::KillThread() {
    m_hKillEvent->set();
    if (!m_bStarted) ResumeThread();
    m_hDeadEvent->wait();
    Join();
}

bool CFTPSProxyThread::InitInstance() {
    return false;  // nothing to do, killed or not: the proxy runs as a program of its own
}

int CFTPSProxyThread::ExitInstance(int loopExitCode) {
    m_hDeadEvent->set();
    return loopExitCode;
}
