/*
 * Checks how a conversion context becomes frame ranges, crop decisions, output rates and per-slot
 * filter graphs. Small clips are made with the ffmpeg tool, probed into a context, adjusted for
 * the case at hand and passed to the build call; the tests then read the node types back from the
 * frame pool or compare the error text. Settings have to be in place before the build, since the
 * graphs are derived from them. Diagnostics go to stdout, so several tests capture it and compare
 * whole lines along with the thrown message.
 */
#include "engine/process_build.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/hap_standalone_process.h"
#include "pipeline/probe/media_probe.h"
#include "platform/core/errors.h"
#include "testutil/log_capture.h"
#include "testutil/testutil.h"

namespace {

// The context is a plain struct whose contents are released by a library call, so that call has to
// run while the struct still exists and the delete comes second. Tests that throw out of a build
// rely on this for their cleanup.
struct ContextDeleter {
    void operator()(HapStandaloneProcess *ctx) const {
        free_hap_standalone_process(ctx);
        delete ctx;
    }
};
using ContextPtr = std::unique_ptr<HapStandaloneProcess, ContextDeleter>;

// With the defaults this gives 10 frames at 25 per second, numbered 0 to 9, and the range tests
// depend on that count. The codec arguments are inserted unquoted because they hold several
// options, while the tool and output paths are quoted for the shell.
std::string make_clip(const testutil::TempDir &dir, const std::string &name, const std::string &codec_args,
                      const std::string &size = "64x36", int frames = 10) {
    const std::string ffmpeg = testutil::require_tool("ffmpeg");
    const std::string path = dir.file(name);
    const std::string cmd = testutil::shell_quote(ffmpeg) + " -v error -y -f lavfi -i testsrc2=size=" + size +
                            ":rate=25 -frames:v " + std::to_string(frames) + " " + codec_args + " " +
                            testutil::shell_quote(path);
    // An EXPECT is used since gtest's fatal ASSERT macros cannot appear in a function that returns
    // a value. After a failed command the path is still returned, so later steps may fail as well.
    EXPECT_EQ(testutil::run_command(cmd).status, 0) << cmd;
    return path;
}

// A context for the clip, as the conversion task fills it for a plain encode.
ContextPtr encode_context(const std::string &path, uint32_t codec = 0) {
    ContextPtr ctx(create_hap_standalone_process());
    ctx->src_info = get_media_info(path.c_str());
    ctx->src_interpret = new HapStandMediaSrcInterpret();
    ctx->video_interp.packed_intermediate = true;
    // An in or out point of -1 means unset, so the whole clip is processed unless a test narrows
    // it.
    ctx->video_interp.in_point = -1;
    ctx->video_interp.out_point = -1;
    ctx->mode = kHapProcessModeEncode;
    ctx->encode_params.codec = codec;
    // The target copies the probed size, so the probe must come first. With equal sizes, a Scale
    // node in a pipeline without crop stands for a layout conversion and not for a resize.
    ctx->target_width = ctx->src_info->width;
    ctx->target_height = ctx->src_info->height;
    ctx->hap_params.nb_chunks = 1;
    alloc_cross_str_array(&ctx->out_hap_paths, 1);
    cross_str_array_add(&ctx->out_hap_paths, (path + ".out.mov").c_str());
    return ctx;
}

// Catches ProcessError alone: an exception of another type passes through and gtest reports the
// test as failed, so a wrong exception class cannot pass for the right message.
std::string message_of(const std::function<void()> &f) {
    try {
        f();
    } catch (const ProcessError &e) { return e.what(); }
    return "";
}

// Node types of one branch of a slot's pipeline.
std::vector<uint32_t> branch_types(const HapStandaloneProcess *ctx, uint32_t slot, uint32_t branch) {
    // Needs a context that has been built, as slot, tree and branch are followed without checks.
    // The order of the types is the order of the filters in the graph, which is what the expected
    // lists spell out.
    std::vector<uint32_t> types;
    const FilterGraph *g = ctx->frame_pool.slots[slot].tree->branches[branch]->graph;
    for (uint32_t i = 0; i < g->nb_filters; ++i) types.push_back(g->filters[i]->type);
    return types;
}

// The Scale here converts the ProRes layout to what the DXT encoder takes; the size stays the same
// in the plain case that uses this list.
const std::vector<uint32_t> kProresEncode = {VideoFilterType_FfmpegDecode, VideoFilterType_Scale,
                                             VideoFilterType_DxtEncode, VideoFilterType_HapEncode};

TEST(ProcessBuild, FrameRange) {
    // In and out points count from the first source frame and both ends are inclusive. For a
    // source of 1000 to 1010, in point 5 gives 1005 and an unset out point gives 1010. In and out
    // both 0 select exactly one frame, so 0 must not be read as unset.
    const struct {
        int64_t start, end;
        int32_t in, out;
        int64_t first, last;
    } ok[] = {
        {0, 99, -1, -1, 0, 99},          {0, 99, 10, 19, 10, 19},  {0, 99, 0, 0, 0, 0},
        {1000, 1010, 5, -1, 1005, 1010}, {0, 99, 50, 500, 50, 99},  // out point past the end: clamped
    };
    for (const auto &c : ok) {
        testing::internal::CaptureStdout();
        const HapProcessFrameRange r = compute_process_frame_range(c.start, c.end, c.in, c.out);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(r.first, c.first) << c.in << " " << c.out;
        EXPECT_EQ(r.last, c.last) << c.in << " " << c.out;
        // Something is printed exactly when the out point had to be clamped. For in 50 and out 500
        // on a source ending at 99, 0 + 500 is above 99, so a message is due; an unset out point
        // stays silent.
        EXPECT_EQ(out.empty(), c.out < 0 || c.start + c.out <= c.end) << out;
    }
    // Both refusals throw the same message, so the printed lines are what tells an in point past
    // the source (100 > 99) from one past the out point (20 > 10).
    testing::internal::CaptureStdout();
    EXPECT_EQ(message_of([] { compute_process_frame_range(0, 99, 100, -1); }), "Invalid start/end range");
    EXPECT_EQ(message_of([] { compute_process_frame_range(0, 99, 20, 10); }), "Invalid start/end range");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Invalid frame range range : StartF : 100 > src End frame : 99\n"
              "Invalid frame range range : StartF : 20 > End frame : 10\n");
}

