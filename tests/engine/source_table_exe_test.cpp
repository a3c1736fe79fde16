// A table of sources FFmpeg reads, each rendered and snapshotted by the built executable and
// checked against the truth drawn in it: every source picture carries its number in binary
// (eight big blocks, white for a set bit, over a texture that moves so every frame is coded),
// and its sound is silence with a short click at the time of picture 25.
//
// A cell is a container and codec pair: its render's frame k shows picture k, every k (a
// cell whose pictures are held some frames each, picture k / hold), no WARNING; frames asked
// by number (the first, second, middle and last, those around each key frame, and a held
// picture's repeats) show the render's frame; the sound is there and its click lands within
// a frame of its picture. A damage row breaks one packet of a cell's source: every output frame that
// differs from the clean render's is named in a WARNING, the sound stays in time, and the
// render gives the same bytes and lines on one core as on all, and on the exact decoding road
// (ZELQA_EXACT_DECODE=1) as on the fast one, as cells do. A timeline joins recordings
// stamped apart in one MPEG-TS (gaps, jumps, steps back): the sound stays with its pictures,
// no picture is lost, a gap is said as a gap and its cost follows what the file holds.
//
// A cell or row that shows a fault still open names it in `known_fault`: it is skipped with
// what it found when it fails, and says so when it passes (the mark is then to be removed).
//
// A cell's source, and its render by the executable under test, are made once for all the
// tests of a build that use them (see shared_source).
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testutil/ogg_pages.h"
#include "testutil/spawn.h"
#include "testutil/testutil.h"

#ifndef ZELQA_EXE
#error "ZELQA_EXE must name the built executable"
#endif
#ifndef SOURCE_TABLE_CACHE
#error "SOURCE_TABLE_CACHE must name a folder of the build for the shared fixtures"
#endif

namespace source_table {

using testutil::shell_quote;

constexpr int kFrames = 50;       // 2 s at 25 fps
constexpr int kClickPicture = 25;  // the click is at this picture's time (1 s)

struct Cell {
    const char *name;   // the test's name
    const char *ext;    // the source file's extension
    const char *video;  // the ffmpeg tool's video options
    const char *audio;  // its sound options; none for a source without sound
    int width = 160, height = 120;
    const char *known_fault = nullptr;  // an open fault this cell shows
    int rate = 25;                      // the pictures' rate
    bool no_rate = false;               // the stream does not say its rate: read at 25 fps, with an INFO line
    // The encoder held this picture back a frame: it shows on its own frame and the next,
    // the pictures after it a frame late, the file's last picture held to its end.
    int held_back_at = -1;
    int frames = kFrames;  // pictures of the source (rows' cells only), frames of a cell that holds them
    // Seconds the sound as FFmpeg decodes it runs ahead of what its encoder took in (its WMA
    // encoder's first frame, 2048 samples, is never given back), whatever the container.
    double sound_ahead = 0;
    // Pictures [zero_from, zero_to] hold samples of Y=U=V=0 (a zeroed surface, as hardware
    // encoders and pictures made in YUV have them): the band above their number's blocks, and
    // the first picture, when among them, all of it.
    int zero_from = -1, zero_to = -1;
    // Each picture held this many frames, the same picture repeated (its encoder may leave the
    // repeats uncoded): frame k shows picture k / hold.
    int hold = 1;
    // Made in a file of this extension, then copied into the cell's container with these
    // options of the ffmpeg tool (the streams as they are).
    const char *copied_from = nullptr;
    const char *copy = nullptr;
    bool two_pass = false;  // encoded in two passes (libvpx's alt-ref frames)
};

const char *const kNoRateLine = "INFO : The source gives no frame rate : read at 25 fps";

const char *const kX264 = "-c:v libx264 -preset veryfast -g 12 -keyint_min 12 -sc_threshold 0 -bf 3";
const char *const kX264NoB = "-c:v libx264 -preset veryfast -g 12 -keyint_min 12 -sc_threshold 0 -bf 0";
const char *const kX265 =
    "-c:v libx265 -preset veryfast -x265-params log-level=none:keyint=12:min-keyint=12:scenecut=0:bframes=3";
const char *const kX265Main10 =
    "-c:v libx265 -pix_fmt yuv420p10le -preset veryfast -x265-params "
    "log-level=none:keyint=12:min-keyint=12:scenecut=0:bframes=3";
const char *const kMpeg4 = "-c:v mpeg4 -q:v 3 -g 12 -bf 2";
const char *const kXvid = "-c:v libxvid -q:v 3 -g 12 -bf 2";
const char *const kXvidQpelGmc = "-c:v libxvid -q:v 3 -g 12 -bf 2 -gmc 1 -flags +qpel";
const char *const kMpeg2 = "-c:v mpeg2video -q:v 3 -g 12 -bf 2";
const char *const kVp9 = "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -g 12 -b:v 400k";
// Two groups of pictures.
const char *const kX264Gop25 = "-c:v libx264 -preset veryfast -g 25 -keyint_min 25 -sc_threshold 0 -bf 3";
// No key picture after the first: a column refreshed at a time, a recovery point every 25
// pictures (as low-latency encoders write).
const char *const kX264Refresh = "-c:v libx264 -preset veryfast -intra-refresh 1 -g 25 -bf 0";
// x264's intra refresh with its B-frames (a pyramid), 6 s at 640x360: recovery points at
// pictures 50 and 101 naming the 41st reference picture after them, the pictures whole some
// 37 pictures before it; and four slices a picture, a key picture every 50.
const char *const kX264RefreshB = "-c:v libx264 -x264-params intra-refresh=1:keyint=50";
const char *const kX264Slices = "-c:v libx264 -x264-params slices=4:keyint=50";
// x264's own pyramid of B-frames (not the strict one), three reference pictures.
const char *const kX264Pyramid = "-c:v libx264 -x264-params keyint=50:ref=3:bframes=3:b-pyramid=normal";
// The pyramids of B-frames most screen and game recordings have: x264's with one reference
// picture (-preset veryfast), x265's (-preset ultrafast), a key picture every 50.
const char *const kX264Veryfast = "-c:v libx264 -preset veryfast -g 50 -keyint_min 50 -sc_threshold 0";
// x264's defaults (-preset medium, one key picture): frame numbers of 4 bits, which wrap every
// 16 reference pictures.
const char *const kX264Medium = "-c:v libx264 -preset medium";
const char *const kX265Ultrafast =
    "-c:v libx265 -preset ultrafast -x265-params log-level=none:keyint=50:min-keyint=50:scenecut=0:b-pyramid=1";
// x264's intra refresh with its pyramid of B-frames, a refresh every 60 pictures and no key
// picture after the first.
const char *const kX264Refresh60 = "-c:v libx264 -x264-params intra-refresh=1:keyint=60:bframes=3";
// VP9 in two passes: hidden alt-ref frames, each in a superframe with the picture after it.
const char *const kVp9AltRef = "-c:v libvpx-vp9 -b:v 400k -g 75 -auto-alt-ref 1 -lag-in-frames 16";
// Hidden frames and pictures shown again from them (show_existing_frame), a key frame every 16.
const char *const kSvtAv1 = "-c:v libsvtav1 -preset 12 -g 16";

// The faults still open that cells and rows show (the numbers of the issue that lists them).
// Each mark goes once its fault is mended.
// The ffmpeg tool's libxvid holds picture 4 of this fixture back a frame (an empty chunk in
// AVI, a frame's gap in its times elsewhere) and never writes its last two pictures: from
// there the file itself carries each picture a frame late, as the tool's own decode shows it.
constexpr int kXvidHeldBack = 4;
// An MP3 encoder's delay (1105 samples) is left at the sound's start where the container
// cannot say it: 23 ms at 48 kHz, 138 ms at 8 kHz, as the tool's own decode has it.
const char *const kMp3DelayInAvi =
    "sound: the 8 kHz MP3's encoder delay, which AVI cannot say, puts the click 138 ms late (98 ms after its picture)";
// Pictures that change five times a second, or once a second, at 25 fps: FFmpeg's libtheora
// writes each repeat as an empty packet (a page holds runs of them), which FFmpeg's Ogg demuxer
// steps over in its times. In the first cells the last frame is a picture's first; in the
// others the last picture's repeats end the stream (three or four frames of it, or a second),
// left out of the packets too: the stream's last page ends it past its last packet. (The
// tool's Ogg muxer drops a last page of empty packets alone: a page of 2 s holds the second.)
// 376 and 750 frames, key pictures 10 s apart: the repeats far outlast the packets.
const char *const kTheoraRepeats = "-c:v libtheora -q:v 6 -g 12";
const char *const kTheoraStill = "-c:v libtheora -q:v 6 -g 250";
const char *const kTheoraStillLongPages = "-c:v libtheora -q:v 6 -g 250 -page_duration 2000000";
// The ffmpeg tool's stream copy of B-frames into AVI ticks twice a picture, an empty chunk for
// the second tick.
const char *const kCopyAnnexB = "-c copy -bsf:v h264_mp4toannexb";

// clang-format off
const Cell kCells[] = {
    {"mp4_h264_aac", ".mp4", kX264, "-c:a aac"},
    {"mp4_hevc_mp3", ".mp4", kX265, "-c:a libmp3lame"},
    {"mp4_mpeg4_aac", ".mp4", kMpeg4, "-c:a aac"},
    {"mov_h264_pcm", ".mov", kX264, "-c:a pcm_s16le"},
    {"mov_hevc_aac", ".mov", kX265, "-c:a aac"},
    {"mov_mpeg4_aac", ".mov", kMpeg4, "-c:a aac"},
    {.name = "mov_xvid_pcm", .ext = ".mov", .video = kXvid, .audio = "-c:a pcm_s16le", .held_back_at = kXvidHeldBack},
    {"mkv_h264_flac", ".mkv", kX264, "-c:a flac"},
    {"mkv_hevc_aac", ".mkv", kX265, "-c:a aac"},
    {"mkv_vp9_opus", ".mkv", kVp9, "-c:a libopus"},
    {"mkv_mpeg4_ac3", ".mkv", kMpeg4, "-c:a ac3"},
    {.name = "mkv_xvid_mp3", .ext = ".mkv", .video = kXvid, .audio = "-c:a libmp3lame", .held_back_at = kXvidHeldBack},
    {"webm_vp9_vorbis", ".webm", kVp9, "-c:a libvorbis"},
    {"avi_mjpeg_pcm", ".avi", "-c:v mjpeg -q:v 3", "-c:a pcm_s16le"},
    {"avi_mpeg4_mp3", ".avi", kMpeg4, "-c:a libmp3lame"},
    {.name = "avi_xvid_mp3", .ext = ".avi", .video = kXvid, .audio = "-c:a libmp3lame", .held_back_at = kXvidHeldBack},
    {.name = "avi_xvid_mp3_8k", .ext = ".avi", .video = kXvid, .audio = "-c:a libmp3lame -ar 8000", .known_fault = kMp3DelayInAvi, .held_back_at = kXvidHeldBack},
    {"avi_mpeg2_mp2", ".avi", kMpeg2, "-c:a mp2"},
    {"avi_h264_ac3", ".avi", kX264, "-c:a ac3"},
    {.name = "avi_h264_ac3_copied_from_mkv", .ext = ".avi", .video = kX264, .audio = "-c:a ac3", .copied_from = ".mkv", .copy = kCopyAnnexB},
    {"ts_h264_aac", ".ts", kX264, "-c:a aac"},
    {"ts_hevc_eac3", ".ts", kX265, "-c:a eac3"},
    {"ts_mpeg2_mp2", ".ts", kMpeg2, "-c:a mp2"},
    {"ts_mpeg2_ac3", ".ts", kMpeg2, "-c:a ac3"},
    {"ps_mpeg2_mp2", ".mpg", kMpeg2, "-c:a mp2"},
    {"flv_h264_aac", ".flv", kX264, "-c:a aac"},
    {"flv_h264_mp3", ".flv", kX264, "-c:a libmp3lame"},
    {"mxf_mpeg2_pcm", ".mxf", kMpeg2, "-c:a pcm_s16le"},
    {"asf_wmv2_mp3", ".asf", "-c:v wmv2 -q:v 3", "-c:a libmp3lame"},
    // WMA's start padding (43 ms) puts the first picture more than a frame after the file's start.
    {.name = "asf_wmv2_wmav2", .ext = ".asf", .video = "-c:v wmv2 -q:v 3", .audio = "-c:a wmav2", .sound_ahead = 2048.0 / 48000},
    {.name = "asf_msmpeg4_wmav2", .ext = ".asf", .video = "-c:v msmpeg4 -q:v 3", .audio = "-c:a wmav2", .sound_ahead = 2048.0 / 48000},
    // H.264 in ASF: packets without presentation times, the pictures counted (and found
    // again by number from the first packet).
    {.name = "asf_h264", .ext = ".asf", .video = kX264NoB, .audio = nullptr},
    // With WMA, its first picture after the sound's start padding: the file's start and play
    // time are the sound's. With B-frames, the decoding times end the frames the decoder holds
    // back before the play time.
    {.name = "asf_h264_wmav2", .ext = ".asf", .video = kX264NoB, .audio = "-c:a wmav2", .sound_ahead = 2048.0 / 48000},
    {.name = "asf_h264_b_wmav2", .ext = ".asf", .video = kX264, .audio = "-c:a wmav2", .sound_ahead = 2048.0 / 48000},
    {"dv_pcm", ".dv", "-c:v dvvideo", "-c:a pcm_s16le -ac 2", 720, 576},
    {"raw_h264", ".h264", kX264, nullptr},
    {.name = "raw_264_30fps", .ext = ".264", .video = kX264, .audio = nullptr, .rate = 30},
    {.name = "raw_hevc_no_rate", .ext = ".hevc", .video = "-c:v libx265 -preset veryfast -x265-params "
     "log-level=none:keyint=12:min-keyint=12:scenecut=0:bframes=3:vui-timing-info=0", .audio = nullptr,
     .rate = 30, .no_rate = true},
    {"y4m", ".y4m", "-pix_fmt yuv420p", nullptr},
    // Pictures holding blocks of Y=U=V=0 (intact: whole and unsaid), in the middle of a group
    // of pictures and at the start, 8 and 10 bits.
    {.name = "mkv_hevc_zero_middle", .ext = ".mkv", .video = kX265, .audio = nullptr, .width = 320, .height = 240, .zero_from = 20, .zero_to = 22},
    {.name = "mp4_hevc_zero_start", .ext = ".mp4", .video = kX265, .audio = nullptr, .width = 320, .height = 240, .zero_from = 0, .zero_to = 2},
    {.name = "mkv_hevc10_zero_start", .ext = ".mkv", .video = kX265Main10, .audio = nullptr, .width = 320, .height = 240, .zero_from = 0, .zero_to = 2},
    {.name = "mp4_hevc10_zero_middle", .ext = ".mp4", .video = kX265Main10, .audio = nullptr, .width = 320, .height = 240, .zero_from = 20, .zero_to = 22},
    {.name = "ogg_theora_repeats_opus", .ext = ".ogg", .video = kTheoraRepeats, .audio = "-c:a libopus", .frames = 46, .hold = 5},
    {.name = "ogg_theora_still", .ext = ".ogg", .video = kTheoraStill, .audio = nullptr, .frames = 376, .hold = 25},
    {.name = "ogg_theora_repeats_end_20s", .ext = ".ogg", .video = kTheoraRepeats, .audio = nullptr, .frames = 500, .hold = 5},
    {.name = "ogg_theora_repeats_end_30s", .ext = ".ogg", .video = kTheoraRepeats, .audio = nullptr, .frames = 754, .hold = 5},
    {.name = "ogg_theora_still_end", .ext = ".ogg", .video = kTheoraStillLongPages, .audio = nullptr, .frames = 750, .hold = 25},
};
// Sources damage rows break that no cell needs: at 160x120 FFmpeg's HEVC decoder finds no
// error in the random slice data of a row, at 640x360 it logs one for the key picture (and
// gives the picture all the same) and, on one thread, for the P-picture of the MPEG-TS.
// At 1920x1080 the fast road decodes on more threads than two; what FFmpeg makes of a
// damage it gives no sign of follows their count, and B pictures come out before the damaged
// picture they refer to is known as damaged.
const Cell kRowCells[] = {
    {.name = "mkv_hevc_360p", .ext = ".mkv", .video = kX265, .audio = nullptr, .width = 640, .height = 360},
    {.name = "ts_hevc_360p", .ext = ".ts", .video = kX265, .audio = nullptr, .width = 640, .height = 360},
    {.name = "mkv_hevc_1080p", .ext = ".mkv", .video = kX265, .audio = nullptr, .width = 1920, .height = 1080, .frames = 25},
    {.name = "mp4_h264_1080p", .ext = ".mp4", .video = kX264, .audio = nullptr, .width = 1920, .height = 1080, .frames = 25},
    {.name = "mp4_h264_refresh", .ext = ".mp4", .video = kX264Refresh, .audio = nullptr},
    {.name = "ts_h264_refresh", .ext = ".ts", .video = kX264Refresh, .audio = nullptr},
    {.name = "webm_av1", .ext = ".webm", .video = kSvtAv1, .audio = nullptr},
    {.name = "mp4_h264_gop25", .ext = ".mp4", .video = kX264Gop25, .audio = nullptr},
    {.name = "avi_xvid_qpel_gmc", .ext = ".avi", .video = kXvidQpelGmc, .audio = nullptr},
    {.name = "mkv_h264_refresh_b", .ext = ".mkv", .video = kX264RefreshB, .audio = "-c:a aac", .width = 640, .height = 360, .frames = 150},
    {.name = "ts_h264_refresh_b", .ext = ".ts", .video = kX264RefreshB, .audio = nullptr, .width = 640, .height = 360, .frames = 150},
    {.name = "mkv_h264_slices", .ext = ".mkv", .video = kX264Slices, .audio = nullptr, .width = 640, .height = 360, .frames = 150},
    {.name = "mp4_h264_refresh_b_270p", .ext = ".mp4", .video = kX264RefreshB, .audio = nullptr, .width = 480, .height = 270, .frames = 100},
    {.name = "mkv_h264_refresh_b_270p", .ext = ".mkv", .video = kX264RefreshB, .audio = nullptr, .width = 480, .height = 270, .frames = 100},
    {.name = "ts_h264_refresh_b_270p", .ext = ".ts", .video = kX264RefreshB, .audio = nullptr, .width = 480, .height = 270, .frames = 100},
    {.name = "mkv_h264_pyramid_270p", .ext = ".mkv", .video = kX264Pyramid, .audio = nullptr, .width = 480, .height = 270, .frames = 100},
    {.name = "mkv_h264_medium_240p", .ext = ".mkv", .video = kX264Medium, .audio = nullptr, .width = 320, .height = 240, .frames = 125},
    {.name = "mp4_h264_veryfast_270p", .ext = ".mp4", .video = kX264Veryfast, .audio = nullptr, .width = 480, .height = 270, .frames = 100},
    {.name = "ts_h264_veryfast_270p", .ext = ".ts", .video = kX264Veryfast, .audio = nullptr, .width = 480, .height = 270, .frames = 100},
    {.name = "mkv_h264_refresh60_270p", .ext = ".mkv", .video = kX264Refresh60, .audio = nullptr, .width = 480, .height = 270, .frames = 180},
    {.name = "webm_vp9_altref_360p", .ext = ".webm", .video = kVp9AltRef, .audio = nullptr, .width = 640, .height = 360, .frames = 100, .two_pass = true},
    {.name = "mp4_hevc_ultrafast_270p", .ext = ".mp4", .video = kX265Ultrafast, .audio = nullptr, .width = 480, .height = 270, .frames = 100},
    {.name = "ts_hevc_ultrafast_270p", .ext = ".ts", .video = kX265Ultrafast, .audio = nullptr, .width = 480, .height = 270, .frames = 100},
    // At 160x120 random bytes in a WMV2 P picture read without a line of the decoder's log.
    {.name = "asf_wmv2_360p", .ext = ".asf", .video = "-c:v wmv2 -q:v 3", .audio = nullptr, .width = 640, .height = 360},
    // Key pictures 0, 50 and 100, each alone in its page (FFmpeg's muxer ends a page at a key
    // picture), the others 25 to a page.
    {.name = "ogg_vp8_vorbis", .ext = ".ogg", .video = "-c:v libvpx -b:v 400k -g 50", .audio = "-c:a libvorbis", .frames = 150},
    {.name = "ogg_theora_vorbis", .ext = ".ogg", .video = "-c:v libtheora -q:v 6 -g 50", .audio = "-c:a libvorbis", .frames = 150},
};
// clang-format on

void PrintTo(const Cell &c, std::ostream *os) { *os << c.name; }

const Cell &cell_named(const std::string &name) {
    for (const Cell &c : kCells)
        if (name == c.name) return c;
    for (const Cell &c : kRowCells)
        if (name == c.name) return c;
    ADD_FAILURE() << "no cell " << name;
    return kCells[0];
}

// The ffmpeg tool's options that make the cell's source, but its output file.
std::string source_recipe(const Cell &c) {
    // A large picture is drawn at a quarter of its size and scaled up: drawn whole, it costs
    // more than its encoding.
    const int scale = c.width > 1000 ? 4 : 1;
    const std::string w = std::to_string(c.width / scale), h = std::to_string(c.height / scale);
    const std::string rate = std::to_string(c.rate), at = std::to_string(double(kClickPicture) / c.rate);
    // c.frames pictures (the DV muxer refuses a video cut by a frame count); bit b of the
    // picture number in block b (four across, two down), a moving texture over it. Held
    // pictures are drawn at their own rate and repeated up to the cell's, c.frames frames.
    std::string lum =
        "if(bitand(N\\,pow(2\\,floor(X*4/W)+4*floor(Y*2/H)))\\,190\\,66)+40*sin((X+3*N)/3)*cos((Y-2*N)/4)";
    std::string chroma = "128";
    if (c.zero_from >= 0) {
        // The band: the top eighth, above the middle half of the number's blocks.
        const std::string zero = "between(N\\," + std::to_string(c.zero_from) + "\\," + std::to_string(c.zero_to) +
                                 ")*(lt(Y\\,H/8)+eq(N\\,0))";
        lum = "if(" + zero + "\\,0\\," + lum + ")";
        chroma = "'if(" + zero + "\\,0\\,128)'";
    }
    const std::string picture =
        "color=c=black:s=" + w + "x" + h + ":r=" + (c.hold > 1 ? std::to_string(double(c.rate) / c.hold) : rate) +
        ":d=" + std::to_string((c.frames - 0.5) / c.rate) + ",format=yuv420p,geq=lum='" + lum + "':cb=" + chroma +
        ":cr=" + chroma +
        (scale > 1 ? ",scale=" + std::to_string(c.width) + ":" + std::to_string(c.height) + ":flags=bicubic"
                   : std::string()) +
        (c.hold > 1 ? ",fps=" + rate + ",trim=end_frame=" + std::to_string(c.frames) : std::string());
    const std::string click = "aevalsrc='0.5*sin(2*PI*1000*t)*between(t\\," + at + "\\," + at +
                              "+0.01)':s=48000:d=" + std::to_string(double(kFrames) / c.rate);
    std::string args = "-f lavfi -i " + shell_quote(picture);
    if (c.audio) args += " -f lavfi -i " + shell_quote(click);
    // A fixed count of encoding threads: the same source on any machine (the slices of
    // an MPEG-2 picture, and so which pictures start a packet of an MPEG-PS, follow it).
    args += " " + std::string(c.video) + " -threads 8";
    if (c.audio) args += " " + std::string(c.audio);
    return args;
}

std::string tool_output(const std::string &cmdline, const std::string &path);

// The picture number each frame of a file shows (-1: not readable), its frames scaled to the
// cell's size.
std::vector<int> picture_numbers(const std::string &path, int w, int h) {
    const std::string raw =
        testutil::run_command(shell_quote(testutil::require_tool("ffmpeg")) + " -v error -nostdin -i " +
                              shell_quote(path) + " -map 0:v:0 -fps_mode passthrough -vf scale=" +
                              std::to_string(w) + ":" + std::to_string(h) + " -f rawvideo -pix_fmt gray - 2>/dev/null")
            .output;
    const size_t frame = size_t(w) * size_t(h);
    std::vector<int> numbers;
    for (size_t at = 0; at + frame <= raw.size(); at += frame) {
        int v = 0;
        for (int b = 0; b < 8 && v >= 0; ++b) {
            // The middle half of the block.
            const int bx = b % 4, by = b / 4, bw = w / 4, bh = h / 2;
            double sum = 0;
            int n = 0;
            for (int y = by * bh + bh / 4; y < (by + 1) * bh - bh / 4; ++y)
                for (int x = bx * bw + bw / 4; x < (bx + 1) * bw - bw / 4; ++x, ++n)
                    sum += uint8_t(raw[at + size_t(y) * size_t(w) + size_t(x)]);
            const double mean = sum / n;
            if (mean > 150)
                v |= 1 << b;
            else if (mean > 106)
                v = -1;
        }
        numbers.push_back(v);
    }
    return numbers;
}

// The pictures of a file, as the ffmpeg tool decodes it, that hold a block of 16x16 samples
// (a decoder's block size, from the top left) of Y=U=V=0, the pictures 4:2:0.
std::vector<int> zero_block_pictures(const std::string &path, int w, int h) {
    // 16 bits a sample: zero stays zero whatever the source's depth.
    const std::string raw =
        testutil::run_command(shell_quote(testutil::require_tool("ffmpeg")) + " -v error -nostdin -i " +
                              shell_quote(path) +
                              " -map 0:v:0 -fps_mode passthrough -f rawvideo -pix_fmt yuv420p16le - 2>/dev/null")
            .output;
    const size_t luma = size_t(w) * size_t(h), frame = luma * 3;  // bytes: 1.5 samples a pixel
    const auto zero = [&](size_t at, int x, int y, int width, int size) {
        for (int r = 0; r < size; ++r)
            for (int i = 0; i < 2 * size; ++i)
                if (raw[at + (size_t(y + r) * size_t(width) + size_t(x)) * 2 + size_t(i)] != 0) return false;
        return true;
    };
    std::vector<int> found;
    for (size_t at = 0; at + frame <= raw.size(); at += frame) {
        bool any = false;
        for (int y = 0; y + 16 <= h && !any; y += 16)
            for (int x = 0; x + 16 <= w && !any; x += 16)
                any = zero(at, x, y, w, 16) && zero(at + luma * 2, x / 2, y / 2, w / 2, 8) &&
                      zero(at + luma * 5 / 2, x / 2, y / 2, w / 2, 8);
        if (any) found.push_back(int(at / frame));
    }
    return found;
}

// The first sound track of a file, mono at 48 kHz.
std::vector<int16_t> sound(const std::string &path) {
    const std::string raw = tool_output(shell_quote(testutil::require_tool("ffmpeg")) + " -v error -nostdin -i " +
                                            shell_quote(path) + " -map 0:a:0 -ac 1 -ar 48000 -f s16le - 2>/dev/null",
                                        path);
    std::vector<int16_t> s(raw.size() / 2);
    memcpy(s.data(), raw.data(), s.size() * 2);
    return s;
}

int peak(const std::vector<int16_t> &s) {
    int p = 0;
    for (const int16_t v : s) p = std::max(p, std::abs(int(v)));
    return p;
}

// Seconds to the click: where the level first passes half the peak; negative without one.
double click_time(const std::vector<int16_t> &s) {
    const int p = peak(s);
    if (p < 2000) return -1;
    for (size_t i = 0; i < s.size(); ++i)
        if (std::abs(int(s[i])) > p / 2) return double(i) / 48000;
    return -1;
}

// Display numbers of the key frames of a file, as the ffmpeg tool decodes it.
std::vector<int> key_frames(const std::string &path) {
    const std::string out = testutil::run_command(shell_quote(testutil::require_tool("ffprobe")) +
                                                  " -v error -select_streams v:0 -show_entries frame=key_frame "
                                                  "-of csv=p=0 " +
                                                  shell_quote(path) + " 2>/dev/null")
                                .output;
    std::vector<int> keys;
    std::istringstream in(out);
    int k = 0;
    for (std::string line; std::getline(in, line); ++k)
        if (line.rfind("1", 0) == 0) keys.push_back(k);
    return keys;
}

std::vector<std::string> lines_starting(const std::string &text, const std::string &head) {
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(head, 0) == 0) found.push_back(line);
    return found;
}

