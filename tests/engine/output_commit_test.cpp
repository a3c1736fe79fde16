// How a render's outputs get their names, in process through the render job: a write-back
// error met by the sync behind the writes, and a final name that appears while the render
// runs (held by the test gate before its first frame).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/cmd_rendering.h"
#include "model/settings/setting.h"
#include "platform/core/file_create.h"
#include "platform/core/main_queue.h"
#include "testutil/testutil.h"

namespace {

using testutil::shell_quote;

bool is_there(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

size_t count_of(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Lines of the user (the tests print the debug lines too) that hold `part`.
size_t user_lines_with(const std::string &text, const std::string &part) {
    size_t n = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const bool user = line.rfind("INFO", 0) == 0 || line.rfind("WARNING", 0) == 0 || line.rfind("ERROR", 0) == 0;
        if (user && line.find(part) != std::string::npos) ++n;
    }
    return n;
}

class OutputCommit : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new testutil::TempDir();
        // 1280x720 HAP Q without snappy: 0.9 MB a frame, past the 16 MiB of one sync.
        testutil::ffmpeg_fixture(
            "-f lavfi -i testsrc2=size=1280x720:rate=25 -frames:v 24 -c:v libx264 -pix_fmt yuv420p", file("large.mp4"));
        testutil::ffmpeg_fixture(
            "-f lavfi -i testsrc2=size=128x72:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 "
            "-t 1 -ac 2 -c:v prores -c:a pcm_s16le",
            file("sound.mov"));
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override { main_queue::bind_to_current_thread(); }
    static std::string file(const std::string &name) { return dir_->file(name); }

    template <typename Edit>
    static std::string write_preset(const std::string &name, Edit edit) {
        Setting s;
        s.set_default_preset_cmd_rendering();
        edit(s);
        const std::string text = s.get_xml_str_content();
        testutil::write_file(file(name), text.data(), text.size());
        return file(name);
    }

    // Parses and runs "--cmd_line_render args"; the status of the parse when it fails, else
    // of the run. out gets standard output.
    static int render(HapStandCmdRendering &job, const std::vector<std::string> &args, std::string *out) {
        std::vector<std::string> all = {"prog", "--cmd_line_render"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<const char *> argv;
        for (const std::string &a : all) argv.push_back(a.c_str());
        testing::internal::CaptureStdout();
        int status = job.parse_cmd_args_with_argv(int(argv.size()), argv.data());
        if (status == 0) status = job.process();
        fflush(stdout);
        *out = testing::internal::GetCapturedStdout();
        return status;
    }

    static testutil::TempDir *dir_;
};

testutil::TempDir *OutputCommit::dir_ = nullptr;

std::atomic<int> g_syncs{0};
int sync_failing_with_eio(int) {
    g_syncs++;
    errno = EIO;
    return -1;
}

// A write-back error met by the sync behind the writes (the commit's own fsync would not
// see it again) ends the render as a failure: status 3, its cause and file named once, and
// nothing under the final name or the temporary one.
TEST_F(OutputCommit, FailedSyncBehindTheWritesFailsTheRender) {
    const std::string preset = write_preset("hapq_raw.xml", [](Setting &s) {
        s.setVid_alpha_mode(2);
        s.setVid_codec_hap(2);
        s.setVid_enable_snappy(false);
    });
    const std::string out = file("synced/large.mov");
    g_syncs = 0;
    FileSyncBehind::set_sync_function_for_tests(sync_failing_with_eio);
    HapStandCmdRendering job;
    std::string console;
    const int status = render(job, {"-i", file("large.mp4"), "-preset", preset, "-o", out}, &console);
    FileSyncBehind::set_sync_function_for_tests(nullptr);
    EXPECT_GT(g_syncs.load(), 0) << console;
    EXPECT_EQ(status, 3) << console;
    EXPECT_EQ(count_of(console, "ERROR : Error file write : " + out + " : Input/output error\n"), 1u) << console;
    EXPECT_EQ(user_lines_with(console, "Input/output error"), 1u) << console;
    EXPECT_EQ(count_of(console, "INFO : Removed unfinished output file : " + file_part_path(out) + "\n"), 1u) << console;
    EXPECT_FALSE(is_there(out));
    EXPECT_FALSE(is_there(file_part_path(out)));
}

// Another program creates the render's final name while the render runs. That file keeps its
// bytes; the render's file is named with "_1", and the console and the task's outputs (which
// the queue shows and stores) say so. When a later output of the task then fails (its folder
// removed under it), the clean-up removes the render's own file, never the other one.
TEST_F(OutputCommit, NameTakenDuringTheRenderIsCarriedBack) {
    const std::string preset = write_preset("with_wav.xml", [](Setting &s) { s.setAud_write_wav_file(true); });
    const struct {
        const char *folder;
        bool wav_folder_removed;
    } cases[] = {{"kept", false}, {"later_fails", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string folder = file(c.folder), wav_folder = folder + "/sound";
        const std::string out = folder + "/out.mov", moved = folder + "/out_1.mov", wav = wav_folder + "/out.wav";
        const std::string release = folder + "/release";
        const std::string theirs = "not the render's";
        // Once both outputs exist under their temporary names (the run is held before its
        // first frame), the other program writes its file and the run is let go.
        std::atomic<bool> ended{false};
        std::thread other([&] {
            while (!is_there(file_part_path(out)) || !is_there(file_part_path(wav))) {
                if (ended.load()) return;
                std::this_thread::yield();
            }
            testutil::write_file(out, theirs.data(), theirs.size());
            if (c.wav_folder_removed) {
                EXPECT_EQ(testutil::run_command("rm -rf " + shell_quote(wav_folder)).status, 0);
            }
            testutil::write_file(release, "", 0);
        });
        setenv("ZELQA_TEST_HOLD_BEFORE_FRAMES", release.c_str(), 1);
        HapStandCmdRendering job;
        std::string console;
        const int status = render(job, {"-i", file("sound.mov"), "-preset", preset, "-o", out, "-o", wav}, &console);
        unsetenv("ZELQA_TEST_HOLD_BEFORE_FRAMES");
        ended = true;
        other.join();

        EXPECT_EQ(testutil::read_file(out), std::vector<uint8_t>(theirs.begin(), theirs.end())) << console;
        EXPECT_EQ(count_of(console, "INFO : Output file : " + out + "\n"), 1u) << console;  // as it was opened
        if (!c.wav_folder_removed) {
            EXPECT_EQ(status, 0) << console;
            EXPECT_EQ(count_of(console, "INFO : Output file : " + moved + "\n"), 1u) << console;
            EXPECT_EQ(testutil::run_command(shell_quote(testutil::require_tool("ffprobe")) +
                                            " -v error -count_packets -select_streams v:0 -show_entries "
                                            "stream=nb_read_packets -of csv=p=0 " +
                                            shell_quote(moved))
                          .output,
                      "25\n");
            ASSERT_TRUE(job.task());
            EXPECT_EQ(job.task()->get_arr_out_file_for_rq_ui(), (std::vector<std::string>{moved, wav}));
            EXPECT_TRUE(is_there(wav));
        } else {
            EXPECT_EQ(status, 3) << console;
            EXPECT_EQ(count_of(console, "ERROR : Error file write : " + wav + " : No such file or directory\n"), 1u)
                << console;
            EXPECT_EQ(count_of(console, "INFO : Removed unfinished output file : " + moved + "\n"), 1u) << console;
            EXPECT_FALSE(is_there(moved));
        }
        EXPECT_FALSE(is_there(file_part_path(out)));
        EXPECT_FALSE(is_there(file_part_path(moved)));
    }
}

}  // namespace

namespace {

// The lines the user reads that say a file was removed, or could not be.
std::vector<std::string> removal_lines(const std::string &console) {
    std::vector<std::string> found;
    std::istringstream in(console);
    for (std::string line; std::getline(in, line);)
        if (line.find("remove unfinished output file") != std::string::npos ||
            line.find("Removed unfinished output file") != std::string::npos)
            found.push_back(line);
    return found;
}

}  // namespace

// A failed render says only what became of its files, each by its own name. Its folder renamed
// while it runs: its file cannot get its name, stays whole in the renamed folder, and the
// console says it could not be removed, and why. Its final name taken by another program, and
// the render failing before it names its file: its temporary file is removed and named, the
// other program's file is neither touched nor named.
TEST_F(OutputCommit, AFailedRenderSaysWhatBecameOfItsFiles) {
    const std::string hapq_raw = write_preset("hapq_raw_cleanup.xml", [](Setting &s) {
        s.setVid_alpha_mode(2);
        s.setVid_codec_hap(2);
        s.setVid_enable_snappy(false);
    });
    const struct {
        const char *folder;
        bool rename_folder;  // else: the final name taken, and the last sync fails
    } cases[] = {{"renamed", true}, {"taken", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string folder = file(c.folder), moved = folder + "_moved";
        const std::string out = folder + "/out.mov", release = file(std::string(c.folder) + "_release");
        const std::string theirs = "not the render's";
        std::atomic<bool> ended{false};
        std::thread other([&] {
            while (!is_there(file_part_path(out))) {
                if (ended.load()) return;
                std::this_thread::yield();
            }
            if (c.rename_folder) {
                EXPECT_EQ(rename(folder.c_str(), moved.c_str()), 0);
            } else {
                testutil::write_file(out, theirs.data(), theirs.size());
            }
            testutil::write_file(release, "", 0);
        });
        g_syncs = 0;
        if (!c.rename_folder) FileSyncBehind::set_sync_function_for_tests(sync_failing_with_eio);
        setenv("ZELQA_TEST_HOLD_BEFORE_FRAMES", release.c_str(), 1);
        HapStandCmdRendering job;
        std::string console;
        const std::vector<std::string> args = c.rename_folder
                                                  ? std::vector<std::string>{"-i", file("sound.mov"), "-o", out}
                                                  : std::vector<std::string>{"-i", file("large.mp4"), "-preset",
                                                                             hapq_raw, "-o", out};
        const int status = render(job, args, &console);
        unsetenv("ZELQA_TEST_HOLD_BEFORE_FRAMES");
        FileSyncBehind::set_sync_function_for_tests(nullptr);
        ended = true;
        other.join();

        EXPECT_EQ(status, 3) << console;
        if (c.rename_folder) {
            EXPECT_EQ(count_of(console, "ERROR : Error file write : " + out + " : No such file or directory\n"), 1u)
                << console;
            EXPECT_EQ(removal_lines(console),
                      std::vector<std::string>{"WARNING : Could not remove unfinished output file : " +
                                               file_part_path(out) + " : No such file or directory"})
                << console;
            EXPECT_GT(testutil::read_file(moved + "/.out.mov.part").size(), 1000u);
        } else {
            EXPECT_GT(g_syncs.load(), 0) << console;
            EXPECT_EQ(removal_lines(console),
                      std::vector<std::string>{"INFO : Removed unfinished output file : " + file_part_path(out)})
                << console;
            EXPECT_EQ(testutil::read_file(out), std::vector<uint8_t>(theirs.begin(), theirs.end()));
            EXPECT_FALSE(is_there(file_part_path(out)));
        }
    }
}
