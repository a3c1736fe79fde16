// The renderer on the recording device: tiles, uploads, pipeline choice, vertices and
// passes, read from what it records. No display needed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "pipeline/source/video_frame_access.h"
#include "platform/core/main_queue.h"
#include "platform/core/off_main.h"
#include "platform/gpu/recording_device.h"
#include "preview_fixture.h"
#include "ui/preview/gpu_pvw_task_renderer.h"
#include "uitest/uitest.h"

namespace {

using pvwtest::FramePtr;

struct Rig {
    std::shared_ptr<gpu::RecordingDevice> device = std::make_shared<gpu::RecordingDevice>();
    std::unique_ptr<gpu::RecordingLayer> layer;
    std::unique_ptr<GpuPvwTaskRenderer> r;
    explicit Rig(double w = 400, double h = 300) {
        layer = std::make_unique<gpu::RecordingLayer>(device, w, h);
        r = GpuPvwTaskRenderer::initWithView(layer.get());
    }
    // The frame as if the frame access had given it, cut into tiles and uploaded.
    void show(VideoFrame *f) {
        HapStandGpuPvwContent &c = r->content;
        c.video_size_i = GpuUint32Size{f->width, f->height};
        c.video_size = GpuSize{double(f->width), double(f->height)};
        const bool tex = !f->is_raw;
        tiles_info_compute(&c.tiles_info, f->width, f->height, c.gpu_max_tex_size,
                           tex ? uint32_t(PixFmt_Undefined) : uint32_t(f->pix_fmt),
                           tex ? uint32_t(f->data_descriptor) : uint32_t(VideoFrameUnknown));
        c.current_demuxing_frame = c.current_scaling_frame = f;
        r->refresh_gpu_tex();
        r->refresh_vertex_and_draw();
    }
    const gpu::RecordingTexture &tex(size_t i) const {
        return static_cast<const gpu::RecordingTexture &>(*r->video_tex->array_textures.at(i));
    }
};

std::vector<std::string> pipelines_used(const gpu::RenderPass &pass) {
    std::vector<std::string> names;
    for (const gpu::Command &c : pass.commands)
        if (c.kind == gpu::CommandKind::SetPipeline) names.push_back(c.pipeline->label());
    return names;
}

// The pipeline of the picture pass ("none" without one).
std::string picture_pipeline(const gpu::RenderPass &pass) {
    const std::vector<std::string> used = pipelines_used(pass);
    return used.size() > 1 && used[1] != "fill_color" ? used[1] : std::string("none");
}

class PreviewRecording : public uitest::UiTest {};

TEST_F(PreviewRecording, BuildsEveryPipelineOnceAndReportsAFailingOne) {
    Rig rig;
    ASSERT_TRUE(rig.r);
    EXPECT_FALSE(rig.r->error.has_value());
    EXPECT_EQ(rig.r->arr_ui_pipelines.size(), 4u);
    EXPECT_EQ(rig.r->img_pipelines.size(), 29u);
    EXPECT_EQ(rig.r->arr_ui_pipelines[1]->label(), "checker");
    EXPECT_EQ(rig.r->arr_ui_pipelines[1]->descriptor().blend, gpu::BlendMode::Premultiplied);
    EXPECT_EQ(rig.r->img_pipelines["yuva444p12le_full_droit"]->descriptor().fragment_function.constant, 14);
    EXPECT_EQ(rig.r->img_pipelines["yuva444p12le_full_droit"]->descriptor().blend, gpu::BlendMode::Straight);

    const struct {
        const char *failing, *error;
    } cases[] = {{"custom_check", "Failed to create ui pipeline"}, {"yuv444p_full", "Failed to create img pipeline"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.failing);
        auto dev = std::make_shared<gpu::RecordingDevice>();
        dev->failing_pipelines.insert(c.failing);
        gpu::RecordingLayer layer(dev, 100, 100);
        auto r = GpuPvwTaskRenderer::initWithView(&layer);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->error.value_or(""), c.error);
    }
}

// Ahead of the first preview the renderer's pipelines are built one per pass of the main
// queue (a window that opens the preview then compiles no shader at once), each as the
// renderer asks for it, so that the device's kept pipeline is the one it finds.
TEST_F(PreviewRecording, BuildsItsPipelinesAheadOnePerPass) {
    struct Counting : gpu::RecordingDevice {
        std::vector<std::string> built;
        gpu::RenderPipelineStateRef new_render_pipeline_state(const gpu::RenderPipelineDescriptor &d,
                                                              std::string *error) override {
            built.push_back(d.label + "|" + d.fragment_function.name + "|" +
                            std::to_string(d.fragment_function.constant ? int(*d.fragment_function.constant) : -1) +
                            "|" + std::to_string(int(d.blend)));
            return gpu::RecordingDevice::new_render_pipeline_state(d, error);
        }
    };
    auto dev = std::make_shared<Counting>();
    GpuPvwTaskRenderer::build_pipelines_in_passes(dev);
    EXPECT_TRUE(dev->built.empty());
    for (size_t pass = 1; pass <= 3; ++pass) {
        main_queue::run_pending();
        EXPECT_EQ(dev->built.size(), pass);
    }
    drain();
    const std::vector<std::string> ahead = dev->built;
    EXPECT_EQ(ahead.size(), 33u);
    GpuPvwTaskRenderer::build_pipelines_in_passes(dev);  // once per device
    drain();
    EXPECT_EQ(dev->built.size(), 33u);

    dev->built.clear();
    gpu::RecordingLayer layer(dev, 100, 100);
    auto r = GpuPvwTaskRenderer::initWithView(&layer);
    ASSERT_TRUE(r);
    EXPECT_EQ(dev->built, ahead);
}

