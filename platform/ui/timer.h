#pragma once
// Timers on the main queue (NSTimer): one-shot or repeating, stopped by invalidate()
// or by destruction. Timed by the main-queue clock, so tests move them by hand.
#include <cstdint>
#include <functional>
#include <memory>

namespace ui {

class Timer {
public:
    // Starts at once; the first fire comes `interval` seconds later.
    static std::unique_ptr<Timer> scheduled(double interval, bool repeats, std::function<void()> fn);
    ~Timer();
    Timer(const Timer &) = delete;
    Timer &operator=(const Timer &) = delete;

    void invalidate();
    bool is_valid() const { return valid_; }
    double time_interval() const { return interval_; }

private:
    Timer(double interval, bool repeats, std::function<void()> fn);
    void arm();
    double interval_;
    bool repeats_;
    bool valid_ = true;
    uint64_t pending_ = 0;
    std::function<void()> fn_;
    std::shared_ptr<Timer *> self_;  // lets a queued fire see that the timer is gone
};

}  // namespace ui
