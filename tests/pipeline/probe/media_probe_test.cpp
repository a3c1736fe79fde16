// The media probe against the ffmpeg tool: fixtures are made at test time, and ffprobe is
// the oracle for what FFmpeg-described files hold. The JSON printer in tests/tools is run
// as a separate program for the file-level cases.
#include "pipeline/probe/media_probe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "media/error_of.h"
#include "container/mov/mov_reader.h"
#include "container/mov/mov_reader_fixtures.h"
#include "pipeline/probe/ff_probe.h"
#include "platform/core/cpu.h"
#include "platform/foundation/json.h"
#include "testutil/testutil.h"

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/pixdesc.h>
}

namespace {

using testutil::shell_quote;

// Fixtures shared by every test of this file, made once.
class ProbeFixtures {
public:
    static ProbeFixtures &get() {
        static ProbeFixtures f;
        return f;
    }
    std::string path(const std::string &name) const { return dir_.file(name); }
    // Makes `name` with the given ffmpeg arguments (inputs and options) unless it exists.
    std::string make(const std::string &name, const std::string &args) {
        const std::string out = path(name);
        if (made_.count(name)) return out;
        const std::string ffmpeg = testutil::require_tool("ffmpeg");
        testutil::CommandResult r =
            testutil::run_command(ffmpeg + " -v error -nostdin -y " + args + " " + shell_quote(out) + " 2>&1");
        EXPECT_EQ(r.status, 0) << name << ": " << r.output;
        made_[name] = true;
        return out;
    }

private:
    testutil::TempDir dir_;
    std::map<std::string, bool> made_;
};

const char *kVideo3001 = "-f lavfi -i testsrc2=size=64x48:rate=30000/1001";

std::string hapa_mov() {
    return ProbeFixtures::get().make("hapa.mov",
                                     "-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 5 -c:v hap -format hap_alpha "
                                     "-chunks 4");
}

// Runs the JSON printer on one file.
Json probe_json(const std::string &file, bool force_ff = false) {
    testutil::CommandResult r = testutil::run_command(
        std::string(ZELQA_MEDIA_INFO_JSON) + (force_ff ? " --force-ff " : " ") + shell_quote(file) + " 2>/dev/null");
    Json all;
    std::string error;
    EXPECT_TRUE(json_parse(r.output, &all, &error)) << error << r.output;
    if (!all.is_array() || all.empty()) return Json::object();
    return all[0];
}

// ffprobe's streams of a file (with frames counted when asked).
Json ffprobe_streams(const std::string &file, bool count_frames = false) {
    const std::string ffprobe = testutil::require_tool("ffprobe");
    testutil::CommandResult r = testutil::run_command(ffprobe + " -v error -of json -show_streams -show_format " +
                                                      (count_frames ? "-count_frames " : "") + shell_quote(file));
    Json j;
    std::string error;
    EXPECT_TRUE(json_parse(r.output, &j, &error)) << error;
    return j;
}

Json first_stream(const Json &probe, const char *type) {
    for (const Json &s : probe["streams"])
        if (s.value("codec_type", "") == type) return s;
    return Json::object();
}

// ffprobe's "30000/1001" as {num, den}, reduced the way FFmpeg reports it.
Json rate_of(const std::string &text) {
    size_t slash = text.find('/');
    return Json::array({std::stoul(text.substr(0, slash)), std::stoul(text.substr(slash + 1))});
}


// --- Tables --------------------------------------------------------------------------

TEST(FfProbe, RatesReduceAndDurationsRoundToNearest) {
    struct Rate {
        uint32_t num, den, want_num, want_den;
    } rates[] = {{30000, 1001, 30000, 1001}, {50, 2, 25, 1}, {24, 1, 24, 1}, {60000, 1000, 60, 1}, {0, 0, 0, 0}};
    for (const Rate &r : rates) {
        ZRational z = ff_probe_reduce_rate(r.num, r.den);
        EXPECT_EQ(z.num, r.want_num) << r.num << "/" << r.den;
        EXPECT_EQ(z.den, r.want_den) << r.num << "/" << r.den;
    }
    struct Frames {
        double seconds;
        int num, den;
        uint64_t frames;
    } frames[] = {
        {3.336, 30000, 1001, 100},  // 99.98 frames stored: the last frame stays
        {4.0, 25, 1, 100},
        {6.42, 25, 1, 160},  // 160.5 frames: the last picture ends on frame 160, as the source places it
        {6.43, 25, 1, 161},
        {0.01, 25, 1, 0},  // rounds to nothing
        {-1, 25, 1, 0},
        {1, 0, 1, 0},
    };
    for (const Frames &f : frames)
        EXPECT_EQ(ff_probe_frames_in_duration(f.seconds, f.num, f.den), f.frames) << f.seconds;
}

// The seek target of the end-of-stream read: a file's start time and length, in a base of
// nanoseconds, take it past int64_t; it is then refused, never wrapped.
TEST(FfProbe, TimeAfterAStartStaysInItsRange) {
    const int64_t max = INT64_MAX, min = INT64_MIN;
    const struct {
        int64_t start;
        double seconds;
        int num, den;
        bool ok;
        int64_t time;
    } cases[] = {
        {0, 10.0, 1, 1000, true, 10000},
        {90000, 2.5, 1, 90000, true, 315000},
        {min, 3.0, 1, 1000, true, min + 3000},
        {0, 0.0015, 1, 1000, true, 1},                       // truncated
        {0, 9223372036854774784.0, 1, 1, true, max - 1023},  // the last double below 2^63
        {0, 9223372036854775808.0, 1, 1, false, 0},          // 2^63
        {0, 3.6e12, 1, 1000000000, false, 0},                // 10^9 hours in nanoseconds
        {max - 10, 1.0, 1, 1000, false, 0},                  // the sum
        {min, 1e300, 1, 1, false, 0},
        {0, -1.0, 1, 1000, false, 0},
        {0, std::nan(""), 1, 1000, false, 0},
        {0, 1.0, 0, 1000, false, 0},
        {0, 1.0, 1, -1000, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " + " + std::to_string(c.seconds) + " s at " + std::to_string(c.num) +
                     "/" + std::to_string(c.den));
        int64_t time = 0;
        EXPECT_EQ(ff_probe_time_after(c.start, c.seconds, c.num, c.den, &time), c.ok);
        if (c.ok) { EXPECT_EQ(time, c.time); }
    }
}

TEST(FfProbe, PixelFormatsAndCodecNames) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(ff_pix_fmt_to_pix_fmt(AV_PIX_FMT_YUV420P), PixFmt_YUV420);
    EXPECT_EQ(ff_pix_fmt_to_pix_fmt(AV_PIX_FMT_RGB24), PixFmt_RGB8);
    EXPECT_EQ(ff_pix_fmt_to_pix_fmt(AV_PIX_FMT_GBRAP16LE), PixFmt_PlanarRGBA16);
    EXPECT_EQ(ff_pix_fmt_to_pix_fmt(AV_PIX_FMT_YUVJ422P), PixFmt_YUV422);
    EXPECT_EQ(ff_pix_fmt_to_pix_fmt(AV_PIX_FMT_YUVJ420P), PixFmt_Undefined);  // replaced before the table
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Unknown FF fmt : yuvj420p (12)"), std::string::npos);
    EXPECT_TRUE(ff_pix_fmt_has_alpha(AV_PIX_FMT_RGBA));
    EXPECT_FALSE(ff_pix_fmt_has_alpha(AV_PIX_FMT_YUV420P));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ff_pix_fmt_has_alpha(100000));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Can't find pix fmt description"), std::string::npos);

    auto tag = [](const char *s) {
        return uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16 | uint32_t(s[3]) << 24;
    };
    struct Name {
        int codec_id;
        const char *tag;
        const char *name;
    } names[] = {
        {AV_CODEC_ID_H264, "avc1", "H.264"},
        {AV_CODEC_ID_PRORES, "apch", "Prores 422HQ"},
        {AV_CODEC_ID_PRORES, "xxxx", "Prores (Unknown)"},
        {AV_CODEC_ID_HAP, "HapM", "HAPQA"},
        {AV_CODEC_ID_FFV1, "", "ffv1"},
        {AV_CODEC_ID_AAC, "mp4a", "AAC"},
        {AV_CODEC_ID_PCM_S16LE, "", "PCM S16bits LE"},
    };
    for (const Name &n : names) EXPECT_STREQ(get_ff_codec_display_name(n.codec_id, *n.tag ? tag(n.tag) : 0), n.name);
}