TEST_F(PreviewRecording, CutsFramesIntoTilesOfAtMost256) {
    const struct {
        uint32_t w, h, fmt, desc;
        uint32_t count, planes;
        int32_t kinds[4];
        uint32_t last_w, last_h;  // plane 0 of the last tile
        uint32_t last_tex_w, last_tex_h;
    } cases[] = {
        {1920, 1080, PixFmt_RGBA8, VideoFrameUnknown, 40, 1, {0, 8, 8, 8}, 128, 56, 128, 56},
        {256, 256, PixFmt_RGBX8, VideoFrameUnknown, 1, 1, {0, 8, 8, 8}, 256, 256, 256, 256},
        {600, 300, PixFmt_YUVA444_10, VideoFrameUnknown, 6, 4, {3, 3, 3, 3}, 88, 44, 88, 44},
        {300, 20, PixFmt_YUV444, VideoFrameUnknown, 2, 3, {2, 2, 2, 8}, 44, 20, 44, 20},
        {512, 512, PixFmt_Undefined, VideoFrameDxtData_HAPQA, 4, 2, {5, 7, 8, 8}, 256, 256, 256, 256},
        {1918, 1078, PixFmt_Undefined, VideoFrameDxtData_HAP, 40, 1, {4, 8, 8, 8}, 126, 54, 128, 56},
        {100, 30, PixFmt_Undefined, VideoFrameDxtData_HAPR, 1, 1, {6, 8, 8, 8}, 100, 30, 100, 32},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " fmt " + std::to_string(c.fmt));
        ArrayGpuTextureTileInfo t;
        tiles_info_init(&t);
        tiles_info_compute(&t, c.w, c.h, GpuUint32Size{256, 256}, c.fmt, c.desc);
        ASSERT_EQ(t.count, c.count);
        const GpuTextureTileInfo &last = t.array[t.count - 1];
        EXPECT_EQ(last.planes_count, c.planes);
        for (int p = 0; p < 4; ++p) EXPECT_EQ(last.plane_kind[p], c.kinds[p]) << p;
        EXPECT_EQ(last.plane_size[0].w, c.last_w);
        EXPECT_EQ(last.plane_size[0].h, c.last_h);
        EXPECT_EQ(last.texture_size[0].w, c.last_tex_w);
        EXPECT_EQ(last.texture_size[0].h, c.last_tex_h);
        EXPECT_EQ(last.plane_origin[0].w + last.plane_size[0].w, c.w);
        EXPECT_EQ(last.plane_origin[0].h + last.plane_size[0].h, c.h);
        EXPECT_FLOAT_EQ(last.norm_rect[0] + last.norm_rect[2], 1.0f);
        if (t.count == 1) {
            const float one[4] = {0, 0, 1, 1};
            EXPECT_EQ(std::memcmp(last.norm_rect, one, sizeof(one)), 0);
        }
        tiles_info_free(&t);
    }
}

TEST_F(PreviewRecording, RefusesLayoutsNoPipelineDrawsAndZeroSizes) {
    ArrayGpuTextureTileInfo t;
    tiles_info_init(&t);
    const struct {
        uint32_t fmt, desc;
        const char *what;
    } refused[] = {{PixFmt_YUV420, VideoFrameUnknown, "Unknown pixel data plane fmt"},
                   {PixFmt_Undefined, VideoFramePngData, "Unknown frame data"}};
    for (const auto &c : refused) {
        try {
            tiles_info_compute(&t, 64, 64, GpuUint32Size{256, 256}, c.fmt, c.desc);
            ADD_FAILURE() << "accepted " << c.what;
        } catch (const std::exception &e) {
            EXPECT_STREQ(e.what(), c.what);
        }
        EXPECT_EQ(t.count, 0u);
    }
    tiles_info_compute(&t, 0, 64, GpuUint32Size{256, 256}, PixFmt_RGBA8, VideoFrameUnknown);
    EXPECT_EQ(t.count, 0u);
    tiles_info_compute(&t, 64, 64, GpuUint32Size{3, 256}, PixFmt_RGBA8, VideoFrameUnknown);
    EXPECT_EQ(t.count, 0u);
    tiles_info_free(&t);
}

TEST_F(PreviewRecording, UploadsTextureBlocksUndecodedTileByTile) {
    const struct {
        VideoFrameDataDescriptor d;
        gpu::PixelFormat f0;
        uint32_t bb;
    } cases[] = {{VideoFrameDxtData_HAP, gpu::PixelFormat::BC1_RGBA, 8},
                 {VideoFrameDxtData_HAPQ, gpu::PixelFormat::BC3_RGBA, 16}};
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.d));
        Rig rig;
        FramePtr f = pvwtest::texture_frame(520, 300, c.d, 3);
        rig.show(f.get());
        EXPECT_FALSE(rig.r->have_video_frame_error);
        ASSERT_EQ(rig.r->video_tex->array_textures.size(), 6u);  // 3 columns x 2 rows
        for (size_t i = 0; i < 6; ++i) {
            const GpuTextureTileInfo &tile = rig.r->content.tiles_info.array[i];
            const gpu::RecordingTexture &t = rig.tex(i);
            EXPECT_EQ(t.pixel_format(), c.f0);
            EXPECT_EQ(t.upload_count, 1u);
            const uint32_t row_bytes = (tile.plane_size[0].w + 3) / 4 * c.bb;
            const uint32_t rows = (tile.plane_size[0].h + 3) / 4;
            ASSERT_EQ(t.data.size(), size_t(row_bytes) * rows);
            for (uint32_t r = 0; r < rows; ++r) {
                const uint8_t *src = f->data[0] + (tile.plane_origin[0].h / 4 + r) * f->linesize[0] +
                                     tile.plane_origin[0].w / 4 * c.bb;
                ASSERT_EQ(std::memcmp(t.data.data() + size_t(r) * row_bytes, src, row_bytes), 0) << "tile " << i;
            }
        }
    }
}

