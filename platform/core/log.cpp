#include "platform/core/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {
std::mutex g_log_mutex;
std::function<void(const std::string &)> g_sink;
}  // namespace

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
