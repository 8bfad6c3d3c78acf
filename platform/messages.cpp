#include "platform/messages.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <algorithm>
#include <map>
#include <string>

namespace talvo {

namespace detail {

// A thread with a plain event loop that the queues of several thread objects live on.
struct SharedLoop {
    std::unique_ptr<QThread> thread = std::make_unique<QThread>();
    ~SharedLoop() {
        thread->quit();
        thread->wait();  // receivers left for deletion go as the thread finishes
    }
};

// Shared by every handle of one receiver; cleared (under the lock) when the receiver goes, so a
// post either reaches the queue before that or is dropped.
struct TargetCell {
    std::mutex mutex;
    MessageReceiver* receiver = nullptr;
};

}  // namespace detail

namespace {

// The sender's side of a send across threads.
struct SendState {
    Event done{true, false};
    std::mutex mutex;
    bool delivered = false;
    int64_t result = 0;

    void complete(bool wasDelivered, int64_t value) {
        {
            std::lock_guard lock(mutex);
            if (done.isSet()) return;
            delivered = wasDelivered;
            result = value;
        }
        done.set();
    }
};

QEvent::Type messageEventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

class MessageEvent final : public QEvent {
public:
    MessageEvent(Message m, std::shared_ptr<SendState> s)
        : QEvent(messageEventType()), msg(std::move(m)), state(std::move(s)) {}
    // Dropped unhandled (receiver deleted, queue discarded): release a waiting sender.
    ~MessageEvent() override {
        if (state) state->complete(false, 0);
    }

    Message msg;
    std::shared_ptr<SendState> state;
    std::vector<Message> more;  // posted with a PostBatch: delivered after msg, in order
};

// The posts a thread holds while a PostBatch lives there.
struct HeldPosts {
    int depth = 0;
    std::vector<std::pair<std::shared_ptr<detail::TargetCell>, Message>> posts;
};
thread_local HeldPosts t_held;

// Posts under the cell's lock; false when the receiver is gone.
bool postToCell(const std::shared_ptr<detail::TargetCell>& cell, Message msg,
                std::shared_ptr<SendState> state = nullptr) {
    if (!cell) return false;
    if (t_held.depth > 0 && !state) {
        {
            std::lock_guard lock(cell->mutex);
            if (!cell->receiver) return false;
        }
        t_held.posts.emplace_back(cell, std::move(msg));
        return true;
    }
    auto ev = std::make_unique<MessageEvent>(std::move(msg), std::move(state));
    std::lock_guard lock(cell->mutex);
    if (!cell->receiver) {
        ev->state.reset();  // the caller learns it from the result
        return false;
    }
    QCoreApplication::postEvent(cell->receiver, ev.release());
    return true;
}

}  // namespace

PostBatch::PostBatch() {
    ++t_held.depth;
}

PostBatch::~PostBatch() {
    if (--t_held.depth > 0) return;
    auto posts = std::move(t_held.posts);
    t_held.posts.clear();
    // One event per receiver (a batch has few), in the order of its first message; each keeps
    // its own messages' order.
    std::vector<std::pair<std::shared_ptr<detail::TargetCell>, std::unique_ptr<MessageEvent>>> out;
    for (auto& post : posts) {
        const auto& cell = post.first;
        auto it =
            std::find_if(out.begin(), out.end(), [&](const auto& o) { return o.first == cell; });
        if (it == out.end())
            out.emplace_back(cell, std::make_unique<MessageEvent>(std::move(post.second), nullptr));
        else
            it->second->more.push_back(std::move(post.second));
    }
    for (auto& [cell, ev] : out) {
        std::lock_guard lock(cell->mutex);
        if (cell->receiver) QCoreApplication::postEvent(cell->receiver, ev.release());
    }
}

bool MessageMap::dispatch(Message& msg, int64_t* result) const {
    // The latest registration for an id wins.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        if (msg.id >= it->first && msg.id <= it->last) {
            const int64_t r = it->handler(msg);
            if (result) *result = r;
            return true;
        }
    }
    return false;
}

bool MessageMap::handles(uint32_t id) const {
    for (const Entry& e : entries_)
        if (id >= e.first && id <= e.last) return true;
    return false;
}

