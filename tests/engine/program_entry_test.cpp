// Runs the built executable and checks its output and exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <sstream>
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

// True when `word` stands in `text` as a whole option name, not as the start of a longer one.
bool names_option(const std::string &text, const std::string &word) {
    const auto part_of_name = [](char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'; };
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const bool starts = at == 0 || !part_of_name(text[at - 1]);
        const size_t end = at + word.size();
        if (starts && (end == text.size() || !part_of_name(text[end]))) return true;
    }
    return false;
}

// The help and the manual it names agree: the manual's pages exist, and every option the
// help lists has its place in the manual of the console jobs.
TEST(ProgramEntry, HelpNamesTheManualThatDescribesEveryOption) {
    const testutil::ProgramResult r = testutil::run_program(ZELQA_EXE, {"--help"});
    ASSERT_EQ(r.status, 0);
    const std::string docs = std::string(ZELQA_SOURCE_DIR) + "/";
    std::vector<std::string> pages;
    for (size_t at = r.out.find("docs/"); at != std::string::npos; at = r.out.find("docs/", at + 1)) {
        const size_t end = r.out.find(".md", at);
        ASSERT_NE(end, std::string::npos);
        pages.push_back(r.out.substr(at, end + 3 - at));
    }
    ASSERT_FALSE(pages.empty()) << "the help names no manual";
    for (const std::string &page : pages)
        EXPECT_FALSE(testutil::read_file(docs + page).empty()) << page;
    const std::vector<uint8_t> bytes = testutil::read_file(docs + pages.front());
    const std::string manual(bytes.begin(), bytes.end());
    std::istringstream lines(r.out);
    int options = 0;
    for (std::string line; std::getline(lines, line);) {
        const size_t start = line.find_first_not_of('\t');
        if (start == std::string::npos || line[start] != '-' || (start != 0 && start != 1)) continue;
        const size_t end = line.find_first_of(" :", start);
        const std::string option = line.substr(start, end - start);
        ++options;
        EXPECT_TRUE(names_option(manual, option)) << option << " is not in " << pages.front();
    }
    EXPECT_GT(options, 20);
}

