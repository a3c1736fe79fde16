// The scale node against the ffmpeg tool: same source, same filter, ranges and matrix.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "scale_frames.h"
#include "testutil/testutil.h"

using namespace scaletest;

namespace {

// Compares the scale node with outside references. The first test lets the ffmpeg tool make a
// picture, stores it in a file and converts those same bytes with both the tool and the node,
// allowing a difference of one code value. The second needs no tool: it converts a flat YUV colour
// whose RGB value is known and demands it exactly in every pixel. In both, a table row sets the
// node's parameters; in the first it also names the matching ffmpeg formats and filter, which have
// to describe the same conversion.
struct FfCase {
    const char *name;
    const char *src_ff;  // ffmpeg pixel format of the source
    PixFmt src;
    uint32_t sw, sh;
    const char *dst_ff;
    PixFmt dst;
    uint32_t dw, dh;
    uint32_t quality;
    uint32_t src_range, dst_range;  // 1 full
    uint8_t use_swscale;
    std::string vf;  // the ffmpeg filter doing the same conversion
    bool sixteen;    // compare 16-bit words
};

// YUV sources go through libswscale with exact rounding (bit-exact), as the node asks.
std::string sws_vf(uint32_t w, uint32_t h, const char *flags, const char *in_range, const char *out_range) {
    // The input range tells the source kind: the callers pass tv for YUV and pc for RGB. A
    // bilinear call with tv thus gets flags=bilinear+accurate_rnd+bitexact+full_chroma_int, while
    // one with pc leaves out the two middle flags.
    const bool yuv_in = std::string(in_range) == "tv";
    return "scale=" + std::to_string(w) + ":" + std::to_string(h) + ":flags=" + flags +
           (yuv_in ? "+accurate_rnd+bitexact" : "") + "+full_chroma_int:in_range=" + in_range + ":out_range=" + out_range +
           ":in_color_matrix=bt709:out_color_matrix=bt709";
}

TEST(ScaleFfmpeg, MatchesFfmpegWithinOneCodeValue) {
    const FfCase cases[] = {
        {"yuv420p -> rgba, bilinear, limited to full", "yuv420p", PixFmt_YUV420, 320, 240, "rgba", PixFmt_RGBA8, 200,
         150, 1, 0, 1, 1, sws_vf(200, 150, "bilinear", "tv", "pc"), false},
        {"yuv420p -> rgba, same size", "yuv420p", PixFmt_YUV420, 320, 240, "rgba", PixFmt_RGBA8, 320, 240, 1, 0, 1, 1,
         sws_vf(320, 240, "bilinear", "tv", "pc"), false},
        {"yuv422p10 -> yuv444p10, bicubic, limited", "yuv422p10le", PixFmt_YUV422_10, 320, 240, "yuv444p10le",
         PixFmt_YUV444_10, 160, 120, 2, 0, 0, 1, sws_vf(160, 120, "bicubic", "tv", "tv"), true},
        {"rgba -> yuv420p, lanczos, full to limited", "rgba", PixFmt_RGBA8, 320, 240, "yuv420p", PixFmt_YUV420, 176,
         144, 3, 1, 0, 1, sws_vf(176, 144, "lanczos", "pc", "tv"), false},
        // zimg path against ffmpeg's zimg filter.
        {"zimg: yuv420p -> rgba, bilinear, limited to full", "yuv420p", PixFmt_YUV420, 320, 240, "rgba", PixFmt_RGBA8,
         200, 150, 1, 0, 1, 0,
         "zscale=w=200:h=150:filter=bilinear:rangein=limited:range=full:matrixin=709:transferin=709:"
         "primariesin=709:transfer=709:primaries=709:dither=none,format=gbrp",
         false},
    };
    testutil::TempDir dir;
    for (const FfCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The test pattern is produced directly in the source format, and its bytes are kept to
        // feed both converters.
        const std::vector<uint8_t> src = testutil::ffmpeg_raw_frame(
            "-f lavfi -i testsrc2=size=" + std::to_string(c.sw) + "x" + std::to_string(c.sh), c.src_ff);
        ASSERT_EQ(src.size(), raw_size(c.src, c.sw, c.sh));
        // The name depends only on the format, so a later case with the same format overwrites the
        // file, which has been read by then.
        const std::string path = dir.file(std::string("src_") + c.src_ff + ".raw");
        testutil::write_file(path, src);
        // ffmpeg reads the stored bytes back as raw video, which carries no header, so format and
        // size must be given on the command line.
        const std::vector<uint8_t> want =
            testutil::ffmpeg_raw_frame(std::string("-f rawvideo -pix_fmt ") + c.src_ff + " -s " + std::to_string(c.sw) +
                                           "x" + std::to_string(c.sh) + " -i " + testutil::shell_quote(path),
                                       c.dst_ff, c.vf);
        // Fails early when the filter's size or the ffmpeg target format does not fit the node's
        // target.
        ASSERT_EQ(want.size(), raw_size(c.dst, c.dw, c.dh));

        // make_params leaves both matrices at 3, BT.709, which is what the ffmpeg filters name.
        ScaleFilterParams p = make_params(c.src, c.sw, c.sh, c.dst, c.dw, c.dh);
        p.quality = c.quality;
        p.src_range = c.src_range;
        p.dst_range = c.dst_range;
        p.use_swscale = c.use_swscale;
        p.allow_avx2 = 1;
        FramePtr in = frame_from_raw(src, c.src, c.sw, c.sh);
        const std::vector<uint8_t> got = convert(p, in.get());
        ASSERT_EQ(got.size(), want.size());
        int worst = 0;
        size_t worst_at = 0;
        // 16-bit samples must be compared as whole words: 0x00FF and 0x0100 differ by one, but
        // their bytes differ by 255 and 1.
        const size_t step = c.sixteen ? 2 : 1;
        for (size_t i = 0; i < got.size(); i += step) {
            const int a = c.sixteen ? got[i] | got[i + 1] << 8 : got[i];
            const int b = c.sixteen ? want[i] | want[i + 1] << 8 : want[i];
            // The strict comparison keeps the first position of the largest difference, and the
            // loop runs to the end so that the message shows the worst sample.
            if (std::abs(a - b) > worst) {
                worst = std::abs(a - b);
                worst_at = i;
            }
        }
        // One code value leaves room for different rounding in the two implementations.
        EXPECT_LE(worst, 1) << "at byte " << worst_at;
    }
}

// A flat BT.709 limited frame Y 100, Cb 110, Cr 150 is RGB 137, 90, 60 exactly (138.6 -
// 0.5 etc. rounded): every YUV layout, same size or resized, through libswscale or zimg.
// libswscale's shortcut for 8-bit 4:2:0 and 4:2:2 gave 136, 88, 58.
TEST(ScaleFfmpeg, FlatLimitedYuvIsExactInRgb) {
    struct Case {
        PixFmt src;
        // For example, 100 << 2 = 400 is the 10-bit code of the same level.
        uint32_t shift;  // 8-bit levels to the source's depth
        uint32_t dw;
        uint8_t use_swscale;
    };
    const Case cases[] = {
        {PixFmt_YUV420, 0, 64, 1},    {PixFmt_YUV420, 0, 48, 1},    {PixFmt_YUV422, 0, 64, 1},
        {PixFmt_YUV444, 0, 64, 1},    {PixFmt_YUV420_10, 2, 64, 1}, {PixFmt_YUV422_10, 2, 64, 1},
        {PixFmt_YUV420, 0, 64, 0},    {PixFmt_YUV420, 0, 48, 0},
    };
    const uint32_t w = 64, h = 32;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(get_pix_fmt_name(c.src)) + " to width " + std::to_string(c.dw) +
                     (c.use_swscale ? " swscale" : " zimg"));
        const PixDescriptor d = get_pix_descriptor(c.src);
        std::vector<uint8_t> raw;
        const uint32_t levels[3] = {100, 110, 150};
        for (uint32_t i = 0; i < d.nb_planes; ++i) {
            // Counts samples, not bytes: a 4:2:0 chroma plane of this 64x32 picture has 32 * 16 =
            // 512 at either depth.
            const size_t n = row_bytes(c.src, w, i) * plane_rows(c.src, h, i) / d.bytes_per_pixel[i];
            for (size_t k = 0; k < n; ++k) {
                const uint32_t v = levels[i] << c.shift;
                raw.push_back(uint8_t(v));
                if (d.bytes_per_pixel[i] == 2) raw.push_back(uint8_t(v >> 8));
            }
        }
        FramePtr in = frame_from_raw(raw, c.src, w, h);
        ScaleFilterParams p = make_params(c.src, w, h, PixFmt_RGBA8, c.dw, h);
        p.src_range = 0;
        p.use_swscale = c.use_swscale;
        // Leaves the conversion to the engine chosen by use_swscale.
        p.disable_fast_path = 1;
        p.allow_avx2 = 1;
        const std::vector<uint8_t> got = convert(p, in.get());
        ASSERT_EQ(got.size(), size_t(c.dw) * h * 4);
        // Holds the pixel number plus one, so that 0 can mean no mismatch even though pixel 0 may
        // be the wrong one.
        int off = 0;
        // Luma is (100 - 16) * 255 / 219 = 97.8. Cr is 22 above neutral and Cb 18 below, which
        // gives red 137.2, green 89.9 and blue 59.8. Alpha is not compared, and the scan stops at
        // the first wrong pixel.
        for (size_t i = 0; i < got.size() && !off; i += 4)
            if (got[i] != 137 || got[i + 1] != 90 || got[i + 2] != 60) off = int(i / 4) + 1;
        EXPECT_EQ(off, 0) << "pixel " << off - 1 << ": " << int(got[size_t(off ? off - 1 : 0) * 4]) << ", "
                          << int(got[size_t(off ? off - 1 : 0) * 4 + 1]) << ", "
                          << int(got[size_t(off ? off - 1 : 0) * 4 + 2]);
    }
}

}  // namespace