TEST_F(PreviewRecording, APlaneShorterThanItsTilesDrawsTheErrorFrame) {
    Rig rig;
    FramePtr good = pvwtest::raw_frame(300, 300, PixFmt_RGBA8);
    rig.show(good.get());
    EXPECT_FALSE(rig.r->have_video_frame_error);
    ASSERT_EQ(rig.r->video_tex->array_textures.size(), 4u);

    FramePtr shrt = pvwtest::raw_frame(300, 300, PixFmt_RGBA8, 9);
    shrt->frame_index = 1;
    shrt->data_size[0] = uint32_t(shrt->linesize[0] * 299);  // one row short
    rig.show(shrt.get());
    EXPECT_TRUE(rig.r->have_video_frame_error);
    const gpu::RenderPass &pass = rig.layer->last;
    EXPECT_EQ(pipelines_used(pass), (std::vector<std::string>{"checker", "fill_color"}));
    bool red = false;
    for (const gpu::Command &c : pass.commands)
        if (c.kind == gpu::CommandKind::SetFragmentBytes && c.bytes[0] == 1 && c.bytes[1] == 0 && c.bytes[2] == 0)
            red = true;
    EXPECT_TRUE(red);
    // A frame whose size differs from the layout's is refused the same way.
    FramePtr other = pvwtest::raw_frame(200, 300, PixFmt_RGBA8, 9);
    other->frame_index = 2;
    rig.r->content.current_scaling_frame = other.get();
    rig.r->refresh_gpu_tex();
    EXPECT_TRUE(rig.r->have_video_frame_error);
    // The next good frame clears the error.
    good->frame_index = 3;
    rig.show(good.get());
    EXPECT_FALSE(rig.r->have_video_frame_error);
}

TEST_F(PreviewRecording, ClearForgetsTheLayoutSoTheSameLayoutMakesTexturesAgain) {
    Rig rig;
    FramePtr f = pvwtest::raw_frame(64, 64, PixFmt_RGBX8);
    rig.show(f.get());
    ASSERT_TRUE(rig.r->video_tex->have_tex());
    rig.r->video_tex->clear();
    EXPECT_FALSE(rig.r->video_tex->have_tex());
    f->frame_index = 5;
    rig.show(f.get());
    EXPECT_TRUE(rig.r->video_tex->have_tex());
}