// --- Routing -------------------------------------------------------------------------

struct Probed {
    MediaInfo *m = nullptr;
    std::string printed;
    std::string error;
    ~Probed() { free_media_info(&m); }
};

std::unique_ptr<Probed> probe(const std::string &path, MediaInfoParams params = {}) {
    auto p = std::make_unique<Probed>();
    testing::internal::CaptureStdout();
    p->error = mediatest::error_of([&] { p->m = get_media_info_with_params(path.c_str(), params); });
    p->printed = testing::internal::GetCapturedStdout();
    return p;
}

TEST(MediaProbe, RoutesByExtension) {
    ProbeFixtures &fx = ProbeFixtures::get();
    const std::string hap = hapa_mov();
    const std::string wav = fx.make("s16.wav", "-f lavfi -i sine=duration=0.1 -c:a pcm_s16le");
    const std::string png = fx.make("frame.png", "-f lavfi -i testsrc2=size=32x16 -frames:v 1");
    testutil::TempDir dir;
    auto link = [&](const std::string &target, const std::string &name) {
        const std::string p = dir.file(name);
        EXPECT_EQ(symlink(target.c_str(), p.c_str()), 0) << name;
        return p;
    };
    enum Road { Mov, Wav, Ffmpeg, Image };
    struct Case {
        std::string name;
        const std::string &target;
        Road road;
        const char *ext;
    } cases[] = {
        {"clip.MOV", hap, Mov, "MOV"},    {"clip.Mp4", hap, Mov, "Mp4"},    {"clip.mov", hap, Mov, "mov"},
        {"clip.mOv", hap, Ffmpeg, "mOv"}, {"clip", hap, Ffmpeg, nullptr},   {".hidden", hap, Ffmpeg, nullptr},
        {"clip.wav", wav, Wav, "wav"},    {"clip.WAV", wav, Ffmpeg, "WAV"}, {"x.PNG", png, Image, "PNG"},
        {"dir.mov", hap, Mov, "mov"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto p = probe(link(c.target, c.name));
        ASSERT_EQ(p->error, "");
        const MediaInfo &m = *p->m;
        if (c.ext)
            EXPECT_STREQ(m.ext, c.ext);
        else
            EXPECT_EQ(m.ext, nullptr);
        switch (c.road) {
        case Mov:
            EXPECT_EQ(m.video_src_type, MediaInfoVideoSrc_Mov);
            EXPECT_TRUE(m.is_hap);
            EXPECT_EQ(m.ff_codec_id, 0x18000);
            break;
        case Wav: EXPECT_EQ(m.audio_src_type, MediaInfoAudioSrc_Wav); break;
        case Image: EXPECT_EQ(m.video_src_type, MediaInfoVideoSrc_Image); break;
        case Ffmpeg:
            if (c.target == wav) {
                EXPECT_EQ(m.audio_src_type, MediaInfoAudioSrc_Ffmpeg);
            } else {
                EXPECT_EQ(m.video_src_type, MediaInfoVideoSrc_Ffmpeg);
                EXPECT_FALSE(m.is_hap);
                EXPECT_NE(m.ff_codec_id, 0x18000);
            }
            break;
        }
    }
    // A dot in a folder name is no extension.
    const std::string folder = dir.file("take.v2");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    auto p = probe(link(hap, "take.v2/clip"));
    EXPECT_EQ(p->m->ext, nullptr);
    EXPECT_EQ(p->m->video_src_type, MediaInfoVideoSrc_Ffmpeg);
}

TEST(MediaProbe, ImageSequenceSplit) {
    ProbeFixtures &fx = ProbeFixtures::get();
    const std::string png = fx.make("frame.png", "-f lavfi -i testsrc2=size=32x16 -frames:v 1");
    testutil::TempDir dir;
    struct Case {
        const char *name;
        uint32_t digits;
        const char *base_end;
    } cases[] = {
        {"shot_0042.png", 4, "/shot_"},    {"photo.png", 0, "/photo"}, {"12.png", 2, "/"},
        {"a123456789012.png", 10, "/a12"},  // at most 10 digits make the number
        {"v2.take_7.png", 1, "/v2.take_"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = dir.file(c.name);
        ASSERT_EQ(symlink(png.c_str(), p.c_str()), 0);
        auto r = probe(p);
        ASSERT_EQ(r->error, "");
        EXPECT_EQ(r->m->img_seq_digits, c.digits);
        EXPECT_EQ(std::string(r->m->img_seq_path_base), dir.path() + c.base_end);
        EXPECT_EQ(r->m->nb_frames, 1u);
        EXPECT_EQ(r->m->width, 32u);
        EXPECT_EQ(r->m->data_descriptor, VideoFramePngData);
    }
    EXPECT_EQ(mediatest::error_of([] { get_media_info(nullptr); }), "Invalid filepath");
}

// --- Agreement with ffprobe -------------------------------------------------------------

TEST(MediaProbe, FfmpegFilesAgreeWithFfprobe) {
    ProbeFixtures &fx = ProbeFixtures::get();
    struct Case {
        std::string name;
        std::string args;
        uint32_t nb_frames;
        int pix_fmt;
    } cases[] = {
        {"h264.avi", std::string(kVideo3001) + " -frames:v 100 -c:v libx264 -pix_fmt yuv420p", 100, 22},
        // Matroska stores 3.336 s: 99.98 frames, which must round to 100.
        {"h264.mkv", std::string(kVideo3001) + " -frames:v 100 -c:v libx264 -pix_fmt yuv420p", 100, 22},
        {"mjpeg.avi", std::string(kVideo3001) + " -frames:v 10 -c:v mjpeg -pix_fmt yuvj420p", 10, 22},
        {"png.mkv", "-f lavfi -i testsrc2=size=64x48:rate=50/2 -frames:v 7 -c:v png -pix_fmt rgba", 7, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = fx.make(c.name, c.args);
        const Json m = probe_json(file);
        const Json v = first_stream(ffprobe_streams(file, true), "video");
        EXPECT_EQ(m["video_src_type"], 3);
        EXPECT_EQ(m["have_video"], true);
        EXPECT_EQ(m["width"], v["width"]);
        EXPECT_EQ(m["height"], v["height"]);
        EXPECT_EQ(m["fps"], rate_of(v["r_frame_rate"]));
        EXPECT_EQ(m["nb_frames"], std::stoul(v["nb_read_frames"].get<std::string>()));
        EXPECT_EQ(m["nb_frames"], c.nb_frames);
        EXPECT_EQ(m["pix_fmt"], c.pix_fmt);
        std::string ff_fmt = v["pix_fmt"];
        if (ff_fmt == "yuvj420p") ff_fmt = "yuv420p";
        EXPECT_EQ(m["ff_pix_fmt"], int(av_get_pix_fmt(ff_fmt.c_str())));
        EXPECT_EQ(m["have_alpha"], c.pix_fmt == 1);
    }
}

// Variable-rate files read through FFmpeg count the frames they last at their rate, not
// the pictures they store: 40 pictures at 30 fps then 80 at 15 fps last 199 frames at 30;
// 118 pictures at 30 fps with two gaps last 120. A stored count that differs marks the
// file variable-rate; constant-rate files, AVIs among them, are not, nor is an AVI that
// ticks twice a picture (the ffmpeg tool's stream copy of B-frames, an empty chunk a picture).
TEST(MediaProbe, VariableRateFilesCountTheFramesTheyLast) {
    ProbeFixtures &fx = ProbeFixtures::get();
    const std::string src = "-f lavfi -i testsrc2=size=64x48:rate=30 ";
    const std::string x264 = " -fps_mode vfr -c:v libx264 -pix_fmt yuv420p";
    const std::string slow_down = src + "-frames:v 120 -vf \"setpts='if(lt(N,40),N,2*N-40)'\"" + x264;
    const std::string b_frames = fx.make("b_frames.mkv", src + "-frames:v 50 -c:v libx264 -pix_fmt yuv420p -bf 3");
    struct Case {
        std::string name, args;
        uint32_t nb_frames;
        int is_vfr;  // -1: the container cannot tell
    } cases[] = {
        {"vfr.mp4", slow_down, 199, 1},
        {"vfr.mov", slow_down, 199, 1},
        {"vfr.mkv", slow_down, 199, -1},
        {"gaps.mp4", src + "-frames:v 118 -vf \"select='not(eq(n,30)+eq(n,70))'\"" + x264, 120, 1},
        {"cfr.mp4", src + "-frames:v 50" + x264, 50, 0},
        // AVI stamps decoding times only, one tick of its time base a frame: constant.
        {"cfr_xvid.avi", src + "-frames:v 50 -c:v mpeg4 -vtag xvid -bf 2", 50, 0},
        {"cfr_h264.avi", src + "-frames:v 50 -c:v libx264 -pix_fmt yuv420p", 50, 0},
        {"cfr_mjpeg.avi", src + "-frames:v 50 -c:v mjpeg", 50, 0},
        {"copied_h264.avi", "-i " + shell_quote(b_frames) + " -c copy -bsf:v h264_mp4toannexb", 50, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Json m = probe_json(fx.make(c.name, c.args));
        EXPECT_EQ(m["video_src_type"], 3);
        EXPECT_EQ(m["fps"], rate_of("30/1"));
        EXPECT_EQ(m["nb_frames"], c.nb_frames);
        if (c.is_vfr >= 0) { EXPECT_EQ(m["is_vfr"], c.is_vfr == 1); }
    }
}

TEST(MediaProbe, AudioAgreesWithFfprobe) {
    ProbeFixtures &fx = ProbeFixtures::get();
    struct Case {
        std::string name;
        std::string args;
        uint32_t audio_src_type;
        uint32_t format;
        bool planar;
        const char *description;
    } cases[] = {
        {"aac.mp4", "-f lavfi -i sine=duration=1:sample_rate=48000 -ac 2 -c:a aac", 3, 7, true, "AAC"},
        // No stream duration in Matroska: the file's duration stands for it.
        {"aac.mkv", "-f lavfi -i sine=duration=1:sample_rate=48000 -ac 2 -c:a aac", 3, 7, true, "AAC"},
        {"rf64.wav", "-f lavfi -i sine=duration=1 -c:a pcm_s24le -rf64 always", 0, 3, false, "PCM S24bits LE"},
        {"s32.wav", "-f lavfi -i sine=duration=1 -ac 2 -c:a pcm_s32le", 0, 5, false, "PCM S32bits LE"},
        {"flac.flac", "-f lavfi -i sine=duration=1 -ac 2 -c:a flac", 3, 1, false, "flac"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = fx.make(c.name, c.args);
        const Json m = probe_json(file);
        const Json a = first_stream(ffprobe_streams(file), "audio");
        EXPECT_EQ(m["audio_src_type"], c.audio_src_type);
        ASSERT_EQ(m["nb_audio_tracks"], 1);
        const Json &t = m["audio_tracks"][0];
        EXPECT_EQ(t["is_valid"], true);
        EXPECT_EQ(t["nb_channels"], a["channels"]);
        EXPECT_EQ(t["frequency"], std::stoul(a["sample_rate"].get<std::string>()));
        EXPECT_EQ(t["format"], c.format);
        EXPECT_EQ(t["is_planar"], c.planar);
        EXPECT_EQ(t["description"], c.description);
        EXPECT_EQ(t["is_pcm"], c.audio_src_type == 0);
        const double seconds =
            std::stod(a.contains("duration") ? a["duration"].get<std::string>()
                                             : ffprobe_streams(file)["format"]["duration"].get<std::string>());
        EXPECT_NEAR(t["nb_samples"].get<double>(), seconds * t["frequency"].get<double>(), 1.0);
    }
}

TEST(MediaProbe, MovFilesThroughTheMovReaderAndFfmpeg) {
    ProbeFixtures &fx = ProbeFixtures::get();
    // HAP Alpha: the MOV reader describes everything, the chunk count as written.
    {
        const Json m = probe_json(hapa_mov());
        EXPECT_EQ(m["codec_name"], "HAPA");
        EXPECT_EQ(m["pix_fmt"], 1);
        EXPECT_EQ(m["have_alpha"], true);
        EXPECT_EQ(m["data_descriptor"], 0);
        EXPECT_EQ(m["video_src_type"], 1);
        EXPECT_EQ(m["is_hap"], true);
        EXPECT_EQ(m["hap_chunks"], 4);
        EXPECT_EQ(m["nb_frames"], 5);
        EXPECT_EQ(m["audio_src_type"], 1);  // the MOV reader's, even without a track
        EXPECT_EQ(m["nb_audio_tracks"], 0);
    }
    // H.264 with PCM: video from FFmpeg, audio from the MOV reader.
    {
        const std::string file =
            fx.make("h264_pcm.mov", std::string(kVideo3001) +
                                        " -f lavfi -i sine=duration=2:sample_rate=48000 -frames:v 30 "
                                        "-c:v libx264 -c:a pcm_s16le -ac 2 -t 1.001");
        const Json m = probe_json(file);
        const Json probe = ffprobe_streams(file, true);
        const Json a = first_stream(probe, "audio");
        EXPECT_EQ(m["video_src_type"], 3);
        EXPECT_EQ(m["codec_name"], "H.264");
        EXPECT_EQ(m["nb_frames"], 30);
        EXPECT_EQ(m["fps"], rate_of("30000/1001"));
        EXPECT_EQ(m["audio_src_type"], 1);
        ASSERT_EQ(m["nb_audio_tracks"], 1);
        const Json &t = m["audio_tracks"][0];
        EXPECT_EQ(t["is_pcm"], true);
        EXPECT_EQ(t["format"], 1);
        EXPECT_EQ(t["description"], "PCM S16bits LE");
        EXPECT_EQ(t["nb_channels"], 2);
        EXPECT_EQ(t["nb_samples"], a["duration_ts"]);
    }
    // ProRes under the 4:2:2 tag apcn, written 4:2:2 or 4:4:4 (FFmpeg's own encoder writes
    // 4:4:4 there): the first picture's chroma sets the format, as FFmpeg's decoder gives it.
    for (const auto &[name, fmt, pix] :
         {std::tuple{"prores_422.mov", "yuv422p10le", 28}, std::tuple{"prores_444_under_422.mov", "yuv444p10le", 29}}) {
        SCOPED_TRACE(name);
        const std::string file = fx.make(name,
                                         "-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 2 -c:v prores_ks "
                                         "-profile:v 2 -pix_fmt " +
                                             std::string(fmt));
        const Json v = first_stream(ffprobe_streams(file, false), "video");
        ASSERT_EQ(v["codec_tag_string"], "apcn");
        ASSERT_EQ(v["pix_fmt"], fmt);
        const Json m = probe_json(file);
        EXPECT_EQ(m["video_src_type"], 1);
        EXPECT_EQ(m["codec_name"], "Prores 422");
        EXPECT_EQ(m["pix_fmt"], pix);
    }
    // A fragmented MOV, which the MOV reader refuses, is described by FFmpeg whole.
    {
        const std::string file =
            fx.make("frag.mov", std::string(kVideo3001) +
                                    " -f lavfi -i sine=duration=3 -frames:v 60 -c:v libx264 -c:a aac "
                                    "-movflags frag_keyframe+empty_moov");
        const Json m = probe_json(file);
        const Json probe = ffprobe_streams(file, true);
        EXPECT_EQ(m["video_src_type"], 3);
        EXPECT_EQ(m["nb_frames"], std::stoul(first_stream(probe, "video")["nb_read_frames"].get<std::string>()));
        EXPECT_EQ(m["audio_src_type"], 3);
        ASSERT_EQ(m["nb_audio_tracks"], 1);
        EXPECT_EQ(m["audio_tracks"][0]["description"], "AAC");
        EXPECT_EQ(m["audio_tracks"][0]["is_valid"], true);
    }
    // The MOV reader's timecode.
    {
        const std::string file = fx.make(
            "tc.mov", "-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 25 -c:v libx264 -timecode 01:00:00:00");
        const Json m = probe_json(file);
        EXPECT_EQ(m["have_tc"], true);
        EXPECT_EQ(m["tc_start_frame"], 90000);
        EXPECT_EQ(m["tc_drop_frame"], false);
        const Json ff = probe_json(file, true);  // FFmpeg's reading of the same track
        EXPECT_EQ(ff["have_tc"], true);
        EXPECT_EQ(ff["tc_start_frame"], 90000);
    }
}

// A clip whose display matrix turns it by 90 degrees, from `base` by a stream copy: the
// input option of newer ffmpeg tools, else the stream tag older ones turn into the matrix.
std::string rotated_copy(const std::string &name, const std::string &base) {
    const std::string out = ProbeFixtures::get().path(name);
    const std::string ffmpeg = testutil::require_tool("ffmpeg") + " -v error -nostdin -y ";
    if (testutil::run_command(ffmpeg + "-display_rotation 90 -i " + shell_quote(base) + " -c copy " + shell_quote(out) +
                              " 2>/dev/null")
            .status == 0)
        return out;
    EXPECT_EQ(testutil::run_command(ffmpeg + "-i " + shell_quote(base) + " -c copy -metadata:s:v rotate=90 " +
                                    shell_quote(out))
                  .status,
              0);
    return out;
}

// ffprobe's rotation of a file's display matrix (counterclockwise degrees), 0 without one.
int ffprobe_rotation(const std::string &file) {
    const std::string ffprobe = testutil::require_tool("ffprobe");
    const std::string out = testutil::run_command(ffprobe +
                                                  " -v error -select_streams v:0 -show_entries "
                                                  "stream_side_data=rotation -of csv=p=0 " +
                                                  shell_quote(file))
                                .output;
    return atoi(out.c_str());
}

// What the conversion leaves out, described on both roads: the MOV reader (ProRes, HAP)
// and FFmpeg (H.264): the HDR transfer and primaries, and the display rotation.
TEST(MediaProbe, HdrTransferAndDisplayRotationOnBothRoads) {
    ProbeFixtures &fx = ProbeFixtures::get();
    const std::string src = "-f lavfi -i testsrc2=size=64x32:rate=25 -frames:v 3 ";
    const std::string hlg = " -color_trc arib-std-b67 -color_primaries bt2020 -colorspace bt2020nc";
    const std::string pq = " -color_trc smpte2084 -color_primaries bt2020 -colorspace bt2020nc";
    const std::string h264 = "-c:v libx264 -pix_fmt yuv420p10le";
    const std::string bt709 = " -color_trc bt709 -color_primaries bt709 -colorspace bt709";
    struct Case {
        std::string name, file;
        MediaInfoVideoSrc road;
        uint32_t transfer, primaries;
        const char *warning;  // the start of the only warning, or none
    } cases[] = {
        {"hlg.mp4", fx.make("hlg.mp4", src + h264 + hlg), MediaInfoVideoSrc_Ffmpeg, 18, 9,
         "WARNING : HDR source, transfer HLG (ARIB STD-B67) and primaries BT.2020 : converted as BT.709 SDR"},
        {"hlg.mov", fx.make("hlg.mov", src + "-c:v prores_ks" + hlg), MediaInfoVideoSrc_Mov, 18, 9,
         "WARNING : HDR source, transfer HLG (ARIB STD-B67) and primaries BT.2020 : converted as BT.709 SDR"},
        {"pq.mov", fx.make("pq.mov", src + "-c:v prores_ks" + pq), MediaInfoVideoSrc_Mov, 16, 9,
         "WARNING : HDR source, transfer PQ (SMPTE ST 2084) and primaries BT.2020 : converted as BT.709 SDR"},
        {"bt709.mp4", fx.make("bt709.mp4", src + h264 + bt709), MediaInfoVideoSrc_Ffmpeg, 1, 1, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MediaInfo *info = get_media_info(c.file.c_str());
        EXPECT_EQ(info->video_src_type, c.road);
        EXPECT_EQ(info->color_transfer, c.transfer);
        EXPECT_EQ(info->color_primaries, c.primaries);
        EXPECT_EQ(info->display_rotation, 0u);
        const std::vector<std::string> lines = media_info_picture_warnings(info);
        if (c.warning) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].rfind(c.warning, 0), 0u) << lines[0];
        } else {
            EXPECT_TRUE(lines.empty()) << lines[0];
        }
        free_media_info(&info);
    }
    const struct {
        std::string file;
        MediaInfoVideoSrc road;
    } rotated[] = {
        {rotated_copy("rot.mp4", fx.make("flat.mp4", src + h264)), MediaInfoVideoSrc_Ffmpeg},
        {rotated_copy("rot.mov", fx.make("flat.mov", src + "-c:v prores_ks")), MediaInfoVideoSrc_Mov},
    };
    for (const auto &c : rotated) {
        SCOPED_TRACE(c.file);
        const int ccw = ffprobe_rotation(c.file);
        ASSERT_TRUE(ccw == 90 || ccw == -90) << ccw;  // as the ffmpeg tool wrote it
        MediaInfo *info = get_media_info(c.file.c_str());
        EXPECT_EQ(info->video_src_type, c.road);
        EXPECT_EQ(info->display_rotation, uint32_t(360 - ccw) % 360);
        const std::vector<std::string> lines = media_info_picture_warnings(info);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0],
                  std::string("WARNING : Source rotated 90 degrees ") + (ccw == 90 ? "counterclockwise" : "clockwise") +
                      " by its display matrix : converted as stored, without the rotation (the output comes out "
                      "sideways)");
        free_media_info(&info);
    }
}

// A MOV whose first sample lasts one tick in 2^24 ticks a second claims 16.8 M fps: with the
// frame-rate limit off the MOV reader refuses to convert it to that rate, and FFmpeg
// describes the file at the rate of its pictures, at no cost; with the limit on the MOV
// reader takes it at the limit.
TEST(MediaProbe, VariableRateClaimingMillionsOfFps) {
    const std::string file = ProbeFixtures::get().make(
        "claim.mov",
        "-f lavfi -i testsrc2=size=32x16:rate=12 -frames:v 12 "
        "-vf \"settb=1/16777216,setpts='if(eq(N,0),0,if(eq(N,1),1,N*1398101))'\" -fps_mode passthrough "
        "-video_track_timescale 16777216 -c:v hap");
    struct rusage before, after;
    getrusage(RUSAGE_SELF, &before);
    MediaInfoParams off;
    MediaInfo *info = get_media_info_with_params(file.c_str(), off);
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "kB";
    EXPECT_EQ(info->video_src_type, MediaInfoVideoSrc_Ffmpeg);
    EXPECT_EQ(info->fps.num, 12u);
    EXPECT_EQ(info->fps.den, 1u);
    EXPECT_EQ(info->nb_frames, 12u);
    free_media_info(&info);

    MediaInfoParams on;
    on.mov_intra_demuxer_flags = MOV_FLAG_VFR_LIMIT_FPS;
    info = get_media_info_with_params(file.c_str(), on);
    EXPECT_EQ(info->video_src_type, MediaInfoVideoSrc_Mov);
    EXPECT_TRUE(info->is_vfr);
    EXPECT_EQ(info->fps.num, 50u);
    EXPECT_EQ(info->nb_frames, 50u);
    free_media_info(&info);
}

// An MPEG-TS whose one PES header has its decoding time broken (2.5 h before the one
// before it, its presentation time left as it was): the step back and the jump after it are
// closed up, and the frames counted are those the file holds. That packet's presentation
// time, moved with its decoding time, counted 12,400 s: a render of these 2 s wrote 310,000
// frames.
TEST(MediaProbe, BrokenDecodingTimeOfOnePacketCostsNoFrames) {
    const std::string clean = ProbeFixtures::get().make(
        "pes_clean.ts", "-f lavfi -i testsrc2=size=160x120:rate=25 -frames:v 50 -c:v libx264 -bf 2 -g 25");
    std::vector<uint8_t> bytes = testutil::read_file(clean);
    // The PES header of the 30th video PES with both times (flags 11): its DTS 5 bytes at 14.
    int seen = 0;
    bool broken = false;
    for (size_t at = 0; at + 188 <= bytes.size() && !broken; at += 188) {
        const uint8_t *t = bytes.data() + at;
        if (t[0] != 0x47 || !(t[1] & 0x40)) continue;
        size_t payload = 4 + ((t[3] & 0x20) ? 1 + t[4] : 0);
        if (payload + 19 > 188) continue;
        uint8_t *pes = bytes.data() + at + payload;
        if (pes[0] != 0 || pes[1] != 0 || pes[2] != 1 || pes[3] != 0xE0 || (pes[7] & 0xC0) != 0xC0) continue;
        if (++seen != 30) continue;
        uint8_t *d = pes + 14;
        uint64_t dts = (uint64_t(d[0] >> 1) & 7) << 30 | uint64_t(d[1]) << 22 | uint64_t(d[2] >> 1) << 15 |
                       uint64_t(d[3]) << 7 | uint64_t(d[4] >> 1);
        dts = (dts - 817889280u) & ((uint64_t(1) << 33) - 1);
        d[0] = uint8_t((d[0] & 0xF0) | ((dts >> 29) & 0x0E) | 1);
        d[1] = uint8_t(dts >> 22);
        d[2] = uint8_t(((dts >> 14) & 0xFE) | 1);
        d[3] = uint8_t(dts >> 7);
        d[4] = uint8_t(((dts << 1) & 0xFE) | 1);
        broken = true;
    }
    ASSERT_TRUE(broken);
    const std::string src = ProbeFixtures::get().path("pes_broken.ts");
    testutil::write_file(src, bytes);
    MediaInfo *info = get_media_info(src.c_str());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->timestamp_jump_count, 2u);
    EXPECT_EQ(info->nb_frames, 50u);
    free_media_info(&info);
}

