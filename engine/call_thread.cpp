/*
 * Passes one call at a time to a worker thread through fields guarded by mutex_. start() fills
 * call_ and sets running_; loop() runs the call unlocked, then stores its exception and clears
 * running_. One condition variable wakes both sides.
 */
#include "engine/call_thread.h"

#include <chrono>
#include <utility>

CallThread::~CallThread() {
    {
        std::lock_guard<std::mutex> g(mutex_);
        quit_ = true;
    }
    changed_.notify_all();
    // Joined with the mutex released, since loop() must take it again to finish.
    if (thread_.joinable()) thread_.join();
}

void CallThread::start(std::function<void()> fn) {
    std::lock_guard<std::mutex> g(mutex_);
    if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
    call_ = std::move(fn);
    failure_ = nullptr;
    running_ = true;
    changed_.notify_all();
}

bool CallThread::wait_for(double seconds) {
    std::unique_lock<std::mutex> l(mutex_);
    if (!changed_.wait_for(l, std::chrono::duration<double>(seconds), [this] { return !running_; })) return false;
    // Emptied as it is thrown, so a later wait returns true.
    if (std::exception_ptr failure = std::exchange(failure_, nullptr)) std::rethrow_exception(failure);
    return true;
}

bool CallThread::busy() const {
    std::lock_guard<std::mutex> g(mutex_);
    return running_;
}

void CallThread::loop() {
    std::unique_lock<std::mutex> l(mutex_);
    for (;;) {
        changed_.wait(l, [this] { return quit_ || (running_ && call_); });
        // Tests call_, not quit_: a call stored before destruction still runs.
        if (!call_) return;
        std::function<void()> call = std::move(call_);
        // A moved-from std::function may still test non-empty.
        call_ = nullptr;
        l.unlock();
        std::exception_ptr failure;
        try {
            call();
        } catch (...) { failure = std::current_exception(); }
        l.lock();
        failure_ = failure;
        running_ = false;
        changed_.notify_all();
    }
}
