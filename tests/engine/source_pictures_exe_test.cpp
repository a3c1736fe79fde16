// Sources whose files say more than the conversion uses: an HDR transfer, a display
// rotation (one WARNING each, in the render and in the snapshot, on the MOV reader's road and
// on FFmpeg's), and sample durations that claim 16.8 M fps (bounded memory, limit on or off).
// Sources whose frames FFmpeg cannot decode: all of them (refused), or a few (warned).
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/hap_process_task.h"
#include "model/settings/global_settings.h"
#include "platform/core/main_queue.h"
#include "testutil/spawn.h"
#include "testutil/testutil.h"

#ifndef ZELQA_EXE
#error "ZELQA_EXE must name the built executable"
#endif

namespace {

using testutil::shell_quote;

class SourcePictures : public testing::Test {
protected:
    void SetUp() override { dir_ = std::make_unique<testutil::TempDir>(); }
    std::string file(const std::string &name) const { return dir_->file(name); }

    // The picture numbers of snapshots of `frames` of a 160x120 source, in their order, read
    // back in one decode of the tool (out/NAME_snap_000.png...); a refused one fails the test.
    std::vector<int> snapshots(const std::string &src, const std::string &name,
                               const std::vector<int64_t> &frames) const {
        for (size_t i = 0; i < frames.size(); ++i) {
            char still[32];
            snprintf(still, sizeof still, "_snap_%03zu.png", i);
            const testutil::ProgramResult s =
                testutil::run_program(ZELQA_EXE, {"--cmd_line_snapshot", "-i", src, "-o", file("out/" + name + still),
                                                  "-frame", std::to_string(frames[i])});
            EXPECT_EQ(s.status, 0) << "frame " << frames[i] << "\n" << s.out;
            if (s.status != 0) return {};
        }
        return testutil::binary_picture_numbers(file("out/" + name + "_snap_%03d.png"), 160, 120);
    }

    // The sources, made when a test needs them.
    std::string source(const std::string &name) const {
        const std::string src = "-f lavfi -i testsrc2=size=64x32:rate=25 -frames:v 3 ";
        const std::string hlg = " -color_trc arib-std-b67 -color_primaries bt2020 -colorspace bt2020nc";
        const std::string out = file(name);
        if (name == "hlg.mp4") testutil::ffmpeg_fixture(src + "-c:v libx264 -pix_fmt yuv420p10le" + hlg, out);
        if (name == "hlg.mov") testutil::ffmpeg_fixture(src + "-c:v prores_ks" + hlg, out);
        if (name == "flat.mp4") testutil::ffmpeg_fixture(src + "-c:v libx264", out);
        if (name == "flat.mov") testutil::ffmpeg_fixture(src + "-c:v prores_ks", out);
        // Four frames with their sound, and twelve that change from one to the next.
        const std::string four =
            "-f lavfi -i testsrc2=size=64x32:rate=25 -f lavfi -i sine=sample_rate=48000 "
            "-frames:v 4 -t 0.16 ";
        const std::string twelve = "-f lavfi -i testsrc2=size=128x72:rate=25 -frames:v 12 ";
        if (name == "h264_4.mov") testutil::ffmpeg_fixture(four + "-c:v libx264 -c:a pcm_s16le", out);
        if (name == "h264_4.mp4") testutil::ffmpeg_fixture(four + "-c:v libx264 -c:a aac", out);
        if (name == "hevc_4.mov")
            testutil::ffmpeg_fixture(four + "-c:v libx265 -x265-params log-level=none -tag:v hvc1 -c:a pcm_s16le", out);
        if (name == "h264_12.mov") testutil::ffmpeg_fixture(twelve + "-c:v libx264", out);
        if (name == "h264_12.mp4") testutil::ffmpeg_fixture(twelve + "-c:v libx264", out);
        if (name == "prores_12.mov") testutil::ffmpeg_fixture(twelve + "-c:v prores_ks", out);
        if (name == "rot.mp4") rotate(source("flat.mp4"), out);
        if (name == "rot.mov") rotate(source("flat.mov"), out);
        // Twelve HAP samples over a second, the first lasting one tick of 2^24.
        if (name == "claim.mov")
            testutil::ffmpeg_fixture(
                "-f lavfi -i testsrc2=size=32x16:rate=12 -frames:v 12 "
                "-vf \"settb=1/16777216,setpts='if(eq(N,0),0,if(eq(N,1),1,N*1398101))'\" -fps_mode passthrough "
                "-video_track_timescale 16777216 -c:v hap",
                out);
        return out;
    }

    // A display matrix turning the clip by 90 degrees, by a stream copy: the input option of
    // newer ffmpeg tools, else the stream tag older ones turn into the matrix.
    static void rotate(const std::string &in, const std::string &out) {
        const std::string ffmpeg = testutil::require_tool("ffmpeg") + " -v error -nostdin -y ";
        if (testutil::run_command(ffmpeg + "-display_rotation 90 -i " + shell_quote(in) + " -c copy " +
                                  shell_quote(out) + " 2>/dev/null")
                .status == 0)
            return;
        testutil::run_ffmpeg("-i " + shell_quote(in) + " -c copy -metadata:s:v rotate=90 " + shell_quote(out));
    }

    // A copy of `in` whose video frames of the numbers given (all when none is) hold
    // seeded random bytes or zeros past their first `keep` bytes; frames are numbered by
    // presentation time.
    static void damage(const std::string &in, const std::string &out, const std::set<int64_t> &frames, bool zero,
                       int64_t keep = 0) {
        const std::string packets =
            testutil::run_command(testutil::require_tool("ffprobe") +
                                  " -v error -select_streams v:0 -show_entries packet=pts,dts,duration,pos,size "
                                  "-of compact=p=0 " +
                                  shell_quote(in))
                .output;
        std::vector<std::map<std::string, int64_t>> rows;
        std::istringstream lines(packets);
        for (std::string line; std::getline(lines, line);) {
            std::map<std::string, int64_t> row;
            std::istringstream fields(line);
            for (std::string field; std::getline(fields, field, '|');)
                if (const size_t eq = field.find('='); eq != std::string::npos && field.substr(eq + 1) != "N/A")
                    row[field.substr(0, eq)] = atoll(field.c_str() + eq + 1);
            if (!row.count("pts")) row["pts"] = row["dts"];  // AVI: decoding times only
            rows.push_back(row);
        }
        ASSERT_FALSE(rows.empty()) << packets;
        int64_t first = rows[0]["pts"];
        for (auto &row : rows) first = std::min(first, row["pts"]);
        std::vector<uint8_t> bytes = testutil::read_file(in);
        std::mt19937 random(7);
        size_t hit = 0;
        for (auto &row : rows) {
            ASSERT_GT(row["duration"], 0) << packets;
            if (!frames.empty() && !frames.count((row["pts"] - first) / row["duration"])) continue;
            ASSERT_LE(size_t(row["pos"] + row["size"]), bytes.size());
            for (int64_t i = row["pos"] + keep; i < row["pos"] + row["size"]; ++i)
                bytes[size_t(i)] = zero ? 0 : uint8_t(random());
            ++hit;
        }
        EXPECT_EQ(hit, frames.empty() ? rows.size() : frames.size());
        testutil::write_file(out, bytes);
    }