// The frames named by the render's WARNING lines ("frame N", "frames N to M").
std::set<int> frames_said(const std::string &out) {
    std::set<int> said;
    for (const std::string &line : lines_starting(out, "WARNING")) {
        size_t at = line.find(" frame");
        if (at == std::string::npos) continue;
        at = line.find_first_of("0123456789", at);
        if (at == std::string::npos) continue;
        char *end = nullptr;
        const long first = strtol(line.c_str() + at, &end, 10);
        long last = first;
        const std::string rest = end;
        for (const char *sep : {" to ", "-", " - "})
            if (rest.rfind(sep, 0) == 0 && isdigit(uint8_t(rest[strlen(sep)]))) last = atol(rest.c_str() + strlen(sep));
        for (long k = first; k <= last && k - first < 100000; ++k) said.insert(int(k));
    }
    return said;
}

// The md5 of each video frame of a file as the ffmpeg tool decodes it.
std::vector<std::string> frame_md5s(const std::string &path) {
    const std::string out =
        tool_output(shell_quote(testutil::require_tool("ffmpeg")) + " -v quiet -nostdin -i " + shell_quote(path) +
                        " -map 0:v:0 -fps_mode passthrough -f framemd5 - 2>/dev/null",
                    path);
    std::vector<std::string> md5s;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#') md5s.push_back(line.substr(line.rfind(',') + 1));
    return md5s;
}

// The frames an AVI's video announces (its chunks).
int chunk_count(const std::string &path) {
    const std::string n = testutil::run_command(shell_quote(testutil::require_tool("ffprobe")) +
                                                " -v error -select_streams v:0 -show_entries stream=nb_frames "
                                                "-of csv=p=0 " +
                                                shell_quote(path) + " 2>/dev/null")
                              .output;
    return atoi(n.c_str());
}

double frame_rate(const std::string &path) {
    const std::string r = testutil::run_command(shell_quote(testutil::require_tool("ffprobe")) +
                                                " -v error -select_streams v:0 -show_entries stream=r_frame_rate "
                                                "-of csv=p=0 " +
                                                shell_quote(path) + " 2>/dev/null")
                              .output;
    double num = 0, den = 1;
    if (sscanf(r.c_str(), "%lf/%lf", &num, &den) != 2 || den <= 0) return 0;
    return num / den;
}

// Seconds the first video stream of a file starts at.
double start_time(const std::string &path) {
    const std::string t = testutil::run_command(shell_quote(testutil::require_tool("ffprobe")) +
                                                " -v error -select_streams v:0 -show_entries stream=start_time "
                                                "-of csv=p=0 " +
                                                shell_quote(path) + " 2>/dev/null")
                              .output;
    return atof(t.c_str());
}

enum class Road { Fast, Exact };

