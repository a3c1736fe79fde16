/*
 * Checks the FFmpeg intra decode node from two sides. Hand-built pictures go straight to
 * ff_intra_deliver_picture, which isolates plane order, alpha handling, alignment and conversion
 * from any codec. Compressed samples go through the node's process call, with the sample set as
 * inputs[0] beforehand and the result read from output, message and error_flags afterwards.
 * Reference pictures and clips come from the ffmpeg tool, so those tests need it installed. Small
 * owning structs release the filter, the picture and the probe result when a scope ends, also when
 * an ASSERT leaves the test early.
 */
#include "pipeline/filters/ff_intra_decode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixfmt.h>
}

#include "container/mov/mov_demuxer.h"
#include "media/error_of.h"
#include "pipeline/filters/ff_intra_decode_internal.h"
#include "pipeline/probe/media_probe.h"
#include "pipeline/source/ff_source_fixtures.h"
#include "testutil/testutil.h"

namespace {

using mediatest::error_of;
using sourcetest::make_clip;

// Takes over the filter it is initialised with and frees it at scope end. Keep it uncopied: two
// copies would free the same pointer. The output frame is reached through f, so it has to be read
// while the Node is in scope.
struct Node {
    VideoFilter *f = nullptr;
    ~Node() { video_filter_free(f); }
};

// av_frame_free drops the buffers the frame holds references to. Plane pointers that were set by
// hand carry no such reference, so their memory stays with whoever allocated it, as the vector
// does in UnalignedPicturesAreCopied.
struct Picture {
    AVFrame *p = av_frame_alloc();
    ~Picture() { av_frame_free(&p); }
};

// A picture whose plane k holds the value fill[k] in every sample (16-bit words for depths
// above 8), with FFmpeg's aligned buffers.
void fill_picture(AVFrame *p, int format, int w, int h, const std::vector<uint16_t> &fill) {
    p->format = format;
    p->width = w;
    p->height = h;
    // Format, width and height have to be set before this call, because FFmpeg sizes the planes
    // from them. A failed ASSERT here returns from this helper alone; the calling test goes on.
    ASSERT_EQ(av_frame_get_buffer(p, 64), 0);
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(AVPixelFormat(format));
    // Component 0 decides the sample size for the whole picture: a depth of 10 or 12 is stored in
    // 16-bit words, a depth of 8 in bytes.
    const bool words = desc->comp[0].depth > 8;
    // Stops at the shorter of the fill list and the planes the picture has. Each plane is written
    // for h rows, so the format must not be vertically subsampled.
    for (size_t k = 0; k < fill.size() && p->data[k]; ++k)
        for (int y = 0; y < h; ++y) {
            uint8_t *row = p->data[k] + int64_t(y) * p->linesize[k];
            // Counts samples, not pixels, and leaves out the padding. At width 64 a GBRP10 row is
            // 128 bytes and gives 64 samples, while a packed RGBA row is 256 bytes and gives 256,
            // so its four channels get the same value.
            const int n = av_image_get_linesize(AVPixelFormat(format), w, int(k)) / (words ? 2 : 1);
            for (int x = 0; x < n; ++x) {
                if (words)
                    reinterpret_cast<uint16_t *>(row)[x] = fill[k];
                else
                    row[x] = uint8_t(fill[k]);
            }
        }
}

// x counts samples of the given width, so for packed layouts the caller multiplies the pixel index
// by the number of channels. words must match the depth of the plane, or the wrong bytes are read.
uint32_t sample(const VideoFrame *f, int plane, uint32_t x, uint32_t y, bool words) {
    const uint8_t *row = f->data[plane] + int64_t(y) * f->linesize[plane];
    return words ? reinterpret_cast<const uint16_t *>(row)[x] : row[x];
}

// Fields not set here keep the defaults of the struct. Tests on other codecs replace codec_tag
// after the call, and the tests that compare decoded bytes clear report_changes; those that expect
// a text in message leave it on.
FfIntraDecodeParams node_params(uint32_t descriptor, uint32_t w, uint32_t h, PixFmt out) {
    FfIntraDecodeParams p;
    p.data_descriptor = descriptor;
    p.width = w;
    p.height = h;
    p.codec_tag = 0x61706368;  // "apch"
    p.pix_fmt = out;
    p.report_changes = 1;
    return p;
}

// How a decoded picture becomes the output: plane order, alpha fill, the alpha the output
// does not want, and the pictures taken as another layout.
TEST(FfIntraDecode, PictureDelivery) {
    struct Case {
        const char *label;
        uint32_t descriptor;
        uint32_t sub_tag;
        int picture_format;
        // GBR formats keep G, B, R in planes 0 to 2, so {100, 200, 300} means R is 300 and the
        // planar RGB output has to read {300, 100, 200}.
        std::vector<uint16_t> fill;  // per FFmpeg plane
        PixFmt out;
        // True where the picture's planes can serve as they are, even reordered or with the alpha
        // plane left out. Filling a missing alpha plane or converting to another layout needs
        // memory of the node's own, so those rows say false.
        bool external;                   // decoder planes handed out
        // Filled alpha is the largest value of the depth: 0x3FF for 10 bits, 0xFFF for 12. The 8
        // to 10 bit conversion is v * 4 + v / 64, which takes 255 to 1020 + 3 = 1023; for the
        // small values here the second term is 0, so 30 becomes 120.
        std::vector<uint32_t> expected;  // per output plane
        // Empty means that the node accepts the difference silently. Dropping alpha is reported
        // for ProRes but not for Notch LC, and RGBA taken as RGBX for DXT1 is not reported either.
        const char *message;
    } cases[] = {
        {"gbrp10 to planar RGB 10: R first",
         VideoFrameProresData,
         0,
         AV_PIX_FMT_GBRP10LE,
         {100, 200, 300},
         PixFmt_PlanarRGB10,
         true,
         {300, 100, 200},
         ""},
        {"gbrap to planar RGBA 8",
         VideoFrameProresData,
         0,
         AV_PIX_FMT_GBRAP,
         {10, 20, 30, 40},
         PixFmt_PlanarRGBA8,
         true,
         {30, 10, 20, 40},
         ""},
        {"10-bit 4:4:4 to YUVA: alpha filled",
         VideoFrameProresData,
         0,
         AV_PIX_FMT_YUV444P10LE,
         {64, 512, 513},
         PixFmt_YUVA444_10,
         false,
         {64, 512, 513, 0x3FF},
         ""},
        {"12-bit 4:4:4 to YUVA: alpha filled",
         VideoFrameProresData,
         0,
         AV_PIX_FMT_YUV444P12LE,
         {256, 2048, 2049},
         PixFmt_YUVA444_12,
         false,
         {256, 2048, 2049, 0xFFF},
         ""},
        {"YUVA 10 to YUV 10: alpha ignored",
         VideoFrameProresData,
         0,
         AV_PIX_FMT_YUVA444P10LE,
         {70, 500, 501, 9},
         PixFmt_YUV444_10,
         true,
         {70, 500, 501},
         "Alpha found, but no alpha expected (alpha will be ignored)"},
        {"Notch LC YUVA 12 asked as YUV 12",
         VideoFrameNotchLcData,
         0,
         AV_PIX_FMT_YUVA444P12LE,
         {300, 2000, 2001, 7},
         PixFmt_YUV444_12,
         true,
         {300, 2000, 2001},
         ""},
        {"DXV DXT1 RGBA taken as RGBX",
         VideoFrameDxv3Data,
         0x44585431,
         AV_PIX_FMT_RGBA,
         {77},
         PixFmt_RGBX8,
         true,
         {77},
         ""},
        {"layout change: converted",
         VideoFrameProresData,
         0,
         AV_PIX_FMT_GBRP,
         {10, 20, 30},
         PixFmt_PlanarRGB10,
         false,
         {30 * 4 + 30 / 64, 10 * 4 + 10 / 64, 20 * 4 + 20 / 64},
         "Frame pixel format change"},
    };
    const uint32_t w = 64, h = 16;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        FfIntraDecodeParams p = node_params(c.descriptor, w, h, c.out);
        p.sub_codec_tag = c.sub_tag;
        Node node{create_filter_ff_intra_decode(p)};
        Picture pic;
        fill_picture(pic.p, c.picture_format, int(w), int(h), c.fill);
        // No sample is decoded and process is not called; the picture enters at the delivery step,
        // so the table can pair a descriptor with whatever layout the case needs.
        ff_intra_deliver_picture(node.f, pic.p);
        const VideoFrame *out = node.f->output;
        EXPECT_EQ(out->pix_fmt, c.out);
        EXPECT_EQ(out->error_flags, 0u);
        EXPECT_EQ(out->is_external != 0, c.external);
        EXPECT_STREQ(node.f->message, c.message);
        const PixDescriptor desc = get_pix_descriptor(c.out);
        // Has to stop the test on a mismatch, since the loop below indexes expected by the
        // output's plane count. It also proves that an ignored alpha plane is not handed out as a
        // fourth plane.
        ASSERT_EQ(out->nb_planes, c.expected.size());
        for (uint32_t i = 0; i < out->nb_planes; ++i) {
            SCOPED_TRACE(i);
            const bool words = desc.bit_depth[i] > 8;
            // The packed RGBX case reads the first byte (R) of each pixel.
            const uint32_t step = c.out == PixFmt_RGBX8 ? 4 : 1;
            // With h = 16 and w = 64 the steps visit rows 0, 5, 10, 15 and columns 0, 7 up to 63,
            // so the first and the last row and column are both covered.
            for (uint32_t y = 0; y < h; y += 5)
                for (uint32_t x = 0; x < w; x += 7) EXPECT_EQ(sample(out, int(i), x * step, y, words), c.expected[i]);
        }
    }
}

