/*
 * Takes closures from other threads and runs them on whichever thread calls run_pending, run_until
 * or run_for. One shared MainQueue, guarded by its mutex, holds posted items, items for the next
 * pass and timers. The posting calls end in wake, which signals waiting loops and calls the wakeup
 * hook. run_pending drains what is runnable, and the other two loops alternate it with timed
 * waits. Closures run with the mutex released, so they may post, cancel or run the queue again.
 */
#include "platform/core/main_queue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct Timer {
    double due;  // seconds on the queue's clock
    std::function<void()> fn;
};

struct MainQueue {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::function<void()>> items;
    std::deque<std::function<void()>> next_pass;  // post_next_pass: due from the next pass on
    std::map<MainQueueTimerId, Timer> timers;
    MainQueueTimerId next_id = 1;
    std::function<void()> wakeup;
    int wakeups_running = 0;  // hook calls begun and not yet over
    std::condition_variable wakeups_over;
    std::function<double()> clock;  // empty: the steady clock
};

// No thread is the main one until the program binds it.
std::atomic<std::thread::id> g_main_thread{};

MainQueue &mq() {
    static MainQueue q;
    return q;
}

double steady_now() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

// Caller holds the mutex.
double clock_now(MainQueue &q) { return q.clock ? q.clock() : steady_now(); }

Clock::time_point steady_point(double seconds) {
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
}

// Takes over a held lock and returns with it released. The hook runs without the mutex so that it
// can use the queue; counting the call before the unlock lets set_wakeup_hook see it.
void wake(MainQueue &q, std::unique_lock<std::mutex> &lock) {
    auto hook = q.wakeup;
    if (hook) ++q.wakeups_running;
    lock.unlock();
    q.cv.notify_all();
    if (!hook) return;
    hook();
    lock.lock();
    if (--q.wakeups_running == 0) q.wakeups_over.notify_all();
    lock.unlock();
}

// Takes one runnable closure: a posted item first, else the earliest due timer
// (the earlier id first among equal times).
bool take_one(MainQueue &q, std::function<void()> &out) {
    // Timers are looked at only when no item waits, so closures that keep posting hold back timers
    // already due.
    if (!q.items.empty()) {
        out = std::move(q.items.front());
        q.items.pop_front();
        return true;
    }
    double now = clock_now(q);
    auto best = q.timers.end();
    for (auto it = q.timers.begin(); it != q.timers.end(); ++it) {
        // The map goes in id order and the comparison is strict: with timers 3 and 5 both due at
        // 2.0, 3 stays chosen.
        if (it->second.due <= now && (best == q.timers.end() || it->second.due < best->second.due)) best = it;
    }
    if (best == q.timers.end()) return false;
    out = std::move(best->second.fn);
    q.timers.erase(best);
    return true;
}

// The earlier of limit and the first due time: limit 10 with timers at 7 and 12 gives 7. The
// caller holds the mutex.
double next_due(MainQueue &q, double limit) {
    for (auto &kv : q.timers)
        if (kv.second.due < limit) limit = kv.second.due;
    return limit;
}

}  // namespace

namespace main_queue {

void bind_to_current_thread() { g_main_thread.store(std::this_thread::get_id()); }

bool is_main_thread() { return std::this_thread::get_id() == g_main_thread.load(); }

// A default id belongs to no thread, so it marks that nothing has been bound.
bool has_main_thread() { return g_main_thread.load() != std::thread::id(); }

void post(std::function<void()> fn) {
    auto &q = mq();
    std::unique_lock<std::mutex> lock(q.mutex);
    q.items.push_back(std::move(fn));
    wake(q, lock);
}

MainQueueTimerId post_delayed(double seconds, std::function<void()> fn) {
    auto &q = mq();
    std::unique_lock<std::mutex> lock(q.mutex);
    MainQueueTimerId id = q.next_id++;
    // A delay of zero or less makes the timer due at once, though items already posted still run
    // before it.
    q.timers[id] = Timer{clock_now(q) + (seconds > 0 ? seconds : 0.0), std::move(fn)};
    wake(q, lock);
    return id;
}

// A closure that queues itself again this way runs once a pass; with post it would keep
// run_pending from returning.
void post_next_pass(std::function<void()> fn) {
    auto &q = mq();
    std::unique_lock<std::mutex> lock(q.mutex);
    q.next_pass.push_back(std::move(fn));
    wake(q, lock);
}

bool cancel(MainQueueTimerId id) {
    auto &q = mq();
    std::lock_guard<std::mutex> lock(q.mutex);
    // False too once the timer has been taken to run, as take_one erases it before its closure is
    // called.
    return q.timers.erase(id) > 0;
}

size_t run_pending() {
    auto &q = mq();
    size_t count = 0;
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        for (auto &fn : q.next_pass) q.items.push_back(std::move(fn));
        q.next_pass.clear();
    }
    for (;;) {
        // Declared inside the loop so that the closure and its captures are destroyed before the
        // next one is taken, with the mutex released.
        std::function<void()> fn;
        {
            std::lock_guard<std::mutex> lock(q.mutex);
            if (!take_one(q, fn)) return count;
        }
        fn();
        count++;
    }
}

