#include "platform/core/dispatch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <exception>
#include <thread>
#include <vector>

#include "platform/core/cpu.h"
#include "platform/core/off_main.h"

namespace {

DispatchPool &global_pool() {
    static DispatchPool pool(std::max(2u, cpu_count_available()));
    return pool;
}

thread_local const WorkGiveUp *t_work = nullptr;

struct ApplyState {
    size_t n = 0;
    const std::function<void(size_t)> *fn = nullptr;
    const WorkGiveUp *work = nullptr;  // the caller's work, heard on every thread
    std::atomic<size_t> next{0};
    std::mutex mutex;
    std::condition_variable cv;
    size_t done = 0;
    std::exception_ptr error;

    // Takes indices until none is left. Returns after its last slice ends.
    void run() {
        const WorkGiveUpScope scope(work);
        for (;;) {
            size_t i = next.fetch_add(1);
            if (i >= n) return;
            std::exception_ptr err;
            try {
                // Slices of work given up are counted as ended, unrun.
                if (!work || !work->given_up()) (*fn)(i);
            } catch (...) { err = std::current_exception(); }
            std::lock_guard<std::mutex> lock(mutex);
            if (err && !error) error = err;
            if (++done == n) cv.notify_all();
        }
    }
};

}  // namespace

WorkGiveUpScope::WorkGiveUpScope(const WorkGiveUp *work) : previous_(t_work) { t_work = work; }

WorkGiveUpScope::~WorkGiveUpScope() { t_work = previous_; }

const WorkGiveUp *work_give_up_current() { return t_work; }

bool work_given_up() { return t_work && t_work->given_up(); }

DispatchPool::DispatchPool(unsigned n) : size_(n) {
    for (unsigned i = 0; i < n; i++) threads_.emplace_back([this] { loop(); });
}

DispatchPool::~DispatchPool() { end(); }

void DispatchPool::end() {
    std::deque<std::function<void()>> dropped;
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        dropped.swap(queue_);
        threads.swap(threads_);
    }
    cv_.notify_all();
    // Freed here, outside the lock: a closure's captures may give work as they go.
    dropped.clear();
    for (auto &t : threads) {
        if (t.get_id() == std::this_thread::get_id()) t.detach();  // ended from one of its closures
        else t.join();
    }
}

void DispatchPool::submit(std::function<void()> fn) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!stop_) {
            queue_.push_back(std::move(fn));
            fn = nullptr;
        }
    }
    if (!fn) {
        cv_.notify_one();
        return;
    }
    // Given while the pool ends: dropped, outside the lock.
    fn = nullptr;
}

void DispatchPool::loop() {
    for (;;) {
        std::function<void()> fn;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (stop_) return;
            fn = std::move(queue_.front());
            queue_.pop_front();
        }
        try {
            fn();
        } catch (...) {}
    }
}

void dispatch_async_global(std::function<void()> fn) { global_pool().submit(std::move(fn)); }

unsigned dispatch_global_thread_count() { return global_pool().size(); }

void dispatch_global_end() { global_pool().end(); }

namespace {
std::mutex g_off_main_mutex;
OffMainRunner g_off_main_runner;
}  // namespace

void dispatch_async_off_main(std::function<void()> fn) {
    OffMainRunner runner;
    {
        std::lock_guard<std::mutex> lock(g_off_main_mutex);
        runner = g_off_main_runner;
    }
    if (runner) runner(std::move(fn));
    else dispatch_async_global(std::move(fn));
}

void set_off_main_runner(OffMainRunner runner) {
    std::lock_guard<std::mutex> lock(g_off_main_mutex);
    g_off_main_runner = std::move(runner);
}

void dispatch_apply(size_t n, const std::function<void(size_t)> &fn) {
    if (n == 0) return;
    const WorkGiveUp *work = t_work;
    if (n == 1) {
        if (!work_given_up()) fn(0);
        if (work_given_up()) throw WorkGivenUp();
        return;
    }
    auto state = std::make_shared<ApplyState>();
    state->n = n;
    state->fn = &fn;
    state->work = work;
    size_t helpers = std::min<size_t>(n - 1, global_pool().size());
    for (size_t i = 0; i < helpers; i++) {
        // A helper that starts after every index is taken returns at once; it never
        // touches fn then, so the caller may return before it runs.
        global_pool().submit([state] { state->run(); });
    }
    state->run();
    std::unique_lock<std::mutex> lock(state->mutex);
    state->cv.wait(lock, [&] { return state->done == state->n; });
    if (state->error) std::rethrow_exception(state->error);
    if (work && work->given_up()) throw WorkGivenUp();
}

void DispatchSemaphore::signal() {
    // Notified under the lock: a waiter may destroy the semaphore as soon as it sees the
    // value, which would leave a notify made after the unlock on a destroyed condition.
    std::lock_guard<std::mutex> lock(mutex_);
    value_++;
    cv_.notify_one();
}

void DispatchSemaphore::wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return value_ > 0; });
    value_--;
}

bool DispatchSemaphore::wait_for(double seconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!cv_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return value_ > 0; })) return false;
    value_--;
    return true;
}

struct DispatchGroup::State {
    std::mutex mutex;
    std::condition_variable cv;
    long count = 0;
};

DispatchGroup::DispatchGroup() : state_(std::make_shared<State>()) {}

DispatchGroup::~DispatchGroup() = default;

void DispatchGroup::enter() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->count++;
}

void DispatchGroup::leave() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (--state_->count <= 0) {
        state_->count = 0;
        state_->cv.notify_all();
    }
}

namespace {

// A member of a group leaves it once, when it has run or when the pool drops it unrun.
struct GroupMember {
    std::shared_ptr<DispatchGroup::State> state;
    bool left = false;
    void leave();
    ~GroupMember() {
        if (!left) leave();
    }
};

}  // namespace

void GroupMember::leave() {
    left = true;
    std::lock_guard<std::mutex> lock(state->mutex);
    if (--state->count <= 0) {
        state->count = 0;
        state->cv.notify_all();
    }
}

void DispatchGroup::async(std::function<void()> fn) {
    enter();
    auto member = std::make_shared<GroupMember>();
    member->state = state_;
    dispatch_async_global([member, fn = std::move(fn)] {
        try {
            fn();
        } catch (...) {}
        member->leave();
    });
}

void DispatchGroup::wait() {
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->cv.wait(lock, [this] { return state_->count == 0; });
}

bool DispatchGroup::wait_for(double seconds) {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->cv.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return state_->count == 0; });
}