// Planes that are not 64-byte aligned are copied, in our plane order.
TEST(FfIntraDecode, UnalignedPicturesAreCopied) {
    const uint32_t w = 40, h = 8;
    Node node{create_filter_ff_intra_decode(node_params(VideoFrameProresData, w, h, PixFmt_PlanarRGB8))};
    // Room for three planes of 8 lines of 48 bytes, 1152 in total, plus slack for the 8-byte shift
    // of the plane starts below: the last plane ends at byte 1160 of 1216.
    std::vector<uint8_t> buffer(3 * (w + 8) * h + 64);
    Picture pic;
    pic.p->format = AV_PIX_FMT_GBRP;
    pic.p->width = int(w);
    pic.p->height = int(h);
    const uint8_t values[3] = {1, 2, 3};  // G, B, R
    for (int k = 0; k < 3; ++k) {
        // 48 bytes is not a multiple of 64, so the lines are unaligned wherever the vector happens
        // to be placed.
        pic.p->linesize[k] = int(w + 8);
        pic.p->data[k] = buffer.data() + 8 + k * (w + 8) * h;
        memset(pic.p->data[k], values[k], (w + 8) * h);
    }
    // The notice about alignment goes to stdout and not to message, so the capture has to start
    // before the delivery call.
    testing::internal::CaptureStdout();
    ff_intra_deliver_picture(node.f, pic.p);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("not aligned to : 64"), std::string::npos) << out;
    const VideoFrame *f = node.f->output;
    EXPECT_EQ(f->is_external, 0);
    EXPECT_EQ(f->data[0][0], 3);
    // Last pixel of the last row of plane 1, which must hold G. The offset uses the output's own
    // line size, as the copy need not keep the 48 bytes of the source.
    EXPECT_EQ(f->data[1][f->linesize[1] * (h - 1) + w - 1], 1);
    EXPECT_EQ(f->data[2][5], 2);
}