    // The md5 of every frame of a file as the ffmpeg tool decodes it, in the order they come,
    // and with `pts` their times in frames of 25 fps. The decoder runs four slice threads, as
    // the program's does: with frame threads, what it makes of a damage follows the machine.
    static std::vector<std::string> frame_md5s(const std::string &path, std::vector<int64_t> *pts = nullptr) {
        const std::string out = testutil::run_command(testutil::require_tool("ffmpeg") +
                                                      " -v quiet -nostdin -thread_type slice -threads 4 -i " +
                                                      shell_quote(path) +
                                                      " -an -fps_mode passthrough -f framemd5 -")
                                    .output;
        std::vector<std::string> md5s;
        std::istringstream lines(out);
        long long tb_num = 1, tb_den = 25;
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("#tb 0: ", 0) == 0) sscanf(line.c_str() + 7, "%lld/%lld", &tb_num, &tb_den);
            if (line.empty() || line[0] == '#') continue;
            md5s.push_back(line.substr(line.find_first_not_of(' ', line.rfind(',') + 1)));
            if (pts) pts->push_back(llround(double(atoll(line.c_str() + line.find(',') + 1)) * tb_num * 25 / tb_den));
        }
        return md5s;
    }

    static std::vector<std::string> lines_starting(const std::string &text, const std::string &head) {
        std::vector<std::string> found;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            if (line.rfind(head, 0) == 0) found.push_back(line);
        return found;
    }

    // The frames the render's video warnings name, with the text after the number(s);
    // a run of frames shares one line ("frames 10 to 20 : ...").
    static std::map<int64_t, std::string> frame_warnings(const std::string &out) {
        std::map<int64_t, std::string> said;
        for (const std::string &line : lines_starting(out, "WARNING Processing video : frame")) {
            long long first = 0, last = 0;
            int used = 0;
            if (sscanf(line.c_str(), "WARNING Processing video : frames %lld to %lld : %n", &first, &last, &used) < 2 ||
                used == 0) {
                used = 0;
                if (sscanf(line.c_str(), "WARNING Processing video : frame %lld : %n", &first, &used) < 1 || used == 0)
                    continue;
                last = first;
            }
            EXPECT_LT(first, last + 1) << line;
            for (long long k = first; k <= last; ++k) {
                EXPECT_EQ(said.count(k), 0u) << line;
                said[k] = line.substr(size_t(used));
            }
        }
        return said;
    }

    std::unique_ptr<testutil::TempDir> dir_;
};

// Converted as today, each with one WARNING that names what is left out; the render counts
// it. A clip without either gives no WARNING.
TEST_F(SourcePictures, HdrAndRotatedSourcesWarnOnceInTheRenderAndTheSnapshot) {
    const struct {
        const char *source;
        const char *warning;  // start of the one WARNING line, or none
    } cases[] = {
        {"hlg.mp4", "WARNING : HDR source, transfer HLG (ARIB STD-B67) and primaries BT.2020 : "},
        {"hlg.mov", "WARNING : HDR source, transfer HLG (ARIB STD-B67) and primaries BT.2020 : "},
        {"rot.mp4", "WARNING : Source rotated 90 degrees "},
        {"rot.mov", "WARNING : Source rotated 90 degrees "},
        {"flat.mp4", nullptr},
        {"flat.mov", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.source);
        const std::string name = c.source;
        const std::string in = source(name);
        const testutil::ProgramResult render =
            testutil::run_program(ZELQA_EXE, {"--cmd_line_render", "-i", in, "-o", file("out/" + name + ".mov")});
        const testutil::ProgramResult snap =
            testutil::run_program(ZELQA_EXE, {"--cmd_line_snapshot", "-i", in, "-o", file("out/" + name + ".png")});
        EXPECT_EQ(render.status, 0) << render.out;
        EXPECT_EQ(snap.status, 0) << snap.out;
        const std::vector<std::string> warnings = lines_starting(render.out, "WARNING");
        if (!c.warning) {
            EXPECT_TRUE(warnings.empty()) << render.out;
            EXPECT_TRUE(lines_starting(snap.out, "WARNING").empty()) << snap.out;
            continue;
        }
        ASSERT_EQ(warnings.size(), 2u) << render.out;
        EXPECT_EQ(warnings[0].rfind(c.warning, 0), 0u) << warnings[0];
        EXPECT_EQ(warnings[1], "WARNING : Processing ended with 1 warning");
        EXPECT_EQ(lines_starting(snap.out, "WARNING"), std::vector<std::string>{warnings[0]}) << snap.out;
    }
}

// FFmpeg decodes these sources itself, and none of their frames gives a picture (the decoder
// refuses every sample, random or zeroed): both jobs refuse them as unusable input, the file
// named, nothing written under any name. Their frames were counted as pictures and rendered
// black, with the sound, and the render exited 0.
TEST_F(SourcePictures, SourceFfmpegDecodesWithoutOnePictureIsRefused) {
    const struct {
        const char *source;
        bool zero;
    } cases[] = {
        {"h264_4.mov", false}, {"h264_4.mov", true}, {"h264_4.mp4", false}, {"h264_4.mp4", true}, {"hevc_4.mov", false},
    };
    for (const auto &c : cases) {
        const std::string name = std::string(c.zero ? "zero_" : "random_") + c.source;
        SCOPED_TRACE(name);
        const std::string src = file(name);
        damage(source(c.source), src, {}, c.zero);
        const std::string folder = file("refused_" + name);
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"--cmd_line_render", "-i", src, "-o", folder + "/out.mov"},
              std::vector<std::string>{"--cmd_line_render", "-i", src, "-disable_smart_rendering", "-o",
                                       folder + "/out.mov"},
              std::vector<std::string>{"--cmd_line_snapshot", "-i", src, "-o", folder + "/still.png"}}) {
            SCOPED_TRACE(args[0] + " " + args[3]);
            const testutil::ProgramResult r = testutil::run_program(ZELQA_EXE, args);
            EXPECT_EQ(r.status, 2) << r.out;
            // The snapshot reads only the frame it shows, and names it.
            const std::string reason =
                args[0] == "--cmd_line_snapshot" ? "frame 0 : " : "None of its 4 frames can be read";
            EXPECT_NE(r.out.find("ERROR : Invalid input file : " + src + " : " + reason), std::string::npos) << r.out;
            std::error_code ec;
            EXPECT_TRUE(!std::filesystem::exists(folder) || std::filesystem::is_empty(folder, ec)) << r.out;
        }
    }
}

