#pragma once

// Window and thread messages on Qt events.
//
// A receiver owns a MessageReceiver (a QObject living on the receiver's thread) with its table of
// handlers, and hands out MessageTarget handles. Posting through a handle whose receiver is gone
// drops the message (its payload is freed); nothing is ever delivered to freed memory.
// Payloads are owned values that move with the message, never raw pointers.

#include <QEvent>
#include <QObject>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/sync.h"

// Message id bases, as the message tables count from them.
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_USER = 0x0400;
constexpr uint32_t WM_APP = 0x8000;

namespace talvo {

// A move-only box holding one value of any type; freed by whoever holds it last.
class Payload {
public:
    Payload() = default;
    Payload(Payload&&) noexcept = default;
    Payload& operator=(Payload&&) noexcept = default;

    template <class T, class... Args>
    static Payload make(Args&&... args) {
        Payload p;
        p.box_ = std::make_unique<Holder<std::decay_t<T>>>(std::forward<Args>(args)...);
        return p;
    }
    template <class T>
    static Payload of(T&& value) {
        return make<std::decay_t<T>>(std::forward<T>(value));
    }

    bool hasValue() const { return box_ != nullptr; }
    template <class T>
    bool holds() const {
        return box_ && box_->type() == typeid(T);
    }
    // The value when it has type T, else null. The payload keeps it.
    template <class T>
    T* get() {
        return holds<T>() ? &static_cast<Holder<T>*>(box_.get())->value : nullptr;
    }
    // Moves the value out when it has type T (the payload becomes empty), else null.
    template <class T>
    std::unique_ptr<T> take() {
        T* v = get<T>();
        if (!v) return nullptr;
        auto out = std::make_unique<T>(std::move(*v));
        box_.reset();
        return out;
    }
    void reset() { box_.reset(); }

private:
    struct Base {
        virtual ~Base() = default;
        virtual const std::type_info& type() const = 0;
    };
    template <class T>
    struct Holder final : Base {
        template <class... Args>
        explicit Holder(Args&&... args) : value(std::forward<Args>(args)...) {}
        const std::type_info& type() const override { return typeid(T); }
        T value;
    };
    std::unique_ptr<Base> box_;
};

struct Message {
    uint32_t id = 0;
    uint64_t wParam = 0;
    int64_t lParam = 0;
    Payload payload;
};

inline Message makeMessage(uint32_t id, uint64_t wParam = 0, int64_t lParam = 0,
                           Payload payload = {}) {
    return Message{id, wParam, lParam, std::move(payload)};
}

// id -> handler. A handler may move the payload out of the message; what it returns is the
// result of a send (posts ignore it).
class MessageMap {
public:
    using Handler = std::function<int64_t(Message&)>;

    // f: void(Message&) or integer(Message&).
    template <class F>
    void on(uint32_t id, F&& f) {
        onRange(id, id, std::forward<F>(f));
    }
    template <class F>
    void onRange(uint32_t first, uint32_t last, F&& f) {
        entries_.push_back({first, last, wrap(std::forward<F>(f))});
    }
    // Runs the handler of the message's id; false when there is none (the message is left as is).
    bool dispatch(Message& msg, int64_t* result = nullptr) const;
    // Whether a handler takes this id.
    bool handles(uint32_t id) const;

private:
    template <class F>
    static Handler wrap(F&& f) {
        if constexpr (std::is_void_v<std::invoke_result_t<F&, Message&>>) {
            return [g = std::forward<F>(f)](Message& m) mutable -> int64_t {
                g(m);
                return 0;
            };
        } else {
            return [g = std::forward<F>(f)](Message& m) mutable -> int64_t {
                return static_cast<int64_t>(g(m));
            };
        }
    }
    struct Entry {
        uint32_t first;
        uint32_t last;
        Handler handler;
    };
    std::vector<Entry> entries_;
};

namespace detail {
struct TargetCell;
struct SharedLoop;
}

// A copyable handle to a receiver; safe to use from any thread, also after the receiver is gone.
class MessageTarget {
public:
    MessageTarget() = default;
    // False when the receiver is gone (or the handle is empty).
    bool isAlive() const;
    // Queues the message for the receiver's thread. Returns false (and frees the payload) when
    // the receiver is gone.
    bool post(Message msg) const;
    bool post(uint32_t id, uint64_t wParam = 0, int64_t lParam = 0, Payload payload = {}) const {
        return post(makeMessage(id, wParam, lParam, std::move(payload)));
    }
    // Runs the handler on the receiver's thread and returns its result: at once when called on
    // that thread, else after blocking until it ran. Returns 0 with *delivered false when the
    // receiver is gone or goes before handling it, when its thread ends first, or when timeoutMs
    // passes (the message is then still handled later, its result dropped). A thread blocked
    // here handles no sends made to it: never send both ways between two threads.
    int64_t send(Message msg, bool* delivered = nullptr, uint32_t timeoutMs = kInfinite) const;
    int64_t send(uint32_t id, uint64_t wParam = 0, int64_t lParam = 0) const {
        return send(makeMessage(id, wParam, lParam));
    }