TEST(ProcessBuild, CropChecks) {
    uint32_t w = 0, h = 0;
    // The four numbers after the size are left, top, right and bottom. 64 - 30 - 30 leaves 4
    // columns and 36 - 16 - 16 leaves 4 rows, which is still accepted.
    check_crop_out_dims({PixFmt_RGBA8, 64, 36, 30, 16, 30, 16}, &w, &h);
    EXPECT_EQ(w, 4u);
    EXPECT_EQ(h, 4u);
    testing::internal::CaptureStdout();
    EXPECT_EQ(message_of([&] {
                  // One more column off the left leaves 64 - 31 - 30 = 3, which is refused, so
                  // together with the case above this pins the smallest accepted width at 4.
                  check_crop_out_dims({PixFmt_RGBA8, 64, 36, 31, 0, 30, 0}, &w, &h);
              }),
              "Invalid horizontal crop");
    EXPECT_EQ(message_of([&] {
                  // Cropping 40 of 36 rows must be reported as -4: the remainder has to be
                  // computed as a signed value, or it would wrap to a huge height and look valid.
                  check_crop_out_dims({PixFmt_RGBA8, 64, 36, 0, 40, 0, 0}, &w, &h);
              }),
              "Invalid vertical crop");
    fflush(stdout);
    // Each diagnostic is a whole line, nothing left over for the next one.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR : Check after crop dim : Invalid horizontal crop : 3\n"
              "ERROR : Check after crop dim : Invalid vertical crop : -4\n");

    // Offsets have to fall on whole chroma samples. 4:2:0 needs even left and top, 4:2:2 needs an
    // even left but takes an odd top, and 4:4:4 and RGBA take odd edges. UYVYA and V210 are
    // refused even at even offsets, and an undefined layout is refused with no crop at all.
    const struct {
        PixFmt f;
        uint32_t l, t, r, b;
        bool ok;
    } cases[] = {
        {PixFmt_YUV420, 1, 0, 0, 0, false}, {PixFmt_YUV420, 2, 2, 0, 0, true},     {PixFmt_YUV420, 2, 1, 0, 0, false},
        {PixFmt_YUV422, 2, 1, 0, 0, true},  {PixFmt_YUV444, 1, 1, 1, 1, true},     {PixFmt_RGBA8, 1, 1, 1, 1, true},
        {PixFmt_UYVY, 2, 1, 2, 0, true},    {PixFmt_UYVY, 1, 0, 0, 0, false},      {PixFmt_UYVYA, 2, 0, 0, 0, false},
        {PixFmt_V210, 6, 0, 0, 0, false},   {PixFmt_Undefined, 0, 0, 0, 0, false},
    };
    testing::internal::CaptureStdout();
    for (const auto &c : cases)
        EXPECT_EQ(is_crop_compatible_pix_fmt({c.f, 64, 36, c.l, c.t, c.r, c.b}), c.ok) << c.f << " " << c.l;
    testing::internal::GetCapturedStdout();
}

