#include "pipeline/source/ff_video_demuxer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "media/error_of.h"
#include "pipeline/source/ff_source_fixtures.h"
#include "testutil/testutil.h"

namespace {

using mediatest::error_of;
using namespace sourcetest;

struct ToolFrame {
    uint32_t index;
    uint32_t flags;
    std::string md5;
};

// Runs the frame printer of tests/tools on a file.
std::vector<ToolFrame> our_frames(const std::string &path, uint32_t pix_fmt, const std::string &options,
                                  std::string *error = nullptr) {
    const std::string cmd = std::string(ZELQA_FF_SOURCE_FRAMES) + " " + testutil::shell_quote(path) + " " +
                            std::to_string(pix_fmt) + " " + std::to_string(kWidth) + " " + std::to_string(kHeight) +
                            " " + options;
    const auto r = testutil::run_command(cmd);
    std::vector<ToolFrame> frames;
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);) {
        std::istringstream w(line);
        std::string tag;
        w >> tag;
        if (tag == "RESULT") {
            ToolFrame f;
            w >> f.index >> f.flags >> f.md5;
            frames.push_back(f);
        } else if (tag == "ERROR" && error) {
            *error = line.substr(6);
        }
    }
    return frames;
}

uint32_t tool_frame_count(const std::string &path) {
    const std::string ffprobe = testutil::require_tool("ffprobe");
    const auto r = testutil::run_command(ffprobe + " -v error -count_frames -select_streams v:0 -show_entries " +
                                         "stream=nb_read_frames -of csv=p=0 " + testutil::shell_quote(path));
    return uint32_t(strtoul(r.output.c_str(), nullptr, 10));
}

struct Clip {
    const char *label;
    std::string path;
    uint32_t pix_fmt;
    const char *ff_pix_fmt;
    // A frame asked by number is the tool's. Not with packed B-frames, whose key frame is
    // stored two frames before its time: after a seek, pictures are counted from it. Nor where
    // the encoder changes: FFmpeg's MPEG-4 Part 2 decoder keeps through a seek back the encoder
    // it last read of.
    bool exact_by_number = true;
};

// An MPEG-4 Part 2 clip whose user data from the `from`-th on (each group's header holds
// one) names DivX 5.03 (build 1393), whose bugs FFmpeg's decoder works around: with quarter
// pixels and four vectors a macroblock, every picture after it decodes otherwise.
std::string with_divx_header(const std::string &clip, const std::string &name, int from) {
    std::vector<uint8_t> b = testutil::read_file(clip);
    const uint8_t user_data[] = {0, 0, 1, 0xB2}, start[] = {0, 0, 1};
    int n = 0;
    for (auto at = b.begin(); (at = std::search(at, b.end(), user_data, user_data + 4)) != b.end(); ++n) {
        at += 4;
        const auto end = std::search(at, b.end(), start, start + 3);
        const std::string divx = "DivX503b1393";
        EXPECT_GT(end - at, ptrdiff_t(divx.size()));
        if (n >= from && end - at > ptrdiff_t(divx.size())) {
            std::fill(std::copy(divx.begin(), divx.end(), at), end, uint8_t('n'));  // not packed ('p')
        }
        at = end;
    }
    EXPECT_GT(n, from);
    const std::string path = fixture_dir().file(name);
    testutil::write_file(path, b);
    return path;
}

std::vector<Clip> clips() {
    const std::string mpeg4 = make_clip("mpeg4_qpel.avi", "-c:v mpeg4 -bf 2 -g 12 -flags +mv4+qpel");
    return {
        {"H.264 MKV", make_clip("h264.mkv", h264_args("matroska"), 48, "30000/1001"), PixFmt_YUV420, "yuv420p"},
        {"ProRes MOV", make_clip("prores.mov", "-c:v prores_ks -profile:v 2", 24), PixFmt_YUV422_10, "yuv422p10le"},
        // MPEG-TS streams start at 1.4 s or later.
        {"H.264 MPEG-TS", make_clip("h264.ts", h264_args("mpegts")), PixFmt_YUV420, "yuv420p"},
        // No timestamps at all.
        {"raw H.264", make_clip("h264.h264", h264_args("h264")), PixFmt_YUV420, "yuv420p"},
        // Decoding times only: each picture comes out with the time of a later packet (one
        // later with packed B-frames, two with H.264's reordering).
        {"MPEG-4 AVI", make_clip("xvid.avi", "-c:v mpeg4 -vtag XVID -bf 2 -g 12"), PixFmt_YUV420, "yuv420p", false},
        {"H.264 AVI", make_clip("h264.avi", h264_args("avi")), PixFmt_YUV420, "yuv420p"},
        // Starts two frames late (the reordering delay), as FLV stores it.
        {"H.264 FLV", make_clip("h264.flv", h264_args("flv")), PixFmt_YUV420, "yuv420p"},
        {"MPEG-2 PS", make_clip("mpeg2.mpg", "-c:v mpeg2video -g 12 -bf 2 -f mpeg"), PixFmt_YUV420, "yuv420p"},
        // The encoder's bugs FFmpeg's MPEG-4 Part 2 decoder works around, named in the first
        // header, or from the second group on (a file joined from two encoders' clips).
        {"MPEG-4 AVI from DivX", with_divx_header(mpeg4, "divx.avi", 0), PixFmt_YUV420, "yuv420p"},
        {"MPEG-4 AVI, DivX from its second group", with_divx_header(mpeg4, "divx_late.avi", 1), PixFmt_YUV420,
         "yuv420p", false},
    };
}

