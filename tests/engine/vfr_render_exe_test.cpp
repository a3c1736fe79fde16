// Variable-frame-rate sources read through FFmpeg, rendered and snapshotted by the built
// executable: the output keeps the source's length at a constant rate, each frame shows
// the picture of its time, and the picture stays in sync with the sound.
//
// Every source picture carries its number in binary, eight 8-pixel columns of row 24
// (white: bit set), so the ffmpeg tool can tell which picture an output frame shows;
// "flash" pictures are all white (read as 255) and sit where the sound clicks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "testutil/spawn.h"
#include "testutil/testutil.h"

#ifndef ZELQA_EXE
#error "ZELQA_EXE must name the built executable"
#endif

namespace {

using testutil::shell_quote;

constexpr int kW = 64, kH = 48;
constexpr int kFlash = 255;

// Source pictures at 30 fps, numbers drawn in binary.
const std::string kNumbered =
    "color=c=black:s=64x48:r=30:d=4,format=yuv420p,"
    "geq=lum='if(bitand(N\\,pow(2\\,floor(X/8)))\\,235\\,16)':cb=128:cr=128";
// The first 40 pictures at 30 fps, the next 80 at 15 fps (6.63 s); pictures 20, 60 and 100
// (0.667 s, 2.667 s, 5.333 s) are white, and the sound clicks there.
const std::string kSlowDown = kNumbered +
                              ",drawbox=c=white:t=fill:enable='eq(n\\,20)+eq(n\\,60)+eq(n\\,100)'"
                              ",setpts='if(lt(N\\,40)\\,N\\,2*N-40)'";
const std::string kClicks =
    "aevalsrc='0.8*(between(t\\,0.66667\\,0.66917)+between(t\\,2.66667\\,2.66917)+"
    "between(t\\,5.33333\\,5.33583))':s=48000:d=6.6667";
const std::vector<double> kClickTimes = {2.0 / 3, 8.0 / 3, 16.0 / 3};

// The source picture at output frame n (30 fps) of the slowed-down clip.
int slow_down_picture(int n) {
    const int p = n < 40 ? n : 40 + (n - 40) / 2;
    return p == 20 || p == 60 || p == 100 ? kFlash : p;
}

class VfrRender : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new testutil::TempDir();
        ffmpeg_ = testutil::require_tool("ffmpeg");
        ffprobe_ = testutil::require_tool("ffprobe");
        for (const char *name : {"slow.mp4", "slow.mkv"})
            testutil::ffmpeg_fixture("-f lavfi -i " + shell_quote(kSlowDown) + " -f lavfi -i " + shell_quote(kClicks) +
                                         " -fps_mode vfr -c:v libx264 -preset ultrafast -qp 0 -c:a aac",
                                     file(name));
        // A phone-like clip at 30 fps whose pictures 30 and 70 are missing.
        testutil::ffmpeg_fixture("-f lavfi -i " + shell_quote(kNumbered + ",select='not(eq(n\\,30)+eq(n\\,70))'") +
                                     " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=4 -fps_mode vfr "
                                     "-c:v libx264 -preset ultrafast -qp 0 -c:a aac",
                                 file("gaps.mp4"));
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string file(const std::string &name) { return dir_->file(name); }

    static testutil::ProgramResult run(const char *mode, const std::vector<std::string> &args) {
        std::vector<std::string> all = {mode};
        all.insert(all.end(), args.begin(), args.end());
        return testutil::run_program(ZELQA_EXE, all);
    }
    // The picture numbers of every video frame of a file, as the ffmpeg tool decodes them.
    static std::vector<int> pictures(const std::string &path) { return testutil::binary_picture_numbers(path, kW, kH); }
    // Times of the clicks of a file's first sound track: where the level first passes half
    // the peak, then nothing for 0.1 s.
    static std::vector<double> clicks(const std::string &path) {
        const std::string raw = testutil::run_command(ffmpeg_ + " -v error -nostdin -i " + shell_quote(path) +
                                                      " -map 0:a:0 -ac 1 -ar 48000 -f s16le - 2>/dev/null")
                                    .output;
        std::vector<int16_t> s(raw.size() / 2);
        memcpy(s.data(), raw.data(), s.size() * 2);
        int peak = 0;
        for (int16_t v : s) peak = std::max(peak, std::abs(int(v)));
        std::vector<double> times;
        for (size_t i = 0; i < s.size(); ++i)
            if (std::abs(int(s[i])) > peak / 2) {
                times.push_back(double(i) / 48000);
                i += 4800;
            }
        return times;
    }
    static std::string probe(const std::string &path, const std::string &stream, const std::string &entry) {
        std::string out =
            testutil::run_command(ffprobe_ + " -v error -select_streams " + stream + " -show_entries stream=" + entry +
                                  " -of csv=p=0 " + shell_quote(path) + " 2>/dev/null")
                .output;
        while (!out.empty() && (out.back() == '\n' || out.back() == ',')) out.pop_back();
        return out;
    }

    static testutil::TempDir *dir_;
    static std::string ffmpeg_, ffprobe_;
};

testutil::TempDir *VfrRender::dir_ = nullptr;
std::string VfrRender::ffmpeg_, VfrRender::ffprobe_;