// Runs the program with its decoding on at most `cores` of the cores this test may use
// (0: all of them), on the exact decoding road when asked.
testutil::ProgramResult run(const std::vector<std::string> &args, int cores = 0, Road road = Road::Fast) {
    cpu_set_t all, some;
    CPU_ZERO(&all);
    const bool pin = cores > 0 && sched_getaffinity(0, sizeof(all), &all) == 0;
    if (pin) {
        CPU_ZERO(&some);
        for (int cpu = 0, n = 0; cpu < CPU_SETSIZE && n < cores; ++cpu)
            if (CPU_ISSET(cpu, &all)) {
                CPU_SET(cpu, &some);
                ++n;
            }
        sched_setaffinity(0, sizeof(some), &some);
    }
    if (road == Road::Exact) setenv("ZELQA_EXACT_DECODE", "1", 1);
    testutil::ProgramResult r = testutil::run_program(ZELQA_EXE, args);
    unsetenv("ZELQA_EXACT_DECODE");
    if (pin) sched_setaffinity(0, sizeof(all), &all);
    return r;
}

// The lines a run says, but its progress and its output file's name.
std::vector<std::string> lines_said(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("PROGRESS", 0) != 0 && line.rfind("INFO : Output file", 0) != 0) lines.push_back(line);
    return lines;
}

// What a cell or row found wrong, ended as a failure, or as a skip under a known fault.
class Findings {
public:
    explicit Findings(const char *known_fault) : known_fault_(known_fault) {}
    template <class T>
    void add(const T &what) {
        std::ostringstream s;
        s << what;
        list_.push_back(s.str());
    }
    // A finding no known fault excuses.
    void add_always(const std::string &what) { always_ += "  " + what + "\n"; }
    void end() {
        if (!always_.empty()) ADD_FAILURE() << always_;
        std::string all;
        for (const std::string &f : list_) all += "  " + f + "\n";
        if (list_.empty()) {
            if (known_fault_)
                printf("NOTE: marked with the known fault \"%s\" but it holds: remove the mark\n", known_fault_);
            return;
        }
        if (known_fault_) GTEST_SKIP() << "known fault: " << known_fault_ << "\n" << all;
        ADD_FAILURE() << all;
    }

private:
    const char *known_fault_;
    std::vector<std::string> list_;
    std::string always_;
};

// Fixtures shared by the tests of one build: each is written under a name of its own and
// linked into place, so that tests running at once never read one half-written. Two may make
// the same one: the first in place stays, since a render refuses a source replaced while it
// reads it ("The file changed while it was read").
std::string shared_path(const std::string &name) {
    mkdir(SOURCE_TABLE_CACHE, 0755);
    return std::string(SOURCE_TABLE_CACHE) + "/" + name;
}

// False when `part` could not be put at `path` (nor was one there).
bool put_in_place(const std::string &part, const std::string &path) {
    const bool placed = link(part.c_str(), path.c_str()) == 0 || errno == EEXIST;
    unlink(part.c_str());
    return placed;
}

