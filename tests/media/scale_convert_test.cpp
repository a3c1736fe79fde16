// Pixels through the scale node: own kernels, colour conversion, fields, refused inputs.
#include <gtest/gtest.h>

#include <sched.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "media/filter_node.h"
#include "media/scale/scale_filter_internal.h"
#include "platform/core/errors.h"
#include "scale_frames.h"

using namespace scaletest;

namespace {

// Sends small hand-made pictures through scale nodes and checks the samples that come out. Packed
// bytes enter a frame through frame_from_raw, and raw_from_frame packs the output again; convert
// wraps this around a new node for one picture. Tests that poison buffers, reuse a node, fill a
// graph or compare two nodes create the node themselves, set its input and run it. The input is
// passed as a bare pointer, so its owner must outlive the processing. Expected values are worked
// out by hand, except in the row band test, where a second node supplies them.
std::vector<uint8_t> words(std::initializer_list<uint16_t> v) {
    std::vector<uint8_t> out;
    for (uint16_t w : v) {
        // The low byte goes first, so 514 (0x0202) becomes 02 02 and 1023 becomes FF 03, the order
        // in which the frames hold 16-bit samples.
        out.push_back(uint8_t(w & 0xFF));
        out.push_back(uint8_t(w >> 8));
    }
    return out;
}

// Range and matrix are equal on both sides, so what is left is copying, alpha arithmetic, widening
// and exact halving, and the results can be given to the last bit.
TEST(ScaleConvert, OwnKernelPlansGiveExactSamples) {
    struct Case {
        const char *name;
        PixFmt src;
        uint32_t sw, sh;
        std::vector<uint8_t> in;
        PixFmt dst;
        uint32_t dw, dh;
        // 1 means straight alpha and 0 premultiplied, as the two alpha cases below use them.
        uint32_t src_alpha, dst_alpha;
        std::vector<uint8_t> want;
        std::vector<bool> ignore;  // bytes whose value does not matter (padding)
    };
    // Premultiplying rounds to nearest: 200 at alpha 128 is 100.4 and gives 100, 254 is 127.498
    // and gives 127. Dividing back turns 64 at alpha 128 into 127.5, so 128, while 200 at alpha
    // 100 would be 510 and is held at 255. Widening to 10 bits follows v * 1023 / 255, so 128 is
    // 513.5 and gives 514.
    const Case cases[] = {
        {"rgbx8 -> rgba8: alpha opaque, padding dropped",
         PixFmt_RGBX8,
         2,
         1,
         {10, 20, 30, 77, 40, 50, 60, 0},
         PixFmt_RGBA8,
         2,
         1,
         1,
         1,
         {10, 20, 30, 255, 40, 50, 60, 255},
         {}},
        {"rgba8 straight -> rgbx8 premultiplied",
         PixFmt_RGBA8,
         3,
         1,
         {255, 200, 254, 128, 200, 200, 200, 100, 254, 254, 254, 254},
         PixFmt_RGBX8,
         3,
         1,
         1,
         0,
         {128, 100, 127, 0, 78, 78, 78, 0, 253, 253, 253, 0},
         {false, false, false, true, false, false, false, true, false, false, false, true}},
        {"rgba8 premultiplied -> rgbx8 straight",
         PixFmt_RGBA8,
         2,
         1,
         {64, 64, 64, 128, 200, 10, 0, 100},
         PixFmt_RGBX8,
         2,
         1,
         0,
         1,
         {128, 128, 128, 0, 255, 26, 0, 0},
         {false, false, false, true, false, false, false, true}},
        {"planar rgb8 -> planar rgba8: alpha filled",
         PixFmt_PlanarRGB8,
         2,
         1,
         {1, 2, 3, 4, 5, 6},
         PixFmt_PlanarRGBA8,
         2,
         1,
         1,
         1,
         {1, 2, 3, 4, 5, 6, 255, 255},
         {}},
        {"yuv420 -> yuv420 10 bits, odd size",
         PixFmt_YUV420,
         3,
         3,
         {0, 128, 255, 1, 2, 3, 4, 5, 6, /*U*/ 0, 255, 128, 64, /*V*/ 255, 0, 1, 2},
         PixFmt_YUV420_10,
         3,
         3,
         1,
         1,
         words({0, 514, 1023, 4, 8, 12, 16, 20, 24, 0, 1023, 514, 257, 1023, 0, 4, 8}),
         {}},
        // (s + ((s >> 1) & 1)) >> 2 per byte: a remainder of 3 rounds up, 2 rounds down.
        {"rgba8 half size",
         PixFmt_RGBA8,
         4,
         2,
         {0, 0, 0, 0, 1, 1, 0, 0, 10, 10, 10, 10, 10, 10, 10, 10,
          1, 0, 1, 0, 1, 1, 2, 7, 10, 10, 10, 10, 10, 10, 10, 10},
         PixFmt_RGBA8,
         2,
         1,
         1,
         1,
         {1, 0, 1, 2, 10, 10, 10, 10},
         {}},
    };
    // In the half-size case the first red block 0, 1, 1, 1 sums to 3 and gives (3 + 1) >> 2 = 1;
    // green sums to 2 and gives (2 + 1) >> 2 = 0; alpha sums to 7 and gives (7 + 1) >> 2 = 2.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScaleFilterParams p = make_params(c.src, c.sw, c.sh, c.dst, c.dw, c.dh);
        p.src_alpha_mode = c.src_alpha;
        p.dst_alpha_mode = c.dst_alpha;
        FramePtr in = frame_from_raw(c.in, c.src, c.sw, c.sh);
        const std::vector<uint8_t> got = convert(p, in.get());
        // The sizes must agree first, because the loop indexes want and ignore with positions
        // taken from got.
        ASSERT_EQ(got.size(), c.want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            // An empty ignore list means that every byte counts; a filled one has an entry for
            // each byte of want.
            if (!c.ignore.empty() && c.ignore[i]) continue;
            EXPECT_EQ(int(got[i]), int(c.want[i])) << "byte " << i;
        }
    }
}