TEST_F(PreviewRecording, ChoosesThePipelineByFrameViewAndInterpretation) {
    FramePtr rgba = pvwtest::raw_frame(8, 8, PixFmt_RGBA8), argb = pvwtest::raw_frame(8, 8, PixFmt_ARGB8),
             rgbx = pvwtest::raw_frame(8, 8, PixFmt_RGBX8), y8 = pvwtest::raw_frame(8, 8, PixFmt_YUV444),
             y10 = pvwtest::raw_frame(8, 8, PixFmt_YUV444_10), ya10 = pvwtest::raw_frame(8, 8, PixFmt_YUVA444_10),
             y12 = pvwtest::raw_frame(8, 8, PixFmt_YUV444_12), ya12 = pvwtest::raw_frame(8, 8, PixFmt_YUVA444_12),
             grey = pvwtest::raw_frame(8, 8, PixFmt_Grey8);
    FramePtr hap = pvwtest::texture_frame(8, 8, VideoFrameDxtData_HAP), hapa = pvwtest::texture_frame(8, 8, VideoFrameDxtData_HAPA),
             hapq = pvwtest::texture_frame(8, 8, VideoFrameDxtData_HAPQ), hapqa = pvwtest::texture_frame(8, 8, VideoFrameDxtData_HAPQA),
             hapao = pvwtest::texture_frame(8, 8, VideoFrameDxtData_HAPAlphaOnly), hapr = pvwtest::texture_frame(8, 8, VideoFrameDxtData_HAPR);
    const struct {
        const VideoFrame *f;
        uint32_t channel;
        bool alpha;
        uint32_t interp, range;
        const char *name;
        std::vector<int> planes;
    } cases[] = {
        {rgba.get(), 0, true, 0, 1, "rgba_to_rgba_premult", {0}},
        {rgba.get(), 0, true, 1, 1, "rgba_to_rgba_droit", {0}},
        {rgba.get(), 0, false, 1, 1, "rgbx_to_rgb", {0}},  // RGBA view without kept alpha: RGB
        {rgba.get(), 2, true, 0, 1, "rgba_to_a", {0}},
        {rgba.get(), 7, false, 0, 1, "fill_white", {0}},  // any other value: alpha view
        {hapr.get(), 1, true, 0, 1, "rgbx_to_rgb", {0}},
        {hapa.get(), 0, true, 1, 1, "rgba_to_rgba_droit", {0}},
        {argb.get(), 0, true, 0, 1, "argb_to_rgba_premult", {0}},
        {argb.get(), 1, true, 0, 1, "argb_to_rgb", {0}},
        {argb.get(), 2, true, 0, 1, "argb_to_a", {0}},
        {hap.get(), 0, true, 0, 1, "rgbx_to_rgb", {0}},
        {rgbx.get(), 2, true, 0, 1, "fill_white", {0}},
        {hapqa.get(), 1, true, 0, 1, "hapq_to_rgb", {0}},
        {hapqa.get(), 0, true, 1, 1, "hapqa_to_rgba_droit", {0, 1}},
        {hapqa.get(), 2, true, 0, 1, "grey_to_rgb", {1}},
        {hapqa.get(), 2, false, 0, 1, "fill_white", {0}},
        {hapq.get(), 0, true, 0, 1, "hapq_to_rgb", {0}},
        {hapao.get(), 0, true, 0, 1, "grey_to_rgb", {0}},
        {y8.get(), 0, true, 0, 0, "yuv444p_legal", {0, 1, 2}},
        {y8.get(), 1, true, 0, 1, "yuv444p_full", {0, 1, 2}},
        {y10.get(), 0, false, 0, 0, "yuv444p10le_legal", {0, 1, 2}},
        {ya10.get(), 1, true, 0, 1, "yuv444p10le_full", {0, 1, 2}},
        {ya10.get(), 0, true, 1, 0, "yuva444p10le_legal_droit", {0, 1, 2, 3}},
        {ya10.get(), 2, true, 0, 0, "grey10le_to_rgb", {3}},
        {y12.get(), 0, true, 0, 1, "yuv444p12le_full", {0, 1, 2}},
        {ya12.get(), 0, true, 0, 1, "yuva444p12le_full_premult", {0, 1, 2, 3}},
        {ya12.get(), 2, true, 0, 1, "grey12le_to_rgb", {3}},
        {ya12.get(), 2, false, 0, 1, "fill_white", {0}},
        {grey.get(), 0, true, 0, 1, "unknown_pipeline", {}},
        {nullptr, 0, true, 0, 1, "unknown_pipeline", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const GpuPvwPipelineChoice got = gpu_pvw_choose_pipeline(c.f, c.channel, c.alpha, c.interp, c.range);
        EXPECT_EQ(got.name, c.name);
        std::vector<int> got_planes(got.slot_plane, got.slot_plane + got.nb_slots);
        EXPECT_EQ(got_planes, c.planes);
    }
}

TEST_F(PreviewRecording, FitsThePictureAndDrawsItsPassesInOrder) {
    Rig rig(400, 300);
    FramePtr f = pvwtest::raw_frame(1920, 1080, PixFmt_RGBA8);
    rig.show(f.get());
    const GpuQuadCoord2DFloat q = gpu_pvw_content_get_video_quad(&rig.r->content);
    EXPECT_FLOAT_EQ(q.left, -1);
    EXPECT_FLOAT_EQ(q.right, 1);
    EXPECT_FLOAT_EQ(q.top, 0.75f);
    EXPECT_FLOAT_EQ(q.bottom, -0.75f);
    const GpuDrawVertexInfo *ranges = rig.r->arr_draw_vertex_info.array;
    EXPECT_EQ(ranges[0].vertex_start, 0u);
    EXPECT_EQ(ranges[1].vertex_start, 4u);
    EXPECT_EQ(ranges[1].vertex_count, 160u);
    EXPECT_EQ(ranges[2].vertex_start, kGpuUnsetVertexStart);
    const gpu::RenderPass &pass = rig.layer->last;
    EXPECT_EQ(pass.command_label, "CmdZelqaHapStandGpuPvw");
    EXPECT_EQ(pass.encoder_label, "EncoderMetalZelqaHapStandGpuPvw");
    EXPECT_EQ(pipelines_used(pass), (std::vector<std::string>{"checker", "rgba_to_rgba_premult"}));
    uint32_t draws = 0;
    for (const gpu::Command &c : pass.commands) draws += c.kind == gpu::CommandKind::Draw;
    EXPECT_EQ(draws, 1u + 40u);
    // Vertex 4 is the bottom-left of the first tile: top-left of the picture, one tile down.
    const float *v = pass.vertices.data() + 4 * 4;
    EXPECT_FLOAT_EQ(v[0], -1.0f);
    EXPECT_FLOAT_EQ(v[1], 0.75f - 1.5f * 256.0f / 1080.0f);
    EXPECT_FLOAT_EQ(v[2], 0.0f);
    EXPECT_FLOAT_EQ(v[3], 1.0f);

    // Letterbox clear, no background pass for an unknown mode, picture still drawn.
    const float lb[4] = {0.2f, 0.3f, 0.4f, 0.5f};
    rig.r->set_color_letterbox(lb);
    rig.r->set_bg_mode(5);
    EXPECT_EQ(pipelines_used(rig.layer->last), (std::vector<std::string>{"rgba_to_rgba_premult"}));
    EXPECT_FLOAT_EQ(rig.layer->last.clear_color[2], 0.4f);
    EXPECT_FLOAT_EQ(rig.layer->last.clear_color[3], 1.0f);

    // No drawable: nothing is presented.
    const uint32_t presented = rig.layer->presented;
    rig.layer->have_drawable = false;
    rig.r->draw_gpu();
    EXPECT_EQ(rig.layer->presented, presented);
}

TEST_F(PreviewRecording, ClampsThePanAndDrawsTheActiveZoneWithHandles) {
    Rig rig(400, 300);
    FramePtr f = pvwtest::raw_frame(200, 100, PixFmt_RGBX8);
    rig.show(f.get());
    HapStandGpuPvwContent &c = rig.r->content;
    // 1:1, panned far to the right: a picture smaller than the view stays inside it.
    c.is_zoom_fit = false;
    c.zoom_factor = 1.0;
    c.offset_pan = GpuPoint2D{500, 0};
    GpuQuadCoord2DFloat q = gpu_pvw_content_get_video_quad(&c);
    EXPECT_FLOAT_EQ(q.right, 1.0f);
    EXPECT_FLOAT_EQ(q.left, 0.0f);
    EXPECT_DOUBLE_EQ(c.offset_pan.x, 100.0);

    // Two zones, the second active; one whose geometry failed keeps a ratio of 1.
    c.offset_pan = GpuPoint2D{0, 0};
    HapStandCropInfos zones[2] = {};
    zones[0] = HapStandCropInfos{0.0f, 0.0f, 0.5f, 0.5f, 0, 1, {1, 0, 0, 1}, {}, 1.0, {200, 100}};
    zones[1] = HapStandCropInfos{0.25f, 0.25f, 0.5f, 0.5f, 1, 1, {0, 1, 0, 1}, {}, 1.0, {200, 100}};
    c.arr_crop_infos = static_cast<HapStandCropInfos *>(malloc(sizeof(zones)));
    memcpy(c.arr_crop_infos, zones, sizeof(zones));
    c.arr_crop_infos_count = c._arr_crop_infos_alloc = 2;
    rig.r->refresh_vertex_and_draw();
    EXPECT_EQ(c.index_activ_crop, 1u);
    const GpuDrawVertexInfo *ranges = rig.r->arr_draw_vertex_info.array;
    EXPECT_EQ(ranges[2].vertex_start, 8u);
    EXPECT_EQ(ranges[2].vertex_count, 20u);
    EXPECT_EQ(ranges[3].vertex_start, 28u);
    EXPECT_EQ(ranges[4].vertex_start, 32u);
    EXPECT_EQ(ranges[4].vertex_count, 36u);
    // Zone 1 spans x 150..250 and y 125..175 of the view (top-left origin): in device
    // units left -0.25, right 0.25, top 0.1667, bottom -0.1667. Handle 0 is 10 x 10 points.
    const GpuQuadCoord2DFloat h0 = c.arr_gizmo_quad_gpu_space[0];
    EXPECT_FLOAT_EQ(h0.left, -0.25f);
    EXPECT_FLOAT_EQ(h0.right, -0.25f + 0.05f);
    EXPECT_NEAR(h0.top, 1.0f / 6, 1e-6);
    EXPECT_NEAR(h0.bottom, 1.0f / 6 - 20.0f / 300, 1e-6);
    EXPECT_FLOAT_EQ(c.arr_gizmo_quad_gpu_space[4].right, 0.25f);  // the centre hit-tests the zone
    // Outline: zones in order, the active one last, then its fill (alpha 0.3) and nine handles.
    std::vector<uint32_t> starts;
    std::vector<float> alphas;
    bool in_crop = false;
    for (const gpu::Command &cmd : rig.layer->last.commands) {
        if (cmd.kind == gpu::CommandKind::SetPipeline) in_crop = cmd.pipeline->label() == "fill_color";
        if (in_crop && cmd.kind == gpu::CommandKind::Draw) starts.push_back(cmd.vertex_start);
        if (in_crop && cmd.kind == gpu::CommandKind::SetFragmentBytes) alphas.push_back(cmd.bytes[3]);
    }
    ASSERT_EQ(starts.size(), 2u + 1u + 9u);
    EXPECT_EQ(starts[0], 8u);
    EXPECT_EQ(starts[1], 18u);
    EXPECT_EQ(starts[2], 28u);
    EXPECT_EQ(starts[3], 32u);
    EXPECT_EQ(alphas, (std::vector<float>{1, 1, 0.3f, 1}));

    // Not editable: fill without handles.
    c.arr_crop_infos[1].is_editable = 0;
    rig.r->draw_gpu();
    uint32_t draws = 0;
    for (const gpu::Command &cmd : rig.layer->last.commands) draws += cmd.kind == gpu::CommandKind::Draw;
    EXPECT_EQ(draws, 1u + 1u + 3u);
}

TEST_F(PreviewRecording, DecodesTextureBlocksTheDriverLacksOnTheProcessor) {
    // Through the real frame path: a HAP file read with textures kept.
    testutil::TempDir dir;
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=64x32:rate=25 -frames:v 1 -c:v ffv1 " + dir.file("src.mov"));
    pvwtest::encode_hap(dir.file("src.mov"), dir.file("hap.mov"), "hap");
    auto dev = std::make_shared<gpu::RecordingDevice>();
    dev->missing_formats.insert(gpu::PixelFormat::BC1_RGBA);
    gpu::RecordingLayer layer(dev, 64, 32);
    auto r = GpuPvwTaskRenderer::initWithView(&layer);
    RqTaskRef task = pvwtest::task_for(dir.file("hap.mov"));
    r->set_with_task(*task);
    ASSERT_TRUE(r->content.current_scaling_frame);
    EXPECT_EQ(r->content.current_scaling_frame->pix_fmt, PixFmt_RGBX8);
    EXPECT_FALSE(r->have_video_frame_error);
    ASSERT_EQ(r->video_tex->array_textures.size(), 1u);
    EXPECT_EQ(r->video_tex->array_textures[0]->pixel_format(), gpu::PixelFormat::RGBA8Unorm);
    r->draw_gpu();  // binding does not draw
    ASSERT_FALSE(pipelines_used(layer.last).empty());
    EXPECT_EQ(pipelines_used(layer.last).back(), "rgbx_to_rgb");

    // With the format, the same file uploads its blocks.
    auto dev2 = std::make_shared<gpu::RecordingDevice>();
    gpu::RecordingLayer layer2(dev2, 64, 32);
    auto r2 = GpuPvwTaskRenderer::initWithView(&layer2);
    r2->set_with_task(*task);
    ASSERT_EQ(r2->video_tex->array_textures.size(), 1u);
    EXPECT_EQ(r2->video_tex->array_textures[0]->pixel_format(), gpu::PixelFormat::BC1_RGBA);
}

}  // namespace

