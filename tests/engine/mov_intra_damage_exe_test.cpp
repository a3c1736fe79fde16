// MOV sources of pictures that stand alone, read by the MOV reader and decoded by a node of
// their own, with one sample damaged, rendered and snapshotted by the built executable: the
// damaged frame keeps its place with the picture the render shows there and one WARNING,
// whatever sign FFmpeg's decoder gives of the damage (only error lines in its log, a picture
// it flags, or no picture), and the frame asked by number is the render's frame, said.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "testutil/spawn.h"
#include "testutil/testutil.h"

#ifndef ZELQA_EXE
#error "ZELQA_EXE must name the built executable"
#endif

namespace mov_intra_damage {

using testutil::shell_quote;

constexpr int kPictures = 8;

// What the ffmpeg tool, on one thread, gives of the damage: always error lines, and with them
// the picture (which FFmpeg's ProRes decoder flags, its Photo-JPEG one does not), or none.
enum class Sign { LinesAndPicture, NoPicture };

struct Case {
    const char *name;
    const char *video;  // the ffmpeg tool's options
    int width, height;
    int hit;  // the damaged picture
    Sign sign;
    const char *said = "Corrupt frame";  // the render's words for it
};

// clang-format off
const Case kCases[] = {
    {"photo_jpeg", "-c:v mjpeg -q:v 3 -pix_fmt yuvj420p", 160, 120, 5, Sign::LinesAndPicture},
    {"photo_jpeg_first", "-c:v mjpeg -q:v 3 -pix_fmt yuvj420p", 160, 120, 0, Sign::LinesAndPicture},
    {"prores", "-c:v prores_ks -profile:v 2", 160, 120, 5, Sign::LinesAndPicture},
    {"dnxhr", "-c:v dnxhd -profile:v dnxhr_lb -pix_fmt yuv422p", 256, 128, 5, Sign::NoPicture},
    {"dnxhd", "-c:v dnxhd -b:v 90M -pix_fmt yuv422p", 1280, 720, 5, Sign::NoPicture},
    {"hap", "-c:v hap -compressor snappy", 160, 120, 5, Sign::NoPicture, "Corrupt hap frame"},
};
// clang-format on

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class MovIntraDamage : public testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite() { dir_ = new testutil::TempDir(); }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string file(const std::string &name) { return dir_->file(name); }
    static testutil::TempDir *dir_;
};

testutil::TempDir *MovIntraDamage::dir_ = nullptr;

struct Decode {
    std::vector<std::string> md5s;   // of each picture, in order
    std::vector<std::string> lines;  // the tool's messages
};

// The file decoded by the ffmpeg tool on one thread.
Decode tool_decode(const std::string &path) {
    const std::string out =
        testutil::run_command(testutil::require_tool("ffmpeg") + " -v error -nostdin -threads 1 -i " +
                              shell_quote(path) + " -an -fps_mode passthrough -f framemd5 - 2>&1")
            .output;
    Decode d;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] >= '0' && line[0] <= '9' && line.find(',') != std::string::npos)
            d.md5s.push_back(line.substr(line.rfind(',') + 1));
        else
            d.lines.push_back(line);
    }
    return d;
}

// The video samples' places in the file.
std::vector<std::pair<size_t, size_t>> samples(const std::string &path) {
    const std::string out = testutil::run_command(testutil::require_tool("ffprobe") +
                                                  " -v error -select_streams v:0 -show_entries packet=pos,size "
                                                  "-of csv=p=0:nk=1 " +
                                                  shell_quote(path))
                                .output;
    std::vector<std::pair<size_t, size_t>> found;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        size_t size = 0, pos = 0;
        if (sscanf(line.c_str(), "%zu,%zu", &size, &pos) == 2) found.emplace_back(pos, size);
    }
    return found;
}

// The sign the tool gives of a damage that changes its decode; false when it gives none.
bool tool_sign(const Decode &clean, const Decode &hit, int picture, Sign *sign) {
    if (hit.lines.empty()) return false;
    const bool dropped = hit.md5s.size() < clean.md5s.size();
    if (!dropped && hit.md5s[size_t(picture)] == clean.md5s[size_t(picture)]) return false;
    *sign = dropped ? Sign::NoPicture : Sign::LinesAndPicture;
    return true;
}

// The frames of a render, as the tool decodes them.
std::vector<std::string> frames_of(const std::string &path) { return tool_decode(path).md5s; }

// The video WARNING lines of a job's output.
std::vector<std::string> warnings(const std::string &out, const char *head) {
    std::vector<std::string> found;
    for (const std::string &line : testutil::lines_of(out))
        if (line.rfind(head, 0) == 0) found.push_back(line);
    return found;
}

testutil::ProgramResult snapshot(const std::string &src, const std::string &out, int frame) {
    return testutil::run_program(ZELQA_EXE,
                                 {"--cmd_line_snapshot", "-i", src, "-o", out, "-frame", std::to_string(frame)});
}

