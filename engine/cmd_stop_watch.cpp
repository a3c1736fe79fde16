/*
 * Ends a console job that does not react to a stop signal. A detached thread sleeps on a semaphore
 * until the signal handler posts it, waits out a grace period, then races the job for one atomic
 * state. Whichever moves g_state away from kOpen first decides who ends the program, so the job
 * has to call cmd_stop_watch_hold before it writes an output.
 */
#include "engine/cmd_stop_watch.h"

#include <semaphore.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <thread>

#include "engine/hap_standalone_process.h"
#include "platform/core/file_create.h"
#include "platform/core/log.h"

namespace {

constexpr auto kStopGrace = std::chrono::milliseconds(1500);

enum : int { kOpen = 0, kHeldByJob = 1, kEndedByWatch = 2 };

sem_t g_wake;
std::atomic<bool> g_started{false};
std::atomic<int> g_state{kOpen};
std::atomic<bool> g_received_said{false};

[[noreturn]] void wait_for_the_end() {
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

void watch() {
    // A signal handler that interrupts sem_wait makes it fail with EINTR, which is not a wake, so
    // the wait starts again.
    while (sem_wait(&g_wake) != 0 && errno == EINTR) {
    }
    std::this_thread::sleep_for(kStopGrace);
    int open = kOpen;
    if (!g_state.compare_exchange_strong(open, kEndedByWatch)) return;
    if (!g_received_said.load()) console_line("INFO : %s", "Received stop signal");
    for (const FilePartRemoval &r : file_parts_remove_at_exit())
        console_line("%s", process_output_removal_line({r.part, r.error}).c_str());
    console_line("ERROR : %s", "Processing stopped");
    // _exit flushes no stdio buffers and runs no static destructors, which the job's live threads
    // could still depend on; the flush has to come first.
    fflush(nullptr);
    _exit(3);
}

}  // namespace

void cmd_stop_watch_start() {
    if (g_started.exchange(true)) return;
    if (sem_init(&g_wake, 0, 0) != 0) {
        g_started.store(false);
        return;
    }
    try {
        std::thread(watch).detach();
    } catch (const std::system_error &) {
        // Without the watch a stop is heard where FFmpeg asks.
    }
}

void cmd_stop_watch_wake() {
    if (g_started.load()) sem_post(&g_wake);
}

void cmd_stop_watch_hold() {
    int open = kOpen;
    // A failed exchange puts the current state in open, so a repeated hold returns as well and
    // only kEndedByWatch goes on to block.
    if (g_state.compare_exchange_strong(open, kHeldByJob) || open == kHeldByJob) return;
    wait_for_the_end();
}

void cmd_stop_watch_received_said() { g_received_said.store(true); }
