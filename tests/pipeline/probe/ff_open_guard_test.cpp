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

// How a check ends, and the line that says so for an empty file: past its processor time
// (its limit's SIGXCPU, or its own word) or its memory (its own word, as its allocations
// fail) the file is refused for its cost, as before; killed with SIGKILL before its processor
// time ran out, it was killed from outside the program, and the file is not blamed.
TEST_F(OpenGuardStandIn, EachEndOfTheCheckIsSaidForWhatItIs) {
    const std::string cost = "Fail to get information : Opening the file takes more than ";
    const std::string cpu = std::to_string(ff_open_budget(0).cpu_seconds) + " s of processor time";
    const struct {
        const char *name, *body;
        std::string said;
    } cases[] = {
        {"killed from outside", "kill -KILL $$", kFfCheckKilledText},
        {"past its processor time", "kill -XCPU $$", cost + cpu + ", more than its 0 bytes allow"},
        {"said its time", "printf 'time 1990 4096\\n\\n' >&3; exit 1", cost + cpu + ", more than its 0 bytes allow"},
        {"said its memory", "printf 'memory 20 524288\\n\\n' >&3; exit 1",
         cost + "512 MB of memory, more than its 0 bytes allow"},
        {"said FFmpeg's failure", "printf 'failed 3 4096\\nFail to get information : Can'\\''t open file\\n' >&3; exit 1",
         "Fail to get information : Can't open file"},
        {"passed", "printf 'passed 3 4096\\n\\n' >&3", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        check_runs(c.body);
        EXPECT_EQ(check_failure(), c.said);
    }
}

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
