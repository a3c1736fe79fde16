/*
 * Keeps one process-wide hook in an atomic, so it may change while other threads pass points.
 */
#include "platform/core/stop_points.h"

#include <atomic>

namespace {

std::atomic<StopPointHook> g_hook{nullptr};

}  // namespace

void stop_points_set_hook(StopPointHook hook) { g_hook.store(hook); }

void stop_point_pass() {
    if (const StopPointHook hook = g_hook.load(std::memory_order_relaxed)) hook();
}
