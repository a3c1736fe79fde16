#pragma once
// Work the interface takes off its main thread (file probing, frame decoding): on the
// global queue unless a runner is installed. Interface tests install one that runs the
// work at once on their own thread, or when they choose; an empty function restores the
// global queue.
#include <functional>

using OffMainRunner = std::function<void(std::function<void()>)>;
void dispatch_async_off_main(std::function<void()> fn);
void set_off_main_runner(OffMainRunner runner);
