/*
 * Holds one frame's planes on the device as a grid of tile textures. A layout comes in first: its
 * tile table is copied into `tiles_info` and one texture is made per plane per tile. A frame is
 * then checked against that recorded layout and copied tile by tile, and the draw fetches textures
 * by tile and plane. The allocation, the copy and the lookup share the index plane + tile *
 * planes_count, so `planes_count`, `tiles_info` and `array_textures` must change together.
 */
#include "ui/preview/metal_tile_texture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/core/errors.h"
#include "platform/core/log.h"

// On false `out` is left unwritten, so callers must test the result before using it.
bool gpu_tex_kind_format(int32_t kind, gpu::PixelFormat *out) {
    switch (kind) {
    case GpuTexKind_RGBA8: *out = gpu::PixelFormat::RGBA8Unorm; return true;
    case GpuTexKind_R8: *out = gpu::PixelFormat::R8Unorm; return true;
    case GpuTexKind_R16: *out = gpu::PixelFormat::R16Unorm; return true;
    case GpuTexKind_BC1: *out = gpu::PixelFormat::BC1_RGBA; return true;
    case GpuTexKind_BC3: *out = gpu::PixelFormat::BC3_RGBA; return true;
    case GpuTexKind_BC7: *out = gpu::PixelFormat::BC7_RGBAUnorm; return true;
    case GpuTexKind_BC4: *out = gpu::PixelFormat::BC4_RUnorm; return true;
    default: return false;
    }
}

namespace {

// A range test: it relies on the block-compressed descriptors being contiguous between these two
// enumerators.
bool is_texture_data(const VideoFrame *f) {
    return f->data_descriptor >= VideoFrameDxtData_HAP && f->data_descriptor <= VideoFrameDxtData_HAPR;
}

// The tiles themselves are not compared: two layouts that agree in these values count as the same
// one.
bool same_layout_values(const ArrayGpuTextureTileInfo &a, const ArrayGpuTextureTileInfo &b) {
    return a.count == b.count && a._video_size.w == b._video_size.w && a._video_size.h == b._video_size.h &&
           a._max_gpu_dim.w == b._max_gpu_dim.w && a._max_gpu_dim.h == b._max_gpu_dim.h &&
           a._raw_pix_fmt == b._raw_pix_fmt && a._data_descriptor == b._data_descriptor;
}

// Whether every tile of the layout lies inside the frame's planes: the layout was made
// for this frame's size and kind, and each region's last byte is inside its plane.
bool tiles_fit_frame(const ArrayGpuTextureTileInfo &t, uint64_t planes_count, const VideoFrame *f) {
    const bool dxt = is_texture_data(f);
    if (t._video_size.w != f->width || t._video_size.h != f->height) return false;
    // A block-compressed frame needs a layout with no pixel format and the same descriptor; a raw
    // frame needs the same, defined pixel format.
    if (dxt ? (t._raw_pix_fmt != PixFmt_Undefined || t._data_descriptor != f->data_descriptor)
            : (t._raw_pix_fmt != f->pix_fmt || f->pix_fmt == PixFmt_Undefined))
        return false;
    PixDescriptor desc;
    if (!dxt) get_pix_descriptor(&desc, f->pix_fmt);
    for (uint64_t p = 0; p < planes_count; ++p) {
        // The line size must be positive before the cast below, since a negative one would become
        // a huge unsigned value and pass the row check.
        if (!f->data[p] || f->linesize[p] <= 0) return false;
        if (dxt ? p > 1 || f->block_bytes[p] == 0 : p >= desc.nb_planes) return false;
        const uint64_t ls = uint64_t(f->linesize[p]);
        for (uint32_t i = 0; i < t.count; ++i) {
            const GpuTextureTileInfo &tile = t.array[i];
            const uint64_t x = tile.plane_origin[p].w, y = tile.plane_origin[p].h;
            const uint64_t w = tile.plane_size[p].w, h = tile.plane_size[p].h;
            if (w == 0 || h == 0) return false;
            uint64_t end;
            if (dxt) {
                // Blocks cover 4 x 4 pixels, so a tile can only start on a block boundary; its far
                // edge may end inside a block, which then counts whole (a width of 6 takes 2
                // blocks).
                if (x % 4 || y % 4) return false;
                const uint64_t row = (w + 3) / 4 * f->block_bytes[p];
                if (x / 4 * f->block_bytes[p] + row > ls) return false;
                // The last row of blocks counts only up to the tile's right edge, as the plane may
                // end there. With 16-byte blocks, a line size of 8192 and a 256 x 256 tile at x =
                // 256, y = 0: 63 * 8192 + 1024 + 1024 = 518144 bytes are needed.
                end = ((y + h + 3) / 4 - 1) * ls + x / 4 * f->block_bytes[p] + row;
            } else {
                // The origin's x counts full-width columns, so it is halved for a plane of half
                // width; the tile's width and y are taken as plane units already.
                const uint64_t px = desc.sub_w[p] == 2 ? x / 2 : x;
                const uint64_t row = w * desc.bytes_per_pixel[p];
                if (px * desc.bytes_per_pixel[p] + row > ls) return false;
                end = (y + h - 1) * ls + px * desc.bytes_per_pixel[p] + row;
            }
            if (end > f->data_size[p]) return false;
        }
    }
    return true;
}

}  // namespace