// A few damaged frames, in H.264 decoded by FFmpeg's source as in ProRes decoded by a node:
// rendered, each damaged frame keeping its place with the picture before it and one WARNING
// naming it, the last frame included. The H.264 ones were repeated without a word, and the
// last one was cut off. In H.264 the last frame is a P-picture and the two B-pictures before
// it are decoded after it, built on it: they are damaged too, in one line with it.
TEST_F(SourcePictures, FewDamagedFramesRepeatThePictureBeforeWithAWarningEach) {
    const std::set<int64_t> hit = {3, 7, 11};
    const std::string ffmpeg = testutil::require_tool("ffmpeg");
    for (const char *source_name : {"h264_12.mov", "h264_12.mp4", "prores_12.mov"}) {
        const std::string name = std::string("damaged_") + source_name;
        SCOPED_TRACE(name);
        const bool h264 = std::string(source_name).rfind("h264", 0) == 0;
        const std::set<int64_t> damaged = h264 ? std::set<int64_t>{3, 7, 9, 10, 11} : hit;
        const std::vector<std::string> expected =
            h264 ? std::vector<std::string>{"frame 3 : ", "frame 7 : ", "frames 9 to 11 : "}
                 : std::vector<std::string>{"frame 3 : ", "frame 7 : ", "frame 11 : "};
        const std::string src = file(name), out = file("out/" + name + ".mov");
        damage(source(source_name), src, hit, false);
        const testutil::ProgramResult r = testutil::run_program(ZELQA_EXE, {"--cmd_line_render", "-i", src, "-o", out});
        EXPECT_EQ(r.status, 0) << r.out;
        const std::vector<std::string> warnings = lines_starting(r.out, "WARNING Processing video : ");
        ASSERT_EQ(warnings.size(), expected.size()) << r.out;
        for (size_t i = 0; i < warnings.size(); ++i) {
            EXPECT_EQ(warnings[i].find("WARNING Processing video : " + expected[i]), 0u) << warnings[i];
            EXPECT_NE(warnings[i].find("(previous picture repeated)"), std::string::npos) << warnings[i];
        }
        EXPECT_NE(r.out.find("WARNING : Processing ended with 3 warnings"), std::string::npos) << r.out;
        // Every frame is there; a damaged one is the one before it again, and no other is.
        const std::string md5s =
            testutil::run_command(ffmpeg + " -v error -nostdin -i " + shell_quote(out) + " -f framemd5 -").output;
        std::vector<std::string> frames;
        std::istringstream lines(md5s);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty() && line[0] != '#') frames.push_back(line.substr(line.rfind(',') + 1));
        ASSERT_EQ(frames.size(), 12u) << md5s;
        for (size_t k = 1; k < frames.size(); ++k)
            EXPECT_EQ(frames[k] == frames[k - 1], damaged.count(int64_t(k)) == 1) << "frame " << k;
    }
}

// Frames whose own picture the decoder never gives (with or without an error) are each
// said, with what they show: the picture before them, repeated, or (before any picture) the
// first one; every other frame shows its own picture. A damaged key frame of an H.264 file
// with B-frames loses the tool ten pictures (only one of them was said, late), two damaged
// frames of an AVI lost pictures with nothing said, and a recording cut in the middle of a
// group showed its first picture in the frames before it without a word.
TEST_F(SourcePictures, EveryFrameWithoutItsOwnPictureIsSaid) {
    const std::string gop12 = "-f lavfi -i testsrc2=size=128x72:rate=25 -frames:v 48 -g 12 -keyint_min 12 "
                              "-sc_threshold 0 -bf 2 -c:v libx264 ";
    const struct {
        const char *source;
        std::set<int64_t> damaged;  // frames by presentation time (AVI: by decoding time)
        bool cut;                   // the file's first bytes cut off, in the middle of the second group
    } cases[] = {
        {"g12.mp4", {12}, false},
        {"g12.mkv", {12}, false},
        {"g12.avi", {9, 20}, false},
        {"g12.ts", {}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.source);
        const std::string clean = file(std::string("clean_") + c.source), src = file(c.source);
        testutil::run_ffmpeg(gop12 + shell_quote(clean));
        if (c.cut) {
            // From the packet of frame 17 on, at a TS packet boundary.
            const std::string packets =
                testutil::run_command(testutil::require_tool("ffprobe") +
                                      " -v error -select_streams v:0 -show_entries packet=pos -of csv=p=0 " +
                                      shell_quote(clean))
                    .output;
            std::istringstream in(packets);
            std::string pos;
            for (int i = 0; i <= 17 && std::getline(in, pos);)
                if (atoll(pos.c_str()) > 0) ++i;
            const std::vector<uint8_t> bytes = testutil::read_file(clean);
            const size_t from = size_t(atoll(pos.c_str())) / 188 * 188;
            ASSERT_LT(from, bytes.size());
            testutil::write_file(src, bytes.data() + from, bytes.size() - from);
        } else {
            // A Matroska block's header (track, time, flags) left whole: only the picture is damaged.
            damage(clean, src, c.damaged, false, std::string(c.source) == "g12.mkv" ? 4 : 0);
        }
        const std::string out = file("out/" + std::string(c.source) + ".mov");
        const std::string clean_out = file("out/clean_" + std::string(c.source) + ".mov");
        const testutil::ProgramResult r = testutil::run_program(ZELQA_EXE, {"--cmd_line_render", "-i", src, "-o", out});
        ASSERT_EQ(r.status, 0) << r.out;
        const testutil::ProgramResult rc =
            testutil::run_program(ZELQA_EXE, {"--cmd_line_render", "-i", clean, "-o", clean_out});
        ASSERT_EQ(rc.status, 0) << rc.out;
        EXPECT_TRUE(lines_starting(rc.out, "WARNING").empty()) << rc.out;

        // What each frame said it shows.
        std::map<int64_t, std::string> said;
        for (const auto &[k, text] : frame_warnings(r.out)) {
            const bool previous = text.find("(previous picture repeated)") != std::string::npos;
            const bool first = text.find("(first picture shown)") != std::string::npos;
            EXPECT_TRUE(previous != first) << text;
            said[k] = previous ? "previous" : "first";
        }
        const std::vector<std::string> ours = frame_md5s(out), ours_clean = frame_md5s(clean_out);
        ASSERT_EQ(ours_clean.size(), 48u);
        if (!c.cut) {
            ASSERT_EQ(ours.size(), 48u) << r.out;
        }
        int64_t first_own = -1;
        for (int64_t k = 0; k < int64_t(ours.size()) && first_own < 0; ++k)
            if (!said.count(k)) first_own = k;
        ASSERT_GE(first_own, 0) << r.out;
        for (const auto &[k, shows] : said) {
            SCOPED_TRACE("frame " + std::to_string(k));
            ASSERT_LT(size_t(k), ours.size());
            if (shows == "first") {
                EXPECT_LT(k, first_own);
                EXPECT_EQ(ours[size_t(k)], ours[size_t(first_own)]);
            } else {
                EXPECT_GT(k, first_own);
                EXPECT_EQ(ours[size_t(k)], ours[size_t(k - 1)]);
            }
        }
        if (c.cut) {
            EXPECT_GT(first_own, 0) << r.out;  // the frames of the group cut off
            continue;
        }
        // Every picture the tool lost is said; a frame not said shows its own picture,
        // the clean file's where the tool decodes that picture as in the clean file.
        std::vector<int64_t> pts, pts_clean;
        const std::vector<std::string> tool = frame_md5s(src, &pts), tool_clean = frame_md5s(clean, &pts_clean);
        ASSERT_EQ(tool_clean.size(), 48u);
        ASSERT_LT(tool.size(), 48u);
        std::map<int64_t, std::string> tool_at;
        const int64_t delay = pts_clean[0];  // AVI: the reordering delay
        for (size_t i = 0; i < tool.size(); ++i) tool_at[pts[i] - delay] = tool[i];
        for (int64_t k = 0; k < 48; ++k) {
            SCOPED_TRACE("frame " + std::to_string(k));
            if (!tool_at.count(k) && std::string(c.source) != "g12.avi") {
                EXPECT_EQ(said.count(k), 1u) << r.out;
            }
            if (tool_at.count(k) && tool_at[k] == tool_clean[size_t(k)] && !said.count(k)) {
                EXPECT_EQ(ours[size_t(k)], ours_clean[size_t(k)]);
            }
        }
        // The AVI's lost pictures are said as many.
        EXPECT_GE(said.size(), 48u - tool.size()) << r.out;
    }
}

