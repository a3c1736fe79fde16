// Compiled into every unit-test program: the diagnostics of the code under test stay on
// standard output, where the tests read them. Programs the tests start keep the default.
// Weak: a test program that does not link the logger has no diagnostics to turn on.
void zlog_set_debug(bool on) __attribute__((weak));

namespace {
const bool g_debug_lines_on = [] {
    if (zlog_set_debug) zlog_set_debug(true);
    return true;
}();
}  // namespace
