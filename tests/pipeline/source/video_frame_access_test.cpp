/*
 * Checks reading single pictures by index through a VideoFrameAccess. Clips and images made for
 * the tests are probed, the resulting MediaInfo goes through params_of into
 * create_video_frame_access, and the frames that come back are compared with the probe, with
 * ffmpeg's own raw output or with a second access. The error cases compare the message that
 * error_of returns. A MediaInfo has to outlive the access made from it, so each test declares its
 * Probe before its Access and destruction runs in the reverse order.
 */
#include "pipeline/source/video_frame_access.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "media/error_of.h"
#include "pipeline/probe/media_probe.h"
#include "pipeline/source/ff_source_fixtures.h"
#include "testutil/testutil.h"

namespace {

using mediatest::error_of;
using namespace sourcetest;

// Ties the MediaInfo to a scope, so it is freed even when a failed ASSERT returns early from the
// test.
struct Probe {
    MediaInfo *m = nullptr;
    explicit Probe(const std::string &path) : m(get_media_info(path.c_str())) {}
    ~Probe() { free_media_info(&m); }
};

// Has no constructor, so that braces can take the pointer straight from create_video_frame_access.
struct Access {
    VideoFrameAccess *a = nullptr;
    ~Access() { free_video_frame_access(&a); }
};

// The defaults suit a movie file: decoded pixels and no image range. Only the image sequence test
// passes first and last.
VideoFrameAccessParams params_of(const MediaInfo *m, uint8_t keep_textures = 0, uint32_t first = 0, uint32_t last = 0) {
    VideoFrameAccessParams p;
    p.info = m;
    p.keep_textures = keep_textures;
    p.first_img = first;
    p.last_img = last;
    return p;
}

TEST(VideoFrameAccess, CacheAndClampOnAMovFile) {
    const std::string file = make_clip("access_hapq.mov", "-c:v hap -format hap_q", 100);
    Probe probe(file);
    ASSERT_EQ(probe.m->nb_frames, 100u);
    Access access{create_video_frame_access(params_of(probe.m))};

    // Equal pointers alone would not prove a cache hit, since a second decode could fill the same
    // frame object. The printed line tells the two apart.
    testing::internal::CaptureStdout();
    VideoFrame *first = video_frame_access_get_frame(access.a, 10);
    VideoFrame *again = video_frame_access_get_frame(access.a, 10);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(first, again);
    EXPECT_EQ(first->frame_index, 10u);
    EXPECT_NE(out.find("Frame : 10 already in cache"), std::string::npos) << out;

    testing::internal::CaptureStdout();
    // Index 500 is past the 100 frames and is clamped to 99. The request for 99 that follows must
    // hit the cache, which shows that the frame is remembered under its clamped index, not under
    // 500.
    VideoFrame *past = video_frame_access_get_frame(access.a, 500);
    EXPECT_EQ(past->frame_index, 99u);
    video_frame_access_get_frame(access.a, 99);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Frame : 99 already in cache"), std::string::npos) << out;
    // Pixels in the probed layout.
    EXPECT_EQ(past->is_raw, 1);
    EXPECT_EQ(past->pix_fmt, probe.m->pix_fmt);
    EXPECT_EQ(past->width, kWidth);
}

TEST(VideoFrameAccess, HapTexturesKeptOrDecoded) {
    const std::string file = make_clip("access_hapq_short.mov", "-c:v hap -format hap_q", 3);
    Probe probe(file);
    Access kept{create_video_frame_access(params_of(probe.m, 1))};
    const VideoFrame *tex = video_frame_access_get_frame(kept.a, 1);
    EXPECT_EQ(tex->data_descriptor, VideoFrameDxtData_HAPQ);
    EXPECT_EQ(tex->is_raw, 0);

    // Same probe and same frame as above, with only keep_textures changed, so the differing
    // descriptor comes from that flag alone.
    Access decoded{create_video_frame_access(params_of(probe.m, 0))};
    const VideoFrame *pix = video_frame_access_get_frame(decoded.a, 1);
    EXPECT_EQ(pix->data_descriptor, VideoFrameUnknown);
    EXPECT_EQ(pix->pix_fmt, probe.m->pix_fmt);
}

// Through the FFmpeg source, frame n is the tool's frame n.
TEST(VideoFrameAccess, FfmpegSourceGivesFrameN) {
    const std::string file = make_clip("h264.mkv", h264_args("matroska"), 48, "30000/1001");
    Probe probe(file);
    // Without this check the test could pass through another reader and say nothing about the
    // FFmpeg source.
    ASSERT_EQ(probe.m->video_src_type, MediaInfoVideoSrc_Ffmpeg);
    Access access{create_video_frame_access(params_of(probe.m))};
    const std::string raw = fixture_dir().file("access.raw");
    const std::string ffmpeg = testutil::require_tool("ffmpeg");
    // 17 comes before 3 so that the second read has to go backwards in the stream.
    for (uint32_t n : {17u, 3u}) {
        SCOPED_TRACE(n);
        // The backslash keeps the comma inside eq() from ending the filter, and the quoting keeps
        // the shell away from both. With -y the second round overwrites the raw file of the first.
        ASSERT_EQ(testutil::run_command(ffmpeg + " -v error -nostdin -y -i " + testutil::shell_quote(file) + " -vf " +
                                        testutil::shell_quote("select=eq(n\\," + std::to_string(n) + ")") +
                                        " -frames:v 1 -f rawvideo -pix_fmt yuv420p " + testutil::shell_quote(raw))
                      .status,
                  0);
        const std::vector<uint8_t> ref = testutil::read_file(raw);
        const VideoFrame *f = video_frame_access_get_frame(access.a, n);
        ASSERT_EQ(f->pix_fmt, PixFmt_YUV420);
        EXPECT_EQ(f->frame_index, n);
        // Full-size luma plus two chroma planes of a quarter each: a 64x32 picture would take 2048
        // + 512 + 512 = 3072 bytes.
        ASSERT_EQ(ref.size(), size_t(kWidth) * kHeight * 3 / 2);
        // Compared row by row because linesize may be larger than the width, while ffmpeg's raw
        // output has no padding. Only the luma plane is compared.
        for (uint32_t y = 0; y < kHeight; ++y)
            ASSERT_EQ(memcmp(f->data[0] + int64_t(y) * f->linesize[0], ref.data() + size_t(y) * kWidth, kWidth), 0)
                << "row " << y;
    }
    // Past the end: a failed read, not the last picture again.
    EXPECT_EQ(error_of([&] { video_frame_access_get_frame(access.a, 1000); }), "Fail to read frame");
}

TEST(VideoFrameAccess, ImageSequenceWithAMissingImage) {
    const std::string ffmpeg = testutil::require_tool("ffmpeg");
    testutil::TempDir dir;
    ASSERT_EQ(testutil::run_command(ffmpeg + " -v error -nostdin -y -f lavfi -i testsrc2=size=32x16 -frames:v 5 " +
                                    "-start_number 1 " + testutil::shell_quote(dir.file("img_%03d.png")))
                  .status,
              0);
    // Removed before the probe, so the gap is there from the start.
    ASSERT_EQ(remove(dir.file("img_003.png").c_str()), 0);
    Probe probe(dir.file("img_001.png"));
    // Image 3 lies inside the range 1 to 5, so asking for it is a failed read, whereas 9 lies
    // outside and is clamped.
    Access access{create_video_frame_access(params_of(probe.m, 0, 1, 5))};
    const VideoFrame *f = video_frame_access_get_frame(access.a, 2);
    EXPECT_EQ(f->width, 32u);
    EXPECT_EQ(f->frame_index, 2u);
    testing::internal::CaptureStdout();
    EXPECT_EQ(error_of([&] { video_frame_access_get_frame(access.a, 3); }), "Fail to read frame");
    testing::internal::GetCapturedStdout();
    // Clamped to the last image.
    EXPECT_EQ(video_frame_access_get_frame(access.a, 9)->frame_index, 5u);
}

// The visible bytes of a raw frame, plane after plane.
std::vector<uint8_t> visible_bytes(const VideoFrame *f) {
    std::vector<uint8_t> out;
    const PixDescriptor d = get_pix_descriptor(f->pix_fmt);
    for (uint32_t p = 0; p < d.nb_planes; ++p) {
        // Subsampled sizes round up: a width of 33 with sub_w 2 gives (33 + 1) / 2 = 17 samples.
        // Padding after the row is left out, so frames with different line sizes can be compared.
        const size_t row = size_t(d.bytes_per_pixel[p]) * ((f->width + d.sub_w[p] - 1) / d.sub_w[p]);
        for (uint32_t y = 0; y < (f->height + d.sub_h[p] - 1) / d.sub_h[p]; ++y) {
            const uint8_t *r = f->data[p] + int64_t(y) * f->linesize[p];
            out.insert(out.end(), r, r + row);
        }
    }
    return out;
}

// A read given up through the cancel flag gives no frame, and the reads after it are
// whole; the FFmpeg source looks at the flag inside its own decoding and leaves the
// frame's planes as they were.
TEST(VideoFrameAccess, AReadGivenUpGivesNoFrameAndTheNextIsWhole) {
    const struct {
        const char *label;
        std::string path;
    } cases[] = {
        {"H.264", make_clip("access_h264_gop.mkv", h264_args("matroska"), 48)},
        {"HAP Q", make_clip("access_hapq.mov", "-c:v hap -format hap_q", 100)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        Probe probe(c.path);
        Access access{create_video_frame_access(params_of(probe.m))};
        // Never given the cancel flag, so it supplies the reference pictures.
        Access fresh{create_video_frame_access(params_of(probe.m))};
        std::atomic<bool> cancel{false};
        video_frame_access_set_cancel(access.a, &cancel);
        // Fills the frame before the cancel, which gives the later check planes to compare
        // against.
        ASSERT_TRUE(video_frame_access_get_frame(access.a, 10));
        cancel = true;
        // Giving up returns null, unlike a failed read, which error_of sees as an error.
        EXPECT_EQ(video_frame_access_get_frame(access.a, 30), nullptr);
        if (probe.m->video_src_type == MediaInfoVideoSrc_Ffmpeg) {
            // Goes to the demuxer directly, because the access returns only null here and does not
            // show what happened to the frame. Neither the plane pointer nor its bytes may change.
            VideoFrame *f = access.a->demux_frame;
            const uint8_t *planes = f->data[0];
            const std::vector<uint8_t> before = visible_bytes(f);
            video_demuxer_get_frame(access.a->demuxer, 30, f, false);
            EXPECT_EQ(f->error_flags, VideoFrameError_ReadFailed);
            EXPECT_EQ(f->data[0], planes);
            EXPECT_EQ(visible_bytes(f), before);
        }
        cancel = false;
        // 30 repeats the read that was given up, and 10 goes back to the picture fetched before
        // it.
        for (uint32_t n : {30u, 10u}) {
            SCOPED_TRACE(n);
            const VideoFrame *got = video_frame_access_get_frame(access.a, n);
            ASSERT_TRUE(got);
            EXPECT_EQ(got->frame_index, n);
            EXPECT_EQ(visible_bytes(got), visible_bytes(video_frame_access_get_frame(fresh.a, n)));
        }
    }
}

TEST(VideoFrameAccess, CreationFailures) {
    const std::string file = make_clip("intra_prores422.mov", "-c:v prores_ks -profile:v 2", 3);
    Probe probe(file);
    EXPECT_EQ(error_of([&] { create_video_frame_access(VideoFrameAccessParams{}); }), "Unset src info");
    // Each case spoils a fresh clone of a valid probe, so the expected message can be put down to
    // the edited fields.
    struct Case {
        const char *error;
        void (*edit)(MediaInfo *m);
    } cases[] = {
        {"No video in src", [](MediaInfo *m) { m->have_video = false; }},
        {"Unsupported media type", [](MediaInfo *m) { m->video_src_type = MediaInfoVideoSrc_None; }},
        {"Unsupported codec intra decode", [](MediaInfo *m) { m->data_descriptor = VideoFrameExrData; }},
        {"Unsupported codec intra decode", [](MediaInfo *m) { m->data_descriptor = VideoFrameDxtData_HAP; }},
        {"Mov dataformat not hap codec", [](MediaInfo *m) { m->data_descriptor = VideoFrameHapData; }},
        {"Unknown dxv codec",
         [](MediaInfo *m) {
             // The descriptor is changed along with the sub fourcc, since the clip itself is
             // ProRes and not DXV.
             m->data_descriptor = VideoFrameDxv3Data;
             m->codec_sub_fourcc = 0x41424344;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        MediaInfo *m = clone_media_info(probe.m);
        c.edit(m);
        EXPECT_EQ(error_of([&] {
                      // The free is reached only if creation succeeds, in which case the
                      // comparison fails without a leak.
                      VideoFrameAccess *a = create_video_frame_access(params_of(m));
                      free_video_frame_access(&a);
                  }),
                  c.error);
        free_media_info(&m);
    }
}

}  // namespace