// A recording cut short renders the same, bytes and lines, on every run: its damaged
// pictures (the decoder's concealed ones, or the errors of its frame threads) are decided
// by the pictures, never by when the threads answer. Two or three outputs came of five
// renders.
TEST_F(SourcePictures, CutRecordingRendersTheSameEveryTime) {
    const std::string ts = file("ten.ts");
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=320x180:rate=25 -f lavfi -i sine -t 10 -c:v libx264 -g 50 -bf 2 "
                         "-c:a aac " +
                         shell_quote(ts));
    const std::vector<uint8_t> bytes = testutil::read_file(ts);
    for (const double fraction : {0.55, 0.60}) {
        SCOPED_TRACE(fraction);
        const std::string cut = file("cut_" + std::to_string(int(fraction * 100)) + ".ts");
        testutil::write_file(cut, bytes.data(), size_t(double(bytes.size()) * fraction));
        std::string first_md5, first_lines;
        for (int run = 0; run < 3; ++run) {
            const std::string out = file("out/cut_" + std::to_string(run) + ".mov");
            const testutil::ProgramResult r =
                testutil::run_program(ZELQA_EXE, {"--cmd_line_render", "-i", cut, "-o", out});
            ASSERT_EQ(r.status, 0) << r.out;
            std::string lines;
            for (const std::string &line : lines_starting(r.out, "WARNING")) lines += line + "\n";
            const std::string md5 =
                testutil::run_command("md5sum < " + shell_quote(out)).output;
            if (run == 0) {
                first_md5 = md5;
                first_lines = lines;
                continue;
            }
            EXPECT_EQ(md5, first_md5) << "run " << run;
            EXPECT_EQ(lines, first_lines) << "run " << run;
        }
    }
}

