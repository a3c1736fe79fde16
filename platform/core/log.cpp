#include "platform/core/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {
std::mutex g_log_mutex;
std::function<void(const std::string &)> g_sink;

// -1 until the environment has been read.
std::atomic<int> g_debug{-1};

bool debug_from_environment() {
    const char *v = getenv("ZELQA_DEBUG");
    return v && *v && strcmp(v, "0") != 0;
}
}  // namespace

bool zlog_debug_enabled() {
    int on = g_debug.load(std::memory_order_relaxed);
    if (on < 0) {
        int unset = -1;
        g_debug.compare_exchange_strong(unset, debug_from_environment() ? 1 : 0);
        on = g_debug.load();
    }
    return on == 1;
}

void zlog_set_debug(bool on) { g_debug.store(on ? 1 : 0); }

void zdebug(const char *fmt, ...) {
    if (!zlog_debug_enabled()) return;
    va_list ap;
    va_start(ap, fmt);
    vprintf(fmt, ap);
    va_end(ap);
}

void zlog_set_sink(std::function<void(const std::string &line)> sink) {
    std::lock_guard<std::mutex> lock(g_log_mutex);
    g_sink = std::move(sink);
}

void zlog(const char *fmt, ...) {
    char buf[2048];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    std::unique_lock<std::mutex> lock(g_log_mutex);
    size_t n = 0;
    while (buf[n]) n++;
    if (g_sink) {
        auto sink = g_sink;
        lock.unlock();
        sink(std::string(buf, (n > 0 && buf[n - 1] == '\n') ? n - 1 : n));
        return;
    }
    fputs(buf, stderr);
    if (n == 0 || buf[n - 1] != '\n') fputc('\n', stderr);
}

void zassert_fail(const char *expr, const char *func, const char *file, int line) {
    fprintf(stderr, "Assertion failed: (%s), function %s, file %s, line %d.\n", expr, func, file, line);
    fflush(stderr);
    abort();
}