// The end of the video is read without stepping through the other tracks: FFmpeg's MOV
// demuxer steps through every track's samples, looking at each track at each step, to
// reach each packet of the one read, and where that would take millions of steps the stored
// length stands. Here 99 data tracks hold 20,000 samples each in the video's last 3 s (all
// of them within the file's size, though too many for the probe's claim walk, which a file
// large enough would pass: FFmpeg's probe is called alone); they cost the probe no more
// processor time than ten samples each do, and the frame count stands.
TEST(MediaProbe, EndOfVideoReadDoesNotStepThroughOtherTracks) {
    using namespace movtest;
    const std::string src = ProbeFixtures::get().make(
        "ten_seconds.mov",
        "-f lavfi -i testsrc2=size=32x16:rate=25 -frames:v 250 -g 25 -c:v libx264 -preset ultrafast");
    const Bytes base = testutil::read_file(src);
    // The top-level moov, last in ffmpeg's files: the tracks are added at its end.
    size_t moov = 0;
    for (size_t at = 0, size = 0; at + 8 <= base.size(); at += size) {
        size = size_t(base[at]) << 24 | size_t(base[at + 1]) << 16 | size_t(base[at + 2]) << 8 | base[at + 3];
        if (std::memcmp(&base[at + 4], "moov", 4) == 0) moov = at;
        if (size < 8) break;
    }
    ASSERT_GT(moov, 0u);
    auto with_others = [&](uint32_t samples) {
        VideoTrakDesc d;
        d.handler = "data";
        d.timescale = 12800;
        d.stts = {{1, 7 * 12800}, {samples - 1, 1}};  // from 7 s on
        d.const_size = 1, d.stsz_count = samples, d.stsc = {{1, samples}};
        d.chunk_offsets = {base.size() + 8};  // in the padding after the moov
        Bytes file = base;
        for (int i = 0; i < 99; ++i) append(file, video_trak(d));
        const uint32_t moov_size = uint32_t(file.size() - moov);
        for (int i = 0; i < 4; ++i) file[moov + size_t(i)] = uint8_t(moov_size >> (24 - 8 * i));
        append(file, atom("free", zeros(100u * samples)));
        const std::string path = ProbeFixtures::get().path("others_" + std::to_string(samples) + ".mov");
        testutil::write_file(path, file);
        return path;
    };
    // The least of three probes each: a loaded machine stretches processor time by several
    // times, on both counts alike, where stepping through the others costs 3.5 s against 0.1 s.
    double cpu[2];
    const uint32_t counts[2] = {10, 20000};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(counts[i]);
        const std::string path = with_others(counts[i]);
        cpu[i] = 1e9;
        for (int k = 0; k < 3; ++k) {
            // The demuxer steps on this thread; the decoders' threads are left out.
            const double before = thread_cpu_seconds();
            MediaInfo *info = new_media_info();
            info->filepath = strdup(path.c_str());
            probe_media_info_ff(info, true, true, true);
            cpu[i] = std::min(cpu[i], thread_cpu_seconds() - before);
            EXPECT_EQ(info->nb_frames, 250u);
            free_media_info(&info);
        }
        if (counts[i] > 10) {
            EXPECT_THROW(
                {
                    MediaInfo *probed = get_media_info(path.c_str());
                    free_media_info(&probed);
                },
                MovUnusableError);
        }
    }
    EXPECT_LT(cpu[1], std::max(cpu[0] + 1.0, 20 * cpu[0])) << cpu[0] << " s with ten samples a track";
}