bool file_exists(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

std::string unique_suffix() { return ".part" + std::to_string(getpid()); }

std::string hex_hash(const std::string &text) {
    char key[20];
    snprintf(key, sizeof key, "%016zx", std::hash<std::string>{}(text));
    return key;
}

// The cell's source, made by the ffmpeg tool once for its recipe.
std::string shared_source(const Cell &c) {
    const std::string recipe = source_recipe(c);
    const std::string name =
        std::string(c.name) + "_" + hex_hash(recipe + (c.copy ? c.copy : "") + (c.two_pass ? "two passes" : ""));
    const std::string path = shared_path(name + c.ext);
    if (file_exists(path)) return path;
    // The tool takes the container from the extension.
    const std::string part = shared_path(name + unique_suffix() + c.ext);
    if (c.copied_from) {
        const std::string made = shared_path(name + unique_suffix() + c.copied_from);
        testutil::run_ffmpeg(recipe + " " + shell_quote(made));
        testutil::run_ffmpeg("-i " + shell_quote(made) + " " + c.copy + " " + shell_quote(part));
        unlink(made.c_str());
    } else if (c.two_pass) {
        const std::string log = shared_path(name + unique_suffix() + "_pass");
        testutil::run_ffmpeg(recipe + " -pass 1 -passlogfile " + shell_quote(log) + " -f null -");
        testutil::run_ffmpeg(recipe + " -pass 2 -passlogfile " + shell_quote(log) + " " + shell_quote(part));
        unlink((log + "-0.log").c_str());
    } else {
        testutil::run_ffmpeg(recipe + " " + shell_quote(part));
    }
    if (testing::Test::HasFailure() || !put_in_place(part, path)) {
        unlink(part.c_str());
        ADD_FAILURE() << "no source made for " << c.name;
    }
    return path;
}

// The executable under test, by its size and time: a render kept is this build's.
std::string exe_stamp() {
    struct stat st {};
    stat(ZELQA_EXE, &st);
    return std::to_string(st.st_size) + "_" + std::to_string(st.st_mtim.tv_sec) + "_" +
           std::to_string(st.st_mtim.tv_nsec);
}

struct Render {
    int status = -1;
    std::string out;   // what it printed
    std::string path;  // the file written
};

// The cell's clean source rendered by this build, once.
Render shared_render(const Cell &c) {
    const std::string base = shared_path(std::string(c.name) + "_" + hex_hash(source_recipe(c)) + "_" + exe_stamp());
    Render r{-1, "", base + ".mov"};
    const std::string said = base + ".txt";
    if (!file_exists(said)) {
        const std::string src = shared_source(c);
        const std::string part = base + unique_suffix() + ".mov";
        const testutil::ProgramResult p = run({"--cmd_line_render", "-i", src, "-o", part});
        const std::string text = std::to_string(p.status) + "\n" + p.out;
        testutil::write_file(said + unique_suffix(), text.data(), text.size());
        if (p.status == 0) put_in_place(part, r.path);
        unlink(part.c_str());
        put_in_place(said + unique_suffix(), said);
    }
    const std::vector<uint8_t> text = testutil::read_file(said);
    const std::string all(text.begin(), text.end());
    const size_t line = all.find('\n');
    r.status = atoi(all.c_str());
    r.out = line == std::string::npos ? "" : all.substr(line + 1);
    return r;
}

// What a command prints about `path`: kept beside a shared fixture for the tests that ask
// again (its name follows its content: a source's recipe, a render's executable).
std::string tool_output(const std::string &cmdline, const std::string &path) {
    if (path.rfind(SOURCE_TABLE_CACHE "/", 0) != 0) return testutil::run_command(cmdline).output;
    const std::string kept = shared_path("said_" + hex_hash(cmdline) + ".out");
    if (!file_exists(kept)) {
        const testutil::CommandResult r = testutil::run_command(cmdline);
        if (r.status != 0) return r.output;
        testutil::write_file(kept + unique_suffix(), r.output.data(), r.output.size());
        put_in_place(kept + unique_suffix(), kept);
    }
    const std::vector<uint8_t> text = testutil::read_file(kept);
    return std::string(text.begin(), text.end());
}

std::string head(const std::string &text, size_t n = 1500) {
    return text.size() <= n ? text : text.substr(0, n) + "...";
}

// A render on the fast decoding road gives the same bytes and lines as on the exact one.
void compare_roads(Findings &found, int fast_status, const std::string &fast_said, const std::string &fast_out,
                   const testutil::ProgramResult &exact, const std::string &exact_out) {
    if (exact.status != fast_status) found.add("on the exact road exit " + std::to_string(exact.status));
    if (lines_said(exact.out) != lines_said(fast_said))
        found.add("on the exact road other lines:\n" + head(exact.out));
    if (testutil::read_file(exact_out) != testutil::read_file(fast_out)) found.add("on the exact road other bytes");
}

std::string join(const std::vector<int> &v) {
    std::string s;
    for (const int x : v) s += (s.empty() ? "" : " ") + std::to_string(x);
    return s;
}

// A frame of a source asked by number: the executable's status and lines, and the picture
// numbers its snapshot shows.
struct Snapshot {
    int frame = 0;
    testutil::ProgramResult run;
    std::vector<int> shown;
};

// Snapshots of the frames asked, read back in one decode of the tool (snap_000.png... in
// `dir`), or one by one when that decode does not give one picture each.
std::vector<Snapshot> snapshots(const testutil::TempDir &dir, const std::string &src, const std::set<int> &asked, int w,
                                int h) {
    std::vector<Snapshot> taken;
    std::vector<size_t> written;
    for (const int n : asked) {
        char name[32];
        snprintf(name, sizeof name, "snap_%03zu.png", written.size());
        Snapshot s;
        s.frame = n;
        s.run = run({"--cmd_line_snapshot", "-i", src, "-frame", std::to_string(n), "-o", dir.file(name)});
        if (s.run.status == 0) written.push_back(taken.size());
        taken.push_back(s);
    }
    if (written.empty()) return taken;
    const std::vector<int> all = picture_numbers(dir.file("snap_%03d.png"), w, h);
    for (size_t i = 0; i < written.size(); ++i) {
        char name[32];
        snprintf(name, sizeof name, "snap_%03zu.png", i);
        taken[written[i]].shown =
            all.size() == written.size() ? std::vector<int>{all[i]} : picture_numbers(dir.file(name), w, h);
    }
    return taken;
}

class SourceTable : public testing::TestWithParam<Cell> {};

TEST_P(SourceTable, RenderAndFramesByNumberShowTheTruth) {
    const Cell &c = GetParam();
    testutil::TempDir dir;
    const std::string src = shared_source(c);
    if (HasFailure()) return;
    Findings found(c.known_fault);

    const Render r = shared_render(c);
    const std::string &out = r.path;
    if (r.status != 0) {
        found.add("render exit " + std::to_string(r.status) + ":\n" + head(r.out));
        found.end();
        return;
    }
    const std::string exact_out = dir.file("out/exact.mov");
    compare_roads(found, r.status, r.out, out, run({"--cmd_line_render", "-i", src, "-o", exact_out}, 0, Road::Exact),
                  exact_out);
    // The rate the stream gives, or 25 fps said.
    const std::vector<std::string> said_rate = {kNoRateLine};
    if (lines_starting(r.out, "INFO : The source gives no frame rate") !=
        (c.no_rate ? said_rate : std::vector<std::string>{}))
        found.add("render INFO lines on the rate:\n" + head(r.out));
    const double rendered_rate = frame_rate(out), rate = c.no_rate ? 25 : c.rate;
    if (std::fabs(rendered_rate - rate) > 1e-6)
        found.add("render at " + std::to_string(rendered_rate) + " fps, not " + std::to_string(rate));
    if (c.zero_from >= 0) {
        // The source is what it is meant to be.
        std::vector<int> zeroed;
        for (int k = c.zero_from; k <= c.zero_to; ++k) zeroed.push_back(k);
        const std::vector<int> held = zero_block_pictures(src, c.width, c.height);
        if (held != zeroed) found.add_always("source pictures holding a block of Y=U=V=0: " + join(held));
    }
    const std::vector<int> frames = picture_numbers(out, c.width, c.height);
    // The frames the file announces: an AVI counts its chunks, those not coded too, but for
    // the chunks that only keep a picture's second tick (the cell's frames).
    const int announced = strcmp(c.ext, ".avi") == 0 && !c.copy ? chunk_count(src) : c.frames;
    if (int(frames.size()) != announced)
        found.add("render wrote " + std::to_string(frames.size()) + " frames of " + std::to_string(announced));
    // Past a picture held back, the one before; the last picture the file holds (as the tool
    // decodes it) to the end.
    const std::vector<int> held = c.held_back_at >= 0 ? picture_numbers(src, c.width, c.height) : std::vector<int>{};
    const int last_held = held.empty() ? kFrames - 1 : *std::max_element(held.begin(), held.end());
    const auto truth = [&](int k) {
        if (c.hold > 1) return k / c.hold;
        return c.held_back_at < 0 || k <= c.held_back_at ? k : std::min(k - 1, last_held);
    };
    std::vector<int> wrong;
    for (size_t k = 0; k < frames.size(); ++k)
        if (frames[k] != truth(int(k))) wrong.push_back(int(k));
    if (!wrong.empty())
        found.add("render frames not showing their picture: " + join(wrong) + "\n  they show: " + join(frames));
    // The frames past the last picture the file holds have no picture of their own: they are
    // said as pictures lost, and nothing else is (the frame a held picture takes twice is a
    // chunk not coded, a repeat by design).
    std::set<int> unheld;
    for (int k = c.held_back_at + 2; c.held_back_at >= 0 && k < announced; ++k)
        if (truth(k) == truth(k - 1)) unheld.insert(k);
    const std::set<int> said = frames_said(r.out);
    if (said != unheld)
        found.add("render frames said: {" + join(std::vector<int>(said.begin(), said.end())) +
                  "}, with no picture of their own: {" + join(std::vector<int>(unheld.begin(), unheld.end())) + "}");
    for (const std::string &w : lines_starting(r.out, "WARNING"))
        if (w.find(" frame") != std::string::npos ? w.find("(previous picture repeated)") == std::string::npos
                                                  : w.rfind("WARNING : Processing ended with", 0) != 0 || unheld.empty())
            found.add("render WARNING: " + w);

    // Frames by number: the first, second, middle and last, and those around each key frame.
    const int count = int(frames.size());
    std::set<int> asked = {0, 1, count / 2, count - 1};
    // Every picture of an intra-only stream is a key frame: those four stand for them.
    const std::vector<int> keys = key_frames(src);
    for (const int k : keys.size() < 10 ? keys : std::vector<int>{})
        for (const int n : {k - 1, k, k + 1}) asked.insert(n);
    // A held picture's first frame, and its repeats after it.
    for (const int p : {1, count / c.hold / 2})
        for (const int n : {p * c.hold, p * c.hold + 1, p * c.hold + c.hold - 1})
            if (c.hold > 1) asked.insert(n);
    // The snapshots are read back in one decode of the tool: snap_000.png, snap_001.png... of `taken`.
    std::vector<int> taken;
    for (const int n : asked) {
        if (n < 0 || n >= count) continue;
        char name[32];
        snprintf(name, sizeof name, "snap_%03d.png", int(taken.size()));
        const std::string png = dir.file(name);
        const testutil::ProgramResult s =
            run({"--cmd_line_snapshot", "-i", src, "-frame", std::to_string(n), "-o", png});
        if (s.status != 0) {
            found.add("snapshot of frame " + std::to_string(n) + " exit " + std::to_string(s.status) + ": " +
                      head(s.out, 400));
            continue;
        }
        if (!lines_starting(s.out, "WARNING").empty())
            found.add("snapshot of frame " + std::to_string(n) + " warns: " + head(s.out, 400));
        if (lines_starting(s.out, "INFO : The source gives no frame rate") !=
            (c.no_rate ? said_rate : std::vector<std::string>{}))
            found.add("snapshot of frame " + std::to_string(n) + " INFO lines on the rate:\n" + head(s.out, 400));
        taken.push_back(n);
    }
    const std::vector<int> shown =
        taken.empty() ? std::vector<int>{} : picture_numbers(dir.file("snap_%03d.png"), c.width, c.height);
    if (shown.size() != taken.size())
        found.add(std::to_string(shown.size()) + " snapshots read back of " + std::to_string(taken.size()));
    for (size_t i = 0; i < std::min(shown.size(), taken.size()); ++i)
        if (shown[i] != frames[size_t(taken[i])])
            found.add("snapshot of frame " + std::to_string(taken[i]) + " shows " + std::to_string(shown[i]) +
                      ", the render's frame " + std::to_string(frames[size_t(taken[i])]));

    if (c.audio) {
        const std::vector<int16_t> s = sound(out);
        const double fps = rendered_rate;
        const auto at = std::find(frames.begin(), frames.end(), kClickPicture / c.hold);
        if (peak(s) < 2000) {
            found.add("sound silent (peak " + std::to_string(peak(s)) + " of " + std::to_string(s.size()) +
                      " samples)");
        } else if (at != frames.end() && fps > 0) {
            const double picture = double(at - frames.begin()) / fps, click = click_time(s) + c.sound_ahead;
            if (std::fabs(click - picture) > 1 / fps + 0.002)
                found.add("click at " + std::to_string(click) + " s, its picture at " + std::to_string(picture) + " s");
        }
    }
    found.end();
}

INSTANTIATE_TEST_SUITE_P(Cells, SourceTable, testing::ValuesIn(kCells),
                         [](const testing::TestParamInfo<Cell> &info) { return std::string(info.param.name); });

// One packet of a cell's source broken.
// The second key frame, the first P- or B-frame shown after it (the first B after a key frame
// is one no other picture refers to, in every cell's GOP), the last packet of the file, a
// sound packet, the picture shown at a number (`picture`), or the first B-VOP from the time of
// picture `picture` on that is packed behind a reference VOP in one packet (Xvid in AVI) or
// alone in the packet after such a one, its bytes alone.
enum class Hit { KeyFrame, PFrame, BFrame, LastPacket, Sound, Picture, PackedB, Packet };
// Bytes past the first ones random, or all zero; in MPEG-TS the picture's transport packets
// dropped, all of them or three after its first (lost on the way, the PES marked corrupt), or
// those of its streams before it (a recording starting there, mid-GOP); in AVI its chunk lost
// whole (header and data zero, as a disk loses it; the index keeps it); 16 bytes in the
// packet's middle random, none 0xFF (a JPEG scan's markers stay: its decoder reads on); 16
// bytes random in the middle of the video packet of decoding order `picture` (Hit::Packet);
// bytes 24 to 40 of one H.264 or HEVC slice of a packet random (past the slice's header); in ASF the
// object size of the first payload of the data packet the video packet starts in out of range
// (FFmpeg's demuxer drops the rest of that data packet, and what it cannot find again after
// it); or in Ogg a byte of the page the video packet starts in changed (its checksum fails:
// the page is dropped), or that page cut out of the file (the checksums intact: the demuxer
// reads on with no sign), the stream's pages then renumbered n -> 2n or not; or in Matroska
// the packet's block made a Void element of the same size (the demuxer passes over it with no
// sign); or 16 bytes random from the packet's byte 40 on (in a VP9 superframe, its first
// frame: the hidden alt-ref frame).
enum class How {
    Random, Zeros, DropTsPackets, LoseTsPackets, StartTsThere, LoseAviChunk, MiddleBytes, SliceBytes, OwnBytes,
    AsfPayloadHeader, AsfDataPacketCut, OggPageChecksum, OggPageCut, OggPageCutRenumbered, VoidMkvBlock, HeadBytes
};
struct Damage {
    const char *name;
    const char *cell;
    Hit hit;
    How how;
    const char *known_fault = nullptr;
    int picture = -1;  // Hit::Picture's, Hit::PackedB's
    int second = -1;   // another picture broken alike (Hit::Picture, How::Random)
    int slice = 0;     // the slice How::SliceBytes breaks, from 0
    int renders = 1;   // renders on all cores that must give the same bytes and lines
    // Every frame that differs from the clean render's, and the two after, asked by number
    // is the render's frame to its last bit (said or not).
    bool exact_snapshots = false;
    // The damaged file copied into a container of this extension by the ffmpeg tool, the
    // streams as they are (null: kept as it is).
    const char *copied_to = nullptr;
};

// FFmpeg's HEVC decoder reads random bytes in a picture's slice data without an error, a flag
// or a line of its log, on any count of threads and with every err_detect option (the ffmpeg
// tool says nothing either): nothing tells the damage. (A larger picture gives the decoder
// more to trip on: see mkv_hevc_360p.)
const char *const kHevcGivesNoSign = "FFmpeg's HEVC decoder gives no sign of random bytes in slice data";

// A B-frame of H.264 in MPEG-TS with random bytes shows another picture unsaid: FFmpeg's
// decoder reads every macroblock of them without an error, a flag or a line of its log. The
// container is not why: the bytes broken start 6 bytes into the slice here (an access unit
// delimiter comes first in MPEG-TS), 12 in MP4, and other random bytes end the slice early
// there, which the decoder conceals and flags; the same bytes put in the MP4 give no sign
// either.
const char *const kTsH264BUnsaid = "FFmpeg's H.264 decoder gives no sign of these random bytes in a B-frame's slice data";

// An AV1 key frame with random bytes in its tile data comes out of FFmpeg's dav1d decoder
// with no error, flag or line of its log; the packet after it fails, and from there the
// frames are said.
const char *const kAv1KeyUnsaid = "FFmpeg's dav1d decoder gives no sign of random bytes in a key frame's tile data";

// clang-format off
const Damage kDamages[] = {
    {"mp4_h264_key_random", "mp4_h264_aac", Hit::KeyFrame, How::Random},
    {"mp4_h264_key_zeros", "mp4_h264_aac", Hit::KeyFrame, How::Zeros},
    {"mp4_h264_p_random", "mp4_h264_aac", Hit::PFrame, How::Random},
    {"mp4_h264_p_zeros", "mp4_h264_aac", Hit::PFrame, How::Zeros},
    {"mp4_mpeg4_key_random", "mp4_mpeg4_aac", Hit::KeyFrame, How::Random},
    {"mp4_mpeg4_key_zeros", "mp4_mpeg4_aac", Hit::KeyFrame, How::Zeros},
    {"mp4_mpeg4_p_random", "mp4_mpeg4_aac", Hit::PFrame, How::Random},
    {"mp4_mpeg4_p_zeros", "mp4_mpeg4_aac", Hit::PFrame, How::Zeros},
    {"mkv_h264_key_random", "mkv_h264_flac", Hit::KeyFrame, How::Random},
    {"mkv_h264_key_zeros", "mkv_h264_flac", Hit::KeyFrame, How::Zeros},
    {"mkv_h264_p_random", "mkv_h264_flac", Hit::PFrame, How::Random},
    {"mkv_h264_p_zeros", "mkv_h264_flac", Hit::PFrame, How::Zeros},
    {"mkv_mpeg4_key_random", "mkv_mpeg4_ac3", Hit::KeyFrame, How::Random},
    {"mkv_mpeg4_key_zeros", "mkv_mpeg4_ac3", Hit::KeyFrame, How::Zeros},
    {"mkv_mpeg4_p_random", "mkv_mpeg4_ac3", Hit::PFrame, How::Random},
    {"mkv_mpeg4_p_zeros", "mkv_mpeg4_ac3", Hit::PFrame, How::Zeros},
    {"avi_h264_key_random", "avi_h264_ac3", Hit::KeyFrame, How::Random},
    {"avi_h264_key_zeros", "avi_h264_ac3", Hit::KeyFrame, How::Zeros},
    {"avi_h264_p_random", "avi_h264_ac3", Hit::PFrame, How::Random},
    {"avi_h264_p_zeros", "avi_h264_ac3", Hit::PFrame, How::Zeros},
    {"avi_mpeg4_key_random", "avi_mpeg4_mp3", Hit::KeyFrame, How::Random},
    {"avi_mpeg4_key_zeros", "avi_mpeg4_mp3", Hit::KeyFrame, How::Zeros},
    {"avi_mpeg4_p_random", "avi_mpeg4_mp3", Hit::PFrame, How::Random},
    {"avi_mpeg4_p_zeros", "avi_mpeg4_mp3", Hit::PFrame, How::Zeros},
    {"ts_h264_key_random", "ts_h264_aac", Hit::KeyFrame, How::Random},
    {"ts_h264_key_zeros", "ts_h264_aac", Hit::KeyFrame, How::Zeros},
    {"ts_h264_key_dropped", "ts_h264_aac", Hit::KeyFrame, How::DropTsPackets},
    {"ts_h264_p_random", "ts_h264_aac", Hit::PFrame, How::Random},
    {"ts_h264_p_zeros", "ts_h264_aac", Hit::PFrame, How::Zeros},
    {"ts_h264_p_dropped", "ts_h264_aac", Hit::PFrame, How::DropTsPackets},
    {"ts_h264_key_lost3", "ts_h264_aac", Hit::KeyFrame, How::LoseTsPackets},
    {"ts_h264_p_lost3", "ts_h264_aac", Hit::PFrame, How::LoseTsPackets},
    {"ts_h264_b_random", "ts_h264_aac", Hit::BFrame, How::Random, kTsH264BUnsaid},
    {"mp4_h264_b_random", "mp4_h264_aac", Hit::BFrame, How::Random},
    {"mp4_h264_last_random", "mp4_h264_aac", Hit::LastPacket, How::Random},
    {"mkv_hevc_key_random", "mkv_hevc_aac", Hit::KeyFrame, How::Random, kHevcGivesNoSign},
    {"mkv_hevc_p_random", "mkv_hevc_aac", Hit::PFrame, How::Random, kHevcGivesNoSign},
    {"mkv_hevc_b_random", "mkv_hevc_aac", Hit::BFrame, How::Random, kHevcGivesNoSign},
    {"mkv_hevc_360p_key_random", "mkv_hevc_360p", Hit::KeyFrame, How::Random},
    {"ts_hevc_key_random", "ts_hevc_eac3", Hit::KeyFrame, How::Random},
    {"ts_hevc_p_random", "ts_hevc_eac3", Hit::PFrame, How::Random, kHevcGivesNoSign},
    {"ts_hevc_360p_p_random", "ts_hevc_360p", Hit::PFrame, How::Random},
    {"ts_hevc_b_random", "ts_hevc_eac3", Hit::BFrame, How::Random},
    {"ts_hevc_starts_mid_gop", "ts_hevc_eac3", Hit::PFrame, How::StartTsThere},
    {"ps_mpeg2_key_random", "ps_mpeg2_mp2", Hit::KeyFrame, How::Random},
    {"ps_mpeg2_p_random", "ps_mpeg2_mp2", Hit::PFrame, How::Random},
    {"ps_mpeg2_b_random", "ps_mpeg2_mp2", Hit::BFrame, How::Random},
    {"ts_mpeg2_key_random", "ts_mpeg2_ac3", Hit::KeyFrame, How::Random},
    {"ts_mpeg2_p_zeros", "ts_mpeg2_ac3", Hit::PFrame, How::Zeros},
    {"ts_mpeg2_b_random", "ts_mpeg2_ac3", Hit::BFrame, How::Random},
    {"mp4_aac_random", "mp4_h264_aac", Hit::Sound, How::Random},
    {"mp4_aac_zeros", "mp4_h264_aac", Hit::Sound, How::Zeros},
    {"avi_mp3_random", "avi_mpeg4_mp3", Hit::Sound, How::Random},
    {"avi_mp3_zeros", "avi_mpeg4_mp3", Hit::Sound, How::Zeros},
    {"avi_ac3_random", "avi_h264_ac3", Hit::Sound, How::Random},
    {"avi_ac3_zeros", "avi_h264_ac3", Hit::Sound, How::Zeros},
    {"ts_ac3_random", "ts_mpeg2_ac3", Hit::Sound, How::Random},
    // The slice of the P picture reads as ending early: the decoder passes over the rest of
    // the picture with no sign, and the pictures referring to it take motion from whatever
    // its buffers last held, which follows the decoder's history (a render and a seek
    // differed).
    {.name = "mkv_hevc_1080p_p_random", .cell = "mkv_hevc_1080p", .hit = Hit::PFrame, .how = How::Random, .exact_snapshots = true},
    // Picture 17 is a P picture shown after three B pictures that refer to it.
    {.name = "mp4_h264_1080p_p_after_b_random", .cell = "mp4_h264_1080p", .hit = Hit::Picture, .how = How::Random, .picture = 17},
    {.name = "mp4_h264_refresh_p_random", .cell = "mp4_h264_refresh", .hit = Hit::Picture, .how = How::Random, .picture = 20},
    {.name = "mp4_h264_refresh_first_random", .cell = "mp4_h264_refresh", .hit = Hit::Picture, .how = How::Random, .picture = 0},
    {.name = "ts_h264_refresh_p_lost3", .cell = "ts_h264_refresh", .hit = Hit::Picture, .how = How::LoseTsPackets, .picture = 20},
    {"avi_mpeg4_p_chunk_lost", "avi_mpeg4_mp3", Hit::PFrame, How::LoseAviChunk},
    {"avi_mjpeg_key_middle", "avi_mjpeg_pcm", Hit::KeyFrame, How::MiddleBytes},
    // Damage FFmpeg's MS-MPEG4 decoders only log ("ignoring overflow", "dc overflow"), the
    // picture neither concealed nor flagged: a key picture (12) and a P picture (WMV2 at 640x360).
    {.name = "asf_wmv2_key_bytes", .cell = "asf_wmv2_360p", .hit = Hit::Packet, .how = How::OwnBytes, .picture = 12},
    {.name = "asf_wmv2_p_bytes", .cell = "asf_wmv2_360p", .hit = Hit::Packet, .how = How::OwnBytes, .picture = 15},
    {.name = "asf_msmpeg4_key_bytes", .cell = "asf_msmpeg4_wmav2", .hit = Hit::Packet, .how = How::OwnBytes, .picture = 12},
    {.name = "asf_msmpeg4_p_bytes", .cell = "asf_msmpeg4_wmav2", .hit = Hit::Packet, .how = How::OwnBytes, .picture = 15},
    {"webm_av1_key_random", "webm_av1", Hit::KeyFrame, How::Random, kAv1KeyUnsaid},
    {"webm_av1_p_random", "webm_av1", Hit::PFrame, How::Random},
    // The last P picture of its group of pictures (25 to 49), sent once the pictures decoded
    // before the key picture, and the key picture, had come out.
    {.name = "mp4_h264_gop25_late_p_random", .cell = "mp4_h264_gop25", .hit = Hit::Picture, .how = How::Random, .picture = 49},
    // The first P picture after the key picture 25, sent before that one had come out: the read
    // goes again from the key picture before (0) on the fast road up to 25, then on the exact one.
    {.name = "mp4_h264_gop25_p_after_key_zeros", .cell = "mp4_h264_gop25", .hit = Hit::Picture, .how = How::Zeros, .picture = 29},
    // Two P pictures, the second after a clean key picture past the first (24).
    {.name = "mkv_h264_two_p_random", .cell = "mkv_h264_flac", .hit = Hit::Picture, .how = How::Random, .picture = 13, .second = 37},
    // A P picture past the recovery point at 25, whose pictures are whole from 33 on.
    {.name = "mp4_h264_refresh_late_p_random", .cell = "mp4_h264_refresh", .hit = Hit::Picture, .how = How::Random, .picture = 42},
    // FFmpeg's decoder gives a packed B-VOP with the packet after it: a placeholder (coded as
    // a P-VOP, or as an I-VOP after an I-VOP, its chunk then marked key), or a B-VOP of its own
    // that it keeps back in turn, given with the placeholder after it.
    {.name = "avi_xvid_qpel_gmc_packed_b_random", .cell = "avi_xvid_qpel_gmc", .hit = Hit::PackedB, .how = How::Random, .picture = 14},
    {.name = "avi_xvid_qpel_gmc_packed_b_after_key_random", .cell = "avi_xvid_qpel_gmc", .hit = Hit::PackedB, .how = How::Random, .picture = 12},
    {.name = "avi_xvid_b_after_packed_b_random", .cell = "avi_xvid_mp3", .hit = Hit::PackedB, .how = How::Random, .picture = 17},
    // Intra refresh with B-frames: a damage ends where the pictures are whole again (88 and
    // 136 here), not at the picture the recovery point names; a P picture and the first
    // picture before the first point, and one lost in MPEG-TS before the second. The P
    // picture's render, on the fast road, leaves it wherever the decoder's threads have got
    // to: the output follows the file alone.
    {.name = "mkv_h264_refresh_b_p_slice", .cell = "mkv_h264_refresh_b", .hit = Hit::Picture, .how = How::SliceBytes, .picture = 41, .renders = 4},
    {.name = "mkv_h264_refresh_b_first_slice", .cell = "mkv_h264_refresh_b", .hit = Hit::Picture, .how = How::SliceBytes, .picture = 0},
    {.name = "ts_h264_refresh_b_p_lost3", .cell = "ts_h264_refresh_b", .hit = Hit::Picture, .how = How::LoseTsPackets, .picture = 73},
    // Picture 72 is a B-picture no other refers to: it costs its own frame.
    {.name = "mkv_h264_refresh_b_unreferred_b_slice", .cell = "mkv_h264_refresh_b", .hit = Hit::Picture, .how = How::SliceBytes, .picture = 72},
    // The second slice of the key picture 50: the pictures decoded before it (45 to 49) are
    // not touched by it.
    {.name = "mkv_h264_slices_key_second_slice", .cell = "mkv_h264_slices", .hit = Hit::Picture, .how = How::SliceBytes, .picture = 50, .slice = 1},
    // Picture 1 is a B-picture no other refers to, decoded at the time the key picture is
    // shown (the index's key time): lost whole, it costs its own frame.
    {.name = "mkv_h264_slices_unreferred_b_zeros", .cell = "mkv_h264_slices", .hit = Hit::Picture, .how = How::Zeros, .picture = 1},
    // Data packets the ASF demuxer drops: those holding the start of P picture 16 (the
    // pictures from 15 to 18 lost, those after them built on them up to the key picture 24),
    // and of the key picture 12 (the pictures after it built on a lost one).
    {.name = "asf_wmv2_p_payload_header", .cell = "asf_wmv2_wmav2", .hit = Hit::Packet, .how = How::AsfPayloadHeader, .picture = 16},
    {.name = "asf_wmv2_key_payload_header", .cell = "asf_wmv2_wmav2", .hit = Hit::Packet, .how = How::AsfPayloadHeader, .picture = 12},
    {.name = "asf_msmpeg4_p_payload_header", .cell = "asf_msmpeg4_wmav2", .hit = Hit::Packet, .how = How::AsfPayloadHeader, .picture = 30},
    // H.264 in ASF, whose packets carry decoding times only: the data packet holding the
    // start of P picture 16, and of key picture 36, cut out of the file. The pictures after the
    // loss keep their places.
    {.name = "asf_h264_p_data_packet_cut", .cell = "asf_h264_wmav2", .hit = Hit::Packet, .how = How::AsfDataPacketCut, .picture = 16},
    {.name = "asf_h264_key_data_packet_cut", .cell = "asf_h264_wmav2", .hit = Hit::Packet, .how = How::AsfDataPacketCut, .picture = 36},
    // With B-frames: the P picture 17, which the decoder holds across the loss, is released
    // after it on the frame of a lost picture (14).
    {.name = "asf_h264_b_data_packet_cut", .cell = "asf_h264_b_wmav2", .hit = Hit::Packet, .how = How::AsfDataPacketCut, .picture = 16},
    // The same in WMV and MS-MPEG4, whose decoders build on from the picture before the lost
    // ones with no sign: the payloads' media object numbers skip them.
    {.name = "asf_wmv2_data_packet_cut", .cell = "asf_wmv2_wmav2", .hit = Hit::Packet, .how = How::AsfDataPacketCut, .picture = 16},
    {.name = "asf_msmpeg4_data_packet_cut", .cell = "asf_msmpeg4_wmav2", .hit = Hit::Packet, .how = How::AsfDataPacketCut, .picture = 30},
    // Ogg pages whose checksum fails: pictures 51 to 75 (those after them built on them up to
    // the key picture 100), the key picture 50 alone, pictures 76 to 99 before the key picture
    // 100, and pictures 101 to 125 before the last page (whose pictures FFmpeg times from its
    // first one).
    {.name = "ogg_vp8_page_checksum", .cell = "ogg_vp8_vorbis", .hit = Hit::Packet, .how = How::OggPageChecksum, .picture = 60},
    {.name = "ogg_vp8_key_page_checksum", .cell = "ogg_vp8_vorbis", .hit = Hit::Packet, .how = How::OggPageChecksum, .picture = 50},
    {.name = "ogg_vp8_page_before_key_checksum", .cell = "ogg_vp8_vorbis", .hit = Hit::Packet, .how = How::OggPageChecksum, .picture = 80},
    {.name = "ogg_vp8_page_before_last_checksum", .cell = "ogg_vp8_vorbis", .hit = Hit::Packet, .how = How::OggPageChecksum, .picture = 110},
    // The page of pictures 51 to 75 cut out of the file: the first picture after it is timed
    // by the demuxer as the one after the page before (51).
    {.name = "ogg_vp8_page_cut", .cell = "ogg_vp8_vorbis", .hit = Hit::Packet, .how = How::OggPageCut, .picture = 60},
    // The same, the pages renumbered: their sequence numbers skip everywhere, frames are
    // missing only there.
    {.name = "ogg_vp8_page_cut_renumbered", .cell = "ogg_vp8_vorbis", .hit = Hit::Packet, .how = How::OggPageCutRenumbered, .picture = 60},
    {.name = "ogg_theora_page_checksum", .cell = "ogg_theora_vorbis", .hit = Hit::Packet, .how = How::OggPageChecksum, .picture = 60},
    {.name = "ogg_theora_key_page_checksum", .cell = "ogg_theora_vorbis", .hit = Hit::Packet, .how = How::OggPageChecksum, .picture = 50},
    // The page of pictures 3 and 4 (frames 15 and 20), among the empty packets of the frames
    // repeated: those pictures are lost, not repeated, up to the key picture at frame 24.
    {.name = "ogg_theora_repeats_page_checksum", .cell = "ogg_theora_repeats_opus", .hit = Hit::Packet, .how = How::OggPageChecksum, .picture = 5},
    // That page cut out, the pages numbered on or renumbered.
    {.name = "ogg_theora_repeats_page_cut", .cell = "ogg_theora_repeats_opus", .hit = Hit::Packet, .how = How::OggPageCut, .picture = 5},
    {.name = "ogg_theora_repeats_page_cut_renumbered", .cell = "ogg_theora_repeats_opus", .hit = Hit::Packet, .how = How::OggPageCutRenumbered, .picture = 5},
    // Picture 43 is the B-picture of x264's strict pyramid that the B-pictures 42 and 44 refer
    // to, and none after them: its damage ends at 45, where the tool's decode is whole again,
    // not where the refresh after the recovery point at 50 is. Frames asked by number from
    // 46 on are the render's.
    {.name = "mp4_h264_refresh_b_ref_b_slice", .cell = "mp4_h264_refresh_b_270p", .hit = Hit::Picture, .how = How::SliceBytes, .picture = 43},
    {.name = "mkv_h264_refresh_b_ref_b_slice", .cell = "mkv_h264_refresh_b_270p", .hit = Hit::Picture, .how = How::SliceBytes, .picture = 43, .exact_snapshots = true},
    {.name = "ts_h264_refresh_b_ref_b_slice", .cell = "ts_h264_refresh_b_270p", .hit = Hit::Picture, .how = How::SliceBytes, .picture = 43},
    // Picture 9 is the B-picture of a pyramid that P-pictures after it refer to: its damage
    // goes on past the B-pictures around it.
    {.name = "mkv_h264_pyramid_ref_b_slice", .cell = "mkv_h264_pyramid_270p", .hit = Hit::Picture, .how = How::SliceBytes, .picture = 9},
    // Picture 33 is the B-picture in the middle of 32 to 34 of x264's pyramid with one
    // reference picture, which x264's next reference B-picture drops from the references;
    // picture 34 that of 33 to 35 of x265's, whose reference sets keep it some pictures on.
    // The tool's decode is whole again past them (the rest of the group was frozen).
    // x265's rows: the read's decoder gives no sign of these bytes (the ffmpeg tool says
    // nothing either), so nothing starts the second decoder; the render keeps them unsaid.
    {.name = "mp4_h264_veryfast_ref_b_slice", .cell = "mp4_h264_veryfast_270p", .hit = Hit::Picture, .how = How::SliceBytes, .picture = 33},
    {.name = "ts_h264_veryfast_ref_b_slice", .cell = "ts_h264_veryfast_270p", .hit = Hit::Picture, .how = How::SliceBytes, .picture = 33},
    {.name = "mp4_hevc_ultrafast_ref_b_slice", .cell = "mp4_hevc_ultrafast_270p", .hit = Hit::Picture, .how = How::SliceBytes, .known_fault = kHevcGivesNoSign, .picture = 34},
    {.name = "ts_hevc_ultrafast_ref_b_slice", .cell = "ts_hevc_ultrafast_270p", .hit = Hit::Picture, .how = How::SliceBytes, .known_fault = kHevcGivesNoSign, .picture = 34, .exact_snapshots = true},
    // A P picture's block voided in Matroska, and the file copied into MP4 as it is: the
    // picture never reaches the decoder, which puts a copy of the one before in its place with
    // no sign (one reference picture), or with errors in its log (three, x264's pyramid).
    {.name = "mkv_h264_p_void", .cell = "mkv_h264_flac", .hit = Hit::PFrame, .how = How::VoidMkvBlock},
    {.name = "mp4_h264_p_void_copied", .cell = "mkv_h264_flac", .hit = Hit::PFrame, .how = How::VoidMkvBlock, .copied_to = ".mp4"},
    {.name = "mkv_h264_pyramid_p_void", .cell = "mkv_h264_pyramid_270p", .hit = Hit::PFrame, .how = How::VoidMkvBlock},
    // Intra refresh with B-frames, a refresh every 60 pictures: the reference B-picture 75,
    // which only the B-pictures 74 and 76 refer to, and the P-picture 77, whose damage the
    // refresh has swept out of the pictures by 150. Each ends where the tool's decode is
    // whole again, not at the picture a later recovery point names.
    {.name = "mkv_h264_refresh60_ref_b_slice", .cell = "mkv_h264_refresh60_270p", .hit = Hit::Picture, .how = How::SliceBytes, .picture = 75},
    {.name = "mkv_h264_refresh60_p_slice", .cell = "mkv_h264_refresh60_270p", .hit = Hit::Picture, .how = How::SliceBytes, .picture = 77},
    // The hidden alt-ref frame of the superframe of picture 53 (FFmpeg's VP9 decoder on one
    // thread finds it broken, on slice threads not), and that superframe's block voided.
    {.name = "webm_vp9_altref_hidden_bytes", .cell = "webm_vp9_altref_360p", .hit = Hit::Packet, .how = How::HeadBytes, .picture = 53},
    {.name = "webm_vp9_altref_void", .cell = "webm_vp9_altref_360p", .hit = Hit::Packet, .how = How::VoidMkvBlock, .picture = 41},
    // P pictures numbered 15 voided, just before the frame numbers wrap (decoding orders 27,
    // 58 and 89 here; the next reference picture is numbered 0): the decoder puts its copy in
    // with no sign.
    {.name = "mkv_h264_medium_void_before_wrap", .cell = "mkv_h264_medium_240p", .hit = Hit::Packet, .how = How::VoidMkvBlock, .picture = 27},
    {.name = "mkv_h264_medium_void_before_second_wrap", .cell = "mkv_h264_medium_240p", .hit = Hit::Packet, .how = How::VoidMkvBlock, .picture = 58},
    {.name = "mkv_h264_medium_void_before_third_wrap", .cell = "mkv_h264_medium_240p", .hit = Hit::Packet, .how = How::VoidMkvBlock, .picture = 89},
};
// clang-format on

void PrintTo(const Damage &d, std::ostream *os) { *os << d.name; }

struct Packet {
    int64_t pos = -1, size = 0;
    double time = 0;
};

// The packets of a file's first video or sound stream, in file order.
std::vector<Packet> packets(const std::string &path, const char *stream) {
    const std::string out =
        tool_output(shell_quote(testutil::require_tool("ffprobe")) + " -v error -select_streams " + stream +
                        " -show_entries packet=pts_time,dts_time,pos,size,flags "
                        "-of default=noprint_wrappers=1 " +
                        shell_quote(path) + " 2>/dev/null",
                    path);
    std::vector<Packet> list;
    std::istringstream in(out);
    Packet p;
    bool has_pts = false;
    // Each packet's flags come last.
    for (std::string line; std::getline(in, line);) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "pts_time" && value != "N/A") {
            p.time = atof(value.c_str());
            has_pts = true;
        }
        if (key == "dts_time" && value != "N/A" && !has_pts) p.time = atof(value.c_str());
        if (key == "size") p.size = atoll(value.c_str());
        if (key == "pos" && value != "N/A") p.pos = atoll(value.c_str());
        if (key == "flags") {
            list.push_back(p);
            p = Packet();
            has_pts = false;
        }
    }
    return list;
}