namespace {

class PreviewFrameLoads : public uitest::UiTest {
protected:
    void TearDown() override {
        set_off_main_runner({});
        uitest::UiTest::TearDown();
    }
};

TEST_F(PreviewFrameLoads, FramesAreReadOnAWorkerAndTheNewestRequestWins) {
    testutil::TempDir dir;
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=64x32:rate=25 -frames:v 30 -c:v ffv1 " + dir.file("src.mov"));
    std::deque<std::function<void()>> held;
    auto run_held = [&] {
        ASSERT_FALSE(held.empty());
        std::function<void()> w = std::move(held.front());
        held.pop_front();
        w();
    };
    set_off_main_runner([&](std::function<void()> w) { held.push_back(std::move(w)); });
    Rig rig(64, 32);
    RqTaskRef task = pvwtest::task_for(dir.file("src.mov"));
    // The source is opened and frame 0 read on a worker too.
    rig.r->set_with_task(*task);
    EXPECT_EQ(held.size(), 1u);
    EXPECT_FALSE(rig.r->content.current_scaling_frame) << "nothing opened on the main thread";
    run_held();
    EXPECT_EQ(rig.r->content.current_view_frame_number, 0u);
    const uint64_t drawn = rig.layer->presented;

    rig.r->refresh_video_frame_for_index(5);
    EXPECT_EQ(held.size(), 1u);
    EXPECT_EQ(rig.r->content.current_view_frame_number, 0u) << "nothing read on the main thread";
    EXPECT_TRUE(rig.r->frame_load_pending());
    // A drag goes on while frame 5 is read: only the newest request waits.
    for (uint32_t f : {10u, 15u, 20u}) rig.r->refresh_video_frame_for_index(f);
    EXPECT_EQ(held.size(), 1u);
    EXPECT_EQ(rig.layer->presented, drawn);
    run_held();
    EXPECT_EQ(rig.r->content.current_view_frame_number, 5u);
    EXPECT_EQ(rig.layer->presented, drawn + 1);
    ASSERT_EQ(held.size(), 1u) << "frames 10 and 15 are skipped";
    run_held();
    EXPECT_EQ(rig.r->content.current_view_frame_number, 20u);
    EXPECT_EQ(rig.layer->presented, drawn + 2);
    EXPECT_FALSE(rig.r->frame_load_pending());
    EXPECT_TRUE(held.empty());
    // The frame shown, asked again: drawn without a read.
    rig.r->refresh_video_frame_for_index(20);
    EXPECT_TRUE(held.empty());
    EXPECT_EQ(rig.layer->presented, drawn + 3);

    // Read on another thread: the frame comes through the main queue.
    rig.r->refresh_video_frame_for_index(25);
    std::thread worker(std::move(held.front()));
    held.pop_front();
    worker.join();
    EXPECT_EQ(rig.r->content.current_view_frame_number, 20u);
    drain();
    EXPECT_EQ(rig.r->content.current_view_frame_number, 25u);
    EXPECT_FALSE(rig.r->have_video_frame_error);

    // A snapshot asked for while its frame is read: written once that frame is shown.
    rig.r->refresh_video_frame_for_index(7);
    const std::string snap = dir.file("snap.png");
    HapStandSnapshotCreateParams p{snap.c_str(), 1, 0, 0, 0, 90};
    std::string snapped = "not yet";
    rig.r->when_frame_shown([&] { snapped = rig.r->create_snapshot(&p); });
    EXPECT_EQ(snapped, "not yet");
    EXPECT_EQ(rig.r->create_snapshot(&p), "ERROR : Fail to create snapshot : Invalid video frame")
        << "the frame shown belongs to the read";
    ASSERT_EQ(held.size(), 1u);
    std::thread late(std::move(held.front()));
    held.pop_front();
    late.join();
    EXPECT_EQ(snapped, "not yet");
    drain();
    EXPECT_EQ(snapped, "");
    EXPECT_EQ(rig.r->content.current_view_frame_number, 7u);
    EXPECT_TRUE(std::filesystem::exists(snap));
    // Nothing read: at once.
    snapped = "not yet";
    rig.r->when_frame_shown([&] { snapped = "run"; });
    EXPECT_EQ(snapped, "run");
    EXPECT_TRUE(held.empty());

    // A renderer that ends before its worker began: the read is dropped.
    rig.r->refresh_video_frame_for_index(9);
    std::function<void()> orphan = std::move(held.front());
    held.pop_front();
    rig.r.reset();
    orphan();
    drain();
}

// A resize, zoom or pan while a frame is read: the picture pass draws the frame last
// shown, though the read rewrites the frame it came from in place or frees the graph that
// converted it (frames of a made-up source that alternate: even numbers 4:2:0, converted
// to 4:4:4 by the renderer's graph, odd ones RGBA of another size, drawn as they are,
// which frees that graph).
TEST_F(PreviewFrameLoads, DrawsOnlyTheFrameLastShownWhileAReadChangesTheLayout) {
    std::deque<std::function<void()>> held;
    set_off_main_runner([&](std::function<void()> w) { held.push_back(std::move(w)); });
    pvwtest::HeldRead *hold = nullptr;  // holds the read once its frame is written
    Rig rig(64, 64);
    rig.r->content.video_size_i = GpuUint32Size{64, 64};
    rig.r->content.video_size = GpuSize{64, 64};
    rig.r->set_frame_access(pvwtest::fake_frame_access([&](uint32_t n, VideoFrame *out, const std::atomic<bool> *cancel) {
            if (n % 2) pvwtest::fill_raw(out, n, 96, 64, PixFmt_RGBA8);
            else pvwtest::fill_raw(out, n, 64, 64, PixFmt_YUV420);
            if (hold) hold->hold(cancel);
        }));
    rig.r->refresh_video_frame_for_index(0);
    ASSERT_EQ(held.size(), 1u);
    std::thread(std::move(held.front())).join();
    held.pop_front();
    drain();
    ASSERT_EQ(rig.r->content.current_view_frame_number, 0u);
    EXPECT_EQ(picture_pipeline(rig.layer->last), "yuv444p_full");
    rig.r->refresh_vertex_and_draw();

    auto redraw = [&](const char *when) {
        SCOPED_TRACE(when);
        const uint64_t presented = rig.layer->presented;
        rig.r->set_zoom_plus();
        rig.r->refresh_vertex_and_draw();
        EXPECT_GT(rig.layer->presented, presented);
        return picture_pipeline(rig.layer->last);
    };
    const struct {
        uint32_t frame;
        const char *before, *after;
    } steps[] = {
        // Frame 1 frees the conversion graph whose output is shown.
        {1, "yuv444p_full", "rgba_to_rgba_premult"},
        // Frame 2 is read into the very frame shown, then a new graph is made.
        {2, "rgba_to_rgba_premult", "yuv444p_full"},
        {3, "yuv444p_full", "rgba_to_rgba_premult"},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.frame);
        pvwtest::HeldRead read;
        hold = &read;
        rig.r->refresh_video_frame_for_index(step.frame);
        ASSERT_EQ(held.size(), 1u);
        std::thread worker(std::move(held.front()));
        held.pop_front();
        ASSERT_TRUE(read.wait_held());
        EXPECT_EQ(redraw("during the read"), step.before);
        read.release();
        worker.join();
        EXPECT_FALSE(read.guard_ran_out());
        // Its result waits in the main queue.
        EXPECT_EQ(redraw("once read"), step.before);
        EXPECT_EQ(rig.r->content.current_view_frame_number, step.frame - 1);
        drain();
        EXPECT_EQ(rig.r->content.current_view_frame_number, step.frame);
        EXPECT_EQ(picture_pipeline(rig.layer->last), step.after);
        EXPECT_FALSE(rig.r->have_video_frame_error);
        hold = nullptr;
    }
}

