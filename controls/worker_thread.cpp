#include "controls/worker_thread.h"

namespace {
// The progress window is created by the GUI thread; a worker waits this long for it.
constexpr uint32_t kWindowWaitMs = 10000;
// A job that ends sooner never shows its progress window: in a long queue of short transfers the
// windows would only flash by, and each would cost the GUI thread its drawing.
constexpr int kProgressShowDelayMs = 500;
// A shown window is redrawn a few times a second, not for every block received.
constexpr int kProgressUpdateMs = 100;
}  // namespace

CWorkerThread::~CWorkerThread() {
    // A last resort: the job's own overrides are gone by now.
    StopBeforeDestruction();
}

void CWorkerThread::StopBeforeDestruction() {
    if (IsRunning()) KillThread();
    Join();
}

bool CWorkerThread::ResumeThread() {
    if (m_bStarted) return false;
    m_bStarted = true;
    return Start(QThread::NormalPriority);
}

void CWorkerThread::KillThread() {
    m_hKillEvent->set();
    if (!m_bStarted) ResumeThread();
    if (IsRunning()) thread()->setPriority(QThread::HighPriority);
    if (m_bStarted) m_hDeadEvent.wait();
    Join();
}

void CWorkerThread::PostStatus(const QString& text) {
    if (m_statusSink) {
        m_statusSink->Add(StatusMessage(), Id(), text);
        return;
    }
    m_pOwner.post(StatusMessage(), Id(), 0, talvo::Payload::of(QString(text)));
}

void CWorkerThread::ShowJob(const QString& caption) {
    m_progressDlg.SetCaption(caption);
    m_progressDlg.SetPos(0);
    m_progressDlg.SetFileName(QString());
}

void CWorkerThread::PostDone() {
    m_pOwner.post(DoneMessage(), Id(), DoneLParam());
}

// A worker that cannot start still tells its owner, which would otherwise count it as running
// for ever.
bool CWorkerThread::FailStart(const QString& text) {
    m_strResult = text;
    m_bFailed = true;
    PostDone();
    return false;
}

bool CWorkerThread::InitInstance() {
    if (KillRequested()) {
        m_strResult = CancelledText();
        m_bCancelled = true;
        PostDone();
        return false;
    }
    PostStatus(InitializingText());
    if (const QString error = StartError(); !error.isEmpty()) return FailStart(error);
    m_progressDlg.m_nAnimationId = AnimationId();
    m_progressDlg.m_nShowDelayMs = kProgressShowDelayMs;
    m_progressDlg.m_nMinUpdateMs = kProgressUpdateMs;
    const auto kill = m_hKillEvent;
    if (!m_progressDlg.Create(nullptr, [kill] { kill->set(); }))
        return FailStart(QStringLiteral("Unable to create the progress window"));
    m_bCancelled = false;
    if (!m_progressDlg.WaitForWindow(kWindowWaitMs, m_hKillEvent.get()) && !KillRequested())
        return FailStart(QStringLiteral("Unable to create the progress window"));
    if (const QString error = Prepare(); !error.isEmpty()) return FailStart(error);

    m_strResult = RunJob();
    m_strResult.replace('\n', ' ');
    m_strResult.remove('\r');
    if (m_strResult.isEmpty()) {
        if (KillRequested() && !m_bWorkDone) {
            m_strResult = CancelledText();
            m_bCancelled = true;
        } else {
            m_strResult = SuccessText();
        }
    } else {
        m_bFailed = true;
    }
    PostDone();
    AfterDone();
    return false;
}

int CWorkerThread::ExitInstance(int loopExitCode) {
    Release();
    m_progressDlg.DestroyWindow();
    m_hDeadEvent.set();
    return loopExitCode;
}