// Intact files say nothing is missing: an MP4 whose edit list starts after its first
// decoded picture, FLVs (one starting at its reordering delay), and cuts copied from a
// stream, whose edit list leaves out the pictures before the cut. They were told "source
// ended after 67 of 68 frames" (41 of 42 for the cuts: the second one's length, 41.5
// frames, counts half a picture before its first).
TEST_F(SourcePictures, IntactFilesEndWithoutAWarning) {
    const std::string in = "-f lavfi -i testsrc2=size=128x72:rate=25 -f lavfi -i sine=sample_rate=48000 ";
    const struct {
        const char *name;
        std::string args;
    } cases[] = {
        {"edit.mp4", in + "-frames:v 68 -t 2.72 -c:v libx264 -bf 2 -c:a aac"},
        {"h264.flv", in + "-frames:v 68 -t 2.72 -c:v libx264 -bf 2 -c:a aac"},
        {"flv1.flv", in + "-frames:v 101 -t 4.04 -c:v flv1 -c:a mp3"},
        {"long.mp4", in + "-frames:v 100 -t 4 -c:v libx264 -bf 2 -c:a aac"},
        {"cut.mp4", "-ss 1 -i " + shell_quote(file("long.mp4")) + " -t 1.7 -c copy"},
        // A key frame every second, the cut starting within a picture: 41.5 frames long.
        {"g25.mp4", in + "-frames:v 100 -t 4 -c:v libx264 -g 25 -c:a aac"},
        {"cut_within.mp4", "-ss 0.7 -i " + shell_quote(file("g25.mp4")) + " -t 1.5 -c copy"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        testutil::run_ffmpeg(c.args + " " + shell_quote(file(c.name)));
        const testutil::ProgramResult r =
            testutil::run_program(ZELQA_EXE, {"--cmd_line_render", "-i", file(c.name), "-o", file("out/" + std::string(c.name) + ".mov")});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(lines_starting(r.out, "WARNING").empty()) << r.out;
    }
}

// Two one-second recordings joined end to end, the second stamped 10 h later (a
// recorder's clock jump): the jump is closed up as the ffmpeg tool closes it, two seconds
// of frames and one WARNING that says so, in MPEG-TS and PS, the probe counting the frames
// the render writes. The render wrote 900,000 frames.
TEST_F(SourcePictures, TimestampJumpIsClosedUp) {
    for (const char *format : {"mpegts", "mpeg"}) {
        SCOPED_TRACE(format);
        const std::string name = std::string("jump_") + format;
        std::vector<uint8_t> joined;
        for (const char *part : {"0", "36000"}) {
            const std::string path = file(name + "_" + part);
            testutil::run_ffmpeg("-f lavfi -i testsrc2=size=128x72:rate=25 -f lavfi -i sine -t 1 -c:v mpeg2video "
                                 "-bf 2 -c:a mp2 -output_ts_offset " +
                                 std::string(part) + " -f " + format + " " + shell_quote(path));
            const std::vector<uint8_t> bytes = testutil::read_file(path);
            joined.insert(joined.end(), bytes.begin(), bytes.end());
        }
        const std::string src = file(name + (std::string(format) == "mpeg" ? ".mpg" : ".ts"));
        testutil::write_file(src, joined);
        const std::string out = file("out/" + name + ".mov");
        const testutil::ProgramResult r = testutil::run_program(ZELQA_EXE, {"--cmd_line_render", "-i", src, "-o", out});
        ASSERT_EQ(r.status, 0) << r.out;
        const std::vector<std::string> warnings = lines_starting(r.out, "WARNING");
        ASSERT_EQ(warnings.size(), 2u) << r.out;
        EXPECT_EQ(warnings[0].rfind("WARNING : Source timestamps jump by 10.0 h : closed up", 0), 0u) << r.out;
        // Two seconds, at whatever rate FFmpeg sees in the stream (50 fps in the PS).
        const double seconds = atof(testutil::run_command(testutil::require_tool("ffprobe") +
                                                          " -v error -select_streams v:0 -show_entries "
                                                          "stream=duration -of csv=p=0 " +
                                                          shell_quote(out))
                                        .output.c_str());
        EXPECT_NEAR(seconds, 2.0, 0.1) << r.out;
    }
}

// Recordings of one second in an MPEG-TS, each with a click 0.2 s in, stamped at the given
// seconds and joined end to end: a gap under the 10 s at which timestamps are taken to jump
// is kept, its frames repeating the picture before it and its sound silent, both said in a
// WARNING; a jump (here 10 h forth, then back) is closed up in picture and sound alike, and
// the probe counts the frames the render writes. The sound ignored the timestamps: after a
// 6 or 9 s gap each click sounded that much before its picture, nothing said, and the
// forth-and-back file said "jump by -0 s" and "source ended after 75 of 900025 frames".
TEST_F(SourcePictures, TimestampGapKeepsSoundAndPicturesOnOneTimeLine) {
    const struct {
        const char *name;
        std::vector<std::string> stamps;
        bool gap;
    } cases[] = {
        {"gap6.ts", {"0", "7"}, true},
        {"gap9.ts", {"0", "10"}, true},
        {"jumps.ts", {"0", "36000", "2"}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> joined;
        for (const std::string &stamp : c.stamps) {
            const std::string path = file(stamp + "_" + c.name);
            testutil::run_ffmpeg("-f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i "
                                 "\"aevalsrc='if(between(t,0.2,0.2004),0.9,0)':s=48000:d=1\" -t 1 -ac 2 "
                                 "-c:v mpeg2video -c:a aac -output_ts_offset " +
                                 stamp + " " + shell_quote(path));
            const std::vector<uint8_t> bytes = testutil::read_file(path);
            joined.insert(joined.end(), bytes.begin(), bytes.end());
        }
        const std::string src = file(c.name);
        testutil::write_file(src, joined);
        const std::string out = file(std::string("out/") + c.name + ".mov");
        const testutil::ProgramResult r = testutil::run_program(ZELQA_EXE, {"--cmd_line_render", "-i", src, "-o", out});
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out.find("source ended"), std::string::npos) << r.out;
        const int frames = atoi(testutil::run_command(testutil::require_tool("ffprobe") +
                                                      " -v error -select_streams v:0 -count_packets -show_entries "
                                                      "stream=nb_read_packets -of csv=p=0 " +
                                                      shell_quote(out))
                                    .output.c_str());
        // Where each recording's pictures start: the last one's 25 frames end the render.
        std::vector<int> starts;
        if (c.gap) {
            EXPECT_NEAR(frames - 25, 25 * atoi(c.stamps[1].c_str()), 2) << r.out;
            starts = {0, frames - 25};
            EXPECT_FALSE(lines_starting(r.out, "WARNING Processing video : frame").empty()) << r.out;
            EXPECT_EQ(lines_starting(r.out, "WARNING Processing audio : 1 gap in the sound's timestamps (").size(), 1u)
                << r.out;
        } else {
            EXPECT_EQ(frames, 75);
            starts = {0, 25, 50};
            EXPECT_EQ(lines_starting(r.out, "WARNING"),
                      (std::vector<std::string>{"WARNING : Source timestamps jump 2 times, by up to 10.0 h : closed up, "
                                                "the pictures after each jump follow those before it",
                                                "WARNING : Processing ended with 1 warning"}))
                << r.out;
        }
        // The clicks, each within a frame (1920 samples) of its recording's 0.2 s. Each
        // recording's sound outlasts its pictures by its encoder's padding (1024 samples and
        // the rest of its last frame): after a jump closed up, the sound went on where the
        // sound before it ended, each jump adding that much to the sound after it.
        testutil::run_command(testutil::require_tool("ffmpeg") + " -v quiet -nostdin -y -i " + shell_quote(out) +
                              " -map 0:a:0 -ac 1 -f s16le " + shell_quote(file("gap.raw")));
        const std::vector<uint8_t> raw = testutil::read_file(file("gap.raw"));
        ASSERT_EQ(raw.size(), size_t(frames) * 1920 * 2);
        std::vector<long> clicks;
        for (size_t i = 0; i + 1 < raw.size(); i += 2) {
            const int v = int16_t(uint16_t(raw[i] | raw[i + 1] << 8));
            const long at = long(i / 2);
            if (std::abs(v) > 10000 && (clicks.empty() || at - clicks.back() > 4800)) clicks.push_back(at);
        }
        ASSERT_EQ(clicks.size(), starts.size()) << r.out;
        for (size_t k = 0; k < starts.size(); ++k) {
            const long expected = long(starts[k]) * 1920 + 9600;
            EXPECT_GE(clicks[k], expected - 1920) << k;
            EXPECT_LE(clicks[k], expected + 1920) << k;
        }
    }
}

// A Matroska file whose pictures and sound both pause 20 s after their first second (a
// variable-rate recording; its timestamps do not jump): the pictures wait across the
// pause, and so does the sound, in silence, said in one WARNING; the click 0.2 s after the
// pause sounds 20 s later than in the same file made without the pause. The sound went on
// at once, 20 s before its pictures, nothing said.
TEST_F(SourcePictures, SoundWaitsWithThePicturesAcrossALongPause) {
    const std::string whole = file("whole.mkv");
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i "
                         "\"aevalsrc='if(between(t,1.2,1.2004),0.9,0)':s=48000:d=2\" -t 2 -ac 2 -c:v libx264 -c:a aac " +
                         shell_quote(whole));
    long clicks[2] = {-1, -1};
    for (int pause : {0, 20}) {
        SCOPED_TRACE(pause);
        const std::string name = "pause" + std::to_string(pause), src = file(name + ".mkv"),
                          out = file("out/" + name + ".mov"), p = "PTS+" + std::to_string(pause) + "/TB";
        testutil::run_ffmpeg("-i " + shell_quote(whole) + " -filter_complex \"[0:v]setpts='if(gte(T,1)," + p +
                             ",PTS)'[v];[0:a]asetpts='if(gte(T,1)," + p +
                             ",PTS)'[a]\" -map [v] -map [a] -fps_mode vfr -c:v libx264 -c:a aac " + shell_quote(src));
        const testutil::ProgramResult r = testutil::run_program(ZELQA_EXE, {"--cmd_line_render", "-i", src, "-o", out});
        ASSERT_EQ(r.status, 0) << r.out;
        const std::vector<std::string> warnings = lines_starting(r.out, "WARNING");
        if (pause == 0) {
            EXPECT_EQ(warnings, std::vector<std::string>{}) << r.out;
        } else {
            ASSERT_EQ(warnings.size(), 2u) << r.out;
            EXPECT_EQ(warnings[0].rfind("WARNING Processing audio : 1 gap in the sound's timestamps (20.0", 0), 0u)
                << r.out;
        }
        testutil::run_command(testutil::require_tool("ffmpeg") + " -v quiet -nostdin -y -i " + shell_quote(out) +
                              " -map 0:a:0 -ac 1 -f s16le " + shell_quote(file("pause.raw")));
        const std::vector<uint8_t> raw = testutil::read_file(file("pause.raw"));
        ASSERT_EQ(raw.size(), size_t(2 + pause) * 48000 * 2) << r.out;
        for (size_t i = 0; i + 1 < raw.size() && clicks[pause / 20] < 0; i += 2)
            if (std::abs(int(int16_t(uint16_t(raw[i] | raw[i + 1] << 8)))) > 10000) clicks[pause / 20] = long(i / 2);
    }
    ASSERT_GT(clicks[0], 48000);
    // Matroska's timestamps are in milliseconds.
    EXPECT_NEAR(double(clicks[1] - clicks[0]), 20.0 * 48000, 48.0);
}

