// Runs the built executable and checks its output and exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/program_entry.h"
#include "platform/core/main_queue.h"
#include "testutil/spawn.h"
#include "testutil/testutil.h"

#ifndef ZELQA_EXE
#error "ZELQA_EXE must name the built executable"
#endif

namespace {

TEST(ProgramEntry, HelpAndVersion) {
    const std::vector<uint8_t> bytes =
        testutil::read_file(std::string(ZELQA_SOURCE_DIR) + "/tests/engine/data/help.txt");
    const std::string golden(bytes.begin(), bytes.end());
    ASSERT_FALSE(golden.empty());
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--help"}, {"--help", "-i", "x.mov"}, {"-h"}}) {
        const testutil::ProgramResult r = testutil::run_program(ZELQA_EXE, args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, golden);
    }
    const testutil::ProgramResult v = testutil::run_program(ZELQA_EXE, {"--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, "1.0.0\n");
}

// Anything but a console job, the help or the version runs the windowed application the
// executable gives; without one the program says so and fails.
std::vector<std::vector<std::string>> g_window_runs;
int record_window_run(int argc, char **argv) {
    g_window_runs.emplace_back(argv + 1, argv + argc);
    return 7;
}

TEST(ProgramEntry, AnythingElseGoesToTheWindowedApplication) {
    // Exact, case-sensitive match of the first argument only.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{}, {"--HELP"}, {"--help2"}, {"-i", "--help"}}) {
        std::vector<std::string> all{"zelqa_hap_encoder"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (std::string &a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        g_window_runs.clear();
        EXPECT_EQ(program_main(int(all.size()), argv.data(), record_window_run), 7);
        EXPECT_EQ(g_window_runs, std::vector<std::vector<std::string>>{args});
        testing::internal::CaptureStderr();
        EXPECT_EQ(program_main(int(all.size()), argv.data()), 1);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("windowed application"), std::string::npos);
    }
}

// The program hands the window over to the windowed program beside it (found through the
// program's own path, not the current folder) with the same arguments; without that
// program it says which file it looked for and fails.
TEST(ProgramEntry, TheWindowIsTheWindowedProgramBesideTheProgram) {
    testutil::TempDir dir;
    const std::string exe = dir.file("zelqa_hap_encoder");
    ASSERT_EQ(system(("cp " + testutil::shell_quote(ZELQA_EXE) + " " + testutil::shell_quote(exe)).c_str()), 0);
    const testutil::ProgramResult alone = testutil::run_program(exe, {});
    EXPECT_EQ(alone.status, 1);
    EXPECT_NE(alone.err.find("Cannot start the window program " + dir.file("zelqa_hap_encoder_window")),
              std::string::npos)
        << alone.err;

    const std::string window = dir.file("zelqa_hap_encoder_window");
    const std::string script = "#!/bin/sh\necho \"[$*]\"\nexit 5\n";
    testutil::write_file(window, script.data(), script.size());
    ASSERT_EQ(chmod(window.c_str(), 0755), 0);
    const testutil::ProgramResult r = testutil::run_program(exe, {"--HELP", "a b"});
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.out, "[--HELP a b]\n");
}

// In a fresh process: a thread other than the program's uses the main queue first, then
// the program starts. Exits 0 when the queue belongs to the program's thread only.
[[noreturn]] void main_queue_owner_child() {
    std::atomic<bool> first_user_is_main{true};
    std::thread first([&] {
        main_queue::post([] {});
        first_user_is_main = main_queue::is_main_thread();
    });
    first.join();
    char name[] = "zelqa", version[] = "--version";
    char *argv[] = {name, version, nullptr};
    program_main(2, argv);
    std::atomic<bool> other_is_main{true};
    std::thread other([&] { other_is_main = main_queue::is_main_thread(); });
    other.join();
    _exit(!first_user_is_main && main_queue::is_main_thread() && !other_is_main ? 0 : 1);
}

// The main queue belongs to the thread the program runs on, whichever thread used the
// queue first.
TEST(ProgramEntryDeathTest, TheMainQueueBelongsToTheProgramThread) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(main_queue_owner_child(), testing::ExitedWithCode(0), "");
}

}  // namespace