TEST(ProcessBuild, DecodeLayoutAndFrameRates) {
    MediaInfo *info = new_media_info();
    testing::internal::CaptureStdout();
    // A planar 10-bit 4:2:2 layout passes through unchanged. The two layouts after it fall back to
    // 8-bit RGB, where the flag decides the fourth channel: RGBA8 when alpha is wanted, RGBX8 when
    // it is not.
    info->pix_fmt = PixFmt_YUV422_10;
    EXPECT_EQ(get_out_pix_fmt_for_ffmpeg_decoding(info, false), PixFmt_YUV422_10);
    info->pix_fmt = PixFmt_UYVYA;
    EXPECT_EQ(get_out_pix_fmt_for_ffmpeg_decoding(info, true), PixFmt_RGBA8);
    info->pix_fmt = PixFmt_YUVA420;
    EXPECT_EQ(get_out_pix_fmt_for_ffmpeg_decoding(info, false), PixFmt_RGBX8);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Unsupported pix fmt for scaling : Packed UYVY A (422)\n"
              "Warning : Unsupported pix fmt for scaling : 25\n"
              "Unsupported pix fmt for scaling : Planar YUVA 422\n");

    ContextPtr ctx(create_hap_standalone_process());
    info->fps = ZRational{30000, 1001};
    // The probe record now belongs to the context and the test does not free it separately.
    ctx->src_info = info;
    ctx->src_interpret = new HapStandMediaSrcInterpret();
    // The custom value is read for choice 10. 29.97 becomes 299700/10000, left unreduced, and
    // 23.976023976 becomes 239760/10000 because digits past the fourth decimal are lost. A refused
    // value gives 25/1 and not the source's 30000/1001.
    const struct {
        bool use_custom;
        uint32_t interpret;
        double custom;
        ZRational fps;
    } cases[] = {
        {true, 3, 0, {25, 1}},         // the custom rate of the setting wins (25/1 after creation)
        {false, 0, 0, {30000, 1001}},  // the source's
        {false, 8, 0, {60000, 1001}},  // a fixed choice
        {false, 10, 29.97, {299700, 10000}},
        {false, 10, 23.976023976, {239760, 10000}},  // kept to four decimals
        {false, 10, 1.0, {25, 1}},                   // refused
    };
    // The capture spans the whole table, so the single expected warning also shows that the five
    // accepted rows log nothing.
    testutil::LogCapture log;
    for (const auto &c : cases) {
        ctx->video_interp.use_custom_fps = c.use_custom;
        ctx->src_interpret->interpret_fps = c.interpret;
        ctx->src_interpret->custom_fps = c.custom;
        const ZRational r = get_process_output_fps(ctx.get());
        EXPECT_EQ(r.num, c.fps.num) << c.interpret << " " << c.custom;
        EXPECT_EQ(r.den, c.fps.den) << c.interpret << " " << c.custom;
    }
    EXPECT_EQ(log.take(), "WARNING invalid custom fps :  1\n");
}

