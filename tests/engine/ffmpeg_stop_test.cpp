// A stop heard while FFmpeg opens a file. The file is a short MPEG program stream followed
// by 1.5 GB of zeros (a hole, which takes no disk space): an honest file FFmpeg is slow to
// open, its stream info scanning the zeros for a start code byte by byte (about ten seconds
// here), once for the probe and again when the render opens its source. A signal to the
// built executable in either open, or the task's cancel request as the window's Stop and
// Remove make it, ends the run within a second or two, as a stop: never as an unusable
// input file or a failure. The snapshot job stops the same way. The stop comes once the
// open has read well into the zeros.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/hap_process_task.h"
#include "model/settings/global_settings.h"
#include "model/settings/setting.h"
#include "platform/core/main_queue.h"
#include "testutil/spawn.h"
#include "testutil/testutil.h"

#ifndef ZELQA_EXE
#error "ZELQA_EXE must name the built executable"
#endif

namespace {

using testutil::shell_quote;
using Clock = std::chrono::steady_clock;

std::string last_line(const std::string &text) {
    std::string t = text;
    while (!t.empty() && t.back() == '\n') t.pop_back();
    const size_t nl = t.rfind('\n');
    return nl == std::string::npos ? t : t.substr(nl + 1);
}

double elapsed_seconds(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Whether the process catches SIGINT: its handler is in place (a job that prints nothing
// before its probe).
bool catches_sigint(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGINT - 1)) & 1;
    return false;
}

// The processes whose parent is `pid`.
std::vector<pid_t> children(pid_t pid) {
    std::vector<pid_t> found;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(e.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The parent's pid is the second field after the command's closing parenthesis.
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(line.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        if (fields >> state >> parent && parent == pid) found.push_back(pid_t(std::stol(name)));
    }
    return found;
}

// How far into `path` the process `pid` or (with `children`) one of its children has read:
// the largest position of their descriptors open on it; -1 when none is.
int64_t read_position(pid_t pid, const std::string &path, bool with_children = true) {
    int64_t at = -1;
    const std::string proc = "/proc/" + std::to_string(pid);
    std::error_code ec;
    for (const auto &fd : std::filesystem::directory_iterator(proc + "/fd", ec)) {
        std::error_code lec;
        if (std::filesystem::read_symlink(fd.path(), lec).string() != path) continue;
        std::ifstream info(proc + "/fdinfo/" + fd.path().filename().string());
        for (std::string line; std::getline(info, line);)
            if (line.rfind("pos:", 0) == 0) at = std::max<int64_t>(at, std::stoll(line.substr(4)));
    }
    if (with_children)
        for (const pid_t child : children(pid)) at = std::max(at, read_position(child, path));
    return at;
}

// The open has read this far into the zeros: it is scanning them.
constexpr int64_t kWellIntoTheZeros = int64_t(64) << 20;

class FfmpegStop : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new testutil::TempDir();
        testutil::ffmpeg_fixture("-f lavfi -i testsrc2=size=64x64:rate=25 -t 1 -c:v mpeg2video -f mpeg", slow());
        std::filesystem::resize_file(slow(), uintmax_t(3) << 29);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string slow() { return dir_->file("slow.mpg"); }
    static testutil::TempDir *dir_;
};

testutil::TempDir *FfmpegStop::dir_ = nullptr;

TEST_F(FfmpegStop, SignalWhileFfmpegOpensASlowFile) {
    testutil::TempDir &dir = *dir_;
    const std::string src = slow();
    const struct {
        const char *stage;
        const char *job;
        const char *wait_for;  // the line after which the open runs; none: the handler in place
        int sig;
        bool own;  // the program's own open, not its check's: the source's, opened ahead while
                   // the check runs
    } cases[] = {
        {"probe", "--cmd_line_render", "INFO : Use command line render\n", SIGINT, false},
        {"source open", "--cmd_line_render", "INFO : Use command line render\n", SIGTERM, true},
        {"snapshot probe", "--cmd_line_snapshot", nullptr, SIGINT, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stage);
        const std::string out = dir.file(std::string(c.stage) + "/out.mov");
        testutil::SpawnedProgram p(ZELQA_EXE, {c.job, "-i", src, "-o", out});
        if (c.wait_for) {
            ASSERT_TRUE(p.wait_for_output(c.wait_for, 300.0)) << p.out();
        } else {
            const Clock::time_point start = Clock::now();
            while (!catches_sigint(p.pid()) && elapsed_seconds(start) < 60.0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ASSERT_TRUE(catches_sigint(p.pid())) << p.out();
        }
        const Clock::time_point start = Clock::now();
        // As last seen: the open closes and opens the file again between its stages.
        int64_t at = -1;
        while ((at = read_position(p.pid(), src, !c.own)) < kWellIntoTheZeros && elapsed_seconds(start) < 120.0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        printf("[ %s ] %.2f s to read into the zeros\n", c.stage, elapsed_seconds(start));
        ASSERT_GE(at, kWellIntoTheZeros) << p.out();
        ASSERT_EQ(p.out().find("INFO : Start step"), std::string::npos) << "the open was over: " << p.out();
        p.send_signal(c.sig);
        const Clock::time_point sent = Clock::now();
        ASSERT_TRUE(p.wait_for_exit(120.0)) << p.out();
        const double took = elapsed_seconds(sent);
        const testutil::ProgramResult r = p.finish();
        printf("[ stop in the %s ] %.2f s from the signal to the exit\n", c.stage, took);
        // Within 2 s, with room for a loaded machine; the open alone would take seconds more.
        EXPECT_LT(took, 4.0) << r.out;
        EXPECT_EQ(r.signal, 0) << r.out;
        EXPECT_EQ(r.status, 3) << r.out;
        EXPECT_NE(r.out.find("INFO : Received stop signal\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Invalid input file"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Processing failed"), std::string::npos) << r.out;
        EXPECT_EQ(last_line(r.out).rfind("ERROR : Processing stopped", 0), 0u) << r.out;
        std::error_code ec;
        EXPECT_FALSE(std::filesystem::exists(out, ec)) << "nothing was written";
        EXPECT_FALSE(std::filesystem::exists(dir.file(std::string(c.stage) + "/out.jpg"), ec)) << "nothing was written";
    }
}

// The window's Stop and Remove: a cancel request while the task's run opens its source.
TEST_F(FfmpegStop, CancelRequestWhileFfmpegOpensASlowFile) {
    main_queue::bind_to_current_thread();
    Setting setting;
    setting.set_default_preset_cmd_rendering();
    RqTaskRef rq = RqTask::init_with_main_filepath_and_settings(slow(), GlobalSettings::init());
    ASSERT_FALSE(rq->error) << rq->error.value_or("");
    rq->set_new_setting(setting);
    rq->set_custom_out_path_at_index(dir_->file("task/out.mov"), 0);
    rq->refresh_cache_target_properties();
    auto t = HAPProcessTask::init_with_rq_task(rq);
    ASSERT_FALSE(t->error()) << t->error().value_or("");
    for (bool remove : {false, true}) {
        SCOPED_TRACE(remove ? "Remove" : "Stop");
        // A descriptor the task keeps on the file from before has not read into it.
        ASSERT_LT(read_position(getpid(), slow()), kWellIntoTheZeros) << "the file is read before the run";
        t->start_process();
        // The run's build: the outputs are made, then the source is opened.
        ASSERT_TRUE(main_queue::run_until([&] { return read_position(getpid(), slow()) >= kWellIntoTheZeros; }, 120.0));
        ASSERT_TRUE(t->is_bg_process_running());
        ASSERT_EQ(t->step(), uint32_t(ProcessTaskStep_Unknown)) << "the open was over";
        const Clock::time_point asked = Clock::now();
        if (remove) {
            t->stop_process();
        } else {
            t->ask_cancel_state();
            ASSERT_TRUE(main_queue::run_until([&] { return !t->is_bg_process_running(); }, 120.0));
            t->wait_end();
        }
        const double took = elapsed_seconds(asked);
        printf("[ %s in the source open ] %.2f s from the request to the end\n", remove ? "Remove" : "Stop", took);
        EXPECT_LT(took, 4.0);
        EXPECT_EQ(t->current_state(), uint64_t(RqTaskState_Cancel));
        EXPECT_FALSE(t->have_error_processing());
        for (const std::string &line : t->get_log_line_from(0))
            EXPECT_EQ(line.find("Fatal error"), std::string::npos) << line;
    }
}

}  // namespace