TEST(FfIntraDecode, CreationFailures) {
    for (uint32_t descriptor : {uint32_t(VideoFrameExrData), uint32_t(VideoFrameHapData), uint32_t(VideoFramePngData),
                                uint32_t(VideoFrameUnknown), 77u}) {
        SCOPED_TRACE(descriptor);
        // The refusal comes from creation itself, before any sample is seen. Should a descriptor
        // be accepted by mistake, video_filter_free releases the node and the comparison of the
        // text fails.
        EXPECT_EQ(
            error_of([&] {
                video_filter_free(create_filter_ff_intra_decode(node_params(descriptor, 64, 64, PixFmt_YUV422_10)));
            }),
            "Invalid data descriptor");
    }
    // The decoders of every accepted descriptor exist.
    for (uint32_t descriptor : {4u, 5u, 6u, 7u, 9u, 10u}) {
        SCOPED_TRACE(descriptor);
        Node node{create_filter_ff_intra_decode(node_params(descriptor, 64, 64, PixFmt_RGBA8))};
        EXPECT_EQ(node.f->type, VideoFilterType_FfmpegDecode);
    }
}

// Asking the tool for the decoder's own layout keeps a conversion out of the reference, which is
// what allows an exact comparison. It can differ from the encoder's input: the ProRes 4444 clip is
// encoded from yuva444p10le and decodes to yuva444p12le.
struct MovCase {
    const char *label;
    std::string file;
    const char *tool_pix_fmt;  // the decoder's own layout, as the tool writes it
};

