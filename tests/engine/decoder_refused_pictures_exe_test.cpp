// MOV files whose samples a decoder refuses at the size the file states (Notch LC pictures
// of another size than the description's, a ProRes frame whose header claims 16384x16384):
// a sample refused so is a damaged frame, and a file none of whose frames can be decoded is
// refused by the console render as by the snapshot, naming the file, status 2, never a
// processing failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "container/mov/mov_reader_fixtures.h"
#include "container/mov/notchlc_sample.h"
#include "testutil/spawn.h"
#include "testutil/testutil.h"

#ifndef ZELQA_EXE
#error "ZELQA_EXE must name the built executable"
#endif

namespace {

using movtest::Bytes;

// A Notch LC MOV under a width x height description whose samples are 64x48 pictures, but
// sample `odd` (if any), which is 32x48.
Bytes notchlc_mov(uint32_t width, uint32_t height, uint32_t frames, int odd) {
    using namespace movtest;
    Bytes mdat;
    VideoTrakDesc d;
    d.codec = "nclc";
    d.width = width;
    d.height = height;
    d.stts = {{frames, 1}};
    d.stsc = {{1, 1}};
    for (uint32_t f = 0; f < frames; ++f) {
        const uint32_t w = int(f) == odd ? 32 : 64;
        const Bytes s = notchlc_sample::sample_of(notchlc_sample::payload_of(notchlc_sample::random_picture(w, 48, false, f)));
        d.chunk_offsets.push_back(kMdatStart + mdat.size());
        d.sizes.push_back(uint32_t(s.size()));
        append(mdat, s);
    }
    Bytes mvhd = zeros(100);
    mvhd[15] = 25;  // time scale
    Bytes file = mov_file(mdat, atoms({atom("mvhd", mvhd), video_trak(d)}));
    set_description_size(file, "nclc", width, height);
    return file;
}

// A ProRes MOV of ffmpeg's 64x48 pictures, the frame header of each claiming width x height.
Bytes prores_claiming(const std::string &dir, uint32_t frames, uint16_t width, uint16_t height) {
    const std::string intact = dir + "/prores_intact.mov";
    testutil::ffmpeg_fixture("-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v " + std::to_string(frames) +
                                 " -c:v prores_ks -profile:v 0",
                             intact);
    Bytes b = testutil::read_file(intact);
    const Bytes marker{'i', 'c', 'p', 'f'};
    int pictures = 0;
    for (auto it = b.begin(); (it = std::search(it, b.end(), marker.begin(), marker.end())) != b.end(); it += 4) {
        // After "icpf": the header's size, version and creator, then width and height.
        const size_t at = size_t(it - b.begin()) + 12;
        b[at] = uint8_t(width >> 8), b[at + 1] = uint8_t(width);
        b[at + 2] = uint8_t(height >> 8), b[at + 3] = uint8_t(height);
        ++pictures;
    }
    EXPECT_EQ(pictures, int(frames));
    return b;
}

struct RefusedCase {
    const char *name;
    int render_status;    // of the console render
    const char *line;     // a line the render prints
    int snapshot_status;  // of the snapshot of frame 0
};

void PrintTo(const RefusedCase &c, std::ostream *os) { *os << c.name; }

Bytes fixture_of(const std::string &name, const std::string &dir) {
    if (name == "notchlc_64x48_under_640x480") return notchlc_mov(640, 480, 10, -1);
    if (name == "prores_claiming_16384") return prores_claiming(dir, 1, 16384, 16384);
    return notchlc_mov(64, 48, 10, 4);  // notchlc_frame_4_of_another_width
}

const RefusedCase kRefusedCases[] = {
    {"notchlc_64x48_under_640x480", 2, "None of its 10 frames can be read", 2},
    {"prores_claiming_16384", 2, "None of its 1 frames can be read", 2},
    // One damaged frame among good ones keeps its place with the picture before it.
    {"notchlc_frame_4_of_another_width", 0,
     "WARNING Processing video : frame 4 : Texture width != width unsupported (previous picture repeated)", 0},
};

class DecoderRefusedPictures : public testing::TestWithParam<RefusedCase> {};

TEST_P(DecoderRefusedPictures, RenderAndSnapshotTakeTheFileAlike) {
    const RefusedCase &c = GetParam();
    testutil::TempDir dir;
    const std::string src = dir.file(std::string(c.name) + ".mov");
    testutil::write_file(src, fixture_of(c.name, dir.file("")));
    const std::string refusal = "ERROR : Invalid input file : " + src + " : ";

    const std::string out = dir.file("out/out.mov");
    const testutil::ProgramResult r = testutil::run_program(ZELQA_EXE, {"--cmd_line_render", "-i", src, "-o", out});
    EXPECT_EQ(r.status, c.render_status) << r.out;
    EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Processing failed"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Processing error"), std::string::npos) << r.out;
    if (c.render_status == 2) {
        EXPECT_NE(r.out.find(refusal), std::string::npos) << r.out;
        EXPECT_FALSE(std::filesystem::exists(out));
    } else {
        EXPECT_TRUE(std::filesystem::exists(out));
    }

    const testutil::ProgramResult s =
        testutil::run_program(ZELQA_EXE, {"--cmd_line_snapshot", "-i", src, "-o", dir.file("snap.png"), "-frame", "0"});
    EXPECT_EQ(s.status, c.snapshot_status) << s.out;
    if (c.snapshot_status == 2) {
        EXPECT_NE(s.out.find(refusal), std::string::npos) << s.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, DecoderRefusedPictures, testing::ValuesIn(kRefusedCases),
                         [](const testing::TestParamInfo<RefusedCase> &i) { return std::string(i.param.name); });

}  // namespace