// The type of each picture of a file, as the ffmpeg tool decodes it, and its packet's position.
std::vector<std::pair<char, int64_t>> picture_types(const std::string &path) {
    const std::string out = tool_output(shell_quote(testutil::require_tool("ffprobe")) +
                                            " -v error -select_streams v:0 -show_entries frame=pict_type,pkt_pos "
                                            "-of csv=p=0 " +
                                            shell_quote(path) + " 2>/dev/null",
                                        path);
    std::vector<std::pair<char, int64_t>> types;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        const size_t comma = line.find(',');
        if (comma == std::string::npos) continue;
        // The fields come in ffprobe's order, whichever it is; the type is one letter, and a
        // position ffprobe does not know ("N/A") is -1.
        std::string a = line.substr(0, comma), b = line.substr(comma + 1);
        if (!b.empty() && b.back() == ',') b.pop_back();
        const bool type_first = a.size() == 1 && isalpha(uint8_t(a[0]));
        const std::string type = type_first ? a : b, at = type_first ? b : a;
        const bool known = !at.empty() && isdigit(uint8_t(at[0]));
        types.emplace_back(type.size() == 1 ? type[0] : '?', known ? atoll(at.c_str()) : -1);
    }
    return types;
}

// The position of the object size of the first payload of the ASF data packet at `pos` (its
// replicated data's first field), -1 when the packet is not read so.
int64_t asf_first_object_size(const std::vector<uint8_t> &bytes, int64_t pos) {
    size_t at = size_t(std::max<int64_t>(pos, 0));
    const auto byte = [&](size_t i) { return i < bytes.size() ? bytes[i] : uint8_t(0); };
    // A field of 0, 1, 2 or 4 bytes, by two bits of a type byte.
    const auto skip = [&](int type) { at += type == 3 ? 4 : size_t(type); };
    if (byte(at) & 0x80) at += 1 + (byte(at) & 0x0f);  // error correction data
    const uint8_t flags = byte(at), property = byte(at + 1);
    at += 2;
    skip((flags >> 5) & 3);     // packet length
    skip((flags >> 1) & 3);     // sequence
    skip((flags >> 3) & 3);     // padding length
    at += 6;                    // send time, duration
    if (flags & 1) ++at;        // payload flags (several payloads)
    ++at;                       // stream number
    skip((property >> 4) & 3);  // media object number
    skip((property >> 2) & 3);  // offset into the media object
    size_t replicated = byte(at);
    if ((property & 3) >= 2) replicated |= size_t(byte(at + 1)) << 8;
    skip(property & 3);
    return (property & 3) != 0 && replicated >= 8 && at + 4 <= bytes.size() ? int64_t(at) : -1;
}

