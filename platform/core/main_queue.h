#pragma once
// The main queue: closures and one-shot timers run on the main thread.
//
// Console jobs drive it themselves with run_for(); the windowed application drives
// it from its event loop through the wake-up hook. Any thread may post.
#include <cstdint>
#include <functional>

using MainQueueTimerId = uint64_t;

namespace main_queue {

// The thread that drives the queue. None until bound: the program binds its own thread
// before it starts any other.
void bind_to_current_thread();
bool is_main_thread();
// Whether a thread has been bound.
bool has_main_thread();

void post(std::function<void()> fn);
// As post, but never on the pass that is running: run_pending leaves what was posted this
// way during its own pass to the next one, so that a long job cut into steps lets the
// event loop handle its events between two steps.
void post_next_pass(std::function<void()> fn);
// One-shot timer; returns an id for cancel(). Ids are never 0.
MainQueueTimerId post_delayed(double seconds, std::function<void()> fn);
// Returns true when the timer was still pending.
bool cancel(MainQueueTimerId id);

// Runs due closures and timers on the calling thread for about `seconds`.
// Returns the number of closures run.
size_t run_for(double seconds);
// Runs what is due now and returns at once.
size_t run_pending();
// Serves the queue until done() is true or the timeout passes; returns done().
bool run_until(const std::function<bool()> &done, double timeout_seconds);

// Seconds until the next timer is due (negative when none is pending).
double seconds_to_next_timer();
// Called (from any thread) whenever something is posted; lets an event loop wake up.
// Returns once calls of the previous hook begun on other threads are over (so its owner
// may then go); the hook itself must not set it.
void set_wakeup_hook(std::function<void()> hook);

// The clock that times the timers, in seconds. By default a steady clock; tests install
// a manual one (and then move time themselves: run_for and run_until wait in real time
// and are not meant for a replaced clock). Passing nullptr restores the steady clock.
void set_clock(std::function<double()> now);
bool clock_is_replaced();
double now();

}  // namespace main_queue