TEST_P(MovIntraDamage, DamagedFrameShowsTheRendersPictureSaidInRenderAndSnapshot) {
    const Case &c = GetParam();
    const std::string clean = file(std::string(c.name) + ".mov");
    testutil::ffmpeg_fixture("-f lavfi -i testsrc2=size=" + std::to_string(c.width) + "x" + std::to_string(c.height) +
                                 ":rate=25 -frames:v " + std::to_string(kPictures) + " " + c.video,
                             clean);
    ASSERT_FALSE(HasFailure());
    const Decode tool_clean = tool_decode(clean);
    ASSERT_EQ(tool_clean.md5s.size(), size_t(kPictures));
    ASSERT_TRUE(tool_clean.lines.empty()) << tool_clean.lines[0];

    // The first damage of the picture, 16 random bytes past its headers, whose sign is the one
    // of the case.
    const std::vector<uint8_t> bytes = testutil::read_file(clean);
    const std::vector<std::pair<size_t, size_t>> places = samples(clean);
    ASSERT_EQ(places.size(), size_t(kPictures));
    const auto [pos, size] = places[size_t(c.hit)];
    const std::string src = file(std::string(c.name) + "_damaged.mov");
    std::string tried;
    const auto find = [&] {
        for (const size_t offset : {200, 600, 1000, 3000, 60, 24})
            for (unsigned seed = 1; seed <= 3; ++seed) {
                if (offset + 16 > size) continue;
                std::vector<uint8_t> hit = bytes;
                std::mt19937 random(seed);
                for (size_t i = offset; i < offset + 16; ++i) hit[pos + i] = uint8_t(random());
                testutil::write_file(src, hit);
                Sign sign;
                if (!tool_sign(tool_clean, tool_decode(src), c.hit, &sign)) continue;
                if (sign == c.sign) return true;
                tried += sign == Sign::NoPicture ? " no picture," : " lines and a picture,";
            }
        return false;
    };
    ASSERT_TRUE(find()) << "no damage gave the sign asked; those tried gave:" << tried;
    // The picture the render shows for the damaged frame: the one before, or the first after.
    const int shown = c.hit > 0 ? c.hit - 1 : c.hit + 1;
    const std::string said =
        std::string(" : ") + c.said + (c.hit > 0 ? " (previous picture repeated)" : " (first picture shown)");

    // The render: every frame the clean render's, but the damaged one, which is its shown
    // frame's, said in one WARNING; status 0.
    const std::string out_clean = file(std::string(c.name) + "_out.mov");
    const std::string out_hit = file(std::string(c.name) + "_damaged_out.mov");
    const testutil::ProgramResult rc =
        testutil::run_program(ZELQA_EXE, {"--cmd_line_render", "-i", clean, "-o", out_clean});
    ASSERT_EQ(rc.status, 0) << rc.out;
    EXPECT_TRUE(warnings(rc.out, "WARNING Processing video").empty()) << rc.out;
    const testutil::ProgramResult r = testutil::run_program(ZELQA_EXE, {"--cmd_line_render", "-i", src, "-o", out_hit});
    EXPECT_EQ(r.status, 0) << r.out;
    const std::vector<std::string> said_lines = warnings(r.out, "WARNING Processing video");
    ASSERT_EQ(said_lines.size(), 1u) << r.out;
    EXPECT_EQ(said_lines[0], "WARNING Processing video : frame " + std::to_string(c.hit) + said);
    const std::vector<std::string> want = frames_of(out_clean), got = frames_of(out_hit);
    ASSERT_EQ(want.size(), size_t(kPictures));
    ASSERT_EQ(got.size(), size_t(kPictures));
    for (int k = 0; k < kPictures; ++k)
        EXPECT_EQ(got[size_t(k)], want[size_t(k == c.hit ? shown : k)]) << "frame " << k;

    // The snapshot of the damaged frame by number: the render's frame, said with the picture
    // it shows; the frames around it are their own, unsaid.
    const std::string still = file(std::string(c.name) + "_hit.png");
    const testutil::ProgramResult s = snapshot(src, still, c.hit);
    ASSERT_EQ(s.status, 0) << s.out;
    EXPECT_EQ(warnings(s.out, "WARNING"),
              std::vector<std::string>{"WARNING : frame " + std::to_string(c.hit) +
                                       " : Corrupt input frame (picture of frame " + std::to_string(shown) + " shown)"})
        << s.out;
    const std::string own = file(std::string(c.name) + "_shown.png");
    const testutil::ProgramResult o = snapshot(src, own, shown);
    ASSERT_EQ(o.status, 0) << o.out;
    EXPECT_TRUE(warnings(o.out, "WARNING").empty()) << o.out;
    EXPECT_EQ(testutil::read_file(still), testutil::read_file(own)) << "not the picture of frame " << shown;
}

INSTANTIATE_TEST_SUITE_P(Codecs, MovIntraDamage, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

}  // namespace mov_intra_damage
