// Renders and snapshots of real sources through the built executable, judged against
// the ffmpeg tool's (and GStreamer's) own decode of the same sources.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testutil/spawn.h"
#include "testutil/testutil.h"

#ifndef ZELQA_EXE
#error "ZELQA_EXE must name the built executable"
#endif

namespace {

using testutil::shell_quote;

class RenderOracle : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new testutil::TempDir();
        ffmpeg_ = testutil::require_tool("ffmpeg");
        ffprobe_ = testutil::require_tool("ffprobe");
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string file(const std::string &name) { return dir_->file(name); }

    static testutil::ProgramResult render(const std::vector<std::string> &args) {
        std::vector<std::string> all = {"--cmd_line_render"};
        all.insert(all.end(), args.begin(), args.end());
        return testutil::run_program(ZELQA_EXE, all);
    }
    static testutil::ProgramResult snapshot(const std::vector<std::string> &args) {
        std::vector<std::string> all = {"--cmd_line_snapshot"};
        all.insert(all.end(), args.begin(), args.end());
        return testutil::run_program(ZELQA_EXE, all);
    }
    static std::string tool(const std::string &cmdline) {
        return testutil::run_command(cmdline + " 2>/dev/null").output;
    }
    // YUV to RGB as the renderer converts: chroma interpolated, exact rounding.
    static constexpr const char *kSwsFlags = "bilinear+full_chroma_int+accurate_rnd+bitexact";
    // Average RGB PSNR of `a` against `b` over their common frames.
    static double psnr(const std::string &a, const std::string &b) {
        const testutil::CommandResult r = testutil::run_command(
            ffmpeg_ + " -nostdin -i " + shell_quote(a) + " -i " + shell_quote(b) + " -lavfi 'sws_flags=" + kSwsFlags +
            ";[0:v]format=rgb24[x];[1:v]format=rgb24[y];[x][y]psnr' -f null - 2>&1");
        const size_t at = r.output.rfind("average:");
        if (at == std::string::npos) return 0.0;
        if (r.output.compare(at + 8, 3, "inf") == 0) return INFINITY;
        return atof(r.output.c_str() + at + 8);
    }
    // Frames of a file as packed RGB, as the ffmpeg tool decodes them.
    static std::string rgb_frames(const std::string &path, const std::string &options = "") {
        return tool(ffmpeg_ + " -v error -nostdin -i " + shell_quote(path) + " " + options + " -sws_flags " +
                    kSwsFlags + " -f rawvideo -pix_fmt rgb24 -");
    }
    static std::map<std::string, std::string> probe(const std::string &path, const std::string &stream,
                                                    const std::string &entries) {
        const std::string out =
            tool(ffprobe_ + " -v error -select_streams " + stream + " -count_packets -show_entries " + entries +
                 " -of default=noprint_wrappers=1 " + shell_quote(path));
        std::map<std::string, std::string> m;
        std::istringstream in(out);
        std::string line;
        while (std::getline(in, line)) {
            const size_t eq = line.find('=');
            if (eq != std::string::npos && !m.count(line.substr(0, eq))) m[line.substr(0, eq)] = line.substr(eq + 1);
        }
        return m;
    }

    static testutil::TempDir *dir_;
    static std::string ffmpeg_, ffprobe_;
};

testutil::TempDir *RenderOracle::dir_ = nullptr;
std::string RenderOracle::ffmpeg_, RenderOracle::ffprobe_;

double rgb_psnr(const std::string &a, const std::string &b) {
    if (a.size() != b.size() || a.empty()) return 0.0;
    return testutil::psnr8(reinterpret_cast<const uint8_t *>(a.data()), reinterpret_cast<const uint8_t *>(b.data()),
                           a.size());
}