TEST(ProcessBuild, SourceChecks) {
    testutil::TempDir dir;
    const std::string prores = make_clip(dir, "a.mov", "-c:v prores_ks -profile:v 3");
    ContextPtr ctx = encode_context(prores);
    free_media_info(&ctx->src_info);
    EXPECT_EQ(message_of([&] { build_hap_standalone_process(ctx.get()); }), "No main input file");

    // Assigning a new context destroys the previous one, so no case starts from what a failed
    // build left behind.
    ctx = encode_context(prores);
    ctx->src_info->have_video = false;
    EXPECT_EQ(message_of([&] { build_hap_standalone_process(ctx.get()); }), "No supported video for main input file");

    ctx = encode_context(prores);
    // The clip is ProRes, and this mode reuses the HAP data of its source, so there is nothing for
    // it to work on.
    ctx->mode = kHapProcessModeSmart;
    EXPECT_EQ(message_of([&] { build_hap_standalone_process(ctx.get()); }), "No hap source for conform mode");

    // The clip has frames 0 to 9, so 10 is the first value outside it for the start as well as for
    // the end. The last row is inside the file but reversed, which needs a check of its own.
    const struct {
        int64_t start, end;
        const char *message;
    } ranges[] = {
        {10, -1, "Invalid start frame"},
        {0, 10, "Invalid end frame (outside file)"},
        {5, 4, "Invalid end frame (before start frame)"},
    };
    for (const auto &r : ranges) {
        ctx = encode_context(prores);
        ctx->video_interp.start_frame = r.start;
        ctx->video_interp.end_frame = r.end;
        EXPECT_EQ(message_of([&] { build_hap_standalone_process(ctx.get()); }), r.message);
    }
    ctx = encode_context(prores);
    ctx->src_info->nb_frames = 0;
    EXPECT_EQ(message_of([&] { build_hap_standalone_process(ctx.get()); }), "Invalid duration main input file");

    // No video output: nothing of the video is built.
    ctx = encode_context(prores);
    // The source still has valid video here, so it is the mode alone that keeps the slots, the
    // demuxer and the frame count empty.
    ctx->mode = kHapProcessModeNoVideo;
    build_hap_standalone_process(ctx.get());
    EXPECT_EQ(ctx->frame_pool.slots, nullptr);
    EXPECT_EQ(ctx->video_demuxer, nullptr);
    EXPECT_EQ(ctx->nb_frames_to_process, 0u);
}