TEST(FfVideoDemuxer, NativeLayoutMatchesTheToolFrameByFrame) {
    for (const Clip &c : clips()) {
        SCOPED_TRACE(c.label);
        const std::vector<std::string> ref = tool_md5s(c.path, c.ff_pix_fmt);
        ASSERT_EQ(ref.size(), tool_frame_count(c.path));
        // Batches of 4 hand the decoder's planes out, as do single frames kept 8 at a time
        // (each frame checked only when 7 more have come); a huge alignment forces the copy path.
        std::vector<std::string> runs = {"--batch 4", "--batch 1 --in-flight 8"};
        if (c.pix_fmt == PixFmt_YUV422_10) runs.push_back("--batch 1 --align 1048576");
        for (const std::string &options : runs) {
            SCOPED_TRACE(options);
            const std::vector<ToolFrame> ours = our_frames(c.path, c.pix_fmt, options);
            ASSERT_EQ(ours.size(), ref.size());
            for (size_t i = 0; i < ours.size(); ++i) {
                EXPECT_EQ(ours[i].index, i);
                EXPECT_EQ(ours[i].flags, 0u);
                EXPECT_EQ(ours[i].md5, ref[i]) << "frame " << i;
            }
        }
    }
}

TEST(FfVideoDemuxer, StartAndEndFramesPickTheToolsFrames) {
    struct Case {
        size_t clip;
        int start, end;
        uint32_t batch;
    } cases[] = {
        {0, 10, 20, 3}, {2, 10, 20, 3}, {3, 10, 20, 3}, {1, 5, 9, 2},  // inside the file
        {0, 0, 0, 4},   {2, 7, 7, 2},                                  // one frame
        {3, 5, -1, 4},  {2, 30, -1, 8}, {0, -1, 13, 5},                // open ends
    };
    const std::vector<Clip> all = clips();
    for (const Case &c : cases) {
        const Clip &clip = all[c.clip];
        SCOPED_TRACE(std::string(clip.label) + " " + std::to_string(c.start) + ".." + std::to_string(c.end));
        const std::vector<std::string> ref = tool_md5s(clip.path, clip.ff_pix_fmt);
        const size_t first = size_t(std::max(c.start, 0));
        const size_t last = c.end < 0 ? ref.size() - 1 : size_t(c.end);
        const std::vector<ToolFrame> ours =
            our_frames(clip.path, clip.pix_fmt,
                       "--start " + std::to_string(c.start) + " --end " + std::to_string(c.end) + " --batch " +
                           std::to_string(c.batch));
        ASSERT_EQ(ours.size(), last - first + 1);
        for (size_t i = 0; i < ours.size(); ++i) {
            EXPECT_EQ(ours[i].index, i);  // indices count delivered frames
            EXPECT_EQ(ours[i].md5, ref[first + i]) << "frame " << first + i;
        }
    }
}