bool run_until(const std::function<bool()> &done, double timeout_seconds) {
    auto &q = mq();
    // The timeout runs on the steady clock even when the queue's own clock is replaced.
    double end = steady_now() + timeout_seconds;
    for (;;) {
        run_pending();
        if (done && done()) return true;
        double now = steady_now();
        if (now >= end) return done ? done() : false;
        std::unique_lock<std::mutex> lock(q.mutex);
        // Checked under the mutex that the wait releases: a post made since the pass is either
        // seen here or wakes the wait.
        if (!q.items.empty() || !q.next_pass.empty()) continue;
        // Wake at least every 10 ms so that done() is polled even without posts.
        double limit = std::min(end, now + 0.01);
        // Due times on a replaced clock cannot be compared with steady time, so they do not
        // shorten the wait.
        if (!q.clock) limit = next_due(q, limit);
        q.cv.wait_until(lock, steady_point(limit));
    }
}

size_t run_for(double seconds) {
    size_t count = 0;
    auto &q = mq();
    double end = steady_now() + seconds;
    for (;;) {
        count += run_pending();
        double now = steady_now();
        if (now >= end) return count;
        std::unique_lock<std::mutex> lock(q.mutex);
        if (!q.items.empty() || !q.next_pass.empty()) continue;
        // A replaced clock can make a timer due at a moment steady time cannot foretell, so it is
        // polled every 10 ms; otherwise the wait lasts until the next timer or the end.
        double limit = q.clock ? std::min(end, now + 0.01) : next_due(q, end);
        q.cv.wait_until(lock, steady_point(limit));
    }
}

double seconds_to_next_timer() {
    auto &q = mq();
    std::lock_guard<std::mutex> lock(q.mutex);
    if (q.timers.empty()) return -1.0;
    double due = next_due(q, q.timers.begin()->second.due);
    double s = due - clock_now(q);
    // An overdue timer gives 0, since a negative result means that there are no timers.
    return s < 0 ? 0 : s;
}

// The hook must not call this itself: the wait below would then be for its own call to end.
void set_wakeup_hook(std::function<void()> hook) {
    auto &q = mq();
    std::unique_lock<std::mutex> lock(q.mutex);
    q.wakeup = std::move(hook);
    // The old hook's owner may go as soon as this returns: calls of it begun on other
    // threads end first.
    q.wakeups_over.wait(lock, [&] { return q.wakeups_running == 0; });
}

// The clock function is called with the mutex held, so it must not call back into the queue.
void set_clock(std::function<double()> now_fn) {
    auto &q = mq();
    std::lock_guard<std::mutex> lock(q.mutex);
    // Pending timers keep their delays across the change.
    double old_now = clock_now(q);
    q.clock = std::move(now_fn);
    double new_now = clock_now(q);
    // A timer due at 105 when the old clock says 100 moves to 5 if the new one says 0.
    for (auto &kv : q.timers) kv.second.due += new_now - old_now;
}

bool clock_is_replaced() {
    std::lock_guard<std::mutex> lock(mq().mutex);
    return static_cast<bool>(mq().clock);
}

double now() {
    auto &q = mq();
    std::lock_guard<std::mutex> lock(q.mutex);
    return clock_now(q);
}

}  // namespace main_queue
