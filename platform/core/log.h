#pragma once
// System-log substitute: interface and model code log here (standard error, only when
// ZELQA_DEBUG is set; see zlog_debug_enabled).
// Processing code and console jobs print their own lines on standard output.

#include <functional>
#include <string>

// Lines go out with their control characters escaped (see log_escape), so that a file
// name holding a line break stays on its line.
void zlog(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// The text with each control character written out: "\n", "\r", "\t", else "\xHH"
// (DEL included). Other bytes, UTF-8 ones included, stay as they are.
std::string log_escape(const std::string &text);

// A line for the user on standard output (INFO, WARNING, ERROR lines of the console jobs):
// formatted, its control characters escaped as log lines are, ended with a line break
// and flushed. The format gives one line, without its line break.
void console_line(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Replaces standard error as the destination of zlog lines (without the final line
// break), whether or not debugging is on; nullptr restores standard error. Tests capture
// the log with it.
void zlog_set_sink(std::function<void(const std::string &line)> sink);

// Diagnostics of our own, for whoever debugs the program: off by default; on when the
// environment variable ZELQA_DEBUG is set to anything but "" or "0", or after
// zlog_set_debug(true). They are printed on standard output, in order with the lines a
// user reads there.
void zdebug(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
bool zlog_debug_enabled();
void zlog_set_debug(bool on);

// Always-on assertion: reports expression, function, file and line, then aborts.
[[noreturn]] void zassert_fail(const char *expr, const char *func, const char *file, int line);
#define ZASSERT(e) ((e) ? (void)0 : zassert_fail(#e, __func__, __FILE__, __LINE__))
