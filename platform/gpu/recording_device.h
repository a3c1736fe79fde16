#pragma once
// The recording back end: textures keep the bytes they receive, pipelines are names,
// and a layer keeps the passes presented to it. No GL, no display; for tests.
#include <set>

#include "platform/gpu/gpu.h"

namespace gpu {

class RecordingTexture : public Texture {
public:
    RecordingTexture(PixelFormat f, uint32_t w, uint32_t h) : Texture(f, w, h) {}
    bool replace_region(uint32_t w, uint32_t h, const void *bytes, size_t bytes_per_row) override;
    // Rows packed as the texture holds them (block rows for compressed formats).
    std::vector<uint8_t> data;
    uint32_t upload_count = 0;
};

class RecordingDevice : public Device {
public:
    std::string name() const override { return "recording"; }
    bool supports(PixelFormat f) const override { return !missing_formats.count(f); }
    TextureRef new_texture(PixelFormat f, uint32_t w, uint32_t h) override;
    RenderPipelineStateRef new_render_pipeline_state(const RenderPipelineDescriptor &d, std::string *error) override;

    std::set<PixelFormat> missing_formats;  // formats the "driver" lacks
    std::set<std::string> failing_pipelines;  // labels whose creation fails
    uint32_t textures_made = 0;
};

class RecordingLayer : public Layer {
public:
    RecordingLayer(DeviceRef device, double w, double h, double ratio = 1.0)
        : device_(std::move(device)), w_(w), h_(h), ratio_(ratio) {}
    DeviceRef device() const override { return device_; }
    double bounds_width() const override { return w_; }
    double bounds_height() const override { return h_; }
    double drawable_width() const override { return w_ * ratio_; }
    double drawable_height() const override { return h_ * ratio_; }
    double pixel_ratio() const override { return ratio_; }
    std::shared_ptr<Drawable> next_drawable() override {
        return have_drawable ? std::make_shared<Drawable>(this) : nullptr;
    }
    void present(RenderPass pass) override {
        last = std::move(pass);
        ++presented;
    }
    void set_size(double w, double h) {
        w_ = w;
        h_ = h;
    }

    bool have_drawable = true;
    RenderPass last;
    uint32_t presented = 0;

private:
    DeviceRef device_;
    double w_, h_, ratio_;
};

}  // namespace gpu
