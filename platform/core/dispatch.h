#pragma once
// Substitute for the dispatch services the processing code relies on: one global
// concurrent queue (a thread pool sized to the processor), groups, semaphores and a
// blocking parallel apply.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// Worker threads taking closures in the order they were given. Its end waits only for the
// closures running: those not begun, and those given meanwhile, are dropped unrun (a quit
// does not wait for the work queued behind them). The global queue is one, sized to the
// processor, ended with the program.
class DispatchPool {
public:
    explicit DispatchPool(unsigned threads);
    ~DispatchPool();
    DispatchPool(const DispatchPool &) = delete;
    DispatchPool &operator=(const DispatchPool &) = delete;
    void submit(std::function<void()> fn);
    unsigned size() const { return size_; }
    // The end, before the pool's: once it has returned no closure runs any more.
    void end();

private:
    void loop();

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> threads_;
    unsigned size_ = 0;
    bool stop_ = false;
};

// Work its owner may give up while it runs (frames a stop no longer waits for): its long
// loops ask between their units of work whether it was, and end early. The thread that
// runs the work holds a WorkGiveUpScope; dispatch_apply hands it to the threads that take
// its slices.
class WorkGiveUp {
public:
    // From now on (any thread).
    void give_up() { given_up_.store(true, std::memory_order_relaxed); }
    bool given_up() const { return given_up_.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> given_up_{false};
};

// The work this thread does while the scope lives belongs to `work` (null: to none).
class WorkGiveUpScope {
public:
    explicit WorkGiveUpScope(const WorkGiveUp *work);
    ~WorkGiveUpScope();
    WorkGiveUpScope(const WorkGiveUpScope &) = delete;
    WorkGiveUpScope &operator=(const WorkGiveUpScope &) = delete;

private:
    const WorkGiveUp *previous_;
};

// The work this thread does, null when none was named.
const WorkGiveUp *work_give_up_current();
// Whether the work this thread does was given up: what it makes from now on is not used.
bool work_given_up();

// What a piece of work given up throws once it has ended early: its result is not whole.
struct WorkGivenUp : std::exception {
    const char *what() const noexcept override { return "Work given up"; }
};

// Runs fn on the global concurrent queue.
void dispatch_async_global(std::function<void()> fn);

// Calls fn(i) for every i in [0, n) on the global queue and returns when all are done.
// The calling thread takes part, so nested calls (from inside a slice, or from a pool
// thread) cannot deadlock. If slices throw, the first exception is rethrown after every
// slice has ended. Work given up (WorkGiveUp) starts no more slices and throws WorkGivenUp
// once those running have ended.
void dispatch_apply(size_t n, const std::function<void(size_t)> &fn);

// Number of threads of the global queue.
unsigned dispatch_global_thread_count();

// Ends the global queue (DispatchPool::end) before the program's own end, so that no closure
// still running meets the program's static objects being freed. Closures given later are
// dropped.
void dispatch_global_end();

class DispatchSemaphore {
public:
    explicit DispatchSemaphore(long value = 0) : value_(value) {}
    void signal();
    void wait();
    // Returns false when the timeout passed without a signal.
    bool wait_for(double seconds);

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    long value_;
};

class DispatchGroup {
public:
    DispatchGroup();
    ~DispatchGroup();
    DispatchGroup(const DispatchGroup &) = delete;
    DispatchGroup &operator=(const DispatchGroup &) = delete;

    // Runs fn on the global queue as a member of the group. Exceptions are swallowed. A
    // member the queue drops at the program's end leaves the group unrun.
    void async(std::function<void()> fn);
    void enter();
    void leave();
    void wait();
    // Returns false when the timeout passed with members still running.
    bool wait_for(double seconds);

    struct State;

private:
    std::shared_ptr<State> state_;
};