// The snapshot job probes without the frame-rate limit: the claim costs it nothing (it held
// 290 MB and 3 s for a seek table of 2^24 entries).
TEST_F(SourcePictures, SnapshotOfAMillionFpsClaimInBoundedMemory) {
    const testutil::ProgramResult r =
        testutil::run_program(ZELQA_EXE, {"--cmd_line_snapshot", "-i", source("claim.mov"), "-o", file("claim.png")});
    EXPECT_EQ(r.status, 0) << r.out;
#if !defined(__SANITIZE_ADDRESS__)  // its shadow memory and quarantine outweigh the bound
    EXPECT_LT(r.max_rss_kb, 128 * 1024);
#endif
}

// The window's render with the frame-rate limit off: the source's twelve pictures at their
// own rate, in bounded memory.
TEST_F(SourcePictures, RenderWithTheFrameRateLimitOffFollowsThePictures) {
    main_queue::bind_to_current_thread();
    const std::string claim = source("claim.mov");
    struct rusage before, after;
    getrusage(RUSAGE_SELF, &before);
    GlobalSettingsRef settings = GlobalSettings::init();
    settings->vfr_limit_max_fps = false;
    RqTaskRef rq = RqTask::init_with_main_filepath_and_settings(claim, settings);
    ASSERT_FALSE(rq->error) << rq->error.value_or("");
    Setting setting;
    setting.set_default_preset_cmd_rendering();
    rq->set_new_setting(setting);
    rq->set_custom_out_path_at_index(file("claim_out.mov"), 0);
    rq->refresh_cache_target_properties();
    auto t = HAPProcessTask::init_with_rq_task(rq);
    ASSERT_FALSE(t->error()) << t->error().value_or("");
    t->set_as_cmd_rendering();
    testing::internal::CaptureStdout();
    t->start_process();
    const bool ended = main_queue::run_until([&] { return !t->is_bg_process_running(); }, 120.0);
    if (!ended) t->stop_process();
    t->wait_end();
    const std::string out = testing::internal::GetCapturedStdout();
    getrusage(RUSAGE_SELF, &after);
    ASSERT_TRUE(ended);
    EXPECT_EQ(t->current_state(), uint64_t(RqTaskState_Succes)) << out;
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 128 * 1024) << "kB";
    const std::string ffprobe = testutil::require_tool("ffprobe");
    const testutil::CommandResult probe =
        testutil::run_command(ffprobe +
                              " -v error -select_streams v:0 -count_packets -show_entries "
                              "stream=nb_read_packets,r_frame_rate -of csv=p=0 " +
                              shell_quote(file("claim_out.mov")));
    EXPECT_EQ(probe.output, "12/1,12\n");
}

}  // namespace

