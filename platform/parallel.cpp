#include "platform/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace talvo {

namespace {

// Runs work on this thread; its failure is kept for later, because the parts must finish first
// (they may use what the caller holds).
std::exception_ptr RunKeepingFailure(const std::function<void()>& work) {
    if (!work) return {};
    try {
        work();
    } catch (...) {
        return std::current_exception();
    }
    return {};
}

// More threads than this gain nothing on memory-bound steps and only cost wake-ups.
constexpr unsigned kMaxThreads = 8;

class WorkerSet {
public:
    WorkerSet() {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const unsigned workers = std::min(cores, kMaxThreads) - 1;
        for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { run(); });
    }
    ~WorkerSet() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    WorkerSet(const WorkerSet&) = delete;
    WorkerSet& operator=(const WorkerSet&) = delete;

    int threads() const { return static_cast<int>(threads_.size()) + 1; }

    // False when a job is running already: the caller then does the work alone.
    bool run(size_t count, size_t part, const std::function<void(size_t, size_t)>& fn,
             const std::function<void()>& alongside) {
        if (busy_.exchange(true, std::memory_order_acquire)) return false;
        {
            std::lock_guard lock(mutex_);
            fn_ = &fn;
            count_ = count;
            part_ = part;
            next_.store(0, std::memory_order_relaxed);
            pending_ = threads_.size();
            ++generation_;
        }
        wake_.notify_all();
        const std::exception_ptr failure = RunKeepingFailure(alongside);
        takeParts();
        {
            // Every worker has seen this job and left it before its state may change again.
            std::unique_lock lock(mutex_);
            done_.wait(lock, [this] { return pending_ == 0; });
            fn_ = nullptr;
        }
        busy_.store(false, std::memory_order_release);
        if (failure) std::rethrow_exception(failure);
        return true;
    }

private:
    void takeParts() {
        for (;;) {
            const size_t begin = next_.fetch_add(part_, std::memory_order_relaxed);
            if (begin >= count_) return;
            (*fn_)(begin, std::min(count_, begin + part_));
        }
    }

    void run() {
        uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return quit_ || generation_ != seen; });
                if (quit_) return;
                seen = generation_;
            }
            takeParts();
            std::lock_guard lock(mutex_);
            if (--pending_ == 0) done_.notify_one();
        }
    }

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::atomic<bool> busy_{false};
    std::atomic<size_t> next_{0};
    // The job; written under the mutex before the generation changes, read by the parts.
    const std::function<void(size_t, size_t)>* fn_ = nullptr;
    size_t count_ = 0, part_ = 1;
    size_t pending_ = 0;  // workers that have not yet left the current job
    uint64_t generation_ = 0;
    bool quit_ = false;
};

WorkerSet& Workers() {
    static WorkerSet set;
    return set;
}

}  // namespace

int ParallelThreads() {
    return Workers().threads();
}

void ParallelFor(size_t count, size_t minPart, const std::function<void(size_t, size_t)>& fn) {
    ParallelFor(count, minPart, fn, {});
}

void ParallelFor(size_t count, size_t minPart, const std::function<void(size_t, size_t)>& fn,
                 const std::function<void()>& alongside) {
    minPart = std::max<size_t>(minPart, 1);
    // A few parts per thread, so that a thread that was slow to wake leaves less undone.
    const size_t threads = static_cast<size_t>(ParallelThreads());
    const size_t part = std::max(minPart, (count + 4 * threads - 1) / (4 * threads));
    if (count >= 2 * minPart && threads > 1 && Workers().run(count, part, fn, alongside)) return;
    // Alone, in the same order of effects: the parts run even when alongside fails.
    const std::exception_ptr failure = RunKeepingFailure(alongside);
    if (count > 0) fn(0, count);
    if (failure) std::rethrow_exception(failure);
}

}  // namespace talvo