// The order matters: ProresForcedTo10BitsAndResolutionChange takes entry 1 and relies on it being
// the ProRes 4444 clip whose alpha was scaled to one half.
std::vector<MovCase> mov_cases() {
    return {
        {"ProRes 422", make_clip("intra_prores422.mov", "-c:v prores_ks -profile:v 2", 3), "yuv422p10le"},
        {"ProRes 4444 with alpha",
         make_clip("intra_prores4444.mov",
                   "-vf format=rgba,colorchannelmixer=aa=0.5 -c:v prores_ks -profile:v 4 -pix_fmt yuva444p10le", 3),
         "yuva444p12le"},
        {"DNxHD", make_clip("intra_dnxhd.mov", "-vf scale=1280:720 -c:v dnxhd -b:v 90M -pix_fmt yuv422p", 2),
         "yuv422p"},
        {"DNxHR", make_clip("intra_dnxhr.mov", "-c:v dnxhd -profile:v dnxhr_sq -pix_fmt yuv422p", 3), "yuv422p"},
        {"Photo-JPEG", make_clip("intra_mjpeg.mov", "-c:v mjpeg -pix_fmt yuvj422p", 3), "yuvj422p"},
    };
}

struct Probe {
    MediaInfo *m = nullptr;
    ~Probe() { free_media_info(&m); }
};