// An H.264 MP4 whose second key frame keeps its first bytes and has random ones after: the
// decoder conceals it, and every frame from it to the next key frame is said in one line,
// showing the picture before the damage; two renders give the same bytes and lines. The
// render said nothing and wrote the concealed pictures.
TEST_F(SourcePictures, ConcealedKeyFrameAndThePicturesBuiltOnItAreSaid) {
    const std::string clean = file("conceal_clean.mp4"), src = file("conceal.mp4");
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=160x120:rate=25 -frames:v 48 -g 12 -keyint_min 12 "
                         "-sc_threshold 0 -bf 2 -c:v libx264 " +
                         shell_quote(clean));
    damage(clean, src, {12}, false, 64);
    std::string first_md5, first_lines;
    for (int run = 0; run < 2; ++run) {
        const std::string out = file("out/conceal_" + std::to_string(run) + ".mov");
        const testutil::ProgramResult r = testutil::run_program(ZELQA_EXE, {"--cmd_line_render", "-i", src, "-o", out});
        ASSERT_EQ(r.status, 0) << r.out;
        const std::map<int64_t, std::string> said = frame_warnings(r.out);
        for (int64_t k = 12; k < 24; ++k) EXPECT_EQ(said.count(k), 1u) << "frame " << k << "\n" << r.out;
        for (const auto &[k, text] : said) EXPECT_TRUE(k >= 10 && k < 24) << k;
        const std::vector<std::string> md5s = frame_md5s(out);
        ASSERT_EQ(md5s.size(), 48u);
        for (int64_t k = 12; k < 24; ++k) EXPECT_EQ(md5s[size_t(k)], md5s[11]) << "frame " << k;
        std::string lines;
        for (const std::string &line : lines_starting(r.out, "WARNING")) lines += line + "\n";
        const std::string md5 = testutil::run_command("md5sum < " + shell_quote(out)).output;
        if (run == 0) {
            first_md5 = md5;
            first_lines = lines;
        } else {
            EXPECT_EQ(md5, first_md5);
            EXPECT_EQ(lines, first_lines);
        }
    }
}

// AVIs with B-frames, each picture carrying its number: Xvid's packed B-frames as the ffmpeg
// tool writes them (its first picture followed by chunks not coded, two, or six with 8 kHz
// MP3), and the mpeg4, MPEG-2 and H.264 encoders' own; Xvid in MKV and MOV too (rendered
// with frames lagging and lost pictures said, by number one to three off; straight into
// MKV refused: "None of its 50 frames can be read"). The render's frame k shows picture k
// (the last picture lasting to the frames the file announces), and a snapshot of frame k by
// number shows the render's frame k. The frames past the last picture the file holds (Xvid
// never writes its last two) are said in the render as pictures lost, and by number are the
// render's; nothing else is said (they were rendered unsaid). Xvid rendered two frames late
// from its first ones ("first picture shown"), and by number the others came two late after
// their first key frame with their last two frames refused.
TEST_F(SourcePictures, AviWithBFramesShowsPictureKAtFrameKInRenderAndSnapshot) {
    const std::string numbered = "-f lavfi -i \"color=c=black:s=160x120:r=25:d=2,format=yuv420p,"
                                 "geq=lum='if(bitand(N\\,pow(2\\,floor(X/8)))\\,235\\,16)':cb=128:cr=128\" ";
    const struct {
        const char *name;
        std::string args;
        const char *copy_of = nullptr;  // a stream copy of that file
    } cases[] = {
        {"xvid.avi", numbered + "-c:v libxvid -bf 2 -g 12"},
        // Xvid in MKV and MOV: its packets stamped late and out of order, straight from the
        // encoder or copied from the AVI with its placeholders.
        {"xvid.mkv", numbered + "-c:v libxvid -bf 2 -g 12"},
        {"xvid.mov", numbered + "-c:v libxvid -bf 2 -g 12"},
        {"xvid_copy.mkv", "", "xvid.avi"},
        {"xvid_copy.mov", "", "xvid.avi"},
        {"xvid_mp3.avi", numbered + "-f lavfi -i sine=sample_rate=8000:d=2 -c:v libxvid -bf 2 -g 12 "
                                    "-c:a libmp3lame -ar 8000"},
        {"mpeg4.avi", numbered + "-c:v mpeg4 -bf 2 -g 12"},
        {"mpeg2.avi", numbered + "-c:v mpeg2video -bf 2 -g 12"},
        {"h264.avi", numbered + "-c:v libx264 -bf 3 -g 12"},
    };
    size_t xvid_held = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string src = file(c.name), out = file(std::string("out/") + c.name + ".mov");
        if (c.copy_of)
            testutil::run_ffmpeg("-fflags +genpts -i " + shell_quote(file(c.copy_of)) + " -c copy " + shell_quote(src));
        else
            testutil::run_ffmpeg(c.args + " " + shell_quote(src));
        // The frames the file announces: the AVI's count, else its video's duration (the
        // file's past its start in MKV).
        const bool avi = std::string(c.name).find(".avi") != std::string::npos;
        const std::string times =
            testutil::run_command(testutil::require_tool("ffprobe") + " -v error -select_streams v:0 -show_entries " +
                                  (avi ? "stream=nb_frames" : "stream=duration:format=duration,start_time") +
                                  " -of csv=p=0 " + shell_quote(src))
                .output;
        double duration = 0, file_duration = 0, file_start = 0;
        char na[4] = {};
        if (!avi && sscanf(times.c_str(), "%lf %lf,%lf", &duration, &file_start, &file_duration) != 3) {
            ASSERT_EQ(sscanf(times.c_str(), "%3s %lf,%lf", na, &file_start, &file_duration), 3) << times;
            duration = file_duration - file_start;
        }
        const int64_t announced = avi ? atoll(times.c_str()) : llround(duration * 25);
        // The pictures the file holds, as the tool decodes them (Xvid's last two are not
        // written); the MKV and MOV hold the AVI's (the tool drops some as it places them).
        const std::vector<int> tool = testutil::binary_picture_numbers(src, 160, 120);
        ASSERT_FALSE(tool.empty());
        const size_t held = avi ? size_t(*std::max_element(tool.begin(), tool.end())) + 1 : xvid_held;
        ASSERT_GE(held, 48u);
        if (std::string(c.name) == "xvid.avi") xvid_held = held;
        const testutil::ProgramResult r = testutil::run_program(ZELQA_EXE, {"--cmd_line_render", "-i", src, "-o", out});
        ASSERT_EQ(r.status, 0) << r.out;
        std::vector<std::string> said;
        if (int64_t(held) < announced) {
            const std::string first = std::to_string(held), last = std::to_string(announced - 1);
            said = {"WARNING Processing video : " + (first == last ? "frame " + first : "frames " + first + " to " + last) +
                        " : Corrupt input frame (previous picture repeated)",
                    "WARNING : Processing ended with 1 warning"};
        }
        EXPECT_EQ(lines_starting(r.out, "WARNING"), said) << r.out;
        const std::vector<int> rendered = testutil::binary_picture_numbers(out, 160, 120);
        ASSERT_EQ(int64_t(rendered.size()), announced);
        for (size_t k = 0; k < rendered.size(); ++k)
            EXPECT_EQ(rendered[k], int(std::min(k, held - 1))) << "frame " << k;
        const std::vector<int64_t> asked = {0, 11, 13, 24, 37, announced - 2, announced - 1};
        const std::vector<int> shown = snapshots(src, std::string(c.name), asked);
        ASSERT_EQ(shown.size(), asked.size());
        for (size_t i = 0; i < asked.size(); ++i)
            EXPECT_EQ(shown[i], rendered[size_t(asked[i])]) << "frame " << asked[i];
    }
}