// Full-range JPEG pictures keep their levels: a render is as close to the source as the
// tool's own HAP encode, and a PNG snapshot is the tool's decode of the frame.
TEST_F(RenderOracle, FullRangeSources) {
    const std::string gst = testutil::require_tool("gst-launch-1.0");
    const struct {
        const char *name;
        std::string make;  // shell command writing the source to %s
    } cases[] = {
        {"ff420.mov", ffmpeg_ + " -v error -nostdin -y -f lavfi -i testsrc2=size=320x180:rate=25 -t 1 "
                                "-pix_fmt yuvj420p -c:v mjpeg -q:v 2 "},
        {"ff444.mov", ffmpeg_ + " -v error -nostdin -y -f lavfi -i testsrc2=size=320x180:rate=25 -t 1 "
                                "-pix_fmt yuvj444p -c:v mjpeg -q:v 2 "},
        {"gst420.mov", gst + " -q videotestsrc num-buffers=25 pattern=smpte ! "
                             "video/x-raw,width=320,height=180,format=I420,framerate=25/1 ! jpegenc quality=95 ! "
                             "qtmux ! filesink location="},
        {"gst444.mov", gst + " -q videotestsrc num-buffers=25 pattern=smpte ! "
                             "video/x-raw,width=320,height=180,format=Y444,framerate=25/1 ! jpegenc quality=95 ! "
                             "qtmux ! filesink location="},
        // Through the FFmpeg source: a full-range flag on a plain layout.
        {"flag420.mkv", ffmpeg_ + " -v error -nostdin -y -f lavfi -i testsrc2=size=320x180:rate=25 -t 1 "
                                  "-vf scale=out_range=full -pix_fmt yuv420p -color_range pc -c:v mpeg4 -q:v 2 "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string src = file(std::string("range/") + c.name);
        testutil::run_command("mkdir -p " + shell_quote(file("range")));
        ASSERT_EQ(testutil::run_command(c.make + shell_quote(src)).status, 0);
        const std::string theirs = src + ".tool.mov";
        ASSERT_EQ(testutil::run_command(ffmpeg_ + " -v error -nostdin -y -i " + shell_quote(src) + " -sws_flags " +
                                        kSwsFlags + " -c:v hap " + shell_quote(theirs))
                      .status,
                  0);
        const std::string ours = src + ".ours.mov";
        const testutil::ProgramResult r = render({"-i", src, "-o", ours});
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out.find("Unknown FF fmt"), std::string::npos) << r.out;
        const double want = psnr(theirs, src), got = psnr(ours, src);
        EXPECT_GT(want, 30.0);
        EXPECT_GE(got, want - 1.0) << "tool " << want;

        const testutil::ProgramResult s = snapshot({"-i", src, "-o", src + ".png", "-output_format", "png"});
        ASSERT_EQ(s.status, 0) << s.out;
        const std::string frame0 = rgb_frames(src, "-frames:v 1");
        EXPECT_GE(rgb_psnr(rgb_frames(src + ".png"), frame0), 45.0);
    }
}

// A flat BT.709 limited-range frame Y 100, Cb 110, Cr 150 is RGB 137, 90, 60 exactly: an
// 8-bit 4:2:0 source (lossless H.264) snapshots to it in PNG, and a HAP R render decodes to
// it (read back by a snapshot of the render). The 4:2:0 shortcut of libswscale gave 136, 88, 58.
// Layouts of no frame layout of ours (the FFmpeg source converts them itself) snapshot to
// it too: they went through BT.601 (131, 86, 60).
TEST_F(RenderOracle, FlatLevelsAreExact) {
    testutil::run_command("mkdir -p " + shell_quote(file("flat")));
    auto is_flat = [](const std::string &rgb) {
        if (rgb.size() != 64u * 48 * 3) return false;
        for (size_t i = 0; i < rgb.size(); i += 3)
            if (uint8_t(rgb[i]) != 137 || uint8_t(rgb[i + 1]) != 90 || uint8_t(rgb[i + 2]) != 60) return false;
        return true;
    };
    auto first_pixel = [](const std::string &rgb) {
        if (rgb.size() < 3) return std::string("none");
        return std::to_string(uint8_t(rgb[0])) + ", " + std::to_string(uint8_t(rgb[1])) + ", " +
               std::to_string(uint8_t(rgb[2]));
    };
    const struct {
        const char *layout;
        const char *codec;
        const char *name;
        bool render;
    } cases[] = {
        {"yuv420p", "libx264 -qp 0", "h264.mp4", true}, {"yuv411p", "ffv1", "ffv1_411.mkv", false},
        {"yuv440p", "ffv1", "ffv1_440.mkv", false},     {"yuv420p12le", "ffv1", "ffv1_420_12.mkv", false},
        {"nv12", "rawvideo", "nv12.mkv", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.layout);
        const std::string src = file(std::string("flat/") + c.name);
        testutil::run_ffmpeg(std::string("-f lavfi -i color=c=black:s=64x48:r=25:d=0.2,format=yuv444p,"
                                         "geq=lum=100:cb=110:cr=150,format=") +
                             c.layout + " -c:v " + c.codec + " -pix_fmt " + c.layout +
                             " -color_range tv -colorspace bt709 -color_primaries bt709 -color_trc bt709 " +
                             shell_quote(src));
        const std::string source_rgb = rgb_frames(src, "-frames:v 1");
        ASSERT_EQ(source_rgb.size(), 64u * 48 * 3);
        const std::string png = src + ".png";
        const testutil::ProgramResult s = snapshot({"-i", src, "-o", png, "-output_format", "png"});
        ASSERT_EQ(s.status, 0) << s.out;
        const std::string snap = rgb_frames(png);
        EXPECT_TRUE(is_flat(snap)) << "first pixel " << first_pixel(snap);
        if (!c.render) continue;

        const testutil::ProgramResult r = render({"-i", src, "-codec", "hapr", "-o", file("flat/r.mov")});
        ASSERT_EQ(r.status, 0) << r.out;
        const testutil::ProgramResult back =
            snapshot({"-i", file("flat/r.mov"), "-o", file("flat/r.png"), "-output_format", "png"});
        ASSERT_EQ(back.status, 0) << back.out;
        EXPECT_TRUE(is_flat(rgb_frames(file("flat/r.png"))));
    }
}

