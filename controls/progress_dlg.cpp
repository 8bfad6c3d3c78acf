/*
 * Shows the progress of work that may run on another thread, while the window itself is made,
 * updated and deleted on the GUI thread. Setters change the state under the lock and Changed
 * queues one update, which applySoon delays if the last is too recent and applyNow copies to the
 * window. Create prepares a build step that runs at once or after the show delay. Queued calls
 * hold the shared block, not the CProgressDlg, so they may run after it is gone.
 */
#include "controls/progress_dlg.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <mutex>

#include "controls/animate_ctrl.h"
#include "controls/message_pump.h"
#include "controls/static_text.h"
#include "platform/strings.h"
#include "platform/sync.h"

namespace {

// Cancel, Escape and the close box only call m_onCancel. The window does not close itself; it
// stays until DestroyWindow or its parent deletes it.
class ProgressWindow : public QDialog {
public:
    ProgressWindow(QWidget* parent, int animationId, std::function<void()> onCancel)
        : QDialog(parent), m_onCancel(std::move(onCancel)) {
        setObjectName(QStringLiteral("progressDlg"));
        setModal(false);
        auto* box = new QVBoxLayout(this);
        m_status = new QLabel(this);
        m_status->setObjectName(QStringLiteral("status"));
        m_file = new CStaticFilespec(true, this);
        m_file->setObjectName(QStringLiteral("fileName"));
        m_file->setMinimumWidth(380);
        m_bar = new QProgressBar(this);
        m_bar->setTextVisible(false);
        m_bar->setRange(0, 100);
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
        cancel->setObjectName(QStringLiteral("cancel"));
        cancel->setDefault(true);
        auto* row = new QHBoxLayout;
        row->addWidget(m_bar, 1);
        row->addWidget(cancel);
        box->addWidget(new CAnimateCtrl(animationId, this), 0, Qt::AlignHCenter);
        box->addWidget(m_status);
        box->addWidget(m_file);
        box->addLayout(row);
        connect(cancel, &QPushButton::clicked, this, [this] {
            if (m_onCancel) m_onCancel();
        });
    }
    void apply(const ProgressState& s) {
        m_status->setText(s.status);
        m_file->setText(talvo::translated(s.fileName));  // painted by the control itself
        // A count, not a flag: three requests before one update still differ from m_redraws and
        // lead to one repaint.
        if (s.fileNameRedraws != m_redraws) {
            m_redraws = s.fileNameRedraws;
            m_file->repaint();
        }
        m_bar->setValue(s.percent);
        if (windowTitle() != s.title) {
            setWindowTitle(s.title);
            fitTitle();
        }
    }

private:
    // The title carries the percentage and the remote path: the window widens (up to most of
    // the screen) rather than cut it while there is room.
    void fitTitle() {
        const QScreen* screen = this->screen();
        const int most = screen ? screen->availableGeometry().width() * 4 / 5 : 1000;
        // A title 900 pixels wide asks for 1020; on a screen area of 1920 the cap is 1536, so it
        // fits. A shorter title later leaves the width alone.
        const int wanted = fontMetrics().horizontalAdvance(windowTitle()) + 120;
        if (wanted > width()) resize(std::min(wanted, most), height());
    }

public:

protected:
    void reject() override {  // Escape and the close box act as Cancel
        if (m_onCancel) m_onCancel();
    }

private:
    std::function<void()> m_onCancel;
    QLabel* m_status;
    CStaticFilespec* m_file;
    QProgressBar* m_bar;
    int m_redraws = 0;
};

// Also false when there is no application object, so callers must test for that before they queue
// a call to it.
bool OnGuiThread() {
    return QCoreApplication::instance() &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

}  // namespace

// The part that outlives the CProgressDlg while calls are queued. The state and the flags are
// guarded by lock; the members marked GUI thread only are not.
struct CProgressDlg::Shared {
    std::mutex lock;
    ProgressState state;
    bool pending = false;
    bool created = false;
    bool shown = false;  // the window exists and takes updates
    bool destroyed = false;
    int minUpdateMs = 0;
    talvo::Event createdEvent{true, false};
    QPointer<ProgressWindow> window;  // GUI thread only
    std::function<void()> build;      // GUI thread only: makes the window while it is not made
    uint64_t lastApplyMs = 0;         // GUI thread only