// 40 pictures at 30 fps then 80 at 15 fps (MP4 and MKV) render to 199 frames at 30 fps,
// each 15 fps picture twice, with the whole sound; a 30 fps clip missing two pictures
// repeats the one before each gap and keeps its last pictures.
TEST_F(VfrRender, OutputFramesShowThePictureOfTheirTime) {
    struct Case {
        const char *source;
        int frames;
        std::function<int(int)> picture;
    } cases[] = {
        {"slow.mp4", 199, slow_down_picture},
        {"slow.mkv", 199, slow_down_picture},
        {"gaps.mp4", 120, [](int n) { return n == 30 || n == 70 ? n - 1 : n; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source);
        const std::string out = file(std::string("out_") + c.source + ".mov");
        const testutil::ProgramResult r = run("--cmd_line_render", {"-i", file(c.source), "-o", out});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out.find("source ended"), std::string::npos) << r.out;
        EXPECT_EQ(probe(out, "v:0", "r_frame_rate"), "30/1");
        EXPECT_EQ(probe(out, "v:0", "nb_frames"), std::to_string(c.frames));
        // The sound lasts as long as the picture.
        EXPECT_NEAR(atof(probe(out, "a:0", "duration").c_str()), c.frames / 30.0, 0.001);
        std::vector<int> expected;
        for (int n = 0; n < c.frames; ++n) expected.push_back(c.picture(n));
        EXPECT_EQ(pictures(out), expected);
    }
}

// The white pictures of the output fall within one frame of the clicks of its sound.
TEST_F(VfrRender, PictureStaysInSyncWithTheSound) {
    for (const char *source : {"slow.mp4", "slow.mkv"}) {
        SCOPED_TRACE(source);
        const std::string out = file(std::string("sync_") + source + ".mov");
        const testutil::ProgramResult r = run("--cmd_line_render", {"-i", file(source), "-o", out});
        ASSERT_EQ(r.status, 0) << r.out;
        const std::vector<int> numbers = pictures(out);
        std::vector<double> flashes;  // the first frame of each white run
        for (size_t n = 0; n < numbers.size(); ++n)
            if (numbers[n] == kFlash && (n == 0 || numbers[n - 1] != kFlash)) flashes.push_back(n / 30.0);
        const std::vector<double> heard = clicks(out);
        ASSERT_EQ(heard.size(), kClickTimes.size());
        ASSERT_EQ(flashes.size(), heard.size());
        for (size_t i = 0; i < heard.size(); ++i) {
            EXPECT_NEAR(heard[i], kClickTimes[i], 0.03);
            EXPECT_LT(std::fabs(flashes[i] - heard[i]), 1 / 30.0) << "click " << i;
        }
    }
}

// Pictures 0 to 19 at 100 fps, then 20 to 59 at 25 fps, in a millisecond time base (FFmpeg
// finds no rate in it and takes the time base's: 1000 fps), in MP4 and MKV: both place them
// at the limit for variable rates, 50 fps, where they gave 1000 fps (1761 and 1800 frames),
// and each frame shows the picture nearest its time. The MP4's last picture lasts 1 ms.
TEST_F(VfrRender, VariableRateIsLimitedInEveryContainer) {
    const std::string burst =
        kNumbered + ",trim=end_frame=60,settb=1/1000,setpts='(if(lt(N\\,20)\\,N/100\\,0.2+(N-20)/25))/TB'";
    const struct {
        const char *source;
        int frames;
    } cases[] = {{"burst.mp4", 88}, {"burst.mkv", 90}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.source);
        testutil::run_ffmpeg("-f lavfi -i " + shell_quote(burst) +
                             " -fps_mode vfr -enc_time_base -1 -c:v libx264 -preset ultrafast -qp 0 " +
                             shell_quote(file(c.source)));
        const std::string out = file(std::string("out_") + c.source + ".mov");
        const testutil::ProgramResult r = run("--cmd_line_render", {"-i", file(c.source), "-o", out});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(probe(out, "v:0", "r_frame_rate"), "50/1");
        EXPECT_EQ(probe(out, "v:0", "nb_frames"), std::to_string(c.frames));
        // Frame n shows the last picture at or before (n + 1/2) / 50 s (times in ms).
        std::vector<int> expected;
        for (int n = 0; n < c.frames; ++n) {
            int picture = 0;
            for (int k = 0; k < 60; ++k)
                if ((k < 20 ? 10 * k : 200 + 40 * (k - 20)) <= 20 * n + 10) picture = k;
            expected.push_back(picture);
        }
        EXPECT_EQ(pictures(out), expected);
    }
}

// A snapshot of frame N shows the picture the render shows at N.
TEST_F(VfrRender, SnapshotOfFrameNShowsThePictureOfItsTime) {
    struct Case {
        const char *source;
        int frame, picture;
    } cases[] = {
        {"slow.mp4", 81, kFlash}, {"slow.mp4", 150, 95}, {"slow.mp4", 198, 119},
        {"slow.mkv", 41, 40},     {"gaps.mp4", 30, 29},  {"gaps.mp4", 119, 119},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.source) + " frame " + std::to_string(c.frame));
        const std::string out = file(std::string("snap_") + c.source + "_" + std::to_string(c.frame) + ".png");
        const testutil::ProgramResult r = run("--cmd_line_snapshot", {"-i", file(c.source), "-o", out, "-output_format",
                                                                      "png", "-frame", std::to_string(c.frame)});
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(pictures(out), std::vector<int>{c.picture});
    }
}

}  // namespace
