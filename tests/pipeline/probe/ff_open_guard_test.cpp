// The open check's side in this process, against stand-in checks: small shell scripts run
// as the check's program, each ending or answering as a check may, so that what the
// program makes of each end is seen without FFmpeg's work on a costly file.
#include "pipeline/probe/ff_open_guard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/core/errors.h"
#include "platform/core/log.h"
#include "testutil/testutil.h"

namespace {

class OpenGuardStandIn : public testing::Test {
protected:
    void SetUp() override {
        source_ = dir_.file("source.mp4");
        testutil::write_file(source_, "", 0);
        // Its record is given to a check only with debug lines off.
        was_debug_ = zlog_debug_enabled();
        zlog_set_debug(false);
    }
    void TearDown() override {
        ff_open_guard_set_program("");
        zlog_set_debug(was_debug_);
    }
    // The check's program from now on: a script of `body`, its answer written to descriptor 3.
    void check_runs(const std::string &body) {
        const std::string script = dir_.file("check" + std::to_string(++scripts_) + ".sh");
        const std::string text = "#!/bin/sh\n" + body + "\n";
        testutil::write_file(script, text.data(), text.size());
        ASSERT_EQ(chmod(script.c_str(), 0755), 0);
        ff_open_guard_set_program(script);
    }
    // The check of the source: its failure's text, empty when it passed.
    std::string check_failure() {
        try {
            ff_open_guard_check(source_.c_str(), true, true, true);
        } catch (const ProcessError &e) { return e.what(); }
        return std::string();
    }

    testutil::TempDir dir_;
    std::string source_;
    int scripts_ = 0;
    bool was_debug_ = false;
};

// A descriptor this process holds without close-on-exec does not reach a check it spawns:
// only the answer's (3) and the standard ones are open there.
TEST_F(OpenGuardStandIn, TheCheckGetsNoDescriptorOfThisProcess) {
    const int held = open(source_.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    const int marker = fcntl(held, F_DUPFD, 200);
    close(held);
    ASSERT_GE(marker, 200);
    const std::string fd = std::to_string(marker);
    check_runs("for n in 0 1 2 3 " + fd + "; do [ -e /proc/$$/fd/$n ] && open=\"$open $n\"; done\n"
               "printf 'failed 0 0\\nopen:%s\\n' \"$open\" >&3; exit 1");
    EXPECT_EQ(check_failure(), "open: 0 1 2 3");
    close(marker);
}

}  // namespace