// The layout must be initialised here, because the first allocation already compares against it
// and reads its allocated count.
MetalTileTexture::MetalTileTexture(gpu::DeviceRef d) : device(std::move(d)) { tiles_info_init(&tiles_info); }

MetalTileTexture::~MetalTileTexture() { tiles_info_free(&tiles_info); }

void MetalTileTexture::alloc_realloc_buffer_from_tiles_infos(const ArrayGpuTextureTileInfo *tiles) {
    // Equal values are not enough: with tiles but no textures, the textures still have to be made.
    if (same_layout_values(*tiles, tiles_info) && (tiles->count == 0 || !array_textures.empty())) return;
    // The table only grows; a smaller layout reuses the allocation. When realloc fails the old
    // block is still owned by `tiles_info`, so it is not lost by the throw.
    if (tiles->count > tiles_info._alloc_count) {
        void *a = std::realloc(tiles_info.array, sizeof(GpuTextureTileInfo) * tiles->count);
        if (!a) throw std::bad_alloc();
        tiles_info.array = static_cast<GpuTextureTileInfo *>(a);
        tiles_info._alloc_count = tiles->count;
    }
    if (tiles->count) std::memcpy(tiles_info.array, tiles->array, sizeof(GpuTextureTileInfo) * tiles->count);
    tiles_info.count = tiles->count;
    tiles_info._video_size = tiles->_video_size;
    tiles_info._max_gpu_dim = tiles->_max_gpu_dim;
    tiles_info._raw_pix_fmt = tiles->_raw_pix_fmt;
    tiles_info._data_descriptor = tiles->_data_descriptor;
    if (tiles->count == 0) {
        tiles_info_free(&tiles_info);
        zlog("WARNING : No tiles");
        array_textures.clear();
        planes_count = 0;
        return;
    }
    // Taken from the first tile for the whole layout: the texture index is right only if every
    // tile has the same number of planes.
    planes_count = tiles_info.array[0].planes_count;
    std::vector<gpu::TextureRef> made;
    made.reserve(size_t(tiles_info.count) * planes_count);
    for (uint32_t i = 0; i < tiles_info.count; ++i) {
        const GpuTextureTileInfo &tile = tiles_info.array[i];
        for (uint32_t p = 0; p < tile.planes_count; ++p) {
            gpu::PixelFormat f;
            gpu::TextureRef tex;
            if (gpu_tex_kind_format(tile.plane_kind[p], &f))
                tex = device->new_texture(f, tile.plane_size[p].w, tile.plane_size[p].h);
            // An unknown kind still pushes an empty reference, so that the textures after it keep
            // their index.
            made.push_back(tex);
        }
    }
    array_textures = std::move(made);
}