bool MessageTarget::isAlive() const {
    if (!cell_) return false;
    std::lock_guard lock(cell_->mutex);
    return cell_->receiver != nullptr;
}

bool MessageTarget::post(Message msg) const {
    return postToCell(cell_, std::move(msg));
}

int64_t MessageTarget::send(Message msg, bool* delivered, uint32_t timeoutMs) const {
    if (delivered) *delivered = false;
    if (!cell_) return 0;

    std::unique_lock lock(cell_->mutex);
    MessageReceiver* receiver = cell_->receiver;
    if (!receiver) return 0;
    QThread* thread = receiver->thread();
    if (thread == QThread::currentThread()) {
        // Same thread: the receiver cannot go away under us except from the handler itself.
        lock.unlock();
        if (receiver->closed_) return 0;
        const int64_t r = receiver->deliver(msg);
        if (delivered) *delivered = true;
        return r;
    }

    auto state = std::make_shared<SendState>();
    // A thread that ends never handles its queue: release the wait then.
    QMetaObject::Connection watch =
        QObject::connect(thread, &QThread::finished, [state] { state->complete(false, 0); });
    const bool threadEnded = thread->isFinished();
    QCoreApplication::postEvent(receiver,
                                std::make_unique<MessageEvent>(std::move(msg), state).release());
    lock.unlock();
    if (threadEnded) state->complete(false, 0);

    const bool done = state->done.wait(timeoutMs);
    QObject::disconnect(watch);
    if (!done) return 0;
    std::lock_guard stateLock(state->mutex);
    if (delivered) *delivered = state->delivered;
    return state->result;
}

MessageReceiver::MessageReceiver(QObject* parent)
    : QObject(parent), map_(&ownMap_), cell_(std::make_shared<detail::TargetCell>()) {
    cell_->receiver = this;
}

MessageReceiver::MessageReceiver(const MessageMap& map, std::shared_ptr<detail::TargetCell> cell,
                                 QObject* parent)
    : QObject(parent), map_(&map), cell_(std::move(cell)) {
    std::lock_guard lock(cell_->mutex);
    cell_->receiver = this;
}

MessageReceiver::~MessageReceiver() {
    // Messages still queued are freed here rather than by ~QObject, while this object is whole.
    closeQueue();
}

void MessageReceiver::closeQueue() {
    closed_ = true;
    {
        std::lock_guard lock(cell_->mutex);
        if (cell_->receiver == this) cell_->receiver = nullptr;
    }
    QCoreApplication::removePostedEvents(this, messageEventType());
}

bool MessageReceiver::event(QEvent* e) {
    if (e->type() != messageEventType()) return QObject::event(e);
    if (closed_) return true;  // freed undelivered with the event
    auto* me = static_cast<MessageEvent*>(e);
    std::shared_ptr<SendState> state = std::move(me->state);
    const int64_t r = deliver(me->msg);
    if (state) state->complete(true, r);
    for (Message& m : me->more) {
        if (closed_) break;
        deliver(m);
    }
    return true;
}

int64_t MessageReceiver::deliver(Message& msg) {
    int64_t result = 0;
    if (map_->dispatch(msg, &result)) return result;
    if (fallback_) return fallback_(msg);
    return 0;
}

namespace {

// The receiver of a thread's queue: WM_QUIT ends the thread's loop.
class ThreadReceiver final : public MessageReceiver {
public:
    ThreadReceiver(const MessageMap& map, std::shared_ptr<detail::TargetCell> cell,
                   QEventLoop* loop)
        : MessageReceiver(map, std::move(cell), nullptr), loop_(loop) {}

protected:
    int64_t deliver(Message& msg) override {
        if (msg.id == WM_QUIT) {
            // Nothing after the quit is handled, even what the current batch still holds.
            closeQueue();
            loop_->exit(static_cast<int>(msg.wParam));
            return 0;
        }
        return MessageReceiver::deliver(msg);
    }

private:
    QEventLoop* loop_;
};

// The receiver of a queue on a shared thread: WM_QUIT ends this queue only.
class SharedQueueReceiver final : public MessageReceiver {
public:
    SharedQueueReceiver(const MessageMap& map, std::shared_ptr<detail::TargetCell> cell,
                        std::function<void(int)> finish)
        : MessageReceiver(map, std::move(cell), nullptr), finish_(std::move(finish)) {}

