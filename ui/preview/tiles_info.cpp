#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/core/errors.h"
#include "ui/preview/gpu_pvw_content.h"
#include "platform/core/log.h"

void tiles_info_init(ArrayGpuTextureTileInfo *t) {
    std::memset(t, 0, sizeof(*t));
    t->_raw_pix_fmt = PixFmt_Undefined;
    t->_data_descriptor = VideoFrameUnknown;
}

void tiles_info_free(ArrayGpuTextureTileInfo *t) {
    std::free(t->array);
    tiles_info_init(t);
}

namespace {

bool is_texture_data(uint32_t descriptor) {
    return descriptor >= VideoFrameDxtData_HAP && descriptor <= VideoFrameDxtData_HAPR;
}

void plane_kinds(uint32_t pix_fmt, uint32_t descriptor, int32_t kinds[4]) {
    for (int i = 0; i < 4; ++i) kinds[i] = GpuTexKind_Unused;
    if (pix_fmt == PixFmt_Undefined) {
        switch (descriptor) {
        case VideoFrameDxtData_HAP: kinds[0] = GpuTexKind_BC1; return;
        case VideoFrameDxtData_HAPA:
        case VideoFrameDxtData_HAPQ: kinds[0] = GpuTexKind_BC3; return;
        case VideoFrameDxtData_HAPQA:
            kinds[0] = GpuTexKind_BC3;
            kinds[1] = GpuTexKind_BC4;
            return;
        case VideoFrameDxtData_HAPAlphaOnly: kinds[0] = GpuTexKind_BC4; return;
        case VideoFrameDxtData_HAPR: kinds[0] = GpuTexKind_BC7; return;
        default: throw_process_error("Unknown frame data");
        }
    }
    switch (pix_fmt) {
    case PixFmt_ARGB8:
    case PixFmt_RGBA8:
    case PixFmt_RGBX8: kinds[0] = GpuTexKind_RGBA8; return;
    case PixFmt_YUV444: kinds[0] = kinds[1] = kinds[2] = GpuTexKind_R8; return;
    case PixFmt_YUV444_10:
    case PixFmt_YUV444_12: kinds[0] = kinds[1] = kinds[2] = GpuTexKind_R16; return;
    case PixFmt_YUVA444_10:
    case PixFmt_YUVA444_12: kinds[0] = kinds[1] = kinds[2] = kinds[3] = GpuTexKind_R16; return;
    default:
        zlog("Unknown pixel data for texture : %s", get_pix_fmt_name(PixFmt(pix_fmt)));
        throw_process_error("Unknown pixel data plane fmt");
    }
}

void tile_info_set_planes(GpuTextureTileInfo *tile, uint32_t tw, uint32_t th, uint32_t pix_fmt, uint32_t descriptor,
                          const int32_t kinds[4]) {
    const bool dxt = pix_fmt == PixFmt_Undefined && is_texture_data(descriptor);
    PixDescriptor desc;
    if (!dxt) get_pix_descriptor(&desc, PixFmt(pix_fmt));
    tile->planes_count = 0;
    for (int p = 0; p < 4; ++p) {
        tile->plane_kind[p] = kinds[p];
        if (kinds[p] == GpuTexKind_Unused) {
            tile->plane_size[p] = tile->texture_size[p] = GpuUint32Size{0, 0};
            continue;
        }
        uint32_t w = tw, h = th;
        if (dxt) {
            tile->plane_size[p] = GpuUint32Size{w, h};
            tile->texture_size[p] = GpuUint32Size{round_up_mult_4(w), round_up_mult_4(h)};
        } else {
            if (desc.sub_w[p] == 2) w = (w + 1) / 2;
            else if (desc.sub_w[p] != 1) throw_process_error("Unsupport horizontal subsampling");
            if (desc.sub_h[p] != 1) throw_process_error("Unsupport vertical subsampling");
            tile->plane_size[p] = tile->texture_size[p] = GpuUint32Size{w, h};
        }
    }
    for (int p = 0; p < 4 && kinds[p] != GpuTexKind_Unused; ++p) tile->planes_count = uint32_t(p + 1);
}

}  // namespace

void tiles_info_compute(ArrayGpuTextureTileInfo *t, uint32_t w, uint32_t h, GpuUint32Size max_dim, uint32_t pix_fmt,
                        uint32_t descriptor) {
    if (w == 0 || h == 0) {
        zlog("ERROR : Invalid dim image zero");
        t->count = 0;
        return;
    }
    const uint32_t tw = max_dim.w & ~3u, th = max_dim.h & ~3u;
    if (tw < 4 || max_dim.h <= 3) {
        zlog("ERROR : Invalid dim max gpu zero");
        t->count = 0;
        return;
    }
    if (t->count > 0 && t->_video_size.w == w && t->_video_size.h == h && t->_max_gpu_dim.w == max_dim.w &&
        t->_max_gpu_dim.h == max_dim.h && t->_raw_pix_fmt == pix_fmt && t->_data_descriptor == descriptor)
        return;
    // A refused layout leaves no tiles and nothing recorded.
    t->count = 0;
    t->_video_size = GpuUint32Size{0, 0};
    int32_t kinds[4];
    plane_kinds(pix_fmt, descriptor, kinds);
    const uint32_t cols = tw < w ? (w + tw - 1) / tw : 1;
    const uint32_t rows = th < h ? (h + th - 1) / th : 1;
    const uint32_t n = cols * rows;
    if (n > t->_alloc_count) {
        void *a = std::realloc(t->array, sizeof(GpuTextureTileInfo) * n);
        if (!a) throw std::bad_alloc();
        t->array = static_cast<GpuTextureTileInfo *>(a);
        t->_alloc_count = n;
    }
    std::memset(t->array, 0, sizeof(GpuTextureTileInfo) * n);
    if (n == 1) {
        GpuTextureTileInfo *tile = &t->array[0];
        tile_info_set_planes(tile, w, h, pix_fmt, descriptor, kinds);
        tile->norm_rect[0] = 0.0f;
        tile->norm_rect[1] = 0.0f;
        tile->norm_rect[2] = 1.0f;
        tile->norm_rect[3] = 1.0f;
    } else {
        uint32_t y = 0;
        for (uint32_t r = 0; r < rows; ++r) {
            const uint32_t cur_h = r + 1 < rows ? th : h - y;
            uint32_t x = 0;
            for (uint32_t c = 0; c < cols; ++c) {
                const uint32_t cur_w = c + 1 < cols ? tw : w - x;
                GpuTextureTileInfo *tile = &t->array[r * cols + c];
                tile_info_set_planes(tile, cur_w, cur_h, pix_fmt, descriptor, kinds);
                for (int p = 0; p < 4; ++p) tile->plane_origin[p] = GpuUint32Size{x, y};
                tile->norm_rect[0] = float(double(x) / w);
                tile->norm_rect[1] = float(double(y) / h);
                tile->norm_rect[2] = float(double(cur_w) / w);
                tile->norm_rect[3] = float(double(cur_h) / h);
                x += cur_w;
            }
            y += cur_h;
        }
    }
    t->count = n;
    t->_video_size = GpuUint32Size{w, h};
    t->_max_gpu_dim = max_dim;
    t->_raw_pix_fmt = pix_fmt;
    t->_data_descriptor = descriptor;
}
