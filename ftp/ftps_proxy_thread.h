#pragma once

// The thread shell the main frame starts at start-up and stops at shut-down for the FTPS route.
// The proxy program itself is started by the frame; this thread ends as soon as it has started,
// and its kill and dead events work as every worker's do.

#include <memory>

#include "platform/messages.h"
#include "platform/sync.h"

class CFTPSProxyThread : public talvo::CMsgThread {
public:
    CFTPSProxyThread();
    ~CFTPSProxyThread() override;

    // Starts the thread once, above normal priority.
    bool ResumeThread();
    // Sets the kill event, starts a thread that never ran (so that it ends the same way), waits
    // for the dead event and the thread.
    void KillThread();

    const std::shared_ptr<talvo::Event>& KillEvent() const { return m_hKillEvent; }
    const std::shared_ptr<talvo::Event>& DeadEvent() const { return m_hDeadEvent; }

protected:
    bool InitInstance() override;
    int ExitInstance(int loopExitCode) override;

private:
    std::shared_ptr<talvo::Event> m_hKillEvent = std::make_shared<talvo::Event>(true, false);
    std::shared_ptr<talvo::Event> m_hDeadEvent = std::make_shared<talvo::Event>(true, false);
    bool m_bStarted = false;
};
