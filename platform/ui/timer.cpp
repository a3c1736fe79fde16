#include "platform/ui/timer.h"

#include "platform/core/main_queue.h"

namespace ui {

std::unique_ptr<Timer> Timer::scheduled(double interval, bool repeats, std::function<void()> fn) {
    std::unique_ptr<Timer> t(new Timer(interval, repeats, std::move(fn)));
    t->arm();
    return t;
}

Timer::Timer(double interval, bool repeats, std::function<void()> fn)
    : interval_(interval), repeats_(repeats), fn_(std::move(fn)), self_(std::make_shared<Timer *>(this)) {}

Timer::~Timer() { invalidate(); }

void Timer::arm() {
    std::weak_ptr<Timer *> weak = self_;
    // A repeating timer of period 0 would never let the queue drain: NSTimer takes 0.1 ms.
    double delay = repeats_ && interval_ <= 0 ? 0.0001 : interval_;
    pending_ = main_queue::post_delayed(delay, [weak] {
        auto s = weak.lock();
        if (!s) return;
        Timer *t = *s;
        t->pending_ = 0;
        if (!t->valid_) return;
        if (t->repeats_) t->arm();
        else t->valid_ = false;
        auto fn = t->fn_;  // the callback may destroy the timer
        fn();
    });
}

void Timer::invalidate() {
    valid_ = false;
    if (pending_) main_queue::cancel(pending_);
    pending_ = 0;
}

}  // namespace ui