// Breaks the packet at `p` of a file: its bytes past the first `keep` random, or all zero,
// or (MPEG-TS) its transport packets dropped. In MPEG-TS the packet's bytes are the payloads
// of the transport packets of its stream from its position on.
std::vector<uint8_t> damage(std::vector<uint8_t> bytes, const std::string &ext, const Packet &p, How how,
                            int64_t keep, int64_t sound_pos = -1, int slice = 0, bool hevc = false) {
    std::mt19937 random(7);
    auto hit = [&](uint8_t &b) { b = how == How::Zeros ? 0 : uint8_t(random()); };
    if (how == How::SliceBytes) {
        // Where each byte of the packet is in the file: after a Matroska block's header, or
        // from the packet's position (MP4), or in MPEG-TS the payloads of the transport packets
        // of its stream from its position on, past the PES header.
        std::vector<int64_t> where;
        if (ext == ".ts") {
            const auto pid = [&](int64_t at) { return ((bytes[size_t(at) + 1] & 0x1f) << 8) | bytes[size_t(at) + 2]; };
            const int stream = p.pos >= 0 && size_t(p.pos) + 188 <= bytes.size() ? pid(p.pos) : -1;
            for (int64_t at = p.pos; stream >= 0 && size_t(at) + 188 <= bytes.size() && int64_t(where.size()) < p.size;
                 at += 188) {
                if (pid(at) != stream) continue;
                const bool start = bytes[size_t(at) + 1] & 0x40;
                if (start && at != p.pos) break;
                int64_t payload = 4;
                if (bytes[size_t(at) + 3] & 0x20) payload += 1 + bytes[size_t(at) + 4];
                if (start) payload += 9 + bytes[size_t(at + payload) + 8];
                for (int64_t i = at + payload; i < at + 188; ++i) where.push_back(i);
            }
        } else {
            for (int64_t i = 0; i < p.size; ++i) where.push_back(p.pos + (ext == ".mkv" ? 4 : 0) + i);
        }
        where.resize(std::min<size_t>(where.size(), size_t(std::max<int64_t>(p.size, 0))));
        std::erase_if(where, [&bytes](int64_t i) { return i < 0 || size_t(i) >= bytes.size(); });
        const auto byte = [&](size_t i) { return bytes[size_t(where[i])]; };
        // The units: after start codes in MPEG-TS, else after 4-byte lengths.
        std::vector<std::pair<size_t, size_t>> units;  // each one's first byte and its end
        if (ext == ".ts") {
            for (size_t i = 0; i + 3 < where.size(); ++i)
                if (byte(i) == 0 && byte(i + 1) == 0 && byte(i + 2) == 1) {
                    if (!units.empty()) units.back().second = i;
                    units.emplace_back(i += 3, where.size());
                }
        } else {
            for (size_t i = 0; i + 5 <= where.size();) {
                const size_t len = size_t(byte(i)) << 24 | size_t(byte(i + 1)) << 16 | size_t(byte(i + 2)) << 8 | byte(i + 3);
                units.emplace_back(i + 4, std::min(i + 4 + len, where.size()));
                i += 4 + len;
            }
        }
        int n = 0;
        for (const auto &[u, end] : units) {
            const bool slice_unit =
                hevc ? ((byte(u) >> 1) & 0x3f) < 32 : (byte(u) & 0x1f) == 1 || (byte(u) & 0x1f) == 5;
            if (!slice_unit || n++ != slice) continue;
            for (size_t i = u + 24; i < u + 40 && i < end; ++i) hit(bytes[size_t(where[i])]);
            return bytes;
        }
        ADD_FAILURE() << "no slice " << slice << " at " << p.pos;
        return bytes;
    }
    if (how == How::LoseAviChunk) {
        for (int64_t i = p.pos - 8; i < p.pos + p.size && i < int64_t(bytes.size()); ++i) bytes[size_t(i)] = 0;
        return bytes;
    }
    if (how == How::AsfPayloadHeader) {
        const int64_t at = asf_first_object_size(bytes, p.pos);
        if (at < 0) {
            ADD_FAILURE() << "no payload header in the data packet at " << p.pos;
            return bytes;
        }
        bytes[size_t(at) + 3] = 0x7f;
        return bytes;
    }
    if (how == How::AsfDataPacketCut) {
        // Data packets are all of the size the file properties object gives (its minimum).
        static const uint8_t kFileProperties[16] = {0xa1, 0xdc, 0xab, 0x8c, 0x47, 0xa9, 0xcf, 0x11,
                                                    0x8e, 0xe4, 0x00, 0xc0, 0x0c, 0x20, 0x53, 0x65};
        const auto props = std::search(bytes.begin(), bytes.end(), std::begin(kFileProperties), std::end(kFileProperties));
        const size_t at = size_t(props - bytes.begin()) + 92;
        const size_t size = at + 4 <= bytes.size() ? size_t(bytes[at]) | size_t(bytes[at + 1]) << 8 |
                                                         size_t(bytes[at + 2]) << 16 | size_t(bytes[at + 3]) << 24
                                                   : 0;
        if (size == 0 || p.pos < 0 || size_t(p.pos) + size > bytes.size()) {
            ADD_FAILURE() << "no data packet at " << p.pos;
            return bytes;
        }
        bytes.erase(bytes.begin() + p.pos, bytes.begin() + p.pos + ptrdiff_t(size));
        return bytes;
    }
    if (how == How::OggPageCutRenumbered) {
        const std::vector<testutil::ogg::Page> pages = testutil::ogg::pages(bytes);
        const auto page = std::find_if(pages.begin(), pages.end(),
                                       [&](const testutil::ogg::Page &g) { return int64_t(g.pos) == p.pos; });
        if (page == pages.end()) {
            ADD_FAILURE() << "no Ogg page at " << p.pos;
            return bytes;
        }
        return testutil::ogg::renumbered(testutil::ogg::cut_out(bytes, *page), page->serial);
    }
    if (how == How::OggPageChecksum || how == How::OggPageCut) {
        // The first byte of the page's data (past its 27 bytes and its segment table).
        if (p.pos < 0 || size_t(p.pos) + 27 > bytes.size() || memcmp(bytes.data() + p.pos, "OggS", 4) != 0) {
            ADD_FAILURE() << "no Ogg page at " << p.pos;
            return bytes;
        }
        const size_t data = size_t(p.pos) + 27 + bytes[size_t(p.pos) + 26];
        if (how == How::OggPageCut) {
            size_t end = data;
            for (size_t i = 0; i < bytes[size_t(p.pos) + 26]; ++i) end += bytes[size_t(p.pos) + 27 + i];
            bytes.erase(bytes.begin() + p.pos, bytes.begin() + ptrdiff_t(std::min(end, bytes.size())));
            return bytes;
        }
        if (data < bytes.size()) bytes[data] ^= 0x55;
        return bytes;
    }
    if (how == How::VoidMkvBlock) {
        // The block's element ID and size come before its header (p.pos): the size is a
        // variable-length number of 1 to 8 bytes that counts the header's 4 bytes and the data.
        for (int k = 1; k <= 8; ++k) {
            const int64_t id = p.pos - k - 1;
            if (id < 0 || bytes[size_t(id)] != 0xA3) continue;
            const uint8_t first = bytes[size_t(p.pos - k)];
            if ((first >> (8 - k)) != 1) continue;  // the length's marker bit
            uint64_t size = first & ((0x80u >> (k - 1)) - 1);
            for (int i = 1; i < k; ++i) size = size << 8 | bytes[size_t(p.pos - k + i)];
            if (size != uint64_t(p.size + 4)) continue;
            bytes[size_t(id)] = 0xEC;
            return bytes;
        }
        ADD_FAILURE() << "no Matroska block before " << p.pos;
        return bytes;
    }
    if (how == How::HeadBytes) {
        const int64_t from = p.pos + (ext == ".mkv" || ext == ".webm" ? 4 : 0) + 40;
        for (int64_t i = from; i < from + 16 && i < p.pos + p.size && i < int64_t(bytes.size()); ++i) hit(bytes[size_t(i)]);
        return bytes;
    }
    if (how == How::MiddleBytes) {
        for (int64_t i = p.pos + p.size / 2; i < p.pos + p.size / 2 + 16 && i < int64_t(bytes.size()); ++i)
            if (bytes[size_t(i)] != 0xFF && bytes[size_t(i) - 1] != 0xFF) bytes[size_t(i)] = uint8_t(random() % 255);
        return bytes;
    }
    if (ext != ".ts") {
        // The payload follows a Matroska block's header.
        const int64_t from = p.pos + (ext == ".mkv" || ext == ".webm" ? 4 : 0);
        for (int64_t i = from + keep; i < from + p.size && i < int64_t(bytes.size()); ++i) hit(bytes[size_t(i)]);
        return bytes;
    }
    if (p.pos < 0 || size_t(p.pos) + 188 > bytes.size()) return bytes;
    const auto pid = [&](int64_t at) { return ((bytes[size_t(at) + 1] & 0x1f) << 8) | bytes[size_t(at) + 2]; };
    const int stream = pid(p.pos);
    if (how == How::StartTsThere) {
        // The tables (PAT, PMT, SDT) before it stay.
        const int sound = sound_pos >= 0 && size_t(sound_pos) + 188 <= bytes.size() ? pid(sound_pos) : -1;
        std::vector<uint8_t> kept;
        for (int64_t at = 0; size_t(at) + 188 <= bytes.size(); at += 188)
            if (at >= p.pos || (pid(at) != stream && pid(at) != sound))
                kept.insert(kept.end(), bytes.begin() + at, bytes.begin() + at + 188);
        return kept;
    }
    std::vector<uint8_t> kept(bytes.begin(), bytes.begin() + p.pos);
    int64_t done = 0;
    bool first = true, within = true;
    int ordinal = 0;  // of the transport packet in the picture's
    for (int64_t at = p.pos; size_t(at) + 188 <= bytes.size(); at += 188) {
        const bool start = bytes[size_t(at) + 1] & 0x40;
        // The packet's payload ends where the stream's next one starts.
        if (pid(at) == stream && start && !first) within = false;
        const bool ours = pid(at) == stream && within;
        if (!ours) {
            kept.insert(kept.end(), bytes.begin() + at, bytes.begin() + at + 188);
            continue;
        }
        ++ordinal;
        if (how == How::LoseTsPackets) {
            if (ordinal < 2 || ordinal > 4) kept.insert(kept.end(), bytes.begin() + at, bytes.begin() + at + 188);
        } else if (how != How::DropTsPackets) {
            int64_t payload = 4;
            if (bytes[size_t(at) + 3] & 0x20) payload += 1 + bytes[size_t(at) + 4];
            if (first) payload += 9 + bytes[size_t(at + payload) + 8];  // the PES header
            for (int64_t i = at + payload; i < at + 188; ++i, ++done)
                if (done >= keep) hit(bytes[size_t(i)]);
            kept.insert(kept.end(), bytes.begin() + at, bytes.begin() + at + 188);
        }
        first = false;
    }
    return kept;
}

// Each picture the ffmpeg tool decodes from a file, by its time in frames from the stream's
// first picture (as the tool's decode of `reference` has it): its md5. `one_thread`: decoded
// on one thread (the tool on dav1d's frame threads loses its way after a packet that fails,
// and takes the intact pictures after the next key frame for reached).
std::map<int64_t, std::string> tool_pictures(const std::string &path, int64_t *first, bool one_thread) {
    const std::string out =
        tool_output(shell_quote(testutil::require_tool("ffmpeg")) + " -v quiet -nostdin" +
                        (one_thread ? " -threads 1" : "") + " -i " + shell_quote(path) +
                        " -map 0:v:0 -fps_mode passthrough -f framemd5 - 2>/dev/null",
                    path);
    std::map<int64_t, std::string> pictures;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        long long stream = 0, dts = 0, pts = 0;
        if (line.empty() || line[0] == '#' || sscanf(line.c_str(), "%lld, %lld, %lld", &stream, &dts, &pts) != 3) continue;
        pictures[pts] = line.substr(line.rfind(',') + 2);
    }
    if (first && *first == INT64_MIN && !pictures.empty()) *first = pictures.begin()->first;
    return pictures;
}

// A copy of a file with 16 random bytes in the middle of its video packet of decoding order
// `index`, found in the file by the bytes around them (an ASF splits a picture among headers
// of its own); empty when they do not lie together there.
std::vector<uint8_t> damage_own_bytes(const std::string &path, int index) {
    const std::vector<Packet> list = packets(path, "v:0");
    const std::string all = tool_output(shell_quote(testutil::require_tool("ffmpeg")) + " -v error -nostdin -i " +
                                            shell_quote(path) + " -map 0:v:0 -c copy -f rawvideo - 2>/dev/null",
                                        path);
    if (index < 0 || size_t(index) >= list.size() || list[size_t(index)].size < 64) return {};
    size_t at = 0;
    for (int i = 0; i < index; ++i) at += size_t(list[size_t(i)].size);
    if (at + size_t(list[size_t(index)].size) > all.size()) return {};
    // 48 bytes from 16 before the middle.
    const auto window = all.begin() + ptrdiff_t(at) + list[size_t(index)].size / 2 - 16;
    const std::vector<uint8_t> around(window, window + 48);
    std::vector<uint8_t> bytes = testutil::read_file(path);
    const auto start =
        std::search(bytes.begin() + std::max<int64_t>(list[size_t(index)].pos, 0), bytes.end(), around.begin(), around.end());
    if (start == bytes.end()) return {};
    std::mt19937 random(7);
    for (int i = 16; i < 32; ++i) start[i] = uint8_t(random());
    return bytes;
}

class SourceDamage : public testing::TestWithParam<Damage> {};