TEST(MediaProbe, FailedTimecodeStreamSkipsOnlyItself) {
    ProbeFixtures &fx = ProbeFixtures::get();
    const std::string mov = fx.make("tc_av.mov",
                                    "-f lavfi -i testsrc2=size=64x48:rate=25 -f lavfi -i sine=duration=1 "
                                    "-frames:v 25 -c:v libx264 -c:a pcm_s16le -t 1 -timecode 01:00:00:00");
    // The timecode stream first, with a text FFmpeg cannot parse.
    const std::string nut = fx.make(
        "tc_bad.nut", "-i " + shell_quote(mov) + " -map 0:2 -map 0:0 -map 0:1 -c copy -metadata:s:0 timecode=garbage");
    auto p = probe(nut);
    ASSERT_EQ(p->error, "");
    EXPECT_NE(p->printed.find("Error : Can't create timecode"), std::string::npos);
    EXPECT_FALSE(p->m->have_tc);
    EXPECT_TRUE(p->m->have_video);
    EXPECT_GT(p->m->nb_frames, 0u);
    EXPECT_EQ(p->m->nb_audio_tracks, 1u);
    EXPECT_EQ(p->m->audio_src_type, MediaInfoAudioSrc_Ffmpeg);
}

TEST(MediaProbe, RejectedWavIsDescribedByFfmpegAlone) {
    // 16-bit float samples: the WAV reader reads the header but has no format for them.
    std::vector<uint8_t> b;
    auto put = [&](const char *s) {
        for (int i = 0; i < 4; i++) b.push_back(uint8_t(s[i]));
    };
    auto put16 = [&](uint32_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    };
    auto put32 = [&](uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    put("RIFF");
    put32(36 + 400);
    put("WAVE");
    put("fmt ");
    put32(16);
    put16(3);
    put16(1);
    put32(48000);
    put32(96000);
    put16(2);
    put16(16);
    put("data");
    put32(400);
    b.resize(b.size() + 400, 0);
    testutil::TempDir dir;
    const std::string path = dir.file("half.wav");
    testutil::write_file(path, b);
    auto p = probe(path);
    ASSERT_EQ(p->error, "");
    EXPECT_NE(
        p->printed.find("ERROR : Fail to get wav information : Fail to get wav information : Unknown audio descriptor"),
        std::string::npos)
        << p->printed;
    EXPECT_EQ(p->m->audio_src_type, MediaInfoAudioSrc_Ffmpeg);
    // One track, FFmpeg's (which has no decoder for these samples either): the WAV
    // reader's half-filled track is gone.
    ASSERT_EQ(p->m->nb_audio_tracks, 1u);
    EXPECT_FALSE(p->m->audio_tracks[0].is_pcm);
    EXPECT_EQ(p->m->audio_tracks[0].description, nullptr);
}

// A file probed again reads what it holds now: rewritten in place, with the same size and
// its old modification time put back (as a copy keeping times does), or with another size.
TEST(MediaProbe, AFileChangedSinceItsLastProbeIsReadAgain) {
    ProbeFixtures &fx = ProbeFixtures::get();
    struct Case {
        const char *name;
        std::string first, second;  // ffmpeg arguments of the file's two contents
        uint32_t first_rate, second_rate;
    };
    const Case cases[] = {
        // 1 s at 48 kHz and 2 s at 24 kHz: the same bytes in all, read by the WAV reader.
        {"same_size.wav", "-f lavfi -i sine=duration=1:sample_rate=48000 -c:a pcm_s16le",
         "-f lavfi -i sine=duration=2:sample_rate=24000 -c:a pcm_s16le", 48000, 24000},
        // Read by FFmpeg.
        {"other_size.mka", "-f lavfi -i sine=duration=1:sample_rate=48000 -c:a pcm_s16le",
         "-f lavfi -i sine=duration=3:sample_rate=32000 -c:a pcm_s16le", 48000, 32000},
    };
    testutil::TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string first = fx.make(std::string("first_") + c.name, c.first);
        const std::string second = fx.make(std::string("second_") + c.name, c.second);
        const std::string path = dir.file(c.name);
        testutil::write_file(path, testutil::read_file(first));
        struct stat before;
        ASSERT_EQ(stat(path.c_str(), &before), 0);
        for (int twice = 0; twice < 2; ++twice) {
            auto p = probe(path);
            ASSERT_EQ(p->error, "");
            ASSERT_EQ(p->m->nb_audio_tracks, 1u);
            EXPECT_EQ(p->m->audio_tracks[0].frequency, c.first_rate);
        }
        testutil::write_file(path, testutil::read_file(second));
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        auto p = probe(path);
        ASSERT_EQ(p->error, "");
        ASSERT_EQ(p->m->nb_audio_tracks, 1u);
        EXPECT_EQ(p->m->audio_tracks[0].frequency, c.second_rate);
    }
}