// Sets or unsets environment variables for the life of the object (nullptr unsets).
class ScopedEnvironment {
public:
    ScopedEnvironment(std::initializer_list<std::pair<const char *, const char *>> values) {
        for (const auto &[name, value] : values) {
            const char *old = getenv(name);
            saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
            if (value)
                setenv(name, value, 1);
            else
                unsetenv(name);
        }
    }
    ~ScopedEnvironment() {
        for (const auto &[name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// An offscreen window: the display check lets it through wherever the tests run.
ScopedEnvironment offscreen() { return ScopedEnvironment{{"QT_QPA_PLATFORM", "offscreen"}}; }

// Anything but a console job, the help or the version runs the windowed application the
// executable gives; without one the program says so and fails.
std::vector<std::vector<std::string>> g_window_runs;
int record_window_run(int argc, char **argv) {
    g_window_runs.emplace_back(argv + 1, argv + argc);
    return 7;
}

TEST(ProgramEntry, AnythingElseGoesToTheWindowedApplication) {
    const ScopedEnvironment env = offscreen();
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
    const ScopedEnvironment env = offscreen();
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

// Without a display (over SSH, say) the window would abort in Qt: either program says so in
// one line, with how the console jobs run, and fails before anything of Qt loads. A display
// named, or a platform Qt is told to use, lets the window start.
TEST(ProgramEntry, WithoutADisplayTheWindowSaysHowTheConsoleJobsRun) {
    const std::string line =
        "ERROR : No display could be opened (neither DISPLAY nor WAYLAND_DISPLAY is set). Without one, run the "
        "console jobs: --cmd_line_render or --cmd_line_snapshot (see --help).\n";
    const ScopedEnvironment none{{"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}, {"QT_QPA_PLATFORM", nullptr}};
    const std::string exe = ZELQA_EXE;
    const std::string window = exe.substr(0, exe.rfind('/') + 1) + "zelqa_hap_encoder_window";
    for (const std::string &program : {exe, window}) {
        SCOPED_TRACE(program);
        const testutil::ProgramResult r = testutil::run_program(program, {});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, line);
    }

    const struct {
        std::vector<std::string> args;
        const char *variable, *value;
        bool runs;
    } cases[] = {
        {{}, nullptr, nullptr, false},
        {{"--HELP"}, nullptr, nullptr, false},
        {{}, "DISPLAY", ":7", true},
        {{}, "WAYLAND_DISPLAY", "wayland-1", true},
        {{}, "QT_QPA_PLATFORM", "offscreen", true},
        {{}, "DISPLAY", "", false},
        {{"-platform", "offscreen"}, nullptr, nullptr, true},
        {{"--platform", "offscreen"}, nullptr, nullptr, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.variable ? c.variable : "") + " " + (c.args.empty() ? "" : c.args[0]));
        const ScopedEnvironment env = c.variable ? ScopedEnvironment{{c.variable, c.value}} : ScopedEnvironment{};
        std::vector<std::string> all{"zelqa_hap_encoder"};
        all.insert(all.end(), c.args.begin(), c.args.end());
        std::vector<char *> argv;
        for (std::string &a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        g_window_runs.clear();
        testing::internal::CaptureStderr();
        const int status = program_main(int(all.size()), argv.data(), record_window_run);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, c.runs ? 7 : 1);
        EXPECT_EQ(g_window_runs.size(), c.runs ? 1u : 0u);
        EXPECT_EQ(err, c.runs ? "" : line);
    }
}

// A display named that does not answer (a stale one over SSH): either program says so in the
// same one line, naming what the environment names, and exits 1, as without a display; Qt's
// abort (status 134, its own text) never shows. Without Qt's Wayland platform the window
// tries X for a Wayland display too.
TEST(ProgramEntry, ADisplayThatDoesNotAnswerGivesTheLineToo) {
    ASSERT_NE(access("/tmp/.X11-unix/X987", F_OK), 0) << "an X server answers at :987";
    const std::string exe = ZELQA_EXE;
    const std::string window = exe.substr(0, exe.rfind('/') + 1) + "zelqa_hap_encoder_window";
    const struct {
        const char *display, *wayland, *named;
    } cases[] = {
        {":987", nullptr, "DISPLAY=:987"},
        {nullptr, "zelqa-missing-987", "WAYLAND_DISPLAY=zelqa-missing-987"},
    };
    for (const auto &c : cases) {
        const ScopedEnvironment env{{"DISPLAY", c.display},         {"WAYLAND_DISPLAY", c.wayland},
                                    {"QT_QPA_PLATFORM", nullptr},   {"XDG_SESSION_TYPE", nullptr},
                                    {"ZELQA_DEBUG", nullptr}};
        for (const std::string &program : {exe, window}) {
            SCOPED_TRACE(program + " " + c.named);
            const testutil::ProgramResult r = testutil::run_program(program, {});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.signal, 0);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "ERROR : No display could be opened (" + std::string(c.named) +
                                 "). Without one, run the console jobs: --cmd_line_render or --cmd_line_snapshot "
                                 "(see --help).\n");
        }
    }
}

// The window's own platform failure: Qt's reason, when there is one, goes after what the
// environment names, cut to its first line, and the line stays one line.
TEST(ProgramEntryDeathTest, QtsReasonJoinsTheLineOnOneLine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const ScopedEnvironment env{{"DISPLAY", ":5"}, {"WAYLAND_DISPLAY", nullptr}, {"QT_QPA_PLATFORM", nullptr}};
    const std::string tail =
        ". Without one, run the console jobs: --cmd_line_render or --cmd_line_snapshot (see --help).\n";
    const struct {
        const char *reason;
        std::string line;
    } cases[] = {
        {nullptr, "ERROR : No display could be opened (DISPLAY=:5)" + tail},
        {"", "ERROR : No display could be opened (DISPLAY=:5)" + tail},
        {"Could not load the plugin.",
         "ERROR : No display could be opened (DISPLAY=:5) : Could not load the plugin" + tail},
        {"Could not load the plugin\n\nAvailable platform plugins are: xcb.\n",
         "ERROR : No display could be opened (DISPLAY=:5) : Could not load the plugin" + tail},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reason ? c.reason : "(none)");
        EXPECT_EXIT(exit_without_display(c.reason), testing::ExitedWithCode(1), testing::Eq(c.line));
    }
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
