// Our rebuild of libswscale's 8-bit 4:2:0 to RGB conversion against sws_scale itself, on
// every tier, and the scale node's use of it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "media/scale/scale_filter_internal.h"
#include "media/scale/yuv420_rgb.h"
#include "platform/core/cpu.h"
#include "scale_frames.h"

namespace {

// Compares the bytes of yuv420_rgb_convert with those of sws_scale for the same picture. The plan
// is built from colour terms read out of the live SwsContext, so both sides work from one matrix
// and range, and own_bytes then runs it in separate row ranges over a padded target. A second test
// alters plans and expects yuv420_rgb_agrees to notice. The last one drives the scale node,
// checking both when it holds a plan and which bytes come out. Pictures come from fixed seeds, so
// a failure repeats.
constexpr int kExactFlags = SWS_BILINEAR | SWS_FULL_CHR_H_INT | SWS_ACCURATE_RND | SWS_BITEXACT;

struct SwsDeleter {
    void operator()(SwsContext *c) const { sws_freeContext(c); }
};
using SwsPtr = std::unique_ptr<SwsContext, SwsDeleter>;

// The context the scale node makes: source range and matrix set after creation.
SwsPtr yuv420_context(uint32_t w, uint32_t h, AVPixelFormat dst, int colorspace, int full_range) {
    // Source and target have the same size, so the only resampling left is that of the half-size
    // chroma planes.
    SwsPtr c(sws_getContext(int(w), int(h), AV_PIX_FMT_YUV420P, int(w), int(h), dst, kExactFlags, nullptr, nullptr,
                            nullptr));
    // The target range is 1 (full) whatever the source range is; brightness 0 and contrast and
    // saturation 1 << 16 (1.0 in 16.16 fixed point) leave the picture unadjusted. A null context
    // is passed on for the caller's ASSERT_TRUE.
    if (c)
        sws_setColorspaceDetails(c.get(), sws_getCoefficients(colorspace), full_range, sws_getCoefficients(colorspace),
                                 1, 0, 1 << 16, 1 << 16);
    return c;
}

// A 4:2:0 picture with padded rows: samples a sixth black, a sixth white, the rest random.
struct Yuv420Picture {
    std::vector<uint8_t> planes[3];
    // These point into planes, so a picture is used where it was built: the pointers of a copy
    // would still refer to the first one's buffers.
    const uint8_t *data[3];
    int64_t stride[3];
    Yuv420Picture(uint32_t w, uint32_t h, uint32_t pad, std::mt19937 &rng) {
        // Chroma sides round up, so an odd last column or row still has a sample: 5x3 luma gets
        // 3x2 chroma.
        const uint32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
        for (int i = 0; i < 3; ++i) {
            stride[i] = int64_t(i ? cw : w) + pad;
            planes[i].resize(size_t(stride[i]) * (i ? ch : h));
            for (uint8_t &s : planes[i]) {
                const uint32_t r = rng();
                // The extremes are there to push sums past both ends of the byte range, where the
                // two conversions have to clamp alike.
                s = r % 6 == 0 ? 0 : r % 6 == 1 ? 255 : uint8_t(r >> 8);
            }
            data[i] = planes[i].data();
        }
    }
};

std::vector<uint8_t> swscale_bytes(SwsContext *c, const Yuv420Picture &pic, uint32_t w, uint32_t h) {
    const uint8_t *src[4] = {pic.data[0], pic.data[1], pic.data[2], nullptr};
    const int src_ls[4] = {int(pic.stride[0]), int(pic.stride[1]), int(pic.stride[2]), 0};
    std::vector<uint8_t> out(size_t(w) * h * 4);
    uint8_t *dst[4] = {out.data(), nullptr, nullptr, nullptr};
    const int dst_ls[4] = {int(w * 4), 0, 0, 0};
    // sws_scale returns the number of rows written, so a short result shows here. EXPECT is used
    // because ASSERT needs a function returning void.
    EXPECT_EQ(sws_scale(c, src, src_ls, 0, int(h), dst, dst_ls), int(h));
    return out;
}

// Ours in three row ranges (each with its own scratch), written with a padded stride.
std::vector<uint8_t> own_bytes(const Yuv420RgbPlan &plan, bool avx2, const Yuv420Picture &pic) {
    const uint32_t w = plan.width, h = plan.height;
    const int64_t stride = int64_t(w) * 4 + 20;
    std::vector<uint8_t> padded(size_t(stride) * h, 0x77);
    // The cuts give uneven and even empty ranges: h = 10 gives 0, 3, 5, 10, so ranges start on odd
    // rows, inside a chroma pair, and h = 1 gives 0, 0, 0, 1, where the first two calls have no
    // rows to convert.
    const uint32_t cuts[4] = {0, h / 3, h / 3 + (h + 1) / 4, h};
    for (int b = 0; b < 3; ++b) {
        // A fresh buffer filled with 0xEE for each range means that no range can lean on rows an
        // earlier one left in its scratch.
        std::vector<uint8_t> scratch(yuv420_rgb_scratch_size(plan), 0xEE);
        // The target pointer is the top of the whole picture in each call; the first row and the
        // row count select the part to write.
        yuv420_rgb_convert(plan, avx2, pic.data, pic.stride, padded.data(), stride, cuts[b], cuts[b + 1] - cuts[b],
                           scratch.data());
    }
    std::vector<uint8_t> out;
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t *row = &padded[size_t(y) * size_t(stride)];
        out.insert(out.end(), row, row + 4 * size_t(w));
        // Each row ends in 20 bytes that must keep their 0x77, which catches a vector store
        // running past the last pixel.
        for (int64_t i = 4 * int64_t(w); i < stride; ++i) EXPECT_EQ(row[i], 0x77) << "row " << y << " padding";
    }
    return out;
}