    void applyNow() {  // GUI thread
        ProgressState copy;
        {
            std::lock_guard g(lock);
            // Cleared under the same lock as the copy: a change made before it is in the copy, one
            // made after it queues a new update. The widgets are then set without the lock.
            pending = false;
            copy = state;
        }
        lastApplyMs = talvo::tickCount64();
        if (window) window->apply(copy);
    }
    // GUI thread: at once, or when the last update is old enough.
    static void applySoon(const std::shared_ptr<Shared>& self) {
        // With minUpdateMs 100 and the last update at 5000, a call at 5030 waits 70 ms. pending
        // stays set meanwhile, so changes in that time join this update.
        const uint64_t next = self->lastApplyMs + uint64_t(self->minUpdateMs);
        const uint64_t now = talvo::tickCount64();
        if (self->minUpdateMs <= 0 || self->lastApplyMs == 0 || now >= next) {
            self->applyNow();
            return;
        }
        QTimer::singleShot(int(next - now), QCoreApplication::instance(),
                           [self] { self->applyNow(); });
    }
    void materialize() {  // GUI thread
        if (!build) return;
        // Emptied before the call, so the window is made once even if both the delay timer and
        // Window() ask for it.
        auto make = std::move(build);
        build = nullptr;
        make();
    }
};

CProgressDlg::CProgressDlg() : m_shared(std::make_shared<Shared>()) {}

CProgressDlg::~CProgressDlg() {
    DestroyWindow();
}

int CProgressDlg::Percent(int pos, int lower, int upper) {
    // An empty or reversed range counts as 0 percent, which also avoids a division by zero.
    if (upper <= lower) return 0;
    // In 64 bits because 50,000,000 * 100 would overflow an int.
    const int64_t percent = (static_cast<int64_t>(pos) - lower) * 100 / (int64_t(upper) - lower);
    return static_cast<int>(std::clamp<int64_t>(percent, 0, 100));
}

QString CProgressDlg::FormatTitle(int pos, int lower, int upper, const QString& caption) {
    // Position 30 of 0 to 120 gives "25% " and the caption. The caption goes in last, so a "%1"
    // inside it is left as it is.
    return QStringLiteral("%1% %2").arg(Percent(pos, lower, upper)).arg(caption);
}

bool CProgressDlg::Create(QWidget* parent, std::function<void()> onCancel) {
    // Widgets need a QApplication; a console program gets false here and no window.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
    auto shared = m_shared;
    const int animationId = m_nAnimationId;
    const int delayMs = m_nShowDelayMs;
    {
        std::lock_guard g(shared->lock);
        shared->minUpdateMs = m_nMinUpdateMs;
    }
    // The parent may be deleted before the window is made. hadParent tells that case, where no
    // window is made, from a dialog that never had a parent.
    QPointer<QWidget> parentPtr(parent);
    auto make = [shared, parentPtr, hadParent = parent != nullptr, animationId, delayMs,
                 onCancel = std::move(onCancel)]() mutable {
        {
            std::lock_guard g(shared->lock);
            if (shared->destroyed) return;
        }
        // build is stored inside Shared, so a strong pointer in it would form a cycle and keep the
        // block alive for as long as build is set.
        std::weak_ptr<Shared> weak = shared;
        shared->build = [weak, parentPtr, hadParent, animationId,
                         onCancel = std::move(onCancel)]() mutable {
            auto self = weak.lock();
            if (!self || (hadParent && !parentPtr)) return;
            {
                std::lock_guard g(self->lock);
                if (self->destroyed) return;
            }
            auto* w = new ProgressWindow(parentPtr, animationId, std::move(onCancel));
            w->setAttribute(Qt::WA_DeleteOnClose, false);
            self->window = w;
            {
                // Before the first update, so that no change falls between the two.
                std::lock_guard g(self->lock);
                self->shown = true;
            }
            // The state set so far goes in before show(), so the window does not first appear
            // empty.
            self->applyNow();
            w->show();
        };
        if (delayMs <= 0)
            shared->materialize();
        else
            QTimer::singleShot(delayMs, QCoreApplication::instance(),
                               [weak] {
                                   if (auto self = weak.lock()) self->materialize();
                               });
        std::lock_guard g(shared->lock);
        // Set even while the show delay is running: from here on IsWindow() is true though the
        // window may not be made yet.
        shared->created = true;
        shared->createdEvent.set();
    };
    // From another thread Create returns before this step has run; WaitForWindow waits for it.
    if (OnGuiThread())
        make();
    else
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(make),
                                  Qt::QueuedConnection);
    return true;
}