// A preset that writes only WAV files, at the given sample size code (0 16, 1 24, 2 32 bits).
std::string wav_only_preset(const std::string &path, int quantif) {
    const std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<setting>\n"
        "\t<params k=\"vid_enable_video\" v=\"NO\" />\n"
        "\t<params k=\"aud_embed_in_hap\" v=\"NO\" />\n"
        "\t<params k=\"aud_write_wav_file\" v=\"YES\" />\n"
        "\t<params k=\"aud_quantif\" v=\"" +
        std::to_string(quantif) + "\" />\n</setting>\n";
    testutil::write_file(path, text.data(), text.size());
    return path;
}

// Full-scale PCM at the output rate and a sample size at least as large comes out with
// the source's samples exactly, in MOV and WAV outputs, read by the ffmpeg tool and by
// GStreamer (both widen to 32 bits, so sizes compare directly).
TEST_F(RenderOracle, PcmIsLossless) {
    const std::string gst = testutil::require_tool("gst-launch-1.0");
    testutil::run_command("mkdir -p " + shell_quote(file("pcm")));
    const std::string with_sound = file("pcm/noise16.mov"), mute = file("pcm/mute.mov"),
                      wav24 = file("pcm/noise24.wav");
    testutil::run_ffmpeg(
        "-f lavfi -i testsrc2=size=64x64:rate=25 -f lavfi -i "
        "anoisesrc=color=white:amplitude=1:sample_rate=48000:seed=7 -t 2 -ac 2 -c:v prores "
        "-c:a pcm_s16le " +
        shell_quote(with_sound));
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=64x64:rate=25 -t 2 -c:v prores " + shell_quote(mute));
    testutil::run_ffmpeg(
        "-f lavfi -i anoisesrc=color=white:amplitude=1:sample_rate=48000:seed=9 -t 2 -ac 2 "
        "-c:a pcm_s24le " +
        shell_quote(wav24));
    // 32-bit noise uses every bit: through float its low bits would go.
    const std::string wav32 = file("pcm/noise32.wav");
    testutil::run_ffmpeg(
        "-f lavfi -i anoisesrc=color=white:amplitude=1:sample_rate=48000:seed=11 -t 2 -ac 2 "
        "-c:a pcm_s32le " +
        shell_quote(wav32));
    const std::string wav16_preset = wav_only_preset(file("pcm/wav16.xml"), 0);
    const std::string wav24_preset = wav_only_preset(file("pcm/wav24.xml"), 1);
    const std::string wav32_preset = wav_only_preset(file("pcm/wav32.xml"), 2);
    const struct {
        const char *name;
        std::vector<std::string> args;
        std::string reference;
        std::string out;  // file name of the output
        const char *codec;
        bool gst = true;  // GStreamer 1.22 ignores the little-endian flag of 32-bit MOV audio (in ffmpeg's files too)
    } cases[] = {
        {"16 to mov 16", {"-i", with_sound}, with_sound, "a.mov", "pcm_s16le"},
        {"16 to mov 24", {"-i", with_sound, "-audio_quantif", "24i"}, with_sound, "b.mov", "pcm_s24le"},
        {"16 to mov 32", {"-i", with_sound, "-audio_quantif", "32i"}, with_sound, "c.mov", "pcm_s32le", false},
        {"16 to wav 16", {"-i", with_sound, "-preset", wav16_preset}, with_sound, "d.wav", "pcm_s16le"},
        {"wav 24 to mov 24", {"-i", mute, "-i_wav", wav24, "-audio_quantif", "24i"}, wav24, "e.mov", "pcm_s24le"},
        {"wav 24 to wav 24", {"-i", mute, "-i_wav", wav24, "-preset", wav24_preset}, wav24, "f.wav", "pcm_s24le"},
        {"wav 32 to mov 32",
         {"-i", mute, "-i_wav", wav32, "-audio_quantif", "32i"},
         wav32,
         "g.mov",
         "pcm_s32le",
         false},
        {"wav 32 to wav 32", {"-i", mute, "-i_wav", wav32, "-preset", wav32_preset}, wav32, "h.wav", "pcm_s32le"},
    };
    auto ffmpeg_pcm = [&](const std::string &path) {
        return tool(ffmpeg_ + " -v error -nostdin -i " + shell_quote(path) + " -map 0:a:0 -f s32le -");
    };
    auto gst_pcm = [&](const std::string &path) {
        return tool(gst + " -q filesrc location=" + shell_quote(path) +
                    " ! decodebin ! audioconvert dithering=none noise-shaping=none ! audio/x-raw,format=S32LE ! "
                    "fdsink fd=1");
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = file(std::string("pcm/") + c.out);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", out});
        const testutil::ProgramResult r = render(args);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(probe(out, "a:0", "stream=codec_name")["codec_name"], c.codec);
        const std::string want = ffmpeg_pcm(c.reference);
        ASSERT_EQ(want.size(), 48000u * 2 * 2 * 4);
        const std::string got = ffmpeg_pcm(out);
        EXPECT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want) << "ffmpeg reads different samples";
        if (!c.gst) continue;
        const std::string got_gst = gst_pcm(out);
        EXPECT_EQ(got_gst.size(), want.size());
        EXPECT_TRUE(got_gst == want) << "GStreamer reads different samples";
    }

    // 32 bits to 24: each sample is the source's rounded to its top 24 bits, exactly.
    {
        const std::string out = file("pcm/i.mov");
        const testutil::ProgramResult r = render({"-i", mute, "-i_wav", wav32, "-audio_quantif", "24i", "-o", out});
        ASSERT_EQ(r.status, 0) << r.out;
        const std::string src = ffmpeg_pcm(wav32), got = ffmpeg_pcm(out);
        ASSERT_EQ(got.size(), src.size());
        size_t wrong = 0;
        for (size_t i = 0; i + 4 <= src.size(); i += 4) {
            int32_t v, g;
            memcpy(&v, src.data() + i, 4);
            memcpy(&g, got.data() + i, 4);
            int64_t q = v >= 0 ? (int64_t(v) + 128) >> 8 : -((-int64_t(v) + 128) >> 8);
            if (q > 8388607) q = 8388607;
            if (int64_t(g) != q * 256) ++wrong;
        }
        EXPECT_EQ(wrong, 0u) << "of " << src.size() / 4;
    }
}