    bool operator==(const MessageTarget& other) const { return cell_ == other.cell_; }

private:
    friend class MessageReceiver;
    friend class CMsgThread;
    explicit MessageTarget(std::shared_ptr<detail::TargetCell> cell) : cell_(std::move(cell)) {}
    std::shared_ptr<detail::TargetCell> cell_;
};

// While one lives on a thread, the posts that thread makes are held and go out when the
// outermost one ends: one event per receiver, delivering its messages in the order they were
// posted. For code that posts once per item of a batch (a round of received datagrams), so that
// the receiver's thread wakes once per batch, not once per message. Sends are not held.
class PostBatch {
public:
    PostBatch();
    ~PostBatch();
    PostBatch(const PostBatch&) = delete;
    PostBatch& operator=(const PostBatch&) = delete;
};

// The QObject that messages are delivered to. Lives on (and dispatches on) its thread; a window
// keeps one as a member, parented to itself so that it follows moveToThread.
class MessageReceiver : public QObject {
public:
    // With its own table.
    explicit MessageReceiver(QObject* parent = nullptr);
    ~MessageReceiver() override;

    MessageMap& map() { return ownMap_; }
    MessageTarget target() const { return MessageTarget(cell_); }

    // Called for messages the table has no handler for (default: none, the message is dropped).
    void setFallback(std::function<int64_t(Message&)> fallback) { fallback_ = std::move(fallback); }

protected:
    // Binds to an existing handle cell (a thread's queue that outlives its receivers).
    MessageReceiver(const MessageMap& map, std::shared_ptr<detail::TargetCell> cell,
                    QObject* parent);
    bool event(QEvent* e) override;
    virtual int64_t deliver(Message& msg);
    // Stops taking messages: later posts fail, queued ones are freed undelivered.
    void closeQueue();

private:
    friend class MessageTarget;

    MessageMap ownMap_;
    const MessageMap* map_;
    std::function<int64_t(Message&)> fallback_;
    std::shared_ptr<detail::TargetCell> cell_;
    bool closed_ = false;
};

// A thread with its own message queue and event loop. Derived classes fill messages() (usually in
// their constructor) and may override InitInstance/ExitInstance, which run on the thread.
// A derived class whose handlers use its own members must end the thread in its own destructor
// (StopThread) before those members go; the base destructor ends it too, as a last resort.
class CMsgThread {
public:
    CMsgThread();
    virtual ~CMsgThread();
    CMsgThread(const CMsgThread&) = delete;
    CMsgThread& operator=(const CMsgThread&) = delete;

    // Starts the thread; returns once its queue accepts messages. False when already running or
    // ended (a thread object runs once).
    bool Start(QThread::Priority priority = QThread::InheritPriority);
    // Starts the object's queue on the one thread that every object started under `name` shares
    // (made at `priority` by the first, ended after the last has ended): for many alike queues,
    // one per unit, that should not each cost a system thread. The object keeps its own queue,
    // table, PostQuit and Join; InitInstance runs there before its first message and
    // ExitInstance after its quit. Its handlers take turns with the others', so they must not
    // block. False when already started.
    bool StartShared(const char* name, QThread::Priority priority = QThread::InheritPriority);
    // Queues a message for the thread; false when it is not running (the payload is freed).
    bool PostThreadMessage(Message msg);
    bool PostThreadMessage(uint32_t id, uint64_t wParam = 0, int64_t lParam = 0,
                           Payload payload = {}) {
        return PostThreadMessage(makeMessage(id, wParam, lParam, std::move(payload)));
    }
    // Queues a quit after the messages already queued; the loop then ends with exitCode.
    bool PostQuit(int exitCode = 0);
    // Waits for the thread to end; true when it has ended (or never started).
    bool Join(uint32_t timeoutMs = kInfinite);
    // PostQuit then Join.
    bool StopThread(uint32_t timeoutMs = kInfinite);

    bool IsRunning() const;
    int ExitCode() const { return exitCode_; }
    // The handle to this thread's queue (posts through it are thread messages).
    MessageTarget target() const { return MessageTarget(cell_); }
    QThread* thread() const;

protected:
    MessageMap& messages() { return map_; }
    // On the thread, before its loop; returning false ends the thread at once.
    virtual bool InitInstance() { return true; }
    // On the thread, after its loop; the result becomes the exit code.
    virtual int ExitInstance(int loopExitCode) { return loopExitCode; }

private:
    void run(Event* started);
    void finishShared(int loopExitCode);

    MessageMap map_;
    std::shared_ptr<detail::TargetCell> cell_;
    std::unique_ptr<QThread> thread_;
    std::shared_ptr<detail::SharedLoop> shared_;  // with StartShared
    Event sharedDone_{true, false};
    std::atomic<int> exitCode_{0};
};

}  // namespace talvo
