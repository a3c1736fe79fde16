// MOV sources whose sample tables are odd, rendered by the built executable: a variable
// rate with a one-tick sample and its sound. Sources are made by the ffmpeg tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "container/mov/mov_reader.h"
#include "testutil/spawn.h"
#include "testutil/testutil.h"

#ifndef ZELQA_EXE
#error "ZELQA_EXE must name the built executable"
#endif

namespace {

using testutil::shell_quote;

class MovSourceTables : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new testutil::TempDir();
        ffmpeg_ = testutil::require_tool("ffmpeg");
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string file(const std::string &name) { return dir_->file(name); }
    static testutil::ProgramResult run(const std::vector<std::string> &args) {
        return testutil::run_program(ZELQA_EXE, args);
    }
    // The picture numbers of every video frame of a file, as the ffmpeg tool decodes them.
    static std::vector<int> pictures(const std::string &path) { return testutil::binary_picture_numbers(path, kW, kH); }
    // The first sound track of a file as 16-bit mono samples at its own rate.
    static std::string sound(const std::string &path) {
        return testutil::run_command(ffmpeg_ + " -v error -nostdin -i " + shell_quote(path) +
                                     " -map 0:a:0 -f s16le - 2>/dev/null")
            .output;
    }
    static std::string duration(const std::string &path, const char *stream) {
        std::string out = testutil::run_command(testutil::require_tool("ffprobe") + " -v error -select_streams " +
                                                stream + " -show_entries stream=duration -of csv=p=0 " +
                                                shell_quote(path) + " 2>/dev/null")
                              .output;
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }

    static constexpr int kW = 64, kH = 48;
    static testutil::TempDir *dir_;
    static std::string ffmpeg_;
};

testutil::TempDir *MovSourceTables::dir_ = nullptr;
std::string MovSourceTables::ffmpeg_;

// Pictures whose number is drawn in binary, eight 8-pixel columns of row 24.
const std::string kNumbered =
    "color=c=black:s=64x48:r=25:d=1,format=yuv420p,"
    "geq=lum='if(bitand(N\\,pow(2\\,floor(X/8)))\\,235\\,16)':cb=128:cr=128";

// A HAP clip with PCM sound whose video samples last 1, 1023, 512 and 512 ticks at 12800
// ticks a second (a clean four-frame clip with one timing glitch): the render places its
// frames by time at the limit for variable rates, 50 fps, as the probe describes them, and
// keeps the sound as it is stored.
TEST_F(MovSourceTables, OneTickHapClipRendersItsFramesByTimeWithItsSound) {
    const std::string src = file("tick.mov");
    testutil::run_ffmpeg("-f lavfi -i " + shell_quote(kNumbered) +
                         " -f lavfi -i sine=frequency=440:sample_rate=48000 -t 0.16"
                         " -vf \"settb=1/12800,setpts='if(eq(N,0),0,if(eq(N,1),1,N*512))'\" -fps_mode passthrough"
                         " -video_track_timescale 12800 -c:v hap -c:a pcm_s16le " +
                         shell_quote(src));
    // The frames as the probe describes them: sample of each frame at the console's limit.
    std::vector<int> expected;
    {
        MovReader r;
        MovReaderParams p;
        p.path = src.c_str();
        p.mov_intra_demuxer_flags = MOV_FLAG_VFR_LIMIT_FPS;
        p.max_vfr_to_cfr_fps = ZRational{50, 1};
        mov_reader_open(&r, &p);
        ASSERT_EQ(r.nb_seek_entries, 4u);
        for (uint32_t k = 0; k < r.nb_frames; ++k) {
            const MovSeekEntry e = mov_reader_frame_entry(&r, k);
            for (uint32_t i = 0; i < r.nb_seek_entries; ++i)
                if (r.seek_table[i].offset == e.offset) expected.push_back(int(i));
        }
        mov_reader_close(&r);
    }
    ASSERT_EQ(expected.size(), 8u);
    EXPECT_EQ(expected[1], 1);  // the one-tick sample gets a frame
    const std::string out = file("tick_out/tick.mov");
    const testutil::ProgramResult r = run({"--cmd_line_render", "-i", src, "-o", out});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(pictures(out), expected);
    const std::string stored = sound(src), rendered = sound(out);
    ASSERT_EQ(stored.size(), 7680u * 2);
    EXPECT_EQ(rendered, stored);
}

// A 201 s H.264 clip with PCM sound whose second sample lasts one tick at 90000 ticks a
// second: at that rate its length would count 18 M frames, past what a frame index takes.
// The video goes to FFmpeg, the sound to the MOV reader, which never counts those frames.
TEST_F(MovSourceTables, LongH264ClipWithAOneTickSampleRendersWithItsSound) {
    const std::string src = file("long_tick.mov");
    testutil::run_ffmpeg("-f lavfi -i color=c=gray:s=16x16:r=1 -f lavfi -i sine=frequency=440:sample_rate=8000 "
                         "-t 201 -vf \"settb=1/90000,setpts='if(eq(N,0),0,if(eq(N,1),1,N*9000000))'\""
                         " -fps_mode passthrough -video_track_timescale 90000 -c:v libx264 -preset ultrafast"
                         " -c:a pcm_s16le " +
                         shell_quote(src));
    const std::string out = file("long_tick_out/long_tick.mov");
    const testutil::ProgramResult r = run({"--cmd_line_render", "-i", src, "-o", out});
    ASSERT_EQ(r.status, 0) << r.out;
    const double video = atof(duration(out, "v:0").c_str()), audio = atof(duration(out, "a:0").c_str());
    EXPECT_NEAR(video, 201.0, 0.05);
    EXPECT_NEAR(audio, video, 0.05);
    // The sine is there to the end, not silence.
    const std::string samples = sound(out);
    ASSERT_EQ(samples.size() % 2, 0u);
    for (const double second : {1.0, 100.0, 200.0}) {
        int peak = 0;
        for (size_t i = size_t(second * 48000) * 2; i + 1 < size_t(second * 48000 + 4800) * 2 && i + 1 < samples.size();
             i += 2)
            peak = std::max(peak, std::abs(int(int16_t(uint8_t(samples[i]) | uint8_t(samples[i + 1]) << 8))));
        EXPECT_GT(peak, 1000) << second << " s";
    }
}

}  // namespace