// Samples taken by our MOV reader decode to the tool's own pictures, plane for plane.
TEST(FfIntraDecode, MovSamplesMatchTheToolsPictures) {
    const std::string ffmpeg = testutil::require_tool("ffmpeg");
    for (const MovCase &c : mov_cases()) {
        SCOPED_TRACE(c.label);
        Probe probe{get_media_info(c.file.c_str())};
        const MediaInfo *m = probe.m;
        ASSERT_EQ(m->video_src_type, MediaInfoVideoSrc_Mov);
        // The same name serves each clip; -y lets the tool overwrite it, and the content is read
        // into ref before the next clip is handled.
        const std::string raw = sourcetest::fixture_dir().file("intra.raw");
        ASSERT_EQ(testutil::run_command(ffmpeg + " -v error -nostdin -y -i " + testutil::shell_quote(c.file) +
                                        " -f rawvideo -pix_fmt " + c.tool_pix_fmt + " " + testutil::shell_quote(raw))
                      .status,
                  0);
        // Holds the frames one after another, each as its planes in order with no padding between
        // rows.
        const std::vector<uint8_t> ref = testutil::read_file(raw);

        MovDemuxerParams dp;
        dp.path = c.file.c_str();
        VideoDemuxer *demuxer = create_video_demuxer_mov(&dp, 1);
        // Descriptor, size, layout and tags come from the probe and not from the case table, so a
        // wrong probe result shows up here as well.
        FfIntraDecodeParams p = node_params(m->data_descriptor, m->width, m->height, m->pix_fmt);
        p.codec_tag = m->codec_fourcc;
        p.sub_codec_tag = m->codec_sub_fourcc;
        p.report_changes = 0;
        // Both modes must give identical bytes. Each gets a fresh node, while the demuxer is
        // shared and simply asked for frame 0 again.
        for (uint8_t threaded : {0, 1}) {
            SCOPED_TRACE(int(threaded));
            p.threaded = threaded;
            Node node{create_filter_ff_intra_decode(p)};
            VideoFrame *in = video_frame_new();
            // Position in ref, carried across rows, planes and frames. A missing or surplus row
            // shifts the comparisons that follow it.
            size_t offset = 0;
            for (uint32_t n = 0; n < m->nb_frames; ++n) {
                video_demuxer_get_frame(demuxer, n, in, false);
                node.f->inputs[0] = in;
                node.f->process(node.f);
                const VideoFrame *out = node.f->output;
                ASSERT_EQ(out->error_flags, 0u);
                EXPECT_EQ(out->frame_index, n);
                EXPECT_EQ(out->pix_fmt, m->pix_fmt);
                // Packed rows of every plane, as the tool writes them.
                const AVPixelFormat ff = av_get_pix_fmt(c.tool_pix_fmt);
                const PixDescriptor desc = get_pix_descriptor(out->pix_fmt);
                for (uint32_t i = 0; i < out->nb_planes; ++i) {
                    const size_t row = size_t(av_image_get_linesize(ff, int(out->width), int(i)));
                    // Rounds up, so a last odd line still has its chroma row: with sub_h 2, 17
                    // lines give (17 + 1) / 2 = 9 rows; with sub_h 1 the height is unchanged.
                    const uint32_t rows = (out->height + desc.sub_h[i] - 1) / desc.sub_h[i];
                    for (uint32_t y = 0; y < rows; ++y, offset += row) {
                        // Comes before memcmp, which would otherwise read past the end of ref when
                        // the node yields more data than the tool.
                        ASSERT_LE(offset + row, ref.size());
                        ASSERT_EQ(memcmp(out->data[i] + int64_t(y) * out->linesize[i], ref.data() + offset, row), 0)
                            << "frame " << n << " plane " << i << " row " << y;
                    }
                }
            }
            // The loop alone proves that the rows it visited match. Equality here proves that the
            // tool wrote no picture data beyond them.
            EXPECT_EQ(offset, ref.size());
            video_frame_destroy(&in);
        }
        video_demuxer_free(demuxer);
    }
}

// ProRes 4444 forced to 10 bits comes out in the 10-bit layout with its alpha; a node
// smaller than the picture converts it and says so.
TEST(FfIntraDecode, ProresForcedTo10BitsAndResolutionChange) {
    const std::string file = mov_cases()[1].file;
    Probe probe{get_media_info(file.c_str())};
    MovDemuxerParams dp;
    dp.path = file.c_str();
    VideoDemuxer *demuxer = create_video_demuxer_mov(&dp, 1);
    VideoFrame *in = video_frame_new();
    video_demuxer_get_frame(demuxer, 0, in, false);

    FfIntraDecodeParams p = node_params(VideoFrameProresData, 320, 240, PixFmt_YUVA444_10);
    p.codec_tag = probe.m->codec_fourcc;
    // The mov_cases table lists this clip as 12-bit when decoded by the tool. With the flag the
    // 10-bit output is reached with an empty message, so the node does not treat it as a format
    // change.
    p.force_prores_10bit = 1;
    Node forced{create_filter_ff_intra_decode(p)};
    forced.f->inputs[0] = in;
    forced.f->process(forced.f);
    const VideoFrame *out = forced.f->output;
    EXPECT_EQ(out->pix_fmt, PixFmt_YUVA444_10);
    EXPECT_STREQ(forced.f->message, "");
    // Alpha 0.5 of 10 bits.
    EXPECT_NEAR(double(sample(out, 3, 100, 100, true)), 512.0, 2.0);

    // Starts again from node_params, which drops the 10-bit flag, so the codec tag has to be set
    // once more. The height of 232 is 8 lines less than the picture the first node took without a
    // message.
    p = node_params(VideoFrameProresData, 320, 232, PixFmt_YUVA444_12);
    p.codec_tag = probe.m->codec_fourcc;
    Node smaller{create_filter_ff_intra_decode(p)};
    smaller.f->inputs[0] = in;
    smaller.f->process(smaller.f);
    EXPECT_STREQ(smaller.f->message, "Resolution change");
    // The node keeps the size it was created with; the picture is fitted to it, which needs a
    // converted copy and hence a frame that is not external.
    EXPECT_EQ(smaller.f->output->height, 232u);
    EXPECT_EQ(smaller.f->output->is_external, 0);

    video_frame_destroy(&in);
    video_demuxer_free(demuxer);
}