std::vector<int16_t> s16_samples(const std::string &raw) {
    std::vector<int16_t> s(raw.size() / 2);
    memcpy(s.data(), raw.data(), s.size() * 2);
    return s;
}

// Lag (within +-range) at which b best matches a, over channel `ch` of `channels`
// interleaved channels, from sample `first` for `count` samples.
int best_lag(const std::vector<int16_t> &a, const std::vector<int16_t> &b, int channels, int ch, size_t first,
             size_t count, int range) {
    int best = 0;
    double best_sum = -INFINITY;
    for (int lag = -range; lag <= range; ++lag) {
        double sum = 0;
        for (size_t i = first; i < first + count; ++i) {
            const int64_t j = int64_t(i) + lag;
            if (j < 0 || size_t(j) * channels + ch >= b.size() || i * channels + ch >= a.size()) continue;
            sum += double(a[i * channels + ch]) * b[size_t(j) * channels + ch];
        }
        if (sum > best_sum) {
            best_sum = sum;
            best = lag;
        }
    }
    return best;
}

// A resampled source starts on time: its first output sample is the source's first, as a
// soxr resample of the same source shows, and its end is not cut.
TEST_F(RenderOracle, ResampledAudioKeepsItsTime) {
    testutil::run_command("mkdir -p " + shell_quote(file("rate")));
    const std::string src = file("rate/noise48.mov");
    testutil::run_ffmpeg(
        "-f lavfi -i testsrc2=size=64x64:rate=25 -f lavfi -i "
        "anoisesrc=color=pink:amplitude=0.5:sample_rate=48000:seed=3 -t 2 -ac 2 -c:v prores "
        "-c:a pcm_s16le " +
        shell_quote(src));
    const std::string out = file("rate/out44.mov");
    const testutil::ProgramResult r = render({"-i", src, "-o", out, "-audio_freq", "44100"});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<int16_t> ours =
        s16_samples(tool(ffmpeg_ + " -v error -nostdin -i " + shell_quote(out) + " -map 0:a:0 -f s16le -"));
    const std::vector<int16_t> soxr = s16_samples(tool(ffmpeg_ + " -v error -nostdin -i " + shell_quote(src) +
                                                       " -map 0:a:0 -af aresample=44100:resampler=soxr -f s16le -"));
    ASSERT_EQ(ours.size(), 2u * 88200u);
    ASSERT_EQ(soxr.size(), ours.size());
    EXPECT_LE(std::abs(best_lag(soxr, ours, 2, 0, 0, 4410, 300)), 1);
    // Two good resamplers agree closely at every moment, the last ones included.
    for (size_t w = 0; w < 88200; w += 2205) {
        double sig = 0, err = 0;
        for (size_t i = 2 * w; i < 2 * (w + 2205); ++i) {
            sig += double(soxr[i]) * soxr[i];
            err += (double(soxr[i]) - ours[i]) * (double(soxr[i]) - ours[i]);
        }
        EXPECT_GT(10 * std::log10(sig / std::max(err, 1.0)), 25.0) << "from sample " << w;
    }

    // A 48 kHz source beside a 44.1 kHz WAV of the same sound, one on the left and the
    // other on the right: resampled or not, both channels keep step.
    const std::string mono = file("rate/mono.mov"), right = file("rate/take_r.wav");
    testutil::run_ffmpeg(
        "-f lavfi -i testsrc2=size=64x64:rate=25 -f lavfi -i "
        "anoisesrc=color=pink:amplitude=0.5:sample_rate=48000:seed=5 -t 2 -af " +
        shell_quote("pan=stereo|c0=c0") + " -c:v prores -c:a pcm_s16le " + shell_quote(mono));
    testutil::run_ffmpeg("-i " + shell_quote(mono) + " -af " +
                         shell_quote("pan=mono|c0=c0,aresample=44100:resampler=soxr") + " -c:a pcm_s16le " +
                         shell_quote(right));
    const std::string mixed = file("rate/mixed.mov");
    const testutil::ProgramResult m = render({"-i", mono, "-i_wav", right, "-o", mixed});
    ASSERT_EQ(m.status, 0) << m.out;
    const std::vector<int16_t> both =
        s16_samples(tool(ffmpeg_ + " -v error -nostdin -i " + shell_quote(mixed) + " -map 0:a:0 -f s16le -"));
    ASSERT_EQ(both.size(), 2u * 96000u);
    std::vector<int16_t> left(96000), rightc(96000);
    for (size_t i = 0; i < 96000; ++i) {
        left[i] = both[2 * i];
        rightc[i] = both[2 * i + 1];
    }
    EXPECT_LE(std::abs(best_lag(left, rightc, 1, 0, 0, 4800, 300)), 1);
    const std::vector<int16_t> source_left =
        s16_samples(tool(ffmpeg_ + " -v error -nostdin -i " + shell_quote(mono) + " -map 0:a:0 -af " +
                         shell_quote("pan=mono|c0=c0") + " -f s16le -"));
    EXPECT_TRUE(source_left == left) << "the source at the output rate is not delayed";
}