// A MOV whose tables claim far more samples than the file holds is refused as unusable on
// the reader's road and when FFmpeg is asked to take MOV files, whatever its name or first
// atom (FFmpeg takes any of them by their content), never described by FFmpeg.
TEST(MediaProbe, TablesClaimingMoreThanTheFileHoldsAreRefused) {
    testutil::TempDir dir;
    movtest::VideoTrakDesc v;
    v.codec = "avc1";
    v.const_size = 10;
    v.stsz_count = 1u << 26;
    v.stts = {{1u << 26, 1}};
    v.stsc = {{1, 1u << 26}};
    v.chunk_offsets = {movtest::kMdatStart};
    const movtest::Bytes file = movtest::mov_file(movtest::zeros(30), movtest::video_trak(v));
    movtest::Bytes free_first = file;
    std::copy_n("free", 4, free_first.begin() + 4);
    for (const char *name : {"claim.mov", "claim.mp4", "claim.m4v", "claim.mkv", "claim.wav", "claim", "free.mov"}) {
        const std::string path = dir.file(name);
        testutil::write_file(path, std::string(name) == "free.mov" ? free_first : file);
        for (bool force_ff : {false, true}) {
            SCOPED_TRACE(std::string(name) + (force_ff ? " through FFmpeg" : ""));
            MediaInfoParams params;
            params.force_ff = force_ff;
            std::string unusable;
            try {
                MediaInfo *info = get_media_info_with_params(path.c_str(), params);
                free_media_info(&info);
            } catch (const MovUnusableError &e) { unusable = e.what(); }
            EXPECT_EQ(unusable,
                      "Fail to get Mov information : The video track claims 67108864 samples, more than "
                      "the file's " +
                          std::to_string(file.size()) + " bytes can hold");
        }
    }
}