TEST(ProcessBuild, EncodePipelines) {
    testutil::TempDir dir;
    const std::string prores = make_clip(dir, "p.mov", "-c:v prores_ks -profile:v 3");
    const std::string hap = make_clip(dir, "h.mov", "-c:v hap -format hap");

    {  // Plain encode: decode, conversion to RGBX8, textures, HAP frame, in every slot.
        ContextPtr ctx = encode_context(prores);
        // Both points are inclusive, so 2 to 5 gives 5 - 2 + 1 = 4 frames to process.
        ctx->video_interp.in_point = 2;
        ctx->video_interp.out_point = 5;
        build_hap_standalone_process(ctx.get());
        EXPECT_EQ(ctx->nb_frames_to_process, 4u);
        EXPECT_EQ(ctx->fps.num, 25u);
        EXPECT_EQ(ctx->fps.den, 1u);
        EXPECT_EQ(ctx->hap_codec, HapCodec_HAP);
        EXPECT_FALSE(ctx->use_src_alpha);
        // Such small pictures stay far from the limit on bytes in flight, so the pool gets its
        // full two slots a thread. The assertions stop the test before the loop can follow a
        // missing tree.
        ASSERT_EQ(ctx->frame_pool.nb_slots, 2 * ctx->nb_threads);
        ASSERT_EQ(ctx->frame_pool.frames.count, ctx->frame_pool.nb_slots);
        ASSERT_NE(ctx->video_demuxer, nullptr);
        for (uint32_t s = 0; s < ctx->frame_pool.nb_slots; ++s) {
            ASSERT_NE(ctx->frame_pool.slots[s].tree, nullptr);
            EXPECT_EQ(ctx->frame_pool.slots[s].tree->nb_branches, 1u);
            EXPECT_EQ(branch_types(ctx.get(), s, 0), kProresEncode);
        }
    }
    {  // A layout the encoder takes at the target size needs no conversion.
        ContextPtr ctx = encode_context(hap);
        build_hap_standalone_process(ctx.get());
        EXPECT_EQ(branch_types(ctx.get(), 0, 0),
                  (std::vector<uint32_t>{VideoFilterType_HapDecode, VideoFilterType_DxtDecode,
                                         VideoFilterType_DxtEncode, VideoFilterType_HapEncode}));
    }
    {  // A 4:2:2 crop with an odd left edge goes through the intermediate layout first; an even
        // one is cropped in place. Then a scale to the target size.
        const struct {
            // The target stays 64x36 while the crop leaves 61 or 60 columns, so both rows need a
            // final Scale. That last Scale also delivers the encoder's layout, which is why the
            // even crop needs no conversion in front.
            uint32_t left;
            std::vector<uint32_t> types;
        } cases[] = {
            {3,
             {VideoFilterType_FfmpegDecode, VideoFilterType_Scale, VideoFilterType_Crop, VideoFilterType_Scale,
              VideoFilterType_DxtEncode, VideoFilterType_HapEncode}},
            {4,
             {VideoFilterType_FfmpegDecode, VideoFilterType_Crop, VideoFilterType_Scale, VideoFilterType_DxtEncode,
              VideoFilterType_HapEncode}},
        };
        for (const auto &c : cases) {
            ContextPtr ctx = encode_context(prores);
            alloc_crop_params(ctx.get(), 1);
            ctx->hap_params.crop_items[0].crop_l = c.left;
            testing::internal::CaptureStdout();
            build_hap_standalone_process(ctx.get());
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(branch_types(ctx.get(), 0, 0), c.types) << c.left;
        }
    }
    {  // A quarter turn of a 4:2:2 source: conversion, rotation, the output is portrait.
        ContextPtr ctx = encode_context(prores);
        ctx->hap_params.transform_mode = 1;
        // The target describes the picture after the turn, so 64x36 becomes 36x64. Since the
        // rotated picture already has this size, no second Scale follows.
        ctx->target_width = 36;
        ctx->target_height = 64;
        build_hap_standalone_process(ctx.get());
        EXPECT_EQ(
            branch_types(ctx.get(), 0, 0),
            (std::vector<uint32_t>{VideoFilterType_FfmpegDecode, VideoFilterType_Scale, VideoFilterType_RotateFlip,
                                   VideoFilterType_DxtEncode, VideoFilterType_HapEncode}));
    }
    {  // Multicrop: branch 0 decodes and converts, one branch and one output per item.
        ContextPtr ctx = encode_context(prores);
        ctx->hap_params.is_multicrop = true;
        alloc_crop_params(ctx.get(), 3);
        // Item 0 is the left half (64 - 32 = 32 columns), item 1 the right half with a rotation,
        // and item 2 the whole picture. Item 2 needs neither crop nor resize, so its branch starts
        // directly at the DXT encoder.
        ctx->hap_params.crop_items[0] = {0, 0, 32, 0, 32, 36, 0};
        ctx->hap_params.crop_items[1] = {32, 0, 0, 0, 32, 36, 1};
        ctx->hap_params.crop_items[2] = {0, 0, 0, 0, 64, 36, 0};
        // The context was created with room for one path, so the list is replaced by one that
        // holds a path for each of the three items.
        free_cross_str_array(&ctx->out_hap_paths);
        alloc_cross_str_array(&ctx->out_hap_paths, 3);
        for (int k = 0; k < 3; ++k)
            cross_str_array_add(&ctx->out_hap_paths, dir.file("m" + std::to_string(k) + ".mov").c_str());
        build_hap_standalone_process(ctx.get());
        const VideoGraphTree *tree = ctx->frame_pool.slots[0].tree;
        EXPECT_EQ(tree->nb_branches, 4u);
        EXPECT_EQ(tree->output_connections.count, 3u);
        EXPECT_EQ(branch_types(ctx.get(), 0, 0),
                  (std::vector<uint32_t>{VideoFilterType_FfmpegDecode, VideoFilterType_Scale}));
        EXPECT_EQ(branch_types(ctx.get(), 0, 1),
                  (std::vector<uint32_t>{VideoFilterType_Crop, VideoFilterType_DxtEncode, VideoFilterType_HapEncode}));
        EXPECT_EQ(branch_types(ctx.get(), 0, 2),
                  (std::vector<uint32_t>{VideoFilterType_Crop, VideoFilterType_RotateFlip, VideoFilterType_DxtEncode,
                                         VideoFilterType_HapEncode}));
        EXPECT_EQ(branch_types(ctx.get(), 0, 3),
                  (std::vector<uint32_t>{VideoFilterType_DxtEncode, VideoFilterType_HapEncode}));
        // Branch 0 feeds the others and has no output itself, hence output k comes from branch k +
        // 1.
        for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(tree->output_connections.array[k].src_graph, k + 1);
    }
}