// Overwrites the first bytes of video sample `index` of a file (as ffprobe places it).
void damage_video_sample(const std::string &ffprobe, const std::string &path, int index) {
    const std::string out = testutil::run_command(ffprobe +
                                                  " -v error -select_streams v:0 -show_entries "
                                                  "packet=pos -of default=nw=1:nk=1 " +
                                                  shell_quote(path))
                                .output;
    std::istringstream in(out);
    std::string line;
    for (int i = 0; i <= index && std::getline(in, line); ++i) {}
    const long pos = atol(line.c_str());
    ASSERT_GT(pos, 0) << out;
    std::vector<uint8_t> bytes = testutil::read_file(path);
    ASSERT_LT(size_t(pos) + 64, bytes.size());
    std::fill(bytes.begin() + pos, bytes.begin() + pos + 64, 0xFF);
    testutil::write_file(path, bytes);
}

// One frame that does not decode keeps its place: the previous picture is written again,
// every other frame and the audio are those of a render of the undamaged source, the
// run ends with a warning that names the frame, and the status is 0.
TEST_F(RenderOracle, CorruptFrameKeepsItsPlace) {
    testutil::run_command("mkdir -p " + shell_quote(file("corrupt")));
    const struct {
        const char *name;
        std::string encode;
        std::vector<std::string> options;
    } cases[] = {
        {"prores", "-c:v prores", {}},
        {"hap", "-c:v hap -pix_fmt rgba", {}},  // re-packed without encoding again
        {"hap_encoded", "-c:v hap -pix_fmt rgba", {"-codec", "hapq"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string good = file(std::string("corrupt/") + c.name + ".mov");
        const std::string bad = file(std::string("corrupt/") + c.name + "_bad.mov");
        testutil::run_ffmpeg(
            "-f lavfi -i testsrc2=size=128x72:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 "
            "-t 4 -ac 2 " +
            c.encode + " -c:a pcm_s16le " + shell_quote(good));
        testutil::run_command("cp " + shell_quote(good) + " " + shell_quote(bad));
        damage_video_sample(ffprobe_, bad, 50);
        // The tool itself decodes every other frame.
        const std::string tool_frames = rgb_frames(bad, "-vsync passthrough");
        EXPECT_EQ(tool_frames.size(), 99u * 128 * 72 * 3);

        const std::string ours_good = good + ".out.mov", ours_bad = bad + ".out.mov";
        std::vector<std::string> args = {"-i", good, "-o", ours_good};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ASSERT_EQ(render(args).status, 0);
        args = {"-i", bad, "-o", ours_bad};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const testutil::ProgramResult r = render(args);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("WARNING Processing video : frame 50 : "), std::string::npos) << r.out;

        const size_t frame = 128 * 72 * 3;
        const std::string want = rgb_frames(ours_good), got = rgb_frames(ours_bad);
        ASSERT_EQ(want.size(), 100 * frame);
        ASSERT_EQ(got.size(), 100 * frame);
        EXPECT_TRUE(got.compare(0, 50 * frame, want, 0, 50 * frame) == 0) << "frames 0 to 49";
        EXPECT_TRUE(got.compare(50 * frame, frame, want, 49 * frame, frame) == 0) << "frame 50 repeats 49";
        EXPECT_TRUE(got.compare(51 * frame, 49 * frame, want, 51 * frame, 49 * frame) == 0) << "frames 51 to 99";
        // Against the tool's own decode, frames 51 to 99 are as close as the other frames.
        EXPECT_GT(rgb_psnr(got.substr(51 * frame), tool_frames.substr(50 * frame)), 20.0);
        const std::string pcm = "-map 0:a:0 -f s16le -";
        EXPECT_TRUE(tool(ffmpeg_ + " -v error -nostdin -i " + shell_quote(ours_bad) + " " + pcm) ==
                    tool(ffmpeg_ + " -v error -nostdin -i " + shell_quote(ours_good) + " " + pcm))
            << "audio";
    }
}

// A value the job cannot use is refused before anything runs: status 1, a line naming
// the option, the value and what is accepted, and no file written.
TEST_F(RenderOracle, RefusedValues) {
    testutil::run_command("mkdir -p " + shell_quote(file("refuse")));
    const std::string clip = file("refuse/clip.mov"), not_preset = file("refuse/notes.txt");
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=64x64:rate=25 -t 1 -c:v prores " + shell_quote(clip));
    testutil::write_file(not_preset, "not a preset", 12);
    const std::string missing = file("refuse/missing.xml");
    const struct {
        bool snapshot;
        std::vector<std::string> options;
        std::string value, accepted;  // the value named, and one accepted value the line lists
    } cases[] = {
        {false, {"-codec", "foo"}, "foo", "'hapq'"},
        {false, {"-enc_quality", "ultra"}, "ultra", "'slow'"},
        {false, {"-audio_freq", "96000"}, "96000", "'44100'"},
        {false, {"-audio_quantif", "8i"}, "8i", "'24i'"},
        {false, {"-i_fps", "abc"}, "abc", "'30000/1001'"},
        {false, {"-i_fps", "0"}, "0", "'25'"},
        {false, {"-i_fps", "-25"}, "-25", "'25'"},
        {false, {"-write_tc", "sometimes"}, "sometimes", "'overwrite'"},
        {false, {"-i_alpha", "maybe"}, "maybe", "'straight'"},
        {false, {"-i_video_range", "wide"}, "wide", "'full'"},
        {false, {"-alpha_conversion", "none"}, "none", "'premult_black'"},
        {false, {"-audio_gain", "abc"}, "abc", "dB"},
        {false, {"-preset", missing}, missing, "preset file"},
        {false, {"-preset", not_preset}, not_preset, "preset file"},
        {false, {"-write_tc", "overwrite", "-overwrite_tc", "99:99:99:99"}, "99:99:99:99", "HH:MM:SS:FF"},
        {false, {"-write_tc", "overwrite", "-overwrite_tc", "25:00:00:00"}, "25:00:00:00", "HH:MM:SS:FF"},
        {false, {"-write_tc", "overwrite", "-overwrite_tc", "10:00:00:30"}, "10:00:00:30", "frame rate"},
        {false, {"-overwrite_tc", "10:0x:00:00"}, "10:0x:00:00", "HH:MM:SS:FF"},
        {true, {"-frame", "-3"}, "-3", "4294967294"},
        {true, {"-output_format", "gif"}, "gif", "'png'"},
        {true, {"-jpg_quality", "500"}, "500", "1 to 100"},
        {true, {"-width", "3"}, "3", "4 to 65535"},
        {true, {"-scale_mode", "zoom"}, "zoom", "'fit'"},
        {true, {"-i_alpha", "maybe"}, "maybe", "'ignore'"},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.options[c.options.size() - 2] + " " + c.value);
        const std::string out = file("refuse/out" + std::to_string(n++) + (c.snapshot ? ".jpg" : ".mov"));
        std::vector<std::string> args = {"-i", clip, "-o", out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const testutil::ProgramResult r = c.snapshot ? snapshot(args) : render(args);
        EXPECT_EQ(r.status, 1) << r.out;
        const std::string line = "ERROR : value '" + c.value + "' refused for parameter '" +
                                 c.options[c.options.size() - 2] + "' (accepted values : ";
        const size_t at = r.out.find(line);
        ASSERT_NE(at, std::string::npos) << r.out;
        const std::string rest = r.out.substr(at + line.size(), r.out.find('\n', at) - at - line.size());
        EXPECT_NE(rest.find(c.accepted), std::string::npos) << rest;
        EXPECT_NE(r.out.find("ERROR : Fail to process input arguments\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Start step"), std::string::npos) << r.out;
        EXPECT_TRUE(testutil::read_file(out).empty()) << out;
    }
}

// The console says what the run does with the input and the files it writes.
TEST_F(RenderOracle, CommandLineReports) {
    testutil::run_command("mkdir -p " + shell_quote(file("say")));
    const std::string clip = file("say/clip.mov");
    testutil::run_ffmpeg(
        "-f lavfi -i testsrc2=size=64x64:rate=25 -f lavfi -i sine=sample_rate=48000 -t 1 -ac 2 "
        "-c:v prores -c:a pcm_s16le " +
        shell_quote(clip));

    // Every file written is named once opened; a taken name gives the next free one.
    const std::string preset = file("say/with_wav.xml");
    const std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<setting>\n"
        "\t<params k=\"vid_alpha_mode\" v=\"2\" />\n"
        "\t<params k=\"vid_codec_hap\" v=\"2\" />\n"
        "\t<params k=\"aud_write_wav_file\" v=\"YES\" />\n</setting>\n";
    testutil::write_file(preset, text.data(), text.size());
    for (const char *suffix : {"", "_1"}) {
        // A codec given before the preset keeps its value over the preset's.
        const testutil::ProgramResult r =
            render({"-i", clip, "-codec", "hapr", "-preset", preset, "-o", file("say/x.mov")});
        ASSERT_EQ(r.status, 0) << r.out;
        const std::string mov = file(std::string("say/x") + suffix + ".mov");
        EXPECT_NE(r.out.find("INFO : Output file : " + mov + "\n"), std::string::npos) << r.out;
        EXPECT_EQ(probe(mov, "v:0", "stream=codec_tag_string")["codec_tag_string"], "Hap7");
        const size_t wav_line = r.out.find("INFO : Output file : " + file("say/"));
        ASSERT_NE(wav_line, std::string::npos);
        size_t count = 0;
        for (size_t at = 0; (at = r.out.find("INFO : Output file : ", at)) != std::string::npos; ++at, ++count) {
            const size_t end = r.out.find('\n', at);
            const std::string path = r.out.substr(at + 21, end - at - 21);
            EXPECT_FALSE(testutil::read_file(path).empty()) << path;
        }
        EXPECT_EQ(count, 2u) << r.out;
        EXPECT_NE(r.out.find(std::string(".wav\n")), std::string::npos) << r.out;
    }

    // Inputs that cannot give a render: status 2 and a line that says why.
    const std::string sound = file("say/sound.m4a"), odd = file("say/odd.mov");
    testutil::run_ffmpeg("-f lavfi -i sine=sample_rate=48000 -t 1 -c:a aac " + shell_quote(sound));
    std::vector<uint8_t> bytes = testutil::read_file(clip);
    const std::string all(bytes.begin(), bytes.end());
    const size_t tag = all.find("apcn", all.find("stsd"));
    ASSERT_NE(tag, std::string::npos);
    std::copy_n("zzzz", 4, bytes.begin() + long(tag));  // a codec nothing decodes
    testutil::write_file(odd, bytes);
    const struct {
        std::string input, reason;
    } unusable[] = {
        {file("say"), "folder"},
        {sound, "No video in source file"},
        {odd, "Unsupported video codec : 'zzzz'"},
    };
    for (const auto &u : unusable) {
        SCOPED_TRACE(u.input);
        const testutil::ProgramResult r = render({"-i", u.input, "-o", file("say/never.mov")});
        EXPECT_EQ(r.status, 2) << r.out;
        const size_t at = r.out.find("ERROR : Invalid input file : " + u.input + " : ");
        ASSERT_NE(at, std::string::npos) << r.out;
        EXPECT_NE(r.out.substr(at, r.out.find('\n', at) - at).find(u.reason), std::string::npos) << r.out;
        EXPECT_TRUE(testutil::read_file(file("say/never.mov")).empty());
    }

    // A run that fails never reaches 100 %: a sequence whose image 3 is not a PNG.
    testutil::run_command("mkdir -p " + shell_quote(file("say/bad")));
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=64x64:rate=25 -frames:v 6 " +
                         shell_quote(file("say/bad/img_%02d.png")));
    testutil::write_file(file("say/bad/img_03.png"), "not a png", 9);
    const testutil::ProgramResult failed = render({"-i", file("say/bad/img_01.png"), "-o", file("say/bad.mov")});
    EXPECT_EQ(failed.status, 3) << failed.out;
    EXPECT_EQ(failed.out.find("PROGRESS : 100 %"), std::string::npos) << failed.out;
}