// Limited-range grey (Y 126, U = V = 128) is RGB 128 on every engine: colour conversion
// goes through the matrix and range only, never through linear light.
TEST(ScaleConvert, LimitedGreyStaysMidGreyOnEveryEngine) {
    struct Case {
        const char *name;
        uint8_t use_swscale;
        uint32_t matrix;
        PixFmt dst;
        uint32_t dw, dh;
        uint32_t interlaced;
    };
    // The interlaced case also asks for libswscale, to show that interlaced pictures go to zimg
    // regardless.
    const Case cases[] = {
        {"zimg, planar rgb8, BT.709", 0, 3, PixFmt_PlanarRGB8, 12, 6, 0},
        {"zimg, rgba8, SD", 0, 1, PixFmt_RGBA8, 12, 6, 0},
        {"zimg, rgb16 planar, same size", 0, 3, PixFmt_PlanarRGB16, 16, 8, 0},
        {"zimg interlaced, rgbx8", 1, 3, PixFmt_RGBX8, 12, 6, 1},
        {"libswscale, rgba8", 1, 3, PixFmt_RGBA8, 12, 6, 0},
    };
    const uint32_t w = 16, h = 8;
    // Three full-size planes: everything becomes the neutral chroma value 128, then the next line
    // overwrites the first 16 * 8 bytes, the luma plane, with 126.
    std::vector<uint8_t> yuv(w * h * 3, 128);
    std::fill(yuv.begin(), yuv.begin() + w * h, 126);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScaleFilterParams p = make_params(PixFmt_YUV444, w, h, c.dst, c.dw, c.dh);
        // Only the source is limited. make_params leaves dst_range at 1, so luma 16 to 235 has to
        // be stretched to full scale.
        p.src_range = 0;
        // With neutral chroma the matrix coefficients drop out, so both matrices must give the
        // same grey.
        p.src_matrix = p.dst_matrix = c.matrix;
        p.use_swscale = c.use_swscale;
        p.interlaced = c.interlaced;
        // Keeps the own kernels out, so that the engine named in the case does the work.
        p.disable_fast_path = 1;
        FramePtr in = frame_from_raw(yuv, PixFmt_YUV444, w, h);
        const std::vector<uint8_t> got = convert(p, in.get());
        const PixDescriptor d = get_pix_descriptor(c.dst);
        const bool sixteen = d.bit_depth[0] == 16;
        // The fourth byte of a packed pixel is alpha or padding and is not grey. Planar RGB has no
        // such byte, so there the loop compares every sample.
        const bool packed4 = (d.flags & PixDesc_Packed) && d.bytes_per_pixel[0] == 4;
        ASSERT_FALSE(got.empty());
        for (size_t i = 0; i < got.size(); i += sixteen ? 2 : 1) {
            if (packed4 && i % 4 == 3) continue;
            // 16-bit samples lie low byte first. The share 110 / 219 is 128.08 on a scale of 255
            // and 32917.1 on a scale of 65535, hence the two expected values.
            const int v = sixteen ? got[i] | got[i + 1] << 8 : got[i];
            // (126 - 16) / 219 of full scale.
            ASSERT_EQ(v, sixteen ? 32917 : 128) << "sample " << i;
        }
    }
}

