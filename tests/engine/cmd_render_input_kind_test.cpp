// Inputs that are not what they claim, through the built executable: files that are not
// regular files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testutil/spawn.h"
#include "testutil/testutil.h"

#ifndef ZELQA_EXE
#error "ZELQA_EXE must name the built executable"
#endif

namespace {

// Runs the render job; a run still going after 20 seconds is killed and fails the test.
testutil::ProgramResult run_render(const std::vector<std::string> &args) {
    std::vector<std::string> all{"--cmd_line_render"};
    all.insert(all.end(), args.begin(), args.end());
    testutil::SpawnedProgram p(ZELQA_EXE, all);
    if (!p.wait_for_output("ERROR : Fail to process input arguments\n", 20)) {
        p.send_signal(SIGKILL);
        ADD_FAILURE() << "still running (blocked?) after: " << p.out();
    }
    return p.finish();
}

// A named pipe with no writer: opening it for reading would wait for ever.
TEST(CmdRenderInputKind, NamedPipesAreRefusedWithoutOpeningThem) {
    testutil::TempDir dir;
    const std::string clip = dir.file("clip.mov");
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=32x16:rate=25 -frames:v 2 -c:v hap " + testutil::shell_quote(clip));
    const std::string out = dir.file("out/clip.mov");
    struct Case {
        std::string pipe;
        std::vector<std::string> args;
    };
    const std::vector<Case> cases = {
        {dir.file("pipe.mov"), {"-i", dir.file("pipe.mov"), "-o", out}},
        {dir.file("pipe.png"), {"-i", dir.file("pipe.png"), "-o", out}},
        {dir.file("pipe.mkv"), {"-i", dir.file("pipe.mkv"), "-o", out}},
        {dir.file("preset.xml"), {"-i", clip, "-preset", dir.file("preset.xml"), "-o", out}},
        {dir.file("sound.wav"), {"-i", clip, "-i_wav", dir.file("sound.wav"), "-o", out}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pipe);
        ASSERT_EQ(mkfifo(c.pipe.c_str(), 0600), 0);
        const testutil::ProgramResult r = run_render(c.args);
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_NE(r.out.find("ERROR : Invalid input file : " + c.pipe + " : Not a regular file\n"), std::string::npos)
            << r.out;
        EXPECT_FALSE(std::filesystem::exists(dir.file("out"))) << r.out;
    }
}

}  // namespace