std::vector<bool> tiers() {
    std::vector<bool> t{false};
    // On a processor without both features only the plain tier runs, and the tests still pass.
    if (cpu_features().avx && cpu_features().avx2) t.push_back(true);
    return t;
}

std::string where(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, uint32_t w) {
    // Byte offsets turn into pixels at 4 bytes each: with w = 5, offset 47 is pixel 11, so x 1, y
    // 2, byte 3.
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i])
            return "first difference at x " + std::to_string(i / 4 % w) + ", y " + std::to_string(i / 4 / w) +
                   ", byte " + std::to_string(i % 4) + ": " + std::to_string(a[i]) + " against " + std::to_string(b[i]);
    return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
}

// Every size shape (one pixel, odd and even sides, widths off the vector steps, 1080p), both
// matrices, both source ranges, RGBA and RGB0 targets, padded line sizes, every tier.
TEST(Yuv420Rgb, GivesLibswscalesBytesOnEveryTier) {
    const uint32_t sizes[][2] = {{1, 1},   {2, 2},   {3, 5},    {5, 3},     {4, 4},   {6, 2},      {2, 7},      {7, 9},
                                 {8, 8},   {10, 4},  {15, 17},  {16, 16},   {17, 33}, {31, 7},     {33, 64},    {34, 2},
                                 {36, 40}, {100, 3}, {129, 97}, {250, 141}, {66, 65}, {1366, 767}, {1920, 1080}};
    const struct {
        int colorspace;
        const char *name;
    } matrices[] = {{SWS_CS_ITU709, "BT.709"}, {SWS_CS_SMPTE170M, "SMPTE 170M"}};
    std::mt19937 rng(20);
    for (const auto &s : sizes) {
        const uint32_t w = s[0], h = s[1];
        // The padding is 1, 6 or 11 bytes and never 0, so code that takes the width for the line
        // size reads the wrong samples.
        const Yuv420Picture pic(w, h, (w % 3) * 5 + 1, rng);
        for (const auto &m : matrices)
            for (int full = 0; full <= 1; ++full)
                for (const AVPixelFormat dst : {AV_PIX_FMT_RGB0, AV_PIX_FMT_RGBA}) {
                    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + ", " + m.name +
                                 (full ? ", full range" : ", limited range") +
                                 (dst == AV_PIX_FMT_RGBA ? ", rgba" : ", rgb0"));
                    SwsPtr c = yuv420_context(w, h, dst, m.colorspace, full);
                    ASSERT_TRUE(c);
                    const std::vector<uint8_t> want = swscale_bytes(c.get(), pic, w, h);
                    Yuv420RgbColour colour;
                    // Read after the matrix and range were set on the context, so each combination
                    // brings its own terms into the plan.
                    ASSERT_TRUE(yuv420_rgb_colour_of(c.get(), &colour));
                    Yuv420RgbPlan plan;
                    ASSERT_TRUE(yuv420_rgb_plan(&plan, w, h, colour));
                    // Even widths of 8 and more (4 chroma samples: two taps) take the vector tier's column loop.
                    if (w % 2 == 0 && w >= 8) {
                        EXPECT_TRUE(plan.columns_2x);
                    }
                    for (const bool avx2 : tiers()) {
                        SCOPED_TRACE(avx2 ? "AVX2" : "plain");
                        const std::vector<uint8_t> got = own_bytes(plan, avx2, pic);
                        // The whole buffers are compared, so the fourth byte of each pixel has to
                        // match for RGB0 as well as for RGBA.
                        ASSERT_TRUE(got == want) << where(got, want, w);
                    }
                }
    }
}

