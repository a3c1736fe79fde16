/*
 * Formats text and sends it out: zlog to a replaceable sink or to standard error, console_line and
 * zdebug to standard output. The first two pass their text through log_escape, while zdebug prints
 * it as formatted. The debug switch gates zdebug and zlog's standard error path, but not the sink.
 * g_log_mutex guards the sink and keeps the two writes of a zlog line together.
 */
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
        // Only -1 is replaced, so a zlog_set_debug made meanwhile on another thread keeps its
        // value, and the reload below returns whichever came first.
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
    // Seen as it comes when the output is a pipe, as the console's own lines are.
    fflush(stdout);
}

void zlog_set_sink(std::function<void(const std::string &line)> sink) {
    std::lock_guard<std::mutex> lock(g_log_mutex);
    g_sink = std::move(sink);
}

std::string log_escape(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // As a signed char, bytes from 0x80 up would be negative and get escaped, which would
        // break UTF-8 text.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u != 0x7F) {
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            static const char kHex[] = "0123456789abcdef";
            out += "\\x";
            // High digit first: byte 0x1B ends up as "\x1b".
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
    }
    return out;
}

void console_line(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    // The measuring pass uses up its argument list, so the pass that fills the text needs a copy.
    va_list again;
    va_copy(again, ap);
    const int n = vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string text(n > 0 ? size_t(n) : 0, '\0');
    if (n > 0) vsnprintf(text.data(), text.size() + 1, fmt, again);
    va_end(again);
    const std::string line = log_escape(text) + "\n";
    fputs(line.c_str(), stdout);
    fflush(stdout);
}

void zlog(const char *fmt, ...) {
    // Longer text is cut to 2047 bytes, where console_line measures first and keeps it whole.
    char buf[2048];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    size_t n = 0;
    while (buf[n]) n++;
    // One final line break ends the line; any other is part of the text.
    const std::string line = log_escape(std::string(buf, (n > 0 && buf[n - 1] == '\n') ? n - 1 : n));
    std::unique_lock<std::mutex> lock(g_log_mutex);
    if (g_sink) {
        // Called on a copy and without the mutex, so a sink may itself log or set another sink. A
        // sink just replaced can therefore still receive a line already on its way.
        auto sink = g_sink;
        lock.unlock();
        sink(line);
        return;
    }
    lock.unlock();
    // The user reads the console's own lines and the window; these are for whoever debugs.
    if (!zlog_debug_enabled()) return;
    lock.lock();
    fputs(line.c_str(), stderr);
    fputc('\n', stderr);
}

void zassert_fail(const char *expr, const char *func, const char *file, int line) {
    fprintf(stderr, "Assertion failed: (%s), function %s, file %s, line %d.\n", expr, func, file, line);
    fflush(stderr);
    abort();
}
