#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/log.h"

namespace {

// A file name holding a line break or another control character stays on its log line.
TEST(LogEscape, ControlCharactersAreWrittenOut) {
    const struct {
        std::string text, logged;
    } cases[] = {
        {"plain name.mov", "plain name.mov"},
        {"two\nlines.mov", "two\\nlines.mov"},
        {std::string("cr\r tab\t nul") + '\0' + " esc\x1b del\x7f", "cr\\r tab\\t nul\\x00 esc\\x1b del\\x7f"},
        {"caf\xc3\xa9 \xe2\x80\xa8.mov", "caf\xc3\xa9 \xe2\x80\xa8.mov"},  // UTF-8 stays
    };
    for (const auto &c : cases) EXPECT_EQ(log_escape(c.text), c.logged);

    std::vector<std::string> lines;
    zlog_set_sink([&](const std::string &l) { lines.push_back(l); });
    zlog("Import error : %s : %s\n", "/tmp/a\nb.mov", "Not a regular file");
    zlog_set_sink(nullptr);
    EXPECT_EQ(lines, (std::vector<std::string>{"Import error : /tmp/a\\nb.mov : Not a regular file"}));
}

// Without a sink, log lines reach standard error only when debugging is on: the window
// program and the console jobs print nothing of them by default.
TEST(Log, StandardErrorOnlyWhenDebugging) {
    const bool was = zlog_debug_enabled();
    for (const bool debug : {false, true}) {
        SCOPED_TRACE(debug);
        zlog_set_debug(debug);
        testing::internal::CaptureStderr();
        zlog("Add history level : %s", "Load");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), debug ? "Add history level : Load\n" : "");
    }
    zlog_set_debug(was);
}

}  // namespace
