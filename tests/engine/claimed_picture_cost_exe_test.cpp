// Tiny MOV files whose sample description and every sample claim a huge picture (made here
// from ffmpeg's 32x32 pictures, their stated sizes rewritten): none of their pictures can
// be decoded, and the render refuses them having paid what their bytes are worth, on one
// processor as on four: no picture of the claimed size, the frames in flight not one a
// processor. Read from the built executable's own process in /proc (its peak memory and
// processor time, not the check's process).
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "mov_bytes.h"
#include "testutil/spawn.h"
#include "testutil/testutil.h"

#ifndef ZELQA_EXE
#error "ZELQA_EXE must name the built executable"
#endif

namespace {

using movbytes::be32;
using movbytes::Bytes;
using movbytes::child;
using movbytes::set_be32;

void set_be16(Bytes &b, size_t at, uint16_t v) {
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}

// The file with its video track's sample description and header, and every picture's own
// header (found by `marker`, the size `at` bytes after it, height first with `height_first`),
// claiming width x height.
Bytes claiming(Bytes b, const char *marker, size_t marker_size, size_t at, bool height_first, uint16_t width,
               uint16_t height) {
    const size_t moov = child(b, std::string::npos, "moov");
    const size_t trak = child(b, moov, "trak");
    const size_t stbl = child(b, child(b, child(b, trak, "mdia"), "minf"), "stbl");
    const size_t entry = child(b, stbl, "stsd") + 16;
    set_be16(b, entry + 32, width);
    set_be16(b, entry + 34, height);
    const size_t tkhd = child(b, trak, "tkhd");
    set_be32(b, tkhd + be32(b, tkhd) - 8, uint32_t(width) << 16);
    set_be32(b, tkhd + be32(b, tkhd) - 4, uint32_t(height) << 16);
    const size_t mdat = child(b, std::string::npos, "mdat");
    const auto end = b.begin() + ptrdiff_t(mdat + be32(b, mdat));
    const Bytes m(marker, marker + marker_size);
    int pictures = 0;
    for (auto it = b.begin() + ptrdiff_t(mdat); (it = std::search(it, end, m.begin(), m.end())) != end;
         it += ptrdiff_t(marker_size), ++pictures) {
        const size_t p = size_t(it - b.begin()) + at;
        set_be16(b, p, height_first ? height : width);
        set_be16(b, p + 2, height_first ? width : height);
    }
    EXPECT_GT(pictures, 0);
    return b;
}

struct Claim {
    const char *name;
    const char *recipe;  // of the ffmpeg tool, 32x32 pictures
    const char *marker;  // what starts a picture's header holding its size
    size_t marker_size;
    size_t at;  // where the size stands after it
    bool height_first;
    uint16_t width, height;
    int frames;
    uint64_t plane_bytes;  // the claimed picture's first plane, as decoded
};

void PrintTo(const Claim &c, std::ostream *os) { *os << c.name; }

const Claim kClaims[] = {
    // Photo-JPEG 4:2:0: the frame header (SOF0) gives height, then width.
    {"photo_jpeg_11584", "-frames:v 100 -c:v mjpeg -q:v 31 -vtag jpeg -pix_fmt yuvj420p", "\xFF\xC0", 2, 5, true,
     11584, 11584, 100, uint64_t(11584) * 11584},
    // ProRes 4:2:2 10-bit: after the frame's "icpf", its header size, version and creator.
    {"prores_15360x8640", "-frames:v 10 -c:v prores_ks -profile:v 0", "icpf", 4, 12, false, 15360, 8640, 10,
     uint64_t(15360) * 8640 * 2},
};

class ClaimedPictureCost : public testing::TestWithParam<Claim> {
protected:
    void SetUp() override {
        taskset_ = testutil::require_tool("taskset");
        if (taskset_.empty()) GTEST_SKIP() << "no taskset";
    }
    // The program's own cost rendering `source` on the first `processors` processors.
    testutil::OwnCost render(const std::string &source, int processors, testutil::ProgramResult *r) {
        const std::string out = dir_.file("out_" + std::to_string(runs_++) + "/out.mov");
        testutil::SpawnedProgram p(taskset_, {"-c", testutil::first_processors(processors), ZELQA_EXE, "--cmd_line_render", "-i",
                                              source, "-o", out});
        const testutil::OwnCost c = testutil::own_cost_to_the_end(p);
        *r = p.finish();
        return c;
    }

    testutil::TempDir dir_;
    std::string taskset_;
    int runs_ = 0;
};

// The same pictures at their own size are the reference: the render of the file claiming
// the huge ones pays less than half its first plane more, and a second more of processor
// time, on one processor as on four, and on four less than half a plane more than on one
// (it paid a picture of the claimed size and more for each frame in flight, from 1.6 GB and
// 26 s on two processors to 4.8 GB on six). A loaded machine stretches processor time: past
// the bound, the lesser of two runs. Under the sanitizers, whose own memory and time count,
// only the memory on more processors is bounded.
TEST_P(ClaimedPictureCost, ARenderOfPicturesThatCannotBeDecodedCostsWhatTheFileIsWorth) {
    const Claim &c = GetParam();
    const std::string intact = dir_.file(std::string(c.name) + "_intact.mov");
    testutil::ffmpeg_fixture(std::string("-f lavfi -i testsrc2=size=32x32:rate=25 ") + c.recipe, intact);
    const std::string src = dir_.file(std::string(c.name) + ".mov");
    testutil::write_file(src, claiming(testutil::read_file(intact), c.marker, c.marker_size, c.at, c.height_first,
                                       c.width, c.height));
    ASSERT_LT(std::filesystem::file_size(src), 64u * 1024);
    const int most = std::min(4, testutil::processors_available());
    testutil::ProgramResult r;
    const testutil::OwnCost reference = render(intact, most, &r);
    ASSERT_EQ(r.status, 0) << r.out;
    const long half_plane_kb = long(c.plane_bytes / 2 / 1024);
    long one_processor_kb = 0;
    for (int processors : {1, most}) {
        SCOPED_TRACE(std::to_string(processors) + " processors");
        testutil::OwnCost cost = render(src, processors, &r);
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_NE(r.out.find("ERROR : Invalid input file : " + src + " : None of its " + std::to_string(c.frames) +
                             " frames can be read"),
                  std::string::npos)
            << r.out;
        if (processors == 1) one_processor_kb = cost.peak_kb;
        EXPECT_LT(cost.peak_kb, one_processor_kb + half_plane_kb) << "kB on more processors";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        continue;  // the sanitizers' own memory and time are not the program's
#endif
        if (cost.cpu_seconds >= reference.cpu_seconds + 1.0)
            cost.cpu_seconds = std::min(cost.cpu_seconds, render(src, processors, &r).cpu_seconds);
        EXPECT_LT(cost.peak_kb, reference.peak_kb + half_plane_kb)
            << "kB; " << reference.peak_kb << " kB for the pictures at their size";
        EXPECT_LT(cost.cpu_seconds, reference.cpu_seconds + 1.0)
            << "s; " << reference.cpu_seconds << " s for the pictures at their size";
    }
}

INSTANTIATE_TEST_SUITE_P(Claims, ClaimedPictureCost, testing::ValuesIn(kClaims),
                         [](const testing::TestParamInfo<Claim> &i) { return std::string(i.param.name); });

}  // namespace
