#pragma once
// The textures of one frame on the device: one per plane per tile, tile by tile in
// layout order and plane by plane within a tile, made for a tile layout and filled
// straight from the frame's memory.
#include <vector>

#include "platform/gpu/gpu.h"
#include "ui/preview/gpu_pvw_content.h"

// Device format of a tile plane kind; false for an unknown or unused kind.
bool gpu_tex_kind_format(int32_t kind, gpu::PixelFormat *out);

class MetalTileTexture {
public:
    explicit MetalTileTexture(gpu::DeviceRef device);
    ~MetalTileTexture();
    MetalTileTexture(const MetalTileTexture &) = delete;
    MetalTileTexture &operator=(const MetalTileTexture &) = delete;

    // Makes the textures for a layout, unless the layout equals the one they were made for.
    void alloc_realloc_buffer_from_tiles_infos(const ArrayGpuTextureTileInfo *tiles);
    // Fills the textures from a frame. Throws "Frame does not match the tile layout" when
    // the frame's size, layout or planes cannot hold every tile of the recorded layout
    // (nothing is then read); a failure inside one tile is logged and the copy goes on.
    void copy_data_from_video_frame(const VideoFrame *frame);
    // nullptr (logged) for a plane or tile out of range.
    gpu::TextureRef get_texture_for_tile_for_plane(uint32_t tile, uint32_t plane) const;
    // No textures; the layout copy is forgotten too, so the next layout makes new ones.
    void clear();
    bool have_tex() const { return !array_textures.empty(); }
    bool need_update_tile_texture(const VideoFrame *frame) const;

    gpu::DeviceRef device;
    std::vector<gpu::TextureRef> array_textures;
    uint64_t planes_count = 0;
    ArrayGpuTextureTileInfo tiles_info;
    uint32_t frame_num = 0xFFFFFFFF;
    uint32_t src_video_frame_fmt = PixFmt_Undefined;
    uint32_t src_video_data_descriptor = VideoFrameUnknown;
    uint32_t src_video_frame_width = 0, src_video_frame_height = 0;
};