TEST_P(SourceDamage, DamagedFramesAreSaidAndTheOthersKept) {
    const Damage &d = GetParam();
    const Cell &c = cell_named(d.cell);
    testutil::TempDir dir;
    const std::string clean = shared_source(c);
    std::string src = dir.file(std::string("damaged") + c.ext);
    if (HasFailure()) return;

    const std::vector<Packet> list = packets(clean, d.hit == Hit::Sound ? "a:0" : "v:0");
    int64_t pos = -1, second = -1;
    if (d.hit == Hit::Sound) {
        for (const Packet &p : list)
            if (pos < 0 && p.time >= 0.5) pos = p.pos;
    } else if (d.hit == Hit::LastPacket) {
        for (const Packet &p : list) pos = std::max(pos, p.pos);
    } else if (d.hit == Hit::PackedB) {
        const std::vector<uint8_t> bytes = testutil::read_file(clean);
        bool after_packed = false;
        for (const Packet &p : list) {
            if (pos >= 0 || p.pos < 0 || p.pos + p.size > int64_t(bytes.size())) continue;
            std::vector<std::pair<int64_t, int>> vops;  // each VOP's start and coding type
            for (int64_t i = p.pos; i + 4 < p.pos + p.size; ++i) {
                const uint8_t *b = bytes.data() + i;
                if (b[0] == 0 && b[1] == 0 && b[2] == 1 && b[3] == 0xB6) vops.emplace_back(i, b[4] >> 6);
            }
            const bool packed = vops.size() > 1 && vops[1].second == 2;
            if (p.time >= double(d.picture) / c.rate) {
                if (packed) pos = vops[1].first;
                if (after_packed && !vops.empty() && vops[0].second == 2) pos = vops[0].first;
            }
            after_packed = packed;
        }
    } else if (d.hit == Hit::Packet) {
        if (d.picture >= 0 && size_t(d.picture) < list.size()) pos = list[size_t(d.picture)].pos;
    } else if (d.hit == Hit::Picture) {
        const std::vector<std::pair<char, int64_t>> types = picture_types(clean);
        if (d.picture >= 0 && size_t(d.picture) < types.size()) pos = types[size_t(d.picture)].second;
        if (d.second >= 0 && size_t(d.second) < types.size()) second = types[size_t(d.second)].second;
    } else {
        // The picture of its kind in the second group of pictures, or the first of that kind
        // after it whose start ffprobe names (in MPEG-PS a picture starting inside a packet
        // has none).
        int keys = 0;
        for (const auto &[type, at] : picture_types(clean)) {
            if (type == 'I') ++keys;
            if (keys < 2 || at < 0 || pos >= 0) continue;
            if ((type == 'I' && d.hit == Hit::KeyFrame) || (type == 'P' && d.hit == Hit::PFrame) ||
                (type == 'B' && d.hit == Hit::BFrame))
                pos = at;
        }
    }
    // The packet that holds the picture's start (in MPEG-PS a picture may start inside one).
    const auto packet_at = [&list](int64_t at) {
        Packet target;
        for (const Packet &p : list)
            if (p.pos >= 0 && p.pos <= at && p.pos > target.pos) target = p;
        return target;
    };
    Packet target = packet_at(pos);
    ASSERT_GE(target.pos, 0) << "no packet to damage";
    if (d.hit == Hit::PackedB) target = Packet{pos, target.pos + target.size - pos, target.time};
    // Random bytes leave the packet's first bytes (a slice or VOP header, a sound frame's
    // header) whole; zeros take it all.
    const auto keep = [&d](const Packet &p) {
        return d.how == How::Random ? std::max<int64_t>(d.hit == Hit::Sound ? 8 : 16, p.size / 8) : 0;
    };
    const std::vector<Packet> sound_packets = c.audio ? packets(clean, "a:0") : std::vector<Packet>{};
    std::vector<uint8_t> broken = d.how == How::OwnBytes
                                      ? damage_own_bytes(clean, d.picture)
                                      : damage(testutil::read_file(clean), c.ext, target, d.how, keep(target),
                                               sound_packets.empty() ? -1 : sound_packets.front().pos, d.slice,
                                               std::string(c.video).find("libx265") != std::string::npos);
    ASSERT_FALSE(broken.empty()) << "the packet's bytes are not found in the file";
    if (second >= 0) broken = damage(broken, c.ext, packet_at(second), d.how, keep(packet_at(second)));
    testutil::write_file(src, broken);
    if (d.copied_to) {
        src = dir.file(std::string("copied") + d.copied_to);
        testutil::run_ffmpeg("-i " + shell_quote(dir.file(std::string("damaged") + c.ext)) +
                             " -map 0 -c copy -strict -2 " + shell_quote(src));
    }
    if (getenv("KEEP_DAMAGED")) testutil::write_file(std::string(getenv("KEEP_DAMAGED")) + c.ext, testutil::read_file(src));
    // Frames of the clean render before the damaged source's first (one starting later).
    const int shift = d.how == How::StartTsThere ? int(std::lround((start_time(src) - start_time(clean)) * c.rate)) : 0;

    Findings found(d.known_fault);
    const Render rc = shared_render(c);
    ASSERT_EQ(rc.status, 0) << rc.out;
    const std::string &clean_out = rc.path, out = dir.file("out/all.mov");
    const testutil::ProgramResult r = run({"--cmd_line_render", "-i", src, "-o", out});
    const testutil::ProgramResult r2 = run({"--cmd_line_render", "-i", src, "-o", dir.file("out/one.mov")}, 1);
    const testutil::ProgramResult exact =
        run({"--cmd_line_render", "-i", src, "-o", dir.file("out/exact.mov")}, 0, Road::Exact);
    if (r.status != 0) {
        found.add("render exit " + std::to_string(r.status) + ":\n" + head(r.out));
        found.end();
        return;
    }

    // Every frame that differs from the clean render's is said, and every frame whose picture
    // the damage did not reach (the tool decodes it as from the clean source) is the clean
    // render's.
    const std::vector<std::string> ours = frame_md5s(out), theirs = frame_md5s(clean_out);
    if (ours.size() + size_t(shift) != theirs.size())
        found.add("the render wrote " + std::to_string(ours.size()) + " frames, the clean one " +
                  std::to_string(theirs.size()) + (shift ? " from " + std::to_string(shift) + " frames before" : ""));
    int64_t first = INT64_MIN;
    const bool one_thread = std::string(c.video).find("av1") != std::string::npos;
    const std::map<int64_t, std::string> intact_tool = tool_pictures(clean, &first, one_thread),
                                         damaged_tool = tool_pictures(src, &first, one_thread);
    const std::set<int> said = frames_said(r.out);
    std::vector<int> unsaid, differ, replaced;
    for (size_t k = 0; k + size_t(shift) < theirs.size() && k < ours.size(); ++k) {
        const auto a = intact_tool.find(first + int64_t(k) + shift), b = damaged_tool.find(first + int64_t(k));
        const bool reached = a == intact_tool.end() || b == damaged_tool.end() || a->second != b->second;
        if (ours[k] == theirs[k + size_t(shift)]) continue;
        differ.push_back(int(k));
        if (!said.count(int(k))) unsaid.push_back(int(k));
        if (!reached) replaced.push_back(int(k));
    }
    const auto shown = [&] {
        return "\n  the frames show: " + join(picture_numbers(out, c.width, c.height)) + "\n" +
               head(r.out.substr(std::min(r.out.size(), r.out.find("WARNING"))));
    };
    if (!unsaid.empty())
        found.add("frames differing from the clean render's, unsaid: " + join(unsaid) + " (differing: " +
                  join(differ) + ")" + shown());
    if (!replaced.empty())
        found.add("frames the damage did not reach, not the clean render's: " + join(replaced) + shown());
    if (d.hit != Hit::Sound && differ.empty() && said.empty())
        found.add("the damage changed nothing: the row tests nothing");

    // Frames asked by number are the render's: the first and last said of the damage, the one
    // after, and one halfway before it (a read from before the loss must not see it); those the
    // clean render says too, past the last picture of an Xvid file, are the cell's.
    std::set<int> damage_said;
    const std::set<int> clean_said = frames_said(rc.out);
    std::set_difference(said.begin(), said.end(), clean_said.begin(), clean_said.end(),
                        std::inserter(damage_said, damage_said.end()));
    if (!damage_said.empty()) {
        const std::vector<int> frames = picture_numbers(out, c.width, c.height);
        std::set<int> asked;
        for (const int n : {*damage_said.begin() / 2, *damage_said.begin(), *damage_said.rbegin(),
                            *damage_said.rbegin() + 1})
            if (n >= 0 && n < int(frames.size())) asked.insert(n);
        for (const Snapshot &s : snapshots(dir, src, asked, c.width, c.height)) {
            const int n = s.frame;
            if (s.shown.size() != 1 || s.shown[0] != frames[size_t(n)])
                found.add("snapshot of frame " + std::to_string(n) + " (exit " + std::to_string(s.run.status) +
                          ") shows " + join(s.shown) + ", the render's frame " + std::to_string(frames[size_t(n)]) +
                          ": " + head(s.run.out, 300));
            // A frame the render says shows another picture, which the snapshot says too.
            const std::vector<std::string> warned = lines_starting(s.run.out, "WARNING");
            const std::string own = "WARNING : frame " + std::to_string(n) + " : ";
            const bool says = warned.size() == 1 && warned[0].rfind(own, 0) == 0 &&
                              warned[0].find("(picture of frame ") != std::string::npos;
            if (said.count(n) ? !says : !warned.empty())
                found.add("snapshot of frame " + std::to_string(n) + (said.count(n) ? ", said by the render," : "") +
                          " warns: " + head(s.run.out, 300));
        }
    }

    // Frames asked by number are the render's to their last bit: the snapshots, rendered as a
    // sequence of images, give the render's frames (the same pixels are encoded alike).
    if (d.exact_snapshots && !differ.empty()) {
        std::vector<int> asked = differ;
        for (int n = differ.back() + 1; n <= differ.back() + 2 && size_t(n) < ours.size(); ++n) asked.push_back(n);
        std::vector<int> taken;
        for (const int n : asked) {
            char name[32];
            snprintf(name, sizeof name, "exact_%03zu.png", taken.size());
            const testutil::ProgramResult s =
                run({"--cmd_line_snapshot", "-i", src, "-frame", std::to_string(n), "-o", dir.file(name)});
            if (s.status == 0)
                taken.push_back(n);
            else
                found.add_always("snapshot of frame " + std::to_string(n) + " exit " + std::to_string(s.status));
        }
        const testutil::ProgramResult rs =
            run({"--cmd_line_render", "-i", dir.file("exact_000.png"), "-o", dir.file("out/snapshots.mov")});
        const std::vector<std::string> snapped = rs.status == 0 ? frame_md5s(dir.file("out/snapshots.mov"))
                                                                : std::vector<std::string>{};
        if (snapped.size() != taken.size())
            found.add_always(std::to_string(snapped.size()) + " snapshots rendered of " + std::to_string(taken.size()));
        std::vector<int> other;
        for (size_t i = 0; i < std::min(snapped.size(), taken.size()); ++i)
            if (snapped[i] != ours[size_t(taken[i])]) other.push_back(taken[i]);
        if (!other.empty()) found.add_always("snapshots not the render's frame to the bit: " + join(other));
    }

    // The sound after the damage stays where it was; sound that differs from the clean
    // render's is said (a source starting later holds less of it).
    if (c.audio) {
        const std::vector<int16_t> heard = sound(out), clean_heard = sound(clean_out);
        const double click = click_time(heard), clean_click = click_time(clean_heard) - double(shift) / c.rate;
        if (click < 0 || std::fabs(click - clean_click) > 0.002)
            found.add("click at " + std::to_string(click) + " s, at " + std::to_string(clean_click) +
                      " s in the clean render");
        if (shift == 0 && heard != clean_heard && lines_starting(r.out, "WARNING Processing audio").empty())
            found.add("sound differing from the clean render's, unsaid:\n" + head(r.out));
    }

    compare_roads(found, r.status, r.out, dir.file("out/all.mov"), exact, dir.file("out/exact.mov"));
    // One core or all: the same bytes and lines, whatever the decoder makes of the damage.
    if (r2.status != r.status) found.add_always("on one core exit " + std::to_string(r2.status));
    if (lines_starting(r2.out, "WARNING") != lines_starting(r.out, "WARNING"))
        found.add_always("on one core other WARNINGs:\n" +
                         head(r2.out.substr(std::min(r2.out.size(), r2.out.find("WARNING")))));
    if (testutil::read_file(dir.file("out/one.mov")) != testutil::read_file(out))
        found.add_always("on one core other bytes");
    // Rendered again, the same again: the output follows the file alone.
    for (int i = 1; i < d.renders; ++i) {
        const std::string again = dir.file("out/again" + std::to_string(i) + ".mov");
        const testutil::ProgramResult ra = run({"--cmd_line_render", "-i", src, "-o", again});
        if (ra.status != r.status || lines_starting(ra.out, "WARNING") != lines_starting(r.out, "WARNING") ||
            testutil::read_file(again) != testutil::read_file(out))
            found.add_always("render " + std::to_string(i + 1) + " of " + std::to_string(d.renders) +
                             " other exit, WARNINGs or bytes:\n" +
                             head(ra.out.substr(std::min(ra.out.size(), ra.out.find("WARNING")))));
    }
    found.end();
}

INSTANTIATE_TEST_SUITE_P(Rows, SourceDamage, testing::ValuesIn(kDamages),
                         [](const testing::TestParamInfo<Damage> &info) { return std::string(info.param.name); });

// An Ogg cell's source with the video's page sequence numbers renumbered n -> 2n, checksums
// redone: every page there, the tool decodes the same pictures. It renders as the cell's
// source to the last byte, saying nothing more, and frames asked by number show the render's
// pictures unsaid. Theora's repeated frames were taken for pictures lost (their pages' numbers
// skip) and frozen, said as corrupt.
struct Renumbered {
    const char *name;
    const char *cell;
};

void PrintTo(const Renumbered &r, std::ostream *os) { *os << r.name; }

const Renumbered kRenumbered[] = {
    {"ogg_vp8_renumbered", "ogg_vp8_vorbis"},
    {"ogg_theora_renumbered", "ogg_theora_vorbis"},
    {"ogg_theora_repeats_renumbered", "ogg_theora_repeats_opus"},
};

class SourceRenumbered : public testing::TestWithParam<Renumbered> {};

TEST_P(SourceRenumbered, RendersAsTheCellsSource) {
    const Cell &c = cell_named(GetParam().cell);
    testutil::TempDir dir;
    const std::string clean = shared_source(c);
    if (HasFailure()) return;
    const Render rc = shared_render(c);
    ASSERT_EQ(rc.status, 0) << rc.out;
    // The video's pages: those of the page its first packet starts on.
    const std::vector<Packet> list = packets(clean, "v:0");
    ASSERT_FALSE(list.empty());
    const std::vector<uint8_t> bytes = testutil::read_file(clean);
    const std::vector<testutil::ogg::Page> pages = testutil::ogg::pages(bytes);
    const auto first = std::find_if(pages.begin(), pages.end(),
                                    [&](const testutil::ogg::Page &p) { return int64_t(p.pos) == list.front().pos; });
    ASSERT_NE(first, pages.end());
    const std::string src = dir.file("renumbered.ogg");
    testutil::write_file(src, testutil::ogg::renumbered(bytes, first->serial));
    int64_t from = INT64_MIN, clean_from = INT64_MIN;
    ASSERT_EQ(tool_pictures(src, &from, true), tool_pictures(clean, &clean_from, true))
        << "the tool decodes other pictures";

    Findings found(nullptr);
    const std::string out = dir.file("out/render.mov");
    const testutil::ProgramResult r = run({"--cmd_line_render", "-i", src, "-o", out});
    if (r.status != 0) {
        found.add("render exit " + std::to_string(r.status) + ":\n" + head(r.out));
        found.end();
        return;
    }
    if (lines_said(r.out) != lines_said(rc.out)) found.add("other lines than the cell's:\n" + head(r.out));
    const std::vector<std::string> ours = frame_md5s(out), theirs = frame_md5s(rc.path);
    std::vector<int> differ;
    for (size_t k = 0; k < std::min(ours.size(), theirs.size()); ++k)
        if (ours[k] != theirs[k]) differ.push_back(int(k));
    if (ours.size() != theirs.size() || !differ.empty())
        found.add(std::to_string(ours.size()) + " frames written of " + std::to_string(theirs.size()) +
                  ", differing: " + join(differ));
    else if (testutil::read_file(out) != testutil::read_file(rc.path))
        found.add("other bytes than the cell's render");

    // Frames by number: the first, middle and last, and those around each key frame.
    const std::vector<int> frames = picture_numbers(out, c.width, c.height);
    const int count = int(frames.size());
    std::set<int> asked = {0, count / 2, count - 1};
    for (const int k : key_frames(src))
        for (const int n : {k - 1, k, k + 1})
            if (n >= 0 && n < count) asked.insert(n);
    for (const Snapshot &s : snapshots(dir, src, asked, c.width, c.height)) {
        if (s.run.status != 0 || !lines_starting(s.run.out, "WARNING").empty())
            found.add("snapshot of frame " + std::to_string(s.frame) + " (exit " + std::to_string(s.run.status) +
                      "): " + head(s.run.out, 300));
        if (s.shown.size() != 1 || s.shown[0] != frames[size_t(s.frame)])
            found.add("snapshot of frame " + std::to_string(s.frame) + " shows " + join(s.shown) +
                      ", the render's frame " + std::to_string(frames[size_t(s.frame)]));
    }
    found.end();
}

INSTANTIATE_TEST_SUITE_P(Rows, SourceRenumbered, testing::ValuesIn(kRenumbered),
                         [](const testing::TestParamInfo<Renumbered> &info) { return std::string(info.param.name); });