TEST(FfVideoDemuxer, GetFrameByNumber) {
    for (const Clip &c : clips()) {
        if (!c.exact_by_number) continue;
        SCOPED_TRACE(c.label);
        const std::vector<std::string> ref = tool_md5s(c.path, c.ff_pix_fmt);
        const uint32_t n = uint32_t(ref.size());
        const std::vector<uint32_t> asked = {0, 17, 5, 11, 12, 13, n - 1, 1, n, 1000};
        std::string list;
        for (uint32_t a : asked) list += (list.empty() ? "" : ",") + std::to_string(a);
        const std::vector<ToolFrame> ours = our_frames(c.path, c.pix_fmt, "--get " + list);
        ASSERT_EQ(ours.size(), asked.size());
        for (size_t i = 0; i < asked.size(); ++i) {
            SCOPED_TRACE(asked[i]);
            EXPECT_EQ(ours[i].index, asked[i]);
            if (asked[i] < n) {
                EXPECT_EQ(ours[i].flags, 0u);
                EXPECT_EQ(ours[i].md5, ref[asked[i]]);
            } else {
                // Past the end nothing is decoded: a failed read, never the last picture again.
                EXPECT_EQ(ours[i].flags, VideoFrameError_ReadFailed);
            }
        }
    }
}

// The md5 of every frame the ffmpeg tool's fps filter gives at `rate`: at n / rate the
// latest picture (nearest tick), repeated across gaps and to the end of the last one.
std::vector<std::string> tool_md5s_at_rate(const std::string &path, const std::string &rate) {
    const std::string ffmpeg = testutil::require_tool("ffmpeg");
    const auto r = testutil::run_command(ffmpeg + " -v error -nostdin -i " + testutil::shell_quote(path) +
                                         " -an -vf fps=" + rate + " -pix_fmt yuv420p -f framemd5 -");
    std::vector<std::string> md5s;
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::string h = line.substr(line.rfind(',') + 1);
        h.erase(0, h.find_first_not_of(' '));
        md5s.push_back(h);
    }
    return md5s;
}

std::vector<std::string> md5s_of(const std::vector<ToolFrame> &frames) {
    std::vector<std::string> md5s;
    for (const ToolFrame &f : frames) md5s.push_back(f.md5);
    return md5s;
}

// Variable-rate streams are placed by time: frame n shows the picture the tool shows at
// n / rate, repeated across gaps (and to the end of the last picture), pictures that
// come faster than the rate dropped, whatever the batch size, from a start frame, or
// asked by number; so the video lasts as long as the stream plays.
TEST(FfVideoDemuxer, VariableRateFramesPlacedByTime) {
    const std::string x264 = h264_args("");
    const std::string slow_down = "-vf \"setpts='if(lt(N,40),N,2*N-40)'\" -fps_mode vfr ";
    const std::string two_gaps = "-vf \"select='not(eq(n,30)+eq(n,70))'\" -fps_mode vfr ";
    const std::string speed_up = "-vf \"setpts='if(lt(N,60),2*N,N+60)'\" -fps_mode vfr ";
    struct Case {
        const char *label;
        std::string path;
        const char *rate;  // "" : the stream's own (30 fps)
        size_t frames;
    } cases[] = {
        {"MP4, 40 frames at 30 fps then 80 at 15", make_clip("vfr.mp4", slow_down + x264, 120, "30"), "", 199},
        {"MP4 at 30 fps missing two frames", make_clip("gaps.mp4", two_gaps + x264, 118, "30"), "", 120},
        {"MKV, 30 then 15 fps", make_clip("vfr.mkv", slow_down + h264_args("matroska"), 120, "30"), "", 199},
        {"MPEG-TS from 1.5 s, 15 then 30 fps", make_clip("vfr.ts", speed_up + h264_args("mpegts"), 120, "30"), "",
         180},
        {"MPEG-TS, 30 then 15 fps", make_clip("vfr_slow.ts", slow_down + h264_args("mpegts"), 120, "30"), "", 199},
        {"MP4 30 then 15 fps placed at 20 fps", make_clip("vfr.mp4", slow_down + x264, 120, "30"), "20/1", 133},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const std::string rate = *c.rate ? c.rate : "30";
        const std::string rate_option = *c.rate ? std::string(" --rate ") + c.rate : "";
        const std::vector<std::string> ref = tool_md5s_at_rate(c.path, rate);
        ASSERT_EQ(ref.size(), c.frames);
        for (const char *batch : {"--batch 1", "--batch 4"}) {
            SCOPED_TRACE(batch);
            const std::vector<ToolFrame> ours = our_frames(c.path, PixFmt_YUV420, batch + rate_option);
            EXPECT_EQ(md5s_of(ours), ref);
            // Nothing of these files is damaged: a frame between pictures is at most a gap.
            for (size_t i = 0; i < ours.size(); ++i) {
                EXPECT_EQ(ours[i].index, i);
                EXPECT_EQ(ours[i].flags & ~VideoFrameError_Gap, 0u) << "frame " << i;
            }
        }
        const std::vector<ToolFrame> stretch =
            our_frames(c.path, PixFmt_YUV420, "--batch 3 --start 45 --end 150" + rate_option);
        const size_t last = std::min<size_t>(150, ref.size() - 1);  // an end past the last frame: to the end
        EXPECT_EQ(md5s_of(stretch), std::vector<std::string>(ref.begin() + 45, ref.begin() + long(last) + 1));

        const uint32_t n = uint32_t(ref.size());
        const std::vector<uint32_t> asked = {0, 29, 30, 31, 41, 70, 121, 100, 44, n - 2, n - 1, n, 3};
        std::string list;
        for (uint32_t a : asked) list += (list.empty() ? "" : ",") + std::to_string(a);
        const std::vector<ToolFrame> got = our_frames(c.path, PixFmt_YUV420, "--get " + list + rate_option);
        ASSERT_EQ(got.size(), asked.size());
        for (size_t i = 0; i < asked.size(); ++i) {
            SCOPED_TRACE(asked[i]);
            if (asked[i] < n) {
                EXPECT_EQ(got[i].flags, 0u);
                EXPECT_EQ(got[i].md5, ref[asked[i]]);
            } else {
                EXPECT_EQ(got[i].flags, VideoFrameError_ReadFailed);
            }
        }
    }
}