void MetalTileTexture::copy_data_from_video_frame(const VideoFrame *frame) {
    if (!frame) {
        zlog("ERROR : can't copy from null frame");
        return;
    }
    // This must come before the copy: replace_region gets a pointer and a stride but no plane
    // size, so nothing later would stop a read past the plane.
    if (!tiles_fit_frame(tiles_info, planes_count, frame)) throw_process_error("Frame does not match the tile layout");
    const bool dxt = is_texture_data(frame);
    for (uint32_t p = 0; p < planes_count; ++p) {
        for (uint32_t i = 0; i < tiles_info.count; ++i) {
            const GpuTextureTileInfo &tile = tiles_info.array[i];
            const uint32_t x = tile.plane_origin[p].w, y = tile.plane_origin[p].h;
            const uint8_t *src;
            // The line size spans one row of blocks, not of pixels: with 8-byte blocks, a tile at
            // x = 256, y = 128 starts 32 lines and 512 bytes into the plane.
            if (dxt) src = frame->data[p] + int64_t(y / 4) * frame->linesize[p] + (x / 4) * frame->block_bytes[p];
            else {
                const PixDescriptor desc = get_pix_descriptor(frame->pix_fmt);
                const uint32_t px = desc.sub_w[p] == 2 ? x / 2 : x;
                src = frame->data[p] + int64_t(y) * frame->linesize[p] + size_t(px) * desc.bytes_per_pixel[p];
            }
            // With two planes, plane 1 of tile 2 is at 1 + 2 * 2 = 5.
            const size_t index = p + size_t(i) * planes_count;
            if (index >= array_textures.size()) {
                zlog("Invalid tex index : %lu (Max : %lu)", (unsigned long)index, (unsigned long)array_textures.size());
                continue;
            }
            const gpu::TextureRef &tex = array_textures[index];
            if (!tex || !tex->replace_region(tile.plane_size[p].w, tile.plane_size[p].h, src, size_t(frame->linesize[p])))
                zlog("Fail to get tile data for plane : %u", p);
        }
    }
    src_video_frame_width = frame->width;
    src_video_frame_height = frame->height;
    // Only one of format and descriptor is kept and the other is reset, matching the one
    // need_update_tile_texture compares for each kind of frame.
    if (dxt) {
        src_video_frame_fmt = PixFmt_Undefined;
        src_video_data_descriptor = frame->data_descriptor;
    } else {
        src_video_frame_fmt = frame->pix_fmt;
        src_video_data_descriptor = VideoFrameUnknown;
    }
}

gpu::TextureRef MetalTileTexture::get_texture_for_tile_for_plane(uint32_t tile, uint32_t plane) const {
    // Checked apart from the index: with two planes, plane 2 of tile 0 would give index 2, a valid
    // slot that belongs to plane 0 of tile 1.
    if (plane >= planes_count) {
        zlog("Invalid index plane : %d ; Planes count : %lu", int(plane), (unsigned long)planes_count);
        return nullptr;
    }
    const uint64_t index = plane + uint64_t(tile) * planes_count;
    if (index >= array_textures.size()) {
        zlog("Invalid index tex : %u (tile : %u ; Plane : %u)", unsigned(index), tile, plane);
        return nullptr;
    }
    return array_textures[index];
}

void MetalTileTexture::clear() {
    planes_count = 0;
    array_textures.clear();
    tiles_info_free(&tiles_info);
}

// Compares recorded values only and does not look at whether textures exist; have_tex tells that.
// The copy leaves `frame_num` alone, so whoever fills the textures has to store the frame's index
// there.
bool MetalTileTexture::need_update_tile_texture(const VideoFrame *frame) const {
    if (frame->frame_index != frame_num || frame->width != src_video_frame_width ||
        frame->height != src_video_frame_height)
        return true;
    if (frame->is_raw ? frame->pix_fmt != src_video_frame_fmt : frame->data_descriptor != src_video_data_descriptor)
        return true;
    zlog("No need update tile texture");
    return false;
}
