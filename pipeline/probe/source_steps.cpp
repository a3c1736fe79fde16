/*
 * Keeps one process-wide hook, atomically replaceable from another thread, and calls it on the
 * thread taking the step.
 */
#include "pipeline/probe/source_steps.h"

#include <atomic>

namespace {

std::atomic<SourceStepHook> g_hook{nullptr};

}  // namespace

void source_step_set_hook_for_tests(SourceStepHook hook) { g_hook.store(hook); }

void source_step(SourceStep step, const char *path) {
    if (const SourceStepHook hook = g_hook.load()) hook(step, path);
}