// Each field is resampled apart; an odd target height leaves the last row to be repeated,
// never uninitialised.
TEST(ScaleConvert, InterlacedKeepsFieldsApartAndFillsOddLastRow) {
    const uint32_t w = 16, h = 12;
    std::vector<uint8_t> yuv(w * h * 3, 128);
    // Each field is flat by itself, 60 in even rows and 200 in odd rows, so any filtering across
    // the fields would show up as a value in between.
    for (uint32_t y = 0; y < h; ++y) memset(&yuv[y * w], y % 2 ? 200 : 60, w);
    struct Case {
        const char *name;
        PixFmt dst;
        uint32_t interlaced;
    };
    const Case cases[] = {
        {"yuv444 target, top field first", PixFmt_YUV444, 1},
        {"yuv444 target, bottom field first", PixFmt_YUV444, 2},
        {"uyvy target through a kernel", PixFmt_UYVY, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The 12 source rows make two fields of 6. Of the 7 target rows, 3 come from each field
        // and one is left over.
        ScaleFilterParams p = make_params(PixFmt_YUV444, w, h, c.dst, 8, 7);
        p.interlaced = c.interlaced;
        FilterPtr node(create_filter_scale(&p));
        // The buffers exist as soon as the node is created, so they can be poisoned before it
        // runs; frame_mid is reached through the private data.
        auto *d = static_cast<ScaleFilterData *>(node->priv_data);
        // Poison every byte the node could leave alone.
        for (VideoFrame *f : {node->output, &d->frame_mid})
            for (uint32_t i = 0; i < f->nb_planes; ++i) memset(f->data[i], 0xAB, f->alloc_size[i]);
        FramePtr in = frame_from_raw(yuv, PixFmt_YUV444, w, h);
        node->inputs[0] = in.get();
        node->process(node.get());
        const VideoFrame *out = node->output;
        for (uint32_t y = 0; y < 7; ++y) {
            SCOPED_TRACE("row " + std::to_string(y));
            // Row 6 has to equal row 5, the last row of the odd field, so it is 200 although 6 is
            // even. The poison 0xAB is 171 and matches none of the expected 60, 200 and 128.
            const uint8_t want_y = y == 6 ? 200 : (y % 2 ? 200 : 60);
            if (c.dst == PixFmt_UYVY) {
                const uint8_t *row = out->data[0] + y * out->linesize[0];
                for (uint32_t x = 0; x < 8; ++x) {
                    // UYVY stores U, Y, V, Y: odd bytes are luma, even bytes are chroma of either
                    // kind.
                    ASSERT_EQ(row[2 * x + 1], want_y);
                    ASSERT_EQ(row[2 * x], 128);
                }
            } else {
                for (uint32_t x = 0; x < 8; ++x) {
                    ASSERT_EQ(out->data[0][y * out->linesize[0] + x], want_y);
                    ASSERT_EQ(out->data[1][y * out->linesize[1] + x], 128);
                    ASSERT_EQ(out->data[2][y * out->linesize[2] + x], 128);
                }
            }
        }
    }
}

TEST(ScaleConvert, RefusesFramesThatDoNotMatchThePlan) {
    ScaleFilterParams p = make_params(PixFmt_RGBA8, 8, 4, PixFmt_RGBA8, 8, 4);
    FilterPtr node(create_filter_scale(&p));
    // An empty vector makes frame_from_raw allocate the frame and copy nothing into it. The
    // picture is irrelevant, since the node must refuse before converting.
    FramePtr wrong_fmt = frame_from_raw({}, PixFmt_RGB8, 8, 4);
    FramePtr wrong_size = frame_from_raw({}, PixFmt_RGBA8, 8, 5);
    struct Case {
        const char *name;
        // Borrowed from the FramePtr owners above, or null for the empty slot.
        VideoFrame *input;
        const char *message;
    };
    const Case cases[] = {
        {"smaller layout", wrong_fmt.get(), "Invalid input scaling pix fmt"},
        {"other size", wrong_size.get(), "Invalid input scaling resolution"},
        {"empty slot", nullptr, "Invalid inputs"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // One node serves all the cases, so a refusal must leave it able to give the right message
        // for the next input.
        node->inputs[0] = c.input;
        try {
            node->process(node.get());
            // Reached only when process returns without throwing.
            ADD_FAILURE() << "processed";
        } catch (const ProcessError &e) { EXPECT_STREQ(e.what(), c.message); }
    }
}

TEST(ScaleConvert, RunsInsideAGraphFrameAfterFrame) {
    ScaleFilterParams p = make_params(PixFmt_RGB8, 32, 16, PixFmt_YUV420, 16, 8);
    p.use_swscale = 1;
    p.dst_range = 0;
    FilterGraph *graph = filter_graph_create(1, 1);
    // No FilterPtr here: the graph receives the only pointer to the node, and filter_graph_free is
    // the only release in this test.
    filter_graph_add_filter(graph, create_filter_scale(&p));
    // Black, white and a middle level go through one graph, so output left over from the previous
    // frame would be far from the new value.
    for (uint8_t v : {uint8_t(0), uint8_t(255), uint8_t(90)}) {
        SCOPED_TRACE(int(v));
        FramePtr in = frame_from_raw(std::vector<uint8_t>(32 * 16 * 3, v), PixFmt_RGB8, 32, 16);
        // The index repeats the grey level, so the check after processing ties the output to this
        // very input.
        in->frame_index = v;
        VideoFrame *inputs[] = {in.get()};
        filter_graph_process(graph, inputs, 1);
        ASSERT_EQ(graph->output->frame_index, v);
        // Full-range grey to limited range: Y = 16 + v * 219 / 255, chroma neutral.
        const int want = 16 + (v * 219 + 127) / 255;
        // Adding 127 rounds the division to nearest: 0 gives 16, 255 gives 16 + 219 = 235 and 90
        // gives 16 + 77 = 93. Row 5, column 7 lies inside the 16x8 luma plane, and index 3 inside
        // the first row of the 8x4 chroma plane.
        EXPECT_NEAR(graph->output->data[0][5 * graph->output->linesize[0] + 7], want, 1);
        EXPECT_NEAR(graph->output->data[1][3], 128, 1);
    }
    filter_graph_free(graph);
}

}  // namespace

// A libswscale conversion runs in row bands on the global queue, each band reading the
// whole source: the bands must give the bytes of one call over the whole frame (which a
// node planned on one processor makes), for sources with vertically subsampled chroma, odd
// heights, scaling up and down and every quality.
TEST(ScaleConvert, RowBandsGiveTheBytesOfTheWholeFrame) {
    cpu_set_t all;
    // The thread's own mask is used twice: to pick one processor for the reference node and to
    // restore the thread afterwards.
    ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
    if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "one processor: no bands";
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int i = 0; i < CPU_SETSIZE; ++i)
        if (CPU_ISSET(i, &all)) {
            // The lowest processor the thread may already use, because a mask naming only
            // forbidden ones would be rejected.
            CPU_SET(i, &one);
            break;
        }
    struct Case {
        const char *name;
        PixFmt src, dst;
        uint32_t sw, sh, dw, dh;
    };
    const Case cases[] = {
        {"yuv420p -> rgba8, 1080p", PixFmt_YUV420, PixFmt_RGBA8, 1920, 1080, 1920, 1080},
        {"yuv420p -> rgbx8, odd size", PixFmt_YUV420, PixFmt_RGBX8, 333, 517, 333, 517},
        {"yuv420p -> rgba8, small", PixFmt_YUV420, PixFmt_RGBA8, 66, 64, 66, 64},
        {"yuv420p -> planar rgba8, odd height", PixFmt_YUV420, PixFmt_PlanarRGBA8, 160, 121, 160, 121},
        {"yuv420p10 -> rgba16, odd height", PixFmt_YUV420_10, PixFmt_RGBA16, 200, 151, 200, 151},
        {"yuv420p10 -> planar rgb16, 1080p", PixFmt_YUV420_10, PixFmt_PlanarRGB16, 1920, 1080, 1920, 1080},
        {"yuv420p -> yuv444p", PixFmt_YUV420, PixFmt_YUV444, 250, 99, 250, 99},
        {"rgba8 -> yuv420p: one call", PixFmt_RGBA8, PixFmt_YUV420, 130, 96, 130, 96},
        {"yuv422p10 -> rgbx8", PixFmt_YUV422_10, PixFmt_RGBX8, 333, 517, 333, 517},
        {"yuv422p -> rgbx8, odd height (row-pair converter)", PixFmt_YUV422, PixFmt_RGBX8, 161, 241, 161, 241},
        {"yuv444p -> planar rgb16", PixFmt_YUV444, PixFmt_PlanarRGB16, 128, 96, 128, 96},
        {"yuv420p 1080p -> rgba8 720p", PixFmt_YUV420, PixFmt_RGBA8, 1920, 1080, 1280, 720},
        {"yuv420p -> rgba8, up and odd", PixFmt_YUV420, PixFmt_RGBA8, 90, 67, 301, 233},
        {"yuv420p -> rgba8, down by 5", PixFmt_YUV420, PixFmt_RGBA8, 640, 480, 128, 96},
        {"rgba8 -> rgba8, down", PixFmt_RGBA8, PixFmt_RGBA8, 500, 300, 320, 199},
    };
    // The fixed seed makes the noise the same on each run, so a mismatch can be reproduced.
    std::mt19937 rng(5);
    for (const Case &c : cases) {
        for (uint32_t quality = 0; quality < 4; ++quality) {
            SCOPED_TRACE(std::string(c.name) + ", quality " + std::to_string(quality));
            ScaleFilterParams p = make_params(c.src, c.sw, c.sh, c.dst, c.dw, c.dh);
            p.src_range = 0;
            p.quality = quality;
            p.use_swscale = 1;
            p.disable_fast_path = 1;
            std::vector<uint8_t> raw(raw_size(c.src, c.sw, c.sh));
            const uint32_t depth = get_pix_descriptor(c.src).bit_depth[0];
            // One step per sample: two bytes when the source is deeper than 8 bits, otherwise one.
            for (size_t i = 0; i<raw.size(); i += depth> 8 ? 2 : 1) {
                const uint32_t v = rng();
                raw[i] = uint8_t(v);
                // Keeps the sample within its depth: at 10 bits the mask is (1 << 2) - 1 = 3, so
                // the value stays at or below 1023.
                if (depth > 8) raw[i + 1] = uint8_t((v >> 8) & ((1u << (depth - 8)) - 1));
            }
            FramePtr in = frame_from_raw(raw, c.src, c.sw, c.sh);
            // The number of bands is settled at creation, so the thread is pinned only while the
            // reference node is made. The mask must be restored before the second node is created,
            // or that one would plan no bands either.
            ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
            FilterPtr whole(create_filter_scale(&p));
            ASSERT_EQ(sched_setaffinity(0, sizeof(all), &all), 0);
            FilterPtr banded(create_filter_scale(&p));
            ASSERT_EQ(filter_node_data<ScaleFilterData>(whole.get())->mode, ScaleMode_Swscale);
            // Proves that the pinning worked; with bands in the reference node the comparison
            // below would show nothing.
            ASSERT_EQ(filter_node_data<ScaleFilterData>(whole.get())->nb_bands, 0u);
            // A target with vertically subsampled chroma is converted in one call.
            const bool whole_only = get_pix_descriptor(c.dst).sub_h[1] > 1;
            // Bands must be there exactly when the target allows them, so a node that silently
            // fell back to one call fails here instead of passing the byte comparison.
            ASSERT_EQ(filter_node_data<ScaleFilterData>(banded.get())->nb_bands >= 2, !whole_only);
            whole->inputs[0] = banded->inputs[0] = in.get();
            whole->process(whole.get());
            banded->process(banded.get());
            // Packed planes are compared, so the padding at the end of rows cannot cause a
            // difference.
            EXPECT_EQ(raw_from_frame(banded->output), raw_from_frame(whole->output));
        }
    }
}
