// DXV MOV files render from the console whichever texture kind their samples hold, read as
// FFmpeg's decoder reads it; a sample whose code stands in the other byte order, which
// FFmpeg's decoder cannot decode, is refused before a file is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "container/mov/dxv_sample.h"
#include "testutil/spawn.h"
#include "testutil/testutil.h"

#ifndef ZELQA_EXE
#error "ZELQA_EXE must name the built executable"
#endif

namespace {

using dxv_sample::code;

struct DxvRender {
    const char *name;
    const char *texture;
    bool file_order;  // the code's letters in file order ("DXT1"), not as FFmpeg reads it ("1TXD")
    int status;
    const char *line;  // a line the render prints
};

void PrintTo(const DxvRender &c, std::ostream *os) { *os << c.name; }

const DxvRender kDxvRenders[] = {
    {"dxt1", "DXT1", false, 0, "INFO : Output file"},
    {"dxt5", "DXT5", false, 0, "INFO : Output file"},
    {"ycg6", "YCG6", false, 0, "INFO : Output file"},
    {"yg10", "YG10", false, 0, "INFO : Output file"},
    {"dxt1_in_file_order", "DXT1", true, 2, "Unknown dxv codec"},
};

class DxvRenderExe : public testing::TestWithParam<DxvRender> {};

TEST_P(DxvRenderExe, RendersAsFfmpegReadsTheTexture) {
    const DxvRender &c = GetParam();
    testutil::TempDir dir;
    const std::string src = dir.file(std::string(c.name) + ".mov");
    const uint32_t texture = code(c.texture);
    const uint32_t header = c.file_order ? __builtin_bswap32(texture) : texture;
    testutil::write_file(src, dxv_sample::mov(texture, header, 5, 64, 48));
    const std::string out = dir.file("out/out.mov");
    const testutil::ProgramResult r = testutil::run_program(ZELQA_EXE, {"--cmd_line_render", "-i", src, "-o", out});
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
    if (c.status != 0) {
        EXPECT_NE(r.out.find("ERROR : Invalid input file : " + src + " : "), std::string::npos) << r.out;
        EXPECT_FALSE(std::filesystem::exists(out));
        return;
    }
    EXPECT_EQ(r.out.find("WARNING"), std::string::npos) << r.out;
    const std::string ffprobe = testutil::require_tool("ffprobe");
    const auto frames = testutil::run_command(ffprobe +
                                              " -v error -count_frames -select_streams v:0 -show_entries "
                                              "stream=nb_read_frames -of csv=p=0 " +
                                              testutil::shell_quote(out));
    EXPECT_EQ(frames.output, "5\n");
}

INSTANTIATE_TEST_SUITE_P(Textures, DxvRenderExe, testing::ValuesIn(kDxvRenders),
                         [](const testing::TestParamInfo<DxvRender> &i) { return std::string(i.param.name); });

}  // namespace