// Its own conversion to RGB is the tool's exact one, BT.709 unless the probe says otherwise.
TEST(FfVideoDemuxer, Rgba8MatchesTheToolsScale) {
    const std::string ffmpeg = testutil::require_tool("ffmpeg");
    for (const Clip &c : {clips()[0], clips()[1]}) {
        SCOPED_TRACE(c.label);
        const std::string ours_path = fixture_dir().file("ours.rgba");
        const std::string ref_path = fixture_dir().file("ref.rgba");
        ASSERT_FALSE(our_frames(c.path, PixFmt_RGBA8, "--batch 3 --raw " + testutil::shell_quote(ours_path)).empty());
        ASSERT_EQ(testutil::run_command(ffmpeg + " -v error -nostdin -y -i " + testutil::shell_quote(c.path) +
                                        " -vf scale=flags=bilinear+full_chroma_int+accurate_rnd+bitexact:"
                                        "in_color_matrix=bt709:in_range=tv -pix_fmt rgba -f rawvideo " +
                                        testutil::shell_quote(ref_path))
                      .status,
                  0);
        const std::vector<uint8_t> ours = testutil::read_file(ours_path);
        const std::vector<uint8_t> ref = testutil::read_file(ref_path);
        ASSERT_EQ(ours.size(), ref.size());
        int worst = 0;
        for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(int(ours[i]) - int(ref[i])));
        EXPECT_EQ(worst, 0);
    }
}

struct Source {
    VideoDemuxer *d = nullptr;
    VideoFrame *f = video_frame_new();
    ~Source() {
        video_demuxer_free(d);
        video_frame_destroy(&f);
    }
};

// An H.264 MP4 (B-frames, a key frame every 12) whose P-frame 15 keeps its first bytes and
// has random ones after: the decoder conceals it in part from what its picture buffers held
// before. The pictures read are the same however many frames are kept valid at once (the
// render keeps as many as the machine's cores): frames 13 to 23 differed between 2 and 12.
TEST(FfVideoDemuxer, ConcealedPicturesDoNotFollowTheFramesKeptValid) {
    const std::string clean = make_clip("conceal_clean.mp4", "-c:v libx264 -g 12 -keyint_min 12 -sc_threshold 0 -bf 2");
    const std::string path = fixture_dir().file("conceal.mp4");
    const std::string packets = testutil::run_command(testutil::require_tool("ffprobe") +
                                                      " -v error -select_streams v:0 -show_entries "
                                                      "packet=pts,duration,size,pos -of csv=p=0 " +
                                                      testutil::shell_quote(clean))
                                    .output;
    std::vector<uint8_t> bytes = testutil::read_file(clean);
    struct Packet {
        long long pts, duration, pos, size;
    };
    std::vector<Packet> rows;
    std::istringstream lines(packets);
    for (std::string line; std::getline(lines, line);) {
        Packet p{};
        if (sscanf(line.c_str(), "%lld,%lld,%lld,%lld", &p.pts, &p.duration, &p.size, &p.pos) == 4 && p.duration > 0)
            rows.push_back(p);
    }
    ASSERT_FALSE(rows.empty()) << packets;
    long long first = rows[0].pts;
    for (const Packet &p : rows) first = std::min(first, p.pts);
    size_t hit = 0;
    for (const Packet &p : rows) {
        if ((p.pts - first) / p.duration != 15) continue;
        ASSERT_LE(size_t(p.pos + p.size), bytes.size());
        uint32_t seed = 7;
        for (long long i = p.pos + 16; i < p.pos + p.size; ++i)
            bytes[size_t(i)] = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
        ++hit;
    }
    ASSERT_EQ(hit, 1u) << packets;
    testutil::write_file(path, bytes);
    const std::vector<ToolFrame> few = our_frames(path, PixFmt_YUV420, "--in-flight 2");
    const std::vector<ToolFrame> many = our_frames(path, PixFmt_YUV420, "--in-flight 12");
    ASSERT_EQ(few.size(), 48u);
    ASSERT_EQ(many.size(), few.size());
    for (size_t k = 0; k < few.size(); ++k) {
        EXPECT_EQ(many[k].md5, few[k].md5) << "frame " << k;
        EXPECT_EQ(many[k].flags, few[k].flags) << "frame " << k;
    }
}