bool CProgressDlg::IsWindow() const {
    std::lock_guard g(m_shared->lock);
    return m_shared->created && !m_shared->destroyed;
}

bool CProgressDlg::WaitForWindow(uint32_t timeoutMs, talvo::Waitable* stop) {
    if (IsWindow()) return true;
    if (stop)
        talvo::waitAny({&m_shared->createdEvent, stop}, timeoutMs);
    else
        m_shared->createdEvent.wait(timeoutMs);
    // The wait may also have ended by stop or by the time-out, so the flags decide, not the wait's
    // result.
    return IsWindow();
}

void CProgressDlg::DestroyWindow() {
    {
        std::lock_guard g(m_shared->lock);
        if (m_shared->destroyed) return;
        // Marked before the deletion is queued: Changed then queues nothing more, a build still to
        // come gives up, and a second call returns early.
        m_shared->destroyed = true;
    }
    auto shared = m_shared;
    auto kill = [shared] {
        shared->build = nullptr;
        // The QPointer is null if the window was never made or went with its parent, and deleting
        // null does nothing.
        delete shared->window.data();
    };
    if (OnGuiThread())
        kill();
    else if (QCoreApplication::instance())
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(kill),
                                  Qt::QueuedConnection);
}

void CProgressDlg::Changed() {
    // Called with the lock held; one update in flight at a time keeps a fast transfer from
    // flooding the GUI thread. A window not made yet takes the kept state when it is made.
    if (m_shared->pending || m_shared->destroyed || !m_shared->shown ||
        !QCoreApplication::instance())
        return;
    m_shared->pending = true;
    auto shared = m_shared;
    // Queued even on the GUI thread: a direct call would reach applyNow, which takes the lock the
    // caller still holds.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [shared] { Shared::applySoon(shared); },
        Qt::QueuedConnection);
}

// Does not call Changed: the new caption shows with the next SetPos, which builds the title.
void CProgressDlg::SetCaption(const QString& text) {
    std::lock_guard g(m_shared->lock);
    m_shared->state.caption = text;
}

void CProgressDlg::SetStatus(const QString& text) {
    std::lock_guard g(m_shared->lock);
    m_shared->state.status = text;
    Changed();
}

void CProgressDlg::SetFileName(const QString& text) {
    std::lock_guard g(m_shared->lock);
    m_shared->state.fileName = text;
    Changed();
}

void CProgressDlg::RedrawFileName() {
    std::lock_guard g(m_shared->lock);
    ++m_shared->state.fileNameRedraws;
    Changed();
}

// Percentage and title keep their old values until the next SetPos works them out for the new
// range.
void CProgressDlg::SetRange(int upper) {
    std::lock_guard g(m_shared->lock);
    m_shared->state.lower = 0;
    m_shared->state.upper = upper;
}

void CProgressDlg::SetPos(int pos) {
    // The calling thread's own events (a worker's ticks, the GUI's paint) are served here.
    PumpMessages();
    // Taken only after the pumping, since a handler run there may itself call a setter or apply an
    // update, and both need this lock.
    std::lock_guard g(m_shared->lock);
    ProgressState& s = m_shared->state;
    // An upper bound of 0 leaves position, percentage and title untouched.
    if (s.upper == 0) return;
    s.pos = pos;
    s.percent = Percent(pos, s.lower, s.upper);
    // The title is built here, so the caption takes the language bundle's text here too.
    s.title = FormatTitle(pos, s.lower, s.upper, talvo::translated(s.caption));
    Changed();
}

ProgressState CProgressDlg::State() const {
    std::lock_guard g(m_shared->lock);
    return m_shared->state;
}

QWidget* CProgressDlg::Window() const {
    // Asking on the GUI thread cuts the show delay short; the timer later finds build empty and
    // does nothing.
    if (OnGuiThread() && !m_shared->window) m_shared->materialize();
    return m_shared->window.data();
}