TEST(ProcessBuild, SmartPipelines) {
    testutil::TempDir dir;
    const std::string hapa = make_clip(dir, "a.mov", "-c:v hap -format hap_alpha", "64x36");
    const std::string hap = make_clip(dir, "h.mov", "-c:v hap -format hap", "64x36");
    // This mode takes its codec from conform_params, so the codec that encode_context stores in
    // encode_params is left at its default.
    auto smart = [](const std::string &path, uint32_t codec) {
        ContextPtr ctx = encode_context(path);
        ctx->mode = kHapProcessModeSmart;
        ctx->conform_params.codec = codec;
        return ctx;
    };
    {  // HAP Alpha to HAP keeps the colour blocks: no pixel is decoded.
        ContextPtr ctx = smart(hapa, 0);
        build_hap_standalone_process(ctx.get());
        EXPECT_EQ(ctx->hap_codec, HapCodec_HAP);
        EXPECT_EQ(branch_types(ctx.get(), 0, 0),
                  (std::vector<uint32_t>{VideoFilterType_HapDecode, VideoFilterType_DxtCropConvert,
                                         VideoFilterType_HapEncode}));
    }
    {  // Same codec, no crop: unpack and pack again.
        ContextPtr ctx = smart(hap, 0);
        build_hap_standalone_process(ctx.get());
        EXPECT_EQ(branch_types(ctx.get(), 0, 0),
                  (std::vector<uint32_t>{VideoFilterType_HapDecode, VideoFilterType_HapEncode}));
    }
    EXPECT_EQ(message_of([&] {
                  // The build refuses this conversion instead of quietly falling back to decoding
                  // and encoding the pixels. The context lives inside the lambda, so the throw
                  // also destroys it.
                  ContextPtr ctx = smart(hap, 2);
                  build_hap_standalone_process(ctx.get());
              }),
              "Hap codec conversion unsupported for HAP In");
    testing::internal::CaptureStdout();
    EXPECT_EQ(message_of([&] {
                  ContextPtr ctx = smart(hap, 0);
                  // No crop explains 60 columns from a source of 64, and these pipelines do not
                  // resize, so the mismatch has to stop the build.
                  ctx->target_width = 60;
                  build_hap_standalone_process(ctx.get());
              }),
              "Internal error in output resolution evaluation of smart rendering (please contact support)");
    const std::string printed = testing::internal::GetCapturedStdout();
    // The first line names the output file in a temporary directory, so it is cut off here and
    // checked by its prefix below. Its position also shows that the output is opened before the
    // dimensions are compared.
    EXPECT_EQ(printed.substr(printed.find('\n') + 1),
              "Single output smart render : Target dim (64 x 36) != Expected dim (60 x 36)\n");
    EXPECT_EQ(printed.rfind("INFO : Output file : ", 0), 0u) << printed;
}

}  // namespace

// The frames in flight hold their bytes, not one frame a worker: up to the budget, and one
// frame at least, whatever the workers. Pictures of 4K and less keep a slot a worker on
// eight workers, as before; a 15360x8640 picture has one slot on one worker as on 32.
TEST(ProcessBuild, FramesInFlightFollowTheirBytes) {
    testutil::TempDir dir;
    const std::string prores = make_clip(dir, "p.mov", "-c:v prores_ks -profile:v 3");
    // The rows at 4096x4096 and 4096x4097 enclose the limit for separate reads: one extra row of
    // pixels switches them on while the frame count stays at 4. From 3840x2160 to 7680x4320 the
    // pixels grow fourfold and the count drops from 8 to 2.
    const struct {
        uint32_t width, height;
        uint32_t at_eight;  // frames in flight on eight workers
        bool reads_apart;   // the source's reads on a thread of their own
    } sizes[] = {{64, 36, 8, false}, {3840, 2160, 8, false}, {4096, 4096, 4, false}, {4096, 4097, 4, true},
                 {7680, 4320, 2, true}, {15360, 8640, 1, true}};
    for (const auto &s : sizes) {
        for (uint32_t workers : {1u, 8u, 32u}) {
            SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height) + ", " + std::to_string(workers) +
                         " workers");
            ContextPtr ctx = encode_context(prores);
            // Just the recorded sizes change and nothing is built or decoded, so a 64x36 clip can
            // stand for a picture of any size.
            ctx->src_info->width = ctx->target_width = s.width;
            ctx->src_info->height = ctx->target_height = s.height;
            // The pool made with the context depends on the machine, so it is released and
            // allocated again to get a known worker count. The call takes half the wanted number:
            // 4 has to yield at least 8 workers for the small sizes to reach 8 frames.
            mp_intra_free(&ctx->frame_pool);
            mp_intra_alloc_workers(&ctx->frame_pool, workers / 2);
            const uint32_t frames = process_frames_in_flight(ctx.get());
            EXPECT_GE(frames, 1u);
            EXPECT_LE(frames, ctx->frame_pool.nb_workers);
            // A single frame is allowed even when it alone exceeds the budget, as otherwise very
            // large pictures could not be processed at all. The byte limit therefore holds from
            // two frames up.
            if (frames > 1) {
                EXPECT_LE(frames * process_frame_bytes(ctx.get()), kFramesInFlightBytes);
            }
            if (workers == 8) {
                EXPECT_EQ(frames, s.at_eight);
            }
            EXPECT_EQ(process_reads_apart(ctx.get()), s.reads_apart);
        }
    }
}