FfVideoDemuxerParams params_for(const std::string &path, uint32_t pix_fmt) {
    FfVideoDemuxerParams p;
    p.path = path.c_str();
    p.pix_fmt = pix_fmt;
    p.dec_width = p.dst_width = kWidth;
    p.dec_height = p.dst_height = kHeight;
    return p;
}

// Converted planar RGB keeps our plane order R, G, B, as the packed layout shows it.
TEST(FfVideoDemuxer, PlanarRgbConversionKeepsRedInPlaneZero) {
    const std::string path = clips()[0].path;
    Source packed, planar;
    FfVideoDemuxerParams p = params_for(path, PixFmt_RGBA8);
    packed.d = create_video_demuxer_ff(p, 1);
    p.pix_fmt = PixFmt_PlanarRGB8;
    planar.d = create_video_demuxer_ff(p, 1);
    video_demuxer_get_frame(packed.d, 7, packed.f, false);
    video_demuxer_get_frame(planar.d, 7, planar.f, false);
    ASSERT_EQ(packed.f->error_flags, 0u);
    ASSERT_EQ(planar.f->error_flags, 0u);
    ASSERT_EQ(planar.f->nb_planes, 3u);
    // The two conversions interpolate chroma differently: compare means, which a plane
    // swap moves by more than 100.
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        double sum = 0;
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                const int a = packed.f->data[0][y * packed.f->linesize[0] + x * 4 + c];
                const int b = planar.f->data[c][y * planar.f->linesize[c] + x];
                sum += std::abs(a - b);
            }
        EXPECT_LT(sum / (kWidth * kHeight), 12.0);
    }
}

TEST(FfVideoDemuxer, OpeningFailures) {
    const std::string clip = clips()[0].path;
    testutil::TempDir dir;
    const std::string text = dir.file("notes.mp4");
    testutil::write_file(text, "not a video file at all\n", 24);
    const std::string audio = make_tone("tone.wav");
    struct Case {
        std::string path;
        uint32_t pix_fmt, dec_w, dst_w;
        const char *error;
    } cases[] = {
        {clip, PixFmt_RGBA8, 0, kWidth, "Invalid dec resolution"},
        {clip, PixFmt_RGBA8, kWidth, 0, "Invalid dst resolution"},
        {clip, PixFmt_RGBA32F, kWidth, kWidth, "Request unknown pix fmt for ff"},
        {clip, PixFmt_PlanarRGBA32F, kWidth, kWidth, "Request unknown pix fmt for ff"},
        {clip, PixFmt_V210, kWidth, kWidth, "Request unknown pix fmt for ff"},
        {clip, PixFmt_Undefined, kWidth, kWidth, "Request unknown pix fmt for ff"},
        {clip, 1000, kWidth, kWidth, "Request unknown pix fmt for ff"},
        {dir.file("missing.mkv"), PixFmt_RGBA8, kWidth, kWidth, "Can't open input file"},
        {text, PixFmt_RGBA8, kWidth, kWidth, "Can't open input file"},
        {audio, PixFmt_RGBA8, kWidth, kWidth, "Can't find video stream"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        FfVideoDemuxerParams p = params_for(c.path, c.pix_fmt);
        p.dec_width = c.dec_w;
        p.dst_width = c.dst_w;
        EXPECT_EQ(error_of([&] { video_demuxer_free(create_video_demuxer_ff(p, 2)); }), c.error);
    }
}

}  // namespace