TEST(MediaProbe, UnreadableFilesRaise) {
    testutil::TempDir dir;
    const std::string text = dir.file("x.mp4");
    testutil::write_file(text, "not a movie at all, just words", 30);
    const std::string empty_jpg = dir.file("empty.jpg");
    testutil::write_file(empty_jpg, "", 0);
    struct Case {
        std::string path;
        std::string error;
    } cases[] = {
        {text, "Fail to get information : Not a video file"},
        {dir.file("missing.mkv"), "Fail to get information : Can't open file"},
        {dir.file("missing.png"), "Fail to get png information : Can't open file : " + dir.file("missing.png") +
                                      ". Error : 2. No such file or directory"},
        {empty_jpg, "Fail to get jpeg information : Empty jpeg file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        auto p = probe(c.path);
        EXPECT_EQ(p->error, c.error);
        EXPECT_EQ(p->m, nullptr);
    }
}

}  // namespace

// An image's header stating width x height: a PNG's IHDR (its check value made anew), a
// JPEG's frame header, a TIFF's width, length and rows a strip (one strip).
std::vector<uint8_t> image_claiming(std::vector<uint8_t> b, const std::string &ext, uint32_t width, uint32_t height) {
    const auto put_be = [&](size_t at, uint32_t v, int bytes) {
        for (int k = 0; k < bytes; ++k) b[at + k] = uint8_t(v >> (8 * (bytes - 1 - k)));
    };
    if (ext == "png") {
        put_be(16, width, 4);
        put_be(20, height, 4);
        uint32_t crc = 0xFFFFFFFFu;
        for (size_t i = 12; i < 29; ++i) {
            crc ^= b[i];
            for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
        put_be(29, ~crc, 4);
    } else if (ext == "jpg") {
        const uint8_t sof[] = {0xFF, 0xC0};
        const size_t at = size_t(std::search(b.begin(), b.end(), sof, sof + 2) - b.begin());
        if (at + 9 > b.size()) return b;
        put_be(at + 5, height, 2);
        put_be(at + 7, width, 2);
    } else {
        // Little-endian, as the tool writes it; LONG values.
        const auto le = [&](size_t at) { return uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24); };
        const size_t ifd = le(4);
        const uint32_t n = uint32_t(b[ifd] | b[ifd + 1] << 8);
        for (uint32_t i = 0; i < n; ++i) {
            const size_t e = ifd + 2 + 12 * i;
            const uint32_t tag = uint32_t(b[e] | b[e + 1] << 8);
            const uint32_t v = tag == 256 ? width : tag == 257 || tag == 278 ? height : 0;
            if (v == 0) continue;
            b[e + 2] = 4, b[e + 3] = 0;  // LONG
            for (int k = 0; k < 4; ++k) b[e + 8 + k] = uint8_t(v >> (8 * k));
        }
    }
    return b;
}