// Two one-second recordings 10 h apart in an MPEG-TS, each picture carrying its number: a
// frame asked by number past the jump shows the render's frame, as the jump is closed up
// there too. Frames 25 to 49 all gave picture 24.
TEST_F(SourcePictures, FramesByNumberPastAClosedJumpAreTheRendersFrames) {
    std::vector<uint8_t> joined;
    for (const char *part : {"0", "36000"}) {
        const std::string path = file(std::string("part_") + part + ".ts");
        testutil::run_ffmpeg("-f lavfi -i \"color=c=black:s=160x120:r=25:d=1,format=yuv420p,"
                             "geq=lum='if(bitand(N+" +
                             std::string(part[0] == '0' ? "0" : "25") +
                             "\\,pow(2\\,floor(X/8)))\\,235\\,16)':cb=128:cr=128\" -c:v mpeg2video -bf 2 "
                             "-output_ts_offset " +
                             part + " -f mpegts " + shell_quote(path));
        const std::vector<uint8_t> bytes = testutil::read_file(path);
        joined.insert(joined.end(), bytes.begin(), bytes.end());
    }
    const std::string src = file("jump.ts"), out = file("out/jump.mov");
    testutil::write_file(src, joined);
    const testutil::ProgramResult r = testutil::run_program(ZELQA_EXE, {"--cmd_line_render", "-i", src, "-o", out});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<int> rendered = testutil::binary_picture_numbers(out, 160, 120);
    ASSERT_EQ(rendered.size(), 50u) << r.out;
    const std::vector<int64_t> asked = {0, 24, 25, 26, 37, 49};
    for (const int64_t k : asked) EXPECT_EQ(rendered[size_t(k)], k);
    const std::vector<int> shown = snapshots(src, "jump", asked);
    ASSERT_EQ(shown.size(), asked.size());
    for (size_t i = 0; i < asked.size(); ++i) EXPECT_EQ(shown[i], asked[i]) << "frame " << asked[i];
}

// A stream-copied cut of an H.264 MP4 that starts on pictures that are not key ones (its
// edit list starts before its first key frame): a frame asked by number is the render's
// frame, the first ones too (the first picture, as the render shows it). Frames 0 to 4
// were refused ("Fail to read frame"): the input, sought again, landed past the key packet
// its search had found, and could not be sought to its first packet by bytes.
TEST_F(SourcePictures, CutStartingOnPicturesNotKeyGivesTheRendersFramesByNumber) {
    const std::string whole = file("g12.mp4"), src = file("cut.mp4"), out = file("out/cut.mov");
    testutil::run_ffmpeg("-f lavfi -i \"color=c=black:s=160x120:r=25:d=2,format=yuv420p,"
                         "geq=lum='if(bitand(N\\,pow(2\\,floor(X/8)))\\,235\\,16)':cb=128:cr=128\" -c:v libx264 "
                         "-g 12 -keyint_min 12 -sc_threshold 0 -bf 2 " +
                         shell_quote(whole));
    testutil::run_ffmpeg("-i " + shell_quote(whole) + " -ss 0.2 -copyinkf -c copy " + shell_quote(src));
    const testutil::ProgramResult r = testutil::run_program(ZELQA_EXE, {"--cmd_line_render", "-i", src, "-o", out});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<int> rendered = testutil::binary_picture_numbers(out, 160, 120);
    ASSERT_GE(rendered.size(), 40u) << r.out;
    for (size_t k = 1; k < rendered.size(); ++k) EXPECT_GE(rendered[k], rendered[k - 1]) << "frame " << k;
    const int64_t last = int64_t(rendered.size()) - 1;
    const std::vector<int64_t> asked = {0, 1, 2, 3, 4, 5, last};
    const std::vector<int> shown = snapshots(src, "cut", asked);
    ASSERT_EQ(shown.size(), asked.size());
    for (size_t i = 0; i < asked.size(); ++i) EXPECT_EQ(shown[i], rendered[size_t(asked[i])]) << "frame " << asked[i];
}

// Ten seconds of Xvid copied from an AVI into MOV (packed B-frames, a key frame flagged on
// the placeholder after it, key frames where the encoder chose): a frame asked by number is
// the render's frame, far from the first key frame too. Frames 140 to 155 came one or two
// pictures late, the packets read before the key frame being decoded first.
TEST_F(SourcePictures, XvidCopiedIntoMovGivesTheRendersFramesByNumber) {
    const std::string avi = file("xvid_long.avi"), src = file("xvid_long.mov"), out = file("out/xvid_long.mov");
    testutil::run_ffmpeg("-f lavfi -i \"color=c=black:s=160x120:r=25:d=10,format=yuv420p,"
                         "geq=lum='if(bitand(N\\,pow(2\\,floor(X/8)))\\,235\\,16)':cb=128:cr=128\" -c:v libxvid "
                         "-bf 2 -g 30 " +
                         shell_quote(avi));
    testutil::run_ffmpeg("-fflags +genpts -i " + shell_quote(avi) + " -c copy " + shell_quote(src));
    const testutil::ProgramResult r = testutil::run_program(ZELQA_EXE, {"--cmd_line_render", "-i", src, "-o", out});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(lines_starting(r.out, "WARNING").empty()) << r.out;
    const std::vector<int> rendered = testutil::binary_picture_numbers(out, 160, 120);
    ASSERT_GE(rendered.size(), 240u) << r.out;
    const std::vector<int64_t> asked = {30, 100, 140, 145, 150, 155, 200, int64_t(rendered.size()) - 1};
    const std::vector<int> shown = snapshots(src, "xvid_long", asked);
    ASSERT_EQ(shown.size(), asked.size());
    for (size_t i = 0; i < asked.size(); ++i) EXPECT_EQ(shown[i], rendered[size_t(asked[i])]) << "frame " << asked[i];
}
