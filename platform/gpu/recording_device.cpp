/*
 * Gives textures, pipeline states and uploads without a GPU, so a caller's work can be read back
 * from plain fields. The device refuses what its two sets name, and a texture checks an upload
 * before it changes its bytes or its counter.
 */
#include "platform/gpu/recording_device.h"

#include <cstring>

namespace gpu {

namespace {
class RecordingPipeline : public RenderPipelineState {
public:
    explicit RecordingPipeline(RenderPipelineDescriptor d) : RenderPipelineState(std::move(d)) {}
};
}  // namespace

bool RecordingTexture::replace_region(uint32_t w, uint32_t h, const void *bytes, size_t bytes_per_row) {
    if (w > width() || h > height() || !bytes) return false;
    const bool blocks = pixel_format_is_compressed(pixel_format());
    const uint32_t unit = pixel_format_block_bytes(pixel_format());
    // Compressed formats are counted in 4x4 blocks, rounded up: a 5x5 region needs (5+3)/4 = 2
    // blocks across and 2 block rows.
    const size_t row_bytes = blocks ? size_t((w + 3) / 4) * unit : size_t(w) * unit;
    const uint32_t rows = blocks ? (h + 3) / 4 : h;
    if (bytes_per_row < row_bytes) return false;
    data.assign(row_bytes * rows, 0);
    // The source advances by the caller's stride and the copy by row_bytes, so any padding is
    // dropped.
    for (uint32_t r = 0; r < rows; ++r)
        std::memcpy(data.data() + r * row_bytes, static_cast<const uint8_t *>(bytes) + r * bytes_per_row, row_bytes);
    ++upload_count;
    return true;
}

TextureRef RecordingDevice::new_texture(PixelFormat f, uint32_t w, uint32_t h) {
    if (!supports(f) || w == 0 || h == 0) return nullptr;
    ++textures_made;
    return std::make_shared<RecordingTexture>(f, w, h);
}

RenderPipelineStateRef RecordingDevice::new_render_pipeline_state(const RenderPipelineDescriptor &d,
                                                                  std::string *error) {
    if (failing_pipelines.count(d.label)) {
        if (error) *error = "pipeline refused";
        return nullptr;
    }
    return std::make_shared<RecordingPipeline>(d);
}

}  // namespace gpu