// The image readers make a picture of 32 bits a pixel, lines of 64 bytes, of the size the
// header states: held to the ceiling on FFmpeg's blocks (256 MiB), which 8192x8192 fills.
TEST(MediaProbe, ImagesPastTheCeilingOnAPictureAreRefused) {
    testutil::TempDir dir;
    const struct {
        const char *ext, *kind, *args;
    } kinds[] = {{"png", "png", "-pix_fmt rgba"}, {"jpg", "jpeg", ""}, {"tif", "tiff", "-compression_algo deflate"}};
    const struct {
        uint32_t width, height;
        const char *taken;  // the refusal's byte count; null: described
    } sizes[] = {{8192, 8192, nullptr},       {8192, 8193, "268468224"}, {8177, 8192, nullptr},
                 {8177, 8193, "268468224"},   {65500, 1024, nullptr},    {65500, 1025, "268566400"},
                 {30000, 30000, "3600000000"}};
    for (const auto &k : kinds) {
        const std::string small = dir.file(std::string("small.") + k.ext);
        testutil::ffmpeg_fixture(std::string("-f lavfi -i testsrc2=size=32x32 -frames:v 1 ") + k.args, small);
        for (const auto &s : sizes) {
            const std::string name = std::to_string(s.width) + "x" + std::to_string(s.height);
            SCOPED_TRACE(name + "." + k.ext);
            const std::string path = dir.file(name + "." + k.ext);
            testutil::write_file(path, image_claiming(testutil::read_file(small), k.ext, s.width, s.height));
            auto p = probe(path);
            if (!s.taken) {
                EXPECT_EQ(p->error, "");
                ASSERT_NE(p->m, nullptr);
                EXPECT_EQ(p->m->width, s.width);
                EXPECT_EQ(p->m->height, s.height);
                continue;
            }
            EXPECT_EQ(p->error, std::string("Fail to get ") + k.kind + " information : Frames too large : " + name +
                                    " at 32 bits a pixel take " + s.taken +
                                    " bytes, more than the program reads (268435456)");
            EXPECT_EQ(p->m, nullptr);
        }
    }
}

