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

#include "pipeline/probe/media_info.h"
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

std::string hex_of(const std::string &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        out += digits[uint8_t(c) >> 4];
        out += digits[uint8_t(c) & 15];
    }
    return out;
}

// The record a check gives back is read only when each of its values is one the probe gives,
// and it is the record of the file asked: else the file is refused with a line. A check that
// gives none (a program of another build) leaves the description to this process.
TEST_F(OpenGuardStandIn, TheCheckRecordIsReadOnlyWhenItHolds) {
    const auto record = [&](void (*change)(MediaInfo *)) {
        MediaInfo *m = new_media_info();
        m->filepath = clone_str(source_.c_str());
        m->ext = clone_str("mp4");
        m->video_src_type = MediaInfoVideoSrc_Ffmpeg;
        m->have_video = true;
        m->nb_frames = 7;
        if (change) change(m);
        const std::string bytes = media_info_to_bytes(m);
        free_media_info(&m);
        return hex_of(bytes);
    };
    const std::string invalid = "Fail to get information : The file's check gave an invalid record";
    const struct {
        const char *name;
        std::string answer;
        std::string said;
        bool described;
    } cases[] = {
        {"the file's record", record(nullptr), "", true},
        {"none", "", "", false},
        {"a bool of 2", record([](MediaInfo *m) {
             const uint8_t two = 2;
             memcpy(&m->is_hap, &two, 1);
         }),
         invalid, false},
        {"another file's record", record([](MediaInfo *m) {
             free(m->filepath);
             m->filepath = clone_str("/etc/passwd");
         }),
         invalid, false},
        {"another reader's settings", record([](MediaInfo *m) { m->force_ff = true; }), invalid, false},
        {"not hexadecimal", "zz", invalid, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        check_runs("printf 'passed 3 4096\\n%s\\n' '" + c.answer + "' >&3");
        MediaInfo *info = new_media_info();
        info->filepath = clone_str(source_.c_str());
        info->ext = clone_str("mp4");
        std::string said;
        bool described = false;
        try {
            described = ff_open_guard_probe(info, true, true, true);
        } catch (const ProcessError &e) { said = e.what(); }
        EXPECT_EQ(said, c.said);
        EXPECT_EQ(described, c.described);
        // Kept as this process had it unless the record was read.
        EXPECT_EQ(info->nb_frames, c.described ? 7u : 0u);
        EXPECT_STREQ(info->filepath, source_.c_str());
        free_media_info(&info);
    }
}

}  // namespace