// A frame access set while a frame is shown replaces the one that frame came from: the
// frame shown, asked again, is read from the new one (it was drawn from the freed one's
// frames without a read).
TEST_F(PreviewFrameLoads, ANewFrameAccessReadsTheFrameShownAgain) {
    set_off_main_runner([](std::function<void()> w) { w(); });
    std::string reads;  // the access each read went to
    auto access = [&](char name) {
        return pvwtest::fake_frame_access([&reads, name](uint32_t n, VideoFrame *out, const std::atomic<bool> *) {
            pvwtest::fill_raw(out, n, 64, 64, PixFmt_RGBA8);
            reads += name;
        });
    };
    Rig rig(64, 64);
    rig.r->content.video_size_i = GpuUint32Size{64, 64};
    rig.r->content.video_size = GpuSize{64, 64};
    rig.r->set_frame_access(access('a'));
    rig.r->refresh_video_frame_for_index(3);
    ASSERT_EQ(rig.r->content.current_view_frame_number, 3u);
    rig.r->set_frame_access(access('b'));
    rig.r->refresh_video_frame_for_index(3);
    EXPECT_EQ(reads, "ab");
    EXPECT_EQ(rig.r->content.current_view_frame_number, 3u);
    EXPECT_FALSE(rig.r->have_video_frame_error);
    ASSERT_TRUE(rig.r->content.current_demuxing_frame);
    EXPECT_EQ(rig.r->content.current_demuxing_frame->frame_index, 3u);
}