TEST(MediaProbe, YuvMatrixFromTheTagOrTheSize) {
    const struct {
        int index;
        uint32_t w, h, matrix;
    } table[] = {
        {1, 640, 360, 3}, {5, 1920, 1080, 1}, {6, 1920, 1080, 1}, {2, 640, 360, 1},
        {2, 720, 576, 1}, {2, 1280, 720, 3},  {2, 1024, 600, 3},  {9, 640, 360, 1},
    };
    for (const auto &c : table)
        EXPECT_EQ(media_yuv_matrix(c.index, c.w, c.h), c.matrix) << c.index << " " << c.w << "x" << c.h;

    // Through the MOV reader (colr atom) and through FFmpeg (stream colour space).
    ProbeFixtures &fx = ProbeFixtures::get();
    const struct {
        const char *name;
        const char *args;
        uint32_t matrix;
    } files[] = {
        {"sd_untagged.mov", "-f lavfi -i testsrc2=size=64x48 -frames:v 1 -c:v prores_ks", 1},
        {"sd_709.mov",
         "-f lavfi -i testsrc2=size=64x48 -frames:v 1 -c:v prores_ks -vf "
         "setparams=colorspace=bt709:color_primaries=bt709:color_trc=bt709",
         3},
        {"hd_601.mov",
         "-f lavfi -i testsrc2=size=1280x720 -frames:v 1 -c:v prores_ks -vf "
         "setparams=colorspace=smpte170m:color_primaries=smpte170m:color_trc=smpte170m",
         1},
        {"hd_untagged.mp4", "-f lavfi -i testsrc2=size=1280x720 -frames:v 1 -c:v libx264", 3},
        {"sd_601.mp4", "-f lavfi -i testsrc2=size=64x48 -frames:v 1 -c:v libx264 -colorspace bt470bg", 1},
        {"sd_709.mp4", "-f lavfi -i testsrc2=size=64x48 -frames:v 1 -c:v libx264 -colorspace bt709", 3},
    };
    for (const auto &f : files) EXPECT_EQ(probe_json(fx.make(f.name, f.args))["color_matrix"], f.matrix) << f.name;
}
