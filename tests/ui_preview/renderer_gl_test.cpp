// The renderer on OpenGL (under an X server): every program against the CPU reference of
// its shading, blending, the checkerboard and the letterbox, and whole frames of our
// HAP files and of ProRes against the ffmpeg tool's decode.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "container/texdec/dxt_decoder.h"
#include "gpu_ref.h"
#include "platform/gpu/gl_device.h"
#include "preview_fixture.h"
#include "testutil/testutil.h"
#include "ui/preview/gpu_pvw_task_renderer.h"
#include "uitest/uitest.h"

namespace {

// Gives its tests the shared GL device. A fatal failure in SetUp makes GoogleTest skip the test
// body, so the bodies use device_ without checking it.
class PreviewGl : public uitest::UiTest {
protected:
    void SetUp() override {
        uitest::UiTest::SetUp();
        std::string err;
        device_ = gpu::shared_gl_device(&err);
        ASSERT_TRUE(device_) << err;
    }
    gpu::GlDeviceRef device_;
};

// Draws one full-viewport rectangle of `pipeline` with the textures on an 8 x 8 layer
// cleared to `clear`, and reads it back.
gpu::RgbaImage draw_tile(const gpu::GlDeviceRef &dev, const gpu::RenderPipelineStateRef &pipeline,
                         const std::vector<gpu::TextureRef> &textures, const float clear[4], uint32_t size = 8) {
    gpu::GlOffscreenLayer layer(dev, size, size);
    auto queue = dev->new_command_queue();
    auto cb = queue->command_buffer();
    auto drawable = layer.next_drawable();
    gpu::RenderPassDescriptor desc;
    desc.drawable = drawable;
    for (int i = 0; i < 4; ++i) desc.clear_color[i] = clear[i];
    gpu::RenderCommandEncoder *enc = cb->render_command_encoder(desc);
    enc->set_viewport(size, size);
    auto vb = dev->new_buffer(16 * 4);
    // Four vertices of x, y, u, v in strip order: bottom left, top left, bottom right, top right.
    // v runs against y, so texture row 0 lands at the top of the image. An 8 x 8 texture on the 8
    // x 8 layer puts the centre of pixel (x, y) on the centre of texel (x, y), which lets the
    // caller compare them one to one.
    const float v[16] = {-1, -1, 0, 1, -1, 1, 0, 0, 1, -1, 1, 1, 1, 1, 1, 0};
    memcpy(vb->contents(), v, sizeof(v));
    enc->set_render_pipeline_state(pipeline);
    enc->set_vertex_buffer(vb, 0);
    for (size_t s = 0; s < textures.size(); ++s) enc->set_fragment_texture(textures[s], uint32_t(s));
    enc->draw_triangle_strip(0, 4);
    enc->end_encoding();
    cb->present_drawable(drawable);
    cb->commit();
    return layer.image;
}

// Pairs a texture with the values a shader should read from it, in doubles and row by row (texel
// x, y at y * 8 + x), so the CPU reference starts from the same input as the GPU.
struct TexData {
    gpu::TextureRef tex;
    std::vector<gpu_ref::Rgba> texels;  // 8 x 8, as sampled
};

// Random texels in the format (with the range edges in the first row for the integer
// formats); compressed formats get random blocks, decoded by our block decoders.
TexData make_texture(const gpu::GlDeviceRef &dev, gpu::PixelFormat f, std::mt19937 &rng, uint32_t max_value,
                     const std::vector<uint32_t> &edges) {
    TexData out;
    out.texels.resize(64);
    out.tex = dev->new_texture(f, 8, 8);
    std::uniform_int_distribution<uint32_t> byte(0, 255), val(0, max_value);
    switch (f) {
    case gpu::PixelFormat::RGBA8Unorm: {
        std::vector<uint8_t> b(256);
        for (auto &x : b) x = uint8_t(byte(rng));
        // The edges go to red and green of the first texels, while blue and alpha stay random.
        for (size_t i = 0; i < edges.size() && i < 64; ++i) b[4 * i] = b[4 * i + 1] = uint8_t(edges[i]);
        for (int i = 0; i < 64; ++i)
            out.texels[i] = {b[4 * i] / 255.0, b[4 * i + 1] / 255.0, b[4 * i + 2] / 255.0, b[4 * i + 3] / 255.0};
        out.tex->replace_region(8, 8, b.data(), 32);
        break;
    }
    case gpu::PixelFormat::R8Unorm: {
        std::vector<uint8_t> b(64);
        for (auto &x : b) x = uint8_t(byte(rng));
        for (size_t i = 0; i < edges.size() && i < 64; ++i) b[i] = uint8_t(edges[i]);
        for (int i = 0; i < 64; ++i) out.texels[i] = {b[i] / 255.0, 0, 0, 1};
        out.tex->replace_region(8, 8, b.data(), 8);
        break;
    }
    case gpu::PixelFormat::R16Unorm: {
        std::vector<uint16_t> b(64);
        for (auto &x : b) x = uint16_t(val(rng));
        for (size_t i = 0; i < edges.size() && i < 64; ++i) b[i] = uint16_t(edges[i]);
        // The samples sit in the low bits of the 16-bit word, but the sampler divides by 65535: a
        // 10-bit 1023 arrives as about 0.0156, and any rescaling comes after sampling.
        for (int i = 0; i < 64; ++i) out.texels[i] = {b[i] / 65535.0, 0, 0, 1};
        out.tex->replace_region(8, 8, b.data(), 16);
        break;
    }
    default: {
        const uint32_t bb = gpu::pixel_format_block_bytes(f);
        std::vector<uint8_t> blocks(4 * bb);
        for (auto &x : blocks) x = uint8_t(byte(rng));
        if (f == gpu::PixelFormat::BC3_RGBA || f == gpu::PixelFormat::BC4_RUnorm) {
            // Decoders round the colours between the end points differently: only the
            // end points are used, so the comparison checks the shader's arithmetic.
            for (int b = 0; b < 4; ++b) {
                uint8_t *blk = blocks.data() + b * bb;
                uint64_t bits = 0;
                // Bytes 2 to 7 hold sixteen 3-bit indices, lowest bits first. Clearing the upper
                // two bits of each leaves 0 or 1: index 7 becomes 1 and 6 becomes 0. These two
                // name the end points whichever is larger, so the random end points need no
                // sorting.
                for (int i = 0; i < 6; ++i) bits |= uint64_t(blk[2 + i]) << (8 * i);
                for (int i = 0; i < 16; ++i) bits &= ~(uint64_t(6) << (3 * i));  // alpha indices 0 or 1
                for (int i = 0; i < 6; ++i) blk[2 + i] = uint8_t(bits >> (8 * i));
                // Of the two formats here, just BC3 has a colour half. 0x55 keeps the low bit of
                // each 2-bit index, so 3 becomes 1 and 2 becomes 0.
                if (bb == 16)
                    for (int i = 12; i < 16; ++i) blk[i] &= 0x55;  // colour indices 0 or 1
            }
        }
        uint8_t px[8 * 8 * 4];
        for (int by = 0; by < 2; ++by)
            for (int bx = 0; bx < 2; ++bx) {
                const uint8_t *src = blocks.data() + (by * 2 + bx) * bb;
                // Block (bx, by) starts at pixel row 4 * by and column 4 * bx: block (1, 1) at
                // byte (32 + 4) * 4 = 144. The 32 passed to the decoders is the row pitch of px.
                uint8_t *dst = px + (by * 4 * 8 + bx * 4) * 4;
                if (f == gpu::PixelFormat::BC3_RGBA) decode_block_dxt5(dst, 32, src);
                else if (f == gpu::PixelFormat::BC4_RUnorm) decode_block_rgtc1_grey(dst, 32, src);
                else if (f == gpu::PixelFormat::BC1_RGBA) decode_block_dxt1(dst, 32, src);
                else decode_block_bc7(dst, 32, src);
            }
        for (int i = 0; i < 64; ++i)
            out.texels[i] = {px[4 * i] / 255.0, px[4 * i + 1] / 255.0, px[4 * i + 2] / 255.0, px[4 * i + 3] / 255.0};
        if (f == gpu::PixelFormat::BC3_RGBA || f == gpu::PixelFormat::BC4_RUnorm) {
            // The sampler expands the 5:6:5 end points as x / 31 and x / 63, not to 8 bits
            // as our decoder does: the end points in doubles.
            for (int i = 0; i < 64; ++i) {
                const int x = i % 8, y = i / 8;
                const uint8_t *blk = blocks.data() + ((y / 4) * 2 + x / 4) * bb;
                // j numbers the texel inside its block, row by row. Texel (5, 2) lies in block 1
                // at j = 9: its alpha index starts at bit 27, and its colour index sits in byte
                // 14, bits 2 and 3.
                const int j = (y % 4) * 4 + x % 4;
                uint64_t abits = 0;
                for (int k = 0; k < 6; ++k) abits |= uint64_t(blk[2 + k]) << (8 * k);
                const double a = blk[(abits >> (3 * j)) & 1] / 255.0;
                if (bb == 8) {
                    out.texels[i] = {a, 0, 0, 1};
                    continue;
                }
                const uint32_t sel = (blk[12 + j / 4] >> (2 * (j % 4))) & 1;
                // The colour end points are little-endian 5:6:5 words at bytes 8 and 10, red in
                // the top five bits: bytes 00 F8 give 0xF800, pure red.
                const uint16_t c = uint16_t(blk[8 + 2 * sel] | (blk[9 + 2 * sel] << 8));
                out.texels[i] = {(c >> 11) / 31.0, ((c >> 5) & 63) / 63.0, (c & 31) / 31.0, a};
            }
        }
        out.tex->replace_region(8, 8, blocks.data(), 2 * bb);
        break;
    }
    }
    return out;
}

TEST_F(PreviewGl, EveryProgramMatchesTheReferenceOnAnEightByEightTile) {
    gpu::GlOffscreenLayer layer(device_, 8, 8);
    auto r = GpuPvwTaskRenderer::initWithView(&layer);
    ASSERT_TRUE(r);
    ASSERT_FALSE(r->error.has_value()) << *r->error;
    ASSERT_EQ(r->arr_ui_pipelines.size() + r->img_pipelines.size(), 33u);
    std::mt19937 rng(52);
    const float clear[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    // Repeats the clear colour in doubles as the blend destination, so the two must change
    // together.
    const gpu_ref::Rgba dst = {0.2, 0.4, 0.6, 1.0};
    for (const auto &[name, pipeline] : r->img_pipelines) {
        SCOPED_TRACE(name);
        const gpu::RenderPipelineDescriptor &d = pipeline->descriptor();
        const int code = d.fragment_function.constant.value_or(0);
        // The texture count is the digit at index 10 of the function's name. "frag_fill_white" has
        // a 'w' there, which would give 71, hence its own case.
        const int nb_tex = d.fragment_function.name == "frag_fill_white" ? 0 : d.fragment_function.name[10] - '0';
        std::vector<TexData> texs;
        // The largest difference allowed in any channel, in steps of 1/255. Codes 9 to 14 raise it
        // to 2.
        double tol = 1.0;
        for (int s = 0; s < nb_tex; ++s) {
            // The code picks the texture format: up to 6 RGBA8, 7 and 8 a BC3 texture followed by
            // BC4, 9 and 10 R8, above that R16. A new code has to be fitted into these ranges.
            if (code <= 6) texs.push_back(make_texture(device_, gpu::PixelFormat::RGBA8Unorm, rng, 255, {0, 255, 16, 235}));
            else if (code == 7 || code == 8) {
                texs.push_back(make_texture(device_, s == 0 ? gpu::PixelFormat::BC3_RGBA : gpu::PixelFormat::BC4_RUnorm,
                                            rng, 255, {}));
            } else if (code <= 10) {
                texs.push_back(make_texture(device_, gpu::PixelFormat::R8Unorm, rng, 255, {0, 16, 128, 235, 240, 255}));
                tol = 2.0;
            } else {
                const uint32_t bits = (code <= 12 || code == 15) ? 10 : 12;
                // k scales the 8-bit edges to the sample depth, and m is the largest sample. For
                // 10 bits k = 4 and m = 1023, so the edges are 0, 64, 512, 940, 960 and 1023; for
                // 12 bits k = 16, and 235 becomes 3760.
                const uint32_t k = 1u << (bits - 8), m = (1u << bits) - 1;
                texs.push_back(make_texture(device_, gpu::PixelFormat::R16Unorm, rng, m,
                                            {0, 16 * k, 128 * k, 235 * k, 240 * k, m}));
                tol = code <= 14 ? 2.0 : 1.0;
            }
        }
        std::vector<gpu::TextureRef> bound;
        for (auto &t : texs) bound.push_back(t.tex);
        const gpu::RgbaImage img = draw_tile(device_, pipeline, bound, clear);
        ASSERT_EQ(img.width, 8u);
        double worst = 0;
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) {
                gpu_ref::Texels t{};
                for (size_t s = 0; s < texs.size(); ++s) t[s] = texs[s].texels[y * 8 + x];
                const gpu_ref::Rgba src = nb_tex == 0 ? gpu_ref::Rgba{1, 1, 1, 1} : gpu_ref::convert(code, t, nb_tex);
                const gpu_ref::Rgba want = gpu_ref::blend(int(d.blend), src, dst);
                for (int c = 0; c < 4; ++c) worst = std::max(worst, std::fabs(img.at(x, y)[c] - want[c] * 255.0));
            }
        EXPECT_LE(worst, tol);
    }
}

TEST_F(PreviewGl, CompressedTexturesStayCompressedOnTheDevice) {
    for (gpu::PixelFormat f : {gpu::PixelFormat::BC1_RGBA, gpu::PixelFormat::BC3_RGBA, gpu::PixelFormat::BC4_RUnorm,
                               gpu::PixelFormat::BC7_RGBAUnorm}) {
        SCOPED_TRACE(gpu::pixel_format_name(f));
        ASSERT_TRUE(device_->supports(f));
        // 30 x 10 takes 8 x 3 blocks, the last ones partly outside the picture.
        auto t = device_->new_texture(f, 30, 10);  // sides that are not multiples of 4
        ASSERT_TRUE(t);
        EXPECT_TRUE(device_->texture_reports_compressed(*t));
    }
    auto raw = device_->new_texture(gpu::PixelFormat::RGBA8Unorm, 4, 4);
    EXPECT_FALSE(device_->texture_reports_compressed(*raw));
}

// A renderer showing no frame over a picture of the view's aspect: the background alone.
TEST_F(PreviewGl, ChecksTheCheckerboardAtPixelRatiosOneAndTwoAndTheLetterbox) {
    for (double ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        gpu::GlOffscreenLayer layer(device_, 40, 24, ratio);
        auto r = GpuPvwTaskRenderer::initWithView(&layer);
        r->content.video_size_i = GpuUint32Size{40, 24};
        r->content.video_size = GpuSize{40, 24};
        r->refresh_vertex();
        r->set_bg_mode(GpuPvwTaskRenderer_BackgroundMode_Checkerboard);
        ASSERT_EQ(layer.image.width, uint32_t(40 * ratio));
        int bad = 0;
        for (uint32_t y = 0; y < layer.image.height; ++y)
            for (uint32_t x = 0; x < layer.image.width; ++x) {
                // Cells are 8 points wide, so 16 pixels at ratio 2. Mismatches are counted over
                // the whole image, and the count is checked once.
                const double g = gpu_ref::checker_grey(x, y, 8 * ratio) * 255;
                bad += std::fabs(layer.image.at(x, y)[0] - g) > 1 || std::fabs(layer.image.at(x, y)[2] - g) > 1;
            }
        EXPECT_EQ(bad, 0);
        const float c0[4] = {1, 0, 0, 1}, c1[4] = {0, 0, 1, 1};
        r->set_custom_check_bg_and_col1(c0, c1);
        r->set_bg_mode(GpuPvwTaskRenderer_BackgroundMode_CustomCheckerboard);
        bad = 0;
        for (uint32_t y = 0; y < layer.image.height; ++y)
            for (uint32_t x = 0; x < layer.image.width; ++x) {
                const bool odd = gpu_ref::checker_odd(x, y, 8 * ratio);
                bad += layer.image.at(x, y)[0] != (odd ? 0 : 255) || layer.image.at(x, y)[2] != (odd ? 255 : 0);
            }
        EXPECT_EQ(bad, 0);
    }
    // A wide picture in a square view: bands of the letterbox colour above and below.
    gpu::GlOffscreenLayer layer(device_, 100, 100);
    auto r = GpuPvwTaskRenderer::initWithView(&layer);
    r->content.video_size_i = GpuUint32Size{200, 100};
    r->content.video_size = GpuSize{200, 100};
    const float lb[4] = {0, 1, 0, 1};
    r->set_color_letterbox(lb);
    r->refresh_vertex();
    r->set_bg_mode(GpuPvwTaskRenderer_BackgroundMode_White);
    // 200 x 100 fitted into 100 x 100 becomes 100 x 50, with bands of (100 - 50) / 2 = 25 rows:
    // the picture fills rows 25 to 74. The probes sit on both sides of each border and at the
    // outer rows. Red tells the green band from the white picture; green is 255 in both.
    for (uint32_t y : {0u, 24u, 25u, 74u, 75u, 99u}) {
        const bool band = y < 25 || y >= 75;
        EXPECT_EQ(layer.image.at(50, y)[0], band ? 0 : 255) << y;
        EXPECT_EQ(layer.image.at(50, y)[1], 255) << y;
    }
}

// --- Whole frames ------------------------------------------------------------------

struct Shown {
    gpu::RgbaImage image;
    bool error = true;
};

// The first frame of `file` drawn 1:1 (or fitted into view_w x view_h).
Shown show_file(const gpu::GlDeviceRef &dev, const std::string &file, uint32_t view_w, uint32_t view_h, bool fit) {
    gpu::GlOffscreenLayer layer(dev, view_w, view_h);
    auto r = GpuPvwTaskRenderer::initWithView(&layer);
    RqTaskRef task = pvwtest::task_for(file);
    r->content.is_zoom_fit = fit;
    r->content.zoom_factor = 1.0;
    r->set_with_task(*task);
    r->set_bg_mode(GpuPvwTaskRenderer_BackgroundMode_Black);
    // Nothing waits between these calls and the read, so the first frame must be decoded and drawn
    // by the time set_bg_mode returns.
    return {layer.image, r->have_video_frame_error};
}

std::vector<uint8_t> rgb_of(const gpu::RgbaImage &img) {
    std::vector<uint8_t> out(size_t(img.width) * img.height * 3);
    for (size_t i = 0; i < size_t(img.width) * img.height; ++i)
        for (int c = 0; c < 3; ++c) out[3 * i + c] = img.pixels[4 * i + c];
    return out;
}

class PreviewGlFiles : public PreviewGl {
protected:
    testutil::TempDir dir_;
    // Writes a one-frame test picture and returns its path. FFV1 is lossless, so by default the
    // file adds no coding loss of its own before a HAP encode.
    std::string source(const std::string &name, uint32_t w, uint32_t h, const std::string &codec = "-c:v ffv1") {
        const std::string path = dir_.file(name);
        testutil::run_ffmpeg("-f lavfi -i testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) +
                             ":rate=25 -frames:v 1 " + codec + " " + path);
        return path;
    }
};

TEST_F(PreviewGlFiles, OurHapQFileAtOneToOneAndFitted) {
    const std::string hapq = dir_.file("hapq.mov");
    pvwtest::encode_hap(source("src.mov", 1920, 1080), hapq, "hapq");
    // ffmpeg decodes the same HAP file rather than the source, so encoding loss is in both
    // pictures and just decoding and shading are compared.
    const auto theirs = testutil::ffmpeg_raw_frame("-i " + testutil::shell_quote(hapq), "rgb24");
    const Shown one = show_file(device_, hapq, 1920, 1080, false);
    ASSERT_FALSE(one.error);
    const auto ours = rgb_of(one.image);
    ASSERT_EQ(ours.size(), theirs.size());
    EXPECT_GE(testutil::psnr8(ours.data(), theirs.data(), ours.size()), 40.0);
    // Mesa reads the block rows of each tile in place from the frame.
    EXPECT_TRUE(device_->reads_compressed_rows_in_place());

    const Shown fitted = show_file(device_, hapq, 640, 360, true);
    const auto small = rgb_of(fitted.image);
    // The view is an exact third: the centre of output pixel x lies at 3 * (x + 0.5) = 3x + 1.5,
    // the centre of source pixel 3x + 1, which makes nearest-neighbour scaling a fair reference.
    const auto nearest = testutil::ffmpeg_raw_frame("-i " + testutil::shell_quote(hapq), "rgb24", "scale=640:360:flags=neighbor");
    ASSERT_EQ(small.size(), nearest.size());
    EXPECT_GE(testutil::psnr8(small.data(), nearest.data(), small.size()), 38.0);
}

TEST_F(PreviewGlFiles, HapAndProResFilesAndEdgeTiles) {
    // The sides of edge.mov are not multiples of 4: 480 x 270 blocks cover 1920 x 1080, so the
    // last block column and row are half outside the 1918 x 1078 picture.
    const struct {
        std::string name;
        uint32_t w, h;
        std::string codec;  // ours, or ffmpeg arguments after "ffmpeg:"
        double min_psnr;
    } cases[] = {
        {"hap.mov", 1920, 1080, "hap", 40.0},
        {"edge.mov", 1918, 1078, "hapq", 40.0},
        {"prores.mov", 1920, 1080,
         "ffmpeg:-c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le -colorspace bt709 -color_primaries bt709 -color_trc bt709",
         35.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string file;
        if (c.codec.rfind("ffmpeg:", 0) == 0) file = source(c.name, c.w, c.h, c.codec.substr(7));
        else {
            file = dir_.file(c.name);
            pvwtest::encode_hap(source("src_" + c.name, c.w, c.h), file, c.codec);
        }
        const Shown s = show_file(device_, file, c.w, c.h, false);
        ASSERT_FALSE(s.error);
        const auto ours = rgb_of(s.image);
        // The matrix is named so that YCbCr input is converted as BT.709 with limited range, in
        // line with the colour tags of the ProRes case.
        const auto theirs = testutil::ffmpeg_raw_frame("-i " + testutil::shell_quote(file), "rgb24",
                                                       "scale=in_color_matrix=bt709:in_range=tv");
        ASSERT_EQ(ours.size(), theirs.size());
        EXPECT_GE(testutil::psnr8(ours.data(), theirs.data(), ours.size()), c.min_psnr);
        // The last column and row of the edge tiles hold the picture too.
        const size_t last = (size_t(c.h - 1) * c.w + (c.w - 1)) * 3;
        // Compares red of the bottom right pixel, as a PSNR over the whole frame can hide one
        // wrong corner. For edge.mov this is byte 6202809 of 6202812.
        EXPECT_NEAR(ours[last], theirs[last], 24);
    }
}

TEST_F(PreviewGlFiles, HapRMatchesOurTextureDecoder) {
    const std::string hapr = dir_.file("hapr.mov");
    pvwtest::encode_hap(source("src.mov", 256, 128), hapr, "hapr");
    gpu::GlOffscreenLayer layer(device_, 256, 128);
    auto r = GpuPvwTaskRenderer::initWithView(&layer);
    RqTaskRef task = pvwtest::task_for(hapr);
    r->content.is_zoom_fit = false;
    r->set_with_task(*task);
    r->set_channels_mode(GpuPvwTaskRenderer_ChannelMode_RGB);
    // The frame is borrowed from the renderer, so r must stay alive and keep it while the blocks
    // are read.
    const VideoFrame *f = r->content.current_demuxing_frame;
    ASSERT_TRUE(f);
    ASSERT_EQ(f->data_descriptor, VideoFrameDxtData_HAPR);
    std::vector<uint8_t> px(256 * 128 * 4);
    // 256 x 128 pixels are 64 x 32 blocks of 16 bytes, and linesize steps over one row of blocks,
    // not of pixels. Block (1, 1) is written at byte (1024 + 4) * 4 = 4112.
    for (uint32_t by = 0; by < 32; ++by)
        for (uint32_t bx = 0; bx < 64; ++bx)
            decode_block_bc7(px.data() + (by * 4 * 256 + bx * 4) * 4, 256 * 4, f->data[0] + by * f->linesize[0] + bx * 16);
    int worst = 0;
    for (size_t i = 0; i < 256 * 128; ++i)
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(layer.image.pixels[4 * i + c]) - int(px[4 * i + c])));
    EXPECT_LE(worst, 1);
}

}  // namespace