// A snapshot asked for while an older frame is read: that read is given up without
// waiting for it, at once when it has not begun, and the frame asked for is read on a
// worker; the snapshot is written once it is shown.
TEST_F(PreviewFrameLoads, ASnapshotGivesUpTheReadOfAnOlderFrameWithoutWaiting) {
    testutil::TempDir dir;
    std::deque<std::function<void()>> queued;  // reads not begun
    set_off_main_runner([&](std::function<void()> w) { queued.push_back(std::move(w)); });
    std::mutex m;
    std::vector<uint32_t> read;  // the frames read to their end
    bool read_on_main = false;
    pvwtest::HeldRead *hold = nullptr;  // how frame 40's read is held
    Rig rig(64, 64);
    rig.r->content.video_size_i = GpuUint32Size{64, 64};
    rig.r->content.video_size = GpuSize{64, 64};
    const std::thread::id main_thread = std::this_thread::get_id();
    rig.r->set_frame_access(pvwtest::fake_frame_access([&](uint32_t n, VideoFrame *out, const std::atomic<bool> *cancel) {
            if (n == 40 && hold) hold->hold(cancel);
            if (cancel && *cancel) return;
            pvwtest::fill_raw(out, n, 64, 64, PixFmt_RGBA8);
            std::lock_guard<std::mutex> lock(m);
            read.push_back(n);
            if (std::this_thread::get_id() == main_thread) read_on_main = true;
        }));
    auto run_queued_on_a_worker = [&] {
        ASSERT_FALSE(queued.empty());
        std::thread(std::move(queued.front())).join();
        queued.pop_front();
    };
    const std::string snap = dir.file("snap.png");
    const HapStandSnapshotCreateParams p{snap.c_str(), 1, 0, 0, 0, 90};
    std::vector<std::string> snapped;  // each snapshot's result, with the frame shown
    auto take_snapshot = [&] {
        rig.r->when_frame_shown([&] {
            snapped.push_back(rig.r->create_snapshot(&p) + "@" + std::to_string(rig.r->content.current_view_frame_number));
        });
    };

    // Frame 40 held in its decode, 41 asked for; then again with 41 shown: the read given
    // up may have written into the frames of the reading state, so 41 is read again.
    for (const std::vector<uint32_t> &after : {std::vector<uint32_t>{41}, std::vector<uint32_t>{41, 41}}) {
        SCOPED_TRACE(after.size());
        pvwtest::HeldRead long_read;
        hold = &long_read;
        snapped.clear();
        rig.r->refresh_video_frame_for_index(40);
        ASSERT_EQ(queued.size(), 1u);
        std::thread worker(std::move(queued.front()));
        queued.pop_front();
        ASSERT_TRUE(long_read.wait_held());
        rig.r->refresh_video_frame_for_index(41);
        take_snapshot();
        EXPECT_TRUE(snapped.empty());
        worker.join();  // given up at its next packet
        EXPECT_TRUE(long_read.given_up());
        EXPECT_FALSE(long_read.guard_ran_out());
        EXPECT_TRUE(queued.empty()) << "41 is read once 40's read has ended";
        drain();
        run_queued_on_a_worker();
        EXPECT_TRUE(snapped.empty());
        drain();
        EXPECT_EQ(snapped, std::vector<std::string>{"@41"});
        EXPECT_EQ(read, after);
        EXPECT_EQ(picture_pipeline(rig.layer->last), "rgba_to_rgba_premult");
        EXPECT_TRUE(std::filesystem::is_regular_file(snap));
        std::filesystem::remove(snap);
    }

    // Frame 40 queued, not begun: given up at once, 41 (the frame shown, which the read of
    // 40 did not touch) written without a read, and the read of 40 does nothing when it
    // comes to run. A frame asked for after the click waits for the snapshot.
    hold = nullptr;
    snapped.clear();
    rig.r->refresh_video_frame_for_index(40);
    rig.r->refresh_video_frame_for_index(41);
    take_snapshot();
    EXPECT_EQ(snapped, std::vector<std::string>{"@41"});
    ASSERT_EQ(queued.size(), 1u);
    rig.r->refresh_video_frame_for_index(42);
    take_snapshot();
    rig.r->refresh_video_frame_for_index(43);  // after the click
    ASSERT_EQ(queued.size(), 2u);
    run_queued_on_a_worker();  // 40's, dropped
    drain();
    EXPECT_EQ(read, (std::vector<uint32_t>{41, 41}));
    run_queued_on_a_worker();
    drain();
    EXPECT_EQ(snapped, (std::vector<std::string>{"@41", "@42"}));
    run_queued_on_a_worker();
    drain();
    EXPECT_EQ(read, (std::vector<uint32_t>{41, 41, 42, 43}));
    EXPECT_EQ(rig.r->content.current_view_frame_number, 43u);
    EXPECT_TRUE(queued.empty());
    EXPECT_FALSE(read_on_main);
}