// The check the scale node makes before it trusts the plan sees any change of the
// arithmetic: a coefficient, a row's or a column's taps, the column pattern.
TEST(Yuv420Rgb, AgreementCheckSeesAnyChange) {
    struct Change {
        const char *name;
        void (*apply)(Yuv420RgbPlan *);
    };
    const Change changes[] = {
        {"none", [](Yuv420RgbPlan *) {}},
        {"luma coefficient", [](Yuv420RgbPlan *p) { p->y_coeff += 1; }},
        {"luma offset", [](Yuv420RgbPlan *p) { p->y_offset -= 1; }},
        {"red from V", [](Yuv420RgbPlan *p) { p->v2r -= 1; }},
        {"green from U", [](Yuv420RgbPlan *p) { p->u2g += 1; }},
        {"blue from U", [](Yuv420RgbPlan *p) { p->u2b += 1; }},
        {"row of one chroma row read as a mean",
         [](Yuv420RgbPlan *p) {
             // The weights still add up to 4096, as 4096 and 0 do in the next case, so only the
             // choice of chroma rows changes and not the overall gain.
             p->rows[3] = {p->rows[3].a, p->rows[3].a + 1, 2048, 2048};
         }},
        {"last row read from its own chroma row",
         [](Yuv420RgbPlan *p) {
             p->rows.back() = {p->chroma_h - 1, p->chroma_h - 1, 4096, 0};
         }},
        {"column weight (the table in use)",
         [](Yuv420RgbPlan *p) {
             // Moving 128 from one weight to the other keeps their sum. Clearing columns_2x makes
             // the conversion read this table; with the flag set, the changed entry could go
             // unread.
             p->columns[5].wa += 128;
             p->columns[5].wb -= 128;
             p->columns_2x = false;
         }},
    };
    for (const bool avx2 : tiers())
        for (const uint32_t w : {37u, 64u}) {
            const uint32_t h = 22;
            SwsPtr c = yuv420_context(w, h, AV_PIX_FMT_RGB0, SWS_CS_ITU709, 0);
            ASSERT_TRUE(c);
            Yuv420RgbColour colour;
            ASSERT_TRUE(yuv420_rgb_colour_of(c.get(), &colour));
            for (const Change &change : changes) {
                SCOPED_TRACE(std::string(change.name) + ", width " + std::to_string(w) + (avx2 ? ", AVX2" : ", plain"));
                Yuv420RgbPlan plan;
                // The plan is rebuilt for each change, so changes never add up.
                ASSERT_TRUE(yuv420_rgb_plan(&plan, w, h, colour));
                change.apply(&plan);
                // Only the untouched plan may agree. That case matters as much as the others,
                // since a check that always refused would pass all of them.
                EXPECT_EQ(yuv420_rgb_agrees(c.get(), plan, avx2, 7), std::string(change.name) == "none");
            }
        }
}