// A Photo-JPEG sample whose scan names no component: FFmpeg writes nothing of its picture and
// gives it with a warning. What it shows does not follow the samples decoded before it (the
// buffers a node reuses held them), so that the nodes of a render give the same bytes
// whichever decoded which sample.
TEST(FfIntraDecode, PhotoJpegPictureLeftUnwrittenShowsNoEarlierOne) {
    const std::string ffmpeg = testutil::require_tool("ffmpeg");
    const testutil::TempDir dir;
    // Returns the bytes of a one-frame JPEG file. EXPECT is used because ASSERT returns void and
    // cannot stand in a lambda that returns a value.
    const auto jpeg = [&](const std::string &source, const std::string &name) {
        const std::string out = dir.file(name);
        EXPECT_EQ(testutil::run_command(ffmpeg + " -v error -nostdin -y -f lavfi -i " + source +
                                        " -frames:v 1 -pix_fmt yuvj420p -c:v mjpeg -f image2 " +
                                        testutil::shell_quote(out))
                      .status,
                  0);
        return testutil::read_file(out);
    };
    // Size and 4:2:0 sampling equal those of the crafted sample, so a node sees no change of
    // picture size on the way and can reuse its buffers.
    const std::vector<uint8_t> bars = jpeg("testsrc2=size=32x16", "bars.jpg");
    const std::vector<uint8_t> red = jpeg("color=red:size=32x16", "red.jpg");
    const std::vector<uint8_t> grey = jpeg("color=gray:size=32x16", "grey.jpg");
    // 32x16 4:2:0, the standard tables, a scan header with no component.
    const std::vector<uint8_t> unwritten = {0xff, 0xd8, 0xff, 0xc0, 0x00, 0x11, 0x08, 0x00, 0x10, 0x00, 0x20, 0x03,
                                            0x01, 0x22, 0x00, 0x02, 0x11, 0x00, 0x03, 0x11, 0x00, 0xff, 0xda,
                                            0xff, 0xd9, 0x00};
    // Feeds the samples in order to one fresh node and returns the output of the last as packed
    // RGBA, without line padding: 32 * 4 * 16 = 2048 bytes. The list must not be empty, since the
    // output is read after the loop.
    const auto last_picture = [&](const std::vector<const std::vector<uint8_t> *> &samples) {
        FfIntraDecodeParams p = node_params(VideoFramePhotoJpegData, 32, 16, PixFmt_RGBA8);
        p.codec_tag = 0x6a706567;  // "jpeg"
        p.report_changes = 0;
        Node node{create_filter_ff_intra_decode(p)};
        VideoFrame *in = video_frame_new();
        std::vector<uint8_t> rgba;
        for (const std::vector<uint8_t> *s : samples) {
            video_frame_alloc_compressed(in, uint32_t(s->size()), VideoFramePhotoJpegData);
            memcpy(in->data[0], s->data(), s->size());
            node.f->inputs[0] = in;
            node.f->process(node.f);
        }
        const VideoFrame *out = node.f->output;
        // The crafted sample must count as decoded. If it were flagged as an error, equal bytes
        // below would say nothing about its picture.
        EXPECT_EQ(out->error_flags, 0u);
        for (uint32_t y = 0; y < out->height; ++y)
            rgba.insert(rgba.end(), out->data[0] + int64_t(y) * out->linesize[0],
                        out->data[0] + int64_t(y) * out->linesize[0] + 4 * out->width);
        video_frame_destroy(&in);
        return rgba;
    };
    // The first two runs differ only in the sample two places before the last, and the third has
    // no earlier sample at all. Equal bytes therefore rule out traces of an older picture, not
    // just of the one directly before.
    const std::vector<uint8_t> after_bars = last_picture({&bars, &grey, &unwritten});
    EXPECT_EQ(after_bars, last_picture({&red, &grey, &unwritten}));
    EXPECT_EQ(after_bars, last_picture({&unwritten}));
}

}  // namespace