// A read given up before it began ends at once: the frame asked for next is read at once
// (it waited for the queue to run the read given up).
TEST_F(PreviewFrameLoads, AReadGivenUpBeforeItBeginsEndsAtOnce) {
    std::deque<std::function<void()>> queued;
    std::mutex qm;
    set_off_main_runner([&](std::function<void()> w) {
        std::lock_guard<std::mutex> lock(qm);
        queued.push_back(std::move(w));
    });
    std::mutex m;
    std::vector<uint32_t> read;
    Rig rig(64, 64);
    rig.r->content.video_size_i = GpuUint32Size{64, 64};
    rig.r->content.video_size = GpuSize{64, 64};
    rig.r->set_frame_access(pvwtest::fake_frame_access([&](uint32_t n, VideoFrame *out, const std::atomic<bool> *) {
            pvwtest::fill_raw(out, n, 64, 64, PixFmt_RGBA8);
            std::lock_guard<std::mutex> lock(m);
            read.push_back(n);
        }));
    rig.r->refresh_video_frame_for_index(40);
    std::function<void()> not_begun;
    {
        std::lock_guard<std::mutex> lock(qm);
        ASSERT_EQ(queued.size(), 1u);
        not_begun = std::move(queued.front());
        queued.pop_front();
    }
    // The queue runs the read only if the main thread is still held after a while.
    std::atomic<bool> returned{false}, guard_ran{false};
    std::thread guard([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!returned && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (returned) return;
        guard_ran = true;
        not_begun();
    });
    EXPECT_TRUE(rig.r->gpu_pvw_content_load_frame(41));
    returned = true;
    guard.join();
    EXPECT_FALSE(guard_ran) << "the read given up waited for the queue";
    if (!guard_ran) not_begun();  // it comes to run: nothing
    drain();
    {
        std::lock_guard<std::mutex> lock(m);
        EXPECT_EQ(read, std::vector<uint32_t>{41});
    }
    EXPECT_EQ(rig.r->content.current_view_frame_number, 41u);
    EXPECT_FALSE(rig.r->frame_load_pending());
}

}  // namespace

namespace {

// The source of the preview is opened on a worker: while its open is held the main queue
// serves events and no frame is shown; the frame is shown once the open ends, and the
// renderer's end (the dialog closed) stops an open under way.
TEST_F(PreviewFrameLoads, TheSourceIsOpenedOnAWorkerAndTheEndStopsIt) {
    testutil::TempDir dir;
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=64x32:rate=25 -frames:v 5 -c:v ffv1 " + dir.file("src.mov"));
    RqTaskRef task = pvwtest::task_for(dir.file("src.mov"));
    for (bool close : {false, true}) {
        SCOPED_TRACE(close ? "closed during the open" : "open ends");
        std::vector<std::thread> workers;
        set_off_main_runner([&](std::function<void()> w) { workers.emplace_back(std::move(w)); });
        std::atomic<bool> entered{false}, released{false}, stop_seen{false};
        Rig rig(64, 32);
        rig.r->open_source = [&](const VideoFrameAccessParams &p, const FfStop &stop) -> VideoFrameAccess * {
            entered = true;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!released && !stop.stopped() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (stop.stopped()) {
                stop_seen = true;
                return nullptr;
            }
            return create_video_frame_access(p);
        };
        rig.r->set_with_task(*task);
        for (int i = 0; i < 10000 && !entered; i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(entered);
        bool served = false;
        main_queue::post([&] { served = true; });
        drain();
        EXPECT_TRUE(served);
        EXPECT_FALSE(rig.r->content.current_scaling_frame);
        EXPECT_TRUE(rig.r->frame_load_pending());
        if (close) {
            rig.r.reset();
            for (std::thread &w : workers) w.join();
            EXPECT_TRUE(stop_seen);
        } else {
            released = true;
            for (std::thread &w : workers) w.join();
            drain();
            ASSERT_TRUE(rig.r->content.current_scaling_frame);
            EXPECT_EQ(rig.r->content.current_view_frame_number, 0u);
            EXPECT_FALSE(rig.r->frame_load_pending());
        }
        set_off_main_runner({});
    }
}

}  // namespace