// The node converts 8-bit 4:2:0 to RGBX and RGBA at the same size and bilinear quality with
// our rebuild (whole, and in bands on every processor), with libswscale's bytes; a resize or
// another quality stays on libswscale.
TEST(Yuv420Rgb, ScaleNodeUsesItOnlyForItsCase) {
    using namespace scaletest;
    struct Case {
        const char *name;
        PixFmt dst;
        uint32_t w, h, dw, dh, quality;
        // Whether the node must hold a plan of its own in d.exact.
        bool exact;
    };
    const Case cases[] = {
        {"rgbx8, 1080p", PixFmt_RGBX8, 1920, 1080, 1920, 1080, 1, true},
        {"rgba8, odd size", PixFmt_RGBA8, 333, 517, 333, 517, 1, true},
        {"rgbx8, small", PixFmt_RGBX8, 20, 10, 20, 10, 1, true},
        {"rgbx8, bicubic", PixFmt_RGBX8, 320, 240, 320, 240, 2, false},
        {"rgbx8, resized", PixFmt_RGBX8, 320, 240, 160, 120, 1, false},
        {"planar rgb8", PixFmt_PlanarRGB8, 320, 240, 320, 240, 1, false},
    };
    std::mt19937 rng(3);
    for (const Case &c : cases) {
        for (const int matrix : {1, 3})
            for (const uint32_t range : {0u, 1u}) {
                SCOPED_TRACE(std::string(c.name) + ", matrix " + std::to_string(matrix) + ", range " +
                             std::to_string(range));
                std::vector<uint8_t> raw(raw_size(PixFmt_YUV420, c.w, c.h));
                for (uint8_t &b : raw) b = uint8_t(rng());
                FramePtr in = frame_from_raw(raw, PixFmt_YUV420, c.w, c.h);
                ScaleFilterParams p = make_params(PixFmt_YUV420, c.w, c.h, c.dst, c.dw, c.dh);
                p.quality = c.quality;
                p.src_range = range;
                p.src_matrix = p.dst_matrix = uint32_t(matrix);
                p.use_swscale = 1;
                p.allow_avx2 = 1;
                FilterPtr node(create_filter_scale(&p));
                const ScaleFilterData &d = *static_cast<const ScaleFilterData *>(node->priv_data);
                // The mode is the same for all the cases; the plan is an addition within it, so
                // d.exact alone tells the two paths apart.
                ASSERT_EQ(d.mode, ScaleMode_Swscale);
                ASSERT_EQ(d.exact != nullptr, c.exact);
                // For the other cases only the choice of path is tested, not the output.
                if (!c.exact) continue;
                // The node gets a bare pointer, and in keeps the frame alive through process and
                // the reference conversion below.
                node->inputs[0] = in.get();
                node->process(node.get());
                const std::vector<uint8_t> got = raw_from_frame(node->output);

                // The node's matrix 1 pairs with SMPTE 170M here and 3 with BT.709, and range 1
                // means full range.
                SwsPtr sws = yuv420_context(c.w, c.h, c.dst == PixFmt_RGBA8 ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB0,
                                            matrix == 1 ? SWS_CS_SMPTE170M : SWS_CS_ITU709, int(range == 1));
                ASSERT_TRUE(sws);
                // The reference reads the very frame the node read, with that frame's line sizes.
                const uint8_t *src[4] = {in->data[0], in->data[1], in->data[2], nullptr};
                const int src_ls[4] = {int(in->linesize[0]), int(in->linesize[1]), int(in->linesize[2]), 0};
                std::vector<uint8_t> want(size_t(c.w) * c.h * 4);
                uint8_t *dst[4] = {want.data(), nullptr, nullptr, nullptr};
                const int dst_ls[4] = {int(c.w * 4), 0, 0, 0};
                ASSERT_EQ(sws_scale(sws.get(), src, src_ls, 0, int(c.h), dst, dst_ls), int(c.h));
                ASSERT_TRUE(got == want) << where(got, want, c.w);
            }
    }
}

}  // namespace
