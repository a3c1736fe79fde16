// A stop by signal to the built executable while the read of a frame never ends, as the
// decode of a huge picture in FFmpeg's hands seems not to (ZELQA_TEST_HOLD_PICTURE holds
// it), or while the encode of a frame holds every thread of the global queue until it is
// given up, as a slow encode's slices do (ZELQA_TEST_HOLD_ENCODE): the render ends as a stop
// within a second or two, its file keeping the frames before that one with exactly their
// sound, and the process exits without waiting for the held work.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "testutil/spawn.h"
#include "testutil/testutil.h"

#ifndef ZELQA_EXE
#error "ZELQA_EXE must name the built executable"
#endif

namespace {

using testutil::shell_quote;

std::string probe(const std::string &path, const std::string &stream, const std::string &entry) {
    std::string v = testutil::run_command(shell_quote(testutil::require_tool("ffprobe")) +
                                          " -v error -count_packets -select_streams " + stream +
                                          " -show_entries stream=" + entry + " -of csv=p=0 " + shell_quote(path))
                        .output;
    while (!v.empty() && (v.back() == '\n' || v.back() == ',')) v.pop_back();
    return v;
}

struct Held {
    const char *name;  // of the case
    const char *file;
    const char *recipe;  // of the ffmpeg tool: 2 s at 25 fps with 48 kHz sound
    int signal;
    const char *hook;  // the variable that holds frame 30's work
    const char *said;  // what the hook says once it holds
};

void PrintTo(const Held &h, std::ostream *os) { *os << h.name; }

const Held kHeld[] = {
    // FFmpeg decodes in the read.
    {"h264_aac_mkv", "h264_aac.mkv", "-c:v libx264 -preset ultrafast -c:a aac", SIGINT, "ZELQA_TEST_HOLD_PICTURE",
     "TEST : the read of frame 30 is held\n"},
    // The MOV reader's read.
    {"prores_pcm_mov", "prores_pcm.mov", "-c:v prores_ks -c:a pcm_s16le", SIGTERM, "ZELQA_TEST_HOLD_PICTURE",
     "TEST : the read of frame 30 is held\n"},
    {"encode_prores_pcm_mov", "prores_pcm.mov", "-c:v prores_ks -c:a pcm_s16le", SIGINT, "ZELQA_TEST_HOLD_ENCODE",
     "TEST : the encode of frame 30 is held\n"},
    {"encode_h264_aac_mkv", "h264_aac.mkv", "-c:v libx264 -preset ultrafast -c:a aac", SIGTERM, "ZELQA_TEST_HOLD_ENCODE",
     "TEST : the encode of frame 30 is held\n"},
};

class HeldPictureStop : public testing::TestWithParam<Held> {};

TEST_P(HeldPictureStop, TheStopDoesNotWaitForIt) {
    const Held &h = GetParam();
    testutil::TempDir dir;
    const std::string src = dir.file(h.file);
    testutil::ffmpeg_fixture(std::string("-f lavfi -i testsrc2=size=160x90:rate=25 -f lavfi -i "
                                         "sine=sample_rate=48000 -t 2 ") +
                                 h.recipe,
                             src);
    const std::string out = dir.file("out/out.mov");
    constexpr int kHeldFrame = 30;
    setenv(h.hook, std::to_string(kHeldFrame).c_str(), 1);
    testutil::SpawnedProgram p(ZELQA_EXE, {"--cmd_line_render", "-i", src, "-o", out});
    unsetenv(h.hook);
    ASSERT_TRUE(p.wait_for_error_output(h.said, 60.0)) << p.out() << p.err();
    p.send_signal(h.signal);
    const auto sent = std::chrono::steady_clock::now();
    // The work stays held (until given up): a run or an exit that waited for it would never end.
    ASSERT_TRUE(p.wait_for_exit(20.0)) << p.out();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count(), 10.0);
    const testutil::ProgramResult r = p.finish();
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 3) << r.out;
    const std::vector<std::string> lines = testutil::lines_of(r.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "ERROR : Processing stopped : 30 of 50 frames written") << r.out;
    EXPECT_EQ(probe(out, "v:0", "nb_read_packets"), "30");
    EXPECT_EQ(probe(out, "a:0", "duration"), "1.200000");
}

INSTANTIATE_TEST_SUITE_P(Sources, HeldPictureStop, testing::ValuesIn(kHeld),
                         [](const testing::TestParamInfo<Held> &i) { return std::string(i.param.name); });

}  // namespace