    void finish(int code) {
        closeQueue();
        finish_(code);
        deleteLater();  // on the shared thread, after this event returns
    }

protected:
    int64_t deliver(Message& msg) override {
        if (msg.id == WM_QUIT) {
            finish(static_cast<int>(msg.wParam));
            return 0;
        }
        return MessageReceiver::deliver(msg);
    }

private:
    std::function<void(int)> finish_;
};

std::shared_ptr<detail::SharedLoop> sharedLoop(const std::string& name,
                                               QThread::Priority priority) {
    static std::mutex mutex;
    static std::map<std::string, std::weak_ptr<detail::SharedLoop>> loops;
    std::lock_guard lock(mutex);
    std::weak_ptr<detail::SharedLoop>& slot = loops[name];
    if (auto loop = slot.lock()) return loop;
    auto loop = std::make_shared<detail::SharedLoop>();
    loop->thread->setObjectName(QString::fromStdString(name));
    loop->thread->start(priority);
    slot = loop;
    return loop;
}

}  // namespace

CMsgThread::CMsgThread() : cell_(std::make_shared<detail::TargetCell>()) {}

CMsgThread::~CMsgThread() {
    if (thread_ || shared_) StopThread();
    shared_.reset();  // the last queue of a shared thread ends that thread
}

bool CMsgThread::StartShared(const char* name, QThread::Priority priority) {
    if (thread_ || shared_) return false;
    shared_ = sharedLoop(name, priority);
    auto* receiver = new SharedQueueReceiver(map_, cell_, [this](int code) { finishShared(code); });
    QMetaObject::invokeMethod(
        receiver,
        [this, receiver] {
            if (!InitInstance()) receiver->finish(0);
        },
        Qt::QueuedConnection);
    // Owned by its thread from here: it deletes itself when its queue ends.
    receiver->moveToThread(shared_->thread.get());
    return true;
}

void CMsgThread::finishShared(int loopExitCode) {
    exitCode_ = ExitInstance(loopExitCode);
    sharedDone_.set();
}

bool CMsgThread::Start(QThread::Priority priority) {
    if (thread_ || shared_) return false;
    Event started(true, false);
    thread_.reset(QThread::create([this, &started] { run(&started); }));
    thread_->start(priority);
    if (!thread_->isRunning() && !thread_->isFinished()) {
        thread_.reset();
        return false;
    }
    started.wait();
    return true;
}

void CMsgThread::run(Event* started) {
    QEventLoop loop;
    int code = 0;
    {
        ThreadReceiver receiver(map_, cell_, &loop);
        started->set();
        if (InitInstance()) code = loop.exec();
    }
    // The receiver is gone: later posts fail and what was queued has been freed.
    exitCode_ = ExitInstance(code);
}

bool CMsgThread::PostThreadMessage(Message msg) {
    return postToCell(cell_, std::move(msg));
}

bool CMsgThread::PostQuit(int exitCode) {
    return postToCell(cell_, makeMessage(WM_QUIT, static_cast<uint64_t>(exitCode)));
}

bool CMsgThread::Join(uint32_t timeoutMs) {
    if (shared_) {
        if (shared_->thread.get() == QThread::currentThread()) return false;
        return sharedDone_.wait(timeoutMs);
    }
    if (!thread_) return true;
    if (thread_.get() == QThread::currentThread()) return false;
    return thread_->wait(timeoutMs == kInfinite ? QDeadlineTimer(QDeadlineTimer::Forever)
                                                : QDeadlineTimer(timeoutMs));
}

bool CMsgThread::StopThread(uint32_t timeoutMs) {
    PostQuit();
    return Join(timeoutMs);
}

QThread* CMsgThread::thread() const {
    return shared_ ? shared_->thread.get() : thread_.get();
}

bool CMsgThread::IsRunning() const {
    if (shared_) return !sharedDone_.isSet();
    return thread_ && thread_->isRunning();
}

}  // namespace talvo