// Recordings of one second joined end to end in one MPEG-TS, each stamped from its own
// time: picture numbers go on from one to the next (25 a recording), and each clicks at
// its picture 12. Across a gap, a jump or a step back, sound and pictures keep together, no
// picture is dropped, what is done is said (a gap as a gap with its length, never as damage:
// nothing of these files is damaged), the frames announced are the frames written, and
// frames asked by number are the render's.
struct Timeline {
    const char *name;
    std::vector<double> starts;  // seconds each recording's timestamps start at
    const char *known_fault = nullptr;
    int max_frames = 0;  // frames the render may write at most (0: no bound)
    int sound_tracks = 1;
};

void PrintTo(const Timeline &t, std::ostream *os) { *os << t.name; }

// Recordings `apart` seconds apart. Ten 9.9 s apart: gaps each short of a jump, but together
// far more than the 10 s the file holds; the time kept for gaps is bounded by the time the
// packets cover plus 10 s.
std::vector<double> starts_apart(int n, double apart) {
    std::vector<double> v;
    for (int k = 0; k < n; ++k) v.push_back(k * apart);
    return v;
}

const Timeline kTimelines[] = {
    {"ts_gap_6s", {0, 7}},
    {"ts_joins_0_5s", starts_apart(4, 1.48)},
    // Joins of 0.5 s and of 1.5 s (a broadcast recorder's, with its two sound tracks): the
    // recording after each starts half a frame off the frames before.
    {"ts_join_half_frame_0_5s", {0, 1.5}},
    {.name = "ts_join_half_frame_1_5s_two_sound_tracks", .starts = {0, 2.5}, .sound_tracks = 2},
    {"ts_gaps_past_what_the_file_holds", starts_apart(10, 9.9), nullptr, 2 * 10 * 25 + 250},
    {"ts_step_back_0_5s", {0, 0.5, 1.2}},
    {"ts_step_back_5s", {5, 1}},
    {"ts_jump_10h", {0, 36000}},
    {"ts_jump_there_and_back", {0, 36000, 2}},
};

// Seconds to each click of a sound: where the level first passes half the peak, then
// nothing for 0.2 s.
std::vector<double> click_times(const std::vector<int16_t> &s) {
    const int p = peak(s);
    std::vector<double> times;
    if (p < 2000) return times;
    for (size_t i = 0; i < s.size(); ++i)
        if (std::abs(int(s[i])) > p / 2) {
            times.push_back(double(i) / 48000);
            i += 9600;
        }
    return times;
}

class SourceTimeline : public testing::TestWithParam<Timeline> {};

TEST_P(SourceTimeline, SoundAndPicturesKeepTogether) {
    const Timeline &t = GetParam();
    testutil::TempDir dir;
    std::vector<uint8_t> joined;
    for (size_t k = 0; k < t.starts.size(); ++k) {
        const std::string part = dir.file("part" + std::to_string(k) + ".ts");
        const std::string picture =
            "color=c=black:s=160x120:r=25:d=0.98,format=yuv420p,geq=lum='if(bitand(N+" + std::to_string(25 * k) +
            "\\,pow(2\\,floor(X*4/W)+4*floor(Y*2/H)))\\,190\\,66)+40*sin((X+3*N)/3)*cos((Y-2*N)/4)':cb=128:cr=128";
        const std::string click = "aevalsrc='0.5*sin(2*PI*1000*t)*between(t\\,0.48\\,0.49)':s=48000:d=1";
        std::string maps = "-map 0:v";
        for (int a = 0; a < t.sound_tracks; ++a) maps += " -map 1:a";
        testutil::ffmpeg_fixture("-f lavfi -i " + shell_quote(picture) + " -f lavfi -i " + shell_quote(click) + " " +
                                     maps + " " + kMpeg2 + " -threads 8 -c:a ac3 -output_ts_offset " +
                                     std::to_string(t.starts[k]),
                                 part);
        if (HasFatalFailure()) return;
        const std::vector<uint8_t> bytes = testutil::read_file(part);
        joined.insert(joined.end(), bytes.begin(), bytes.end());
    }
    const std::string src = dir.file("joined.ts"), out = dir.file("out/render.mov");
    testutil::write_file(src, joined);
    Findings found(t.known_fault);

    const testutil::ProgramResult r = run({"--cmd_line_render", "-i", src, "-o", out});
    if (r.status != 0) {
        found.add("render exit " + std::to_string(r.status) + ":\n" + head(r.out));
        found.end();
        return;
    }
    if (r.out.find("source ended after") != std::string::npos)
        found.add("the length announced is not the length written:\n" + head(r.out));
    for (const std::string &line : lines_starting(r.out, "WARNING"))
        if (line.find("Corrupt") != std::string::npos) found.add("said as damage: " + line);
    // A gap kept is said with its length.
    const bool gaps = std::adjacent_find(t.starts.begin(), t.starts.end(), [](double a, double b) {
                          return b - a > 1.02 && b - a < 10;
                      }) != t.starts.end();
    if (gaps && r.out.find("Gap of ") == std::string::npos) found.add("no gap said with its length:\n" + head(r.out));
    // A gap of the recording is one gap of the sound, whatever its tracks.
    int picture_gaps = 0;
    for (const std::string &line : lines_starting(r.out, "WARNING Processing video"))
        picture_gaps += line.find("Gap of ") != std::string::npos;
    for (const std::string &line : lines_starting(r.out, "WARNING Processing audio : ")) {
        const int sound_gaps = atoi(line.c_str() + strlen("WARNING Processing audio : "));
        if (line.find(" in the sound's timestamps") != std::string::npos && sound_gaps > picture_gaps)
            found.add(std::to_string(picture_gaps) + " gaps of the pictures said, " + line);
    }
    // Every picture, in order; a picture held across a gap is said.
    const std::vector<int> frames = picture_numbers(out, 160, 120);
    if (t.max_frames > 0 && int(frames.size()) > t.max_frames)
        found.add(std::to_string(frames.size()) + " frames written, more than " + std::to_string(t.max_frames) +
                  " for what the file holds");
    const int pictures = int(25 * t.starts.size());
    std::vector<int> first_at(size_t(pictures), -1);
    bool in_order = true;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (frames[i] >= 0 && frames[i] < pictures && first_at[size_t(frames[i])] < 0)
            first_at[size_t(frames[i])] = int(i);
        in_order = in_order && frames[i] >= 0 && (i == 0 || frames[i] >= frames[i - 1]);
    }
    if (!in_order || std::count(first_at.begin(), first_at.end(), -1) != 0)
        found.add("the frames show: " + join(frames));
    if (lines_starting(r.out, "WARNING").empty()) found.add("nothing said:\n" + head(r.out));

    // Each recording's click with its picture 12, within a frame (a recording kept after a gap
    // may start within a frame, its pictures on the frame's start). A sound that went on from
    // the end of its own last frame after a closing (padded past the last picture) came 24 ms
    // later a closing with these AC3 recordings.
    const std::vector<double> clicks = click_times(sound(out));
    if (clicks.size() != t.starts.size()) found.add(std::to_string(clicks.size()) + " clicks heard");
    for (size_t k = 0; k < std::min(clicks.size(), t.starts.size()); ++k) {
        const int at = first_at[size_t(25 * k + 12)];
        if (at >= 0 && std::fabs(clicks[k] - at / 25.0) > 0.042)
            found.add("click " + std::to_string(k) + " at " + std::to_string(clicks[k]) + " s, its picture at " +
                      std::to_string(at / 25.0) + " s");
    }

    // Frames by number: each recording's first picture and its picture 12, and the last frame.
    std::set<int> asked = {int(frames.size()) - 1};
    for (size_t k = 0; k < t.starts.size(); ++k)
        for (const int p : {int(25 * k), int(25 * k + 12)})
            if (first_at[size_t(p)] >= 0) asked.insert(first_at[size_t(p)]);
    asked.erase(asked.begin(), asked.lower_bound(0));
    for (const Snapshot &s : snapshots(dir, src, asked, 160, 120)) {
        const int n = s.frame;
        if (s.shown.size() != 1 || s.shown[0] != frames[size_t(n)])
            found.add("snapshot of frame " + std::to_string(n) + " (exit " + std::to_string(s.run.status) + ") shows " +
                      join(s.shown) + ", the render's frame " + std::to_string(frames[size_t(n)]));
    }
    found.end();
}

INSTANTIATE_TEST_SUITE_P(Timelines, SourceTimeline, testing::ValuesIn(kTimelines),
                         [](const testing::TestParamInfo<Timeline> &info) { return std::string(info.param.name); });

// An H.264 stream thinned: x264's pyramid with one reference picture (P pictures refer to the
// P picture before alone), its reference B-pictures and the B-pictures around them taken out
// by the tool's stream copy, their frame numbers skipped (no gaps allowed). The tool decodes
// each picture left as from the whole stream; the render says nothing and shows each one,
// held over the frames of the pictures taken out. It was said damaged from the second P
// picture on.
TEST(SourceH264Numbers, ThinnedStreamRendersWhole) {
    testutil::TempDir dir;
    const std::string whole = dir.file("whole.mkv"), thinned = dir.file("thinned.mkv");
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=160x120:rate=25 -frames:v 77 -c:v libx264 -preset veryfast "
                         "-x264-params keyint=250:ref=1:bframes=3:b-pyramid=normal:b-adapt=0 " +
                         shell_quote(whole));
    // In decoding order: the key picture, then groups of a P picture, a reference B-picture
    // and two B-pictures.
    testutil::run_ffmpeg("-i " + shell_quote(whole) + " -c copy -bsf:v 'noise=drop=gt(n\\,0)*gt(mod(n-1\\,4)\\,0)' " +
                         shell_quote(thinned));
    if (HasFailure()) return;
    // The tool's pictures by time, on one thread.
    const auto tool = [](const std::string &path) {
        const std::string out = testutil::run_command(shell_quote(testutil::require_tool("ffmpeg")) +
                                                      " -threads 1 -v error -nostdin -i " + shell_quote(path) +
                                                      " -fps_mode passthrough -f framemd5 - 2>&1")
                                    .output;
        std::map<int64_t, std::string> pictures;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            int64_t dts = 0, pts = 0;
            if (line.empty() || line[0] == '#') continue;
            if (sscanf(line.c_str(), "%*d, %" SCNd64 ", %" SCNd64, &dts, &pts) != 2)
                pictures[-1] += line;  // an error
            else
                pictures[pts] = line.substr(line.rfind(',') + 1);
        }
        return pictures;
    };
    const std::map<int64_t, std::string> all = tool(whole), left = tool(thinned);
    ASSERT_EQ(left.size(), 20u);
    ASSERT_EQ(left.count(-1), 0u);
    for (const auto &[pts, md5] : left) EXPECT_EQ(md5, all.count(pts) ? all.at(pts) : "") << "the picture at " << pts;
    const testutil::ProgramResult a = run({"--cmd_line_render", "-i", whole, "-o", dir.file("out/whole.mov")}),
                                  b = run({"--cmd_line_render", "-i", thinned, "-o", dir.file("out/thinned.mov")});
    ASSERT_EQ(a.status, 0) << a.out;
    ASSERT_EQ(b.status, 0) << b.out;
    EXPECT_EQ(lines_starting(b.out, "WARNING"), std::vector<std::string>{}) << b.out;
    const std::vector<std::string> ours = frame_md5s(dir.file("out/thinned.mov")),
                                   clean = frame_md5s(dir.file("out/whole.mov"));
    ASSERT_EQ(ours.size(), 77u);
    ASSERT_EQ(clean.size(), 77u);
    // Frame k shows picture k where it is left (every fourth), else the one left before it.
    for (size_t k = 0; k < ours.size(); ++k) EXPECT_EQ(ours[k], clean[k - k % 4]) << "frame " << k;
}

}  // namespace source_table

namespace source_table {

// A Theora file whose last picture's repeats end its stream, cut within a page of them: the
// stream's own end, from its last whole page, is past the packets left, over empty packets,
// but the pages after are gone. The frames short are said as before; the frames written are
// those of the packets left.
TEST(SourceOggEnd, AFileCutAmongTheLastRepeatsSaysTheFramesShort) {
    testutil::TempDir dir;
    const Cell &c = cell_named("ogg_theora_still_end");
    const std::vector<uint8_t> bytes = testutil::read_file(shared_source(c));
    if (HasFailure()) return;
    // The video pages (the file has no other stream), and the last one after a page that ends
    // with an empty packet: cut halfway into it.
    struct Page {
        size_t pos, size;
        bool ends_empty;
    };
    std::vector<Page> pages;
    for (size_t at = 0; at + 27 <= bytes.size() && memcmp(&bytes[at], "OggS", 4) == 0;) {
        const size_t segments = bytes[at + 26];
        if (at + 27 + segments > bytes.size()) break;
        size_t size = 27 + segments;
        for (size_t i = 0; i < segments; ++i) size += bytes[at + 27 + i];
        const bool ends_empty = segments > 0 && bytes[at + 27 + segments - 1] == 0 &&
                                (segments == 1 || bytes[at + 27 + segments - 2] != 255);
        pages.push_back(Page{at, size, ends_empty});
        at += size;
    }
    size_t cut_at = 0;
    for (size_t i = 3; i < pages.size(); ++i)
        if (pages[i - 1].ends_empty) cut_at = pages[i].pos + pages[i].size / 2;
    ASSERT_GT(cut_at, 0u) << "no page after one that ends with an empty packet";
    const std::string src = dir.file("cut.ogg"), out = dir.file("out/cut.mov");
    testutil::write_file(src, std::vector<uint8_t>(bytes.begin(), bytes.begin() + ptrdiff_t(cut_at)));
    // The frames the probe counts (the stream's end), and those its packets left reach.
    const std::string probed =
        testutil::run_command(shell_quote(testutil::require_tool("ffprobe")) +
                              " -v error -select_streams v:0 -show_entries stream=duration_ts -of csv=p=0 " +
                              shell_quote(src) + " 2>/dev/null")
            .output;
    const std::string packets = testutil::run_command(shell_quote(testutil::require_tool("ffprobe")) +
                                                      " -v error -select_streams v:0 -show_entries packet=pts "
                                                      "-of csv=p=0 " +
                                                      shell_quote(src) + " 2>/dev/null")
                                    .output;
    const int announced = atoi(probed.c_str());
    int reached = 0;
    std::istringstream in(packets);
    for (std::string line; std::getline(in, line);) reached = std::max(reached, atoi(line.c_str()) + 1);
    ASSERT_GT(announced, reached) << "the cut leaves no frames short";
    const testutil::ProgramResult r = run({"--cmd_line_render", "-i", src, "-o", out});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(lines_starting(r.out, "WARNING Processing video : source ended after "),
              std::vector<std::string>{"WARNING Processing video : source ended after " + std::to_string(reached) +
                                       " of " + std::to_string(announced) + " frames"})
        << r.out;
    const std::vector<int> frames = picture_numbers(out, c.width, c.height);
    ASSERT_EQ(int(frames.size()), reached);
    for (int k = 0; k < reached; ++k) EXPECT_EQ(frames[size_t(k)], k / c.hold) << "frame " << k;
}

// A raw stream of one picture (its parameter sets and its only slice in one packet) gives its
// rate like a longer one: 30 fps, nothing said. It was said to give none.
TEST(SourceRawStream, OnePictureGivesItsRate) {
    testutil::TempDir dir;
    const std::string src = dir.file("one.h264"), out = dir.file("out/one.mov");
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=160x120:rate=30 -frames:v 1 -c:v libx264 " + shell_quote(src));
    const testutil::ProgramResult r = run({"--cmd_line_render", "-i", src, "-o", out});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("INFO : The source gives no frame rate"), std::string::npos) << r.out;
    EXPECT_EQ(frame_rate(out), 30);
    EXPECT_EQ(frame_md5s(out).size(), 1u);
}

}  // namespace source_table