// A sequence with an image missing renders the run around the given image and ends in
// warning with the count; a snapshot of frame N of a sequence is its Nth image after the
// first, and a frame past the run is refused with the number of images it holds.
TEST_F(RenderOracle, ImageSequences) {
    testutil::run_command("mkdir -p " + shell_quote(file("seq")));
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=64x64:rate=25 -frames:v 30 -start_number 1 " +
                         shell_quote(file("seq/img_%04d.png")));
    ASSERT_EQ(remove(file("seq/img_0015.png").c_str()), 0);
    const testutil::ProgramResult r = render({"-i", file("seq/img_0001.png"), "-o", file("seq/out.mov")});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(probe(file("seq/out.mov"), "v:0", "stream=nb_read_packets")["nb_read_packets"], "14");
    EXPECT_NE(r.out.find("WARNING : Image sequence : 1 missing frame : [15] : only the images 1 to 14 are rendered\n"),
              std::string::npos)
        << r.out;

    const struct {
        std::string frame;
        const char *image;
    } snaps[] = {{"", "img_0007.png"}, {"0", "img_0001.png"}, {"10", "img_0011.png"}, {"13", "img_0014.png"}};
    int n = 0;
    for (const auto &s : snaps) {
        SCOPED_TRACE("-frame " + s.frame);
        const std::string out = file("seq/snap" + std::to_string(n++) + ".png");
        std::vector<std::string> args = {
            "-i", file(s.frame.empty() ? "seq/img_0007.png" : "seq/img_0001.png"), "-o", out, "-output_format", "png"};
        if (!s.frame.empty()) args.insert(args.end(), {"-frame", s.frame});
        const testutil::ProgramResult sr = snapshot(args);
        ASSERT_EQ(sr.status, 0) << sr.out;
        const std::string want = rgb_frames(file(std::string("seq/") + s.image));
        ASSERT_FALSE(want.empty());
        EXPECT_TRUE(rgb_frames(out) == want);
    }
    const testutil::ProgramResult past =
        snapshot({"-i", file("seq/img_0001.png"), "-o", file("seq/past.png"), "-frame", "14"});
    EXPECT_EQ(past.status, 1) << past.out;
    EXPECT_EQ(past.out,
              "ERROR : value '14' refused for parameter '-frame' (accepted values : a frame number from 0 to 13, the "
              "source holds 14 frames)\nERROR : Fail to process input arguments\n");
}

}  // namespace
