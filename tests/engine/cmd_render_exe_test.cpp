// The render job through the built executable: statuses and console lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "testutil/spawn.h"
#include "testutil/testutil.h"

#ifndef ZELQA_EXE
#error "ZELQA_EXE must name the built executable"
#endif

namespace {

TEST(CmdRenderExe, ArgumentErrorsAndUnusableInput) {
    const testutil::ProgramResult alone = testutil::run_program(ZELQA_EXE, {"--cmd_line_render"});
    EXPECT_EQ(alone.status, 1);
    EXPECT_EQ(alone.out,
              "INFO : Use command line render\n"
              "ERROR : Not enough input arguments\n"
              "ERROR : Fail to process input arguments\n");

    // Each input is refused before any output is made: status 2, the reason, no file.
    testutil::TempDir dir;
    const std::string missing = dir.file("missing.mov");
    const std::string raw = dir.file("raw_16384.mov");
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=32x16:rate=25 -frames:v 3 -c:v rawvideo -pix_fmt uyvy422 " +
                         testutil::shell_quote(raw));
    {
        // The header claims 16384x16384 (512 MiB a frame) over samples of 1 KiB.
        std::vector<uint8_t> b = testutil::read_file(raw);
        const auto at = [&](const char *type) {
            const auto it = std::search(b.begin(), b.end(), type, type + 4);
            EXPECT_NE(it, b.end()) << type;
            return size_t(it - b.begin()) + 4;  // the payload
        };
        const auto put16 = [&](size_t i, uint32_t v) { b[i] = uint8_t(v >> 8), b[i + 1] = uint8_t(v); };
        const size_t tkhd = at("tkhd"), entry = at("stsd") + 8;
        put16(tkhd + 76, 16384), put16(tkhd + 80, 16384);
        ASSERT_EQ(std::string(b.begin() + entry + 4, b.begin() + entry + 8), "2vuy");
        put16(entry + 32, 16384), put16(entry + 34, 16384);
        testutil::write_file(raw, b);
    }
    const struct {
        std::string input;
        const char *before;  // lines printed before the refusal
        const char *reason;
    } cases[] = {
        {missing, "", ""},
        {raw,
         "ERROR : raw video samples of at most 1024 bytes for 16384x16384 frames of 536870912 bytes\n"
         "ERROR : Video track\n",
         "Fail to get Mov information : Raw video samples smaller than the frame size (16384x16384)\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        const std::string out = dir.file("out/clip.mov");
        const testutil::ProgramResult r = testutil::run_program(ZELQA_EXE, {"--cmd_line_render", "-i", c.input, "-o", out});
        EXPECT_EQ(r.status, 2);
        const std::string head = std::string("INFO : Use command line render\n") + c.before +
                                 "ERROR : Invalid input file : " + c.input + " : " + c.reason;
        EXPECT_EQ(r.out.rfind(head, 0), 0u) << r.out;
        EXPECT_NE(r.out.find("\nERROR : Fail to process input arguments\n"), std::string::npos) << r.out;
        EXPECT_FALSE(std::filesystem::exists(dir.file("out"))) << r.out;
    }
}

}  // namespace
