#pragma once

// The lifecycle that every worker of the transfer manager shares (downloads, uploads, archive
// tasks): created idle by its owner, filled with its parameters, started once, and stopped
// through its kill event, a manual-reset event that the progress window's Cancel button sets too.
// Its progress window is created and drawn by the GUI thread; the worker only hands it texts. It
// posts its status texts, and exactly one done message to its owner, also when it is killed
// before it ran or cannot start.

#include <QString>

#include <cstdint>
#include <memory>

#include "controls/progress_dlg.h"
#include "platform/messages.h"
#include "platform/sync.h"

// Where a worker's status texts go instead of one posted message each: the owner collects them
// and takes them in batches, so a chatty worker does not wake the GUI thread for every line. Add
// is called on the worker's thread; everything the worker posts afterwards (its done message)
// reaches the owner after the texts added before it.
class IWorkerStatusSink {
public:
    virtual ~IWorkerStatusSink() = default;
    virtual void Add(uint32_t message, uint64_t workerId, QString text) = 0;
};

class CWorkerThread : public talvo::CMsgThread {
public:
    ~CWorkerThread() override;

    // Owner side. ResumeThread starts the job once; KillThread sets the kill event, lets a worker
    // that never ran post its cancelled done, and returns when the thread has ended. The owner
    // deletes the object afterwards.
    bool ResumeThread();
    void KillThread();
    // Where the status and done messages go; set before ResumeThread.
    void SetOwner(talvo::MessageTarget owner) { m_pOwner = std::move(owner); }
    // Optional, set before ResumeThread: status texts go there rather than as messages.
    void SetStatusSink(std::shared_ptr<IWorkerStatusSink> sink) { m_statusSink = std::move(sink); }
    uint64_t Id() const { return reinterpret_cast<uintptr_t>(this); }
    void PostStatus(const QString& text);

    // Results; read by the owner once the done message has come.
    QString GetResultText() const { return m_strResult; }
    bool Failed() const { return m_bFailed; }
    bool Cancelled() const { return m_bCancelled; }

    // The kill event, for the owner's shut-down and the window's Cancel (which may outlive the
    // worker).
    const std::shared_ptr<talvo::Event>& KillEvent() const { return m_hKillEvent; }
    CProgressDlg& ProgressDlg() { return m_progressDlg; }

protected:
    CWorkerThread() = default;

    // The most derived class calls this in its destructor, while its job may still run.
    void StopBeforeDestruction();

    bool InitInstance() final;
    int ExitInstance(int loopExitCode) final;

    // Messages to the owner; wParam is Id(), a status text travels as a QString payload.
    virtual uint32_t StatusMessage() const = 0;
    virtual uint32_t DoneMessage() const = 0;
    virtual int64_t DoneLParam() const { return 0; }
    virtual QString InitializingText() const { return QStringLiteral("Initializing"); }
    // Asked before the window opens; a text ends the start as failed.
    virtual QString StartError() const { return QString(); }
    virtual int AnimationId() const = 0;
    // Asked once the window is open; a text ends the start as failed.
    virtual QString Prepare() { return QString(); }
    // Runs the job; returns its error text, empty on success or when stopped by the kill event.
    virtual QString RunJob() = 0;
    virtual QString CancelledText() const = 0;
    virtual QString SuccessText() const = 0;
    // After the done message, still on the worker's thread.
    virtual void AfterDone() {}
    // As the thread ends, before the window goes.
    virtual void Release() {}

    bool KillRequested() const { return m_hKillEvent->isSet(); }
    const talvo::MessageTarget& Owner() const { return m_pOwner; }
    // A job's first look in its window: the caption, an empty bar and no file line.
    void ShowJob(const QString& caption);

    CProgressDlg m_progressDlg;
    // The job itself has completed: a kill that comes later no longer changes the result.
    bool m_bWorkDone = false;

private:
    bool FailStart(const QString& text);
    void PostDone();

    talvo::MessageTarget m_pOwner;
    std::shared_ptr<IWorkerStatusSink> m_statusSink;
    const std::shared_ptr<talvo::Event> m_hKillEvent = std::make_shared<talvo::Event>(true, false);
    talvo::Event m_hDeadEvent{true, false};
    bool m_bStarted = false;
    QString m_strResult;
    bool m_bFailed = false;
    bool m_bCancelled = false;
};
