// A source written while the render reads it (a recording still going on, a file copied in
// while it is read), through the built executable: the run is held once its sources are open
// and before any frame is read, the file is written, then the run goes on. The render never
// ends as if the part it read were the whole file: it refuses the source, naming it and the
// change. Another file renamed over the name is not a write of the file read: that file is
// rendered whole.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/file_identity.h"
#include "testutil/spawn.h"
#include "testutil/testutil.h"

#ifndef ZELQA_EXE
#error "ZELQA_EXE must name the built executable"
#endif

namespace {

using testutil::shell_quote;

class SourceWritten : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new testutil::TempDir();
        // 180 frames at 25 fps with sound, as a recorder writes them; the mute pictures a WAV
        // goes beside; a ProRes MOV read by the MOV reader.
        testutil::ffmpeg_fixture(
            "-f lavfi -i testsrc2=size=160x90:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 7.2 "
            "-c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p -c:a aac -f mpegts",
            file("recording.ts"));
        testutil::ffmpeg_fixture("-f lavfi -i testsrc2=size=64x32:rate=25 -t 1 -c:v prores", file("mute.mov"));
        testutil::ffmpeg_fixture("-f lavfi -i sine=frequency=440:sample_rate=48000 -t 1 -c:a pcm_s16le",
                                 file("voice.wav"));
        testutil::ffmpeg_fixture(
            "-f lavfi -i testsrc2=size=64x32:rate=25 -f lavfi -i sine=sample_rate=48000 -t 1 -c:v prores "
            "-c:a pcm_s16le",
            file("prores.mov"));
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string file(const std::string &name) { return dir_->file(name); }

    static testutil::TempDir *dir_;
};

testutil::TempDir *SourceWritten::dir_ = nullptr;

std::vector<std::string> error_lines(const std::string &out) {
    std::vector<std::string> errors;
    for (const std::string &line : testutil::lines_of(out))
        if (line.rfind("ERROR", 0) == 0) errors.push_back(line);
    return errors;
}

void append(const std::string &path, const std::vector<uint8_t> &bytes) {
    FILE *f = fopen(path.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    EXPECT_EQ(fclose(f), 0);
}

int frames_of(const std::string &path) {
    return atoi(testutil::run_command(shell_quote(testutil::require_tool("ffprobe")) +
                                      " -v error -select_streams v:0 -count_packets -show_entries "
                                      "stream=nb_read_packets -of csv=p=0 " +
                                      shell_quote(path))
                    .output.c_str());
}

TEST_F(SourceWritten, ASourceWrittenWhileItIsReadIsRefused) {
    const std::vector<uint8_t> recording = testutil::read_file(file("recording.ts"));
    // The recording as far as it got when the render began: 40 % of it, whole packets.
    const size_t begun = recording.size() * 4 / 10 / 188 * 188;
    const struct {
        const char *name;
        std::string main, wav;  // the copies rendered: the source, and a WAV beside it
        std::string written;    // the file written while the render is held
        std::function<void(const std::string &)> write;
        bool refused;
    } cases[] = {
        {"a recording still written (MPEG-TS)", "growing.ts", "", "growing.ts",
         [&](const std::string &path) {
             append(path, std::vector<uint8_t>(recording.begin() + ptrdiff_t(begun), recording.end()));
         },
         true},
        {"a WAV beside still written", "beside.mov", "growing.wav", "growing.wav",
         [&](const std::string &path) { append(path, std::vector<uint8_t>(48000, 0)); }, true},
        {"a MOV rewritten in place, its size kept", "rewritten.mov", "", "rewritten.mov",
         [&](const std::string &path) {
             const int fd = open(path.c_str(), O_WRONLY);
             ASSERT_GE(fd, 0);
             const uint8_t zeros[64] = {};
             EXPECT_EQ(pwrite(fd, zeros, sizeof zeros, off_t(std::filesystem::file_size(path) / 2)),
                       ssize_t(sizeof zeros));
             close(fd);
         },
         true},
        {"another recording renamed over the name", "renamed.ts", "", "renamed.ts",
         [&](const std::string &path) {
             testutil::write_file(path + ".next", recording);
             std::filesystem::rename(path + ".next", path);
         },
         false},
    };
    // Times in the past, so that a write during the render moves them whatever the clock's grain.
    const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string main = file(c.main), wav = c.wav.empty() ? "" : file(c.wav);
        if (c.main == "beside.mov") {
            std::filesystem::copy_file(file("mute.mov"), main);
        } else if (c.main == "rewritten.mov") {
            std::filesystem::copy_file(file("prores.mov"), main);
        } else {
            testutil::write_file(main, recording.data(), begun);
        }
        if (!wav.empty()) std::filesystem::copy_file(file("voice.wav"), wav);
        const std::string written = file(c.written);
        ASSERT_EQ(utimensat(AT_FDCWD, written.c_str(), past, 0), 0);
        const int held = c.refused ? 0 : frames_of(main);
        const std::string folder = file(std::string("out_") + c.main), out = folder + "/out.mov";
        const std::string release = file(std::string("release_") + c.main);
        std::vector<std::string> args = {"--cmd_line_render", "-i", main, "-o", out};
        if (!wav.empty()) args.insert(args.end(), {"-i_wav", wav});
        setenv("ZELQA_TEST_HOLD_BEFORE_FRAMES", release.c_str(), 1);
        testutil::SpawnedProgram p(ZELQA_EXE, args);
        unsetenv("ZELQA_TEST_HOLD_BEFORE_FRAMES");
        ASSERT_TRUE(p.wait_for_output("INFO : Start step : VideoProcessing\n", 60.0)) << p.out();
        c.write(written);
        testutil::write_file(release, "", 0);
        const testutil::ProgramResult r = p.finish();
        if (!c.refused) {
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_EQ(error_lines(r.out), std::vector<std::string>{}) << r.out;
            // The file the render opened, whole.
            EXPECT_EQ(frames_of(out), held) << r.out;
            continue;
        }
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_EQ(error_lines(r.out),
                  std::vector<std::string>{"ERROR : Invalid input file : " + written + " : " + kFileChangedText})
            << r.out;
        std::error_code ec;
        EXPECT_TRUE(std::filesystem::is_empty(folder, ec)) << r.out;
    }
}

}  // namespace
