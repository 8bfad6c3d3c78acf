#include "controls/message_pump.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileIconProvider>
#include <QLoggingCategory>
#include <QMimeDatabase>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/sync.h"

std::atomic<int32_t> g_bAppClosing{0};

namespace {

// Debug output only; enable with QT_LOGGING_RULES="talvo.wait.debug=true".
Q_LOGGING_CATEGORY(lcWait, "talvo.wait", QtWarningMsg)

QAbstractEventDispatcher* currentDispatcher() {
    QThread* thread = QThread::currentThread();
    if (!thread->eventDispatcher()) {
        QEventLoop makesDispatcher;  // creates the thread's dispatcher as a side effect
    }
    return thread->eventDispatcher();
}

// Called from inside an event handler, the glib dispatcher does not see the events queued behind
// the one being handled (it takes them as already in delivery); hand them out directly.
void deliverPostedEvents() {
    QCoreApplication::sendPostedEvents();
}

}  // namespace

void PumpMessages() {
    if (g_bAppClosing) return;
    QAbstractEventDispatcher* dispatcher = currentDispatcher();
    if (!dispatcher) return;
    // One pass handles what is pending; repeat while there was work, but boundedly so that a
    // handler that keeps posting to itself cannot hold the caller here forever.
    for (int pass = 0; pass < 64 && !g_bAppClosing; ++pass) {
        deliverPostedEvents();
        if (!dispatcher->processEvents(QEventLoop::AllEvents)) break;
    }
}

int WaitWithMessageLoopEx(talvo::Waitable* event, uint32_t timeoutMs, WaitLoopCallback callback,
                          void* callbackArg) {
    // Longer time-outs (kInfinite among them) would wrap to a deadline in the past and end the
    // wait at once; about 24 days is as good as endless and still ends.
    timeoutMs = std::min<uint32_t>(timeoutMs, 0x7FFFFFFF);
    const uint32_t t0 = talvo::tickCount();
    const uint32_t deadline = t0 + timeoutMs;

    QAbstractEventDispatcher* dispatcher = g_bAppClosing ? nullptr : currentDispatcher();
    // Setting the event from any thread ends the dispatcher's wait.
    std::optional<talvo::WakeHook> hook;
    if (event && dispatcher) hook.emplace(*event, [dispatcher] { dispatcher->wakeUp(); });

    for (;;) {
        const auto remaining = static_cast<int32_t>(deadline - talvo::tickCount());
        if (remaining <= 0) return 0;
        if (!event || event->tryWait()) {
            qCDebug(lcWait, "WaitWithMessageLoopEx() event triggered.");
            return 1;
        }
        if (g_bAppClosing || !dispatcher) {
            // Shut-down: nothing is dispatched any more, so just block on the event.
            if (event->wait(static_cast<uint32_t>(remaining))) {
                qCDebug(lcWait, "WaitWithMessageLoopEx() event triggered.");
                return 1;
            }
            continue;
        }

        deliverPostedEvents();
        if (event->tryWait()) {
            qCDebug(lcWait, "WaitWithMessageLoopEx() event triggered.");
            return 1;
        }

        bool timedOut = false;
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [&timedOut] { timedOut = true; });
        timer.start(remaining);
        // Blocks until something arrives for this thread (input, the timer, or a wake-up from the
        // event) and dispatches it.
        dispatcher->processEvents(QEventLoop::WaitForMoreEvents);
        timer.stop();

        if (event->tryWait()) {
            qCDebug(lcWait, "WaitWithMessageLoopEx() event triggered.");
            return 1;
        }
        if (timedOut) return 0;
        PumpMessages();
        if (callback && callbackArg) callback(callbackArg, talvo::tickCount() - t0);
    }
}

namespace {

// Keys of the icon list: a MIME type name, or one of the two folder states.
struct IconList {
    std::mutex mutex;
    std::vector<QString> keys{QStringLiteral("application/octet-stream"),
                              QStringLiteral("inode/directory"),
                              QStringLiteral("inode/directory+open")};
};

IconList& iconList() {
    static IconList list;
    return list;
}

}  // namespace

int GetShellIconIndex(const QString& path, bool folder, bool openIcon) {
    QString key;
    if (folder) {
        key = openIcon ? QStringLiteral("inode/directory+open") : QStringLiteral("inode/directory");
    } else {
        static const QMimeDatabase db;
        // By name only: the path need not exist, and its content is never read.
        key = db.mimeTypeForFile(path, QMimeDatabase::MatchExtension).name();
    }
    IconList& list = iconList();
    std::lock_guard lock(list.mutex);
    for (size_t i = 0; i < list.keys.size(); ++i) {
        if (list.keys[i] == key) return static_cast<int>(i);
    }
    list.keys.push_back(key);
    return static_cast<int>(list.keys.size() - 1);
}

namespace talvo {

QIcon shellIcon(int index) {
    QString key;
    {
        IconList& list = iconList();
        std::lock_guard lock(list.mutex);
        if (index < 0 || static_cast<size_t>(index) >= list.keys.size()) return {};
        key = list.keys[static_cast<size_t>(index)];
    }
    QFileIconProvider provider;
    if (key == QLatin1String("inode/directory")) return provider.icon(QFileIconProvider::Folder);
    if (key == QLatin1String("inode/directory+open")) {
        return QIcon::fromTheme(QStringLiteral("folder-open"),
                                provider.icon(QFileIconProvider::Folder));
    }
    const QMimeType mime = QMimeDatabase().mimeTypeForName(key);
    return QIcon::fromTheme(
        mime.iconName(),
        QIcon::fromTheme(mime.genericIconName(), provider.icon(QFileIconProvider::File)));
}

int shellIconCount() {
    IconList& list = iconList();
    std::lock_guard lock(list.mutex);
    return static_cast<int>(list.keys.size());
}

}  // namespace talvo
