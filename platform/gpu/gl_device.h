#pragma once
// The OpenGL 3.3 core back end. The device owns a context on an offscreen surface that
// shares its objects with every other context of the application
// (Qt::AA_ShareOpenGLContexts): textures are filled there straight from the caller's
// memory, followed by a fence that a replay waits on. A pass is replayed in whatever
// context is current (a widget's, in paintGL) or into an offscreen framebuffer that is
// read back (tests, the dump tool). Needs a QGuiApplication. Calls that switch to the
// device's context give the caller's context back before they return. Pipelines are
// built once per device and own their programs.
#include <string>

#include "platform/gpu/gpu.h"

namespace gpu {

class GlDevice;
using GlDeviceRef = std::shared_ptr<GlDevice>;

// The application's device, made on first use; nullptr (with *error) when no OpenGL 3.3
// core context can be made, e.g. on the offscreen platform.
GlDeviceRef shared_gl_device(std::string *error = nullptr);

// A picture read back: rows from the top, 4 bytes per pixel (R, G, B, A).
struct RgbaImage {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    const uint8_t *at(uint32_t x, uint32_t y) const { return pixels.data() + (size_t(y) * width + x) * 4; }
};

class GlDevice : public Device, public std::enable_shared_from_this<GlDevice> {
public:
    ~GlDevice() override;
    std::string name() const override;
    bool supports(PixelFormat f) const override;
    TextureRef new_texture(PixelFormat f, uint32_t w, uint32_t h) override;
    RenderPipelineStateRef new_render_pipeline_state(const RenderPipelineDescriptor &d, std::string *error) override;

    // Draws the pass into the current context's framebuffer `fbo` of w x h pixels.
    void replay(const RenderPass &pass, uint32_t fbo, int w, int h);
    // Draws the pass into a framebuffer of its own and reads it back (or only waits for
    // the drawing, without `read`).
    RgbaImage replay_to_image(const RenderPass &pass, int w, int h, bool read = true);
    // Draws the pass the same way and reads it into `out`: rows from the top, `out_stride`
    // bytes apart, 4 bytes per pixel in the order B, G, R and an opaque alpha (a 32-bit
    // 0xffRRGGBB on this little-endian machine). False when nothing was drawn.
    bool replay_to_opaque_bgra(const RenderPass &pass, int w, int h, uint8_t *out, size_t out_stride);
    // Whether compressed tiles are read in place from longer frame rows (with the
    // compressed pixel storage of GL 4.2), rather than copied row by row first.
    bool reads_compressed_rows_in_place() const;
    // Waits until every command sent from the device's context has run (benchmarks).
    void finish();
    // Whether a texture object reports itself compressed (GL_TEXTURE_COMPRESSED).
    bool texture_reports_compressed(const Texture &t);
    // The programs, buffers and textures alive among the names 1 .. up_to, shared by
    // every context of the application (tests).
    struct LiveObjects {
        size_t programs = 0, buffers = 0, textures = 0;
    };
    LiveObjects count_live_objects(uint32_t up_to = 4096);

    struct Impl;

private:
    friend GlDeviceRef shared_gl_device(std::string *error);
    GlDevice();
    std::unique_ptr<Impl> d_;
};

// A layer without a window: every presented pass is replayed at once and kept as a
// picture. For tests and the dump tool.
class GlOffscreenLayer : public Layer {
public:
    GlOffscreenLayer(GlDeviceRef device, double w, double h, double ratio = 1.0)
        : device_(std::move(device)), w_(w), h_(h), ratio_(ratio) {}
    DeviceRef device() const override { return device_; }
    double bounds_width() const override { return w_; }
    double bounds_height() const override { return h_; }
    double drawable_width() const override { return w_ * ratio_; }
    double drawable_height() const override { return h_ * ratio_; }
    double pixel_ratio() const override { return ratio_; }
    void present(RenderPass pass) override;
    void set_size(double w, double h) {
        w_ = w;
        h_ = h;
    }

    RenderPass last;
    RgbaImage image;
    bool read_back = true;  // false: replay and wait, keep no picture (benchmarks)

private:
    GlDeviceRef device_;
    double w_, h_, ratio_;
};

}  // namespace gpu
