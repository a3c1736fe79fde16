#pragma once
// A thread of its own that runs one call at a time for a caller that may stop waiting for
// it: a call given up on goes on alone (a picture in FFmpeg's hands cannot be taken back),
// and its owner frees what it uses only once it has ended. Deleting the record waits for
// the call under way.
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

class CallThread {
public:
    CallThread() = default;
    ~CallThread();
    CallThread(const CallThread &) = delete;
    CallThread &operator=(const CallThread &) = delete;

    // Starts fn on the thread (made at the first call); the call before must have ended.
    // Throws std::system_error when the thread cannot be made.
    void start(std::function<void()> fn);
    // Waits up to `seconds` for the call to end: true once it has, what it threw thrown
    // again here; false while it runs.
    bool wait_for(double seconds);
    // Whether a call runs.
    bool busy() const;

private:
    void loop();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> call_;
    std::exception_ptr failure_;
    bool running_ = false;
    bool quit_ = false;
    std::thread thread_;
};
